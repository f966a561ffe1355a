// The roots every path of the system is built from: installation, configuration, per-user and temporary folders.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zavro {

// Where the installation whose program is `executable` keeps each kind of file. The one place that maps
// the installation onto the file system: a relocatable tree is the parent of the program's folder; the
// system layout (the build's with ZAVRO_LAYOUT=fhs) has its programs in <prefix>/bin, its helpers in
// <prefix>/libexec/zavroconnect, library and plug-ins in <prefix>/<libdir>/zavroconnect, resources and
// the shipped configuration in <prefix>/share/zavroconnect and the files updates change in
// /var/lib/zavroconnect (<prefix>/var/lib/zavroconnect for a prefix other than /usr).
struct InstallationPaths {
  bool system = false;
  std::string installDir;  // the installation directory: version records' destinations resolve here
  std::string binDir;
  std::string helperDir;
  std::string pluginDir;
  std::string resourcesDir;
  std::string sharedConfigDir;  // system layout only
};
enum class InstallationLayout { Relocatable, System };
// The layout this build installs (ZAVRO_LAYOUT).
InstallationLayout builtLayout();
InstallationPaths installationPathsFor(const std::string& executable, InstallationLayout layout = builtLayout());
InstallationPaths relocatableTreeAt(const std::string& dir);

// One process-wide Environment answers every "where is ..." question. Tools and tests build their own
// (from the process, then with roots overridden) and install it; installing one also resets every
// process-wide object so that logs, preferences and tables are made afresh from the new roots.
class Environment {
 public:
  // The roots of the running process: installation directory from /proc/self/exe, XDG folders and
  // TMPDIR from the process environment. An XDG variable holding a relative path is ignored, as the XDG
  // base directory rules require, and its default is used.
  static Environment fromProcess();

  // The installed environment; fromProcess() until something else is installed.
  static std::shared_ptr<const Environment> current();
  static void install(Environment env);

  // The installation directory: where version records' destinations are resolved and where the files
  // updates change live. In a relocatable tree, the parent of the folder that holds the running program
  // (bin/ or SharedSupport/); in the system layout, the state folder (/var/lib/zavroconnect).
  const std::string& installDir() const { return mLayout.installDir; }
  // Configuration/ inside the installation directory unless overridden.
  std::string configDir() const;
  // The shipped configuration that readers fall back on for a file the configuration folder lacks; empty
  // in a relocatable tree (its Configuration/ is the shipped one) and when the folder was overridden.
  std::string defaultConfigDir() const;
  const std::string& pluginDir() const { return mLayout.pluginDir; }
  const std::string& resourcesDir() const { return mLayout.resourcesDir; }
  // The helper programs (netconfig, updater).
  const std::string& sharedSupportDir() const { return mLayout.helperDir; }
  const std::string& binDir() const { return mLayout.binDir; }
  // True in the system layout, where programs, libraries, plug-ins and resources come with package
  // upgrades and updates change only the configuration folder.
  bool systemLayout() const { return mLayout.system; }

  // The user's application-support folder ($XDG_DATA_HOME, else ~/.local/share); the product support
  // folder is Zavro/ZavroConnect inside it.
  const std::string& dataHome() const { return mDataHome; }
  // $XDG_CONFIG_HOME, else ~/.config.
  const std::string& configHome() const { return mConfigHome; }
  // $XDG_STATE_HOME, else ~/.local/state: where the logs live.
  const std::string& stateHome() const { return mStateHome; }
  // $XDG_RUNTIME_DIR, or empty when the session has none.
  const std::string& runtimeDir() const { return mRuntimeDir; }
  const std::string& homeDir() const { return mHomeDir; }
  // $TMPDIR, else /tmp.
  const std::string& tempDir() const { return mTempDir; }

  std::string supportDir() const { return mDataHome + "/Zavro/ZavroConnect"; }
  // The logs (update.log, connection.log, thruput.log).
  std::string logDir() const { return mStateHome + "/Zavro/ZavroConnect"; }
  // The user's own lock folder: $XDG_RUNTIME_DIR/zavroconnect, else zavroconnect-<uid> in the temporary
  // folder. Never shared between users; see ensurePrivateFolder for how it is made and checked.
  std::string lockDir() const;
  // The user's languages, most wanted first with region fallbacks ("pt_BR", "pt"); empty: English.
  // From ZAVRO_LANGUAGE, LANGUAGE, LC_ALL / LC_MESSAGES / LANG (see runtime/Languages.h). The string
  // tables, the window's translations and the update machinery's language bit all read this one list.
  const std::vector<std::string>& languages() const { return mLanguages; }
  std::string preferencesFile() const { return mConfigHome + "/ZavroConnect/com.zavro.ZavroConnect.plist"; }

  // Makes `dir` a relocatable tree (bin/, PlugIns/, Resources/, SharedSupport/, Configuration/).
  Environment& setInstallDir(std::string dir);
  Environment& setInstallationPaths(InstallationPaths paths);
  Environment& setConfigDir(std::string dir);
  Environment& setDataHome(std::string dir);
  Environment& setConfigHome(std::string dir);
  Environment& setHomeDir(std::string dir);
  Environment& setTempDir(std::string dir);
  Environment& setStateHome(std::string dir);
  Environment& setRuntimeDir(std::string dir);
  Environment& setLanguages(std::vector<std::string> languages);

 private:
  InstallationPaths mLayout;
  std::string mConfigDir;  // empty: installDir/Configuration
  std::string mDataHome;
  std::string mConfigHome;
  std::string mStateHome;
  std::string mRuntimeDir;  // empty: none
  std::string mHomeDir;
  std::string mTempDir;
  std::vector<std::string> mLanguages;
};

// Directory of the running executable and the installation directory derived from it.
std::string executablePath();

}  // namespace zavro
