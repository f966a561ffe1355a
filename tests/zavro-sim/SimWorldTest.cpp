// zavro-sim's world in-process: every hotspot against its real plug-in, the update tree and the SQM collector.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "AuthenticatorIT.h"
#include "SimWorld.h"
#include "auth/PluginLoader.h"
#include "net/HTTPTransaction.h"
#include "net/Transaction.h"
#include "sqm/SqmRecorder.h"
#include "support/NetTestFixture.h"
#include "support/TestCertificateAuthority.h"

namespace zavro::test {
namespace {

using sim::SimOptions;
using sim::SimWorld;

// The user name with the realm prefix that a POP's login format adds; the third login in the first
// test uses it without the prefix.
const std::string kUser = "ZVR/traveller@example.net";  // as a POP's login format makes it
const std::string kPassword = "demo-password";

// Tests call start() themselves instead of relying on SetUp, so that each one can set its
// SimOptions first.
class SimWorldTest : public NetTest {
 protected:
  // Starts a world with `options` (TLS files added) and points the configuration at it.
  void start(SimOptions options = {}) {
    // A new identity for each world; its certificate and key are written to files because
    // SimOptions takes paths.
    const TlsIdentity identity = mCA.issue();
    options.tlsCertificate = mEnvironment.root().write("sim-cert.pem", identity.certificatePem);
    options.tlsKey = mEnvironment.root().write("sim-key.pem", identity.privateKeyPem);
    mWorld = std::make_unique<SimWorld>(options);
    auto started = mWorld->start();
    ASSERT_TRUE(started) << started.error().message;
    // Copies the world's named addresses (ProbeURL, Control, UpdateServer, SqmServer, …) so that
    // tests can look them up by name.
    for (const auto& [name, value] : mWorld->addresses()) {
      mAddresses[name] = value;
    }
    // The configuration is written and applied before NetTest::SetUp runs; the CA file is set in
    // the transport defaults after that, so it is the one in effect for this test's requests.
    mEnvironment.writeConfig("config.ini", "[Zavro]\nWYLoginServer=" + mAddresses["WYLoginServer"] +
                                               "\nNXLogoutURL=" + mAddresses["NXLogoutURL"] + "\n");
    mEnvironment.apply();
    NetTest::SetUp();
    TransportDefaults defaults = TransportDefaults::current();
    defaults.caCertificatesFile = mCA.writeCertificate(mEnvironment.root().file("ca.pem"));
    TransportDefaults::setCurrent(defaults);
  }

  // Loads the plug-in for `code` from the staged PlugIns folder with a context that records into
  // mSqm, then points its probe at the world; the result may be null, so callers assert on it.
  std::shared_ptr<AuthenticatorProtocol> load(const std::string& code) {
    PluginLoadResult result =
        loadAuthenticator(std::string(ZAVRO_STAGE_DIR) + "/PlugIns", code, AuthenticatorContext::configured(mSqm));
    EXPECT_TRUE(result.loaded()) << result.reason;
    if (result.authenticator) {
      result.authenticator->setProbeURL(mAddresses["ProbeURL"]);
    }
    return result.authenticator;
  }

  // Adds an Authorization header only when one is given; a failed transaction is reported but
  // still returned, so the caller can check its status.
  std::shared_ptr<Transaction> request(const std::string& method, const std::string& url,
                                       const std::optional<std::string>& body = std::nullopt,
                                       const std::string& authorization = {}) {
    auto transaction = Transaction::transactionWithMethod(method, url);
    if (!authorization.empty()) {
      transaction->addHeader("Authorization", authorization);
    }
    EXPECT_TRUE(transaction->performTransactionWithBody(body)) << method << " " << url;
    return transaction;
  }

  bool loggedIn(const std::string& code) const {
    return mWorld->state().find(code + " logged-in\n") != std::string::npos;
  }

  TestCertificateAuthority mCA;
  std::unique_ptr<SimWorld> mWorld;
  // Copied from the world in start(); before that it is empty, so lookups would yield empty
  // strings.
  std::map<std::string, std::string> mAddresses;
  // Shared by every login of a test, as by the logins of one connect request.
  std::shared_ptr<SqmRecorder> mSqm = std::make_shared<SqmRecorder>();
};

TEST_F(SimWorldTest, EveryHotspotLogsTheTravellerInKeepsThemInAndLogsThemOut) {
  start();
  for (const std::string code : {"GI", "WY", "NX", "IT"}) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(mWorld->join(code));
    auto first = load(code);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->connectWithLogin(kUser, kPassword), 0);
    EXPECT_TRUE(loggedIn(code));
    // rfind with position 0 matches only at the start, so this checks that the location ID begins
    // with "SIM-" and the code.
    EXPECT_TRUE(first->locationID().value_or("").rfind("SIM-" + code, 0) == 0) << first->locationID().value_or("");

    // Logged in, the traveller gets the ordinary page: a second login finds the network open.
    auto second = load(code);
    ASSERT_TRUE(second);
    // While the first login is active the world shows the ordinary page, so a second plug-in finds
    // the network open and returns 5.
    EXPECT_EQ(second->connectWithLogin(kUser, kPassword), 5);

    EXPECT_EQ(first->disconnect(), 0);
    EXPECT_FALSE(loggedIn(code));
    auto third = load(code);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->connectWithLogin("traveller@example.net", kPassword), 0);  // also without a prefix
    EXPECT_EQ(third->disconnect(), 0);
  }
  // The recorder is shared by every login in this test, so this checks only the last error it
  // recorded.
  EXPECT_EQ(mSqm->error(), 404);  // WY's probe reporting the open network
}

TEST_F(SimWorldTest, AWrongPasswordIsRefusedTheWayEachGatewayRefuses) {
  start();
  // Each gateway refuses with result 4, but each reports its own SQM error code.
  const std::pair<std::string, int> rows[] = {{"GI", 100}, {"WY", 101}, {"NX", 4}, {"IT", 4}};
  for (const auto& [code, sqm] : rows) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(mWorld->join(code));
    // A fresh recorder for each row means the error checked below comes from this gateway's login
    // only.
    mSqm = std::make_shared<SqmRecorder>();
    auto authenticator = load(code);
    ASSERT_TRUE(authenticator);
    EXPECT_EQ(authenticator->connectWithLogin(kUser, "wrong"), 4);
    EXPECT_EQ(mSqm->error(), sqm);
    EXPECT_FALSE(loggedIn(code));
    mSqm = std::make_shared<SqmRecorder>();
    // A user unknown to the gateway is refused with 4 as well, even with the right password.
    EXPECT_EQ(load(code)->connectWithLogin("someone@else.example", kPassword), 4);
  }
}

TEST_F(SimWorldTest, AnOpenNetworkHasNoGateway) {
  SimOptions options;
  options.network = "open";
  start(options);
  // With no gateway on the network, every plug-in returns 5.
  for (const std::string code : {"GI", "NX", "IT"}) {
    EXPECT_EQ(load(code)->connectWithLogin(kUser, kPassword), 5) << code;
  }
  EXPECT_FALSE(mWorld->join("ZZ"));
  // The control server refuses an unknown hotspot with 400; a known one is answered with a body
  // that begins "network IT".
  auto refused = request("GET", mAddresses["Control"] + "join?hotspot=ZZ");
  EXPECT_EQ(refused->statusCode(), 400u);
  EXPECT_EQ(
      request("GET", mAddresses["Control"] + "join?hotspot=IT")->responseString().value_or("").rfind("network IT\n", 0),
      0u);
}

TEST_F(SimWorldTest, AnITSessionLastsAsLongAsItsKeepAlivesComeInTime) {
  SimOptions options;
  options.network = "IT";
  options.itSessionTimeout = std::chrono::seconds(1);
  start(options);
  // The plug-in's clock jumps ahead, so its next tick keeps the session alive at once.
  LoginClock::TimePoint now = std::chrono::steady_clock::now();
  AuthenticatorContext context = AuthenticatorContext::configured(mSqm);
  context.clock = LoginClock{[&] { return now; }, [&](std::chrono::milliseconds d) { now += d; }};
  AuthenticatorIT it(std::move(context));
  it.setProbeURL(mAddresses["ProbeURL"]);
  ASSERT_EQ(it.connectWithLogin(kUser, kPassword), 0);
  // Each pass waits 600 ms of real time, moves the fake clock 21 s ahead and ticks with the total
  // seconds (21, 42, 63), so a keep-alive reaches the world well within its 1 s timeout.
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    now += std::chrono::seconds(21);
    ASSERT_EQ(it.tickTock(static_cast<std::uint32_t>(21 * (i + 1))), 0);
  }
  EXPECT_TRUE(loggedIn("IT"));  // 1.8 s after the login, but never 1 s without a keep-alive
  // 1.3 s with no keep-alive is longer than the 1 s timeout, so the world drops the session.
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  EXPECT_FALSE(loggedIn("IT"));
  auto again = load("IT");
  EXPECT_EQ(again->connectWithLogin(kUser, kPassword), 0);  // intercepted again
}

// A connection to 127.0.0.1:port, begun without waiting for the handshake; -1 when no socket could be made.
int connectWithoutWaiting(int port) {
  // With a non-blocking socket, connect returns at once with EINPROGRESS; if socket() fails, fd is
  // -1 and that value is returned.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Any other connect error closes the socket and reports -1.
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One GET of `path` on its own connection, all of it within `limit`; what came back, "" when nothing did.
std::string getWithin(int port, const std::string& path, std::chrono::milliseconds limit) {
  // left() gives the milliseconds until the deadline, clamped at 0, because poll would wait
  // forever on a negative timeout.
  const auto end = std::chrono::steady_clock::now() + limit;
  auto left = [&] {
    return static_cast<int>(std::max<long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count()));
  };
  const int fd = connectWithoutWaiting(port);
  pollfd p{fd, POLLOUT, 0};
  std::string answer;
  // POLLOUT within the time left means the connect attempt has finished.
  if (fd >= 0 && ::poll(&p, 1, left()) == 1) {
    const std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
    // MSG_NOSIGNAL turns a peer that is already gone into an error return instead of SIGPIPE.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      p = {fd, POLLIN, 0};
      char chunk[4096];
      ssize_t n = 0;
      // Keeps appending until the peer closes (recv returns 0), recv fails or the deadline passes.
      while (::poll(&p, 1, left()) == 1 && (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) {
        answer.append(chunk, static_cast<std::size_t>(n));
      }
    }
  }
  if (fd >= 0) {
    ::close(fd);
  }
  return answer;
}

// Connections that are opened and then say nothing (or stop halfway through their request) must not keep
// an ordinary request waiting: each holds up only itself, and only for a bounded time.
TEST_F(SimWorldTest, HalfOpenConnectionsDoNotHoldUpAnOrdinaryRequest) {
  SimOptions options;
  options.network = "open";
  start(options);
  const int port = mWorld->port(sim::kProbePort);
  std::vector<int> idle;
  // 300 connections to the probe port, none of which waits for its handshake.
  for (int i = 0; i < 300; ++i) {
    const int fd = connectWithoutWaiting(port);
    ASSERT_GE(fd, 0) << "connection " << i << ": " << std::strerror(errno);
    idle.push_back(fd);
  }
  // A third of them begin a request and stop before its end.
  for (std::size_t i = 0; i < idle.size(); i += 3) {
    pollfd p{idle[i], POLLOUT, 0};
    if (::poll(&p, 1, 2000) == 1) {
      (void)::send(idle[i], "GET / HTTP/1.1\r\nHost: x\r\n", 25, MSG_NOSIGNAL);
    }
  }
  // Gives the server time to accept all the connections before the timed request.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let them all reach the server

  const auto before = std::chrono::steady_clock::now();
  // The ordinary request runs on its own connection and must get a 200 from the open network's
  // page despite the idle connections.
  const std::string answer = getWithin(port, "/", std::chrono::seconds(10));  // generous: it takes milliseconds
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u)
      << "no answer in " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_NE(answer.find("The open internet"), std::string::npos);
  for (const int fd : idle) {
    ::close(fd);
  }
}

TEST_F(SimWorldTest, TheUpdateTreeServesFilesSizesMissingFilesAndRedirects) {
  TempDir tree;
  // The version file to be served exactly as written; pbook.txt.1206 is a 3000-byte file for the
  // size checks.
  tree.write("ver.macx/pbook.ver", "pbook.txt,,1207,0,0,,,1000,ffff,0.0,0\n");
  tree.write("pbook.txt.1206", std::string(3000, 'x'));
  SimOptions options;
  options.updatesDir = tree.path();
  start(options);
  const std::string base = mAddresses["UpdateServer"];
  EXPECT_EQ(request("GET", base + "ver.macx/pbook.ver")->responseString(), "pbook.txt,,1207,0,0,,,1000,ffff,0.0,0\n");
  // contentLengthOfURL gives 0 for a file that does not exist, as the 1205 case shows.
  EXPECT_EQ(HTTPTransaction::contentLengthOfURL(base + "pbook.txt.1206"), 3000u);
  EXPECT_EQ(HTTPTransaction::contentLengthOfURL(base + "pbook.txt.1205"), 0u);
  EXPECT_EQ(request("GET", base + "pbook.txt.1205")->statusCode(), 404u);
  EXPECT_EQ(request("GET", base + "ver.macx")->statusCode(), 404u);  // a folder is no file
  // A path under moved/ is answered with 302 to the same path without the prefix.
  auto moved = request("GET", base + "moved/ver.macx/pbook.ver");
  EXPECT_EQ(moved->statusCode(), 302u);
  EXPECT_EQ(moved->redirectURL(), base + "ver.macx/pbook.ver");
  EXPECT_EQ(HTTPTransaction::contentLengthOfURL(base + "moved/pbook.txt.1206"), 0u);  // HEAD follows no redirect

  // Nothing outside the tree, by dot-dot or by a link.
  const std::string outside = mEnvironment.root().write("secret.txt", "secret\n");
  // A link inside the tree that points outside it is refused with 404, like a missing file.
  ASSERT_EQ(::symlink(outside.c_str(), tree.file("link.txt").c_str()), 0);
  EXPECT_EQ(request("GET", base + "link.txt")->statusCode(), 404u);
  // Encoded dot-dot segments are refused as well, rather than leading out of the tree.
  EXPECT_EQ(request("GET", base + "ver.macx/%2e%2e/%2e%2e/secret.txt")->statusCode(), 404u);
}

TEST_F(SimWorldTest, TheUpdateTreeCanRequireAnAuthorization) {
  TempDir tree;
  tree.write("ver.macx/pbook.ver", "v\n");
  SimOptions options;
  options.updatesDir = tree.path();
  // The world compares the whole header value: another Basic value is refused with 401, and only
  // this exact one gets the file.
  options.updateAuthorization = "Basic dXNlcjpwdw==";
  start(options);
  const std::string url = mAddresses["UpdateServer"] + "ver.macx/pbook.ver";
  EXPECT_EQ(request("GET", url)->statusCode(), 401u);
  EXPECT_EQ(request("GET", url, std::nullopt, "Basic other")->statusCode(), 401u);
  EXPECT_EQ(request("GET", url, std::nullopt, "Basic dXNlcjpwdw==")->responseString(), "v\n");
}

TEST_F(SimWorldTest, TheSqmCollectorAppendsWhatItGets) {
  SimOptions options;
  options.sqmFile = mEnvironment.root().file("collected.txt");
  start(options);
  const std::string url = "http://" + mAddresses["SqmServer"];
  // Each POST body is appended to the file in arrival order, with nothing added in between.
  EXPECT_EQ(request("POST", url, std::string("\"a\",\"1\"\n"))->statusCode(), 200u);
  EXPECT_EQ(request("POST", url, std::string("\"b\",\"2\"\n"))->statusCode(), 200u);
  EXPECT_EQ(readFile(options.sqmFile), "\"a\",\"1\"\n\"b\",\"2\"\n");
}

TEST_F(SimWorldTest, FixedPortsAreConsecutiveAndABusyPortStopsTheStart) {
  // Eight consecutive free ports somewhere in the dynamic range: a few tries.
  std::mt19937 random(std::random_device{}());
  // Up to 20 random bases between 20000 and 60000; a start that fails because a port is busy moves
  // on to the next try.
  for (int attempt = 0; attempt < 20; ++attempt) {
    SimOptions options;
    options.basePort = std::uniform_int_distribution<int>(20000, 60000)(random);
    SimWorld world(options);
    if (!world.start()) {
      continue;
    }
    // The probe port is the base and the SQM port is base+7, so for a base of 30000 the world uses
    // 30000 to 30007.
    EXPECT_EQ(world.port(sim::kProbePort), options.basePort);
    EXPECT_EQ(world.port(sim::kSqmPort), options.basePort + 7);
    // A second world on the same base must fail, and its error names the probe port, the first one
    // that is busy.
    SimWorld second(options);
    auto started = second.start();
    ASSERT_FALSE(started);
    const std::string& error = started.error().message;
    EXPECT_NE(error.find("127.0.0.1:" + std::to_string(options.basePort) + ": cannot listen for the probe server"),
              std::string::npos)
        << error;
    // One successful base is enough; only 20 failures reach FAIL.
    return;
  }
  FAIL() << "no eight consecutive free ports found";
}

TEST_F(SimWorldTest, UnusableStartOptionsAreReported) {
  SimOptions options;
  options.network = "ZZ";
  // An unknown network name is reported when the world starts.
  auto started = SimWorld(options).start();
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().message.find("unknown hotspot 'ZZ'"), std::string::npos) << started.error().message;

  options.network = "GI";
  options.tlsCertificate = mEnvironment.root().write("bad.pem", "not a certificate\n");
  // The same file serves as both certificate and key, and its content is not a certificate, so the
  // start fails with a certificate error.
  options.tlsKey = options.tlsCertificate;
  started = SimWorld(options).start();
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().message.find("cannot use the certificate"), std::string::npos) << started.error().message;
}

}  // namespace
}  // namespace zavro::test
