// Environment: roots from the process and overrides; installing resets process-wide objects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/Environment.h"
#include "runtime/ProcessWide.h"

namespace zavro {
namespace {

// The installation directory is one level above the executable's folder. The test checks this by
// rebuilding the executable path from installDir, "/bin/" and the file name.
TEST(Environment, InstallationDirectoryIsParentOfExecutableFolder) {
  auto env = Environment::fromProcess();
  std::string exe = executablePath();
  ASSERT_FALSE(exe.empty());
  // The test binary sits in <build>/tests/bin, so the installation directory is <build>/tests.
  EXPECT_EQ(env.installDir() + "/bin/" + exe.substr(exe.find_last_of('/') + 1), exe);
  // Without overrides, the configuration and plug-in folders sit directly under the installation
  // directory.
  EXPECT_EQ(env.configDir(), env.installDir() + "/Configuration");
  EXPECT_EQ(env.pluginDir(), env.installDir() + "/PlugIns");
}

TEST(Environment, DerivedPaths) {
  Environment env = Environment::fromProcess();
  // The setters return the environment, so they chain.
  env.setDataHome("/d").setConfigHome("/c").setTempDir("/t").setInstallDir("/opt/z");
  EXPECT_EQ(env.supportDir(), "/d/Zavro/ZavroConnect");
  // Without a runtime directory, the lock folder is in the temporary directory and carries the
  // effective user id, e.g. /t/zavroconnect-1000 for uid 1000. Once a runtime directory is set,
  // the lock folder moves there without the id.
  EXPECT_EQ(env.lockDir(), "/t/zavroconnect-" + std::to_string(::geteuid()));
  env.setRuntimeDir("/run/user/1000").setStateHome("/s");
  EXPECT_EQ(env.lockDir(), "/run/user/1000/zavroconnect");
  EXPECT_EQ(env.logDir(), "/s/Zavro/ZavroConnect");
  EXPECT_EQ(env.preferencesFile(), "/c/ZavroConnect/com.zavro.ZavroConnect.plist");
  EXPECT_EQ(env.sharedSupportDir(), "/opt/z/SharedSupport");
  // An explicit configuration folder replaces the one derived from the installation directory.
  env.setConfigDir("/etc/z");
  EXPECT_EQ(env.configDir(), "/etc/z");
}

// One table for both layouts: where each kind of file is for a program at a given path.
TEST(Environment, InstallationPathsOfBothLayouts) {
  struct Case {
    const char* executable;
    InstallationLayout layout;
    const char* installDir;
    const char* binDir;
    const char* helperDir;
    const char* pluginDir;
    const char* resourcesDir;
    const char* sharedConfigDir;
  };
  // ZAVRO_LIBDIR comes from the build, so the plug-in folders in the table are written with LIB
  // and expanded before comparing.
  const std::string lib = ZAVRO_LIBDIR;
  const Case cases[] = {
      {"/opt/zavroconnect/bin/zavroctl", InstallationLayout::Relocatable, "/opt/zavroconnect", "/opt/zavroconnect/bin",
       "/opt/zavroconnect/SharedSupport", "/opt/zavroconnect/PlugIns", "/opt/zavroconnect/Resources", ""},
      {"/home/u/zc/SharedSupport/updater", InstallationLayout::Relocatable, "/home/u/zc", "/home/u/zc/bin",
       "/home/u/zc/SharedSupport", "/home/u/zc/PlugIns", "/home/u/zc/Resources", ""},
      // The distribution's prefix: the files updates change under /var/lib, from a program or a helper.
      {"/usr/bin/ZavroConnect", InstallationLayout::System, "/var/lib/zavroconnect", "/usr/bin",
       "/usr/libexec/zavroconnect", "/usr/LIB/zavroconnect/plugins", "/usr/share/zavroconnect/Resources",
       "/usr/share/zavroconnect/Configuration"},
      {"/usr/libexec/zavroconnect/updater", InstallationLayout::System, "/var/lib/zavroconnect", "/usr/bin",
       "/usr/libexec/zavroconnect", "/usr/LIB/zavroconnect/plugins", "/usr/share/zavroconnect/Resources",
       "/usr/share/zavroconnect/Configuration"},
      // Any other prefix (cmake --install --prefix) keeps its variable files inside it.
      {"/srv/zc/libexec/zavroconnect/netconfig", InstallationLayout::System, "/srv/zc/var/lib/zavroconnect",
       "/srv/zc/bin", "/srv/zc/libexec/zavroconnect", "/srv/zc/LIB/zavroconnect/plugins",
       "/srv/zc/share/zavroconnect/Resources", "/srv/zc/share/zavroconnect/Configuration"},
  };
  auto expand = [&lib](std::string text) {
    if (auto at = text.find("/LIB/"); at != std::string::npos) {
      // at + 1 skips the leading slash and 3 is the length of LIB. With lib set to lib64,
      // "/usr/LIB/zavroconnect/plugins" becomes "/usr/lib64/zavroconnect/plugins"; only the first
      // occurrence is replaced.
      text.replace(at + 1, 3, lib);
    }
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.executable);
    // The paths are derived from the executable path and the layout alone, without touching the
    // file system.
    const InstallationPaths paths = installationPathsFor(c.executable, c.layout);
    EXPECT_EQ(paths.system, c.layout == InstallationLayout::System);
    EXPECT_EQ(paths.installDir, c.installDir);
    EXPECT_EQ(paths.binDir, c.binDir);
    EXPECT_EQ(paths.helperDir, c.helperDir);
    EXPECT_EQ(paths.pluginDir, expand(c.pluginDir));
    EXPECT_EQ(paths.resourcesDir, c.resourcesDir);
    // Only the system layout has a shared configuration folder; for the relocatable layout it is
    // empty.
    EXPECT_EQ(paths.sharedConfigDir, c.sharedConfigDir);
  }
  // In the system layout the configuration folder is the installation directory's, with the shipped
  // defaults behind it unless the folder was chosen explicitly.
  Environment env = Environment::fromProcess();
  // In the system layout, configDir follows the installation directory under /var/lib, while
  // defaultConfigDir points at the shipped folder under /usr/share.
  env.setInstallationPaths(installationPathsFor("/usr/bin/zavroctl", InstallationLayout::System));
  EXPECT_EQ(env.configDir(), "/var/lib/zavroconnect/Configuration");
  EXPECT_EQ(env.defaultConfigDir(), "/usr/share/zavroconnect/Configuration");
  EXPECT_TRUE(env.systemLayout());
  env.setConfigDir("/tmp/conf");
  // Choosing the folder explicitly drops the shipped defaults behind it.
  EXPECT_EQ(env.defaultConfigDir(), "");
  env.setInstallDir("/opt/z");
  // Setting an installation directory by hand leaves the system layout.
  EXPECT_FALSE(env.systemLayout());
}

// A relative XDG value is ignored. Data, config and state fall back to folders under HOME, while
// the runtime directory has no fallback and comes back empty.
TEST(Environment, RelativeXdgFoldersAreIgnored) {
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
  // Each variable's value and whether it was set are both saved, so one that was unset is unset
  // again afterwards rather than set to an empty value.
  std::vector<Saved> saved;
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
    const char* value = std::getenv(name);
    saved.push_back({name, value ? value : "", value != nullptr});
  }
  ::setenv("HOME", "/home/t", 1);
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
    ::setenv(name, "relative/dir", 1);
  }
  Environment relative = Environment::fromProcess();
  EXPECT_EQ(relative.dataHome(), "/home/t/.local/share");
  EXPECT_EQ(relative.configHome(), "/home/t/.config");
  EXPECT_EQ(relative.stateHome(), "/home/t/.local/state");
  EXPECT_EQ(relative.runtimeDir(), "");
  ::setenv("XDG_STATE_HOME", "/st", 1);
  ::setenv("XDG_RUNTIME_DIR", "/run/user/7", 1);
  Environment absolute = Environment::fromProcess();
  EXPECT_EQ(absolute.stateHome(), "/st");
  // An absolute runtime directory is taken, and the lock folder follows it.
  EXPECT_EQ(absolute.lockDir(), "/run/user/7/zavroconnect");
  // The variables are restored in the loop, not at the end of the test, so a failing EXPECT above
  // does not skip the restore.
  for (const auto& s : saved) {
    s.set ? ::setenv(s.name, s.value.c_str(), 1) : ::unsetenv(s.name);
  }
}

TEST(Environment, InstallResetsProcessWideObjects) {
  // ProcessWide builds its object once with the lambda and hands out the same shared pointer until
  // Environment::install resets it, after which the next get builds it again from the new
  // environment.
  static ProcessWide<std::string> thing(
      [] { return std::make_shared<std::string>(Environment::current()->dataHome()); });
  Environment a = Environment::fromProcess();
  a.setDataHome("/first");
  Environment::install(a);
  auto first = thing.get();
  EXPECT_EQ(*first, "/first");
  // A second get without a new install returns the cached object, not a rebuilt one.
  EXPECT_EQ(thing.get(), first);
  a.setDataHome("/second");
  Environment::install(a);
  EXPECT_EQ(*thing.get(), "/second");
  EXPECT_EQ(*first, "/first");  // holders keep what they had
  // The process environment is installed again so later tests do not see /second as the data home.
  Environment::install(Environment::fromProcess());
}

}  // namespace
}  // namespace zavro
