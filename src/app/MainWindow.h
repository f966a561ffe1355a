// The main window: one tab of POPs per access type, the Connect button and selection count, the status view
// while connecting, the login and update sheets, and the secondary windows.
#pragma once

#include <QCoreApplication>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "app/PreferencesWindow.h"
#include "app/SecondaryWindows.h"
#include "app/Sheets.h"
#include "common/StringTable.h"
#include "engine/Bookmarks.h"
#include "engine/ConnectController.h"
#include "engine/ConnectView.h"
#include "engine/HotspotLogin.h"
#include "engine/ListDataHandler.h"
#include "phonebook/PhoneBook.h"
#include "platform/NetworkWatcher.h"
#include "update/UpdaterStatusProtocol.h"

class QAction;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabWidget;

namespace zavro {

class BookmarkDrawer;
class PopListView;
class TrayIcon;

// One tab of the window: its bit of the administrator's tab selection, label and list.
struct TabInfo {
  std::uint32_t bit;
  std::uint32_t accessType;
  TableText label;  // table "Localizable"
  const char* autosaveName;
  bool dialup;
};
// The tabs in the order they are added when their bit is set.
const std::vector<TabInfo>& tabTable();

class MainWindowController final : public QMainWindow,
                                   public ConnectView,
                                   public UpdaterStatusProtocol,
                                   public PreferencesOwner {
  Q_DECLARE_TR_FUNCTIONS(MainWindowController)

 public:
  struct Options {
    ConnectController::Options controller;
    // The master phonebook; null: loaded with the installed plug-ins' codes.
    std::shared_ptr<PhoneBook> phoneBook;
    // The updater; null: the one makeUpdater makes, else no update command, and the update after
    // connecting completes at once.
    std::shared_ptr<UpdateControl> updater;
    // Makes the updater that reports to this window (given as its receiver; the updater is released before
    // the window goes).
    std::function<std::shared_ptr<UpdateControl>(UpdaterStatusProtocol& window)> makeUpdater;
    // Whether the window keeps running in the notification area; null: when the desktop has one.
    std::optional<bool> systemTray;
    // Follow the desktop's network over the system bus and log in by itself at known hotspots (the
    // application does; tests leave the machine's bus alone unless they ask).
    bool hotspotLogin = false;
  };
  explicit MainWindowController(Options options, QWidget* parent = nullptr);
  ~MainWindowController() override;

  ConnectController& controller() { return *mController; }
  const std::shared_ptr<PhoneBook>& masterPhoneBook() const override { return mMasterPhoneBook; }
  // The receiver of the updater's messages (held weakly by the update thread's proxy).
  std::shared_ptr<UpdaterStatusProtocol> updaterStatusReceiver() const { return mStatusReceiver; }
  // The list of the selected tab, or null.
  std::shared_ptr<ListDataHandler> currentList() const override;
  QWidget& preferencesParent() override { return *this; }
  PopListView* listViewForTab(int index) const;
  bool windowIsSmall() const { return mWindowIsSmall; }
  UpdateWindowController* updateSheet() const { return mUpdateSheet; }
  // The list the window acts on: the bookmarks while a bookmark is selected, else the selected tab's list.
  std::shared_ptr<POPDataSource> currentSource() const;
  // The text of the selection count: "%1$u of %2$u items selected", or "" when the list is empty.
  QString selectionText() const;

  // Menu commands.
  void connectClicked();
  void showAboutPanel();
  void showPOPInfo();
  void showDialHistory();
  void help();
  void updatePhonebook(bool force);
  AboutWindowController* aboutWindow() const { return mAbout; }

  // Bookmarks: the drawer, the menu, the tray.
  const std::shared_ptr<Bookmarks>& bookmarks() const { return mBookmarks; }
  BookmarkDrawer* bookmarkDrawer() const { return mBookmarkDrawer; }
  TrayIcon* trayIcon() const { return mTray; }
  void addBookmark();
  void deleteBookmark();
  void toggleBookmarks();
  // Selects the bookmark and connects through it (nothing happens while a connection is under way).
  void connectToBookmark(const BookmarkRef& bookmark);
  // The Quit command: unlike closing the window, it ends the application (asking first while connected).
  void quitRequested();
  // Brings the window back from the notification area.
  void showFromTray();
  DialHistoryWindowController* dialHistoryWindow() const { return mDialHistory; }

  // ConnectView
  void collapseWindow() override;
  void expandWindow() override;
  void setConnectButtonTitle(const std::string& title) override;
  void setConnectButtonEnabled(bool enabled) override;
  void setConnectName(const std::string& name) override;
  void setStatus(const std::string& text) override;
  void setConnectTime(std::uint32_t seconds, bool connected) override;
  void setCanRedial(bool enabled) override;
  void setCanDialAnother(bool enabled) override;
  void setCanCancel(bool enabled) override;
  void setCancelButtonTitle(const std::string& title) override;
  // Shown without waiting (no nested event loop); the answer comes through the callback.
  void runAlert(const Alert& alert, AlertAnswer answered) override;
  void loginPrompt(std::function<void(bool stored)> answered) override;
  void terminateApplication() override;

  // UpdaterStatusProtocol
  void showUpdaterStatus() override;
  void hideUpdaterStatus() override;
  void setUpdaterStatusString(const std::string& text) override;
  void enableUpdaterCancelButton() override;
  void disableUpdaterCancelButton() override;
  void setUpdaterProgressMin(unsigned value) override;
  void setUpdaterProgressMax(unsigned value) override;
  void incrementProgressBy(unsigned bytes) override;
  bool didUserCancel() override;
  void askToDownloadDialer(std::function<void(bool)> answer) override;
  void promptToRestartApp() override;
  void updateFailures(const std::vector<std::string>& failures) override;
  void updateSkipped(const std::vector<std::string>& skipped) override;
  void updatesManagedBySystem() override;
  void updateComplete(bool success) override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  class SelfUpdateBridge;
  void setupTabs();
  void setupMenus();
  void tabSelected(int index);
  void popSelected(const void* object);
  void updateSelectionText();
  void refreshButtons();
  // The menu commands' enabled state (and so their shortcuts') from the state they depend on.
  void refreshActions();
  // After an update that installed a new phonebook file: the master phonebook read again, and every list
  // given it, so the traveller sees the new POPs without restarting.
  // Starts a load of the phonebook on a worker thread when its files changed since the last load.
  void reloadPhoneBookIfChanged();
  // On the main thread, in one step: every list and the bookmarks take the new book.
  void swapInPhoneBook(std::shared_ptr<PhoneBook> book);
  static std::string phoneBookFilesStamp();
  void setupBookmarks();
  void setupTray(std::optional<bool> systemTray);
  // Starts following NetworkManager for auto-login at known hotspots; without a system bus, logs why not.
  void setupHotspotLogin();
  // The tray follows the connection's state.
  void syncTray();
  // Called by closeEvent: true when the window went to the notification area instead of closing.
  bool keepRunningInTray();

  std::shared_ptr<PhoneBook> mMasterPhoneBook;
  std::shared_ptr<UpdateControl> mUpdater;
  std::shared_ptr<UpdaterStatusProtocol> mStatusReceiver;
  std::shared_ptr<SelfUpdateBridge> mSelfUpdate;
  std::unique_ptr<ConnectController> mController;
  std::shared_ptr<NotificationCenter> mCenter;

  QStackedWidget* mStack = nullptr;
  QWidget* mMainView = nullptr;
  QTabWidget* mTabView = nullptr;
  QPushButton* mConnectButton = nullptr;
  QPushButton* mBookmarkButton = nullptr;
  QLabel* mSelectionField = nullptr;
  QAction* mInfoAction = nullptr;
  QAction* mUpdateAction = nullptr;
  QAction* mAddBookmarkAction = nullptr;
  QAction* mDeleteBookmarkAction = nullptr;
  StatusWindowController* mStatusView = nullptr;
  std::vector<PopListView*> mControllerArray;
  std::vector<std::uint32_t> mTabIds;
  QPointer<UpdateWindowController> mUpdateSheet;
  bool mUpdateSheetFromMenu = false;
  bool mUpdateEndExplained = false;  // the running update's end was told in an alert  // shown by the update command:
                                     // it stays until the run has ended
  QPointer<AboutWindowController> mAbout;
  QPointer<DialHistoryWindowController> mDialHistory;
  QByteArray mNormalGeometry;
  QSize mNormalMinSize, mNormalMaxSize;
  bool mWindowIsSmall = false;
  bool mAwakeFromNibDone = false;
  bool mFirstBecomeKey = true;
  bool mHandlingSelection = false;
  bool mQuitting = false;
  std::function<void(bool)> mUpdateDone;
  // The phonebook files as last read ("" when the phonebook came from the caller and is not reread).
  std::string mPhoneBookStamp;
  // Loads a changed phonebook off the main thread; the window swaps it in when it is ready.
  std::thread mPhoneBookLoader;
  bool mPhoneBookChangedAgain = false;  // the files changed again while a load ran

  std::shared_ptr<Bookmarks> mBookmarks;
  BookmarkDrawer* mBookmarkDrawer = nullptr;
  TrayIcon* mTray = nullptr;
  std::unique_ptr<HotspotUser> mHotspotUser;
  std::unique_ptr<HotspotLogin> mHotspotLogin;
  std::unique_ptr<NetworkWatcher> mNetworkWatcher;  // first to go: it feeds the two above
  bool mBookmarksCurrent = false;                   // the bookmarks are the list acted on
  bool mDrawerWasOpen = false;
  bool mDrawerWidened = false;  // the window grew for the open drawer
  bool mKeepInTray = false;
  bool mQuitRequested = false;
  QString mConnectName;
};

}  // namespace zavro
