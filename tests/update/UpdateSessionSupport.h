// A test installation for update runs: the real updater tool behind a wrapper that records each call (and
// can fail one on request), a loopback update server, and the logs to read back.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "UpdateTestSupport.h"
#include "runtime/LogFile.h"
#include "settings/UserPrefs.h"
#include "sqm/SqmRecord.h"
#include "support/FileTreeServer.h"
#include "support/RunTool.h"
#include "support/TestEnvironment.h"

namespace zavro::test {

// Phonebook lines (26 and more fields) with the given POP ID, in the phonebook's order by state and ID.
inline std::string pbLine(const std::string& state, const std::string& city, const std::string& id) {
  return "US," + state + "," + city + ",415,555-0100," + id +
         ",ZavroModem,ZVR/,,,,,,,0.10,56000,,,,,0,4,1-800-555-0199,,0,10,MODEM,D1,0x4,,,,,,";
}

class UpdateInstallation {
 public:
  UpdateInstallation() {
    ::setenv("ZAVRO_PLATFORM", "sim", 1);
    mInstallDir = env.env().installDir();
    const std::string support = mInstallDir + "/SharedSupport";
    std::filesystem::create_directories(support);
    const std::string real = support + "/updater-real";
    std::filesystem::copy_file(updaterProgram(), real);
    ::chmod(real.c_str(), 0755);
    // Records the call, fails it when its arguments contain the text in "fail-on" (with the status on the
    // line after), else hands over to the real tool (which then does the handshake over the same pipes).
    const std::string wrapper = support + "/updater";
    writeFile(wrapper, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + callsFile() + "'\nif [ -f '" + failFile() +
                           "' ]; then pattern=$(head -n 1 '" + failFile() + "'); status=$(tail -n 1 '" + failFile() +
                           "')\n  case \"$*\" in *\"$pattern\"*) exit \"$status\" ;; esac\nfi\nexec '" + real +
                           "' \"$@\"\n");
    ::chmod(wrapper.c_str(), 0755);
    context->tempRoot = temp.path();
    context->console = [this](const std::string& line) {
      std::lock_guard lock(mConsoleMutex);
      mConsole.push_back(line);
    };
    setAdmin("");
  }

  void setAdmin(const std::string& configIni) { context->admin = adminFrom(configIni); }
  std::string installDir() const { return mInstallDir; }
  std::string configDir() const { return env.configDir(); }
  std::string callsFile() const { return env.root().file("tool-calls"); }
  std::string failFile() const { return env.root().file("fail-on"); }
  void failToolCallsContaining(const std::string& text, int status) const {
    writeFile(failFile(), text + "\n" + std::to_string(status) + "\n");
  }
  // Each tool call's arguments joined by blanks, with the installation and temporary folders written as
  // <install> and <tmp>.
  std::vector<std::string> toolCalls() const {
    std::vector<std::string> calls;
    std::istringstream in(readFile(callsFile()));
    std::string line;
    while (std::getline(in, line)) {
      calls.push_back(shorten(line));
    }
    return calls;
  }
  std::string shorten(std::string text) const {
    for (const auto& [from, to] :
         {std::pair{installDir(), std::string("<install>")}, std::pair{temp.path(), std::string("<tmp>")}}) {
      for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
      }
    }
    return text;
  }
  std::vector<std::string> console() {
    std::lock_guard lock(mConsoleMutex);
    return mConsole;
  }
  std::string updateLog() const { return readFile(env.logDir() + "/update.log"); }

  TestEnvironment env;
  TempDir temp;
  FileTreeServer server;
  std::shared_ptr<UpdateContext> context = std::make_shared<UpdateContext>();

 private:
  std::string mInstallDir;
  std::mutex mConsoleMutex;
  std::vector<std::string> mConsole;
};

}  // namespace zavro::test
