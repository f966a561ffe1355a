// The older base's request engine against loopback servers: set-up, redirects, XML chains, the probe, aborts.
#include <gtest/gtest.h>

#include <thread>

#include "auth/AuthenticatorBase.h"
#include "auth/AuthenticatorBase2.h"
#include "net/HTTPTransaction.h"
#include "sqm/SqmRecorder.h"
#include "support/HttpTestServer.h"
#include "support/NetTestFixture.h"

namespace zavro::test {
namespace {

// Exposes the engine's switches; in XML mode a page holding "<info>k=v</info>" is an XML block.
class TestAuthenticator : public AuthenticatorBase {
 public:
  explicit TestAuthenticator(AuthenticatorContext context) : AuthenticatorBase(std::move(context)) {}
  // Writes the base's own XML switch directly, so a test can put the engine in XML mode without
  // any server page choosing it.
  void setXMLFormat(bool on) { mServerXMLFormat = on; }
  void setAllowMetaRefresh(bool on) { mAllowMetaRefresh = on; }
  void setAccessProcedure(std::optional<std::string> value) { mProcedure = std::move(value); }
  // Answers whatever setAccessProcedure stored; it stays std::nullopt until set, which the
  // access-procedure test relies on for its empty method and version 0.
  std::optional<std::string> accessProcedure() const override { return mProcedure; }
  // Takes the text between the first "<info>" and the first "</info>" (6 is the length of
  // "<info>") and splits it at the first '='. For example, "<info>gateway=yes</info>" gives the
  // pair "gateway=yes" and so {"gateway": "yes"}. With no '=', find gives npos: the key is the
  // whole pair, and npos + 1 wraps to 0, so the value is the whole pair too.
  std::optional<std::map<std::string, std::string>> parseXMLInfoFromResponse(const std::string& page) override {
    const size_t start = page.find("<info>");
    const size_t end = page.find("</info>");
    // A page lacking either tag answers no block at all, not an empty map.
    if (start == std::string::npos || end == std::string::npos) {
      return std::nullopt;
    }
    const std::string pair = page.substr(start + 6, end - start - 6);
    return std::map<std::string, std::string>{{pair.substr(0, pair.find('=')), pair.substr(pair.find('=') + 1)}};
  }

 private:
  std::optional<std::string> mProcedure;
};

class AuthenticatorBaseTest : public NetTest {
 protected:
  // Points the probe at this test's own server by the name "localhost", so each test can route
  // "/probe" on mServer.
  void SetUp() override {
    NetTest::SetUp();
    mAuth.setProbeURL("http://localhost:" + std::to_string(mServer.port()) + "/probe");
  }
  // Joins method and target without the version, for example "GET /a", so whole chains can be
  // compared in order.
  std::vector<std::string> requestLines() const {
    std::vector<std::string> lines;
    for (const auto& request : mServer.requests()) {
      lines.push_back(request.method + " " + request.target);
    }
    return lines;
  }

  // Reads mSqm at the moment of the call. Tests that replace mSqm therefore build a new
  // TestAuthenticator afterwards, so that the new recorder receives the codes.
  AuthenticatorContext context() const { return AuthenticatorContext::configured(mSqm); }

  HttpTestServer mServer;
  std::shared_ptr<SqmRecorder> mSqm = std::make_shared<SqmRecorder>();
  // Declared after mSqm on purpose: members are initialised in declaration order, and context()
  // reads mSqm. Moved above it, mAuth would be built with a null recorder.
  TestAuthenticator mAuth{context()};
};

TEST_F(AuthenticatorBaseTest, SetUpRemovesQuotesAndRefusesWhatIsNoRequest) {
  // An empty URL is refused at set-up with 8. Performing after that failed set-up also gives 8 and
  // records SQM 507, while an unparseable URL gives 3 instead.
  EXPECT_EQ(mAuth.setupRequestForURL("", "GET"), 8);
  EXPECT_EQ(mAuth.performTransaction(), 8);
  EXPECT_EQ(mSqm->error(), 507);
  EXPECT_EQ(mAuth.setupRequestForURL("not a url", "GET"), 3);
  // Surrounding double quotes are stripped before the URL is parsed. The route is added after
  // set-up because nothing is sent until performTransaction.
  EXPECT_EQ(mAuth.setupRequestForURL("\"" + mServer.url("/a?x=1") + "\"", "GET"), 0);
  mServer.route("/a", HttpTestResponse::ok("<!-- user=jo -->"));
  EXPECT_EQ(mAuth.performTransaction(), 0);
  EXPECT_EQ(mServer.requests().back().requestLine(), "GET /a?x=1 HTTP/1.0");
  EXPECT_EQ(mServer.requests().back().header("User-Agent"), "ZavroConnect");
  // A page comment of the form "<!-- key=value -->" becomes an entry in keyValues.
  EXPECT_EQ(mAuth.keyValues().at("user"), "jo");
  // A request is performed once.
  EXPECT_EQ(mAuth.performTransaction(), 8);
}

// A 302 counts as success here. A 403 gives 3 but leaves the SQM code at 0, unlike 404, 408 and
// 500.
TEST_F(AuthenticatorBaseTest, StatusesMapToErrorsAndSqmCodes) {
  struct Row {
    int status;
    std::int32_t result;
    int sqm;
  };
  const Row rows[] = {{200, 0, 0}, {302, 0, 0}, {403, 3, 0}, {404, 3, 413}, {408, 3, 416}, {500, 3, 19}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    // A fresh recorder and authenticator for each row, so one row's codes and state never carry
    // into the next.
    mSqm = std::make_shared<SqmRecorder>();
    TestAuthenticator auth{context()};
    mServer.route("/s", HttpTestResponse(row.status, "page"));
    ASSERT_EQ(auth.setupRequestForURL(mServer.url("/s"), "GET"), 0);
    EXPECT_EQ(auth.performTransaction(), row.result);
    EXPECT_EQ(mSqm->error(), row.sqm);
  }
}

// The relative Location is resolved against the server that sent it, and the query's values are
// percent-decoded into keyValues: "ab%20c" becomes "ab c".
TEST_F(AuthenticatorBaseTest, RelativeLocationGoesToTheSameServerAndItsQueryIsSaved) {
  mServer.route("/start", HttpTestResponse::redirect(302, "/login?session=ab%20c&ip=1"));
  ASSERT_EQ(mAuth.setupRequestForURL(mServer.url("/start"), "GET"), 0);
  EXPECT_EQ(mAuth.performTransaction(), 0);
  EXPECT_EQ(mAuth.location(), "http://127.0.0.1:" + std::to_string(mServer.port()) + "/login?session=ab%20c&ip=1");
  EXPECT_EQ(mAuth.keyValues().at("session"), "ab c");
  EXPECT_EQ(mAuth.keyValues().at("ip"), "1");
}

// In XML mode the chain runs: 302 from /a to /b, then /b's meta refresh ("1; URL=/c") after one
// second, then /c's <info> block, which ends it.
TEST_F(AuthenticatorBaseTest, XMLModeFollowsRedirectsAndRefreshesUntilABlockArrives) {
  mAuth.setXMLFormat(true);
  mAuth.setAllowMetaRefresh(true);
  mServer.route("/a", HttpTestResponse::redirect(302, "/b"));
  mServer.route("/b", HttpTestResponse::ok("<html><META HTTP-EQUIV=\"Refresh\" CONTENT=\"1; URL=/c\"></html>"));
  mServer.route("/c", HttpTestResponse::ok("<info>gateway=yes</info>"));
  ASSERT_EQ(mAuth.setupRequestForURL(mServer.url("/a"), "GET"), 0);
  Stopwatch watch;
  EXPECT_EQ(mAuth.performTransaction(), 0);
  EXPECT_GE(watch.elapsed(), 1s);  // the refresh interval was waited for
  EXPECT_EQ(requestLines(), (std::vector<std::string>{"GET /a", "GET /b", "GET /c"}));
  EXPECT_EQ(mAuth.keyValues().at("gateway"), "yes");

  // A page without a redirect ends the chain too; a loop ends with 8.
  mServer.route("/loop", HttpTestResponse::redirect(302, "/loop"));
  ASSERT_EQ(mAuth.setupRequestForURL(mServer.url("/loop"), "GET"), 0);
  EXPECT_EQ(mAuth.performTransaction(), 8);
  // Three requests from the first chain, plus one for the loop's first request and one for each
  // redirect it follows up to kMaxRedirects, before it gives up with 8.
  EXPECT_EQ(mServer.requestCount(), 3u + AuthenticatorBase::kMaxRedirects + 1);
}

TEST_F(AuthenticatorBaseTest, TheProbeDecidesWhetherALoginIsNeeded) {
  const std::string probeSite = "http://localhost:" + std::to_string(mServer.port());
  struct Row {
    const char* name;
    HttpTestResponse probe;
    bool allowRefresh;
    std::int32_t result;
    int sqm;
  };
  // The probe is on "localhost", while mServer.url() names 127.0.0.1. A redirect to the gateway
  // therefore leaves the probe's site (intercepted, 0), but one to probeSite stays within it (5,
  // SQM 407). The refresh row is only followed because allowRefresh is true. The "error=17" page
  // gives 4, with the page's own number as the SQM code.
  const Row rows[] = {
      {"the page loads", HttpTestResponse::ok("<html>hello</html>"), false, 5, 404},
      {"intercepted: redirected to the gateway", HttpTestResponse::redirect(302, mServer.url("/gateway")), false, 0, 0},
      {"redirected within the probe's own site", HttpTestResponse::redirect(302, probeSite + "/index.html"), false, 5,
       407},
      {"refreshed to the gateway",
       HttpTestResponse::ok("<meta http-equiv=refresh content=\"0; URL=" + mServer.url("/g") + "\">"), true, 0, 0},
      {"the page reports an error", HttpTestResponse::ok("<!-- error=17 -->"), false, 4, 17},
      {"a server error", HttpTestResponse(500, "x"), false, 3, 19},
      {"forbidden", HttpTestResponse(403, "x"), false, 3, 401},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    mSqm = std::make_shared<SqmRecorder>();
    TestAuthenticator auth{context()};
    auth.setProbeURL(probeSite + "/probe");
    auth.setAllowMetaRefresh(row.allowRefresh);
    mServer.route("/probe", row.probe);
    // activate() runs the probe request itself, so no setupRequestForURL comes first.
    EXPECT_EQ(auth.activate(), row.result);
    EXPECT_EQ(mSqm->error(), row.sqm);
  }
}

TEST_F(AuthenticatorBaseTest, AnUntrustedCertificateIsSqm410) {
  HttpTestServer::Options options;
  options.tls = TestCertificateAuthority::selfSigned();
  HttpTestServer secure(options);
  ASSERT_EQ(mAuth.setupRequestForURL(secure.url("/"), "GET"), 0);
  // Set-up succeeds; the self-signed certificate is only refused during the transfer, as 3 with
  // SQM 410.
  EXPECT_EQ(mAuth.performTransaction(), 3);
  EXPECT_EQ(mSqm->error(), 410);
}

TEST_F(AuthenticatorBaseTest, AbortFromAnotherThreadEndsADelayAndARequestPromptly) {
  // A zero delay returns 0 at once, without waiting for any abort.
  EXPECT_EQ(mAuth.delay(0), 0);
  {
    TestAuthenticator auth{context()};
    std::thread aborter([&] {
      std::this_thread::sleep_for(300ms);
      EXPECT_EQ(auth.abortTransaction(), 10);
    });
    Stopwatch watch;
    // A 5 s delay aborted after about 300 ms answers 10; the 800 ms bound shows that it did not
    // sleep out its time.
    EXPECT_EQ(auth.delay(5), 10);
    aborter.join();
    EXPECT_LT(watch.elapsed(), 800ms);
    EXPECT_EQ(mSqm->error(), -103);
  }
  {
    mSqm = std::make_shared<SqmRecorder>();
    TestAuthenticator auth{context()};
    mServer.route("/hang", HttpTestResponse::ok("x").firstByteDelay(HttpTestResponse::kForever));
    ASSERT_EQ(auth.setupRequestForURL(mServer.url("/hang"), "GET"), 0);
    const size_t before = mServer.requestCount();
    std::chrono::steady_clock::time_point abortedAt;
    std::thread aborter([&] {
      // Aborts only once the server has logged the request, so the abort lands while the
      // response's first byte is held back for ever.
      EXPECT_TRUE(mServer.waitForRequests(before + 1, 5s));
      abortedAt = std::chrono::steady_clock::now();
      auth.abortTransaction();
    });
    EXPECT_EQ(auth.performTransaction(), 10);
    const auto returnedAt = std::chrono::steady_clock::now();
    aborter.join();
    EXPECT_LT(returnedAt - abortedAt, 500ms);
    // Once aborted, nothing more is sent.
    ASSERT_EQ(auth.setupRequestForURL(mServer.url("/a"), "GET"), 0);
    EXPECT_EQ(auth.performTransaction(), 10);
  }
}

TEST_F(AuthenticatorBaseTest, AccessProcedurePartsAndQueryStringsAndRequiredKeys) {
  // The method is the part before the dot and the version the number after it, with spaces
  // allowed: "GI. 12" gives "GI" and 12. With no dot the version is 0, and an absent procedure
  // gives "" and 0.
  const std::tuple<std::optional<std::string>, std::string, int> rows[] = {
      {"WY.1", "WY", 1}, {"XX", "XX", 0}, {std::nullopt, "", 0}, {"GI. 12", "GI", 12}};
  for (const auto& [procedure, method, version] : rows) {
    mAuth.setAccessProcedure(procedure);
    EXPECT_EQ(mAuth.accessProcedureMethod(), method);
    EXPECT_EQ(mAuth.accessProcedureVersion(), version);
  }
  EXPECT_TRUE(AuthenticatorBase2::requireKeys({}, {}));
  // A required key counts as present even with an empty value, and keys that are not required are
  // ignored; an empty list of required keys always passes.
  EXPECT_TRUE(AuthenticatorBase2::requireKeys({"a"}, {{"a", ""}, {"b", "1"}}));
  EXPECT_FALSE(AuthenticatorBase2::requireKeys({"a", "b"}, {{"a", "1"}}));
}

}  // namespace
}  // namespace zavro::test
