// The dial-up connection over a scripted PPP service: argument scan, start options, statuses, speed, causes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "ConnectionHarness.h"
#include "engine/PPPConnection2.h"
#include "platform/PppFiles.h"
#include "runtime/LogFile.h"
#include "sqm/SqmRecord.h"
#include "support/RunTool.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

namespace zavro::test {
namespace {

PppEvent status(int value) {
  PppEvent event;
  event.kind = PppEvent::Kind::Status;
  event.status = value;
  return event;
}

// Unlike the status helper, this fills the exit meaning from pppdExitMeaning, so the event looks
// like one the service reports for a real pppd exit code.
PppEvent exited(int code, const std::string& cause) {
  PppEvent event;
  event.kind = PppEvent::Kind::Exited;
  event.exit.status = code;
  event.exit.meaning = pppdExitMeaning(code);
  event.exit.cause = cause;
  return event;
}

class PPPConnection2Test : public ::testing::Test {
 protected:
  // A fresh SQM record for access 0x4 is made and its shared lock released at once, so lastError()
  // can later take the shared record.
  void SetUp() override { SqmRecord::newRecordWithAttempt(SqmAttempt{}, 0x4, "")->releaseSharedLock(); }

  // One attempt on its thread with the scripted service; the controller disconnects when `disconnectOn` is
  // reported (never when it is kConnectionIdle).
  std::vector<Report> run(ScriptedPppService::Script script, std::int32_t disconnectOn, double disconnectAfter = 0) {
    // Kept in the fixture so a test can read service->record() after the run.
    service = std::make_shared<ScriptedPppService>(std::move(script));
    return runOn(service, disconnectOn, disconnectAfter);
  }
  std::vector<Report> runOn(std::shared_ptr<PppService> pppService, std::int32_t disconnectOn,
                            double disconnectAfter = 0) {
    const auto started = std::chrono::steady_clock::now();
    Attempt attempt;
    // The account, password and phone values here are what the start options later carry, as
    // ALinkThatComesUpAndIsDisconnected checks in record.starts.
    attempt.controller.netconfigArgs = {"-dhcp",   "yes",           "-connection", "ppp",        "-ppp-account",
                                        "jo@corp", "-ppp-password", "pw",          "-ppp-phone", "5550134"};
    // Holds the disconnect timer so it can be invalidated after the run and cannot fire into a
    // finished attempt.
    std::shared_ptr<Timer> later;
    attempt.controller.onStatus = [&](std::int32_t s) {
      if (s == kConnectionConnected) {
        connectedInfo = attempt.controller.lastInfo;
      }
      // Excluding idle makes kConnectionIdle mean "nobody disconnects"; the disconnect goes
      // through a timer on the attempt's loop, after disconnectAfter seconds, rather than inside
      // the status callback.
      if (s == disconnectOn && s != kConnectionIdle) {
        later = attempt.loop->scheduleTimer(disconnectAfter, false, [&](Timer&) {
          // The connection may already be gone when the timer fires.
          if (attempt.controller.connection) {
            attempt.controller.connection->disconnect();
          }
        });
      }
    };
    ConnectionSettings settings = Attempt::quietSettings();
    settings.pppService = std::move(pppService);
    settings.sqm = sqm;
    // Standard kinds are used, so the dial-up kind is the one IsTheDialUpKindOfThisBuild checks is
    // PPPConnection2.
    attempt.start({nullptr, "D1", 0x4, "", "jo@corp"}, ConnectionKinds::standard(), settings);
    // The attempt must end by itself or by the scheduled disconnect; a run that stopped another
    // way fails here.
    EXPECT_EQ(attempt.runToIdle(), RunLoop::RunResult::Stopped);
    if (later) {
      later->invalidate();
    }
    // Captured after the run so tests can compare the final info, error detail and elapsed time
    // with what was seen at connected.
    finalInfo = attempt.controller.lastInfo;
    errorDetail = attempt.controller.errorDetail;
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return attempt.controller.reports;
  }

  // An empty string stands for a missing log, so find() in the tests then reports npos.
  static std::string log() { return ConnectionLog::connectionLog()->getLogContents().value_or(""); }
  static std::string lastError() {
    auto record = SqmRecord::sharedRecord();
    std::string value = record->stringForKey("LastError");
    // The shared record's lock taken by sharedRecord() is released here, passing false.
    record->releaseSharedLock(false);
    return value;
  }

  TestEnvironment mEnvironment;
  std::shared_ptr<ScriptedPppService> service;
  UserInfo connectedInfo;
  std::shared_ptr<SqmRecorder> sqm = std::make_shared<SqmRecorder>();
  UserInfo finalInfo;
  std::string errorDetail;  // the detail of the attempt's last error
  double elapsed = 0;       // seconds the attempt took
};

TEST_F(PPPConnection2Test, TheArgumentScanTakesEachNameWithItsValue) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string phone, user, password, tscript;
  };
  const Row rows[] = {
      {"every dial-up value",
       {"-dhcp", "yes", "-connection", "ppp", "-ppp-device", "Modem Port", "-ppp-account", "jo@corp", "-ppp-password",
        "pw", "-ppp-term-script", "/cfg/Mac_login", "-ppp-wait-to-dial", "no", "-ppp-phone", "9,5550134"},
       "9,5550134",
       "jo@corp",
       "pw",
       "/cfg/Mac_login"},
      {"a trailing name without its value is ignored", {"-ppp-account", "jo", "-ppp-phone"}, "", "jo", "", ""},
      {"a name's value is taken even when it looks like a name", {"-dhcp", "-ppp-phone", "5550134"}, "", "", "", ""},
      {"stray words are skipped one at a time", {"stray", "-ppp-phone", "5550134"}, "5550134", "", "", ""},
      {"a name counts by its ending", {"--x-ppp-account", "ann"}, "", "ann", "", ""},
      {"nothing", {}, "", "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PPPConnection2 connection(Attempt::quietSettings());
    connection.setNetconfigArgs(row.args);
    // The argument list is kept exactly as given, whatever the scan took from it.
    EXPECT_EQ(connection.netconfigArgs(), row.args);
    EXPECT_EQ(connection.phone(), row.phone);
    EXPECT_EQ(connection.user(), row.user);
    EXPECT_EQ(connection.password(), row.password);
    EXPECT_EQ(connection.tscript(), row.tscript);
  }
}

TEST_F(PPPConnection2Test, StartOptionsCarryOnlyWhatTheArgumentsGave) {
  PPPConnection2 connection(Attempt::quietSettings());
  connection.setNetconfigArgs({"-ppp-account", "jo", "-ppp-password", "-", "-ppp-phone", "5550134"});
  PppStartOptions options = connection.startOptions();
  // Verbose logging is on even though no argument asked for it.
  EXPECT_TRUE(options.verboseLogging);
  EXPECT_EQ(options.authName, "jo");
  EXPECT_EQ(options.remoteAddress, "5550134");
  EXPECT_FALSE(options.authPassword);    // "-": netconfig read it from its standard input
  EXPECT_FALSE(options.terminalScript);  // no terminal script: no script option at all

  // A second call replaces the earlier arguments; the password and script come only from this
  // list.
  connection.setNetconfigArgs({"-ppp-password", "pw", "-ppp-term-script", "/cfg/Mac_login"});
  options = connection.startOptions();
  EXPECT_EQ(options.authPassword, "pw");
  EXPECT_EQ(options.terminalScript, "/cfg/Mac_login");
}

TEST_F(PPPConnection2Test, ALinkThatComesUpAndIsDisconnected) {
  ScriptedPppService::Script script;
  // Each script entry pairs a delay in seconds with the event the scripted service reports.
  script.onStart = {{0.05, status(kPppStatusConnecting)}, {0.1, status(kPppStatusConnected)}};
  script.speed = "52000";
  auto reports = run(script, kConnectionConnected);
  EXPECT_EQ(reports, (std::vector<Report>{{"handover", 0},
                                          {"status", kConnectionConnecting},
                                          {"status", kConnectionConnected},
                                          {"status", kConnectionDisconnecting},
                                          {"status", kConnectionIdle}}));
  // The speed is known by the connected report here, so it rides in the info captured at that
  // moment.
  EXPECT_EQ(connectedInfo.string("ConnectionSpeed"), "52000");
  auto record = service->record();
  ASSERT_EQ(record.starts.size(), 1u);
  EXPECT_EQ(record.starts[0].authName, "jo@corp");
  EXPECT_EQ(record.starts[0].authPassword, "pw");
  EXPECT_EQ(record.starts[0].remoteAddress, "5550134");
  // One stop, made by the disconnect from the status callback.
  EXPECT_EQ(record.stops, std::vector<bool>{true});  // a forced stop
  EXPECT_GE(record.unschedules, 1);
  const std::string text = log();
  const auto connected = text.find("PPP: Modem connected");
  const auto disconnecting = text.find("PPP: Disconnecting...");
  EXPECT_NE(connected, std::string::npos) << text;
  EXPECT_NE(disconnecting, std::string::npos) << text;
  // The connected line must come before the disconnecting line.
  EXPECT_LT(connected, disconnecting);
}

TEST_F(PPPConnection2Test, ASpeedFoundAfterTheConnectedReportIsNotSentAgain) {
  ScriptedPppService::Script script;
  script.onStart = {{0.05, status(kPppStatusConnecting)}, {0.05, status(kPppStatusConnected)}};
  script.speed = "52000";
  // The speed appears 0.4 s after start and the disconnect comes 0.8 s after connected, so the
  // connected report goes out without it.
  script.speedAfterSeconds = 0.4;
  auto reports = run(script, kConnectionConnected, 0.8);
  // The speed found later adds no report of its own: the sequence matches the plain link's.
  EXPECT_EQ(reports, (std::vector<Report>{{"handover", 0},
                                          {"status", kConnectionConnecting},
                                          {"status", kConnectionConnected},
                                          {"status", kConnectionDisconnecting},
                                          {"status", kConnectionIdle}}));
  EXPECT_FALSE(connectedInfo.contains("ConnectionSpeed"));
  // Found meanwhile, it only rides along with the later reports.
  EXPECT_EQ(finalInfo.string("ConnectionSpeed"), "52000");
}

TEST_F(PPPConnection2Test, AFailedCallEndsTheAttemptWithItsCauseLogged) {
  ScriptedPppService::Script script;
  script.onStart = {
      {0.05, status(kPppStatusConnecting)}, {0.1, exited(8, "BUSY")}, {0, status(kPppStatusDisconnected)}};
  auto reports = run(script, kConnectionIdle);
  EXPECT_EQ(reports,
            (std::vector<Report>{{"handover", 0}, {"status", kConnectionConnecting}, {"status", kConnectionIdle}}));
  EXPECT_NE(log().find("PPP: The call failed: BUSY"), std::string::npos) << log();
  // The exit cause is stored as LastError in the shared SQM record.
  EXPECT_EQ(lastError(), "BUSY");
  EXPECT_EQ(sqm->error(), 0);  // the controller's redial rules decide what the attempt logs
}

TEST_F(PPPConnection2Test, WithoutALinkTheAttemptFailsAtOnceWithTheReason) {
  struct Row {
    const char* name;
    ScriptedPppService::Script script;
    std::string why;
  };
  // Three ways the link cannot start: no service, the link cannot be created, or it refuses to
  // start.
  ScriptedPppService::Script noService;
  noService.hasService = false;
  ScriptedPppService::Script noLink;
  noLink.createFails = true;
  ScriptedPppService::Script noStart;
  noStart.startFails = true;
  const Row rows[] = {
      {"no service", noService, "no dial-up service is set up"},
      {"no link", noLink, "the dial-up link for scripted cannot be made"},
      {"pppd does not start", noStart, "the scripted link refuses to start"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Nobody disconnects: the attempt must end by itself, with the reason for the controller's alert.
    auto reports = run(row.script, kConnectionIdle);
    EXPECT_EQ(reports,
              (std::vector<Report>{{"handover", 0}, {"error", kConnectionModemErr}, {"status", kConnectionIdle}}));
    EXPECT_NE(log().find("PPP: Cannot start the dial-up link: " + row.why), std::string::npos) << log();
    EXPECT_NE(errorDetail.find(row.why), std::string::npos) << errorDetail;
    // The link never started, so it is never stopped; service was set by run() for this row.
    EXPECT_TRUE(service->record().stops.empty());
  }
}

// The same through the Linux service, with the fake pppd ending as pppd does when the link cannot start.
TEST_F(PPPConnection2Test, APppdThatCannotStartTheLinkFailsTheAttemptWithItsReason) {
  TempDir dir;
  PppFiles files(dir.path() + "/ppp");
  // A directory in the device's place gives the fake pppd a path it cannot open as a modem.
  const std::string notADevice = dir.path() + "/modem";  // a directory: pppd cannot open it
  ASSERT_EQ(::mkdir(notADevice.c_str(), 0700), 0);
  PppSettings settings;
  settings.port = notADevice;
  settings.device = notADevice;
  settings.phone = "5550134";
  ASSERT_TRUE(files.write(settings));
  struct Row {
    const char* name;
    std::string program;
    const char* fakeBehaviour;
    std::string why;
  };
  // The first row names a program that does not exist; the other two run the test helper, whose
  // behaviour is chosen by ZAVRO_FAKE_PPPD.
  const Row rows[] = {
      {"pppd missing", dir.path() + "/no/pppd", "", "pppd is not installed"},
      {"no kernel PPP", testHelperProgram("fake-pppd"), "no-kernel", "the kernel does not support PPP"},
      {"modem device not opened", testHelperProgram("fake-pppd"), "", "Failed to open " + notADevice},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ::setenv("ZAVRO_FAKE_PPPD", row.fakeBehaviour, 1);
    // The variable is set only for this run and removed right after, so the next row starts
    // without it.
    auto reports = runOn(PppService::linuxService(files.folder(), row.program, 2.0), kConnectionIdle);
    ::unsetenv("ZAVRO_FAKE_PPPD");
    // The whole report list is not matched here: the checks require idle last, exactly one modem
    // error and no connected report.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), (Report{"status", kConnectionIdle}));
    EXPECT_EQ(std::count(reports.begin(), reports.end(), Report{"error", kConnectionModemErr}), 1);
    EXPECT_EQ(std::count(reports.begin(), reports.end(), Report{"status", kConnectionConnected}), 0);
    EXPECT_NE(errorDetail.find(row.why), std::string::npos) << errorDetail;
    // Five seconds bounds the attempt, so a failed start must end it without waiting for a dial
    // timeout.
    EXPECT_LT(elapsed, 5.0) << "no waiting for a dial timeout";
  }
}

TEST_F(PPPConnection2Test, IsTheDialUpKindOfThisBuild) {
  // Each of these three access values gets a PPPConnection2 from the standard kinds under the
  // default configuration.
  for (std::uint32_t access : {0x4u, 0x1u, 0x100u}) {
    EXPECT_NE(
        std::dynamic_pointer_cast<PPPConnection2>(ConnectionKinds::standard().make(access, Attempt::quietSettings())),
        nullptr)
        << access;
  }
}

}  // namespace
}  // namespace zavro::test
