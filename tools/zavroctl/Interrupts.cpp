/*
 * Signal handlers here only set a flag. A repeating timer on the run loop polls that flag, clears
 * it and calls the callback on the loop's thread. The constructor installs the handlers and the
 * destructor stops the timer and restores the old ones.
 */
#include "Interrupts.h"

#include <csignal>

#include "runtime/RunLoop.h"

namespace zavro::ctl {

namespace {

volatile std::sig_atomic_t gInterrupted = 0;

void onSignal(int) {
  gInterrupted = 1;
}

}  // namespace

InterruptWatch::InterruptWatch(RunLoop& loop, double tickSeconds, std::function<void()> onInterrupt) {
  // Clears any flag left by an earlier watch, so only signals from now on count.
  gInterrupted = 0;
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &mOldInt);
  sigaction(SIGTERM, &action, &mOldTerm);
  mTick = loop.scheduleTimer(tickSeconds, true, [onInterrupt = std::move(onInterrupt)](Timer&) {
    if (gInterrupted) {
      gInterrupted = 0;
      onInterrupt();
    }
  });
}

InterruptWatch::~InterruptWatch() {
  if (mTick) {
    mTick->invalidate();
  }
  sigaction(SIGINT, &mOldInt, nullptr);
  sigaction(SIGTERM, &mOldTerm, nullptr);
}

}  // namespace zavro::ctl
