// thruput's run, reached by its thin main and by the tests without starting a process.
#pragma once

#include <string>
#include <vector>

#include "ThruputOptions.h"

namespace zavro {
class SqmRecord;
}

namespace zavro::thruput {

// Carries out the command line (without the program name) and returns the exit status.
int runThruput(const std::vector<std::string>& args);

// Applies every option to the record, "now" being the time the program started (seconds since the
// record's reference date). Returns the collection server picked from -h's values, or "" for none.
std::string applyOptions(const OptionMap& options, SqmRecord& record, double now);

}  // namespace zavro::thruput
