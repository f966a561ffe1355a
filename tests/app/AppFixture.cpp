// The main window on the Qt run loop, in a fresh environment with the demo configuration.
#include "AppFixture.h"

#include <sys/stat.h>

#include <QSettings>
#include <QTimer>

#include "engine/DummyConnection.h"
#include "platform/ScriptedReachability.h"
#include "settings/UserPrefs.h"
#include "support/RunTool.h"

// fontconfig keeps a cache it never frees; the leak checker of the sanitizer build is told so here.
extern "C" const char* __lsan_default_suppressions() {
  // One suppression per line, in the sanitizer's "leak:<library>" form.
  return "leak:libfontconfig.so\n";
}

namespace zavro::test {

// The application is made once and never deleted, so every test in the process shares it; `argc`
// and `argv` are static because `QApplication` keeps a reference to them.
QApplication& application() {
  static int argc = 1;
  static char name[] = "test_app";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

void AppTest::SetUp() {
  application();
  ::setenv("ZAVRO_PLATFORM", "sim", 1);
  QSettings::setDefaultFormat(QSettings::IniFormat);
  // Settings go into this test's own environment root, so no test sees another test's stored
  // settings.
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(env.root().file("qsettings")));
  env.useDemoConfiguration();
  writeNetconfig();
  // The run loop is made after the configuration and the netconfig script are in place and is made
  // current before `open()` builds the window on it.
  loop = std::make_shared<QtRunLoop>();
  RunLoop::setCurrent(loop);
}

void AppTest::TearDown() {
  if (window) {
    window->hide();
    // Let a running connection end before the window goes.
    if (window->controller().status() != kConnectionIdle) {
      window->controller().disconnect(true, -103);
      // Waits up to 10 s for the disconnect to finish, so the window is not destroyed in the
      // middle of a connection.
      waitFor([this] { return window->controller().status() == kConnectionIdle; }, 10000);
    }
    window.reset();
  }
  // Handles pending events, such as deferred deletes, while the run loop is still current, before
  // it is cleared.
  QApplication::processEvents();
  RunLoop::setCurrent(nullptr);
  loop.reset();
}

void AppTest::writeNetconfig() {
  // The simulated tool logs each run to this file, and the tests read it back to check the
  // arguments.
  netconfigRecord = env.root().file("netconfig-runs");
  const std::string path = env.env().sharedSupportDir() + "/netconfig";
  // The script replaces itself with the staged tool in simulation mode and passes on all its
  // arguments; `chmod` then marks it executable.
  env.root().write("install/SharedSupport/netconfig",
                   "#!/bin/sh\nexec '" + netconfigProgram() + "' --simulate '" + netconfigRecord + "' \"$@\"\n");
  ::chmod(path.c_str(), 0755);
}

void AppTest::storeLogin() {
  UserPrefs::userPrefs()->setUserName("jo", "secret");
  UserPrefs::userPrefs()->setDomain("corp");
}

MainWindowController& AppTest::open(std::shared_ptr<UpdateControl> updater) {
  MainWindowController::Options options;
  options.controller.runLoop = loop;
  ConnectionKinds kinds;
  auto dummy = [](const ConnectionSettings& settings) -> std::shared_ptr<Connection> {
    return std::make_shared<DummyConnection>(settings);
  };
  kinds.dialup = dummy;
  kinds.broadband = dummy;
  kinds.other = dummy;
  options.controller.kinds = kinds;
  options.controller.connectionSettings.reachability = std::make_shared<ScriptedReachability>();
  // Short pauses and a 0.1 s connection timer keep dialling, redialling and netconfig waits to
  // fractions of a second in tests.
  options.controller.netconfigBusyPause = 0.02;
  options.controller.dialupPause = 0.02;
  options.controller.redialPause = 0.02;
  options.controller.connectionTimerInterval = 0.1;
  options.updater = std::move(updater);
  options.makeUpdater = makeUpdater;
  options.systemTray = systemTray;
  // Applied last, so a test can override any of the settings above, including the dummy connection
  // kinds.
  if (adjustOptions) {
    adjustOptions(options);
  }
  window = std::make_unique<MainWindowController>(std::move(options));
  window->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  return *window;
}

void AppTest::choose(PopListView* list, const char* picker, const QString& name) {
  auto* box = find<QComboBox>(picker, list);
  ASSERT_NE(box, nullptr);
  // Clears the field and types the name as a user would; the final Tab leaves the field so the
  // picker takes the new name.
  box->setFocus();
  box->lineEdit()->selectAll();
  QTest::keyClick(box->lineEdit(), Qt::Key_Backspace);
  QTest::keyClicks(box->lineEdit(), name);
  QTest::keyClick(box->lineEdit(), Qt::Key_Tab);
  QApplication::processEvents();
}

// Returns the first row whose cell in `column` shows `text` exactly, or -1 when no row does.
int AppTest::rowOf(PopListView* list, int column, const QString& text) {
  auto* model = list->listView()->model();
  for (int r = 0; r < model->rowCount(); ++r) {
    if (model->index(r, column).data().toString() == text) {
      return r;
    }
  }
  return -1;
}

void AppTest::clickRow(PopListView* list, int row, Qt::KeyboardModifiers modifiers) {
  QTableView* table = list->listView();
  const QModelIndex index = table->model()->index(row, 0);
  // Scrolling first puts the row inside the viewport, so `visualRect` gives a point that can be
  // clicked.
  table->scrollTo(index);
  QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, table->visualRect(index).center());
}

void AppTest::whenModal(const QString& name, std::function<void(QWidget*)> answer) {
  // The timer belongs to the application, so it keeps running after the caller returns; it checks
  // every 20 ms and gives up after 500 checks, about 10 s.
  auto* timer = new QTimer(&application());
  // A shared counter, because the lambda is copied into the connection and must keep its count
  // from one tick to the next.
  auto started = std::make_shared<int>(0);
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, answer, started, name] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible() && modal->objectName() == name) {
      timer->stop();
      timer->deleteLater();
      answer(modal);
    } else if (++*started > 500) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start();
}

}  // namespace zavro::test
