// Time as a web login sees it: the current instant and a blocking wait, so tests can give their own.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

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
};

}  // namespace zavro
