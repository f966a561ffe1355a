// zavroctl authenticate: one web login (and logout) through a real authenticator plug-in, for helpdesks and tests.
//
// Output, one line each, a space between key and value:
//   result N              the login's connection error code (0 logged in, 5 the network was already open)
//   accessProcedure X     when the gateway named one
//   locationID Y          when the gateway named one
//   interrupted           SIGINT or SIGTERM during the login: it is ended, the gateway's abort request sent
//                         (result 10 follows)
//   logout N              with --logout after a login result of 0 or 5
// Exit status: 0 when the login result is 0 or 5, 1 otherwise, 2 for bad usage or a plug-in that cannot be
// loaded (the loader's reason on standard error).
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <ostream>
#include <thread>
#include <utility>

#include "Command.h"
#include "auth/ConnectionErrors.h"
#include "auth/PluginLoader.h"
#include "runtime/Cancellation.h"
#include "runtime/Environment.h"
#include "runtime/EventRunLoop.h"

namespace zavro::ctl {

namespace {

// The gateway's abort request after an interrupted login is still sent, briefly.
constexpr std::chrono::milliseconds kAbortRequestLimit{2000};

// The login runs on a thread of its own while this thread's run loop watches SIGINT and SIGTERM (through a
// signalfd): a signal cancels the login at once, and the gateway's abort request follows.
std::int32_t loginUntilInterrupted(AuthenticatorProtocol& authenticator, const std::string& user,
                                   const std::string& password, Cancellation& cancel, std::ostream& out) {
  sigset_t signals;
  sigset_t previous;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocked before the login thread starts, so that it inherits the mask and the signal reaches the signalfd.
  pthread_sigmask(SIG_BLOCK, &signals, &previous);
  const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
  auto loop = EventRunLoop::create();
  std::int32_t result = kConnectionNoErr;
  bool interrupted = false;
  std::shared_ptr<Watch> watch;
  if (signalFd >= 0) {
    watch = loop->watchReadable(signalFd, [&] {
      signalfd_siginfo info{};
      while (::read(signalFd, &info, sizeof info) > 0) {
      }
      if (!interrupted) {
        interrupted = true;
        out << "interrupted" << std::endl;
        cancel.cancel();
      }
    });
  }
  std::thread login([&] {
    result = authenticator.connectWithLogin(user, password);
    loop->post([&] { loop->stop(); });
  });
  loop->run();
  login.join();  // it posted its end: it has returned
  if (watch) {
    watch->cancel();
  }
  if (signalFd >= 0) {
    ::close(signalFd);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (interrupted) {
    cancel.reset();
    authenticator.setRequestTimeLimit(kAbortRequestLimit);
    authenticator.abortTransaction();
    result = kConnectionAbortedErr;
  }
  return result;
}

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
          return optionError(ctx.err, "authenticate", "authenticate: " + v->error().message);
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
    } else if (arg.size() > 1 && arg[0] == '-') {
      return optionError(ctx.err, "authenticate", "authenticate: unknown option '" + arg + "'");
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
    password = readPasswordLine(std::cin);
  }

  auto cancel = Cancellation::create();
  PluginLoadResult loaded =
      loadAuthenticator(Environment::current()->pluginDir(), *code, AuthenticatorContext::configured(nullptr, cancel));
  if (!loaded.loaded()) {
    ctx.err << "zavroctl: authenticate: " << loaded.path << ": " << loaded.reason << "\n";
    return kExitUsage;
  }
  AuthenticatorProtocol& authenticator = *loaded.authenticator;
  authenticator.setProbeURL(*probe);
  authenticator.setWireless(!wired);
  std::int32_t result = loginUntilInterrupted(authenticator, *user, *password, *cancel, ctx.out);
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
