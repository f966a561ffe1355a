// The main thread's run loop over the Qt event loop: posts, timers and nested runs for the engine.
#pragma once

#include <QObject>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/RunLoop.h"

class QEventLoop;

namespace zavro {

// Made on the main thread after the QApplication. Posts are safe from any thread and are delivered in
// order; timers are created and re-armed on the main thread. run() runs a nested Qt event loop until stop().
class QtRunLoop final : public RunLoop, public std::enable_shared_from_this<QtRunLoop> {
 public:
  QtRunLoop();
  ~QtRunLoop() override;

  bool post(Task task) override;
  std::shared_ptr<Timer> scheduleTimer(double interval_s, bool repeats, TimerCallback callback) override;
  RunResult run() override;
  void stop() override;
  // On the main thread only: a QSocketNotifier on `fd`.
  std::shared_ptr<Watch> watchReadable(int fd, std::function<void()> callback) override;
  void wakeUp() override {}
  void addSource() override {}
  void removeSource() override {}

 private:
  std::mutex mMutex;
  QObject* mReceiver = nullptr;  // lives on the main thread; null once the loop is gone
  std::vector<QEventLoop*> mRunning;
  bool mStopPending = false;
  // The timers and watches handed out, dropped unrun when the loop goes away: a callback that holds its
  // own source (a child's exit watch owning the process it watches) is released then, not leaked.
  std::vector<std::weak_ptr<Timer>> mTimers;
  std::vector<std::weak_ptr<Watch>> mWatches;
  template <typename T>
  static void remember(std::vector<std::weak_ptr<T>>& sources, const std::shared_ptr<T>& source);
};

}  // namespace zavro
