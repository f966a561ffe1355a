// Parsing of the thruput command line.
#include "ThruputOptions.h"

namespace zavro::thruput {

namespace {

// Strips at most one double quote from each end, each end on its own: "\"a\"" and "\"a" both give
// a, and a lone "\"" gives an empty string.
std::string unquote(std::string value) {
  if (!value.empty() && value.front() == '"') {
    value.erase(0, 1);
  }
  if (!value.empty() && value.back() == '"') {
    value.pop_back();
  }
  return value;
}

}  // namespace

// Groups arguments by option letter: "-x" starts letter x, and plain arguments after it add values
// until the next dash. Text glued to the letter, with or without "=", is its first value, so
// "-u=bob" and "-ubob" both give u with {bob}. Arguments before the first dash are dropped.
OptionMap parseOptions(const std::vector<std::string>& args) {
  OptionMap options;
  std::vector<std::string>* current = nullptr;
  for (const auto& arg : args) {
    if (!arg.empty() && arg[0] == '-') {
      char letter = arg.size() > 1 ? arg[1] : '\0';
      current = &options[letter];
      // Repeating a letter drops its earlier values, so the last occurrence wins; a bare "-" is
      // stored under '\0'.
      current->clear();
      std::string rest = arg.size() > 2 ? arg.substr(2) : std::string();
      if (!rest.empty() && rest[0] == '=') {
        rest.erase(0, 1);
      }
      if (!rest.empty()) {
        current->push_back(unquote(rest));
      }
    } else if (current != nullptr) {
      current->push_back(unquote(arg));
    }
  }
  return options;
}

// Exactly one of -b, -n and a -u carrying a user must be present: "-b -u" passes because a bare -u
// does not count, while "-b -n" fails.
bool isValid(const OptionMap& options) {
  int exclusive = 0;
  exclusive += options.contains('b') ? 1 : 0;
  exclusive += options.contains('n') ? 1 : 0;
  exclusive += options.contains('u') && !firstValue(options, 'u').empty() ? 1 : 0;
  return exclusive == 1;
}

// Empty when the letter is absent or was given no values.
std::string firstValue(const OptionMap& options, char letter) {
  auto it = options.find(letter);
  if (it == options.end() || it->second.empty()) {
    return {};
  }
  return it->second.front();
}

const std::string& usageText() {
  static const std::string text =
      "Usage: thruput [-b|-n|-h <URL> -e <error_code> -u <user> ...]\n"
      "\n"
      "where\n"
      "    -b records the dial start time\n"
      "    -n records modem negotiated time\n"
      "    -u records the stop time and user name\n"
      "    -c the user cancelled the operation\n"
      "    -h URL of the SQM servlet (could be multiple)\n"
      "    -e error code\n"
      "    -a access procedure\n"
      "    -f full username\n"
      "    -d the DUN entry name (N/A for Mac OS X)\n"
      "    -l location (\"country code,region code,city\")\n"
      "    -m modem phone\n"
      "    -p pop type\n"
      "    -o pop ID\n"
      "    -i profile ID\n"
      "    -s location ID\n"
      "    -t dial string\n"
      "    -v dialer version\n"
      "    -g dialer language\n"
      "    -r disconnect reason code\n"
      "\n"
      "Note: -b, -n, and -u are exclusive; -u must be followed by the user name\n"
      "\n"
      "Example:\n"
      "    thruput -b    or\n"
      "    thruput -n    or\n"
      "    thruput -h sqm.example.net:8080/servlet/SqmServlet -u\"traveller@example.net\"";
  return text;
}

}  // namespace zavro::thruput
