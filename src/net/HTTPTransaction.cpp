// HTTPTransaction on the libcurl engine.
#include "net/HTTPTransaction.h"

#include <cctype>
#include <limits>

#include "common/StringCase.h"
#include "net/CurlTransfer.h"
#include "net/TransportDefaults.h"
#include "platform/ProxySettings.h"

namespace zavro {

namespace {

// Parses with libcurl's URL API. The result is true only for an http or https scheme (case
// ignored) with a non-empty host. The handle is cleaned up on every path after it is created.
bool isWebURL(const std::string& url) {
  detail::ensureCurlInitialised();
  CURLU* handle = curl_url();
  if (handle == nullptr) {
    return false;
  }
  bool ok = false;
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      ok = (strings::equalsIgnoringCase(scheme, "http") || strings::equalsIgnoringCase(scheme, "https")) &&
           host[0] != '\0';
    }
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(handle);
  return ok;
}

// Leading digits after optional white space; 0 for anything else (negative numbers included).
uint64_t parseLength(const std::string& text) {
  // For example, " +123abc" gives 123 and "-5" gives 0, because '-' ends the digit run before it
  // starts.
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
    ++i;
  }
  if (i < text.size() && text[i] == '+') {
    ++i;
  }
  uint64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    auto digit = static_cast<uint64_t>(text[i] - '0');
    // Stops before value * 10 + digit would pass the uint64 maximum, so "18446744073709551616"
    // returns 0 rather than wrapping.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
      return 0;
    }
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::shared_ptr<HTTPTransaction> HTTPTransaction::transaction() {
  return std::make_shared<HTTPTransaction>();
}

std::shared_ptr<HTTPTransaction> HTTPTransaction::transactionForURL(const std::string& url, const std::string& method) {
  // The transaction is returned even when setup fails. Performing it then yields -1, because
  // mRequestReady stays false.
  auto transaction = HTTPTransaction::transaction();
  transaction->setupRequestForURL(url, method);
  return transaction;
}

HTTPTransaction::HTTPTransaction() {
  // The defaults are read once, here; changing TransportDefaults later does not reach this object.
  TransportDefaults defaults = TransportDefaults::current();
  mMaxBodyBytes = defaults.maxBodyBytes;
  mCACertificatesFile = defaults.caCertificatesFile;
  mProxySettings = defaults.proxySettings;
  mCannedTransport = defaults.cannedTransport;
}

HTTPTransaction::~HTTPTransaction() = default;

bool HTTPTransaction::setupRequestForURL(const std::string& url, const std::string& method) {
  // Clearing the abort flag here means an abort that came before setup does not carry over to the
  // next request.
  mAbortFlag = false;
  mWasPartialTransaction = false;
  mTooSlow = false;
  mStreamError = {};
  mStreamErrorText.clear();
  mTargetURL = url;
  mRequestMethod = method;
  mRequestVersion = "HTTP/1.0";
  mRequestHeaders.clear();
  // A body belongs to one request: a GET set up after a POST must not carry the POST's body.
  mRequestBody.reset();
  // performTransactionOnce sends nothing unless this is true.
  mRequestReady = detail::isHTTPToken(method) && isWebURL(url);
  return mRequestReady;
}

void HTTPTransaction::setRequestHeader(const std::string& name, const std::string& value) {
  if (!detail::isSafeHeader(name, value)) {
    return;
  }
  for (auto& header : mRequestHeaders) {
    // A header that is already present keeps its position but takes the new name's spelling and
    // value. A refused header is dropped without notice.
    if (strings::equalsIgnoringCase(header.first, name)) {
      header = {name, value};
      return;
    }
  }
  mRequestHeaders.emplace_back(name, value);
}

void HTTPTransaction::setRequestBody(std::string bytes) {
  mRequestBody = std::move(bytes);
}

void HTTPTransaction::setTimeout(uint32_t seconds) {
  mTimeout = std::chrono::seconds(seconds);
}

uint32_t HTTPTransaction::getTimeout() const {
  // Rounds up, so a 1500 ms interval reports 2 seconds. Values too large for uint32 are clamped.
  auto seconds = std::chrono::ceil<std::chrono::seconds>(mTimeout).count();
  return static_cast<uint32_t>(std::min<int64_t>(seconds, std::numeric_limits<uint32_t>::max()));
}

bool HTTPTransaction::continueStreaming(size_t) {
  return true;
}

long HTTPTransaction::performTransactionOnce(bool useProxies) {
  // Clears the previous response first, so a failed attempt never shows the last attempt's head or
  // body.
  mHttpResponse.reset();
  mResponseBody.clear();
  mWasPartialTransaction = false;
  mStreamError = {};
  mStreamErrorText.clear();

  // Stays -1 unless a response head arrived and the transfer completed, or partial transfers are
  // allowed.
  long result = -1;
  if (mRequestReady) {
    detail::TransferRequest request;
    request.url = mTargetURL;
    request.method = mRequestMethod;
    request.headers = mRequestHeaders;
    request.body = mRequestBody;
    request.caCertificatesFile = mCACertificatesFile;
    request.silenceTimeout = mTimeout;
    request.timeLimit = mTimeLimit;
    request.minimumRate = mMinimumRate;
    request.minimumRateSpan = mMinimumRateSpan;
    request.maxBodyBytes = mMaxBodyBytes;
    if (useProxies) {
      // This may block (PAC); an abort meanwhile is caught before the connection is opened.
      auto settings = mProxySettings ? mProxySettings : ProxySettings::systemProxySettings();
      if (settings) {
        request.proxy = settings->proxyForURL(mTargetURL);
      }
    }

    // Computed before the gate check so that a later certificate failure can be reported to the
    // gate.
    const bool carriesSecret =
        mCredentialGate && mCredentialGate->carriesSecret(request.url, request.headers, request.body);
    // A refusal marks the transfer partial and returns before any transport is touched; an abort
    // still turns it into -2.
    if (mCredentialGate && !mCredentialGate->allows(request.url, request.headers, request.body)) {
      mStreamErrorText = "the password may not be sent to this host";
      mWasPartialTransaction = true;
      return mAbortFlag ? -2 : -1;
    }
    // The canned transport replaces the network entirely: no connection is opened and
    // mLiveTransfer is never set.
    if (mCannedTransport) {
      const detail::TransferOutcome outcome = detail::runCanned(mCannedTransport, request, mResponseBody);
      mHttpResponse = outcome.head;
      mWasPartialTransaction = outcome.end != detail::TransferEnd::Complete;
      mStreamError = outcome.error;
      mStreamErrorText = outcome.errorText;
      if ((!mWasPartialTransaction || mPartialTransactionOkay) && mHttpResponse) {
        result = mHttpResponse->statusCode();
      }
      return mAbortFlag ? -2 : result;
    }
    // The transfer lives in this stack frame. mLiveTransfer points to it only while run()
    // executes, and it is cleared under the lock before the frame ends.
    detail::CurlTransfer transfer(request, mResponseBody, [this](size_t count) { return continueStreaming(count); });
    bool opened = false;
    {
      std::lock_guard lock(mStreamLock);
      // The abort check and the opening happen together under mStreamLock. An abort set earlier
      // prevents any connection; one set later finds mLiveTransfer and wakes the transfer.
      if (!mAbortFlag && transfer.valid()) {
        mLiveTransfer = &transfer;
        transfer.open();
        opened = true;
      }
    }
    if (opened) {
      detail::TransferOutcome outcome = transfer.run(mAbortFlag);
      {
        std::lock_guard lock(mStreamLock);
        mLiveTransfer = nullptr;
      }
      mHttpResponse = std::move(outcome.head);
      mWasPartialTransaction = outcome.end != detail::TransferEnd::Complete;
      mTooSlow = outcome.end == detail::TransferEnd::TooSlow;
      mStreamError = outcome.error;
      mStreamErrorText = std::move(outcome.errorText);
      // Reports a certificate failure to the gate only for requests that carried its secret.
      if (carriesSecret && CredentialGate::isCertificateFailure(mStreamError)) {
        mCredentialGate->certificateRejected(request.url);
      }
      if ((!mWasPartialTransaction || mPartialTransactionOkay) && mHttpResponse) {
        result = mHttpResponse->statusCode();
      }
    } else if (!transfer.valid()) {
      mStreamError = transfer.setupError().error;
      mStreamErrorText = transfer.setupError().errorText;
    }
  }
  // An abort overrides any status code or failure.
  return mAbortFlag ? -2 : result;
}

void HTTPTransaction::abortTransaction() {
  // The flag is set before taking the lock. A performer that has not yet checked will see it; one
  // already opening holds the lock, so the wakeup follows once mLiveTransfer is set.
  mAbortFlag = true;
  std::lock_guard lock(mStreamLock);
  if (mLiveTransfer != nullptr) {
    mLiveTransfer->wakeup();
  }
}

std::string HTTPTransaction::getResponseStatusLine() const {
  return mHttpResponse ? mHttpResponse->statusLine() : std::string();
}

long HTTPTransaction::getResponseStatusCode() const {
  return mHttpResponse ? mHttpResponse->statusCode() : -1;
}

std::optional<std::string> HTTPTransaction::getResponseHeader(const std::string& name) const {
  if (!mHttpResponse) {
    // With no head this returns an empty string rather than nullopt; nullopt means the head lacks
    // the header.
    return std::string();
  }
  return mHttpResponse->header(name);
}

uint64_t HTTPTransaction::contentLengthOfURL(const std::string& url) {
  auto transaction = transactionForURL(url, "HEAD");
  // Only a 200 counts; a 206, a redirect, -1 or -2 all give 0.
  if (transaction->performTransaction(true) != 200) {
    return 0;
  }
  auto length = transaction->getResponseHeader("Content-Length");
  return length ? parseLength(*length) : 0;
}

}  // namespace zavro
