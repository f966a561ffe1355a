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
constexpr std::array<Flag, 18> kFlags{{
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
    {'m', &UpdaterArguments::maxMegabytes},
    {'S', &UpdaterArguments::sourceSignature},
    {'V', &UpdaterArguments::versionFile},
    {'W', &UpdaterArguments::versionSignature},
    {'r', &UpdaterArguments::recordName},
}};

const Flag* flagWithLetter(char letter) {
  for (const Flag& flag : kFlags) {
    if (flag.letter == letter) {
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

// The short-option parser's rules, as administrators' scripts and older applications rely on them:
// flags may be grouped ("-zb"), a value may follow its flag in the same word ("-s/tmp/x"), "--" ends
// the flags, words that are not flags are passed over, and a flag given again overrides.
ParsedUpdaterArguments parseUpdaterArguments(const std::vector<std::string>& argv) {
  ParsedUpdaterArguments parsed;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& word = argv[i];
    if (word == "--") {
      break;
    }
    if (word.size() < 2 || word[0] != '-') {
      continue;
    }
    for (size_t at = 1; at < word.size(); ++at) {
      const Flag* flag = flagWithLetter(word[at]);
      if (flag == nullptr) {
        parsed.error = "unknown flag '-" + std::string(1, word[at]) + "'";
        return parsed;
      }
      if (std::holds_alternative<bool UpdaterArguments::*>(flag->field)) {
        parsed.arguments.*std::get<bool UpdaterArguments::*>(flag->field) = true;
        continue;
      }
      std::string value;
      if (at + 1 < word.size()) {
        value = word.substr(at + 1);
      } else if (i + 1 < argv.size()) {
        value = argv[++i];
      } else {
        parsed.error = "-" + std::string(1, flag->letter) + " needs a value";
        return parsed;
      }
      if (std::holds_alternative<std::string UpdaterArguments::*>(flag->field)) {
        parsed.arguments.*std::get<std::string UpdaterArguments::*>(flag->field) = value;
      } else {
        auto version = parseVersion(value);
        if (!version) {
          parsed.error = "bad version '" + value + "'";
          return parsed;
        }
        parsed.arguments.*std::get<std::optional<std::uint32_t> UpdaterArguments::*>(flag->field) = version;
      }
      break;  // the value took the rest of the word
    }
  }
  return parsed;
}

}  // namespace zavro
