// The connect controller: the connect, redial and disconnect sequence around each connection thread.
#include "engine/ConnectController.h"

#include <signal.h>

#include "common/StringTable.h"
#include "engine/ConnectNotifications.h"
#include "runtime/Environment.h"
#include "runtime/LogFile.h"
#include "runtime/PendingStep.h"
#include "runtime/Process.h"
#include "settings/AdminPrefs.h"
#include "settings/UserPrefs.h"
#include "sqm/SqmRecord.h"

namespace zavro {

namespace {

constexpr std::int32_t kCancelCode = -103;
constexpr std::int32_t kGiveUpCode = 678;

void log(const std::string& line) {
  ConnectionLog::connectionLog()->stdLog(line);
}

class SettingsPreferences final : public ConnectPreferences {
 public:
  SettingsPreferences(std::shared_ptr<UserPrefs> user, std::shared_ptr<const AdminPrefs> admin)
      : mUser(std::move(user)), mAdmin(std::move(admin)) {}

  std::string userName() const override { return user()->userName(); }
  std::string domain() const override { return user()->domain(); }
  std::string password() const override { return user()->password(); }
  std::int32_t dialTimeout() const override { return user()->dialTimeout(); }
  std::int32_t redialAttempts() const override { return user()->redialAttempts(); }
  bool smartRedial() const override { return user()->smartRedial(); }
  bool updatePhonebook() const override { return user()->updatePhonebook(); }
  bool keepZavroLocation() const override {
    return (mAdmin ? mAdmin : AdminPrefs::adminPrefs())->getKeepZavroLocation();
  }

 private:
  std::shared_ptr<UserPrefs> user() const { return mUser ? mUser : UserPrefs::userPrefs(); }
  std::shared_ptr<UserPrefs> mUser;
  std::shared_ptr<const AdminPrefs> mAdmin;
};

// One row of the error table: the log line, the alert (empty title: none) and what follows.
struct ErrorRow {
  const char* logLine;  // null: none
  TableText title;      // key null: no alert
  TableText message;
  enum class Then { Disconnect, AlertOnly, Nothing } then;
  std::int32_t sqmCode;
};

// string-table-keys: Error
ErrorRow errorRow(std::int32_t code) {
  using Then = ErrorRow::Then;
  switch (code) {
    case kConnectionMiscErr:
      return {"Unknown error.",
              {"kConnectionMiscErr", "An unknown error occurred while attempting to connect."},
              {"kConnectionMiscErr Msg", "Check your connections and user settings and try again."},
              Then::Disconnect,
              651};
    case kConnectionModemErr:
      return {"Modem error.",
              {"kConnectionModemErr", "An error occurred while using the modem."},
              {"kConnectionModemErr Msg", "Check your connections and try again."},
              Then::Disconnect,
              651};
    case kConnectionHTTPErr:
      return {"HTP error during connection.",
              {"kConnectionHTTPErr", "An error occurred while contacting the server."},
              {"kConnectionHTTPErr Msg", "Check your connections and try again."},
              Then::Disconnect,
              300};
    case kConnectionAuthenticationErr:
      return {"Authentication error during connection",
              {"kConnectionAuthenticationErr", "An error occurred while authenticating with the server."},
              {"kConnectionAuthenticationErr Msg", "Check your user name and password and try again."},
              Then::Disconnect,
              14};
    case kConnectionAuthenticatedErr:
      return {"User already authenticated with server.",
              {"kConnectionAuthenticatedErr", "You are already connected with the server."},
              {"kConnectionAuthenticatedErr Msg",
               "When you are finished with this connection, you may have to physically disconnect from the network, "
               "and the connection timer may not reflect the actual time connected."},
              Then::AlertOnly,
              0};
    case kConnectionTerminationErr:
      return {"Unknown error during disconnect",
              {"kConnectionTerminationErr", "An error occurred while terminating your connection."},
              {"kConnectionTerminationErr Msg",
               "You may have to physically disconnect from the network, and the connection timer may not reflect the "
               "actual time connected."},
              Then::Disconnect,
              505};
    case kConnectionProtocolErr:
      return {
          "Protocol error during connection",
          {"kConnectionProtocolErr", "An error occurred while authenticating with the server."},
          {"kConnectionProtocolErr Msg", "Check your connections, verify your user info is correct, and try again."},
          Then::Disconnect,
          503};
    case kConnectionNetworkErr:
      return {"Network error",
              {"kConnectionNetworkErr", "An error occurred while connecting to the network."},
              {"kConnectionNetworkErr Msg", "Check your connections and try again."},
              Then::Disconnect,
              300};
    case kConnectionAbortedErr:
      return {"Connection aborted", {nullptr, nullptr}, {nullptr, nullptr}, Then::Nothing, 0};
    default:
      return {"Unknown error",
              {"UnknownError", "An unknown error occurred while attempting to connect."},
              {"kConnectionMiscErr Msg", "Check your connections and user settings and try again."},
              Then::Disconnect,
              kCancelCode};
  }
}
// end string-table-keys

}  // namespace

std::shared_ptr<ConnectPreferences> ConnectPreferences::fromSettings(std::shared_ptr<UserPrefs> user,
                                                                     std::shared_ptr<const AdminPrefs> admin) {
  return std::make_shared<SettingsPreferences>(std::move(user), std::move(admin));
}

ConnectController::ConnectController(ConnectView& view, Options options) : mView(view), mOptions(std::move(options)) {
  mLoop = mOptions.runLoop ? mOptions.runLoop : RunLoop::current();
  mCenter = mOptions.center ? mOptions.center : NotificationCenter::defaultCenter();
  mPrefs = mOptions.preferences ? mOptions.preferences : ConnectPreferences::fromSettings();
  if (mOptions.netconfigPath.empty()) {
    mOptions.netconfigPath = Environment::current()->sharedSupportDir() + "/netconfig";
  }
  mOKTitle = localizedString("OK", "OK", "Localizable");
  mCancelTitle = localizedString("Cancel", "Cancel", "Localizable");
  mDisconnectTitle = localizedString("Disconnect", "Disconnect", "Localizable");
  mConnectTitle = localizedString("Connect", "Connect", "Localizable");
}

ConnectController::~ConnectController() {
  *mAlive = false;
  abandonStep();  // nobody is left to take it
  mDeferred.clear();
  dropPause();
  if (mNetconfig) {
    // Not waited for here: the run loop reaps it when it ends.
    auto running = std::move(mNetconfig);
    running->onExit(*mLoop, [running](int) {});
  }
  stopTimers();
  if (mAttemptCancel) {
    mAttemptCancel->cancel();  // the thread's blocking work ends, so the joins below are short
  }
  releaseConnection();
  for (auto& thread : mFinishedThreads) {
    thread->join();
  }
  mFinishedThreads.clear();
}

void ConnectController::post(const char* name, UserInfo info) {
  info.setObject<SqmRecorder>(ZavroSqmRecorderKey, mSqm);
  mCenter->postNotificationName(name, this, std::move(info));
}

bool ConnectController::postThen(const char* name, UserInfo info, StepKind kind, std::function<void()> then) {
  if (mStep) {
    // Steps come one at a time; this one follows the step that waits.
    mDeferred.emplace_back([this, name, info = std::move(info), kind, then = std::move(then)]() mutable {
      postThen(name, std::move(info), kind, std::move(then));
    });
    return true;
  }
  auto step = std::make_shared<Step>();
  step->kind = kind;
  step->then = std::move(then);
  std::weak_ptr<bool> alive = mAlive;
  std::weak_ptr<Step> weakStep = step;
  step->gate = PendingStep::create([this, alive, weakStep] {
    auto a = alive.lock();
    auto going = weakStep.lock();
    if (a && *a && going) {
      finishStep(going);
    }
  });
  mStep = step;
  info.setObject<PendingStep>(ZavroPendingStepKey, step->gate);
  post(name, std::move(info));
  step->gate->release();
  return mStep == step;
}

void ConnectController::finishStep(const std::shared_ptr<Step>& step) {
  if (mStep != step) {
    return;
  }
  mStep.reset();
  auto then = std::move(step->then);
  step->then = nullptr;
  if (then) {
    then();
  }
  runDeferred();
}

void ConnectController::abandonStep() {
  auto step = std::move(mStep);
  mStep.reset();
  if (step) {
    step->then = nullptr;
    step->gate->cancel();
  }
}

bool ConnectController::deferWhileStepWaits(std::function<void()> work) {
  // What was queued runs as soon as no step waits (finishStep, disconnect), before anything else can arrive.
  if (!mStep) {
    return false;
  }
  mDeferred.push_back(std::move(work));
  return true;
}

void ConnectController::runDeferred() {
  if (mRunningDeferred) {
    return;
  }
  mRunningDeferred = true;
  std::weak_ptr<bool> alive = mAlive;
  while (!mStep && !mDeferred.empty()) {
    auto work = std::move(mDeferred.front());
    mDeferred.pop_front();
    work();
    if (auto a = alive.lock(); !a || !*a) {
      return;
    }
  }
  mRunningDeferred = false;
}

std::function<void()> ConnectController::connectionReport(std::function<void()> work) {
  const std::uint64_t serial = threadConnection ? mConnectionSerial : 0;
  return [this, serial, work = std::move(work)] {
    // A report of a connection that has been released meanwhile is dropped, as its channel drops the later ones.
    if (serial != 0 && (serial != mConnectionSerial || !threadConnection)) {
      return;
    }
    work();
  };
}

bool ConnectController::attemptUnderWay() const {
  return connectionStatus != kConnectionIdle || mThread || mDialInProgress || mPause != PauseKind::None ||
         (mStep && mStep->kind != StepKind::GiveUp);
}

ConnectionPOP ConnectController::connectionPOP(const DialPlan& plan) {
  ConnectionPOP out;
  if (plan.pop) {
    out.popID = std::string(plan.pop->popID());
    out.accessType = plan.pop->accessType();
    out.accessProcedure = plan.pop->accessProcedure();
  }
  out.loginString = plan.loginName;
  return out;
}

std::shared_ptr<const DialPlan> ConnectController::planDial(const POPRef& pop) const {
  return std::make_shared<const DialPlan>(makeDialPlan(currentHandler->dialTarget(pop)));
}

void ConnectController::connect() {
  if (mRestoring) {
    return;  // the previous attempt is still putting the network back
  }
  if (mStep) {
    if (mStep->kind == StepKind::GiveUp) {
      // The request that gave up is still running its error actions: a new one follows them.
      deferWhileStepWaits([this] { connect(); });
    } else {
      disconnect(false, kCancelCode);
    }
    return;
  }
  if (connectionStatus != kConnectionIdle || mThread || mDialInProgress || mPause != PauseKind::None) {
    disconnect(false, kCancelCode);
    return;
  }
  log("--------");
  log("Connect button clicked.");
  if (mPrefs->userName().empty() || mPrefs->domain().empty() || mPrefs->password().empty()) {
    log("User information not complete. Prompting for login information.");
    mView.setConnectButtonEnabled(false);
    std::weak_ptr<bool> alive = mAlive;
    mView.loginPrompt([this, alive](bool stored) {
      if (auto a = alive.lock(); !a || !*a) {
        return;
      }
      if (!stored) {
        log("User canceled from login window.");
        mView.setConnectButtonEnabled(true);
        return;
      }
      // Anything may have happened while the prompt was up.
      if (!canDial() || mPause != PauseKind::None) {
        return;
      }
      connectWithLogin();
    });
    return;
  }
  connectWithLogin();
}

void ConnectController::connectWithLogin() {
  if (!currentHandler) {
    mView.setConnectButtonEnabled(false);
    return;
  }
  currentHandler->resetNextConnect();
  POPRef pop = currentHandler->nextConnectPOP();
  if (!pop) {
    // Nothing is selected: there is nothing to dial, so the request ends here.
    log("No POP selected.");
    mView.setConnectButtonEnabled(currentHandler->readyToConnect());
    return;
  }
  mView.setConnectButtonEnabled(false);
  redialAttempts = 0;
  waitingToConnect = true;
  expandOnIdle = false;
  // A new request, a new SQM record: nothing an earlier request recorded carries over.
  mSqm = std::make_shared<SqmRecorder>();

  // The first dial's plan is made here, so that the notification carries what that dial will use.
  auto plan = planDial(pop);
  UserInfo info;
  info.setInteger("accessType", currentHandler->accessType());
  info.setObject<POP>("pop", pop);
  if (plan->dialup) {
    info.setString("dialString", plan->dialString);
  }
  info.setObject<const DialPlan>("dialPlan", plan);
  if (postThen(ZavroPreConnectNotification, std::move(info), StepKind::Forward, [this, plan] { dial(plan); })) {
    // The pre-connect actions are waited for: the request can be cancelled meanwhile.
    mView.setConnectButtonTitle(mCancelTitle);
    mView.setConnectButtonEnabled(true);
    mView.setCanCancel(true);
  }
}

void ConnectController::setCurrentHandler(std::shared_ptr<POPDataSource> handler) {
  if (mHotspot) {
    mHotspot->userHandler = std::move(handler);
  } else {
    currentHandler = std::move(handler);
  }
}

bool ConnectController::loginAtHotspot(std::shared_ptr<POPDataSource> list, std::shared_ptr<CredentialGate> gate,
                                       std::function<void(std::int32_t)> done) {
  if (!list || isBusy() || mHotspot) {  // a user's connect request, or an attempt, goes first
    return false;
  }
  list->resetNextConnect();
  POPRef pop = list->nextConnectPOP();
  if (!pop) {
    return false;
  }
  log("--------");
  log("Logging in automatically at a known hotspot.");
  mHotspot = HotspotAttempt{currentHandler, std::move(gate), std::move(done), kConnectionNoErr};
  currentHandler = std::move(list);
  mView.setConnectButtonEnabled(false);
  redialAttempts = 0;
  waitingToConnect = false;  // nothing to redial: the desktop chose the network
  expandOnIdle = false;
  didConnect = false;
  mPendingDisconnect = false;
  mSqm = std::make_shared<SqmRecorder>();

  auto plan = planDial(pop);
  UserInfo info;
  info.setInteger("accessType", currentHandler->accessType());
  info.setObject<POP>("pop", pop);
  info.setObject<const DialPlan>("dialPlan", plan);
  mView.setConnectButtonTitle(mCancelTitle);
  mView.setConnectButtonEnabled(true);
  postThen(ZavroPreConnectNotification, std::move(info), StepKind::Forward, [this, plan] {
    // The network step is the desktop's own: the attempt goes on as after a netconfig run that succeeded.
    netconfigArgs.clear();
    startConnection(plan);
  });
  return true;
}

void ConnectController::finishHotspot(std::int32_t outcome) {
  if (!mHotspot) {
    return;
  }
  auto done = std::move(mHotspot->done);
  currentHandler = std::move(mHotspot->userHandler);
  mHotspot.reset();
  if (done) {
    done(outcome);
  }
}

bool ConnectController::canDial() const {
  return connectionStatus == kConnectionIdle && !mThread && !mDialInProgress && !mRestoring && !mStep && currentHandler;
}

void ConnectController::doConnect(const POPRef& pop) {
  if (canDial() && pop) {
    dial(planDial(pop));
  }
}

void ConnectController::dial(const std::shared_ptr<const DialPlan>& plan) {
  if (!canDial()) {
    return;
  }
  didConnect = false;
  mPendingDisconnect = false;
  mNetconfigStopped = false;
  mDialInProgress = true;
  // The attempt can be cancelled from its first step on: the button cancels while netconfig switches.
  mView.setConnectButtonTitle(mCancelTitle);
  mView.setConnectButtonEnabled(true);
  mView.setCanCancel(true);
  dialStep(plan, 0);
}

void ConnectController::dialStep(const std::shared_ptr<const DialPlan>& plan, int busyRuns) {
  postThen(ZavroPreDialNotification, {}, StepKind::Forward, [this, plan, busyRuns] { switchLocation(plan, busyRuns); });
}

void ConnectController::switchLocation(const std::shared_ptr<const DialPlan>& plan, int busyRuns) {
  if (!mDialInProgress) {
    return;  // given up meanwhile
  }
  connectTime = 0;
  if (connectionTimer) {
    connectionTimer->invalidate();
  }
  std::weak_ptr<bool> alive = mAlive;
  connectionTimer = mLoop->scheduleTimer(mOptions.connectionTimerInterval, true, [this, alive](Timer&) {
    if (auto a = alive.lock(); a && *a) {
      connectionTimerProc();
    }
  });

  log("Switching network location.");
  runNetconfigAsync(plan->netconfigArgs, [this, plan, busyRuns](int status) {
    netconfigArgs = plan->netconfigArgs;
    if (!mDialInProgress) {
      return;  // given up meanwhile
    }
    if (mNetconfigStopped) {
      // Cancelled while netconfig switched: put the network back as after any failed attempt.
      mNetconfigStopped = false;
      mDialInProgress = false;
      log("netconfig was stopped by a cancel.");
      mRestoring = true;
      runNetconfigAsync(restoreArgs(), [this](int) {
        mRestoring = false;
        dialFailed();
      });
      return;
    }
    if (status == 0) {
      mDialInProgress = false;
      startConnection(plan);
      return;
    }
    if (status == 2 && busyRuns < mOptions.netconfigBusyRetries && !mPendingDisconnect) {
      pauseThen(PauseKind::NetconfigBusy, mOptions.netconfigBusyPause, [this, plan, busyRuns] {
        if (currentHandler) {
          dialStep(plan, busyRuns + 1);
        } else {
          dialFailed();
        }
      });
      return;
    }
    if (status == 2) {
      log(stringWithFormat("netconfig is still busy after %d runs.", busyRuns + 1));
    }
    log("Unable to switch network location.");
    dialFailed();
  });
}

void ConnectController::dialFailed() {
  mDialInProgress = false;
  if (quitOnDisconnect) {
    mView.terminateApplication();
    return;
  }
  // No connection was started: leave the user a window to try again from.
  if (connectionTimer) {
    connectionTimer->invalidate();
    connectionTimer.reset();
  }
  waitingToConnect = false;
  expandOnIdle = false;
  mView.expandWindow();
  mView.setConnectButtonTitle(mConnectTitle);
  mView.setConnectButtonEnabled(currentHandler && currentHandler->readyToConnect());
}

void ConnectController::startConnection(const std::shared_ptr<const DialPlan>& plan) {
  mView.collapseWindow();
  const std::string& name = plan->connectName;
  log("Starting connection to: " + name);
  mView.setConnectName(name);
  mView.setCanRedial(false);
  mView.setCanDialAnother(false);
  mView.setCanCancel(true);

  reapFinishedThreads();
  mAttemptPlan = plan;
  ++mConnectionSerial;
  auto ports = ConnectionPorts::create();
  threadConnection = std::make_unique<ControllerChannel>(ports.toController, ports.toConnection);
  threadConnection->open(mLoop, this);
  ConnectionSettings settings = mOptions.connectionSettings;
  settings.password = mPrefs->password();
  settings.sqm = mSqm;
  mAttemptCancel = Cancellation::create();
  settings.cancellation = mAttemptCancel;
  settings.credentialGate = mHotspot ? mHotspot->gate : nullptr;
  mThread = std::make_unique<ConnectionThread>(ConnectionThreadArguments{
      ports.toConnection, ports.toController, connectionPOP(*plan), std::move(settings), mOptions.kinds});
}

void ConnectController::pauseThen(PauseKind kind, double seconds, std::function<void()> action) {
  dropPause();
  mPause = kind;
  mPauseAction = std::move(action);
  std::weak_ptr<bool> alive = mAlive;
  mPauseTimer = mLoop->scheduleTimer(std::max(0.0, seconds), false, [this, alive](Timer&) {
    if (auto a = alive.lock(); a && *a) {
      auto action = std::move(mPauseAction);
      mPauseAction = nullptr;
      mPause = PauseKind::None;
      mPauseTimer.reset();
      if (action) {
        action();
      }
    }
  });
}

void ConnectController::dropPause() {
  if (mPauseTimer) {
    mPauseTimer->invalidate();
    mPauseTimer.reset();
  }
  mPauseAction = nullptr;
  mPause = PauseKind::None;
}

void ConnectController::setConnection(std::shared_ptr<ConnectionProtocol> proxy) {
  if (deferWhileStepWaits(connectionReport([this, proxy] { setConnection(proxy); }))) {
    return;
  }
  std::shared_ptr<const DialPlan> plan = mAttemptPlan;
  const double timeout = mOptions.dialTimeout ? *mOptions.dialTimeout : static_cast<double>(mPrefs->dialTimeout());
  connection = std::move(proxy);
  const bool dialup = plan && plan->pop && isDialupAccess(plan->pop->accessType());
  // A cancel that came while netconfig ran has nothing to wait for: the connection is stopped at once.
  if (dialup && needDialupPause && mOptions.dialupPause > 0 && !mPendingDisconnect) {
    // The connection thread waits for its commands meanwhile.
    pauseThen(PauseKind::HandOver, mOptions.dialupPause,
              [this, plan, timeout, dialup] { sendConnectCommands(plan, timeout, dialup); });
    return;
  }
  sendConnectCommands(plan, timeout, dialup);
}

void ConnectController::sendConnectCommands(const std::shared_ptr<const DialPlan>& plan, double timeout, bool dialup) {
  if (!connection) {
    return;
  }
  connection->setNetconfigArgs(netconfigArgs);
  if (plan && plan->pop) {
    connection->connect(connectionPOP(*plan));
  }
  if (timeout > 0 && dialup) {
    std::weak_ptr<bool> alive = mAlive;
    redialTimer = mLoop->scheduleTimer(timeout, false, [this, alive](Timer&) {
      if (auto a = alive.lock(); a && *a) {
        redialTimerProc();
      }
    });
  }
}

void ConnectController::setConnectionStatus(std::int32_t status, const UserInfo& info) {
  if (deferWhileStepWaits(connectionReport([this, status, info] { setConnectionStatus(status, info); }))) {
    return;
  }
  connectionStatus = status;
  switch (status) {
    case kConnectionConnecting:
      log("Connecting...");
      mView.setStatus(localizedString("Connecting", "Connecting\u2026", "Status"));
      mView.setConnectButtonEnabled(true);
      mView.setConnectButtonTitle(mDisconnectTitle);
      mView.collapseWindow();
      mView.setCancelButtonTitle(mCancelTitle);
      if (mPendingDisconnect && connection) {
        // Cancelled before the connection had started: stop it now.
        mPendingDisconnect = false;
        connection->disconnect();
      }
      break;
    case kConnectionConnected: {
      log("Connected to POP");
      didConnect = true;
      mView.setConnectButtonEnabled(true);
      mView.setConnectButtonTitle(mDisconnectTitle);
      if (mPendingDisconnect && connection) {
        mPendingDisconnect = false;
        connection->disconnect();
      }
      UserInfo negotiated;
      negotiated.setString("Baud Rate", info.string("ConnectionSpeed").value_or(""));
      postThen(ZavroModemNegotiatedNotification, std::move(negotiated), StepKind::Forward, [this] {
        postThen(ZavroPreTunnelNotification, {}, StepKind::Forward, [this] { connectedAfterActions(); });
      });
      break;
    }
    case kConnectionDisconnecting:
      log("Disconnecting...");
      mView.setConnectButtonTitle(mDisconnectTitle);
      mView.setConnectButtonEnabled(false);
      mView.setCanRedial(false);
      mView.setCanDialAnother(false);
      mView.setCanCancel(false);
      mView.setCancelButtonTitle(mCancelTitle);
      mView.setStatus(localizedString("Disconnecting", "Disconnecting\u2026", "Status"));
      break;
    case kConnectionIdle:
      idle();
      break;
    default:
      break;
  }
}

void ConnectController::connectedAfterActions() {
  if (connectionStatus != kConnectionConnected) {
    return;
  }
  mTunnelPosted = false;
  mView.setStatus(localizedString("Connected", "Connected", "Status"));
  if (mHotspot && mHotspot->done) {
    auto done = std::move(mHotspot->done);
    mHotspot->done = nullptr;
    done(mHotspot->error);
  }
  if (mPrefs->updatePhonebook()) {
    beginSelfUpdate(false);
  } else {
    updateComplete(true);
  }
  mView.setCancelButtonTitle(mDisconnectTitle);
}

void ConnectController::stopTimers() {
  if (redialTimer) {
    redialTimer->invalidate();
    redialTimer.reset();
  }
  if (connectionTimer) {
    connectionTimer->invalidate();
    connectionTimer.reset();
  }
}

void ConnectController::releaseConnection() {
  if (mPause == PauseKind::HandOver) {
    dropPause();
  }
  if (threadConnection) {
    threadConnection->invalidate();
  }
  connection.reset();
  if (mThread) {
    // The thread ends on its own after its idle report; it is joined later so that its last steps never
    // hold up the main thread.
    mThread->abandon();
    mFinishedThreads.push_back(std::move(mThread));
  }
  threadConnection.reset();
  mAttemptPlan.reset();
  mPendingDisconnect = false;
}

void ConnectController::reapFinishedThreads() {
  for (auto it = mFinishedThreads.begin(); it != mFinishedThreads.end();) {
    if ((*it)->finished()) {
      (*it)->join();
      it = mFinishedThreads.erase(it);
    } else {
      ++it;
    }
  }
}

std::vector<std::string> ConnectController::restoreArgs() const {
  std::vector<std::string> args{"-restore-previous", "yes"};
  if (!mPrefs->keepZavroLocation()) {
    args.insert(args.end(), {"-delete-zavro", "yes"});
  }
  return args;
}

void ConnectController::idle() {
  log("Connection has disconnected");
  mView.setStatus(localizedString("Disconnected", "Disconnected", "Status"));
  stopTimers();
  releaseConnection();
  reapFinishedThreads();
  if (mHotspot) {
    // The desktop's network was never switched: there is nothing to restore.
    const std::int32_t outcome = mHotspot->error != kConnectionNoErr ? mHotspot->error : kConnectionMiscErr;
    finishHotspot(outcome);
    idleAfterRestore();
    return;
  }
  mRestoring = true;
  runNetconfigAsync(restoreArgs(), [this](int) {
    mRestoring = false;
    idleAfterRestore();
  });
}

void ConnectController::idleAfterRestore() {
  mView.setConnectButtonTitle(mConnectTitle);
  mView.setConnectButtonEnabled(currentHandler && currentHandler->readyToConnect());
  if (quitOnDisconnect) {
    mView.terminateApplication();
    return;
  }
  const std::int32_t wantedRedials = mPrefs->redialAttempts();
  if (waitingToConnect && !didConnect && (wantedRedials > 0 || mPrefs->smartRedial()) && currentHandler &&
      isDialupAccess(currentHandler->accessType())) {
    if (wantedRedials > 0 && redialAttempts < static_cast<std::uint32_t>(wantedRedials)) {
      pauseThen(PauseKind::Redial, mOptions.redialPause, [this] {
        if (!waitingToConnect) {
          return;  // cancelled during the pause
        }
        ++redialAttempts;
        redial();
      });
      return;
    }
    redialAttempts = 0;
    if (dialAnother()) {
      return;
    }
    log("No more POPs to dial, giving up");
    mSqm->recordError(kGiveUpCode);
    postThen(ZavroErrorNotification, {}, StepKind::GiveUp, [this] { giveUp(); });
    return;
  }
  if (!currentHandler || currentHandler->selectedCount() <= 1 || expandOnIdle) {
    expandOnIdle = false;
    mView.expandWindow();
  } else {
    mView.setCanRedial(true);
    mView.setCanDialAnother(true);
    mView.setCanCancel(true);
    mView.setCancelButtonTitle(mCancelTitle);
  }
}

void ConnectController::giveUp() {
  waitingToConnect = false;
  expandOnIdle = false;
  mView.expandWindow();
  Alert alert;
  alert.title = localizedString("DidNotConnect", "Dialing timed out.", "Error");
  alert.message = localizedString("DidNotConnect Msg", "Unable to connect to the specified numbers.", "Error");
  alert.defaultButton = mOKTitle;
  mView.runAlert(alert, nullptr);
}

void ConnectController::redial() {
  if (connectionStatus != kConnectionIdle || mThread || mDialInProgress || mRestoring || mStep || !currentHandler) {
    return;
  }
  log("Redialing POP");
  mView.setConnectButtonEnabled(false);
  doConnect(currentHandler->nextConnectPOP());
}

bool ConnectController::dialAnother() {
  if (connectionStatus != kConnectionIdle || mThread || mDialInProgress || mRestoring || mStep || !currentHandler ||
      !currentHandler->incrementNextConnect()) {
    return false;
  }
  log("Dialing next POP");
  mView.setConnectButtonEnabled(false);
  doConnect(currentHandler->nextConnectPOP());
  return true;
}

void ConnectController::redialTimerProc() {
  if (!didConnect) {
    disconnect(false, kGiveUpCode);
  }
  if (redialTimer) {
    redialTimer->invalidate();
    redialTimer.reset();
  }
}

void ConnectController::connectionTimerProc() {
  if (connectionStatus == kConnectionConnecting || connectionStatus == kConnectionConnected) {
    mView.setConnectTime(connectTime, connectionStatus == kConnectionConnected);
    ++connectTime;
  }
}

void ConnectController::setConnectionTime(std::uint32_t seconds, bool connected) {
  mView.setConnectTime(seconds, connected);
}

void ConnectController::disconnect(bool expand, std::int32_t sqmError) {
  bool beforeNetconfig = false;
  if (mStep) {
    if (mStep->kind != StepKind::Forward) {
      // The attempt is already ending (or over) and waits for that point's actions: only the window's
      // choice is the user's to make now.
      expandOnIdle = expand;
      if (expand) {
        waitingToConnect = false;
      }
      return;
    }
    // The attempt was going on once the actions of a point ended: it goes no further. The action waited for
    // is left to end by itself.
    beforeNetconfig = connectionStatus == kConnectionIdle && !mThread;
    abandonStep();
  }
  switch (mPause) {
    case PauseKind::HandOver: {
      // End the hand-over pause now: the connection gets its commands and is stopped once it is connecting.
      auto action = std::move(mPauseAction);
      dropPause();
      if (action) {
        action();
      }
      break;
    }
    case PauseKind::Redial:
      dropPause();
      break;
    case PauseKind::NetconfigBusy:
      dropPause();
      log("Unable to switch network location.");
      dialFailed();
      break;
    case PauseKind::None:
      break;
  }
  if (mDialInProgress && mNetconfig && !mNetconfigStopped) {
    // netconfig is switching the network for this dial: stop it; its end restores the previous location.
    mNetconfigStopped = true;
    mNetconfig->kill(SIGTERM);
  }
  const char* notification = nullptr;
  bool recordCode = false;
  bool now = false;
  switch (connectionStatus) {
    case kConnectionIdle:
      if (mThread || mDialInProgress || beforeNetconfig) {
        // The attempt has started (or netconfig is still switching the network for it, or is still to run)
        // but not yet reported connecting: cancel it like a connecting one, or it would go on behind the
        // user's back.
        notification = ZavroCancelNotification;
        recordCode = true;
      } else {
        mView.expandWindow();
      }
      break;
    case kConnectionDisconnecting:
      break;
    case kConnectionConnected:
      notification = ZavroDisconnectNotification;
      now = true;
      break;
    default:
      notification = ZavroCancelNotification;
      recordCode = true;
      now = true;
      break;
  }
  if (notification != nullptr) {
    // The connection is told once the cancel or disconnect actions are through.
    postThen(notification, {}, StepKind::Ending, [this, sqmError, recordCode, now, beforeNetconfig] {
      if (recordCode) {
        mSqm->recordError(sqmError);
      }
      if (connectionStatus == kConnectionConnected && mAttemptCancel) {
        // A session that is up blocks on nothing but a keep-alive: cancel that before the disconnect
        // message, so that the cancel can never reach the logout the message starts.
        mAttemptCancel->cancel();
      }
      if (now && connection) {
        connection->disconnect();
      } else {
        // The connection only acts on a disconnect once it is connecting: sent when it reports that.
        mPendingDisconnect = true;
      }
      mSqm->recordDisconnectCode(1);
      SqmRecord::sharedRecord(mSqm.get())->releaseSharedLock();
      if (mAttemptCancel && connectionStatus != kConnectionDisconnecting && connectionStatus != kConnectionConnected) {
        // Ends the connection thread's blocking work now; the disconnect message then finds it free. Last, so
        // that the SQM record above is written before the woken thread goes for the record's lock too.
        mAttemptCancel->cancel();
      }
      if (beforeNetconfig) {
        if (mHotspot) {
          finishHotspot(mHotspot->error != kConnectionNoErr ? mHotspot->error : kConnectionMiscErr);
        }
        dialFailed();  // nothing was switched yet: the attempt ends here
      }
    });
  }
  mView.setCanRedial(false);
  mView.setCanDialAnother(false);
  mView.setCanCancel(false);
  expandOnIdle = expand;
  if (expand) {
    waitingToConnect = false;
  }
  runDeferred();
}

void ConnectController::displayError(std::int32_t error, const std::string& detail) {
  if (deferWhileStepWaits(connectionReport([this, error, detail] { displayError(error, detail); }))) {
    return;
  }
  if (error == kConnectionNoErr) {
    return;
  }
  if (mHotspot && mHotspot->error == kConnectionNoErr) {
    mHotspot->error = error;
  }
  const ErrorRow row = errorRow(error);
  if (row.logLine != nullptr) {
    log(row.logLine);
  }
  if (row.title.key != nullptr) {
    Alert alert;
    alert.style = Alert::Style::Critical;
    alert.title = StringTable::localizedString(row.title, "Error");
    alert.message = StringTable::localizedString(row.message, "Error");
    if (!detail.empty()) {
      // What the connection found goes first: the row's advice alone would not say what to fix.
      alert.message = detail + "\n\n" + alert.message;
    }
    alert.defaultButton = mOKTitle;
    // Shown without waiting: the disconnect below goes on at once.
    mView.runAlert(alert, nullptr);
  }
  if (row.then == ErrorRow::Then::Disconnect) {
    postThen(ZavroErrorNotification, {}, StepKind::Ending, [this, code = row.sqmCode] { disconnect(false, code); });
  }
}

void ConnectController::restorePreviousLocation() {
  runNetconfigAsync(restoreArgs(), [](int) {});
}

bool ConnectController::shouldTerminate() {
  switch (connectionStatus) {
    case kConnectionIdle:
      if (!attemptUnderWay()) {
        abandonStep();  // the error actions of a request that gave up are left to end by themselves
        return true;
      }
      [[fallthrough]];  // an attempt under way (netconfig switching included) counts as connecting
    case kConnectionConnecting:
    case kConnectionConnected: {
      Alert alert;
      alert.style = Alert::Style::Warning;
      alert.otherIsDefault = true;
      alert.title = localizedString("QuitWhileConnectedAlert", "Quit ZavroConnect", "Localizable");
      alert.message = localizedString("QuitWhileConnectedMessage",
                                      "Quitting ZavroConnect will terminate your connection.", "Localizable");
      alert.defaultButton = localizedString("Terminate", "Terminate", "Localizable");
      alert.otherButton = mCancelTitle;
      std::weak_ptr<bool> alive = mAlive;
      mView.runAlert(alert, [this, alive](AlertButton answer) {
        if (auto a = alive.lock(); !a || !*a || answer != AlertButton::Default) {
          return;
        }
        // The attempt may have ended while the question was up: then there is nothing left to stop.
        if (!attemptUnderWay() && !mRestoring) {
          abandonStep();
          mView.terminateApplication();
          return;
        }
        quitOnDisconnect = true;
        disconnect(true, kCancelCode);
      });
      return false;
    }
    default:
      return false;
  }
}

void ConnectController::beginSelfUpdate(bool userRequested) {
  if (deferWhileStepWaits([this, userRequested] { beginSelfUpdate(userRequested); })) {
    return;
  }
  userRequestedUpdateInProgress = userRequested;
  if (!mSelfUpdate) {
    updateComplete(false);
    return;
  }
  std::weak_ptr<bool> alive = mAlive;
  mSelfUpdate->startUpdate(false, mSqm, [this, alive](bool success) {
    if (auto a = alive.lock(); a && *a) {
      updateComplete(success);
    }
  });
}

void ConnectController::updateComplete(bool success) {
  if (deferWhileStepWaits([this, success] { updateComplete(success); })) {
    return;
  }
  if (userRequestedUpdateInProgress && success) {
    Alert alert;
    alert.style = Alert::Style::Informational;
    alert.title = localizedString("Update Phonebook", "Update Phonebook", "UpdateStatus");
    if (mUpdateSkipped.empty()) {
      alert.message = localizedString("Update Phonebook Msg",
                                      "The phonebook and other configuration files are up-to-date.", "UpdateStatus");
    } else {
      // A file the server did not have stayed as it was: never call that up to date.
      for (const std::string& skipped : mUpdateSkipped) {
        alert.message += (alert.message.empty() ? "" : "\n") + skipped + ".";
      }
    }
    alert.defaultButton = mOKTitle;
    mView.runAlert(alert, nullptr);
  }
  userRequestedUpdateInProgress = false;
  mUpdateSkipped.clear();
  // Once per connection: an update the user asks for later must not run the post-connect actions again.
  if (connectionStatus == kConnectionConnected && !mTunnelPosted) {
    mTunnelPosted = true;
    postThen(ZavroTunnelNotification, {}, StepKind::Forward, [this] {
      if (connectionStatus == kConnectionConnected) {
        postThen(ZavroPostConnectNotification, {}, StepKind::Forward, [] {});
      }
    });
  }
}

std::shared_ptr<Process> ConnectController::startNetconfig(const std::vector<std::string>& args) {
  // The password goes through standard input, never on the command line.
  std::vector<std::string> argv = args;
  std::optional<std::string> password;
  for (size_t i = 0; i + 1 < argv.size(); ++i) {
    if (argv[i] == "-ppp-password") {
      password = argv[i + 1];
      argv[i + 1] = "-";
      ++i;
    }
  }
  Process::Options options;
  options.pipeStdin = password.has_value();
  auto process = Process::start(mOptions.netconfigPath, argv, options);
  if (!process) {
    log("netconfig could not be started: " + mOptions.netconfigPath);
    return nullptr;
  }
  if (password) {
    process->writeStdin(*password + "\n");
    process->closeStdin();
  }
  return process;
}

void ConnectController::runNetconfigAsync(const std::vector<std::string>& args, std::function<void(int)> done) {
  std::shared_ptr<Process> process = startNetconfig(args);
  std::weak_ptr<bool> alive = mAlive;
  auto finish = [alive, done = std::move(done)](int status) {
    if (auto a = alive.lock(); a && *a) {
      done(status);
    }
  };
  if (!process) {
    mLoop->post([finish] { finish(-1); });
    return;
  }
  mNetconfig = process;
  // The run loop's child-exit source reports the end: no thread waits for it.
  const bool watched = process->onExit(*mLoop, [this, alive, process, finish](int status) {
    if (auto a = alive.lock(); a && *a && mNetconfig == process) {
      mNetconfig.reset();
    }
    finish(status);
  });
  if (!watched) {
    // Only without pidfds (a kernel older than 5.3): nothing could report the end, so it is not awaited.
    log("netconfig's end cannot be watched; it is stopped.");
    mNetconfig.reset();
    process->kill(SIGKILL);
    process->wait();
    mLoop->post([finish] { finish(-1); });
  }
}

}  // namespace zavro
