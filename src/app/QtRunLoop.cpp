// The main thread's run loop over the Qt event loop: posts, timers and nested runs for the engine.
#include "app/QtRunLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <cmath>

namespace zavro {

namespace {

// Converts seconds to whole milliseconds for QTimer, rounding up and clamping to 0 below and to
// 2,000,000,000 above so the int never overflows: 0.0015 s gives ceil(1.5) = 2 ms, and -3 s gives
// 0.
int milliseconds(double seconds) {
  const double ms = std::ceil(std::max(0.0, seconds) * 1000.0);
  return ms > 2.0e9 ? 2000000000 : static_cast<int>(ms);
}

// A Timer over a QTimer whose Qt parent is the loop's receiver object; the engine holds this
// object by shared_ptr, and the QTimer's slot only reaches it weakly.
class QtTimer final : public Timer, public std::enable_shared_from_this<QtTimer> {
 public:
  QtTimer(QObject* parent, double interval, bool repeats, RunLoop::TimerCallback callback)
      : mInterval(interval), mRepeats(repeats), mCallback(std::move(callback)) {
    mTimer = new QTimer(parent);
    mTimer->setTimerType(Qt::PreciseTimer);
    mTimer->setSingleShot(!repeats);
    mTimer->setInterval(milliseconds(interval));
  }
  ~QtTimer() override {
    if (mTimer) {
      mTimer->stop();
      mTimer->deleteLater();
    }
  }
  void start() {
    // Weak, so the timeout connection does not keep this object alive: once the engine drops it, a
    // late timeout does nothing.
    std::weak_ptr<QtTimer> weak = shared_from_this();
    QObject::connect(mTimer, &QTimer::timeout, mTimer, [weak] {
      if (auto self = weak.lock()) {
        self->fire();
      }
    });
    mValid = true;
    mTimer->start();
  }
  void fire() {
    if (!mValid) {
      return;
    }
    // A one-shot timer turns invalid before its callback runs, so a callback that calls rearm()
    // sees it valid again afterwards.
    if (!mRepeats) {
      mValid = false;
    } else if (mTimer->interval() != milliseconds(mInterval)) {
      mTimer->setInterval(milliseconds(mInterval));  // back to the beat after a re-arm
    }
    // The callback may invalidate this timer or drop the last reference to it.
    auto keep = shared_from_this();
    // Copied because invalidate() from inside the callback clears mCallback, which would otherwise
    // destroy the function while it runs.
    RunLoop::TimerCallback callback = mCallback;
    if (callback) {
      callback(*this);
    }
  }
  void invalidate() override {
    mValid = false;
    if (mTimer) {
      mTimer->stop();
    }
    mCallback = nullptr;
  }
  bool isValid() const override { return mValid; }
  // Fails once invalidated, since the callback is gone. Otherwise it restarts after `delay`, and
  // fire() restores the regular interval of a repeating timer: with a 5 s interval re-armed for
  // 0.2 s, it fires at 0.2 s and then every 5 s.
  bool rearm(double delay) override {
    if (!mCallback || !mTimer) {
      return false;
    }
    mValid = true;
    mTimer->start(milliseconds(delay));
    return true;
  }
  double interval() const override { return mInterval; }
  bool repeats() const override { return mRepeats; }

 private:
  QPointer<QTimer> mTimer;
  double mInterval;
  bool mRepeats;
  bool mValid = false;
  RunLoop::TimerCallback mCallback;
};

class QtWatch final : public Watch {
 public:
  // Only this watch owns the callback; the notifier's slot holds it weakly, so after cancel() any
  // later activation is a no-op.
  QtWatch(QObject* parent, int fd, std::function<void()> callback)
      : mCallback(std::make_shared<std::function<void()>>(std::move(callback))) {
    mNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, parent);
    auto held = mCallback;
    QObject::connect(mNotifier, &QSocketNotifier::activated, mNotifier, [weak = std::weak_ptr(held)] {
      // The callback may cancel this watch (and release the callback): the locked copy keeps it for this call.
      if (auto callback = weak.lock(); callback && *callback) {
        (*callback)();
      }
    });
  }
  ~QtWatch() override { cancel(); }
  void cancel() override {
    mCallback.reset();
    if (mNotifier) {
      mNotifier->setEnabled(false);
      mNotifier->deleteLater();
      mNotifier = nullptr;
    }
  }
  bool isActive() const override { return mCallback != nullptr; }

 private:
  QPointer<QSocketNotifier> mNotifier;
  std::shared_ptr<std::function<void()>> mCallback;
};

}  // namespace

template <typename T>
void QtRunLoop::remember(std::vector<std::weak_ptr<T>>& sources, const std::shared_ptr<T>& source) {
  // The sources already gone are swept out whenever the list reaches a power of two (64, 128, ...).
  if (sources.size() >= 64 && (sources.size() & (sources.size() - 1)) == 0) {
    // After a sweep the size drops, so the next sweep waits until the list climbs back to a power
    // of two of at least 64.
    std::erase_if(sources, [](const std::weak_ptr<T>& weak) { return weak.expired(); });
  }
  sources.push_back(source);
}

std::shared_ptr<Watch> QtRunLoop::watchReadable(int fd, std::function<void()> callback) {
  std::shared_ptr<Watch> watch = std::make_shared<QtWatch>(mReceiver, fd, std::move(callback));
  remember(mWatches, watch);
  return watch;
}

QtRunLoop::QtRunLoop() {
  mReceiver = new QObject();
}

QtRunLoop::~QtRunLoop() {
  // Taken and cleared under the mutex: a post() from another thread either queues before this
  // point or sees null and returns false.
  QObject* receiver = nullptr;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    receiver = mReceiver;
    mReceiver = nullptr;
  }
  // Pending posts die with their receiver, unrun (a waiting two-way caller is told).
  delete receiver;
  // Sources still out are dropped unrun, their callbacks released (which may release other sources).
  const auto timers = std::move(mTimers);
  for (const auto& weak : timers) {
    if (auto timer = weak.lock()) {
      timer->invalidate();
    }
  }
  const auto watches = std::move(mWatches);
  for (const auto& weak : watches) {
    if (auto watch = weak.lock()) {
      watch->cancel();
    }
  }
}

// Callable from any thread. The lock keeps the receiver alive while the task is queued, and queued
// calls to one receiver run on the main thread in posting order.
bool QtRunLoop::post(Task task) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (!mReceiver) {
    return false;
  }
  auto shared = std::make_shared<Task>(std::move(task));
  return QMetaObject::invokeMethod(
      mReceiver, [shared] { (*shared)(); }, Qt::QueuedConnection);
}

std::shared_ptr<Timer> QtRunLoop::scheduleTimer(double interval_s, bool repeats, TimerCallback callback) {
  // Main thread only: mReceiver is read without the lock, and the QTimer is created on the calling
  // thread.
  auto timer = std::make_shared<QtTimer>(mReceiver, interval_s, repeats, std::move(callback));
  timer->start();
  remember<Timer>(mTimers, timer);
  return timer;
}

RunLoop::RunResult QtRunLoop::run() {
  // A stop() that came while no run() was active is used up here, so this run returns at once
  // without entering a loop.
  if (mStopPending) {
    mStopPending = false;
    return RunResult::Stopped;
  }
  CurrentScope scope(shared_from_this());
  QEventLoop loop;
  // Nested runs stack their loops; stop() quits only the innermost one.
  mRunning.push_back(&loop);
  loop.exec();
  mRunning.pop_back();
  return RunResult::Stopped;
}

void QtRunLoop::stop() {
  // From another thread, the stop is posted to the main thread. The weak pointer turns it into a
  // no-op if the loop is gone by then.
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
    std::weak_ptr<QtRunLoop> weak = weak_from_this();
    post([weak] {
      if (auto self = weak.lock()) {
        self->stop();
      }
    });
    return;
  }
  if (mRunning.empty()) {
    mStopPending = true;
  } else {
    mRunning.back()->quit();
  }
}

}  // namespace zavro
