// Shared pieces of the update tests: administrator settings from text, a context over a test environment,
// and a status receiver that records what the update thread told it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/IniFile.h"
#include "settings/AdminPrefs.h"
#include "update/UpdateContext.h"
#include "update/UpdaterStatusProtocol.h"

namespace zavro::test {

// An administrator configuration made from the text of a config.ini.
inline std::shared_ptr<AdminPrefs> adminFrom(const std::string& configIni) {
  auto config = std::make_shared<IniFile>();
  config->loadWithData(configIni);
  auto admin = std::make_shared<AdminPrefs>();
  admin->setFiles(config, std::make_shared<IniFile>());
  return admin;
}

// Records every message; answers the questions from its fields. Safe to read from the test thread.
class RecordingStatus final : public UpdaterStatusProtocol {
 public:
  void showUpdaterStatus() override { add("show"); }
  void hideUpdaterStatus() override { add("hide"); }
  void setUpdaterStatusString(const std::string& text) override { add("status " + text); }
  void enableUpdaterCancelButton() override { add("enableCancel"); }
  void disableUpdaterCancelButton() override {
    add("disableCancel");
    if (onDisableCancel) onDisableCancel();
  }
  void setUpdaterProgressMin(unsigned value) override { add("min " + std::to_string(value)); }
  void setUpdaterProgressMax(unsigned value) override { add("max " + std::to_string(value)); }
  void incrementProgressBy(unsigned bytes) override {
    checkThread();
    progress += bytes;
  }
  bool didUserCancel() override {
    checkThread();
    return cancel.load();
  }
  bool promptToDownloadDialer() override {
    add("promptDialer");
    return acceptDialer.load();
  }
  void promptToRestartApp() override { add("promptRestart"); }
  void updateFailures(const std::vector<std::string>& failures) override {
    for (const auto& failure : failures) {
      add("notInstalled " + failure);
    }
  }
  void updateComplete(bool success) override {
    add(std::string("updateComplete ") + (success ? "yes" : "no"));
    completed = true;
  }

  std::vector<std::string> events() const {
    std::lock_guard lock(mMutex);
    return mEvents;
  }
  bool saw(const std::string& event) const {
    for (const auto& e : events()) {
      if (e == event) return true;
    }
    return false;
  }

  std::atomic<bool> cancel{false};
  std::function<void()> onDisableCancel;  // runs on the main thread
  std::atomic<bool> acceptDialer{true};
  std::atomic<unsigned long long> progress{0};
  std::atomic<bool> completed{false};
  // Calls that came on another thread than the one that made the object (the main thread).
  std::atomic<int> offThread{0};

 private:
  void checkThread() {
    if (std::this_thread::get_id() != mOwner) ++offThread;
  }
  void add(std::string event) {
    checkThread();
    std::lock_guard lock(mMutex);
    mEvents.push_back(std::move(event));
  }
  const std::thread::id mOwner = std::this_thread::get_id();
  mutable std::mutex mMutex;
  std::vector<std::string> mEvents;
};

}  // namespace zavro::test
