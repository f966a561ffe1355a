// How live a run loop stays: the longest gap between the beats of a 10 ms timer on it while it runs.
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>

#include "runtime/RunLoop.h"

namespace zavro::test {

class LoopTicker {
 public:
  explicit LoopTicker(RunLoop& loop) {
    mTimer = loop.scheduleTimer(0.01, true, [this](Timer&) {
      const auto now = std::chrono::steady_clock::now();
      mWorst = std::max(mWorst, std::chrono::duration<double>(now - mLast).count());
      mLast = now;
    });
  }
  ~LoopTicker() { stop(); }
  LoopTicker(const LoopTicker&) = delete;
  LoopTicker& operator=(const LoopTicker&) = delete;

  void stop() {
    if (mTimer) {
      mTimer->invalidate();
    }
  }
  // In seconds.
  double worst() const { return mWorst; }

 private:
  std::shared_ptr<Timer> mTimer;
  std::chrono::steady_clock::time_point mLast = std::chrono::steady_clock::now();
  double mWorst = 0;
};

}  // namespace zavro::test
