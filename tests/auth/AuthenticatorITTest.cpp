// The IT plug-in against loopback gateways: the login, the three addresses taken from the gateway's redirect,
// the keep-alive on a clock the test moves, and the logout.
#include <gtest/gtest.h>

#include <functional>

#include "AuthenticatorIT.h"
#include "ScriptedGateway.h"
#include "auth/PluginLoader.h"
#include "sqm/SqmRecorder.h"
#include "support/HttpTestServer.h"
#include "support/NetTestFixture.h"

namespace zavro::test {
namespace {

using Events = std::vector<std::string>;

class AuthenticatorITTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    mGateway.setHandler([this](const HttpTestRequest& r) { return mScript.answer(r); });
  }

  // Redirect targets use the gateway's own authority, while the probe URL names localhost with the
  // gateway's port; when the gateway is reached directly the probe is logged as "GET /probe", and
  // through the proxy it is logged in absolute form.
  std::string gw() const { return "http://" + mGateway.authority(); }
  std::string probe() const { return "http://localhost:" + std::to_string(mGateway.port()) + "/probe"; }

  // The gateway sends the probe to its welcome page, naming access procedure and location in comments
  // whose keys hold a space.
  static HttpTestResponse intercept(const std::string& to) {
    // A 302 to `to` whose body carries the two comment values; the login test expects
    // accessProcedure() "IT.1" and locationID() "it-loc-9" to come from these.
    return HttpTestResponse::redirect(302, to).body(
        commentPage({{"access procedure", "IT.1"}, {"access location", "it-loc-9"}}));
  }
  static HttpTestResponse reply(const std::string& error) {
    // A login reply that always carries session "sess-42" with the given error string; the row
    // table expects "0" to give 0, "100" and "102" to give 4, and "7" or a missing value to give
    // 8.
    return HttpTestResponse::ok(commentPage({{"session", "sess-42"}, {"error", error}}));
  }
  // The gateway of the usual scenario.
  void scriptGateway() {
    // The probe is intercepted towards /welcome, which is never requested itself; the expected
    // events show the login, keep-alive and logoff requests going to /cgi-bin/ on the redirect's
    // host.
    mScript.on("/probe", {intercept(gw() + "/welcome")});
    mScript.on("/cgi-bin/login.sh", {reply("0")});
    mScript.on("/cgi-bin/keepalive.sh", {HttpTestResponse::ok("<html>alive</html>")});
    mScript.on("/cgi-bin/logoff.sh", {HttpTestResponse::ok("<html>bye</html>")});
  }

  std::unique_ptr<AuthenticatorIT> make() {
    // The recorder is taken from mSqm at this call, so a test that replaces mSqm must do so before
    // calling make().
    AuthenticatorContext context = AuthenticatorContext::configured(mSqm);
    // Keep-alive timing then follows mClock.advance() rather than real time.
    context.clock = mClock.clock();
    auto it = std::make_unique<AuthenticatorIT>(std::move(context));
    it->setProbeURL(probe());
    return it;
  }

  HttpTestServer mGateway;
  Script mScript;
  // Declared after mScript so that its address is valid when the clock is built, since members
  // initialise in declaration order.
  FakeLoginClock mClock{&mScript};
  std::shared_ptr<SqmRecorder> mSqm = std::make_shared<SqmRecorder>();
};

TEST_F(AuthenticatorITTest, LoginScenariosGiveTheirResultRequestsAndSqmCode) {
  // The body is form-encoded: '@' becomes %40 and the password's '&' becomes %26, so it cannot
  // split the field list.
  const std::string post = "POST /cgi-bin/login.sh user=jo%40corp&password=p%26w";
  struct Row {
    const char* name;
    std::function<void()> build;
    std::int32_t result;
    Events events;
    int sqm;
  };
  // Each row gives the code connectWithLogin returns, the requests the gateway sees in order, and
  // the SQM error recorded. A server error returns 3 but records 8, and an ordinary page returns 5
  // and records nothing.
  const Row rows[] = {
      {"intercepted, login accepted", [&] { scriptGateway(); }, 0, {"GET /probe", post}, 0},
      {"an ordinary page: already logged in, no post",
       [&] { mScript.on("/probe", {HttpTestResponse::ok("<html>Example Domain</html>")}); },
       5,
       {"GET /probe"},
       0},
      {"the probe fails with a server error: 3",
       [&] { mScript.on("/probe", {HttpTestResponse(500, "oops")}); },
       3,
       {"GET /probe"},
       8},
      {"a redirect without a location: 8",
       [&] { mScript.on("/probe", {HttpTestResponse(302, "")}); },
       8,
       {"GET /probe"},
       8},
      {"login refused (100): 4",
       [&] {
         scriptGateway();
         mScript.on("/cgi-bin/login.sh", {reply("100")});
       },
       4,
       {"GET /probe", post},
       4},
      {"authentication server failed (102): 4",
       [&] {
         scriptGateway();
         mScript.on("/cgi-bin/login.sh", {reply("102")});
       },
       4,
       {"GET /probe", post},
       4},
      {"another error: 8",
       [&] {
         scriptGateway();
         mScript.on("/cgi-bin/login.sh", {reply("7")});
       },
       8,
       {"GET /probe", post},
       8},
      {"a reply without an error value: 8",
       [&] {
         scriptGateway();
         mScript.on("/cgi-bin/login.sh", {HttpTestResponse::ok("<html>?</html>")});
       },
       8,
       {"GET /probe", post},
       8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Script, scenario and recorder are renewed before make(), so no row sees another row's
    // answers or SQM code.
    mScript.reset();
    row.build();
    mSqm = std::make_shared<SqmRecorder>();
    auto it = make();
    EXPECT_EQ(it->connectWithLogin("jo@corp", "p&w"), row.result);
    EXPECT_EQ(mScript.events(), row.events);
    EXPECT_EQ(mSqm->error(), row.sqm);
    // Only a successful login is expected to have taken the procedure, location and session from
    // the gateway's pages.
    if (row.result == 0) {
      EXPECT_EQ(it->accessProcedure(), "IT.1");
      EXPECT_EQ(it->locationID(), "it-loc-9");
      EXPECT_EQ(it->sessionID(), "sess-42");
    }
  }
  // This covers every request of every row, the login POST included: HTTP/1.0, the fixed
  // User-Agent, and no Content-Type header.
  for (const auto& request : mGateway.requests()) {
    EXPECT_EQ(request.version, "HTTP/1.0");
    EXPECT_EQ(request.header("User-Agent"), "ZavroConnect");
    EXPECT_FALSE(request.header("Content-Type")) << request.requestLine();
  }
}

// Through a proxy the redirect may name any host and port.
TEST_F(AuthenticatorITTest, TheRedirectsServerAndPortMakeAllThreeAddresses) {
  HttpTestServer proxy;
  // Through the proxy, requests are recorded in absolute form, so the redirect can name hosts and
  // ports other than the gateway's.
  proxyThrough(proxy, mScript);
  struct Row {
    std::string redirect;
    std::string base;  // of the three addresses, as the proxy sees them (port 80 goes unwritten)
  };
  // The query string of the redirect is dropped, port 80 is left out of the base, and an IPv6
  // literal keeps its brackets.
  const Row rows[] = {
      {"http://it-gateway.example:8080/welcome?from=probe", "http://it-gateway.example:8080/cgi-bin/"},
      {"http://it-gateway.example/welcome", "http://it-gateway.example/cgi-bin/"},
      {"http://[::1]:8081/welcome", "http://[::1]:8081/cgi-bin/"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.redirect);
    mScript.reset();
    scriptGateway();
    mScript.on("/probe", {intercept(row.redirect)});
    auto it = make();
    ASSERT_EQ(it->connectWithLogin("jo", "pw"), 0);
    // After 21 s on the test clock, one tick is expected to send exactly one keep-alive;
    // disconnect() then sends the logoff.
    mClock.advance(std::chrono::seconds(21));
    EXPECT_EQ(it->tickTock(21), 0);
    EXPECT_EQ(it->disconnect(), 0);
    EXPECT_EQ(mScript.events(), (Events{"GET " + probe(), "POST " + row.base + "login.sh user=jo&password=pw",
                                        "GET " + row.base + "keepalive.sh", "GET " + row.base + "logoff.sh"}));
  }

  // An https gateway without a port: the login goes through the proxy's tunnel to port 443.
  mScript.reset();
  scriptGateway();
  mScript.on("/probe", {intercept("https://it-gateway.example/welcome")});
  auto it = make();
  // For https the only request after the probe is the proxy CONNECT to port 443, and the login
  // ends with 9 without any POST being recorded.
  EXPECT_EQ(it->connectWithLogin("jo", "pw"), 9);
  EXPECT_EQ(mScript.events(), (Events{"GET " + probe(), "CONNECT it-gateway.example:443"}));
}

TEST_F(AuthenticatorITTest, OneSecondTicksKeepTheSessionAliveAboutEveryTwentyOneSeconds) {
  scriptGateway();
  auto it = make();
  ASSERT_EQ(it->connectWithLogin("jo", "pw"), 0);
  std::vector<int> keepalives;
  for (std::uint32_t second = 1; second <= 70; ++second) {
    mClock.advance(std::chrono::seconds(1));
    // A tick that grew the event list sent a request, and that request must be the keep-alive.
    const size_t before = mScript.events().size();
    ASSERT_EQ(it->tickTock(second), 0);
    if (mScript.events().size() > before) {
      EXPECT_EQ(mScript.events().back(), "GET /cgi-bin/keepalive.sh");
      keepalives.push_back(static_cast<int>(second));
    }
  }
  // Seventy one-second ticks give keep-alives at 21, 42 and 63: one every 21 s, counted from the
  // login.
  EXPECT_EQ(keepalives, (std::vector<int>{21, 42, 63}));
}

TEST_F(AuthenticatorITTest, KeepAliveAnswers) {
  // Any answer of the gateway keeps the connection; no answer at all ends it with 8.
  scriptGateway();
  // Even a 404 to the keep-alive counts as an answer and returns 0.
  mScript.on("/cgi-bin/keepalive.sh", {HttpTestResponse(404, "gone")});
  auto it = make();
  ASSERT_EQ(it->connectWithLogin("jo", "pw"), 0);
  mClock.advance(std::chrono::seconds(21));
  EXPECT_EQ(it->tickTock(21), 0);
  EXPECT_EQ(mScript.events().back(), "GET /cgi-bin/keepalive.sh");
  // With the gateway stopped, the next keep-alive gets no answer, so the tick returns 8 and SQM
  // records 8.
  mGateway.stop();
  mClock.advance(std::chrono::seconds(21));
  EXPECT_EQ(it->tickTock(42), 8);
  EXPECT_EQ(mSqm->error(), 8);

  // Ticks without a login: no address to keep alive.
  mSqm = std::make_shared<SqmRecorder>();
  auto fresh = make();
  // Without a login there is no keep-alive address, so the tick returns 6 and records 6.
  EXPECT_EQ(fresh->tickTock(1), 6);
  EXPECT_EQ(mSqm->error(), 6);
}

TEST_F(AuthenticatorITTest, AnOpenNetworkHasNoSessionToKeepAlive) {
  // An uninterrupted probe returns 5, and the fixture expects no session to exist afterwards.
  mScript.on("/probe", {HttpTestResponse::ok("<html>Example Domain</html>")});
  auto it = make();
  ASSERT_EQ(it->connectWithLogin("jo", "pw"), 5);
  const int recordedByLogin = mSqm->error();
  // Forty-five seconds cover two 21 s intervals, yet every tick returns 0, sends no request and
  // leaves the SQM code unchanged.
  for (std::uint32_t second = 1; second <= 45; ++second) {
    mClock.advance(std::chrono::seconds(1));
    ASSERT_EQ(it->tickTock(second), 0);
  }
  EXPECT_EQ(mSqm->error(), recordedByLogin);
  // Nor is there anything to log out of.
  EXPECT_EQ(it->disconnect(), 0);
  EXPECT_EQ(mSqm->error(), recordedByLogin);
  EXPECT_EQ(mScript.events(), Events{"GET /probe"});
}

TEST_F(AuthenticatorITTest, LogoutAnswers) {
  scriptGateway();
  // A 500 to the logoff still counts as a logout and returns 0.
  mScript.on("/cgi-bin/logoff.sh", {HttpTestResponse(500, "whatever")});
  auto it = make();
  ASSERT_EQ(it->connectWithLogin("jo", "pw"), 0);
  EXPECT_EQ(it->disconnect(), 0);  // any answer logs out
  EXPECT_EQ(mScript.events().back(), "GET /cgi-bin/logoff.sh");

  // A second disconnect() against the stopped gateway gets no answer, so it returns 6 and records
  // 6.
  mGateway.stop();
  EXPECT_EQ(it->disconnect(), 6);
  EXPECT_EQ(mSqm->error(), 6);
}

TEST_F(AuthenticatorITTest, ThePlugInLoadsAndLogsIn) {
  scriptGateway();
  // The context is given no test clock here, so tickTock(1) straight after the login comes too
  // early for a keep-alive.
  PluginLoadResult result =
      loadAuthenticator(std::string(ZAVRO_STAGE_DIR) + "/PlugIns", "IT", AuthenticatorContext::configured(mSqm));
  ASSERT_TRUE(result.loaded()) << result.reason;
  result.authenticator->setProbeURL(probe());
  EXPECT_EQ(result.authenticator->connectWithLogin("jo", "pw"), 0);
  EXPECT_EQ(result.authenticator->tickTock(1), 0);  // too early for a keep-alive
  EXPECT_EQ(result.authenticator->disconnect(), 0);
  EXPECT_EQ(mScript.events(),
            (Events{"GET /probe", "POST /cgi-bin/login.sh user=jo&password=pw", "GET /cgi-bin/logoff.sh"}));
}

}  // namespace
}  // namespace zavro::test
