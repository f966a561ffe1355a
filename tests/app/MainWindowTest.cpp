// The main window driven by object name: tabs, narrowing and selection, connecting through the status view,
// the login sheet, and the update sheet with a scripted updater.
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProgressBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>

#include "AppFixture.h"
#include "settings/UserPrefs.h"
#include "support/SimulatedNetconfig.h"

namespace zavro::test {
namespace {

constexpr int kPhone = 1;

QStringList tabLabels(QTabWidget* tabs) {
  QStringList out;
  for (int i = 0; i < tabs->count(); ++i) {
    out << tabs->tabText(i);
  }
  return out;
}

TEST_F(AppTest, TabsFollowTheAdministratorsSelection) {
  struct Case {
    const char* name;
    const char* tabSelect;  // empty: the demo's own
    const char* windowTab;
    QStringList labels;
    int selected;
  };
  const Case cases[] = {
      {"wired_and_wireless", "C", nullptr, {"Wireless Broadband", "Wired Broadband"}, 0},
      {"all", "1F", "8", {"Modem", "ISDN", "PHS", "Wireless Broadband", "Wired Broadband"}, 4},
      // A remembered tab that is not shown selects the first one.
      {"unknown_window_tab", "3", "16", {"Modem", "ISDN"}, 0},
      {"zero_means_default", "0", "2", {"Modem", "ISDN", "Wireless Broadband", "Wired Broadband"}, 1},
  };
  for (const auto& c : cases) {
    env.writeConfig("config.ini", std::string("[Profile]\nTabSelect=") + c.tabSelect + "\n");
    env.apply();
    if (c.windowTab) {
      UserPrefs::userPrefs()->setWindowTab(c.windowTab);
    }
    open();
    auto* tabs = find<QTabWidget>("tabView");
    EXPECT_EQ(tabLabels(tabs), c.labels) << c.name;
    EXPECT_EQ(tabs->currentIndex(), c.selected) << c.name;
    // Choosing a tab remembers it by its bit.
    tabs->setCurrentIndex(1);
    EXPECT_EQ(UserPrefs::userPrefs()->windowTab().value_or(""), c.name == std::string("wired_and_wireless") ? "8" : "2")
        << c.name;
    window.reset();
  }
}

TEST_F(AppTest, NarrowSelectAndCountSelection) {
  storeLogin();
  open();
  PopListView* modem = tab(0);
  auto* selection = find<QLabel>("selectionField");
  auto* connect = find<QPushButton>("connectButton");
  choose(modem, "countryMenu", "United States");
  EXPECT_EQ(modem->list()->pickerText(Picker::Country), "United States");
  const int all = modem->listView()->model()->rowCount();
  EXPECT_EQ(all, 9);  // eight of the service's and one customer POP
  EXPECT_EQ(selection->text(), "0 of 9 items selected");
  EXPECT_FALSE(connect->isEnabled());

  choose(modem, "regionMenu", "California");
  // San Francisco (the service's and the customer's), Los Angeles, San Diego, and the nationwide all-city POP.
  ASSERT_EQ(modem->listView()->model()->rowCount(), 5);
  choose(modem, "cityMenu", "San Diego");
  ASSERT_EQ(modem->listView()->model()->rowCount(), 2);
  choose(modem, "cityMenu", "");
  ASSERT_EQ(modem->listView()->model()->rowCount(), 5);
  clickRow(modem, 0);
  clickRow(modem, 2, Qt::ControlModifier);
  EXPECT_EQ(selection->text(), "2 of 5 items selected");
  EXPECT_TRUE(connect->isEnabled());
  // Two rows: the dial string is the rules', not editable.
  EXPECT_FALSE(find<QLineEdit>("dialStringField", modem)->isEnabled());
  clickRow(modem, 1);
  EXPECT_TRUE(find<QLineEdit>("dialStringField", modem)->isEnabled());
  EXPECT_FALSE(find<QLineEdit>("dialStringField", modem)->text().isEmpty());

  // A typed unknown country is refused back to the last choice.
  choose(modem, "countryMenu", "Atlantis");
  EXPECT_EQ(find<QComboBox>("countryMenu", modem)->currentText(), "United States");

  // An area code with no POPs empties the list, and the count with it.
  auto* area = find<QLineEdit>("areaCodeField", modem);
  area->setFocus();
  QTest::keyClicks(area, "9x99");  // the letter is refused
  EXPECT_EQ(area->text(), "999");
  QTest::keyClick(area, Qt::Key_Return);
  EXPECT_EQ(modem->listView()->model()->rowCount(), 0);
  EXPECT_EQ(selection->text(), "");
  EXPECT_FALSE(connect->isEnabled());

  // Another tab has its own list and count.
  find<QTabWidget>("tabView")->setCurrentIndex(2);
  EXPECT_EQ(selection->text(), "0 of 8 items selected");
  find<QPushButton>("clearButton", modem)->click();
  EXPECT_EQ(modem->listView()->model()->rowCount(), static_cast<int>(modem->list()->masterPhoneBook()->count()));
}

TEST_F(AppTest, ConnectShowsStatusViewAndDisconnectRestoresTheWindow) {
  storeLogin();
  open();
  PopListView* modem = tab(0);
  choose(modem, "countryMenu", "United States");
  const int row = rowOf(modem, kPhone, "213 555-0147");  // Los Angeles
  ASSERT_GE(row, 0);
  clickRow(modem, row);
  auto* connect = find<QPushButton>("connectButton");
  ASSERT_TRUE(connect->isEnabled());

  // The main loop keeps running while the connection is made: no gap between ticks above 500 ms (a blocked pause would
  // be a second or more).
  QElapsedTimer clock;
  qint64 last = 0, worst = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    worst = std::max(worst, clock.elapsed() - last);
    last = clock.elapsed();
  });
  clock.start();
  ticker.start(10);

  QTest::mouseClick(connect, Qt::LeftButton);
  auto* status = find<QLabel>("statusField");
  ASSERT_TRUE(waitFor([&] { return window->windowIsSmall(); }));
  EXPECT_TRUE(find<QWidget>("statusView")->isVisible());
  EXPECT_FALSE(find<QWidget>("tabView")->isVisible());
  EXPECT_FALSE(find<QLabel>("connectToField")->text().isEmpty());
  ASSERT_TRUE(waitFor([&] { return status->text() == "Connected"; }));
  auto* cancel = find<QPushButton>("cancelButton", find<QWidget>("statusView"));
  EXPECT_EQ(cancel->text(), "Disconnect");
  EXPECT_EQ(connect->text(), "Disconnect");
  ASSERT_TRUE(waitFor([&] { return find<QLabel>("connectTimeTitle")->text() == "Connect time:"; }));
  ASSERT_TRUE(waitFor([&] { return find<QLabel>("connectTimeField")->text() >= "00:00:01"; }));
  ticker.stop();
  EXPECT_LT(worst, 500) << "the main loop stalled";

  // The arguments went to netconfig with the dial string of the list.
  const auto runs = readSimulatedNetconfigRuns(netconfigRecord);
  ASSERT_FALSE(runs.empty());
  const auto& args = runs.front().args;
  auto phone = std::find(args.begin(), args.end(), "-ppp-phone");
  ASSERT_NE(phone, args.end());
  EXPECT_EQ(*(phone + 1), find<QLineEdit>("dialStringField", modem)->text().toStdString());

  QTest::mouseClick(cancel, Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !window->windowIsSmall(); }));
  ASSERT_TRUE(waitFor([&] { return window->controller().status() == kConnectionIdle; }));
  EXPECT_TRUE(find<QWidget>("tabView")->isVisible());
  EXPECT_EQ(connect->text(), "Connect");
  EXPECT_TRUE(connect->isEnabled());
  EXPECT_EQ(status->text(), "Disconnected");
}

TEST_F(AppTest, MissingPasswordAsksThroughTheLoginSheet) {
  UserPrefs::userPrefs()->setDomain("corp");
  open();
  PopListView* wireless = tab(2);
  find<QTabWidget>("tabView")->setCurrentIndex(2);
  choose(wireless, "countryMenu", "United States");
  clickRow(wireless, 0);
  bool sawDisabledContinue = false;
  bool answered = false;
  whenModal("loginWindow", [&](QWidget* sheet) {
    answered = true;
    EXPECT_EQ(sheet->objectName(), "loginWindow");
    auto* cont = sheet->findChild<QPushButton*>("continueButton");
    sawDisabledContinue = !cont->isEnabled();
    QTest::keyClicks(sheet->findChild<QLineEdit*>("nameField"), "traveller");
    EXPECT_FALSE(cont->isEnabled());
    QTest::keyClicks(sheet->findChild<QLineEdit*>("passwordField"), "pa55");
    EXPECT_TRUE(cont->isEnabled());
    QTest::mouseClick(cont, Qt::LeftButton);
  });
  QTest::mouseClick(find<QPushButton>("connectButton"), Qt::LeftButton);
  // The sheet is answered later, while the main loop runs on.
  ASSERT_TRUE(waitFor([&] { return answered; }));
  EXPECT_TRUE(sawDisabledContinue);
  EXPECT_EQ(UserPrefs::userPrefs()->userName(), "traveller");
  EXPECT_EQ(UserPrefs::userPrefs()->password(), "pa55");
  ASSERT_TRUE(waitFor([&] { return window->windowIsSmall(); }));
  ASSERT_TRUE(waitFor([&] { return find<QLabel>("statusField")->text() == "Connected"; }));

  // Cancelling the sheet ends the request with the button enabled again.
  QTest::mouseClick(find<QPushButton>("cancelButton", find<QWidget>("statusView")), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return window->controller().status() == kConnectionIdle && !window->windowIsSmall(); }));
  UserPrefs::userPrefs()->setDomain("");
  bool cancelled = false;
  whenModal("loginWindow", [&](QWidget* sheet) {
    sheet->findChild<QPushButton*>("cancelButton")->click();
    cancelled = true;
  });
  QTest::mouseClick(find<QPushButton>("connectButton"), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return cancelled; }));
  QTest::qWait(50);
  EXPECT_FALSE(window->windowIsSmall());
  EXPECT_TRUE(find<QPushButton>("connectButton")->isEnabled());
}

TEST_F(AppTest, QuittingWhileConnectedAsksFirst) {
  storeLogin();
  open();
  PopListView* modem = tab(0);
  choose(modem, "countryMenu", "United States");
  clickRow(modem, 0);
  QTest::mouseClick(find<QPushButton>("connectButton"), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return find<QLabel>("statusField")->text() == "Connected"; }));

  // Ctrl+Q, then Cancel: nothing changes.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QString asked;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString defaultButton;
  whenModal("alert", [&](QWidget* alert) {
    auto* box = static_cast<QMessageBox*>(alert);
    asked = box->text();
    icon = box->icon();
    defaultButton = box->defaultButton() ? box->defaultButton()->objectName() : QString();
    alert->findChild<QPushButton*>("alertOtherButton")->click();
  });
  QTest::keyClick(window->windowHandle(), Qt::Key_Q, Qt::ControlModifier);  // as the platform delivers it
  ASSERT_TRUE(waitFor([&] { return !asked.isEmpty(); }));
  EXPECT_EQ(asked, "Quit ZavroConnect");
  // Quitting would cut the connection: the warning icon, and Return answers Cancel.
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_EQ(defaultButton, "alertOtherButton");
  QTest::qWait(100);
  EXPECT_EQ(window->controller().status(), kConnectionConnected);
  EXPECT_TRUE(window->isVisible());

  // Ctrl+Q, then Terminate: the connection is ended first, then the window goes.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  bool answered = false;
  whenModal("alert", [&](QWidget* alert) {
    answered = true;
    alert->findChild<QPushButton*>("alertDefaultButton")->click();
  });
  QTest::keyClick(window->windowHandle(), Qt::Key_Q, Qt::ControlModifier);  // as the platform delivers it
  ASSERT_TRUE(waitFor([&] { return answered; }));
  ASSERT_TRUE(waitFor([&] { return window->controller().status() == kConnectionIdle && !window->isVisible(); }));
  const auto runs = readSimulatedNetconfigRuns(netconfigRecord);
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.back().args.front(), "-restore-previous");
}

// An updater whose run is a script on its own thread, speaking to the window through the channel's proxy.
class ScriptedUpdater final : public UpdateControl {
 public:
  explicit ScriptedUpdater(std::shared_ptr<RunLoop> mainLoop) : mLoop(std::move(mainLoop)) {}
  ~ScriptedUpdater() override { stopUpdate(true); }
  void setReceiver(std::weak_ptr<UpdaterStatusProtocol> receiver) { mReceiver = std::move(receiver); }

  void startUpdate(bool) override {
    stopUpdate(true);
    mStopped = false;
    mRunning = true;
    auto port = UpdaterStatusPort::create();
    if (auto window = mReceiver.lock()) {
      port->attach(mLoop, window.get());
    }
    mThread = std::thread([this, port] {
      UpdaterStatusProxy status(port);
      status.showUpdaterStatus();
      status.setUpdaterStatusString("Downloading pbook.txt");
      status.setUpdaterProgressMin(0);
      status.setUpdaterProgressMax(10000);
      bool cancelled = false;
      for (int i = 0; i < steps; ++i) {
        status.incrementProgressBy(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (mStopped || status.didUserCancel()) {
          cancelled = true;
          break;
        }
      }
      if (!cancelled) {
        status.disableUpdaterCancelButton();
      }
      status.hideUpdaterStatus();
      status.updateComplete(!cancelled);
      mRunning = false;
    });
  }
  void stopUpdate(bool wait) override {
    ++stops;
    mStopped = true;
    if (wait && mThread.joinable()) {
      mThread.join();
    }
  }
  bool isUpdateRunning() const override { return mRunning; }

  int steps = 100;
  std::atomic<int> stops{0};

 private:
  std::shared_ptr<RunLoop> mLoop;
  std::weak_ptr<UpdaterStatusProtocol> mReceiver;
  std::thread mThread;
  std::atomic<bool> mStopped{false};
  std::atomic<bool> mRunning{false};
};

TEST_F(AppTest, UpdateSheetShowsProgressAndCancelStopsIt) {
  auto updater = std::make_shared<ScriptedUpdater>(loop);
  open(updater);
  updater->setReceiver(window->updaterStatusReceiver());

  window->updatePhonebook(false);
  ASSERT_TRUE(waitFor([&] { return window->updateSheet() && window->updateSheet()->isVisible(); }));
  auto* sheet = window->updateSheet();
  auto* bar = find<QProgressBar>("progressBar", sheet);
  ASSERT_TRUE(waitFor([&] { return bar->value() >= 300; }));
  EXPECT_EQ(bar->maximum(), 10000);
  EXPECT_EQ(find<QLabel>("statusField", sheet)->text(), "Downloading pbook.txt");
  auto* cancel = find<QPushButton>("cancelButton", sheet);
  const int stopsBefore = updater->stops;
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_EQ(find<QLabel>("statusField", sheet)->text(), "Stopping...");
  EXPECT_FALSE(cancel->isEnabled());
  EXPECT_EQ(updater->stops, stopsBefore + 1);
  ASSERT_TRUE(waitFor([&] { return !window->updateSheet() && !updater->isUpdateRunning(); }));
  QTest::qWait(50);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a cancelled update shows no result";

  // A run to its end: the sheet goes and the result is shown.
  updater->steps = 5;
  QString title;
  whenModal("alert", [&](QWidget* alert) {
    title = static_cast<QMessageBox*>(alert)->text();
    alert->findChild<QPushButton*>("alertDefaultButton")->click();
  });
  window->updatePhonebook(false);
  ASSERT_TRUE(waitFor([&] { return title == "Update Phonebook"; }));
  EXPECT_EQ(window->updateSheet(), nullptr);
}

// An updater whose run only asks, from its own thread, whether to download new application files.
class AskingUpdater final : public UpdateControl {
 public:
  explicit AskingUpdater(std::shared_ptr<RunLoop> mainLoop) : mLoop(std::move(mainLoop)) {}
  ~AskingUpdater() override { stopUpdate(true); }
  void setReceiver(std::weak_ptr<UpdaterStatusProtocol> receiver) { mReceiver = std::move(receiver); }

  void startUpdate(bool) override {
    stopUpdate(true);
    answer = -1;
    mPort = UpdaterStatusPort::create();
    if (auto window = mReceiver.lock()) {
      mPort->attach(mLoop, window.get());
    }
    mThread = std::thread([this, port = mPort] {
      UpdaterStatusProxy status(port);
      answer = status.promptToDownloadDialer() ? 1 : 0;
    });
  }
  void stopUpdate(bool wait) override {
    if (wait && mThread.joinable()) {
      mPort->invalidate();
      mThread.join();
    }
  }
  bool isUpdateRunning() const override { return answer == -1 && mThread.joinable(); }

  std::atomic<int> answer{-1};  // -1 while the question is open, then 1 (download) or 0

 private:
  std::shared_ptr<RunLoop> mLoop;
  std::weak_ptr<UpdaterStatusProtocol> mReceiver;
  std::shared_ptr<UpdaterStatusPort> mPort;
  std::thread mThread;
};

TEST_F(AppTest, TheNewSoftwareQuestionLeavesTheMainLoopRunningAndEachAnswerReachesTheUpdate) {
  auto updater = std::make_shared<AskingUpdater>(loop);
  open(updater);
  updater->setReceiver(window->updaterStatusReceiver());

  struct Row {
    const char* button;  // null: the window is closed with the question up
    int heard;
  };
  for (const Row& row : {Row{"alertDefaultButton", 1}, Row{"alertOtherButton", 0}, Row{nullptr, 0}}) {
    const std::string name = row.button ? row.button : "window closed";
    updater->startUpdate(false);
    QMessageBox* box = nullptr;
    ASSERT_TRUE(waitFor([&] {
      box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      return box != nullptr && box->objectName() == "alert";
    })) << name;
    EXPECT_EQ(box->text(), "New ZavroConnect software is available. Would you like to download it now?");

    // While the question is up, the main loop goes on at its own level (no loop nested inside the
    // message that asked): posted work runs there and a timer keeps ticking; the update thread waits.
    int nestedLevel = -1;
    loop->post([&] { nestedLevel = QThread::currentThread()->loopLevel(); });
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    ASSERT_TRUE(waitFor([&] { return nestedLevel >= 0 && ticks >= 5; })) << name;
    ticker.stop();
    EXPECT_EQ(nestedLevel, 0) << name;
    EXPECT_EQ(updater->answer.load(), -1) << name;
    EXPECT_EQ(QApplication::activeModalWidget(), box) << name;

    if (row.button) {
      box->findChild<QPushButton*>(row.button)->click();
    } else {
      window.reset();
    }
    EXPECT_TRUE(waitFor([&] { return updater->answer.load() == row.heard; })) << name;
  }
}

}  // namespace
}  // namespace zavro::test
