// TestEnvironment.
#include "support/TestEnvironment.h"

#include <filesystem>

namespace zavro::test {

// mRoot is constructed before this body runs, so its mkdir calls below have a folder to create in.
TestEnvironment::TestEnvironment() : mEnv(Environment::fromProcess()) {
  mEnv.setInstallDir(mRoot.mkdir("install"))
      .setDataHome(mRoot.mkdir("data"))
      .setConfigHome(mRoot.mkdir("config"))
      .setHomeDir(mRoot.mkdir("home"))
      .setTempDir(mRoot.mkdir("tmp"))
      .setStateHome(mRoot.mkdir("state"))
      .setRuntimeDir(mRoot.mkdir("run"))
      .setLanguages({});  // English, whatever the machine's locale; a test that wants another sets it
  // The install folder is given a Configuration subfolder before apply(), so it exists once the
  // environment is live.
  mRoot.mkdir("install/Configuration");
  // Installed last, after every root folder exists and every setter has been applied.
  apply();
}

TestEnvironment::~TestEnvironment() {
  // Installs an environment read afresh from the process, replacing the test's roots for whatever
  // runs next.
  Environment::install(Environment::fromProcess());
}

void TestEnvironment::apply() {
  Environment::install(mEnv);
}

std::string TestEnvironment::writeConfig(const std::string& name, const std::string& bytes) const {
  // `name` may hold subfolders; their parents are created before writing.
  std::string path = configDir() + "/" + name;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  writeFile(path, bytes);
  return path;
}

std::vector<std::string> TestEnvironment::childEnvironment() const {
  // Only these roots reach the child; the install folder has no variable, and the language is
  // pinned to en.
  return {"XDG_DATA_HOME=" + mEnv.dataHome(),
          "XDG_CONFIG_HOME=" + mEnv.configHome(),
          "HOME=" + mEnv.homeDir(),
          "TMPDIR=" + mEnv.tempDir(),
          "XDG_STATE_HOME=" + mEnv.stateHome(),
          "XDG_RUNTIME_DIR=" + mEnv.runtimeDir(),
          "ZAVRO_LANGUAGE=en"};
}

void TestEnvironment::useDemoConfiguration() const {
  // overwrite_existing lets the demo files replace files a test already wrote with writeConfig.
  std::filesystem::copy(std::string(ZAVRO_SOURCE_DIR) + "/data/demo", configDir(),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

}  // namespace zavro::test
