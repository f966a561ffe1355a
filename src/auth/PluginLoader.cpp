// dlopen-based plug-in loading: the version is checked first, the factory called last.
#include "auth/PluginLoader.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>

#include "auth/AuthenticatorPlugin.h"
#include "runtime/LogFile.h"

namespace zavro {

namespace {

constexpr const char kPrefix[] = "Authenticator";
constexpr const char kSuffix[] = ".so";

bool isSafeCode(const std::string& code) {
  return !code.empty() && code.find('/') == std::string::npos && code != "." && code != "..";
}

PluginLoadResult finish(PluginLoadResult result) {
  if (result.loaded()) {
    ConnectionLog::connectionLog()->stdLog("Loaded authenticator plug-in " + result.path);
  } else {
    ConnectionLog::connectionLog()->stdLog("Cannot load authenticator plug-in " + result.path + ": " + result.reason);
  }
  return result;
}

}  // namespace

const char* pluginLoadStatusName(PluginLoadStatus status) {
  switch (status) {
    case PluginLoadStatus::Loaded:
      return "loaded";
    case PluginLoadStatus::NoSuchFile:
      return "no such file";
    case PluginLoadStatus::NotAPlugin:
      return "not a plug-in";
    case PluginLoadStatus::WrongVersion:
      return "wrong API version";
    case PluginLoadStatus::FactoryFailed:
      return "factory failed";
  }
  return "unknown";
}

PluginLoadResult loadAuthenticator(const std::string& pluginDir, const std::string& code) {
  PluginLoadResult result;
  const std::string className = kPrefix + code;
  result.path = pluginDir + "/" + className + kSuffix;
  if (!isSafeCode(code)) {
    result.status = PluginLoadStatus::NoSuchFile;
    result.reason = "no such file (bad code '" + code + "')";
    return finish(std::move(result));
  }
  struct stat info {};
  if (::stat(result.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    result.status = PluginLoadStatus::NoSuchFile;
    result.reason = "no such file";
    return finish(std::move(result));
  }

  // RTLD_LOCAL: two plug-ins may carry helpers of the same name without meeting each other.
  void* handle = ::dlopen(result.path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = ::dlerror();
    result.status = PluginLoadStatus::NotAPlugin;
    result.reason = std::string("not a plug-in: ") + (text ? text : "cannot be loaded");
    return finish(std::move(result));
  }
  // The library handle is shared by every object that needs the code to stay mapped.
  std::shared_ptr<void> library(handle, [](void* h) { ::dlclose(h); });

  ::dlerror();
  const auto* version = static_cast<const std::uint32_t*>(::dlsym(handle, kAuthenticatorAPIVersionSymbol));
  if (version == nullptr) {
    result.status = PluginLoadStatus::NotAPlugin;
    result.reason = std::string("not a plug-in: no symbol ") + kAuthenticatorAPIVersionSymbol;
    return finish(std::move(result));
  }
  if (*version != kAuthenticatorAPIVersion) {
    result.status = PluginLoadStatus::WrongVersion;
    result.reason = "wrong API version " + std::to_string(*version) + " (this program uses " +
                    std::to_string(kAuthenticatorAPIVersion) + ")";
    return finish(std::move(result));
  }
  void* symbol = ::dlsym(handle, className.c_str());
  if (symbol == nullptr) {
    result.status = PluginLoadStatus::NotAPlugin;
    result.reason = "not a plug-in: no factory " + className;
    return finish(std::move(result));
  }
  auto factory = reinterpret_cast<AuthenticatorFactory>(symbol);
  AuthenticatorProtocol* made = factory();
  if (made == nullptr) {
    result.status = PluginLoadStatus::FactoryFailed;
    result.reason = "factory failed: " + className + " made no authenticator";
    return finish(std::move(result));
  }
  // The object is deleted before the library that holds its code is closed.
  result.authenticator =
      std::shared_ptr<AuthenticatorProtocol>(made, [library](AuthenticatorProtocol* a) { delete a; });
  result.status = PluginLoadStatus::Loaded;
  return finish(std::move(result));
}

std::vector<std::string> installedAuthenticatorCodes(const std::string& pluginDir) {
  std::vector<std::string> codes;
  DIR* dir = ::opendir(pluginDir.c_str());
  if (dir == nullptr) {
    return codes;
  }
  const std::string prefix = kPrefix;
  const std::string suffix = kSuffix;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    struct stat info {};
    // Only files: a folder of that name is not a plug-in, and discovery never descends.
    if (name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        ::stat((pluginDir + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      codes.push_back(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
    }
  }
  ::closedir(dir);
  std::sort(codes.begin(), codes.end());
  return codes;
}

}  // namespace zavro
