// ConsoleUpdateStatus: progress lines or a progress bar, and the questions answered from options.
#include "update/ConsoleUpdateStatus.h"

#include <algorithm>

#include "common/StringTable.h"

namespace zavro {

namespace {

// Plain output prints at most one byte-count line a second, while a terminal bar may be redrawn up
// to ten times a second.
constexpr auto kLineInterval = std::chrono::seconds(1);
constexpr auto kBarInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;

}  // namespace

ConsoleUpdateStatus::ConsoleUpdateStatus(std::ostream& out, Options options) : mOut(out), mOptions(options) {}

void ConsoleUpdateStatus::cancel() {
  // A second Ctrl-C, or one while installing, returns here without printing "Stopping..." again or
  // stopping the updater twice.
  if (!mCancelEnabled || mDidCancel) {
    return;
  }
  setUpdaterStatusString(localizedString("Stopping", "Stopping...", "UpdateStatus"));
  mCancelEnabled = false;
  mDidCancel = true;
  if (mUpdater != nullptr) {
    mUpdater->stopUpdate(false);
  }
}

void ConsoleUpdateStatus::showUpdaterStatus() {
  mCancelEnabled = true;
  // Zeroing mShown together with mCurrent keeps the next status text from flushing a count left
  // over from an earlier display.
  mMin = mMax = mCurrent = mShown = 0;
}

void ConsoleUpdateStatus::hideUpdaterStatus() {
  endProgressLine();
}

void ConsoleUpdateStatus::setUpdaterStatusString(const std::string& text) {
  // A download that has just ended shows its final count before the next step is named.
  if (mCurrent != mShown) {
    showProgress(true);
  }
  endProgressLine();
  mOut << text << std::endl;
  const std::string prefix = "Downloading file ";
  // Only a text starting with this exact prefix names the bar's file: "Downloading file pbook.txt"
  // gives "pbook.txt", and any other text clears it.
  mFile = text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : std::string();
}

void ConsoleUpdateStatus::setUpdaterProgressMin(unsigned value) {
  mMin = value;
  // Raising the current count with the minimum keeps mCurrent - mMin from wrapping below zero:
  // with min 500 and current 0, current becomes 500.
  mCurrent = std::max<std::uint64_t>(mCurrent, mMin);
}

void ConsoleUpdateStatus::setUpdaterProgressMax(unsigned value) {
  mMax = value;
}

void ConsoleUpdateStatus::incrementProgressBy(unsigned bytes) {
  mCurrent += bytes;
  // The update that first reaches the maximum is forced out past the throttle. With max 67890, a
  // step from 60000 to 67890 prints at once, and later increments are throttled again because
  // mShown is no longer below max.
  showProgress(mMax != 0 && mCurrent >= mMax && mShown < mMax);
}

void ConsoleUpdateStatus::showProgress(bool force) {
  const auto now = Clock::now();
  if (!force && now - mLastShown < (mOptions.terminal ? kBarInterval : kLineInterval)) {
    return;
  }
  mLastShown = now;
  mShown = mCurrent;
  if (!mOptions.terminal) {
    mOut << mCurrent << "/" << mMax << " bytes" << std::endl;
    return;
  }
  // With min 0, max 200 and current 50 the fraction is 0.25, giving 7 of 30 cells (7.5 truncated)
  // and 25%. Without a usable range the bar is full once any byte has arrived.
  const double fraction =
      mMax > mMin ? std::min(1.0, double(mCurrent - mMin) / double(mMax - mMin)) : (mCurrent > 0 ? 1.0 : 0.0);
  const int filled = static_cast<int>(fraction * kBarWidth);
  // The carriage return redraws on the same line, and the erase-to-end sequence removes characters
  // left by a longer earlier bar.
  mOut << "\r[" << std::string(static_cast<size_t>(filled), '#')
       << std::string(static_cast<size_t>(kBarWidth - filled), ' ') << "] " << static_cast<int>(fraction * 100) << "% "
       << mCurrent << "/" << mMax << " bytes  " << mFile << "\x1b[K" << std::flush;
  mBarDrawn = true;
}

void ConsoleUpdateStatus::endProgressLine() {
  // A newline is written only when a bar is on the line, so plain output gets no blank lines.
  if (mBarDrawn) {
    mOut << std::endl;
    mBarDrawn = false;
  }
}

bool ConsoleUpdateStatus::promptToDownloadDialer() {
  endProgressLine();
  mOut << localizedString("NewSoftwarePrompt",
                          "New ZavroConnect software is available. Would you like to download it now?", "UpdateStatus")
       << " " << (mOptions.acceptDialer ? "Download" : "Skip") << std::endl;
  // The answer comes from the options alone; nothing is read from input.
  return mOptions.acceptDialer;
}

void ConsoleUpdateStatus::promptToRestartApp() {
  endProgressLine();
  mOut << localizedString("RestartPrompt", "The ZavroConnect software update is complete.", "UpdateStatus") << " "
       << localizedString("RestartMessage",
                          "You need to quit and re-launch ZavroConnect for the update to take effect.", "UpdateStatus")
       << std::endl;
}

void ConsoleUpdateStatus::updateFailures(const std::vector<std::string>& failures) {
  endProgressLine();
  for (const std::string& failure : failures) {
    mOut << "notInstalled " << failure << std::endl;
  }
}

void ConsoleUpdateStatus::updateComplete(bool success) {
  endProgressLine();
  mOut << "updateComplete " << (success ? "yes" : "no") << std::endl;
}

}  // namespace zavro
