// The newer authenticator base: results of the last exchange and the request every subclass sends.
#include "auth/AuthenticatorBase2.h"

#include "common/HTMLParsers.h"
#include "net/Transaction.h"

namespace zavro {

// Missing recorder and cancellation get fresh ones here, so makeTransaction() always has a
// cancellation to hand to each request.
AuthenticatorBase2::AuthenticatorBase2(AuthenticatorContext context)
    : mContext(std::move(context)), mAppName(mContext.appName), mProbeURL(mContext.probeURL) {
  if (!mContext.sqm) {
    mContext.sqm = std::make_shared<SqmRecorder>();
  }
  if (!mContext.cancellation) {
    mContext.cancellation = Cancellation::create();
  }
}

AuthenticatorBase2::~AuthenticatorBase2() = default;

std::int32_t AuthenticatorBase2::connectWithLogin(const std::string&, const std::string&) {
  return kConnectionNoErr;
}

std::int32_t AuthenticatorBase2::disconnect() {
  return kConnectionNoErr;
}

std::int32_t AuthenticatorBase2::abortTransaction() {
  return kConnectionNoErr;
}

std::int32_t AuthenticatorBase2::tickTock(std::uint32_t) {
  return kConnectionNoErr;
}

// statusClass keeps only the hundreds; 302 gives 3.
void AuthenticatorBase2::transactionResults(const Transaction& transaction) {
  statusCode = transaction.statusCode();
  statusClass = statusCode / 100;
}

// An empty key list is always satisfied. The first missing key ends the check.
bool AuthenticatorBase2::requireKeys(const std::vector<std::string>& keys,
                                     const std::map<std::string, std::string>& dictionary) {
  for (const auto& key : keys) {
    if (dictionary.find(key) == dictionary.end()) {
      return false;
    }
  }
  return true;
}

std::shared_ptr<Transaction> AuthenticatorBase2::makeTransaction(const std::string& method,
                                                                 const std::string& url) const {
  // Each request gets a new transaction carrying the shared cancellation and credential gate, so
  // no request state carries over between exchanges.
  auto transaction = Transaction::transactionWithMethod(method, url, mAppName);
  transaction->setTimeLimit(mRequestTimeLimit);
  transaction->setMaxBodyBytes(kMaxBodyBytes);
  transaction->setCancellation(mContext.cancellation);
  transaction->setCredentialGate(mContext.credentialGate);
  return transaction;
}

std::shared_ptr<Transaction> AuthenticatorBase2::performRequest(const std::string& method, const std::string& url,
                                                                const std::optional<std::string>& body) {
  auto transaction = makeTransaction(method, url);
  // On failure the results are not updated, so statusCode and statusClass still hold the previous
  // exchange's values.
  if (!perform(*transaction, body)) {
    return nullptr;
  }
  transactionResults(*transaction);
  return transaction;
}

bool AuthenticatorBase2::perform(Transaction& transaction, const std::optional<std::string>& body) {
  // Past the login's overall limit a request fails as one that timed out would.
  if (mLoginDeadline.reached()) {
    return false;
  }
  // The request's own limit is cut down to whatever the armed login deadline leaves.
  transaction.setTimeLimit(mLoginDeadline.clip(mRequestTimeLimit));
  if (transaction.performTransactionWithBody(body)) {
    return true;
  }
  mLoginDeadline.reached();  // the line in the log when the limit is what ended it
  return false;
}

std::map<std::string, std::string> AuthenticatorBase2::fields(const Transaction& transaction) {
  const auto& text = transaction.responseString();
  // A response without text yields an empty map, not an error.
  return text ? strings::keyValuePairsFromHTMLComments(*text) : std::map<std::string, std::string>{};
}

}  // namespace zavro
