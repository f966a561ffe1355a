// SIGINT and SIGTERM while a command's run loop runs.
#pragma once

#include <signal.h>

#include <functional>
#include <memory>

namespace zavro {
class RunLoop;
class Timer;
}  // namespace zavro

namespace zavro::ctl {

// From its making to its end, SIGINT and SIGTERM set a flag instead of ending the program, and the loop
// looks at it every `tickSeconds`: each time a signal has come since the last look, `onInterrupt` runs on
// the loop's thread (once however many came in between). Signals from before its making are not heard. The
// handlers it replaced are back when it goes.
class InterruptWatch {
 public:
  InterruptWatch(RunLoop& loop, double tickSeconds, std::function<void()> onInterrupt);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

 private:
  struct sigaction mOldInt {};
  struct sigaction mOldTerm {};
  std::shared_ptr<Timer> mTick;
};

}  // namespace zavro::ctl
