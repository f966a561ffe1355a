// The newer, thin authenticator base: the results of a login; the exchange is the subclass's own.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/AuthenticatorContext.h"
#include "auth/AuthenticatorProtocol.h"
#include "auth/LoginDeadline.h"

namespace zavro {

class Transaction;

// connectWithLogin, disconnect, abortTransaction and tickTock answer 0 until a subclass overrides them;
// accessProcedure, locationID and sessionID answer the fields a subclass fills.
//
// A subclass's login holds a LoginDeadline::Scope (armLoginTimeLimit()): while it is armed each request
// gets at most the login's time left, one made after the limit fails at once (as a timed-out request does)
// and waitFor() ends at the limit.
//
// Threads: one thread, the one that drives the login. Only the context's cancellation is set from another
// thread: it ends the running request (and every later one) at once.
class AuthenticatorBase2 : public AuthenticatorProtocol {
 public:
  // Login pages are small; a body past this ends the request as a failed one.
  static constexpr std::uint64_t kMaxBodyBytes = 2ULL * 1024 * 1024;

  // Takes the application name (the user agent of every request), the probe page and the SQM recorder from
  // `context`.
  explicit AuthenticatorBase2(AuthenticatorContext context);
  ~AuthenticatorBase2() override;

  std::int32_t connectWithLogin(const std::string& login, const std::string& password) override;
  std::int32_t disconnect() override;
  std::optional<std::string> accessProcedure() const override { return mAccessProcedure; }
  std::optional<std::string> locationID() const override { return mLocationID; }
  std::optional<std::string> sessionID() const override { return mSessionID; }
  void setWireless(bool value) override { wireless = value; }
  std::int32_t abortTransaction() override;
  std::int32_t tickTock(std::uint32_t secondsConnected) override;
  void setProbeURL(const std::string& url) override { mProbeURL = url; }
  const std::string& probeURL() const override { return mProbeURL; }
  void setRequestTimeLimit(std::chrono::milliseconds limit) override { mRequestTimeLimit = limit; }

  // statusCode = the transaction's status code, statusClass = that / 100.
  void transactionResults(const Transaction& transaction);
  // True when every key is in the dictionary (also for no keys).
  static bool requireKeys(const std::vector<std::string>& keys, const std::map<std::string, std::string>& dictionary);

  const std::string& appName() const { return mAppName; }
  const AuthenticatorContext& context() const { return mContext; }
  std::uint32_t getStatusCode() const { return statusCode; }
  std::uint32_t getStatusClass() const { return statusClass; }

 protected:
  // The recorder of the attempt this login belongs to.
  SqmRecorder& sqm() const { return *mContext.sqm; }

  // A request with the application name as user agent, this authenticator's time limit and body cap, ended
  // by the context's cancellation.
  std::shared_ptr<Transaction> makeTransaction(const std::string& method, const std::string& url) const;
  // Such a request performed (with `body` when given) and its status read by transactionResults();
  // empty when the request failed (statusCode and statusClass then keep their values).
  std::shared_ptr<Transaction> performRequest(const std::string& method, const std::string& url,
                                              const std::optional<std::string>& body = std::nullopt);
  // Performs a request made by makeTransaction() within the login's time left; false when it failed,
  // also at once when the login is past its limit.
  bool perform(Transaction& transaction, const std::optional<std::string>& body = std::nullopt);
  // Waits on the context's clock, only up to the login's limit while it is armed.
  void waitFor(std::chrono::milliseconds duration) const { mLoginDeadline.sleep(duration); }
  // The context's overall time limit, armed until the returned scope ends.
  [[nodiscard]] std::unique_ptr<LoginDeadline::Scope> armLoginTimeLimit() {
    return std::make_unique<LoginDeadline::Scope>(mLoginDeadline, mContext.loginTimeLimit, mContext.log);
  }
  // The "key=value" comments of a transaction's response page (keyValuePairsFromHTMLComments).
  static std::map<std::string, std::string> fields(const Transaction& transaction);

  AuthenticatorContext mContext;
  LoginDeadline mLoginDeadline{mContext.clock};
  bool wireless = false;
  std::optional<std::string> mAccessProcedure;
  std::optional<std::string> mLocationID;
  std::optional<std::string> mSessionID;
  std::optional<std::string> logoutURL;
  std::optional<std::string> abortURL;
  std::string mAppName;
  std::uint32_t statusCode = 0;
  std::uint32_t statusClass = 0;
  std::string mProbeURL;
  std::chrono::milliseconds mRequestTimeLimit{std::chrono::seconds(60)};
};

}  // namespace zavro
