// Runs one of the built programs (or any program) as a child, feeding standard input and reading both output
// pipes together under a time limit, so a tool that fills its error pipe first never hangs a test.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "runtime/Process.h"

namespace zavro::test {

struct ToolResult {
  int status = -1;        // exit code, 128 + signal, or -1 when the program could not start
  std::string out;        // everything written to standard output
  std::string err;        // everything written to standard error
  bool timedOut = false;  // the time limit ran out and the child was killed
};

struct ToolOptions {
  std::string input;                     // written to standard input, which is then closed
  std::vector<std::string> environment;  // NAME=value entries added to this process's environment
  std::optional<std::string> workingDirectory;
  std::chrono::milliseconds timeout{60000};
};

ToolResult runTool(const std::string& program, const std::vector<std::string>& args, const ToolOptions& options = {});

// Options for a child a test talks to as it runs (Process::start): all three pipes, and `environment`
// (NAME=value entries) added to this process's environment.
Process::Options pipedChildOptions(std::vector<std::string> environment);

// Reads the child's standard output into `out` until it holds `line` as a whole line; false when the
// output ends first. Blocks: the child must be one that gets there or ends.
bool readStdoutUntil(Process& child, const std::string& line, std::string& out);

// The built programs, as the build placed them (the staged tree).
std::string zavroctlProgram();
std::string thruputProgram();
std::string netconfigProgram();
std::string updaterProgram();
std::string zavroSimProgram();
// A helper program built for the tests (tests/bin/<name>).
std::string testHelperProgram(const std::string& name);

}  // namespace zavro::test
