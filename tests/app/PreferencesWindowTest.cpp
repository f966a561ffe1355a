// The preferences window driven by object name through the real main window: the administrator's locks,
// the location rules and the preview, country completion, the actions, Cancel and the tab of each opening.
#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QMimeData>
#include <QTabWidget>

#include "AppFixture.h"
#include "app/PreferencesWindow.h"
#include "engine/Bookmarks.h"
#include "engine/UserActions.h"
#include "platform/CredentialStore.h"
#include "settings/UserPrefs.h"
#include "support/DialingFixtures.h"

namespace zavro::test {
namespace {

class PreferencesTest : public AppTest {
 protected:
  // Opens the window through the main window's "preferencesAction", or the "dialSettingsAction" of the list
  // `under`.
  PrefController* openPrefs(const char* command = "preferencesAction", QWidget* under = nullptr) {
    // With `under` given, only that widget's children are searched, so a list's
    // "dialSettingsAction" is found apart from the main window's actions; `window` must already be
    // open. A missing action fails the expectation and returns null, which every caller turns into
    // a fatal assertion.
    auto* action = (under ? under : window.get())->findChild<QAction*>(command);
    EXPECT_NE(action, nullptr) << command;
    if (!action) {
      return nullptr;
    }
    action->trigger();
    // The action runs synchronously, so the window can be looked up by object name right after; if
    // it is not found, null is returned after the expectation fails.
    auto* prefs = window->findChild<PrefController*>("preferencesWindow");
    EXPECT_TRUE(prefs && prefs->isVisible() && prefs->isModal());
    return prefs;
  }
  template <typename T>
  T* control(PrefController* prefs, const char* name) {
    // Searching inside the preferences window keeps names such as "cancelButton", which the status
    // view also uses, from resolving to the main window's widget.
    return find<T>(name, prefs);
  }
  QString currentTab(PrefController* prefs) {
    // Returns the object name of the shown page, such as "DialSettings", not the tab's label.
    return control<QTabWidget>(prefs, "ibSectionTabs")->currentWidget()->objectName();
  }
  void ok(PrefController* prefs) {
    // Both OK and Cancel only hide the window: later openings find the same PrefController, and
    // widgets fetched in an earlier opening are still read after reopening.
    control<QPushButton>(prefs, "okButton")->click();
    EXPECT_FALSE(prefs->isVisible());
  }
  void cancel(PrefController* prefs) {
    control<QPushButton>(prefs, "cancelButton")->click();
    EXPECT_FALSE(prefs->isVisible());
  }
  static std::shared_ptr<UserPrefs> user() { return UserPrefs::userPrefs(); }
};

TEST_F(PreferencesTest, LockedSettingsAreShownDisabledAndWrittenBackUnchanged) {
  // The profile locks redial attempts at 4, forbids saving the password, hides the domain and
  // shows the project code, while the user's own preference still asks to save the password.
  env.writeConfig("config.ini",
                  "[Profile]\nRedialAttemptsSettable=no\nRedialAttempts=4\nAllowSavePassword=no\nHideDomain=yes\n"
                  "ShowProjectCode=yes\n");
  env.apply();
  storeLogin();
  user()->setSavePassword(true);
  open();
  PrefController* prefs = openPrefs();
  ASSERT_NE(prefs, nullptr);

  auto* redial = control<QComboBox>(prefs, "ibRedialAttempts");
  EXPECT_FALSE(redial->isEnabled());
  EXPECT_EQ(redial->currentText(), "4");
  // Only the locked control is disabled; its neighbour on the same page stays editable.
  EXPECT_TRUE(control<QComboBox>(prefs, "ibDialTimeout")->isEnabled());
  auto* save = control<QCheckBox>(prefs, "ibSavePassword");
  EXPECT_FALSE(save->isEnabled());
  // The box is unchecked although the user's preference was set to true: the administrator's
  // refusal wins.
  EXPECT_FALSE(save->isChecked());
  // The stored login's password still fills the field; only saving it is refused.
  EXPECT_EQ(control<QLineEdit>(prefs, "ibPassword")->text(), "secret");
  EXPECT_TRUE(control<QGroupBox>(prefs, "ibHideDomain")->isHidden());
  EXPECT_FALSE(control<QGroupBox>(prefs, "ibHideAdmin")->isHidden());

  ok(prefs);
  // OK writes the locked value back as shown, 4, rather than anything the user had.
  EXPECT_EQ(user()->redialAttempts(), 4);
  // The box was off: OK leaves no login password in the credential store.
  EXPECT_EQ(user()->credentialStore()->find(UserPrefs::kCredentialService, "jo").status, CredentialStatus::NotFound);
}

TEST_F(PreferencesTest, FollowWithACountryOutsideTheOneZoneLocksTheAreaCodeRule) {
  // With follow off and call type 2, the dialog opens for a French POP, a country outside the one
  // zone.
  user()->setFollow(false);
  user()->setCallType(2);
  open();
  PopListView* modem = tab(0);
  choose(modem, "countryMenu", "France");
  clickRow(modem, 0);
  PrefController* prefs = openPrefs("dialSettingsAction", tab(0));
  ASSERT_NE(prefs, nullptr);
  // Opened from the list's dial settings action, the dialog goes straight to that page.
  EXPECT_EQ(currentTab(prefs), "DialSettings");

  auto* rule = control<QComboBox>(prefs, "ibAreaCodeRule");
  auto* country = control<QComboBox>(prefs, "ibDialingFromCountry");
  EXPECT_FALSE(rule->isEnabled());
  EXPECT_EQ(rule->currentIndex(), 0);
  EXPECT_TRUE(country->isEnabled());
  control<QCheckBox>(prefs, "ibLocationSameAsPOP")->click();
  // Following the POP disables both the country and the area code fields and takes the selected
  // POP's country, France.
  EXPECT_FALSE(country->isEnabled());
  EXPECT_FALSE(control<QLineEdit>(prefs, "ibDialingFromAreaCode")->isEnabled());
  EXPECT_EQ(country->currentText(), "France");
  EXPECT_FALSE(rule->isEnabled());
  EXPECT_EQ(rule->currentIndex(), 0);

  ok(prefs);
  EXPECT_TRUE(user()->follow());
  // The area code rule shown at index 0 while locked does not overwrite the stored call type,
  // which OK leaves at 2.
  EXPECT_EQ(user()->callType(), 2);
}

TEST_F(PreferencesTest, PreviewAndTheListsDialStringsAfterOk) {
  user()->setFollow(true);
  open();
  PrefController* prefs = openPrefs();
  ASSERT_NE(prefs, nullptr);
  auto* preview = control<QLineEdit>(prefs, "ibDialString");
  // With no POP selected there is no dial string to preview, so a fixed message stands in the
  // field.
  EXPECT_EQ(preview->text(), "No location selected");  // no POP selected
  cancel(prefs);

  PopListView* modem = tab(0);
  choose(modem, "countryMenu", "United States");
  clickRow(modem, 0);
  auto* listDialString = find<QLineEdit>("dialStringField", modem);
  // Checked first so that the later "9, " prefix can only come from the outside access digit typed
  // below.
  ASSERT_FALSE(listDialString->text().startsWith("9, "));
  prefs = openPrefs();
  // `preview` was fetched in the first opening and is read again here, since the same window is
  // reopened.
  const QString before = preview->text();
  EXPECT_NE(before, "No location selected");
  auto* access = control<QLineEdit>(prefs, "ibOutsideAccess");
  access->setFocus();
  QTest::keyClicks(access, "9x");  // the letter is refused
  EXPECT_EQ(access->text(), "9");
  // The preview puts the outside access digit and ", " in front of the dial string it showed
  // before.
  EXPECT_EQ(preview->text(), "9, " + before);
  ok(prefs);
  // The lists rebuild their dial strings from the saved settings.
  EXPECT_TRUE(listDialString->text().startsWith("9, ")) << listDialString->text().toStdString();
}

TEST_F(PreferencesTest, CountryBoxCompletesTypedLetters) {
  // Ghana and Australia are added to the dialing countries, and the phonebook has POPs in Germany,
  // Ghana, Australia and the United States.
  const std::string countries = std::string(kDialingCountries) + "AU,61,Australia,0\nGH,233,Ghana,0\n";
  env.writeConfig("country.txt", countries);
  env.writeConfig("pbook.txt", popLine("DE", "Berlin", "30", "1234567", "DE30", "0x4") +
                                   popLine("GH", "Accra", "30", "7654321", "GH30", "0x4") +
                                   popLine("AU", "Sydney", "2", "55501234", "AU2", "0x4") +
                                   popLine("US", "New York", "212", "5551234", "US212", "0x4"));
  env.apply();
  user()->setFollow(false);
  open();
  PrefController* prefs = openPrefs();
  ASSERT_NE(prefs, nullptr);
  auto* country = control<QComboBox>(prefs, "ibDialingFromCountry");
  QLineEdit* field = country->lineEdit();
  field->setFocus();
  // Emptying the field first makes each completion start from the letters typed here alone.
  field->clear();

  struct Step {
    const char* keys;
    const char* shown;
  };
  const Step steps[] = {
      {"g", "Germany"},
      {"e", "Germany"},
      {"R", "Germany"},
  };
  for (const Step& step : steps) {
    QTest::keyClicks(field, step.keys);
    EXPECT_EQ(field->text(), step.shown) << step.keys;
  }
  EXPECT_EQ(field->selectedText(), "many");  // the typed part stays, the completed rest is selected
  EXPECT_EQ(country->currentIndex(), country->findText("Germany"));

  // Deleting does not complete again; a text after every name completes nothing.
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_EQ(field->text(), "Ger");
  field->clear();
  QTest::keyClicks(field, "zz");
  EXPECT_EQ(field->text(), "zz");
  field->clear();
  QTest::keyClicks(field, "gh");
  EXPECT_EQ(field->text(), "Ghana");
  ok(prefs);
  // The box shows the name, but OK stores the country's code.
  EXPECT_EQ(user()->fromCountry(), "GH");
}

TEST_F(PreferencesTest, CancelDiscardsEveryEditIncludingActions) {
  storeLogin();
  // One stored action named "editor.desktop" is the state that Cancel must bring back.
  user()->setActions({PropertyList(
      UserAction::userActionWithName("editor.desktop", "/usr/share/applications/editor.desktop", "file:///x")
          ->dictionary())});
  // A small shell script in the test root becomes the application added below; the next line makes
  // it executable.
  const std::string tool = env.root().write("bin/tool", "#!/bin/sh\n");
  ::chmod(tool.c_str(), 0755);
  open();
  PrefController* prefs = openPrefs();
  ASSERT_NE(prefs, nullptr);
  auto* table = control<QTableView>(prefs, "ibActions");
  auto* remove = control<QPushButton>(prefs, "ibDeleteActionButton");
  ASSERT_EQ(table->model()->rowCount(), 1);
  // The delete button follows the selection: off with none, on with a row, off again once the only
  // row is gone.
  EXPECT_FALSE(remove->isEnabled());  // nothing selected
  table->selectRow(0);
  EXPECT_TRUE(remove->isEnabled());
  remove->click();
  EXPECT_EQ(table->model()->rowCount(), 0);
  EXPECT_FALSE(remove->isEnabled());

  control<QPushButton>(prefs, "ibAddActionButton")->click();
  // The chooser is reached through the controller, so a file can be picked without any user input.
  QFileDialog* chooser = prefs->applicationChooser();
  ASSERT_NE(chooser, nullptr);
  chooser->selectFile(QString::fromStdString(tool));
  static_cast<QDialog*>(chooser)->accept();  // as the Open button does
  ASSERT_EQ(table->model()->rowCount(), 1);
  // The new row is named after the chosen file's base name, "tool".
  EXPECT_EQ(table->model()->index(0, 0).data().toString(), "tool");

  auto* name = control<QLineEdit>(prefs, "ibUserName");
  name->setFocus();
  QTest::keyClicks(name, "xyz");
  control<QCheckBox>(prefs, "ibWaitToDial")->click();
  // Read after the click: the stored preference has not changed yet, and Cancel must leave it so.
  const bool waitToDial = user()->waitToDial();
  cancel(prefs);

  EXPECT_EQ(user()->userName(), "jo");
  EXPECT_EQ(user()->waitToDial(), waitToDial);
  ASSERT_EQ(user()->actions().size(), 1u);
  prefs = openPrefs();
  // Reopening reloads every field from the preferences, so the typed "xyz" is gone.
  EXPECT_EQ(name->text(), "jo");
  EXPECT_EQ(control<QCheckBox>(prefs, "ibWaitToDial")->isChecked(), waitToDial);
  ASSERT_EQ(table->model()->rowCount(), 1);
  EXPECT_EQ(table->model()->index(0, 0).data().toString(), "editor.desktop");
  cancel(prefs);
}

TEST_F(PreferencesTest, ActionsAreReorderedByDraggingARow) {
  PropertyList::Array stored;
  for (const char* name : {"a", "b", "c"}) {
    stored.emplace_back(
        UserAction::userActionWithName(name, std::string("/usr/bin/") + name, std::string("file:///usr/bin/") + name)
            ->dictionary());
  }
  user()->setActions(stored);
  open();
  struct Case {
    int from;
    // Worked with a, b and c: from 0 before row 2 gives b, a, c, because the row goes before c;
    // from 2 onto row 1 gives a, c, b, because a row dropped onto another goes before it.
    int row;     // the drop's row: before that row, -1 on the space below the rows
    bool onRow;  // dropped onto the row itself rather than between rows
    QStringList order;
  };
  const Case cases[] = {
      {0, 2, false, {"b", "a", "c"}},  {2, 0, false, {"c", "a", "b"}}, {0, 3, false, {"b", "c", "a"}},
      {0, -1, false, {"b", "c", "a"}}, {2, 1, true, {"a", "c", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.row << (c.onRow ? " (on)" : ""));
    PrefController* prefs = openPrefs();
    ASSERT_NE(prefs, nullptr);
    auto* table = control<QTableView>(prefs, "ibActions");
    EXPECT_EQ(table->dragDropMode(), QAbstractItemView::InternalMove);
    EXPECT_TRUE(table->dragEnabled());
    QAbstractItemModel* model = table->model();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_TRUE(model->flags(model->index(c.from, 0)) & Qt::ItemIsDragEnabled);
    // What the view does with a row dragged within it: the row's data in, the drop out.
    std::unique_ptr<QMimeData> drag(model->mimeData({model->index(c.from, 0), model->index(c.from, 1)}));
    ASSERT_NE(drag, nullptr);
    const QModelIndex on = c.onRow ? model->index(c.row, 0) : QModelIndex();
    // A drop onto a row follows Qt's convention: row -1 with the target row as parent; between
    // rows the row number is given with no parent.
    ASSERT_TRUE(model->canDropMimeData(drag.get(), Qt::MoveAction, c.onRow ? -1 : c.row, 0, on));
    ASSERT_TRUE(model->dropMimeData(drag.get(), Qt::MoveAction, c.onRow ? -1 : c.row, 0, on));
    QStringList shown;
    for (int r = 0; r < model->rowCount(); ++r) {
      shown << model->index(r, 0).data().toString();
    }
    EXPECT_EQ(shown, c.order);
    ok(prefs);
    QStringList saved;
    for (const auto& map : user()->actions()) {
      saved << QString::fromStdString(UserAction(*map.dictionary()).name());
    }
    EXPECT_EQ(saved, c.order) << "OK stores the new order";
    // The stored order is reset so each case starts again from a, b, c.
    user()->setActions(stored);
  }

  // A drag from elsewhere, or of a row that is not there, moves nothing.
  PrefController* prefs = openPrefs();
  ASSERT_NE(prefs, nullptr);
  QAbstractItemModel* model = control<QTableView>(prefs, "ibActions")->model();
  QMimeData text;
  text.setText("0");
  // Mime data that did not come from this model, here plain text, is refused.
  EXPECT_FALSE(model->dropMimeData(&text, Qt::MoveAction, 2, 0, {}));
  std::unique_ptr<QMimeData> drag(model->mimeData({model->index(0, 0)}));
  // Row 4 is beyond the three rows, so the drop is refused and row 0 is still "a".
  EXPECT_FALSE(model->dropMimeData(drag.get(), Qt::MoveAction, 4, 0, {}));
  EXPECT_EQ(model->index(0, 0).data().toString(), "a");
  cancel(prefs);
}

TEST_F(PreferencesTest, EachOpeningSelectsItsTab) {
  // The remembered tab selects the page when the window is opened from the main window's action.
  user()->setPrefTab("Actions");
  open();
  PrefController* prefs = openPrefs();
  ASSERT_NE(prefs, nullptr);
  EXPECT_EQ(currentTab(prefs), "Actions");
  cancel(prefs);

  prefs = openPrefs("dialSettingsAction", tab(0));
  // The dial settings action picks its own page whatever tab was remembered.
  EXPECT_EQ(currentTab(prefs), "DialSettings");
  control<QTabWidget>(prefs, "ibSectionTabs")->setCurrentIndex(1);
  ok(prefs);
  // The page at index 1 is "Connection", and OK remembers it as the next opening's tab.
  EXPECT_EQ(user()->prefTab(), std::optional<std::string>("Connection"));

  // Ctrl+, as the platform delivers it opens the window as the menu item does.
  QTest::keyClick(window->windowHandle(), Qt::Key_Comma, Qt::ControlModifier);
  // The shortcut shows the same controller again, on the tab that was just remembered.
  ASSERT_TRUE(prefs->isVisible());
  EXPECT_EQ(currentTab(prefs), "Connection");
  cancel(prefs);
}

TEST_F(PreferencesTest, ANewPhonebookReachesTheBookmarksAndTheCountryBox) {
  // Ghana is a known country, but no POP uses it yet.
  env.writeConfig("country.txt", std::string(kDialingCountries) + "GH,233,Ghana,0\n");
  env.writeConfig("pbook.txt", popLine("DE", "Berlin", "30", "1234567", "DE30", "0x4") +
                                   popLine("US", "New York", "212", "5551234", "US212", "0x4"));
  env.apply();
  open();
  window->bookmarks()->addBookmark(window->masterPhoneBook()->popForID("DE30"));
  window->bookmarks()->addBookmark(window->masterPhoneBook()->popForID("US212"));
  // The New York bookmark is kept, so the test can check below that the update keeps the same
  // object.
  const BookmarkRef newYork = window->bookmarks()->bookmarks()[1];
  PrefController* prefs = openPrefs();
  ASSERT_NE(prefs, nullptr);
  auto* country = control<QComboBox>(prefs, "ibDialingFromCountry");
  // The country box lists only countries that have POPs in the phonebook, so Ghana is missing for
  // now.
  EXPECT_EQ(country->findText("Ghana"), -1);
  cancel(prefs);

  // An update replaces the phonebook: Berlin is gone, Accra is new, New York has a new number.
  env.writeConfig("pbook.txt", popLine("GH", "Accra", "30", "7654321", "GH30", "0x4") +
                                   popLine("US", "New York", "212", "5559999", "US212", "0x4"));
  // Reporting a successful update makes the window reread pbook.txt, which has just been
  // rewritten.
  window->updateComplete(true);
  // The new book is read on a worker thread and swapped in by the window.
  ASSERT_TRUE(waitFor([&] { return window->masterPhoneBook()->popForID("GH30") != nullptr; }));
  const auto& marks = window->bookmarks()->bookmarks();
  // Berlin's POP is gone, so its bookmark is dropped; New York's bookmark survives.
  EXPECT_EQ(marks.size(), 1u);
  ASSERT_FALSE(marks.empty());
  EXPECT_EQ(marks[0].get(), newYork.get());
  // The same bookmark object now points at the new book's POP, and its name follows the new
  // number.
  EXPECT_EQ(marks[0]->pop().get(), window->masterPhoneBook()->popForID("US212").get());
  EXPECT_EQ(marks[0]->name(), "212 5559999");

  prefs = openPrefs();
  // With the new phonebook, Ghana appears and Germany goes, because the box follows the countries
  // that have POPs.
  EXPECT_NE(country->findText("Ghana"), -1);
  EXPECT_EQ(country->findText("Germany"), -1);
  cancel(prefs);
}

}  // namespace
}  // namespace zavro::test
