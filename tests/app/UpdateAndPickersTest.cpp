// The main window with the installed updater against a loopback update server, the pickers completing through
// the list model, and the simulated link's tab.
#include <sys/stat.h>

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QTabWidget>
#include <ctime>
#include <filesystem>

#include "AppFixture.h"
#include "app/InstalledUpdater.h"
#include "app/Sheets.h"
#include "engine/ConnectNotifications.h"
#include "runtime/NotificationCenter.h"
#include "settings/UserPrefs.h"
#include "support/FileTreeServer.h"
#include "support/RunTool.h"

namespace zavro::test {
namespace {

using namespace std::chrono_literals;

constexpr int kCity = 0;

// The window with the installed updater and the real updater tool, against a loopback update server.
class InstalledUpdaterTest : public AppTest {
 protected:
  // The demo phonebook is 1207; the server changes it to 1208 by adding a POP in Oakland.
  void serveAnOaklandPop(const std::string& moreConfig = "") {
    server.put("srv/ver.macx/0.ver", "pbook.txt,p,1208,0,0,pb,Configuration,0,0,0.0,0\n");
    server.put("srv/ver.macx/global.ver", "config.ini,,1,0,0,,Configuration,0,0,0.0,0\n");
    // Slow enough that the sheet is seen while the file comes in.
    server.server().route("/srv/pb/pbook.txt.1207",
                          HttpTestResponse(200,
                                           "A,US,USCA,Oakland,510,555-0150,100108,ZavroModem,ZVR/,,,,,,,0.10,56000,,,,,"
                                           "0,4,1-800-555-0199,,0,25,MODEM,D1,0x4,,,,,,\n")
                              .drip(8, 30ms));
    env.writeConfig("config.ini", "[Zavro]\nPhonebookURL1=" + server.url("/srv") + "\n" + moreConfig);
    env.apply();
    UserPrefs::userPrefs()->setLastPhonebookUpdate(double(std::time(nullptr)) - 978307200.0 - 86400.0);
    const std::string tool = env.env().sharedSupportDir() + "/updater";
    std::filesystem::copy_file(updaterProgram(), tool, std::filesystem::copy_options::overwrite_existing);
    ::chmod(tool.c_str(), 0755);
    makeUpdater = [this](UpdaterStatusProtocol& receiver) -> std::shared_ptr<UpdateControl> {
      return makeInstalledUpdater(loop, &receiver);
    };
  }

  FileTreeServer server;
};

TEST_F(InstalledUpdaterTest, TheUpdateCommandRunsTheUpdaterAndTheNewPopsReachTheList) {
  serveAnOaklandPop();
  open();

  PopListView* modem = tab(0);
  choose(modem, "countryMenu", "United States");
  choose(modem, "regionMenu", "California");
  ASSERT_EQ(modem->listView()->model()->rowCount(), 5);
  EXPECT_EQ(rowOf(modem, kCity, "Oakland"), -1);

  QString title;
  whenModal("alert", [&](QWidget* alert) {
    title = static_cast<QMessageBox*>(alert)->text();
    alert->findChild<QPushButton*>("alertDefaultButton")->click();
  });
  auto* command = window->findChild<QAction*>("updateAction");
  ASSERT_NE(command, nullptr);
  command->trigger();
  ASSERT_TRUE(waitFor([&] { return window->updateSheet() && window->updateSheet()->isVisible(); }));
  ASSERT_TRUE(waitFor([&] { return title == "Update Phonebook"; }, 30000));
  EXPECT_EQ(window->updateSheet(), nullptr);

  // The list shows the new phonebook, still narrowed as it was.
  ASSERT_TRUE(waitFor([&] { return rowOf(modem, kCity, "Oakland") >= 0; }));
  EXPECT_EQ(modem->listView()->model()->rowCount(), 6);
  EXPECT_EQ(modem->list()->pickerText(Picker::Region), "California");
  EXPECT_EQ(server.requested("GET"),
            (std::vector<std::string>{"/srv/ver.macx/0.ver", "/srv/ver.macx/global.ver", "/srv/pb/pbook.txt.1207"}));
}

// What the update command shows from its first moment to its end when the server does not give what it lists.
TEST_F(InstalledUpdaterTest, TheUpdateSheetIsUpAtOnceAndTheEndSaysWhatWasNotUpdated) {
  struct Case {
    const char* name;
    std::function<void()> serve;
    QString alertMessage;  // empty: no alert; the sheet stays with its ending
    QString sheetEnding;   // empty: the sheet is gone at the end
  };
  const Case cases[] = {
      {"the phonebook is missing on the server",
       [&] {
         serveAnOaklandPop();
         server.server().route("/srv/pb/pbook.txt.1207", HttpTestResponse(404, "not here"));
       },
       "pbook.txt is not on the server; the phonebook was not updated.", ""},
      {"the server stalls on the version file, then fails",
       [&] {
         serveAnOaklandPop();
         server.server().route("/srv/ver.macx/0.ver",
                               HttpTestResponse(500, "busy").firstByteDelay(std::chrono::milliseconds(1500)));
       },
       "", "Asking the update server for updates\u2026\nThe update did not complete."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve();
    open();
    QString message;
    whenModal("alert", [&](QWidget* alert) {
      message = static_cast<QMessageBox*>(alert)->informativeText();
      alert->findChild<QPushButton*>("alertDefaultButton")->click();
    });
    window->findChild<QAction*>("updateAction")->trigger();
    // Up before the server has answered anything.
    ASSERT_NE(window->updateSheet(), nullptr);
    EXPECT_TRUE(window->updateSheet()->isVisible());
    auto* status = find<QLabel>("statusField", window->updateSheet());
    if (!c.alertMessage.isEmpty()) {
      ASSERT_TRUE(waitFor([&] { return !message.isEmpty(); }, 30000));
      EXPECT_EQ(message, c.alertMessage);
      EXPECT_EQ(window->updateSheet(), nullptr);
    } else {
      // While the server keeps it waiting, the sheet says what it waits for.
      QTest::qWait(500);
      EXPECT_EQ(status->text(), "Asking the update server for updates\u2026");
      EXPECT_FALSE(window->updateSheet()->isFinished());
      ASSERT_TRUE(waitFor([&] { return window->updateSheet()->isFinished(); }, 30000));
      EXPECT_EQ(status->text(), c.sheetEnding);
      EXPECT_TRUE(window->updateSheet()->isVisible());
      EXPECT_TRUE(message.isEmpty());
      auto* close = find<QPushButton>("cancelButton", window->updateSheet());
      EXPECT_EQ(close->text(), "Close");
      QTest::mouseClick(close, Qt::LeftButton);
      ASSERT_TRUE(waitFor([&] { return window->updateSheet() == nullptr; }));
    }
    window.reset();
  }
}

// The sheet grows for a status that wraps, and again for the ending under it: no line is cut off.
TEST_F(AppTest, TheUpdateSheetGrowsToShowItsWholeText) {
  open();
  UpdateWindowController sheet(nullptr, window.get());
  sheet.setWindowModality(Qt::NonModal);
  sheet.setStatusString("Asking the update server for updates\u2026");
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  auto* status = find<QLabel>("statusField", &sheet);
  const auto whole = [&] { return status->height() >= status->heightForWidth(status->width()); };
  sheet.setStatusString(
      "pbook.txt is not on the server; the phonebook was not updated (and config.ini is not on the server; it was "
      "not updated)");
  EXPECT_TRUE(waitFor(whole, 1000)) << status->height() << " px for " << status->heightForWidth(status->width());
  sheet.finish("The update did not complete.");
  EXPECT_TRUE(waitFor(whole, 1000)) << status->height() << " px for " << status->heightForWidth(status->width());
}

TEST_F(InstalledUpdaterTest, AfterConnectingTheUpdateRunsInTheWindowBeforeThePostConnectStep) {
  serveAnOaklandPop("[Profile]\nTabSelect=21\n");  // Modem, Simulated Link
  UserPrefs::userPrefs()->setUpdatePhonebook(true);
  storeLogin();
  bool sheetWasShown = false;
  bool sheetGoneAtPostConnect = false;
  int postConnects = 0;
  NotificationCenter::defaultCenter()->addObserver(
      this,
      [&](const Notification&) {
        ++postConnects;
        sheetGoneAtPostConnect = window && !window->updateSheet();
      },
      ZavroPostConnectNotification, nullptr);
  open();
  find<QTabWidget>("tabView")->setCurrentIndex(1);
  clickRow(tab(1), 0);
  QTest::mouseClick(find<QPushButton>("connectButton"), Qt::LeftButton);
  ASSERT_TRUE(waitFor(
      [&] {
        sheetWasShown = sheetWasShown || (window->updateSheet() && window->updateSheet()->isVisible());
        return postConnects > 0;
      },
      30000));
  NotificationCenter::defaultCenter()->removeObserver(this);
  EXPECT_TRUE(sheetWasShown);
  EXPECT_TRUE(sheetGoneAtPostConnect);
  EXPECT_EQ(find<QLabel>("statusField")->text(), "Connected");
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the automatic update shows no result";
  ASSERT_TRUE(waitFor([&] { return rowOf(tab(0), kCity, "Oakland") >= 0; }));
}

TEST_F(AppTest, PickersCompleteAsTheListModelSays) {
  open();
  PopListView* modem = tab(0);
  choose(modem, "countryMenu", "Canada");
  auto* box = find<QComboBox>("countryMenu", modem);
  QLineEdit* edit = box->lineEdit();
  box->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);  // deleting completes nothing
  EXPECT_EQ(edit->text(), "");

  struct Step {
    const char* keys;
    const char* text;      // the picker's text after them
    const char* selected;  // its completed part, selected so that the next keystroke replaces it
    int rows;              // the list, narrowed at once; -1: not narrowed by country
  };
  const Step steps[] = {
      {"u", "United Kingdom", "nited Kingdom", 4},
      {"n", "United Kingdom", "ited Kingdom", 4},
      {"x", "Un", "", -1},  // no name begins so: the keystroke is undone
      {"ited s", "United States", "tates", 9},
  };
  const int all = static_cast<int>(modem->list()->masterPhoneBook()->count());
  for (const Step& step : steps) {
    QTest::keyClicks(edit, step.keys);
    EXPECT_EQ(edit->text(), step.text) << step.keys;
    EXPECT_EQ(edit->selectedText(), step.selected) << step.keys;
    EXPECT_EQ(modem->list()->pickerText(Picker::Country), step.text) << step.keys;
    QApplication::processEvents();
    const int rows = modem->listView()->model()->rowCount();
    if (step.rows >= 0) {
      EXPECT_EQ(rows, step.rows) << step.keys;
    } else {
      EXPECT_GT(rows, 9) << step.keys;
      EXPECT_LE(rows, all) << step.keys;
    }
  }

  // Deleting the completed part leaves a prefix that is no name: leaving the picker refuses it and goes back
  // to the choice made before the typing.
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(edit->text(), "United S");
  QTest::keyClick(edit, Qt::Key_Tab);
  QApplication::processEvents();
  EXPECT_EQ(box->currentText(), "Canada");
  EXPECT_EQ(modem->list()->pickerText(Picker::Country), "Canada");
  EXPECT_EQ(modem->listView()->model()->rowCount(), 3);
}

TEST_F(AppTest, TheSimulatedLinkHasItsTabAndConnects) {
  storeLogin();
  open();
  auto* tabs = find<QTabWidget>("tabView");
  ASSERT_EQ(tabs->count(), 5);
  EXPECT_EQ(tabs->tabText(4), "Simulated Link");
  tabs->setCurrentIndex(4);
  PopListView* lab = tab(4);
  ASSERT_EQ(lab->listView()->model()->rowCount(), 1);
  clickRow(lab, 0);
  ASSERT_TRUE(lab->list()->firstSelectedPOP());
  EXPECT_EQ(lab->list()->firstSelectedPOP()->popIDString(), "800101");

  QTest::mouseClick(find<QPushButton>("connectButton"), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return find<QLabel>("statusField")->text() == "Connected"; }));
  window->controller().disconnect(true, -103);
  ASSERT_TRUE(waitFor([&] { return window->controller().status() == kConnectionIdle; }));
}

}  // namespace
}  // namespace zavro::test
