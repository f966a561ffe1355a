// The update as zavroctl runs it: the updater with a printing status object, and the engine's hand-off after
// connecting.
#pragma once

#include <functional>
#include <memory>
#include <ostream>

#include "engine/ConnectController.h"
#include "runtime/RunLoop.h"
#include "update/ConsoleUpdateStatus.h"
#include "update/Updater.h"

namespace zavro::ctl {

// The update context of this installation, with the engine's standard macros for the version files.
std::shared_ptr<const UpdateContext> installationUpdateContext();

// Runs on `loop` (the main loop); prints to `out`. Also the connect controller's update after connecting.
class HeadlessUpdate final : public SelfUpdate {
 public:
  // `context` null: installationUpdateContext().
  HeadlessUpdate(std::ostream& out, std::shared_ptr<RunLoop> loop, ConsoleUpdateStatus::Options options,
                 std::shared_ptr<const UpdateContext> context = nullptr);

  // `done` runs on the loop once the run has ended; `sqm` (may be null) receives the run's SQM codes.
  void startUpdate(bool fullUpdate, const std::shared_ptr<SqmRecorder>& sqm,
                   std::function<void(bool success)> done) override;
  // Ctrl-C: the status object's Cancel, while a run started here has not ended.
  void cancel();

 private:
  bool mRunning = false;
  ConsoleUpdateStatus mStatus;
  std::unique_ptr<Updater> mUpdater;  // goes first: it stops and detaches its run from mStatus
};

}  // namespace zavro::ctl
