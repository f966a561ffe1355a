// The XX plug-in: an open network, where login and logout succeed at once without a single request.
#include <gtest/gtest.h>

#include "auth/PluginLoader.h"
#include "sqm/SqmRecorder.h"
#include "support/HttpTestServer.h"
#include "support/NetTestFixture.h"

namespace zavro::test {
namespace {

TEST(AuthenticatorXXTest, LoginAndLogoutSucceedWithoutARequest) {
  TestEnvironment environment;
  HttpTestServer probe;
  auto sqm = std::make_shared<SqmRecorder>();
  PluginLoadResult result =
      loadAuthenticator(std::string(ZAVRO_STAGE_DIR) + "/PlugIns", "XX", AuthenticatorContext::configured(sqm));
  ASSERT_TRUE(result.loaded()) << result.reason;
  AuthenticatorProtocol& xx = *result.authenticator;
  xx.setProbeURL(probe.url("/probe"));
  EXPECT_EQ(xx.connectWithLogin("jo", "pw"), 0);
  EXPECT_EQ(xx.tickTock(1), 0);
  EXPECT_EQ(xx.disconnect(), 0);
  EXPECT_EQ(xx.abortTransaction(), 0);
  EXPECT_FALSE(xx.accessProcedure());
  EXPECT_FALSE(xx.locationID());
  EXPECT_EQ(probe.connectionCount(), 0u);
  EXPECT_EQ(sqm->error(), 0);
}

}  // namespace
}  // namespace zavro::test
