// Run loop: posts, timers (one-shot, repeating, re-armed), stop and out-of-sources, cross-thread posts, calls,
// descriptor and child-exit sources; the cancellation the loops' blocking neighbours wait on.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/Cancellation.h"
#include "runtime/EventRunLoop.h"
#include "runtime/Process.h"

namespace zavro {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(RunLoopTest, OneShotTimerFiresOnceThenTheLoopIsOutOfSources) {
  auto loop = EventRunLoop::create();
  int fired = 0;
  bool validInside = true;
  auto start = Clock::now();
  double firedAfter = 0;
  auto timer = loop->scheduleTimer(0.05, false, [&](Timer& t) {
    ++fired;
    firedAfter = secondsSince(start);
    validInside = t.isValid();
  });
  EXPECT_TRUE(timer->isValid());
  EXPECT_EQ(loop->run(), RunLoop::RunResult::Finished);
  EXPECT_EQ(fired, 1);
  EXPECT_GE(firedAfter, 0.045);
  EXPECT_FALSE(validInside);  // a one-shot timer is spent once it fires
  EXPECT_FALSE(timer->isValid());
}

TEST(RunLoopTest, RepeatingTimerFiresUntilItInvalidatesItself) {
  auto loop = EventRunLoop::create();
  int fired = 0;
  auto owned = std::make_shared<int>(7);
  std::weak_ptr<int> watch = owned;
  loop->scheduleTimer(0.01, true, [&fired, owned = std::move(owned)](Timer& t) {
    if (++fired == 5) {
      t.invalidate();  // releases this very callback's captures, safely
    }
  });
  EXPECT_EQ(loop->run(), RunLoop::RunResult::Finished);
  EXPECT_EQ(fired, 5);
  EXPECT_TRUE(watch.expired());
}

TEST(RunLoopTest, TimersFireInTimeOrderAndTiesInSchedulingOrder) {
  auto loop = EventRunLoop::create();
  std::vector<char> order;
  loop->scheduleTimer(0.06, false, [&](Timer&) { order.push_back('A'); });
  loop->scheduleTimer(0.02, false, [&](Timer&) { order.push_back('B'); });
  loop->scheduleTimer(0.02, false, [&](Timer&) { order.push_back('C'); });
  loop->scheduleTimer(0.0, false, [&](Timer&) { order.push_back('D'); });
  loop->run();
  EXPECT_EQ(order, (std::vector<char>{'D', 'B', 'C', 'A'}));
}

TEST(RunLoopTest, RearmPushesBackAPendingTimerAndArmsASpentOneShotAgain) {
  auto loop = EventRunLoop::create();
  auto start = Clock::now();
  std::vector<double> firings;
  std::shared_ptr<Timer> watchdog = loop->scheduleTimer(0.05, false, [&](Timer& t) {
    firings.push_back(secondsSince(start));
    if (firings.size() == 1) {
      EXPECT_TRUE(t.rearm(0.05));  // spent one-shot: armed again from inside its own callback
    }
  });
  // Pushed back before it was due, as a watchdog that heard from its subject.
  loop->scheduleTimer(0.02, false, [&](Timer&) { EXPECT_TRUE(watchdog->rearm(0.2)); });
  EXPECT_EQ(loop->run(), RunLoop::RunResult::Finished);
  ASSERT_EQ(firings.size(), 2u);
  EXPECT_GE(firings[0], 0.21);
  EXPECT_GE(firings[1] - firings[0], 0.045);

  watchdog->invalidate();
  EXPECT_FALSE(watchdog->rearm(0.01));
  EXPECT_FALSE(watchdog->isValid());
}

TEST(RunLoopTest, RepeatingTimerThatFallsBehindDoesNotBurst) {
  auto loop = EventRunLoop::create();
  int fired = 0;
  auto start = Clock::now();
  loop->scheduleTimer(0.01, true, [&](Timer& t) {
    if (++fired == 1) {
      std::this_thread::sleep_for(milliseconds(200));  // twenty beats missed
    }
    if (secondsSince(start) >= 0.3) {
      t.invalidate();
    }
  });
  loop->run();
  // Catching up on every missed beat would fire about 30 times; dropping them gives about 11.
  EXPECT_LT(fired, 20);
  EXPECT_GE(fired, 2);
}

TEST(RunLoopTest, PostsRunInOrderAndAPostFromATaskRunsAfterTheQueuedOnes) {
  auto loop = EventRunLoop::create();
  std::vector<int> order;
  loop->post([&] {
    order.push_back(1);
    loop->post([&] { order.push_back(4); });
  });
  loop->post([&] { order.push_back(2); });
  loop->post([&] { order.push_back(3); });
  EXPECT_EQ(loop->run(), RunLoop::RunResult::Finished);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(RunLoopTest, TimersAndABusyStreamOfPostsTakeTurns) {
  auto loop = EventRunLoop::create();
  bool timerFired = false;
  int postsBeforeTimer = 0;
  std::function<void()> again = [&] {
    if (!timerFired) {
      ++postsBeforeTimer;
      loop->post(again);
    }
  };
  loop->scheduleTimer(0.02, false, [&](Timer&) { timerFired = true; });
  loop->post(again);
  EXPECT_EQ(loop->runFor(5.0), RunLoop::RunResult::Finished);
  EXPECT_TRUE(timerFired);
  EXPECT_GT(postsBeforeTimer, 0);
}

TEST(RunLoopTest, StopEndsARunThatStillHasSources) {
  auto loop = EventRunLoop::create();
  loop->addSource();
  std::thread stopper([&] {
    std::this_thread::sleep_for(milliseconds(30));
    loop->stop();
  });
  EXPECT_EQ(loop->run(), RunLoop::RunResult::Stopped);
  stopper.join();

  // A stop that comes before run() is not lost.
  loop->stop();
  EXPECT_EQ(loop->runFor(5.0), RunLoop::RunResult::Stopped);
  // ... and is used up by that run.
  EXPECT_EQ(loop->runFor(0.02), RunLoop::RunResult::TimedOut);
}

TEST(RunLoopTest, RemovingTheLastSourceFromAnotherThreadEndsTheRun) {
  auto loop = EventRunLoop::create();
  loop->addSource();
  loop->addSource();
  std::thread remover([&] {
    std::this_thread::sleep_for(milliseconds(20));
    loop->removeSource();
    std::this_thread::sleep_for(milliseconds(20));
    loop->removeSource();
  });
  auto start = Clock::now();
  EXPECT_EQ(loop->runFor(10.0), RunLoop::RunResult::Finished);
  EXPECT_GE(secondsSince(start), 0.035);
  remover.join();
}

TEST(RunLoopTest, StopFromInsideATaskLeavesLaterPostsForTheNextRun) {
  auto loop = EventRunLoop::create();
  std::vector<int> order;
  loop->post([&] {
    order.push_back(1);
    loop->stop();
  });
  loop->post([&] { order.push_back(2); });
  EXPECT_EQ(loop->run(), RunLoop::RunResult::Stopped);
  EXPECT_EQ(order, std::vector<int>{1});
  EXPECT_EQ(loop->run(), RunLoop::RunResult::Finished);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(RunLoopTest, PostsFromSeveralThreadsArriveAllAndEachInItsOwnOrder) {
  auto loop = EventRunLoop::create();
  constexpr int kThreads = 4;
  constexpr int kPosts = 2000;
  std::vector<std::vector<int>> received(kThreads);
  std::atomic<int> senders{kThreads};
  loop->addSource();  // keeps the loop running until the last sender is done
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) {
        loop->post([&received, t, i] { received[t].push_back(i); });
      }
      if (--senders == 0) {
        loop->removeSource();
      }
    });
  }
  EXPECT_EQ(loop->runFor(60.0), RunLoop::RunResult::Finished);
  for (auto& thread : threads) {
    thread.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(received[t].size(), static_cast<size_t>(kPosts)) << "thread " << t;
    for (int i = 0; i < kPosts; ++i) {
      ASSERT_EQ(received[t][i], i) << "thread " << t;
    }
  }
}

TEST(RunLoopTest, PostingNeverWaitsForABusyReceiver) {
  auto loop = EventRunLoop::create();
  std::promise<void> release;
  auto released = release.get_future().share();
  loop->post([released] { released.wait(); });  // the receiver is stuck until the sender is done
  int ran = 0;
  std::thread receiver([&] { loop->run(); });
  auto sender = std::async(std::launch::async, [&] {
    for (int i = 0; i < 100; ++i) {
      loop->post([&ran] { ++ran; });
    }
  });
  EXPECT_EQ(sender.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  release.set_value();
  receiver.join();
  EXPECT_EQ(ran, 100);
}

TEST(RunLoopTest, TwoWayCallWaitsForTheReceiverAndReturnsItsResult) {
  auto loop = EventRunLoop::create();
  loop->addSource();
  std::thread receiver([&] { loop->run(); });
  std::thread::id ranOn;
  bool receiverDone = false;
  auto answer = loop->call([&] {
    std::this_thread::sleep_for(milliseconds(30));
    ranOn = std::this_thread::get_id();
    receiverDone = true;
    return 42;
  });
  EXPECT_TRUE(receiverDone);  // the caller was held until the receiver returned
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, 42);
  EXPECT_EQ(ranOn, receiver.get_id());
  EXPECT_TRUE(loop->call([] {}));
  loop->stop();
  receiver.join();
}

TEST(RunLoopTest, TwoWayCallOnTheLoopsOwnThreadRunsAtOnce) {
  auto loop = EventRunLoop::create();
  std::optional<int> answer;
  loop->post([&] { answer = loop->call([] { return 5; }); });
  loop->run();
  EXPECT_EQ(answer, 5);
}

// Forwards to an EventRunLoop and tells when a post has been queued, so the test can drop the loop then.
class SignallingLoop final : public RunLoop {
 public:
  std::shared_ptr<EventRunLoop> inner = EventRunLoop::create();
  std::promise<void> posted;

  bool post(Task task) override {
    bool queued = inner->post(std::move(task));
    posted.set_value();
    return queued;
  }
  std::shared_ptr<Timer> scheduleTimer(double i, bool r, TimerCallback c) override {
    return inner->scheduleTimer(i, r, std::move(c));
  }
  std::shared_ptr<Watch> watchReadable(int fd, std::function<void()> c) override {
    return inner->watchReadable(fd, std::move(c));
  }
  RunResult run() override { return inner->run(); }
  void stop() override { inner->stop(); }
  void wakeUp() override { inner->wakeUp(); }
  void addSource() override { inner->addSource(); }
  void removeSource() override { inner->removeSource(); }
};

TEST(RunLoopTest, TwoWayCallToALoopThatGoesAwayComesBackEmpty) {
  SignallingLoop loop;
  auto queued = loop.posted.get_future();
  auto caller = std::async(std::launch::async, [&loop] { return loop.call([] { return 1; }); });
  queued.wait();
  // The loop never ran the call: destroying it drops the call, which must free the caller.
  loop.inner.reset();
  ASSERT_EQ(caller.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(caller.get().has_value());
}

TEST(RunLoopTest, CurrentIsTheRunningLoopAndAThreadsOwnLoopOtherwise) {
  auto loop = EventRunLoop::create();
  RunLoop* inside = nullptr;
  loop->post([&] { inside = RunLoop::current().get(); });
  loop->run();
  EXPECT_EQ(inside, loop.get());

  std::thread other([] {
    EXPECT_EQ(RunLoop::currentIfAny(), nullptr);
    auto first = RunLoop::current();
    EXPECT_EQ(RunLoop::current(), first);
    EXPECT_EQ(RunLoop::currentIfAny(), first.get());
  });
  other.join();
}

TEST(RunLoopTest, RunForTimesOutWhileASourceRemains) {
  auto loop = EventRunLoop::create();
  loop->addSource();
  auto start = Clock::now();
  EXPECT_EQ(loop->runFor(0.05), RunLoop::RunResult::TimedOut);
  EXPECT_GE(secondsSince(start), 0.045);
}

TEST(RunLoopTest, DestroyingTheLoopInvalidatesItsTimers) {
  auto loop = EventRunLoop::create();
  auto timer = loop->scheduleTimer(10.0, true, [](Timer&) {});
  loop.reset();
  EXPECT_FALSE(timer->isValid());
  EXPECT_FALSE(timer->rearm(1.0));
}

}  // namespace
}  // namespace zavro

namespace zavro {
namespace {

// A descriptor source: the callback runs on the loop's thread when the other end writes (from another thread)
// and at end of file; a cancelled watch calls nothing more, and the loop is then out of sources.
TEST(RunLoopWatch, ReadableDescriptorWakesTheLoopUntilCancelled) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto loop = EventRunLoop::create();
  std::string got;
  std::thread::id ranOn;
  std::shared_ptr<Watch> watch;
  watch = loop->watchReadable(fds[0], [&] {
    ranOn = std::this_thread::get_id();
    char buffer[16];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      got.append(buffer, static_cast<size_t>(n));
    } else {
      watch->cancel();  // end of file
    }
  });
  std::thread writer([&] {
    std::this_thread::sleep_for(milliseconds(50));
    ASSERT_EQ(::write(fds[1], "abc", 3), 3);
    std::this_thread::sleep_for(milliseconds(50));
    ::close(fds[1]);
  });
  const auto start = Clock::now();
  EXPECT_EQ(loop->runFor(10), RunLoop::RunResult::Finished);
  writer.join();
  EXPECT_LT(secondsSince(start), 5.0);
  EXPECT_EQ(got, "abc");
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_FALSE(watch->isActive());
  ::close(fds[0]);
}

// Child exits arrive through the loop (pidfd) with their statuses, without a thread that waits; a child already
// reaped is reported at once.
TEST(RunLoopWatch, ProcessExitCallbackReportsStatusesOnTheLoop) {
  auto loop = EventRunLoop::create();
  struct Row {
    std::vector<std::string> args;
    int status;
  } rows[] = {{{"-c", "exit 3"}, 3}, {{"-c", "kill -TERM $$"}, 128 + SIGTERM}, {{"-c", "sleep 0.2"}, 0}};
  std::vector<std::unique_ptr<Process>> children;
  std::vector<int> statuses(std::size(rows), -1);
  int left = static_cast<int>(std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    children.push_back(Process::start("/bin/sh", rows[i].args));
    ASSERT_TRUE(children.back());
    ASSERT_TRUE(children.back()->onExit(*loop, [&, i](int status) {
      statuses[i] = status;
      if (--left == 0) {
        loop->stop();
      }
    }));
  }
  EXPECT_EQ(loop->runFor(20), RunLoop::RunResult::Stopped);
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(statuses[i], rows[i].status) << i;
  }
  // Already reaped: posted at once with the same status.
  int again = -1;
  ASSERT_TRUE(children[0]->onExit(*loop, [&](int status) { again = status; }));
  loop->runFor(1);
  EXPECT_EQ(again, 3);
}

// A cancel wakes a waiting thread at once and runs the registered handlers on the cancelling thread; a released
// registration is not called, and reset() lets later waits run their course.
TEST(CancellationTest, WakesWaitsAndRunsHandlersOnce) {
  auto cancel = Cancellation::create();
  std::atomic<int> handled{0};
  auto registration = cancel->onCancel([&] { ++handled; });
  auto released = cancel->onCancel([&] { handled += 100; });
  released.release();
  const auto start = Clock::now();
  auto waiter = std::async(std::launch::async, [&] { return cancel->waitFor(milliseconds(20000)); });
  std::this_thread::sleep_for(milliseconds(50));
  cancel->cancel();
  cancel->cancel();
  EXPECT_TRUE(waiter.get());
  EXPECT_LT(secondsSince(start), 5.0);
  EXPECT_EQ(handled.load(), 1);
  // Registered after the cancel: called at once.
  auto late = cancel->onCancel([&] { handled += 10; });
  EXPECT_EQ(handled.load(), 11);
  cancel->reset();
  EXPECT_FALSE(cancel->waitFor(milliseconds(20)));
}

}  // namespace
}  // namespace zavro
