// A cancel request shared between the thread that blocks and the thread that wants it to stop.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace zavro {

// One flag, set from any thread, that a blocking piece of work looks at: its waits end early, and the
// handlers it registered (aborting a request, waking a poll) run at once on the cancelling thread.
//
// Threads: every member is safe from any thread. Handlers run on the thread that calls cancel(), or at once
// on the registering thread when the flag is already set; they must not block.
class Cancellation : public std::enable_shared_from_this<Cancellation> {
 public:
  class Registration;

  static std::shared_ptr<Cancellation> create() { return std::make_shared<Cancellation>(); }

  // Sets the flag, wakes every wait and runs every registered handler (once). A second call does nothing.
  void cancel();
  bool isCancelled() const { return mFlag.load(); }
  // The flag itself, for loops that look at an atomic on each turn.
  const std::atomic<bool>& flag() const { return mFlag; }
  // Clears the flag so that follow-up work (a gateway's abort request after a cancelled login) can run.
  // Handlers registered before stay registered.
  void reset();

  // Waits `duration`; true when the wait ended because of a cancel (also when the flag was already set).
  bool waitFor(std::chrono::milliseconds duration);

  // Runs `handler` on every cancel() while the registration lives; at once when the flag is set now.
  [[nodiscard]] Registration onCancel(std::function<void()> handler);

  // Unregisters its handler when destroyed (waiting for it when it is running on another thread). Made only
  // for a Cancellation owned by a shared_ptr; otherwise the handler stays until the Cancellation goes.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    ~Registration();
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    void release();

   private:
    friend class Cancellation;
    Registration(std::weak_ptr<Cancellation> owner, std::uint64_t id) : mOwner(std::move(owner)), mId(id) {}
    std::weak_ptr<Cancellation> mOwner;
    std::uint64_t mId = 0;
  };

  Cancellation() = default;
  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;

 private:
  void unregister(std::uint64_t id);

  std::atomic<bool> mFlag{false};
  mutable std::mutex mMutex;
  std::condition_variable mChanged;
  // The handlers and the lock held while they run, so that unregistering waits for a running one.
  std::recursive_mutex mHandlersRunning;
  std::map<std::uint64_t, std::shared_ptr<std::function<void()>>> mHandlers;
  std::uint64_t mNextId = 1;
};

}  // namespace zavro
