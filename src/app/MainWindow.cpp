// The main window: tabs of POPs, the Connect button and selection count, the status view, sheets, windows.
#include "app/MainWindow.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/BookmarkDrawer.h"
#include "app/HelpPages.h"
#include "app/PopListView.h"
#include "app/QtStrings.h"
#include "app/SecondaryWindows.h"
#include "app/Sheets.h"
#include "app/TrayIcon.h"
#include "auth/PluginLoader.h"
#include "common/AccessType.h"
#include "common/StringTable.h"
#include "engine/AdminActions.h"
#include "engine/MasterPhoneBook.h"
#include "runtime/Environment.h"
#include "runtime/LogFile.h"
#include "settings/AdminPrefs.h"
#include "settings/UserPrefs.h"
#include "update/Updater.h"

namespace zavro {

namespace {

// Fills "%1$u"/"%2$u", "%u" and "%@" placeholders in order with the given numbers. The format comes from
// a string table, so it is never handed to printf.
QString formatCounts(const std::string& format, unsigned a, unsigned b) {
  // The format is UTF-8 (a translated table's text); the counts follow the user's locale (1.234 in German).
  std::string out;
  const unsigned values[2] = {a, b};
  auto number = [](unsigned value) { return QLocale().toString(value).toStdString(); };
  int next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
      if ((format[i + 1] == '1' || format[i + 1] == '2') && format.compare(i + 2, 2, "$u") == 0) {
        out += number(values[format[i + 1] - '1']);
        i += 3;
        continue;
      }
      if ((format[i + 1] == 'u' || format[i + 1] == '@') && next < 2) {
        out += number(values[next++]);
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return QString::fromStdString(out);
}

}  // namespace

// string-table-keys: Localizable
const std::vector<TabInfo>& tabTable() {
  static const std::vector<TabInfo> table{
      {0x01, 4, {"Modem Tab", "Modem"}, "Modem POP List", true},
      {0x02, 3, {"ISDN Tab", "ISDN"}, "ISDN POP List", true},
      {0x10, 0x180, {"PHS Tab", "PHS"}, "PHS POP List", true},
      {0x04, 16, {"Wireless Tab", "Wireless Broadband"}, "Wireless POP List", false},
      {0x08, 8, {"Wired Tab", "Wired Broadband"}, "Wired POP List", false},
      // Not a kind of access a traveller meets: the simulated link of the demo and the lab (access type
      // 0x200, played by the simulated connection), shown only when the administrator selects its bit.
      {0x20, kAccessSimulated, {"Simulated Tab", "Simulated Link"}, "Simulated POP List", false},
  };
  return table;
}
// end string-table-keys

// The updater's messages reach the window through this object, which the update thread's proxy holds
// weakly: once the window is gone, they are dropped.
class StatusReceiver final : public UpdaterStatusProtocol {
 public:
  explicit StatusReceiver(MainWindowController& window) : mWindow(window) {}
  void showUpdaterStatus() override { mWindow.showUpdaterStatus(); }
  void hideUpdaterStatus() override { mWindow.hideUpdaterStatus(); }
  void setUpdaterStatusString(const std::string& t) override { mWindow.setUpdaterStatusString(t); }
  void enableUpdaterCancelButton() override { mWindow.enableUpdaterCancelButton(); }
  void disableUpdaterCancelButton() override { mWindow.disableUpdaterCancelButton(); }
  void setUpdaterProgressMin(unsigned v) override { mWindow.setUpdaterProgressMin(v); }
  void setUpdaterProgressMax(unsigned v) override { mWindow.setUpdaterProgressMax(v); }
  void incrementProgressBy(unsigned v) override { mWindow.incrementProgressBy(v); }
  bool didUserCancel() override { return mWindow.didUserCancel(); }
  void askToDownloadDialer(std::function<void(bool)> answer) override {
    mWindow.askToDownloadDialer(std::move(answer));
  }
  void promptToRestartApp() override { mWindow.promptToRestartApp(); }
  void updateFailures(const std::vector<std::string>& failures) override { mWindow.updateFailures(failures); }
  void updateSkipped(const std::vector<std::string>& skipped) override { mWindow.updateSkipped(skipped); }
  void updatesManagedBySystem() override { mWindow.updatesManagedBySystem(); }
  void updateComplete(bool success) override { mWindow.updateComplete(success); }

 private:
  MainWindowController& mWindow;
};

// The update after connecting, as the connect controller starts it: the updater runs, and its
// updateComplete ends the step.
class MainWindowController::SelfUpdateBridge final : public SelfUpdate {
 public:
  explicit SelfUpdateBridge(MainWindowController& window) : mWindow(window) {}
  void startUpdate(bool fullUpdate, const std::shared_ptr<SqmRecorder>& sqm, std::function<void(bool)> done) override {
    if (!mWindow.mUpdater) {
      done(false);
      return;
    }
    mWindow.mUpdateDone = std::move(done);
    mWindow.mUpdater->startUpdate(fullUpdate, sqm);
    mWindow.refreshActions();
  }

 private:
  MainWindowController& mWindow;
};

MainWindowController::MainWindowController(Options options, QWidget* parent)
    : QMainWindow(parent), mMasterPhoneBook(std::move(options.phoneBook)), mUpdater(std::move(options.updater)) {
  setObjectName("mainWindow");
  setWindowTitle("ZavroConnect");
  mCenter = options.controller.center ? options.controller.center : NotificationCenter::defaultCenter();
  options.controller.center = mCenter;
  mStatusReceiver = std::make_shared<StatusReceiver>(*this);
  mSelfUpdate = std::make_shared<SelfUpdateBridge>(*this);
  mController = std::make_unique<ConnectController>(*this, options.controller);
  mController->setSelfUpdate(mSelfUpdate);
  if (!mUpdater && options.makeUpdater) {
    mUpdater = options.makeUpdater(*this);
  }

  mStack = new QStackedWidget(this);
  setCentralWidget(mStack);
  mMainView = new QWidget(mStack);
  mMainView->setObjectName("view");
  mTabView = new QTabWidget(mMainView);
  mTabView->setObjectName("tabView");
  mTabView->setAccessibleName(tr("Access types"));
  mConnectButton = new QPushButton(q(mController->connectTitle()), mMainView);
  mConnectButton->setObjectName("connectButton");
  mConnectButton->setAccessibleName(q(mController->connectTitle()));
  mConnectButton->setDefault(true);
  mBookmarkButton = new QPushButton(tr("Bookmark"), mMainView);
  mBookmarkButton->setObjectName("bookmarkButton");
  mBookmarkButton->setAccessibleName(tr("Bookmark"));
  mSelectionField = new QLabel(mMainView);
  mSelectionField->setObjectName("selectionField");
  mSelectionField->setAccessibleName(tr("Selection"));
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(mBookmarkButton);
  bottom->addWidget(mSelectionField, 1);
  bottom->addWidget(mConnectButton);
  auto* layout = new QVBoxLayout(mMainView);
  layout->addWidget(mTabView, 1);
  layout->addLayout(bottom);
  mStack->addWidget(mMainView);

  mStatusView = new StatusWindowController(mStack);
  mStatusView->onCancel = [this] { mController->disconnect(true, -103); };
  mStatusView->onRedial = [this] { mController->redial(); };
  mStatusView->onDialAnother = [this] {
    if (!mController->dialAnother()) {
      mController->disconnect(true, -103);
    }
  };
  mStack->addWidget(mStatusView);
  connect(mConnectButton, &QPushButton::clicked, this, [this] { connectClicked(); });

  setupMenus();

  // What the window does once it is loaded: the administrator's actions, the phonebook, the tabs.
  AdminActions::adminActions();
  if (!mMasterPhoneBook) {
    mPhoneBookStamp = phoneBookFilesStamp();
    mMasterPhoneBook = loadMasterPhoneBook(installedAuthenticatorCodes(Environment::current()->pluginDir()));
  }
  setupTabs();
  const std::optional<std::string> saved = UserPrefs::userPrefs()->windowTab();
  int selected = 0;
  for (size_t i = 0; i < mTabIds.size(); ++i) {
    if (saved && *saved == std::to_string(mTabIds[i])) {
      selected = static_cast<int>(i);
    }
  }
  connect(mTabView, &QTabWidget::currentChanged, this, [this](int index) { tabSelected(index); });
  mTabView->setCurrentIndex(selected);
  tabSelected(selected);
  const QByteArray frame = QSettings().value("Main Window").toByteArray();
  if (frame.isEmpty() || !restoreGeometry(frame)) {
    resize(720, 480);
  }
  mCenter->addObserver(
      this, [this](const Notification& n) { popSelected(n.object); }, ZavroPOPSelected, nullptr);
  setupBookmarks();
  setupTray(options.systemTray);
  if (options.hotspotLogin) {
    setupHotspotLogin();
  }
  updateSelectionText();
  refreshButtons();
  mAwakeFromNibDone = true;
}

namespace {

// The window's side of auto-login: a notification from the notification area, the question as an alert.
class WindowHotspotUser final : public HotspotUser {
 public:
  explicit WindowHotspotUser(MainWindowController& window) : mWindow(window) {}
  void notify(const std::string& text) override {
    if (mWindow.trayIcon() != nullptr) {
      mWindow.trayIcon()->notify(QStringLiteral("ZavroConnect"), QString::fromStdString(text));
    }
    ConnectionLog::connectionLog()->stdLog(text);
  }
  void ask(const std::string& question, std::function<void(bool)> answer) override {
    Alert alert;
    alert.style = Alert::Style::Informational;
    alert.title = question;
    alert.message = localizedString("HotspotLoginQuestion Msg",
                                    "This network's login page is not one of the gateways your administrator "
                                    "allows. Your password is sent only if you log in.",
                                    "Localizable");
    alert.defaultButton = localizedString("Log In", "Log In", "Localizable");
    alert.otherButton = localizedString("Cancel", "Cancel", "Localizable");
    mWindow.runAlert(alert,
                     [answer = std::move(answer)](AlertButton button) { answer(button == AlertButton::Default); });
  }

 private:
  MainWindowController& mWindow;
};

}  // namespace

void MainWindowController::setupHotspotLogin() {
  HotspotLogin::Options options;
  options.book = mMasterPhoneBook;
  options.settings = HotspotSettings::fromSettings();
  mHotspotUser = std::make_unique<WindowHotspotUser>(*this);
  options.user = mHotspotUser.get();
  options.login = HotspotLogin::loginThrough(*mController);
  options.busy = HotspotLogin::busyOf(*mController);
  mHotspotLogin = std::make_unique<HotspotLogin>(std::move(options));
  auto watcher = NetworkWatcher::networkManager(RunLoop::current());
  if (!watcher) {
    ConnectionLog::connectionLog()->stdLog("Auto-login at hotspots is off: " + watcher.error().message);
    return;
  }
  mNetworkWatcher = std::move(*watcher);
  mNetworkWatcher->setListener([this](const NetworkState& state) { mHotspotLogin->update(state); });
}

MainWindowController::~MainWindowController() {
  mNetworkWatcher.reset();
  mCenter->removeObserver(this);
  if (auto updater = std::dynamic_pointer_cast<Updater>(mUpdater)) {
    // The window closes at once: the run is detached from this window and told to stop, and ends on a
    // thread of its own (an install under way finishes; main() waits for it before the process exits).
    mUpdater.reset();
    Updater::retire(std::move(updater));
  } else if (mUpdater) {
    // An updater made for this window reports to it: it goes first.
    mUpdater->stopUpdate(false);
    mUpdater.reset();
  }
  if (mPhoneBookLoader.joinable()) {
    // A phonebook load reads local files only; its result is dropped with the window.
    mPhoneBookLoader.join();
  }
  mStatusReceiver.reset();
  mController.reset();
  // The views hold the lists' change handlers; they go with the widgets.
}

void MainWindowController::setupMenus() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  addPreferencesCommand(*this, file);
  QAction* quit = file->addAction(tr("&Quit ZavroConnect"));
  quit->setObjectName("quitAction");
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));  // on every desktop, whatever its key scheme
  quit->setShortcutContext(Qt::ApplicationShortcut);
  connect(quit, &QAction::triggered, this, [this] { quitRequested(); });
  addAction(quit);  // the shortcut also works while the menu bar is not in use (the status view)

  QMenu* connection = menuBar()->addMenu(tr("&Connection"));
  QAction* info = connection->addAction(tr("POP &Information"));
  mInfoAction = info;
  info->setObjectName("popInfoAction");
  info->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
  connect(info, &QAction::triggered, this, [this] { showPOPInfo(); });
  QAction* update = connection->addAction(tr("&Update Phonebook"));
  mUpdateAction = update;
  update->setObjectName("updateAction");
  connect(update, &QAction::triggered, this,
          [this] { updatePhonebook((QApplication::keyboardModifiers() & Qt::ShiftModifier) != 0); });
  QAction* history = connection->addAction(tr("Dial &History"));
  history->setObjectName("dialHistoryAction");
  connect(history, &QAction::triggered, this, [this] { showDialHistory(); });
  // Menu items (and their shortcuts) are valid only when their command can run now: refreshActions keeps
  // them so as the state changes; the menu checks once more as it opens (an update may have ended).
  connect(connection, &QMenu::aboutToShow, this, [this] { refreshActions(); });

  QMenu* helpMenu = menuBar()->addMenu(tr("&Help"));
  QAction* helpAction = helpMenu->addAction(tr("ZavroConnect &Help"));
  helpAction->setObjectName("helpAction");
  helpAction->setShortcut(QKeySequence::HelpContents);
  connect(helpAction, &QAction::triggered, this, [this] { help(); });
  QAction* about = helpMenu->addAction(tr("&About ZavroConnect"));
  about->setObjectName("aboutAction");
  connect(about, &QAction::triggered, this, [this] { showAboutPanel(); });
}

void MainWindowController::setupTabs() {
  const std::uint32_t select = AdminPrefs::adminPrefs()->getTabSelect();
  ListDataHandler::Options listOptions{mCenter};
  for (const TabInfo& tab : tabTable()) {
    if (!(select & tab.bit)) {
      continue;
    }
    std::shared_ptr<ListDataHandler> list =
        tab.dialup ? std::make_shared<ModemDataHandler>(listOptions) : std::make_shared<ListDataHandler>(listOptions);
    list->setPhoneBook(mMasterPhoneBook, tab.accessType);
    auto* view = new PopListView(list, tab.autosaveName, mTabView);
    if (tab.dialup) {
      addDialSettingsCommand(*this, view);
    }
    view->onActivateRow = [this] {
      if (mController->status() == kConnectionIdle && !mWindowIsSmall && mConnectButton->isEnabled()) {
        connectClicked();
      }
    };
    mControllerArray.push_back(view);
    mTabIds.push_back(tab.bit);
    mTabView->addTab(view, q(StringTable::localizedString(tab.label, "Localizable")));
  }
  // Tab follows the reading order: the tabs and the shown list's controls, then Bookmark, then Connect.
  if (!mControllerArray.empty()) {
    QWidget::setTabOrder(mControllerArray.back()->lastInTabOrder(), mBookmarkButton);
  }
  QWidget::setTabOrder(mBookmarkButton, mConnectButton);
}

std::shared_ptr<ListDataHandler> MainWindowController::currentList() const {
  const int index = mTabView->currentIndex();
  if (index < 0 || index >= static_cast<int>(mControllerArray.size())) {
    return nullptr;
  }
  return mControllerArray[static_cast<size_t>(index)]->list();
}

PopListView* MainWindowController::listViewForTab(int index) const {
  return index >= 0 && index < static_cast<int>(mControllerArray.size()) ? mControllerArray[static_cast<size_t>(index)]
                                                                         : nullptr;
}

void MainWindowController::tabSelected(int index) {
  if (index < 0 || index >= static_cast<int>(mControllerArray.size())) {
    mBookmarkButton->setEnabled(false);
    mConnectButton->setEnabled(false);
    updateSelectionText();
    return;
  }
  if (mAwakeFromNibDone) {
    UserPrefs::userPrefs()->setWindowTab(std::to_string(mTabIds[static_cast<size_t>(index)]));
  }
  auto list = mControllerArray[static_cast<size_t>(index)]->list();
  if (mBookmarksCurrent) {
    mBookmarksCurrent = false;
    mBookmarks->deselectAll();
  }
  if (mController->status() == kConnectionIdle) {
    mController->setCurrentHandler(list);
  }
  refreshButtons();
  if (list->firstSelectedPOP()) {
    mControllerArray[static_cast<size_t>(index)]->focusList();
  }
  updateSelectionText();
}

void MainWindowController::popSelected(const void* object) {
  if (mHandlingSelection) {
    return;
  }
  mHandlingSelection = true;
  auto list = currentList();
  bool backToTab = false;
  // A selection in the bookmarks clears every tab list's, and one in a tab list clears the bookmarks'.
  if (mBookmarks && object == mBookmarks.get()) {
    if (mBookmarks->selectedCount() > 0) {
      mBookmarksCurrent = true;
      for (PopListView* view : mControllerArray) {
        view->list()->deselectAll();
      }
    } else {
      // No bookmark selected any more (deleted, or the selection cleared): the tab's list is the one acted
      // on and counted again.
      backToTab = mBookmarksCurrent;
      mBookmarksCurrent = false;
    }
  } else if (list && list.get() == object && list->selectedCount() > 0 && mBookmarksCurrent) {
    mBookmarksCurrent = false;
    mBookmarks->deselectAll();
  }
  // Only the shown list follows the connect controller, and never in the middle of a connection.
  auto source = currentSource();
  if (source && (source.get() == object || mBookmarksCurrent || backToTab) &&
      mController->status() == kConnectionIdle && mController->handler() != source) {
    mController->setCurrentHandler(source);
  }
  updateSelectionText();
  refreshButtons();
  mHandlingSelection = false;
}

void MainWindowController::refreshActions() {
  auto source = currentSource();
  if (mInfoAction) {
    mInfoAction->setEnabled(source && source->firstSelectedPOP());
  }
  if (mUpdateAction) {
    mUpdateAction->setEnabled(mUpdater && !mUpdater->isUpdateRunning());
  }
  auto list = currentList();
  if (mAddBookmarkAction) {
    mAddBookmarkAction->setEnabled(mBookmarks && !mBookmarksCurrent && list && list->firstSelectedPOP());
  }
  if (mDeleteBookmarkAction) {
    mDeleteBookmarkAction->setEnabled(mBookmarks && mBookmarks->selectedBookmark() != nullptr);
  }
}

void MainWindowController::refreshButtons() {
  refreshActions();
  auto list = currentSource();
  if (mController->status() == kConnectionIdle && !mWindowIsSmall) {
    mConnectButton->setEnabled(list && list->readyToConnect());
  }
  // Bookmark keeps a POP selected in a tab's list (a selected bookmark is one already).
  auto tabList = currentList();
  mBookmarkButton->setEnabled(mBookmarks && !mBookmarksCurrent && tabList && tabList->firstSelectedPOP());
}

QString MainWindowController::selectionText() const {
  auto list = currentSource();
  if (!list || list->count() == 0) {
    return {};
  }
  return formatCounts(localizedString("%@ of %@ items selected", "%1$u of %2$u items selected", "Localizable"),
                      list->selectedCount(), list->count());
}

void MainWindowController::updateSelectionText() {
  mSelectionField->setText(selectionText());
}

void MainWindowController::connectClicked() {
  mController->connect();
}

// --- ConnectView ---

void MainWindowController::collapseWindow() {
  if (!mWindowIsSmall) {
    mWindowIsSmall = true;
    mDrawerWasOpen = mBookmarkDrawer && mBookmarkDrawer->isVisible();
    if (mBookmarkDrawer) {
      mBookmarkDrawer->hide();
    }
    mNormalGeometry = saveGeometry();
    mNormalMinSize = minimumSize();
    mNormalMaxSize = maximumSize();
    mStatusView->reset();  // each collapse starts a fresh status view
    mStack->setCurrentWidget(mStatusView);
    const QSize size = mStatusView->sizeHint().expandedTo(QSize(420, 0)) + QSize(0, menuBar()->sizeHint().height());
    setFixedSize(size);
  }
  mStatusView->setCancelButtonTitle(q(mController->cancelTitle()));
}

void MainWindowController::expandWindow() {
  if (mWindowIsSmall) {
    mWindowIsSmall = false;
    setMinimumSize(mNormalMinSize);
    setMaximumSize(mNormalMaxSize);
    restoreGeometry(mNormalGeometry);
    mStack->setCurrentWidget(mMainView);
    if (mBookmarkDrawer && mDrawerWasOpen) {
      mBookmarkDrawer->show();
    }
  }
  syncTray();
  refreshButtons();
  if (auto list = currentList(); list && list->firstSelectedPOP()) {
    if (auto* view = listViewForTab(mTabView->currentIndex())) {
      view->focusList();
    }
  }
}

void MainWindowController::setConnectButtonTitle(const std::string& title) {
  mConnectButton->setText(q(title));
  mConnectButton->setAccessibleName(q(title));
  syncTray();
}

void MainWindowController::setConnectButtonEnabled(bool enabled) {
  mConnectButton->setEnabled(enabled);
}
void MainWindowController::setConnectName(const std::string& name) {
  mConnectName = q(name);
  mStatusView->setConnectName(q(name));
}
void MainWindowController::setStatus(const std::string& text) {
  mStatusView->setStatus(q(text));
  syncTray();
}
void MainWindowController::setConnectTime(std::uint32_t seconds, bool connected) {
  mStatusView->setConnectTime(seconds, connected);
}
void MainWindowController::setCanRedial(bool enabled) {
  mStatusView->setCanRedial(enabled);
}
void MainWindowController::setCanDialAnother(bool enabled) {
  mStatusView->setCanDialAnother(enabled);
}
void MainWindowController::setCanCancel(bool enabled) {
  mStatusView->setCanCancel(enabled);
}
void MainWindowController::setCancelButtonTitle(const std::string& title) {
  mStatusView->setCancelButtonTitle(q(title));
}

void MainWindowController::runAlert(const Alert& alert, AlertAnswer answered) {
  QMessageBox::Icon icon = QMessageBox::Information;
  if (alert.style == Alert::Style::Critical) {
    icon = QMessageBox::Critical;
  } else if (alert.style == Alert::Style::Warning) {
    icon = QMessageBox::Warning;
  }
  auto* box = new QMessageBox(icon, "ZavroConnect", q(alert.title), QMessageBox::NoButton, this);
  box->setObjectName("alert");
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::ApplicationModal);
  box->setInformativeText(q(alert.message));
  QPushButton* defaultButton = box->addButton(q(alert.defaultButton), QMessageBox::AcceptRole);
  defaultButton->setObjectName("alertDefaultButton");
  QPushButton* otherButton = nullptr;
  if (!alert.otherButton.empty()) {
    otherButton = box->addButton(q(alert.otherButton), QMessageBox::RejectRole);
    otherButton->setObjectName("alertOtherButton");
  }
  box->setDefaultButton(alert.otherIsDefault && otherButton ? otherButton : defaultButton);
  connect(box, &QMessageBox::finished, this, [box, defaultButton, answered = std::move(answered)] {
    if (answered) {
      answered(box->clickedButton() == defaultButton ? AlertButton::Default : AlertButton::Other);
    }
  });
  box->open();
}

void MainWindowController::loginPrompt(std::function<void(bool stored)> answered) {
  // The POP about to be dialled: its site name, else its city.
  QString place;
  if (const auto source = currentSource()) {
    if (const POPRef pop = source->firstSelectedPOP()) {
      place = q(pop->siteName().empty() ? pop->city() : pop->siteName());
    }
  }
  auto* sheet = new LoginWindowController(this, place);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setWindowModality(Qt::ApplicationModal);
  connect(sheet, &QDialog::finished, this, [sheet, answered = std::move(answered)](int result) {
    if (answered) {
      answered(result == QDialog::Accepted && !sheet->didCancel());
    }
  });
  sheet->open();
}

void MainWindowController::terminateApplication() {
  mQuitting = true;
  close();
  QApplication::quit();
}

void MainWindowController::closeEvent(QCloseEvent* event) {
  QSettings().setValue("Main Window", mWindowIsSmall ? mNormalGeometry : saveGeometry());
  if (keepRunningInTray()) {
    event->ignore();
    return;
  }
  if (mQuitting || mController->shouldTerminate()) {
    mQuitting = true;
    event->accept();
    QApplication::quit();
    return;
  }
  event->ignore();
}

// --- Menu commands ---

void MainWindowController::showAboutPanel() {
  if (!mAbout) {
    mAbout = new AboutWindowController(this);
  }
  mAbout->setAboutFieldsWithPBVersion(mMasterPhoneBook ? mMasterPhoneBook->version() : 0);
  mAbout->show();
  mAbout->raise();
}

void MainWindowController::showPOPInfo() {
  auto list = currentSource();
  POPRef pop = list ? list->firstSelectedPOP() : nullptr;
  if (!pop) {
    return;
  }
  // The bookmarks hold POPs of every kind: each is shown for its own access type.
  const std::uint32_t access = mBookmarksCurrent ? pop->accessType() : list->accessType();
  POPInfoWindowController::infoWindowWithPOP(*pop, access, this)->show();
}

void MainWindowController::showDialHistory() {
  if (!mDialHistory) {
    mDialHistory = new DialHistoryWindowController(this);
  }
  const std::string text = ThruputLog::thruputLog()->getLogContents().value_or("");
  // Read as ASCII: bytes outside it show as replacement characters, never as mojibake of another encoding.
  QString shown;
  shown.reserve(static_cast<qsizetype>(text.size()));
  for (unsigned char c : text) {
    shown += c < 0x80 ? QChar(c) : QChar(QChar::ReplacementCharacter);
  }
  mDialHistory->setText(shown);
  mDialHistory->show();
  mDialHistory->raise();
}

void MainWindowController::help() {
  openHelpPage("MainWindowHelpPage", "MainWindowHelpAnchor", this);
}

void MainWindowController::updatePhonebook(bool force) {
  if (!mUpdater || mUpdater->isUpdateRunning()) {
    return;
  }
  if (mUpdateSheet && mUpdateSheet->isFinished()) {
    mUpdateSheetFromMenu = false;
    hideUpdaterStatus();  // the last run's ending makes way for this one
  }
  // The sheet is up from the first moment, so that a server that keeps the traveller waiting is seen to, and
  // it stays until the run has ended (updateComplete).
  showUpdaterStatus();
  mUpdateSheetFromMenu = true;
  mUpdateSheet->setStatusString(
      q(localizedString("CheckingForUpdates", "Asking the update server for updates\u2026", "UpdateStatus")));
  if (force) {
    mUpdater->startUpdate(true);
  } else {
    mController->beginSelfUpdate(true);
  }
  refreshActions();
}

// --- UpdaterStatusProtocol ---

void MainWindowController::showUpdaterStatus() {
  if (mUpdateSheet) {
    return;
  }
  mUpdateSheet = new UpdateWindowController(mUpdater.get(), this);
  connect(mUpdateSheet, &QDialog::rejected, this, [this] {
    // Close on a finished sheet.
    mUpdateSheetFromMenu = false;
    hideUpdaterStatus();
  });
  mUpdateSheet->show();
}

void MainWindowController::hideUpdaterStatus() {
  if (mUpdateSheetFromMenu) {
    return;  // the end of the run decides (updateComplete)
  }
  if (mUpdateSheet) {
    mUpdateSheet->hide();
    mUpdateSheet->deleteLater();
    mUpdateSheet = nullptr;
  }
}

void MainWindowController::setUpdaterStatusString(const std::string& text) {
  if (mUpdateSheet) {
    mUpdateSheet->setStatusString(q(text));
  }
}
void MainWindowController::enableUpdaterCancelButton() {
  if (mUpdateSheet) {
    mUpdateSheet->enableCancelButton();
  }
}
void MainWindowController::disableUpdaterCancelButton() {
  if (mUpdateSheet) {
    mUpdateSheet->disableCancelButton();
  }
}
void MainWindowController::setUpdaterProgressMin(unsigned value) {
  if (mUpdateSheet) {
    mUpdateSheet->setProgressMin(value);
  }
}
void MainWindowController::setUpdaterProgressMax(unsigned value) {
  if (mUpdateSheet) {
    mUpdateSheet->setProgressMax(value);
  }
}
void MainWindowController::incrementProgressBy(unsigned bytes) {
  if (mUpdateSheet) {
    mUpdateSheet->incrementProgressBy(bytes);
  }
}
bool MainWindowController::didUserCancel() {
  return mUpdateSheet && mUpdateSheet->didUserCancel();
}

void MainWindowController::askToDownloadDialer(std::function<void(bool)> answer) {
  Alert alert;
  alert.style = Alert::Style::Informational;
  alert.title =
      localizedString("NewSoftwarePrompt", "New ZavroConnect software is available. Would you like to download it now?",
                      "UpdateStatus");
  alert.message =
      localizedString("NewSoftwareMessage", "Updates will be applied when you restart ZavroConnect.", "UpdateStatus");
  alert.defaultButton = localizedString("Download", "Download", "UpdateStatus");
  alert.otherButton = localizedString("Skip", "Skip", "UpdateStatus");
  // Closing the window destroys the alert with the answer uncalled: the update thread then hears "Skip".
  runAlert(alert, [answer = std::move(answer)](AlertButton button) { answer(button == AlertButton::Default); });
}

void MainWindowController::promptToRestartApp() {
  Alert alert;
  alert.style = Alert::Style::Informational;
  alert.title = localizedString("RestartPrompt", "The ZavroConnect software update is complete.", "UpdateStatus");
  alert.message = localizedString(
      "RestartMessage", "You need to quit and re-launch ZavroConnect for the update to take effect.", "UpdateStatus");
  alert.defaultButton = mController->okTitle();
  runAlert(alert, nullptr);
}

std::string MainWindowController::phoneBookFilesStamp() {
  std::string stamp;
  for (const char* name : {"pbook.txt", "cbook.txt"}) {
    struct stat info {};
    if (::stat(ZavroConfiguration::pathToConfigFile(name).c_str(), &info) == 0) {
      stamp += std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
               std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
    }
    stamp += ";";
  }
  return stamp;
}

void MainWindowController::reloadPhoneBookIfChanged() {
  if (mPhoneBookStamp.empty()) {
    return;
  }
  const std::string stamp = phoneBookFilesStamp();
  if (stamp == mPhoneBookStamp) {
    return;
  }
  mPhoneBookStamp = stamp;
  if (mPhoneBookLoader.joinable()) {
    mPhoneBookChangedAgain = true;  // loaded again once the running load is in
    return;
  }
  QPointer<MainWindowController> window(this);
  const std::vector<std::string> codes = installedAuthenticatorCodes(Environment::current()->pluginDir());
  mPhoneBookLoader = std::thread([window, codes] {
    std::shared_ptr<PhoneBook> book = loadMasterPhoneBook(codes);
    // Queued to the window's thread; dropped with the window if it has gone (its destructor joins this one).
    QMetaObject::invokeMethod(
        qApp,
        [window, book] {
          if (window) {
            window->swapInPhoneBook(book);
          }
        },
        Qt::QueuedConnection);
  });
}

void MainWindowController::swapInPhoneBook(std::shared_ptr<PhoneBook> book) {
  if (mPhoneBookLoader.joinable()) {
    mPhoneBookLoader.join();  // it has posted its result: it is at its end
  }
  // A connection keeps its POP, and with it the phonebook it came from.
  mMasterPhoneBook = std::move(book);
  size_t i = 0;
  for (const TabInfo& tab : tabTable()) {
    if (i < mTabIds.size() && mTabIds[i] == tab.bit) {
      mControllerArray[i]->list()->setPhoneBook(mMasterPhoneBook, tab.accessType);
      ++i;
    }
  }
  if (mBookmarks) {
    mBookmarks->setPhonebook(mMasterPhoneBook);
  }
  if (mHotspotLogin) {
    mHotspotLogin->setPhoneBook(mMasterPhoneBook);
  }
  updateSelectionText();
  refreshButtons();
  if (mPhoneBookChangedAgain) {
    mPhoneBookChangedAgain = false;
    mPhoneBookStamp = "changed";  // differs from any stamp: the next check loads again
    reloadPhoneBookIfChanged();
  }
}

void MainWindowController::updateFailures(const std::vector<std::string>& failures) {
  mUpdateEndExplained = true;
  Alert alert;
  alert.style = Alert::Style::Critical;
  alert.title = localizedString("UpdateFailed", "Some files of the update were not installed.", "UpdateStatus");
  for (const std::string& failure : failures) {
    alert.message += (alert.message.empty() ? "" : "\n") + failure;
  }
  alert.defaultButton = mController->okTitle();
  runAlert(alert, nullptr);
}

void MainWindowController::updateSkipped(const std::vector<std::string>& skipped) {
  mController->updateSkipped(skipped);
}

void MainWindowController::updatesManagedBySystem() {
  mUpdateEndExplained = true;
  Alert alert;
  alert.style = Alert::Style::Informational;
  alert.title =
      localizedString("ManagedBySystem", "Updates of ZavroConnect are managed by the system.", "UpdateStatus");
  alert.message = localizedString("ManagedBySystemMessage",
                                  "This installation is kept up to date by your administrator. Ask them if the "
                                  "phonebook seems out of date.",
                                  "UpdateStatus");
  alert.defaultButton = mController->okTitle();
  runAlert(alert, nullptr);
}

void MainWindowController::updateComplete(bool success) {
  // A run that failed part way may still have installed a new phonebook.
  reloadPhoneBookIfChanged();
  refreshActions();
  const bool explained = mUpdateEndExplained;  // an alert has said how the run ended
  mUpdateEndExplained = false;
  if (mUpdateSheetFromMenu && mUpdateSheet && !success && !mUpdateSheet->didUserCancel() && !explained) {
    // The sheet stays with what it last said (a server that did not answer, a file that failed) and says
    // that the run is over; Close takes it away.
    mUpdateSheet->finish(q(localizedString("UpdateDidNotComplete", "The update did not complete.", "UpdateStatus")));
  } else if (mUpdateSheetFromMenu) {
    mUpdateSheetFromMenu = false;
    hideUpdaterStatus();
  }
  if (mUpdateDone) {
    auto done = std::move(mUpdateDone);
    mUpdateDone = nullptr;
    done(success);
    return;
  }
  mController->updateComplete(success);
}

}  // namespace zavro
