// netconfig's run, reached by its thin main and by the tests without starting a process.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zavro::netconfig {

// Carries out the command line (without the program name) and returns the exit status.
int runNetconfig(const std::vector<std::string>& args);

// The first line read from fd, without its line break; nullopt when the input ends before any byte or
// the line is longer than 4096 bytes. The password never travels on a command line, where every local
// user could read it.
std::optional<std::string> readPasswordLine(int fd);

// ZAVRO_NETCONFIG_STATUS: a status or a comma list of statuses, each 0-255; empty means none scripted.
std::optional<std::vector<int>> parseScriptedStatuses(const std::string& list);

// One line of the simulated run's record: the arguments escaped and joined by tabs, and a last field
// "\stdin-password" when a password line came on standard input.
std::string simulationRecord(const std::vector<std::string>& args, bool passwordReceived);

// The status of two steps together: a failure wins, then the first status that is not success.
int worse(int a, int b);

}  // namespace zavro::netconfig
