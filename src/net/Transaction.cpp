// Transaction on the libcurl engine, and its URL and meta-refresh helpers.
#include "net/Transaction.h"

#include <atomic>

#include "common/HTMLParsers.h"
#include "common/StringCase.h"
#include "common/StringReplacement.h"
#include "common/StringTokenizers.h"
#include "net/CurlTransfer.h"
#include "net/TransportDefaults.h"
#include "net/URLHandle.h"
#include "platform/ProxySettings.h"

namespace zavro {

// Sends one HTTP request, either through libcurl or through a canned transport installed in the
// defaults, and keeps its response head, body and error for later reads. The constructor copies
// the process-wide transport defaults, and addHeader collects request headers.
// performTransactionWithBody clears earlier results, builds a TransferRequest, checks the
// cancellation and the credential gate, runs the transfer and records its outcome. redirectURL and
// metaRefresh read the stored response and pass their targets through makeAbsoluteURL, which
// resolves links against the request URL with libcurl's URL parser.
std::shared_ptr<Transaction> Transaction::transactionWithMethod(const std::string& method, const std::string& url) {
  return std::make_shared<Transaction>(method, url);
}

std::shared_ptr<Transaction> Transaction::transactionWithMethod(const std::string& method, const std::string& url,
                                                                const std::string& userAgent) {
  auto transaction = transactionWithMethod(method, url);
  transaction->addHeader("User-Agent", userAgent);
  return transaction;
}

Transaction::Transaction(std::string method, std::string url)
    : mRequestURL(std::move(url)), mMethod(std::move(method)) {
  // A snapshot taken once, so each copied value can be overridden per transaction by the setters
  // without touching the shared defaults.
  TransportDefaults defaults = TransportDefaults::current();
  mMaxBodyBytes = defaults.maxBodyBytes;
  mCACertificatesFile = defaults.caCertificatesFile;
  mProxySettings = defaults.proxySettings;
  mCannedTransport = defaults.cannedTransport;
}

void Transaction::addHeader(const std::string& name, const std::string& value) {
  // A refused header is dropped silently; the caller gets no signal.
  if (!detail::isSafeHeader(name, value)) {
    return;
  }
  // Names match ignoring case, so adding "user-agent" after "User-Agent" replaces it in place,
  // keeping its position and taking the new spelling.
  for (auto& header : mHeaders) {
    if (strings::equalsIgnoringCase(header.first, name)) {
      header = {name, value};
      return;
    }
  }
  mHeaders.emplace_back(name, value);
}

bool Transaction::performTransactionWithBody(const std::optional<std::string>& body) {
  // Every result is cleared before any check, so an early false return leaves no earlier response
  // behind and statusCode() reads 0.
  mResponse.reset();
  mResponseData.clear();
  mResponseString.reset();
  mComplete = false;
  mStreamError = {};
  mStreamErrorText.clear();
  // A method that is not an HTTP token fails without setting any error code or text.
  if (!detail::isHTTPToken(mMethod)) {
    return false;
  }

  detail::TransferRequest request;
  request.url = mRequestURL;
  request.method = mMethod;
  request.headers = mHeaders;
  request.body = body;
  request.caCertificatesFile = mCACertificatesFile;
  request.timeLimit = mTimeLimit;
  request.maxBodyBytes = mMaxBodyBytes;
  if (mUseProxies) {
    // Explicit settings win; otherwise the system settings are read now, and the proxy is chosen
    // for this particular URL.
    auto settings = mProxySettings ? mProxySettings : ProxySettings::systemProxySettings();
    if (settings) {
      request.proxy = settings->proxyForURL(mRequestURL);
    }
  }

  // Checked after the request is built but before anything is sent; an already cancelled request
  // fails with no error text.
  if (mCancellation && mCancellation->isCancelled()) {
    return false;
  }
  // Evaluated before sending so that a later certificate failure can be reported to the gate; both
  // gate calls see exactly the URL, headers and body that go out.
  const bool carriesSecret = mCredentialGate && mCredentialGate->carriesSecret(request.url, request.headers, body);
  if (mCredentialGate && !mCredentialGate->allows(request.url, request.headers, body)) {
    // A refusal sets only the text; mStreamError stays at its cleared value.
    mStreamErrorText = "the password may not be sent to this host";
    return false;
  }
  detail::TransferOutcome outcome;
  if (mCannedTransport) {
    outcome = detail::runCanned(mCannedTransport, request, mResponseData);
  } else {
    detail::CurlTransfer transfer(request, mResponseData, nullptr);
    if (!transfer.valid()) {
      mStreamError = transfer.setupError().error;
      mStreamErrorText = transfer.setupError().errorText;
      return false;
    }
    // Without a cancellation, run polls this flag, which stays false.
    const std::atomic<bool> neverAborted{false};
    Cancellation::Registration wake;
    if (mCancellation) {
      // The callback captures the transfer by reference, so the registration is released right
      // after run, before the transfer is destroyed.
      wake = mCancellation->onCancel([&transfer] { transfer.wakeup(); });
    }
    transfer.open();
    outcome = transfer.run(mCancellation ? mCancellation->flag() : neverAborted);
    wake.release();
  }
  // The head is kept even for a failed outcome, which is how statusCode() tells whether a head
  // arrived.
  mResponse = std::move(outcome.head);
  mStreamError = outcome.error;
  if (carriesSecret && CredentialGate::isCertificateFailure(mStreamError)) {
    mCredentialGate->certificateRejected(request.url);
  }
  mStreamErrorText = std::move(outcome.errorText);
  // Success needs both a complete end and a head; otherwise mResponseData may still hold partial
  // bytes but mResponseString stays empty.
  if (outcome.end == detail::TransferEnd::Complete && mResponse) {
    mComplete = true;
    mResponseString = mResponseData;
  }
  return mComplete;
}

unsigned Transaction::statusCode() const {
  return mResponse ? static_cast<unsigned>(mResponse->statusCode()) : 0;
}

std::optional<std::string> Transaction::getResponseHeader(const std::string& name) const {
  return mResponse ? mResponse->header(name) : std::nullopt;
}

std::optional<std::string> Transaction::redirectURL() const {
  auto location = getResponseHeader("Location");
  // An empty Location counts as no redirect.
  if (!location || location->empty()) {
    return std::nullopt;
  }
  return makeAbsoluteURL(*location);
}

namespace {

// The target part of a refresh's content as browsers read it: "url" in any case, white space around the
// "=", and quotes around the address taken off. A part without "url=" is the address itself.
std::string refreshTarget(std::string_view part) {
  constexpr std::string_view kSpace = " \t\r\n\f";
  std::string_view rest = strings::trimmed(part, kSpace);
  // For "URL = 'a.html'" the "url" prefix matches, the text after it trims to "= 'a.html'", and
  // rest becomes "'a.html'".
  if (rest.size() >= 3 && strings::equalsIgnoringCase(rest.substr(0, 3), "url")) {
    std::string_view after = strings::trimmed(rest.substr(3), kSpace);
    // Without "=" after "url" (as in "urlpage.html") the whole part is kept as the address.
    if (!after.empty() && after.front() == '=') {
      rest = strings::trimmed(after.substr(1), kSpace);
    }
  }
  // Quotes come off only when both ends carry the same kind, so "'a.html'" becomes "a.html" but
  // "'a.html" is kept.
  if (rest.size() >= 2 && (rest.front() == '"' || rest.front() == '\'') && rest.back() == rest.front()) {
    rest = rest.substr(1, rest.size() - 2);
  }
  return std::string(rest);
}

}  // namespace

bool Transaction::metaRefresh(std::optional<std::string>& url, std::optional<std::string>* content) const {
  // Both outputs are emptied first, so every false return leaves them empty.
  url.reset();
  if (content != nullptr) {
    content->reset();
  }
  if (!mResponseString) {
    return false;
  }
  // The first META tag with both HTTP-EQUIV and CONTENT whose HTTP-EQUIV is "refresh" in any case.
  const auto tags = strings::CannonicalHTMLTags(*mResponseString);
  const auto metas = tags.find("META");
  if (metas == tags.end()) {
    return false;
  }
  // Only the first matching tag counts; later refresh tags are not tried even when the first one
  // is unusable.
  const std::string* refresh = nullptr;
  for (const auto& tag : metas->second) {
    auto equiv = tag.find("HTTP-EQUIV");
    auto tagContent = tag.find("CONTENT");
    if (equiv != tag.end() && tagContent != tag.end() && strings::asciiUppercase(equiv->second) == "REFRESH") {
      refresh = &tagContent->second;
      break;
    }
  }
  if (refresh == nullptr) {
    return false;
  }
  // The separator is exactly "; ": "0; URL=/next" gives ["0", "URL=/next"], while "0;URL=/next"
  // gives one part and fails.
  std::vector<std::string> parts = strings::componentsSeparatedByString(*refresh, "; ");
  if (parts.size() != 2) {
    return false;
  }
  // Any "URL=" still left after refreshTarget is removed, so "URL=URL=/a" ends as "/a".
  std::string target = strings::replace(refreshTarget(parts[1]), "URL=", "");
  if (target.empty()) {
    return false;
  }
  auto absolute = makeAbsoluteURL(target);
  if (!absolute) {
    return false;
  }
  url = std::move(absolute);
  if (content != nullptr) {
    *content = parts[0];
  }
  return true;
}

std::optional<std::string> Transaction::makeAbsoluteURL(const std::string& link) const {
  // libcurl's global setup must be done before its URL API is used.
  detail::ensureCurlInitialised();
  {
    URLHandle candidate;
    // A link that already parses with a non-empty host comes back in libcurl's normalised form;
    // the braces free this handle before the base is parsed.
    if (candidate.set(link) && candidate.hasHost()) {
      return candidate.get(CURLUPART_URL);
    }
  }
  URLHandle base;
  if (!base.set(mRequestURL) || !base.hasHost()) {
    return std::nullopt;
  }
  auto scheme = base.get(CURLUPART_SCHEME);
  auto host = base.get(CURLUPART_HOST);
  auto port = base.get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) {
    return std::nullopt;
  }

  if (link.rfind("//", 0) == 0) {
    URLHandle result;
    if (!result.set(*scheme + ":" + link) || !result.hasHost()) {
      return std::nullopt;
    }
    return result.get(CURLUPART_URL);
  }
  if (link.rfind('/', 0) == 0) {
    // The port is written out even when it is the scheme's default.
    std::string joined = *scheme + "://" + *host + ":" + *port + link;
    URLHandle result;
    // Parsing only validates the joined text; it is returned as built, not in libcurl's normalised
    // form.
    if (!result.set(joined)) {
      return std::nullopt;
    }
    return joined;
  }
  // Any other relative reference: libcurl resolves it against the URL already in the handle.
  if (!base.set(link)) {
    return std::nullopt;
  }
  return base.get(CURLUPART_URL);
}

}  // namespace zavro
