// The GI plug-in, loaded through the real loader, against loopback gateways playing scripted scenarios.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "ScriptedGateway.h"
#include "auth/PluginLoader.h"
#include "common/QueryString.h"
#include "runtime/LogFile.h"
#include "sqm/SqmRecord.h"
#include "sqm/SqmRecorder.h"
#include "support/GatewayScript.h"
#include "support/HttpTestServer.h"
#include "support/NetTestFixture.h"

namespace zavro::test {
namespace {

// Builds n copies of one expected request line, for example times(10, "GET /probe").
std::vector<std::string> times(int n, const std::string& line) {
  return std::vector<std::string>(static_cast<size_t>(n), line);
}

// Takes the first list by value and appends the second, so expected sequences can be written as
// toLogin + times(60, "GET /poll").
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class AuthenticatorGITest : public NetTest {
 protected:
  // Every request to mGateway is answered by mScript. Rows can then reset and re-declare routes
  // while the server keeps running, though its request log keeps growing across rows.
  void SetUp() override {
    NetTest::SetUp();
    mGateway.setHandler([this](const HttpTestRequest& r) { return mScript.answer(r); });
  }

  // The gateway is 127.0.0.1; the probe page's site is "localhost" on the same server, so that a redirect
  // to the probe's host can be told from one to the gateway.
  std::string gw() const { return "http://" + mGateway.authority(); }
  std::string probe() const { return "http://localhost:" + std::to_string(mGateway.port()) + "/probe"; }

  // Replaced before each load() in table tests, because load() hands the recorder held at that
  // moment to the new plug-in.
  std::shared_ptr<SqmRecorder> mSqm = std::make_shared<SqmRecorder>();

  // Loads the GI plug-in afresh from the staged PlugIns directory on each call, so each row gets
  // an authenticator with no state from earlier logins. A failed load is recorded as a test
  // failure and returns null, which callers ASSERT on.
  std::shared_ptr<AuthenticatorProtocol> load() {
    PluginLoadResult result =
        loadAuthenticator(std::string(ZAVRO_STAGE_DIR) + "/PlugIns", "GI", AuthenticatorContext::configured(mSqm));
    EXPECT_TRUE(result.loaded()) << result.reason;
    if (result.authenticator) {
      result.authenticator->setProbeURL(probe());
      result.authenticator->setWireless(true);
    }
    return result.authenticator;
  }

  std::vector<std::string> requestLines() const {
    std::vector<std::string> lines;
    for (const auto& request : mGateway.requests()) {
      lines.push_back(request.method + " " + request.target);
    }
    return lines;
  }

  // Every request of a login goes out as HTTP/1.0 with the application's name as user agent.
  void expectWellFormedRequests() const {
    // Checks every request the server has logged since the fixture began, so it is called once,
    // after all rows have run.
    for (const auto& request : mGateway.requests()) {
      EXPECT_EQ(request.version, "HTTP/1.0") << request.requestLine();
      EXPECT_EQ(request.header("User-Agent"), "ZavroConnect") << request.requestLine();
    }
  }

  // Declared before mGateway, so it is destroyed after it: the server, whose handler uses mScript,
  // stops first.
  Script mScript;
  HttpTestServer mGateway;
};

TEST_F(AuthenticatorGITest, GatewayScenariosGiveTheirResultRequestsAndSqmCode) {
  using Build = std::function<void(Script&, const std::string& gw, const std::string& probe)>;
  struct Row {
    const char* name;
    Build build;
    std::int32_t result;
    std::vector<std::string> requests;
    int sqm;
  };
  // The probe 302s to /portal, whose page carries the redirect message. Rows using this produce
  // the toLogin sequence of probe, portal and post.
  const auto portal = [](Script& s, const std::string& gw) {
    s.on("/probe", {HttpTestResponse::redirect(302, gw + "/portal")});
    s.on("/portal", {HttpTestResponse::ok(redirectPage(gw))});
  };
  const std::vector<std::string> toLogin = {"GET /probe", "GET /portal", "POST /login"};
  const Row rows[] = {
      {"302 to the portal, which carries the redirect message; login succeeds",
       [&](Script& s, auto& gw, auto&) {
         portal(s, gw);
         s.on("/login", {HttpTestResponse::ok(replyPage(gw, "50"))});
       },
       0, toLogin, 0},
      {"the message in the body of the probe's own 302",
       [&](Script& s, auto& gw, auto&) {
         // The message in the body of a 302 is used directly: the login is posted without
         // /elsewhere ever being fetched.
         s.on("/probe", {HttpTestResponse::redirect(302, gw + "/elsewhere").body(redirectPage(gw))});
         s.on("/login", {HttpTestResponse::ok(replyPage(gw, "50"))});
       },
       0,
       {"GET /probe", "POST /login"},
       0},
      {"the message in the body of a 404",
       [&](Script& s, auto& gw, auto&) {
         s.on("/probe", {HttpTestResponse(404, redirectPage(gw))});
         s.on("/login", {HttpTestResponse::ok(replyPage(gw, "50"))});
       },
       0,
       {"GET /probe", "POST /login"},
       0},
      {"a proxy message leads to the gateway",
       [&](Script& s, auto& gw, auto&) {
         // A Proxy message of type 110 sends the next request to its NextURL, which here serves
         // the redirect message.
         s.on("/probe", {HttpTestResponse::ok(gisPage("Proxy", {{"MessageType", "110"}, {"NextURL", gw + "/gate"}}))});
         s.on("/gate", {HttpTestResponse::ok(redirectPage(gw))});
         s.on("/login", {HttpTestResponse::ok(replyPage(gw, "50"))});
       },
       0,
       {"GET /probe", "GET /gate", "POST /login"},
       0},
      {"CDATA login address with a query, padded numbers",
       [&](Script& s, auto& gw, auto&) {
         // The CDATA wrapper is removed and the login's query is kept in the post's target. White
         // space around MessageType, ResponseCode and the reply's code (" 50\n") is ignored.
         s.on("/probe", {HttpTestResponse::ok(gisPage("Redirect", {{"AccessProcedure", "1.0"},
                                                                   {"AccessLocation", "loc-1"},
                                                                   {"LocationName", "Cafe"},
                                                                   {"LoginURL", "<![CDATA[" + gw + "/login?a=1&b=2]]>"},
                                                                   {"MessageType", "\n\t 100 \r\n"},
                                                                   {"ResponseCode", " 0 "}}))});
         s.on("/login", {HttpTestResponse::ok(replyPage(gw, " 50\n"))});
       },
       0,
       {"GET /probe", "POST /login?a=1&b=2"},
       0},
      {"URL values written on lines of their own, indented: used without the white space",
       [&](Script& s, auto& gw, auto&) {
         // URLs on their own indented lines, with surrounding newlines, tabs and spaces, are used
         // trimmed.
         s.on("/probe", {HttpTestResponse::ok(
                            gisPage("Proxy", {{"MessageType", "110"}, {"NextURL", "\n      " + gw + "/gate\n    "}}))});
         s.on("/gate", {HttpTestResponse::ok(redirectPage(gw, {{"LoginURL", "\n\t  " + gw + "/login \r\n  "}}))});
         s.on("/login", {HttpTestResponse::ok(replyPage(gw, "50"))});
       },
       0,
       {"GET /probe", "GET /gate", "POST /login"},
       0},
      {"the probe page loads: the network is open",
       [&](Script& s, auto&, auto&) { s.on("/probe", {HttpTestResponse::ok("<html>Example Domain</html>")}); },
       5,
       {"GET /probe"},
       0},
      {"a proxy message without a next address: ten requests, then 8",
       [&](Script& s, auto&, auto&) {
         // With no NextURL the probe is simply fetched again; after ten requests the login ends
         // with 8 and SQM 255.
         s.on("/probe", {HttpTestResponse::ok(gisPage("Proxy", {{"MessageType", "110"}}))});
       },
       8, times(10, "GET /probe"), 255},
      {"a redirect loop: ten requests, then 8",
       [&](Script& s, auto& gw, auto&) {
         // The loop alternates between /probe and /a; the ten-request limit counts both, hence
         // five of each.
         s.on("/probe", {HttpTestResponse::redirect(302, gw + "/a")});
         s.on("/a", {HttpTestResponse::redirect(302, gw + "/probe")});
       },
       8,
       std::vector<std::string>{"GET /probe", "GET /a", "GET /probe", "GET /a", "GET /probe", "GET /a", "GET /probe",
                                "GET /a", "GET /probe", "GET /a"},
       255},
      {"login refused: 4 with the gateway's code, no abort",
       [&](Script& s, auto& gw, auto&) {
         // A refusal gives 4 and carries the gateway's code 100 into the SQM record, with no
         // request to /abort afterwards.
         portal(s, gw);
         s.on("/login", {HttpTestResponse::ok(replyPage(gw, "100"))});
       },
       4, toLogin, 100},
      {"authentication server error: 4 with 102",
       [&](Script& s, auto& gw, auto&) {
         portal(s, gw);
         s.on("/login", {HttpTestResponse::ok(replyPage(gw, "102"))});
       },
       4, toLogin, 102},
      {"pending, polled at once, then success",
       [&](Script& s, auto& gw, auto&) {
         portal(s, gw);
         // With a results address and Delay 0, the first poll follows the post at once. The second
         // poll's reply of 50 ends the login with success.
         s.on("/login",
              {HttpTestResponse::ok(replyPage(gw, "201", {{"LoginResultsURL", gw + "/poll"}, {"Delay", "0"}}))});
         s.on("/poll", {HttpTestResponse::ok(replyPage(gw, "201", {{"Delay", "0"}})),
                        HttpTestResponse::ok(replyPage(gw, "50"))});
       },
       0, toLogin + times(2, "GET /poll"), 0},
      {"pending for ever: 60 polls, then 8 and an abort request",
       [&](Script& s, auto& gw, auto&) {
         // A gateway that stays at 201 is polled 60 times; then the login sends one request to
         // /abort and ends with 8.
         portal(s, gw);
         s.on("/login", {HttpTestResponse::ok(replyPage(gw, "201", {{"LoginResultsURL", gw + "/poll"}}))});
         s.on("/poll", {HttpTestResponse::ok(replyPage(gw, "201", {{"Delay", "0"}}))});
       },
       8, toLogin + times(60, "GET /poll") + std::vector<std::string>{"GET /abort"}, 255},
      {"pending answered by an error status: 3",
       [&](Script& s, auto& gw, auto&) {
         portal(s, gw);
         s.on("/login", {HttpTestResponse::ok(replyPage(gw, "201", {{"LoginResultsURL", gw + "/poll"}}))});
         // An error status on the first poll ends the login with 3 after that single poll,
         // followed by the abort request.
         s.on("/poll", {HttpTestResponse(503, replyPage(gw, "201"))});
       },
       3, toLogin + std::vector<std::string>{"GET /poll", "GET /abort"}, 255},
      {"pending without an address to poll: 8",
       [&](Script& s, auto& gw, auto&) {
         portal(s, gw);
         // A 201 with no LoginResultsURL polls nothing and goes straight to the abort request with
         // 8.
         s.on("/login", {HttpTestResponse::ok(replyPage(gw, "201"))});
       },
       8, toLogin + std::vector<std::string>{"GET /abort"}, 255},
      {"login reply redirects silently to the probe's host: success",
       [&](Script& s, auto& gw, auto& probe) {
         portal(s, gw);
         // The probe URL is on "localhost", so this redirect counts as going back to the probe's
         // host and the login is taken as successful.
         s.on("/login", {HttpTestResponse::redirect(302, probe)});
       },
       0, toLogin, 0},
      {"login reply redirects elsewhere without a message: 8",
       [&](Script& s, auto& gw, auto&) {
         portal(s, gw);
         // A redirect to the gateway's own host, without a message, is not taken as success.
         s.on("/login", {HttpTestResponse::redirect(302, gw + "/welcome")});
       },
       8, toLogin + std::vector<std::string>{"GET /abort"}, 255},
      {"login reply is a plain error page: 8",
       [&](Script& s, auto& gw, auto&) {
         portal(s, gw);
         s.on("/login", {HttpTestResponse(500, "<html>oops</html>")});
       },
       8, toLogin + std::vector<std::string>{"GET /abort"}, 255},
      {"redirect message without a location name: 8, no post",
       [&](Script& s, auto& gw, auto&) {
         // Cuts the LocationName element out of redirectPage's text. The page is assumed to have
         // it on its own line, indented two spaces; 16 is the length of "</LocationName>\n".
         // Without a location name nothing is posted.
         std::string page = redirectPage(gw);
         page.replace(page.find("  <LocationName>"),
                      page.find("</LocationName>\n") + 16 - page.find("  <LocationName>"), "");
         s.on("/probe", {HttpTestResponse::ok(page)});
       },
       8,
       {"GET /probe"},
       255},
      {"redirect message with a non-zero code: 8",
       [&](Script& s, auto& gw, auto&) {
         // Even with every field present, a redirect message whose ResponseCode is 255 ends the
         // login with 8 and no post.
         s.on("/probe", {HttpTestResponse::ok(gisPage("Redirect", {{"AccessProcedure", "1.0"},
                                                                   {"AccessLocation", "l"},
                                                                   {"LocationName", "n"},
                                                                   {"LoginURL", gw + "/login"},
                                                                   {"MessageType", "100"},
                                                                   {"ResponseCode", "255"}}))});
       },
       8,
       {"GET /probe"},
       255},
  };
  // Each row resets the script and builds its routes against the same server, then notes the
  // request count so that only this row's requests are compared.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    mScript.reset();
    row.build(mScript, gw(), probe());
    const size_t before = mGateway.requestCount();
    mSqm = std::make_shared<SqmRecorder>();

    auto authenticator = load();
    ASSERT_TRUE(authenticator);
    EXPECT_EQ(authenticator->connectWithLogin("jo@corp", "secret"), row.result);
    auto lines = requestLines();
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
    EXPECT_EQ(lines, row.requests);
    EXPECT_EQ(mSqm->error(), row.sqm);
    // On success the procedure and location come from the redirect message; the rows that set
    // neither rely on redirectPage's own values "1.0" and "loc-1".
    if (row.result == 0) {
      EXPECT_EQ(authenticator->accessProcedure(), "1.0");
      EXPECT_EQ(authenticator->locationID(), "loc-1");
    }
  }
  expectWellFormedRequests();
}

TEST_F(AuthenticatorGITest, AZeroCharacterInALocationReachesTheSqmRecordAsAReplacementCharacter) {
  struct Row {
    const char* name;
    std::string written;
  };
  // The same zero character is written three ways: as a decimal reference, as a hexadecimal
  // reference and as a raw byte.
  const Row rows[] = {
      {"a decimal reference", "loc&#0;1"},
      {"a hexadecimal reference", "loc&#x0;1"},
      {"a zero byte as it stands", std::string("loc\0"
                                               "1",
                                               5)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    mScript.reset();
    mScript.on("/probe", {HttpTestResponse::ok(redirectPage(gw(), {{"AccessLocation", row.written}}))});
    mScript.on("/login", {HttpTestResponse::ok(replyPage(gw(), "50"))});
    auto authenticator = load();
    ASSERT_TRUE(authenticator);
    ASSERT_EQ(authenticator->connectWithLogin("jo", "pw"), 0);

    // As the broadband connection hands the results on: into the shared record, saved, read again.
    auto record = SqmRecord::sharedRecord(mSqm.get());
    ASSERT_TRUE(record);
    record->setIsDialup(false);
    record->setAccessProcedure(authenticator->accessProcedure());
    record->setLocationID(authenticator->locationID());
    record->releaseSharedLock();
    EXPECT_EQ(record->lastError(), "");
    auto reread = SqmRecord::sharedRecord();
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->locationID(),
              "loc\xEF\xBF\xBD"
              "1");
    EXPECT_EQ(reread->accessProcedure(), "1.0");
    reread->releaseSharedLock(false);
  }
}

TEST_F(AuthenticatorGITest, ThePasswordReachesTheGatewayIntactAndNowhereElse) {
  // Holds &, =, +, %, a space and non-ASCII letters, each of which must be percent-encoded to
  // survive a form body.
  const std::string password = "p&s=w+o%r d ünï";
  mScript.on("/probe", {HttpTestResponse::ok(redirectPage(gw()))});
  mScript.on("/login", {HttpTestResponse::ok(replyPage(gw(), "50"))});
  auto authenticator = load();
  ASSERT_TRUE(authenticator);
  ASSERT_EQ(authenticator->connectWithLogin("jo@corp", password), 0);

  const HttpTestRequest post = mGateway.requests().back();
  EXPECT_EQ(post.requestLine(), "POST /login HTTP/1.0");
  EXPECT_EQ(post.header("Content-Type"), "application/x-www-form-urlencoded");
  // The field order is fixed, and OriginatingServer is the probe URL with a trailing "/".
  EXPECT_EQ(post.body, "button=Login&UserName=jo%40corp&FNAME=0&OriginatingServer=" +
                           strings::percentEncode(probe() + "/") + "&Password=" + strings::percentEncode(password));
  // Decoding the body again must give back the exact password and user name.
  auto form = strings::keyValuePairsFromQueryString(post.body);
  EXPECT_EQ(form["Password"], password);
  EXPECT_EQ(form["UserName"], "jo@corp");

  // Neither this password nor "secret" may appear anywhere in the connection log.
  const std::string log = ConnectionLog::connectionLog()->getLogContents().value_or("");
  EXPECT_EQ(log.find("secret"), std::string::npos);
  EXPECT_EQ(log.find(password), std::string::npos);
}

TEST_F(AuthenticatorGITest, LogoffAndAbortAnswers) {
  struct Row {
    const char* name;
    std::vector<HttpTestResponse> logoff;  // empty: the login gave no logoff address
    std::int32_t result;
    std::vector<std::string> requests;  // after the login's
    int sqm;
  };
  // Each row gives disconnect()'s result and SQM code. A page without a LogoffReply gives 6 with
  // SQM 50. With no logoff address the abort address is used, giving 6 with SQM 6.
  const Row rows[] = {
      {"logoff code 150",
       {HttpTestResponse::ok(gisPage("LogoffReply", {{"MessageType", "130"}, {"ResponseCode", "150"}}))},
       0,
       {"GET /logoff"},
       0},
      {"logoff without a message", {HttpTestResponse::ok("<html>bye</html>")}, 6, {"GET /logoff"}, 50},
      {"logoff code 255",
       {HttpTestResponse::ok(gisPage("LogoffReply", {{"MessageType", "130"}, {"ResponseCode", "255"}}))},
       6,
       {"GET /logoff"},
       255},
      {"no logoff address: the abort address is used", {}, 6, {"GET /abort"}, 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    mScript.on("/probe", {HttpTestResponse::ok(redirectPage(gw()))});
    // The row without a logoff address answers the login with code "0" rather than "50". The login
    // still succeeds, and the disconnect is then expected to go to /abort.
    mScript.on("/login", {HttpTestResponse::ok(row.logoff.empty() ? replyPage(gw(), "0") : replyPage(gw(), "50"))});
    mScript.on("/logoff", row.logoff);
    mScript.on("/abort",
               {HttpTestResponse::ok(gisPage("AbortLoginReply", {{"MessageType", "150"}, {"ResponseCode", "150"}}))});
    mSqm = std::make_shared<SqmRecorder>();
    auto authenticator = load();
    ASSERT_TRUE(authenticator);
    ASSERT_EQ(authenticator->connectWithLogin("jo", "pw"), 0);
    // Counts after the login, so only the disconnect's requests are compared.
    const size_t before = mGateway.requestCount();
    EXPECT_EQ(authenticator->disconnect(), row.result);
    auto lines = requestLines();
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
    EXPECT_EQ(lines, row.requests);
    EXPECT_EQ(mSqm->error(), row.sqm);
  }
}

TEST_F(AuthenticatorGITest, PollsAtOnceThenAfterTheGatewaysDelay) {
  mScript.on("/probe", {HttpTestResponse::ok(redirectPage(gw()))});
  mScript.on("/login",
             {HttpTestResponse::ok(replyPage(gw(), "201", {{"LoginResultsURL", gw() + "/poll"}, {"Delay", "1"}}))});
  mScript.on("/poll", {HttpTestResponse::ok(replyPage(gw(), "201", {{"Delay", "1"}})),
                       HttpTestResponse::ok(replyPage(gw(), "201", {{"Delay", "1"}})),
                       HttpTestResponse::ok(replyPage(gw(), "50"))});
  auto authenticator = load();
  ASSERT_TRUE(authenticator);
  EXPECT_EQ(authenticator->connectWithLogin("jo", "pw"), 0);
  auto t = mScript.times();
  ASSERT_EQ(t.size(), 5u);  // probe, post, three polls
  // The first poll goes out at once despite the reply's Delay of 1. Each later poll waits out the
  // Delay: at least 1 s, and under 2 s.
  EXPECT_LT(t[2] - t[1], 500ms);
  EXPECT_GE(t[3] - t[2], 1s);
  EXPECT_GE(t[4] - t[3], 1s);
  EXPECT_LT(t[4] - t[3], 2s);
}

TEST_F(AuthenticatorGITest, TransportFailuresEndTheLoginWithNine) {
  struct Row {
    const char* name;
    std::function<void()> build;
  };
  // Each row fails at the transport level: a silent probe, a 50 MiB body (50u << 20 bytes), or a
  // login post whose head arrives and then nothing more.
  const Row rows[] = {
      {"a gateway that never answers: the request's own time limit ends it",
       [&] { mScript.on("/probe", {HttpTestResponse::ok("x").firstByteDelay(HttpTestResponse::kForever)}); }},
      {"a 50 MB body: the body cap ends it",
       [&] { mScript.on("/probe", {HttpTestResponse::ok(std::string(50u << 20, 'x'))}); }},
      {"the login post is never answered",
       [&] {
         mScript.on("/probe", {HttpTestResponse::ok(redirectPage(gw()))});
         mScript.on("/login", {HttpTestResponse::ok("x").silenceAfterHead(HttpTestResponse::kForever)});
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.build();
    mSqm = std::make_shared<SqmRecorder>();
    auto authenticator = load();
    ASSERT_TRUE(authenticator);
    // With a 1 s limit per request, each row must end with 9 and SQM 255 well inside the 10 s
    // bound.
    authenticator->setRequestTimeLimit(1s);
    Stopwatch watch;
    EXPECT_EQ(authenticator->connectWithLogin("jo", "pw"), 9);
    EXPECT_LT(watch.elapsed(), 10s);
    EXPECT_EQ(mSqm->error(), 255);
  }

  // The URL is taken while the server runs, then the server is stopped, so the probe goes to a
  // port that is no longer served.
  HttpTestServer closed;
  const std::string nowhere = closed.url("/probe");
  closed.stop();
  auto authenticator = load();
  ASSERT_TRUE(authenticator);
  authenticator->setProbeURL(nowhere);
  EXPECT_EQ(authenticator->connectWithLogin("jo", "pw"), 9);
}

TEST_F(AuthenticatorGITest, LogsInOverHttpsWithTheTestCA) {
  TestCertificateAuthority ca;
  TempDir dir;
  TransportDefaults defaults = TransportDefaults::current();
  // The test CA's certificate is written to a file and made the transport's default CA bundle, so
  // the HTTPS server's certificate, issued by that CA, is accepted.
  defaults.caCertificatesFile = ca.writeCertificate(dir.file("ca.pem"));
  TransportDefaults::setCurrent(defaults);
  HttpTestServer::Options options;
  options.tls = ca.issue();
  HttpTestServer secure(options);
  secure.route("/login", HttpTestResponse::ok(replyPage(secure.url(""), "50")));
  // Only the login URL is HTTPS. The probe stays on the plain gateway, so exactly one request, the
  // post, reaches the secure server.
  mScript.on("/probe", {HttpTestResponse::ok(redirectPage(gw(), {{"LoginURL", secure.url("/login")}}))});

  auto authenticator = load();
  ASSERT_TRUE(authenticator);
  EXPECT_EQ(authenticator->connectWithLogin("jo", "pw"), 0);
  ASSERT_EQ(secure.requestCount(), 1u);
  EXPECT_EQ(secure.requests()[0].requestLine(), "POST /login HTTP/1.0");
}

}  // namespace
}  // namespace zavro::test
