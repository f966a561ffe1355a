// The endpoint dial-up connection: events and log lines, the state poll, failures, and its thread's end.
#include <gtest/gtest.h>

#include "ConnectionHarness.h"
#include "engine/PPPConnection.h"
#include "runtime/LogFile.h"
#include "settings/AdminPrefs.h"
#include "sqm/SqmRecord.h"
#include "support/TestEnvironment.h"

namespace zavro::test {
namespace {

// Kind is not set, so the event carries PppEvent's default kind.
PppEvent status(int value) {
  PppEvent event;
  event.status = value;
  return event;
}
PppEvent line(const std::string& text) {
  PppEvent event;
  event.kind = PppEvent::Kind::Line;
  event.line = text;
  return event;
}
// No exit meaning is filled in, unlike PPPConnection2Test's helper.
PppEvent exited(int code, const std::string& cause) {
  PppEvent event;
  event.kind = PppEvent::Kind::Exited;
  event.exit.status = code;
  event.exit.cause = cause;
  return event;
}

class PPPConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { SqmRecord::newRecordWithAttempt(SqmAttempt{}, 0x4, "")->releaseSharedLock(); }

  // Here the disconnect is called straight from the status callback, with no timer in between.
  std::vector<Report> run(ScriptedPppService::Script script, std::int32_t disconnectOn) {
    auto service = std::make_shared<ScriptedPppService>(std::move(script));
    Attempt attempt;
    attempt.controller.onStatus = [&](std::int32_t s) {
      if (s == kConnectionConnected) {
        connectedInfo = attempt.controller.lastInfo;
      }
      // Idle is not excluded, so with kConnectionIdle disconnect is called when idle is reported,
      // if a connection is still there.
      if (s == disconnectOn && attempt.controller.connection) {
        attempt.controller.connection->disconnect();
      }
    };
    ConnectionSettings settings = Attempt::quietSettings();
    settings.pppService = service;
    settings.sqm = sqm;
    // Short network wait and poll intervals keep each run brief.
    settings.networkWaitSeconds = 0.5;
    settings.networkPollSeconds = 0.1;
    ConnectionKinds kinds;
    // The dial-up kind is replaced so PPPConnection is made whatever config.ini says; the standard
    // kinds make it only with UsePPPEndpoint=1.
    kinds.dialup = [](const ConnectionSettings& s) { return std::make_shared<PPPConnection>(s); };
    attempt.start({nullptr, "D1", 0x4, "", "jo@corp"}, kinds, settings);
    EXPECT_EQ(attempt.runToIdle(), RunLoop::RunResult::Stopped);
    return attempt.controller.reports;
  }

  static std::string log() { return ConnectionLog::connectionLog()->getLogContents().value_or(""); }
  // True when the lines appear in the log in this order.
  static bool inOrder(const std::vector<std::string>& lines) {
    const std::string text = log();
    size_t at = 0;
    for (const auto& l : lines) {
      at = text.find(l, at);
      if (at == std::string::npos) {
        // Names the first missing line and prints the whole log.
        ADD_FAILURE() << "missing or out of order: " << l << "\n" << text;
        return false;
      }
    }
    return true;
  }

  TestEnvironment mEnvironment;
  UserInfo connectedInfo;
  std::shared_ptr<SqmRecorder> sqm = std::make_shared<SqmRecorder>();
};

TEST_F(PPPConnectionTest, ACallIsFollowedPhaseByPhaseAndThePollReportsItsStates) {
  ScriptedPppService::Script script;
  script.onStart = {{0.05, status(kPppStatusConnecting)},       {0.05, line("Serial connection established.")},
                    {0, line("Connect: ppp0 <--> /dev/ttyS0")}, {0, line("PAP authentication succeeded")},
                    {0, line("local  IP address 10.0.0.2")},    {0, status(kPppStatusConnected)}};
  // The stop script reports disconnecting, then after 1.5 s an exit with code 5 and no cause, then
  // disconnected.
  script.onStop = {{0, status(kPppStatusDisconnecting)}, {1.5, exited(5, "")}, {0, status(kPppStatusDisconnected)}};
  script.speed = "52000";
  auto reports = run(script, kConnectionConnected);
  EXPECT_EQ(reports, (std::vector<Report>{{"handover", 0},
                                          {"status", kConnectionConnecting},
                                          {"status", kConnectionConnected},
                                          {"status", kConnectionDisconnecting},
                                          {"status", kConnectionIdle}}));
  EXPECT_EQ(connectedInfo.string("ConnectionSpeed"), "52000");
  EXPECT_TRUE(
      inOrder({"PPP: DCE init started", "PPP: DCE init completed", "PPP: DCE call started", "PPP: DCE call completed",
               "PPP: Modem connected", "PPP: Lower layer up", "PPP: LCP up", "PPP: Authentication started",
               "PPP: Authentication completed", "PPP: IPCP up", "PPP: Disconnecting...", "PPP: IPCP down",
               "PPP: LCP down", "PPP: Lower layer down", "PPP: Disconnect complete"}));
  // A normal hang-up logs no error line, and SQM keeps error 0.
  EXPECT_EQ(log().find("PPP: Error"), std::string::npos);
  EXPECT_EQ(sqm->error(), 0);
}

TEST_F(PPPConnectionTest, AFailedCallIsAnErrorWithItsCauseThenIdle) {
  ScriptedPppService::Script script;
  script.onStart = {
      {0.05, status(kPppStatusConnecting)}, {0.1, exited(8, "BUSY")}, {0, status(kPppStatusDisconnected)}};
  auto reports = run(script, kConnectionIdle);
  // This connection, unlike PPPConnection2, reports the failed call as a misc error before idle.
  EXPECT_EQ(reports, (std::vector<Report>{{"handover", 0},
                                          {"status", kConnectionConnecting},
                                          {"error", kConnectionMiscErr},
                                          {"status", kConnectionIdle}}));
  // The cause and the error line follow the disconnect; exit code 8 appears as the Result of the
  // error line.
  EXPECT_TRUE(inOrder({"PPP: Disconnect complete", "PPP: The call failed: BUSY",
                       "PPP: Error - Code 0x230f0004, Result 8, Cookie 0x00000000"}));
  // SQM gets 651 for the failed call, where PPPConnection2Test's run leaves 0.
  EXPECT_EQ(sqm->error(), 651);
  auto record = SqmRecord::sharedRecord();
  EXPECT_EQ(record->stringForKey("LastError"), "BUSY");
  record->releaseSharedLock(false);
}

TEST_F(PPPConnectionTest, AnEndpointThatCannotOpenIsAModemErrorAndTheThreadStillEnds) {
  ScriptedPppService::Script script;
  script.hasService = false;
  auto reports = run(script, kConnectionIdle);
  // The idle report comes although the status never left idle, so the controller's idle procedure runs.
  EXPECT_EQ(reports,
            (std::vector<Report>{{"handover", 0}, {"error", kConnectionModemErr}, {"status", kConnectionIdle}}));
  // An endpoint that cannot open also records 651, with its own log line.
  EXPECT_EQ(sqm->error(), 651);
  EXPECT_NE(log().find("PPP: Cannot open the PPP endpoint"), std::string::npos) << log();
}

// An endpoint that answers polls only when the test says, to see the poll's single flight and replies.
class HeldEndpoint final : public PppEndpoint {
 public:
  // Every call succeeds, so only the test decides when a poll is answered.
  std::int32_t setAsynchronous() override { return 0; }
  std::int32_t setSynchronous() override { return 0; }
  std::int32_t ioctl(std::uint32_t request, std::uint32_t) override {
    // Records each ioctl request so the test can check which were sent and in what order.
    requests.push_back(request);
    return 0;
  }
  std::int32_t optionManagement(PppOptionRequest* request) override {
    ++polls;
    // Keeps the request so the test can write a reply into its buffer and then notify the
    // connection.
    last = request;
    return 0;
  }
  std::int32_t installNotifier(Notifier) override { return 0; }
  void removeNotifier() override {}
  std::optional<std::string> connectSpeed() const override { return std::nullopt; }
  std::string failureCause() const override { return ""; }

  std::vector<std::uint32_t> requests;
  int polls = 0;
  PppOptionRequest* last = nullptr;
};

class HeldPPPConnection final : public PPPConnection {
 public:
  explicit HeldPPPConnection(const ConnectionSettings& settings) : PPPConnection(settings) {}
  HeldEndpoint* held = nullptr;

 protected:
  // The endpoint is handed to the connection as a unique_ptr; held is a raw pointer that does not
  // own it.
  std::unique_ptr<PppEndpoint> openEndpoint(std::int32_t& error) override {
    error = 0;
    auto endpoint = std::make_unique<HeldEndpoint>();
    held = endpoint.get();
    return endpoint;
  }
};

TEST_F(PPPConnectionTest, ThePollIsSingleFlightAndRepliesWithAFailedOptionStatusAreIgnored) {
  ConnectionSettings settings = Attempt::quietSettings();
  settings.networkWaitSeconds = 0.2;
  settings.networkPollSeconds = 0.05;
  auto connection = std::make_shared<HeldPPPConnection>(settings);
  connection->connect({nullptr, "D1", 0x4, "", ""});
  // Opening the endpoint sends the events request and then the connect request, and the status
  // becomes connecting.
  connection->idleTimerProc();
  ASSERT_NE(connection->held, nullptr);
  HeldEndpoint& endpoint = *connection->held;
  EXPECT_EQ(endpoint.requests, (std::vector<std::uint32_t>{kPPPIoctlEvents, kPPPIoctlConnect}));
  EXPECT_EQ(connection->status(), kConnectionConnecting);

  // Two ticks with no reply in between: the second must not start a second poll.
  connection->statusTimerProc();
  connection->statusTimerProc();
  EXPECT_EQ(endpoint.polls, 1);  // the second tick found the first poll still out
  ASSERT_NE(endpoint.last, nullptr);
  std::uint8_t* buffer = endpoint.last->buffer;
  EXPECT_EQ(endpoint.last->flags, kPPPOptionReadCurrent);
  // The request buffer holds its length (40) at offset 0, the option level at 4 and the
  // connection-state option at 8.
  EXPECT_EQ(optionWord(buffer, 0), 40u);
  EXPECT_EQ(optionWord(buffer, 4), kPPPOptionLevel);
  EXPECT_EQ(optionWord(buffer, 8), kPPPOptionConnectionState);

  // A reply writes the option status at offset 12, the state at 16 and the connect seconds at 20,
  // then signals option-complete.
  auto reply = [&](std::uint32_t optionStatus, std::uint32_t state, std::uint32_t seconds) {
    setOptionWord(buffer, 12, optionStatus);
    setOptionWord(buffer, 16, state);
    setOptionWord(buffer, 20, seconds);
    connection->notifyContext(kPPPEventOptionComplete, 0, 0);
  };
  // A failed or unsupported option status leaves the status unchanged but clears the pending poll,
  // so each of the two replies is followed by a fresh poll: 1 + 2 = 3 polls.
  for (std::uint32_t failed : {kPPPOptionStatusFailure, kPPPOptionStatusNotSupported}) {
    reply(failed, kPPPStateIdle, 0);
    EXPECT_EQ(connection->status(), kConnectionConnecting) << failed;
    EXPECT_FALSE(connection->isPollPending());
    connection->statusTimerProc();  // the next tick polls again
  }
  EXPECT_EQ(endpoint.polls, 3);

  reply(0, kPPPStateConnected, 42);  // the scripted reachability answers reachable
  EXPECT_EQ(connection->status(), kConnectionConnected);
  // The seconds word of the reply becomes the connect time.
  EXPECT_EQ(connection->connectTime(), 42u);

  connection->statusTimerProc();
  reply(0, kPPPStateDisconnecting, 0);
  EXPECT_EQ(connection->status(), kConnectionDisconnecting);
  connection->statusTimerProc();
  reply(0, kPPPStateIdle, 0);
  EXPECT_EQ(connection->status(), kConnectionIdle);
  // Reaching idle closes the endpoint and ends the connection.
  EXPECT_EQ(connection->endpoint(), nullptr);  // closed with the idle state
  EXPECT_TRUE(connection->isTerminated());
}

TEST_F(PPPConnectionTest, AConnectedStateWithoutTheNetworkDisconnects) {
  ConnectionSettings settings = Attempt::quietSettings();
  // A reachability with no answer means no network, so a connected state is not accepted.
  settings.reachability = std::make_shared<ScriptedReachability>(std::nullopt);
  settings.networkWaitSeconds = 0.2;
  settings.networkPollSeconds = 0.05;
  auto connection = std::make_shared<HeldPPPConnection>(settings);
  connection->connect({nullptr, "D1", 0x4, "", ""});
  connection->idleTimerProc();
  connection->statusTimerProc();
  std::uint8_t* buffer = connection->held->last->buffer;
  setOptionWord(buffer, 12, 0);
  setOptionWord(buffer, 16, kPPPStateConnected);
  connection->notifyContext(kPPPEventOptionComplete, 0, 0);
  EXPECT_EQ(connection->status(), kConnectionConnecting);
  // Instead of going connected, the connection sends a disconnect request to the endpoint.
  EXPECT_EQ(connection->held->requests.back(), kPPPIoctlDisconnect);
}

TEST_F(PPPConnectionTest, TheAdministratorChoosesTheEndpointVariant) {
  auto made = [] { return ConnectionKinds::standard().make(0x4, Attempt::quietSettings()); };
  // With the default configuration the standard kinds make a different dial-up connection.
  EXPECT_EQ(std::dynamic_pointer_cast<PPPConnection>(made()), nullptr);
  mEnvironment.writeConfig("config.ini", "[Profile]\nUsePPPEndpoint=1\n");
  // The file is written and then applied before the next make, so the new setting is read.
  mEnvironment.apply();
  EXPECT_NE(std::dynamic_pointer_cast<PPPConnection>(made()), nullptr);
}

}  // namespace
}  // namespace zavro::test
