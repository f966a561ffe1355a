// Cancel through the real window in each phase of a broadband attempt that can hold it open: the main loop
// stays live, Cancel is enabled, and the cancel ends the attempt without an alert.
#include <signal.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "AppFixture.h"
#include "platform/ScriptedReachability.h"
#include "support/GatewayScript.h"
#include "support/HttpTestServer.h"
#include "support/RunTool.h"

namespace zavro::test {
namespace {

// The design's target is 50 ms; on a loaded test machine a scheduler hiccup can pass that, while a main
// thread that waits for a phase would stall for seconds.
constexpr qint64 kGenerousStallMs = 250;

class CancelTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    const std::string gw = "http://" + gateway.authority();
    // The pre-dial action is waited for, and holds for a minute while its flag file exists.
    const std::string action =
        env.root().write("held-action", "#!/bin/sh\n[ -e '" + actionFlag() + "' ] || exit 0\necho $$ > '" +
                                            actionPid() + "'\nexec sleep 60 >/dev/null 2>&1 </dev/null\n");
    ::chmod(action.c_str(), 0755);
    env.writeConfig("config.ini",
                    "[Profile]\nTabSelect=4\n[Zavro]\nProbeURL=http://localhost:" + std::to_string(gateway.port()) +
                        "/probe\n[Actions]\nAction0=" + action + ",1,1,s,,3\n");
    gateway.route("/probe", HttpTestResponse::redirect(302, gw + "/portal"));
    gateway.route("/portal", HttpTestResponse::ok(redirectPage(gw)));
    gateway.route("/abort", HttpTestResponse::ok(gisPage("AbortLoginReply", {{"MessageType", "150"}})));
  }

  // A dial's netconfig that holds for a minute (the restore runs as usual).
  void slowNetconfig() {
    const std::string path = env.env().sharedSupportDir() + "/netconfig";
    env.root().write("install/SharedSupport/netconfig", "#!/bin/sh\nif [ \"$1\" != -restore-previous ]; then : > '" +
                                                            env.root().file("netconfig-started") +
                                                            "'; exec sleep 60; fi\nexec '" + netconfigProgram() +
                                                            "' --simulate '" + netconfigRecord + "' \"$@\"\n");
    ::chmod(path.c_str(), 0755);
  }

  std::string actionFlag() const { return env.root().file("hold-action"); }
  std::string actionPid() const { return env.root().file("held-action.pid"); }
  void TearDown() override {
    // The action's program is left running by a cancel.
    if (const pid_t pid = static_cast<pid_t>(std::atoi(readFile(actionPid()).c_str())); pid > 0) {
      ::kill(pid, SIGKILL);
    }
    AppTest::TearDown();
  }

  HttpTestServer gateway;
};

TEST_F(CancelTest, EachPhaseKeepsTheWindowLiveAndCancelsWithoutAnAlert) {
  struct Row {
    const char* phase;
    std::function<void()> setUp;
    std::function<bool()> reached;
    bool networkDown = false;  // the network never comes up: the connection waits for it
  };
  const Row rows[] = {
      {"administrator action waited for", [this] { env.root().write("hold-action", ""); },
       [this] { return !readFile(actionPid()).empty(); }},
      {"netconfig switching", [this] { slowNetconfig(); },
       [this] { return std::filesystem::exists(env.root().file("netconfig-started")); }},
      {"login request unanswered",
       [this] { gateway.route("/login", HttpTestResponse(200, "").firstByteDelay(HttpTestResponse::kForever)); },
       [this] { return gateway.requests().size() >= 3; }},
      {"wait between polls",
       [this] {
         const std::string gw = "http://" + gateway.authority();
         gateway.route("/login", HttpTestResponse::ok(replyPage(gw, "201", {{"LoginResultsURL", gw + "/results"}})));
         gateway.route("/results", HttpTestResponse::ok(replyPage(gw, "201", {{"Delay", "50"}})));
       },
       [this] { return gateway.requests().size() >= 4; }},
      {"waiting for the network", [] {}, [this] { return window && window->windowIsSmall(); }, true},
  };
  storeLogin();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.phase);
    writeNetconfig();
    std::filesystem::remove(env.root().file("netconfig-started"));
    std::filesystem::remove(actionFlag());
    row.setUp();
    const size_t before = gateway.requests().size();
    window.reset();
    adjustOptions = [networkDown = row.networkDown](MainWindowController::Options& options) {
      options.controller.kinds.broadband = ConnectionKinds::standard().broadband;
      options.controller.connectionSettings.pluginDir = std::string(ZAVRO_STAGE_DIR) + "/PlugIns";
      if (networkDown) {
        options.controller.connectionSettings.reachability = std::make_shared<ScriptedReachability>(std::nullopt);
        options.controller.connectionSettings.networkPollSeconds = 0.1;
      }
    };
    open();
    PopListView* wireless = tab(0);
    choose(wireless, "countryMenu", "United States");
    int found = -1;
    auto* model = wireless->listView()->model();
    for (int r = 0; r < model->rowCount() && found < 0; ++r) {
      for (int c = 0; c < model->columnCount(); ++c) {
        if (model->index(r, c).data().toString() == "Harbor Lights Hotel") {
          found = r;
        }
      }
    }
    ASSERT_GE(found, 0);
    clickRow(wireless, found);

    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      worst = std::max(worst, clock.elapsed() - last);
      last = clock.elapsed();
    });
    QTest::mouseClick(find<QPushButton>("connectButton"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return row.reached() && gateway.requests().size() >= before; }, 20000));
    clock.start();
    ticker.start(10);
    QTest::qWait(500);  // inside the phase

    // Cancel is there: the status view's button once the connection runs, the Connect button (titled
    // Cancel) while netconfig switches.
    auto* statusCancel = find<QPushButton>("cancelButton", find<QWidget>("statusView"));
    auto* connect = find<QPushButton>("connectButton");
    QPushButton* cancel = window->windowIsSmall() ? statusCancel : connect;
    ASSERT_TRUE(cancel->isVisible());
    ASSERT_TRUE(cancel->isEnabled());
    EXPECT_EQ(cancel->text(), "Cancel");
    QTest::mouseClick(cancel, Qt::LeftButton);
    QElapsedTimer ended;
    ended.start();
    ASSERT_TRUE(waitFor([&] {
      return window->controller().status() == kConnectionIdle && !window->controller().isBetweenSteps() &&
             connect->text() == "Connect";
    }));
    const qint64 cancelMs = ended.elapsed();
    QTest::qWait(300);  // an alert would be up by now
    ticker.stop();
    EXPECT_LT(worst, kGenerousStallMs) << "the main loop stalled";
    EXPECT_LT(cancelMs, 10000);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no alert after a cancel";
    std::cout << "[ phase ] " << row.phase << ": longest main-loop gap " << worst << " ms, cancel took " << cancelMs
              << " ms" << std::endl;
  }
}

}  // namespace
}  // namespace zavro::test
