// The connect controller's view for commands without a window: what both `connect` and `watch` print.
#pragma once

#include <cstdint>
#include <ostream>

#include "Command.h"
#include "engine/ConnectController.h"
#include "engine/ConnectView.h"
#include "runtime/RunLoop.h"

namespace zavro::ctl {

// Prints a "status <word>" line each time the connection's status changes and an "alert <title>: <message>"
// line for each alert (answered with its default button); the window's other calls do nothing, the login
// prompt is declined and ending the application stops the loop. A command's view adds what it prints
// besides.
class HeadlessView : public ConnectView {
 public:
  HeadlessView(std::ostream& out, RunLoop& loop) : mOut(out), mLoop(loop) {}
  void setController(ConnectController* controller) { mController = controller; }

  void collapseWindow() override {}
  void expandWindow() override {}
  void setConnectButtonTitle(const std::string&) override {}
  void setConnectButtonEnabled(bool) override {}
  void setConnectName(const std::string&) override {}
  void setStatus(const std::string&) override { printStatusChange(); }
  void setConnectTime(std::uint32_t, bool) override {}
  void setCanRedial(bool) override {}
  void setCanDialAnother(bool) override {}
  void setCanCancel(bool) override {}
  void setCancelButtonTitle(const std::string&) override {}
  void runAlert(const Alert& alert, AlertAnswer answered) override {
    mOut << "alert " << alert.title << ": " << alert.message << std::endl;
    if (answered) {
      answered(AlertButton::Default);
    }
  }
  void loginPrompt(std::function<void(bool)> answered) override { answered(false); }
  void terminateApplication() override { mLoop.stop(); }

 protected:
  void printStatusChange() {
    const std::int32_t status = mController->status();
    if (status != mLastStatus) {
      mLastStatus = status;
      mOut << "status " << connectionStatusName(status) << std::endl;
    }
  }

  std::ostream& mOut;
  RunLoop& mLoop;
  ConnectController* mController = nullptr;

 private:
  std::int32_t mLastStatus = kConnectionIdle;
};

}  // namespace zavro::ctl
