// The main window as the screenshot and accessibility tours drive it: netconfig in its recording mode and a
// simulated link for every kind of POP, so a tour changes nothing on the computer it runs on.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>

#include "app/MainWindow.h"
#include "engine/DummyConnection.h"
#include "platform/ScriptedReachability.h"
#include "runtime/Environment.h"

namespace zavro::test {

// Options for a tour's window on `loop`, over the staged tree at `stageDir`; `name` names the recording
// netconfig script in the temporary folder (its runs go to <script>.log beside it).
inline MainWindowController::Options tourWindowOptions(const std::shared_ptr<RunLoop>& loop,
                                                       const std::string& stageDir, const std::string& name) {
  const std::string netconfig = Environment::current()->tempDir() + "/" + name;
  {
    std::ofstream script(netconfig);
    script << "#!/bin/sh\nexec '" << stageDir << "/SharedSupport/netconfig' --simulate '" << netconfig
           << ".log' \"$@\"\n";
  }
  ::chmod(netconfig.c_str(), 0755);

  MainWindowController::Options options;
  options.controller.runLoop = loop;
  options.controller.netconfigPath = netconfig;
  auto dummy = [](const ConnectionSettings& s) -> std::shared_ptr<Connection> {
    return std::make_shared<DummyConnection>(s);
  };
  options.controller.kinds.dialup = dummy;
  options.controller.kinds.broadband = dummy;
  options.controller.kinds.other = dummy;
  options.controller.connectionSettings.reachability = std::make_shared<ScriptedReachability>();
  options.controller.dialupPause = 0.1;
  return options;
}

}  // namespace zavro::test
