// What the update thread tells and asks the main window (progress, the sheet, two questions, the end), and
// the channel that carries it across threads.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/RunLoopPort.h"
#include "sqm/SqmRecorder.h"

namespace zavro {

// Implemented by the main window (or a headless stand-in); every call is made on the main thread.
class UpdaterStatusProtocol {
 public:
  virtual ~UpdaterStatusProtocol() = default;
  virtual void showUpdaterStatus() = 0;
  virtual void hideUpdaterStatus() = 0;
  virtual void setUpdaterStatusString(const std::string& text) = 0;
  virtual void enableUpdaterCancelButton() = 0;
  virtual void disableUpdaterCancelButton() = 0;
  virtual void setUpdaterProgressMin(unsigned value) = 0;
  virtual void setUpdaterProgressMax(unsigned value) = 0;
  virtual void incrementProgressBy(unsigned bytes) = 0;
  // Whether the sheet's cancel button was pressed (false when no sheet is shown).
  virtual bool didUserCancel() = 0;
  // True when the user chose to download the new application: the update thread's form, which waits for
  // the answer. A receiver on the main thread never waits: it answers through askToDownloadDialer.
  virtual bool promptToDownloadDialer() { return false; }
  // Asks whether to download the new application and returns at once; `answer` is called later on this
  // thread with the choice, at most once. A receiver that drops `answer` uncalled declines (the proxy's
  // answer says no when it is destroyed unanswered). By default: the waited-for form's answer, at once.
  virtual void askToDownloadDialer(std::function<void(bool download)> answer) {
    const std::function<void(bool)> reply = std::move(answer);  // an override keeps it for later
    reply(promptToDownloadDialer());
  }
  virtual void promptToRestartApp() = 0;
  // The end of a run: true when it was neither cancelled nor aborted.
  // Before updateComplete(false) of a run in which files were refused or not installed: one "file: reason"
  // entry for each, in the order they failed.
  virtual void updateFailures(const std::vector<std::string>& failures) { (void)failures; }
  // Before updateComplete of a run in which the server lacked files: one sentence for each file that was
  // therefore not updated. The run is not "up to date" then.
  virtual void updateSkipped(const std::vector<std::string>& skipped) { (void)skipped; }
  // Instead of a run, on an installation the user cannot write where the system has no update service:
  // updates are the administrator's (the window says so). Followed by updateComplete(false).
  virtual void updatesManagedBySystem() {}
  virtual void updateComplete(bool success) = 0;
};

// The updater as the window drives it (all on the main thread).
class UpdateControl {
 public:
  virtual ~UpdateControl() = default;
  // Starts a run on the update thread and returns at once; `force`: download the whole phonebook.
  virtual void startUpdate(bool force) = 0;
  // The same for the update that runs inside a connect request: its failures are recorded in `sqm`, the
  // request's recorder. An updater that records nothing may leave it to startUpdate(force).
  virtual void startUpdate(bool force, const std::shared_ptr<SqmRecorder>& sqm) {
    (void)sqm;
    startUpdate(force);
  }
  // Aborts the running download; with `wait`, returns once the run has ended.
  virtual void stopUpdate(bool wait) = 0;
  virtual bool isUpdateRunning() const = 0;
};

// Messages to the main window, run on the main thread's loop in the order they were sent.
using UpdaterStatusPort = MessagePort<UpdaterStatusProtocol>;

// The main window as the update thread sees it. One-way messages (status text, buttons, progress, the
// restart prompt, updateComplete) are queued and return at once; showUpdaterStatus, hideUpdaterStatus and
// didUserCancel wait until the main thread has run them. promptToDownloadDialer asks the receiver's
// askToDownloadDialer and waits, on the update thread, until the answer comes back through its callback;
// the main thread goes on meanwhile. Because all go through one port, a question is answered only after
// every message sent before it has been delivered.
//
// Once the port is invalidated (the window went away, or the run was detached from it) nothing is
// delivered; didUserCancel then answers true, so the run stops, and promptToDownloadDialer false (also when
// the question was delivered and the receiver drops its callback unanswered, e.g. its window went away).
//
// Progress arrives once per received chunk, far more often than a window redraws: bytes reported while
// the previous increment still waits in the port (and nothing else was sent after it) join that
// increment, so the window gets the same total in fewer, larger steps and the order of messages holds.
class UpdaterStatusProxy final : public UpdaterStatusProtocol {
 public:
  explicit UpdaterStatusProxy(std::shared_ptr<UpdaterStatusPort> port);

  void showUpdaterStatus() override;
  void hideUpdaterStatus() override;
  void setUpdaterStatusString(const std::string& text) override;
  void enableUpdaterCancelButton() override;
  void disableUpdaterCancelButton() override;
  void setUpdaterProgressMin(unsigned value) override;
  void setUpdaterProgressMax(unsigned value) override;
  void incrementProgressBy(unsigned bytes) override;
  bool didUserCancel() override;
  bool promptToDownloadDialer() override;
  void promptToRestartApp() override;
  void updateFailures(const std::vector<std::string>& failures) override;
  void updateComplete(bool success) override;

 private:
  // Runs `question` on the main thread and returns its answer, or `unanswered` when it was not run.
  bool ask(bool (*question)(UpdaterStatusProtocol&), bool unanswered);
  // Sends a message other than progress; later bytes start a new increment after it.
  bool send(UpdaterStatusPort::Message message);
  bool sendAndWait(UpdaterStatusPort::Message message);

  struct Progress;
  std::shared_ptr<UpdaterStatusPort> mPort;
  std::shared_ptr<Progress> mProgress;
};

}  // namespace zavro
