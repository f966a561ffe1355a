// The update driver as the application runs it: the installation's update context with the engine's
// standard macros, reporting to the main window on the main loop.
#pragma once

#include <memory>

#include "runtime/RunLoop.h"
#include "update/UpdateContext.h"
#include "update/Updater.h"

namespace zavro {

// Every default of UpdateContext, and the engine's standard macro table for the fields of version files.
std::shared_ptr<const UpdateContext> installedUpdateContext();

// An Updater whose messages reach `window` on `mainLoop`. The window must outlive it.
std::shared_ptr<Updater> makeInstalledUpdater(std::shared_ptr<RunLoop> mainLoop, UpdaterStatusProtocol* window,
                                              std::shared_ptr<const UpdateContext> context = nullptr);

// The window's updater: the installed updater where the user can write the installation, else the system's
// update service (never the set-ID updater tool).
std::shared_ptr<UpdateControl> makeWindowUpdater(std::shared_ptr<RunLoop> mainLoop, UpdaterStatusProtocol& window);

}  // namespace zavro
