// Update Phonebook through the system's update service, in the real window: `systemctl` is a stand-in on
// PATH that records its calls and plays the service's run by appending to a test update log.
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QMessageBox>
#include <filesystem>

#include "AppFixture.h"
#include "app/InstalledUpdater.h"
#include "app/SystemServiceUpdate.h"
#include "support/RunTool.h"
#include "update/Updater.h"

namespace zavro::test {
namespace {

// The fixture puts a scripted systemctl ahead of the system's one on PATH and builds the window's
// updater as a SystemServiceUpdate that follows the test log. Files in fake steer each systemctl
// run and record it.
class SystemServiceUpdateTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // PATH is saved so that TearDown can put it back; an unset PATH is saved as empty.
    mSavedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    const std::string bin = fake.mkdir("bin");
    // The script reads these three files on every run. load-state answers show, start-status
    // becomes the exit code of start, and start-err goes to its standard error. Tests rewrite them
    // to choose a case.
    fake.write("load-state", "loaded\n");
    fake.write("start-status", "0");
    fake.write("start-err", "");
    // An earlier run's lines are not this run's progress.
    fake.write("update.log", "** 2026-01-01 00:00:00 +0000\nupdateComplete yes from an earlier run\n");
    // Each call appends its arguments to calls. On start the script appends a log header and the
    // first progress line, then polls for the go file every 0.05 s, giving up after 400 tries
    // (about 20 s). It then writes the second line and exits with the chosen status, so a test can
    // hold the run half way until it creates go.
    const std::string script =
        fake.write("bin/systemctl",
                   "#!/bin/sh\n"
                   "printf '%s\\n' \"$*\" >> '" +
                       fake.file("calls") +
                       "'\n"
                       "case \"$1\" in\n"
                       "  show) cat '" +
                       fake.file("load-state") +
                       "' ;;\n"
                       "  start)\n"
                       "    printf '\\n** 2026-12-13 10:00:00 +0000\\nDownloading file pbook.txt\\n' >> '" +
                       fake.file("update.log") +
                       "'\n"
                       "    i=0; while [ ! -e '" +
                       fake.file("go") +
                       "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                       "    printf 'Updating file pbook.txt\\n' >> '" +
                       fake.file("update.log") +
                       "'\n"
                       "    cat '" +
                       fake.file("start-err") +
                       "' >&2\n"
                       "    exit $(cat '" +
                       fake.file("start-status") +
                       "') ;;\n"
                       "esac\n");
    ::chmod(script.c_str(), 0755);
    ::setenv("PATH", (bin + ":" + mSavedPath).c_str(), 1);
    // The updater tool of the installation records a call: the window must never run it here.
    const std::string tool = env.env().sharedSupportDir() + "/updater";
    std::filesystem::create_directories(env.env().sharedSupportDir());
    writeFile(tool, "#!/bin/sh\necho \"$*\" >> '" + fake.file("updater-calls") + "'\nexit 0\n");
    ::chmod(tool.c_str(), 0755);
    // A follow interval of 50 ms has the updater reread the log often enough for waitFor to see
    // each line as it is written.
    makeUpdater = [this](UpdaterStatusProtocol& receiver) -> std::shared_ptr<UpdateControl> {
      SystemServiceUpdate::Options options;
      options.logPath = QString::fromStdString(fake.file("update.log"));
      options.followIntervalMs = 50;
      return std::make_shared<SystemServiceUpdate>(receiver, options);
    };
  }
  // PATH is restored after the base fixture has torn down, so later tests resolve systemctl
  // through the saved search path again.
  void TearDown() override {
    AppTest::TearDown();
    ::setenv("PATH", mSavedPath.c_str(), 1);
  }

  // Splits the calls file on newlines. Text after the last newline would be dropped, but every
  // record the script writes ends with one.
  std::vector<std::string> systemctlCalls() const {
    std::vector<std::string> lines;
    std::string line;
    for (char c : readFile(fake.file("calls"))) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return lines;
  }
  QAction* updateCommand() { return window->findChild<QAction*>("updateAction"); }

  TempDir fake;
  std::string mSavedPath;
};

// These are the exact argument lines the window should pass: a LoadState query first, then the
// start.
const std::string kShow = "show --property=LoadState --value zavroconnect-update.service";
const std::string kStart = "start zavroconnect-update.service";

TEST_F(SystemServiceUpdateTest, UpdatePhonebookStartsTheServiceAndShowsItsProgressFromTheLog) {
  open();
  QString title;
  // The completion alert is answered as soon as it appears, and its title is recorded for the wait
  // further down.
  whenModal("alert", [&](QWidget* alert) {
    title = static_cast<QMessageBox*>(alert)->text();
    alert->findChild<QPushButton*>("alertDefaultButton")->click();
  });
  ASSERT_NE(updateCommand(), nullptr);
  updateCommand()->trigger();

  // While the service runs the window stays live and shows what the service writes.
  ASSERT_TRUE(waitFor([&] { return window->updateSheet() && window->updateSheet()->isVisible(); }));
  auto* status = find<QLabel>("statusField", window->updateSheet());
  // The status must show the first line written after the new header; the updateComplete line from
  // the earlier run must not count as this run's progress.
  ASSERT_TRUE(waitFor([&] { return status->text() == "Downloading file pbook.txt"; })) << status->text().toStdString();
  EXPECT_FALSE(find<QPushButton>("cancelButton", window->updateSheet())->isEnabled());
  updateCommand()->trigger();  // a second Update Phonebook while one runs does nothing

  // Creating go lets the script write its second line and exit 0, which ends the run and brings up
  // the alert.
  writeFile(fake.file("go"), "");
  ASSERT_TRUE(waitFor([&] { return title == "Update Phonebook"; }));
  EXPECT_EQ(window->updateSheet(), nullptr);
  // Exactly one show and one start are expected, so the second trigger during the run must not
  // have called systemctl again.
  EXPECT_EQ(systemctlCalls(), (std::vector<std::string>{kShow, kStart}));
  EXPECT_FALSE(fileExists(fake.file("updater-calls"))) << "the updater tool ran";
}

TEST_F(SystemServiceUpdateTest, NoServiceOrAFailedRunIsExplained) {
  struct Row {
    const char* name;
    const char* loadState;
    const char* startStatus;
    const char* startErr;
    std::vector<std::string> calls;
    QString title;
    QString messagePart;
  };
  // Each row sets the load state, the exit status and the stderr. not-found stops after show with
  // the managed-by-the-system title. A nonzero start exit gives the partial-install title, with
  // systemctl's stderr in the informative text.
  const std::vector<Row> rows = {
      {"no update service installed",
       "not-found\n",
       "0",
       "",
       {kShow},
       "Updates of ZavroConnect are managed by the system.",
       "administrator"},
      {"the service's run failed",
       "loaded\n",
       "1",
       "Job for zavroconnect-update.service failed because the control process exited with error code.\n",
       {kShow, kStart},
       "Some files of the update were not installed.",
       "Job for zavroconnect-update.service failed"},
      {"polkit refused the start",
       "loaded\n",
       "4",
       "Failed to start zavroconnect-update.service: Access denied\n",
       {kShow, kStart},
       "Some files of the update were not installed.",
       "Access denied"},
  };
  open();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The calls file is removed for each row, so systemctlCalls reports only that row's calls.
    std::filesystem::remove(fake.file("calls"));
    fake.write("load-state", row.loadState);
    fake.write("start-status", row.startStatus);
    fake.write("start-err", row.startErr);
    // go exists before the trigger, so start does not wait and exits at once with the row's
    // status.
    writeFile(fake.file("go"), "");
    QString title, message;
    whenModal("alert", [&](QWidget* alert) {
      title = static_cast<QMessageBox*>(alert)->text();
      message = static_cast<QMessageBox*>(alert)->informativeText();
      alert->findChild<QPushButton*>("alertDefaultButton")->click();
    });
    updateCommand()->trigger();
    ASSERT_TRUE(waitFor([&] { return !title.isEmpty(); }));
    EXPECT_EQ(title, row.title);
    EXPECT_TRUE(message.contains(row.messagePart)) << message.toStdString();
    // The sheet must be gone before the next row triggers the command again.
    ASSERT_TRUE(waitFor([&] { return window->updateSheet() == nullptr; }));
    EXPECT_EQ(systemctlCalls(), row.calls);
  }
  EXPECT_FALSE(fileExists(fake.file("updater-calls"))) << "the updater tool ran";
}

// makeWindowUpdater chooses the updater when the window opens. With a writable configuration
// folder it gives an Updater; with a read-only one it gives a SystemServiceUpdate.
TEST_F(SystemServiceUpdateTest, TheWindowUsesTheServiceOnlyWhereTheUserCannotWriteTheInstallation) {
  std::shared_ptr<UpdateControl> made;
  makeUpdater = [&](UpdaterStatusProtocol& receiver) {
    made = makeWindowUpdater(loop, receiver);
    return made;
  };
  open();
  EXPECT_NE(std::dynamic_pointer_cast<Updater>(made), nullptr);
  // Both references are dropped so that the second open stores a freshly made updater in made.
  window.reset();
  made.reset();
  // As root the read-only mode set below would not stop writing, so the second choice cannot be
  // reached.
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root may write any installation: run as an ordinary user to see the other choice";
  }
  // The folder is read-only only while open makes its choice, and it is set back to 0755 straight
  // after so that TearDown can remove it.
  const std::string config = env.configDir();
  ::chmod(config.c_str(), 0555);
  open();
  ::chmod(config.c_str(), 0755);
  EXPECT_NE(std::dynamic_pointer_cast<SystemServiceUpdate>(made), nullptr);
}

}  // namespace
}  // namespace zavro::test
