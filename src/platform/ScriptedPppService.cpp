// The scripted PPP service for tests: links that play timed events on their run loop and record their calls.
#include <chrono>
#include <mutex>

#include "platform/PppService.h"

namespace zavro {

// Shared by the service and every link it creates, so the record outlives the links; the mutex
// guards it because record() may be called from a thread other than the links' loop.
struct ScriptedPppService::State {
  mutable std::mutex mutex;
  Record record;
};

namespace {

class ScriptedPppConnection final : public PppConnection {
 public:
  // mAlive points back at this link and is shared with every timer callback, so a timer that fires
  // after destruction finds null and does nothing.
  ScriptedPppConnection(ScriptedPppService::Script script, std::shared_ptr<ScriptedPppService::State> state,
                        std::shared_ptr<RunLoop> loop, Callback callback)
      : mScript(std::move(script)),
        mState(std::move(state)),
        mLoop(std::move(loop)),
        mCallback(std::move(callback)),
        mAlive(std::make_shared<ScriptedPppConnection*>(this)) {}

  ~ScriptedPppConnection() override {
    *mAlive = nullptr;
    for (auto& timer : mTimers) {
      timer->invalidate();
    }
  }

  // The start is recorded even when the script makes it fail; only a successful start sets the
  // running flag and plays onStart.
  Result<void> start(const PppStartOptions& options) override {
    {
      std::lock_guard lock(mState->mutex);
      mState->record.starts.push_back(options);
    }
    if (mScript.startFails) {
      return fail(ErrorKind::IO, "the scripted link refuses to start");
    }
    mStarted = std::chrono::steady_clock::now();
    mRunning = true;
    play(mScript.onStart);
    return {};
  }

  // The force flag is recorded even when no link runs. Pending onStart timers are cancelled first
  // so the start script cannot continue after the stop.
  bool stop(bool force) override {
    {
      std::lock_guard lock(mState->mutex);
      mState->record.stops.push_back(force);
    }
    if (!mRunning) {
      return false;
    }
    for (auto& timer : mTimers) {
      timer->invalidate();
    }
    mTimers.clear();
    if (mScript.onStop.empty()) {
      PppEvent disconnecting;
      disconnecting.status = kPppStatusDisconnecting;
      PppEvent disconnected;
      disconnected.status = kPppStatusDisconnected;
      play({{0, disconnecting}, {0, disconnected}});
    } else {
      play(mScript.onStop);
    }
    return true;
  }

  int status() const override { return mStatus; }

  // With speedAfterSeconds 2, the speed reads nullopt for the first two seconds after start() and
  // the scripted value after that.
  std::optional<std::string> connectSpeed() const override {
    if (!mRunning || !mScript.speed) {
      return std::nullopt;
    }
    const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - mStarted).count();
    return since >= mScript.speedAfterSeconds ? mScript.speed : std::nullopt;
  }

  // Only delivery stops: timers keep firing, so status() still follows the script.
  void unschedule() override {
    mScheduled = false;
    std::lock_guard lock(mState->mutex);
    ++mState->record.unschedules;
  }

 private:
  // Each step fires its delay after the one before it.
  void play(const std::vector<ScriptedPppService::Step>& steps) {
    // Delays accumulate: steps with delays 1, 0.5 and 2 are scheduled 1, 1.5 and 3.5 seconds after
    // play() is called.
    double at = 0;
    for (const auto& step : steps) {
      at += step.delaySeconds;
      auto alive = mAlive;
      PppEvent event = step.event;
      mTimers.push_back(mLoop->scheduleTimer(at, false, [alive, event](Timer&) {
        if (*alive != nullptr) {
          (*alive)->fire(event);
        }
      }));
    }
  }

  void fire(const PppEvent& event) {
    if (event.kind == PppEvent::Kind::Status) {
      mStatus = event.status;
      // Reaching disconnected or invalid ends the link, so a later stop() answers false.
      if (event.status == kPppStatusDisconnected || event.status == kPppStatusInvalid) {
        mRunning = false;
      }
    }
    if (mScheduled && mCallback) {
      mCallback(event);
    }
  }

  ScriptedPppService::Script mScript;
  std::shared_ptr<ScriptedPppService::State> mState;
  std::shared_ptr<RunLoop> mLoop;
  Callback mCallback;
  std::shared_ptr<ScriptedPppConnection*> mAlive;
  std::vector<std::shared_ptr<Timer>> mTimers;
  std::chrono::steady_clock::time_point mStarted;
  int mStatus = kPppStatusDisconnected;
  bool mRunning = false;
  bool mScheduled = true;
};

}  // namespace

ScriptedPppService::ScriptedPppService(Script script) : mScript(std::move(script)), mState(std::make_shared<State>()) {}

std::optional<std::string> ScriptedPppService::userPreferredService() {
  if (!mScript.hasService) {
    return std::nullopt;
  }
  return std::string("scripted");
}

std::unique_ptr<PppConnection> ScriptedPppService::createConnection(const std::string& serviceID,
                                                                    std::shared_ptr<RunLoop> loop,
                                                                    PppConnection::Callback callback) {
  // An empty service ID or a missing loop gives null just as createFails does; each link gets its
  // own copy of the script but the shared State.
  if (mScript.createFails || serviceID.empty() || !loop) {
    return nullptr;
  }
  return std::make_unique<ScriptedPppConnection>(mScript, mState, std::move(loop), std::move(callback));
}

ScriptedPppService::Record ScriptedPppService::record() const {
  std::lock_guard lock(mState->mutex);
  return mState->record;
}

}  // namespace zavro
