// The headless status object: byte-count lines, the terminal's progress bar, the answers, and Cancel.
#include <gtest/gtest.h>

#include <sstream>

#include "update/ConsoleUpdateStatus.h"

namespace zavro {
namespace {

// A fake control that records the wait flag of each stopUpdate call and always reports an update
// as running, so the Cancel test can count the stops and see whether any of them waited.
struct RecordingControl final : UpdateControl {
  void startUpdate(bool) override {}
  void stopUpdate(bool wait) override { stops.push_back(wait); }
  bool isUpdateRunning() const override { return true; }
  std::vector<bool> stops;
};

TEST(ConsoleUpdateStatusTest, PlainLines) {
  std::ostringstream out;
  // With both flags false the expected output is plain lines: byte counts as separate lines, no
  // carriage return or erase sequence, and the dialer prompt answered Skip (false). The terminal
  // test below sets both flags and gets a bar and Download.
  ConsoleUpdateStatus status(out, {false, false});
  status.showUpdaterStatus();
  status.setUpdaterStatusString("Preparing...");
  status.setUpdaterProgressMin(0);
  status.setUpdaterProgressMax(300);
  status.setUpdaterStatusString("Downloading file a.txt");
  // After the first file the count is 100 of 300, and the expected text shows that line printed
  // before the next status string. The last two increments bring it to 300/300 before the update
  // line.
  status.incrementProgressBy(100);
  status.setUpdaterStatusString("Downloading file b.txt");
  status.incrementProgressBy(150);
  status.incrementProgressBy(50);
  status.setUpdaterStatusString("Updating file a.txt");
  EXPECT_FALSE(status.promptToDownloadDialer());
  status.hideUpdaterStatus();
  status.promptToRestartApp();
  status.updateComplete(true);
  // The first count of a file may show at once (no line yet this second); the end of each file always does.
  std::string text = out.str();
  const std::string head = "Preparing...\nDownloading file a.txt\n";
  ASSERT_EQ(text.substr(0, head.size()), head);
  EXPECT_NE(text.find("100/300 bytes\nDownloading file b.txt\n"), std::string::npos) << text;
  EXPECT_NE(text.find("300/300 bytes\nUpdating file a.txt\n"
                      "New ZavroConnect software is available. Would you like to download it now? Skip\n"
                      "The ZavroConnect software update is complete. You need to quit and re-launch ZavroConnect for "
                      "the update to take effect.\n"
                      "updateComplete yes\n"),
            std::string::npos)
      << text;
}

TEST(ConsoleUpdateStatusTest, TerminalProgressBar) {
  std::ostringstream out;
  ConsoleUpdateStatus status(out, {true, true});
  status.showUpdaterStatus();
  status.setUpdaterProgressMax(200);
  status.setUpdaterStatusString("Downloading file pbook.txt");
  status.incrementProgressBy(200);
  status.setUpdaterStatusString("Updating file pbook.txt");
  EXPECT_TRUE(status.promptToDownloadDialer());
  // The bar is 30 characters wide. Here 200 of 200 bytes fills all 30 with '#' and shows 100%. The
  // line starts with a carriage return, shows only the base name of the file, ends with ESC[K to
  // clear the rest of the line, and then takes a newline before the next status string.
  EXPECT_EQ(out.str(),
            "Downloading file pbook.txt\n"
            "\r[##############################] 100% 200/200 bytes  pbook.txt\x1b[K\n"
            "Updating file pbook.txt\n"
            "New ZavroConnect software is available. Would you like to download it now? Download\n");
}

TEST(ConsoleUpdateStatusTest, CancelActsOnceAndNotWhileInstalling) {
  std::ostringstream out;
  RecordingControl control;
  ConsoleUpdateStatus status(out, {});
  status.setUpdater(&control);
  EXPECT_FALSE(status.didUserCancel());
  status.disableUpdaterCancelButton();  // installing
  // A cancel while the button is disabled is ignored: didUserCancel stays false and the control
  // sees no stop.
  status.cancel();
  EXPECT_FALSE(status.didUserCancel());
  EXPECT_TRUE(control.stops.empty());
  status.enableUpdaterCancelButton();
  status.cancel();
  // The second cancel does nothing more, because the first one disabled the button. So stops holds
  // a single entry and "Stopping..." is printed once.
  status.cancel();
  EXPECT_TRUE(status.didUserCancel());
  EXPECT_FALSE(status.cancelEnabled());
  EXPECT_EQ(control.stops, std::vector<bool>{false});  // stopped without waiting, once
  EXPECT_EQ(out.str(), "Stopping...\n");
}

}  // namespace
}  // namespace zavro
