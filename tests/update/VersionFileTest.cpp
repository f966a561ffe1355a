// Version files and records: reading, writing back, lookups, the update rule, URLs, and the downloads
// against a loopback server (redirects, authorization, sizes, the size bound, stopping).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "UpdateTestSupport.h"
#include "engine/ZavroMacros.h"
#include "net/TransportDefaults.h"
#include "runtime/NotificationCenter.h"
#include "support/FileTreeServer.h"
#include "support/HttpTestServer.h"
#include "support/TestCertificateAuthority.h"
#include "support/TestEnvironment.h"
#include "update/VersionFile.h"

namespace zavro {
namespace {

using namespace std::chrono_literals;
using test::adminFrom;

// Builds a fresh UpdateContext whose admin preferences are read from the given config.ini text, so
// each test can set values such as FeatureSet without touching disk.
std::shared_ptr<UpdateContext> contextWith(const std::string& configIni = "") {
  auto context = std::make_shared<UpdateContext>();
  context->admin = adminFrom(configIni);
  return context;
}

// Parses text into a new VersionFile, using a fresh default context when none is passed. Records
// come from loadFromData, so no file or server is involved.
std::shared_ptr<VersionFile> fileFrom(const std::string& text, std::shared_ptr<const UpdateContext> context = nullptr) {
  auto file = std::make_shared<VersionFile>(context ? context : contextWith());
  file->loadFromData(text);
  return file;
}

// Each row is one line and the fields it should yield. The rows show the rules: fewer than four
// fields make no record, and four to ten fields keep only the name and attributes. Version and
// checksum are decimal, while the OS, language and feature masks are hex with an optional 0x
// ("1000" reads 0x1000). A number that stops parsing keeps its leading digits ("2b" reads 2), and
// one that does not parse at all reads 0. Values past 32 bits clamp to 0xffffffff.
TEST(VersionRecordTest, FieldsAsRead) {
  struct Row {
    const char* name;
    const char* line;
    bool isRecord;
    const char* fileName;
    const char* leaf;
    const char* attributes;
    uint32_t major, minor, checksum;
    const char* source;
    const char* destination;
    uint32_t os, lang, features;
  };
  const Row rows[] = {
      {"three fields are no record", "pbook.txt,p,12", false, "", "", "", 0, 0, 0, "", "", 0, 0, 0},
      {"four fields: name and attributes only", "pb/pbook.txt,p,12,3", true, "pb/pbook.txt", "pbook.txt", "p", 0, 0, 0,
       "", "", 0, 0, 0},
      {"ten fields: name and attributes only", "pbook.txt,pc,12,3,99,pb,Configuration,1000,1,0.0", true, "pbook.txt",
       "pbook.txt", "pc", 0, 0, 0, "", "", 0, 0, 0},
      {"eleven fields: all", "pb/pbook.txt,pc,12,10,4711,pb,Configuration,1000,1f,0.0,0x8", true, "pb/pbook.txt",
       "pbook.txt", "pc", 12, 10, 4711, "pb", "Configuration", 0x1000, 0x1f, 0x8},
      {"further fields ignored", "a.txt,,1,2,3,s,d,4,5,0.0,6,extra,more", true, "a.txt", "a.txt", "", 1, 2, 3, "s", "d",
       4, 5, 6},
      {"numbers that do not parse read as 0", "a.txt,x,one,2b,-5,,,zz,g1,0.0,", true, "a.txt", "a.txt", "x", 0, 2, 0,
       "", "", 0, 0, 0},
      {"numbers past 32 bits read as the largest", "a.txt,,99999999999,1,0,,,123456789,0,0.0,0", true, "a.txt", "a.txt",
       "", 0xffffffffu, 1, 0, "", "", 0xffffffffu, 0, 0},
      {"a quoted field keeps its comma", "\"dir,1/a.txt\",t,1,0,0,,,0,0,0.0,0", true, "dir,1/a.txt", "a.txt", "t", 1, 0,
       0, "", "", 0, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The leading '#' line must be skipped and must not count as a record.
    auto file = fileFrom(std::string("# a comment line\n") + row.line + "\n");
    // ASSERT ends the whole test on a wrong count, because reading record 0 below would otherwise
    // touch a record that does not exist.
    ASSERT_EQ(file->getRecordCount(), row.isRecord ? 1 : 0);
    if (!row.isRecord) {
      continue;
    }
    // The leaf is what follows the last '/', even inside a quoted name: "dir,1/a.txt" gives
    // "a.txt".
    const VersionRecord& r = *file->getRecordAtIndex(0);
    EXPECT_EQ(r.fileName(), row.fileName);
    EXPECT_EQ(r.fileLeafName(), row.leaf);
    EXPECT_EQ(r.attributes(), row.attributes);
    EXPECT_EQ(r.majorVersion(), row.major);
    EXPECT_EQ(r.minorVersion(), row.minor);
    EXPECT_EQ(r.checksum(), row.checksum);
    EXPECT_EQ(r.sourceDir(), row.source);
    EXPECT_EQ(r.destDir(), row.destination);
    EXPECT_EQ(r.targetOS(), row.os);
    EXPECT_EQ(r.targetLang(), row.lang);
    EXPECT_EQ(r.featureSet(), row.features);
  }
}

// Each row sets only the attributes column. The rows prove that p alone marks a phonebook, that
// "dr" sets exactly the dialer and restart flags, and that the full lowercase set turns on all
// eight flags.
TEST(VersionRecordTest, AttributeLetters) {
  struct Row {
    const char* attributes;
    bool gz, tar, pb, dialer, priv, exec, enc, restart;
  };
  const Row rows[] = {
      {"", false, false, false, false, false, false, false, false},
      {"ctpdsxer", true, true, true, true, true, true, true, true},
      {"CTPDSXER", false, false, false, false, false, false, false, false},  // letters are case-sensitive
      {"qzp", false, false, true, false, false, false, false, false},        // unknown letters have no effect
      {"dr", false, false, false, true, false, false, false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.attributes);
    // A complete eleven-field line, so the attribute letters are the only thing that varies.
    auto file = fileFrom(std::string("f,") + row.attributes + ",1,0,0,,,0,0,0.0,0\n");
    const VersionRecord& r = *file->getRecordAtIndex(0);
    EXPECT_EQ(r.isGzipped(), row.gz);
    EXPECT_EQ(r.isTarred(), row.tar);
    EXPECT_EQ(r.isPhonebook(), row.pb);
    EXPECT_EQ(r.isDialer(), row.dialer);
    EXPECT_EQ(r.isPrivileged(), row.priv);
    EXPECT_EQ(r.isExecutable(), row.exec);
    EXPECT_EQ(r.needsEncryption(), row.enc);
    EXPECT_EQ(r.requiresRestart(), row.restart);
  }
}

// Writing normalises every record to eleven fields. Hex masks are written lowercase without 0x
// ("1F" becomes "1f", "0x8" becomes "8"), and the tenth field is always written as "0.0" ("7.5" is
// lost). A four-field line is padded with zeros, and its version is dropped too, because only the
// name and attributes were read. Fields holding a comma are quoted.
TEST(VersionRecordTest, WrittenBackInTheFileFormat) {
  auto file = fileFrom(
      "pb/pbook.txt,pc,12,10,4711,pb,Configuration,1000,1F,7.5,0x8\n"
      "short.txt,d,1,2\n"
      "big.bin,,3000000000,4294967295,4000000000,,,ffffffff,0,0.0,0\n"
      "\"a,b.txt\",,1,0,0,\"src,dir\",,0,0,0.0,0\n");
  std::string data;
  file->writeToData(data);
  EXPECT_EQ(data,
            "pb/pbook.txt,pc,12,10,4711,pb,Configuration,1000,1f,0.0,8\n"
            "short.txt,d,0,0,0,,,0,0,0.0,0\n"
            "big.bin,,3000000000,4294967295,4000000000,,,ffffffff,0,0.0,0\n"
            "\"a,b.txt\",,1,0,0,\"src,dir\",,0,0,0.0,0\n");
  // What was written reads back the same.
  std::string again;
  // Parsing the written text and writing it again gives identical bytes, so the output format is
  // stable under a round trip.
  fileFrom(data)->writeToData(again);
  EXPECT_EQ(again, data);
}

// serverLocation joins the source folder and the full file name with exactly one '/', whether or
// not the folder already ends in one. Only a phonebook with a nonzero delta gets ".<delta>"
// appended (delta 12 gives "pb/pbook.txt.12"); the executable row ignores its delta of 5.
// localLocation joins the destination folder with the leaf only. It counts as unsafe when absolute
// or when any component is "..", even a ".." that comes from the leaf. A name merely containing
// "..", such as "a..b", stays safe.
TEST(VersionRecordTest, Locations) {
  struct Row {
    const char* line;
    int32_t delta;
    const char* server;
    const char* local;
    bool safe;
  };
  const Row rows[] = {
      {"pbook.txt,p,13,0,0,pb,Configuration,0,0,0.0,0", 0, "pb/pbook.txt", "Configuration/pbook.txt", true},
      {"pbook.txt,p,13,0,0,pb/,Configuration/,0,0,0.0,0", 12, "pb/pbook.txt.12", "Configuration/pbook.txt", true},
      {"data/pbook.txt,p,13,0,0,,,0,0,0.0,0", 12, "data/pbook.txt.12", "pbook.txt", true},
      {"a/b/tool,x,1,0,0,,SharedSupport,0,0,0.0,0", 5, "a/b/tool", "SharedSupport/tool", true},  // not a phonebook
      {"x.txt,,1,0,0,,/etc,0,0,0.0,0", 0, "x.txt", "/etc/x.txt", false},
      {"x.txt,,1,0,0,,..,0,0,0.0,0", 0, "x.txt", "../x.txt", false},
      {"x.txt,,1,0,0,,Configuration/../..,0,0,0.0,0", 0, "x.txt", "Configuration/../../x.txt", false},
      {"dir/..,,1,0,0,,Configuration,0,0,0.0,0", 0, "dir/..", "Configuration/..", false},
      {"..x.txt,,1,0,0,,a..b,0,0,0.0,0", 0, "..x.txt", "a..b/..x.txt", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    auto file = fileFrom(std::string(row.line) + "\n");
    VersionRecord& r = *file->getRecordAtIndex(0);
    // The delta is set after parsing because it affects only the server name, never the local
    // path.
    r.setDelta(row.delta);
    EXPECT_EQ(r.serverLocation(), row.server);
    EXPECT_EQ(r.localLocation(), row.local);
    EXPECT_EQ(r.hasSafeLocalLocation(), row.safe);
  }
}

// Records are keyed by leaf name without regard to case. The third line's leaf matches the first
// record's, so it replaces that record at index 0 rather than being appended, and the count stays
// at two.
TEST(VersionFileTest, LeafNamesIgnoreCaseAndTheLaterLineReplacesInPlace) {
  auto file = fileFrom(
      "pb/pbook.txt,p,1,0,0,,Configuration,0,0,0.0,0\n"
      "config.ini,e,1,0,0,,Configuration,0,0,0.0,0\n"
      "new/PBOOK.TXT,p,2,0,0,,Configuration,0,0,0.0,0\n");
  ASSERT_EQ(file->getRecordCount(), 2);
  EXPECT_EQ(file->getRecordAtIndex(0)->fileName(), "new/PBOOK.TXT");
  EXPECT_EQ(file->getRecordAtIndex(0)->majorVersion(), 2u);
  EXPECT_EQ(file->getRecordAtIndex(1)->fileLeafName(), "config.ini");
  EXPECT_FALSE(file->isDirty());  // loading resets the change count

  // Lookup by name matches the leaf only, so the folder name "pb" finds nothing.
  EXPECT_EQ(file->getRecordByName("Pbook.Txt"), file->getRecordAtIndex(0));
  EXPECT_EQ(file->getRecordByName("pb"), nullptr);
  // Lookup by local location compares the whole destination/leaf path, ignoring case; the bare
  // leaf alone does not match.
  EXPECT_EQ(file->getRecordByLocalLocation("configuration/CONFIG.INI"), file->getRecordAtIndex(1));
  EXPECT_EQ(file->getRecordByLocalLocation("config.ini"), nullptr);

  // Copying a record and reloading it from eleven strings gives a record with a new leaf.
  // mergeRecord therefore appends it and bumps the change count.
  VersionRecord added = *file->getRecordAtIndex(1);
  added.loadFromArray({"other.txt", "", "1", "0", "0", "", "", "0", "0", "0.0", "0"});
  file->mergeRecord(added);
  EXPECT_TRUE(file->isDirty());
  EXPECT_EQ(file->getRecordCount(), 3);
}

// recordRequiresUpdate looks up the local record with the server record's leaf and stores its
// major version in the out parameter, or 0 when there is none. It is true only when the server
// version is numerically newer (12.10 beats 12.3) and the OS, language and feature masks allow it.
// A mask of 0 allows everything. Against FeatureSet=2, the rows show that a feature mask of 3
// passes and 4 fails.
TEST(VersionFileTest, UpdateRule) {
  const uint32_t os = AdminPrefs::getCurrentZavroOS();
  const uint32_t lang = AdminPrefs::getCurrentZavroLanguage();
  // Formats a mask as lowercase hex without a prefix, the form the mask fields are parsed in.
  auto hex = [](uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", v);
    return std::string(text);
  };
  struct Row {
    std::string name;
    std::string server;  // version, then the three masks
    bool required;
    uint32_t localMajor;
  };
  // Fills the checksum, source and destination fields, so each row's remaining text is the OS
  // mask, language mask, tenth field and feature set.
  const std::string tail = ",0,pb,Configuration,";
  const Row rows[] = {
      {"12.10 is newer than 12.3 (numbers, not text)", "pbook.txt,p,12,10" + tail + "0,0,0.0,0", true, 12},
      {"equal versions", "pbook.txt,p,12,3" + tail + "0,0,0.0,0", false, 12},
      {"older major", "pbook.txt,p,11,99" + tail + "0,0,0.0,0", false, 12},
      {"newer major", "pbook.txt,p,13,0" + tail + "0,0,0.0,0", true, 12},
      {"no local record", "cbook.txt,p,1,0" + tail + "0,0,0.0,0", true, 0},
      {"another OS", "pbook.txt,p,99,0" + tail + "4,0,0.0,0", false, 12},
      {"this OS among others", "pbook.txt,p,99,0" + tail + hex(os | 4) + ",0,0.0,0", true, 12},
      {"another language", "pbook.txt,p,99,0" + tail + "0," + hex(~lang) + ",0.0,0", false, 12},
      {"this language", "pbook.txt,p,99,0" + tail + "0," + hex(lang) + ",0.0,0", true, 12},
      {"a feature set the administrator lacks", "pbook.txt,p,99,0" + tail + "0,0,0.0,4", false, 12},
      {"a feature set the administrator has", "pbook.txt,p,99,0" + tail + "0,0,0.0,3", true, 12},
  };
  auto context = contextWith("[Profile]\nFeatureSet=2\n");
  auto local = fileFrom("pbook.txt,p,12,3,0,pb,Configuration,0,0,0.0,0\n", context);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto server = fileFrom(row.server + "\n", context);
    // Starting from 77 proves the call always overwrites the out value, writing 0 when no local
    // record exists.
    uint32_t current = 77;
    EXPECT_EQ(local->recordRequiresUpdate(*server->getRecordAtIndex(0), current), row.required);
    EXPECT_EQ(current, row.localMajor);
  }
}

// Record fields pass through the context's macros. <ProfileID> comes from the applied config.ini,
// and the unknown "< Unknown >" becomes empty, so the attributes are "x". Macros in the source
// folder are expanded as well.
TEST(VersionFileTest, FieldsAreInterpolatedWithTheStandardMacros) {
  ::setenv("ZAVRO_PLATFORM", "sim", 1);
  test::TestEnvironment env;
  env.writeConfig("config.ini", "[Profile]\nProfileID=42\n");
  env.apply();
  auto context = std::make_shared<UpdateContext>();
  // macros is a factory; the function it returns keeps the shared macro set alive by capture.
  context->macros = [] {
    auto macros = ZavroMacros::standardMacros();
    return [macros](const std::string& text) { return macros->interpolate(text); };
  };
  auto file = fileFrom("p<ProfileID>.txt,< Unknown >x,1,0,0,profiles/<ProfileID>,Configuration,0,0,0.0,0\n", context);
  ASSERT_EQ(file->getRecordCount(), 1);
  EXPECT_EQ(file->getRecordAtIndex(0)->fileName(), "p42.txt");
  EXPECT_EQ(file->getRecordAtIndex(0)->attributes(), "x");
  EXPECT_EQ(file->getRecordAtIndex(0)->serverLocation(), "profiles/42/p42.txt");
}

// versionFromLocalFile reads from the environment's configuration folder. A missing file still
// yields an empty VersionFile that knows its path, so writeToFile can create the file later.
TEST(VersionFileTest, LocalFileReadAndWrittenInTheConfigurationFolder) {
  test::TestEnvironment env;
  auto context = contextWith();
  // Missing: an empty file.
  auto missing = VersionFile::versionFromLocalFile("global.ver", context);
  EXPECT_EQ(missing->getRecordCount(), 0);
  EXPECT_EQ(missing->localFilePath(), env.configDir() + "/global.ver");

  env.writeConfig("global.ver", "pbook.txt,p,12,3,0,pb,Configuration,0,0,0.0,0\n");
  auto local = VersionFile::versionFromLocalFile("global.ver", context);
  ASSERT_EQ(local->getRecordCount(), 1);
  VersionRecord newer = *local->getRecordAtIndex(0);
  newer.loadFromArray({"pbook.txt", "p", "13", "0", "0", "pb", "Configuration", "0", "0", "0.0", "0"});
  local->mergeRecord(newer);
  ASSERT_TRUE(local->writeToFile());
  // Merging a record with the same leaf replaced the old line, and writeToFile rewrote the whole
  // file.
  EXPECT_EQ(test::readFile(env.configDir() + "/global.ver"), "pbook.txt,p,13,0,0,pb,Configuration,0,0,0.0,0\n");

  // A local file past the bound counts as missing rather than being held whole.
  auto bounded = std::make_shared<UpdateContext>(*context);
  // Ten bytes is shorter than the one-line file, so the file is treated as missing.
  bounded->maxFileBytes = 10;
  EXPECT_EQ(VersionFile::versionFromLocalFile("global.ver", bounded)->getRecordCount(), 0);
}

TEST(VersionFileTest, URLFormation) {
  struct Row {
    const char* base;
    const char* path;
    const char* url;
  };
  const Row rows[] = {
      {"updates.example.com/pb", "ver.macx/global.ver", "http://updates.example.com/pb/ver.macx/global.ver"},
      {"updates.example.com/pb/", "ver.macx/global.ver", "http://updates.example.com/pb/ver.macx/global.ver"},
      {"127.0.0.1:8080/pb", "ver.macx/12.ver", "http://127.0.0.1:8080/pb/ver.macx/12.ver"},
      {"updates.example.com:8080/pb", "a.txt", "http://updates.example.com:8080/pb/a.txt"},
      {"https://updates.example.com/pb", "a/b.txt", "https://updates.example.com/pb/a/b.txt"},
      {"http://updates.example.com/pb", "/root.txt", "http://updates.example.com/root.txt"},
      {"http://updates.example.com/pb", "../up.txt", "http://updates.example.com/up.txt"},
      {"http://updates.example.com/pb", "http://mirror.example.org/x.txt", "http://mirror.example.org/x.txt"},
      {"", "a.txt", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(VersionFile::formURLForFile(row.path, row.base), row.url) << row.base << " + " << row.path;
  }
}

// Each test gets its own file server and context. Console lines are collected under a mutex
// because one test logs while a download runs on another thread.
class VersionFileDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    context->admin = adminFrom("");
    context->console = [this](const std::string& line) {
      std::lock_guard lock(mConsoleMutex);
      console.push_back(line);
    };
  }
  // Returns a VersionFile with no records, used only as a download client bound to the server's
  // /pb base and the given Authorization value.
  std::shared_ptr<VersionFile> serverFile(const std::string& authorization = "") {
    auto file = std::make_shared<VersionFile>(context);
    // A load that fails still keeps the base and the authorization value for later downloads.
    file->loadFromServer("none.ver", server.url("/pb"), authorization, "");
    return file;
  }

  test::FileTreeServer server;
  std::shared_ptr<UpdateContext> context = std::make_shared<UpdateContext>();
  // Guards console against the logging callback running on a download thread.
  std::mutex mConsoleMutex;
  std::vector<std::string> console;
};

// The version file is fetched from <base>/ver.macx/<name>. nullptr is returned both when the
// server has no such file and when the file holds only comments. Each name costs one GET, in
// order.
TEST_F(VersionFileDownload, ServerFileLoadedFromTheVersionFolder) {
  server.put("pb/ver.macx/global.ver", "pbook.txt,p,13,0,0,pb,Configuration,0,0,0.0,0\n");
  server.put("pb/ver.macx/empty.ver", "# nothing here\n");
  auto file = VersionFile::versionFromServerFile("global.ver", server.url("/pb"), "", "", context);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->getRecordAtIndex(0)->majorVersion(), 13u);
  EXPECT_EQ(VersionFile::versionFromServerFile("empty.ver", server.url("/pb"), "", "", context), nullptr);
  EXPECT_EQ(VersionFile::versionFromServerFile("missing.ver", server.url("/pb"), "", "", context), nullptr);
  EXPECT_EQ(server.requested("GET"), (std::vector<std::string>{"/pb/ver.macx/global.ver", "/pb/ver.macx/empty.ver",
                                                               "/pb/ver.macx/missing.ver"}));
}

TEST_F(VersionFileDownload, RedirectsFollowedWithTheAuthorizationOnEveryRequest) {
  server.put("final/file.txt", "payload");
  server.server().route("/pb/start.txt", test::HttpTestResponse(302).header("Location", "next.txt"));  // relative
  server.server().route("/pb/next.txt", test::HttpTestResponse(301).header("Location", "/final/file.txt"));
  server.requireAuthorization("Basic dXNlcjpwdw==");
  auto file = serverFile("Basic dXNlcjpwdw==");
  // Counted after serverFile so that its failed none.ver request is excluded.
  size_t before = server.server().requestCount();

  test::RecordingStatus progress;
  auto download = file->downloadFile("start.txt", server.url("/pb"), &progress);
  ASSERT_TRUE(download.body);
  EXPECT_EQ(*download.body, "payload");
  EXPECT_EQ(download.status, 200);
  auto requests = server.server().requests();
  // Three requests: start.txt, next.txt resolved beside it, and /final/file.txt resolved against
  // the host.
  ASSERT_EQ(requests.size(), before + 3);
  for (size_t i = before; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].header("Authorization"), "Basic dXNlcjpwdw==") << requests[i].path;
  }
  EXPECT_EQ(progress.progress.load(), 7u);  // the bytes of the bodies
}

// The update account goes only to the configured server's scheme, host and port: a redirect elsewhere is
// followed without it, and an https server's redirect to http is not followed at all.
TEST_F(VersionFileDownload, TheAccountStaysWithItsServer) {
  const std::string account = "Basic dXNlcjpwdw==";
  // Listens on a second loopback address, so it differs from the configured server by host;
  // otherPort, built with default options, differs by its own port.
  test::HttpTestServer otherHost({.tls = std::nullopt, .address = "127.0.0.2"});
  test::HttpTestServer otherPort;
  for (auto* other : {&otherHost, &otherPort}) {
    other->route("/file.txt", test::HttpTestResponse::ok("payload"));
  }
  ASSERT_TRUE(otherHost.running()) << "127.0.0.2 is not a loopback address here";
  server.server().route("/pb/host.txt", test::HttpTestResponse::redirect(302, otherHost.url("/file.txt")));
  server.server().route("/pb/port.txt", test::HttpTestResponse::redirect(301, otherPort.url("/file.txt")));
  server.put("pb/same.txt", "payload");
  // Redirects back to the configured server's own absolute URL, so the account may be sent again.
  server.server().route("/pb/back.txt", test::HttpTestResponse::redirect(302, server.url("/pb/same.txt")));
  auto file = serverFile(account);
  for (const char* name : {"host.txt", "port.txt", "back.txt"}) {
    auto download = file->downloadFile(name, server.url("/pb"), nullptr);
    ASSERT_TRUE(download.body) << name;
    EXPECT_EQ(*download.body, "payload") << name;
  }
  for (auto* other : {&otherHost, &otherPort}) {
    // Each foreign server saw one request, and none carried the account.
    ASSERT_EQ(other->requestCount(), 1u);
    EXPECT_FALSE(other->requests()[0].header("Authorization")) << other->url();
  }
  // Every request the configured server received carried the account, including the earlier
  // none.ver load.
  for (const auto& request : server.server().requests()) {
    EXPECT_EQ(request.header("Authorization"), account) << request.path;
  }
  // A size asked of another server than the configured one goes without the account too.
  EXPECT_EQ(file->getFileDownloadSize(otherHost.url("/file.txt"), server.url("/pb")), 7u);
  EXPECT_FALSE(otherHost.requests().back().header("Authorization"));
}

// A test CA is made trusted through TransportDefaults so the https server's certificate verifies.
// A redirect from it to plain http yields no body and the redirect status, and reaches nothing on
// the clear server. A relative redirect that stays on https is still followed.
TEST_F(VersionFileDownload, AnHttpsServersRedirectToHttpIsNotFollowed) {
  test::TestEnvironment env;
  test::TestCertificateAuthority ca;
  TransportDefaults defaults = TransportDefaults::current();
  defaults.caCertificatesFile = ca.writeCertificate(env.root().file("ca.pem"));
  TransportDefaults::setCurrent(defaults);
  test::HttpTestServer clear;
  clear.route("/file.txt", test::HttpTestResponse::ok("payload"));
  test::HttpTestServer secure({.tls = ca.issue()});
  secure.route("/pb/moved.txt", test::HttpTestResponse::redirect(302, clear.url("/file.txt")));
  secure.route("/pb/file.txt", test::HttpTestResponse::ok("secure"));
  secure.route("/pb/up.txt", test::HttpTestResponse::redirect(302, "file.txt"));

  auto file = std::make_shared<VersionFile>(context);
  (void)file->loadFromServer("none.ver", secure.url("/pb"), "Basic dXNlcjpwdw==", "");
  auto refused = file->downloadFile("moved.txt", secure.url("/pb"), nullptr);
  EXPECT_FALSE(refused.body);
  EXPECT_EQ(refused.status, 302);
  EXPECT_EQ(clear.requestCount(), 0u);
  auto kept = file->downloadFile("up.txt", secure.url("/pb"), nullptr);
  ASSERT_TRUE(kept.body);
  EXPECT_EQ(*kept.body, "secure");
  // The console is written by the download's logging callback, so it is read under the same lock.
  std::lock_guard lock(mConsoleMutex);
  // Exactly one refusal was logged: the followed https redirect logs nothing.
  EXPECT_EQ(std::count_if(console.begin(), console.end(),
                          [](const std::string& line) { return line.find("which is not https") != std::string::npos; }),
            1);
}

// Each /loop/i redirects to the relative i+1, making a chain longer than the limit. The rows show
// that downloadURL stops after seven requests and reports the last 3xx as Unavailable. A 3xx
// without Location fails at once, and a 404 maps to NotFound. A refused connection gives status -1
// and never reaches this server.
TEST_F(VersionFileDownload, FailuresAndTheirStatus) {
  for (int i = 0; i < 8; ++i) {
    server.server().route("/loop/" + std::to_string(i), test::HttpTestResponse::redirect(302, std::to_string(i + 1)));
  }
  server.server().route("/nolocation", test::HttpTestResponse(303, ""));
  auto file = serverFile();

  struct Row {
    const char* name;
    std::string url;
    long status;
    ErrorKind kind;
    size_t requests;
  };
  const Row rows[] = {
      {"eight redirects: seven requests, the last 3xx", server.url("/loop/0"), 302, ErrorKind::Unavailable, 7},
      {"3xx without Location", server.url("/nolocation"), 303, ErrorKind::Unavailable, 1},
      {"missing file", server.url("/missing.txt"), 404, ErrorKind::NotFound, 1},
      {"nothing listening", "http://127.0.0.1:1/x", -1, ErrorKind::Unavailable, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Taken per row so that only that row's requests are counted.
    size_t before = server.server().requestCount();
    auto download = file->downloadURL(row.url, nullptr);
    ASSERT_FALSE(download.body);
    EXPECT_EQ(download.body.error().kind, row.kind);
    EXPECT_EQ(download.status, row.status);
    EXPECT_EQ(server.server().requestCount() - before, row.requests);
  }
}

// getFileDownloadSize sends HEAD with the account and returns the reported length. It gives 0 for
// a missing file and for a redirect, which it does not follow.
TEST_F(VersionFileDownload, SizesFromHeadRequests) {
  server.put("pb/pbook.txt", std::string(12345, 'x'));
  server.server().route("/pb/moved.txt", test::HttpTestResponse::redirect(302, "pbook.txt"));
  server.requireAuthorization("Basic abc");
  auto file = serverFile("Basic abc");
  size_t before = server.server().requestCount();
  EXPECT_EQ(file->getFileDownloadSize("pbook.txt", server.url("/pb")), 12345u);
  EXPECT_EQ(file->getFileDownloadSize("missing.txt", server.url("/pb")), 0u);
  EXPECT_EQ(file->getFileDownloadSize("moved.txt", server.url("/pb")), 0u);  // not followed
  auto requests = server.server().requests();
  ASSERT_EQ(requests.size(), before + 3);
  for (size_t i = before; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, "HEAD");
    EXPECT_EQ(requests[i].header("Authorization"), "Basic abc");
  }
}

// With a bound of 1000, a 5000-byte body is refused with status -1 and one console line naming the
// bound. A body of exactly 1000 bytes still arrives, so the bound is inclusive.
TEST_F(VersionFileDownload, AFileLargerThanTheBoundIsRefused) {
  server.put("big.bin", std::string(5000, 'b'));
  server.put("small.bin", std::string(1000, 's'));
  context->maxFileBytes = 1000;
  auto file = serverFile();
  auto big = file->downloadURL(server.url("/big.bin"), nullptr);
  EXPECT_FALSE(big.body);
  EXPECT_EQ(big.status, -1);
  ASSERT_EQ(console.size(), 1u);
  EXPECT_NE(console[0].find("is larger than 1000 bytes"), std::string::npos) << console[0];
  EXPECT_TRUE(file->downloadURL(server.url("/small.bin"), nullptr).body);
}

// downloadFileToDescriptor writes into a file that already holds "stale". Only the final
// response's body is written, and on an error or an exceeded bound the file ends up empty. A
// descriptor that cannot be written fails with IO and status -1.
TEST_F(VersionFileDownload, StreamedIntoAFile) {
  server.put("final/file.txt", std::string(300000, 'p'));
  server.put("small.txt", "small");
  server.server().route("/moved.txt", test::HttpTestResponse::redirect(302, "/final/file.txt"));  // with a body
  server.put("big.bin", std::string(5000, 'b'));
  auto file = serverFile();
  test::TempDir dir;
  struct Row {
    const char* name;
    std::string path;
    uint64_t bound;
    bool received;
    long status;
    std::string content;
    bool readOnly = false;
  };
  const Row rows[] = {
      {"a redirection's body is no part of the file", "moved.txt", 1000000, true, 200, std::string(300000, 'p')},
      {"an error leaves the file empty", "missing.txt", 1000000, false, 404, ""},
      {"past the bound", "big.bin", 1000, false, -1, ""},
      {"a file that cannot be written", "small.txt", 1000000, false, -1, "", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    context->maxFileBytes = row.bound;
    // Rewritten for every row, so each starts from the same nonempty file.
    const std::string path = dir.write("out", "stale");
    // Opened read-only on the last row so that every write to it fails.
    int fd = ::open(path.c_str(), row.readOnly ? O_RDONLY : O_RDWR);
    ASSERT_GE(fd, 0);
    test::RecordingStatus progress;
    auto download = file->downloadFileToDescriptor(row.path, server.url("/"), &progress, fd);
    ::close(fd);
    EXPECT_EQ(download.body.ok(), row.received);
    EXPECT_EQ(download.status, row.status);
    // An IO error must appear on the read-only row and on no other.
    EXPECT_EQ(!download.body && download.body.error().kind == ErrorKind::IO, row.readOnly);
    if (!row.readOnly) {
      EXPECT_EQ(test::readFile(path), row.content);
    }
  }
}

// slow.bin drips 100 bytes every 50 ms, so its 100000 bytes would take 1000 drips, about 50
// seconds. The stop notification must end the running download with -2 in under 500 ms. After
// that, every call on the same VersionFile fails at once with Cancelled and -2, and a size query
// returns 0, without sending a request.
TEST_F(VersionFileDownload, TheStopNotificationAbortsTheRunningDownloadAndLaterOnes) {
  server.server().route("/slow.bin",
                        test::HttpTestResponse(200, std::string(100000, 's')).drip(100, std::chrono::milliseconds(50)));
  server.put("quick.txt", "quick");
  auto file = serverFile();
  long status = 0;
  std::chrono::steady_clock::duration took{};
  // status is written on the thread and read only after join, which orders the two.
  std::thread downloader([&] {
    test::RecordingStatus progress;
    status = file->downloadURL(server.url("/slow.bin"), &progress).status;
  });
  // Two requests means serverFile's none.ver load plus slow.bin, so the download has started.
  ASSERT_TRUE(server.server().waitForRequests(2, 5s));
  // Lets part of the body arrive so the stop lands mid-transfer.
  std::this_thread::sleep_for(200ms);
  auto stoppedAt = std::chrono::steady_clock::now();
  NotificationCenter::defaultCenter()->postNotificationName(ZavroUpdateStopNotification, nullptr);
  downloader.join();
  took = std::chrono::steady_clock::now() - stoppedAt;
  EXPECT_EQ(status, -2);
  EXPECT_LT(took, 500ms);

  size_t before = server.server().requestCount();
  auto later = file->downloadURL(server.url("/quick.txt"), nullptr);
  ASSERT_FALSE(later.body);
  EXPECT_EQ(later.body.error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(later.status, -2);
  EXPECT_EQ(file->getFileDownloadSize("quick.txt", server.url("/")), 0u);
  // An unchanged count shows that neither the GET nor the HEAD after the stop reached the server.
  EXPECT_EQ(server.server().requestCount(), before);
}

}  // namespace
}  // namespace zavro
