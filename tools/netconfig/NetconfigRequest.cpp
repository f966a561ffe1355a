// Argument parsing of netconfig: option/value pairs, each value checked for what it will be used as.
#include "NetconfigRequest.h"

#include <arpa/inet.h>

#include <cctype>
#include <climits>
#include <cstdlib>

#include "common/StringCase.h"

namespace zavro::netconfig {

namespace {

// Case is ignored, so "YES" and "True" count; empty or any other word gives nullopt, which the
// caller turns into an InvalidInput failure naming the option.
std::optional<bool> parseFlag(const std::string& value) {
  std::string v = strings::asciiLowercase(value);
  if (v == "yes" || v == "1" || v == "true") {
    return true;
  }
  if (v == "no" || v == "0" || v == "false") {
    return false;
  }
  return std::nullopt;
}

// Accepts only the numeric IPv4 or IPv6 text forms; 16 bytes holds either binary result, and a
// host name such as "dns.example" fails both.
bool isAddress(const std::string& text) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

// "http://proxy.example:8080/" -> "proxy.example:8080"; the port defaults to 80. Only host-name, address
// and port characters are accepted: the value ends up inside a proxy script.
std::optional<std::string> parseProxy(const std::string& value) {
  std::string rest = value;
  if (strings::asciiLowercase(rest.substr(0, 7)) == "http://") {
    rest = rest.substr(7);
  }
  while (!rest.empty() && rest.back() == '/') {
    rest.pop_back();
  }
  if (rest.empty()) {
    return std::nullopt;
  }
  // No slash, "@", space or quote passes, so a path or credentials in the URL make the whole value
  // invalid.
  for (unsigned char c : rest) {
    if (!std::isalnum(c) && c != '.' && c != '-' && c != '_' && c != ':' && c != '[' && c != ']') {
      return std::nullopt;
    }
  }
  bool bracketed = rest.front() == '[';
  auto closing = rest.find(']');
  // In the bracketed IPv6 form only a ':' right after ']' is a port ("[::1]" has none); otherwise
  // any colon counts, as in "host:8080".
  bool hasPort = bracketed ? (closing != std::string::npos && closing + 1 < rest.size() && rest[closing + 1] == ':')
                           : rest.find(':') != std::string::npos;
  if (bracketed && closing == std::string::npos) {
    return std::nullopt;
  }
  if (!hasPort) {
    // Giving every value a port lets the single check below cover both cases, e.g. "proxy" becomes
    // "proxy:80".
    rest += ":80";
  }
  // The last colon is used, so "[::1]:8080" yields port "8080".
  auto colon = rest.rfind(':');
  std::string port = rest.substr(colon + 1);
  // The port must be 1-5 digits between 1 and 65535, and something must stand before the colon:
  // "proxy:99999", "proxy:0", "proxy:" and ":8080" are all refused.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::atoi(port.c_str()) == 0 || std::atoi(port.c_str()) > 65535 || colon == 0) {
    return std::nullopt;
  }
  return rest;
}

std::optional<unsigned> parseUnsigned(const std::string& value) {
  // Nine digits at most keeps the value below 1,000,000,000, so strtoul cannot overflow an
  // unsigned; signs, spaces and empty text are refused.
  if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos || value.size() > 9) {
    return std::nullopt;
  }
  return static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
}

}  // namespace

const char* usageText() {
  return "usage: netconfig [-dhcp yes|no] [-proxy http://HOST[:PORT]] [-dns-address IP] [-alt-dns IP]\n"
         "                 -connection airport|ethernet|ppp\n"
         "                 [-airport-ssid SSID] [-airport-wep-key $KEY]\n"
         "                 [-ppp-device PORT] [-ppp-account NAME] [-ppp-password PASSWORD|-]\n"
         "                 [-ppp-modem-script PATH] [-ppp-term-script PATH] [-ppp-idle SECONDS]\n"
         "                 [-ppp-pulse 0|1] [-ppp-wait-to-dial yes|no] [-ppp-phone NUMBER]\n"
         "       netconfig [-restore-previous yes] [-delete-zavro yes]\n"
         "       netconfig --simulate FILE ARGUMENTS...\n"
         "A password given as \"-\" is read from the first line of standard input.\n"
         "Exit status: 0 done, 2 busy (the caller runs it again), 1 anything else, a command line it\n"
         "cannot use included (2 is kept for busy, so a bad option is never retried).\n";
}

Result<NetconfigRequest> parseArguments(const std::vector<std::string>& args) {
  NetconfigRequest request;
  // Options come strictly as name/value pairs; a repeated option overwrites the earlier value,
  // except name servers, which accumulate.
  for (size_t i = 0; i < args.size(); i += 2) {
    const std::string& name = args[i];
    // A lone "-" or a word without a dash where a name is due stops parsing at once.
    if (name.size() < 2 || name[0] != '-') {
      return fail(ErrorKind::InvalidInput, "unexpected argument '" + name + "' where an option was expected");
    }
    if (i + 1 >= args.size()) {
      return fail(ErrorKind::InvalidInput, "option '" + name + "' needs a value");
    }
    const std::string& value = args[i + 1];
    // The lambda sees the current name and value, so each yes/no option gets the same message
    // naming itself; callers forward its error unchanged.
    auto flag = [&](bool& target) -> Result<void> {
      auto parsed = parseFlag(value);
      if (!parsed) {
        return fail(ErrorKind::InvalidInput, "option '" + name + "' takes yes or no, not '" + value + "'");
      }
      target = *parsed;
      return {};
    };
    if (name == "-dhcp") {
      if (auto set = flag(request.dhcp); !set) {
        return set.error();
      }
    } else if (name == "-proxy") {
      auto proxy = parseProxy(value);
      if (!proxy) {
        return fail(ErrorKind::InvalidInput, "'" + value + "' is not an HTTP proxy address (http://HOST[:PORT])");
      }
      request.proxy = *proxy;
    } else if (name == "-dns-address" || name == "-alt-dns") {
      // A name server given as a host name cannot be used (resolving it would need the very name server
      // being configured): the others still are, so only this one is left out.
      if (!isAddress(value)) {
        request.warnings.push_back("the name server '" + value + "' of option '" + name +
                                   "' is not an IP address; it is left out");
      } else if (name == "-dns-address") {
        request.dnsServers.insert(request.dnsServers.begin(), value);
      } else {
        request.dnsServers.push_back(value);
      }
    } else if (name == "-connection") {
      std::string kind = strings::asciiLowercase(value);
      if (kind == "airport") {
        request.interface = Interface::Wireless;
      } else if (kind == "ethernet") {
        request.interface = Interface::Wired;
      } else if (kind == "ppp") {
        request.interface = Interface::Ppp;
      } else {
        return fail(ErrorKind::InvalidInput,
                    "option '-connection' takes airport, ethernet or ppp, not '" + value + "'");
      }
    } else if (name == "-airport-ssid") {
      request.ssid = value;
    } else if (name == "-airport-wep-key") {
      // Only one leading "$" is removed: "$abc" becomes "abc", "$$abc" becomes "$abc".
      request.wepKey = (!value.empty() && value[0] == '$') ? value.substr(1) : value;
    } else if (name == "-ppp-device") {
      request.pppDevice = value;
    } else if (name == "-ppp-account") {
      request.pppAccount = value;
    } else if (name == "-ppp-password") {
      // "-" clears any password set earlier so the line read from standard input fills it later; a
      // later literal password resets the flag.
      request.passwordFromStdin = value == "-";
      request.pppPassword = request.passwordFromStdin ? std::string() : value;
    } else if (name == "-ppp-modem-script") {
      request.pppModemScript = value;
    } else if (name == "-ppp-term-script") {
      request.pppTerminalScript = value;
    } else if (name == "-ppp-idle") {
      auto seconds = parseUnsigned(value);
      if (!seconds) {
        // Empty, signed, fractional or ten-digit values all land here.
        return fail(ErrorKind::InvalidInput, "option '-ppp-idle' takes a number of seconds, not '" + value + "'");
      }
      request.pppIdleSeconds = *seconds;
    } else if (name == "-ppp-pulse") {
      if (auto set = flag(request.pppPulse); !set) {
        return set.error();
      }
    } else if (name == "-ppp-wait-to-dial") {
      if (auto set = flag(request.pppWaitToDial); !set) {
        return set.error();
      }
    } else if (name == "-ppp-phone") {
      request.pppPhone = value;
    } else if (name == "-restore-previous") {
      if (auto set = flag(request.restorePrevious); !set) {
        return set.error();
      }
    } else if (name == "-delete-zavro") {
      if (auto set = flag(request.deleteZavro); !set) {
        return set.error();
      }
    } else {
      return fail(ErrorKind::InvalidInput, "unknown option '" + name + "'");
    }
  }
  // Settings without an interface ("-dhcp yes" alone, as for a POP that needs no switching) leave
  // the network as it is: nothing to do is success. No arguments at all is a usage error.
  if (args.empty()) {
    return fail(ErrorKind::InvalidInput, "nothing to do: give -connection, -restore-previous yes or -delete-zavro yes");
  }
  return request;
}

}  // namespace zavro::netconfig
