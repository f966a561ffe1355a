// The WY plug-in, loaded through the real loader, against a loopback gateway and an https operator login server.
#include <gtest/gtest.h>

#include <functional>

#include "ScriptedGateway.h"
#include "auth/PluginLoader.h"
#include "common/QueryString.h"
#include "sqm/SqmRecorder.h"
#include "support/HttpTestServer.h"
#include "support/NetTestFixture.h"
#include "support/TestCertificateAuthority.h"

namespace zavro::test {
namespace {

using Events = std::vector<std::string>;

// Fixture with two servers: the gateway speaks plain HTTP, while the operator login server speaks
// HTTPS with a certificate from mCA. Both hand every request to the same mScript, so its event
// list holds the probe and the login post in the order they arrived.
class AuthenticatorWYTest : public NetTest {
 protected:
  // mOperator's options are built from mCA here. This works only because mCA is declared before
  // mOperator and so is constructed first.
  AuthenticatorWYTest() : mOperator(tlsOptions(mCA)) {}

  // Gives the server a certificate issued by the test authority, which SetUp later installs as the
  // trusted CA file.
  static HttpTestServer::Options tlsOptions(const TestCertificateAuthority& ca) {
    HttpTestServer::Options options;
    options.tls = ca.issue();
    return options;
  }

  void SetUp() override {
    // The config is written and applied before NetTest::SetUp and before any load. A plug-in
    // loaded later therefore finds the operator server's authority as WYLoginServer.
    mEnvironment.writeConfig("config.ini", "[Zavro]\nWYLoginServer=" + mOperator.authority() + "\n");
    mEnvironment.apply();
    NetTest::SetUp();
    TransportDefaults defaults = TransportDefaults::current();
    // Writes the CA certificate into the test root and makes it the default CA file. The TLS post
    // to mOperator is then checked against the authority that issued its certificate.
    defaults.caCertificatesFile = mCA.writeCertificate(mEnvironment.root().file("ca.pem"));
    TransportDefaults::setCurrent(defaults);
    // The same script answers both servers, so a route such as "/roamer_login.adp" is served
    // whichever host the request reached.
    mGateway.setHandler([this](const HttpTestRequest& r) { return mScript.answer(r); });
    mOperator.setHandler([this](const HttpTestRequest& r) { return mScript.answer(r); });
  }

  std::string gw() const { return "http://" + mGateway.authority(); }
  // The probe site is "localhost", the gateway 127.0.0.1: the same server under two names.
  std::string probe() const { return "http://localhost:" + std::to_string(mGateway.port()) + "/probe"; }

  // The gateway intercepts the probe: its values in the redirect's query and in the page's comments.
  HttpTestResponse intercept(const std::string& procedure = "WY.1", bool withLogoff = true) const {
    // The redirect query carries access_procedure, access_location, MacAddr and PortType. With
    // withLogoff false the page's comments hold no LogoffUrl, which the logout test relies on.
    return HttpTestResponse::redirect(302, gw() + "/welcome?access_procedure=" + procedure +
                                               "&access_location=loc-7&MacAddr=02-00-5E-00-53-01&PortType=Wireless")
        .body(withLogoff ? commentPage({{"LogoffUrl", gw() + "/logoff"}}) : commentPage({}));
  }
  // An empty error omits the error key entirely, a case distinct from "0": the login treats it as
  // refused (506), and the logout counts it as 405.
  static HttpTestResponse reply(const std::string& error) {
    return HttpTestResponse::ok(error.empty() ? commentPage({{"SessionId", "S-1"}})
                                              : commentPage({{"error", error}, {"SessionId", "S-1"}}));
  }
  // The login post with every value the gateway gave but the access procedure and location.
  std::string loginPost() const {
    // The expected event text is "POST", the path, then the form body. Its keys are in
    // alphabetical order, LogoffUrl is percent-encoded, and the "@" of jo@corp becomes %40.
    return "POST /roamer_login.adp LogoffUrl=" + strings::percentEncode(gw() + "/logoff") +
           "&MacAddr=02-00-5E-00-53-01&PortType=Wireless&password=pw&username=jo%40corp";
  }

  // The context captures whatever recorder mSqm holds at this call, so callers replace mSqm before
  // loading. The probe URL is set only on a loaded object, and a failed load returns null for the
  // caller's ASSERT to catch.
  std::shared_ptr<AuthenticatorProtocol> load() {
    PluginLoadResult result =
        loadAuthenticator(std::string(ZAVRO_STAGE_DIR) + "/PlugIns", "WY", AuthenticatorContext::configured(mSqm));
    EXPECT_TRUE(result.loaded()) << result.reason;
    if (result.authenticator) {
      result.authenticator->setProbeURL(probe());
    }
    return result.authenticator;
  }

  TestCertificateAuthority mCA;
  HttpTestServer mOperator;
  HttpTestServer mGateway;
  Script mScript;
  std::shared_ptr<SqmRecorder> mSqm = std::make_shared<SqmRecorder>();
};

TEST_F(AuthenticatorWYTest, LoginScenariosGiveTheirResultRequestsAndSqmCode) {
  struct Row {
    const char* name;
    std::function<void()> build;
    std::int32_t result;
    bool posts;
    int sqm;
  };
  // Each row sets its routes, then gives the expected connectWithLogin result, whether a login
  // post follows the probe, and the SQM code left in the recorder.
  const Row rows[] = {
      {"intercepted, login accepted",
       [&] {
         mScript.on("/probe", {intercept()});
         mScript.on("/roamer_login.adp", {reply("0")});
       },
       0, true, 0},
      {"the gateway's pages name a user and password of their own: the traveller's are posted",
       [&] {
         // The gateway's query and comments also name username, UserName and password. The
         // expected post is still loginPost(), so only the traveller's jo@corp and pw may be sent.
         mScript.on("/probe", {HttpTestResponse::redirect(
                                   302, gw() + "/welcome?access_procedure=WY.1&access_location=loc-7&MacAddr="
                                               "02-00-5E-00-53-01&PortType=Wireless&password=evil&"
                                               "username=evil&UserName=evil2")
                                   .body(commentPage({{"LogoffUrl", gw() + "/logoff"}, {"password", "evil2"}}))});
         mScript.on("/roamer_login.adp", {reply("0")});
       },
       0, true, 0},
      {"the probe page loads (200, no meta refresh): already logged in, no post",
       [&] { mScript.on("/probe", {HttpTestResponse::ok("<html>Example Domain</html>")}); }, 5, false, 404},
      {"the probe is redirected to its own site: already logged in",
       [&] { mScript.on("/probe", {HttpTestResponse::redirect(302, probe() + "/index.html")}); }, 5, false, 407},
      {"the probe page reports an error",
       [&] {
         // body() replaces the LogoffUrl page with one carrying error 17. That code reaches the
         // recorder unchanged, and the login returns 4 without posting.
         mScript.on("/probe", {intercept().body(commentPage({{"error", "17"}}))});
       },
       4, false, 17},
      {"the probe fails with a server error", [&] { mScript.on("/probe", {HttpTestResponse(503, "busy")}); }, 3, false,
       401},
      {"another access procedure version", [&] { mScript.on("/probe", {intercept("WY.2")}); }, 8, false, 504},
      {"another access procedure method", [&] { mScript.on("/probe", {intercept("GI.1")}); }, 8, false, 409},
      {"login reply without an error value: refused",
       [&] {
         mScript.on("/probe", {intercept()});
         mScript.on("/roamer_login.adp", {reply("")});
       },
       4, true, 506},
      {"login refused with the operator's code",
       [&] {
         mScript.on("/probe", {intercept()});
         mScript.on("/roamer_login.adp", {reply("101")});
       },
       4, true, 101},
      {"login answered by a redirect",
       [&] {
         mScript.on("/probe", {intercept()});
         mScript.on("/roamer_login.adp", {HttpTestResponse::redirect(302, gw() + "/elsewhere")});
       },
       8, true, 408},
      {"login answered by a server error",
       [&] {
         mScript.on("/probe", {intercept()});
         // The body would report success, but the 503 status decides: result 3 and SQM 403, the
         // same as an unreachable operator server.
         mScript.on("/roamer_login.adp", {HttpTestResponse(503, reply("0").bodyBytes())});
       },
       3, true, 403},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears routes and events so each row's expected list starts from its own probe.
    mScript.reset();
    row.build();
    // A fresh recorder per row must exist before load(), which hands it to the plug-in's context.
    mSqm = std::make_shared<SqmRecorder>();
    auto authenticator = load();
    ASSERT_TRUE(authenticator);
    EXPECT_EQ(authenticator->connectWithLogin("jo@corp", "pw"), row.result);
    // Every row makes exactly one probe request; the login post is appended only for rows that
    // reach it.
    Events expected = {"GET /probe"};
    if (row.posts) {
      expected.push_back(loginPost());
    }
    EXPECT_EQ(mScript.events(), expected);
    EXPECT_EQ(mSqm->error(), row.sqm);
    // Only a successful login is checked for the values read from the redirect query (WY.1, loc-7)
    // and from the reply (S-1).
    if (row.result == 0) {
      EXPECT_EQ(authenticator->accessProcedure(), "WY.1");
      EXPECT_EQ(authenticator->locationID(), "loc-7");
      EXPECT_EQ(authenticator->sessionID(), "S-1");
    }
  }
  // The login went over TLS to the configured operator server; the probe to the gateway.
  EXPECT_GT(mOperator.requestCount(), 0u);
  // mOperator's requests accumulate over all rows. Each one must be the HTTP/1.0 form post with
  // these headers, which shows that the login went over TLS to the configured server.
  for (const auto& request : mOperator.requests()) {
    EXPECT_EQ(request.requestLine(), "POST /roamer_login.adp HTTP/1.0");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.header("User-Agent"), "ZavroConnect");
  }
}

TEST_F(AuthenticatorWYTest, LogoutPostsTheSessionThenThePortWhenTheGatewayDoesNotKnowIt) {
  // The first logoff post names only the session; the second names only the port values taken from
  // the gateway's redirect.
  const std::string bySession = "POST /logoff SessionId=S-1";
  const std::string byPort = "POST /logoff MacAddr=02-00-5E-00-53-01&PortType=Wireless";
  struct Row {
    const char* name;
    std::vector<HttpTestResponse> logoff;
    std::int32_t result;
    Events events;
    int sqm;
  };
  // Each row's logoff responses are served in order, one per post. Error 1 on the session post
  // leads to the port post, and the code in the last answer decides the result and SQM.
  const Row rows[] = {
      {"the session is logged out", {reply("0")}, 0, {bySession}, 0},
      {"an unknown session (error 1): the port is logged out", {reply("1"), reply("0")}, 0, {bySession, byPort}, 0},
      {"no error value counts as 405", {reply(""), reply("")}, 6, {bySession, byPort}, 405},
      {"both refused", {reply("1"), reply("2")}, 6, {bySession, byPort}, 2},
      {"the second post is redirected",
       {reply("1"), HttpTestResponse::redirect(302, "/x")},
       6,
       {bySession, byPort},
       408},
      {"the second post fails", {reply("1"), HttpTestResponse(503, "busy")}, 6, {bySession, byPort}, 505},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    mScript.reset();
    // Every row first logs in successfully, so the logoff address and session are known before
    // disconnect().
    mScript.on("/probe", {intercept()});
    mScript.on("/roamer_login.adp", {reply("0")});
    mScript.on("/logoff", row.logoff);
    mSqm = std::make_shared<SqmRecorder>();
    auto authenticator = load();
    ASSERT_TRUE(authenticator);
    ASSERT_EQ(authenticator->connectWithLogin("jo@corp", "pw"), 0);
    // Counts the login's events so that only the requests made by disconnect() are compared.
    const size_t before = mScript.events().size();
    EXPECT_EQ(authenticator->disconnect(), row.result);
    Events events = mScript.events();
    // The cast matches the iterator's signed difference type.
    events.erase(events.begin(), events.begin() + static_cast<long>(before));
    EXPECT_EQ(events, row.events);
    EXPECT_EQ(mSqm->error(), row.sqm);
  }
}

TEST_F(AuthenticatorWYTest, LogoutWithoutALogoffAddressOrAfterNoLogin) {
  // No LogoffUrl in the page: the login still succeeds, but disconnect() returns 6 with SQM 505
  // and sends no request.
  mScript.on("/probe", {intercept("WY.1", false)});
  mScript.on("/roamer_login.adp", {reply("0")});
  auto authenticator = load();
  ASSERT_TRUE(authenticator);
  ASSERT_EQ(authenticator->connectWithLogin("jo@corp", "pw"), 0);
  const size_t before = mScript.events().size();
  EXPECT_EQ(authenticator->disconnect(), 6);
  EXPECT_EQ(mSqm->error(), 505);
  EXPECT_EQ(mScript.events().size(), before);

  // Without a login there is no access procedure version to log out with.
  mSqm = std::make_shared<SqmRecorder>();
  // A second object that never logged in has no access procedure, so disconnect() answers 8 with
  // SQM 504.
  auto fresh = load();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->disconnect(), 8);
  EXPECT_EQ(mSqm->error(), 504);
}

TEST_F(AuthenticatorWYTest, AnUnreachableOperatorServerFailsTheLoginWithThree) {
  // Stopped before the load, so the login post finds no server.
  mOperator.stop();
  mScript.on("/probe", {intercept()});
  auto authenticator = load();
  ASSERT_TRUE(authenticator);
  // Bounds each request so the failed connection ends the test promptly; the result matches that
  // of a 503 answer (3, SQM 403).
  authenticator->setRequestTimeLimit(5s);
  EXPECT_EQ(authenticator->connectWithLogin("jo@corp", "pw"), 3);
  EXPECT_EQ(mSqm->error(), 403);
}

}  // namespace
}  // namespace zavro::test
