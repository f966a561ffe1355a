// Modem script folders and their listing.
#include "platform/ModemScripts.h"

#include <algorithm>
#include <filesystem>

#include "platform/SystemRoot.h"
#include "runtime/Environment.h"
#include "runtime/ProcessWide.h"

namespace zavro {

namespace fs = std::filesystem;

namespace {

// The process-wide instance, built lazily by ProcessWide from the current Environment and
// systemFixtureRoot() through forEnvironment().
ProcessWide<const ModemScripts> gShared([] {
  return std::make_shared<const ModemScripts>(
      ModemScripts::forEnvironment(*Environment::current(), systemFixtureRoot()));
});

// Appends one folder's script files to `out`. Names are gathered first and sorted, so `out` keeps
// the folder order while each folder's names are in byte order: "b", ".hidden", "A" and a
// subfolder "x" give "A" then "b". A missing or unreadable folder sets `ec` in the constructor and
// adds nothing; an error during iteration ends that folder's listing.
void listFolder(const std::string& folder, std::vector<ModemScriptFile>& out) {
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') {
      continue;
    }
    std::error_code statError;
    // A stat failure, such as a broken link, leaves is_regular_file false, so the entry is skipped
    // rather than reported.
    if (fs::is_regular_file(it->path(), statError)) {  // follows links
      names.push_back(std::move(name));
    }
  }
  std::sort(names.begin(), names.end());
  for (auto& name : names) {
    out.push_back({name, folder + "/" + name});
  }
}

}  // namespace

ModemScripts::ModemScripts(std::vector<std::string> folders) : mFolders(std::move(folders)) {}

ModemScripts ModemScripts::forEnvironment(const Environment& env, const std::string& root) {
  return ModemScripts({env.dataHome() + "/ZavroConnect/Modem Scripts", env.resourcesDir() + "/Modem Scripts",
                       root + "/usr/local/share/ZavroConnect/Modem Scripts",
                       root + "/usr/share/ZavroConnect/Modem Scripts", root + "/etc/chatscripts"});
}

std::shared_ptr<const ModemScripts> ModemScripts::shared() {
  return gShared.get();
}

std::vector<ModemScriptFile> ModemScripts::files() const {
  std::vector<ModemScriptFile> out;
  for (const auto& folder : mFolders) {
    listFolder(folder, out);
  }
  return out;
}

std::optional<ModemScriptFile> ModemScripts::find(const std::string& name) const {
  // Rejecting "/" keeps the lookup inside one folder, and a leading "." rules out hidden files and
  // "..", matching what files() lists.
  if (name.empty() || name[0] == '.' || name.find('/') != std::string::npos) {
    return std::nullopt;
  }
  // The first folder holding the name wins, so the user's folder hides a script of the same name
  // further down the search order.
  for (const auto& folder : mFolders) {
    std::string path = folder;
    path.append("/").append(name);
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {  // follows links, as the listing does
      return ModemScriptFile{name, std::move(path)};
    }
  }
  return std::nullopt;
}

}  // namespace zavro
