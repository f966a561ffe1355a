// Gateways that trickle their pages or keep a login pending, against the overall time limit of config.ini.
#include <gtest/gtest.h>

#include <functional>

#include "ScriptedGateway.h"
#include "auth/PluginLoader.h"
#include "runtime/LogFile.h"
#include "sqm/SqmRecorder.h"
#include "support/GatewayScript.h"
#include "support/HttpTestServer.h"
#include "support/NetTestFixture.h"

namespace zavro::test {
namespace {

// Fixture whose config.ini sets a 2 s overall login limit before the environment is applied and
// the base SetUp runs. One script answers every gateway request.
class LoginTimeLimitTest : public NetTest {
 protected:
  void SetUp() override {
    mEnvironment.writeConfig("config.ini", "[Zavro]\nWebLoginTimeLimit=2\n");
    mEnvironment.apply();
    NetTest::SetUp();
    mGateway.setHandler([this](const HttpTestRequest& r) { return mScript.answer(r); });
  }

  std::string gw() const { return "http://" + mGateway.authority(); }
  std::string probe() const { return "http://localhost:" + std::to_string(mGateway.port()) + "/probe"; }
  // A page that arrives a byte every 300 ms: never silent, and a minute long.
  static HttpTestResponse trickle(const std::string& page) {
    // 20 bytes of page plus 200 spaces sent one byte per 300 ms take about 220 × 0.3 = 66 s. The
    // connection is never idle long, yet the page arrives far past the 2 s limit.
    return HttpTestResponse::ok(page + std::string(200, ' ')).drip(1, std::chrono::milliseconds(300));
  }

  HttpTestServer mGateway;
  Script mScript;
};

TEST_F(LoginTimeLimitTest, ALoginThatReachesTheLimitEndsAsATimedOutRequestWithALogLine) {
  struct Row {
    const char* code;
    std::function<void()> build;
    std::int32_t result;
    int sqm;
  };
  // Expected result and SQM per plug-in code. WY answers 3 with 401, the others 9; GI's SQM is 255
  // and NX's and IT's is 8.
  const Row rows[] = {
      {"WY", [&] { mScript.on("/probe", {trickle("<html>Hotspot</html>")}); }, 3, 401},
      {"NX", [&] { mScript.on("/probe", {trickle("<html>Hotspot</html>")}); }, 9, 8},
      {"IT",
       [&] {
         mScript.on("/probe", {HttpTestResponse::redirect(302, gw() + "/portal").body(commentPage({}))});
         mScript.on("/cgi-bin/login.sh", {trickle(commentPage({{"error", "0"}}))});
       },
       9, 8},
      {"GI: pending, polled every second",
       [&] {
         // GI gets a login reply of 201 (pending) with a results URL and a 1 s delay. The poll
         // keeps answering 201, so only the time limit ends it; an abort route answers with code
         // 150.
         mScript.on("/probe", {HttpTestResponse::ok(redirectPage(gw()))});
         mScript.on(
             "/login",
             {HttpTestResponse::ok(replyPage(gw(), "201", {{"LoginResultsURL", gw() + "/poll"}, {"Delay", "1"}}))});
         mScript.on("/poll", {HttpTestResponse::ok(replyPage(gw(), "201", {{"Delay", "1"}}))});
         mScript.on(
             "/abort",
             {HttpTestResponse::ok(gisPage("AbortLoginReply", {{"MessageType", "150"}, {"ResponseCode", "150"}}))});
       },
       9, 255},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    mScript.reset();
    row.build();
    auto sqm = std::make_shared<SqmRecorder>();
    PluginLoadResult result =
        loadAuthenticator(std::string(ZAVRO_STAGE_DIR) + "/PlugIns", std::string(row.code).substr(0, 2),
                          AuthenticatorContext::configured(sqm));
    ASSERT_TRUE(result.loaded()) << result.reason;
    result.authenticator->setProbeURL(probe());
    // The log is read before the login, and the search starts at its old length, so only a line
    // written during this row counts.
    const std::string logBefore = ConnectionLog::connectionLog()->getLogContents().value_or("");

    Stopwatch watch;
    EXPECT_EQ(result.authenticator->connectWithLogin("jo", "pw"), row.result);
    // Each request alone may take a minute; the login stops at its 2 s (the bound is generous).
    EXPECT_LT(watch.elapsed(), std::chrono::seconds(15));
    EXPECT_EQ(sqm->error(), row.sqm);
    const std::string log = ConnectionLog::connectionLog()->getLogContents().value_or("");
    EXPECT_NE(log.find("overall time limit of 2 s (WebLoginTimeLimit in config.ini)", logBefore.size()),
              std::string::npos);
  }
}

}  // namespace
}  // namespace zavro::test
