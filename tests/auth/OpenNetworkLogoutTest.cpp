// Every plug-in on a network that turned out to be open: the login answers 5 and the logout that follows is quiet.
#include <gtest/gtest.h>

#include "auth/PluginLoader.h"
#include "sqm/SqmRecorder.h"
#include "support/HttpTestServer.h"
#include "support/NetTestFixture.h"

namespace zavro::test {
namespace {

class OpenNetworkLogoutTest : public NetTest {};

// The connection calls disconnect() after a login that answered 5 as after any other it counts as
// connected; with nothing logged in there is nothing to end, and a failure there would reach the user as
// "An error occurred while terminating your connection" and the record as SQM 300.
TEST_F(OpenNetworkLogoutTest, TheLogoutAfterAnOpenNetworkSendsNothingAndSucceeds) {
  struct Row {
    const char* code;
    std::int32_t login;
    int loginSqm;  // what the login itself recorded
  };
  const Row rows[] = {
      {"GI", 5, 0}, {"WY", 5, 404}, {"NX", 5, 0}, {"IT", 5, 0}, {"XX", 0, 0},
  };
  HttpTestServer site;
  site.route("/probe", HttpTestResponse::ok("<html><body>Example Domain</body></html>"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    auto sqm = std::make_shared<SqmRecorder>();
    PluginLoadResult result =
        loadAuthenticator(std::string(ZAVRO_STAGE_DIR) + "/PlugIns", row.code, AuthenticatorContext::configured(sqm));
    ASSERT_TRUE(result.loaded()) << result.reason;
    AuthenticatorProtocol& authenticator = *result.authenticator;
    authenticator.setProbeURL(site.url("/probe"));
    authenticator.setWireless(true);
    EXPECT_EQ(authenticator.connectWithLogin("jo", "pw"), row.login);
    EXPECT_EQ(sqm->error(), row.loginSqm);
    EXPECT_EQ(authenticator.tickTock(1), 0);

    const size_t before = site.requestCount();
    EXPECT_EQ(authenticator.disconnect(), 0);
    EXPECT_EQ(site.requestCount(), before);
    EXPECT_EQ(sqm->error(), row.loginSqm);
  }
}

}  // namespace
}  // namespace zavro::test
