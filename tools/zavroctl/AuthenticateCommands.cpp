// zavroctl authenticate: one web login (and logout) through a real authenticator plug-in, for helpdesks and tests.
//
// Output, one line each, a space between key and value:
//   result N              the login's connection error code (0 logged in, 5 the network was already open)
//   accessProcedure X     when the gateway named one
//   locationID Y          when the gateway named one
//   logout N              with --logout after a login result of 0 or 5
// Exit status: 0 when the login result is 0 or 5, 1 otherwise, 2 for bad usage or a plug-in that cannot be
// loaded (the loader's reason on standard error).
#include <iostream>
#include <ostream>
#include <utility>

#include "Command.h"
#include "auth/PluginLoader.h"
#include "runtime/Environment.h"

namespace zavro::ctl {

namespace {

constexpr const char kUsage[] =
    "authenticate CODE --probe URL --user NAME (--password-stdin | --password PASSWORD) [--wired] [--logout]";

int runAuthenticate(CommandContext& ctx) {
  std::optional<std::string> code, probe, user, password;
  bool passwordFromStdin = false;
  bool wired = false;
  bool logout = false;
  for (size_t i = 0; i < ctx.args.size();) {
    const std::pair<const char*, std::optional<std::string>*> options[] = {
        {"--probe", &probe}, {"--user", &user}, {"--password", &password}};
    std::optional<Result<std::string>> v;
    for (const auto& [name, target] : options) {
      if ((v = optionValue(ctx.args, i, name))) {
        if (!*v) {
          return usageError(ctx.err, "authenticate: " + v->error().message);
        }
        *target = **v;
        break;
      }
    }
    if (v) {
      continue;
    }
    const std::string& arg = ctx.args[i++];
    if (arg == "--password-stdin") {
      passwordFromStdin = true;
    } else if (arg == "--wired") {
      wired = true;
    } else if (arg == "--logout") {
      logout = true;
    } else if (!arg.empty() && arg[0] != '-' && !code) {
      code = arg;
    } else {
      return usageError(ctx.err, std::string("usage: zavroctl ") + kUsage);
    }
  }
  if (!code || !probe || !user || passwordFromStdin == password.has_value()) {
    return usageError(ctx.err, std::string("usage: zavroctl ") + kUsage);
  }
  if (passwordFromStdin) {
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();  // a line written on another system
    }
    password = line;
  }

  PluginLoadResult loaded =
      loadAuthenticator(Environment::current()->pluginDir(), *code, AuthenticatorContext::configured());
  if (!loaded.loaded()) {
    ctx.err << "zavroctl: authenticate: " << loaded.path << ": " << loaded.reason << "\n";
    return kExitUsage;
  }
  AuthenticatorProtocol& authenticator = *loaded.authenticator;
  authenticator.setProbeURL(*probe);
  authenticator.setWireless(!wired);
  const std::int32_t result = authenticator.connectWithLogin(*user, *password);
  ctx.out << "result " << result << "\n";
  if (auto procedure = authenticator.accessProcedure()) {
    ctx.out << "accessProcedure " << *procedure << "\n";
  }
  if (auto location = authenticator.locationID()) {
    ctx.out << "locationID " << *location << "\n";
  }
  const bool loggedIn = result == kConnectionNoErr || result == kConnectionAuthenticatedErr;
  if (logout && loggedIn) {
    ctx.out << "logout " << authenticator.disconnect() << "\n";
  }
  ctx.out.flush();
  return loggedIn ? kExitOK : 1;
}

const CommandRegistrar registrar({
    {"authenticate",
     std::string(kUsage) +
         "\n      log in at a gateway with the plug-in PlugIns/Authenticator<CODE>.so (wireless unless --wired);"
         "\n      --password-stdin reads the first line of standard input; --password is only for scripts on a"
         "\n      single-user machine: other local users can read it in the process list",
     runAuthenticate},
});

}  // namespace

}  // namespace zavro::ctl
