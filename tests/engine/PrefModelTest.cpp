// The preferences window's model without a toolkit: loading under the administrator's locks, the write-back
// on OK, the location and preview rules, country completion, the actions being edited and the tabs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <tuple>

#include "engine/ListDataHandler.h"
#include "engine/PrefModel.h"
#include "phonebook/PhoneBook.h"
#include "platform/CredentialStore.h"
#include "settings/AdminPrefs.h"
#include "settings/UserPrefs.h"
#include "support/DialingFixtures.h"
#include "support/FakeSystemTree.h"

namespace zavro {
namespace {

using test::popLine;

struct PrefModelTest : ::testing::Test {
  test::TestEnvironment env;
  std::shared_ptr<PhoneBook> book;
  // The model posts ZavroPrefsChangedNotification through this center; posted counts the posts.
  std::shared_ptr<NotificationCenter> center = std::make_shared<NotificationCenter>();
  std::vector<std::string> modems{"Internal Modem", "USB Modem"};
  std::vector<std::string> scripts{"Alpha", "Generic", "Zeta"};
  int posted = 0;

  void SetUp() override {
    ::setenv("ZAVRO_PLATFORM", "sim", 1);  // the in-memory credential store
    // Two POPs: US212 in the United States and DE30 in Germany, both for access 0x4.
    book = test::loadDialingBook(env, popLine("US", "New York", "212", "5551234", "US212", "0x4") +
                                          popLine("DE", "Berlin", "30", "1234567", "DE30", "0x4"));
    center->addObserver(
        this, [this](const Notification&) { ++posted; }, ZavroPrefsChangedNotification, nullptr);
  }
  void TearDown() override { center->removeObserver(this); }

  std::unique_ptr<PrefModel> make() {
    PrefModel::Options options;
    options.center = center;
    options.countryNames = book->countryNames();
    // Read on each call, so clearing modems before the next prepare empties the modem list.
    options.modemNames = [this] { return modems; };
    options.modemScripts = [this](std::size_t& defaultIndex) {
      // Index 1 makes "Generic" the default script.
      defaultIndex = 1;
      return scripts;
    };
    return std::make_unique<PrefModel>(options);
  }
  POPRef pop(const char* id) { return book->popForID(id); }
  static std::shared_ptr<UserPrefs> prefs() { return UserPrefs::userPrefs(); }
};

TEST_F(PrefModelTest, LoadsStoredValuesAndOkWritesEveryControlBack) {
  // Two numbered domain names and project codes give two items each.
  env.writeConfig("config.ini",
                  "[Domain]\nDomainName1=corp\nDomainName2=lab\n[ProjectCode]\nProjCode1=P1\nProjCode2=P2\n");
  auto p = prefs();
  // The password is stored with the name, and prepare shows it in the field.
  p->setUserName("jo", "secret");
  p->setDomain("lab");
  p->setProjectCode("P2");
  p->setDialDevice("USB Modem");
  p->setDialDeviceScript("Zeta");
  p->setRedialAttempts(3);
  p->setLineAccess("9");
  p->setTonePulse(1);
  p->setFollow(false);
  p->setFromCountry("DE");

  auto model = make();
  model->prepare(std::nullopt, nullptr);
  EXPECT_EQ(model->userName(), "jo");
  EXPECT_EQ(model->password(), "secret");
  EXPECT_EQ(model->domainItems(), (std::vector<std::string>{"corp", "lab"}));
  EXPECT_EQ(model->projectCode().title(), "P2");
  EXPECT_EQ(model->modem().title(), "USB Modem");
  EXPECT_EQ(model->script().title(), "Zeta");
  EXPECT_EQ(model->redialAttempts().title(), "3");
  // Tone/pulse 1 selects dial-using item 1.
  EXPECT_EQ(model->dialUsing(), 1);
  EXPECT_EQ(model->countryText(), "Germany");
  // Follow is off, so the country field is enabled.
  EXPECT_TRUE(model->enabled(PrefControl::DialingFromCountry));

  model->setUserName("kim");
  model->setPassword("hunter2");
  model->setSavePassword(true);
  model->setDomain("elsewhere");
  model->selectProjectCode(0);
  model->selectModem(0);
  model->selectScript(0);
  // Item 9 of the redial pop-up is stored as 10, and dial timeout item 0 as 30.
  model->selectRedialAttempts(9);
  model->selectDialTimeout(0);
  model->setSmartRedial(true);
  model->setWaitToDial(true);
  model->setOutsideAccess("8");
  model->setCallWaiting("*70");
  model->selectDialUsing(0);
  model->setCountryText("united states");  // any case: the code is looked up without it
  model->setAreaCodeText("212");
  model->selectAreaCodeRule(2);
  model->selectTab(kPrefTabActions);
  // Nothing is posted while editing; okay posts once.
  EXPECT_EQ(posted, 0);
  model->okay();

  EXPECT_EQ(posted, 1);
  EXPECT_EQ(p->userName(), "kim");
  // The new password is stored under the new user name.
  EXPECT_EQ(p->credentialStore()->find(UserPrefs::kCredentialService, "kim").secret, "hunter2");
  EXPECT_EQ(p->domain(), "elsewhere");
  // Item 0 of the project codes is "P1", and modem and script item 0 are the first of the
  // fixture's lists.
  EXPECT_EQ(p->projectCode(), "P1");
  EXPECT_EQ(p->dialDevice(), "Internal Modem");
  EXPECT_EQ(p->dialDeviceScript(), "Alpha");
  EXPECT_EQ(p->redialAttempts(), 10);
  EXPECT_EQ(p->dialTimeout(), 30);
  EXPECT_TRUE(p->smartRedial());
  EXPECT_TRUE(p->waitToDial());
  EXPECT_EQ(p->lineAccess(), "8");
  EXPECT_EQ(p->callWaiting(), "*70");
  EXPECT_EQ(p->tonePulse(), 0);
  EXPECT_EQ(p->fromCountry(), "US");
  EXPECT_EQ(p->fromAreaCode(), "212");
  EXPECT_EQ(p->callType(), 2);
  EXPECT_EQ(p->prefTab(), std::optional<std::string>(kPrefTabActions));
}

TEST_F(PrefModelTest, AdministratorLocksDisableControlsThatStillWriteTheirValueBack) {
  struct Row {
    const char* config;
    PrefControl control;
  };
  const Row rows[] = {
      {"[Domain]\nDomainEditable=no\n", PrefControl::Domain},
      {"[Profile]\nAllowSavePassword=no\n", PrefControl::SavePassword},
      {"[ProjectCode]\nProjCodeEditable=no\n", PrefControl::ProjectCode},
      {"[Profile]\nAllowChangeUpdatePB=no\n", PrefControl::AutoUpdatePhonebook},
      {"[Profile]\nLaunchBrowserSettable=no\n", PrefControl::StartBrowser},
      {"[Profile]\nPostConnectSettable=no\n", PrefControl::AddAction},
      {"[Profile]\nRedialAttemptsSettable=no\n", PrefControl::RedialAttempts},
      {"[Profile]\nDialTimeoutSettable=no\n", PrefControl::DialTimeout},
      {"[Profile]\nSmartRedialSettable=no\n", PrefControl::SmartRedial},
      {"[Zavro]\nHotspotAutoLoginSettable=no\n", PrefControl::HotspotLogin},
  };
  // Each row writes and applies its config, then checks that this one lock disables its control.
  for (const Row& row : rows) {
    env.writeConfig("config.ini", row.config);
    env.apply();
    PrefModel model({});
    model.prepare(std::nullopt, nullptr);
    EXPECT_FALSE(model.enabled(row.control)) << row.config;
  }

  // Auto-login at hotspots is on unless the administrator says otherwise; a lock forces the administrator's value.
  for (const auto& [config, on, enabled] :
       {std::tuple{"", true, true}, std::tuple{"[Zavro]\nHotspotAutoLogin=no\n", false, true},
        std::tuple{"[Zavro]\nHotspotAutoLogin=no\nHotspotAutoLoginSettable=no\n", false, false}}) {
    env.writeConfig("config.ini", config);
    env.apply();
    PrefModel model({});
    model.prepare(std::nullopt, nullptr);
    EXPECT_EQ(model.hotspotLogin(), on) << config;
    EXPECT_EQ(model.enabled(PrefControl::HotspotLogin), enabled) << config;
  }

  // A locked value outside the usual items is shown as it is, edits are refused and OK writes it back.
  env.writeConfig("config.ini",
                  "[Profile]\nRedialAttemptsSettable=no\nRedialAttempts=17\nDialTimeout=75\n"
                  "DialTimeoutSettable=no\n");
  env.apply();
  // Redial attempts 17 and dial timeout 75 are not among the usual items, yet each is shown by its
  // title.
  auto model = make();
  model->prepare(std::nullopt, nullptr);
  EXPECT_EQ(model->redialAttempts().title(), "17");
  EXPECT_EQ(model->dialTimeout().title(), "75");
  model->selectRedialAttempts(0);
  model->selectDialTimeout(0);
  // The refused selections leave the locked values, so okay stores 17 and 75.
  model->okay();
  EXPECT_EQ(prefs()->redialAttempts(), 17);
  EXPECT_EQ(prefs()->dialTimeout(), 75);
}

TEST_F(PrefModelTest, SavePasswordOffDeletesTheStoredPasswordOnOk) {
  // The non-empty config is the locked case; the empty one leaves the choice to the user.
  for (const char* config : {"[Profile]\nAllowSavePassword=no\n", ""}) {
    env.writeConfig("config.ini", config);
    env.apply();
    auto p = prefs();
    p->setUserName("jo", "secret");
    p->setSavePassword(true);
    PrefModel model({});
    model.prepare(std::nullopt, nullptr);
    if (*config) {
      EXPECT_FALSE(model.savePassword()) << "shown off when the administrator forbids it";
      model.setSavePassword(true);  // refused
    } else {
      EXPECT_TRUE(model.savePassword());
      model.setSavePassword(false);
    }
    // In both cases okay leaves no stored password for "jo" and save-password off.
    model.okay();
    EXPECT_EQ(p->credentialStore()->find(UserPrefs::kCredentialService, "jo").status, CredentialStatus::NotFound)
        << config;
    EXPECT_FALSE(p->savePassword());
  }
}

TEST_F(PrefModelTest, ChoicesFallBackWhenTheStoredTitleIsGone) {
  // A plain DomainName, not numbered, still gives one item.
  env.writeConfig("config.ini", "[Domain]\nDomainName=only\n");
  prefs()->setDialDevice("Gone Modem");
  prefs()->setDialDeviceScript("Gone Script");
  prefs()->setProjectCode("nope");
  auto model = make();
  model->prepare(std::nullopt, nullptr);
  EXPECT_EQ(model->domainItems(), (std::vector<std::string>{"only"}));  // the plain name, once
  // The stored modem is gone, so the first modem is shown; the script falls back to the default
  // index 1.
  EXPECT_EQ(model->modem().title(), "Internal Modem");
  EXPECT_EQ(model->script().title(), "Generic");  // the default script
  EXPECT_EQ(model->projectCode().selected, -1);   // no codes configured
  modems.clear();
  // With no modems left and no project codes, okay stores empty values, while the script keeps the
  // default "Generic".
  model->prepare(std::nullopt, nullptr);
  model->okay();
  EXPECT_EQ(prefs()->dialDevice(), "");
  EXPECT_EQ(prefs()->dialDeviceScript(), "Generic");
  EXPECT_EQ(prefs()->projectCode(), "");
}

TEST_F(PrefModelTest, ModemsAreTheMachinesModemPortsAndScriptsTheInstalledOnes) {
  test::FakeSystemTree tree;
  // The Ethernet device gives no modem item; the two serial tty devices give the two modem items.
  tree.device("pci0000:00/0000:00:19.0", "pci", {}, "e1000e");
  tree.classDevice("pci0000:00/0000:00:19.0", "net", "eno1", {{"type", "1"}, {"ifindex", "2"}});
  tree.device("pci0000:00/0000:00:1b.0", "pci", {{"class", "0x070300"}}, "serial");
  tree.classDevice("pci0000:00/0000:00:1b.0", "tty", "ttyS4", {{"type", "4"}});
  tree.device("pnp0/00:05", "pnp", {}, "serial");
  tree.classDevice("pnp0/00:05", "tty", "ttyS0", {{"type", "4"}});
  // Files under etc/chatscripts become the script items, named by file.
  tree.write("etc/chatscripts/Another", "");
  tree.write("etc/chatscripts/Generic 56K Modem (V.90)", "");
  ::setenv("ZAVRO_SYSTEM_ROOT", tree.root().c_str(), 1);
  env.apply();

  PrefModel::Options options;  // the machine's own lists
  PrefModel model(options);
  model.prepare(std::nullopt, nullptr);
  ::unsetenv("ZAVRO_SYSTEM_ROOT");
  EXPECT_EQ(model.modem().items, (std::vector<std::string>{"Internal Modem", "Modem Port"}));  // no Ethernet
  EXPECT_EQ(model.modem().title(), "Internal Modem");
  EXPECT_EQ(model.script().items, (std::vector<std::string>{"Another", "Generic 56K Modem (V.90)"}));
  EXPECT_EQ(model.script().title(), "Generic 56K Modem (V.90)");  // nothing stored: the default

  // Without the default installed nothing is selected, and an OK leaves the choice empty rather than
  // storing the machine's script that sorts first.
  std::filesystem::remove(tree.path("etc/chatscripts/Generic 56K Modem (V.90)"));
  ::setenv("ZAVRO_SYSTEM_ROOT", tree.root().c_str(), 1);
  env.apply();
  PrefModel without(options);
  without.prepare(std::nullopt, nullptr);
  ::unsetenv("ZAVRO_SYSTEM_ROOT");
  // Only "Another" remains, and since it is not the default nothing is selected.
  EXPECT_EQ(without.script().items, std::vector<std::string>{"Another"});
  EXPECT_EQ(without.script().selected, -1);
  without.okay();
  EXPECT_EQ(prefs()->dialDeviceScript(), "");
}

// An empty password field does not stop okay from storing a changed user name.
TEST_F(PrefModelTest, EmptyPasswordStillKeepsAChangedUserName) {
  auto model = make();
  model->prepare(std::nullopt, nullptr);
  ASSERT_EQ(model->password(), "");
  model->setUserName("newname");
  model->okay();
  EXPECT_EQ(prefs()->userName(), "newname");
}

TEST_F(PrefModelTest, OkLeavesNoPasswordBehindThatIsNotToBeKept) {
  struct Case {
    const char* label;
    bool save;
    const char* password;  // as left in the field; "pw" is the stored one
    const char* name;
    const char* oldItem;  // the credential store's item for "ann" afterwards ("" when none)
    const char* newItem;  // and for the name in the field
    const char* next;     // what the next connect gets without asking
  } cases[] = {
      {"kept, renamed", true, "pw", "bob", "pw", "pw", "pw"},
      {"not saved, renamed", false, "pw", "bob", "", "", "pw"},
      {"cleared", true, "", "ann", "", "", ""},
      {"cleared, renamed", true, "", "bob", "", "", ""},
      {"cleared, not saved", false, "", "ann", "", "", ""},
  };
  for (const Case& c : cases) {
    auto p = prefs();
    // Each case starts from the same state, whatever the previous case left.
    p->setSavePassword(false);  // a clean store
    p->setUserName("bob");
    p->setSavePassword(false);
    p->setSavePassword(c.save);
    p->setUserName("ann", "pw");  // stored either way, as a login sheet run may have left it
    PrefModel model({});
    model.prepare(std::nullopt, nullptr);
    model.setUserName(c.name);
    model.setPassword(c.password);
    // For "not saved, renamed" (save off, "pw" left in the field, name "bob") neither "ann" nor
    // "bob" has a stored item afterwards, yet the next connect still gets "pw".
    model.okay();
    auto item = [&p](const char* name) {
      auto found = p->credentialStore()->find(UserPrefs::kCredentialService, name);
      // A failed lookup counts as no item, shown as "".
      return found.ok() ? found.secret : std::string();
    };
    EXPECT_EQ(p->userName(), c.name) << c.label;
    // When the name stays "ann", the "ann" item is the new item; otherwise it is the old name's.
    EXPECT_EQ(item("ann"), c.name == std::string("ann") ? c.newItem : c.oldItem) << c.label;
    EXPECT_EQ(item(c.name), c.newItem) << c.label;
    EXPECT_EQ(p->password(), c.next) << c.label;
  }
}

TEST_F(PrefModelTest, FollowAndTheAreaCodeRule) {
  prefs()->setFollow(false);
  prefs()->setFromCountry("US");
  prefs()->setFromAreaCode("415");
  prefs()->setCallType(1);
  auto model = make();

  // A POP of a country whose calling code is not 1: the rule pop-up shows item 0, disabled, and is not saved.
  model->prepare(std::nullopt, pop("DE30"));
  EXPECT_FALSE(model->enabled(PrefControl::AreaCodeRule));
  EXPECT_EQ(model->areaCodeRule(), 0);
  // The rule pop-up is disabled, so the selection is refused and item 0 stays.
  model->selectAreaCodeRule(2);
  EXPECT_EQ(model->areaCodeRule(), 0);

  // Following the POP shows Germany and its area code 30 in fields that are then disabled.
  model->setFollow(true);
  EXPECT_FALSE(model->enabled(PrefControl::DialingFromCountry));
  EXPECT_FALSE(model->enabled(PrefControl::DialingFromAreaCode));
  EXPECT_EQ(model->countryText(), "Germany");
  EXPECT_EQ(model->areaCodeText(), "30");
  model->okay();
  EXPECT_TRUE(prefs()->follow());
  // A rule shown as 0 only for display leaves the stored call type 1.
  EXPECT_EQ(prefs()->callType(), 1);
  // The user's own location is kept, not replaced by the POP's.
  EXPECT_EQ(prefs()->fromCountry(), "US");
  EXPECT_EQ(prefs()->fromAreaCode(), "415");

  // Opening again and turning follow off brings back the stored location.
  model->prepare(std::nullopt, pop("DE30"));
  model->setFollow(false);
  EXPECT_EQ(model->countryText(), "United States");
  EXPECT_EQ(model->areaCodeText(), "415");

  // A "1" country, or no POP at all: the pop-up is enabled with the stored rule.
  for (POPRef p : {pop("US212"), POPRef()}) {
    model->prepare(std::nullopt, p);
    EXPECT_TRUE(model->enabled(PrefControl::AreaCodeRule));
    EXPECT_EQ(model->areaCodeRule(), 1);
  }
  model->setFollow(true);
  // Follow with no POP (the last prepare had none) leaves the country field empty.
  EXPECT_EQ(model->countryText(), "");
}

TEST_F(PrefModelTest, PreviewFollowsTheFieldsAndSaysWhenThereIsNoLocation) {
  prefs()->setFollow(false);
  prefs()->setFromCountry("US");
  prefs()->setFromAreaCode("212");
  auto model = make();
  std::vector<PrefChange> changes;
  model->setChangeHandler([&](PrefChange c) { changes.push_back(c); });

  model->prepare(std::nullopt, nullptr);
  EXPECT_EQ(model->dialStringPreview(), "No location selected");

  model->prepare(std::nullopt, pop("US212"));
  // From US 212 to the POP's US 212 number, the preview is the local number alone.
  EXPECT_EQ(model->dialStringPreview(), "5551234");
  changes.clear();
  model->setOutsideAccess("9");
  // Each field change asks only for a preview update.
  EXPECT_EQ(model->dialStringPreview(), "9, 5551234");
  EXPECT_EQ(changes, std::vector<PrefChange>{PrefChange::Preview});
  model->setAreaCodeText("415");
  // From 415 to 212 in rule 0, the preview adds "1 212".
  EXPECT_EQ(model->dialStringPreview(), "9, 1 212 5551234");
  model->selectAreaCodeRule(1);
  model->setAreaCodeText("212");
  // Rule 1 with the same area code 212 dials the area code without the "1".
  EXPECT_EQ(model->dialStringPreview(), "9, 212 5551234");
  model->setCountryText("Germany");
  // From Germany the preview adds "011 1".
  EXPECT_EQ(model->dialStringPreview(), "9, 011 1 212 5551234");
  // A name that is no country: no from-country at all, which this POP cannot be dialed without.
  model->setCountryText("Atlantis");
  EXPECT_EQ(model->dialStringPreview(), "No location selected");
  // Nothing of this reached the settings.
  EXPECT_EQ(prefs()->lineAccess(), "");
}

TEST_F(PrefModelTest, CountryCompletion) {
  PrefModel::Options options;
  options.countryNames = {"Gabon", "Germany", "Ghana", "Greece", "Zambia"};
  PrefModel model(options);
  struct Row {
    const char* typed;
    const char* completed;
    std::size_t index;
  };
  const Row rows[] = {
      {"g", "Gabon", 0}, {"ge", "Germany", 1}, {"GER", "Germany", 1}, {"gR", "Greece", 3}, {"germanyx", "", 0},
      {"gz", "", 0},     {"zz", "", 0},        {"", "", 0},           {"a", "", 0},        {"zambia", "Zambia", 4},
  };
  for (const Row& row : rows) {
    // Preset to 99 and checked only when a name is completed.
    std::size_t index = 99;
    EXPECT_EQ(model.completedCountry(row.typed, &index), row.completed) << row.typed;
    if (*row.completed) {
      EXPECT_EQ(index, row.index) << row.typed;
    }
  }
}

TEST_F(PrefModelTest, ActionsAreEditedOnACopyUntilOk) {
  prefs()->setActions(
      {PropertyList(UserAction::userActionWithName("a.desktop", "/x/a.desktop", "file:///x/a.desktop")->dictionary())});
  auto model = make();
  model->prepare(std::nullopt, nullptr);
  ASSERT_EQ(model->actions().actions().size(), 1u);
  // Nothing is selected at the opening, so delete is disabled and does nothing.
  EXPECT_FALSE(model->enabled(PrefControl::DeleteAction));
  model->deleteAction();  // nothing selected: nothing removed
  EXPECT_EQ(model->actions().actions().size(), 1u);

  // The name is the last path part; the file URL percent-encodes the spaces.
  model->addAction("/opt/My Tools/run me");
  const auto& added = *model->actions().actions().back();
  EXPECT_EQ(added.name(), "run me");
  EXPECT_EQ(added.path(), "/opt/My Tools/run me");
  EXPECT_EQ(added.url(), "file:///opt/My%20Tools/run%20me");
  model->setSelectedActionRows({0, 7});  // a row past the end is dropped
  EXPECT_EQ(model->selectedActionRows(), std::vector<unsigned>{0});
  EXPECT_TRUE(model->enabled(PrefControl::DeleteAction));
  model->deleteAction();
  // Deleting the selected row leaves no selection, so delete is disabled again.
  EXPECT_FALSE(model->enabled(PrefControl::DeleteAction));

  // Cancel: the stored list is untouched and the next opening shows it again.
  model->cancel();
  EXPECT_EQ(prefs()->actions().size(), 1u);
  model->prepare(std::nullopt, nullptr);
  ASSERT_EQ(model->actions().actions().size(), 1u);
  EXPECT_EQ(model->actions().actions()[0]->name(), "a.desktop");

  // This time the edits are kept: the old action goes, the new one is added, and okay stores only
  // "tool".
  model->setSelectedActionRows({0});
  model->deleteAction();
  model->addAction("/usr/bin/tool");
  model->okay();
  const auto stored = UserActions::userActionsWithArray(prefs()->actions());
  ASSERT_EQ(stored->actions().size(), 1u);
  EXPECT_EQ(stored->actions()[0]->name(), "tool");
}

TEST_F(PrefModelTest, TabOfTheOpening) {
  auto model = make();
  model->prepare(std::nullopt, nullptr);
  // Login is the first tab.
  EXPECT_EQ(model->selectedTab(), kPrefTabLogin);  // nothing stored yet: the first tab
  prefs()->setPrefTab(kPrefTabActions);
  model->prepare(std::nullopt, nullptr);
  EXPECT_EQ(model->selectedTab(), kPrefTabActions);
  // A tab passed to prepare wins over the stored one.
  model->prepare(std::string(kPrefTabDialSettings), nullptr);
  EXPECT_EQ(model->selectedTab(), kPrefTabDialSettings);
  // An unknown tab name gives the first tab even though Actions is stored.
  model->prepare(std::string("NoSuchTab"), nullptr);
  EXPECT_EQ(model->selectedTab(), kPrefTabLogin);
}

TEST_F(PrefModelTest, ApplicationChooserOffersDesktopEntriesAndExecutables) {
  const auto& root = env.root();
  root.write("data/applications/editor.desktop", "[Desktop Entry]\n");
  root.write("bin/tool", "#!/bin/sh\n");
  root.write("bin/notes.txt", "text");
  ::chmod(root.file("bin/tool").c_str(), 0755);
  EXPECT_EQ(ApplicationChooser::applicationsFolder(), env.env().dataHome() + "/applications/");
  EXPECT_TRUE(ApplicationChooser::acceptsFile(root.file("data/applications/editor.desktop")));
  EXPECT_TRUE(ApplicationChooser::acceptsFile(root.file("bin/tool")));
  EXPECT_FALSE(ApplicationChooser::acceptsFile(root.file("bin/notes.txt")));
  // A directory and a missing path are refused.
  EXPECT_FALSE(ApplicationChooser::acceptsFile(root.file("bin")));
  EXPECT_FALSE(ApplicationChooser::acceptsFile(root.file("bin/missing")));
  // Space, '#' and '?' are percent-encoded, and "ü" as its two UTF-8 bytes.
  EXPECT_EQ(ApplicationChooser::fileURL("/a b/ü#?.desktop"), "file:///a%20b/%C3%BC%23%3F.desktop");
}

}  // namespace
}  // namespace zavro
