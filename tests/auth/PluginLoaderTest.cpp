// The plug-in loader with real modules: good, other versions, no version, no factory, null factory, not a shared
// object, cut short, and files or folders others may write or own.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "auth/AuthenticatorPlugin.h"
#include "auth/PluginLoader.h"
#include "runtime/LogFile.h"
#include "support/TestEnvironment.h"

namespace zavro::test {
namespace {

// The test module that loads; its bytes are also copied into folders with chosen modes.
const std::string kGoodPlugin = ZAVRO_TEST_PLUGIN_DIR "/AuthenticatorOK.so";

class PluginLoaderTest : public ::testing::Test {
 protected:
  // Loads with a context holding the fixture's recorder, which the loaded module's object can
  // record into.
  PluginLoadResult load(const std::string& dir, const std::string& code) {
    return loadAuthenticator(dir, code, AuthenticatorContext::configured(mSqm));
  }
  // A folder of its own holding `bytes` as AuthenticatorOK.so, with the given modes.
  std::string place(const std::string& name, const std::string& bytes, mode_t folderMode, mode_t fileMode) {
    const std::string dir = mFolder.mkdir(name);
    const std::string file = mFolder.write(name + "/AuthenticatorOK.so", bytes);
    EXPECT_EQ(::chmod(file.c_str(), fileMode), 0);
    // The folder mode is set last, after the file has been written into it, since modes such as
    // 0555 would refuse the write.
    EXPECT_EQ(::chmod(dir.c_str(), folderMode), 0);
    return dir;
  }

  TestEnvironment mEnvironment;
  TempDir mFolder;
  std::shared_ptr<SqmRecorder> mSqm = std::make_shared<SqmRecorder>();
};

TEST_F(PluginLoaderTest, EachKindOfPluginFileGivesItsTypedResult) {
  // A shell script and an empty file, both named like plug-ins, in the temporary folder.
  mFolder.write("AuthenticatorTX.so", "#!/bin/sh\necho this is not a shared object\n");
  mFolder.write("AuthenticatorEM.so", "");
  struct Row {
    std::string dir;
    std::string code;
    PluginLoadStatus status;
    std::string reason;  // a piece of the reason
  };
  // Suffix every wrong-version reason carries: the API version this program expects.
  const std::string ours = " (this program uses " + std::to_string(kAuthenticatorAPIVersion) + ")";
  // Reason pieces are matched as substrings. A code holding a path or nothing at all is refused as
  // "bad code", and GI in the temporary folder is not sought anywhere else.
  const Row rows[] = {
      {ZAVRO_TEST_PLUGIN_DIR, "OK", PluginLoadStatus::Loaded, ""},
      // A module built before the version note: its version symbol is read from the file.
      {ZAVRO_TEST_PLUGIN_DIR, "OV", PluginLoadStatus::WrongVersion, "wrong API version 1" + ours},
      {ZAVRO_TEST_PLUGIN_DIR, "NV", PluginLoadStatus::WrongVersion,
       "wrong API version " + std::to_string(kAuthenticatorAPIVersion + 1) + ours},
      {ZAVRO_TEST_PLUGIN_DIR, "VN", PluginLoadStatus::NotAPlugin, "no API version"},
      {ZAVRO_TEST_PLUGIN_DIR, "NF", PluginLoadStatus::NotAPlugin, "no factory AuthenticatorNF"},
      {ZAVRO_TEST_PLUGIN_DIR, "NL", PluginLoadStatus::FactoryFailed, "made no authenticator"},
      {ZAVRO_TEST_PLUGIN_DIR, "ZZ", PluginLoadStatus::NoSuchFile, "no such file"},
      {ZAVRO_TEST_PLUGIN_DIR, "../auth/OK", PluginLoadStatus::NoSuchFile, "bad code"},
      {ZAVRO_TEST_PLUGIN_DIR, "", PluginLoadStatus::NoSuchFile, "bad code"},
      {mFolder.path(), "TX", PluginLoadStatus::NotAPlugin, "not a plug-in"},
      {mFolder.path(), "EM", PluginLoadStatus::NotAPlugin, "not a plug-in"},
      // A GI code with no GI plug-in in this folder: the real one elsewhere is not picked up.
      {mFolder.path(), "GI", PluginLoadStatus::NoSuchFile, "no such file"},
  };
  // Removes the marker files the modules' static constructors write, so their presence afterwards
  // proves a constructor ran during this test.
  for (const char* code : {"OK", "OV", "NV", "VN"}) {
    std::remove((ZAVRO_TEST_PLUGIN_DIR "/ran-" + std::string(code)).c_str());
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    PluginLoadResult result = load(row.dir, row.code);
    EXPECT_EQ(result.status, row.status) << result.reason;
    // An empty piece is found at position 0, so the Loaded row passes this check.
    EXPECT_NE(result.reason.find(row.reason), std::string::npos) << result.reason;
    // An authenticator is returned exactly when the status is Loaded.
    EXPECT_EQ(result.authenticator != nullptr, row.status == PluginLoadStatus::Loaded);
  }

  // Only the module that was loaded ran its static constructors; those of other versions were never mapped.
  EXPECT_TRUE(fileExists(ZAVRO_TEST_PLUGIN_DIR "/ran-OK"));
  EXPECT_FALSE(fileExists(ZAVRO_TEST_PLUGIN_DIR "/ran-OV"));
  EXPECT_FALSE(fileExists(ZAVRO_TEST_PLUGIN_DIR "/ran-NV"));
  EXPECT_FALSE(fileExists(ZAVRO_TEST_PLUGIN_DIR "/ran-VN"));

  // Both the successful load and the version refusal are logged with the file's full path, after a
  // "] " that closes the line's prefix.
  const std::string log = ConnectionLog::connectionLog()->getLogContents().value_or("");
  EXPECT_NE(log.find("] Loaded authenticator plug-in " ZAVRO_TEST_PLUGIN_DIR "/AuthenticatorOK.so\n"),
            std::string::npos)
      << log;
  EXPECT_NE(
      log.find("] Cannot load authenticator plug-in " ZAVRO_TEST_PLUGIN_DIR "/AuthenticatorOV.so: wrong API version 1" +
               ours + "\n"),
      std::string::npos)
      << log;
}

TEST_F(PluginLoaderTest, TheLoadedAuthenticatorIsTheModulesObjectAndOutlivesItsLoadResult) {
  std::shared_ptr<AuthenticatorProtocol> authenticator;
  {
    PluginLoadResult result = load(ZAVRO_TEST_PLUGIN_DIR, "OK");
    ASSERT_TRUE(result.loaded()) << result.reason;
    // Copies the shared pointer out of the block so the object outlives its load result.
    authenticator = result.authenticator;
  }
  // The module's code is still mapped: calls reach it after the result has gone.
  authenticator->setWireless(true);
  // The test module answers OK.1 and a location built from the user and the wireless flag; the
  // user "refused" gets 4.
  EXPECT_EQ(authenticator->connectWithLogin("jo", "pw"), 0);
  EXPECT_EQ(authenticator->accessProcedure(), "OK.1");
  EXPECT_EQ(authenticator->locationID(), "loc-jo-wireless");
  EXPECT_EQ(authenticator->connectWithLogin("refused", "pw"), 4);
  // The host's context reached the module's object: its application name and its SQM recorder.
  EXPECT_EQ(authenticator->sessionID(), "ZavroConnect");
  EXPECT_EQ(mSqm->error(), 0);
  EXPECT_EQ(authenticator->connectWithLogin("recorded", "pw"), 4);
  EXPECT_EQ(mSqm->error(), 417);
  authenticator.reset();

  // Two loads are two objects.
  auto a = load(ZAVRO_TEST_PLUGIN_DIR, "OK").authenticator;
  auto b = load(ZAVRO_TEST_PLUGIN_DIR, "OK").authenticator;
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
}

TEST_F(PluginLoaderTest, FilesOthersMayWriteAndFilesCutShortAreRefusedBeforeTheyAreLoaded) {
  const std::string good = readFile(kGoodPlugin);
  // The good module must exceed 4096 bytes, so every cut copy is shorter than the whole file.
  ASSERT_GT(good.size(), 4096u);
  // The ELF magic is written as two literals because a hex escape would swallow the following "E"
  // as another hex digit. The string is then padded with 0xEE to 4096 bytes.
  std::string garbage =
      "\x7f"
      "ELF";
  garbage.resize(4096, '\xee');
  struct Row {
    std::string name;
    std::string bytes;
    mode_t folderMode;
    mode_t fileMode;
    PluginLoadStatus status;
    std::string reason;  // a piece of the reason
  };
  // A folder or file writable by group or others is refused even with the sticky bit (01777),
  // while read-only modes load. Truncated or garbage ELF files are refused as incomplete.
  const Row rows[] = {
      {"safe", good, 0755, 0644, PluginLoadStatus::Loaded, ""},
      {"read-only", good, 0555, 0444, PluginLoadStatus::Loaded, ""},
      {"file-0666", good, 0755, 0666, PluginLoadStatus::UnsafeFile,
       "the file is writable by group or others (mode 0666)"},
      {"file-0664", good, 0755, 0664, PluginLoadStatus::UnsafeFile, "the file is writable by group or others"},
      {"folder-0777", good, 0777, 0644, PluginLoadStatus::UnsafeFile,
       "the plug-in folder is writable by group or others (mode 0777)"},
      {"folder-1777", good, 01777, 0644, PluginLoadStatus::UnsafeFile,
       "the plug-in folder is writable by group or others (mode 1777)"},
      {"folder-0775", good, 0775, 0644, PluginLoadStatus::UnsafeFile, "the plug-in folder is writable"},
      {"cut-in-header", good.substr(0, 40), 0755, 0644, PluginLoadStatus::NotAPlugin, "not a complete"},
      {"cut-in-program-headers", good.substr(0, 200), 0755, 0644, PluginLoadStatus::NotAPlugin, "not a complete"},
      // Its version note is whole, but its code is not: never handed to the dynamic loader.
      {"cut-in-half", good.substr(0, good.size() / 2), 0755, 0644, PluginLoadStatus::NotAPlugin, "not a complete"},
      {"garbage-after-magic", garbage, 0755, 0644, PluginLoadStatus::NotAPlugin, "not a complete"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets a folder of its own, so its modes affect no other row.
    const std::string dir = place(row.name, row.bytes, row.folderMode, row.fileMode);
    PluginLoadResult result = load(dir, "OK");
    EXPECT_EQ(result.status, row.status) << result.reason;
    EXPECT_NE(result.reason.find(row.reason), std::string::npos) << result.reason;
    EXPECT_EQ(result.authenticator != nullptr, row.status == PluginLoadStatus::Loaded);
    ::chmod(dir.c_str(), 0755);  // so that the temporary folder can be removed
  }

  // A refusal for an unsafe file is logged as "unsafe file:" followed by the reason, including the
  // octal mode.
  const std::string log = ConnectionLog::connectionLog()->getLogContents().value_or("");
  EXPECT_NE(log.find("] Cannot load authenticator plug-in " + mFolder.path() +
                     "/file-0666/AuthenticatorOK.so: unsafe file: the file is writable by group or others (mode "
                     "0666)\n"),
            std::string::npos)
      << log;
}

TEST_F(PluginLoaderTest, AFileOrFolderOfAnotherUserIsRefused) {
  // chown to another user needs root, so the test is skipped otherwise, and also when there is no
  // "nobody" account.
  if (::geteuid() != 0) {
    GTEST_SKIP() << "giving a file to another user needs root";
  }
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) {
    GTEST_SKIP() << "no user 'nobody' on this machine";
  }
  const std::string good = readFile(kGoodPlugin);
  struct Row {
    std::string name;
    bool strangerFolder;
    bool strangerFile;
  };
  const Row rows[] = {{"stranger-file", false, true}, {"stranger-folder", true, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string dir = place(row.name, good, 0755, 0644);
    if (row.strangerFile) {
      // Only the file is given to nobody in this row; the folder stays with the current user.
      ASSERT_EQ(::chown((dir + "/AuthenticatorOK.so").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    if (row.strangerFolder) {
      ASSERT_EQ(::chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    PluginLoadResult result = load(dir, "OK");
    EXPECT_EQ(result.status, PluginLoadStatus::UnsafeFile) << result.reason;
    // The reason names the numeric user ID of the owner, whether the stranger owns the file or the
    // folder.
    EXPECT_NE(result.reason.find("belongs to user " + std::to_string(nobody->pw_uid)), std::string::npos)
        << result.reason;
  }
}

TEST_F(PluginLoaderTest, DiscoveryCollectsTheCodesOfPluginFilesOnly) {
  // Only "Authenticator", a non-empty code and ".so" as a regular file in the folder itself count.
  // Backups, other suffixes, lowercase names, the empty code, a directory and a file in a
  // subfolder are all left out.
  for (const char* name : {"AuthenticatorGI.so", "AuthenticatorXX.so", "AuthenticatorWY.so.bak", "Authenticator.so",
                           "Other.so", "authenticatorlc.so", "AuthenticatorXX.bundle"}) {
    mFolder.write(name, "x");
  }
  mFolder.mkdir("AuthenticatorDR.so");
  mFolder.write("Sub/AuthenticatorSB.so", "x");
  EXPECT_EQ(installedAuthenticatorCodes(mFolder.path()), (std::vector<std::string>{"GI", "XX"}));
  // A folder that does not exist gives an empty list.
  EXPECT_TRUE(installedAuthenticatorCodes(mFolder.file("missing")).empty());
}

}  // namespace
}  // namespace zavro::test
