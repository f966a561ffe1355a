// The NX plug-in against loopback gateways: discovery, the login server's address, polling with the
// gateway's refresh delays (on a clock the test moves), and the logout's redirect step.
#include <gtest/gtest.h>

#include <functional>

#include "AuthenticatorNX.h"
#include "ScriptedGateway.h"
#include "auth/PluginLoader.h"
#include "common/QueryString.h"
#include "sqm/SqmRecorder.h"
#include "support/HttpTestServer.h"
#include "support/NetTestFixture.h"

namespace zavro::test {
namespace {

using Events = std::vector<std::string>;
using Values = std::vector<std::pair<std::string, std::string>>;

// Joins two event lists: `a` is taken by value, `b` is appended, and the result is returned.
Events operator+(Events a, const Events& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class AuthenticatorNXTest : public NetTest {
 protected:
  void SetUp() override {
    // config.ini gives the NX logout address on the gateway itself; the logout test expects it to
    // be requested as "GET /usg/logout".
    mEnvironment.writeConfig("config.ini", "[Zavro]\nNXLogoutURL=" + gw() + "/usg/logout\n");
    mEnvironment.apply();
    NetTest::SetUp();
    mGateway.setHandler([this](const HttpTestRequest& r) { return mScript.answer(r); });
  }

  std::string gw() const { return "http://" + mGateway.authority(); }
  std::string probe() const { return "http://localhost:" + std::to_string(mGateway.port()) + "/probe"; }

  // What the gateway's pages say about its login server.
  Values server(const std::string& protocol = "http", const std::string& host = "127.0.0.1",
                std::optional<std::string> port = std::nullopt) const {
    // The five values from which the login server is found. ndxport is placed last, so pop_back()
    // removes exactly that value, and it defaults to the gateway's own port so that the login
    // stays on the loopback server.
    return {{"access_procedure", "NX.1"},
            {"ndxid", "nx-loc-3"},
            {"protocol", protocol},
            {"ndxhost", host},
            {"ndxport", port.value_or(std::to_string(mGateway.port()))}};
  }
  HttpTestResponse intercept(const Values& values) const {
    // The redirect points at /portal, which no scenario expects to be requested; the login is
    // expected to go to /usg/process on the server named in the comment values.
    return HttpTestResponse::redirect(302, gw() + "/portal").body(commentPage(values));
  }
  static HttpTestResponse page(const Values& values, const std::string& refresh = {}) {
    // A 200 page with the comment values and an optional refresh string in "delay; URL=target"
    // form.
    return HttpTestResponse::ok(commentPage(values, refresh));
  }
  HttpTestResponse accepted() const {
    // Accepts the login by redirecting to /status with error 0; the expected events show /status
    // fetched right after the POST.
    return HttpTestResponse::redirect(302, gw() + "/status").body(commentPage({{"error", "0"}}));
  }
  std::string pending(const std::string& delay, const std::string& target) const {
    return delay + "; URL=" + gw() + target;
  }
  std::string loginPost(const std::string& target = "/usg/process") const {
    // The form fields go in a fixed order, and OS carries the percent-encoded probe URL. Proxy
    // rows pass an absolute target instead of the default path.
    return "POST " + target +
           " username=jo%40corp&password=pw&button=Login&FNAME=0&OS=" + strings::percentEncode(probe());
  }

  // With the configured context (a login limit of 120 s unless `loginLimit`), on the test's clock.
  std::unique_ptr<AuthenticatorNX> make(std::optional<std::chrono::milliseconds> loginLimit = std::nullopt) {
    // The configured context supplies a 120 s login limit unless loginLimit overrides it, and its
    // log lines are gathered in mLog so the tests can check them.
    AuthenticatorContext context = AuthenticatorContext::configured(mSqm);
    context.clock = mClock.clock();
    context.loginTimeLimit = loginLimit.value_or(context.loginTimeLimit);
    context.log = [this](const std::string& line) { mLog.push_back(line); };
    auto nx = std::make_unique<AuthenticatorNX>(std::move(context));
    nx->setProbeURL(probe());
    return nx;
  }

  HttpTestServer mGateway;
  Script mScript;
  FakeLoginClock mClock{&mScript};
  std::vector<std::string> mLog;
  std::shared_ptr<SqmRecorder> mSqm = std::make_shared<SqmRecorder>();
};

TEST_F(AuthenticatorNXTest, LoginScenariosGiveTheirResultRequestsAndSqmCode) {
  // Probe, login POST and the first status request are shared by most rows.
  const Events toStatus = {"GET /probe", loginPost(), "GET /status"};
  struct Row {
    const char* name;
    std::function<void()> build;
    std::int32_t result;
    Events events;
    int sqm;
  };
  // Error 200 is expected to mean busy, 201 pending with a refresh, and 100 refused (4). A server
  // error returns 3 but records 8, and an ordinary page returns 5 with nothing recorded.
  const Row rows[] = {
      {"intercepted; pending with a refresh of 3 s: the target is asked 3 s later",
       [&] {
         mScript.on("/probe", {intercept(server())});
         mScript.on("/usg/process", {accepted()});
         // The 201 page's refresh of 3 s shows up as "wait 3s" among the events before /status2 is
         // requested.
         mScript.on("/status", {page({{"error", "201"}}, pending("3", "/status2"))});
         mScript.on("/status2", {page({{"error", "0"}})});
       },
       0, toStatus + Events{"wait 3s", "GET /status2"}, 0},
      {"an ordinary page: already logged in, no post",
       [&] { mScript.on("/probe", {HttpTestResponse::ok("<html>Example Domain</html>")}); },
       5,
       {"GET /probe"},
       0},
      {"the gateway is busy (200), then intercepts",
       [&] {
         // The answers are given in turn: the first probe gets the busy page, and the retried
         // probe gets the intercept.
         mScript.on("/probe", {page({{"access_procedure", "NX.1"}, {"error", "200"}}), intercept(server())});
         mScript.on("/usg/process", {accepted()});
         mScript.on("/status", {page({{"error", "0"}})});
       },
       0, Events{"GET /probe"} + toStatus, 0},
      {"a page that refreshes to the gateway's portal",
       [&] {
         Values values = server();
         values.emplace_back("error", "0");
         // An uninterrupted page whose refresh leads to /welcome is followed with a zero wait, and
         // /welcome then intercepts as usual.
         mScript.on("/probe", {page(values, "0; URL=" + gw() + "/welcome")});
         mScript.on("/welcome", {intercept(server())});
         mScript.on("/usg/process", {accepted()});
         mScript.on("/status", {page({{"error", "0"}})});
       },
       0, Events{"GET /probe", "GET /welcome", loginPost(), "GET /status"}, 0},
      {"a refresh written \"url=\" in lower case, as browsers take it",
       [&] {
         Values values = server();
         values.emplace_back("error", "0");
         mScript.on("/probe", {page(values, "0; url=" + gw() + "/welcome")});
         mScript.on("/welcome", {intercept(server())});
         mScript.on("/usg/process", {accepted()});
         // The refresh key is expected to match "url=" and "Url=" as well as "URL=".
         mScript.on("/status", {page({{"error", "201"}}, "2; Url=" + gw() + "/status2")});
         mScript.on("/status2", {page({{"error", "0"}})});
       },
       0, Events{"GET /probe", "GET /welcome", loginPost(), "GET /status", "wait 2s", "GET /status2"}, 0},
      {"busy for ever: ten requests, then 8",
       [&] {
         // A gateway that stays busy is asked ten times in all before the login gives up with 8.
         mScript.on("/probe", {page({{"access_procedure", "NX.1"}, {"error", "200"}})});
       },
       8, Events(10, "GET /probe"), 8},
      {"busy without an access procedure: 8",
       [&] {
         // A busy page without an access procedure is not retried.
         mScript.on("/probe", {page({{"error", "200"}})});
       },
       8,
       {"GET /probe"},
       8},
      {"a refresh page without the login server's port: 8",
       [&] {
         Values values = server();
         // Removes ndxport, the last value, so the refresh page no longer names the login server's
         // port.
         values.pop_back();
         values.emplace_back("error", "0");
         mScript.on("/probe", {page(values, "0; URL=" + gw() + "/welcome")});
       },
       8,
       {"GET /probe"},
       8},
      {"a page with another error: 8",
       [&] {
         mScript.on("/probe", {page({{"error", "5"}})});
       },
       8,
       {"GET /probe"},
       8},
      {"a redirect without the login server: 8",
       [&] {
         // The redirect names the procedure but no login server, so no POST goes out.
         mScript.on("/probe", {intercept({{"access_procedure", "NX.1"}})});
       },
       8,
       {"GET /probe"},
       8},
      {"the probe fails with a server error: 3",
       [&] { mScript.on("/probe", {HttpTestResponse(500, "oops")}); },
       3,
       {"GET /probe"},
       8},
      {"another scheme: 8, no post", [&] { mScript.on("/probe", {intercept(server("ftp"))}); }, 8, {"GET /probe"}, 8},
      {"login reply without an error value: 8",
       [&] {
         mScript.on("/probe", {intercept(server())});
         // A redirect to /status carrying no error value is not followed.
         mScript.on("/usg/process", {HttpTestResponse::redirect(302, gw() + "/status")});
       },
       8, Events{"GET /probe", loginPost()}, 8},
      {"login reply with another error: 8",
       [&] {
         mScript.on("/probe", {intercept(server())});
         // Error 3 on the login reply fails at once, and its refresh is not followed.
         mScript.on("/usg/process", {page({{"error", "3"}}, pending("0", "/status"))});
       },
       8, Events{"GET /probe", loginPost()}, 8},
      {"login reply that refreshes to the status page",
       [&] {
         mScript.on("/probe", {intercept(server())});
         mScript.on("/usg/process", {page({{"error", "0"}}, pending("0", "/status"))});
         mScript.on("/status", {page({{"error", "0"}})});
       },
       0, toStatus, 0},
      {"login reply 200 without a refresh: 8",
       [&] {
         mScript.on("/probe", {intercept(server())});
         // An accepting 200 reply with no refresh leaves nowhere to poll.
         mScript.on("/usg/process", {page({{"error", "0"}})});
       },
       8, Events{"GET /probe", loginPost()}, 8},
      {"the gateway refuses the login while polling: 4",
       [&] {
         mScript.on("/probe", {intercept(server())});
         mScript.on("/usg/process", {accepted()});
         // The first poll is pending with a 1 s refresh, and the second poll refuses, giving 4.
         mScript.on("/status", {page({{"error", "201"}}, pending("1", "/status")), page({{"error", "100"}})});
       },
       4, toStatus + Events{"wait 1s", "GET /status"}, 4},
      {"a poll answered by a server error: 3",
       [&] {
         mScript.on("/probe", {intercept(server())});
         mScript.on("/usg/process", {accepted()});
         // A 503 fails the poll with 3 and records 8, even though the page says 201.
         mScript.on("/status", {HttpTestResponse(503, commentPage({{"error", "201"}}))});
       },
       3, toStatus, 8},
      {"a poll without an error value: 8",
       [&] {
         mScript.on("/probe", {intercept(server())});
         mScript.on("/usg/process", {accepted()});
         mScript.on("/status", {page({{"note", "x"}})});
       },
       8, toStatus, 8},
      {"pending without a refresh: 8",
       [&] {
         mScript.on("/probe", {intercept(server())});
         mScript.on("/usg/process", {accepted()});
         mScript.on("/status", {page({{"error", "201"}})});
       },
       8, toStatus, 8},
      {"pending for ever without delay: 60 polls, then 8",
       [&] {
         mScript.on("/probe", {intercept(server())});
         mScript.on("/usg/process", {accepted()});
         // A zero-delay refresh that stays pending is polled 60 times, with no waits, before the
         // login gives up with 8.
         mScript.on("/status", {page({{"error", "201"}}, pending("0", "/status"))});
       },
       8, Events{"GET /probe", loginPost()} + Events(60, "GET /status"), 8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    mScript.reset();
    row.build();
    mSqm = std::make_shared<SqmRecorder>();
    auto nx = make();
    EXPECT_EQ(nx->connectWithLogin("jo@corp", "pw"), row.result);
    EXPECT_EQ(mScript.events(), row.events);
    EXPECT_EQ(mSqm->error(), row.sqm);
    if (row.result == 0) {
      EXPECT_EQ(nx->accessProcedure(), "NX.1");
      EXPECT_EQ(nx->locationID(), "nx-loc-3");
    }
  }
  for (const auto& request : mGateway.requests()) {
    EXPECT_EQ(request.version, "HTTP/1.0");
    EXPECT_EQ(request.header("User-Agent"), "ZavroConnect");
    EXPECT_FALSE(request.header("Content-Type")) << request.requestLine();
  }
}

// Each 600 s refresh is expected to be cut to 60 s, and polling stops after ten such waits (10
// minutes) with 8. The one-hour login limit is not reached, so nothing is logged.
TEST_F(AuthenticatorNXTest, LongRefreshDelaysAreCappedAndPollingEndsAfterTenMinutes) {
  mScript.on("/probe", {intercept(server())});
  mScript.on("/usg/process", {accepted()});
  mScript.on("/status", {page({{"error", "201"}}, pending("600", "/status"))});
  auto nx = make(std::chrono::hours(1));
  EXPECT_EQ(nx->connectWithLogin("jo@corp", "pw"), 8);
  Events polling = {"GET /status"};
  for (int i = 0; i < 10; ++i) {
    polling = polling + Events{"wait 60s", "GET /status"};
  }
  EXPECT_EQ(mScript.events(), Events({"GET /probe", loginPost()}) + polling);
  EXPECT_EQ(mClock.elapsed(), std::chrono::minutes(10));
  EXPECT_TRUE(mLog.empty());
}

// With the default 120 s limit and 45 s refreshes, the waits run 45 + 45 + 30 = 120 s. The last
// wait is cut to end at the limit, the login returns 9 but records 8, and one line is logged.
TEST_F(AuthenticatorNXTest, TheLoginsOverallTimeLimitEndsPollingAsATimedOutRequestWould) {
  mScript.on("/probe", {intercept(server())});
  mScript.on("/usg/process", {accepted()});
  mScript.on("/status", {page({{"error", "201"}}, pending("45", "/status"))});
  auto nx = make();  // config.ini says nothing: 120 s
  EXPECT_EQ(nx->connectWithLogin("jo@corp", "pw"), 9);
  EXPECT_EQ(mSqm->error(), 8);
  // 45 s, 45 s, then the last wait ends at the limit and no further request goes out.
  EXPECT_EQ(mScript.events(), Events({"GET /probe", loginPost(), "GET /status", "wait 45s", "GET /status", "wait 45s",
                                      "GET /status", "wait 30s"}));
  EXPECT_EQ(mClock.elapsed(), std::chrono::minutes(2));
  EXPECT_EQ(mLog, std::vector<std::string>{"Web login stopped: it reached its overall time limit of 120 s "
                                           "(WebLoginTimeLimit in config.ini)."});
}

// Through a proxy the gateway may name any host and port for its login server.
TEST_F(AuthenticatorNXTest, APortOfZeroStandsForTheSchemesPort) {
  HttpTestServer proxy;
  // Through the proxy the login request is recorded in absolute form, so the tests can check the
  // host and port that were derived.
  proxyThrough(proxy, mScript);
  struct Row {
    std::string protocol;
    std::string port;
    std::int32_t result;
    std::string login;  // the login's request as the proxy saw it (port 80 goes unwritten)
  };
  // The protocol is matched regardless of case. A port of 0 means 443 for HTTPS (a CONNECT through
  // the proxy, result 9) and 80 for http, where the port is left out of the URL.
  const Row rows[] = {
      {"HTTPS", "0", 9, "CONNECT nx-gateway.example:443"},
      {"http", "0", 0, loginPost("http://nx-gateway.example/usg/process")},
      {"Http", "8080", 0, loginPost("http://nx-gateway.example:8080/usg/process")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.protocol + " " + row.port);
    mScript.reset();
    mScript.on("/probe", {intercept(server(row.protocol, "nx-gateway.example", row.port))});
    mScript.on("/usg/process", {accepted()});
    mScript.on("/status", {page({{"error", "0"}})});
    auto nx = make();
    EXPECT_EQ(nx->connectWithLogin("jo@corp", "pw"), row.result);
    const Events events = mScript.events();
    // Checked before indexing, because an early failure may leave fewer than two events.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "GET " + probe());
    EXPECT_EQ(events[1], row.login);
  }
}

TEST_F(AuthenticatorNXTest, LogoutFollowsTheGatewaysOneRedirect) {
  struct Row {
    const char* name;
    std::vector<HttpTestResponse> logout;
    std::vector<HttpTestResponse> bye;
    std::int32_t result;
    Events events;
  };
  // The first logout reply must redirect with error 150, and only an error of 0 on the second page
  // gives 0; every other case is expected to return 6.
  const Row rows[] = {
      {"150 and a redirect, then 0",
       {HttpTestResponse::redirect(302, gw() + "/bye").body(commentPage({{"error", "150"}}))},
       {page({{"error", "0"}})},
       0,
       {"GET /usg/logout", "GET /bye"}},
      {"0 at once is not the gateway's logout", {page({{"error", "0"}})}, {}, 6, {"GET /usg/logout"}},
      {"a redirect without 150",
       {HttpTestResponse::redirect(302, gw() + "/bye").body(commentPage({{"error", "151"}}))},
       {page({{"error", "0"}})},
       6,
       {"GET /usg/logout"}},
      {"the second page refuses",
       {HttpTestResponse::redirect(302, gw() + "/bye").body(commentPage({{"error", "150"}}))},
       {page({{"error", "1"}})},
       6,
       {"GET /usg/logout", "GET /bye"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    mScript.reset();
    mScript.on("/probe", {intercept(server())});
    mScript.on("/usg/process", {accepted()});
    mScript.on("/status", {page({{"error", "0"}})});
    mScript.on("/usg/logout", row.logout);
    mScript.on("/bye", row.bye);
    mSqm = std::make_shared<SqmRecorder>();
    auto nx = make();
    ASSERT_EQ(nx->connectWithLogin("jo@corp", "pw"), 0);
    const size_t before = mScript.events().size();
    EXPECT_EQ(nx->disconnect(), row.result);
    Events events = mScript.events();
    // Drops the login's events, leaving only the requests the logout made.
    events.erase(events.begin(), events.begin() + static_cast<long>(before));
    EXPECT_EQ(events, row.events);
    // A failed logout records 6, and a successful one records nothing.
    EXPECT_EQ(mSqm->error(), row.result == 0 ? 0 : 6);
  }

  // Without a login there is no logout address.
  mScript.reset();
  mSqm = std::make_shared<SqmRecorder>();
  auto fresh = make();
  // A fresh authenticator has no logout address: it returns 6, records 6 and sends no request.
  EXPECT_EQ(fresh->disconnect(), 6);
  EXPECT_EQ(mSqm->error(), 6);
  EXPECT_TRUE(mScript.events().empty());
}

TEST_F(AuthenticatorNXTest, ThePlugInLoadsAndLogsIn) {
  mScript.on("/probe", {intercept(server())});
  mScript.on("/usg/process", {accepted()});
  mScript.on("/status", {page({{"error", "0"}})});
  PluginLoadResult result =
      loadAuthenticator(std::string(ZAVRO_STAGE_DIR) + "/PlugIns", "NX", AuthenticatorContext::configured(mSqm));
  ASSERT_TRUE(result.loaded()) << result.reason;
  result.authenticator->setProbeURL(probe());
  EXPECT_EQ(result.authenticator->connectWithLogin("jo@corp", "pw"), 0);
  // Aborting after a completed login returns 0, and the access procedure taken during the login is
  // still reported.
  EXPECT_EQ(result.authenticator->abortTransaction(), 0);
  EXPECT_EQ(result.authenticator->accessProcedure(), "NX.1");
}

}  // namespace
}  // namespace zavro::test
