// The WY login and logout, and the plug-in's exported factory.
#include "AuthenticatorWY.h"

#include "auth/AuthenticatorPlugin.h"
#include "auth/IntegerValue.h"
#include "common/StringCase.h"
#include "net/HTTPTransaction.h"

// The plug-in's factory is exported from this file, at file scope outside the namespace.
ZAVRO_AUTHENTICATOR_PLUGIN(AuthenticatorWY)

namespace zavro {

namespace {
constexpr const char* kFormType = "application/x-www-form-urlencoded";
}

// The login address is always https, on the context's WY login server.
AuthenticatorWY::AuthenticatorWY(AuthenticatorContext context)
    : AuthenticatorBase(std::move(context)), mLoginURL("https://" + mContext.wyLoginServer + kLoginPath) {}

std::optional<std::string> AuthenticatorWY::value(const std::string& key) const {
  auto found = mKeyValues.find(key);
  if (found == mKeyValues.end()) {
    return std::nullopt;
  }
  return found->second;
}

// A reply without "error" yields `missing`; disconnectVersion1() passes 405.
std::int32_t AuthenticatorWY::replyError(std::int32_t missing) const {
  auto error = value("error");
  return error ? integerValue(*error) : missing;
}

// A setup failure is returned without sending. The result is the transaction's, and the HTTP
// status is left to the caller.
std::int32_t AuthenticatorWY::post(const std::string& url, const std::string& body) {
  if (std::int32_t error = setupRequestForURL(url, "POST")) {
    return error;
  }
  mTransaction->setRequestHeader("Content-Type", kFormType);
  mTransaction->setRequestBody(body);
  return performTransaction();
}

std::int32_t AuthenticatorWY::connectWithLogin(const std::string& login, const std::string& password) {
  mAborted = false;
  // The limit covers the whole call, activate() and the login post included.
  auto limit = armLoginTimeLimit();
  mNetworkWasOpen = false;
  // The user's values are also kept apart, because mKeyValues may be changed by what the gateway
  // sends.
  mLogin = login;
  mPassword = password;
  mKeyValues["username"] = login;
  mKeyValues["password"] = password;

  // Any activate() failure is returned as is, without SQM logging here; only 5 marks the network
  // as open.
  if (std::int32_t error = activate()) {
    mNetworkWasOpen = error == kConnectionAuthenticatedErr;
    return error;
  }
  if (accessProcedureMethod() != "WY") {
    sqm().recordError(409);
    return kConnectionProtocolErr;
  }
  if (accessProcedureVersion() != 1) {
    sqm().recordError(504);
    return kConnectionProtocolErr;
  }
  return connectVersion1();
}

std::int32_t AuthenticatorWY::connectVersion1() {
  // Everything the gateway told us travels on to the operator, with the user's name and password: the
  // gateway's pages and redirect query were read into the same values and may have named others.
  for (auto it = mKeyValues.begin(); it != mKeyValues.end();) {
    // Compared ignoring case, so a gateway's "UserName" or "PASSWORD" is dropped too, and only the
    // user's own values are sent.
    const bool credential =
        strings::equalsIgnoringCase(it->first, "username") || strings::equalsIgnoringCase(it->first, "password");
    it = credential ? mKeyValues.erase(it) : std::next(it);
  }
  mKeyValues["username"] = mLogin;
  mKeyValues["password"] = mPassword;
  // All remaining values are sent except these three keys.
  const std::string body = queryStringWithoutKeys({"access_procedure", "access_location", "error"});
  if (std::int32_t error = post(mLoginURL, body)) {
    sqm().recordError(403);
    return error;
  }
  // For 2xx, error 0 is success, another error is logged as its own SQM code, and a missing one as
  // 506; 3xx logs 408, and anything else logs 403.
  switch (mTransaction->getResponseStatusCode() / 100) {
    case 2: {
      auto error = value("error");
      if (!error) {
        sqm().recordError(506);
        return kConnectionAuthenticationErr;
      }
      const std::int32_t code = integerValue(*error);
      if (code == 0) {
        return kConnectionNoErr;
      }
      sqm().recordError(code);
      return kConnectionAuthenticationErr;
    }
    case 3:
      sqm().recordError(408);
      return kConnectionProtocolErr;
    default:
      sqm().recordError(403);
      return kConnectionHTTPErr;
  }
}

std::int32_t AuthenticatorWY::disconnect() {
  // A login that found the network open logged nobody in: there is nothing to log out of.
  if (mNetworkWasOpen) {
    return kConnectionNoErr;
  }
  if (accessProcedureVersion() != 1) {
    sqm().recordError(504);
    return kConnectionProtocolErr;
  }
  return disconnectVersion1();
}

std::int32_t AuthenticatorWY::disconnectVersion1() {
  constexpr std::int32_t kMissingError = 405;
  const std::string logoff = value("LogoffUrl").value_or("");
  // The first attempt is by session. Any failure of it (a sending error, a non-2xx status, a
  // missing or non-zero error) falls through to the second attempt without logging.
  std::int32_t result = post(logoff, queryStringWithKeys({"SessionId"}));
  if (result == kConnectionNoErr && mTransaction->getResponseStatusCode() / 100 == 2 &&
      replyError(kMissingError) == 0) {
    return kConnectionNoErr;
  }
  // The gateway did not know the session: it can still log out the port the user came in on.
  result = post(logoff, queryStringWithKeys({"MacAddr", "PortType"}));
  // Every failure of the second attempt answers the termination code, logging 505, 408 or the
  // gateway's own error.
  if (result != kConnectionNoErr) {
    sqm().recordError(505);
    return kConnectionTerminationErr;
  }
  switch (mTransaction->getResponseStatusCode() / 100) {
    case 2: {
      const std::int32_t code = replyError(kMissingError);
      if (code == 0) {
        return kConnectionNoErr;
      }
      sqm().recordError(code);
      return kConnectionTerminationErr;
    }
    case 3:
      sqm().recordError(408);
      return kConnectionTerminationErr;
    default:
      sqm().recordError(505);
      return kConnectionTerminationErr;
  }
}

}  // namespace zavro
