// zavroctl update: one update run from the administrator's update servers, headless.
//
// Output: see ConsoleUpdateStatus (status texts, byte counts or a progress bar on a terminal, the answers
// given, "updateComplete yes|no"). Exit status: 0 when the run completed, 1 when it failed or was stopped,
// 2 for bad usage. Ctrl-C (or SIGTERM) cancels like the progress sheet's Cancel button: the running
// download stops and nothing is installed; once installing has begun it runs to its end.
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "Command.h"
#include "HeadlessUpdate.h"
#include "engine/ZavroMacros.h"
#include "runtime/EventRunLoop.h"
#include "settings/UserPrefs.h"

namespace zavro::ctl {

std::shared_ptr<const UpdateContext> installationUpdateContext() {
  auto context = std::make_shared<UpdateContext>();
  context->macros = [] {
    auto macros = ZavroMacros::standardMacros();
    return [macros](const std::string& text) { return macros->interpolate(text); };
  };
  return context;
}

HeadlessUpdate::HeadlessUpdate(std::ostream& out, std::shared_ptr<RunLoop> loop, ConsoleUpdateStatus::Options options)
    : mStatus(out, options) {
  Updater::Options updaterOptions;
  updaterOptions.mainLoop = std::move(loop);
  updaterOptions.statusReceiver = &mStatus;
  updaterOptions.context = installationUpdateContext();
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

volatile std::sig_atomic_t gUpdateInterrupted = 0;

void onUpdateSignal(int) {
  gUpdateInterrupted = 1;
}

int runUpdate(CommandContext& ctx) {
  bool force = false;
  ConsoleUpdateStatus::Options options;
  options.terminal = &ctx.out == &std::cout && ::isatty(STDOUT_FILENO) == 1;
  for (const auto& arg : ctx.args) {
    if (arg == "--force") {
      force = true;
    } else if (arg == "--no-dialer") {
      options.acceptDialer = false;
    } else {
      return usageError(ctx.err,
                        "update: unknown argument '" + arg + "' (usage: zavroctl update [--force] [--no-dialer])");
    }
  }

  auto loop = EventRunLoop::create();
  RunLoop::setCurrent(loop);
  bool success = false;
  {
    HeadlessUpdate update(ctx.out, loop, options);
    struct sigaction action {};
    action.sa_handler = onUpdateSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction oldInt {
    }, oldTerm{};
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);
    gUpdateInterrupted = 0;
    auto watch = loop->scheduleTimer(0.05, true, [&](Timer&) {
      if (gUpdateInterrupted) {
        gUpdateInterrupted = 0;
        update.cancel();
      }
    });
    update.startUpdate(force, nullptr, [&](bool ok) {
      success = ok;
      loop->stop();
    });
    loop->run();
    watch->invalidate();
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
  }
  RunLoop::setCurrent(nullptr);
  // The dates of the last update and of the last phonebook update.
  if (auto user = UserPrefs::existingUserPrefs()) {
    user->synchronize();
  }
  return success ? kExitOK : 1;
}

const CommandRegistrar registrar({
    {"update", "update [--force] [--no-dialer]", runUpdate, false},
});

}  // namespace

}  // namespace zavro::ctl
