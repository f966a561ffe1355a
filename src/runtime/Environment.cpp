// Environment: the process's roots and the process-wide installed copy.
#include "runtime/Environment.h"

#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include "runtime/Languages.h"
#include "runtime/ProcessWide.h"

namespace zavro {

namespace {

// An unset or empty variable both give the fallback, so HOME="" still falls back to the password
// database.
std::string envOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return (value != nullptr && *value != '\0') ? std::string(value) : fallback;
}

// XDG base directories are absolute paths; a relative one is invalid and ignored.
std::string xdgOr(const char* name, const std::string& fallback) {
  // An empty value also falls back, because its first character is the terminating NUL, not '/'.
  const char* value = std::getenv(name);
  return (value != nullptr && value[0] == '/') ? std::string(value) : fallback;
}

// Examples: "/usr/bin/prog" gives "/usr/bin", "/prog" gives "/", "prog" gives ".". Only the last
// slash counts, so "/a/b/" gives "/a/b".
std::string parentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  if (slash == 0) {
    return "/";
  }
  return path.substr(0, slash);
}

// Looks up the real user id's entry; "/" when there is no entry or no home field.
std::string homeFromPasswd() {
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return "/";
}

// Guards gEnvironment. Readers receive a shared_ptr copy, so a later install() never frees an
// Environment still in use.
std::mutex gEnvMutex;
std::shared_ptr<const Environment> gEnvironment;

}  // namespace

// Reads at most one byte less than the buffer so a NUL always fits. Returns empty on failure,
// which installationPathsFor treats as "no program path".
std::string executablePath() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) {
    return {};
  }
  buffer[n] = '\0';
  return buffer;
}

namespace {

// installDir is moved in last because `dir` is still needed to build the other four paths.
InstallationPaths treeAt(std::string dir) {
  InstallationPaths paths;
  paths.binDir = dir + "/bin";
  paths.helperDir = dir + "/SharedSupport";
  paths.pluginDir = dir + "/PlugIns";
  paths.resourcesDir = dir + "/Resources";
  paths.installDir = std::move(dir);
  return paths;
}

}  // namespace

InstallationPaths relocatableTreeAt(const std::string& dir) {
  return treeAt(dir);
}

// Fixed at compile time, so one build serves only one layout.
InstallationLayout builtLayout() {
#ifdef ZAVRO_LAYOUT_FHS
  return InstallationLayout::System;
#else
  return InstallationLayout::Relocatable;
#endif
}

// Relocatable: the grandparent of the program, e.g. "/opt/zc/bin/prog" gives "/opt/zc"; with no
// program path, ".".
InstallationPaths installationPathsFor(const std::string& executable, InstallationLayout layout) {
  if (layout == InstallationLayout::Relocatable) {
    return relocatableTreeAt(executable.empty() ? std::string(".") : parentOf(parentOf(executable)));
  }
  // <prefix>/bin/PROGRAM or <prefix>/libexec/zavroconnect/PROGRAM.
  const std::string folder = executable.empty() ? std::string("/usr/bin") : parentOf(executable);
  // "/usr/bin/prog" gives folder "/usr/bin" and prefix "/usr". "/usr/libexec/zavroconnect/helper"
  // gives "/usr/libexec", which the next step trims to "/usr".
  std::string prefix = parentOf(folder);
  if (prefix.ends_with("/libexec") && folder.ends_with("/libexec/zavroconnect")) {
    prefix = parentOf(prefix);
  }
  // A root prefix becomes empty so paths read "/bin" rather than "//bin", e.g. for "/bin/prog".
  if (prefix == "/") {
    prefix.clear();
  }
  InstallationPaths paths;
  paths.system = true;
  paths.binDir = prefix + "/bin";
  paths.helperDir = prefix + "/libexec/zavroconnect";
  // Adjacent string literals join at compile time, so ZAVRO_LIBDIR must expand to a string
  // literal.
  paths.pluginDir = prefix + "/" ZAVRO_LIBDIR "/zavroconnect/plugins";
  paths.resourcesDir = prefix + "/share/zavroconnect/Resources";
  paths.sharedConfigDir = prefix + "/share/zavroconnect/Configuration";
  // The distribution's prefix keeps its variable files in /var; any other prefix in its own var/.
  paths.installDir = (prefix == "/usr" ? std::string() : prefix) + "/var/lib/zavroconnect";
  return paths;
}

// HOME is read first because the three XDG defaults are built from it. mConfigDir stays empty, so
// configDir() uses the installation's Configuration/.
Environment Environment::fromProcess() {
  Environment env;
  env.mLayout = installationPathsFor(executablePath());
  env.mHomeDir = envOr("HOME", homeFromPasswd());
  env.mDataHome = xdgOr("XDG_DATA_HOME", env.mHomeDir + "/.local/share");
  env.mConfigHome = xdgOr("XDG_CONFIG_HOME", env.mHomeDir + "/.config");
  env.mStateHome = xdgOr("XDG_STATE_HOME", env.mHomeDir + "/.local/state");
  env.mRuntimeDir = xdgOr("XDG_RUNTIME_DIR", "");
  env.mTempDir = envOr("TMPDIR", "/tmp");
  // Trailing slashes go, but a lone "/" stays: "/tmp//" becomes "/tmp", so lockDir() joins with
  // exactly one slash.
  while (env.mTempDir.size() > 1 && env.mTempDir.back() == '/') {
    env.mTempDir.pop_back();
  }
  // The lambda adapts std::getenv to EnvironmentLookup.
  env.mLanguages = preferredLanguages([](const char* name) { return std::getenv(name); });
  return env;
}

// Built lazily on the first call, under the mutex, so concurrent first callers share one instance.
std::shared_ptr<const Environment> Environment::current() {
  std::lock_guard lock(gEnvMutex);
  if (!gEnvironment) {
    gEnvironment = std::make_shared<const Environment>(fromProcess());
  }
  return gEnvironment;
}

// The reset runs after the lock is released, because current() takes the same non-recursive mutex.
void Environment::install(Environment env) {
  {
    std::lock_guard lock(gEnvMutex);
    gEnvironment = std::make_shared<const Environment>(std::move(env));
  }
  resetProcessWideObjects();
}

std::string Environment::configDir() const {
  return mConfigDir.empty() ? mLayout.installDir + "/Configuration" : mConfigDir;
}

// An overridden folder gets no shipped fallback. A relocatable layout's sharedConfigDir is empty,
// so it gets none either.
std::string Environment::defaultConfigDir() const {
  return mConfigDir.empty() ? mLayout.sharedConfigDir : std::string();
}

// With runtime dir "/run/user/1000" this gives "/run/user/1000/zavroconnect"; without one,
// "/tmp/zavroconnect-1000" for effective uid 1000.
std::string Environment::lockDir() const {
  if (!mRuntimeDir.empty()) {
    return mRuntimeDir + "/zavroconnect";
  }
  return mTempDir + "/zavroconnect-" + std::to_string(geteuid());
}

// Setters store values as given, with no absolute-path check or slash trimming, and return *this
// for chaining.
Environment& Environment::setLanguages(std::vector<std::string> languages) {
  mLanguages = std::move(languages);
  return *this;
}
// Replaces the whole layout, so `system` becomes false and sharedConfigDir empty.
Environment& Environment::setInstallDir(std::string dir) {
  mLayout = treeAt(std::move(dir));
  return *this;
}
Environment& Environment::setInstallationPaths(InstallationPaths paths) {
  mLayout = std::move(paths);
  return *this;
}
Environment& Environment::setConfigDir(std::string dir) {
  mConfigDir = std::move(dir);
  return *this;
}
Environment& Environment::setDataHome(std::string dir) {
  mDataHome = std::move(dir);
  return *this;
}
Environment& Environment::setConfigHome(std::string dir) {
  mConfigHome = std::move(dir);
  return *this;
}
Environment& Environment::setHomeDir(std::string dir) {
  mHomeDir = std::move(dir);
  return *this;
}
Environment& Environment::setTempDir(std::string dir) {
  mTempDir = std::move(dir);
  return *this;
}
Environment& Environment::setStateHome(std::string dir) {
  mStateHome = std::move(dir);
  return *this;
}
Environment& Environment::setRuntimeDir(std::string dir) {
  mRuntimeDir = std::move(dir);
  return *this;
}

}  // namespace zavro
