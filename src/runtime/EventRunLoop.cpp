// A self-contained run loop: a queue of posts, a set of timers, a count of input sources and a stop flag.
#include "runtime/EventRunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace zavro {

namespace {
using Clock = std::chrono::steady_clock;

// Repeating timers closer together than this would keep the loop from doing anything else.
constexpr double kMinimumRepeatInterval = 0.0001;

Clock::duration seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(0.0, s)));
}

class EventTimer;
class FdWatch;
}  // namespace

struct EventRunLoop::Core {
  Core() : wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Core() {
    if (wakeFd >= 0) {
      ::close(wakeFd);
    }
  }
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // Makes a poll() of the loop return (the counter stays set until the loop drains it, so nothing is lost).
  void signal() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
  }
  void drain() const {
    std::uint64_t value = 0;
    [[maybe_unused]] ssize_t n = ::read(wakeFd, &value, sizeof value);
  }

  std::mutex mutex;
  const int wakeFd;
  std::deque<Task> posts;
  std::vector<std::shared_ptr<EventTimer>> timers;  // the armed ones
  std::vector<std::shared_ptr<FdWatch>> watches;    // the active ones
  int sources = 0;
  bool stopRequested = false;
  bool closed = false;  // the loop object is gone
  unsigned long long nextSequence = 0;
};

namespace {

class EventTimer final : public Timer, public std::enable_shared_from_this<EventTimer> {
 public:
  enum class State { Armed, Fired, Invalidated };

  EventTimer(std::shared_ptr<EventRunLoop::Core> core, double interval, bool repeats, RunLoop::TimerCallback callback)
      : mCore(std::move(core)),
        mInterval(repeats ? std::max(interval, kMinimumRepeatInterval) : std::max(interval, 0.0)),
        mRepeats(repeats),
        mCallback(std::make_shared<RunLoop::TimerCallback>(std::move(callback))) {}

  void invalidate() override {
    std::shared_ptr<RunLoop::TimerCallback> released;
    {
      std::lock_guard lock(mCore->mutex);
      if (state == State::Invalidated) {
        return;
      }
      bool wasArmed = state == State::Armed;
      state = State::Invalidated;
      released.swap(mCallback);
      if (wasArmed) {
        auto& timers = mCore->timers;
        timers.erase(std::remove(timers.begin(), timers.end(), shared_from_this()), timers.end());
      }
      mCore->signal();
    }
    // `released` dies here, outside the lock: its captures may own objects that post or schedule.
  }

  bool isValid() const override {
    std::lock_guard lock(mCore->mutex);
    return state == State::Armed;
  }

  bool rearm(double delay_s) override {
    std::lock_guard lock(mCore->mutex);
    if (state == State::Invalidated || mCore->closed) {
      return false;
    }
    fireAt = Clock::now() + seconds(delay_s);
    sequence = mCore->nextSequence++;
    rearmedWhileFiring = firing;
    if (state == State::Fired) {
      state = State::Armed;
      mCore->timers.push_back(shared_from_this());
    }
    mCore->signal();
    return true;
  }

  double interval() const override { return mInterval; }
  bool repeats() const override { return mRepeats; }

  // With the core's mutex held: takes a one-shot timer out of the armed set, or marks a repeating one as
  // firing, and returns the callback to run (outside the lock).
  std::shared_ptr<RunLoop::TimerCallback> takeFiring() {
    if (mRepeats) {
      firing = true;
      rearmedWhileFiring = false;
    } else {
      state = State::Fired;
      auto& timers = mCore->timers;
      timers.erase(std::remove(timers.begin(), timers.end(), shared_from_this()), timers.end());
    }
    return mCallback;
  }

  // With the core's mutex held, after the callback: a repeating timer moves to its next beat that is still
  // ahead, so beats missed while the loop was busy (its own callback included) are skipped, not made up.
  void firingDone(Clock::time_point now) {
    if (!firing) {
      return;
    }
    firing = false;
    if (state != State::Armed || rearmedWhileFiring) {
      return;
    }
    fireAt += seconds(mInterval);
    if (fireAt <= now) {
      auto behind = (now - fireAt) / seconds(mInterval) + 1;
      fireAt += behind * seconds(mInterval);
    }
    sequence = mCore->nextSequence++;
  }

  // Guarded by the core's mutex.
  State state = State::Armed;
  bool firing = false;  // a repeating timer's callback is running; it is not due again until it returns
  bool rearmedWhileFiring = false;
  Clock::time_point fireAt;
  unsigned long long sequence = 0;

 private:
  std::shared_ptr<EventRunLoop::Core> mCore;
  const double mInterval;
  const bool mRepeats;
  std::shared_ptr<RunLoop::TimerCallback> mCallback;  // guarded by the core's mutex
};

class FdWatch final : public Watch, public std::enable_shared_from_this<FdWatch> {
 public:
  FdWatch(std::shared_ptr<EventRunLoop::Core> core, int fd, std::function<void()> callback)
      : fd(fd), mCore(std::move(core)), mCallback(std::make_shared<std::function<void()>>(std::move(callback))) {}

  void cancel() override {
    std::shared_ptr<std::function<void()>> released;
    {
      std::lock_guard lock(mCore->mutex);
      if (!active) {
        return;
      }
      active = false;
      released.swap(mCallback);
      auto& watches = mCore->watches;
      watches.erase(std::remove(watches.begin(), watches.end(), shared_from_this()), watches.end());
      mCore->signal();
    }
  }
  bool isActive() const override {
    std::lock_guard lock(mCore->mutex);
    return active;
  }
  // With the core's mutex held.
  std::shared_ptr<std::function<void()>> callback() const { return mCallback; }

  const int fd;
  bool active = true;  // guarded by the core's mutex
  bool busy = false;   // its callback runs (a nested run must not call it again); guarded by the mutex

 private:
  std::shared_ptr<EventRunLoop::Core> mCore;
  std::shared_ptr<std::function<void()>> mCallback;  // guarded by the core's mutex
};

// The armed timer that fires first (earliest time, then earliest scheduled); null when none is armed.
std::shared_ptr<EventTimer> firstTimer(const EventRunLoop::Core& core) {
  std::shared_ptr<EventTimer> first;
  for (const auto& timer : core.timers) {
    if (timer->firing) {
      continue;
    }
    if (!first || timer->fireAt < first->fireAt ||
        (timer->fireAt == first->fireAt && timer->sequence < first->sequence)) {
      first = timer;
    }
  }
  return first;
}

}  // namespace

EventRunLoop::EventRunLoop() : mCore(std::make_shared<Core>()) {}

std::shared_ptr<EventRunLoop> EventRunLoop::create() {
  return std::shared_ptr<EventRunLoop>(new EventRunLoop());
}

EventRunLoop::~EventRunLoop() {
  std::deque<Task> posts;
  std::vector<std::shared_ptr<EventTimer>> timers;
  std::vector<std::shared_ptr<FdWatch>> watches;
  {
    std::lock_guard lock(mCore->mutex);
    mCore->closed = true;
    posts.swap(mCore->posts);
    timers = mCore->timers;
    watches = mCore->watches;
  }
  for (auto& timer : timers) {
    timer->invalidate();
  }
  for (auto& watch : watches) {
    watch->cancel();
  }
  // Dropped posts are destroyed outside the lock: a dropped two-way call or port message reacts to it.
  posts.clear();
}

bool EventRunLoop::post(Task task) {
  {
    std::lock_guard lock(mCore->mutex);
    if (!mCore->closed) {
      mCore->posts.push_back(std::move(task));
      mCore->signal();
      return true;
    }
  }
  return false;  // `task` is destroyed here, outside the lock
}

std::shared_ptr<Timer> EventRunLoop::scheduleTimer(double interval_s, bool repeats, TimerCallback callback) {
  auto timer = std::make_shared<EventTimer>(mCore, interval_s, repeats, std::move(callback));
  std::lock_guard lock(mCore->mutex);
  timer->fireAt = Clock::now() + seconds(interval_s);
  timer->sequence = mCore->nextSequence++;
  mCore->timers.push_back(timer);
  mCore->signal();
  return timer;
}

std::shared_ptr<Watch> EventRunLoop::watchReadable(int fd, std::function<void()> callback) {
  auto watch = std::make_shared<FdWatch>(mCore, fd, std::move(callback));
  std::lock_guard lock(mCore->mutex);
  if (mCore->closed) {
    watch->active = false;
    return watch;
  }
  mCore->watches.push_back(watch);
  mCore->signal();
  return watch;
}

RunLoop::RunResult EventRunLoop::run() {
  return runUntil(nullptr);
}

RunLoop::RunResult EventRunLoop::runFor(double s) {
  return runUntil(&s);
}

RunLoop::RunResult EventRunLoop::runUntil(const double* limit) {
  CurrentScope scope(shared_from_this());
  std::optional<Clock::time_point> deadline;
  if (limit) {
    deadline = Clock::now() + seconds(*limit);
  }
  Core& core = *mCore;
  std::unique_lock lock(core.mutex);
  for (;;) {
    if (core.stopRequested) {
      core.stopRequested = false;
      return RunResult::Stopped;
    }
    auto now = Clock::now();
    bool didWork = false;

    auto timer = firstTimer(core);
    if (timer && timer->fireAt <= now) {
      auto callback = timer->takeFiring();
      lock.unlock();
      if (callback && *callback) {
        (*callback)(*timer);
      }
      callback.reset();
      lock.lock();
      timer->firingDone(Clock::now());
      timer.reset();
      didWork = true;
    }
    if (!core.stopRequested && !core.posts.empty()) {
      Task task = std::move(core.posts.front());
      core.posts.pop_front();
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
      didWork = true;
    }
    if (didWork) {
      continue;
    }

    if (core.timers.empty() && core.sources <= 0 && core.watches.empty()) {
      return RunResult::Finished;
    }
    if (deadline && now >= *deadline) {
      return RunResult::TimedOut;
    }
    std::optional<Clock::time_point> until = deadline;
    if (timer && (!until || timer->fireAt < *until)) {
      until = timer->fireAt;
    }
    timer.reset();

    // Sleep in poll(): the wake descriptor (posts, timers, stop from any thread) and the watched ones.
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<FdWatch>> polled;
    fds.push_back({core.wakeFd, POLLIN, 0});
    for (const auto& watch : core.watches) {
      if (!watch->busy) {
        fds.push_back({watch->fd, POLLIN, 0});
        polled.push_back(watch);
      }
    }
    int timeoutMs = -1;
    if (until) {
      const double ms = std::chrono::duration<double, std::milli>(*until - Clock::now()).count();
      timeoutMs = ms <= 0 ? 0 : static_cast<int>(std::min(std::ceil(ms), 2.0e9));
    }
    lock.unlock();
    const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
    lock.lock();
    if (ready <= 0) {
      continue;  // a timeout, or EINTR: look at the timers again
    }
    if (fds[0].revents != 0) {
      core.drain();
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0) {
        continue;
      }
      auto& watch = polled[i - 1];
      if (!watch->active || watch->busy || core.stopRequested) {
        continue;
      }
      auto callback = watch->callback();
      watch->busy = true;
      lock.unlock();
      if (callback && *callback) {
        (*callback)();
      }
      callback.reset();
      lock.lock();
      watch->busy = false;
    }
  }
}

void EventRunLoop::stop() {
  std::lock_guard lock(mCore->mutex);
  mCore->stopRequested = true;
  mCore->signal();
}

void EventRunLoop::wakeUp() {
  std::lock_guard lock(mCore->mutex);
  mCore->signal();
}

void EventRunLoop::addSource() {
  std::lock_guard lock(mCore->mutex);
  ++mCore->sources;
  mCore->signal();
}

void EventRunLoop::removeSource() {
  std::lock_guard lock(mCore->mutex);
  if (mCore->sources > 0) {
    --mCore->sources;
  }
  mCore->signal();
}

}  // namespace zavro
