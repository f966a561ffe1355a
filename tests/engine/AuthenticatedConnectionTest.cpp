// The broadband connection on its thread with real test plug-ins: statuses, errors, SQM codes and fields.
#include <gtest/gtest.h>

#include "ConnectionHarness.h"
#include "engine/AuthenticatedConnection.h"
#include "runtime/LogFile.h"
#include "sqm/SqmRecord.h"
#include "support/TestEnvironment.h"

namespace zavro::test {
namespace {

// Each test starts from a fresh shared SQM record. Each attempt gets its own SqmRecorder through
// mSqm, whose error code the rows check.
class AuthenticatedConnectionTest : public ::testing::Test {
 protected:
  // The record is created and its lock released at once, so the connection can take the record
  // during the attempt.
  void SetUp() override { SqmRecord::newRecordWithAttempt(SqmAttempt{}, 0x10, "")->releaseSharedLock(); }

  // Runs one attempt with the test plug-ins; disconnects as soon as it is connected.
  std::vector<Report> run(ConnectionPOP pop, std::optional<std::uint32_t> reachable = kReachabilityReachable) {
    Attempt attempt;
    ConnectionSettings settings = Attempt::quietSettings();
    // nullopt stands for a network that never comes up. The 0.3 s wait, polled every 0.1 s, lets
    // such rows fail after a few polls instead of a long wait.
    settings.reachability = std::make_shared<ScriptedReachability>(reachable);
    settings.networkWaitSeconds = 0.3;
    settings.networkPollSeconds = 0.1;
    settings.pluginDir = ZAVRO_TEST_PLUGIN_DIR;
    // The log must never contain this password; the last check of OutcomesOfALoginAttempt looks
    // for it.
    settings.password = "pw";
    // Read when run() is called, so the mSqm replaced just before the call is the one this attempt
    // fills.
    settings.sqm = mSqm;
    // Disconnects as soon as it is connected, or, for a session the gateway ends, once that error came.
    const bool waitForError = pop.loginString == "drop";
    attempt.controller.onStatus = [&](std::int32_t status) {
      if (status == kConnectionConnected && !waitForError) {
        attempt.controller.connection->disconnect();
      }
    };
    bool disconnected = false;
    // Polled every 0.05 s rather than reacting to a status. For drop, disconnecting on connect
    // would end the session before the gateway's error arrives; the flag makes the disconnect
    // happen only once.
    auto watch = attempt.loop->scheduleTimer(0.05, true, [&](Timer&) {
      if (waitForError && !disconnected && !attempt.controller.only("error").empty()) {
        disconnected = true;
        attempt.controller.connection->disconnect();
      }
    });
    attempt.start(std::move(pop), ConnectionKinds::standard(), settings);
    EXPECT_EQ(attempt.runToIdle(), RunLoop::RunResult::Stopped);
    // Stops the repeating timer, whose callback refers to locals of this call.
    watch->invalidate();
    return attempt.controller.reports;
  }

  TestEnvironment mEnvironment;
  std::shared_ptr<SqmRecorder> mSqm = std::make_shared<SqmRecorder>();
};

TEST_F(AuthenticatedConnectionTest, OutcomesOfALoginAttempt) {
  // When the test ends a working session, there is no error, and disconnecting follows connected.
  const std::vector<Report> connectedAndBack = {{"handover", 0},
                                                {"status", kConnectionConnecting},
                                                {"status", kConnectionConnected},
                                                {"status", kConnectionDisconnecting},
                                                {"status", kConnectionIdle}};
  // An attempt that fails before connecting reports its error between connecting and idle, with no
  // disconnecting status.
  auto failed = [](std::int32_t error) {
    return std::vector<Report>{
        {"handover", 0}, {"status", kConnectionConnecting}, {"error", error}, {"status", kConnectionIdle}};
  };
  struct Row {
    const char* name;
    ConnectionPOP pop;
    std::optional<std::uint32_t> reachable;
    std::vector<Report> reports;
    int sqm;
    std::string accessProcedure;
    std::string locationID;
  };
  // POP fields here are an ID, the access type (0x10 in rows named wireless, 0x08 in wired ones),
  // the access procedure, and the login string the test plug-in acts on. A bare OK is recorded as
  // OK.1. A procedure naming no usable plug-in fails with error 8 and records neither procedure
  // nor location. The network rows keep the procedure, so it is recorded before the wait fails.
  const Row rows[] = {
      {"wireless login",
       {nullptr, "B1", 0x10, "OK.1", "jo"},
       kReachabilityReachable,
       connectedAndBack,
       0,
       "OK.1",
       "loc-jo-wireless"},
      {"wired login",
       {nullptr, "B2", 0x08, "OK", "jo"},
       kReachabilityReachable,
       connectedAndBack,
       0,
       "OK.1",
       "loc-jo-wired"},
      {"already logged in: an alert, and connected all the same",
       {nullptr, "B12", 0x10, "OK", "open"},
       kReachabilityReachable,
       {{"handover", 0},
        {"status", kConnectionConnecting},
        {"error", kConnectionAuthenticatedErr},
        {"status", kConnectionConnected},
        {"status", kConnectionDisconnecting},
        {"status", kConnectionIdle}},
       300,
       "OK.1",
       "loc-open-wireless"},
      {"the logout fails",
       {nullptr, "B10", 0x10, "OK", "badlogout"},
       kReachabilityReachable,
       {{"handover", 0},
        {"status", kConnectionConnecting},
        {"status", kConnectionConnected},
        {"status", kConnectionDisconnecting},
        {"error", kConnectionTerminationErr},
        {"status", kConnectionIdle}},
       300,
       "OK.1",
       "loc-badlogout-wireless"},
      {"the gateway ends the session on a tick",
       {nullptr, "B11", 0x10, "OK", "drop"},
       kReachabilityReachable,
       {{"handover", 0},
        {"status", kConnectionConnecting},
        {"status", kConnectionConnected},
        {"error", kConnectionNetworkErr},
        {"status", kConnectionDisconnecting},
        {"status", kConnectionIdle}},
       0,
       "OK.1",
       "loc-drop-wireless"},
      {"login refused",
       {nullptr, "B3", 0x10, "OK", "refused"},
       kReachabilityReachable,
       failed(4),
       300,
       "OK.1",
       "loc-refused-wireless"},
      {"no access procedure", {nullptr, "B4", 0x10, "", "jo"}, kReachabilityReachable, failed(8), 503, "", ""},
      {"a one-character access procedure",
       {nullptr, "B5", 0x10, "O", "jo"},
       kReachabilityReachable,
       failed(8),
       503,
       "",
       ""},
      {"a plug-in without the factory",
       {nullptr, "B6", 0x10, "NF", "jo"},
       kReachabilityReachable,
       failed(8),
       503,
       "",
       ""},
      {"no such plug-in", {nullptr, "B7", 0x10, "ZZ.3", "jo"}, kReachabilityReachable, failed(8), 503, "", ""},
      {"the wireless network never comes up",
       {nullptr, "B8", 0x10, "OK", "jo"},
       std::nullopt,
       failed(9),
       502,
       "OK.1",
       ""},
      {"the wired network never comes up", {nullptr, "B9", 0x08, "OK", "jo"}, std::nullopt, failed(9), 501, "OK.1", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh record with the row's own access type and a fresh recorder, so no procedure,
    // location or SQM code carries into the next row. mSqm must be replaced before run() copies it
    // into the settings.
    SqmRecord::newRecordWithAttempt(SqmAttempt{}, row.pop.accessType, "")->releaseSharedLock();
    mSqm = std::make_shared<SqmRecorder>();
    EXPECT_EQ(run(row.pop, row.reachable), row.reports);
    EXPECT_EQ(mSqm->error(), row.sqm);
    auto record = SqmRecord::sharedRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->accessProcedure(), row.accessProcedure);
    EXPECT_EQ(record->locationID(), row.locationID);
    // Released before the next row creates its record.
    record->releaseSharedLock(false);
  }
  // Read once after all rows. The missing plug-in is logged with its procedure and POP, the
  // refused row logs login result 4, and the password pw never appears.
  const std::string log = ConnectionLog::connectionLog()->getLogContents().value_or("");
  EXPECT_NE(log.find("No authenticator for access procedure 'ZZ.3' of POP B7."), std::string::npos) << log;
  EXPECT_NE(log.find("Web login result: 4."), std::string::npos) << log;
  EXPECT_EQ(log.find("pw"), std::string::npos) << log;
}

// A cancel from the controller's thread ends a network wait that would last a minute: the attempt ends as a
// disconnect during a login (error 10, SQM -103), never as the network error the wait would have given.
TEST_F(AuthenticatedConnectionTest, ACancelEndsTheNetworkWaitAsAnAbortedLogin) {
  Attempt attempt;
  ConnectionSettings settings = Attempt::quietSettings();
  // A network that never comes up, polled every 5 s for up to 60 s, so only the cancel can end
  // this attempt quickly.
  settings.reachability = std::make_shared<ScriptedReachability>(std::nullopt);
  settings.networkWaitSeconds = 60;
  settings.networkPollSeconds = 5;
  settings.pluginDir = ZAVRO_TEST_PLUGIN_DIR;
  settings.sqm = mSqm;
  // The connection gets the cancellation through the settings; the test keeps its own handle to
  // cancel from the loop's thread.
  settings.cancellation = Cancellation::create();
  auto cancellation = settings.cancellation;
  std::chrono::steady_clock::time_point cancelledAt;
  attempt.controller.onStatus = [&](std::int32_t status) {
    if (status == kConnectionConnecting) {
      // Fires 0.2 s after connecting begins, while the connection is still inside its network
      // wait.
      attempt.loop->scheduleTimer(0.2, false, [&](Timer&) {
        cancelledAt = std::chrono::steady_clock::now();
        cancellation->cancel();  // as the controller does, before its disconnect message
        attempt.controller.connection->disconnect();
      });
    }
  };
  attempt.start({nullptr, "B1", 0x10, "OK", "jo"}, ConnectionKinds::standard(), settings);
  EXPECT_EQ(attempt.runToIdle(), RunLoop::RunResult::Stopped);
  // Ten seconds is far below the 60-second wait, so the cancel ended it, not the deadline.
  EXPECT_LT(secondsSince(cancelledAt), 10.0);
  // Unlike failed(), disconnecting comes before the error here.
  EXPECT_EQ(attempt.controller.reports, (std::vector<Report>{{"handover", 0},
                                                             {"status", kConnectionConnecting},
                                                             {"status", kConnectionDisconnecting},
                                                             {"error", kConnectionAbortedErr},
                                                             {"status", kConnectionIdle}}));
  EXPECT_EQ(mSqm->error(), -103);
}

TEST_F(AuthenticatedConnectionTest, IsTheBroadbandKindOfThisBuild) {
  // The standard kinds make both access types used in the rows, 0x10 and 0x08, as
  // AuthenticatedConnection.
  EXPECT_NE(std::dynamic_pointer_cast<AuthenticatedConnection>(
                ConnectionKinds::standard().make(0x10, Attempt::quietSettings())),
            nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<AuthenticatedConnection>(
                ConnectionKinds::standard().make(0x08, Attempt::quietSettings())),
            nullptr);
}

}  // namespace
}  // namespace zavro::test
