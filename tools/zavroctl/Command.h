// The command table of zavroctl: each command group registers its commands from its own file.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "runtime/Result.h"

namespace zavro::ctl {

// What the global options chose, already applied to the installed Environment.
struct GlobalOptions {
  std::string installDir;
  std::string configDir;
  // From --plugins, else the codes of the plug-ins installed in the plug-in folder.
  std::vector<std::string> pluginCodes;
};

struct CommandContext {
  const GlobalOptions& global;
  std::vector<std::string> args;  // after the command name
  std::ostream& out;
  std::ostream& err;
};

struct Command {
  std::string name;
  std::string usage;  // "pops [--access MASK] ...", shown by --help
  std::function<int(CommandContext&)> run;
  bool usesPhonebook = true;  // a warning on standard error when the configuration folder has none
};

// Adds a command; called from static registrars before main runs.
void registerCommand(Command command);
const std::vector<Command>& commands();

struct CommandRegistrar {
  explicit CommandRegistrar(std::vector<Command> group) {
    for (auto& command : group) {
      registerCommand(std::move(command));
    }
  }
};

// Exit statuses.
inline constexpr int kExitOK = 0;
inline constexpr int kExitUsage = 2;

// The word a "status ..." line gives for a connection status: idle, connecting, connected, disconnecting.
const char* connectionStatusName(std::int32_t status);

// The first line of `in` for --password-stdin, without its line end (a "\r" left by a file written on
// another system goes too).
std::string readPasswordLine(std::istream& in);

// Writes "zavroctl: <message>" as one line on err and returns kExitUsage.
int usageError(std::ostream& err, const std::string& message);
// For an option that is not known or lacks its value: "zavroctl: <message>", then a line pointing at the
// help of `command` (zavroctl's own when empty); returns kExitUsage.
int optionError(std::ostream& err, const std::string& command, const std::string& message);

// Reads the value of an option given as "--name VALUE" or "--name=VALUE" at args[i] (advancing i past
// the value). nullopt when args[i] is not that option; an InvalidInput error when it is and the value is
// missing.
std::optional<Result<std::string>> optionValue(const std::vector<std::string>& args, size_t& i,
                                               const std::string& name);

// "123" or "0x7b" (also "0X7B"); nullopt for anything else or a value above 32 bits.
std::optional<uint32_t> parseMask(const std::string& text);

}  // namespace zavro::ctl
