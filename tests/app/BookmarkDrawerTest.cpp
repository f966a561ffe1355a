// The bookmarks through the real main window: adding from a tab, renaming in the drawer, the settings window,
// connecting through the menu, the selection shared with the tabs, and the notification-area icon.
#include <QAction>
#include <QDockWidget>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QTabWidget>

#include "AppFixture.h"
#include "app/BookmarkDrawer.h"
#include "app/TrayIcon.h"
#include "phonebook/DialRules.h"
#include "runtime/PersistentDomain.h"
#include "settings/UserPrefs.h"
#include "support/SimulatedNetconfig.h"

namespace zavro::test {
namespace {

constexpr int kPhone = 1;

class BookmarkAppTest : public AppTest {
 protected:
  QTableView* bookmarkTable() { return window->bookmarkDrawer()->table(); }
  // The bookmark items of a menu: those after its last separator, or named like them.
  static QList<QAction*> items(QMenu* menu, const QString& name) {
    QList<QAction*> out;
    for (QAction* a : menu->actions()) {
      if (a->objectName() == name) {
        out << a;
      }
    }
    return out;
  }
  static QStringList titles(const QList<QAction*>& actions) {
    QStringList out;
    for (QAction* a : actions) {
      out << a->text();
    }
    return out;
  }
  // The stored list as a fresh read of the preferences file finds it.
  PropertyList::Array stored() {
    PersistentDomain reread(env.env().preferencesFile());
    auto list = reread.objectForKey(kBookmarksDefaultsKey);
    return list && list->array() ? *list->array() : PropertyList::Array{};
  }
  static std::string field(const PropertyList& entry, const char* key) {
    const PropertyList* value = entry.find(key);
    return value && value->string() ? *value->string() : "<none>";
  }
  static std::string argAfter(const std::vector<std::string>& args, const char* name) {
    auto it = std::find(args.begin(), args.end(), name);
    return it != args.end() && it + 1 != args.end() ? *(it + 1) : "<none>";
  }
  void clickCell(QTableView* table, int row, int column) {
    const QModelIndex index = table->model()->index(row, column);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, table->visualRect(index).center());
  }
};

TEST_F(BookmarkAppTest, AddRenameEditAndConnectThroughTheMenu) {
  storeLogin();
  // The user dials from another area; the bookmark will dial from the POP's own.
  UserPrefs::userPrefs()->setFollow(false);
  UserPrefs::userPrefs()->setFromAreaCode("415");
  open();
  PopListView* modem = tab(0);
  auto* drawer = find<QDockWidget>("bookmarkDrawer");
  auto* button = find<QPushButton>("bookmarkButton");
  EXPECT_FALSE(drawer->isVisible());
  EXPECT_FALSE(button->isEnabled()) << "no POP selected";
  action("toggleBookmarksAction")->trigger();
  EXPECT_TRUE(drawer->isVisible());
  action("toggleBookmarksAction")->trigger();
  EXPECT_FALSE(drawer->isVisible());

  // The Bookmark button keeps the selected POP, named after its city with its number beneath, and shows
  // the drawer. It follows the selection of the shown tab.
  choose(modem, "countryMenu", "United States");
  const int row = rowOf(modem, kPhone, "213 555-0147");
  ASSERT_GE(row, 0);
  clickRow(modem, row);
  EXPECT_TRUE(button->isEnabled());
  auto* tabs = find<QTabWidget>("tabView");
  tabs->setCurrentIndex(1);
  EXPECT_FALSE(button->isEnabled()) << "nothing selected in the other tab";
  tabs->setCurrentIndex(0);
  EXPECT_TRUE(button->isEnabled());
  const std::string userDialString = find<QLineEdit>("dialStringField", modem)->text().toStdString();
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_TRUE(drawer->isVisible());
  QTableView* table = bookmarkTable();
  ASSERT_EQ(table->model()->rowCount(), 1);
  const QModelIndex name = table->model()->index(0, BookmarkTableModel::NameColumn);
  EXPECT_EQ(name.data().toString(), "Los Angeles");
  EXPECT_EQ(name.data(BookmarkTableModel::SecondLineRole).toString(), "213 555-0147");
  auto* menu = find<QMenu>("bookmarksMenu");
  EXPECT_EQ(titles(items(menu, "bookmarkItem")), QStringList{"Los Angeles"});
  EXPECT_EQ(titles(items(window->trayIcon()->menu(), "trayBookmarkItem")), QStringList{"Los Angeles"});
  const std::string popID = field(stored().at(0), "popID");

  // Selecting the bookmark clears the tab's selection, and a selection in the tab clears the bookmark's.
  clickCell(table, 0, BookmarkTableModel::TypeColumn);
  EXPECT_EQ(modem->list()->selectedCount(), 0u);
  EXPECT_FALSE(button->isEnabled()) << "a bookmark is one already";
  EXPECT_EQ(window->currentSource(), window->bookmarks());
  EXPECT_EQ(find<QLabel>("selectionField")->text(), "1 of 1 items selected");
  clickRow(modem, row);
  EXPECT_TRUE(table->selectionModel()->selectedRows().isEmpty());
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(window->currentSource(), modem->list());

  // Rename in the table: the menu item and the stored name follow; the POP stays.
  table->edit(name);
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "LA office");
  QTest::keyClick(editor, Qt::Key_Return);  // committed on the next turn of the loop
  ASSERT_TRUE(waitFor([&] { return titles(items(menu, "bookmarkItem")) == QStringList{"LA office"}; }));
  EXPECT_EQ(titles(items(window->trayIcon()->menu(), "trayBookmarkItem")), QStringList{"LA office"});
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(field(stored()[0], "userName"), "LA office");
  EXPECT_EQ(field(stored()[0], "popID"), popID);

  // The settings window: Cancel drops the edits, OK stores them.
  clickCell(table, 0, BookmarkTableModel::InfoColumn);
  BookmarkSettingsWindow* settings = window->bookmarkDrawer()->settingsWindow();
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->accessibleName(), "BookmarkDialSettings");
  EXPECT_EQ(find<QLabel>("phoneField", settings)->text(), "213 555-0147");
  find<QLineEdit>("nameField", settings)->setText("Changed");
  find<QRadioButton>("pulseButton", settings)->setChecked(true);
  find<QPushButton>("cancelButton", settings)->click();
  EXPECT_EQ(field(stored()[0], "userName"), "LA office");
  EXPECT_EQ(window->bookmarks()->bookmarks()[0]->userName(), "LA office");

  clickCell(table, 0, BookmarkTableModel::InfoColumn);
  settings = window->bookmarkDrawer()->settingsWindow();
  ASSERT_NE(settings, nullptr);
  auto* country = find<QComboBox>("fromCountryBox", settings);
  country->lineEdit()->clear();
  QTest::keyClicks(country->lineEdit(), "united s");  // completed as typed
  EXPECT_EQ(country->currentText(), "United States");
  auto* area = find<QLineEdit>("fromAreaCode", settings);
  area->clear();
  QTest::keyClicks(area, "213");
  find<QRadioButton>("pulseButton", settings)->setChecked(true);
  find<QPushButton>("okButton", settings)->click();
  const PropertyList::Array afterOK = stored();
  const PropertyList* own = afterOK.at(0).find("settings");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(field(*own, "FromAreaCode"), "213");
  EXPECT_EQ(field(*own, "TonePulse"), "1");

  // Connecting through the menu item dials with the bookmark's own location and pulse.
  items(menu, "bookmarkItem").front()->trigger();
  ASSERT_TRUE(waitFor([&] { return window->controller().status() == kConnectionConnected; }));
  EXPECT_EQ(find<QLabel>("connectToField")->text().toStdString().rfind("Los Angeles, ", 0), 0u);
  const auto runs = readSimulatedNetconfigRuns(netconfigRecord);
  ASSERT_FALSE(runs.empty());
  const BookmarkRef bookmark = window->bookmarks()->bookmarks()[0];
  const std::string expected = DialRules::dialRules()->dialStringWithPOP(bookmark->pop().get(), bookmark->settings());
  EXPECT_EQ(argAfter(runs.front().args, "-ppp-phone"), expected);
  EXPECT_NE(expected, userDialString) << "the user's own location dials otherwise";
  EXPECT_EQ(argAfter(runs.front().args, "-ppp-pulse"), "1");
  EXPECT_EQ(window->trayIcon()->state(), TrayIcon::State::Connected);
  EXPECT_FALSE(items(window->trayIcon()->menu(), "trayBookmarkItem").front()->isEnabled());

  // The status view has no drawer; it comes back with the full window.
  EXPECT_FALSE(drawer->isVisible());
  QTest::mouseClick(find<QPushButton>("cancelButton", find<QWidget>("statusView")), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return window->controller().status() == kConnectionIdle && !window->windowIsSmall(); }));
  EXPECT_TRUE(drawer->isVisible());
}

TEST_F(BookmarkAppTest, AddingDuringAConnectionOpensTheDrawerOnlyWithTheFullWindow) {
  storeLogin();
  open();
  PopListView* modem = tab(0);
  choose(modem, "countryMenu", "United States");
  clickRow(modem, 0);
  QTest::mouseClick(find<QPushButton>("connectButton"), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return window->controller().status() == kConnectionConnected; }));
  ASSERT_TRUE(window->windowIsSmall());

  auto* drawer = find<QDockWidget>("bookmarkDrawer");
  action("addBookmarkAction")->trigger();  // Ctrl+D
  EXPECT_EQ(window->bookmarks()->count(), 1u);
  EXPECT_FALSE(drawer->isVisible()) << "not over the status view";

  QTest::mouseClick(find<QPushButton>("cancelButton", find<QWidget>("statusView")), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return window->controller().status() == kConnectionIdle && !window->windowIsSmall(); }));
  EXPECT_TRUE(drawer->isVisible());
}

TEST_F(BookmarkAppTest, ClosingWhileConnectedKeepsTheConnectionInTheTray) {
  storeLogin();
  systemTray = true;
  open();
  TrayIcon* tray = window->trayIcon();
  EXPECT_EQ(tray->state(), TrayIcon::State::Idle);
  EXPECT_FALSE(tray->menu()->findChild<QAction*>("trayDisconnectAction")->isEnabled());

  // One click on a bookmark of the tray's menu connects.
  POPRef pop = window->masterPhoneBook()->pop(0);
  ASSERT_NE(pop, nullptr);
  window->bookmarks()->addBookmark(pop);
  const QList<QAction*> marks = items(tray->menu(), "trayBookmarkItem");
  ASSERT_EQ(marks.size(), 1);
  marks.front()->trigger();
  ASSERT_TRUE(waitFor([&] { return window->controller().status() == kConnectionConnected; }));
  EXPECT_EQ(window->controller().handler(), window->bookmarks());
  ASSERT_TRUE(waitFor([&] { return tray->state() == TrayIcon::State::Connected; }));
  ASSERT_FALSE(tray->messages().empty());
  EXPECT_EQ(tray->messages().back().title, "Connected");

  // Closing the window: it goes, the connection stays.
  window->close();
  QTest::qWait(50);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->controller().status(), kConnectionConnected);

  // Quit still asks first (Cancel keeps everything).
  bool asked = false;
  whenModal("alert", [&](QWidget* alert) {
    asked = true;
    alert->findChild<QPushButton*>("alertOtherButton")->click();
  });
  tray->menu()->findChild<QAction*>("trayQuitAction")->trigger();
  ASSERT_TRUE(waitFor([&] { return asked; }));  // the question is answered later, the loop running on
  EXPECT_EQ(window->controller().status(), kConnectionConnected);

  // The tray brings the window back and ends the connection, which is told as it drops.
  tray->menu()->findChild<QAction*>("trayShowAction")->trigger();
  EXPECT_TRUE(window->isVisible());
  QAction* disconnect = tray->menu()->findChild<QAction*>("trayDisconnectAction");
  ASSERT_TRUE(disconnect->isEnabled());
  disconnect->trigger();
  ASSERT_TRUE(waitFor([&] { return window->controller().status() == kConnectionIdle; }));
  EXPECT_EQ(tray->state(), TrayIcon::State::Idle);
  EXPECT_EQ(tray->messages().back().title, "Disconnected");
  EXPECT_FALSE(disconnect->isEnabled());
  EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
  window.reset();
  EXPECT_TRUE(QApplication::quitOnLastWindowClosed()) << "the window gives the application back as it found it";
}

TEST(TrayIconTest, IconsComeFromTheResources) {
  application();
  for (auto state : {TrayIcon::State::Idle, TrayIcon::State::Connecting, TrayIcon::State::Connected}) {
    EXPECT_TRUE(QFile::exists(TrayIcon::iconPath(state))) << TrayIcon::iconPath(state).toStdString();
    EXPECT_FALSE(TrayIcon::iconForState(state).pixmap(16, 16).isNull());
  }
}

}  // namespace
}  // namespace zavro::test
