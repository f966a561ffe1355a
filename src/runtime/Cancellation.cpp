// Cancellation: an atomic flag, a condition variable for waits and a table of handlers.
#include "runtime/Cancellation.h"

#include <vector>

namespace zavro {

// Copies the handlers under mMutex and runs them after releasing it. The exchange makes only the
// first call, since the last reset, run them.
void Cancellation::cancel() {
  std::vector<std::shared_ptr<std::function<void()>>> handlers;
  {
    std::lock_guard lock(mMutex);
    if (mFlag.exchange(true)) {
      return;
    }
    for (auto& [id, handler] : mHandlers) {
      handlers.push_back(handler);
    }
    mChanged.notify_all();
  }
  // Held while handlers run, so unregister on another thread waits for them. The lock is
  // recursive, so a handler may release a registration on this same thread.
  std::lock_guard running(mHandlersRunning);
  for (auto& handler : handlers) {
    (*handler)();
  }
}

void Cancellation::reset() {
  std::lock_guard lock(mMutex);
  // No notify is needed, because waits only end on a set flag.
  mFlag = false;
}

bool Cancellation::waitFor(std::chrono::milliseconds duration) {
  std::unique_lock lock(mMutex);
  return mChanged.wait_for(lock, duration, [this] { return mFlag.load(); });
}

Cancellation::Registration Cancellation::onCancel(std::function<void()> handler) {
  auto shared = std::make_shared<std::function<void()>>(std::move(handler));
  std::uint64_t id = 0;
  bool now = false;
  {
    std::lock_guard lock(mMutex);
    id = mNextId++;
    mHandlers.emplace(id, shared);
    now = mFlag.load();
  }
  // Called outside mMutex, so the handler may use this object.
  if (now) {
    (*shared)();
  }
  // weak_from_this is empty when no shared_ptr owns this object, so release() then does nothing.
  return Registration(weak_from_this(), id);
}

void Cancellation::unregister(std::uint64_t id) {
  {
    std::lock_guard lock(mMutex);
    mHandlers.erase(id);
  }
  // A handler running on another thread may still use what it captured: wait for it to return.
  std::lock_guard running(mHandlersRunning);
}

Cancellation::Registration::Registration(Registration&& other) noexcept
    : mOwner(std::move(other.mOwner)), mId(other.mId) {
  // Zeroing the id makes the moved-from registration's release() a no-op.
  other.mId = 0;
}

Cancellation::Registration& Cancellation::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    release();
    mOwner = std::move(other.mOwner);
    mId = other.mId;
    other.mId = 0;
  }
  return *this;
}

Cancellation::Registration::~Registration() {
  release();
}

void Cancellation::Registration::release() {
  if (mId != 0) {
    if (auto owner = mOwner.lock()) {
      owner->unregister(mId);
    }
    mId = 0;
  }
  mOwner.reset();
}

}  // namespace zavro
