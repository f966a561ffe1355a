// Running zavro-sim for end-to-end tests.
#include "support/ZavroSimProcess.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <sstream>

#include "net/Transaction.h"
#include "support/RunTool.h"

namespace zavro::test {

ZavroSimProcess::ZavroSimProcess(const std::vector<std::string>& args, std::chrono::milliseconds startLimit) {
  Process::Options options;
  // Both streams are piped, but only standard output is read while waiting for "ready"; standard
  // error is collected in stop().
  options.pipeStdout = true;
  options.pipeStderr = true;
  mProcess = Process::start(zavroSimProgram(), args, options);
  if (!mProcess) {
    mOutput = "zavro-sim could not be started: " + zavroSimProgram();
    return;
  }
  // One deadline covers the whole wait; the time left is recomputed before each poll.
  const auto end = std::chrono::steady_clock::now() + startLimit;
  char buffer[1024];
  while (mOutput.find("ready\n") == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd watch{mProcess->stdoutFd(), POLLIN, 0};
    // On timeout or poll failure the constructor returns with mReady false, and mOutput holds what
    // arrived so far.
    if (left.count() <= 0 || ::poll(&watch, 1, static_cast<int>(left.count())) <= 0) {
      return;
    }
    // A read may bring part of a line, so the loop keeps appending until "ready\n" appears in the
    // accumulated text.
    const ssize_t n = ::read(mProcess->stdoutFd(), buffer, sizeof buffer);
    if (n <= 0) {
      return;  // it ended before it was ready
    }
    mOutput.append(buffer, static_cast<size_t>(n));
  }
  // Reads whitespace-separated name/value pairs until the word "ready"; "A x\nB y\nready\n" gives
  // A=x and B=y, and a repeated name keeps its last value.
  std::istringstream lines(mOutput);
  std::string name, value;
  while (lines >> name && name != "ready" && lines >> value) {
    mAddresses[name] = value;
  }
  mReady = true;
}

ZavroSimProcess::~ZavroSimProcess() {
  // mStopped keeps the destructor from signalling a process that stop() already waited for.
  if (mProcess && !mStopped) {
    stop(SIGTERM);
  }
}

std::string ZavroSimProcess::address(const std::string& name) const {
  auto found = mAddresses.find(name);
  return found == mAddresses.end() ? std::string() : found->second;
}

std::string ZavroSimProcess::get(const std::string& path) const {
  // `path` is appended directly to the Control address.
  auto transaction = Transaction::transactionWithMethod("GET", address("Control") + path);
  transaction->setUseProxies(false);
  transaction->setTimeLimit(std::chrono::seconds(10));
  // A failed request and a non-200 status both give "", the same as an empty body.
  if (!transaction->performTransactionWithBody() || transaction->statusCode() != 200) {
    return {};
  }
  return transaction->responseString().value_or("");
}

bool ZavroSimProcess::join(const std::string& network) const {
  // rfind at position 0 is a prefix test: success only when the reply starts with "network
  // <name>\n".
  return get("join?hotspot=" + network).rfind("network " + network + "\n", 0) == 0;
}

std::string ZavroSimProcess::state() const {
  return get("state");
}

int ZavroSimProcess::stop(int signal) {
  // Set before the null check, so the destructor makes no second attempt even when no process was
  // started.
  mStopped = true;
  if (!mProcess) {
    return -1;
  }
  mProcess->kill(signal);
  // After the signal, the remaining output of both streams is drained before wait() returns the
  // exit status.
  mOutput += mProcess->readAllStdout();
  mOutput += mProcess->readAllStderr();
  return mProcess->wait();
}

}  // namespace zavro::test
