// Process: posix_spawn with pipes; no shell is ever involved.
#include "runtime/Process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "runtime/RunLoop.h"

namespace zavro {

namespace {

// Setting the descriptor to -1 makes later calls, such as closeAll() or the destructor, skip it
// instead of closing it twice.
void closeFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Stops at end of file or at any error other than EINTR, answering what was read so far; the
// descriptor is closed afterwards, so a second call answers an empty string.
std::string readToEnd(int& fd) {
  std::string out;
  if (fd < 0) {
    return out;
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  closeFd(fd);
  return out;
}

// The environment keeps the first entry of each name; `extra` replaces a value in its place or
// adds new names at the end. Example: environ PATH=/bin, HOME=/h with extra HOME=/x, LANG=C gives
// PATH=/bin, HOME=/x, LANG=C. An entry without '=' is its own name.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
  std::map<std::string, std::string> byName;
  std::vector<std::string> order;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (byName.emplace(name, entry).second) {
      order.push_back(name);
    }
  }
  for (const auto& entry : extra) {
    std::string name = entry.substr(0, entry.find('='));
    if (!byName.contains(name)) {
      order.push_back(name);
    }
    byName[name] = entry;
  }
  std::vector<std::string> out;
  out.reserve(order.size());
  for (const auto& name : order) {
    out.push_back(byName[name]);
  }
  return out;
}

}  // namespace

std::unique_ptr<Process> Process::start(const std::string& program, const std::vector<std::string>& args,
                                        const Options& options) {
  // Ends that are not used stay -1, so closeAll() and closeFd() skip them.
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  auto closeAll = [&] {
    for (int* p : {in, out, err}) {
      closeFd(p[0]);
      closeFd(p[1]);
    }
  };
  // O_CLOEXEC keeps the parent's ends out of this and other children; dup2 in the child gives its
  // copies on 0, 1 and 2 no close-on-exec flag.
  if ((options.pipeStdin && ::pipe2(in, O_CLOEXEC) != 0) || (options.pipeStdout && ::pipe2(out, O_CLOEXEC) != 0) ||
      (options.pipeStderr && ::pipe2(err, O_CLOEXEC) != 0)) {
    closeAll();
    return nullptr;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.pipeStdin) {
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  } else {
    // Without a stdin pipe the child reads /dev/null; stdout and stderr that are not piped are
    // inherited.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (options.pipeStdout) {
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  }
  if (options.pipeStderr) {
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  } else if (options.stderrToStdout) {
    // File actions run in order, so stderr follows stdout after stdout's own dup2, into the pipe
    // when stdout is piped.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  if (options.workingDirectory) {
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory->c_str());
  }

  // The child starts with default signal dispositions and an empty mask, whatever this process set.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (options.newProcessGroup) {
    // Group 0 makes the child the leader of a new group whose id is its pid.
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<std::string> argvStrings;
  argvStrings.push_back(program);
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argvStrings.size() + 1);
  for (auto& a : argvStrings) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);

  std::vector<std::string> envStrings;
  std::vector<char*> envp;
  // `envStrings` and `envp` must live until the spawn call, since the pointers passed point into
  // them.
  char** envToUse = environ;
  if (!options.extraEnvironment.empty()) {
    envStrings = mergedEnvironment(options.extraEnvironment);
    for (auto& e : envStrings) {
      envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    envToUse = envp.data();
  }

  pid_t pid = -1;
  // A name without '/' is searched on PATH; one with '/' is used as a path.
  int rc = program.find('/') == std::string::npos
               ? posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envToUse)
               : posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envToUse);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // `rc` is an error number, not -1 with errno; no child exists, so every pipe end is closed.
  if (rc != 0) {
    closeAll();
    return nullptr;
  }

  std::unique_ptr<Process> process(new Process);
  process->mPid = pid;
  // The child's ends are closed here; an open copy of out[1] would keep the read end from ever
  // seeing end of file.
  closeFd(in[0]);
  closeFd(out[1]);
  closeFd(err[1]);
  // Streams that were not piped are -1 here.
  process->mStdin = in[1];
  process->mStdout = out[0];
  process->mStderr = err[0];
  return process;
}

// -1 when the program cannot be started, otherwise the status from wait().
int Process::run(const std::string& program, const std::vector<std::string>& args) {
  auto process = start(program, args);
  return process ? process->wait() : -1;
}

int Process::runCapturing(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                          std::string& output, const Options& options) {
  // stdin and stdout are always piped here; stderr follows the caller's options.
  Options opts = options;
  opts.pipeStdin = true;
  opts.pipeStdout = true;
  auto process = start(program, args, opts);
  output.clear();
  if (!process) {
    return -1;
  }
  // Feed and drain together so a child that writes a lot before reading cannot deadlock us.
  size_t written = 0;
  // Empty input closes stdin at once so the child sees end of file; otherwise writes are
  // non-blocking so they never stall the loop.
  if (input.empty()) {
    process->closeStdin();
  } else {
    ::fcntl(process->mStdin, F_SETFL, ::fcntl(process->mStdin, F_GETFL) | O_NONBLOCK);
  }
  char buffer[65536];
  // Runs until stdout reaches end of file or a read fails.
  while (process->mStdout >= 0) {
    pollfd fds[2];
    int count = 0;
    fds[count++] = {process->mStdout, POLLIN, 0};
    if (process->mStdin >= 0) {
      fds[count++] = {process->mStdin, POLLOUT, 0};
    }
    if (::poll(fds, static_cast<nfds_t>(count), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    // POLLERR or POLLHUP means the child closed its end; the write then fails and stdin is closed.
    if (count == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      ssize_t n = ::write(process->mStdin, input.data() + written, input.size() - written);
      if (n > 0) {
        written += static_cast<size_t>(n);
      }
      // Closing stdin once everything is written gives the child its end of file.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
        process->closeStdin();
      }
    }
    if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
      ssize_t n = ::read(process->mStdout, buffer, sizeof buffer);
      if (n > 0) {
        output.append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        closeFd(process->mStdout);
      }
    }
  }
  // Closes stdin too when stdout ended before all input was written, then reaps the child.
  process->closeStdin();
  return process->wait();
}

Process::~Process() {
  // The watch is cancelled first: its callback uses `this`.
  if (mExitWatch) {
    mExitWatch->cancel();
    mExitWatch.reset();
  }
  closeFd(mStdin);
  closeFd(mStdout);
  closeFd(mStderr);
  // A status means the child was already reaped; a pid of -1 means disowned.
  if (!mStatus && mPid > 0) {
    // A child nobody waited for is reaped here so it does not linger as a zombie.
    int raw = 0;
    while (::waitpid(mPid, &raw, 0) < 0 && errno == EINTR) {
    }
  }
}

bool Process::writeStdin(const std::string& data) {
  if (mStdin < 0) {
    return false;
  }
  // A child that has gone away must not kill us with SIGPIPE.
  sigset_t pipeSet;
  sigset_t old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  // Only this thread's mask changes.
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  size_t done = 0;
  bool ok = true;
  while (done < data.size()) {
    ssize_t n = ::write(mStdin, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // With SIGPIPE blocked, a write that gets EPIPE leaves the signal pending; taking it with a zero
  // timeout keeps it from arriving when the old mask returns.
  if (!ok && errno == EPIPE) {
    // Consume the pending SIGPIPE before unblocking.
    timespec zero{0, 0};
    sigtimedwait(&pipeSet, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

void Process::closeStdin() {
  closeFd(mStdin);
}

std::string Process::readAllStdout() {
  return readToEnd(mStdout);
}
std::string Process::readAllStderr() {
  return readToEnd(mStderr);
}

// Exit code as is; a signal gives 128 plus its number (SIGKILL, 9, gives 137); anything else gives
// -1.
void Process::record(int raw) {
  if (WIFEXITED(raw)) {
    mStatus = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    mSignal = WTERMSIG(raw);
    mStatus = 128 + mSignal;
  } else {
    mStatus = -1;
  }
}

int Process::wait() {
  // The status is kept, so later calls do not call waitpid again.
  if (mStatus) {
    return *mStatus;
  }
  if (mPid <= 0) {
    return -1;  // disowned
  }
  int raw = 0;
  for (;;) {
    pid_t r = ::waitpid(mPid, &raw, 0);
    if (r == mPid) {
      record(raw);
      break;
    }
    // Errors other than EINTR (ECHILD, for one) end the wait with -1.
    if (r < 0 && errno != EINTR) {
      mStatus = -1;
      break;
    }
  }
  return *mStatus;
}

std::optional<int> Process::tryWait() {
  if (mStatus || mPid <= 0) {
    return mStatus;
  }
  int raw = 0;
  // WNOHANG answers 0 while the child runs, leaving mStatus empty.
  pid_t r = ::waitpid(mPid, &raw, WNOHANG);
  if (r == mPid) {
    record(raw);
  }
  return mStatus;
}

bool Process::kill(int signal) {
  // No signal after reaping or disowning: the pid may then belong to another process.
  if (mStatus || mPid <= 0) {
    return false;
  }
  return ::kill(mPid, signal) == 0;
}

}  // namespace zavro

namespace zavro {

bool Process::onExit(RunLoop& loop, std::function<void(int status)> done) {
  if (mExitWatch) {
    mExitWatch->cancel();
    mExitWatch.reset();
  }
  if (mStatus) {
    // A child already reaped still gets `done` through the loop, never called directly; the answer
    // is whether the post succeeded.
    return loop.post([done = std::move(done), status = *mStatus] { done(status); });
  }
  // The callback captures `this`: the Process must outlive the watch or cancel it, as the
  // destructor and disown() do.
  mExitWatch = loop.watchChildExit(mPid, [this, done = std::move(done)] {
    // Cleared first, so the Process holds no watch once the child is reaped.
    mExitWatch.reset();
    // The pidfd is readable once the child is a zombie: this wait does not block.
    const int status = wait();
    done(status);
  });
  return mExitWatch != nullptr;
}

void Process::disown() {
  if (mExitWatch) {
    mExitWatch->cancel();
    mExitWatch.reset();
  }
  // With pid -1, wait() answers -1, tryWait() nullopt and kill() false, and the destructor does
  // not reap.
  mPid = -1;
}

namespace {

// Owns a child nobody waits for. Released with the exit callback: after the exit (the child has been
// reaped), or when the loop drops its sources unrun (it is going away, and so is the program).
struct Unwaited {
  explicit Unwaited(std::unique_ptr<Process> p) : process(std::move(p)) {}
  // A child still running is disowned, so ~Process does not block in waitpid.
  ~Unwaited() {
    if (process && !process->tryWait()) {
      process->disown();
    }
  }
  Unwaited(const Unwaited&) = delete;
  Unwaited& operator=(const Unwaited&) = delete;
  std::unique_ptr<Process> process;
};

}  // namespace

void Process::reapWhenDone(std::unique_ptr<Process> process, RunLoop& loop) {
  if (!process) {
    return;
  }
  // The raw pointer is taken before ownership moves into `owned`.
  Process* raw = process.get();
  auto owned = std::make_shared<Unwaited>(std::move(process));
  // The callback holds the process; the exit releases the callback, and with it the process.
  if (!raw->onExit(loop, [owned](int) {})) {
    owned->process->wait();
  }
}

}  // namespace zavro
