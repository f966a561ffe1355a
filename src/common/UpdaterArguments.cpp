// The updater tool's flags as one table: their letter, meaning and field, read both ways.
#include "common/UpdaterArguments.h"

#include <array>
#include <charconv>
#include <limits>
#include <type_traits>
#include <variant>

namespace zavro {

namespace {

using Field = std::variant<std::string UpdaterArguments::*, std::optional<std::uint32_t> UpdaterArguments::*,
                           bool UpdaterArguments::*>;

struct Flag {
  char letter;
  Field field;
};

// In wire order: the application has always sent them so, and installed tools expect nothing else.
constexpr std::array<Flag, 13> kFlags{{
    {'s', &UpdaterArguments::source},
    {'d', &UpdaterArguments::destination},
    {'v', &UpdaterArguments::version},
    {'b', &UpdaterArguments::backup},
    {'g', &UpdaterArguments::gzipped},
    {'t', &UpdaterArguments::tarred},
    {'u', &UpdaterArguments::merge},
    {'e', &UpdaterArguments::encrypt},
    {'i', &UpdaterArguments::privileged},
    {'x', &UpdaterArguments::executable},
    {'k', &UpdaterArguments::clean},
    {'p', &UpdaterArguments::fixPermissions},
    {'z', &UpdaterArguments::skipHandshake},
}};

const Flag* flagNamed(const std::string& text) {
  if (text.size() != 2 || text[0] != '-') {
    return nullptr;
  }
  for (const Flag& flag : kFlags) {
    if (flag.letter == text[1]) {
      return &flag;
    }
  }
  return nullptr;
}

// Digits only: no sign, blank, or base prefix, and nothing beyond 32 bits.
std::optional<std::uint32_t> parseVersion(const std::string& text) {
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  if (text.empty() || text[0] < '0' || text[0] > '9') {
    return std::nullopt;
  }
  auto [stop, error] = std::from_chars(text.data(), end, value, 10);
  if (error != std::errc() || stop != end) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::vector<std::string> updaterArgv(const UpdaterArguments& arguments) {
  std::vector<std::string> argv;
  for (const Flag& flag : kFlags) {
    const std::string name{'-', flag.letter};
    std::visit(
        [&](auto member) {
          const auto& value = arguments.*member;
          using Value = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<Value, bool>) {
            if (value) {
              argv.push_back(name);
            }
          } else if constexpr (std::is_same_v<Value, std::string>) {
            // An empty path is as good as none: the tool reads both as "not given".
            if (!value.empty()) {
              argv.push_back(name);
              argv.push_back(value);
            }
          } else if (value) {
            argv.push_back(name);
            argv.push_back(std::to_string(*value));
          }
        },
        flag.field);
  }
  return argv;
}

ParsedUpdaterArguments parseUpdaterArguments(const std::vector<std::string>& argv) {
  ParsedUpdaterArguments parsed;
  std::array<bool, kFlags.size()> seen{};
  for (size_t i = 0; i < argv.size(); ++i) {
    const Flag* flag = flagNamed(argv[i]);
    if (flag == nullptr) {
      parsed.error = "unknown argument '" + argv[i] + "'";
      return parsed;
    }
    bool& wasSeen = seen[static_cast<size_t>(flag - kFlags.data())];
    if (wasSeen) {
      parsed.error = argv[i] + " given twice";
      return parsed;
    }
    wasSeen = true;
    if (std::holds_alternative<bool UpdaterArguments::*>(flag->field)) {
      parsed.arguments.*std::get<bool UpdaterArguments::*>(flag->field) = true;
      continue;
    }
    if (i + 1 == argv.size()) {
      parsed.error = argv[i] + " needs a value";
      return parsed;
    }
    const std::string& value = argv[++i];
    if (std::holds_alternative<std::string UpdaterArguments::*>(flag->field)) {
      parsed.arguments.*std::get<std::string UpdaterArguments::*>(flag->field) = value;
      continue;
    }
    auto version = parseVersion(value);
    if (!version) {
      parsed.error = "bad version '" + value + "'";
      return parsed;
    }
    parsed.arguments.*std::get<std::optional<std::uint32_t> UpdaterArguments::*>(flag->field) = version;
  }
  return parsed;
}

}  // namespace zavro
