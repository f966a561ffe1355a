// zavroctl's run: the global options, then one command from the command table.
#include "ZavroctlTool.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <utility>

#include "Command.h"
#include "auth/PluginLoader.h"
#include "net/TransportDefaults.h"
#include "runtime/Environment.h"
#include "runtime/LogFile.h"

namespace zavro::ctl {
namespace {

void printUsage(std::ostream& out) {
  out << "usage: zavroctl [--install-dir DIR] [--config DIR] [--plugins CODES] COMMAND [ARGS]\n"
         "       zavroctl --version | --help | COMMAND --help\n"
         "  --install-dir DIR  installation directory (default: the one holding this program)\n"
         "  --config DIR       configuration folder (default: DIR/Configuration)\n"
         "  --plugins CODES    comma-separated plug-in codes (default: those installed in PlugIns/)\n"
         "commands:\n";
  for (const auto& command : commands()) {
    out << "  zavroctl " << command.usage << "\n";
  }
}

// Empty pieces are dropped, so "a,,b," gives {"a", "b"}.
std::vector<std::string> splitCodes(const std::string& text) {
  std::vector<std::string> codes;
  std::stringstream in(text);
  std::string code;
  while (std::getline(in, code, ',')) {
    if (!code.empty()) {
      codes.push_back(code);
    }
  }
  return codes;
}

}  // namespace

int runZavroctl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Environment env = Environment::fromProcess();
  std::optional<std::string> installDir, configDir, plugins;
  size_t i = 0;
  // The loop stops at the first argument that does not start with '-', or at a lone "-", which is
  // then taken as the command name.
  while (i < args.size() && args[i].size() > 1 && args[i][0] == '-') {
    if (args[i] == "--help" || args[i] == "-h") {
      printUsage(out);
      return kExitOK;
    }
    if (args[i] == "--version") {
      out << "zavroctl (ZavroConnect) " << ZAVRO_VERSION << "\n";
      return kExitOK;
    }
    // Each global option is paired with the variable its value goes into.
    const std::pair<const char*, std::optional<std::string>*> options[] = {
        {"--install-dir", &installDir}, {"--config", &configDir}, {"--plugins", &plugins}};
    std::optional<Result<std::string>> v;
    for (const auto& [name, target] : options) {
      // The loop never advances i itself, so getting past an option depends on optionValue moving
      // i.
      if ((v = optionValue(args, i, name))) {
        if (*v) {
          *target = **v;
        }
        break;
      }
    }
    // An empty v means that no option name matched, so the option is unknown. A v that holds an
    // error passes that error's message on.
    if (!v || !*v) {
      return optionError(err, "", !v ? "unknown option " + args[i] : v->error().message);
    }
  }
  if (i >= args.size()) {
    return usageError(err, "no command given (try --help)");
  }
  // Paths handed on (terminal scripts in netconfig arguments, for one) must not depend on the
  // folder a later program runs in.
  auto absolute = [](const std::string& dir) {
    std::error_code ec;
    auto path = std::filesystem::absolute(dir, ec);
    // If the path cannot be resolved, it is kept exactly as given. Run from /home/u/x, "../cfg"
    // becomes /home/u/cfg.
    return ec ? dir : path.lexically_normal().string();
  };
  if (installDir) {
    env.setInstallDir(absolute(*installDir));
  }
  if (configDir) {
    env.setConfigDir(absolute(*configDir));
    std::error_code ec;
    // A --config path that is missing or is a plain file stops the run, and the message tells
    // which of the two it is.
    if (!std::filesystem::is_directory(env.configDir(), ec)) {
      return usageError(err,
                        "--config: " + env.configDir() +
                            (std::filesystem::exists(env.configDir(), ec) ? " is not a folder" : " does not exist"));
    }
  }
  Environment::install(env);
  // A gateway or operator login server with a private CA: the usual OpenSSL variable names the bundle to
  // trust, as for thruput.
  if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle != nullptr && *bundle != '\0') {
    TransportDefaults defaults = TransportDefaults::current();
    defaults.caCertificatesFile = bundle;
    TransportDefaults::setCurrent(defaults);
  }

  GlobalOptions global;
  global.installDir = env.installDir();
  global.configDir = env.configDir();
  // An explicit --plugins always wins, even when it splits to no codes at all: --plugins "" gives
  // an empty list, not the installed plug-ins.
  global.pluginCodes = plugins ? splitCodes(*plugins) : installedAuthenticatorCodes(env.pluginDir());

  const std::string& name = args[i];
  for (const auto& command : commands()) {
    if (command.name == name) {
      // Every command answers --help with its own usage, whatever else its line holds.
      for (size_t k = i + 1; k < args.size(); ++k) {
        if (args[k] == "--help" || args[k] == "-h") {
          out << "usage: zavroctl " << command.usage << "\n";
          return kExitOK;
        }
      }
      if (command.usesPhonebook) {
        std::error_code ec;
        // The run only warns, and only when both books are missing; the command still runs.
        if (!std::filesystem::exists(ZavroConfiguration::pathToConfigFile("pbook.txt"), ec) &&
            !std::filesystem::exists(ZavroConfiguration::pathToConfigFile("cbook.txt"), ec)) {
          err << "zavroctl: warning: no phonebook (pbook.txt or cbook.txt) in " << env.configDir() << "\n";
        }
      }
      // The command receives only the arguments after its own name, so its args[0] is its first
      // argument.
      CommandContext context{global, std::vector<std::string>(args.begin() + static_cast<long>(i) + 1, args.end()), out,
                             err};
      return command.run(context);
    }
  }
  return usageError(err, "unknown command " + name + " (try --help)");
}

}  // namespace zavro::ctl
