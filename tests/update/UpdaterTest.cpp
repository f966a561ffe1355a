// The update driver: the 14-day rule, the server choice, whole runs with the real updater tool and a status
// receiver on a main run loop (progress, questions, the restart prompt), cancelling, and runs without a
// window.
#include <dirent.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "UpdateSessionSupport.h"
#include "common/Base64.h"
#include "common/ZavroEncryptedData.h"
#include "runtime/EventRunLoop.h"
#include "update/Updater.h"

namespace zavro {
namespace {

using namespace std::chrono_literals;
using test::pbLine;

constexpr double kNow = 800000000.0;  // a fixed "now", in seconds since 2001
constexpr double kDay = 86400.0;

size_t entriesIn(const std::string& folder) {
  size_t count = 0;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++count;
    }
    ::closedir(dir);
  }
  return count;
}

class UpdaterTest : public ::testing::Test, public test::UpdateInstallation {
 protected:
  void SetUp() override {
    context->now = [] { return kNow; };
    loop = EventRunLoop::create();
    useServer();
  }

  // config.ini naming the loopback server as the service's only phonebook server.
  void useServer(const std::string& more = "") {
    setAdmin("[Profile]\nProfileID=12\nPBServer=1\n[Zavro]\nPhonebookURL1=" + server.url("/srv") + "\n" + more);
  }

  // Runs one update on the main loop; true when it reported completion (its value in `success`).
  bool runUpdate(Updater& updater, bool force, bool& success, double limit = 60) {
    bool done = false;
    updater.startUpdate(force, [&](bool ok) {
      success = ok;
      done = true;
      loop->stop();
    });
    loop->runFor(limit);
    return done;
  }
  Updater::Options options(UpdaterStatusProtocol* receiver) {
    Updater::Options o;
    o.mainLoop = loop;
    o.statusReceiver = receiver;
    o.context = context;
    return o;
  }

  // A server with a profile file (a phonebook delta from 12 to 13) and a global one (a region table and a
  // file that needs a restart).
  void serveAnUpdate() {
    context->userPrefs()->setLastPhonebookUpdate(kNow - kDay);  // not due for a whole phonebook
    std::filesystem::create_directories(installDir() + "/Resources");
    env.writeConfig("12.ver", "pbook.txt,p,12,0,0,pb,Configuration,0,0,0.0,0\n");
    env.writeConfig("pbook.txt", "#VER 12\n" + pbLine("USCA", "Oakland", "100101") + "\n");
    server.put("srv/ver.macx/12.ver", "pbook.txt,p,13,0,0,pb,Configuration,0,0,0.0,0\n");
    server.put("srv/pb/pbook.txt.12", "A," + pbLine("USWA", "Seattle", "100199") + "\n");
    server.put("srv/ver.macx/global.ver",
               "region.txt,,2,0,0,,Configuration,0,0,0.0,0\n"
               "Resources/help.html,r,1,0,0,,Resources,0,0,0.0,0\n");
    server.put("srv/region.txt", "US,USWA,Washington\n");
    server.put("srv/Resources/help.html", "<p>help</p>\n");
  }

  std::shared_ptr<EventRunLoop> loop;
  test::RecordingStatus status;
};

TEST(UpdaterStatusProxyTest, ProgressIsJoinedWhileWaitingButKeepsItsPlace) {
  class Steps final : public UpdaterStatusProtocol {
   public:
    void showUpdaterStatus() override { events.push_back("show"); }
    void hideUpdaterStatus() override {}
    void setUpdaterStatusString(const std::string& text) override { events.push_back(text); }
    void enableUpdaterCancelButton() override {}
    void disableUpdaterCancelButton() override {}
    void setUpdaterProgressMin(unsigned) override {}
    void setUpdaterProgressMax(unsigned) override {}
    void incrementProgressBy(unsigned bytes) override { events.push_back("+" + std::to_string(bytes)); }
    bool didUserCancel() override { return false; }
    bool promptToDownloadDialer() override { return true; }
    void promptToRestartApp() override {}
    void updateComplete(bool) override { events.push_back("end"); }
    std::vector<std::string> events;
  } steps;
  auto mainLoop = EventRunLoop::create();
  auto port = UpdaterStatusPort::create();
  port->attach(mainLoop, &steps);
  UpdaterStatusProxy proxy(port);
  // Sent from another thread while the main loop is busy; then the loop catches up.
  std::thread([&] {
    proxy.incrementProgressBy(1);
    proxy.incrementProgressBy(2);
    proxy.incrementProgressBy(3);
    proxy.setUpdaterStatusString("next");
    proxy.incrementProgressBy(4);
    proxy.incrementProgressBy(5);
    proxy.updateComplete(true);
  }).join();
  for (int i = 0; i < 500 && (steps.events.empty() || steps.events.back() != "end"); ++i) {
    mainLoop->runFor(0.01);
  }
  EXPECT_EQ(steps.events, (std::vector<std::string>{"+6", "next", "+9", "end"}));

  // A question goes after what was sent before it; once the port is closed it answers "cancelled".
  std::thread asker([&] { EXPECT_TRUE(proxy.didUserCancel()); });
  port->invalidate();
  asker.join();
}

TEST(UpdaterStatusProxyTest, TheDialerQuestionIsAnsweredLaterWithoutHoldingTheMainLoop) {
  // A window's way of asking: the question is put up and the answer given later, from the main loop.
  class Window final : public UpdaterStatusProtocol {
   public:
    void showUpdaterStatus() override {}
    void hideUpdaterStatus() override {}
    void setUpdaterStatusString(const std::string&) override {}
    void enableUpdaterCancelButton() override {}
    void disableUpdaterCancelButton() override {}
    void setUpdaterProgressMin(unsigned) override {}
    void setUpdaterProgressMax(unsigned) override {}
    void incrementProgressBy(unsigned) override {}
    bool didUserCancel() override { return false; }
    void askToDownloadDialer(std::function<void(bool)> answer) override { pending = std::move(answer); }
    void promptToRestartApp() override {}
    void updateComplete(bool) override {}
    std::function<void(bool)> pending;
  } window;
  auto mainLoop = EventRunLoop::create();
  auto port = UpdaterStatusPort::create();
  port->attach(mainLoop, &window);
  UpdaterStatusProxy proxy(port);

  // Each row: how the window answers once the question is up, and what the update thread hears.
  struct Row {
    const char* name;
    std::function<void(Window&)> respond;
    bool heard;
  };
  const Row rows[] = {
      {"Download", [](Window& w) { w.pending(true); }, true},
      {"Skip", [](Window& w) { w.pending(false); }, false},
      {"the question dropped unanswered (window gone)", [](Window& w) { w.pending = nullptr; }, false},
  };
  for (const Row& row : rows) {
    std::atomic<int> answer{-1};
    std::thread asker([&] { answer = proxy.promptToDownloadDialer() ? 1 : 0; });
    for (int i = 0; i < 500 && !window.pending; ++i) {
      mainLoop->runFor(0.01);
    }
    ASSERT_TRUE(window.pending) << row.name;
    // The main loop goes on while the question is up; the update thread is still waiting.
    bool ranMeanwhile = false;
    mainLoop->post([&] { ranMeanwhile = true; });
    mainLoop->runFor(0.05);
    EXPECT_TRUE(ranMeanwhile) << row.name;
    EXPECT_EQ(answer.load(), -1) << row.name;
    row.respond(window);
    window.pending = nullptr;
    asker.join();
    EXPECT_EQ(answer.load(), row.heard ? 1 : 0) << row.name;
  }

  // Once the port is closed the question is not put; the answer is "no".
  port->invalidate();
  EXPECT_FALSE(proxy.promptToDownloadDialer());
}

TEST_F(UpdaterTest, FourteenDayRule) {
  struct Row {
    const char* name;
    std::optional<double> lastPhonebookUpdate;
    bool force;
    bool forced;
  };
  const Row rows[] = {
      {"never updated", std::nullopt, false, true},
      {"13 days 23 hours ago", kNow - 13 * kDay - 23 * 3600, false, false},
      {"14 days ago", kNow - 14 * kDay, false, true},
      {"yesterday", kNow - kDay, false, false},
      {"yesterday, asked to force", kNow - kDay, true, true},
  };
  setAdmin("");  // no server: every run ends at once
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto user = context->userPrefs();
    if (row.lastPhonebookUpdate) {
      user->setLastPhonebookUpdate(*row.lastPhonebookUpdate);
    } else {
      user->removeObjectForKey(ZavroKeyLastPhonebookUpdate, ZavroSecGeneral);
    }
    Updater updater(options(&status));
    bool success = true;
    ASSERT_TRUE(runUpdate(updater, row.force, success));
    EXPECT_EQ(updater.forcePhoneBookUpdate(), row.forced);
  }
}

TEST_F(UpdaterTest, ServerChoice) {
  const std::string zavroUser = zavroEncrypt("svc", AdminPrefs::kCredentialKey);
  const std::string zavroPassword = zavroEncrypt("svc-pw", AdminPrefs::kCredentialKey);
  const std::string custUser = zavroEncrypt("cust", AdminPrefs::kCredentialKey);
  const std::string custPassword = zavroEncrypt("cust-pw", AdminPrefs::kCredentialKey);
  auto config = [&](int pbServer, int zavroCount, int custCount) {
    std::string text = "[Profile]\nPBServer=" + std::to_string(pbServer) + "\nPhonebookUserID=" + custUser +
                       "\nPhonebookPassword=" + custPassword + "\n";
    for (int i = 1; i <= custCount; ++i) {
      text += "PhonebookURL" + std::to_string(i) + "=cust" + std::to_string(i) + ".example\n";
    }
    text += "[Zavro]\nPhonebookUserID=" + zavroUser + "\nPhonebookPassword=" + zavroPassword + "\n";
    for (int i = 1; i <= zavroCount; ++i) {
      text += "PhonebookURL" + std::to_string(i) + "=zavro" + std::to_string(i) + ".example\n";
    }
    return text;
  };
  const std::string zavroAuth = "Basic " + base64Encode("svc:svc-pw");
  const std::string custAuth = "Basic " + base64Encode("cust:cust-pw");
  struct Row {
    const char* name;
    int pbServer, zavroCount, custCount;
    std::string base;  // with a random source that always gives 0
    std::string authorization;
  };
  const Row rows[] = {
      {"the service's servers", 1, 2, 2, "zavro1.example", zavroAuth},
      {"the customer's servers", 2, 2, 2, "cust1.example", custAuth},
      {"the service's list is empty: the customer's", 1, 0, 1, "cust1.example", custAuth},
      {"the customer's list is empty: the service's", 2, 1, 0, "zavro1.example", zavroAuth},
      {"either", 3, 1, 3, "zavro1.example", zavroAuth},
      {"an unknown setting", 5, 1, 1, "", ""},
      {"both lists empty", 1, 0, 0, "", ""},
  };
  context->random = [] { return 0u; };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    setAdmin(config(row.pbServer, row.zavroCount, row.custCount));
    Updater updater(options(nullptr));
    updater.selectDestinationUsingProxy();
    EXPECT_EQ(updater.serverBase(), row.base);
    EXPECT_EQ(updater.serverAuthentication(), row.authorization);
  }

  // Either list, in proportion to their lengths: the service's single server about a quarter of the time,
  // and each entry of a list equally often.
  setAdmin(config(3, 1, 3));
  auto generator = std::make_shared<std::mt19937>(20261212);
  context->random = [generator] { return static_cast<uint32_t>((*generator)()); };
  Updater updater(options(nullptr));
  std::map<std::string, int> counts;
  const int runs = 8000;
  for (int i = 0; i < runs; ++i) {
    updater.selectDestinationUsingProxy();
    ++counts[updater.serverBase()];
  }
  EXPECT_NEAR(counts["zavro1.example"] / double(runs), 0.25, 0.02);
  for (const char* cust : {"cust1.example", "cust2.example", "cust3.example"}) {
    EXPECT_NEAR(counts[cust] / double(runs), 0.25, 0.02) << cust;
  }
}

TEST_F(UpdaterTest, BothServerListsEmptyAbortsWithoutASheet) {
  setAdmin("[Profile]\nProfileID=12\n");
  Updater updater(options(&status));
  bool success = true;
  ASSERT_TRUE(runUpdate(updater, false, success));
  EXPECT_FALSE(success);
  EXPECT_EQ(status.events(), (std::vector<std::string>{"updateComplete no"}));
  EXPECT_FALSE(updater.isUpdateRunning());
  EXPECT_EQ(entriesIn(temp.path()), 0u);
  EXPECT_NE(updateLog().find("** Using: \n"), std::string::npos) << updateLog();
}

TEST_F(UpdaterTest, AWholeRunWithTheRealTool) {
  serveAnUpdate();
  Updater updater(options(&status));
  bool success = false;
  ASSERT_TRUE(runUpdate(updater, false, success));
  EXPECT_TRUE(success);

  // What the window was told, in order.
  unsigned total = 0;
  for (const char* file : {"srv/pb/pbook.txt.12", "srv/region.txt", "srv/Resources/help.html"}) {
    total += static_cast<unsigned>(test::readFile(server.root().file(file)).size());
  }
  EXPECT_EQ(status.events(), (std::vector<std::string>{
                                 "show", "status Preparing...", "min 0", "max " + std::to_string(total),
                                 "status Downloading file pbook.txt", "status Downloading file region.txt",
                                 "status Downloading file help.html", "disableCancel", "status Updating file pbook.txt",
                                 "status Updating file region.txt", "status Updating file help.html", "hide",
                                 "promptRestart", "updateComplete yes"}));
  EXPECT_EQ(status.progress.load(), total);
  EXPECT_EQ(status.offThread.load(), 0);  // everything reached the window on the main loop's thread

  // Installed, on record, owners and permissions fixed last, the temporary folder gone.
  std::string pbook = test::readFile(configDir() + "/pbook.txt");
  EXPECT_EQ(pbook.rfind("#VER 13\n", 0), 0u);
  EXPECT_NE(pbook.find("100199"), std::string::npos);
  EXPECT_EQ(test::readFile(configDir() + "/region.txt"), "US,USWA,Washington\n");
  EXPECT_EQ(test::readFile(installDir() + "/Resources/help.html"), "<p>help</p>\n");
  EXPECT_EQ(test::readFile(configDir() + "/12.ver"), "pbook.txt,p,13,0,0,pb,Configuration,0,0,0.0,0\n");
  auto calls = toolCalls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls.back(), "-d <install> -p");
  EXPECT_EQ(entriesIn(temp.path()), 0u);
  EXPECT_EQ(context->userPrefs()->lastUpdate(), kNow);
  EXPECT_EQ(context->userPrefs()->lastPhonebookUpdate(), kNow);

  std::string log = updateLog();
  EXPECT_NE(log.find("** Using: " + server.url("/srv") + "\n"), std::string::npos) << log;
  char osLine[64];
  std::snprintf(osLine, sizeof osLine, "** OS=0x1000 LANG=0x%04x\n", AdminPrefs::getCurrentZavroLanguage());
  EXPECT_NE(log.find(osLine), std::string::npos) << log;
  EXPECT_NE(log.find("\n" + std::to_string(total) + " bytes to download for updated files\n"), std::string::npos);

  // A second run finds everything up to date: no sheet, nothing installed.
  test::RecordingStatus again;
  Updater second(options(&again));
  ASSERT_TRUE(runUpdate(second, false, success));
  EXPECT_TRUE(success);
  EXPECT_EQ(again.events(), (std::vector<std::string>{"updateComplete yes"}));
  EXPECT_EQ(toolCalls().size(), 4u);
}

TEST_F(UpdaterTest, ARunWithAFileNotInstalledSaysWhichAndEndsInFailure) {
  struct Row {
    const char* name;
    std::function<void(UpdaterTest&)> breakIt;
    std::string failure;
  };
  const std::vector<Row> rows = {
      {"the tool fails", [](UpdaterTest& t) { t.failToolCallsContaining("Configuration/region.txt", 6); },
       "notInstalled Configuration/region.txt: the updater tool failed with status 6"},
      {"a refused record",
       [](UpdaterTest& t) {
         t.server.put("srv/ver.macx/global.ver", "region.txt,,2,0,0,,Configuration,0,0,0.0,0\nhelp.html,r,1,0,0\n");
       },
       "notInstalled global.ver record 'help.html': no destination folder"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    serveAnUpdate();
    env.writeConfig("global.ver", "");
    row.breakIt(*this);
    test::RecordingStatus seen;
    Updater updater(options(&seen));
    bool success = true;
    ASSERT_TRUE(runUpdate(updater, false, success));
    EXPECT_FALSE(success);
    EXPECT_TRUE(seen.saw(row.failure));
    EXPECT_EQ(seen.events().back(), "updateComplete no");
    // No "the software update is complete" after a failed install.
    EXPECT_FALSE(seen.saw("promptRestart"));
    // The phonebook went in and is on record all the same.
    EXPECT_EQ(test::readFile(configDir() + "/12.ver"), "pbook.txt,p,13,0,0,pb,Configuration,0,0,0.0,0\n");
    failToolCallsContaining("never-matches", 0);
  }
}

TEST_F(UpdaterTest, DeclinedApplicationFilesAreDroppedInEverySession) {
  server.put("srv/ver.macx/12.ver",
             "ZavroConnect,dx,2,0,0,,bin,0,0,0.0,0\nregion.txt,,2,0,0,,Configuration,0,0,0.0,0\n");
  server.put("srv/ver.macx/global.ver", "netconfig,dx,2,0,0,,SharedSupport,0,0,0.0,0\n");
  server.put("srv/ZavroConnect", "new app");
  server.put("srv/netconfig", "new netconfig");
  server.put("srv/region.txt", "US,USWA,Washington\n");
  status.acceptDialer = false;
  Updater updater(options(&status));
  bool success = false;
  ASSERT_TRUE(runUpdate(updater, false, success));
  EXPECT_TRUE(success);
  EXPECT_TRUE(status.saw("promptDialer"));
  EXPECT_FALSE(test::fileExists(installDir() + "/bin/ZavroConnect"));
  EXPECT_FALSE(test::fileExists(installDir() + "/SharedSupport/netconfig"));
  EXPECT_EQ(test::readFile(configDir() + "/region.txt"), "US,USWA,Washington\n");
  auto gets = server.requested("GET");
  EXPECT_EQ(std::count(gets.begin(), gets.end(), "/srv/ZavroConnect"), 0);
  EXPECT_EQ(std::count(gets.begin(), gets.end(), "/srv/netconfig"), 0);
  EXPECT_NE(updateLog().find("User declined to update the dialer executable\n"), std::string::npos);
  EXPECT_FALSE(status.saw("promptRestart"));
}

TEST_F(UpdaterTest, CancelDuringADownload) {
  serveAnUpdate();
  // The region table arrives slowly: the cancel comes while it is being received.
  server.server().route(
      "/srv/region.txt",
      test::HttpTestResponse(200, std::string(200000, 'r')).drip(1000, std::chrono::milliseconds(20)));
  Updater updater(options(&status));
  std::chrono::steady_clock::time_point cancelledAt;
  std::chrono::steady_clock::time_point completedAt;
  // The sheet's Cancel, pressed on the main thread once the slow file has started.
  auto watch = loop->scheduleTimer(0.01, true, [&](Timer& timer) {
    if (status.progress.load() > 5000) {
      timer.invalidate();
      // The run's folder: made for this run, owner-only, not a link.
      struct stat st {};
      const std::string folder = updater.tempDirPath();
      EXPECT_EQ(folder.rfind(temp.path() + "/ZavroConnectUpdate-", 0), 0u) << folder;
      EXPECT_EQ(::lstat(folder.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, 0700u);
      cancelledAt = std::chrono::steady_clock::now();
      status.cancel = true;
      updater.stopUpdate(false);
    }
  });
  bool success = true;
  bool done = false;
  updater.startUpdate(false, [&](bool ok) {
    success = ok;
    done = true;
    completedAt = std::chrono::steady_clock::now();
    loop->stop();
  });
  loop->runFor(60);
  watch->invalidate();
  ASSERT_TRUE(done);
  EXPECT_FALSE(success);
  EXPECT_LT(completedAt - cancelledAt, 500ms);
  EXPECT_TRUE(status.saw("updateComplete no"));
  EXPECT_FALSE(status.saw("disableCancel"));
  EXPECT_TRUE(toolCalls().empty());  // nothing installed
  EXPECT_EQ(test::readFile(configDir() + "/pbook.txt").rfind("#VER 12\n", 0), 0u);
  EXPECT_EQ(entriesIn(temp.path()), 0u);
}

TEST_F(UpdaterTest, ACancelThatCrossesTheDisabledButtonChangesNothing) {
  serveAnUpdate();
  Updater updater(options(&status));
  // Pressed just as installing began: the update thread has already gone past its last check.
  status.onDisableCancel = [&] {
    status.cancel = true;
    updater.stopUpdate(false);
  };
  bool success = false;
  ASSERT_TRUE(runUpdate(updater, false, success));
  EXPECT_TRUE(success);
  EXPECT_EQ(test::readFile(configDir() + "/region.txt"), "US,USWA,Washington\n");
  EXPECT_TRUE(status.saw("promptRestart"));
  EXPECT_EQ(toolCalls().size(), 4u);
}

TEST_F(UpdaterTest, WithoutAWindowNothingIsAskedOrSized) {
  serveAnUpdate();
  server.put("srv/ver.macx/global.ver", "netconfig,dx,2,0,0,,SharedSupport,0,0,0.0,0\n");
  server.put("srv/netconfig", "new netconfig");
  Updater updater(options(nullptr));
  bool success = false;
  ASSERT_TRUE(runUpdate(updater, false, success));
  EXPECT_TRUE(success);
  // The application file is installed without asking; the phonebook, never sized, is not.
  EXPECT_EQ(test::readFile(installDir() + "/SharedSupport/netconfig"), "new netconfig");
  EXPECT_EQ(test::readFile(configDir() + "/pbook.txt").rfind("#VER 12\n", 0), 0u);
  EXPECT_TRUE(server.requested("HEAD").empty());
}

TEST_F(UpdaterTest, ARunStartedDuringAnotherWaitsForIt) {
  serveAnUpdate();
  Updater updater(options(&status));
  std::vector<std::string> order;
  updater.startUpdate(false, [&](bool ok) { order.push_back(std::string("first ") + (ok ? "yes" : "no")); });
  updater.startUpdate(false, [&](bool ok) {
    order.push_back(std::string("second ") + (ok ? "yes" : "no"));
    loop->stop();
  });
  loop->runFor(60);
  EXPECT_EQ(order, (std::vector<std::string>{"first yes", "second yes"}));
  // The second run began after the first had installed everything: it found nothing to do.
  EXPECT_EQ(toolCalls().size(), 4u);
  auto events = status.events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "show"), 1);
  EXPECT_EQ(events.back(), "updateComplete yes");
}

TEST_F(UpdaterTest, QuittingWhileTheUpdateThreadWaitsForAnAnswer) {
  serveAnUpdate();
  {
    // The main loop never runs: the update thread's first question can never be answered.
    Updater updater(options(&status));
    updater.startUpdate(false);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(updater.isUpdateRunning());
  }  // stops, detaches and joins
  EXPECT_TRUE(toolCalls().empty());
  EXPECT_EQ(entriesIn(temp.path()), 0u);
  EXPECT_TRUE(status.events().empty());
}

TEST_F(UpdaterTest, ARetiredUpdaterStopsItsDownloadWithoutBeingWaitedFor) {
  serveAnUpdate();
  // The region table trickles in: the run is downloading when the window goes.
  server.server().route(
      "/srv/region.txt",
      test::HttpTestResponse(200, std::string(200000, 'r')).drip(1000, std::chrono::milliseconds(20)));
  auto updater = std::make_shared<Updater>(options(&status));
  std::weak_ptr<Updater> left = updater;
  updater->startUpdate(false);
  for (int i = 0; i < 3000 && status.progress.load() <= 5000; ++i) {
    loop->runFor(0.01);
  }
  ASSERT_GT(status.progress.load(), 5000u);
  const auto eventsBefore = status.events().size();
  Updater::retire(std::move(updater));
  Updater::waitForRetiredUpdaters();
  EXPECT_TRUE(left.expired());
  loop->runFor(0.05);
  EXPECT_EQ(status.events().size(), eventsBefore) << "nothing reaches the window once it has gone";
  EXPECT_TRUE(toolCalls().empty());  // nothing installed
  EXPECT_EQ(entriesIn(temp.path()), 0u);
}

TEST_F(UpdaterTest, ARetiredUpdaterFinishesAnInstallUnderWay) {
  serveAnUpdate();
  // The updater tool holds each call until the gate file exists.
  const std::string gate = env.root().file("install-gate");
  const std::string wrapper = installDir() + "/SharedSupport/updater";
  test::writeFile(wrapper, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + callsFile() + "'\nwhile [ ! -e '" + gate +
                               "' ]; do sleep 0.01; done\nexec '" + installDir() +
                               "/SharedSupport/updater-real' \"$@\"\n");
  auto updater = std::make_shared<Updater>(options(&status));
  std::weak_ptr<Updater> left = updater;
  // The window goes just as installing begins (the Cancel button is being disabled).
  bool retired = false;
  status.onDisableCancel = [&] {
    retired = true;
    Updater::retire(std::move(updater));
    loop->stop();
  };
  updater->startUpdate(false);
  loop->runFor(60);
  ASSERT_TRUE(retired);
  // retire() returned (had it waited for the held install, the loop would never have got here) and the
  // install is still held.
  EXPECT_FALSE(test::fileExists(configDir() + "/region.txt"));
  test::writeFile(gate, "");
  Updater::waitForRetiredUpdaters();
  EXPECT_TRUE(left.expired());
  EXPECT_EQ(test::readFile(configDir() + "/region.txt"), "US,USWA,Washington\n");
  EXPECT_EQ(toolCalls().size(), 4u);
  EXPECT_FALSE(status.saw("promptRestart"));  // the window had gone
  EXPECT_EQ(entriesIn(temp.path()), 0u);
}

}  // namespace
}  // namespace zavro
