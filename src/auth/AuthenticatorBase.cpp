// The older authenticator base: request set-up and performing, redirects, page values, the probe, delays.
#include "auth/AuthenticatorBase.h"

#include <algorithm>

#include "auth/IntegerValue.h"
#include "auth/ProbePage.h"
#include "auth/URLParts.h"
#include "common/HTMLParsers.h"
#include "common/QueryString.h"
#include "common/StringCase.h"
#include "common/StringReplacement.h"
#include "net/HTTPTransaction.h"
#include "net/StreamError.h"

namespace zavro {

// Missing recorder and cancellation get fresh ones here, so sqm() and cancelled() can dereference
// them without checks. The cancel handler captures its own shared pointer to the request object
// rather than this.
AuthenticatorBase::AuthenticatorBase(AuthenticatorContext context)
    : mContext(std::move(context)), mTransaction(HTTPTransaction::transaction()), mProbeURL(mContext.probeURL) {
  if (!mContext.sqm) {
    mContext.sqm = std::make_shared<SqmRecorder>();
  }
  if (!mContext.cancellation) {
    mContext.cancellation = Cancellation::create();
  }
  mTransaction->setCredentialGate(mContext.credentialGate);
  // The request object stays for the authenticator's life, and its abort is safe from any thread.
  mCancelRegistration =
      mContext.cancellation->onCancel([transaction = mTransaction] { transaction->abortTransaction(); });
}

AuthenticatorBase::~AuthenticatorBase() = default;

std::int32_t AuthenticatorBase::connectWithLogin(const std::string&, const std::string&) {
  return kConnectionNoErr;
}

std::int32_t AuthenticatorBase::disconnect() {
  return kConnectionNoErr;
}

std::optional<std::string> AuthenticatorBase::accessProcedure() const {
  return std::nullopt;
}

std::optional<std::string> AuthenticatorBase::locationID() const {
  return std::nullopt;
}

std::optional<std::string> AuthenticatorBase::sessionID() const {
  return std::nullopt;
}

std::int32_t AuthenticatorBase::tickTock(std::uint32_t) {
  return kConnectionNoErr;
}

void AuthenticatorBase::setRequestTimeLimit(std::chrono::milliseconds limit) {
  mRequestTimeLimit = limit;
}

// The flags are set before the request is aborted, so the thread in performTransaction() that is
// woken by the abort finds mAborted already set. Nothing in this file clears mAborted, so every
// later request also answers aborted.
std::int32_t AuthenticatorBase::abortTransaction() {
  mReady = false;
  mAborted = true;
  sqm().recordError(-103);
  mTransaction->abortTransaction();
  return kConnectionAbortedErr;
}

// mReady is cleared first, so a failed setup leaves no earlier request ready to perform.
std::int32_t AuthenticatorBase::setupRequestForURL(const std::string& url, const std::string& method) {
  mReady = false;
  if (url.empty()) {
    return kConnectionProtocolErr;
  }
  // Every double quote is removed, wherever it stands in the URL, not only at the ends.
  const std::string unquoted = strings::replace(url, "\"", "", strings::kLiteralSearch);
  // The standardized URL is kept in mLastRequestURL, where redirect and refresh targets are later
  // resolved against it.
  mLastRequestURL = standardizedURL(unquoted);
  if (!mLastRequestURL || !mTransaction->setupRequestForURL(*mLastRequestURL, method)) {
    return kConnectionHTTPErr;
  }
  mTransaction->setTimeoutInterval(mRequestTimeLimit);
  mTransaction->setMaxBodyBytes(kMaxBodyBytes);
  mReady = true;
  return kConnectionNoErr;
}

std::int32_t AuthenticatorBase::performTransaction() {
  return performTransactionChain(0);
}

// `hops` counts the redirects already followed in this chain, starting from 0 in
// performTransaction().
std::int32_t AuthenticatorBase::performTransactionChain(int hops) {
  // The values that describe one response are dropped, so a stale location, refresh or error from
  // the previous page cannot be read as this one's. All other keys build up across requests.
  mRefreshInterval = 0;
  mLocation.reset();
  mKeyValues.erase("error");
  mKeyValues.erase("MessageType");
  mKeyValues.erase("ResponseCode");

  if (mAborted || cancelled()) {
    mReady = false;
    return kConnectionAbortedErr;
  }
  // mReady is set only by a successful setup and cleared after each perform, so every request
  // needs its own setupRequestForURL().
  if (!mReady) {
    sqm().recordError(507);
    return kConnectionProtocolErr;
  }

  // Past the login's overall limit a request fails as one that timed out would.
  if (mLoginDeadline.reached()) {
    mReady = false;
    return kConnectionHTTPErr;
  }
  mTransaction->setTimeLimit(mLoginDeadline.clip(std::chrono::milliseconds(0)));
  mTransaction->setRequestHeader("User-Agent", mContext.appName);
  const long result = mTransaction->performTransaction(false);
  mReady = false;

  // A result of -2 is answered as an abort. Any other negative result is a transport failure.
  if (result < 0) {
    if (result == -2) {
      return kConnectionAbortedErr;
    }
    mLoginDeadline.reached();  // the line in the log when the limit is what ended it
    const StreamError error = mTransaction->getCFStreamError();
    if (error.domain == kStreamErrorDomainSSL && error.error == kStreamErrorSSLNoRootCert) {
      sqm().recordError(410);
    }
    return kConnectionHTTPErr;
  }

  // Every status below 400 counts as a page. For example, 302 gives 3 and takes the redirect
  // branch, while 200 gives 2.
  if (result / 100 <= 3) {
    const bool found = parseEmbeddedInfo();
    // A redirect's Location header replaces any meta refresh target parsed from its body. A
    // relative header is resolved against the request URL. The interval is zeroed so the redirect
    // is followed without waiting.
    if (result / 100 == 3) {
      mLocation.reset();
      auto header = mTransaction->getResponseHeader("Location");
      if (header && !header->empty() && mLastRequestURL) {
        mLocation = absoluteURLAgainst(*mLastRequestURL, *header);
      }
      mRefreshInterval = 0;
    }
    // The target may be a Location header or a meta refresh. Its query values overwrite equal keys
    // already in mKeyValues.
    if (mSaveRedirectQuery && mLocation) {
      if (auto parts = URLParts::parse(*mLocation)) {
        for (auto& [key, value] : strings::keyValuePairsFromQueryString(parts->query)) {
          mKeyValues[key] = value;
        }
      }
    }
    // Redirects are followed only in XML mode and only while pages bring no XML block. With
    // kMaxRedirects at 20, calls with hops 0 to 19 follow, and the call at hops 20 answers 8
    // instead of making a 22nd request.
    if (mServerXMLFormat && !found && mLocation) {
      // A gateway that keeps redirecting must not keep this thread forever.
      if (hops >= kMaxRedirects) {
        return kConnectionProtocolErr;
      }
      // The target is copied, because setupRequestForURL() and the next hop rewrite the members it
      // came from.
      const std::string next = *mLocation;
      if (std::int32_t e = delay(mRefreshInterval)) {
        return e;
      }
      if (std::int32_t e = setupRequestForURL(next, "GET")) {
        return e;
      }
      return performTransactionChain(hops + 1);
    }
    return kConnectionNoErr;
  }

  // Only 404, 408 and 500 record an SQM code. Every other status of 400 and above fails without
  // one.
  switch (result) {
    case 404:
      sqm().recordError(413);
      break;
    case 408:
      sqm().recordError(416);
      break;
    case 500:
      sqm().recordError(19);
      break;
    default:
      break;
  }
  return kConnectionHTTPErr;
}

bool AuthenticatorBase::parseEmbeddedInfo() {
  return parseEmbeddedInfoText(mTransaction->getResponseBody());
}

// Only the XML path can return true. In HTML mode the comment values are merged but `found` stays
// false.
bool AuthenticatorBase::parseEmbeddedInfoText(const std::string& page) {
  bool found = false;
  if (mServerXMLFormat) {
    if (auto info = parseXMLInfoFromResponse(page)) {
      for (auto& [key, value] : *info) {
        mKeyValues[key] = value;
      }
      found = true;
    }
  } else {
    for (auto& [key, value] : strings::keyValuePairsFromHTMLComments(page)) {
      mKeyValues[key] = value;
    }
  }

  if (mAllowMetaRefresh) {
    const auto tags = strings::CannonicalHTMLTags(page);
    const auto metas = tags.find("META");
    if (metas != tags.end()) {
      for (const auto& tag : metas->second) {
        auto equiv = tag.find("HTTP-EQUIV");
        auto content = tag.find("CONTENT");
        // HTTP-EQUIV is compared in uppercase, so "refresh" and "Refresh" both match. Only the
        // first matching META is used; the loop breaks after it, even when it has no URL.
        if (equiv == tag.end() || content == tag.end() || strings::asciiUppercase(equiv->second) != "REFRESH") {
          continue;
        }
        // The content reads like tag text: the delay is its first word, the target its URL attribute.
        const auto attributes = strings::HTMLTagAttributes(content->second);
        auto delayWord = attributes.find(strings::kTagNameKey);
        auto target = attributes.find("URL");
        if (target != attributes.end()) {
          // A relative target is taken against the page it came with, as a browser would.
          mLocation =
              mLastRequestURL ? absoluteURLAgainst(*mLastRequestURL, target->second) : standardizedURL(target->second);
        }
        // The delay is clamped to the range 0 to kMaxRefreshSeconds. A content delay of 300 waits
        // 60 seconds, a negative one 0, and a missing one 0.
        const std::int32_t seconds = delayWord != attributes.end() ? integerValue(delayWord->second) : 0;
        mRefreshInterval = std::min(std::max(seconds, 0), kMaxRefreshSeconds);
        break;
      }
    }
  }
  return found;
}

std::optional<std::map<std::string, std::string>> AuthenticatorBase::parseXMLInfoFromResponse(const std::string&) {
  return std::nullopt;
}

std::int32_t AuthenticatorBase::activate() {
  std::int32_t error = setupRequestForURL(mProbeURL, "GET");
  if (error == kConnectionNoErr) {
    error = performTransaction();
  }
  if (error != kConnectionNoErr) {
    sqm().recordError(401);
    return error;
  }

  if (mCheckForActivationError) {
    auto value = mKeyValues.find("error");
    if (value != mKeyValues.end()) {
      const std::int32_t code = integerValue(value->second);
      if (code != 0) {
        sqm().recordError(code);
        return kConnectionAuthenticationErr;
      }
    }
  }

  // The status is the last response's, which in XML mode is the end of the followed chain. A 2xx
  // page counts as intercepted only when meta refresh is allowed. A 3xx goes on to the target
  // check. Any other class is taken as an open network.
  const long statusClass = mTransaction->getResponseStatusCode() / 100;
  if (statusClass == 2) {
    if (!mAllowMetaRefresh) {
      sqm().recordError(404);
      return kConnectionAuthenticatedErr;
    }
  } else if (statusClass != 3) {
    sqm().recordError(404);
    return kConnectionAuthenticatedErr;
  }

  // With no redirect or refresh target, the probe page is taken as intercepted and a login is
  // needed.
  if (!mLocation) {
    return kConnectionNoErr;
  }
  auto parts = URLParts::parse(*mLocation);
  const std::string site = ProbePage::siteName(mProbeURL);
  if (parts && !site.empty() &&
      strings::asciiLowercase(parts->host + "/" + parts->path).find(site) != std::string::npos) {
    sqm().recordError(407);
    return kConnectionAuthenticatedErr;
  }
  return kConnectionNoErr;
}

// For seconds <= 0 the end is already past, so the loop is skipped. Reaching the login deadline
// ends the wait with 0, not 10, and the next request then fails on the deadline.
std::int32_t AuthenticatorBase::delay(std::int32_t seconds) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end && !mLoginDeadline.reached()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    // A one-second delay makes at most four waits of 250 ms. A cancellation wakes the wait at
    // once, while an abort is seen after the current wait.
    if (mContext.cancellation->waitFor(std::min(left, std::chrono::milliseconds(250))) || mAborted) {
      return kConnectionAbortedErr;
    }
  }
  return kConnectionNoErr;
}

std::string AuthenticatorBase::accessProcedureMethod() const {
  auto procedure = accessProcedure();
  if (!procedure) {
    return {};
  }
  // Without a dot, find() gives npos, and the whole procedure is the method. "WY" gives "WY".
  return procedure->substr(0, procedure->find('.'));
}

std::int32_t AuthenticatorBase::accessProcedureVersion() const {
  auto procedure = accessProcedure();
  if (!procedure) {
    return 0;
  }
  const size_t dot = procedure->find('.');
  // integerValue() reads what follows the first dot only, so "WY.1" gives 1 and "WY" gives 0.
  return dot == std::string::npos ? 0 : integerValue(std::string_view(*procedure).substr(dot + 1));
}

std::string AuthenticatorBase::queryString() const {
  return strings::queryStringFromKeyValuePairs(mKeyValues);
}

std::string AuthenticatorBase::queryStringWithKeys(const std::vector<std::string>& keys) const {
  std::map<std::string, std::string> chosen;
  // Keys not present are skipped rather than sent empty.
  for (const auto& key : keys) {
    auto found = mKeyValues.find(key);
    if (found != mKeyValues.end()) {
      chosen.insert(*found);
    }
  }
  return strings::queryStringFromKeyValuePairs(chosen);
}

std::string AuthenticatorBase::queryStringWithoutKeys(const std::vector<std::string>& keys) const {
  // mKeyValues is copied, so removing keys leaves the engine's values untouched.
  std::map<std::string, std::string> chosen = mKeyValues;
  for (const auto& key : keys) {
    chosen.erase(key);
  }
  return strings::queryStringFromKeyValuePairs(chosen);
}

}  // namespace zavro
