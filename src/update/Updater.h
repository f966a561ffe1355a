// The update driver: one complete update (phonebook, configuration, application files) on a thread of its
// own, with the server choice, the two sessions, the questions, cancelling and the report to the window.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/RunLoop.h"
#include "update/UpdateContext.h"
#include "update/UpdateSession.h"
#include "update/UpdaterStatusProtocol.h"

namespace zavro {

// A phonebook older than this (in seconds: 14 days) is downloaded whole.
inline constexpr double kPhonebookMaxAge = 1209600.0;

// Made and driven on the main thread. startUpdate() returns at once; the run takes place on an update
// thread that holds updateLock throughout, so a run started while another is going waits for it. The
// update thread talks to the main window only through UpdaterStatusProtocol messages carried by a port
// to the main thread's run loop (one-way progress in order, waited-for questions), and never touches
// the window itself.
//
// A run: server choice; session for "<ProfileID>.ver", then for "global.ver" with the first as override;
// the question about new application files; sizing, downloading (cancellable), then with the cancel
// button disabled installing and fixing owners and permissions ("-d <installation> -p"); the restart
// prompt, unless a file was refused or not installed; removing the temporary folder; updateFailures with
// those files, if any; updateComplete(neither cancelled nor aborted, and every file installed).
//
// Without a status receiver the run asks nothing (application files are updated), sizes nothing (so a
// phonebook is not installed) and reports nothing, except to the completion function.
class Updater final : public UpdateControl {
 public:
  struct Options {
    // The main thread's loop, where the receiver's messages and completions run; null: RunLoop::current().
    std::shared_ptr<RunLoop> mainLoop;
    // The main window (not owned; it must outlive the Updater); null: no status object.
    UpdaterStatusProtocol* statusReceiver = nullptr;
    std::shared_ptr<const UpdateContext> context;  // null: UpdateContext::standard()
  };

  explicit Updater(Options options);
  // Stops and detaches a running update and waits for every update thread (see retire() for a caller
  // that may not wait).
  ~Updater() override;
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Applies the 14-day rule and starts a run; `force`: download the whole phonebook.
  void startUpdate(bool force) override;
  // The same, with the run's sessions recording their SQM codes in `sqm` (null: their own recorders).
  void startUpdate(bool force, const std::shared_ptr<SqmRecorder>& sqm) override;
  // The same; `completion` runs on the main loop right after the receiver's updateComplete, with the same
  // value (also without a receiver).
  void startUpdate(bool force, std::function<void(bool success)> completion,
                   std::shared_ptr<SqmRecorder> sqm = nullptr);
  // Posts ZavroUpdateStopNotification, which aborts the running download, and marks the run stopped. With
  // `wait`, also detaches the run from the receiver (nothing more is delivered to it, a question waiting
  // for the main thread answers "cancelled") and returns once the run has ended: for quitting, where the
  // main thread may wait.
  void stopUpdate(bool wait) override;
  void waitForUpdateCompletion();

  // For a window that closes while a run may be going, on the main thread: detaches every run from the
  // receiver at once (nothing more reaches it; a question it was asked answers "no", didUserCancel "yes"),
  // tells the runs to stop and returns. The updater ends on a thread of its own, where it is destroyed
  // once no one else holds it. A run that has begun installing finishes its install, which is never
  // stopped half-way.
  static void retire(std::shared_ptr<Updater> updater);
  // Returns once every updater retired so far has ended. The application calls it before it exits, so
  // that the process never ends in the middle of an install.
  static void waitForRetiredUpdaters();
  bool isUpdateRunning() const override { return updateCount.load() > 0; }

  // The update thread's view of the run.
  void abortUpdate() { updateAborted = true; }
  bool userStoppedUpdate();
  bool shouldContinue();
  bool sessionsHaveFilesToUpdate() const;
  bool updatedFilesRequireRestart() const;

  // The server of the next run: one of the administrator's phonebook server lists (PBServer 1: the
  // service's, 2: the customer's, 3: either, chosen at random in proportion to their lengths), a random
  // entry of it and its authorization value. Nothing when both lists are empty or the setting is another.
  void selectDestinationUsingProxy();
  const std::string& serverBase() const { return mServerBase; }
  const std::string& serverAuthentication() const { return mServerAuthentication; }
  // Whether the last startUpdate forced the phonebook (asked or by the 14-day rule).
  bool forcePhoneBookUpdate() const { return mForcePhoneBookUpdate; }
  // The temporary folder of the running update ("" outside a run).
  std::string tempDirPath() const;

 private:
  struct Run;

  void doUpdateOnThread(Run& run);
  bool setupUpdates();
  void determineUpdates(bool force, const std::shared_ptr<const UpdateContext>& context, UpdaterStatusProtocol* status);
  void checkForDialerUpdate(UpdaterStatusProtocol* status);
  void calcTotalFileSizeForProgress(UpdaterStatusProtocol* status);
  void fetchUpdates(UpdaterStatusProtocol* status);
  void commitUpdates(UpdaterStatusProtocol* status);
  void cleanUp();
  void joinFinishedRuns();

  // Forwards the port's messages to the receiver on the main thread.
  class Forwarder;

  Options mOptions;
  std::shared_ptr<RunLoop> mMainLoop;
  std::shared_ptr<const UpdateContext> mContext;
  std::unique_ptr<Forwarder> mForwarder;

  std::mutex updateLock;
  // Runs take the update lock in the order they were started (a mutex alone lets a later one go first).
  std::mutex mOrderMutex;
  std::condition_variable mOrderChanged;
  unsigned long mNextTicket = 0;
  unsigned long mServing = 0;
  std::atomic<int> updateCount{0};
  std::vector<std::unique_ptr<Run>> mRuns;  // main thread only

  // Update-thread state of the run that holds updateLock.
  std::vector<std::shared_ptr<UpdateSession>> sessions;
  std::atomic<bool> updateAborted{false};
  std::atomic<bool> mStopRequested{false};
  std::atomic<bool> mDetached{false};
  std::string mServerBase;
  std::string mServerAuthentication;
  UpdaterStatusProtocol* statusObject = nullptr;
  mutable std::mutex mTempLock;
  std::string mTempDirPath;
  bool mForcePhoneBookUpdate = false;  // main thread
};

}  // namespace zavro
