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

TEST(Environment, InstallationDirectoryIsParentOfExecutableFolder) {
  auto env = Environment::fromProcess();
  std::string exe = executablePath();
  ASSERT_FALSE(exe.empty());
  // The test binary sits in <build>/tests/bin, so the installation directory is <build>/tests.
  EXPECT_EQ(env.installDir() + "/bin/" + exe.substr(exe.find_last_of('/') + 1), exe);
  EXPECT_EQ(env.configDir(), env.installDir() + "/Configuration");
  EXPECT_EQ(env.pluginDir(), env.installDir() + "/PlugIns");
}

TEST(Environment, DerivedPaths) {
  Environment env = Environment::fromProcess();
  env.setDataHome("/d").setConfigHome("/c").setTempDir("/t").setInstallDir("/opt/z");
  EXPECT_EQ(env.supportDir(), "/d/Zavro/ZavroConnect");
  EXPECT_EQ(env.lockDir(), "/t/zavroconnect-" + std::to_string(::geteuid()));
  env.setRuntimeDir("/run/user/1000").setStateHome("/s");
  EXPECT_EQ(env.lockDir(), "/run/user/1000/zavroconnect");
  EXPECT_EQ(env.logDir(), "/s/Zavro/ZavroConnect");
  EXPECT_EQ(env.preferencesFile(), "/c/ZavroConnect/com.zavro.ZavroConnect.plist");
  EXPECT_EQ(env.sharedSupportDir(), "/opt/z/SharedSupport");
  env.setConfigDir("/etc/z");
  EXPECT_EQ(env.configDir(), "/etc/z");
}

TEST(Environment, RelativeXdgFoldersAreIgnored) {
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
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
  EXPECT_EQ(absolute.lockDir(), "/run/user/7/zavroconnect");
  for (const auto& s : saved) {
    s.set ? ::setenv(s.name, s.value.c_str(), 1) : ::unsetenv(s.name);
  }
}

TEST(Environment, InstallResetsProcessWideObjects) {
  static ProcessWide<std::string> thing(
      [] { return std::make_shared<std::string>(Environment::current()->dataHome()); });
  Environment a = Environment::fromProcess();
  a.setDataHome("/first");
  Environment::install(a);
  auto first = thing.get();
  EXPECT_EQ(*first, "/first");
  EXPECT_EQ(thing.get(), first);
  a.setDataHome("/second");
  Environment::install(a);
  EXPECT_EQ(*thing.get(), "/second");
  EXPECT_EQ(*first, "/first");  // holders keep what they had
  Environment::install(Environment::fromProcess());
}

}  // namespace
}  // namespace zavro
