// Finding and loading the authenticator plug-ins of the plug-in folder, with a typed result.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "auth/AuthenticatorContext.h"
#include "auth/AuthenticatorProtocol.h"

namespace zavro {

enum class PluginLoadStatus {
  Loaded,         // the authenticator is ready
  NoSuchFile,     // no "Authenticator<CODE>.so" in the folder
  NotAPlugin,     // not a loadable shared object, or one without the version or the factory symbol
  UnsafeFile,     // the file or its folder may be written by others, or belongs to a stranger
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

// "loaded", "no such file", "not a plug-in", "unsafe file", "wrong API version", "factory failed".
const char* pluginLoadStatusName(PluginLoadStatus status);

// Loads `pluginDir`/Authenticator<code>.so and makes its authenticator with `context`. A code that could
// leave the folder ("/", "..", empty) is NoSuchFile.
//
// The file is opened once. Before any of its code runs, that descriptor is checked:
//  - UnsafeFile when the file or the folder is writable by group or others (a sticky 1777 folder too), or
//    is owned by anyone but root and the installation's owner. The installation's owner is the owner of
//    the running program's file (/proc/self/exe): whoever installed the program may install its plug-ins.
//  - the API version is read from the file: its ".note.zavro" ELF note or, in a module built before that
//    note existed, the value of its exported version symbol. NotAPlugin when it is no 64-bit ELF file of
//    this machine's byte order or carries neither; WrongVersion when it differs from this program's, so
//    a module of another version is never mapped and its static constructors never run.
// Then that same descriptor is loaded (through /proc/self/fd), so the file checked is the file loaded even
// when the name is replaced meanwhile; only then are the factory looked up and called.
//
// Every outcome is written to the connection log in one line. Any thread; the plug-in stays loaded while
// its authenticator lives.
PluginLoadResult loadAuthenticator(const std::string& pluginDir, const std::string& code,
                                   const AuthenticatorContext& context);

// The codes of the plug-ins in `pluginDir`: for every entry named "Authenticator" + code + ".so" with a
// non-empty code, the code; sorted, without descending into subfolders. A missing folder gives none.
std::vector<std::string> installedAuthenticatorCodes(const std::string& pluginDir);

}  // namespace zavro
