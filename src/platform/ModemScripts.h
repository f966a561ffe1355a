// The folders that hold modem (chat) scripts and the script files found in them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zavro {

class Environment;

struct ModemScriptFile {
  std::string name;  // the file name, which is what the user picks
  std::string path;  // folder + "/" + name
};

class ModemScripts {
 public:
  // `folders` in the order they are searched (the user's first).
  explicit ModemScripts(std::vector<std::string> folders);

  // The user's folder, the application's own scripts, then the machine's folders:
  //   <dataHome>/ZavroConnect/Modem Scripts, <resources>/Modem Scripts,
  //   <root>/usr/local/share/ZavroConnect/Modem Scripts, <root>/usr/share/ZavroConnect/Modem Scripts,
  //   <root>/etc/chatscripts
  // with `root` "" on a live system. The application's folder comes before the machine's, so that a
  // script of the ppp package (which may dial a number of its own) never hides one of ours.
  static ModemScripts forEnvironment(const Environment& env, const std::string& root);
  // forEnvironment() of the installed Environment and systemFixtureRoot(); made again after a new
  // Environment is installed.
  static std::shared_ptr<const ModemScripts> shared();

  const std::vector<std::string>& folders() const { return mFolders; }

  // The visible plain files (symbolic links to files count; folders and names beginning with "." do
  // not) of every existing folder, folder by folder in search order, each folder's names sorted by
  // bytes. Folders that are missing or unreadable add nothing.
  std::vector<ModemScriptFile> files() const;
  // The file called exactly `name`, from the first folder that holds one; nullopt for "" or a name
  // that is not a plain file name.
  [[nodiscard]] std::optional<ModemScriptFile> find(const std::string& name) const;

 private:
  std::vector<std::string> mFolders;
};

}  // namespace zavro
