// The IT login, keep-alive and logout.
#include "AuthenticatorIT.h"

#include "auth/IntegerValue.h"
#include "auth/URLParts.h"
#include "common/QueryString.h"
#include "net/Transaction.h"

namespace zavro {

namespace {

constexpr std::int32_t kErrorNone = 0;
constexpr std::int32_t kErrorLoginRefused = 100;
constexpr std::int32_t kErrorServerFailed = 102;

// A missing field gives nullopt, unlike a field that is present but empty.
std::optional<std::string> valueOf(const std::map<std::string, std::string>& fields, const std::string& name) {
  // Comment keys arrive as key names: the gateway's "access procedure" is read as "access_procedure".
  auto found = fields.find(strings::legalKeyName(name));
  if (found == fields.end()) {
    return std::nullopt;
  }
  return found->second;
}

}  // namespace

AuthenticatorIT::AuthenticatorIT(AuthenticatorContext context) : AuthenticatorBase2(std::move(context)) {}

std::int32_t AuthenticatorIT::connectWithLogin(const std::string& loginName, const std::string& password) {
  // Cleared first so that an open network found by an earlier login cannot skip a later logout.
  mNetworkWasOpen = false;
  std::int32_t result = kConnectionNoErr;
  {
    // The time limit covers only login() and ends with this block, before the SQM logging.
    auto limit = armLoginTimeLimit();
    result = login(loginName, password);
  }
  // Success and an open network log nothing; refused credentials log the authentication code, and
  // every other failure logs the protocol code.
  if (result == kConnectionAuthenticationErr) {
    sqm().recordError(kConnectionAuthenticationErr);
  } else if (result != kConnectionNoErr && result != kConnectionAuthenticatedErr) {
    sqm().recordError(kConnectionProtocolErr);
  }
  return result;
}

std::int32_t AuthenticatorIT::login(const std::string& loginName, const std::string& password) {
  auto probe = performRequest("GET", mProbeURL);
  if (!probe) {
    return kConnectionNetworkErr;
  }
  // A 2xx probe means nothing stood in the way: there is no gateway and no session.
  if (statusClass == 2) {
    mNetworkWasOpen = true;
    return kConnectionAuthenticatedErr;
  }
  if (statusClass != 3) {
    return kConnectionHTTPErr;
  }
  const auto redirect = probe->redirectURL();
  const auto gateway = redirect ? URLParts::parse(*redirect) : std::nullopt;
  if (!gateway) {
    return kConnectionProtocolErr;  // a redirect that leads nowhere
  }
  const auto page = fields(*probe);
  mAccessProcedure = valueOf(page, "access procedure");
  mLocationID = valueOf(page, "access location");

  const std::string host = gateway->host.find(':') != std::string::npos ? "[" + gateway->host + "]" : gateway->host;
  const std::string base = gateway->scheme + "://" + host + ":" + std::to_string(gateway->port) + "/cgi-bin/";
  const std::string loginURL = base + "login.sh";
  // The logoff and keep-alive addresses are kept before the login post, so they exist even when
  // the post fails.
  logoutURL = base + "logoff.sh";
  keepaliveURL = base + "keepalive.sh";

  const std::string body =
      strings::queryStringFromKeyValuePairs(strings::StringPairs{{"user", loginName}, {"password", password}});
  auto reply = performRequest("POST", loginURL, body);
  if (!reply) {
    return kConnectionNetworkErr;
  }
  const auto answer = fields(*reply);
  mSessionID = valueOf(answer, "session");
  const auto error = valueOf(answer, "error");
  if (!error) {
    return kConnectionProtocolErr;
  }
  // Error 0 succeeds, 100 and 102 are refused credentials, and any other value is a protocol
  // error.
  switch (integerValue(*error)) {
    case kErrorNone:
      lastKeepaliveTime = mContext.clock.now();  // the login itself keeps the session alive for a while
      return kConnectionNoErr;
    case kErrorLoginRefused:
    case kErrorServerFailed:
      return kConnectionAuthenticationErr;
    default:
      return kConnectionProtocolErr;
  }
}

std::int32_t AuthenticatorIT::tickTock(std::uint32_t) {
  // No keep-alive address means no login got as far as the gateway's redirect: that is fine after
  // an open network, and otherwise the session is gone.
  if (!keepaliveURL) {
    if (mNetworkWasOpen) {
      return kConnectionNoErr;  // no gateway session to keep alive
    }
    sqm().recordError(kConnectionTerminationErr);
    return kConnectionTerminationErr;
  }
  const auto now = mContext.clock.now();
  // With the 20 s interval and a login at t = 0, a tick at 20 s sends nothing, and one at 21 s
  // sends a keep-alive and restarts the count from 21 s; with no time recorded, the first tick
  // sends at once.
  if (lastKeepaliveTime && now - *lastKeepaliveTime <= kKeepaliveSeconds) {
    return kConnectionNoErr;
  }
  if (!performRequest("GET", *keepaliveURL)) {
    sqm().recordError(kConnectionProtocolErr);
    return kConnectionProtocolErr;
  }
  lastKeepaliveTime = now;
  return kConnectionNoErr;
}

std::int32_t AuthenticatorIT::disconnect() {
  // A login that found the network open logged nobody in: there is nothing to log out of.
  if (mNetworkWasOpen) {
    return kConnectionNoErr;
  }
  // Any answer to the logoff request counts; its status is not looked at.
  if (logoutURL && performRequest("GET", *logoutURL)) {
    return kConnectionNoErr;
  }
  sqm().recordError(kConnectionTerminationErr);
  return kConnectionTerminationErr;
}

}  // namespace zavro
