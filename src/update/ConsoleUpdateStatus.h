// The update's window for headless runs: prints the progress instead of drawing it and answers the questions
// from options.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "update/UpdaterStatusProtocol.h"

namespace zavro {

// Everything runs on the main thread (the loop the Updater delivers to). Output, plain:
//   Preparing...                 the status texts, one line each
//   Downloading file pbook.txt
//   12345/67890 bytes            the byte count: when a file's download ends, when all is in, and at most
//                                once a second in between
//   New ZavroConnect software is available. Would you like to download it now? Download|Skip
//   The ZavroConnect software update is complete. You need to quit and re-launch ZavroConnect for the
//   update to take effect.
//   notInstalled Configuration/region.txt: the updater tool failed with status 6
//                                one line for each file refused or not installed; no restart prompt then
//   updateComplete yes|no
// On a terminal, the byte count is a progress bar redrawn in place with the current file's name.
class ConsoleUpdateStatus final : public UpdaterStatusProtocol {
 public:
  struct Options {
    bool acceptDialer = true;  // the answer to the new-software question
    bool terminal = false;     // draw a progress bar instead of byte-count lines
  };
  using Clock = std::chrono::steady_clock;

  ConsoleUpdateStatus(std::ostream& out, Options options);

  // What Cancel stops (not owned).
  void setUpdater(UpdateControl* updater) { mUpdater = updater; }
  // The Cancel button (Ctrl-C): "Stopping...", the button disabled, didUserCancel true from now on, and the
  // running download stopped. While installing, when the button is disabled, it does nothing.
  void cancel();
  bool cancelEnabled() const { return mCancelEnabled; }

  void showUpdaterStatus() override;
  void hideUpdaterStatus() override;
  void setUpdaterStatusString(const std::string& text) override;
  void enableUpdaterCancelButton() override { mCancelEnabled = true; }
  void disableUpdaterCancelButton() override { mCancelEnabled = false; }
  void setUpdaterProgressMin(unsigned value) override;
  void setUpdaterProgressMax(unsigned value) override;
  void incrementProgressBy(unsigned bytes) override;
  // Whether Cancel was used; unlike a sheet, a headless run can be cancelled before its progress shows.
  bool didUserCancel() override { return mDidCancel; }
  bool promptToDownloadDialer() override;
  void promptToRestartApp() override;
  // One "notInstalled FILE: REASON" line each.
  void updateFailures(const std::vector<std::string>& failures) override;
  void updateComplete(bool success) override;

 private:
  void showProgress(bool force);
  void endProgressLine();

  std::ostream& mOut;
  Options mOptions;
  UpdateControl* mUpdater = nullptr;
  bool mCancelEnabled = true;
  bool mDidCancel = false;
  std::uint64_t mMin = 0;
  std::uint64_t mMax = 0;
  std::uint64_t mCurrent = 0;
  std::uint64_t mShown = 0;  // the count last printed
  bool mBarDrawn = false;    // a progress bar is on the current terminal line
  std::string mFile;         // the file being downloaded, for the bar
  Clock::time_point mLastShown{};
};

}  // namespace zavro
