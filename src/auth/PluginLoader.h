// Finding and loading the authenticator plug-ins of the plug-in folder, with a typed result.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "auth/AuthenticatorProtocol.h"

namespace zavro {

enum class PluginLoadStatus {
  Loaded,         // the authenticator is ready
  NoSuchFile,     // no "Authenticator<CODE>.so" in the folder
  NotAPlugin,     // not a loadable shared object, or one without the version or the factory symbol
  WrongVersion,   // built against another plug-in API version
  FactoryFailed,  // the factory answered null
};

struct PluginLoadResult {
  PluginLoadStatus status = PluginLoadStatus::NoSuchFile;
  // Owns the plug-in: the shared object stays loaded until the last copy of this pointer is gone.
  std::shared_ptr<AuthenticatorProtocol> authenticator;
  std::string path;
  // One line saying what happened, for logs and for zavroctl's error output ("" when loaded).
  std::string reason;

  bool loaded() const { return status == PluginLoadStatus::Loaded; }
};

// "loaded", "no such file", "not a plug-in", "wrong API version", "factory failed".
const char* pluginLoadStatusName(PluginLoadStatus status);

// Loads `pluginDir`/Authenticator<code>.so and makes its authenticator. The API version is checked before
// the factory is looked up or called. Every outcome but Loaded is written to the connection log (a loaded
// plug-in too, in one line). A code that could leave the folder ("/", "..", empty) is NoSuchFile.
// Any thread; the plug-in stays loaded while its authenticator lives.
PluginLoadResult loadAuthenticator(const std::string& pluginDir, const std::string& code);

// The codes of the plug-ins in `pluginDir`: for every entry named "Authenticator" + code + ".so" with a
// non-empty code, the code; sorted, without descending into subfolders. A missing folder gives none.
std::vector<std::string> installedAuthenticatorCodes(const std::string& pluginDir);

}  // namespace zavro
