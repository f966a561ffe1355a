// The preferences window: login, connection, dial settings and the user's actions, on tabs, bound to the
// engine's PrefModel. Opened from the main window's Preferences command and from the dial-up lists'
// dial-settings command.
#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/PrefModel.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QTableView;

namespace zavro {

class ActionsTableModel;
class ListDataHandler;
class PhoneBook;
class PopListView;

// What the preferences window asks of the window that owns it (the main window).
class PreferencesOwner {
 public:
  // The widget the preferences window belongs to, and that carries its commands' shortcuts.
  virtual QWidget& preferencesParent() = 0;
  // The phonebook whose country names the dialling location offers; may be null.
  virtual const std::shared_ptr<PhoneBook>& masterPhoneBook() const = 0;
  // The list shown now, whose first selected POP the preview uses; may be null.
  virtual std::shared_ptr<ListDataHandler> currentList() const = 0;

 protected:
  ~PreferencesOwner() = default;
};

// The controls carry the names of their roles as object and accessible names (ibUserName, ibModem, ...);
// each tab page is named by its identifier. The window is application-modal and never blocks: open()
// returns at once and OK or Cancel end it.
class PrefController final : public QDialog {
  Q_DECLARE_TR_FUNCTIONS(PrefController)

 public:
  PrefController(PrefModel::Options options, QWidget* parent = nullptr);
  ~PrefController() override;

  // The window of `owner`, made on first use and reused for every opening.
  static PrefController* sharedPrefController(PreferencesOwner& owner);

  // Loads every control for an opening (the tab `tab` or the one used last, `pop` for the preview) and
  // restores the frame saved under "Preferences".
  void prepareWindow(const std::optional<std::string>& tab, POPRef pop);

  PrefModel& model() { return *mModel; }
  // Where the preview's POP comes from while the window is open: the POP selected in the main window.
  void followSelection(std::function<POPRef()> selectedPOP) { mSelectedPOP = std::move(selectedPOP); }
  // The chooser of the add button while it is open, else null.
  QFileDialog* applicationChooser() const;

  void okay();
  void cancel();
  void help();
  void addAction();
  void deleteAction();

 protected:
  void done(int result) override;

 private:
  void buildLoginTab(QWidget* page);
  void buildConnectionTab(QWidget* page);
  void buildDialSettingsTab(QWidget* page);
  void buildActionsTab(QWidget* page);
  void connectControls();
  void onChange(PrefChange change);
  void loadAll();
  void loadLocation();
  void loadActions();
  void countryEdited(const QString& typed);

  std::shared_ptr<NotificationCenter> mCenter;
  std::unique_ptr<PrefModel> mModel;
  std::function<POPRef()> mSelectedPOP;
  bool mSyncing = false;
  bool mSaved = false;
  int mTypedLength = 0;  // the country box's typed characters, before the completed rest

  QTabWidget* ibSectionTabs = nullptr;
  QLineEdit* ibUserName = nullptr;
  QComboBox* ibDomain = nullptr;
  QLineEdit* ibPassword = nullptr;
  QCheckBox* ibSavePassword = nullptr;
  QComboBox* ibProjectCode = nullptr;
  QGroupBox* ibHideDomain = nullptr;
  QGroupBox* ibHideAdmin = nullptr;
  QCheckBox* ibAutoUpdatePhonebook = nullptr;
  QCheckBox* ibHotspotLogin = nullptr;
  QCheckBox* ibStartBrowser = nullptr;
  QTableView* ibActions = nullptr;
  ActionsTableModel* mActionsModel = nullptr;
  QPushButton* ibAddActionButton = nullptr;
  QPushButton* ibDeleteActionButton = nullptr;
  QComboBox* ibModem = nullptr;
  QComboBox* ibScript = nullptr;
  QComboBox* ibRedialAttempts = nullptr;
  QComboBox* ibDialTimeout = nullptr;
  QCheckBox* ibSmartRedial = nullptr;
  QCheckBox* ibWaitToDial = nullptr;
  QLineEdit* ibOutsideAccess = nullptr;
  QComboBox* ibDisableCallWaiting = nullptr;
  QComboBox* ibDialUsing = nullptr;
  QCheckBox* ibLocationSameAsPOP = nullptr;
  QComboBox* ibDialingFromCountry = nullptr;
  QLineEdit* ibDialingFromAreaCode = nullptr;
  QComboBox* ibAreaCodeRule = nullptr;
  QLineEdit* ibDialString = nullptr;
};

// Opens the preferences window of `window` modally on tab `tab` (none: the one used last) with `pop`.
void openPreferences(PreferencesOwner& window, const std::optional<std::string>& tab, POPRef pop);
// The main window's Preferences command (Ctrl+,), added to `menu`: opens on the tab used last with the
// current list's first selected POP.
void addPreferencesCommand(PreferencesOwner& window, QMenu* menu);
// The dial-settings command of a dial-up list, in its table's context menu: opens on "DialSettings" with
// the list's first selected POP.
void addDialSettingsCommand(PreferencesOwner& window, PopListView* view);

}  // namespace zavro
