// Runs the staged netconfig program with a given environment and standard input, and collects what it says.
#pragma once

#include <string>
#include <vector>

#include "support/RunTool.h"
#include "support/SimulatedNetconfig.h"

namespace zavro::test {

using NetconfigResult = ToolResult;

inline NetconfigResult runNetconfig(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                                    const std::string& input = "") {
  ToolOptions options;
  options.input = input;
  options.environment = environment;
  return runTool(netconfigProgram(), args, options);
}

}  // namespace zavro::test
