// The plug-in loader with real modules: good, wrong version, no factory, null factory, not a shared object.
#include <gtest/gtest.h>

#include "auth/PluginLoader.h"
#include "runtime/LogFile.h"
#include "support/TestEnvironment.h"

namespace zavro::test {
namespace {

class PluginLoaderTest : public ::testing::Test {
 protected:
  TestEnvironment mEnvironment;
  TempDir mFolder;
};

TEST_F(PluginLoaderTest, EachKindOfPluginFileGivesItsTypedResult) {
  mFolder.write("AuthenticatorTX.so", "#!/bin/sh\necho this is not a shared object\n");
  mFolder.write("AuthenticatorEM.so", "");
  struct Row {
    std::string dir;
    std::string code;
    PluginLoadStatus status;
    std::string reason;  // a piece of the reason
  };
  const Row rows[] = {
      {ZAVRO_TEST_PLUGIN_DIR, "OK", PluginLoadStatus::Loaded, ""},
      {ZAVRO_TEST_PLUGIN_DIR, "OV", PluginLoadStatus::WrongVersion, "wrong API version 2"},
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
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    PluginLoadResult result = loadAuthenticator(row.dir, row.code);
    EXPECT_EQ(result.status, row.status) << result.reason;
    EXPECT_NE(result.reason.find(row.reason), std::string::npos) << result.reason;
    EXPECT_EQ(result.authenticator != nullptr, row.status == PluginLoadStatus::Loaded);
  }

  const std::string log = ConnectionLog::connectionLog()->getLogContents().value_or("");
  EXPECT_NE(log.find("] Loaded authenticator plug-in " ZAVRO_TEST_PLUGIN_DIR "/AuthenticatorOK.so\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("] Cannot load authenticator plug-in " ZAVRO_TEST_PLUGIN_DIR
                     "/AuthenticatorOV.so: wrong API version 2 (this program uses 1)\n"),
            std::string::npos)
      << log;
}

TEST_F(PluginLoaderTest, TheLoadedAuthenticatorIsTheModulesObjectAndOutlivesItsLoadResult) {
  std::shared_ptr<AuthenticatorProtocol> authenticator;
  {
    PluginLoadResult result = loadAuthenticator(ZAVRO_TEST_PLUGIN_DIR, "OK");
    ASSERT_TRUE(result.loaded()) << result.reason;
    authenticator = result.authenticator;
  }
  // The module's code is still mapped: calls reach it after the result has gone.
  authenticator->setWireless(true);
  EXPECT_EQ(authenticator->connectWithLogin("jo", "pw"), 0);
  EXPECT_EQ(authenticator->accessProcedure(), "OK.1");
  EXPECT_EQ(authenticator->locationID(), "loc-jo-wireless");
  EXPECT_EQ(authenticator->connectWithLogin("refused", "pw"), 4);
  authenticator.reset();

  // Two loads are two objects.
  auto a = loadAuthenticator(ZAVRO_TEST_PLUGIN_DIR, "OK").authenticator;
  auto b = loadAuthenticator(ZAVRO_TEST_PLUGIN_DIR, "OK").authenticator;
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
}

TEST_F(PluginLoaderTest, DiscoveryCollectsTheCodesOfPluginFilesOnly) {
  for (const char* name : {"AuthenticatorGI.so", "AuthenticatorXX.so", "AuthenticatorWY.so.bak", "Authenticator.so",
                           "Other.so", "authenticatorlc.so", "AuthenticatorXX.bundle"}) {
    mFolder.write(name, "x");
  }
  mFolder.mkdir("AuthenticatorDR.so");
  mFolder.write("Sub/AuthenticatorSB.so", "x");
  EXPECT_EQ(installedAuthenticatorCodes(mFolder.path()), (std::vector<std::string>{"GI", "XX"}));
  EXPECT_TRUE(installedAuthenticatorCodes(mFolder.file("missing")).empty());
}

}  // namespace
}  // namespace zavro::test
