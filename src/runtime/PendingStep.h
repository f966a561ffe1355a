// A poster's next step that the observers of its notification can hold back until work they started has ended.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace zavro {

// Made by the poster with its next step and handed to the observers with the notification. An observer that
// starts work the poster must wait for takes a hold and releases it when the work is done; the step runs once
// the poster has released its own hold (after the post) and every observer's hold is released. When nobody
// took a hold, the step therefore runs inside the poster's release(), just as if the post had been followed
// by the step directly.
//
// The poster may give up waiting with cancel(): the step is dropped, and each observer still holding is told
// through the function it gave with its hold, so that it stops what it was doing for the step.
//
// One thread: the poster's and the observers' (the run loop the notification was posted on).
class PendingStep : public std::enable_shared_from_this<PendingStep> {
 public:
  class Hold {
   public:
    ~Hold() { release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    // Lets the step go on as far as this hold is concerned; again, or after a cancel, it does nothing.
    void release();

   private:
    friend class PendingStep;
    Hold(std::shared_ptr<PendingStep> step, std::uint64_t id) : mStep(std::move(step)), mId(id) {}
    std::shared_ptr<PendingStep> mStep;
    std::uint64_t mId;
  };

  static std::shared_ptr<PendingStep> create(std::function<void()> next);

  // Holds the step back until the hold is released or destroyed. `onCancel` is called (once, on this
  // thread) when the poster cancels while the hold is still held. After the step has run or been cancelled,
  // answers a hold that holds nothing.
  std::unique_ptr<Hold> hold(std::function<void()> onCancel = {});
  // The poster's own hold, taken at creation: released once the notification has been delivered.
  void release();
  // Drops the step and tells the holders; nothing runs afterwards.
  void cancel();

  // The step has run or was cancelled.
  bool finished() const { return mFinished; }
  // Someone other than the poster still holds the step back.
  bool held() const { return !mHolds.empty(); }

 private:
  explicit PendingStep(std::function<void()> next) : mNext(std::move(next)) {}
  void releaseHold(std::uint64_t id);
  void runIfFree();

  std::function<void()> mNext;
  std::map<std::uint64_t, std::function<void()>> mHolds;  // the observers' holds with their onCancel
  std::uint64_t mNextId = 1;
  bool mPosterHolds = true;
  bool mFinished = false;
};

}  // namespace zavro
