// Updater: the run on the update thread, the 14-day rule, the server choice, cancelling and clean-up.
#include "update/Updater.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>

#include "common/StringTable.h"
#include "runtime/LogFile.h"
#include "runtime/NotificationCenter.h"
#include "settings/AdminPrefs.h"
#include "settings/UserPrefs.h"
#include "update/SystemUpdate.h"

namespace zavro {

namespace {

// Local time as "%Y-%m-%d %H:%M:%S +HHMM".
std::string dateDescription() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
  return text;
}

}  // namespace

class Updater::Forwarder final : public UpdaterStatusProtocol {
 public:
  explicit Forwarder(UpdaterStatusProtocol* receiver) : mReceiver(receiver) {}

  void showUpdaterStatus() override {
    if (mReceiver) mReceiver->showUpdaterStatus();
  }
  void hideUpdaterStatus() override {
    if (mReceiver) mReceiver->hideUpdaterStatus();
  }
  void setUpdaterStatusString(const std::string& text) override {
    if (mReceiver) mReceiver->setUpdaterStatusString(text);
  }
  void enableUpdaterCancelButton() override {
    if (mReceiver) mReceiver->enableUpdaterCancelButton();
  }
  void disableUpdaterCancelButton() override {
    if (mReceiver) mReceiver->disableUpdaterCancelButton();
  }
  void setUpdaterProgressMin(unsigned value) override {
    if (mReceiver) mReceiver->setUpdaterProgressMin(value);
  }
  void setUpdaterProgressMax(unsigned value) override {
    if (mReceiver) mReceiver->setUpdaterProgressMax(value);
  }
  void incrementProgressBy(unsigned bytes) override {
    if (mReceiver) mReceiver->incrementProgressBy(bytes);
  }
  bool didUserCancel() override { return mReceiver ? mReceiver->didUserCancel() : false; }
  void askToDownloadDialer(std::function<void(bool)> answer) override {
    if (mReceiver) {
      mReceiver->askToDownloadDialer(std::move(answer));
    } else {
      answer(true);
    }
  }
  void promptToRestartApp() override {
    if (mReceiver) mReceiver->promptToRestartApp();
  }
  void updateFailures(const std::vector<std::string>& failures) override {
    if (mReceiver) mReceiver->updateFailures(failures);
  }
  void updateSkipped(const std::vector<std::string>& skipped) override {
    if (mReceiver) mReceiver->updateSkipped(skipped);
  }
  void updateComplete(bool success) override {
    if (mReceiver) mReceiver->updateComplete(success);
  }

 private:
  UpdaterStatusProtocol* mReceiver;
};

struct Updater::Run {
  bool force = false;
  // The Updater's context, with the recorder of the connect request the run belongs to.
  std::shared_ptr<const UpdateContext> context;
  std::function<void(bool)> completion;
  unsigned long ticket = 0;
  std::shared_ptr<UpdaterStatusPort> port;
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> finished{false};
  std::thread thread;
};

Updater::Updater(Options options)
    : mOptions(std::move(options)),
      mMainLoop(mOptions.mainLoop ? mOptions.mainLoop : RunLoop::current()),
      mContext(mOptions.context ? mOptions.context : UpdateContext::standard()),
      mForwarder(std::make_unique<Forwarder>(mOptions.statusReceiver)) {}

Updater::~Updater() {
  mDetached = true;
  stopUpdate(true);
  for (auto& run : mRuns) {
    if (run->thread.joinable()) {
      run->thread.join();
    }
  }
  mRuns.clear();
}

void Updater::startUpdate(bool force) {
  startUpdate(force, std::function<void(bool)>());
}

void Updater::startUpdate(bool force, const std::shared_ptr<SqmRecorder>& sqm) {
  startUpdate(force, std::function<void(bool)>(), sqm);
}

void Updater::startUpdate(bool force, std::function<void(bool success)> completion, std::shared_ptr<SqmRecorder> sqm) {
  joinFinishedRuns();
  mForcePhoneBookUpdate = force;
  const double now = mContext->currentTime();
  const double last = mContext->userPrefs()->lastPhonebookUpdate().value_or(now - kPhonebookMaxAge);
  if (now - last >= kPhonebookMaxAge) {
    mForcePhoneBookUpdate = true;  // the phonebook is 14 days old or older (or was never updated)
  }

  auto run = std::make_unique<Run>();
  run->force = mForcePhoneBookUpdate;
  run->completion = std::move(completion);
  if (sqm) {
    auto context = std::make_shared<UpdateContext>(*mContext);
    context->sqm = std::move(sqm);
    run->context = std::move(context);
  } else {
    run->context = mContext;
  }
  run->ticket = mNextTicket++;
  run->port = UpdaterStatusPort::create();
  run->port->attach(mMainLoop, mForwarder.get());
  Run* started = run.get();
  mRuns.push_back(std::move(run));
  started->thread = std::thread([this, started] {
    doUpdateOnThread(*started);
    started->finished = true;
  });
}

void Updater::joinFinishedRuns() {
  for (auto it = mRuns.begin(); it != mRuns.end();) {
    Run& run = **it;
    // The port goes once its last message (or its detachment) is through: the forwarder must not be
    // reached by a message of a run that is gone.
    if (run.finished && !run.port->isValid()) {
      run.thread.join();
      it = mRuns.erase(it);
    } else {
      ++it;
    }
  }
}

void Updater::stopUpdate(bool wait) {
  NotificationCenter::defaultCenter()->postNotificationName(ZavroUpdateStopNotification, this);
  for (auto& run : mRuns) {
    if (!run->finished) {
      run->stopRequested = true;
    }
  }
  if (wait) {
    // The main thread is about to wait: a question the update thread is waiting on could never be
    // answered, so nothing more goes to the receiver.
    for (auto& run : mRuns) {
      run->port->invalidate();
    }
    waitForUpdateCompletion();
  }
}

namespace {

// The threads on which retired updaters end. Joined by waitForRetiredUpdaters(), and at the latest when the
// process's statics go.
class RetiredUpdaters {
 public:
  ~RetiredUpdaters() { waitForAll(); }
  void add(std::thread thread) {
    std::lock_guard lock(mLock);
    mThreads.push_back(std::move(thread));
  }
  void waitForAll() {
    for (;;) {
      std::thread next;
      {
        std::lock_guard lock(mLock);
        if (mThreads.empty()) {
          return;
        }
        next = std::move(mThreads.back());
        mThreads.pop_back();
      }
      next.join();
    }
  }

 private:
  std::mutex mLock;
  std::vector<std::thread> mThreads;
};

RetiredUpdaters& retiredUpdaters() {
  static RetiredUpdaters threads;
  return threads;
}

}  // namespace

void Updater::retire(std::shared_ptr<Updater> updater) {
  if (!updater) {
    return;
  }
  updater->mDetached = true;
  // As stopUpdate(true) does, without waiting: the receiver is about to go.
  updater->stopUpdate(false);
  bool running = false;
  for (auto& run : updater->mRuns) {
    run->port->invalidate();
    running = running || !run->finished;
  }
  if (!running) {
    updater.reset();  // every thread has returned: joined at once
    return;
  }
  // The main loop is let go of here, on its own thread: the last reference may not go elsewhere.
  updater->mMainLoop.reset();
  updater->mOptions.mainLoop.reset();
  retiredUpdaters().add(std::thread([updater = std::move(updater)]() mutable { updater.reset(); }));
}

void Updater::waitForRetiredUpdaters() {
  retiredUpdaters().waitForAll();
}

void Updater::waitForUpdateCompletion() {
  std::lock_guard lock(updateLock);
}

std::string Updater::tempDirPath() const {
  std::lock_guard lock(mTempLock);
  return mTempDirPath;
}

bool Updater::userStoppedUpdate() {
  return mStopRequested || (statusObject != nullptr && statusObject->didUserCancel());
}

bool Updater::shouldContinue() {
  return !userStoppedUpdate() && !updateAborted;
}

bool Updater::sessionsHaveFilesToUpdate() const {
  for (const auto& session : sessions) {
    if (session->hasFilesToUpdate()) {
      return true;
    }
  }
  return false;
}

bool Updater::updatedFilesRequireRestart() const {
  for (const auto& session : sessions) {
    if (session->updatedFilesRequireRestart()) {
      return true;
    }
  }
  return false;
}

void Updater::selectDestinationUsingProxy() {
  auto admin = mContext->adminPrefs();
  const std::vector<std::string> zavroServers = admin->getZavroUrlArr();
  const std::vector<std::string> customerServers = admin->getCustUrlArr();
  mServerBase.clear();
  mServerAuthentication.clear();
  if (zavroServers.empty() && customerServers.empty()) {
    return;
  }
  int choice = admin->getPBServer();
  if (choice == 3) {
    const std::uint64_t total = zavroServers.size() + customerServers.size();
    choice = mContext->nextRandom() % total < zavroServers.size() ? 1 : 2;
  }
  if (choice == 1 && zavroServers.empty()) {
    choice = 2;
  } else if (choice == 2 && customerServers.empty()) {
    choice = 1;
  }
  if (choice == 1) {
    mServerBase = zavroServers[mContext->nextRandom() % zavroServers.size()];
    mServerAuthentication = admin->getZavroAuthHeaderValue();
  } else if (choice == 2) {
    mServerBase = customerServers[mContext->nextRandom() % customerServers.size()];
    mServerAuthentication = admin->getCustAuthHeaderValue();
  }
}

bool Updater::setupUpdates() {
  sessions.clear();
  // A new owner-only folder for each run, made where no other user's link or folder can stand in for it.
  std::string leaf = localizedString("ZavroConnectUpdate", "ZavroConnectUpdate", "UpdateStatus");
  for (char& c : leaf) {
    if (c == '/') {
      c = '_';
    }
  }
  std::string pattern = mContext->tempRoot + "/" + leaf + "-XXXXXX";
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  if (::mkdtemp(path.data()) == nullptr) {
    mContext->logConsole("(Update) couldn't create the update folder " + pattern + ": " + std::strerror(errno));
    return false;
  }
  {
    std::lock_guard lock(mTempLock);
    mTempDirPath = path.data();
  }
  selectDestinationUsingProxy();
  updateAborted = false;
  return true;
}

void Updater::determineUpdates(bool force, const std::shared_ptr<const UpdateContext>& context,
                               UpdaterStatusProtocol* status) {
  UpdateSession::clearUpdateState();
  const std::string tempDir = tempDirPath();
  auto profile = UpdateSession::updateSession(context);
  const std::string profileFile = std::to_string(mContext->adminPrefs()->getProfileID()) + ".ver";
  if (!profile->startUpdate(profileFile, mServerBase, mServerAuthentication, std::string(), tempDir, nullptr, status,
                            force)) {
    abortUpdate();
    return;
  }
  sessions.push_back(profile);
  auto global = UpdateSession::updateSession(context);
  if (!global->startUpdate("global.ver", mServerBase, mServerAuthentication, std::string(), tempDir, profile.get(),
                           status, force)) {
    abortUpdate();
    return;
  }
  sessions.push_back(global);
}

void Updater::checkForDialerUpdate(UpdaterStatusProtocol* status) {
  bool dialer = false;
  for (const auto& session : sessions) {
    dialer = dialer || session->hasDialerToUpdate();
  }
  if (dialer && status != nullptr && !status->promptToDownloadDialer()) {
    for (auto& session : sessions) {
      session->dontUpdateDialer();
    }
    UpdateLog::updateLog()->log("User declined to update the dialer executable");
  }
}

void Updater::calcTotalFileSizeForProgress(UpdaterStatusProtocol* status) {
  status->setUpdaterStatusString(localizedString("Preparing", "Preparing...", "UpdateStatus"));
  std::uint64_t total = 0;
  for (auto& session : sessions) {
    total += session->getTotalDownloadFileSize(status);
  }
  status->setUpdaterProgressMin(0);
  status->setUpdaterProgressMax(static_cast<unsigned>(std::min<std::uint64_t>(total, UINT_MAX)));
  UpdateLog::updateLog()->logFormat("\n%llu bytes to download for updated files",
                                    static_cast<unsigned long long>(total));
}

void Updater::fetchUpdates(UpdaterStatusProtocol* status) {
  for (auto& session : sessions) {
    if (!session->downloadUpdatedFiles(status)) {
      abortUpdate();
      return;
    }
  }
}

void Updater::commitUpdates(UpdaterStatusProtocol* status) {
  for (auto& session : sessions) {
    session->finishUpdate(status);
  }
  const std::string installation = mContext->installationDirectory();
  UpdaterArguments fix;
  fix.destination = installation;
  fix.fixPermissions = true;
  int fixed = UpdateSession::runUpdaterTool(fix, mContext);
  if (fixed != 0) {
    UpdateLog::updateLog()->logFormat("Error fixing owners and permissions: %s (%d)", installation.c_str(), fixed);
  }
  mContext->userPrefs()->setLastUpdate(mContext->currentTime());
}

void Updater::cleanUp() {
  sessions.clear();
  std::string folder;
  {
    std::lock_guard lock(mTempLock);
    folder.swap(mTempDirPath);
  }
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);  // links inside are removed, never followed
  }
}

void Updater::doUpdateOnThread(Run& run) {
  {
    std::unique_lock order(mOrderMutex);
    mOrderChanged.wait(order, [&] { return mServing == run.ticket; });
  }
  // Declared before the update lock so that the next run's turn comes after this one has let go of it.
  struct NextTurn {
    Updater& updater;
    ~NextTurn() {
      {
        std::lock_guard order(updater.mOrderMutex);
        ++updater.mServing;
      }
      updater.mOrderChanged.notify_all();
    }
  } nextTurn{*this};
  std::lock_guard lock(updateLock);
  ++updateCount;
  UpdaterStatusProxy proxy(run.port);
  statusObject = mOptions.statusReceiver != nullptr ? &proxy : nullptr;
  mStopRequested = false;
  updateAborted = false;

  // A run that was stopped or detached while it waited for the one before it does nothing.
  auto stopped = [&run, this] { return run.stopRequested.load() || mDetached.load(); };
  bool success = false;
  // One run at a time per installation, whoever starts it: a run that finds another going ends at once.
  std::optional<UpdateRunLock> installationLock;
  installationLock.emplace(UpdateRunLock::pathForInstallation(mContext->installationDirectory()));
  if (!stopped() && installationLock->tryLock() != UpdateRunLock::State::Held) {
    const std::string message = installationLock->state() == UpdateRunLock::State::Busy
                                    ? "Another update of this installation is running; try again once it has finished."
                                    : "Cannot take the update lock " + installationLock->error();
    mContext->logConsole(message);
    UpdateLog::updateLog()->logFormat("\n\n** %s\n%s", dateDescription().c_str(), message.c_str());
    abortUpdate();
  } else if (!stopped()) {
    if (setupUpdates()) {
      auto log = UpdateLog::updateLog();
      log->logFormat("\n\n** %s", dateDescription().c_str());
      const std::string proxyServer = mContext->adminPrefs()->getProxyServer();
      if (!proxyServer.empty()) {
        log->logFormat("** Using: %s//%s", proxyServer.c_str(), mServerBase.c_str());
      } else {
        log->logFormat("** Using: %s", mServerBase.c_str());
      }
      log->logFormat("** OS=0x%04x LANG=0x%04x", AdminPrefs::getCurrentZavroOS(),
                     AdminPrefs::getCurrentZavroLanguage());
      if (auto keys = run.context->trustedKeys(); keys.ok() && keys->empty() && !run.context->requireSignatures) {
        // Once per run, so that whoever reads the log knows nothing was checked against a key.
        log->logFormat(
            "** Updates are not signed: no trusted update key in %s; files are installed with this "
            "user's rights only",
            run.context->trustedKeysFile().c_str());
      }

      auto check = [&] {
        mStopRequested = stopped();
        return shouldContinue();
      };
      // Once installing has begun the run is not stopped any more: a Cancel that was on its way while
      // the button was being disabled must not turn installed files into a reported failure or
      // swallow the restart prompt.
      bool committed = false;
      determineUpdates(run.force, run.context, statusObject);
      if (check()) {
        checkForDialerUpdate(statusObject);
      }
      if (check() && sessionsHaveFilesToUpdate()) {
        if (statusObject != nullptr) {
          statusObject->showUpdaterStatus();
          calcTotalFileSizeForProgress(statusObject);
        }
        fetchUpdates(statusObject);
        if (check()) {
          if (statusObject != nullptr) {
            statusObject->disableUpdaterCancelButton();
          }
          commitUpdates(statusObject);
          committed = true;
        }
        if (statusObject != nullptr) {
          statusObject->hideUpdaterStatus();
        }
      }
      // Whatever was refused or not installed makes the run a failure, named file by file; the restart
      // prompt ("the software update is complete") is not shown after it.
      std::vector<std::string> failures;
      std::vector<std::string> skipped;
      for (const auto& session : sessions) {
        failures.insert(failures.end(), session->installFailures().begin(), session->installFailures().end());
        skipped.insert(skipped.end(), session->skippedFiles().begin(), session->skippedFiles().end());
      }
      if (failures.empty() && (committed || check()) && updatedFilesRequireRestart() && statusObject != nullptr) {
        statusObject->promptToRestartApp();
      }
      cleanUp();
      mStopRequested = stopped();
      success = committed ? !updateAborted : (!userStoppedUpdate() && !updateAborted);
      if (!skipped.empty()) {
        run.port->send([skipped](UpdaterStatusProtocol& receiver) { receiver.updateSkipped(skipped); });
      }
      if (!failures.empty()) {
        success = false;
        run.port->send([failures](UpdaterStatusProtocol& receiver) { receiver.updateFailures(failures); });
      }
    } else {
      abortUpdate();
    }
  }
  statusObject = nullptr;
  // Let go of the installation before anyone hears of the end: a run started the moment the window is
  // told must not find this one still holding it.
  installationLock.reset();

  // Not running any more by the time the window hears of the end, so that it can offer the update command
  // again right away (a run started now waits for this thread to let go of the lock).
  --updateCount;
  // The end of the run reaches the receiver after everything sent before it; the port then closes.
  auto port = run.port;
  port->send([port, success, completion = run.completion](UpdaterStatusProtocol& receiver) {
    receiver.updateComplete(success);
    if (completion) {
      completion(success);
    }
    port->invalidate();
  });
}

}  // namespace zavro
