// The XX authenticator (open networks: nothing to log in to or out of) and the plug-in's exported factory.
#include "auth/AuthenticatorBase2.h"
#include "auth/AuthenticatorPlugin.h"

namespace zavro {

// The network is open once joined: login and logout succeed at once and send nothing.
class AuthenticatorXX : public AuthenticatorBase2 {
 public:
  explicit AuthenticatorXX(AuthenticatorContext context) : AuthenticatorBase2(std::move(context)) {}
  std::int32_t connectWithLogin(const std::string&, const std::string&) override { return kConnectionNoErr; }
  std::int32_t disconnect() override { return kConnectionNoErr; }
};

}  // namespace zavro

ZAVRO_AUTHENTICATOR_PLUGIN(AuthenticatorXX)
