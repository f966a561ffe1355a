// The connect controller: connect requests, dial attempts through netconfig, redial, cancel, disconnect, quit.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ConnectView.h"
#include "engine/Connection.h"
#include "engine/DialPlan.h"
#include "engine/POPDataSource.h"
#include "runtime/Cancellation.h"
#include "runtime/NotificationCenter.h"
#include "runtime/RunLoop.h"
#include "sqm/SqmRecorder.h"

namespace zavro {

class AdminPrefs;
class PendingStep;
class Process;
class UserPrefs;

// The settings the controller reads at each step. The default reads the user preferences and the
// administrator configuration of the moment.
class ConnectPreferences {
 public:
  virtual ~ConnectPreferences() = default;
  virtual std::string userName() const = 0;
  virtual std::string domain() const = 0;
  virtual std::string password() const = 0;
  virtual std::int32_t dialTimeout() const = 0;  // seconds; 0: none
  virtual std::int32_t redialAttempts() const = 0;
  virtual bool smartRedial() const = 0;
  virtual bool updatePhonebook() const = 0;
  virtual bool keepZavroLocation() const = 0;

  // The user preferences and administrator configuration (null: the process-wide ones, looked up at each call).
  static std::shared_ptr<ConnectPreferences> fromSettings(std::shared_ptr<UserPrefs> user = nullptr,
                                                          std::shared_ptr<const AdminPrefs> admin = nullptr);
};

// The phonebook update that runs after a connection has come up. startUpdate() must end, on the main thread,
// with one call of the `done` function it was given (success or not); the controller then posts the tunnel
// and post-connect notifications.
class SelfUpdate {
 public:
  virtual ~SelfUpdate() = default;
  // `fullUpdate`: the user asked for a full download (the Shift key was held).
  // `sqm`: the connect request's recorder, where the update records its failures.
  virtual void startUpdate(bool fullUpdate, const std::shared_ptr<SqmRecorder>& sqm,
                           std::function<void(bool success)> done) = 0;
};

// Runs on the main thread's run loop (everything here, including the reports of the connection thread,
// which arrive as posts). Nothing here blocks that thread: a netconfig run's end comes from the run loop's
// child-exit source, the pauses between steps (before a busy netconfig is run again, before a dial-up POP
// is handed to its connection, before an automatic redial) are one-shot timers, and questions to the user
// are answered through callbacks. The order of the steps and the delays are those of a blocking sequence.
//
// Cancel acts at once in every phase: a pause is dropped (a hand-over pause ends early so that the
// connection can be stopped), a running netconfig is stopped (and the previous location restored, as after
// any failed attempt), and the connection thread's blocking work (the network wait, each web login request
// and the waits between them, a keep-alive) is interrupted through the attempt's Cancellation.
//
// The notifications carry a PendingStep: what follows a notification (the dial after the pre-connect one,
// netconfig after the pre-dial one, the status and update after the connected ones, the disconnect after
// the cancel, disconnect and error ones) is taken once the administrator's actions of that point to be waited
// for have ended. Meanwhile the connection's reports and the user's commands wait their turn, in order of
// arrival, as they would behind a blocked thread, except a cancel (or disconnect) while the attempt is still
// going forward: it stops waiting for the actions (their program goes on by itself), drops the step that was
// to follow them and ends the attempt at once. While the cancel, disconnect or error actions of an attempt
// that is already ending run, a cancel only sets whether the window expands.
//
// netconfig: SharedSupport/netconfig with the POP's arguments; exit status 0 goes on, 2 (busy) runs it again
// after a pause, at most netconfigBusyRetries times, and anything else (also a netconfig that cannot be
// started, or one that stays busy) ends the attempt with "Unable to switch network location.". The
// password never goes on its command line: the value after "-ppp-password" becomes "-" and the password
// is written, with a line feed, to its standard input.
class ConnectController final : public ConnectionStatusProtocol {
 public:
  struct Options {
    std::shared_ptr<RunLoop> runLoop;                 // null: RunLoop::current()
    std::shared_ptr<NotificationCenter> center;       // null: NotificationCenter::defaultCenter()
    std::shared_ptr<ConnectPreferences> preferences;  // null: ConnectPreferences::fromSettings()
    ConnectionKinds kinds = ConnectionKinds::standard();
    ConnectionSettings connectionSettings;
    std::string netconfigPath;  // empty: Environment::current()->sharedSupportDir() + "/netconfig"
    // The pauses, in seconds: before rerunning a busy netconfig, before handing a dial-up POP to a new
    // connection, before an automatic redial.
    double netconfigBusyPause = 1.0;
    int netconfigBusyRetries = 10;
    double dialupPause = 5.0;
    double redialPause = 2.0;
    // Overrides the preference's dial timeout (in seconds) when set.
    std::optional<double> dialTimeout;
    double connectionTimerInterval = 1.0;
  };

  ConnectController(ConnectView& view, Options options);
  ~ConnectController() override;
  ConnectController(const ConnectController&) = delete;
  ConnectController& operator=(const ConnectController&) = delete;

  // During a hotspot login the new list takes over once that login has ended.
  void setCurrentHandler(std::shared_ptr<POPDataSource> handler);
  const std::shared_ptr<POPDataSource>& handler() const { return currentHandler; }
  // Null: an update that completes at once, unsuccessfully (nothing was updated).
  void setSelfUpdate(std::shared_ptr<SelfUpdate> update) { mSelfUpdate = std::move(update); }

  // The Connect/Disconnect button.
  void connect();
  // A login at a hotspot the desktop has already joined, started by itself: the attempt a connect of the
  // list's POP makes after its network step — the pre-connect notification (so the SQM record and the
  // administrator's commands), the connection thread, the connection log, the status reports and alerts —
  // but no netconfig run before or after it (the network is the desktop's) and no automatic redial.
  // `gate`: where the password may go (null: wherever the plug-in sends it). `done` is called once on this
  // loop: 0 or 5 when the login succeeded (the session then stays up like any connection), else the
  // attempt's error (10 when the gate kept the password back). Answers false, starting nothing, while an
  // attempt (or a user's connect request) is under way.
  bool loginAtHotspot(std::shared_ptr<POPDataSource> list, std::shared_ptr<CredentialGate> gate,
                      std::function<void(std::int32_t)> done);
  // Whether an attempt, a pause or a user's connect request is under way (loginAtHotspot() would refuse).
  bool isBusy() const {
    return connectionStatus != kConnectionIdle || mThread || mDialInProgress || mRestoring ||
           mPause != PauseKind::None || waitingToConnect;
  }
  void doConnect(const POPRef& pop);
  // Expand flag E and the SQM error code used when the attempt was still connecting.
  void disconnect(bool expand, std::int32_t sqmError);
  void redial();
  bool dialAnother();
  void redialTimerProc();
  void connectionTimerProc();
  void restorePreviousLocation();
  // Whether the application may quit now; while connecting or connected, asks (false meanwhile), and on
  // Terminate disconnects and terminates once idle (at once when the attempt has ended meanwhile).
  bool shouldTerminate();
  // `userRequested`: started from the update command (shows the result).
  void beginSelfUpdate(bool userRequested);

  // ConnectionStatusProtocol (posted from the connection thread).
  void setConnectionStatus(std::int32_t status, const UserInfo& info) override;
  void setConnectionTime(std::uint32_t seconds, bool connected) override;
  void displayError(std::int32_t error, const std::string& detail) override;
  void setConnection(std::shared_ptr<ConnectionProtocol> proxy) override;
  void updateComplete(bool success) override;
  // The files the running update found missing on the server (one sentence each): the update the user asked
  // for then ends with them instead of "up-to-date".
  void updateSkipped(std::vector<std::string> skipped) { mUpdateSkipped = std::move(skipped); }

  std::int32_t status() const { return connectionStatus; }
  bool isWaitingToConnect() const { return waitingToConnect; }
  bool didConnectNow() const { return didConnect; }
  std::uint32_t redialCount() const { return redialAttempts; }
  const std::vector<std::string>& lastNetconfigArgs() const { return netconfigArgs; }
  // The SQM recorder of the current connect request (or of the last one): every dial of the request, its
  // redials and the next POPs included, records into it; the next Connect starts a new one.
  const std::shared_ptr<SqmRecorder>& sqmRecorder() const { return mSqm; }

  // The four button titles from "Localizable".
  const std::string& okTitle() const { return mOKTitle; }
  const std::string& cancelTitle() const { return mCancelTitle; }
  const std::string& disconnectTitle() const { return mDisconnectTitle; }
  const std::string& connectTitle() const { return mConnectTitle; }

  // netconfig started with `args` (its password sent on standard input); null, logged, when it cannot start.
  std::shared_ptr<Process> startNetconfig(const std::vector<std::string>& args);
  // Whether a dial step, a pause, a started connection not yet reporting, or a restore of the location is
  // under way while the status reads idle.
  bool isBetweenSteps() const {
    return mDialInProgress || mRestoring || mPause != PauseKind::None || mThread != nullptr || mStep != nullptr;
  }
  // The step after a notification waits for the administrator's actions of its point.
  bool isWaitingForActions() const { return mStep != nullptr; }

 private:
  enum class PauseKind { None, NetconfigBusy, HandOver, Redial };
  // What a cancel does while the step after a notification waits: Forward steps (the attempt going on) are
  // dropped; during Ending ones (a cancel, disconnect or error) the attempt is already ending; the give-up
  // step ends a request whose last attempt is over.
  enum class StepKind { Forward, Ending, GiveUp };
  struct Step {
    StepKind kind = StepKind::Forward;
    std::shared_ptr<PendingStep> gate;
    std::function<void()> then;
  };
  // Posts `name` and runs `then` once the observers have let the step go (at once, inside this call, when
  // none holds it). True while it waits.
  bool postThen(const char* name, UserInfo info, StepKind kind, std::function<void()> then);
  void finishStep(const std::shared_ptr<Step>& step);
  // Drops the waiting step: the holders stop, `then` never runs.
  void abandonStep();
  // Queues `work` while a step waits (true), to run in order once none does.
  bool deferWhileStepWaits(std::function<void()> work);
  void runDeferred();
  // A report of the running connection, dropped when it comes to run after that connection was released.
  std::function<void()> connectionReport(std::function<void()> work);
  bool attemptUnderWay() const;
  void switchLocation(const std::shared_ptr<const DialPlan>& plan, int busyRuns);
  void connectedAfterActions();
  void giveUp();
  // Starts netconfig and calls `done` with its exit status on this loop (-1: it could not start).
  void runNetconfigAsync(const std::vector<std::string>& args, std::function<void(int)> done);
  std::vector<std::string> restoreArgs() const;
  void connectWithLogin();
  // Connection threads of earlier attempts that have ended are joined (at once: they have returned).
  void reapFinishedThreads();
  void pauseThen(PauseKind kind, double seconds, std::function<void()> action);
  void dropPause();
  bool canDial() const;
  // The plan of a dial of `pop` from the current list, made once per dial.
  std::shared_ptr<const DialPlan> planDial(const POPRef& pop) const;
  void dial(const std::shared_ptr<const DialPlan>& plan);
  void dialStep(const std::shared_ptr<const DialPlan>& plan, int busyRuns);
  void dialFailed();
  void startConnection(const std::shared_ptr<const DialPlan>& plan);
  void sendConnectCommands(const std::shared_ptr<const DialPlan>& plan, double timeout, bool dialup);
  void idleAfterRestore();
  // Ends a hotspot login's bookkeeping: its list hands back to the user's, its caller hears the outcome.
  void finishHotspot(std::int32_t outcome);

  void post(const char* name, UserInfo info = {});
  void idle();
  void stopTimers();
  void releaseConnection();
  static ConnectionPOP connectionPOP(const DialPlan& plan);

  ConnectView& mView;
  Options mOptions;
  std::shared_ptr<RunLoop> mLoop;
  std::shared_ptr<NotificationCenter> mCenter;
  std::shared_ptr<ConnectPreferences> mPrefs;
  std::shared_ptr<SqmRecorder> mSqm = std::make_shared<SqmRecorder>();
  std::shared_ptr<SelfUpdate> mSelfUpdate;

  std::shared_ptr<POPDataSource> currentHandler;
  bool userRequestedUpdateInProgress = false;
  std::vector<std::string> mUpdateSkipped;
  bool mTunnelPosted = false;  // the tunnel and post-connect steps of this connection have been posted
  std::vector<std::string> netconfigArgs;
  bool waitingToConnect = false;
  bool didConnect = false;
  bool quitOnDisconnect = false;
  bool expandOnIdle = false;
  std::uint32_t redialAttempts = 0;
  std::shared_ptr<ConnectionProtocol> connection;
  std::unique_ptr<ControllerChannel> threadConnection;
  std::unique_ptr<ConnectionThread> mThread;
  std::vector<std::unique_ptr<ConnectionThread>> mFinishedThreads;
  std::shared_ptr<Timer> redialTimer;
  std::shared_ptr<Timer> connectionTimer;
  std::uint32_t connectTime = 0;
  std::int32_t connectionStatus = kConnectionIdle;
  bool needDialupPause = true;
  std::shared_ptr<const DialPlan> mAttemptPlan;  // the dial plan of the running attempt
  bool mPendingDisconnect = false;               // cancelled before the connection reported connecting
  bool mDialInProgress = false;                  // a dial's netconfig run (or its busy pause) before the thread starts
  bool mRestoring = false;                       // the idle procedure waits for the restore of the location
  PauseKind mPause = PauseKind::None;
  std::shared_ptr<Timer> mPauseTimer;
  std::function<void()> mPauseAction;
  std::shared_ptr<Process> mNetconfig;           // the running netconfig, if any
  bool mNetconfigStopped = false;                // it was stopped by a cancel
  std::shared_ptr<Cancellation> mAttemptCancel;  // the running connection's cancel
  std::shared_ptr<Step> mStep;                   // the step after a notification, while it waits
  std::deque<std::function<void()>> mDeferred;   // reports and commands that came meanwhile
  bool mRunningDeferred = false;
  std::uint64_t mConnectionSerial = 0;  // counts the connections started
  std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
  struct HotspotAttempt {
    std::shared_ptr<POPDataSource> userHandler;  // the list to go back to
    std::shared_ptr<CredentialGate> gate;
    std::function<void(std::int32_t)> done;  // cleared once called
    std::int32_t error = kConnectionNoErr;   // the first error the connection reported
  };
  std::optional<HotspotAttempt> mHotspot;

  std::string mOKTitle, mCancelTitle, mDisconnectTitle, mConnectTitle;
};

}  // namespace zavro
