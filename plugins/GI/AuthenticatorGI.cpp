// The GI login: discovery, post, polling, logoff and abort, and the plug-in's exported factory.
#include "AuthenticatorGI.h"

#include <algorithm>

#include "GISMessageParser.h"
#include "auth/AuthenticatorPlugin.h"
#include "auth/IntegerValue.h"
#include "auth/ProbePage.h"
#include "auth/URLParts.h"
#include "common/QueryString.h"
#include "common/StringCase.h"
#include "net/Transaction.h"

ZAVRO_AUTHENTICATOR_PLUGIN(AuthenticatorGI)

namespace zavro {

void AuthenticatorGI::transactionResults(const Transaction& transaction) {
  xml.reset();
  AuthenticatorBase2::transactionResults(transaction);
  mRedirectURL = transaction.redirectURL();
  GISMessageParserMac parser;
  const auto& text = transaction.responseString();
  if (text && parser.parse(*text)) {
    xml = parser.getTagDict();
    messageType = static_cast<std::uint32_t>(integerValue(value("messagetype")));
    responseCode = static_cast<std::uint32_t>(integerValue(value("responsecode")));
  }
}

std::string AuthenticatorGI::value(const std::string& key) const {
  if (!xml) {
    return {};
  }
  auto found = xml->find(key);
  return found == xml->end() ? std::string() : found->second;
}

std::string AuthenticatorGI::urlValue(const std::string& key) const {
  // Gateways write addresses on lines of their own, indented; a browser takes them without that white space.
  return std::string(strings::trimmed(value(key), " \t\r\n\f\v"));
}

bool AuthenticatorGI::get(const std::string& url) {
  auto transaction = makeTransaction("GET", url);
  if (!perform(*transaction)) {
    return false;
  }
  transactionResults(*transaction);
  return true;
}

std::int32_t AuthenticatorGI::connectWithLogin(const std::string& loginName, const std::string& password) {
  std::int32_t result = kConnectionNoErr;
  {
    auto limit = armLoginTimeLimit();
    result = login(loginName, password);
  }
  mNetworkWasOpen = result == kConnectionAuthenticatedErr;
  if (result == kConnectionAuthenticationErr) {
    sqm().recordError(static_cast<int>(responseCode));
  } else if (result != kConnectionNoErr && result != kConnectionAuthenticatedErr) {
    sqm().recordError(255);
    abortTransaction();
  }
  return result;
}

std::int32_t AuthenticatorGI::login(const std::string& loginName, const std::string& password) {
  // Discovery: follow proxy messages and redirects from the probe page to the gateway's redirect message.
  std::string url = mProbeURL;
  bool found = false;
  for (int request = 0; request < kMaxDiscoveryRequests && !found; ++request) {
    if (!get(url)) {
      return kConnectionNetworkErr;
    }
    if (xml && messageType == kMessageTypeProxy) {
      const std::string next = urlValue("nexturl");
      if (!next.empty()) {
        url = next;
      }
    } else if (xml && messageType == kMessageTypeRedirect) {
      found = true;
    } else if (statusClass == 3 && mRedirectURL) {
      url = *mRedirectURL;
    } else if (statusClass == 2 && !xml) {
      return kConnectionAuthenticatedErr;  // the page loaded: the network is already open
    }
  }
  if (!found) {
    return kConnectionProtocolErr;
  }

  // The redirect message must name the gateway fully.
  if (!xml) {
    return kConnectionHTTPErr;
  }
  if (messageType != kMessageTypeRedirect || responseCode != kResponseNoError ||
      !requireKeys({"accessprocedure", "accesslocation", "loginurl", "locationname", "messagetype", "responsecode"},
                   *xml)) {
    return kConnectionProtocolErr;
  }
  mAccessProcedure = value("accessprocedure");
  mLocationID = value("accesslocation");
  const std::string loginURL = urlValue("loginurl");
  if (!urlValue("abortloginurl").empty()) {
    abortURL = urlValue("abortloginurl");
  }

  // The login post.
  const std::string body = strings::queryStringFromKeyValuePairs(strings::StringPairs{
      {"button", "Login"},
      {"UserName", loginName},
      {"FNAME", "0"},
      {"OriginatingServer", mProbeURL + "/"},
      {"Password", password},
  });
  auto post = makeTransaction("POST", loginURL);
  post->addHeader("Content-Type", "application/x-www-form-urlencoded");
  if (!perform(*post, body)) {
    return kConnectionNetworkErr;
  }
  transactionResults(*post);

  std::string pollURL;
  if (xml) {
    if (responseCode == kResponsePending && !urlValue("loginresultsurl").empty()) {
      pollURL = urlValue("loginresultsurl");
    }
    if (!urlValue("logoffurl").empty()) {
      logoutURL = urlValue("logoffurl");
    }
  } else {
    // A gateway may log the user in without a word and send the browser on to the page it asked for.
    auto target = mRedirectURL ? URLParts::parse(*mRedirectURL) : std::nullopt;
    const std::string probeHost = ProbePage::siteName(mProbeURL);
    if (statusClass == 3 && target && !probeHost.empty() && ProbePage::siteName(*mRedirectURL) == probeHost) {
      responseCode = kResponseNoError;
    } else {
      return kConnectionProtocolErr;
    }
  }

  // Polling while the login is pending, within bounds so that a gateway cannot hold the thread forever.
  if (responseCode == kResponsePending && (statusClass == 2 || statusClass == 3) && pollURL.empty()) {
    return kConnectionProtocolErr;  // pending, but nowhere to ask for the result
  }
  const auto pollingEnd = mContext.clock.now() + kMaxPollingTime;
  std::int32_t delaySeconds = 0;
  int polls = 0;
  while (responseCode == kResponsePending && (statusClass == 2 || statusClass == 3)) {
    if (polls >= kMaxPolls || mContext.clock.now() + std::chrono::seconds(delaySeconds) > pollingEnd) {
      return kConnectionProtocolErr;
    }
    ++polls;
    waitFor(std::chrono::seconds(delaySeconds));  // ends early on a cancel or at the time limit
    if (!get(pollURL)) {
      return kConnectionNetworkErr;
    }
    if (!urlValue("logoffurl").empty() && !logoutURL) {
      logoutURL = urlValue("logoffurl");
    }
    if (responseCode == kResponsePending && xml) {
      delaySeconds = std::clamp(integerValue(value("delay")), 0, kMaxPollDelaySeconds);
    }
  }

  if (responseCode == kResponseLoginSucceeded || responseCode == kResponseNoError) {
    return kConnectionNoErr;
  }
  if (statusClass != 2) {
    return kConnectionHTTPErr;
  }
  if (responseCode == kResponseLoginFailed || responseCode == kResponseServerError) {
    return kConnectionAuthenticationErr;
  }
  return kConnectionProtocolErr;
}

std::int32_t AuthenticatorGI::disconnect() {
  // A login that found the network open logged nobody in: there is nothing to log out of.
  if (mNetworkWasOpen) {
    return kConnectionNoErr;
  }
  if (!logoutURL) {
    abortTransaction();
    sqm().recordError(6);
    return kConnectionTerminationErr;
  }
  xml.reset();
  get(*logoutURL);
  if (xml && (responseCode == kResponseNoError || responseCode == kResponseLogoffSucceeded)) {
    return kConnectionNoErr;
  }
  sqm().recordError(static_cast<int>(responseCode));
  return kConnectionTerminationErr;
}

std::int32_t AuthenticatorGI::abortTransaction() {
  if (!abortURL) {
    return kConnectionNoErr;
  }
  xml.reset();
  get(*abortURL);
  if (xml && (responseCode == kResponseNoError || responseCode == kResponseLogoffSucceeded)) {
    return kConnectionNoErr;
  }
  sqm().recordError(static_cast<int>(responseCode));
  return kConnectionTerminationErr;
}

}  // namespace zavro
