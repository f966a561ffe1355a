// The connect controller with real connection threads, scripted connections and the simulated netconfig.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ControllerFixture.h"
#include "common/AccessType.h"
#include "engine/AdminActions.h"
#include "platform/Launcher.h"
#include "support/LoopTicker.h"

namespace zavro {
namespace {

using test::Behaviour;
using test::ControllerTest;

using Clock = std::chrono::steady_clock;

// Runs the connect controller through whole connect requests on a run loop, with a scripted
// connection that follows a plan of behaviours and a simulated netconfig whose exit statuses each
// test sets. A test makes a controller for a list of POP IDs and an access type, calls connect(),
// turns the loop with runToRest() or runUntil(), then checks which POPs were dialed, the log
// lines, notifications, alerts, view events and the error codes in the recorder.
// ControllerActionsTest adds administrator actions read from config.ini and a timeline of
// notifications and view events stamped with seconds since a start point, so tests can check both
// order and elapsed time.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The controller with the administrator's actions of config.ini observing its notifications, and a record of
// what happened when: notifications, window events, and "after" once the recorder action named so has run.
class ControllerActionsTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    // A bin directory in the test root holds the two action programs.
    bin = env.root().mkdir("bin");
    after = bin + "/after";
    // The recorder is reached through a link named "after"; mark takes the appearance of
    // bin/calls.log as the sign that it has run.
    std::filesystem::create_symlink(std::string(ZAVRO_TEST_BIN_DIR) + "/argv_recorder", after);
    // Writes its pid, then sleeps long enough that only a cancel ends the wait for it.
    sleeper = bin + "/sleeper";
    // exec keeps the shell's pid, so the pid written is that of the sleep itself, which a kill
    // then ends.
    std::ofstream(sleeper) << "#!/bin/sh\necho $$ > '" << pidFile() << "'\nexec sleep 30\n";
    ::chmod(sleeper.c_str(), 0755);
    // The tests find notification names in the timeline only through this observer.
    center->addObserver(
        &timeline, [this](const Notification& n) { mark(n.name); }, "", nullptr);
    // View events go into the same timeline, so their order against notifications can be checked.
    view.onEvent = [this](const std::string& e) { mark(e); };
  }
  void TearDown() override {
    // sleeperPid reads 0 when no pid was written, so only a started sleeper is killed; it sleeps
    // 30 seconds and would otherwise outlive a failed test.
    if (const pid_t pid = sleeperPid(); pid > 0) {
      ::kill(pid, SIGKILL);
    }
    actions.reset();
    ControllerTest::TearDown();
  }

  // config.ini with these Action lines (the process's configuration is read again).
  void actionLines(const std::vector<std::string>& lines) {
    // The previous row's actions are released before the new ones are built from the rewritten
    // file.
    actions.reset();
    std::string ini = "[Actions]\n";
    for (size_t i = 0; i < lines.size(); ++i) {
      // Lines are numbered Action0, Action1 and so on, in the order given.
      ini += "Action" + std::to_string(i) + "=" + lines[i] + "\n";
    }
    env.writeConfig("config.ini", ini);
    env.apply();
    // The user's name and domain are set again after the configuration has been reapplied.
    UserPrefs::userPrefs()->setUserName("jo", "secret");
    UserPrefs::userPrefs()->setDomain("corp");
    AdminActions::Sources sources;
    sources.center = center;
    sources.launcher = SimulatedLauncher::withBrowser();
    actions = std::make_shared<AdminActions>(sources);
    // Each row starts with an empty timeline, no calls.log and no pid file, and with time counted
    // from here.
    timeline.clear();
    times.clear();
    std::filesystem::remove(bin + "/calls.log");
    std::filesystem::remove(pidFile());
    start = Clock::now();
  }

  void mark(const std::string& what) {
    // "after" is inserted once, just ahead of the first event seen after calls.log exists, with
    // that event's time; its place is only as fine as the events around it.
    if (std::find(timeline.begin(), timeline.end(), "after") == timeline.end() &&
        std::filesystem::exists(bin + "/calls.log")) {
      timeline.push_back("after");
      times.push_back(secondsSince(start));
    }
    timeline.push_back(what);
    times.push_back(secondsSince(start));
  }
  // Where `what` first appears at or after `from`; -1 when it does not.
  int find(const std::string& what, int from = 0) const {
    // A negative start counts as 0, so find(next, find(notification)) searches from the beginning
    // when the notification is missing.
    for (size_t i = static_cast<size_t>(std::max(from, 0)); i < timeline.size(); ++i) {
      if (timeline[i] == what) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  std::string pidFile() const { return env.root().file("sleeper.pid"); }
  // atoi gives 0 for a missing or empty file, so 0 means no sleeper has started yet.
  pid_t sleeperPid() const { return static_cast<pid_t>(std::atoi(test::readFile(pidFile()).c_str())); }

  std::string bin, after, sleeper;
  // Built anew by actionLines for each row; reset in TearDown.
  std::shared_ptr<AdminActions> actions;
  std::vector<std::string> timeline;
  // Seconds since start for each timeline entry, at the same index.
  std::vector<double> times;
  Clock::time_point start = Clock::now();
};

// The sequencing lines the controller logs; logLines keeps only these when they are passed to it.
const std::vector<std::string> kSequenceLines = {
    "Connect button clicked.", "Switching network location.",     "Redialing POP",
    "Dialing next POP",        "No more POPs to dial, giving up", "Unable to switch network location."};

TEST_F(ControllerTest, AFailingModemPOPIsDialedOnceAndRedialedTwiceThenGivenUp) {
  // Every connection made fails.
  script->plan = {Behaviour{Behaviour::Fail}};
  auto& c = make({kModemA}, kAccessModem);
  c.connect();
  ASSERT_TRUE(runToRest());

  EXPECT_EQ(script->pops(), (std::vector<std::string>{kModemA, kModemA, kModemA}));
  // Each attempt switches the network location before it dials; redials are logged as such, and
  // giving up comes once at the end.
  EXPECT_EQ(logLines(kSequenceLines),
            (std::vector<std::string>{"Connect button clicked.", "Switching network location.", "Redialing POP",
                                      "Switching network location.", "Redialing POP", "Switching network location.",
                                      "No more POPs to dial, giving up"}));
  const auto n = names();
  std::vector<std::string> dialNotes;
  for (const auto& name : n) {
    // Only these three names are kept, so other notifications posted along the way do not disturb
    // the sequence.
    if (name == ZavroPreConnectNotification || name == ZavroPreDialNotification || name == ZavroErrorNotification) {
      dialNotes.push_back(name);
    }
  }
  EXPECT_EQ(dialNotes,
            (std::vector<std::string>{ZavroPreConnectNotification, ZavroPreDialNotification, ZavroPreDialNotification,
                                      ZavroPreDialNotification, ZavroErrorNotification}));
  EXPECT_EQ(n.back(), ZavroErrorNotification);
  // After giving up the recorder holds 678.
  EXPECT_EQ(sqmError(), 678);
  ASSERT_EQ(view.alerts.size(), 1u);
  EXPECT_EQ(view.alerts[0].title, "Dialing timed out.");
  EXPECT_EQ(view.alerts[0].message, "Unable to connect to the specified numbers.");
  EXPECT_EQ(view.alerts[0].defaultButton, "OK");
  EXPECT_FALSE(view.small);
  EXPECT_EQ(view.last("expand"), "expand");

  // Three dials and a restore after each; the password travelled on standard input only.
  auto dials = dialRuns();
  ASSERT_EQ(dials.size(), 3u);
  EXPECT_EQ(netconfigRuns().size(), 6u);
  for (const auto& run : dials) {
    // The password goes to netconfig on standard input and never appears among its arguments.
    EXPECT_TRUE(run.passwordFromStdin);
    EXPECT_EQ(std::count(run.args.begin(), run.args.end(), "secret"), 0);
    auto phone = std::find(run.args.begin(), run.args.end(), "-ppp-phone");
    ASSERT_NE(phone, run.args.end());
    EXPECT_FALSE((phone + 1)->empty());
  }
  // The connection itself was handed the arguments as they were made, password included.
  ASSERT_EQ(script->netconfigArgs.size(), 3u);
  EXPECT_EQ(std::count(script->netconfigArgs[0].begin(), script->netconfigArgs[0].end(), "secret"), 1);
}

TEST_F(ControllerTest, TwoSelectedPOPsGetTheSameAttemptsEachWithDialingNextPOPBetween) {
  script->plan = {Behaviour{Behaviour::Fail}};
  auto& c = make({kModemA, kModemB}, kAccessModem);
  c.connect();
  ASSERT_TRUE(runToRest());
  // Each POP gets one dial and two redials before the next is tried.
  EXPECT_EQ(script->pops(), (std::vector<std::string>{kModemA, kModemA, kModemA, kModemB, kModemB, kModemB}));
  auto lines = logLines(kSequenceLines);
  // Two redials per POP make four "Redialing POP" lines, and one "Dialing next POP" line comes
  // between the two POPs.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Dialing next POP"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Redialing POP"), 4);
  EXPECT_EQ(lines.back(), "No more POPs to dial, giving up");
  EXPECT_EQ(count(ZavroPreDialNotification), 6);
  // The pre-connect notice comes once per request; pre-dial comes once per dial.
  EXPECT_EQ(count(ZavroPreConnectNotification), 1);
}

TEST_F(ControllerTest, NoRedialsWithSmartRedialTriesEachPOPOnceInOrder) {
  prefs->redials = 0;
  prefs->smart = true;
  script->plan = {Behaviour{Behaviour::Fail}};
  auto& c = make({kModemA, kModemB, kModemC}, kAccessModem);
  c.connect();
  ASSERT_TRUE(runToRest());
  // Smart redial moves on to the next POP instead of redialing, so three POPs give three dials and
  // two "Dialing next POP" lines.
  EXPECT_EQ(script->pops(), (std::vector<std::string>{kModemA, kModemB, kModemC}));
  EXPECT_EQ(logLines({"Dialing next POP", "Redialing POP"}),
            (std::vector<std::string>{"Dialing next POP", "Dialing next POP"}));
  EXPECT_EQ(sqmError(), 678);
}

TEST_F(ControllerTest, NoRedialsWithoutSmartRedialStopsAfterOneAttempt) {
  prefs->redials = 0;
  script->plan = {Behaviour{Behaviour::Fail}};
  auto& c = make({kModemA, kModemB}, kAccessModem);
  c.connect();
  // Without smart redial and with no redials, the request stops after the first POP without an
  // alert and leaves the view able to redial.
  ASSERT_TRUE(runUntil([&] { return script->made == 1 && c.status() == kConnectionIdle && view.canRedial; }));
  EXPECT_EQ(script->pops(), (std::vector<std::string>{kModemA}));
  EXPECT_TRUE(view.alerts.empty());
}

TEST_F(ControllerTest, ABroadbandFailureIsNeverRedialedAndLeavesTheUserTheChoice) {
  script->plan = {Behaviour{Behaviour::Fail}};
  auto& c = make({kWirelessA, kWirelessB}, kAccessWireless);
  c.connect();
  // Only the first broadband POP is tried; no error notice is posted, and the view stays small
  // with Dial Another and Cancel on offer.
  ASSERT_TRUE(runUntil([&] { return script->made == 1 && c.status() == kConnectionIdle && view.canRedial; }));
  EXPECT_EQ(script->pops(), (std::vector<std::string>{kWirelessA}));
  EXPECT_TRUE(view.small);
  EXPECT_TRUE(view.canDialAnother);
  EXPECT_TRUE(view.canCancel);
  EXPECT_EQ(count(ZavroErrorNotification), 0);

  // The status view's Dial Another button tries the next one.
  ASSERT_TRUE(c.dialAnother());
  ASSERT_TRUE(runUntil([&] { return script->made == 2 && c.status() == kConnectionIdle && view.canRedial; }));
  EXPECT_EQ(script->pops(), (std::vector<std::string>{kWirelessA, kWirelessB}));
  // After the last POP there is nothing more to dial, so dialAnother returns false.
  EXPECT_FALSE(c.dialAnother());
}

TEST_F(ControllerTest, CancelWhileConnectingEndsTheSequence) {
  // Hang keeps the connection connecting until something cancels it.
  script->plan = {Behaviour{Behaviour::Hang}};
  auto& c = make({kModemA, kModemB}, kAccessModem);
  view.onEvent = [&](const std::string& e) {
    // The view reports its status with a real ellipsis character, U+2026.
    if (e == "status Connecting\u2026") {
      c.disconnect(true, -103);  // the status view's Cancel button
    }
  };
  c.connect();
  ASSERT_TRUE(runToRest());
  EXPECT_EQ(script->made, 1);
  EXPECT_EQ(count(ZavroCancelNotification), 1);
  EXPECT_EQ(count(ZavroErrorNotification), 0);
  EXPECT_EQ(sqmError(), -103);
  EXPECT_EQ(sqmDisconnectCode(), 1);
  EXPECT_FALSE(view.small);
  EXPECT_TRUE(view.alerts.empty());
}

TEST_F(ControllerTest, ConnectWhileConnectingCancelsButTheRedialRulesStillApply) {
  prefs->redials = 1;
  // The first connection hangs until the second connect() cancels it; the one redial then meets
  // the plan's failing behaviour.
  script->plan = {Behaviour{Behaviour::Hang}, Behaviour{Behaviour::Fail}};
  auto& c = make({kModemA}, kAccessModem);
  bool pressed = false;
  view.onEvent = [&](const std::string& e) {
    if (e == "status Connecting\u2026" && !pressed) {
      pressed = true;
      c.connect();  // the button now means Disconnect
    }
  };
  c.connect();
  ASSERT_TRUE(runToRest());
  EXPECT_EQ(script->pops(), (std::vector<std::string>{kModemA, kModemA}));
  EXPECT_EQ(count(ZavroCancelNotification), 1);
  EXPECT_EQ(sqmError(), -103);  // the first error of the attempt wins over the give-up code
  // The second connect() is not logged as a new click and starts no new request.
  EXPECT_EQ(logLines({"Connect button clicked."}).size(), 1u);
  EXPECT_EQ(logLines({"No more POPs to dial, giving up"}).size(), 1u);
}

TEST_F(ControllerTest, TheDialTimeoutCancelsWithItsCodeAndThenRedials) {
  prefs->redials = 1;
  // A 0.3 second limit cancels the hanging dial; with one redial that happens twice, and the
  // request then gives up with 678 and one alert.
  dialTimeout = 0.3;
  script->plan = {Behaviour{Behaviour::Hang}};
  auto& c = make({kModemA}, kAccessModem);
  c.connect();
  ASSERT_TRUE(runToRest());
  EXPECT_EQ(script->made, 2);
  EXPECT_EQ(count(ZavroCancelNotification), 2);
  EXPECT_EQ(sqmError(), 678);
  EXPECT_EQ(view.alerts.size(), 1u);
}

TEST_F(ControllerTest, ADroppedLinkIsNotRedialed) {
  // The link comes up at 28800 and then drops.
  script->plan = {Behaviour{Behaviour::Drop, 0, "28800"}};
  auto& c = make({kModemA}, kAccessModem);
  c.connect();
  ASSERT_TRUE(runUntil([&] { return c.didConnectNow() && c.status() == kConnectionIdle && !c.isBetweenSteps(); }));
  // Give a wrong redial time to show itself.
  runUntil([] { return false; }, 0.3);
  EXPECT_EQ(script->made, 1);
  EXPECT_EQ(count(ZavroDisconnectNotification), 0);
  EXPECT_EQ(count(ZavroErrorNotification), 0);
  EXPECT_FALSE(view.small);
  EXPECT_TRUE(view.alerts.empty());
  // The last netconfig run restores the previous location and deletes the one made for the
  // connection.
  EXPECT_EQ(netconfigRuns().back().args,
            (std::vector<std::string>{"-restore-previous", "yes", "-delete-zavro", "yes"}));
}

TEST_F(ControllerTest, AFullAttemptPostsEveryNotificationInOrder) {
  script->plan = {Behaviour{Behaviour::Connect, 0, "28800"}};
  auto& c = make({kModemA}, kAccessModem);
  c.connect();
  ASSERT_TRUE(runUntil([&] { return count(ZavroPostConnectNotification) == 1; }));
  c.disconnect(true, -103);
  ASSERT_TRUE(runToRest());
  EXPECT_EQ(names(), (std::vector<std::string>{ZavroPreConnectNotification, ZavroPreDialNotification,
                                               ZavroModemNegotiatedNotification, ZavroPreTunnelNotification,
                                               ZavroTunnelNotification, ZavroPostConnectNotification,
                                               ZavroDisconnectNotification}));
  // The first notification, pre-connect, carries the POP, the access type and a non-empty dial
  // string.
  const auto& pre = notifications[0].userInfo;
  EXPECT_EQ(pre.object<POP>("pop"), pop(kModemA));
  EXPECT_EQ(pre.integer("accessType"), static_cast<std::int64_t>(kAccessModem));
  ASSERT_TRUE(pre.string("dialString"));
  EXPECT_FALSE(pre.string("dialString")->empty());
  // The third notification is modem-negotiated, carrying the speed given in the behaviour.
  EXPECT_EQ(notifications[2].userInfo.string("Baud Rate"), "28800");
  // Every notification names the controller as its object and carries the request's recorder.
  for (const auto& n : notifications) {
    EXPECT_EQ(n.object, &c);
    EXPECT_EQ(n.userInfo.object<SqmRecorder>(ZavroSqmRecorderKey), c.sqmRecorder());
  }
  EXPECT_EQ(logLines({"Connecting...", "Connected to POP", "Disconnecting...", "Connection has disconnected"}),
            (std::vector<std::string>{"Connecting...", "Connected to POP", "Disconnecting...",
                                      "Connection has disconnected"}));
  EXPECT_TRUE(view.has("status Connected"));
  EXPECT_TRUE(view.has("cancel Disconnect"));
  EXPECT_EQ(sqmDisconnectCode(), 1);
  // A user disconnect after the link was up ends with code 1 and no error.
  EXPECT_EQ(sqmError(), 0);  // a disconnect while connected is no error
}

TEST_F(ControllerTest, TheNextConnectRequestStartsWithNothingRecorded) {
  script->plan = {Behaviour{Behaviour::Hang}, Behaviour{Behaviour::Connect, 0, "28800"}};
  prefs->redials = 0;
  auto& c = make({kModemA}, kAccessModem);
  view.onEvent = [&](const std::string& e) {
    if (e == "status Connecting\u2026") {
      c.disconnect(true, -103);
    }
  };
  c.connect();
  ASSERT_TRUE(runToRest());
  // Kept to show that the next request gets a recorder of its own and leaves this one's -103
  // alone.
  const auto cancelled = c.sqmRecorder();
  EXPECT_EQ(cancelled->error(), -103);

  view.onEvent = nullptr;
  notifications.clear();
  c.connect();
  ASSERT_TRUE(runUntil([&] { return count(ZavroPostConnectNotification) == 1; }));
  EXPECT_NE(c.sqmRecorder(), cancelled);
  EXPECT_EQ(sqmError(), 0);
  // Once connected, and before any disconnect, the new recorder holds disconnect code 100.
  EXPECT_EQ(sqmDisconnectCode(), 100);
  c.disconnect(true, -103);
  ASSERT_TRUE(runToRest());
  EXPECT_EQ(sqmError(), 0);
  EXPECT_EQ(cancelled->error(), -103);
}

TEST_F(ControllerTest, TheTunnelStepWaitsForThePhonebookUpdate) {
  // Holds the completion instead of calling it, so the test decides when the update ends and can
  // see the tunnel step wait for it.
  struct LaterUpdate : SelfUpdate {
    std::function<void(bool)> done;
    std::shared_ptr<SqmRecorder> sqm;
    int started = 0;
    void startUpdate(bool, const std::shared_ptr<SqmRecorder>& recorder, std::function<void(bool)> d) override {
      ++started;
      sqm = recorder;
      done = std::move(d);
    }
  };
  auto update = std::make_shared<LaterUpdate>();
  prefs->update = true;
  // An empty speed, which the modem-negotiated notice then reports as an empty string.
  script->plan = {Behaviour{Behaviour::Connect, 0, ""}};
  auto& c = make({kModemA}, kAccessModem);
  c.setSelfUpdate(update);
  c.connect();
  ASSERT_TRUE(runUntil([&] { return count(ZavroPreTunnelNotification) == 1; }));
  runUntil([] { return false; }, 0.2);
  EXPECT_EQ(update->started, 1);
  EXPECT_EQ(update->sqm, c.sqmRecorder());  // the update's failures count for this connect request
  EXPECT_EQ(count(ZavroTunnelNotification), 0);
  EXPECT_EQ(notifications[2].userInfo.string("Baud Rate"), "");  // no speed reported
  // The post-connect notice is already there when done() returns, without the loop being turned.
  update->done(true);
  EXPECT_EQ(names().back(), ZavroPostConnectNotification);
  EXPECT_TRUE(view.alerts.empty());  // not asked for by the user: no result shown

  // An update from the menu while connected shows its result but never repeats the post-connect step.
  c.beginSelfUpdate(true);
  ASSERT_EQ(update->started, 2);
  update->done(true);
  EXPECT_EQ(view.alerts.size(), 1u);
  EXPECT_EQ(count(ZavroTunnelNotification), 1);
  EXPECT_EQ(count(ZavroPostConnectNotification), 1);
  c.disconnect(true, -103);
  ASSERT_TRUE(runToRest());
}

TEST_F(ControllerTest, ABroadbandListGivesNoDialStringKey) {
  script->plan = {Behaviour{Behaviour::Fail}};
  auto& c = make({kWirelessA}, kAccessWireless);
  c.connect();
  ASSERT_TRUE(runToRest());
  ASSERT_FALSE(notifications.empty());
  EXPECT_EQ(notifications[0].name, ZavroPreConnectNotification);
  EXPECT_FALSE(notifications[0].userInfo.contains("dialString"));
  EXPECT_EQ(notifications[0].userInfo.integer("accessType"), static_cast<std::int64_t>(kAccessWireless));
  auto dials = dialRuns();
  ASSERT_EQ(dials.size(), 1u);
  EXPECT_EQ(std::count(dials[0].args.begin(), dials[0].args.end(), "-ppp-phone"), 0);
}

TEST_F(ControllerTest, ErrorsFollowTheirTable) {
  struct Case {
    std::int32_t code;
    const char* logLine;  // null: none
    const char* title;    // null: no alert
    bool errorNotification;
    std::int32_t sqm;
  };
  const Case cases[] = {
      {1, "Unknown error.", "An unknown error occurred while attempting to connect.", true, 651},
      {2, "Modem error.", "An error occurred while using the modem.", true, 651},
      {3, "HTP error during connection.", "An error occurred while contacting the server.", true, 300},
      {4, "Authentication error during connection", "An error occurred while authenticating with the server.", true,
       14},
      {5, "User already authenticated with server.", "You are already connected with the server.", false, 0},
      {6, "Unknown error during disconnect", "An error occurred while terminating your connection.", true, 505},
      {7, "Unknown error", "An unknown error occurred while attempting to connect.", true, -103},
      {8, "Protocol error during connection", "An error occurred while authenticating with the server.", true, 503},
      {9, "Network error", "An error occurred while connecting to the network.", true, 300},
      {10, "Connection aborted", nullptr, false, 0},
      {42, "Unknown error", "An unknown error occurred while attempting to connect.", true, -103},
  };
  ConnectController* c = nullptr;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.code);
    // Each row gets a fresh controller and clears its notices and alerts, so every count below
    // belongs to that row alone.
    c = &make({kModemA}, kAccessModem);  // each error in an attempt of its own
    notifications.clear();
    view.alerts.clear();
    // The controller is put in the connecting state first, so the error is handled as one that
    // occurs during an attempt.
    c->setConnectionStatus(kConnectionConnecting, {});
    const auto before = logLines().size();
    c->displayError(row.code, "");
    auto lines = logLines();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back(), row.logLine);
    if (row.title) {
      ASSERT_EQ(view.alerts.size(), 1u);
      EXPECT_EQ(view.alerts[0].title, row.title);
      EXPECT_EQ(view.alerts[0].style, Alert::Style::Critical);
    } else {
      EXPECT_TRUE(view.alerts.empty());
    }
    EXPECT_EQ(count(ZavroErrorNotification), row.errorNotification ? 1 : 0);
    // An error notice and a cancel notice come together or not at all: rows 5 and 10 post neither.
    EXPECT_EQ(count(ZavroCancelNotification), row.errorNotification ? 1 : 0);
    EXPECT_EQ(sqmError(), row.sqm);
  }
  // Leaves the last controller idle.
  c->setConnectionStatus(kConnectionIdle, {});
}

TEST_F(ControllerTest, AlreadyAuthenticatedKeepsTheConnection) {
  // The authentication error is raised while connecting, yet the connection is kept up afterwards
  // without an error or cancel notice.
  script->plan = {Behaviour{Behaviour::Error, kConnectionAuthenticatedErr}};
  auto& c = make({kWirelessA}, kAccessWireless);
  c.connect();
  ASSERT_TRUE(runUntil([&] { return !view.alerts.empty(); }));
  runUntil([] { return false; }, 0.3);
  EXPECT_EQ(c.status(), kConnectionConnected);
  EXPECT_EQ(count(ZavroErrorNotification), 0);
  EXPECT_EQ(count(ZavroCancelNotification), 0);
  c.disconnect(true, -103);
  ASSERT_TRUE(runToRest());
}

TEST_F(ControllerTest, QuitWhileConnectedAsksAndOnTerminateDisconnectsThenTerminates) {
  script->plan = {Behaviour{Behaviour::Connect, 0, "33600"}};
  auto& c = make({kModemA}, kAccessModem);
  // When idle the controller lets the application quit at once and asks nothing.
  EXPECT_TRUE(c.shouldTerminate());  // idle: at once, without asking
  EXPECT_TRUE(view.alerts.empty());
  c.connect();
  ASSERT_TRUE(runUntil([&] { return c.status() == kConnectionConnected; }));

  // The view's answer to the next alert: the other button, here Cancel, keeps the connection up.
  view.answer = AlertButton::Other;  // Cancel
  EXPECT_FALSE(c.shouldTerminate());
  ASSERT_EQ(view.alerts.size(), 1u);
  EXPECT_EQ(view.alerts[0].title, "Quit ZavroConnect");
  EXPECT_EQ(view.alerts[0].message, "Quitting ZavroConnect will terminate your connection.");
  EXPECT_EQ(view.alerts[0].defaultButton, "Terminate");
  EXPECT_EQ(view.alerts[0].otherButton, "Cancel");
  runUntil([] { return false; }, 0.2);
  EXPECT_EQ(c.status(), kConnectionConnected);
  EXPECT_EQ(count(ZavroDisconnectNotification), 0);

  view.answer = AlertButton::Default;  // Terminate
  // Terminate starts the disconnect and returns false; the view is told to terminate only once the
  // controller is idle.
  EXPECT_FALSE(c.shouldTerminate());   // not yet: once idle
  EXPECT_EQ(view.terminated, 0);
  EXPECT_EQ(count(ZavroDisconnectNotification), 1);
  ASSERT_TRUE(runUntil([&] { return view.terminated == 1; }));
  EXPECT_EQ(c.status(), kConnectionIdle);
  EXPECT_EQ(netconfigRuns().back().args[0], "-restore-previous");
}

TEST_F(ControllerTest, ABusyNetconfigIsRunAgainWithANewDialStep) {
  // Two busy runs, then a good one, each followed by a new dial step, so three dial runs and three
  // pre-dial notices lead to one connection.
  setNetconfigStatus("2,2,0");
  prefs->redials = 0;
  script->plan = {Behaviour{Behaviour::Fail}};
  auto& c = make({kModemA}, kAccessModem);
  c.connect();
  ASSERT_TRUE(runToRest());
  EXPECT_EQ(dialRuns().size(), 3u);
  EXPECT_EQ(count(ZavroPreDialNotification), 3);
  EXPECT_EQ(script->made, 1);
  EXPECT_EQ(logLines({"Switching network location.", "Unable to switch network location."}).size(), 3u);
}

TEST_F(ControllerTest, NetconfigFailuresStopTheAttempt) {
  struct Case {
    const char* statuses;
    int retries;
    size_t runs;
    bool busyLine;
  };
  // Statuses 1 and 7 stop after one run; a status of 2 that persists with 3 retries gives 1 + 3 =
  // 4 runs and the "still busy after 4 runs" line.
  const Case cases[] = {{"1", 10, 1, false}, {"7", 10, 1, false}, {"2", 3, 4, true}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.statuses);
    // Removing the record makes netconfigRuns count only this row's runs.
    std::remove(netconfigRecord().c_str());
    setNetconfigStatus(row.statuses);
    busyRetries = row.retries;
    view.events.clear();
    auto& c = make({kModemA}, kAccessModem);
    const auto before = logLines().size();
    c.connect();
    ASSERT_TRUE(runUntil([&] { return !c.isBetweenSteps(); }));
    auto lines = logLines();
    // Drops the log lines left by earlier rows.
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
    EXPECT_EQ(lines.back(), "Unable to switch network location.");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "netconfig is still busy after 4 runs."), row.busyLine ? 1 : 0);
    EXPECT_EQ(netconfigRuns().size(), row.runs);
    EXPECT_EQ(c.status(), kConnectionIdle);
    EXPECT_FALSE(c.isWaitingToConnect());
    // Each failure leaves the view ready for another try and never collapsed, and across all rows
    // no connection is made.
    EXPECT_TRUE(view.buttonEnabled);  // the user can try again
    EXPECT_FALSE(view.has("collapse"));
  }
  EXPECT_EQ(script->made, 0);
}

TEST_F(ControllerTest, AMissingLoginIsAskedForAndCancellingEndsTheRequest) {
  // No password, so connect() asks for the login; a cancelled login leaves no notification and
  // re-enables the button.
  prefs->pass = "";
  script->plan = {Behaviour{Behaviour::Fail}};
  prefs->redials = 0;
  auto& c = make({kModemA}, kAccessModem);
  view.loginAnswer = false;
  c.connect();
  EXPECT_TRUE(view.has("login"));
  EXPECT_EQ(
      logLines({"User information not complete. Prompting for login information.", "User canceled from login window."})
          .size(),
      2u);
  EXPECT_TRUE(notifications.empty());
  EXPECT_TRUE(view.buttonEnabled);

  view.loginAnswer = true;
  // The login window supplies a password, and the same request goes on to dial.
  view.onLogin = [&] { prefs->pass = "typed"; };
  c.connect();
  ASSERT_TRUE(runToRest());
  EXPECT_EQ(count(ZavroPreConnectNotification), 1);
  EXPECT_EQ(script->made, 1);
}

TEST_F(ControllerTest, RestoreKeepsOrDeletesTheZavroLocation) {
  struct Case {
    const char* configIni;
    std::vector<std::string> args;
  };
  // KeepZavroLocation=1 leaves out the delete arguments that 0 adds.
  const Case cases[] = {
      {"[Profile]\nKeepZavroLocation=0\n", {"-restore-previous", "yes", "-delete-zavro", "yes"}},
      {"[Profile]\nKeepZavroLocation=1\n", {"-restore-previous", "yes"}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.configIni);
    env.writeConfig("config.ini", row.configIni);
    env.apply();  // the administrator configuration is read again
    setNetconfigStatus("");
    std::remove(netconfigRecord().c_str());
    ConnectController::Options options;
    options.runLoop = loop;
    options.center = center;
    // Only the loop and center are given, so the controller uses the administrator settings just
    // reapplied.
    ConnectController c(view, options);  // the real settings
    c.restorePreviousLocation();
    ASSERT_TRUE(runUntil([&] { return !netconfigRuns().empty(); }));
    auto runs = netconfigRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, row.args);
  }
}

// The pauses are timers and netconfig is waited for off the loop: with pauses long enough to notice, a
// connect with a busy netconfig and two redials never holds the loop up, and the steps keep their delays.
TEST_F(ControllerTest, TheLoopKeepsRunningThroughPausesAndNetconfig) {
  // One busy run, then good ones, so one busy pause is kept.
  setNetconfigStatus("2,0,0,0,0,0,0");
  // Pauses well above any scheduling hiccup of a loaded machine, so a pause that blocked the loop is told
  // apart from a slow tick by a wide margin.
  busyPause = 0.8;
  dialupPause = 0.8;
  redialPause = 0.8;
  prefs->redials = 2;
  script->plan = {Behaviour{Behaviour::Fail}};
  auto& c = make({kModemA}, kAccessModem);
  // Turns the loop and records the longest gap between its turns, which shows whether any pause
  // held the loop up.
  test::LoopTicker ticker(*loop);
  const auto start = std::chrono::steady_clock::now();
  c.connect();
  ASSERT_TRUE(runToRest());
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ticker.stop();
  const double worst = ticker.worst();
  EXPECT_EQ(script->pops(), (std::vector<std::string>{kModemA, kModemA, kModemA}));
  EXPECT_EQ(logLines({"No more POPs to dial, giving up"}).size(), 1u);
  EXPECT_LT(worst, 0.4) << "the loop stalled";
  // One busy pause, three hand-over pauses and two redial pauses were kept.
  EXPECT_GE(took, 0.8 + 3 * 0.8 + 2 * 0.8);
}

// Cancel while netconfig still switches the network: the attempt does not go on behind the user's back
// (no hand-over pause, no redial), is recorded as cancelled and ends with the network put back.
TEST_F(ControllerTest, CancelWhileNetconfigRunsStopsTheAttempt) {
  dialupPause = 5;
  prefs->redials = 2;
  script->plan = {Behaviour{Behaviour::Fail}};
  auto& c = make({kModemA}, kAccessModem);
  // Each netconfig run takes a second, so the timer's cancel at 0.2 seconds arrives while the
  // first run is still going.
  setNetconfigStatus("0", 1.0);
  bool cancelled = false;
  loop->scheduleTimer(0.2, false, [&](Timer&) {
    cancelled = true;
    controller->disconnect(true, -103);
  });
  const auto start = std::chrono::steady_clock::now();
  c.connect();
  ASSERT_TRUE(runToRest());
  EXPECT_TRUE(cancelled);
  // Finishing in under 4.5 seconds shows that neither the 5 second hand-over pause nor any redial
  // followed the cancel.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 4.5);
  EXPECT_LE(script->made, 1);
  EXPECT_EQ(count(ZavroCancelNotification), 1);
  EXPECT_EQ(c.sqmRecorder()->error(), -103);
  EXPECT_FALSE(view.small) << ::testing::PrintToString(view.events);
  ASSERT_FALSE(netconfigRuns().empty());
  EXPECT_EQ(netconfigRuns().back().args[0], "-restore-previous");
}

TEST_F(ControllerTest, CancelDuringAPauseActsAtOnce) {
  redialPause = 5;
  dialupPause = 5;
  prefs->redials = 2;
  script->plan = {Behaviour{Behaviour::Fail}};
  auto& c = make({kModemA}, kAccessModem);
  // During the hand-over pause: the connection is stopped as soon as it starts, no redial follows.
  bool cancelled = false;
  auto cancelSoon = [&] {
    loop->scheduleTimer(0.2, false, [&](Timer&) {
      cancelled = true;
      controller->disconnect(true, -103);  // the controller of the moment
    });
  };
  // Once netconfig is through and the connection thread started (a cancel while netconfig runs stops
  // netconfig instead, and no connection is made).
  view.onEvent = [&](const std::string& e) {
    // A view event beginning with "name " is taken as the sign that netconfig is done and the
    // connection has started.
    if (e.rfind("name ", 0) == 0) {
      cancelSoon();
    }
  };
  const auto start = std::chrono::steady_clock::now();
  c.connect();
  ASSERT_TRUE(runToRest());
  EXPECT_TRUE(cancelled);
  // Well under the 5 second pause, so the cancel cut the pause short.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 4.0);
  EXPECT_EQ(script->made, 1);
  EXPECT_EQ(count(ZavroCancelNotification), 1);
  EXPECT_EQ(sqmError(), -103);
  EXPECT_FALSE(view.small) << ::testing::PrintToString(view.events);

  // During the redial pause: no redial.
  dialupPause = 0.02;
  script->plan = {Behaviour{Behaviour::Fail}};
  auto& d = make({kModemA}, kAccessModem);
  view.onEvent = [&](const std::string& e) {
    if (e == "status Disconnected") {
      cancelSoon();
    }
  };
  const int madeBefore = script->made;
  cancelled = false;
  d.connect();
  ASSERT_TRUE(runUntil([&] { return cancelled && d.status() == kConnectionIdle && !d.isBetweenSteps(); }, 4.0));
  // Exactly one more connection: the redial that would have followed never ran.
  EXPECT_EQ(script->made, madeBefore + 1);
  EXPECT_FALSE(d.isWaitingToConnect());
}

// An action waited for at each connection point: what the controller does after that point comes once the
// action's program has ended and the point's next action has run, and the loop keeps turning meanwhile.
TEST_F(ControllerActionsTest, AWaitedActionHoldsTheNextStepWithoutStallingTheLoop) {
  enum class Then { Nothing, CancelWhenConnecting, DisconnectWhenConnected };
  struct Row {
    const char* point;
    int type;
    const char* notification;
    Behaviour behaviour;
    const char* next;  // what follows the point's actions
    Then then = Then::Nothing;
  };
  const Row rows[] = {
      {"pre-connect", 0, ZavroPreConnectNotification, Behaviour{Behaviour::Connect}, ZavroPreDialNotification},
      {"pre-dial", 1, ZavroPreDialNotification, Behaviour{Behaviour::Connect}, "collapse"},
      {"modem negotiated", 8, ZavroModemNegotiatedNotification, Behaviour{Behaviour::Connect},
       ZavroPreTunnelNotification},
      {"pre-tunnel", 2, ZavroPreTunnelNotification, Behaviour{Behaviour::Connect}, "status Connected"},
      {"tunnel", 3, ZavroTunnelNotification, Behaviour{Behaviour::Connect}, ZavroPostConnectNotification},
      {"disconnect", 5, ZavroDisconnectNotification, Behaviour{Behaviour::Connect}, "status Disconnecting\u2026",
       Then::DisconnectWhenConnected},
      {"cancel", 6, ZavroCancelNotification, Behaviour{Behaviour::Hang}, "status Disconnecting\u2026",
       Then::CancelWhenConnecting},
      {"error", 7, ZavroErrorNotification, Behaviour{Behaviour::Error, kConnectionHTTPErr}, ZavroCancelNotification},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.point);
    const std::string type = std::to_string(row.type);
    // The first action sleeps one second, and the recorder is the point's next action; the same
    // type puts both at this row's point.
    actionLines({"/bin/sleep 1," + type + ",9,s,,3", after + "," + type + ",1,s,,3"});
    script->plan = {row.behaviour};
    auto& c = make({kWirelessA}, kAccessWireless);
    bool asked = false;
    view.onEvent = [&](const std::string& e) {
      mark(e);
      if (!asked && ((row.then == Then::CancelWhenConnecting && e == "status Connecting\u2026") ||
                     (row.then == Then::DisconnectWhenConnected && e == "status Connected"))) {
        asked = true;
        // The disconnect runs from a timer on the loop, not inside the view callback.
        loop->scheduleTimer(0.05, false, [&](Timer&) { c.disconnect(true, -103); });
      }
    };
    test::LoopTicker ticker(*loop);
    c.connect();
    // Waits until the step that follows the point appears after the point's notification.
    ASSERT_TRUE(runUntil([&] { return find(row.next, find(row.notification)) > 0; }, 20));
    const double worst = ticker.worst();
    const int at = find(row.notification);
    const int next = find(row.next, at);
    const int ran = find("after", at);
    EXPECT_TRUE(ran > at && ran < next) << ::testing::PrintToString(timeline);
    // The one second sleep must lie between the notification and the next step.
    EXPECT_GE(times[next] - times[at], 0.95) << ::testing::PrintToString(timeline);
    EXPECT_LT(worst, 0.25) << "the loop stalled";
    // Then to the end: up (and disconnected here) or over.
    ASSERT_TRUE(runUntil([&] {
      // Each attempt runs to its end, either with the post-connect notice or back at idle.
      return find(ZavroPostConnectNotification) >= 0 || (c.status() == kConnectionIdle && !c.isBetweenSteps());
    }));
    if (c.status() == kConnectionConnected) {
      c.disconnect(true, -103);
    }
    ASSERT_TRUE(runToRest());
  }
}

// Cancel while an action of a point where the attempt goes on is waited for: the wait ends at once, the
// program is left to end by itself, the point's later actions and the controller's next step are dropped,
// and the attempt ends as any cancelled one does.
TEST_F(ControllerActionsTest, CancelDuringAWaitedActionEndsTheAttemptAtOnce) {
  struct Row {
    const char* point;
    int type;
    bool connected;  // the action runs once the connection is up
    const char* skipped;
  };
  const Row rows[] = {
      {"pre-connect", 0, false, ZavroPreDialNotification},
      {"pre-dial", 1, false, "collapse"},
      {"pre-tunnel", 2, true, "status Connected"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.point);
    const std::string type = std::to_string(row.type);
    // The sleeper runs for 30 seconds, so only a cancel ends the wait for it within the limits
    // below.
    actionLines({sleeper + "," + type + ",9,s,,3", after + "," + type + ",1,s,,3"});
    script->plan = {Behaviour{Behaviour::Connect}};
    auto& c = make({kWirelessA}, kAccessWireless);
    const size_t notificationsBefore = notifications.size();
    test::LoopTicker ticker(*loop);
    c.connect();
    // The pid appears once the action program is running, and so while the controller waits for
    // it.
    ASSERT_TRUE(runUntil([&] { return sleeperPid() > 0; }, 20));
    EXPECT_TRUE(c.isWaitingForActions());
    EXPECT_TRUE(view.buttonEnabled || view.canCancel) << "Cancel is there";
    const auto cancelled = Clock::now();
    c.disconnect(true, -103);
    ASSERT_TRUE(runToRest(10));
    EXPECT_LT(secondsSince(cancelled), 3.0);
    EXPECT_LT(ticker.worst(), 0.25) << "the loop stalled";

    EXPECT_EQ(find(row.skipped), -1) << ::testing::PrintToString(timeline);
    EXPECT_EQ(find("after"), -1) << "the point's later action ran";
    // Signal 0 only probes the pid: the sleeper must still be alive, left to end by itself.
    EXPECT_EQ(::kill(sleeperPid(), 0), 0) << "the program waited for was killed";
    std::vector<std::string> posted;
    for (size_t i = notificationsBefore; i < notifications.size(); ++i) {
      posted.push_back(notifications[i].name);
    }
    // Rows whose action runs after the connection is up end with a disconnect notice; the others
    // end with a cancel notice.
    EXPECT_EQ(
        std::count(posted.begin(), posted.end(), row.connected ? ZavroDisconnectNotification : ZavroCancelNotification),
        1)
        << ::testing::PrintToString(posted);
    // A disconnect of a connection that was up records no error; a cancel before that records
    // -103.
    EXPECT_EQ(sqmError(), row.connected ? 0 : -103);
    EXPECT_EQ(sqmDisconnectCode(), 1);
    EXPECT_FALSE(view.small) << ::testing::PrintToString(view.events);
    if (!row.connected) {
      EXPECT_TRUE(dialRuns().empty()) << "netconfig switched the network for a cancelled attempt";
    }
    ::kill(sleeperPid(), SIGKILL);
    std::filesystem::remove(pidFile());
  }
}

}  // namespace
}  // namespace zavro
