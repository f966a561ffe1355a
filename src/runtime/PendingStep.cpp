// The held-back step of a notification's poster.
#include "runtime/PendingStep.h"

namespace zavro {

// The constructor is private, so every step is owned by a shared_ptr from the start; hold()
// depends on that for shared_from_this().
std::shared_ptr<PendingStep> PendingStep::create(std::function<void()> next) {
  return std::shared_ptr<PendingStep>(new PendingStep(std::move(next)));
}

void PendingStep::Hold::release() {
  if (mStep) {
    // Taking mStep out first makes a second release() and the destructor's call do nothing, and
    // `step` keeps the PendingStep alive while releaseHold() may run the next step.
    auto step = std::move(mStep);
    mStep.reset();
    step->releaseHold(mId);
  }
}

std::unique_ptr<PendingStep::Hold> PendingStep::hold(std::function<void()> onCancel) {
  // A hold with no step: its release() finds mStep empty and does nothing.
  if (mFinished) {
    return std::unique_ptr<Hold>(new Hold(nullptr, 0));
  }
  const std::uint64_t id = mNextId++;
  mHolds.emplace(id, std::move(onCancel));
  return std::unique_ptr<Hold>(new Hold(shared_from_this(), id));
}

void PendingStep::release() {
  mPosterHolds = false;
  runIfFree();
}

void PendingStep::releaseHold(std::uint64_t id) {
  // Erasing nothing means cancel() already dropped this hold, so nothing may run.
  if (mHolds.erase(id) > 0) {
    runIfFree();
  }
}

void PendingStep::runIfFree() {
  if (mFinished || mPosterHolds || !mHolds.empty()) {
    return;
  }
  // Set before the step runs, so a re-entrant release() cannot run it twice.
  mFinished = true;
  // Released before it runs: the step may post the next notification, with a new step.
  auto next = std::move(mNext);
  mNext = nullptr;
  if (next) {
    next();
  }
}

void PendingStep::cancel() {
  if (mFinished) {
    return;
  }
  mFinished = true;
  mNext = nullptr;
  auto holds = std::move(mHolds);
  mHolds.clear();
  for (auto& [id, onCancel] : holds) {
    if (onCancel) {
      onCancel();
    }
  }
}

}  // namespace zavro
