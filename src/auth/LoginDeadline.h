// The overall time limit of one web login: what each request and wait of the login may still take.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "auth/LoginClock.h"

namespace zavro {

// A request's own watchdog ends a gateway that falls silent, but not one that trickles a byte every few
// seconds or keeps a login pending; this bounds the whole login, its polling and waits included. While
// armed, every request gets at most the time left and every wait ends at the limit, so a login that
// reaches it fails the way a request that timed out fails (the same result and SQM code), and the log
// gets one line naming the limit.
//
// Threads: the login's thread only.
class LoginDeadline {
 public:
  using Log = std::function<void(const std::string&)>;

  // Time is `clock`'s, which must outlive this object.
  explicit LoginDeadline(const LoginClock& clock) : mClock(&clock) {}

  // Arms the limit from now. `log` receives the line when the limit is reached (may be null).
  void start(std::chrono::milliseconds limit, Log log) {
    mLimit = limit;
    mEnd = mClock->now() + limit;
    mLog = std::move(log);
    mLogged = false;
  }
  // Disarms it (the login is over; a logout or abort request that follows has its own bound).
  void stop() { mEnd.reset(); }

  // Armed from its making to its end: one per login, on the stack of connectWithLogin().
  class Scope {
   public:
    Scope(LoginDeadline& deadline, std::chrono::milliseconds limit, Log log) : mDeadline(deadline) {
      mDeadline.start(limit, std::move(log));
    }
    ~Scope() { mDeadline.stop(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    LoginDeadline& mDeadline;
  };

  bool armed() const { return mEnd.has_value(); }

  // Whether the limit has been reached; the first time it is, the log line is written.
  bool reached() {
    if (!mEnd || mClock->now() < *mEnd) {
      return false;
    }
    if (!mLogged) {
      mLogged = true;
      if (mLog) {
        mLog("Web login stopped: it reached its overall time limit of " + std::to_string(mLimit.count() / 1000) +
             " s (WebLoginTimeLimit in config.ini).");
      }
    }
    return true;
  }
  // `requestLimit` cut to the time left (at least 1 ms, since 0 would mean no limit at all).
  std::chrono::milliseconds clip(std::chrono::milliseconds requestLimit) const {
    if (!mEnd) {
      return requestLimit;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*mEnd - mClock->now());
    const auto bounded = requestLimit.count() > 0 ? std::min(requestLimit, left) : left;
    return std::max(bounded, std::chrono::milliseconds(1));
  }
  // Sleeps `duration` on the clock, or only until the limit.
  void sleep(std::chrono::milliseconds duration) const {
    if (mEnd) {
      duration = std::min(duration, std::chrono::ceil<std::chrono::milliseconds>(*mEnd - mClock->now()));
    }
    if (duration.count() > 0) {
      mClock->sleep(duration);
    }
  }

 private:
  const LoginClock* mClock;
  std::chrono::milliseconds mLimit{0};
  std::optional<LoginClock::TimePoint> mEnd;
  Log mLog;
  bool mLogged = false;
};

}  // namespace zavro
