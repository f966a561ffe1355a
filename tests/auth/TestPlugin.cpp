// The plug-ins the loader tests load: a good one, and ones with a wrong version, no factory, a null factory.
#include "auth/AuthenticatorBase2.h"
#include "auth/AuthenticatorPlugin.h"

#define ZAVRO_STRINGIFY2(x) #x
#define ZAVRO_STRINGIFY(x) ZAVRO_STRINGIFY2(x)
#define ZAVRO_JOIN2(a, b) a##b
#define ZAVRO_JOIN(a, b) ZAVRO_JOIN2(a, b)
#define ZAVRO_TEST_CLASS ZAVRO_JOIN(Authenticator, ZAVRO_TEST_PLUGIN_CODE)

namespace zavro {

// Answers fixed values, so that a test can tell it really talks to the loaded object.
class ZAVRO_TEST_CLASS : public AuthenticatorBase2 {
 public:
  ZAVRO_TEST_CLASS() { mAccessProcedure = ZAVRO_STRINGIFY(ZAVRO_TEST_PLUGIN_CODE) ".1"; }
  // Only the password "pw" is right; the login name "open" finds the network already open.
  std::int32_t connectWithLogin(const std::string& login, const std::string& password) override {
    mLocationID = "loc-" + login + (wireless ? "-wireless" : "-wired");
    mLogin = login;
    if (login == "open") {
      return kConnectionAuthenticatedErr;
    }
    return login == "refused" || password != "pw" ? kConnectionAuthenticationErr : kConnectionNoErr;
  }
  // The login name "badlogout" makes the logout fail; "drop" makes the gateway end the session after a tick.
  std::int32_t disconnect() override { return mLogin == "badlogout" ? kConnectionTerminationErr : kConnectionNoErr; }
  std::int32_t tickTock(std::uint32_t) override { return mLogin == "drop" ? kConnectionNetworkErr : kConnectionNoErr; }

 private:
  std::string mLogin;
};

}  // namespace zavro

#if defined(ZAVRO_TEST_PLUGIN_GOOD)
ZAVRO_AUTHENTICATOR_PLUGIN(ZAVRO_TEST_CLASS)
#elif defined(ZAVRO_TEST_PLUGIN_WRONG_VERSION)
#include <cstdlib>
// The loader must refuse this one before it calls anything: calling the factory ends the test process.
extern "C" {
__attribute__((visibility("default"))) extern const std::uint32_t ZavroAuthenticatorAPIVersion;
const std::uint32_t ZavroAuthenticatorAPIVersion = zavro::kAuthenticatorAPIVersion + 1;
__attribute__((visibility("default"))) zavro::AuthenticatorProtocol* ZAVRO_TEST_CLASS();
zavro::AuthenticatorProtocol* ZAVRO_TEST_CLASS() {
  std::abort();
}
}
#elif defined(ZAVRO_TEST_PLUGIN_NO_FACTORY)
extern "C" {
__attribute__((visibility("default"))) extern const std::uint32_t ZavroAuthenticatorAPIVersion;
const std::uint32_t ZavroAuthenticatorAPIVersion = zavro::kAuthenticatorAPIVersion;
}
#elif defined(ZAVRO_TEST_PLUGIN_NULL_FACTORY)
extern "C" {
__attribute__((visibility("default"))) extern const std::uint32_t ZavroAuthenticatorAPIVersion;
const std::uint32_t ZavroAuthenticatorAPIVersion = zavro::kAuthenticatorAPIVersion;
__attribute__((visibility("default"))) zavro::AuthenticatorProtocol* ZAVRO_TEST_CLASS();
zavro::AuthenticatorProtocol* ZAVRO_TEST_CLASS() {
  return nullptr;
}
}
#endif
