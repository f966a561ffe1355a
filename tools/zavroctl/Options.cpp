// zavroctl's command table and option helpers.
#include <cstdint>
#include <istream>
#include <ostream>

#include "Command.h"

namespace zavro::ctl {

namespace {
std::vector<Command>& table() {
  // Allocated on first use and never freed, so registrars in other files can add to it before main
  // whatever the order of static initialization, and it outlives static destruction.
  static auto* commands = new std::vector<Command>;
  return *commands;
}
}  // namespace

void registerCommand(Command command) {
  table().push_back(std::move(command));
}

const std::vector<Command>& commands() {
  return table();
}

std::string readPasswordLine(std::istream& in) {
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return line;
}

int usageError(std::ostream& err, const std::string& message) {
  err << "zavroctl: " << message << "\n";
  return kExitUsage;
}

int optionError(std::ostream& err, const std::string& command, const std::string& message) {
  err << "zavroctl: " << message << "\n"
      << "Try 'zavroctl " << (command.empty() ? "" : command + " ") << "--help' for more information.\n";
  return kExitUsage;
}

std::optional<Result<std::string>> optionValue(const std::vector<std::string>& args, size_t& i,
                                               const std::string& name) {
  const std::string& arg = args[i];
  if (arg == name) {
    // A bare name as the last argument has no value: an error, with i left where it was.
    if (i + 1 >= args.size()) {
      return Result<std::string>(fail(ErrorKind::InvalidInput, "option " + name + " needs a value"));
    }
    i += 2;
    return Result<std::string>(args[i - 1]);
  }
  // Only "--name=..." matches here: a longer option that merely starts with the name, such as
  // "--accessx", has some other character at that position and yields nullopt, while "--access="
  // gives an empty value.
  if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 && arg[name.size()] == '=') {
    ++i;
    return Result<std::string>(arg.substr(name.size() + 1));
  }
  return std::nullopt;
}

std::optional<uint32_t> parseMask(const std::string& text) {
  if (text.empty()) {
    return std::nullopt;
  }
  int base = 10;
  size_t i = 0;
  // A bare "0x" has size 2, so it stays decimal and then fails on the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  }
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    // Checked after every digit, so the 64-bit sum never overflows: "0x100000000" fails on its
    // ninth hex digit, where value reaches 0x100000000.
    if (value > 0xFFFFFFFFULL) {
      return std::nullopt;
    }
  }
  return static_cast<uint32_t>(value);
}

}  // namespace zavro::ctl
