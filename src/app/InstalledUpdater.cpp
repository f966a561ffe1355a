// The update driver as the application runs it.
#include "app/InstalledUpdater.h"

#include "app/SystemServiceUpdate.h"
#include "engine/ZavroMacros.h"
#include "runtime/Environment.h"

namespace zavro {

// Each call makes a fresh context. Its macros field is a factory: the standard macro table is
// fetched only when the factory runs, and the returned function interpolates text with that table.
std::shared_ptr<const UpdateContext> installedUpdateContext() {
  auto context = std::make_shared<UpdateContext>();
  context->macros = [] {
    auto macros = ZavroMacros::standardMacros();
    return [macros](const std::string& text) { return macros->interpolate(text); };
  };
  return context;
}

std::shared_ptr<Updater> makeInstalledUpdater(std::shared_ptr<RunLoop> mainLoop, UpdaterStatusProtocol* window,
                                              std::shared_ptr<const UpdateContext> context) {
  Updater::Options options;
  options.mainLoop = std::move(mainLoop);
  options.statusReceiver = window;
  // A null context from the caller is replaced by the installed one.
  options.context = context ? std::move(context) : installedUpdateContext();
  return std::make_shared<Updater>(options);
}

std::shared_ptr<UpdateControl> makeWindowUpdater(std::shared_ptr<RunLoop> mainLoop, UpdaterStatusProtocol& window) {
  // When the user cannot write the install directory, updates go through the system service
  // instead, which reports to the same window.
  if (installationWritableByUser(Environment::current()->installDir())) {
    return makeInstalledUpdater(std::move(mainLoop), &window);
  }
  return std::make_shared<SystemServiceUpdate>(window);
}

}  // namespace zavro
