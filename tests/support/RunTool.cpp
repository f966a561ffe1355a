// Child processes for tests: one poll loop over stdin, stdout and stderr with a deadline.
#include "support/RunTool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/Process.h"

namespace zavro::test {

namespace {

void setNonBlocking(int fd) {
  // A negative fd is skipped, and fcntl failures are ignored.
  if (fd >= 0) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
}

}  // namespace

ToolResult runTool(const std::string& program, const std::vector<std::string>& args, const ToolOptions& options) {
  ToolResult result;
  Process::Options processOptions;
  processOptions.pipeStdin = true;
  processOptions.pipeStdout = true;
  processOptions.pipeStderr = true;
  processOptions.extraEnvironment = options.environment;
  processOptions.workingDirectory = options.workingDirectory;
  // If the start fails, status stays -1 and err names the program.
  auto process = Process::start(program, args, processOptions);
  if (!process) {
    result.err = "cannot start " + program;
    return result;
  }

  int inFd = process->stdinFd();
  int outFd = process->stdoutFd();
  int errFd = process->stderrFd();
  setNonBlocking(inFd);
  setNonBlocking(outFd);
  setNonBlocking(errFd);
  size_t written = 0;
  // With no input, stdin is closed at once, so a child reading it sees end of file instead of
  // waiting. inFd -1 also makes poll ignore that slot.
  if (options.input.empty()) {
    process->closeStdin();
    inFd = -1;
  }

  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  char buffer[65536];
  // Loops until both output pipes reach end of file or fail. stdin may still be open at that point
  // and is closed after the loop.
  while (outFd >= 0 || errFd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      break;
    }
    // poll ignores entries whose fd is negative, so finished pipes can stay in the array.
    pollfd fds[3] = {{inFd, POLLOUT, 0}, {outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int ready = poll(fds, 3, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    if (inFd >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = ::write(inFd, options.input.data() + written, options.input.size() - written);
      if (n > 0) {
        written += static_cast<size_t>(n);
      }
      // Non-blocking writes can be partial. With 100000 bytes of input and 65536 accepted, written
      // becomes 65536 and the rest goes out on a later pass. A hard error or full delivery closes
      // stdin.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == options.input.size()) {
        process->closeStdin();
        inFd = -1;
      }
    }
    for (int i = 1; i < 3; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLERR | POLLHUP))) {
        continue;
      }
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 1 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        (i == 1 ? outFd : errFd) = -1;
      }
    }
  }
  if (inFd >= 0) {
    process->closeStdin();
  }
  // Only a child that ran out of time is killed; otherwise wait blocks until the child exits on
  // its own.
  if (result.timedOut) {
    process->kill(SIGKILL);
  }
  result.status = process->wait();
  return result;
}

Process::Options pipedChildOptions(std::vector<std::string> environment) {
  Process::Options options;
  options.pipeStdin = true;
  options.pipeStdout = true;
  options.pipeStderr = true;
  options.extraEnvironment = std::move(environment);
  return options;
}

bool readStdoutUntil(Process& child, const std::string& line, std::string& out) {
  char buffer[512];
  // Searches all of `out` on each pass, including text it held before the call. A read of 0 or an
  // error returns false and keeps whatever was read.
  while (out.find(line + "\n") == std::string::npos) {
    const ssize_t n = ::read(child.stdoutFd(), buffer, sizeof buffer);
    if (n <= 0) {
      return false;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

std::string zavroctlProgram() {
  return ZAVRO_TOOL_ZAVROCTL;
}
std::string thruputProgram() {
  return ZAVRO_TOOL_THRUPUT;
}
std::string netconfigProgram() {
  return ZAVRO_TOOL_NETCONFIG;
}
std::string updaterProgram() {
  return ZAVRO_TOOL_UPDATER;
}
std::string zavroSimProgram() {
  return ZAVRO_TOOL_ZAVRO_SIM;
}
std::string testHelperProgram(const std::string& name) {
  return std::string(ZAVRO_TEST_BIN_DIR) + "/" + name;
}

}  // namespace zavro::test
