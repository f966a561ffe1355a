// zavro-sim: a loopback world of hotspots, an update server and an SQM collector, for the demo and for tests.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "SimWorld.h"

namespace {

// Printed before kHelp for --help; the other exits through usage() instead.
constexpr const char kUsage[] =
    "usage: zavro-sim [--port N] [--user NAME] [--password PASSWORD] [--hotspot GI|WY|NX|IT|open]\n"
    "                 [--updates DIR] [--update-auth VALUE] [--sqm-file FILE] [--tls-cert FILE --tls-key FILE]\n"
    "                 [--it-session-timeout SECONDS] [--log FILE|-] [--lifetime SECONDS]\n"
    "       zavro-sim --help | --version\n";

// Appended to kUsage only for --help, so the whole text goes to standard output with exit status
// 0.
constexpr const char kHelp[] =
    "\n"
    "Serves a small world on 127.0.0.1 for the ZavroConnect demo and end-to-end tests, one port each:\n"
    "  probe     the open internet's probe page (point config.ini's ProbeURL at it); the gateway of the\n"
    "            hotspot the traveller is at intercepts it until the traveller logs in there.\n"
    "            /sim/join?hotspot=CODE moves the traveller (GI, WY, NX, IT, or open for no gateway);\n"
    "            /sim/state shows where they are and at which gateways they are logged in.\n"
    "  GI, WY, NX, IT  the hotspot gateways, each playing its login protocol for one traveller: the right\n"
    "            user and password log in, anything else is refused as that gateway refuses; logout (and\n"
    "            at IT a missing keep-alive for --it-session-timeout seconds, default 60) ends the session.\n"
    "            A login name matches with or without a routing prefix (\"ZVR/\" before the user).\n"
    "  WY-login  the WY operator's https login server (/roamer_login.adp); it runs only with --tls-cert\n"
    "            and --tls-key (PEM files; give the certificate to clients as their CA bundle).\n"
    "  updates   the files of --updates DIR: GET and HEAD (with the size), 404 for a missing file,\n"
    "            /moved/PATH answers 302 to /PATH; with --update-auth only requests carrying that\n"
    "            Authorization value are served (401 otherwise).\n"
    "  sqm       the SQM collector: every POST body is appended to --sqm-file (thruput -h SqmServer).\n"
    "\n"
    "Options:\n"
    "  --port N             ports N to N+7 in the order above (default: free ports)\n"
    "  --user, --password   the traveller's account (default traveller@example.net, demo-password)\n"
    "  --hotspot CODE       where the traveller is at the start (default GI)\n"
    "  --log FILE|-         one line per request (- for standard error)\n"
    "  --lifetime SECONDS   stop after this long (default: run until SIGTERM or SIGINT)\n"
    "\n"
    "Once every port listens it prints \"NAME VALUE\" lines (ProbeURL, Control, Gateway-<code>, WYLoginServer,\n"
    "NXLogoutURL, UpdateServer, SqmServer), then \"ready\". It stops on SIGTERM or SIGINT.\n"
    "Exit status: 0 after a stop, 1 when the world cannot start (a port in use, an unknown hotspot),\n"
    "2 for a command line it cannot use.\n";

// Every unusable command line ends here: the message goes to standard error and main returns the 2
// at once.
int usage(const std::string& message) {
  std::cerr << "zavro-sim: " << message << "\nTry 'zavro-sim --help' for more information.\n";
  return 2;
}

// Strict decimal parse into [low, high]. "12x" stops at 'x' so *end is not '\0'; an out-of-range
// value sets errno to ERANGE; and "" must be checked apart, since strtol then leaves end at the
// terminator and returns 0.
std::optional<long> number(const std::string& text, long low, long high) {
  char* end = nullptr;
  // strtol sets errno only on failure, so a value left from an earlier call would refuse a good
  // number.
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  using zavro::sim::SimOptions;
  SimOptions options;
  std::optional<long> lifetime;
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Each option takes the next argument as its value. --help and --version are checked first, so
  // they work even as the last argument, where the value check below would otherwise refuse them.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage << kHelp;
      return 0;
    }
    if (arg == "--version") {
      std::cout << "zavro-sim (ZavroConnect) " << ZAVRO_VERSION << "\n";
      return 0;
    }
    // A lone last argument: the message depends on whether it looks like an option.
    if (i + 1 >= args.size()) {
      return usage(arg.rfind("--", 0) == 0 ? "option " + arg + " needs a value" : "unexpected argument " + arg);
    }
    const std::string& value = args[++i];
    if (arg == "--port") {
      // The upper bound keeps every port of the world valid: with kPortCount 8 it is 65528, whose
      // last port is 65528 + 7 = 65535.
      auto port = number(value, 1, 65535 - zavro::sim::kPortCount + 1);
      if (!port) {
        return usage("--port: not a port: " + value);
      }
      options.basePort = static_cast<int>(*port);
    } else if (arg == "--user") {
      options.user = value;
    } else if (arg == "--password") {
      options.password = value;
    } else if (arg == "--hotspot") {
      options.network = value;
    } else if (arg == "--updates") {
      options.updatesDir = value;
    } else if (arg == "--update-auth") {
      options.updateAuthorization = value;
    } else if (arg == "--sqm-file") {
      options.sqmFile = value;
    } else if (arg == "--tls-cert") {
      options.tlsCertificate = value;
    } else if (arg == "--tls-key") {
      options.tlsKey = value;
    } else if (arg == "--it-session-timeout") {
      auto seconds = number(value, 1, 86400);
      if (!seconds) {
        return usage("--it-session-timeout: not a number of seconds: " + value);
      }
      options.itSessionTimeout = std::chrono::seconds(*seconds);
    } else if (arg == "--log") {
      options.logFile = value;
    } else if (arg == "--lifetime") {
      // At most seven days: 7 × 86400 = 604800 seconds.
      lifetime = number(value, 1, 7L * 86400);
      if (!lifetime) {
        return usage("--lifetime: not a number of seconds: " + value);
      }
    } else {
      return usage("unknown option " + arg);
    }
  }
  // One without the other is refused here, because start() builds the TLS server when either path
  // is set and would try it with an empty file.
  if (options.tlsCertificate.empty() != options.tlsKey.empty()) {
    return usage("--tls-cert and --tls-key go together");
  }

  // The signals are taken by sigtimedwait below; every server thread inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A write to a client that has hung up then fails with an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  zavro::sim::SimWorld world(options);
  // A failed start leaves nothing running, so exit status 1 needs no stop().
  if (auto started = world.start(); !started) {
    std::cerr << "zavro-sim: " << started.error().message << "\n";
    return 1;
  }
  for (const auto& [name, value] : world.addresses()) {
    std::cout << name << " " << value << "\n";
  }
  // std::endl flushes, so a parent reading a pipe sees the address lines and "ready" at once.
  std::cout << "ready" << std::endl;

  // Without --lifetime this is just now and is never read; the loop then waits in one-second
  // slices.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(lifetime.value_or(0));
  int received = 0;
  // sigtimedwait returns the signal number (above 0) or -1 on timeout or interruption, so only
  // SIGINT or SIGTERM leaves the loop here.
  while (received <= 0) {
    timespec wait{1, 0};
    if (lifetime) {
      const auto left = end - std::chrono::steady_clock::now();
      if (left <= std::chrono::seconds(0)) {
        break;
      }
      // The remaining time is split for timespec: 2.3 s left gives tv_sec 2 and tv_nsec 300000000.
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
      wait.tv_sec = seconds.count();
      wait.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count());
    }
    received = sigtimedwait(&stopSignals, nullptr, &wait);
  }
  world.stop();
  // received is above 0 only when a signal ended the wait; a lifetime that ran out prints a bare
  // "stopped".
  std::cout << "stopped" << (received > 0 ? std::string(" (") + strsignal(received) + ")" : std::string()) << std::endl;
  return 0;
}
