// The Linux PPP service: pppd on netconfig's files, its output and its exit watched by the link's run loop.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/PppFiles.h"
#include "platform/PppService.h"
#include "runtime/AtomicFile.h"
#include "runtime/Process.h"
#include "runtime/RunLoop.h"

namespace zavro {

namespace {

bool isExecutable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// pppd usually lives in /usr/sbin, which is not in an ordinary user's PATH; a pppd earlier in PATH wins.
std::string findPppd() {
  if (const char* path = std::getenv("PATH"); path != nullptr) {
    std::string dirs = path;
    for (size_t start = 0; start <= dirs.size();) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) {
        end = dirs.size();
      }
      if (end > start) {
        std::string candidate = dirs.substr(start, end - start) + "/pppd";
        if (isExecutable(candidate)) {
          return candidate;
        }
      }
      start = end + 1;
    }
  }
  for (const char* candidate : {"/usr/sbin/pppd", "/sbin/pppd"}) {
    if (isExecutable(candidate)) {
      return candidate;
    }
  }
  return "";
}

// The child's process group may be signalled only while the child has not been reaped, or the id could
// already belong to someone else.
struct ChildGroup {
  std::mutex mutex;
  pid_t pid = -1;
  bool reaped = false;

  // The group reaches the connect script too; pppd itself also directly, should it have left the group.
  void signal(int sig) {
    std::lock_guard lock(mutex);
    if (!reaped && pid > 0) {
      ::kill(-pid, sig);
      ::kill(pid, sig);
    }
  }
};

class LinuxPppConnection final : public PppConnection {
 public:
  LinuxPppConnection(PppFiles files, std::string program, double stopBound, std::shared_ptr<RunLoop> loop,
                     Callback callback)
      : mFiles(std::move(files)),
        mProgram(std::move(program)),
        mStopBound(stopBound),
        mLoop(std::move(loop)),
        mCallback(std::move(callback)),
        mAnchor(std::make_shared<Anchor>(Anchor{this})) {}

  ~LinuxPppConnection() override {
    mAnchor->self = nullptr;
    if (mKillTimer) {
      mKillTimer->invalidate();
    }
    stopWatching();
    if (mProcess && !mExited) {
      // Nobody is left to follow the link: end pppd and the connect script now and reap pppd (killed, it
      // ends at once; this runs on the link's thread, never the window's).
      mGroup->signal(SIGKILL);
      std::lock_guard lock(mGroup->mutex);
      mProcess->wait();
      mGroup->reaped = true;
    }
  }

  Result<void> start(const PppStartOptions& options) override {
    if (mProcess) {
      return fail(ErrorKind::InvalidInput, "the link has already been started");
    }
    mVerbose = options.verboseLogging;
    auto settings = mFiles.read();
    if (!settings) {
      return settings.error();
    }
    // The start options win over what netconfig wrote; the files are rewritten only when they differ.
    PppSettings wanted = *settings;
    if (options.authName) {
      wanted.account = *options.authName;
    }
    if (options.authPassword) {
      wanted.password = *options.authPassword;
    }
    if (options.remoteAddress) {
      wanted.phone = *options.remoteAddress;
    }
    if (options.terminalScript) {
      wanted.terminalScript = *options.terminalScript;
    }
    if (wanted.account != settings->account || wanted.password != settings->password ||
        wanted.phone != settings->phone || wanted.terminalScript != settings->terminalScript) {
      if (auto written = mFiles.write(wanted); !written) {
        return written;
      }
    } else if (auto cleared = writeFileAtomically(mFiles.reportFile(), "", 0600); !cleared) {
      return cleared;  // an old CONNECT line must not pass for this call's speed
    }

    const std::string program = mProgram.empty() ? findPppd() : mProgram;
    if (program.empty()) {
      return fail(ErrorKind::NotFound, "pppd is not installed (not in PATH, /usr/sbin or /sbin)");
    }
    if (::access(program.c_str(), X_OK) != 0) {
      return fail(ErrorKind::NotFound, "pppd is not installed (" + program + " is missing)");
    }
    Process::Options spawn;
    spawn.pipeStdout = true;
    spawn.stderrToStdout = true;
    spawn.newProcessGroup = true;
    auto process = Process::start(program, mFiles.pppdArguments(), spawn);
    if (!process) {
      return fail(ErrorKind::IO, "cannot start " + program);
    }
    mGroup = std::make_shared<ChildGroup>();
    mGroup->pid = process->pid();
    mProcess = std::move(process);
    mStatus = kPppStatusConnecting;
    post([](LinuxPppConnection& self) { self.emitStatus(kPppStatusConnecting); });
    // pppd's lines and its end reach this link through its run loop: no thread waits for them.
    const int out = mProcess->stdoutFd();
    ::fcntl(out, F_SETFL, ::fcntl(out, F_GETFL) | O_NONBLOCK);
    auto anchor = mAnchor;
    mOutputWatch = mLoop->watchReadable(out, [anchor] {
      if (anchor->self != nullptr) {
        anchor->self->readOutput();
      }
    });
    mExitWatch = mLoop->watchChildExit(mProcess->pid(), [anchor] {
      if (anchor->self != nullptr) {
        anchor->self->pppdEnded();
      }
    });
    if (!mExitWatch) {
      // Without a pidfd, the end of pppd's output stands for its end.
      mEndAtEndOfOutput = true;
    }
    return {};
  }

  bool stop(bool force) override {
    if (!mProcess || mExited) {
      return false;
    }
    mStopRequested = true;
    if (mStatus != kPppStatusDisconnecting) {
      mStatus = kPppStatusDisconnecting;
      post([](LinuxPppConnection& self) { self.emitStatus(kPppStatusDisconnecting); });
    }
    mGroup->signal(SIGTERM);
    if (force && !mKillTimer) {
      std::weak_ptr<ChildGroup> group = mGroup;
      mKillTimer = mLoop->scheduleTimer(mStopBound, false, [group](Timer&) {
        if (auto g = group.lock()) {
          g->signal(SIGKILL);
        }
      });
    }
    return true;
  }

  int status() const override { return mStatus; }

  std::optional<std::string> connectSpeed() const override {
    if (!mProcess) {
      return std::nullopt;
    }
    return mFiles.connectSpeed();
  }

  void unschedule() override { mScheduled = false; }

 private:
  struct Anchor {
    LinuxPppConnection* self;  // null once the connection is gone; read and written on the loop's thread only
  };

  template <typename F>
  void post(F fn) {
    auto anchor = mAnchor;
    mLoop->post([anchor, fn] {
      if (anchor->self != nullptr) {
        fn(*anchor->self);
      }
    });
  }

  void deliver(const PppEvent& event) {
    if (mScheduled && mCallback) {
      mCallback(event);
    }
  }

  void emitStatus(int status) {
    PppEvent event;
    event.kind = PppEvent::Kind::Status;
    event.status = status;
    deliver(event);
  }

  void onLine(const std::string& line) {
    if (mVerbose && PppdOutputParser::isProgressLine(line)) {
      PppEvent event;
      event.kind = PppEvent::Kind::Line;
      event.line = line;
      deliver(event);
    }
    auto state = mParser.feed(line);
    if (!state || *state == mStatus || mExited) {
      return;
    }
    if (*state == kPppStatusConnected && mStatus != kPppStatusConnecting) {
      return;  // a late line while the link is already going down
    }
    mStatus = *state;
    emitStatus(mStatus);
  }

  void onExit(int status) {
    mExited = true;
    if (mKillTimer) {
      mKillTimer->invalidate();
      mKillTimer.reset();
    }
    PppEvent exited;
    exited.kind = PppEvent::Kind::Exited;
    exited.exit = mParser.exitFor(status, mStopRequested);
    deliver(exited);
    mStatus = kPppStatusDisconnected;
    emitStatus(kPppStatusDisconnected);
  }

  // pppd's output (its log, and the connect script's messages, which pppd sends to the same place), line by
  // line, as far as it can be read now.
  void readOutput() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(mProcess->stdoutFd(), buffer, sizeof buffer);
      if (n > 0) {
        mPending.append(buffer, static_cast<size_t>(n));
        emitLines(false);
        continue;
      }
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n < 0 && errno == EAGAIN) {
        return;
      }
      // The end of the output (or an error): nothing more comes from this pipe.
      if (mOutputWatch) {
        mOutputWatch->cancel();
        mOutputWatch.reset();
      }
      if (mEndAtEndOfOutput) {
        pppdEnded();
      }
      return;
    }
  }

  void emitLines(bool all) {
    for (size_t nl; (nl = mPending.find('\n')) != std::string::npos;) {
      std::string line = mPending.substr(0, nl);
      mPending.erase(0, nl + 1);
      onLine(line);
    }
    if (all && !mPending.empty()) {
      std::string line = std::move(mPending);
      mPending.clear();
      onLine(line);
    }
  }

  // pppd has ended. Its last lines may still be in the pipe; a connect script it left behind must not
  // outlive it (nor keep the pipe open). Then pppd is reaped.
  void pppdEnded() {
    if (mExited) {
      return;
    }
    if (mOutputWatch) {
      readOutput();
    }
    emitLines(true);
    stopWatching();
    int status;
    {
      std::lock_guard lock(mGroup->mutex);
      ::kill(-mGroup->pid, SIGKILL);
      status = mProcess->wait();
      mGroup->reaped = true;
    }
    onExit(status);
  }

  void stopWatching() {
    if (mOutputWatch) {
      mOutputWatch->cancel();
      mOutputWatch.reset();
    }
    if (mExitWatch) {
      mExitWatch->cancel();
      mExitWatch.reset();
    }
  }

  PppFiles mFiles;
  std::string mProgram;
  double mStopBound;
  std::shared_ptr<RunLoop> mLoop;
  Callback mCallback;
  std::shared_ptr<Anchor> mAnchor;
  std::shared_ptr<ChildGroup> mGroup;
  std::unique_ptr<Process> mProcess;
  std::shared_ptr<Watch> mOutputWatch;
  std::shared_ptr<Watch> mExitWatch;
  bool mEndAtEndOfOutput = false;
  std::string mPending;  // output after the last complete line
  std::shared_ptr<Timer> mKillTimer;
  PppdOutputParser mParser;
  int mStatus = kPppStatusDisconnected;
  bool mVerbose = true;
  bool mScheduled = true;
  bool mStopRequested = false;
  bool mExited = false;
};

class LinuxPppService final : public PppService {
 public:
  LinuxPppService(std::string folder, std::string program, double stopBound)
      : mFolder(std::move(folder)), mProgram(std::move(program)), mStopBound(stopBound) {}

  std::optional<std::string> userPreferredService() override {
    struct stat st {};
    PppFiles files(mFolder);
    if (::stat(files.optionsFile().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return std::nullopt;
    }
    return files.folder();
  }

  std::unique_ptr<PppConnection> createConnection(const std::string& serviceID, std::shared_ptr<RunLoop> loop,
                                                  PppConnection::Callback callback) override {
    if (serviceID.empty() || !loop) {
      return nullptr;
    }
    return std::make_unique<LinuxPppConnection>(PppFiles(serviceID), mProgram, mStopBound, std::move(loop),
                                                std::move(callback));
  }

 private:
  std::string mFolder;
  std::string mProgram;
  double mStopBound;
};

}  // namespace

std::shared_ptr<PppService> PppService::linuxService(const std::string& folder, const std::string& pppdProgram,
                                                     double stopBoundSeconds) {
  return std::make_shared<LinuxPppService>(folder, pppdProgram, stopBoundSeconds);
}

}  // namespace zavro
