// zavro-sim run as a child of an end-to-end test: started, its addresses read, moved between hotspots, stopped.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/Process.h"

namespace zavro::test {

// Starts the built zavro-sim with `args` and reads its "NAME VALUE" lines up to "ready" (at most
// `startLimit`). The destructor stops it with SIGTERM and waits for it.
class ZavroSimProcess {
 public:
  explicit ZavroSimProcess(const std::vector<std::string>& args,
                           std::chrono::milliseconds startLimit = std::chrono::seconds(20));
  ~ZavroSimProcess();
  ZavroSimProcess(const ZavroSimProcess&) = delete;
  ZavroSimProcess& operator=(const ZavroSimProcess&) = delete;

  // True once it printed "ready"; output() then tells why not.
  bool ready() const { return mReady; }
  // What it printed on standard output so far (and its standard error once stopped).
  const std::string& output() const { return mOutput; }
  // The value of one of its address lines ("ProbeURL", "SqmServer", ...); "" when it printed none.
  std::string address(const std::string& name) const;
  pid_t pid() const { return mProcess ? mProcess->pid() : -1; }

  // Moves the traveller to another hotspot (GI, WY, NX, IT or open); false when the world refused.
  bool join(const std::string& network) const;
  // The world's /sim/state text ("" when it cannot be read).
  std::string state() const;

  // Sends `signal`, waits for the end and answers the exit status; the rest of its output joins output().
  int stop(int signal);

 private:
  std::string get(const std::string& path) const;

  std::unique_ptr<Process> mProcess;
  std::string mOutput;
  std::map<std::string, std::string> mAddresses;
  bool mReady = false;
  bool mStopped = false;
};

}  // namespace zavro::test
