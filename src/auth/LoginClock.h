// Time as a web login sees it: the current instant and a blocking wait, so tests can give their own.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "runtime/Cancellation.h"

namespace zavro {

// The steady clock and a real sleep unless a test hands an authenticator another pair (a clock it
// advances itself, so that a 20-second keep-alive or a gateway's 3-second refresh takes no time).
// Both functions are called on the login's thread only.
struct LoginClock {
  using TimePoint = std::chrono::steady_clock::time_point;

  std::function<TimePoint()> now;
  std::function<void(std::chrono::milliseconds)> sleep;

  static LoginClock system() {
    return {[] { return std::chrono::steady_clock::now(); },
            [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }};
  }
  // The steady clock, and a sleep that ends as soon as `cancel` is set.
  static LoginClock cancellable(std::shared_ptr<Cancellation> cancel) {
    return {[] { return std::chrono::steady_clock::now(); },
            [cancel = std::move(cancel)](std::chrono::milliseconds duration) { cancel->waitFor(duration); }};
  }
};

}  // namespace zavro
