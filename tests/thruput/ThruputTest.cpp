// thruput: argument rules, usage and statuses, every option's effect on the shared record, the upload.
#include <gtest/gtest.h>

#include <set>

#include "runtime/Process.h"
#include "sqm/SqmRecord.h"
#include "sqm/SqmStore.h"
#include "support/HttpTestServer.h"
#include "support/RunTool.h"
#include "support/TestEnvironment.h"

namespace zavro {
namespace {

using test::HttpTestResponse;
using test::HttpTestServer;

// Resolved once at static initialisation, before any test runs.
const std::string kChild = test::testHelperProgram("sqm_test_child");

class Thruput : public ::testing::Test {
 protected:
  test::ToolResult run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
    test::ToolOptions options;
    // The child sees the fixture's temporary roots; extraEnv entries are appended after them.
    options.environment = env.childEnvironment();
    options.environment.insert(options.environment.end(), extraEnv.begin(), extraEnv.end());
    return test::runTool(test::thruputProgram(), args, options);
  }

  // A missing or unreadable store gives an empty map, so any lookup then gives "".
  std::map<std::string, std::string> record() { return readSqmStore(storePath()).valueOr({}); }
  std::string storePath() { return SqmRecord::sqmPath(0, "SqmRecord.plist"); }
  std::string dataPath() { return SqmRecord::sqmPath(0, "SqmData.txt"); }

  // A current record that may be uploaded, and collected lines waiting for it.
  void prepareUpload(bool allowed, const std::string& lines) {
    // The record holds only the send permission; the data file holds the lines to upload.
    ASSERT_TRUE(writeSqmStore(storePath(), {{"SendDataToServer", allowed ? "Yes" : "No"}}));
    test::writeFile(dataPath(), lines);
  }

  test::TestEnvironment env;
};

std::string usage() {
  // The whole usage text except its last line, which ValidityRuleAndUsage checks apart.
  return "Usage: thruput [-b|-n|-h <URL> -e <error_code> -u <user> ...]\n\nwhere\n"
         "    -b records the dial start time\n    -n records modem negotiated time\n"
         "    -u records the stop time and user name\n    -c the user cancelled the operation\n"
         "    -h URL of the SQM servlet (could be multiple)\n    -e error code\n    -a access procedure\n"
         "    -f full username\n    -d the DUN entry name (N/A for Mac OS X)\n"
         "    -l location (\"country code,region code,city\")\n    -m modem phone\n    -p pop type\n"
         "    -o pop ID\n    -i profile ID\n    -s location ID\n    -t dial string\n    -v dialer version\n"
         "    -g dialer language\n    -r disconnect reason code\n\n"
         "Note: -b, -n, and -u are exclusive; -u must be followed by the user name\n\nExample:\n"
         "    thruput -b    or\n    thruput -n    or\n";
}

TEST_F(Thruput, ValidityRuleAndUsage) {
  struct Case {
    std::vector<std::string> args;
    // Invalid combinations end with 1; any -? or --help gives 0, even beside other options.
    int status;
  } cases[] = {
      {{"-b", "-n"}, 1},
      {{"-u"}, 1},
      {{"-u="}, 1},
      {{}, 1},
      {{"-e", "12"}, 1},
      {{"-b", "-u", "x"}, 1},
      {{"ignored", "-x"}, 1},
      {{"-b", "-?"}, 0},
      {{"-u", "ann", "-?"}, 0},
      {{"-?"}, 0},
      {{"--help"}, 0},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args);
    // ASSERT, not EXPECT: the substr below is only meaningful when the usage is a prefix of the
    // output.
    ASSERT_EQ(r.out.rfind(usage(), 0), 0u) << r.out;
    // The last line is the example call, with no line feed after it.
    std::string last = r.out.substr(usage().size());
    EXPECT_EQ(last.find('\n'), std::string::npos);
    EXPECT_EQ(last.rfind("    thruput -h ", 0), 0u) << last;
    EXPECT_NE(last.find(":8080/servlet/SqmServlet -u\""), std::string::npos) << last;
  }
  // None of the cases above created the record.
  EXPECT_FALSE(test::fileExists(storePath()));  // nothing written by any of them
  // A refused combination says why on standard error; an option thruput does not have fails with the
  // message and the usage on standard error and nothing on standard output.
  EXPECT_EQ(run({"-b", "-n"}).err, "thruput: give exactly one of -b, -n and -u <user name>\n");
  auto unknown = run({"--bogus", "-b"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "");
  // Standard error starts with the message naming the option, followed by the usage.
  EXPECT_EQ(unknown.err.rfind("thruput: unknown option --bogus\n" + usage(), 0), 0u) << unknown.err;
  EXPECT_FALSE(test::fileExists(storePath()));
}

TEST_F(Thruput, EventsFollowTheWriteOnceRule) {
  // A first -b fills DialStartTime and ToolUsed.
  ASSERT_EQ(run({"-b"}).status, 0);
  auto first = record();
  ASSERT_FALSE(first["DialStartTime"].empty());
  EXPECT_EQ(first["ToolUsed"], "MacOS 4.21");
  // A second -b leaves the start time as the first run wrote it.
  ASSERT_EQ(run({"-b"}).status, 0);
  EXPECT_EQ(record()["DialStartTime"], first["DialStartTime"]);

  // -e applies together with an event option.
  ASSERT_EQ(run({"-e", "12", "-b"}).status, 0);
  EXPECT_EQ(record()["ErrorCode"], "12");
  ASSERT_EQ(run({"-n"}).status, 0);
  auto afterN = record();
  EXPECT_EQ(afterN["ErrorCode"], "12");  // a run without -e keeps the code another run logged
  EXPECT_FALSE(afterN["ModemNegotiateTime"].empty());
  // -n without -r stores reason 100.
  EXPECT_EQ(afterN["DisconnectReason"], "100");

  // -u stores the user and stop time; TimeToConnect is measured from the earlier -b.
  ASSERT_EQ(run({"-u", "ann@corp"}).status, 0);
  auto afterU = record();
  EXPECT_EQ(afterU["UserID"], "ann@corp");
  EXPECT_FALSE(afterU["DialStopTime"].empty());
  EXPECT_GE(std::stod(afterU["TimeToConnect"]), 0.0);
  // -r sets the reason; SessionLength comes out positive.
  ASSERT_EQ(run({"-r", "5", "-u", "ann@corp"}).status, 0);
  auto afterR = record();
  EXPECT_EQ(afterR["DisconnectReason"], "5");
  EXPECT_GT(std::stod(afterR["SessionLength"]), 0.0);
}

TEST_F(Thruput, OptionValues) {
  // Words before the first option and after the last value are ignored; -a=GI shows a value joined
  // with "=", and outer quotes are stripped from values.
  ASSERT_EQ(run({"before",
                 "-b",
                 "-l",
                 "\"US,CA,\"San Jose, CA\"\"",
                 "-a=GI",
                 "-f",
                 "\"ann/corp\"",
                 "-m",
                 "408/5550100",
                 "-p",
                 "hotspot",
                 "-o",
                 "1001",
                 "-i",
                 "77",
                 "-s",
                 "LOC-9",
                 "-t",
                 "1 408 5550100",
                 "-v",
                 "1.0",
                 "-g",
                 "English",
                 "-c",
                 "-d",
                 "dun",
                 "-o",
                 "1002",
                 "extra"})
                .status,
            0);
  auto r = record();
  EXPECT_EQ(r["PopCountryCode"], "US");
  EXPECT_EQ(r["PopRegionCode"], "CA");
  EXPECT_EQ(r["PopCity"], "San Jose, CA");
  EXPECT_EQ(r["AccessProcedure"], "GI");
  EXPECT_EQ(r["FullUserLogin"], "ann/corp");
  EXPECT_EQ(r["ModemPhoneNumber"], "408/5550100");
  EXPECT_EQ(r["PopType"], "hotspot");
  EXPECT_EQ(r["PopID"], "1002");  // a repeated letter starts afresh; of several values the first counts
  EXPECT_EQ(r["ProfileID"], "77");
  EXPECT_EQ(r["LocationID"], "LOC-9");
  EXPECT_EQ(r["DestinationPhoneNumber"], "1 408 5550100");
  EXPECT_EQ(r["DialerVersion"], "1.0");
  EXPECT_EQ(r["DialerLanguage"], "English");
  EXPECT_EQ(r["UserCanceled"], "Yes");
  // A location of fewer than three parts sets what it has.
  ASSERT_EQ(run({"-n", "-l", "FR"}).status, 0);
  r = record();
  EXPECT_EQ(r["PopCountryCode"], "FR");
  EXPECT_EQ(r["PopCity"], "San Jose, CA");
}

TEST_F(Thruput, UploadToOneOfSeveralServers) {
  HttpTestServer a;
  HttpTestServer b;
  a.route("/sqm", HttpTestResponse(200, "ok"));
  b.route("/sqm", HttpTestResponse(200, "ok"));
  const std::string lines = "\"a\",\"b\"\n\"c\",\"d\"\n";
  std::set<std::string> chosen;
  // Up to six uploads, stopping once both servers were chosen; only one choice is required, so
  // random selection cannot fail the test.
  for (int i = 0; i < 6 && chosen.size() < 2; ++i) {
    prepareUpload(true, lines);
    ASSERT_EQ(run({"-h", a.authority() + "/sqm", b.authority() + "/sqm", "-u", "ann"}).status, 0);
    auto r = record();
    EXPECT_EQ(r["UserID"], "ann");
    chosen.insert(r["ServerURL"]);
    // A successful upload removes the collected data.
    EXPECT_FALSE(test::fileExists(dataPath()));
  }
  EXPECT_GE(chosen.size(), 1u);
  for (const auto& server : chosen) {
    EXPECT_TRUE(server == a.authority() + "/sqm" || server == b.authority() + "/sqm") << server;
  }
  // Plain servers: the https attempt fails at the handshake, the http one carries the exact bytes.
  auto requests = a.requests();
  auto more = b.requests();
  requests.insert(requests.end(), more.begin(), more.end());
  ASSERT_FALSE(requests.empty());
  // The first request is a POST over HTTP/1.0 whose body is the data file exactly.
  EXPECT_EQ(requests.front().method, "POST");
  EXPECT_EQ(requests.front().version, "HTTP/1.0");
  EXPECT_EQ(requests.front().body, lines);
}

TEST_F(Thruput, UploadOutcomes) {
  const std::string lines = "\"x\"\n";
  {
    HttpTestServer server;
    server.route("/loader", HttpTestResponse(200));
    // With sending not allowed no request is made and the lines stay.
    prepareUpload(false, lines);  // the administrator does not allow sending
    ASSERT_EQ(run({"-h", server.authority() + "/loader", "-b"}).status, 0);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(test::readFile(dataPath()), lines);
  }
  {
    HttpTestServer server;
    server.route("/loader", HttpTestResponse(500, "busy"));
    prepareUpload(true, lines);
    ASSERT_EQ(run({"-h", server.authority() + "/loader", "-b"}).status, 0);
    // A 500 answer counts as failure: the lines are kept and the status is still 0.
    EXPECT_EQ(server.requestCount(), 1u);  // the https attempt never got past the handshake
    EXPECT_EQ(test::readFile(dataPath()), lines);
  }
  {
    HttpTestServer server;
    server.route("/servlet/SqmServlet", HttpTestResponse(204));
    prepareUpload(true, lines);
    // A 204 counts as success: one request to the given path, and the data file is removed.
    ASSERT_EQ(run({"-h", server.authority() + "/servlet/SqmServlet", "-n"}).status, 0);
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/servlet/SqmServlet");
    EXPECT_FALSE(test::fileExists(dataPath()));
  }
  {
    // -h without an address: the server of an earlier run is not used.
    HttpTestServer server;
    server.route("/x", HttpTestResponse(200));
    ASSERT_TRUE(writeSqmStore(storePath(), {{"SendDataToServer", "Yes"}, {"ServerURL", server.authority() + "/x"}}));
    test::writeFile(dataPath(), lines);
    // The record already names this server, yet -h with no address uploads nothing.
    ASSERT_EQ(run({"-n", "-h"}).status, 0);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(test::readFile(dataPath()), lines);
  }
  {
    HttpTestServer server;
    server.route("/x", HttpTestResponse(200));
    // An empty data file sends no request and is left in place.
    prepareUpload(true, "");  // nothing collected
    ASSERT_EQ(run({"-h", server.authority() + "/x", "-n"}).status, 0);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(test::fileExists(dataPath()));
  }
}

TEST_F(Thruput, SecureUploadWithATrustedCertificate) {
  test::TestCertificateAuthority ca;
  HttpTestServer::Options options;
  // The server speaks TLS with a certificate from this test CA.
  options.tls = ca.issue();
  HttpTestServer server(options);
  server.route("/loader", HttpTestResponse(201));
  std::string bundle = ca.writeCertificate(env.root().file("ca.pem"));
  prepareUpload(true, "\"secure\"\n");
  // SSL_CERT_FILE makes the child trust the test CA, so the https attempt succeeds.
  ASSERT_EQ(run({"-h", server.authority() + "/loader", "-b"}, {"SSL_CERT_FILE=" + bundle}).status, 0);
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(server.requests()[0].body, "\"secure\"\n");
  EXPECT_FALSE(test::fileExists(dataPath()));

  // Without trusting the CA both attempts fail (the http one cannot talk to a TLS server): kept.
  prepareUpload(true, "\"secure\"\n");
  // Both attempts fail, yet thruput still ends with 0 and keeps the data.
  ASSERT_EQ(run({"-h", server.authority() + "/loader", "-b"}).status, 0);
  EXPECT_EQ(test::readFile(dataPath()), "\"secure\"\n");
}

TEST_F(Thruput, RunsBesideAnotherProcessWithoutLosingUpdates) {
  ProcessOptions options;
  options.extraEnvironment = env.childEnvironment();
  // The helper increments Counter 60 times while the ten thruput runs below write the same record.
  auto child = Process::start(kChild, {"increment", "60"}, options);
  ASSERT_TRUE(child);
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(run({"-n", "-o", std::to_string(i)}).status, 0);
  }
  EXPECT_EQ(child->wait(), 0);
  auto r = record();
  // 60 shows no increment was lost to a thruput run; PopID 9 is the last run's value.
  EXPECT_EQ(r["Counter"], "60");
  EXPECT_EQ(r["PopID"], "9");
}

}  // namespace
}  // namespace zavro
