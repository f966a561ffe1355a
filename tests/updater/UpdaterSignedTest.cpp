// Signed installs through the real tool: the source verified against its signature and the record of a
// signed version file, the destination and flags taken from that record, and the installed record written
// into the installation's copy of the version file. Keys are made here with minisign.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>

#include "UpdaterTestSupport.h"
#include "support/TempDir.h"
#include "support/UpdateKeys.h"

namespace zavro::test {
namespace {

constexpr const char* kRecord = "notes.txt,,3,1,0,files,Configuration,0,0,0.0,0";

// Bytes that differ from chunk to chunk, more of the tool's copy chunks than it has buffers and not a whole
// number of them, so that the order in which chunks are hashed and written, and a buffer's reuse, show.
std::string largePayload() {
  std::string bytes((std::size_t{19} << 19) + 17, '\0');
  std::uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Public: the table rows below prepare their cases through a reference to the fixture.
class SignedInstall : public ::testing::Test {
 public:
  void SetUp() override {
    if (minisignProgram().empty()) {
      GTEST_SKIP() << "minisign is not installed (scripts/install-deps installs it)";
    }
    ASSERT_EQ(mKey.make(mDir.path(), "trusted"), "");
    ASSERT_EQ(mOther.make(mDir.path(), "other"), "");
    mInstall = mDir.mkdir("inst");
    // The tool inside the installation it serves: that is where it finds the keys and version files.
    mTool = mDir.mkdir("inst/SharedSupport") + "/updater";
    std::filesystem::copy_file(updaterProgram(), mTool);
    ::chmod(mTool.c_str(), 0755);
    mDir.write("inst/Configuration/update-keys.pub", mKey.trustedKeysText());
  }

  // The served version file with `record`, and a source with `bytes`, both signed by `key`.
  void serve(const std::string& record, const std::string& bytes, const UpdateKey& key,
             const std::string& claim = "zavro-update version=3.1 path=Configuration/notes.txt") {
    ASSERT_EQ(key.sign(mDir.write("dl/global.ver", std::string(record) + "\n"),
                       "zavro-update version=0.0 path=Configuration/global.ver"),
              "");
    ASSERT_EQ(key.sign(mDir.write("dl/notes.txt", bytes), claim), "");
  }

  std::vector<std::string> arguments(const std::string& name = "notes.txt") {
    return {"-z",
            "-s",
            mDir.file("dl/notes.txt"),
            "-d",
            mInstall + "/Configuration/notes.txt",
            "-b",
            "-S",
            mDir.file("dl/notes.txt.minisig"),
            "-V",
            mDir.file("dl/global.ver"),
            "-W",
            mDir.file("dl/global.ver.minisig"),
            "-r",
            name};
  }

  ToolResult run(const std::vector<std::string>& args) { return runTool(mTool, args); }

  TempDir mDir;
  UpdateKey mKey;
  UpdateKey mOther;
  std::string mInstall;
  std::string mTool;
};

TEST_F(SignedInstall, AVerifiedFileIsInstalledAndRecorded) {
  mDir.write("inst/Configuration/global.ver",
             "# installed\nNOTES.TXT,,2,0,0,files,Configuration,0,0,0.0,0\n"
             "other.ini,,1,0,0,,Configuration,0,0,0.0,0\n");
  serve(kRecord, "signed notes\n", mKey);
  auto r = run(arguments());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(mInstall + "/Configuration/notes.txt"), "signed notes\n");
  // Its line replaces the installed one of the same leaf name; the rest stays as it was.
  EXPECT_EQ(readFile(mInstall + "/Configuration/global.ver"),
            std::string("# installed\n") + kRecord + "\nother.ini,,1,0,0,,Configuration,0,0,0.0,0\n");
  EXPECT_EQ(modeOf(mInstall + "/Configuration/global.ver"), 0644u);
  // The verified copy had no name of its own, so nothing is left beside the file.
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(mInstall + "/Configuration")) {
    left.insert(entry.path().filename().string());
  }
  EXPECT_EQ(left, (std::set<std::string>{"global.ver", "notes.txt", "update-keys.pub"}));
}

TEST_F(SignedInstall, ALargeFileIsInstalledExactlyAsSigned) {
  const std::string bytes = largePayload();
  serve(kRecord, bytes, mKey);
  auto r = run(arguments());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(readFile(mInstall + "/Configuration/notes.txt") == bytes);
  EXPECT_EQ(r.out, "");
}

// The application names the installation as it found it (through a link, or with doubled slashes); the
// record's place is the same entry.
TEST_F(SignedInstall, TheRecordsPlaceMayBeSpelledOtherwise) {
  ASSERT_EQ(::symlink(mInstall.c_str(), mDir.file("link").c_str()), 0);
  for (const std::string& destination :
       {mDir.file("link") + "/Configuration/notes.txt", mInstall + "//Configuration/notes.txt"}) {
    SCOPED_TRACE(destination);
    serve(kRecord, "signed notes\n", mKey);
    auto args = arguments();
    args[4] = destination;
    auto r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(mInstall + "/Configuration/notes.txt"), "signed notes\n");
    std::filesystem::remove(mInstall + "/Configuration/notes.txt");
  }
}

TEST_F(SignedInstall, TheRecordDecidesHowTheFileIsUnpackedAndItsBits) {
  // Served gzipped (the signature covers the bytes as served), marked executable by the record only.
  const std::string plain = mDir.write("plain", "#!/bin/sh\necho signed\n");
  const std::string gz = runTool("/usr/bin/gzip", {"-c", "-n", plain}).out;
  serve("notes.txt,cx,3,1,0,files,Configuration,0,0,0.0,0", gz, mKey);
  auto args = arguments();
  auto r = run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(mInstall + "/Configuration/notes.txt"), "#!/bin/sh\necho signed\n");
  EXPECT_EQ(modeOf(mInstall + "/Configuration/notes.txt") & 0111, 0111u);
  EXPECT_FALSE(fileExists(mDir.file("dl/notes.txt-gz")));
}

TEST_F(SignedInstall, RefusesWhatTheKeysOrTheRecordDoNotVouchFor) {
  struct Row {
    const char* name;
    std::function<void(SignedInstall&)> prepare;
    std::vector<std::string> extra;  // appended to the command line
    const char* says;
  } rows[] = {
      {"one byte changed after signing",
       [](SignedInstall& t) {
         t.serve(kRecord, "signed notes\n", t.mKey);
         writeFile(t.mDir.file("dl/notes.txt"), "signed notez\n");
       },
       {},
       "notes.txt: the signature does not match the file"},
      {"one byte changed deep in a large file",
       [](SignedInstall& t) {
         std::string bytes = largePayload();
         t.serve(kRecord, bytes, t.mKey);
         bytes[bytes.size() - 1000000] ^= 0x20;
         writeFile(t.mDir.file("dl/notes.txt"), bytes);
       },
       {},
       "notes.txt: the signature does not match the file"},
      {"signed by a key not trusted",
       [](SignedInstall& t) { t.serve(kRecord, "signed notes\n", t.mOther); },
       {},
       "which is not trusted"},
      {"the version file changed after signing",
       [](SignedInstall& t) {
         t.serve(kRecord, "signed notes\n", t.mKey);
         writeFile(t.mDir.file("dl/global.ver"), "notes.txt,sx,3,1,0,files,Configuration,0,0,0.0,0\n");
       },
       {},
       "version file: the signature does not match the file"},
      {"no signature beside the source",
       [](SignedInstall& t) {
         t.serve(kRecord, "signed notes\n", t.mKey);
         ::unlink(t.mDir.file("dl/notes.txt.minisig").c_str());
       },
       {},
       "no signature"},
      {"signed for another place",
       [](SignedInstall& t) {
         t.serve(kRecord, "signed notes\n", t.mKey, "zavro-update version=3.1 path=bin/notes.txt");
       },
       {},
       "signed for bin/notes.txt, not for Configuration/notes.txt"},
      {"signed as another version",
       [](SignedInstall& t) {
         t.serve(kRecord, "old notes\n", t.mKey, "zavro-update version=2.0 path=Configuration/notes.txt");
       },
       {},
       "signed as version 2.0, the record says 3.1"},
      {"older than the installed version",
       [](SignedInstall& t) {
         t.mDir.write("inst/Configuration/global.ver", "notes.txt,,4,0,0,files,Configuration,0,0,0.0,0\n");
         t.serve(kRecord, "old notes\n", t.mKey);
       },
       {},
       "signed version 3.1 is older than the installed 4.0"},
      {"a destination the record does not name",
       [](SignedInstall& t) { t.serve(kRecord, "signed notes\n", t.mKey); },
       {"-d", "/tmp/elsewhere/notes.txt"},
       "the signed record puts notes.txt at"},
      {"a record the version file does not hold",
       [](SignedInstall& t) { t.serve(kRecord, "signed notes\n", t.mKey); },
       {"-r", "absent.txt"},
       "global.ver has no record 'absent.txt'"},
      {"a record naming the trusted keys",
       [](SignedInstall& t) {
         t.serve("update-keys.pub,,3,1,0,files,Configuration,0,0,0.0,0", "untrusted comment: x\nRWQ=\n", t.mKey,
                 "zavro-update version=3.1 path=Configuration/update-keys.pub");
       },
       {"-r", "update-keys.pub", "-d", "DESTINATION/Configuration/update-keys.pub"},
       "trusted update keys are never"},
      {"no trusted key in the installation",
       [](SignedInstall& t) {
         t.serve(kRecord, "signed notes\n", t.mKey);
         ::unlink(t.mDir.file("inst/Configuration/update-keys.pub").c_str());
       },
       {},
       "no trusted update key"},
      {"a signed install given only in part",
       [](SignedInstall& t) { t.serve(kRecord, "signed notes\n", t.mKey); },
       {"-W", ""},
       "needs -S, -V, -W and -r"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(mDir.file("dl"));
    std::filesystem::remove(mInstall + "/Configuration/global.ver");
    mDir.write("inst/Configuration/update-keys.pub", mKey.trustedKeysText());
    row.prepare(*this);
    auto args = arguments();
    for (std::string word : row.extra) {
      if (word.rfind("DESTINATION", 0) == 0) {
        word.replace(0, 11, mInstall);
      }
      args.push_back(word);
    }
    const std::string keysBefore = readFile(mInstall + "/Configuration/update-keys.pub");
    auto r = run(args);
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    // The same reason, as one line for the application that started the tool.
    EXPECT_EQ(r.out.rfind("refused: ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(row.says), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
    EXPECT_FALSE(fileExists(mInstall + "/Configuration/notes.txt"));
    EXPECT_FALSE(fileExists(mInstall + "/Configuration/notes.txt.bak"));
    EXPECT_EQ(readFile(mInstall + "/Configuration/update-keys.pub"), keysBefore);
  }
}

}  // namespace
}  // namespace zavro::test
