// The updater installed set-user-ID root and started by an unprivileged user: rights dropped without the
// application's answer, kept with it, and never usable to reach beyond the installation through paths,
// links, archives or sources. Needs root (it makes the set-user-ID copy and switches users).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>

#include "UpdaterTestSupport.h"
#include "common/ZavroTaskAuthenticator.h"
#include "support/TempDir.h"

namespace zavro::test {
namespace {

constexpr uid_t kUser = 65534;  // nobody
constexpr gid_t kGroup = 65534;

enum class Answer { None, Real, UpperCase };

struct FileState {
  uid_t uid = 0;
  gid_t gid = 0;
  unsigned mode = 0;
  std::string bytes;
  bool operator==(const FileState&) const = default;
};

FileState stateOf(const std::string& path) {
  FileState s;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    s.uid = st.st_uid;
    s.gid = st.st_gid;
    s.mode = st.st_mode & 07777;
  }
  s.bytes = readFile(path);
  return s;
}

class UpdaterAsSetUserId : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "needs root: installs the tool set-user-ID root and runs it as user " << kUser;
    }
    if (::access("/usr/bin/setpriv", X_OK) != 0) {
      GTEST_SKIP() << "needs /usr/bin/setpriv (util-linux) to run the tool as another user";
    }
    // Under /tmp itself whatever TMPDIR says: every folder above the tool must be open to the user.
    char root[] = "/tmp/zavro-updater-XXXXXX";
    ASSERT_NE(::mkdtemp(root), nullptr);
    mRoot = root;
    ::chmod(mRoot.c_str(), 0755);
    mTool = mRoot + "/inst/SharedSupport/updater";
    std::filesystem::create_directories(mRoot + "/inst/SharedSupport");
    std::filesystem::copy_file(updaterProgram(), mTool);
    ASSERT_EQ(::chown(mTool.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(mTool.c_str(), 04755), 0);
    mConfiguration = mRoot + "/inst/Configuration";
    std::filesystem::create_directories(mConfiguration);
    // The invoker's own folder, where the downloads lie.
    mDownloads = mRoot + "/downloads";
    std::filesystem::create_directories(mDownloads);
    ASSERT_EQ(::chown(mDownloads.c_str(), kUser, kGroup), 0);
    // A folder outside both the installation and the temporary folder, with a root-only stand-in for a
    // system file such as /etc/shadow.
    char outside[] = "/var/tmp/zavro-outside-XXXXXX";
    ASSERT_NE(::mkdtemp(outside), nullptr);
    mOutside = outside;
    mSystemFile = mOutside + "/shadow";
    writeFile(mSystemFile, "root:secret\n");
    ::chmod(mSystemFile.c_str(), 0640);
  }

  void TearDown() override {
    std::error_code ec;
    for (const auto& folder : {mRoot, mOutside}) {
      if (!folder.empty()) {
        std::filesystem::remove_all(folder, ec);
      }
    }
  }

  // A file the invoker owns in its downloads folder.
  std::string download(const std::string& name, const std::string& bytes) {
    std::string path = mDownloads + "/" + name;
    writeFile(path, bytes);
    EXPECT_EQ(::chown(path.c_str(), kUser, kGroup), 0);
    return path;
  }

  std::vector<std::string> asUser(const std::vector<std::string>& args) {
    std::vector<std::string> command = {"ASAN_OPTIONS=detect_leaks=0",
                                        "/usr/bin/setpriv",
                                        "--reuid=65534",
                                        "--regid=65534",
                                        "--clear-groups",
                                        "--",
                                        mTool};
    command.insert(command.end(), args.begin(), args.end());
    return command;
  }

  // Runs the tool as the unprivileged user; the application's side of the handshake as asked.
  int run(const std::vector<std::string>& args, Answer answer, std::string* err = nullptr) {
    if (answer == Answer::None) {
      ToolResult r = runTool("/usr/bin/env", asUser(args));
      if (err) {
        *err = r.err;
      }
      return r.status;
    }
    ZavroTaskAuthenticator application;
    Process* tool = application.launchTaskWithLaunchPath("/usr/bin/env", asUser(args));
    if (tool == nullptr) {
      return -1;
    }
    if (answer == Answer::Real) {
      application.responderDialog();
    } else {
      application.writeLine("");
      std::string response = ZavroTaskAuthenticator::buildResponseFromChallenge(application.readLine().value_or(""));
      std::transform(response.begin(), response.end(), response.begin(), [](char c) { return std::toupper(c); });
      application.writeLine(response);
    }
    return tool->wait();
  }

  std::string rootOnlyFile(const std::string& name, unsigned mode = 0600) {
    std::string path = mConfiguration + "/" + name;
    writeFile(path, "root's\n");
    ::chmod(path.c_str(), mode);
    return path;
  }

  std::string mRoot;
  std::string mTool;
  std::string mConfiguration;
  std::string mDownloads;
  std::string mOutside;
  std::string mSystemFile;
};

TEST_F(UpdaterAsSetUserId, WithoutTheApplicationsAnswerItHasOnlyTheUsersRights) {
  struct Row {
    const char* name;
    Answer answer;
    std::vector<std::string> extra;
  } rows[] = {
      {"standard input at its end", Answer::None, {}},
      {"answer in upper case", Answer::UpperCase, {}},
      {"handshake skipped", Answer::Real, {"-z"}},
  };
  for (const auto& row : rows) {
    std::string file = rootOnlyFile("pbook.txt");
    const FileState before = stateOf(file);
    std::vector<std::string> args = {"-d", mConfiguration, "-p"};
    args.insert(args.end(), row.extra.begin(), row.extra.end());
    std::string err;
    EXPECT_EQ(run(args, row.answer, &err), 0) << row.name;
    EXPECT_EQ(stateOf(file), before) << row.name;
    if (row.answer == Answer::None) {
      EXPECT_NE(err.find("Warning: not running as root (65534)"), std::string::npos) << err;
      EXPECT_NE(err.find("chown failed for file " + file), std::string::npos) << err;
    }
    // Nor can it install over root's file.
    std::vector<std::string> install = {"-s", download("new", "user's\n"), "-d", file, "-b", "-v", "1"};
    install.insert(install.end(), row.extra.begin(), row.extra.end());
    EXPECT_EQ(run(install, row.answer), 4) << row.name;
    EXPECT_EQ(stateOf(file), before) << row.name;
  }
}

TEST_F(UpdaterAsSetUserId, WithTheApplicationsAnswerItCanChangeRootsFiles) {
  std::string file = rootOnlyFile("pbook.txt");
  EXPECT_EQ(run({"-d", mConfiguration, "-p"}, Answer::Real), 0);
  EXPECT_EQ(stateOf(file).mode, 0664u);

  EXPECT_EQ(run({"-s", download("new", "new book\n"), "-d", file, "-b", "-v", "1"}, Answer::Real), 0);
  FileState installed = stateOf(file);
  EXPECT_EQ(installed.bytes, "new book\n");
  EXPECT_EQ(installed.uid, 0u);
  EXPECT_EQ(readFile(file + ".bak"), "root's\n");
}

TEST_F(UpdaterAsSetUserId, RaisedToolWritesOnlyInsideItsInstallationAndTheTemporaryFolder) {
  const FileState systemBefore = stateOf(mSystemFile);
  ASSERT_EQ(::symlink(mOutside.c_str(), (mConfiguration + "/escape").c_str()), 0);
  struct Row {
    const char* name;
    std::vector<std::string> args;
  } rows[] = {
      {"install outside", {"-s", download("a", "x"), "-d", mOutside + "/planted"}},
      {"install through a folder link", {"-s", download("b", "x"), "-d", mConfiguration + "/escape/planted"}},
      {"replace a system file", {"-s", download("c", "x"), "-d", mSystemFile, "-b"}},
      {"fix outside", {"-d", mOutside, "-p"}},
      {"clean outside", {"-d", mOutside, "-k"}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(run(row.args, Answer::Real), 6) << row.name;
    EXPECT_FALSE(fileExists(mOutside + "/planted")) << row.name;
    EXPECT_EQ(stateOf(mSystemFile), systemBefore) << row.name;
  }
  // The temporary folder is allowed (the application unpacks downloads for inspection there).
  EXPECT_EQ(run({"-s", download("d", "x"), "-d", mDownloads + "/inspect"}, Answer::Real), 0);
  EXPECT_EQ(readFile(mDownloads + "/inspect"), "x");
}

TEST_F(UpdaterAsSetUserId, RaisedToolReadsSourcesWithTheUsersRights) {
  // Otherwise a copy of any root-only file could be installed where the user can read it.
  EXPECT_EQ(run({"-s", mSystemFile, "-d", mConfiguration + "/leak"}, Answer::Real), 3);
  EXPECT_FALSE(fileExists(mConfiguration + "/leak"));
  std::string gz = mOutside + "/secret.gz";
  writeFile(gz, runTool("/usr/bin/gzip", {"-c", mSystemFile}).out);
  ::chmod(gz.c_str(), 0600);
  EXPECT_EQ(run({"-s", gz, "-d", mConfiguration + "/leak", "-g"}, Answer::Real), 3);
  EXPECT_FALSE(fileExists(mConfiguration + "/leak"));
}

TEST_F(UpdaterAsSetUserId, LinksAndArchivesCannotReachASystemFile) {
  const FileState systemBefore = stateOf(mSystemFile);
  ASSERT_EQ(::symlink(mSystemFile.c_str(), (mConfiguration + "/pbook.txt").c_str()), 0);
  ASSERT_EQ(::symlink(mSystemFile.c_str(), (mConfiguration + "/shadow.bak").c_str()), 0);
  ASSERT_EQ(::symlink(mOutside.c_str(), (mConfiguration + "/folder").c_str()), 0);
  writeFile(mOutside + "/other.bak", "keep");
  // A second name for the system file inside the tree, where the file system allows one.
  (void)::link(mSystemFile.c_str(), (mConfiguration + "/hard").c_str());

  // (Not the whole installation: giving the tool itself to another group would clear its set-user-ID bit.)
  EXPECT_EQ(run({"-d", mConfiguration, "-p"}, Answer::Real), 0);
  EXPECT_EQ(stateOf(mSystemFile), systemBefore) << "fix";
  EXPECT_EQ(run({"-d", mConfiguration, "-k"}, Answer::Real), 0);
  EXPECT_EQ(stateOf(mSystemFile), systemBefore) << "clean";
  EXPECT_TRUE(fileExists(mOutside + "/other.bak"));
  EXPECT_FALSE(isSymlink(mConfiguration + "/shadow.bak"));

  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
  } rows[] = {
      {"copy over a link", {"-s", download("pb", "book\n"), "-d", mConfiguration + "/pbook.txt", "-x", "-i"}, 0},
      {"archive with a link out",
       {"-t", "-s", download("l.tar", tarMember("Configuration/l", '2', "", mSystemFile) + tarEnd()), "-d",
        mConfiguration},
       6},
      {"archive through an existing link",
       {"-t", "-s", download("f.tar", tarMember("folder/shadow", '0', "owned\n") + tarEnd()), "-d",
        mConfiguration + "/x"},
       6},
      {"archive with an absolute member",
       {"-t", "-s", download("a.tar", tarMember(mSystemFile, '0', "owned\n") + tarEnd()), "-d", mConfiguration + "/x"},
       6},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(run(row.args, Answer::Real), row.status) << row.name;
    EXPECT_EQ(stateOf(mSystemFile), systemBefore) << row.name;
  }
  EXPECT_FALSE(isSymlink(mConfiguration + "/pbook.txt"));
  EXPECT_EQ(readFile(mConfiguration + "/pbook.txt"), "book\n");
}

TEST_F(UpdaterAsSetUserId, SetIdBitsAreGivenOnlyInsideTheInstallation) {
  EXPECT_EQ(run({"-s", download("tool", "#!/bin/sh\n"), "-d", mConfiguration + "/tool", "-x", "-i"}, Answer::Real), 0);
  EXPECT_EQ(stateOf(mConfiguration + "/tool").mode & 06000, 06000u);
  // The temporary folder takes copies for inspection, never root programs of the user's making.
  EXPECT_EQ(run({"-s", download("copy", "#!/bin/sh\n"), "-d", mDownloads + "/inspect", "-x", "-i"}, Answer::Real), 0);
  FileState copy = stateOf(mDownloads + "/inspect");
  EXPECT_EQ(copy.uid, 0u);
  EXPECT_EQ(copy.mode & 06000, 0u);
  EXPECT_EQ(copy.mode & 0111, 0111u);
}

TEST_F(UpdaterAsSetUserId, UnpackedFilesBelongToTheToolAndCarryNoSetIdBits) {
  // The archive's owners are whoever made it; a set-user-ID bit from it would make a root program.
  std::string archive = tarMember("Configuration/tool", '0', "#!/bin/sh\n", "", 06755) + tarEnd();
  ASSERT_EQ(run({"-t", "-s", download("t.tar", archive), "-d", mConfiguration}, Answer::Real), 0);
  FileState unpacked = stateOf(mConfiguration + "/tool");
  EXPECT_EQ(unpacked.bytes, "#!/bin/sh\n");
  EXPECT_EQ(unpacked.uid, 0u);
  EXPECT_EQ(unpacked.mode & 06000, 0u);
}

}  // namespace
}  // namespace zavro::test
