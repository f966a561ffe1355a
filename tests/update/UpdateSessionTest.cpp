// Update sessions with the real updater tool: phonebook deltas and their fallback, forcing, the config.ini
// look-ahead, the profile's precedence, skipped and failed files, the exact tool arguments, and what is
// recorded afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "UpdateSessionSupport.h"
#include "support/HttpTestServer.h"
#include "support/NetTestFixture.h"
#include "update/UpdateSession.h"

namespace zavro {
namespace {

using test::pbLine;

// The fixture gives each test a fresh installation, a run folder under its temporary root and a
// status object. Table-driven tests call reset themselves between rows.
class UpdateSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  // A clean installation, server and status (for each row of a table).
  void reset() {
    // The old installation is released before the new one is built, so two never exist at once.
    inst.reset();
    inst = std::make_unique<test::UpdateInstallation>();
    runDir = inst->temp.mkdir("run");
    // A cancel flag left set from an earlier row would make startUpdate fail, as
    // InvestigationFails shows.
    status.cancel = false;
    // This clears update state held at class level, such as what forcesFullPhonebook reports, so
    // one row's config.ini look-ahead cannot carry into the next.
    UpdateSession::clearUpdateState();
  }

  // The three phases as the driver runs them, with a status object.
  bool run(UpdateSession& session, const std::string& name, bool force, UpdateSession* overrideSession = nullptr) {
    // The base URL is the server's /srv folder, and overrideSession is passed through for the
    // profile test. The helper returns false at the first phase that fails.
    if (!session.startUpdate(name, server().url("/srv"), "", "", runDir, overrideSession, &status, force)) {
      return false;
    }
    // The sizing phase's result is not checked; only the download and finish phases decide the
    // outcome.
    session.getTotalDownloadFileSize(&status);
    if (!session.downloadUpdatedFiles(&status)) {
      return false;
    }
    return session.finishUpdate(&status);
  }

  // A local phonebook at version 12 with one POP, and the server's version 13 with one more, whole and as
  // the delta from 12.
  void phonebookAt12WithServer13(bool withDelta) {
    // As these tests use record fields: the file name, the attribute letters, the version, then
    // (field 6) the server subfolder and (field 7) the destination folder under the installation.
    // So pbook.txt is fetched from /srv/pb and installed as <install>/Configuration/pbook.txt.
    env().writeConfig("global.ver", "pbook.txt,p,12,0,0,pb,Configuration,0,0,0.0,0\n");
    env().writeConfig("pbook.txt", "#VER 12\n" + pbLine("USCA", "Oakland", "100101") + "\n");
    // The server keeps its version files under ver.macx, while the files themselves sit directly
    // under /srv or under the subfolder a record names.
    server().put("srv/ver.macx/global.ver", "pbook.txt,p,13,0,0,pb,Configuration,0,0,0.0,0\n");
    server().put("srv/pb/pbook.txt",
                 "#VER 13\n" + pbLine("USCA", "Oakland", "100101") + "\n" + pbLine("USWA", "Seattle", "100199") + "\n");
    if (withDelta) {
      // The delta is named after the local version it applies to (pbook.txt.12). Its single line
      // adds the Seattle POP with an "A," prefix.
      server().put("srv/pb/pbook.txt.12", "A," + pbLine("USWA", "Seattle", "100199") + "\n");
    }
  }

  // The installation's pieces under short names.
  test::TestEnvironment& env() { return inst->env; }
  test::FileTreeServer& server() { return inst->server; }
  const std::shared_ptr<UpdateContext>& context() { return inst->context; }
  std::string configDir() { return inst->configDir(); }

  std::unique_ptr<test::UpdateInstallation> inst;
  std::string runDir;
  test::RecordingStatus status;
};

// The temporary names are random: their templates stand in for them.
std::string withTemplates(std::string call) {
  // Each "Zavro_" is followed by six random characters, which are overwritten with XXXXXX. The
  // search then resumes 12 characters later, just past the whole name. For example,
  // "<tmp>/run/Zavro_a1b2c3" becomes "<tmp>/run/Zavro_XXXXXX".
  for (size_t at = call.find("Zavro_"); at != std::string::npos; at = call.find("Zavro_", at + 12)) {
    call.replace(at + 6, 6, "XXXXXX");
  }
  return call;
}

TEST_F(UpdateSessionTest, PhonebookDeltaOrWholeFile) {
  struct Row {
    const char* name;
    bool deltaOnServer;
    bool force;
    int localMajor;  // 0: as set up (12)
    std::vector<std::string> gets;
    std::string toolCall;
  };
  // Each row gives: whether the delta exists on the server, force, a local version override, the
  // GETs expected apart from the version file, and the single tool call. Across the rows, -u
  // appears only when the delta was used.
  const Row rows[] = {
      {"the delta from the local version",
       true,
       false,
       0,
       {"/srv/pb/pbook.txt.12"},
       "-s <tmp>/run/Zavro_XXXXXX -d <install>/Configuration/pbook.txt -v 13 -b -u"},
      // The download asks for the delta again (as sizing did) before it falls back.
      {"no delta on the server: the whole file",
       false,
       false,
       0,
       {"/srv/pb/pbook.txt.12", "/srv/pb/pbook.txt"},
       "-s <tmp>/run/Zavro_XXXXXX -d <install>/Configuration/pbook.txt -v 13 -b"},
      {"forced while the versions are equal: whole again",
       true,
       true,
       13,
       {"/srv/pb/pbook.txt"},
       "-s <tmp>/run/Zavro_XXXXXX -d <install>/Configuration/pbook.txt -v 13 -b"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    reset();
    phonebookAt12WithServer13(row.deltaOnServer);
    // The forced row sets the local record to 13. Even though a delta is on the server, forcing at
    // equal versions fetches the whole file.
    if (row.localMajor != 0) {
      env().writeConfig("global.ver", "pbook.txt,p,13,0,0,pb,Configuration,0,0,0.0,0\n");
    }
    // Only requests made after this point are collected, so the list holds this row's session
    // alone.
    size_t before = server().server().requestCount();
    UpdateSession session(context());
    ASSERT_TRUE(run(session, "global.ver", row.force));
    std::vector<std::string> gets;
    auto requests = server().server().requests();
    for (size_t i = before; i < requests.size(); ++i) {
      // The version file's own fetch is left out, so gets holds only the phonebook downloads.
      if (requests[i].method == "GET" && requests[i].path != "/srv/ver.macx/global.ver") {
        gets.push_back(requests[i].path);
      }
    }
    EXPECT_EQ(gets, row.gets);
    auto calls = inst->toolCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(withTemplates(calls[0]), row.toolCall);

    // Installed: version 13 with the added POP, on record, and the phonebook's date kept.
    std::string pbook = test::readFile(configDir() + "/pbook.txt");
    EXPECT_EQ(pbook.rfind("#VER 13\n", 0), 0u) << pbook;
    EXPECT_NE(pbook.find("100199"), std::string::npos) << pbook;
    EXPECT_EQ(test::readFile(configDir() + "/global.ver"), "pbook.txt,p,13,0,0,pb,Configuration,0,0,0.0,0\n");
    // A successful phonebook install also records the time of the last phonebook update in the
    // user preferences.
    EXPECT_TRUE(context()->userPrefs()->lastPhonebookUpdate().has_value());
    EXPECT_NE(inst->updateLog().find("\npbook.txt updated to version 13.0"), std::string::npos);
  }
}

TEST_F(UpdateSessionTest, DeltaThatFailsToDownloadFallsBackToTheWholeFile) {
  phonebookAt12WithServer13(true);
  // The delta route answers 500. The session is then driven by hand for the single record, so the
  // test can inspect its temporary copy.
  server().server().route("/srv/pb/pbook.txt.12", test::HttpTestResponse(500, "oops"));
  UpdateSession session(context());
  ASSERT_TRUE(session.startUpdate("global.ver", server().url("/srv"), "", "", runDir, nullptr, &status, false));
  VersionRecord& record = *session.serverVersionFile()->getRecordByName("pbook.txt");
  // Passing the record's current local version, 12, makes the session try the .12 delta first.
  // When that fails it falls back to the whole file.
  ASSERT_TRUE(session.downloadUpdatedFile(record, record.currentLocalVersion(), &status));
  struct stat st {};
  ASSERT_EQ(::lstat(record.getTempLocation().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);  // the downloaded copy is the user's alone
  // After the fallback the record's delta is 0, and the temporary copy holds the whole version 13
  // file. That is also why the last GET is the plain pbook.txt.
  EXPECT_EQ(record.getDelta(), 0);
  EXPECT_EQ(test::readFile(record.getTempLocation()).rfind("#VER 13\n", 0), 0u);
  EXPECT_EQ(server().requested("GET").back(), "/srv/pb/pbook.txt");
}

TEST_F(UpdateSessionTest, ANewPhonebookIdInConfigIniListedFirstFetchesThePhonebookWhole) {
  // The admin config.ini gives phonebook ID 1 and the served config.ini gives 2. Because
  // config.ini is listed before pbook.txt, the change is seen before the phonebook download is
  // chosen.
  inst->setAdmin("[Profile]\nPhonebookID=1\n");
  phonebookAt12WithServer13(true);
  env().writeConfig("global.ver",
                    "config.ini,e,1,0,0,,Configuration,0,0,0.0,0\npbook.txt,p,12,0,0,pb,Configuration,0,0,0.0,0\n");
  server().put("srv/ver.macx/global.ver",
               "config.ini,e,2,0,0,,Configuration,0,0,0.0,0\npbook.txt,p,13,0,0,pb,Configuration,0,0,0.0,0\n");
  server().put("srv/config.ini", "[Profile]\nPhonebookID=2\n");
  UpdateSession session(context());
  ASSERT_TRUE(run(session, "global.ver", false));

  EXPECT_TRUE(UpdateSession::forcesFullPhonebook());
  auto gets = server().requested("GET");
  EXPECT_EQ(std::vector<std::string>(gets.end() - 2, gets.end()),
            (std::vector<std::string>{"/srv/config.ini", "/srv/pb/pbook.txt"}));
  auto calls = inst->toolCalls();
  // There are three tool calls in order: the look-ahead into a temporary file, the real config.ini
  // install, and the phonebook install, which has no -u because it came whole.
  ASSERT_EQ(calls.size(), 3u);
  // The look-ahead unpacks (and here scrambles) into a second temporary file with the user's own rights
  // (-z); no -v, -b or -u.
  EXPECT_EQ(withTemplates(calls[0]), "-s <tmp>/run/Zavro_XXXXXX -d <tmp>/run/Zavro_XXXXXX -e -z");
  // -e here comes from config.ini's "e" attribute, just as the look-ahead call carries it.
  EXPECT_NE(calls[1].find("-d <install>/Configuration/config.ini -v 2 -b -e"), std::string::npos) << calls[1];
  EXPECT_NE(calls[2].find("-d <install>/Configuration/pbook.txt -v 13 -b"), std::string::npos) << calls[2];
  EXPECT_EQ(calls[2].find(" -u"), std::string::npos) << calls[2];
  EXPECT_EQ(test::readFile(configDir() + "/pbook.txt").rfind("#VER 13\n", 0), 0u);
}

TEST_F(UpdateSessionTest, TheSamePhonebookIdKeepsTheDelta) {
  // Both the admin and the served config.ini give ID 2. Nothing forces a whole phonebook, so the
  // last GET is the .12 delta.
  inst->setAdmin("[Profile]\nPhonebookID=2\n");
  phonebookAt12WithServer13(true);
  server().put("srv/ver.macx/global.ver",
               "config.ini,,2,0,0,,Configuration,0,0,0.0,0\npbook.txt,p,13,0,0,pb,Configuration,0,0,0.0,0\n");
  server().put("srv/config.ini", "[Profile]\nPhonebookID=2\n");
  UpdateSession session(context());
  ASSERT_TRUE(run(session, "global.ver", false));
  EXPECT_FALSE(UpdateSession::forcesFullPhonebook());
  EXPECT_EQ(server().requested("GET").back(), "/srv/pb/pbook.txt.12");
}

TEST_F(UpdateSessionTest, TheProfileSessionTakesPrecedenceForTheSameLocalFile) {
  // The profile's 12.ver serves config.ini from the "profile" subfolder. global.ver lists
  // CONFIG.INI in "configuration", which differs only in case. The lookup at the end finds that
  // record by the lower-case name.
  server().put("srv/ver.macx/12.ver", "config.ini,,5,0,0,profile,Configuration,0,0,0.0,0\n");
  server().put("srv/ver.macx/global.ver",
               "CONFIG.INI,,7,0,0,,configuration,0,0,0.0,0\nregion.txt,,1,0,0,,Configuration,0,0,0.0,0\n");
  server().put("srv/profile/config.ini", "[Profile]\nProfileID=12\n");
  server().put("srv/region.txt", "US,USCA,California\n");
  UpdateSession profile(context());
  ASSERT_TRUE(run(profile, "12.ver", false));
  UpdateSession global(context());
  // The profile session is passed as the override, so global's config.ini record is left alone and
  // the profile's copy (ProfileID=12) stays installed.
  ASSERT_TRUE(run(global, "global.ver", false, &profile));

  EXPECT_FALSE(global.serverVersionFile()->getRecordByName("config.ini")->needsUpdate());
  EXPECT_EQ(test::readFile(configDir() + "/config.ini"), "[Profile]\nProfileID=12\n");
  EXPECT_EQ(test::readFile(configDir() + "/region.txt"), "US,USCA,California\n");
  EXPECT_EQ(test::readFile(configDir() + "/12.ver"), "config.ini,,5,0,0,profile,Configuration,0,0,0.0,0\n");
  // global.ver ends up holding only region.txt: the record left to the profile session is not
  // written into it.
  EXPECT_EQ(test::readFile(configDir() + "/global.ver"), "region.txt,,1,0,0,,Configuration,0,0,0.0,0\n");
}

TEST_F(UpdateSessionTest, MissingFilesAreSkippedAndAFailedInstallKeepsTheOldVersion) {
  env().writeConfig("global.ver", "cbook.txt,p,3,0,0,,Configuration,0,0,0.0,0\n");
  env().writeConfig("cbook.txt", "old customer book\n");
  // There are four records. later.txt is missing from the server (404). cbook.txt's install is
  // failed by the wrapper. region.txt should succeed. escape.txt names ../.. as its folder, which
  // is outside the installation.
  server().put("srv/ver.macx/global.ver",
               "later.txt,,1,0,0,,Configuration,0,0,0.0,0\n"
               "cbook.txt,p,4,0,0,,Configuration,0,0,0.0,0\n"
               "region.txt,,1,0,0,,Configuration,0,0,0.0,0\n"
               "escape.txt,,1,0,0,,../..,0,0,0.0,0\n");
  server().put("srv/cbook.txt", "new customer book\n");
  server().put("srv/region.txt", "US,USCA,California\n");
  server().put("srv/escape.txt", "outside\n");
  // The wrapper matches on the destination argument, so only the call that installs cbook.txt
  // exits with status 6.
  inst->failToolCallsContaining("Configuration/cbook.txt", 6);
  // Run inside a connect request: the session records into the request's recorder.
  auto sqm = std::make_shared<SqmRecorder>();
  context()->sqm = sqm;
  UpdateSession session(context());
  // The session ends in failure, naming what was refused and what was not installed.
  EXPECT_FALSE(run(session, "global.ver", false));
  // Only two failures are listed, escape.txt and then cbook.txt. The 404 for later.txt is not
  // among them.
  EXPECT_EQ(session.installFailures(),
            (std::vector<std::string>{"escape.txt: destination '../../escape.txt' lies outside the installation",
                                      "Configuration/cbook.txt: the updater tool failed with status 6"}));

  // 404: reported on the console, not installed, the others go on.
  auto console = inst->console();
  EXPECT_NE(std::find(console.begin(), console.end(), "(Update) remote file later.txt not available"), console.end());
  EXPECT_FALSE(test::fileExists(configDir() + "/later.txt"));
  EXPECT_EQ(test::readFile(configDir() + "/region.txt"), "US,USCA,California\n");
  // The tool's failure: logged, SQM error 500, the old version kept on record (and the old file in place).
  EXPECT_NE(inst->updateLog().find("Error updating: " + configDir() + "/cbook.txt (6)"), std::string::npos)
      << inst->updateLog();
  EXPECT_EQ(sqm->error(), 500);
  EXPECT_EQ(test::readFile(configDir() + "/cbook.txt"), "old customer book\n");
  // The recorded version file keeps cbook.txt at 3 and adds region.txt at 1. Neither later.txt nor
  // escape.txt is recorded.
  EXPECT_EQ(test::readFile(configDir() + "/global.ver"),
            "cbook.txt,p,3,0,0,,Configuration,0,0,0.0,0\nregion.txt,,1,0,0,,Configuration,0,0,0.0,0\n");
  // A destination outside the installation is neither fetched nor installed.
  auto gets = server().requested("GET");
  EXPECT_EQ(std::find(gets.begin(), gets.end(), "/srv/escape.txt"), gets.end());
  EXPECT_FALSE(test::fileExists(inst->installDir() + "/../../escape.txt"));
  EXPECT_NE(inst->updateLog().find("destination '../../escape.txt' lies outside the installation"), std::string::npos);
}

// In the system layout programs, libraries, plug-ins and resources come with package upgrades: their records
// are passed over with a log line (not fetched, not a failure) while the configuration is updated.
TEST_F(UpdateSessionTest, TheSystemLayoutUpdatesTheConfigurationOnly) {
  // The paths are built for a system-layout program in /usr/bin, then redirected to the test
  // installation and its SharedSupport, so installs land where the test reads them.
  InstallationPaths paths = installationPathsFor("/usr/bin/zavroctl", InstallationLayout::System);
  paths.installDir = inst->installDir();
  paths.helperDir = inst->installDir() + "/SharedSupport";
  env().env().setInstallationPaths(paths);
  env().apply();
  env().writeConfig("global.ver", "region.txt,,1,0,0,,Configuration,0,0,0.0,0\n");
  // One record is in Configuration and three are under bin, PlugIns and Resources/Help. Each has a
  // file on the server, so only the session's own choice keeps the last three from being fetched.
  server().put("srv/ver.macx/global.ver",
               "region.txt,,2,0,0,,Configuration,0,0,0.0,0\n"
               "zavroctl,,2,0,0,,bin,0,0,0.0,0\n"
               "AuthenticatorGI.so,,2,0,0,,PlugIns,0,0,0.0,0\n"
               "Help.html,,2,0,0,,Resources/Help,0,0,0.0,0\n");
  for (const char* name : {"region.txt", "zavroctl", "AuthenticatorGI.so", "Help.html"}) {
    server().put(std::string("srv/") + name, "new\n");
  }
  UpdateSession session(context());
  // The run succeeds and installFailures is empty: records passed over for the system package do
  // not count as failures.
  EXPECT_TRUE(run(session, "global.ver", false));
  EXPECT_TRUE(session.installFailures().empty());
  EXPECT_EQ(test::readFile(configDir() + "/region.txt"), "new\n");
  auto gets = server().requested("GET");
  for (const char* name : {"/srv/zavroctl", "/srv/AuthenticatorGI.so", "/srv/Help.html"}) {
    EXPECT_EQ(std::find(gets.begin(), gets.end(), name), gets.end()) << name;
  }
  // None of the three destination folders was even created.
  for (const char* folder : {"/bin", "/PlugIns", "/Resources"}) {
    EXPECT_FALSE(test::fileExists(inst->installDir() + folder)) << folder;
  }
  EXPECT_NE(inst->updateLog().find("zavroctl: not installed: 'bin/zavroctl' is part of the system package"),
            std::string::npos)
      << inst->updateLog();
  EXPECT_NE(inst->updateLog().find(
                "AuthenticatorGI.so: not installed: 'PlugIns/AuthenticatorGI.so' is part of the system package"),
            std::string::npos);
}

// A run that must be signed (the system's) installs nothing without a trusted key; a record that names the
// trusted keys is refused before anything of it is fetched.
TEST_F(UpdateSessionTest, SignaturesRequiredWithoutAKeyInstallNothing) {
  // The local version file is empty, so config.ini is a new record.
  env().writeConfig("global.ver", "");
  server().put("srv/ver.macx/global.ver", "config.ini,,4,0,0,,Configuration,0,0,0.0,0\n");
  server().put("srv/config.ini", "x");
  // With signatures required and no trusted key file, the whole version file is refused. No tool
  // call runs and no config.ini.bak is left behind.
  context()->requireSignatures = true;
  auto sqm = std::make_shared<SqmRecorder>();
  context()->sqm = sqm;
  UpdateSession session(context());
  EXPECT_FALSE(run(session, "global.ver", false));
  EXPECT_TRUE(inst->toolCalls().empty());
  EXPECT_EQ(session.installFailures(), (std::vector<std::string>{"global.ver: no trusted update key is configured (" +
                                                                 context()->trustedKeysFile() + ")"}));
  EXPECT_FALSE(test::fileExists(configDir() + "/config.ini.bak"));

  // With signatures off, a record naming update-keys.pub is still refused by its name. Again no
  // tool call runs.
  context()->requireSignatures = false;
  server().put("srv/ver.macx/global.ver", "update-keys.pub,,4,0,0,,Configuration,0,0,0.0,0\n");
  server().put("srv/update-keys.pub", "untrusted comment: planted\n");
  UpdateSession planted(context());
  EXPECT_FALSE(run(planted, "global.ver", false));
  EXPECT_TRUE(inst->toolCalls().empty());
  EXPECT_EQ(
      planted.installFailures(),
      (std::vector<std::string>{"global.ver record 'update-keys.pub': the trusted update keys are never updated"}));
}

TEST_F(UpdateSessionTest, ADownloadBelowTheMinimumRateIsStoppedAndNamedAsTheFailure) {
  struct Row {
    const char* name;
    std::chrono::milliseconds dripInterval;  // 10 bytes each time, 2000 in all
    bool installed;
  };
  // The file is 2000 bytes sent 10 at a time. Every 200 ms that is 50 bytes a second (40 s in
  // all), below the 100 minimum. Every 10 ms it is 1000 bytes a second, above it.
  const Row rows[] = {
      {"a file dripping at 50 bytes a second", std::chrono::milliseconds(200), false},
      {"the same file at 1000 bytes a second", std::chrono::milliseconds(10), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    reset();
    // The minimum rate is 100 bytes a second, measured over a window of 1 second.
    inst->setAdmin("[Zavro]\nUpdateMinimumRate=100\nUpdateMinimumRateTime=1\n");
    // A separate local server, shadowing the fixture's accessor, lets region.txt be dripped.
    test::HttpTestServer server;
    server.route("/srv/ver.macx/global.ver",
                 test::HttpTestResponse::ok("region.txt,,1,0,0,,Configuration,0,0,0.0,0\n"));
    server.route("/srv/region.txt", test::HttpTestResponse::ok(std::string(2000, 'x')).drip(10, row.dripInterval));
    UpdateSession session(context());
    ASSERT_TRUE(session.startUpdate("global.ver", server.url("/srv"), "", "", runDir, nullptr, &status, false));
    test::Stopwatch watch;
    // Only the download phase runs here. Its result is the row's installed flag, so the slow row
    // fails inside downloadUpdatedFiles.
    EXPECT_EQ(session.downloadUpdatedFiles(&status), row.installed);
    const auto console = inst->console();
    if (row.installed) {
      EXPECT_TRUE(session.installFailures().empty());
      continue;
    }
    // Stopped after its first second or so, not after the 40 s the file would take.
    EXPECT_LT(watch.elapsed(), std::chrono::seconds(10));
    const std::string why =
        "less than 100 bytes a second over 1 s (UpdateMinimumRate, UpdateMinimumRateTime in "
        "config.ini)";
    // Each failure is written as the file name, "download stopped:", and the reason shared with
    // the console and the log.
    EXPECT_EQ(session.installFailures(), std::vector<std::string>{"region.txt: download stopped: " + why});
    EXPECT_NE(std::find(console.begin(), console.end(),
                        "(Update) download of " + server.url("/srv/region.txt") + " stopped: " + why),
              console.end());
    EXPECT_NE(
        std::find(console.begin(), console.end(), "(Update) download of file region.txt failed - aborting update"),
        console.end());
    EXPECT_NE(inst->updateLog().find("download stopped: " + why), std::string::npos);
  }
}

TEST_F(UpdateSessionTest, EveryAttributeBecomesItsToolOption) {
  // The wrapper answers instead of the tool here: the vectors are what matters.
  inst->failToolCallsContaining("-d", 0);
  env().writeConfig("global.ver", "pbook.txt,p,12,0,0,pb,Configuration,0,0,0.0,0\n");
  // config.ini has "ctexsid" and pbook.txt has "pctexsi". Both produce -g -t -e -i -x in that
  // order, and the phonebook also gets -u for its delta.
  server().put("srv/ver.macx/global.ver",
               "config.ini,ctexsid,4,0,0,,Configuration,0,0,0.0,0\n"
               "pbook.txt,pctexsi,13,0,0,pb,Configuration,0,0,0.0,0\n");
  server().put("srv/config.ini", "x");
  // A delta exists for local version 12, so the phonebook call is a delta install and carries -u.
  server().put("srv/pb/pbook.txt.12", "A,x");
  UpdateSession session(context());
  ASSERT_TRUE(run(session, "global.ver", false));
  auto calls = inst->toolCalls();
  ASSERT_EQ(calls.size(), 3u);
  // The look-ahead gives no bits and asks for no rights.
  EXPECT_EQ(withTemplates(calls[0]), "-s <tmp>/run/Zavro_XXXXXX -d <tmp>/run/Zavro_XXXXXX -g -t -e -z");
  EXPECT_EQ(withTemplates(calls[1]),
            "-s <tmp>/run/Zavro_XXXXXX -d <install>/Configuration/config.ini -v 4 -b -g -t -e -i -x");
  EXPECT_EQ(withTemplates(calls[2]),
            "-s <tmp>/run/Zavro_XXXXXX -d <install>/Configuration/pbook.txt -v 13 -b -g -t -u -e -i -x");
}

TEST_F(UpdateSessionTest, TheToolIsStartedThroughTheHandshake) {
  // This copies the context and points only the copy's tool path at the challenger helper, so the
  // fixture's context keeps the wrapped real tool.
  auto challenger = std::make_shared<UpdateContext>(*context());
  challenger->updaterToolPath = test::testHelperProgram("update_challenger");
  const std::string argsFile = inst->temp.file("args");
  // The challenger writes its remaining arguments into the first one's file, one per line, so "a
  // b" staying a single line shows no splitting. Status 0 means the session answered the
  // handshake.
  EXPECT_EQ(UpdateSession::runUpdaterToolWithArguments({argsFile, "-d", "a b", "-p"}, challenger), 0);
  EXPECT_EQ(test::readFile(argsFile), "-d\na b\n-p\n");
  // Without the answer the challenger refuses; a tool that cannot be started is -1.
  test::ToolResult unanswered = test::runTool(challenger->updaterToolPath, {argsFile}, {});
  EXPECT_EQ(unanswered.status, 7);
  challenger->updaterToolPath = inst->temp.file("no-such-tool");
  EXPECT_EQ(UpdateSession::runUpdaterToolWithArguments({"-p"}, challenger), -1);
}

TEST_F(UpdateSessionTest, ServedRecordsThatCouldReplaceSomethingElseAreRefusedBeforeAnythingIsFetched) {
  using namespace std::string_literals;
  struct Row {
    const char* name;
    std::string line;
    const char* problem;
  };
  // Each row puts one bad record before a good region.txt record. The bad one must be the single
  // failure, and nothing of it may be fetched.
  const std::vector<Row> rows = {
      // Cut at the NUL, the name would be the folder itself and the URL the server's folder listing.
      {"NUL file name", "\0,,1,0,0,,Configuration,0,0,0.0,0\n"s, "control character"},
      {"control character in the folder", "a.txt,,1,0,0,,Config\x01uration,0,0,0.0,0\n"s, "control character"},
      {"empty file name", ",,1,0,0,,Configuration,0,0,0.0,0\n"s, "empty file name"},
      // Too short to name a destination: it would have been installed over the installation folder.
      {"five fields", "index.html,,1,0,0\n"s, "no destination folder"},
      {"empty destination folder", "top.txt,,1,0,0,,,0,0,0.0,0\n"s, "no destination folder"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server().put("srv/ver.macx/global.ver", row.line + "region.txt,,1,0,0,,Configuration,0,0,0.0,0\n");
    server().put("srv/region.txt", "US,USCA,California\n");
    // The fixture is not reset inside this loop, so GETs are counted from this point on.
    const size_t before = server().requested("GET").size();
    ::unlink((configDir() + "/region.txt").c_str());
    ::unlink((configDir() + "/global.ver").c_str());
    // The previous row's region.txt and global.ver were removed, so each row installs region.txt
    // anew and the content check below is meaningful.
    UpdateSession session(context());
    EXPECT_FALSE(run(session, "global.ver", false));
    ASSERT_EQ(session.installFailures().size(), 1u);
    EXPECT_NE(session.installFailures()[0].find(row.problem), std::string::npos) << session.installFailures()[0];
    // Only the version file and the good record's file were fetched, and the good file went in.
    const auto gets = server().requested("GET");
    EXPECT_EQ(std::vector<std::string>(gets.begin() + static_cast<std::ptrdiff_t>(before), gets.end()),
              (std::vector<std::string>{"/srv/ver.macx/global.ver", "/srv/region.txt"}));
    EXPECT_EQ(test::readFile(configDir() + "/region.txt"), "US,USCA,California\n");
    struct stat st {};
    // The configuration folder itself must still be a directory after every row.
    ASSERT_EQ(::lstat(configDir().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
  }
}

TEST_F(UpdateSessionTest, AVersionFileWithTooManyRecordsIsRefusedWhole) {
  std::string lines;
  // The loop runs from 0 through kMaxRecords inclusive, which is one record over the limit. The
  // log names the limit as 10000.
  for (int i = 0; i <= VersionFile::kMaxRecords; ++i) {
    lines += "f" + std::to_string(i) + ",,1,0,0,,Configuration,0,0,0.0,0\n";
  }
  server().put("srv/ver.macx/global.ver", lines);
  UpdateSession session(context());
  // The refusal happens in startUpdate, before any record is considered.
  EXPECT_FALSE(session.startUpdate("global.ver", server().url("/srv"), "", "", runDir, nullptr, &status, false));
  EXPECT_NE(inst->updateLog().find("global.ver: more than 10000 records: refused"), std::string::npos);
}

TEST_F(UpdateSessionTest, ADeltaIsNotMergedIntoAPhonebookAlreadyAtItsVersion) {
  // An earlier run merged the delta but could not record it: the version file still says 12.
  phonebookAt12WithServer13(true);
  // The local phonebook already holds the version 13 content, while global.ver still says 12.
  const std::string merged =
      "#VER 13\n" + pbLine("USCA", "Oakland", "100101") + "\n" + pbLine("USWA", "Seattle", "100199") + "\n";
  env().writeConfig("pbook.txt", merged);
  // The first pass must not add the Seattle POP a second time. The second pass runs with 13
  // already on record.
  for (int pass = 0; pass < 2; ++pass) {
    UpdateSession session(context());
    EXPECT_TRUE(run(session, "global.ver", false)) << pass;
    EXPECT_EQ(test::readFile(configDir() + "/pbook.txt"), merged) << pass;
  }
  EXPECT_EQ(test::readFile(configDir() + "/global.ver"), "pbook.txt,p,13,0,0,pb,Configuration,0,0,0.0,0\n");
}

TEST_F(UpdateSessionTest, AVersionFileThisProcessCannotWriteGoesInThroughTheTool) {
  // A link in the version file's place: this process never writes through one, the tool replaces it.
  struct Row {
    const char* name;
    bool toolFails;
  };
  // Rows share the fixture. Each row rewrites the link, and failToolCallsContaining overwrites the
  // previous row's pattern.
  for (const Row& row : {Row{"the tool installs it", false}, Row{"the tool fails too", true}}) {
    SCOPED_TRACE(row.name);
    const std::string decoy = "region.txt,,1,0,0,,Configuration,0,0,0.0,0\n";
    env().writeConfig("decoy.ver", decoy);
    ::unlink((configDir() + "/global.ver").c_str());
    ASSERT_EQ(::symlink("decoy.ver", (configDir() + "/global.ver").c_str()), 0);
    server().put("srv/ver.macx/global.ver", "region.txt,,2,0,0,,Configuration,0,0,0.0,0\n");
    server().put("srv/region.txt", "US,USCA,California\n");
    // "never-matches" lets every call reach the real tool. The other pattern fails only the
    // install of the version file.
    inst->failToolCallsContaining(row.toolFails ? "Configuration/global.ver" : "never-matches", 6);
    UpdateSession session(context());
    EXPECT_EQ(run(session, "global.ver", false), !row.toolFails);
    // decoy.ver, the link's target, is unchanged in both rows, and region.txt is installed either
    // way.
    EXPECT_EQ(test::readFile(configDir() + "/decoy.ver"), decoy);
    EXPECT_EQ(test::readFile(configDir() + "/region.txt"), "US,USCA,California\n");
    if (row.toolFails) {
      EXPECT_EQ(session.installFailures(),
                (std::vector<std::string>{"global.ver: the version file could not be written"}));
    } else {
      EXPECT_TRUE(session.installFailures().empty());
      EXPECT_EQ(test::readFile(configDir() + "/global.ver"), "region.txt,,2,0,0,,Configuration,0,0,0.0,0\n");
      struct stat st {};
      ASSERT_EQ(::lstat((configDir() + "/global.ver").c_str(), &st), 0);
      // After the tool installs it, global.ver is a regular file with mode 0644 rather than the
      // link.
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0644u);
    }
  }
}

TEST_F(UpdateSessionTest, InvestigationFails) {
  UpdateSession session(context());
  // There is no missing.ver on the server, so the investigation fails.
  EXPECT_FALSE(session.startUpdate("missing.ver", server().url("/srv"), "", "", runDir, nullptr, &status, false));
  server().put("srv/ver.macx/global.ver", "a.txt,,1,0,0,,Configuration,0,0,0.0,0\n");
  // With cancel set, startUpdate fails even though global.ver is now on the server.
  status.cancel = true;
  EXPECT_FALSE(session.startUpdate("global.ver", server().url("/srv"), "", "", runDir, nullptr, &status, false));
  status.cancel = false;
  EXPECT_TRUE(session.startUpdate("global.ver", server().url("/srv"), "", "", runDir, nullptr, &status, false));
  EXPECT_TRUE(session.hasFilesToUpdate());
  std::string log = inst->updateLog();
  EXPECT_NE(log.find("\n(missing.ver: investigation phase)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\nmissing.ver: has files to update\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace zavro
