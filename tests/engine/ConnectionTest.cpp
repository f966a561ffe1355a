// Connection base: class choice, status and error rules, idle timer, terminate, network wait, the thread.
#include <gtest/gtest.h>

#include <future>

#include "ConnectionHarness.h"
#include "engine/Connection.h"
#include "engine/DummyConnection.h"
#include "runtime/LogFile.h"
#include "support/TestEnvironment.h"

namespace zavro {
namespace {

using test::Attempt;
using test::Report;
using test::Script;
using test::ScriptedConnection;

// The table checks each access type against the kind kindForAccessType chooses; the "modem and
// wired" row gives 0xC, the modem row's 0x4 plus the wired row's 0x8, and expects Dialup, so a
// dial-up bit outranks a broadband one when both are set.
TEST(ConnectionTest, TheAccessTypeChoosesTheKind) {
  struct Row {
    const char* name;
    std::uint32_t accessType;
    Connection::Kind kind;
  };
  const Row rows[] = {
      {"ISDN", 0x3, Connection::Kind::Dialup},
      {"modem", 0x4, Connection::Kind::Dialup},
      {"PHS", 0x180, Connection::Kind::Dialup},
      {"wired", 0x8, Connection::Kind::Broadband},
      {"wireless", 0x10, Connection::Kind::Broadband},
      {"wireless other", 0x40, Connection::Kind::Broadband},
      {"modem and wired", 0xC, Connection::Kind::Dialup},
      {"none", 0x0, Connection::Kind::Other},
      {"unknown bit", 0x200, Connection::Kind::Other},
  };
  for (const auto& row : rows) {
    // Streaming row.name labels a failing expectation with its row, since the loop otherwise gives
    // no hint which row failed.
    EXPECT_EQ(Connection::kindForAccessType(row.accessType), row.kind) << row.name;
  }
}

// Connections made on the test thread, reporting straight to a recording controller.
class ConnectionOnThisThread : public ::testing::Test {
 protected:
  // Makes `loop` the test thread's current run loop, which the idle-timer and terminate tests then
  // run to drive the connection; TearDown clears it so no later test finds this fixture's loop.
  void SetUp() override { RunLoop::setCurrent(loop); }
  void TearDown() override { RunLoop::setCurrent(nullptr); }

  // Each connection shares the fixture's one Script and reports straight to the controller, with
  // no channel or thread between them, so the tests read the reports right after each setStatus or
  // setError call.
  std::shared_ptr<ScriptedConnection> make(ConnectionSettings settings = Attempt::quietSettings()) {
    auto connection = std::make_shared<ScriptedConnection>(settings, script);
    connection->setStatusObject(controller);
    return connection;
  }

  std::shared_ptr<EventRunLoop> loop = EventRunLoop::create();
  // No channel is set on this controller, so its idle handling only drops its connection and stops
  // `loop`.
  std::shared_ptr<test::RecordingController> controller = std::make_shared<test::RecordingController>(loop);
  std::shared_ptr<Script> script = std::make_shared<Script>();
};

// With no factories, ConnectionKinds still makes a DummyConnection for access types 0x0 and 0x200,
// but not for 0x4 or 0x10.
TEST_F(ConnectionOnThisThread, AnOtherAccessTypeGetsTheSimulatedConnectionUnlessAKindIsGiven) {
  ConnectionKinds none;
  EXPECT_NE(std::dynamic_pointer_cast<DummyConnection>(none.make(0x0, {})), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<DummyConnection>(none.make(0x200, {})), nullptr);
  // Without a dial-up or broadband kind there is no simulated stand-in for them.
  EXPECT_EQ(std::dynamic_pointer_cast<DummyConnection>(none.make(0x4, {})), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<DummyConnection>(none.make(0x10, {})), nullptr);

  ConnectionKinds kinds;
  // Once a dial-up factory is given, access type 0x4 yields that kind instead.
  kinds.dialup = ScriptedConnection::factory(script);
  EXPECT_NE(std::dynamic_pointer_cast<ScriptedConnection>(kinds.make(0x4, {})), nullptr);
}

TEST_F(ConnectionOnThisThread, StatusIsReportedOnlyWhenItChangesAndIdleTerminatesAfterItsReport) {
  auto connection = make();
  connection->infoDict().setString("ConnectionSpeed", "33600");
  // A new connection is already idle, so this call is not a change: nothing is reported and the
  // connection is not terminated.
  connection->setStatus(kConnectionIdle);  // already idle
  EXPECT_TRUE(controller->reports.empty());
  EXPECT_FALSE(connection->isTerminated());

  connection->setStatus(kConnectionConnecting);
  // The repeated Connecting is dropped, so the controller sees it once.
  connection->setStatus(kConnectionConnecting);
  connection->setStatus(kConnectionConnected);
  // The report carries the info dictionary as it stood at the change, including the speed set
  // before any status was reported.
  EXPECT_EQ(controller->lastInfo.string("ConnectionSpeed"), "33600");
  bool terminatedAtIdleReport = true;
  controller->onStatus = [&](std::int32_t status) {
    if (status == kConnectionIdle) {
      terminatedAtIdleReport = connection->isTerminated();
    }
  };
  // The controller's idle handling runs inside this call; onStatus sees the connection not yet
  // terminated, and it is terminated once setStatus returns.
  connection->setStatus(kConnectionIdle);
  EXPECT_EQ(controller->reports,
            (std::vector<Report>{
                {"status", kConnectionConnecting}, {"status", kConnectionConnected}, {"status", kConnectionIdle}}));
  EXPECT_FALSE(terminatedAtIdleReport);
  EXPECT_TRUE(connection->isTerminated());
}

TEST_F(ConnectionOnThisThread, ErrorZeroIsIgnoredAndOthersAreStoredAndShown) {
  auto connection = make();
  // kConnectionNoErr is neither reported nor stored.
  connection->setError(kConnectionNoErr);
  EXPECT_TRUE(controller->reports.empty());
  connection->setError(kConnectionAuthenticationErr);
  // Setting no-error after an error neither reports nor clears the stored error; only clearError
  // resets it, and that sends no report either, so the count stays at two.
  connection->setError(kConnectionNoErr);
  EXPECT_EQ(connection->error(), kConnectionAuthenticationErr);
  // Code 7 is shown as it is, just like the named codes.
  connection->setError(7);  // unnamed codes pass through; the controller decides what they mean
  EXPECT_EQ(controller->reports, (std::vector<Report>{{"error", kConnectionAuthenticationErr}, {"error", 7}}));
  connection->clearError();
  EXPECT_EQ(connection->error(), kConnectionNoErr);
  EXPECT_EQ(controller->reports.size(), 2u);
}

TEST_F(ConnectionOnThisThread, TheIdleTimerStartsTheWorkOnceAndOnlyWhileIdle) {
  auto connection = make();
  // Stopping the loop in onConnect makes runFor return Stopped only once the timer has called
  // doConnect.
  script->onConnect = [&](Connection&) { loop->stop(); };
  connection->startIdleTimer();
  connection->connect(ConnectionPOP{nullptr, "P1", 0x0, "", ""});
  EXPECT_TRUE(script->calls == std::vector<std::string>{"connect"});  // connect() only marks the request
  EXPECT_EQ(loop->runFor(10.0), RunLoop::RunResult::Stopped);
  EXPECT_EQ(script->popID, "P1");
  // A further 0.3 s of timer ticks must not call doConnect again, so one connect request gives
  // exactly one doConnect.
  loop->runFor(0.3);
  EXPECT_EQ(std::count(script->calls.begin(), script->calls.end(), "doConnect"), 1);

  // A request made while the status is not idle waits.
  auto busy = make();
  busy->setStatus(kConnectionConnecting);
  busy->startIdleTimer();
  busy->connect(ConnectionPOP{});
  // Both connections share one Script, so the calls are cleared to count only doConnect calls made
  // from now on.
  script->calls.clear();
  loop->runFor(0.35);
  EXPECT_EQ(std::count(script->calls.begin(), script->calls.end(), "doConnect"), 0);
  // Terminating both stops their idle timers, which would otherwise remain sources on the
  // fixture's loop.
  connection->terminate();
  busy->terminate();
}

TEST_F(ConnectionOnThisThread, TerminateStopsTheIdleTimerSoTheLoopRunsOutOfSources) {
  auto connection = make();
  connection->startIdleTimer();
  // The running idle timer keeps the loop busy, so it runs to its time limit.
  EXPECT_EQ(loop->runFor(0.15), RunLoop::RunResult::TimedOut);
  connection->terminate();
  connection->terminate();  // again: harmless
  // With the timer stopped the loop has no sources left and finishes well before the 5 s limit.
  EXPECT_EQ(loop->runFor(5.0), RunLoop::RunResult::Finished);
  // ScriptedConnection counts only while not yet terminated, so the second terminate leaves the
  // count at one.
  EXPECT_EQ(script->terminated, 1);
}

// Calls a function at each check, then answers as it returns.
class FunctionReachability final : public Reachability {
 public:
  explicit FunctionReachability(std::function<std::optional<std::uint32_t>()> answer) : mAnswer(std::move(answer)) {}
  // The host name is ignored; every check returns whatever the function answers.
  std::optional<std::uint32_t> checkReachabilityByName(const std::string&) override { return mAnswer(); }

 private:
  std::function<std::optional<std::uint32_t>()> mAnswer;
};

// Polls every 0.02 s for up to wait_s seconds against the host "portal.test", so a ten-second wait
// still resolves quickly once the answers allow.
ConnectionSettings fastWait(std::shared_ptr<Reachability> reachability, double wait_s = 10.0) {
  ConnectionSettings settings;
  settings.reachability = std::move(reachability);
  settings.reachabilityHost = "portal.test";
  settings.networkWaitSeconds = wait_s;
  settings.networkPollSeconds = 0.02;
  return settings;
}

TEST_F(ConnectionOnThisThread, NetworkWaitEndsWhenTheNetworkNeedsNoMoreConnection) {
  auto reachability = std::make_shared<ScriptedReachability>(kReachabilityReachable);
  reachability->queueAnswer(0u);
  reachability->queueAnswer(std::nullopt);
  // None of the three queued answers ends the wait: zero, no answer, and reachable but needing a
  // connection; the fourth check gets the constructor's plain kReachabilityReachable, which does,
  // so checks is 4.
  reachability->queueAnswer(kReachabilityReachable | kReachabilityConnectionRequired);
  auto connection = make(fastWait(reachability));
  connection->setStatus(kConnectionConnecting);
  EXPECT_TRUE(connection->waitForNetworkToConnect());
  EXPECT_EQ(reachability->checks(), 4);
  EXPECT_EQ(reachability->hosts().front(), "portal.test");
  connection->terminate();
}

TEST_F(ConnectionOnThisThread, NetworkWaitIsFalseAtOnceWhenNotConnecting) {
  auto reachability = std::make_shared<ScriptedReachability>(kReachabilityReachable);
  auto connection = make(fastWait(reachability));
  // The status is still idle, so the wait returns false at once without asking reachability.
  EXPECT_FALSE(connection->waitForNetworkToConnect());
  EXPECT_EQ(reachability->checks(), 0);
}

TEST_F(ConnectionOnThisThread, NetworkWaitStopsOnAnErrorOrAStatusChangeMeanwhile) {
  struct Row {
    const char* name;
    std::function<void(Connection&)> meanwhile;
  };
  const Row rows[] = {
      {"error", [](Connection& c) { c.setError(kConnectionMiscErr); }},
      {"status", [](Connection& c) { c.setStatus(kConnectionDisconnecting); }},
  };
  for (const auto& row : rows) {
    // The reachability function needs the connection, which exists only after make returns, so it
    // captures this pointer by reference and it is set just after.
    Connection* target = nullptr;
    int checks = 0;
    auto connection = make(fastWait(std::make_shared<FunctionReachability>([&]() -> std::optional<std::uint32_t> {
      // Answering 0 never ends the wait by itself; on the second check the row sets an error or a
      // new status, and checks == 2 shows the wait stops on that before a third check.
      if (++checks == 2) {
        row.meanwhile(*target);
      }
      return 0u;
    })));
    target = connection.get();
    connection->setStatus(kConnectionConnecting);
    EXPECT_FALSE(connection->waitForNetworkToConnect()) << row.name;
    EXPECT_EQ(checks, 2) << row.name;
    connection->terminate();
  }
}

TEST_F(ConnectionOnThisThread, NetworkWaitGivesUpAtItsDeadline) {
  auto reachability = std::make_shared<ScriptedReachability>(kReachabilityReachable | kReachabilityConnectionRequired);
  auto connection = make(fastWait(reachability, 0.3));
  connection->setStatus(kConnectionConnecting);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(connection->waitForNetworkToConnect());
  // 0.29 rather than 0.3 leaves room for clock granularity.
  EXPECT_GE(test::secondsSince(start), 0.29);
  EXPECT_GE(reachability->checks(), 2);
  // 0.3 s at one check per 0.02 s pause is 15 pauses, plus the first check, so 16.
  EXPECT_LE(reachability->checks(), 16);  // one check per pause of 0.02 s at most
  // Giving up at the deadline leaves the status as it was.
  EXPECT_EQ(connection->status(), kConnectionConnecting);
  connection->terminate();
}

TEST(ConnectionThreadTest, MessagesReachTheConnectionOnItsThreadInOrderAndTheStatusSequenceComesBack) {
  auto script = std::make_shared<Script>();
  script->onConnect = [](Connection& c) {
    c.setStatus(kConnectionConnecting);
    c.infoDict().setString("ConnectionSpeed", "28800");
    c.setStatus(kConnectionConnected);
  };
  script->onDisconnect = [](Connection& c) {
    c.setStatus(kConnectionDisconnecting);
    c.setStatus(kConnectionIdle);
  };
  Attempt attempt;
  // The disconnect goes from the test thread to the connection thread once Connected is reported,
  // which makes the connection's onDisconnect run there.
  attempt.controller.onStatus = [&](std::int32_t status) {
    if (status == kConnectionConnected) {
      attempt.controller.connection->disconnect();
    }
  };
  ConnectionKinds kinds;
  kinds.dialup = ScriptedConnection::factory(script);
  attempt.start(ConnectionPOP{nullptr, "POP-7", 0x4, "", "user@dom"}, kinds);
  // Stopped means the idle report stopped the loop, not the 30 s limit.
  EXPECT_EQ(attempt.runToIdle(), RunLoop::RunResult::Stopped);

  EXPECT_EQ(attempt.controller.reports, (std::vector<Report>{{"handover", 0},
                                                             {"status", kConnectionConnecting},
                                                             {"status", kConnectionConnected},
                                                             {"status", kConnectionDisconnecting},
                                                             {"status", kConnectionIdle}}));
  EXPECT_EQ(attempt.controller.lastInfo.string("ConnectionSpeed"), "28800");
  // The first two calls come from the controller's hand-over, the last two from the connection's
  // own work, all in the order sent.
  EXPECT_EQ(script->calls, (std::vector<std::string>{"setNetconfigArgs", "connect", "doConnect", "doDisconnect"}));
  // The calls were noted on the connection thread, not the test thread.
  EXPECT_NE(script->thread, std::this_thread::get_id());
  EXPECT_EQ(script->netconfigArgs, attempt.controller.netconfigArgs);
  EXPECT_EQ(script->popID, "POP-7");
  // Reaching idle terminates the connection exactly once.
  EXPECT_EQ(script->terminated, 1);
}

TEST(ConnectionThreadTest, AnErrorReachesTheControllerBeforeTheIdleThatFollowsIt) {
  auto script = std::make_shared<Script>();
  script->onConnect = [](Connection& c) {
    c.setStatus(kConnectionConnecting);
    c.setError(kConnectionNetworkErr);
    c.setStatus(kConnectionIdle);
  };
  Attempt attempt;
  ConnectionKinds kinds;
  kinds.broadband = ScriptedConnection::factory(script);
  attempt.start(ConnectionPOP{nullptr, "B1", 0x10, "GI", ""}, kinds);
  EXPECT_EQ(attempt.runToIdle(), RunLoop::RunResult::Stopped);
  // The error is delivered ahead of the idle that follows it, as it was raised.
  EXPECT_EQ(attempt.controller.reports, (std::vector<Report>{{"handover", 0},
                                                             {"status", kConnectionConnecting},
                                                             {"error", kConnectionNetworkErr},
                                                             {"status", kConnectionIdle}}));
}

TEST(ConnectionThreadTest, AKindThisBuildLacksEndsWithAProtocolErrorAndALogLine) {
  struct Row {
    const char* name;
    std::uint32_t accessType;
    const char* logLine;
  };
  const Row rows[] = {
      {"dial-up", 0x4, "No dial-up connection is available for POP X1 (access type 0x4)."},
      {"broadband", 0x10, "No broadband connection is available for POP X1 (access type 0x10)."},
  };
  for (const auto& row : rows) {
    test::TestEnvironment environment;
    Attempt attempt;
    // The empty ConnectionKinds has no dial-up or broadband factory, so the attempt fails with a
    // protocol error and writes the row's log line.
    attempt.start(ConnectionPOP{nullptr, "X1", row.accessType, "", ""}, ConnectionKinds{});
    EXPECT_EQ(attempt.runToIdle(), RunLoop::RunResult::Stopped) << row.name;
    EXPECT_EQ(attempt.controller.reports, (std::vector<Report>{{"handover", 0},
                                                               {"status", kConnectionConnecting},
                                                               {"error", kConnectionProtocolErr},
                                                               {"status", kConnectionIdle}}))
        << row.name;
    auto log = ConnectionLog::connectionLog()->getLogContents();
    ASSERT_TRUE(log.has_value()) << row.name;
    // On failure the whole log is printed to show what was written instead.
    EXPECT_NE(log->find(row.logLine), std::string::npos) << *log;
  }
}

TEST(ConnectionThreadTest, TheThreadEndsWhenTheControllerAbandonsALiveConnection) {
  auto script = std::make_shared<Script>();
  script->onConnect = [](Connection& c) {
    c.setStatus(kConnectionConnecting);
    c.setStatus(kConnectionConnected);  // and stays up
  };
  Attempt attempt;
  attempt.controller.onStatus = [&](std::int32_t status) {
    if (status == kConnectionConnected) {
      // Stops the controller's loop while the connection is still up, without disconnecting it.
      attempt.loop->stop();
    }
  };
  ConnectionKinds kinds;
  kinds.other = ScriptedConnection::factory(script);
  attempt.start(ConnectionPOP{nullptr, "D1", 0x0, "", ""}, kinds);
  ASSERT_EQ(attempt.loop->runFor(30.0), RunLoop::RunResult::Stopped);
  // Destroying the thread runs on another thread with a 20 s limit, so a hang fails the assertion
  // instead of blocking the test.
  auto ended = std::async(std::launch::async, [&] { attempt.thread.reset(); });
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(script->terminated, 1);
  // The abandoned connection is terminated once without ever running doDisconnect.
  EXPECT_EQ(std::count(script->calls.begin(), script->calls.end(), "doDisconnect"), 0);
}

TEST(ConnectionThreadTest, ARefusedHandOverEndsTheThreadWithoutConnecting) {
  auto script = std::make_shared<Script>();
  Attempt attempt;
  attempt.channel->invalidate();  // the controller is gone before the thread asks for it
  // Both the controller's channel and the port toward it are invalidated before the thread starts,
  // so the hand-over cannot be delivered.
  attempt.ports.toController->invalidate();
  ConnectionKinds kinds;
  kinds.other = ScriptedConnection::factory(script);
  attempt.start(ConnectionPOP{}, kinds);
  auto ended = std::async(std::launch::async, [&] { attempt.thread->join(); });
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(script->terminated, 1);
  // Nothing reached the connection, not even setNetconfigArgs or connect, yet it was still
  // terminated once.
  EXPECT_TRUE(script->calls.empty());
}

}  // namespace
}  // namespace zavro
