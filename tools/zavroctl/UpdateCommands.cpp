// zavroctl update: one update run from the administrator's update servers, headless.
//
// Output: see ConsoleUpdateStatus (status texts, byte counts or a progress bar on a terminal, the answers
// given, "updateComplete yes|no"). Exit status: 0 when the run completed, 1 when it failed or was stopped,
// 2 for bad usage, 3 when `--system` refuses to run. Ctrl-C (or SIGTERM) cancels like the progress sheet's
// Cancel button: the running download stops and nothing is installed; once installing has begun it runs to
// its end. A run that finds another update of the installation going ends at once, "updateComplete no".
//
// `--system` is the system-wide update that zavroconnect-update.service runs as root: it refuses to run
// (status 3) unless the installation trusts an update key in a file only root can change, requires every
// file it installs to verify against that key, and writes update.log into --log-dir (default
// /var/log/zavroconnect), readable by every user.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

#include "Command.h"
#include "HeadlessUpdate.h"
#include "Interrupts.h"
#include "engine/ZavroMacros.h"
#include "runtime/EventRunLoop.h"
#include "runtime/LogFile.h"
#include "settings/UserPrefs.h"
#include "update/SystemUpdate.h"

namespace zavro::ctl {

std::shared_ptr<const UpdateContext> installationUpdateContext() {
  auto context = std::make_shared<UpdateContext>();
  context->macros = [] {
    auto macros = ZavroMacros::standardMacros();
    return [macros](const std::string& text) { return macros->interpolate(text); };
  };
  return context;
}

HeadlessUpdate::HeadlessUpdate(std::ostream& out, std::shared_ptr<RunLoop> loop, ConsoleUpdateStatus::Options options,
                               std::shared_ptr<const UpdateContext> context)
    : mStatus(out, options) {
  Updater::Options updaterOptions;
  updaterOptions.mainLoop = std::move(loop);
  updaterOptions.statusReceiver = &mStatus;
  updaterOptions.context = context ? std::move(context) : installationUpdateContext();
  mUpdater = std::make_unique<Updater>(updaterOptions);
  mStatus.setUpdater(mUpdater.get());
}

void HeadlessUpdate::startUpdate(bool fullUpdate, const std::shared_ptr<SqmRecorder>& sqm,
                                 std::function<void(bool success)> done) {
  mRunning = true;
  mUpdater->startUpdate(
      fullUpdate,
      [this, done = std::move(done)](bool success) {
        mRunning = false;
        if (done) {
          done(success);
        }
      },
      sqm);
}

void HeadlessUpdate::cancel() {
  if (mRunning) {
    mStatus.cancel();
  }
}

namespace {

constexpr int kExitSystemUpdateRefused = 3;
constexpr const char kUpdateUsage[] = "update [--force] [--no-dialer] [--system [--log-dir DIR]]";

// The system-wide update as the service runs it: only with a trusted key that root can rely on (every
// file must then verify against it), and with its log where every user can read it.
std::optional<int> prepareSystemUpdate(CommandContext& ctx, UpdateContext& context, const std::string& logDir) {
  const std::string keysPath = trustedKeysPathFor(context.installationDirectory());
  auto keys = readKeysForSystemUpdate(keysPath);
  if (!keys) {
    ctx.err << "zavroctl: update --system: no usable trusted update key: " << keys.error().message
            << "\nThe system-wide update installs only signed updates; see updater(8) for making and trusting "
               "a key.\n";
    return kExitSystemUpdateRefused;
  }
  context.requireSignatures = true;
  context.trustedKeysPath = keysPath;

  // The log is for users to read (the window shows it); what is in it is theirs to see anyway.
  ::umask(022);
  std::error_code error;
  std::filesystem::create_directories(logDir, error);
  ::chmod(logDir.c_str(), 0755);
  const std::string logPath = logDir + "/update.log";
  if (!UpdateLog::updateLog()->openFile(logPath, 0644)) {
    ctx.err << "zavroctl: update --system: cannot write the update log " << logPath << ": " << std::strerror(errno)
            << "\n";
    return kExitSystemUpdateRefused;
  }
  return std::nullopt;
}

int runUpdate(CommandContext& ctx) {
  bool force = false;
  bool system = false;
  std::string logDir = kSystemUpdateLogDir;
  ConsoleUpdateStatus::Options options;
  options.terminal = &ctx.out == &std::cout && ::isatty(STDOUT_FILENO) == 1;
  for (size_t i = 0; i < ctx.args.size();) {
    const std::string& arg = ctx.args[i];
    if (auto value = optionValue(ctx.args, i, "--log-dir")) {
      if (!*value) {
        return optionError(ctx.err, "update", "update: " + value->error().message);
      }
      logDir = value->value();
      continue;
    }
    if (arg == "--force") {
      force = true;
    } else if (arg == "--no-dialer") {
      options.acceptDialer = false;
    } else if (arg == "--system") {
      system = true;
    } else {
      return optionError(ctx.err, "update",
                         "update: unknown argument '" + arg + "' (usage: zavroctl " + kUpdateUsage + ")");
    }
    ++i;
  }

  auto context = std::const_pointer_cast<UpdateContext>(installationUpdateContext());
  if (system) {
    if (auto refused = prepareSystemUpdate(ctx, *context, logDir)) {
      return *refused;
    }
  }

  auto loop = EventRunLoop::create();
  RunLoop::setCurrent(loop);
  bool success = false;
  {
    HeadlessUpdate update(ctx.out, loop, options, context);
    InterruptWatch interrupts(*loop, 0.05, [&] { update.cancel(); });
    update.startUpdate(force, nullptr, [&](bool ok) {
      success = ok;
      loop->stop();
    });
    loop->run();
  }
  RunLoop::setCurrent(nullptr);
  // The dates of the last update and of the last phonebook update.
  if (auto user = UserPrefs::existingUserPrefs()) {
    user->synchronize();
  }
  return success ? kExitOK : 1;
}

const CommandRegistrar registrar({
    {"update", kUpdateUsage, runUpdate, false},
});

}  // namespace

}  // namespace zavro::ctl
