// The NX login: discovery of the login server, the login post, refresh polling and the logout.
#include "AuthenticatorNX.h"

#include <algorithm>
#include <vector>

#include "auth/IntegerValue.h"
#include "common/QueryString.h"
#include "common/StringCase.h"
#include "net/Transaction.h"

namespace zavro {

namespace {

// The comments that name the gateway's login server.
const std::vector<std::string> kServerKeys = {"access_procedure", "ndxid", "protocol", "ndxhost", "ndxport"};

// A missing "error" gives nullopt, which equals no constant, so a reply without it fails every
// comparison below.
std::optional<std::int32_t> errorOf(const std::map<std::string, std::string>& fields) {
  auto found = fields.find("error");
  if (found == fields.end()) {
    return std::nullopt;
  }
  return integerValue(found->second);
}

}  // namespace

AuthenticatorNX::AuthenticatorNX(AuthenticatorContext context)
    : AuthenticatorBase2(std::move(context)), mFixedLogoutURL(mContext.nxLogoutURL) {}

std::int32_t AuthenticatorNX::connectWithLogin(const std::string& loginName, const std::string& password) {
  std::int32_t result = kConnectionNoErr;
  {
    auto limit = armLoginTimeLimit();
    result = login(loginName, password);
  }
  // Set from the result after the login, so each login replaces what the previous one found.
  mNetworkWasOpen = result == kConnectionAuthenticatedErr;
  if (result == kConnectionAuthenticationErr) {
    sqm().recordError(kConnectionAuthenticationErr);
  } else if (result != kConnectionNoErr && result != kConnectionAuthenticatedErr) {
    sqm().recordError(kConnectionProtocolErr);
  }
  return result;
}

std::int32_t AuthenticatorNX::login(const std::string& loginName, const std::string& password) {
  // Discovery: from the probe page through the gateway's pages to the redirect that names the login server.
  std::string url = mProbeURL;
  std::map<std::string, std::string> server;
  bool discovered = false;
  // Every request counts, retries included: ten "retry" (200) answers in a row end discovery with
  // a protocol error.
  for (int request = 0; request < kMaxDiscoveryRequests && !discovered; ++request) {
    auto transaction = performRequest("GET", url);
    if (!transaction) {
      return kConnectionNetworkErr;
    }
    const auto page = fields(*transaction);
    // A 2xx page is either plain (no fields, so the network is open), a retry of the same address,
    // or, with error 0, a meta refresh to follow.
    if (statusClass == 2) {
      if (page.empty()) {
        return kConnectionAuthenticatedErr;  // an ordinary page: the network is open
      }
      const auto error = errorOf(page);
      if (error == kErrorRetry) {
        if (!requireKeys({"access_procedure", "error"}, page)) {
          return kConnectionProtocolErr;
        }
        continue;  // the same page again
      }
      if (error != kErrorNone) {
        return kConnectionProtocolErr;
      }
      std::optional<std::string> target;
      if (!transaction->metaRefresh(target) || !target || !requireKeys(kServerKeys, page)) {
        return kConnectionProtocolErr;
      }
      url = *target;
    } else if (statusClass == 3) {
      if (!transaction->redirectURL() || !requireKeys(kServerKeys, page)) {
        return kConnectionProtocolErr;
      }
      server = page;
      discovered = true;
    } else {
      return kConnectionHTTPErr;
    }
  }
  if (!discovered) {
    return kConnectionProtocolErr;
  }

  // The login server: a port of 0 stands for the scheme's own.
  mAccessProcedure = server["access_procedure"];
  mLocationID = server["ndxid"];
  const std::string scheme = strings::asciiLowercase(server["protocol"]);
  // Only http and https are accepted, written in any case.
  if (scheme != "http" && scheme != "https") {
    return kConnectionProtocolErr;
  }
  std::int32_t port = integerValue(server["ndxport"]);
  if (port == 0) {
    port = scheme == "https" ? 443 : 80;
  }
  std::string host = server["ndxhost"];
  if (port < 0 || port > 65535 || host.empty()) {
    return kConnectionProtocolErr;
  }
  // A host that is already bracketed is kept as is.
  if (host.find(':') != std::string::npos && host.front() != '[') {
    host = "[" + host + "]";  // an IPv6 address
  }
  const std::string loginURL = scheme + "://" + host + ":" + std::to_string(port) + "/usg/process";
  // Set before the post, so a failed login still leaves a logout address.
  logoutURL = mFixedLogoutURL;

  const std::string body = strings::queryStringFromKeyValuePairs(strings::StringPairs{
      {"username", loginName}, {"password", password}, {"button", "Login"}, {"FNAME", "0"}, {"OS", mProbeURL}});
  auto reply = performRequest("POST", loginURL, body);
  if (!reply) {
    return kConnectionNetworkErr;
  }
  // The reply must carry error 0. The next address is its meta refresh for 2xx or its redirect for
  // 3xx, and any other status leaves none.
  if (errorOf(fields(*reply)) != kErrorNone) {
    return kConnectionProtocolErr;
  }
  std::optional<std::string> next;
  if (statusClass == 2) {
    reply->metaRefresh(next);
  } else if (statusClass == 3) {
    next = reply->redirectURL();
  }
  if (!next) {
    return kConnectionProtocolErr;
  }

  // Polling while the gateway checks the login, within bounds so that it cannot hold the thread forever.
  const auto pollingEnd = mContext.clock.now() + kMaxPollingTime;
  std::int32_t delaySeconds = 0;
  // Bounds are checked before each wait: with instant replies and every delay 60 s, polls run at
  // 0, 60, ..., 600 s, eleven in all, and the next check (600 + 60 > 600) ends the login.
  for (int poll = 0;; ++poll) {
    if (poll >= kMaxPolls || mContext.clock.now() + std::chrono::seconds(delaySeconds) > pollingEnd) {
      return kConnectionProtocolErr;
    }
    if (delaySeconds > 0) {
      waitFor(std::chrono::seconds(delaySeconds));
    }
    auto answer = performRequest("GET", *next);
    if (!answer) {
      return kConnectionNetworkErr;
    }
    if (statusClass != 2 && statusClass != 3) {
      return kConnectionHTTPErr;
    }
    const auto error = errorOf(fields(*answer));
    if (error == kErrorNone) {
      return kConnectionNoErr;
    }
    if (error == kErrorLoginRefused) {
      return kConnectionAuthenticationErr;
    }
    if (error != kErrorPending) {
      return kConnectionProtocolErr;  // also a reply without "error"
    }
    std::optional<std::string> delay;
    // Each pending answer names the next address and, through its refresh, the next delay.
    if (!answer->metaRefresh(next, &delay) || !next) {
      return kConnectionProtocolErr;
    }
    // The delay is clamped to 0..60 s: "300" waits 60 s, and a negative value polls again at once.
    delaySeconds = std::clamp(integerValue(delay.value_or("")), 0, kMaxPollDelaySeconds);
  }
}

std::int32_t AuthenticatorNX::disconnect() {
  // A login that found the network open logged nobody in: there is nothing to log out of.
  if (mNetworkWasOpen) {
    return kConnectionNoErr;
  }
  if (logoutURL) {
    auto first = performRequest("GET", *logoutURL);
    // The first answer must be a 3xx with error 150 and a redirect. logoutURL is replaced by that
    // target before the second request, which must answer 2xx with error 0.
    if (first && statusClass == 3 && errorOf(fields(*first)) == kErrorLoggedOut) {
      if (auto target = first->redirectURL()) {
        logoutURL = *target;
        auto second = performRequest("GET", *logoutURL);
        if (second && statusClass == 2 && errorOf(fields(*second)) == kErrorNone) {
          return kConnectionNoErr;
        }
      }
    }
  }
  sqm().recordError(kConnectionTerminationErr);
  return kConnectionTerminationErr;
}

}  // namespace zavro
