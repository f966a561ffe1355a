// The plug-ins the loader tests load: a good one, and ones of other API versions, without a version, without a
// factory, with a null factory. Each one leaves a marker file when its static constructors run.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "auth/AuthenticatorBase2.h"
#include "auth/AuthenticatorPlugin.h"

#define ZAVRO_STRINGIFY2(x) #x
#define ZAVRO_STRINGIFY(x) ZAVRO_STRINGIFY2(x)
#define ZAVRO_JOIN2(a, b) a##b
#define ZAVRO_JOIN(a, b) ZAVRO_JOIN2(a, b)
#define ZAVRO_TEST_CLASS ZAVRO_JOIN(Authenticator, ZAVRO_TEST_PLUGIN_CODE)

namespace {

// Runs when the module is mapped: the loader must never let this happen for a module it refuses.
__attribute__((constructor)) void leaveMarker() {
  const int fd = ::open(ZAVRO_TEST_PLUGIN_MARKER, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
  }
}

}  // namespace

namespace zavro {

// Answers fixed values, so that a test can tell it really talks to the loaded object; the host's context
// shows through the session (its application name) and the login name "recorded" (an SQM code).
class ZAVRO_TEST_CLASS : public AuthenticatorBase2 {
 public:
  explicit ZAVRO_TEST_CLASS(AuthenticatorContext context) : AuthenticatorBase2(std::move(context)) {
    mAccessProcedure = ZAVRO_STRINGIFY(ZAVRO_TEST_PLUGIN_CODE) ".1";
  }
  // Only the password "pw" is right; the login name "open" finds the network already open.
  std::int32_t connectWithLogin(const std::string& login, const std::string& password) override {
    mLocationID = "loc-" + login + (wireless ? "-wireless" : "-wired");
    mSessionID = appName();
    mLogin = login;
    if (login == "open") {
      return kConnectionAuthenticatedErr;
    }
    if (login == "recorded") {
      sqm().recordError(417);
      return kConnectionAuthenticationErr;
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

// The version symbol alone, as every module exported it before the version note existed.
#define ZAVRO_TEST_VERSION_SYMBOL(value)                                                          \
  extern "C" {                                                                                    \
  __attribute__((visibility("default"))) extern const std::uint32_t ZavroAuthenticatorAPIVersion; \
  const std::uint32_t ZavroAuthenticatorAPIVersion = (value);                                     \
  }

#if defined(ZAVRO_TEST_PLUGIN_GOOD)
ZAVRO_AUTHENTICATOR_PLUGIN(ZAVRO_TEST_CLASS)
#elif defined(ZAVRO_TEST_PLUGIN_VERSION_1)
// Built as a first-version module was: no note, the version symbol, a factory without a context. The loader
// must refuse it before it is mapped: calling the factory ends the test process.
ZAVRO_TEST_VERSION_SYMBOL(1)
extern "C" {
__attribute__((visibility("default"))) zavro::AuthenticatorProtocol* ZAVRO_TEST_CLASS();
zavro::AuthenticatorProtocol* ZAVRO_TEST_CLASS() {
  std::abort();
}
}
#elif defined(ZAVRO_TEST_PLUGIN_NEWER_VERSION)
// A module of a version this program does not know yet.
ZAVRO_AUTHENTICATOR_API_NOTE(zavro::kAuthenticatorAPIVersion + 1)
ZAVRO_TEST_VERSION_SYMBOL(zavro::kAuthenticatorAPIVersion + 1)
extern "C" {
__attribute__((visibility("default"))) zavro::AuthenticatorProtocol* ZAVRO_TEST_CLASS(
    const zavro::AuthenticatorContext&);
zavro::AuthenticatorProtocol* ZAVRO_TEST_CLASS(const zavro::AuthenticatorContext&) {
  std::abort();
}
}
#elif defined(ZAVRO_TEST_PLUGIN_NO_VERSION)
// A shared object with a factory but no version at all.
extern "C" {
__attribute__((visibility("default"))) zavro::AuthenticatorProtocol* ZAVRO_TEST_CLASS(
    const zavro::AuthenticatorContext&);
zavro::AuthenticatorProtocol* ZAVRO_TEST_CLASS(const zavro::AuthenticatorContext&) {
  std::abort();
}
}
#elif defined(ZAVRO_TEST_PLUGIN_NO_FACTORY)
ZAVRO_AUTHENTICATOR_API_NOTE(zavro::kAuthenticatorAPIVersion)
ZAVRO_TEST_VERSION_SYMBOL(zavro::kAuthenticatorAPIVersion)
#elif defined(ZAVRO_TEST_PLUGIN_NULL_FACTORY)
ZAVRO_AUTHENTICATOR_API_NOTE(zavro::kAuthenticatorAPIVersion)
ZAVRO_TEST_VERSION_SYMBOL(zavro::kAuthenticatorAPIVersion)
extern "C" {
__attribute__((visibility("default"))) zavro::AuthenticatorProtocol* ZAVRO_TEST_CLASS(
    const zavro::AuthenticatorContext&);
zavro::AuthenticatorProtocol* ZAVRO_TEST_CLASS(const zavro::AuthenticatorContext&) {
  return nullptr;
}
}
#endif
