// zavroctl authenticate end to end: the staged tool loads the real GI plug-in and logs in at a loopback gateway.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/GatewayScript.h"
#include "support/HttpTestServer.h"
#include "support/RunTool.h"
#include "support/TestEnvironment.h"

namespace zavro::test {
namespace {

// Each test gets a fresh install directory, environment and loopback gateway, all owned by the
// fixture.
class ZavroctlAuthenticate : public ::testing::Test {
 protected:
  void SetUp() override {
    // The Configuration directory is created empty; the tool gets the probe URL and the
    // credentials on its command line instead.
    mInstall.mkdir("Configuration");
    std::filesystem::copy_file(std::string(ZAVRO_STAGE_DIR) + "/PlugIns/AuthenticatorGI.so",
                               mInstall.mkdir("PlugIns") + "/AuthenticatorGI.so");
    // A file with a plug-in's name but text content, so asking for code TX reaches the loader and
    // fails there rather than at file lookup.
    mInstall.write("PlugIns/AuthenticatorTX.so", "not a shared object\n");
    scriptGateway();
  }

  // A gateway that intercepts the probe, accepts the login and the logoff.
  void scriptGateway() {
    // The probe answers with the gateway page naming this same server, so the login and logoff
    // that follow stay on loopback.
    mGateway.route("/probe", HttpTestResponse::ok(redirectPage(gw())));
    mGateway.route("/login", HttpTestResponse::ok(replyPage(gw(), "50")));
    mGateway.route("/logoff",
                   HttpTestResponse::ok(gisPage("LogoffReply", {{"MessageType", "130"}, {"ResponseCode", "150"}})));
  }

  std::string gw() const { return "http://" + mGateway.authority(); }

  // Puts the install-dir option and the subcommand in front, so callers pass only what follows
  // "authenticate".
  ToolResult run(std::vector<std::string> args, const std::string& input = {}) {
    args.insert(args.begin(), {"--install-dir", mInstall.path(), "authenticate"});
    ToolOptions options;
    options.input = input;
    // The child gets the test environment's variables, with ZAVRO_PLATFORM=sim added after them.
    options.environment = mEnvironment.childEnvironment();
    options.environment.push_back("ZAVRO_PLATFORM=sim");
    return runTool(zavroctlProgram(), args, options);
  }

  TestEnvironment mEnvironment;
  TempDir mInstall;
  HttpTestServer mGateway;
};

TEST_F(ZavroctlAuthenticate, LogsInAndOutAndPrintsWhatTheGatewayNamed) {
  // Characters that form encoding must escape, plus a non-ASCII letter: & becomes %26, space %20,
  // = %3D, % %25, + %2B and ü its UTF-8 bytes %C3%BC.
  const std::string password = "p&ss = w%rd+ü";
  // Only the first line of stdin is the password; the second line must not reach the login body.
  ToolResult r = run({"GI", "--probe", gw() + "/probe", "--user", "jo@corp", "--password-stdin", "--logout"},
                     password + "\nsecond line\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // The logout line appears only because --logout was given.
  EXPECT_EQ(r.out, "result 0\naccessProcedure 1.0\nlocationID loc-1\nlogout 0\n");
  auto requests = mGateway.requests();
  // The gateway sees the probe, the login and the logoff in that order, and the index-based checks
  // below depend on it.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].requestLine(), "POST /login HTTP/1.0");
  EXPECT_NE(requests[1].body.find("&Password=p%26ss%20%3D%20w%25rd%2B%C3%BC"), std::string::npos) << requests[1].body;
  EXPECT_EQ(requests[2].requestLine(), "GET /logoff HTTP/1.0");
  const std::string log = readFile(mEnvironment.logDir() + "/connection.log");
  EXPECT_NE(log.find("Loaded authenticator plug-in"), std::string::npos) << log;
  // The raw password fragment must not appear anywhere in the connection log.
  EXPECT_EQ(log.find("w%rd"), std::string::npos);
}

TEST_F(ZavroctlAuthenticate, ResultsAndExitStatuses) {
  struct Row {
    const char* name;
    std::function<void()> gateway;
    std::vector<std::string> extra;
    int status;
    std::string out;
  };
  // A plain page at the probe prints result 5 and exits 0; a refused login prints result 4 and
  // exits 1 with no logout line, even though --logout was given; --wired without --logout prints
  // no logout line.
  const Row rows[] = {
      {"the network is open: nothing to log out of",
       [&] { mGateway.route("/probe", HttpTestResponse::ok("<html>hello</html>")); },
       {"--logout"},
       0,
       "result 5\nlogout 0\n"},
      {"login refused",
       [&] { mGateway.route("/login", HttpTestResponse::ok(replyPage(gw(), "100"))); },
       {"--logout"},
       1,
       "result 4\naccessProcedure 1.0\nlocationID loc-1\n"},
      {"wired, without logout", [] {}, {"--wired"}, 0, "result 0\naccessProcedure 1.0\nlocationID loc-1\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Resets all three routes, undoing any route the previous row replaced, before this row
    // applies its own change.
    scriptGateway();
    row.gateway();
    std::vector<std::string> args = {"GI", "--probe", gw() + "/probe", "--user", "jo", "--password", "pw"};
    args.insert(args.end(), row.extra.begin(), row.extra.end());
    ToolResult r = run(args);
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_EQ(r.out, row.out);
  }
}

// Every row must fail before any network traffic: status 2, empty stdout, and no gateway request,
// checked once after the loop.
TEST_F(ZavroctlAuthenticate, BadUsageAndUnloadablePluginsExitWithTwo) {
  const std::string probe = gw() + "/probe";
  struct Row {
    std::vector<std::string> args;
    std::string err;
  };
  // A missing probe, user or password, both password sources at once, or no plug-in code each give
  // a usage message; TX exists but is not a shared object, and ZZ has no file.
  const Row rows[] = {
      {{"GI", "--user", "jo", "--password", "pw"}, "usage: zavroctl authenticate CODE --probe URL"},
      {{"GI", "--probe", probe, "--password", "pw"}, "usage:"},
      {{"GI", "--probe", probe, "--user", "jo"}, "usage:"},
      {{"GI", "--probe", probe, "--user", "jo", "--password", "pw", "--password-stdin"}, "usage:"},
      {{"GI", "--probe", probe, "--user", "jo", "--password", "pw", "--bogus"}, "unknown option '--bogus'"},
      {{"--probe", probe, "--user", "jo", "--password", "pw"}, "usage:"},
      {{"GI", "--probe"}, "option --probe needs a value"},
      {{"TX", "--probe", probe, "--user", "jo", "--password", "pw"}, "AuthenticatorTX.so: not a plug-in"},
      {{"ZZ", "--probe", probe, "--user", "jo", "--password", "pw"}, "AuthenticatorZZ.so: no such file"},
  };
  for (const Row& row : rows) {
    ToolResult r = run(row.args);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // The count covers all rows, so a single row that reached the gateway fails this check.
  EXPECT_EQ(mGateway.requestCount(), 0u);

  ToolResult help = runTool(zavroctlProgram(), {"--help"});
  // The top-level help must carry this sentence, wherever in the text it appears.
  EXPECT_NE(help.out.find("other local users can read it"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace zavro::test
