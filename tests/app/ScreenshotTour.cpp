// Takes the README's screenshots: the main window on a dial-up and a broadband tab, the preferences window,
// the bookmark drawer, the login and update sheets and the status view, on the demo configuration with a
// simulated netconfig and link. Run it under Xvfb through scripts/screenshots; usage:
// zavro_screenshot_tour STAGE_DIR OUT_DIR.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#include "TourWindow.h"
#include "app/BookmarkDrawer.h"
#include "app/MainWindow.h"
#include "app/PopListView.h"
#include "app/PreferencesWindow.h"
#include "app/QtRunLoop.h"
#include "app/Translations.h"
#include "common/StringTable.h"
#include "runtime/Environment.h"
#include "settings/UserPrefs.h"

namespace {

using namespace zavro;

// An update run that stops half way and stays there until it is told to finish.
class HeldUpdater final : public UpdateControl {
 public:
  HeldUpdater(std::shared_ptr<RunLoop> loop) : mLoop(std::move(loop)) {}
  ~HeldUpdater() override { stopUpdate(true); }
  std::weak_ptr<UpdaterStatusProtocol> receiver;
  void startUpdate(bool) override {
    if (mThread.joinable()) {
      mThread.join();
    }
    mStop = false;
    auto port = UpdaterStatusPort::create();
    if (auto window = receiver.lock()) {
      port->attach(mLoop, window.get());
    }
    mThread = std::thread([this, port] {
      UpdaterStatusProxy status(port);
      status.showUpdaterStatus();
      // As the update session says it, in the language shown.
      status.setUpdaterStatusString(fillPlaceholders(
          localizedString("SkippedPhonebook", "%@ is not on the server; the phonebook was not updated", "UpdateStatus"),
          {"pbook.txt"}));
      status.setUpdaterProgressMin(0);
      status.setUpdaterProgressMax(1000);
      status.incrementProgressBy(430);
      while (!mStop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      status.hideUpdaterStatus();
      status.updateComplete(false);
    });
  }
  void stopUpdate(bool wait) override {
    mStop = true;
    if (wait && mThread.joinable()) {
      mThread.join();
    }
  }
  bool isUpdateRunning() const override { return mThread.joinable() && !mStop; }

 private:
  std::shared_ptr<RunLoop> mLoop;
  std::thread mThread;
  std::atomic<bool> mStop{false};
};

int gFailures = 0;

// Waits for a step of the tour; a step that never comes is reported and fails the run.
void waitFor(const char* what, const std::function<bool()>& done, int ms) {
  if (!QTest::qWaitFor(done, ms)) {
    std::fprintf(stderr, "timed out waiting for %s\n", what);
    ++gFailures;
  }
}

// The screen area of every visible window, as a person would see it.
void shoot(const QString& path) {
  QApplication::processEvents();
  QTest::qWait(300);
  QRect area;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible()) {
      area = area.united(w->frameGeometry());
    }
  }
  QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  const bool ok = shot.save(path);
  std::printf("%s %s\n", ok ? "wrote" : "could not write", path.toUtf8().constData());
  gFailures += ok ? 0 : 1;
}

void choose(QWidget* list, const QString& name) {
  auto* box = list->findChild<QComboBox*>("countryMenu");
  // Without a window manager the window never has the focus, so the end of editing is signalled directly.
  box->lineEdit()->setText(name);
  emit box->lineEdit()->editingFinished();
}

void selectRow(PopListView* list, int row) {
  QTableView* table = list->listView();
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(row, 0)).center());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s STAGE_DIR OUT_DIR\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("ZavroConnect");
  QApplication::setApplicationVersion(ZAVRO_VERSION);
  const QString out = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(out);
  Environment::install(Environment::fromProcess().setInstallDir(argv[1]));
  // In the language of the environment (scripts/screenshots passes ZAVRO_LANGUAGE on).
  installTranslations(app, Environment::current()->languages());

  auto loop = std::make_shared<QtRunLoop>();
  RunLoop::setCurrent(loop);
  auto updater = std::make_shared<HeldUpdater>(loop);
  {
    MainWindowController::Options options = test::tourWindowOptions(loop, argv[1], "zavro-tour-netconfig");
    options.updater = updater;
    MainWindowController window(std::move(options));
    updater->receiver = window.updaterStatusReceiver();
    window.resize(760, 520);
    window.move(40, 40);
    window.show();
    waitFor(
        "the window", [&] { return QTest::qWaitForWindowExposed(&window); }, 1);
    auto* tabs = window.findChild<QTabWidget*>("tabView");

    tabs->setCurrentIndex(0);
    choose(window.listViewForTab(0), "United States");
    selectRow(window.listViewForTab(0), 2);
    shoot(out + "/main-dialup.png");

    // The preferences window on its dial settings, as the dial-up list's Dial Settings command opens it.
    if (auto* dialSettings = window.listViewForTab(0)->findChild<QAction*>("dialSettingsAction")) {
      dialSettings->trigger();
    }
    if (auto* prefs = window.findChild<PrefController*>("preferencesWindow"); prefs && prefs->isVisible()) {
      prefs->move(window.geometry().topLeft() + QPoint(120, 40));
      shoot(out + "/preferences.png");
      prefs->cancel();
    } else {
      std::fprintf(stderr, "the preferences window did not open\n");
      ++gFailures;
    }

    tabs->setCurrentIndex(2);
    choose(window.listViewForTab(2), "United States");
    selectRow(window.listViewForTab(2), 0);
    shoot(out + "/main-broadband.png");

    // The drawer with a broadband and two dial-up bookmarks, one of them renamed.
    window.addBookmark();
    tabs->setCurrentIndex(0);
    selectRow(window.listViewForTab(0), 2);
    window.addBookmark();
    selectRow(window.listViewForTab(0), 4);
    window.addBookmark();
    if (auto marks = window.bookmarks(); marks->count() == 3) {
      auto renamed = marks->bookmarks()[1]->copy();
      renamed->setUserName("Head office");
      marks->setNameValue(1, renamed);
      marks->selectBookmark(marks->bookmarks()[1]);
    }
    // At the default size: the window grows by the drawer's width, the lists keep theirs.
    window.move(10, 40);
    waitFor(
        "the drawer", [&] { return window.bookmarkDrawer()->isVisible(); }, 2000);
    shoot(out + "/bookmarks.png");
    window.bookmarkDrawer()->hide();
    window.resize(760, 520);
    window.move(40, 40);

    // The login sheet, as a missing password brings it up.
    auto* login = new LoginWindowController(&window);
    login->setWindowModality(Qt::NonModal);
    login->show();
    login->move(window.geometry().center() - QPoint(login->width() / 2, login->height() / 2));
    login->findChild<QLineEdit*>("nameField")->setText("traveller");
    shoot(out + "/login-sheet.png");
    delete login;

    window.updatePhonebook(false);
    waitFor(
        "the update sheet", [&] { return window.updateSheet() && window.updateSheet()->isVisible(); }, 5000);
    if (window.updateSheet()) {
      window.updateSheet()->move(window.geometry().center() - QPoint(window.updateSheet()->width() / 2, 80));
    }
    shoot(out + "/update-sheet.png");
    // The sheet's Cancel, which stops the run; not waiting here: the run's last messages need this thread's loop.
    if (window.updateSheet()) {
      window.updateSheet()->cancel();
    } else {
      updater->stopUpdate(false);
    }
    waitFor(
        "the sheet to close", [&] { return !window.updateSheet(); }, 5000);

    UserPrefs::userPrefs()->setUserName("traveller", "demo-password");
    UserPrefs::userPrefs()->setDomain("example.net");
    UserPrefs::userPrefs()->setUpdatePhonebook(false);
    tabs->setCurrentIndex(0);
    selectRow(window.listViewForTab(0), 2);
    window.connectClicked();
    waitFor(
        "the connection",
        [&] {
          return window.findChild<QLabel*>("statusField")->text().toStdString() ==
                 localizedString("Connected", "Connected", "Status");
        },
        10000);
    QTest::qWait(2200);
    shoot(out + "/status-view.png");
    window.controller().disconnect(true, -103);
    waitFor(
        "the disconnect", [&] { return window.controller().status() == kConnectionIdle; }, 10000);
    // And the network put back (netconfig's last run), so nothing is left running as the window goes.
    waitFor(
        "the network restored",
        [&] {
          return window.findChild<QPushButton*>("connectButton")->text().toStdString() ==
                 window.controller().connectTitle();
        },
        10000);
  }
  RunLoop::setCurrent(nullptr);
  return gFailures == 0 ? 0 : 1;
}
