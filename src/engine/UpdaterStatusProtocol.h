// What the update thread tells and asks the main window: progress, the sheet, the two questions, the end.
#pragma once

#include <memory>
#include <string>

#include "runtime/RunLoop.h"

namespace zavro {

// Implemented by the main window; every call is made on the main thread.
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
  // True when the user chose to download the new application.
  virtual bool promptToDownloadDialer() = 0;
  virtual void promptToRestartApp() = 0;
  // The end of a run: true when it was neither cancelled nor aborted.
  virtual void updateComplete(bool success) = 0;
};

// The updater as the window drives it.
class UpdateControl {
 public:
  virtual ~UpdateControl() = default;
  // Starts a run on the update thread and returns at once; `force`: download the whole phonebook.
  virtual void startUpdate(bool force) = 0;
  // Aborts the running download; with `wait`, returns once the run has ended.
  virtual void stopUpdate(bool wait) = 0;
  virtual bool isUpdateRunning() const = 0;
};

// The update thread's end of the channel: progress messages are posted to the main loop in order and return
// at once; showUpdaterStatus, hideUpdaterStatus, didUserCancel and promptToDownloadDialer wait for the main
// thread's answer. When the main loop can no longer answer, a question answers false (cancelled, declined).
class UpdaterStatusProxy final : public UpdaterStatusProtocol {
 public:
  UpdaterStatusProxy(std::shared_ptr<RunLoop> mainLoop, std::weak_ptr<UpdaterStatusProtocol> receiver)
      : mLoop(std::move(mainLoop)), mReceiver(std::move(receiver)) {}

  void showUpdaterStatus() override {
    call([](UpdaterStatusProtocol& r) { r.showUpdaterStatus(); });
  }
  void hideUpdaterStatus() override {
    call([](UpdaterStatusProtocol& r) { r.hideUpdaterStatus(); });
  }
  void setUpdaterStatusString(const std::string& text) override {
    send([text](UpdaterStatusProtocol& r) { r.setUpdaterStatusString(text); });
  }
  void enableUpdaterCancelButton() override {
    send([](UpdaterStatusProtocol& r) { r.enableUpdaterCancelButton(); });
  }
  void disableUpdaterCancelButton() override {
    send([](UpdaterStatusProtocol& r) { r.disableUpdaterCancelButton(); });
  }
  void setUpdaterProgressMin(unsigned v) override {
    send([v](UpdaterStatusProtocol& r) { r.setUpdaterProgressMin(v); });
  }
  void setUpdaterProgressMax(unsigned v) override {
    send([v](UpdaterStatusProtocol& r) { r.setUpdaterProgressMax(v); });
  }
  void incrementProgressBy(unsigned v) override {
    send([v](UpdaterStatusProtocol& r) { r.incrementProgressBy(v); });
  }
  bool didUserCancel() override {
    return ask([](UpdaterStatusProtocol& r) { return r.didUserCancel(); });
  }
  bool promptToDownloadDialer() override {
    return ask([](UpdaterStatusProtocol& r) { return r.promptToDownloadDialer(); });
  }
  void promptToRestartApp() override {
    send([](UpdaterStatusProtocol& r) { r.promptToRestartApp(); });
  }
  void updateComplete(bool success) override {
    send([success](UpdaterStatusProtocol& r) { r.updateComplete(success); });
  }

 private:
  template <typename F>
  void send(F fn) {
    mLoop->post([receiver = mReceiver, fn] {
      if (auto r = receiver.lock()) {
        fn(*r);
      }
    });
  }
  template <typename F>
  void call(F fn) {
    mLoop->call([&] {
      if (auto r = mReceiver.lock()) {
        fn(*r);
      }
    });
  }
  template <typename F>
  bool ask(F fn) {
    auto answer = mLoop->call([&] {
      auto r = mReceiver.lock();
      return r ? fn(*r) : false;
    });
    return answer.value_or(false);
  }

  std::shared_ptr<RunLoop> mLoop;
  std::weak_ptr<UpdaterStatusProtocol> mReceiver;
};

}  // namespace zavro
