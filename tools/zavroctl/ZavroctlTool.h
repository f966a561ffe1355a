// zavroctl's run, reached by its thin main and by the tests without starting a process.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace zavro::ctl {

// Carries out the command line (without the program name), writing what the command prints on out and
// its diagnostics on err; returns the exit status. Installs the Environment the global options describe.
int runZavroctl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace zavro::ctl
