// Administrator actions with real programs, and the user's applications through the recording launcher.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "common/AccessType.h"
#include "engine/AdminActions.h"
#include "engine/ConnectNotifications.h"
#include "engine/UserActions.h"
#include "phonebook/PhoneBook.h"
#include "platform/Launcher.h"
#include "runtime/EventRunLoop.h"
#include "runtime/LogFile.h"
#include "runtime/PendingStep.h"
#include "runtime/Process.h"
#include "settings/AdminPrefs.h"
#include "settings/UserPrefs.h"
#include "sqm/SqmRecord.h"
#include "support/LoopTicker.h"
#include "support/TestEnvironment.h"

namespace zavro {
namespace {

// Each test gets a fresh environment, a bin folder for recorder links, a loaded phone book, and
// one notification center that the actions listen on and the tests post to. The simulated launcher
// records what the actions open, so no real application starts.
class ActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ZAVRO_PLATFORM", "sim", 1);
    env.useDemoConfiguration();
    bin = env.root().mkdir("bin");
    // The POPs that preConnect() looks up come from this book, so it is loaded before any test
    // posts.
    book->load({});
    // The posted work runs on this loop whenever finish() or runFor() turns it. TearDown clears it
    // so no later test sees a loop that has been destroyed.
    RunLoop::setCurrent(loop);
  }
  void TearDown() override { RunLoop::setCurrent(nullptr); }

  // Runs this thread's loop until the actions of every point posted so far are through.
  void finish(const std::shared_ptr<AdminActions>& actions, double limit_s = 20) {
    // The limit only bounds the wait. On timeout finish() returns quietly, and the expectations
    // that follow report the failure.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit_s);
    while (actions->isRunning() && std::chrono::steady_clock::now() < end) {
      // Short slices let the loop check isRunning() every 0.02 s, so a finished point costs at
      // most about 20 ms more.
      loop->runFor(0.02);
    }
  }

  // A recorder named `name` in `dir` (default: bin); returns its path.
  std::string program(const std::string& name, const std::string& dir = "") {
    const std::string folder = dir.empty() ? bin : dir;
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + name;
    // The link points at argv_recorder, which takes its folder and its name from argv[0]. So
    // calls.log is written in folder, and each of its lines starts with name rather than
    // argv_recorder. create_symlink throws if the path already exists, so each name is made once
    // per folder.
    std::filesystem::create_symlink(std::string(ZAVRO_TEST_BIN_DIR) + "/argv_recorder", path);
    return path;
  }
  std::vector<std::string> calls(const std::string& dir = "") const {
    std::vector<std::string> out;
    std::string text = test::readFile((dir.empty() ? bin : dir) + "/calls.log");
    size_t start = 0;
    // Each recorder line ends in '\n', so every step takes one whole line. An empty text gives an
    // empty vector, which TerminationStopsEverything relies on.
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      out.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }
  // config.ini with these Action lines.
  std::shared_ptr<AdminActions> actionsWithLines(const std::vector<std::string>& lines) {
    // Keys Action0, Action1 and so on follow the vector's order; that is the line order kept
    // between equal sequences.
    std::string ini = "[Actions]\n";
    for (size_t i = 0; i < lines.size(); ++i) {
      ini += "Action" + std::to_string(i) + "=" + lines[i] + "\n";
    }
    env.writeConfig("config.ini", ini);
    // The file is written and applied before AdminActions is built, because tests read actions()
    // right after construction.
    env.apply();
    AdminActions::Sources sources;
    sources.center = center;
    sources.launcher = launcher;
    // The actions hear points through center and open applications through launcher.
    return std::make_shared<AdminActions>(sources);
  }
  void preConnect(const char* popID) {
    UserInfo info;
    // The POP chooses between service and customer targets. The recorder lets the later events
    // save what the request holds.
    info.setObject<POP>("pop", book->popForID(popID));
    info.setInteger("accessType", kAccessModem);
    info.setObject<SqmRecorder>(ZavroSqmRecorderKey, sqm);
    center->postNotificationName(ZavroPreConnectNotification, nullptr, info);
  }

  test::TestEnvironment env;
  std::shared_ptr<EventRunLoop> loop = EventRunLoop::create();
  std::string bin;
  std::shared_ptr<PhoneBook> book = PhoneBook::create();
  std::shared_ptr<NotificationCenter> center = std::make_shared<NotificationCenter>();
  std::shared_ptr<SimulatedLauncher> launcher = SimulatedLauncher::withBrowser();
  // The connect request's recorder, as the controller sends it with every event.
  std::shared_ptr<SqmRecorder> sqm = std::make_shared<SqmRecorder>();
};

TEST_F(ActionsTest, HigherSequencesRunFirstAndEqualOnesKeepTheirLineOrder) {
  // Line fields are command, type, sequence, mode, description and target. Action1 and Action2
  // share sequence 5 and run before Action0, which has sequence 1; Action1 stays ahead of Action2
  // because its line comes first.
  auto actions = actionsWithLines(
      {program("Action0") + ",1,1,s,first line,3", program("Action1") + ",1,5,s,,3", program("Action2") + ",1,5,s,,3"});
  ASSERT_EQ(actions->actions().size(), 3u);
  // actions() is already in run order: index 0 is Action1, with an empty description, and index 2
  // is Action0.
  EXPECT_EQ(actions->actions()[0]->description(), "");
  EXPECT_EQ(actions->actions()[2]->description(), "first line");
  center->postNotificationName(ZavroPreDialNotification, nullptr);
  finish(actions);
  EXPECT_EQ(calls(), (std::vector<std::string>{"Action1", "Action2", "Action0"}));
}

TEST_F(ActionsTest, LinesNeedSixFieldsAndNumbersDefaultToZero) {
  // The five-field line is dropped and the seventh field of the second is ignored. The non-numeric
  // type, sequence and target of the third become 0, leaving two actions.
  auto actions = AdminActions::actionsFromLines({
      {"/bin/five", "1", "2", "s", "desc"},
      {"/bin/seven", "1", "2", "s", "desc", "3", "extra"},
      {"/bin/words", "x", "y", "", "", "z"},
  });
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0]->command(), "/bin/seven");
  EXPECT_EQ(actions[0]->target(), 3);
  EXPECT_EQ(actions[1]->type(), 0);
  EXPECT_EQ(actions[1]->sequence(), 0);
  EXPECT_EQ(actions[1]->target(), 0);
}

TEST_F(ActionsTest, TargetBitsChooseServiceOrCustomerPOPs) {
  // All four are type 0, run by the pre-connect point, with sequences 4 down to 1. Their targets
  // show the bits: 1 runs on the service's POP, 2 on a customer POP, 3 on both and 0 on neither.
  auto actions = actionsWithLines({program("t0") + ",0,4,s,,0", program("t1") + ",0,3,s,,1",
                                   program("t2") + ",0,2,s,,2", program("t3") + ",0,1,s,,3"});
  preConnect("100101");  // the service's own POP
  finish(actions);
  EXPECT_FALSE(actions->isCustomerPOP());
  // t1 comes before t3 because its sequence, 3, is higher than 1.
  EXPECT_EQ(calls(), (std::vector<std::string>{"t1", "t3"}));
  // Cleared so that the second point's calls are read on their own.
  std::filesystem::remove(bin + "/calls.log");
  preConnect("900101");  // from cbook.txt
  finish(actions);
  EXPECT_TRUE(actions->isCustomerPOP());
  EXPECT_EQ(calls(), (std::vector<std::string>{"t2", "t3"}));
}

TEST_F(ActionsTest, CommandLinesAreSplitAfterExpansionOutsideQuotes) {
  program("rec");
  const std::string spaced = env.root().file("with space");
  // The same recorder name also sits in a folder whose path has a blank, for the row where a
  // program path with a blank must stay whole.
  program("rec", spaced);
  ZavroMacros macros({{"Bin", bin}, {"Two", "a b"}, {"Prog", spaced + "/rec"}});
  struct Case {
    const char* command;
    std::vector<std::string> expected;
    bool inSpaced = false;
  };
  // <Two> expands to "a b" and then gives two arguments, so splitting happens after expansion. The
  // quoted "y z" stays one argument.
  const Case cases[] = {
      {"<Bin>/rec", {"rec"}},
      {"<Bin>/rec ", {"rec"}},  // a blank at the end: no arguments
      {"<Bin>/rec x \"y z\" <Two>", {"rec|x|y z|a|b"}},
      {"<Prog> q", {"rec|q"}, true},  // the program's expansion is not split
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.command);
    const std::string dir = row.inSpaced ? spaced : bin;
    // Each row reads only its own run's line.
    std::filesystem::remove(dir + "/calls.log");
    AdminAction action(1, 0, 3, "s", row.command, "");
    auto process = action.executeWithMacros(macros);
    ASSERT_TRUE(process);
    // Waits on the process directly, without the loop, since no AdminActions is involved here.
    process->wait();
    EXPECT_EQ(calls(dir), row.expected);
  }
}

// A program waited for holds back the next action and the poster's step, while the loop goes on turning;
// any other mode goes on at once.
TEST_F(ActionsTest, ModeSInAnyCaseHoldsTheNextActionAndThePosterWithoutBlocking) {
  struct Case {
    const char* mode;
    bool waits;
  };
  const std::string after = program("after");
  // Upper-case S waits like s. sync, though it begins with s, does not wait, and neither does an
  // empty mode.
  for (const auto& row : {Case{"s", true}, Case{"S", true}, Case{"sync", false}, Case{"", false}}) {
    SCOPED_TRACE(row.mode);
    std::filesystem::remove(bin + "/calls.log");
    // sleep 1, with sequence 9, runs before the recorder, with sequence 1.
    auto actions = actionsWithLines({std::string("/bin/sleep 1,1,9,") + row.mode + ",,3", after + ",1,1,s,,3"});
    const auto start = std::chrono::steady_clock::now();
    std::optional<double> stepAt;
    bool afterRanFirst = false;
    // The step records when it ran and whether the recorder had already written its line by then.
    auto step = PendingStep::create([&] {
      stepAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      afterRanFirst = calls() == std::vector<std::string>{"after"};
    });
    // The ticker measures gaps in the loop's turning during finish(); worst() is the longest gap
    // seen.
    test::LoopTicker ticker(*loop);
    UserInfo info;
    info.setObject<PendingStep>(ZavroPendingStepKey, step);
    center->postNotificationName(ZavroPreDialNotification, nullptr, info);
    step->release();
    // Posting and releasing must return well within the one second the sleep takes, so neither
    // call blocked on the program.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.5);
    finish(actions);
    ticker.stop();
    ASSERT_TRUE(stepAt.has_value());
    EXPECT_TRUE(afterRanFirst);  // the step follows the point's last action
    if (row.waits) {
      EXPECT_GE(*stepAt, 0.95);  // the next action started once the program had ended
    } else {
      // Without waiting, after starts while sleep still runs, so the step comes well before the
      // second is over.
      EXPECT_LT(*stepAt, 0.9);
    }
    EXPECT_LT(ticker.worst(), 0.25) << "the loop stalled";
  }
}

// The poster that gives up waiting: the running program is left to end by itself (not killed), the point's
// later actions and the step are dropped, and the next point's actions run at once.
TEST_F(ActionsTest, ACancelledStepStopsWaitingAndSkipsTheRestOfThePoint) {
  const std::string pidFile = env.root().file("sleeper.pid");
  const std::string sleeper = bin + "/sleeper";
  // The script writes its own pid and then execs sleep, so the recorded pid is the very process
  // the action waits on.
  std::ofstream(sleeper) << "#!/bin/sh\necho $$ > '" << pidFile << "'\nexec sleep 30\n";
  ::chmod(sleeper.c_str(), 0755);
  auto actions =
      actionsWithLines({sleeper + ",1,9,s,,3", program("later") + ",1,1,s,,3", program("cancelled") + ",6,1,s,,3"});
  bool stepRan = false;
  auto step = PendingStep::create([&] { stepRan = true; });
  UserInfo info;
  info.setObject<PendingStep>(ZavroPendingStepKey, step);
  center->postNotificationName(ZavroPreDialNotification, nullptr, info);
  step->release();
  // Turns the loop for up to 250 × 0.02 = 5 seconds, until the sleeper has started and written its
  // pid.
  for (int i = 0; i < 250 && test::readFile(pidFile).empty(); ++i) {
    loop->runFor(0.02);
  }
  const pid_t pid = std::atoi(test::readFile(pidFile).c_str());
  ASSERT_GT(pid, 0);
  // Cancelling the step alone ends the point: isRunning() turns false at once, while sleep still
  // has about 30 seconds to run.
  step->cancel();
  EXPECT_FALSE(actions->isRunning());
  center->postNotificationName(ZavroCancelNotification, nullptr);
  finish(actions);
  EXPECT_FALSE(stepRan);
  EXPECT_EQ(calls(), (std::vector<std::string>{"cancelled"}));
  // Signal 0 only checks that the process still exists.
  EXPECT_EQ(::kill(pid, 0), 0) << "the abandoned program was killed";
  auto log = ConnectionLog::connectionLog()->getLogContents().value_or("");
  EXPECT_NE(log.find("No longer waiting for the action program \"" + sleeper + "\""), std::string::npos) << log;
  ::kill(pid, SIGKILL);
  loop->runFor(0.2);  // reaped by the loop
}

TEST_F(ActionsTest, AProgramThatCannotStartIsSkippedWithALogLine) {
  // The command splits into bin/missing with the argument now. The log line below names only the
  // program path, so the split happens before the start is tried.
  auto actions = actionsWithLines({bin + "/missing now,1,9,s,,3", program("after") + ",1,1,s,,3"});
  center->postNotificationName(ZavroPreDialNotification, nullptr);
  finish(actions);
  EXPECT_EQ(calls(), (std::vector<std::string>{"after"}));
  auto log = ConnectionLog::connectionLog()->getLogContents().value_or("");
  EXPECT_NE(log.find("Unable to start the action program \"" + bin + "/missing\""), std::string::npos) << log;
}

TEST_F(ActionsTest, NotificationsAdvanceTheSQMRecordBeforeTheActionsRun) {
  // neg is type 8, run by the modem-negotiated point, and err is type 7, run by the error point.
  // Both pass <ErrorCode>, which is expanded at each run.
  auto actions = actionsWithLines({program("neg") + " <ErrorCode>,8,1,s,,3", program("err") + " <ErrorCode>,7,1,s,,3"});
  preConnect("100101");
  finish(actions);
  // Each read of the shared record here ends with releaseSharedLock before the next point is
  // posted.
  auto record = SqmRecord::sharedRecord();
  EXPECT_EQ(record->popID(), "100101");
  record->releaseSharedLock(false);

  UserInfo empty;
  empty.setString("Baud Rate", "");
  // An empty baud rate is stored as empty, while the negotiation time is still set.
  center->postNotificationName(ZavroModemNegotiatedNotification, nullptr, empty);
  finish(actions);
  record = SqmRecord::sharedRecord();
  EXPECT_EQ(record->baudRate(), "");
  EXPECT_TRUE(record->modemNegotiateTime().has_value());
  record->releaseSharedLock(false);

  UserInfo speed;
  speed.setString("Baud Rate", "28800");
  center->postNotificationName(ZavroModemNegotiatedNotification, nullptr, speed);
  finish(actions);
  record = SqmRecord::sharedRecord();
  EXPECT_EQ(record->baudRate(), "28800");
  record->releaseSharedLock(false);

  // The error goes only into the request's recorder. The error point has to copy it into the
  // record before err runs, and err's 651 argument shows that order.
  sqm->recordError(651);
  UserInfo withRecorder;
  withRecorder.setObject<SqmRecorder>(ZavroSqmRecorderKey, sqm);
  center->postNotificationName(ZavroErrorNotification, nullptr, withRecorder);
  finish(actions);
  EXPECT_EQ(calls(), (std::vector<std::string>{"neg|0", "neg|0", "err|651"}));  // temporal macros refreshed
  record = SqmRecord::sharedRecord();
  EXPECT_EQ(record->errorCode(), 651);  // the event saved what the request's recorder holds
  record->releaseSharedLock(false);
}

TEST_F(ActionsTest, PostConnectOpensTheBrowserThenTheUserApplicationsUntilOneFails) {
  // post is type 4, run by the post-connect point. It is expected once in every row, whatever the
  // user applications do.
  auto actions = actionsWithLines({program("post") + ",4,1,s,,3"});
  auto user = UserPrefs::userPrefs();
  auto apps = UserActions::userActions();
  apps->add(UserAction::userActionWithName("Mail", "/opt/Mail", "file:///opt/Mail"));
  apps->add(UserAction::userActionWithName("Chat", "/opt/Chat", "file:///opt/Chat"));
  // The user's preferences hold Mail and then Chat, the order in which they are launched.
  user->setActions(apps->array());
  struct Case {
    const char* name;
    bool browser;
    bool htmlDefault;
    const char* unavailable;
    std::vector<std::string> calls;
  };
  // The browser opens only when the setting is on and an html default exists. no_html_application
  // shows that a failed browser open also stops the applications, and first_app_fails shows that
  // Chat is not tried once Mail fails.
  const Case cases[] = {
      {"all", true, true, "", {"open-default html", "launch Mail", "launch Chat"}},
      {"no_browser_setting", false, true, "", {"launch Mail", "launch Chat"}},
      {"no_html_application", true, false, "", {"open-default html"}},
      {"first_app_fails", false, true, "Mail", {"launch Mail"}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // The launcher keeps its state between rows, so each row sets the html default, the
    // unavailable name and the browser setting anew.
    launcher->forgetCalls();
    if (row.htmlDefault) {
      launcher->setDefaultApplication("html", "browser");
    } else {
      launcher->removeDefaultApplication("html");
    }
    launcher->setUnavailable(row.unavailable);
    user->setStartBrowser(row.browser);
    std::filesystem::remove(bin + "/calls.log");
    center->postNotificationName(ZavroPostConnectNotification, nullptr);
    finish(actions);
    EXPECT_EQ(launcher->calls(), row.calls);
    EXPECT_EQ(calls(), (std::vector<std::string>{"post"}));
  }
}

TEST_F(ActionsTest, UserApplicationNotFoundByNameStartsFromItsPath) {
  const std::string tool = bin + "/tool";
  // A real file, so that its path can be tried; gone's path does not exist.
  std::ofstream(tool) << "#!/bin/sh\n";
  auto apps = UserActions::userActions();
  apps->add(UserAction::userActionWithName("tool", tool, "file://" + tool));
  apps->add(UserAction::userActionWithName("gone", "/nonexistent/gone", "file:///nonexistent/gone"));
  apps->add(UserAction::userActionWithName("never", "/opt/never", "file:///opt/never"));
  // Both fail by name. tool then starts from its path, gone has no file to try, and never is not
  // reached.
  launcher->setUnavailable("tool");
  launcher->setUnavailable("gone");
  // False because gone failed.
  EXPECT_FALSE(apps->execute(*launcher, false));
  // A missing file is not tried, and the failure stops the rest.
  EXPECT_EQ(launcher->calls(), (std::vector<std::string>{"launch tool", "launch " + tool, "launch gone"}));
}

TEST_F(ActionsTest, TerminationStopsEverything) {
  auto actions = actionsWithLines({program("dial") + ",1,1,s,,3"});
  center->postNotificationName(ZavroApplicationWillTerminateNotification, nullptr);
  // The terminate point empties the list, so the pre-dial point finds nothing to run and no
  // calls.log appears.
  EXPECT_TRUE(actions->actions().empty());
  center->postNotificationName(ZavroPreDialNotification, nullptr);
  finish(actions);
  EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace zavro
