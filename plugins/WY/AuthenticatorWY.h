// The WY authenticator: web logins at hotspots whose operator takes the login on its own https server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "auth/AuthenticatorBase.h"

namespace zavro {

// The probe (the base's activate) finds the hotspot's gateway and collects its values from the redirect
// query and the page comments; access procedure "WY.1" then posts every collected value but the access
// procedure, location and error, with the user's name and password, to the operator's login address
// (https://<WYLoginServer>/roamer_login.adp, from config.ini). Logout posts the session id to the
// gateway's logoff address, and the MAC address and port type when that is not enough; after a login
// that found the network open (5) it sends nothing and answers 0.
//
// The name and password posted are always the traveller's: a gateway's page or redirect query that names
// a "username" or "password" of its own (in any case) never replaces them.
//
// Results are connection error codes; failures log their SQM codes here. Threads: as the base.
class AuthenticatorWY : public AuthenticatorBase {
 public:
  static constexpr const char* kLoginPath = "/roamer_login.adp";

  // Takes the operator's login server from the context.
  explicit AuthenticatorWY(AuthenticatorContext context);

  std::int32_t connectWithLogin(const std::string& login, const std::string& password) override;
  std::int32_t disconnect() override;
  // "access_procedure", "access_location" and "SessionId" as the gateway gave them.
  std::optional<std::string> accessProcedure() const override { return value("access_procedure"); }
  std::optional<std::string> locationID() const override { return value("access_location"); }
  std::optional<std::string> sessionID() const override { return value("SessionId"); }

  const std::string& loginURL() const { return mLoginURL; }

 private:
  std::int32_t connectVersion1();
  std::int32_t disconnectVersion1();
  // One form post to `url`; the result of the request (0 or an error code).
  std::int32_t post(const std::string& url, const std::string& body);
  // The last reply's "error": its integer value, `missing` when the reply had none.
  std::int32_t replyError(std::int32_t missing) const;
  std::optional<std::string> value(const std::string& key) const;

  std::string mLoginURL;
  // The traveller's own name and password, as given to connectWithLogin().
  std::string mLogin;
  std::string mPassword;
  bool mNetworkWasOpen = false;  // the last login's probe answered 5
};

}  // namespace zavro
