// The main window kept honest and usable from the keyboard: commands and fields that follow the state they
// depend on, a status view fresh for each attempt, Tab and Enter through the window, the bookmarks' names in
// menus, and the sheets' and alerts' keys.
#include <QAction>
#include <QDockWidget>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>

#include "AppFixture.h"
#include "app/BookmarkDrawer.h"
#include "app/TrayIcon.h"
#include "engine/ListDataHandler.h"
#include "platform/Launcher.h"
#include "runtime/NotificationCenter.h"
#include "settings/UserPrefs.h"

namespace zavro::test {
namespace {

constexpr int kPhone = 1;

class WindowStateTest : public AppTest {
 protected:
  // United States, California: five POPs; one of them selected.
  PopListView* selectLosAngeles() {
    // EXPECT rather than ASSERT because a fatal assertion can only return from a void function; a
    // missing row still fails the test, and clickRow is then handed -1.
    PopListView* modem = tab(0);
    choose(modem, "countryMenu", "United States");
    choose(modem, "regionMenu", "California");
    const int row = rowOf(modem, kPhone, "213 555-0147");
    EXPECT_GE(row, 0);
    clickRow(modem, row);
    return modem;
  }
  void activate() {
    // Keyboard shortcuts and key clicks reach only the active window, so the test stops here until
    // the window is really active.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  // The text a menu shows for an item's title ("&&" is a literal "&", a lone "&" marks the mnemonic).
  static QString shown(QString title) {
    // Each '&' that has a character after it is dropped and that character kept: "AT&&T" gives
    // "AT&T", and "&Bookmarks" gives "Bookmarks". A trailing lone '&' fails the i + 1 test and is
    // kept as it is.
    QString out;
    for (qsizetype i = 0; i < title.size(); ++i) {
      if (title[i] == '&' && i + 1 < title.size()) {
        ++i;
      }
      out += title[i];
    }
    return out;
  }
};

// The shortcuts act on the state of now, whether or not their menu was ever opened.
TEST_F(WindowStateTest, CommandShortcutsFollowTheSelectionWithoutTheirMenu) {
  // Nothing is selected yet, so every command that needs a POP or a bookmark must start out
  // disabled.
  storeLogin();
  open();
  activate();
  // Opening the menus with nothing selected used to leave their items disabled for good.
  for (const char* menu : {"&Connection", "&Bookmarks"}) {
    // Emitting aboutToShow directly runs whatever the menus do when they open, without showing
    // them; the checks below then show that this left no item stuck in a disabled state.
    for (QAction* a : window->menuBar()->actions()) {
      if (a->text() == menu) {
        emit a->menu()->aboutToShow();
      }
    }
  }
  EXPECT_FALSE(action("popInfoAction")->isEnabled());
  EXPECT_FALSE(action("addBookmarkAction")->isEnabled());
  EXPECT_FALSE(action("deleteBookmarkAction")->isEnabled());

  // Selecting a POP must enable its commands on the spot, with no menu reopened.
  selectLosAngeles();
  EXPECT_TRUE(action("popInfoAction")->isEnabled());
  EXPECT_TRUE(action("addBookmarkAction")->isEnabled());
  // Activated again before Ctrl+D, so the shortcut is dispatched to this window.
  activate();
  QTest::keyClick(window->windowHandle(), Qt::Key_D, Qt::ControlModifier);
  ASSERT_EQ(window->bookmarks()->count(), 1u) << "Ctrl+D kept the POP";
  EXPECT_FALSE(action("deleteBookmarkAction")->isEnabled()) << "no bookmark selected";
  // Once a bookmark is the selection, Delete turns on and Add turns off, since the selection is
  // already a bookmark.
  window->bookmarks()->selectBookmark(window->bookmarks()->bookmarks().at(0));
  EXPECT_TRUE(action("deleteBookmarkAction")->isEnabled());
  EXPECT_FALSE(action("addBookmarkAction")->isEnabled()) << "a bookmark is one already";
}

TEST_F(WindowStateTest, TheDialStringIsClearedWithTheSelectionAndItsEditIsHeardOf) {
  storeLogin();
  open();
  // The modem tab's dial string field, which shows the selected POP's dial string.
  auto* field = find<QLineEdit>("dialStringField", tab(0));
  struct Case {
    const char* name;
    std::function<void(PopListView*)> clear;
  };
  // Each case drops the selection in its own way: sorting by clicking the phone column's header,
  // narrowing the list to a city, or typing an area code.
  const Case cases[] = {
      {"sorting", [](PopListView* list) { list->listView()->horizontalHeader()->sectionClicked(kPhone); }},
      {"narrowing", [this](PopListView* list) { choose(list, "cityMenu", "Los Angeles"); }},
      {"the area code",
       [](PopListView* list) {
         auto* area = list->findChild<QLineEdit*>("areaCodeField");
         // Focus is given and then taken away, so the typed area code is finished the way a user
         // finishes it, by leaving the field.
         area->setFocus();
         QTest::keyClicks(area, "213");
         area->clearFocus();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PopListView* modem = selectLosAngeles();
    ASSERT_FALSE(field->text().isEmpty());
    c.clear(modem);
    // Lets the event loop deliver whatever the change posted before the state is checked.
    QTest::qWait(10);
    EXPECT_EQ(modem->list()->selectedCount(), 0u);
    EXPECT_EQ(field->text(), "") << "no POP selected, no dial string";
    EXPECT_FALSE(find<QPushButton>("connectButton")->isEnabled());
    // Resets the list so that the next case starts from a fresh selectLosAngeles.
    modem->list()->clearAll();
  }

  // Leaving the field after an edit tells the window (the Connect button follows the field).
  PopListView* modem = selectLosAngeles();
  int notices = 0;
  // The observer is keyed to this test and to the modem list's own notifications, and it is
  // removed before the function returns, because its lambda holds a reference to the local
  // counter.
  NotificationCenter::defaultCenter()->addObserver(
      this, [&](const Notification&) { ++notices; }, ZavroPOPSelected, modem->list().get());
  field->setFocus();
  field->setText("9,12135550147");
  field->clearFocus();
  NotificationCenter::defaultCenter()->removeObserver(this);
  EXPECT_GE(notices, 1);
}

TEST_F(WindowStateTest, EachAttemptStartsWithAFreshStatusView) {
  storeLogin();
  open();
  selectLosAngeles();
  auto* connect = find<QPushButton>("connectButton");
  auto* status = find<QLabel>("statusField");
  auto* time = find<QLabel>("connectTimeField");
  auto* toTitle = find<QLabel>("connectToTitle");
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    QString firstStatus = "<none>", firstTime = "<none>";
    // The moment the status view takes the window's place.
    auto* stack = qobject_cast<QStackedWidget*>(window->centralWidget());
    ASSERT_NE(stack, nullptr);
    // Records the labels at the instant the status view becomes current. The connection is cut
    // after each attempt because its lambda captures this iteration's locals.
    QMetaObject::Connection seen = QObject::connect(stack, &QStackedWidget::currentChanged, stack, [&] {
      if (stack->currentWidget() == find<QWidget>("statusView")) {
        firstStatus = status->text();
        firstTime = time->text();
      }
    });
    QTest::mouseClick(connect, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return status->text() == "Connected"; }));
    QObject::disconnect(seen);
    // On its first appearance the view must show neither the last attempt's final state nor the
    // connected state ahead of time.
    EXPECT_NE(firstStatus, "Disconnected");
    EXPECT_NE(firstStatus, "Connected");
    EXPECT_TRUE(firstTime.isEmpty() || firstTime == "00:00:00") << firstTime.toStdString();
    ASSERT_TRUE(waitFor([&] { return toTitle->text() == "Connected to:"; }));
    // The time is fixed-width "HH:MM:SS" with leading zeros, so comparing the strings orders them
    // like the times: "00:00:01" >= "00:00:01" holds, while "00:00:00" does not.
    ASSERT_TRUE(waitFor([&] { return time->text() >= "00:00:01"; }));
    QTest::mouseClick(find<QPushButton>("cancelButton", find<QWidget>("statusView")), Qt::LeftButton);
    // The second attempt must start from a window that is back to full size and idle.
    ASSERT_TRUE(waitFor([&] { return !window->windowIsSmall() && window->controller().status() == kConnectionIdle; }));
    ASSERT_TRUE(waitFor([&] { return connect->isEnabled(); }));
  }
}

TEST_F(WindowStateTest, DeletingTheSelectedBookmarkCountsTheShownListAgain) {
  open();
  PopListView* modem = selectLosAngeles();
  window->addBookmark();
  window->bookmarks()->selectBookmark(window->bookmarks()->bookmarks().at(0));
  // With the bookmark selected, the count is taken over the one-item bookmark list.
  EXPECT_EQ(find<QLabel>("selectionField")->text(), "1 of 1 items selected");
  QTest::mouseClick(find<QPushButton>("bookmarkDeleteButton", window->bookmarkDrawer()), Qt::LeftButton);
  // After the delete, the shown list falls back to the modem tab's list, and the count is taken
  // over its five California POPs, none of them selected.
  EXPECT_EQ(window->currentSource(), modem->list());
  EXPECT_EQ(find<QLabel>("selectionField")->text(), "0 of 5 items selected");
}

TEST_F(WindowStateTest, ThePreferencesPreviewFollowsTheMainWindowsPOP) {
  UserPrefs::userPrefs()->setFollow(true);
  open();
  PopListView* modem = selectLosAngeles();
  action("preferencesAction")->trigger();
  auto* prefs = window->findChild<QDialog*>("preferencesWindow");
  ASSERT_TRUE(prefs && prefs->isVisible());
  auto* preview = find<QLineEdit>("ibDialString", prefs);
  const QString before = preview->text();
  // Either spelling of the number is accepted, because the preview may or may not format it.
  EXPECT_TRUE(before.contains("555-0147") || before.contains("5550147")) << before.toStdString();
  // Another POP is selected while the window is open (the window is modal: through the list itself).
  const int other = rowOf(modem, kPhone, "619 555-0112");
  ASSERT_GE(other, 0);
  // The preferences window is modal and blocks clicks to the main window, so the selection is
  // changed through the list's own handler, with the row index cast to unsigned.
  modem->list()->tableViewSelectionDidChange({static_cast<unsigned>(other)});
  EXPECT_NE(preview->text(), before);
  EXPECT_TRUE(preview->text().contains("555-0112") || preview->text().contains("5550112"))
      << preview->text().toStdString();
  prefs->reject();
}

TEST_F(WindowStateTest, TabLeavesTheListInReadingOrderAndEnterOrADoubleClickConnects) {
  storeLogin();
  open();
  PopListView* modem = selectLosAngeles();
  activate();
  // Every control enabled (a region and a row chosen), Tab from the country picker walks the window.
  find<QComboBox>("countryMenu", modem)->setFocus();
  QStringList order;
  // The name is recorded before each Tab press, so nine passes record the starting picker and the
  // next eight stops, ending on connectButton.
  for (int i = 0; i < 9; ++i) {
    order << QApplication::focusWidget()->objectName();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  EXPECT_EQ(order, (QStringList{"countryMenu", "regionMenu", "cityMenu", "listView", "areaCodeField", "dialStringField",
                                "clearButton", "bookmarkButton", "connectButton"}));
  EXPECT_EQ(modem->list()->selectedCount(), 1u) << "Tab went through the table without moving in it";

  struct Case {
    const char* name;
    std::function<void(QTableView*, int)> activateRow;
  };
  const Case cases[] = {
      {"Enter", [](QTableView* table, int) { QTest::keyClick(table, Qt::Key_Return); }},
      {"double-click",
       [](QTableView* table, int row) {
         // The centre of the row's first cell in viewport coordinates, because a table takes its
         // mouse events on its viewport.
         const QPoint at = table->visualRect(table->model()->index(row, 0)).center();
         QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int row = rowOf(modem, kPhone, "213 555-0147");
    clickRow(modem, row);
    // Focus is given to the table so that Enter is delivered to it and not to another control.
    modem->focusList();
    c.activateRow(modem->listView(), row);
    ASSERT_TRUE(waitFor([&] { return find<QLabel>("statusField")->text() == "Connected"; }));
    QTest::mouseClick(find<QPushButton>("cancelButton", find<QWidget>("statusView")), Qt::LeftButton);
    // Waits until the window is idle and Connect is enabled again before the next way of
    // connecting is tried.
    ASSERT_TRUE(waitFor([&] {
      return !window->windowIsSmall() && window->controller().status() == kConnectionIdle &&
             find<QPushButton>("connectButton")->isEnabled();
    }));
  }
}

TEST_F(WindowStateTest, TheDrawerIsUsableFromTheKeyboardAndNamesShowTheirAmpersands) {
  open();
  selectLosAngeles();
  window->addBookmark();
  auto& bookmarks = *window->bookmarks();
  auto* model = window->bookmarkDrawer()->model();
  // The new name holds a literal '&', which a menu title would otherwise treat as a mnemonic
  // marker.
  ASSERT_TRUE(model->setData(model->index(0, BookmarkTableModel::NameColumn), "AT&T Los Angeles", Qt::EditRole));
  QStringList titles;
  // Only the bookmark entries are read, from both the Bookmarks menu and the tray menu. After
  // shown() undoes the menu escaping, both must read exactly the name that was typed.
  for (QAction* a : find<QMenu>("bookmarksMenu")->actions()) {
    if (a->objectName() == "bookmarkItem") {
      titles << shown(a->text());
    }
  }
  for (QAction* a : window->trayIcon()->menu()->actions()) {
    if (a->objectName() == "trayBookmarkItem") {
      titles << shown(a->text());
    }
  }
  EXPECT_EQ(titles, (QStringList{"AT&T Los Angeles", "AT&T Los Angeles"}));

  // The settings of the selected bookmark open from a button as well as from the row's info icon.
  auto* info = find<QPushButton>("bookmarkInfoButton", window->bookmarkDrawer());
  EXPECT_FALSE(info->isEnabled());
  bookmarks.selectBookmark(bookmarks.bookmarks().at(0));
  ASSERT_TRUE(info->isEnabled());
  // The TabFocus bit means the button can be reached with Tab; Space then presses the focused
  // button.
  EXPECT_NE(info->focusPolicy() & Qt::TabFocus, 0);
  QTest::keyClick(info, Qt::Key_Space);
  ASSERT_NE(window->bookmarkDrawer()->settingsWindow(), nullptr);
  EXPECT_TRUE(window->bookmarkDrawer()->settingsWindow()->isVisible());
  window->bookmarkDrawer()->settingsWindow()->reject();
}

TEST_F(WindowStateTest, EscapeOnTheUpdateSheetIsCancelAndNeverHidesIt) {
  // An update that runs until it is stopped, and then takes a moment to end.
  class SlowUpdater final : public UpdateControl {
   public:
    // startUpdate only marks the run as started, and stopUpdate only counts its calls, so the run
    // keeps going until the test clears running. This is how an update that takes a moment to end
    // after being stopped is modelled.
    void startUpdate(bool) override { running = true; }
    void stopUpdate(bool) override { ++stops; }
    bool isUpdateRunning() const override { return running; }
    bool running = false;
    int stops = 0;
  };
  auto updater = std::make_shared<SlowUpdater>();
  open(updater);
  window->updatePhonebook(true);
  auto* sheet = window->updateSheet();
  ASSERT_TRUE(sheet && sheet->isVisible());
  EXPECT_FALSE(action("updateAction")->isEnabled()) << "one run at a time";
  // Escape counts as a single Cancel: stop is called once, and the sheet stays up because the run
  // is still going.
  QTest::keyClick(sheet, Qt::Key_Escape);
  EXPECT_EQ(updater->stops, 1);
  EXPECT_TRUE(sheet->didUserCancel());
  EXPECT_TRUE(sheet->isVisible()) << "the run has not ended";
  // Cancel is disabled while the files are installed: Escape then does nothing at all.
  window->disableUpdaterCancelButton();
  // With Cancel disabled, Escape must neither stop the run again (the count stays at 1) nor hide
  // the sheet.
  QTest::keyClick(sheet, Qt::Key_Escape);
  EXPECT_EQ(updater->stops, 1);
  EXPECT_TRUE(sheet->isVisible());
  updater->running = false;
  // The sheet goes away some time after the run ends, hence the wait for updateSheet to become
  // null.
  window->updateComplete(false);
  ASSERT_TRUE(waitFor([&] { return window->updateSheet() == nullptr; }));
  EXPECT_TRUE(action("updateAction")->isEnabled());
}

TEST_F(WindowStateTest, HelpWithoutABrowserSaysSoAndWhereThePagesAre) {
  // The test environment's launcher is a simulated one; removing its html handler leaves help with
  // no browser to open.
  auto launcher = std::dynamic_pointer_cast<SimulatedLauncher>(Launcher::systemLauncher());
  ASSERT_NE(launcher, nullptr);
  launcher->removeDefaultApplication("html");
  open();
  QString title, where;
  // The handler is registered before the command is triggered, because the alert is modal; the
  // handler reads the alert and then dismisses it.
  whenModal("alert", [&](QWidget* alert) {
    auto* box = static_cast<QMessageBox*>(alert);
    title = box->text();
    where = box->informativeText();
    box->findChild<QPushButton*>("alertDefaultButton")->click();
  });
  action("helpAction")->trigger();
  ASSERT_TRUE(waitFor([&] { return !title.isEmpty(); }));
  // The html handler is put back as soon as the alert has been read.
  launcher->setDefaultApplication("html", "browser");
  EXPECT_EQ(title, "No web browser was found to show the help.");
  EXPECT_TRUE(where.contains("/Help")) << where.toStdString();
}

TEST_F(WindowStateTest, TheDrawerOpensBesideTheListsWithoutCuttingThemOff) {
  open();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  PopListView* modem = selectLosAngeles();
  const int before = window->width();
  const QRect room = window->screen()->availableGeometry();
  // Puts the window's right edge 20 px inside the screen's edge. For a screen whose right edge is
  // 1919 and a window 800 px wide, it goes to x = 1099, so any widening for the drawer must push
  // the window left.
  window->move(room.right() - before - 20, room.top());  // near the screen's right edge
  window->addBookmark();
  ASSERT_TRUE(waitFor([&] { return window->bookmarkDrawer()->isVisible(); }));
  QTest::qWait(50);
  EXPECT_GT(window->width(), before) << "the window grew for the drawer";
  // Not past the screen's edge: the window moved left for the drawer, as far as the screen allows.
  EXPECT_TRUE(window->frameGeometry().right() <= room.right() || window->frameGeometry().left() == room.left())
      << "the window reaches " << window->frameGeometry().right() << " on a screen ending at " << room.right();
  // Every control of the list lies wholly inside it, the pickers and fields no narrower than they need.
  for (QWidget* control : modem->findChildren<QWidget*>()) {
    // Only direct children of the list view are checked, for both their right edge and their
    // minimum width.
    if (control->isVisible() && control->parentWidget() == modem) {
      EXPECT_LE(control->geometry().right(), modem->width()) << control->objectName().toStdString();
      EXPECT_GE(control->width(), control->minimumSizeHint().width()) << control->objectName().toStdString();
    }
  }
  // Closed, the drawer gives its width back; opened again, it takes the same.
  const int widened = window->width();
  action("toggleBookmarksAction")->trigger();
  ASSERT_TRUE(waitFor([&] { return !window->bookmarkDrawer()->isVisible(); }));
  // The width may settle only after the drawer hides, so the test waits up to two seconds for it.
  EXPECT_TRUE(waitFor([&] { return window->width() == before; }, 2000))
      << "the window stayed " << window->width() << " px wide, not " << before;
  action("toggleBookmarksAction")->trigger();
  ASSERT_TRUE(waitFor([&] { return window->bookmarkDrawer()->isVisible(); }));
  EXPECT_TRUE(waitFor([&] { return window->width() == widened; }, 2000))
      << "reopened " << window->width() << " px wide, not " << widened;
}

TEST_F(WindowStateTest, SecondaryWindowsCloseFromAButtonAndAnEmptyHistorySaysSo) {
  open();
  selectLosAngeles();
  struct Case {
    const char* command;
    const char* window;
  };
  const Case cases[] = {
      {"aboutAction", "AboutWindow"},
      {"popInfoAction", "POPInfoWindow"},
      {"dialHistoryAction", "DialHistory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    action(c.command)->trigger();
    QDialog* shown = nullptr;
    // Several dialogs can share the name, and the last visible one is the one taken.
    for (QDialog* d : window->findChildren<QDialog*>(c.window)) {
      if (d->isVisible()) {
        shown = d;
      }
    }
    ASSERT_NE(shown, nullptr);
    // Only the dial history has this text field; with no calls made, it is empty and shows its
    // placeholder.
    if (auto* history = shown->findChild<QPlainTextEdit*>("historyText")) {
      EXPECT_TRUE(history->toPlainText().isEmpty());
      EXPECT_EQ(history->placeholderText(), "No calls have been made yet.");
    }
    QTest::mouseClick(find<QPushButton>("closeButton", shown), Qt::LeftButton);
    EXPECT_FALSE(shown->isVisible());
  }
}

}  // namespace
}  // namespace zavro::test
