// The updater installed set-user-ID root and started by an unprivileged user: rights dropped without the
// application's answer or without a trusted key, and with both (anybody can give the answer) installing
// only what a signed version record names, never usable to reach beyond the installation through paths,
// links, archives or sources, to make a set-ID program, or to hand the installation to the user's group. Needs root (it
// makes the set-user-ID copy and switches users); each test first proves that its copy really runs with euid 0 (a
// folder mounted nosuid would make every refusal pass by doing nothing).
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
#include "support/UpdateKeys.h"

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
  if (!S_ISDIR(st.st_mode)) {
    s.bytes = readFile(path);
  }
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
    if (minisignProgram().empty()) {
      GTEST_SKIP() << "minisign is not installed (scripts/install-deps installs it)";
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
    // The installation trusts a key made here (root's file, as the tool requires).
    const std::string keys = mRoot + "/keys";
    std::filesystem::create_directories(keys);
    ::chmod(keys.c_str(), 0700);
    ASSERT_EQ(mKey.make(keys, "trusted"), "");
    writeFile(mConfiguration + "/update-keys.pub", mKey.trustedKeysText());
    ::chmod((mConfiguration + "/update-keys.pub").c_str(), 0644);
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
    // A raised install inside the installation makes a root-owned file; without the bit taking effect
    // the file would be the user's.
    const std::string probe = mConfiguration + "/probe";
    const int probed = run(signedInstall("probe", "p"), Answer::Real);
    const FileState made = stateOf(probe);
    if (probed != 0 || made.bytes != "p" || made.uid != 0) {
      GTEST_SKIP() << "the set-user-ID copy " << mTool << " does not run with euid 0 here (nosuid mount?): status "
                   << probed << ", probe owned by " << made.uid;
    }
    ::unlink(probe.c_str());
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

  // The arguments of a signed install of `name` into `folder` of the installation: a served version file
  // whose one record says so (with `attributes`), and the file, both signed with the trusted key.
  std::vector<std::string> signedInstall(const std::string& name, const std::string& bytes,
                                         const std::string& attributes = "",
                                         const std::string& folder = "Configuration") {
    const std::string versionFile =
        download("global.ver", name + "," + attributes + ",1,0,0,dl," + folder + ",0,0,0.0,0\n");
    EXPECT_EQ(mKey.sign(versionFile, "zavro-update version=0.0 path=Configuration/global.ver"), "");
    const std::string source = download(name, bytes);
    EXPECT_EQ(mKey.sign(source, "zavro-update version=1.0 path=" + folder + "/" + name), "");
    return {"-s",
            source,
            "-d",
            mRoot + "/inst/" + folder + "/" + name,
            "-b",
            "-S",
            source + ".minisig",
            "-V",
            versionFile,
            "-W",
            versionFile + ".minisig",
            "-r",
            name};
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
    // The tool inherits standard error: point it at a file for as long as the child is started.
    const std::string errPath = mRoot + "/tool-stderr";
    const int saved = err ? ::dup(STDERR_FILENO) : -1;
    if (err) {
      const int file = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      ::dup2(file, STDERR_FILENO);
      ::close(file);
    }
    Process* tool = application.launchTaskWithLaunchPath("/usr/bin/env", asUser(args));
    if (err) {
      ::dup2(saved, STDERR_FILENO);
      ::close(saved);
    }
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
    const int status = tool->wait();
    if (err) {
      *err = readFile(errPath);
    }
    return status;
  }

  std::string rootOnlyFile(const std::string& name, unsigned mode = 0600) {
    std::string path = mConfiguration + "/" + name;
    writeFile(path, "root's\n");
    ::chmod(path.c_str(), mode);
    return path;
  }

  UpdateKey mKey;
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
  ASSERT_EQ(::chown(file.c_str(), kUser, kGroup), 0);
  EXPECT_EQ(run({"-d", mConfiguration, "-p"}, Answer::Real), 0);
  // Given to root, not to the group of whoever ran it, and writable by root alone.
  EXPECT_EQ(stateOf(file).mode, 0644u);
  EXPECT_EQ(stateOf(file).uid, 0u);
  EXPECT_EQ(stateOf(file).gid, 0u);

  EXPECT_EQ(run(signedInstall("pbook.txt", "new book\n"), Answer::Real), 0);
  FileState installed = stateOf(file);
  EXPECT_EQ(installed.bytes, "new book\n");
  EXPECT_EQ(installed.uid, 0u);
  EXPECT_EQ(readFile(file + ".bak"), "root's\n");

  // Served gzipped: the verified copy is decompressed (by gzip with the user's rights) into another file of
  // the tool's own, which nobody else can reach by name.
  const std::string gz = runTool("/usr/bin/gzip", {"-c", "-n", download("notes-plain", "notes\n")}).out;
  EXPECT_EQ(run(signedInstall("notes.txt", gz, "c"), Answer::Real), 0);
  EXPECT_EQ(readFile(mConfiguration + "/notes.txt"), "notes\n");
  EXPECT_EQ(stateOf(mConfiguration + "/notes.txt").uid, 0u);
  EXPECT_FALSE(fileExists(mDownloads + "/notes.txt-gz"));
}

TEST_F(UpdaterAsSetUserId, RaisedToolChangesNothingOutsideItsInstallation) {
  const FileState systemBefore = stateOf(mSystemFile);
  writeFile(mOutside + "/old.bak", "keep");
  const FileState outsideBefore = stateOf(mOutside);
  ASSERT_EQ(::symlink(mOutside.c_str(), (mConfiguration + "/escape").c_str()), 0);
  // Outside the installation the tool has only the user's rights, who may not write there.
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
  } rows[] = {
      {"install outside", {"-s", download("a", "x"), "-d", mOutside + "/planted"}, 7},
      {"install through a folder link", {"-s", download("b", "x"), "-d", mConfiguration + "/escape/planted"}, 7},
      {"replace a system file", {"-s", download("c", "x"), "-d", mSystemFile, "-b"}, 7},
      {"a signed record through a folder link", signedInstall("planted", "x", "", "Configuration/escape"), 6},
      {"fix outside", {"-d", mOutside, "-p"}, 0},
      {"clean outside", {"-d", mOutside, "-k"}, 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(run(row.args, Answer::Real), row.status) << row.name;
    EXPECT_FALSE(fileExists(mOutside + "/planted")) << row.name;
    EXPECT_EQ(stateOf(mSystemFile), systemBefore) << row.name;
    EXPECT_EQ(stateOf(mOutside), outsideBefore) << row.name;
    EXPECT_EQ(readFile(mOutside + "/old.bak"), "keep") << row.name;
  }
  // The temporary folder holds downloads, sources only: what the application unpacks there for a look is
  // asked without rights (-z) and written with the user's own, so it is the user's file and never root's.
  EXPECT_EQ(run({"-s", download("d", "x"), "-d", mDownloads + "/inspect"}, Answer::Real), 7);
  EXPECT_FALSE(fileExists(mDownloads + "/inspect"));
  EXPECT_EQ(run({"-s", download("d", "x"), "-d", mDownloads + "/inspect", "-z"}, Answer::Real), 0);
  const FileState inspected = stateOf(mDownloads + "/inspect");
  EXPECT_EQ(inspected.bytes, "x");
  EXPECT_EQ(inspected.uid, kUser);
}

TEST_F(UpdaterAsSetUserId, RaisedToolReadsSourcesWithTheUsersRights) {
  // Otherwise a copy of any root-only file could be installed where the user can read it.
  auto leak = signedInstall("leak", "signed");
  leak[1] = mSystemFile;
  EXPECT_EQ(run(leak, Answer::Real), 3);
  EXPECT_FALSE(fileExists(mConfiguration + "/leak"));
  std::string gz = mOutside + "/secret.gz";
  writeFile(gz, runTool("/usr/bin/gzip", {"-c", mSystemFile}).out);
  ::chmod(gz.c_str(), 0600);
  auto gzLeak = signedInstall("leak", "signed", "c");
  gzLeak[1] = gz;
  EXPECT_EQ(run(gzLeak, Answer::Real), 3);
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

  // Each signed just before it runs: the rows share the served version file's name.
  struct Row {
    const char* name;
    std::function<std::vector<std::string>()> args;
    int status;
  } rows[] = {
      {"copy over a link", [&] { return signedInstall("pbook.txt", "book\n", "x"); }, 0},
      {"archive with a link out",
       [&] { return signedInstall("l.tar", tarMember("l", '2', "", mSystemFile) + tarEnd(), "t"); }, 6},
      {"archive through an existing link",
       [&] { return signedInstall("f.tar", tarMember("folder/shadow", '0', "owned\n") + tarEnd(), "t"); }, 6},
      {"archive with an absolute member",
       [&] { return signedInstall("a.tar", tarMember(mSystemFile, '0', "owned\n") + tarEnd(), "t"); }, 6},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(run(row.args(), Answer::Real), row.status) << row.name;
    EXPECT_EQ(stateOf(mSystemFile), systemBefore) << row.name;
  }
  EXPECT_FALSE(isSymlink(mConfiguration + "/pbook.txt"));
  EXPECT_EQ(readFile(mConfiguration + "/pbook.txt"), "book\n");
}

// The audit's exploit: the handshake answered with the constant anybody can read, then the copy of a
// shell-capable program asked for as a set-user-ID root file. Refused before anything is written, inside
// the installation and out; and a signed record that does not mark its file set-ID gives no set-ID bit
// whatever the command line says.
TEST_F(UpdaterAsSetUserId, NoSetIdProgramFromTheCommandLine) {
  const std::string bin = mRoot + "/inst/bin";
  std::filesystem::create_directories(bin);
  const FileState systemBefore = stateOf(mSystemFile);
  const std::string decoy = runTool("/usr/bin/sha256sum", {mSystemFile}).out;
  for (const std::string& destination : {bin + "/evil", mDownloads + "/evil"}) {
    std::string err;
    EXPECT_EQ(run({"-s", "/usr/bin/id", "-d", destination, "-x", "-i"}, Answer::Real, &err), 7) << destination;
    EXPECT_NE(err.find("with raised rights only a file of a signed version record is installed"), std::string::npos)
        << err;
    EXPECT_FALSE(fileExists(destination)) << destination;
  }
  EXPECT_TRUE(std::filesystem::is_empty(bin));
  EXPECT_EQ(stateOf(mSystemFile), systemBefore);
  EXPECT_EQ(runTool("/usr/bin/sha256sum", {mSystemFile}).out, decoy);

  auto args = signedInstall("helper", "#!/bin/sh\n", "x", "bin");
  args.push_back("-i");
  ASSERT_EQ(run(args, Answer::Real), 0);
  EXPECT_EQ(stateOf(bin + "/helper").mode & 06000, 0u);
  EXPECT_EQ(stateOf(bin + "/helper").mode & 0111, 0111u);
  // Marked so by the signed record, it is made set-ID.
  ASSERT_EQ(run(signedInstall("helper2", "#!/bin/sh\n", "xs", "bin"), Answer::Real), 0);
  EXPECT_EQ(stateOf(bin + "/helper2").mode & 06000, 06000u);
  EXPECT_EQ(stateOf(bin + "/helper2").uid, 0u);
}

// Without a key the installation trusts (none, or one in a file others could have written) a set-ID tool
// keeps only its invoker's rights, the handshake answered or not.
TEST_F(UpdaterAsSetUserId, WithoutATrustedKeyItHasOnlyTheUsersRights) {
  const std::string keys = mConfiguration + "/update-keys.pub";
  struct Row {
    const char* name;
    std::function<void()> change;
  } rows[] = {
      {"no key file", [&] { ::unlink(keys.c_str()); }},
      {"a key file others may write", [&] { ::chmod(keys.c_str(), 0666); }},
      {"a key file of another user's", [&] { ASSERT_EQ(::chown(keys.c_str(), kUser, kGroup), 0); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    writeFile(keys, mKey.trustedKeysText());
    ::chmod(keys.c_str(), 0644);
    ASSERT_EQ(::chown(keys.c_str(), 0, 0), 0);
    row.change();
    const std::string file = rootOnlyFile("pbook.txt");
    const FileState before = stateOf(file);
    std::string err;
    EXPECT_EQ(run({"-d", mConfiguration, "-p"}, Answer::Real, &err), 0);
    EXPECT_NE(err.find("updates are not signed here"), std::string::npos) << err;
    EXPECT_NE(err.find("Warning: not running as root (65534)"), std::string::npos) << err;
    EXPECT_EQ(stateOf(file), before);
    EXPECT_NE(run(signedInstall("pbook.txt", "signed, but not trusted here\n"), Answer::Real), 0);
    EXPECT_EQ(stateOf(file), before);
  }
}

// Fixing the installation as the user through the set-ID tool (the package layout: the tool among the
// files it walks) leaves set-ID programs, the tool included, as they are and gives the rest to root.
TEST_F(UpdaterAsSetUserId, FixingTheTreeLeavesSetIdProgramsAlone) {
  const std::string inst = mRoot + "/inst";
  const std::string program = inst + "/bin/helper";
  std::filesystem::create_directories(inst + "/bin");
  writeFile(program, "#!/bin/sh\n");
  ASSERT_EQ(::chmod(program.c_str(), 04755), 0);
  const std::string plain = inst + "/bin/plain";
  writeFile(plain, "#!/bin/sh\n");
  ASSERT_EQ(::chown(plain.c_str(), kUser, kGroup), 0);
  const FileState toolBefore = stateOf(mTool);
  const FileState programBefore = stateOf(program);
  const FileState systemBefore = stateOf(mSystemFile);
  ASSERT_EQ(::symlink(mSystemFile.c_str(), (inst + "/bin/link").c_str()), 0);

  const std::string decoy = runTool("/usr/bin/sha256sum", {mSystemFile}).out;
  ::chmod(plain.c_str(), 0777);
  ::chmod((inst + "/bin").c_str(), 0777);

  EXPECT_EQ(run({"-d", inst, "-p"}, Answer::Real), 0);
  EXPECT_EQ(stateOf(mTool), toolBefore);
  EXPECT_EQ(stateOf(program), programBefore);
  EXPECT_EQ(stateOf(mSystemFile), systemBefore);
  EXPECT_EQ(runTool("/usr/bin/sha256sum", {mSystemFile}).out, decoy);
  const FileState fixed = stateOf(plain);
  EXPECT_EQ(fixed.uid, 0u);
  EXPECT_EQ(fixed.gid, 0u);
  // Nothing in the installation is left writable by group or others, and only root owns what changed.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(inst)) {
    if (entry.is_symlink()) {
      continue;
    }
    const FileState state = stateOf(entry.path().string());
    EXPECT_EQ(state.mode & 0022, 0u) << entry.path();
    EXPECT_EQ(state.uid, 0u) << entry.path();
  }
}

// A set-ID tool anybody but root can write is refused outright, the handshake answered or not.
TEST_F(UpdaterAsSetUserId, RefusesToRunWhenOthersCanWriteIt) {
  const std::string file = rootOnlyFile("pbook.txt");
  const FileState before = stateOf(file);
  struct Row {
    const char* name;
    uid_t owner;
    unsigned mode;
    const char* says;
  } rows[] = {
      {"group-writable", 0, 04775, "writable by its group or by others"},
      {"world-writable", 0, 04757, "writable by its group or by others"},
      {"owned by another user", 1, 04755, "belongs to user 1,"},
  };
  for (const auto& row : rows) {
    ASSERT_EQ(::chown(mTool.c_str(), row.owner, 0), 0);
    ASSERT_EQ(::chmod(mTool.c_str(), row.mode), 0);
    std::string err;
    // (Not the exact status: a sanitizer build run set-user-ID as someone other than root fails its own
    // leak check at exit.)
    EXPECT_NE(run({"-s", download("new", "user's\n"), "-d", file}, Answer::Real, &err), 0) << row.name;
    EXPECT_NE(err.find(row.says), std::string::npos) << row.name << ": " << err;
    EXPECT_EQ(stateOf(file), before) << row.name;
  }
}

TEST_F(UpdaterAsSetUserId, UnpackedFilesBelongToTheToolAndCarryNoSetIdBits) {
  // The archive's owners are whoever made it; a set-user-ID bit from it would make a root program.
  std::string archive = tarMember("tool", '0', "#!/bin/sh\n", "", 06755) + tarEnd();
  ASSERT_EQ(run(signedInstall("t.tar", archive, "t"), Answer::Real), 0);
  FileState unpacked = stateOf(mConfiguration + "/tool");
  EXPECT_EQ(unpacked.bytes, "#!/bin/sh\n");
  EXPECT_EQ(unpacked.uid, 0u);
  EXPECT_EQ(unpacked.mode & 06000, 0u);
}

// With raised rights nothing the tool makes is writable by group or others, whatever the invoker's umask
// (000 here) or the modes the source and an archive carry.
TEST_F(UpdaterAsSetUserId, NothingItMakesIsWritableByOthersWhateverTheUmask) {
  // Every install is a signed one (nothing else is installed with raised rights); the served files are
  // left mode 0777 after signing, and the archive carries the folder itself as "." (mode 0777), a folder
  // and a file of open modes.
  auto open = [&](std::vector<std::string> args) {
    EXPECT_EQ(::chmod(args[1].c_str(), 0777), 0);  // args[1] is the source
    return args;
  };
  const std::string archive = tarMember(".", '5', "", "", 0777) + tarMember("sub/", '5', "", "", 0777) +
                              tarMember("sub/unpacked", '0', "x", "", 0666) + tarEnd();
  const std::string inst = mRoot + "/inst";
  // Each row's served files are made just before it runs: they share the served version file's name.
  struct Row {
    const char* name;
    std::function<std::vector<std::string>()> args;
    std::vector<std::string> made;
  };
  const std::vector<Row> rows = {
      {"copy of an open file", [&] { return open(signedInstall("copy", "anybody's\n")); }, {mConfiguration + "/copy"}},
      {"scrambled",
       [&] { return open(signedInstall("scrambled", "anybody's\n", "e")); },
       {mConfiguration + "/scrambled"}},
      {"merged",
       [&] {
         std::vector<std::string> merge = open(signedInstall("pbook.txt", "A,line\n", "p"));
         merge.push_back("-u");
         return merge;
       },
       {mConfiguration + "/pbook.txt"}},
      {"made folders",
       [&] { return open(signedInstall("file", "x", "", "New/Sub")); },
       {inst + "/New", inst + "/New/Sub", inst + "/New/Sub/file"}},
      {"unpacked",
       [&] { return open(signedInstall("open.tar", archive, "t")); },
       {mConfiguration, mConfiguration + "/sub", mConfiguration + "/sub/unpacked"}},
  };
  const mode_t saved = ::umask(0);
  for (const Row& row : rows) {
    std::string err;
    EXPECT_EQ(run(row.args(), Answer::Real, &err), 0) << row.name << ": " << err;
    for (const std::string& path : row.made) {
      const FileState made = stateOf(path);
      EXPECT_TRUE(fileExists(path)) << row.name << ": " << path;
      EXPECT_EQ(made.uid, 0u) << row.name << ": " << path;
      EXPECT_EQ(made.mode & 022, 0u) << row.name << ": " << path << " has mode " << std::oct << made.mode;
    }
  }
  ::umask(saved);
}

}  // namespace
}  // namespace zavro::test
