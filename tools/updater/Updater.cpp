// The updater's main sequence: backup, decompression, the four install methods, the permission rules,
// cleaning and fixing a tree, and the guards a tool with raised rights needs.
#include "Updater.h"

#include <fcntl.h>
#include <grp.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "FileOps.h"
#include "PhonebookMerge.h"
#include "SignedRecord.h"
#include "TarCheck.h"
#include "common/ZavroEncryptedFile.h"
#include "runtime/Environment.h"

namespace zavro::updater {

namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char buffer[4096];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  return buffer;
}

// Switches the effective IDs to the invoker's for as long as it lives, when the tool has raised
// rights; does nothing otherwise. Sources are opened this way, so that a raised tool never reads
// for its invoker a file the invoker could not read.
class AsInvoker {
 public:
  explicit AsInvoker(const UpdaterContext& context) : mActive(context.raisedRights) {
    if (!mActive) {
      return;
    }
    mUid = ::geteuid();
    mGid = ::getegid();
    mOk = ::setegid(context.invokerGid) == 0 && ::seteuid(context.invokerUid) == 0;
  }
  ~AsInvoker() {
    if (mActive) {
      // Back to the raised rights; the saved set-user-ID still holds them.
      if (::seteuid(mUid) != 0 || ::setegid(mGid) != 0) {
        std::abort();  // half-switched credentials: stopping is the only safe move
      }
    }
  }
  AsInvoker(const AsInvoker&) = delete;
  AsInvoker& operator=(const AsInvoker&) = delete;
  bool ok() const { return mOk; }

 private:
  bool mActive;
  bool mOk = true;
  uid_t mUid = 0;
  gid_t mGid = 0;
};

// A program run without a shell and with a fixed environment, so that nothing the invoker sets
// (TAR_OPTIONS, GZIP, PATH) can change what a raised tool's child does. Returns the exit status,
// 128 + signal, or -1 when it could not be started. With `maxFileBytes`, no file the program writes may
// grow past that size (the program is stopped by SIGXFSZ, or its write fails, when it tries).
int runProgram(const UpdaterContext& context, const std::string& program, const std::vector<std::string>& args,
               int stdinFd, int stdoutFd, int workingFolderFd, bool asInvoker, std::uint64_t maxFileBytes = 0) {
  std::vector<std::string> argvStore;
  argvStore.push_back(program);
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argvStore.size() + 1);
  for (auto& a : argvStore) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  static char kPath[] = "PATH=/usr/bin:/bin";
  static char kLocale[] = "LC_ALL=C";
  char* envp[] = {kPath, kLocale, nullptr};

  pid_t pid = ::fork();
  if (pid < 0) {
    return -1;
  }
  if (pid == 0) {
    int in = stdinFd >= 0 ? stdinFd : ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, STDIN_FILENO) < 0) {
      ::_exit(127);
    }
    if (stdoutFd >= 0 && ::dup2(stdoutFd, STDOUT_FILENO) < 0) {
      ::_exit(127);
    }
    if (workingFolderFd >= 0 && ::fchdir(workingFolderFd) != 0) {
      ::_exit(127);
    }
    if (maxFileBytes > 0) {
      const struct rlimit limit = {static_cast<rlim_t>(maxFileBytes), static_cast<rlim_t>(maxFileBytes)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        ::_exit(127);
      }
    }
    if (asInvoker && context.raisedRights &&
        (::setresgid(context.invokerGid, context.invokerGid, context.invokerGid) != 0 ||
         ::setresuid(context.invokerUid, context.invokerUid, context.invokerUid) != 0)) {
      ::_exit(127);
    }
    ::execve(program.c_str(), argv.data(), envp);
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

std::string parentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string leafOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A path without the slashes at its end ("/" stays "/").
std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

// Whether two paths name the same entry: equal once repeated slashes are folded, or with the same leaf
// in folders that resolve to the same one (an installation reached through a link).
bool samePlace(const std::string& given, const std::string& expected) {
  auto folded = [](const std::string& path) {
    std::string out;
    for (char c : path) {
      if (c != '/' || out.empty() || out.back() != '/') {
        out += c;
      }
    }
    return out;
  };
  if (folded(given) == folded(expected)) {
    return true;
  }
  if (leafOf(given) != leafOf(expected)) {
    return false;
  }
  char a[PATH_MAX];
  char b[PATH_MAX];
  return ::realpath(parentOf(given).c_str(), a) != nullptr && ::realpath(parentOf(expected).c_str(), b) != nullptr &&
         std::strcmp(a, b) == 0;
}

bool hasBakExtension(const std::string& name) {
  size_t dot = name.find_last_of('.');
  return dot != std::string::npos && name.size() - dot == 4 && ::strcasecmp(name.c_str() + dot + 1, "bak") == 0;
}

class Run {
 public:
  Run(UpdaterArguments options, UpdaterContext context) : mOptions(std::move(options)), mContext(std::move(context)) {}

  int run();

 private:
  void console(const std::string& message) const {
    if (mContext.console) {
      mContext.console(message);
    }
  }
  void error(const std::string& text) const {
    if (mContext.error) {
      mContext.error(text);
    }
  }
  int installFailed(int status) const {
    error(format("Aborted with error %d during install\n", status));
    return kExitInstallFailed;
  }
  // With raised rights, a folder the tool changes keeps them only when it lies inside the installation;
  // anything else is changed with the invoker's own rights, dropped for good here. False when they could
  // not be dropped.
  bool allowedFolder(int fd, const std::string& shownPath);
  // The most a decompressed source may hold (-m, in MiB; 256 MiB when not given).
  // The permission bits a new file or folder may have: with raised rights never writable by group or
  // others, whatever the source's mode or the invoker's umask.
  mode_t permittedBits() const { return mContext.raisedRights ? 0755 : 0777; }
  // Removes what a killed run left beside the destination (new files never renamed into place).
  void removeStaleTemporariesBeside();
  std::uint64_t maxDecompressedBytes() const {
    return static_cast<std::uint64_t>(mOptions.maxMegabytes.value_or(256)) * 1024 * 1024;
  }
  // The folder at `path`, made first (with the folders above it that are missing, 0755 and owned like
  // the folder they are made in) when it does not exist; -1 when it can be neither opened nor made.
  Fd openOrMakeFolder(const std::string& path, int depth = 0);
  // The version a phonebook in `dirFd` is stamped with ("#VER n" on its first line), if any.
  static std::optional<std::uint32_t> stampedVersion(int fd);

  int refuseSigned(const std::string& why) const {
    error(format("Refusing '%s': %s\n", mDestination.c_str(), why.c_str()));
    if (mContext.refused) {
      mContext.refused(why);
    }
    return kExitSignatureRefused;
  }
  // Small files of the invoker's (signatures, version files), read with the invoker's rights.
  bool readAsInvoker(const std::string& path, std::size_t limit, std::string& out) const;
  // A signed install: the record that says where and how, from a version file whose signature verifies;
  // the command line's destination and flags must agree with it or give way to it.
  int prepareSignedInstall();
  // The source copied into a private file in the destination's folder while it is hashed, verified
  // against its signature and the record, and made the source: what is installed is what was verified.
  int verifySource();
  // A file in the destination's folder that has no name (or loses it at once), for the tool only;
  // `linkable` says whether it can be given a name later (an unnamed file rather than an unlinked one).
  Fd privateFileInFolder(bool* linkable);
  // Puts the verified private copy in place by giving it the destination's name: no second copy. -1 when
  // it cannot be linked (the caller copies it instead), else the install method's status.
  int installVerifiedCopy();

  void warnAboutRights() const;
  int cleanTree();
  int fixTree();
  int makeBackup();
  int decompress();
  int install();
  int installArchive();
  int installScrambled();
  int installMerged();
  int installCopy();
  bool copyTree(int sourceFd, int targetFd);
  void applyExecutableRule();
  void applyPrivilegedRule();

  UpdaterArguments mOptions;  // a copy: a signed record decides destination and flags
  UpdaterContext mContext;    // a copy: raisedRights goes false when the rights are dropped
  std::string mDestination;   // as given, without trailing slashes
  std::string mLeaf;
  Fd mFolder;  // the folder that holds the destination
  bool mBackupMade = false;
  std::string mBackupLeaf;
  Fd mSource;  // the source (or its decompressed copy), opened once
  std::optional<std::string> mDecompressedPath;
  std::optional<SignedRecord> mSigned;  // the signed record of this install, if it is one
  std::string mInstallDir;              // the installation the signed record is relative to
  UpdateClaim mInstalled;               // the version on record there
  mode_t mSourceMode = 0644;            // the served file's permission bits, for a verified copy
  bool mSourceLinkable = false;         // mSource is a private unnamed file that can be linked into place
};

bool Run::readAsInvoker(const std::string& path, std::size_t limit, std::string& out) const {
  AsInvoker invoker(mContext);
  if (!invoker.ok()) {
    return false;
  }
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  return file.valid() && ::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode) &&
         static_cast<std::uint64_t>(st.st_size) <= limit && readAll(file.get(), out) && out.size() <= limit;
}

int Run::prepareSignedInstall() {
  const bool asked = !mOptions.sourceSignature.empty() || !mOptions.versionFile.empty() ||
                     !mOptions.versionSignature.empty() || !mOptions.recordName.empty();
  if (!asked) {
    if (mContext.raisedRights) {
      return refuseSigned("with raised rights only a file of a signed version record is installed");
    }
    return kExitDone;  // the invoker's own rights, as without keys
  }
  if (mOptions.sourceSignature.empty() || mOptions.versionFile.empty() || mOptions.versionSignature.empty() ||
      mOptions.recordName.empty()) {
    return refuseSigned("a signed install needs -S, -V, -W and -r");
  }
  mInstallDir = mContext.installationDir;
  if (mInstallDir.empty()) {
    return refuseSigned("the installation directory cannot be told");
  }
  std::vector<MinisignPublicKey> keys = mContext.trustedKeys;
  if (keys.empty()) {
    auto loaded = loadTrustedKeys(mInstallDir, mContext.raisedRights);
    if (!loaded) {
      return refuseSigned("no trusted update key: " + loaded.error().message);
    }
    keys = std::move(*loaded);
  }
  std::string versionFile;
  std::string versionSignature;
  if (!readAsInvoker(mOptions.versionFile, std::size_t{16} * 1024 * 1024, versionFile)) {
    return refuseSigned("the version file " + mOptions.versionFile + " cannot be read");
  }
  if (!readAsInvoker(mOptions.versionSignature, kMaxSignatureFileBytes, versionSignature)) {
    return refuseSigned("the version file's signature " + mOptions.versionSignature + " cannot be read");
  }
  auto record = signedRecordFrom(versionFile, versionSignature, mOptions.recordName, keys);
  if (!record) {
    return refuseSigned(record.error().message);
  }
  const std::string expected = mInstallDir + "/" + record->installPath();
  if (!samePlace(mDestination, expected)) {
    return refuseSigned("the signed record puts " + record->fileName + " at " + expected);
  }
  mDestination = expected;  // from here on the signed place, whatever spelling the command line used
  if (mOptions.merge && !record->has('p')) {
    return refuseSigned("only a phonebook record takes a change to merge");
  }
  // How the file is packed and which bits it gets are the signed record's word, not the command line's.
  mOptions.gzipped = record->has('c');
  mOptions.tarred = record->has('t');
  mOptions.encrypt = record->has('e');
  mOptions.privileged = record->has('s');
  mOptions.executable = record->has('x');
  mOptions.version = record->majorVersion;
  mInstalled = installedVersionOf(mInstallDir, *record);
  mSigned = std::move(*record);
  // The keys stay for the source's own signature.
  mContext.trustedKeys = std::move(keys);
  return kExitDone;
}

Fd Run::privateFileInFolder(bool* linkable) {
  Fd file(::openat(mFolder.get(), ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0600));
  *linkable = file.valid();
  if (file.valid() || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
    return file;
  }
  // A file system without unnamed files: a fresh name, dropped as soon as the file is open.
  const std::string name = temporaryNameBeside(mFolder.get(), mLeaf, "verify");
  file.reset(::openat(mFolder.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.valid()) {
    ::unlinkat(mFolder.get(), name.c_str(), 0);
  }
  return file;
}

int Run::verifySource() {
  struct stat st {};
  if (::fstat(mSource.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return refuseSigned("a signed source is a plain file");
  }
  mSourceMode = st.st_mode & 0755;
  std::string signature;
  if (!readAsInvoker(mOptions.sourceSignature, kMaxSignatureFileBytes, signature)) {
    return refuseSigned("no signature (" + mOptions.sourceSignature + " cannot be read)");
  }
  bool linkable = false;
  Fd copy = privateFileInFolder(&linkable);
  if (!copy.valid()) {
    console(format("Can't make a private copy beside %s (%d)", mDestination.c_str(), errno));
    return installFailed(1);
  }
  // One pass: what is hashed is what goes into the private copy, and nothing reads the source again.
  UpdateHasher hasher;
  if (!copyWhileHashing(mSource.get(), copy.get(),
                        [&hasher](const char* bytes, std::size_t size) { hasher.update(bytes, size); })) {
    return installFailed(1);
  }
  auto comment = verifyDigestSignature(mSigned->fileName, hasher.finish(), signature, mContext.trustedKeys);
  if (!comment) {
    return refuseSigned(comment.error().message);
  }
  if (auto fits = checkSourceClaim(*comment, *mSigned, mInstalled); !fits) {
    return refuseSigned(fits.error().message);
  }
  if (::fchmod(copy.get(), mSourceMode) != 0 || ::lseek(copy.get(), 0, SEEK_SET) != 0) {
    return installFailed(1);
  }
  mSource = std::move(copy);
  mSourceLinkable = linkable;
  return kExitDone;
}

int Run::installVerifiedCopy() {
  struct stat st {};
  if (::fstat(mSource.get(), &st) != 0) {
    return 1;
  }
  const std::string temporary = temporaryNameBeside(mFolder.get(), mLeaf, "new");
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", mSource.get());
  if (::linkat(AT_FDCWD, self, mFolder.get(), temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    return -1;
  }
  if (::fsync(mSource.get()) != 0 || ::fchmod(mSource.get(), st.st_mode & 0777) != 0 ||
      !replaceEntry(mFolder.get(), temporary, mLeaf)) {
    ::unlinkat(mFolder.get(), temporary.c_str(), 0);
    return 1;
  }
  (void)::fsync(mFolder.get());
  return 0;
}

void Run::warnAboutRights() const {
  if (::geteuid() != 0) {
    console(format("Warning: not running as root (%d)", static_cast<int>(::geteuid())));
  }
  const group* admin = ::getgrnam(mContext.adminGroup.c_str());
  if (admin == nullptr || admin->gr_gid != ::getegid()) {
    console(
        format("Warning: not running as group %s (%d)", mContext.adminGroup.c_str(), static_cast<int>(::getegid())));
  }
}

bool Run::allowedFolder(int fd, const std::string& shownPath) {
  if (!mContext.raisedRights) {
    return true;
  }
  const std::string resolved = resolvedPath(fd);
  for (const auto& root : mContext.writableRoots) {
    if (isInside(resolved, root)) {
      return true;
    }
  }
  // The folder stays open, but every change through it is now checked against the invoker's rights.
  if (::setresgid(mContext.invokerGid, mContext.invokerGid, mContext.invokerGid) != 0 ||
      ::setresuid(mContext.invokerUid, mContext.invokerUid, mContext.invokerUid) != 0) {
    console(format("Refusing '%s': it lies outside the installation", shownPath.c_str()));
    return false;
  }
  mContext.raisedRights = false;
  console(
      format("'%s' lies outside the installation: changed with the invoking user's rights only", shownPath.c_str()));
  return true;
}

Fd Run::openOrMakeFolder(const std::string& path, int depth) {
  Fd folder = openFolder(path);
  if (folder.valid() || errno != ENOENT || depth > 64) {
    return folder;
  }
  const std::string parent = parentOf(path);
  const std::string leaf = leafOf(path);
  if (parent == path || leaf.empty() || leaf == "." || leaf == "..") {
    return Fd();
  }
  Fd above = openOrMakeFolder(parent, depth + 1);
  if (!above.valid() || !allowedFolder(above.get(), parent)) {
    return Fd();
  }
  if (mContext.raisedRights &&
      (mContext.writableRoots.empty() || !isInside(resolvedPath(above.get()), mContext.writableRoots.front()))) {
    // With raised rights folders are made inside the installation only, never in the temporary folder.
    console(format("Refusing to make '%s': it lies outside the installation", path.c_str()));
    return Fd();
  }
  struct stat owner {};
  if (::fstat(above.get(), &owner) != 0 || (::mkdirat(above.get(), leaf.c_str(), 0700) != 0 && errno != EEXIST)) {
    return Fd();
  }
  Fd made = openSubfolder(above.get(), leaf);
  if (!made.valid()) {
    return made;
  }
  // Owned like its parent where the tool may give it away (as root); else it stays the tool's user's.
  if (::fchown(made.get(), owner.st_uid, owner.st_gid) != 0 && ::geteuid() == 0) {
    console(format("chown failed for folder %s (%d)", path.c_str(), errno));
  }
  ::fchmod(made.get(), 0755);
  console(format("Made folder %s", path.c_str()));
  return made;
}

std::optional<std::uint32_t> Run::stampedVersion(int fd) {
  char head[32] = {};
  ssize_t n = ::pread(fd, head, sizeof head - 1, 0);
  if (n < 6 || std::strncmp(head, "#VER ", 5) != 0) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  int digits = 0;
  for (const char* c = head + 5; *c >= '0' && *c <= '9' && digits < 10; ++c, ++digits) {
    value = value * 10 + static_cast<std::uint64_t>(*c - '0');
  }
  if (digits == 0 || value > UINT32_MAX) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

void Run::removeStaleTemporariesBeside() {
  for (const auto& name : removeStaleTemporaries(mFolder.get(), mLeaf)) {
    console(format("Removed %s/%s left by an earlier run", parentOf(mDestination).c_str(), name.c_str()));
  }
}

int Run::cleanTree() {
  Fd top = openFolder(mDestination);
  if (!top.valid()) {
    return kExitDone;  // nothing to walk
  }
  if (!allowedFolder(top.get(), mDestination)) {
    return installFailed(1);
  }
  walkTree(top.get(), [&](int dirFd, const std::string& name, const std::string& relative, const struct stat&) {
    Fd lock;
    if (isNewTemporaryName(name)) {
      // A new file or folder of an install that was killed before it could rename it; one a running
      // install still holds stays.
      if (lockTemporary(dirFd, name, lock) && removeEntry(dirFd, name)) {
        console(format("Removed %s left by an earlier run", relative.c_str()));
      }
      return false;
    }
    if (!hasBakExtension(name)) {
      return true;
    }
    if (!removeEntry(dirFd, name)) {
      console(format("During clean, can't delete the FS object at: %s", relative.c_str()));
    }
    return false;
  });
  return kExitDone;
}

int Run::fixTree() {
  Fd top = openFolder(mDestination);
  if (!top.valid()) {
    return kExitDone;
  }
  if (!allowedFolder(top.get(), mDestination)) {
    return installFailed(1);
  }
  const uid_t uid = ::geteuid();
  // A raised tool gives the tree to root, never to the group its invoker happens to run with.
  const gid_t gid = mContext.raisedRights && uid == 0 ? 0 : ::getegid();
  // A file with several names is changed only when every one of them lies in the tree: another name
  // elsewhere (a hard link to a system file, say) would have that file change owner and mode too. The
  // names found in the tree are counted first, by device and inode, and compared with the file's link
  // count when it is changed.
  std::map<std::pair<dev_t, ino_t>, nlink_t> namesInTree;
  walkTree(top.get(), [&](int, const std::string&, const std::string&, const struct stat& found) {
    if (!S_ISDIR(found.st_mode) && found.st_nlink > 1) {
      ++namesInTree[{found.st_dev, found.st_ino}];
    }
    return true;
  });
  walkTree(top.get(), [&](int dirFd, const std::string& name, const std::string& relative, const struct stat& found) {
    const std::string shown = mDestination + "/" + relative;
    // Files and folders are changed through a descriptor of what was examined, so that a name swapped
    // meanwhile (for a link to somewhere else) changes nothing; links by their own entry, never followed.
    Fd entry;
    if (S_ISDIR(found.st_mode)) {
      entry = openSubfolder(dirFd, name);
    } else if (S_ISREG(found.st_mode)) {
      entry.reset(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    }
    struct stat st = found;
    if (entry.valid() && (::fstat(entry.get(), &st) != 0 || st.st_dev != found.st_dev || st.st_ino != found.st_ino)) {
      console(format("Not changing %s: it changed while the tree was walked", shown.c_str()));
      return false;
    }
    if (!S_ISDIR(st.st_mode) && st.st_nlink > 1) {
      const auto counted = namesInTree.find({st.st_dev, st.st_ino});
      if (counted == namesInTree.end() || counted->second < st.st_nlink) {
        console(format("Not changing file with links outside the tree %s", shown.c_str()));
        return true;
      }
    }
    if (mContext.raisedRights && S_ISREG(st.st_mode) &&
        ((st.st_mode & 06000) != 0 ||
         (mContext.selfInode != 0 && st.st_dev == mContext.selfDevice && st.st_ino == mContext.selfInode))) {
      // A set-ID program (this tool among them) keeps its owner and stays writable by its owner only: a
      // new owner would drop its bits, a group-writable one would be a root program others can replace.
      console(format("Not changing set-ID file %s", shown.c_str()));
      return true;
    }
    if (st.st_uid != uid || st.st_gid != gid) {
      const int changed = entry.valid() ? ::fchown(entry.get(), uid, gid)
                                        : ::fchownat(dirFd, name.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW);
      if (changed != 0) {
        console(format("chown failed for file %s", shown.c_str()));
      }
    }
    if (S_ISLNK(st.st_mode) ||
        (entry.valid() ? ::fstat(entry.get(), &st) : ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW)) != 0) {
      return true;
    }
    mode_t mode = st.st_mode & 07777;
    std::optional<mode_t> wanted;
    // With raised rights the tree is root's and writable by root alone.
    const mode_t fileBits = mContext.raisedRights ? 0644 : 0664;
    const mode_t folderBits = mContext.raisedRights ? 0755 : 0775;
    if (S_ISREG(st.st_mode) && (mode & 0666) != fileBits) {
      wanted = (mode & 07111) | fileBits;
    } else if (S_ISDIR(st.st_mode) && (mode & 0777) != folderBits) {
      wanted = (mode & 07000) | folderBits;
    }
    if (wanted && (entry.valid() ? ::fchmod(entry.get(), *wanted)
                                 : ::fchmodat(dirFd, name.c_str(), *wanted, AT_SYMLINK_NOFOLLOW)) != 0) {
      console(format("chmod failed for file %s (%d)", shown.c_str(), errno));
    }
    return true;
  });
  return kExitDone;
}

int Run::makeBackup() {
  struct stat st {};
  if (::fstatat(mFolder.get(), mLeaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return kExitDone;  // nothing to back up
  }
  mBackupLeaf = mLeaf + ".bak";
  const std::string backupPath = mDestination + ".bak";
  auto failed = [&] {
    error(format("Could not rename destination file '%s' to '%s'\n", mDestination.c_str(), backupPath.c_str()));
    return kExitBackupFailed;
  };
  struct stat old {};
  if (::fstatat(mFolder.get(), mBackupLeaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!removeEntry(mFolder.get(), mBackupLeaf)) {
      return failed();
    }
  }
  // A second name for the old file rather than a rename: the destination keeps the old file until the
  // new one replaces it in one step, so a failed or interrupted install never leaves the application
  // without it. Folders (and file systems without hard links) are renamed as before.
  if (S_ISDIR(st.st_mode) || ::linkat(mFolder.get(), mLeaf.c_str(), mFolder.get(), mBackupLeaf.c_str(), 0) != 0) {
    if (::renameat(mFolder.get(), mLeaf.c_str(), mFolder.get(), mBackupLeaf.c_str()) != 0) {
      return failed();
    }
  }
  mBackupMade = true;
  return kExitDone;
}

int Run::decompress() {
  if (mSigned) {
    // The verified copy is decompressed into another private file: nothing the invoker can reach by name.
    bool linkable = false;
    Fd plain = privateFileInFolder(&linkable);
    if (!plain.valid()) {
      error(format("Aborted with error %d from gzip", -1));
      return kExitDecompressionFailed;
    }
    int status = runProgram(mContext, mContext.gzipPath, {"-d", "-c"}, mSource.get(), plain.get(), -1, true,
                            maxDecompressedBytes());
    if (status == 128 + SIGXFSZ) {
      error(format("Aborted: '%s' expands past %llu bytes", mOptions.source.c_str(),
                   static_cast<unsigned long long>(maxDecompressedBytes())));
      return kExitDecompressionFailed;
    }
    if (status != 0 || ::fchmod(plain.get(), mSourceMode) != 0 || ::lseek(plain.get(), 0, SEEK_SET) != 0) {
      error(format("Aborted with error %d from gzip", status));
      return kExitDecompressionFailed;
    }
    mSource = std::move(plain);
    mSourceLinkable = linkable;
    return kExitDone;
  }
  const std::string copyPath = mOptions.source + "-gz";
  Fd copy;
  {
    // The copy lies beside the source, where the invoker put it: create it with the invoker's rights.
    AsInvoker invoker(mContext);
    if (invoker.ok()) {
      struct stat st {};
      if (::lstat(copyPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        ::unlink(copyPath.c_str());
      }
      copy.reset(::open(copyPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    }
  }
  if (!copy.valid()) {
    error(format("Aborted with error %d from gzip", -1));
    return kExitDecompressionFailed;
  }
  mDecompressedPath = copyPath;
  int status = runProgram(mContext, mContext.gzipPath, {"-d", "-f", "--stdout", mOptions.source}, -1, copy.get(), -1,
                          true, maxDecompressedBytes());
  if (status == 128 + SIGXFSZ) {
    error(format("Aborted: '%s' expands past %llu bytes", mOptions.source.c_str(),
                 static_cast<unsigned long long>(maxDecompressedBytes())));
    return kExitDecompressionFailed;
  }
  if (status != 0) {
    error(format("Aborted with error %d from gzip", status));
    return kExitDecompressionFailed;
  }
  // From here on the copy is the source, read through this descriptor: the name may be swapped.
  ::lseek(copy.get(), 0, SEEK_SET);
  mSource = std::move(copy);
  return kExitDone;
}

int Run::installArchive() {
  // The archive is checked and unpacked from a private copy nobody else can change, so the unpacker reads
  // the very bytes that were checked. It has no name and lies in the destination's folder, on disk:
  // neither it nor the source is ever held in this process's memory.
  Fd archive = unnamedFile(mFolder.get());
  if (!archive.valid()) {
    return 1;
  }
  unsigned char magic[2] = {};
  const bool compressed = ::pread(mSource.get(), magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic) &&
                          magic[0] == 0x1f && magic[1] == 0x8b;
  if (compressed) {
    // A compressed archive without -g: the unpacker would recognise it by itself, so decompress it here to
    // check what it holds. The decompressor runs with the invoker's rights and could hand its output on,
    // so what it wrote is copied once more into a file only this process holds.
    Fd plain = unnamedFile(mFolder.get());
    if (!plain.valid() || ::lseek(mSource.get(), 0, SEEK_SET) != 0 ||
        runProgram(mContext, mContext.gzipPath, {"-d", "-c"}, mSource.get(), plain.get(), -1, true,
                   maxDecompressedBytes()) != 0 ||
        ::lseek(plain.get(), 0, SEEK_SET) != 0 || !copyStream(plain.get(), archive.get())) {
      return 1;
    }
  } else if (::lseek(mSource.get(), 0, SEEK_SET) != 0 || !copyStream(mSource.get(), archive.get())) {
    return 1;
  }
  TarCheckResult check = checkTarArchiveFile(archive.get(), mFolder.get());
  if (!check.ok) {
    console(format("Refusing archive '%s': %s", mOptions.source.c_str(), check.problem.c_str()));
    return 2;
  }
  if (::lseek(archive.get(), 0, SEEK_SET) != 0) {
    return 1;
  }
  // Unpacked into the open folder ("-C ."), so the folder cannot be swapped for another meanwhile.
  // Files belong to the tool's user, not to whichever owners the archive names, and get the archive's
  // modes under the umask without set-ID bits (what an ordinary user's unpacking does anyway): a
  // privileged file is made only by -i, as for every other method.
  return runProgram(mContext, mContext.tarPath,
                    {"-x", "--no-same-owner", "--no-same-permissions", "-C", ".", "-f", "-"}, archive.get(), -1,
                    mFolder.get(), false);
}

int Run::installScrambled() {
  mode_t mode = 0666 & ~currentUmask();
  struct stat st {};
  if (::fstatat(mFolder.get(), mLeaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 0777;  // rewriting a file keeps its permissions
  }
  auto file = NewFile::create(mFolder.get(), mLeaf);
  auto scramble = [](char* bytes, size_t size, std::uint64_t offset) {
    zavroScramble(bytes, size, offset);
    return true;
  };
  if (!file || !copyStream(mSource.get(), file->fd(), scramble) || !file->commit(mode & permittedBits())) {
    return 1;
  }
  return 0;
}

int Run::installMerged() {
  const std::string& baseLeaf = mBackupMade ? mBackupLeaf : mLeaf;
  // Never read the old phonebook through a link: its lines would be copied into the new one.
  Fd base(::openat(mFolder.get(), baseLeaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!base.valid() && errno != ENOENT) {
    return 1;
  }
  if (base.valid() && mOptions.version) {
    // A delta is merged once: a phonebook already at or past its version (the run that merged it may not
    // have been able to record that) stays as it is, or its entries would be added a second time.
    if (auto stamped = stampedVersion(base.get()); stamped && *stamped >= *mOptions.version) {
      console(format("%s is already at version %u: delta not merged", mDestination.c_str(), *stamped));
      struct stat st {};
      if (mBackupMade && ::fstatat(mFolder.get(), mLeaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
          ::renameat(mFolder.get(), mBackupLeaf.c_str(), mFolder.get(), mLeaf.c_str()) != 0) {
        return 1;  // the backup was made by renaming: it goes back to its place
      }
      return 0;
    }
  }
  auto file = NewFile::create(mFolder.get(), mLeaf);
  if (!file) {
    return 1;
  }
  // Both files are read in chunks, the delta twice (its deletes, then its adds), each with reads at its
  // own positions: a phonebook or a delta of any size takes the same memory.
  auto chunks = [](int fd) -> MergeReader {
    auto offset = std::make_shared<off_t>(0);
    return [fd, offset](char* buffer, size_t capacity) -> ssize_t {
      if (fd < 0) {
        return 0;
      }
      for (;;) {
        ssize_t n = ::pread(fd, buffer, capacity, *offset);
        if (n >= 0) {
          *offset += n;
          return n;
        }
        if (errno != EINTR) {
          return n;
        }
      }
    };
  };
  const int deltaFd = mSource.get();
  const DeltaSource delta = [&chunks, deltaFd] { return chunks(deltaFd); };
  const int outFd = file->fd();
  MergeWriter writer = [outFd](const std::string_view* pieces, size_t count) {
    return writeAllPieces(outFd, pieces, count);
  };
  if (!mergePhonebookDelta(delta, chunks(base.get()), mOptions.version.value_or(0), writer) ||
      !file->commit(0666 & ~currentUmask() & permittedBits())) {
    return 1;
  }
  return 0;
}

bool Run::copyTree(int sourceFd, int targetFd) {
  bool ok = true;
  walkTree(sourceFd, [&](int dirFd, const std::string& name, const std::string& relative, const struct stat& st) {
    const size_t slash = relative.find_last_of('/');
    const std::string parent = slash == std::string::npos ? std::string() : relative.substr(0, slash);
    Fd targetDir(parent.empty() ? ::fcntl(targetFd, F_DUPFD_CLOEXEC, 0)
                                : ::openat(targetFd, parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!targetDir.valid()) {
      ok = false;
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      // Owner-only until filled; the source's permissions (never its set-ID bits) come afterwards.
      if (::mkdirat(targetDir.get(), name.c_str(), 0700) != 0) {
        ok = false;
        return false;
      }
      return true;
    }
    if (S_ISLNK(st.st_mode)) {
      std::string target(4096, '\0');
      ssize_t n = ::readlinkat(dirFd, name.c_str(), target.data(), target.size());
      if (n < 0 || ::symlinkat(target.substr(0, static_cast<size_t>(n)).c_str(), targetDir.get(), name.c_str()) != 0) {
        ok = false;
      }
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      return false;  // devices, sockets and FIFOs are not copied
    }
    Fd in;
    {
      AsInvoker invoker(mContext);
      if (invoker.ok()) {
        in.reset(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      }
    }
    Fd out(::openat(targetDir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!in.valid() || !out.valid() || !copyStream(in.get(), out.get()) ||
        ::fchmod(out.get(), st.st_mode & permittedBits()) != 0) {
      ok = false;
    }
    return false;
  });
  // Folder permissions last, so that a read-only folder of the source can still be filled.
  walkTree(sourceFd, [&](int, const std::string&, const std::string& relative, const struct stat& st) {
    if (S_ISDIR(st.st_mode) &&
        ::fchmodat(targetFd, relative.c_str(), st.st_mode & permittedBits(), AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
    }
    return S_ISDIR(st.st_mode);
  });
  return ok;
}

int Run::installCopy() {
  struct stat st {};
  if (::fstat(mSource.get(), &st) != 0) {
    return 1;
  }
  if (S_ISDIR(st.st_mode)) {
    std::string temporary = temporaryNameBeside(mFolder.get(), mLeaf, "new");
    if (::mkdirat(mFolder.get(), temporary.c_str(), 0700) != 0) {
      return 1;
    }
    Fd target = openSubfolder(mFolder.get(), temporary);
    // Locked while it is filled, like a new file: a run cleaning up after a killed one leaves it alone.
    if (target.valid()) {
      (void)::flock(target.get(), LOCK_EX | LOCK_NB);
    }
    bool ok = target.valid() && copyTree(mSource.get(), target.get()) &&
              ::fchmod(target.get(), st.st_mode & permittedBits()) == 0 &&
              replaceEntry(mFolder.get(), temporary, mLeaf);
    if (!ok) {
      removeEntry(mFolder.get(), temporary);
      return 1;
    }
    return 0;
  }
  if (mSourceLinkable) {
    if (int status = installVerifiedCopy(); status >= 0) {
      return status;
    }
  }
  auto file = NewFile::create(mFolder.get(), mLeaf);
  if (!file || !copyStream(mSource.get(), file->fd())) {
    return 1;
  }
  // The copy takes the source's permissions, never its set-ID bits: those are given only by -i.
  return file->commit(st.st_mode & permittedBits()) ? 0 : 1;
}

int Run::install() {
  if (mOptions.tarred) {
    return installArchive();
  }
  if (mOptions.encrypt) {
    return installScrambled();
  }
  if (mOptions.merge) {
    return installMerged();
  }
  return installCopy();
}

void Run::applyExecutableRule() {
  struct stat st {};
  if (::fstatat(mFolder.get(), mLeaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) {
    return;  // cannot be examined, or a link that must not be followed
  }
  if (S_ISDIR(st.st_mode)) {
    console(format("SetExecutablePermissions path (%s) is a directory", mDestination.c_str()));
    return;
  }
  if ((st.st_mode & 0111) != 0111 &&
      ::fchmodat(mFolder.get(), mLeaf.c_str(), (st.st_mode & 07777) | 0111, AT_SYMLINK_NOFOLLOW) != 0) {
    console(format("chmod failed to set executable permissions for file %s (%d)", mDestination.c_str(), errno));
  }
}

void Run::applyPrivilegedRule() {
  struct stat st {};
  if (::fstatat(mFolder.get(), mLeaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) {
    return;
  }
  if (mContext.raisedRights &&
      (mContext.writableRoots.empty() || !isInside(resolvedPath(mFolder.get()), mContext.writableRoots.front()))) {
    // A set-ID program of the invoker's making in the temporary folder would be a program anybody could
    // run with raised rights; copies there are for reading only.
    console(format("Not setting suid/guid permissions outside the installation: %s", mDestination.c_str()));
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    console(format("SetPrivilegedPermissions path (%s) is a directory", mDestination.c_str()));
    return;
  }
  if ((st.st_mode & 06000) != 06000 &&
      ::fchmodat(mFolder.get(), mLeaf.c_str(), (st.st_mode & 07777) | 06000, AT_SYMLINK_NOFOLLOW) != 0) {
    console(format("chmod failed to set suid/guid permissions for file %s (%d)", mDestination.c_str(), errno));
  }
}

int Run::run() {
  warnAboutRights();
  if (mOptions.destination.empty()) {
    error("Destination file was not specified (it must be)\n");
    return kExitNoDestination;
  }
  mDestination = withoutTrailingSlashes(mOptions.destination);
  if (mContext.raisedRights) {
    // Everything made from here on, by this process or the programs it runs (the unpacker), is writable
    // by its owner only, whatever umask the invoker left.
    ::umask(currentUmask() | 022);
  }
  const bool installing = !mOptions.clean && !mOptions.fixPermissions;
  if (installing && ::strcasecmp(leafOf(mDestination).c_str(), kTrustedKeysLeaf) == 0) {
    // Whoever could install it would choose what every later update may bring.
    return refuseSigned("the trusted update keys are never an update's destination");
  }
  if (mContext.raisedRights && mOptions.privileged && !installing) {
    error(format("Refusing -i with raised rights: set-ID bits are not given to '%s'\n", mDestination.c_str()));
    return kExitBadArgument;
  }
  if (installing) {
    if (int status = prepareSignedInstall(); status != kExitDone) {
      return status;
    }
  }
  if (mContext.raisedRights && mOptions.privileged && !mSigned) {
    // Only a signed record marks a file set-ID; the command line alone is the invoker's word.
    error(format("Refusing -i with raised rights: set-ID bits are not given to '%s'\n", mDestination.c_str()));
    return kExitBadArgument;
  }
  if (mOptions.clean) {
    return cleanTree();
  }
  if (mOptions.fixPermissions) {
    return fixTree();
  }

  if (!mOptions.source.empty()) {
    AsInvoker invoker(mContext);
    if (invoker.ok()) {
      mSource.reset(::open(mOptions.source.c_str(), O_RDONLY | O_CLOEXEC));
    }
  }
  if (!mSource.valid()) {
    error(format("Source file '%s' not found (it must exist)\n", mOptions.source.c_str()));
    return kExitNoSource;
  }

  mLeaf = leafOf(mDestination);
  if (mLeaf.empty() || mLeaf == "." || mLeaf == "..") {
    return installFailed(1);
  }
  mFolder = openOrMakeFolder(parentOf(mDestination));
  if (!mFolder.valid()) {
    console(format("Can't open or make the folder of %s (%d)", mDestination.c_str(), errno));
    return installFailed(1);
  }
  if (!allowedFolder(mFolder.get(), mDestination)) {
    return installFailed(1);
  }
  removeStaleTemporariesBeside();
  {
    // A file never takes the place of a folder (a record naming a folder of the installation by mistake
    // or on purpose would otherwise remove everything in it).
    struct stat existing {};
    struct stat source {};
    if (!mOptions.tarred && ::fstatat(mFolder.get(), mLeaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(existing.st_mode) && ::fstat(mSource.get(), &source) == 0 && !S_ISDIR(source.st_mode)) {
      console(format("Refusing to replace the folder %s with a file", mDestination.c_str()));
      return installFailed(1);
    }
  }

  if (mSigned) {
    if (int status = verifySource(); status != kExitDone) {
      return status;
    }
  }
  if (mOptions.backup) {
    if (int status = makeBackup(); status != kExitDone) {
      return status;
    }
  }
  if (mOptions.gzipped) {
    if (int status = decompress(); status != kExitDone) {
      AsInvoker invoker(mContext);
      if (mDecompressedPath) {
        ::unlink(mDecompressedPath->c_str());
      }
      return status;
    }
  }

  int status = install();
  if (status == 0) {
    if (mOptions.executable) {
      applyExecutableRule();
    }
    if (mOptions.privileged) {
      applyPrivilegedRule();
    }
  }
  if (mDecompressedPath) {
    AsInvoker invoker(mContext);
    ::unlink(mDecompressedPath->c_str());
  }
  if (status == 0 && mSigned && !recordInstalled(mInstallDir, *mSigned)) {
    // Installed but not on record: the next run offers it again (a delta is not merged twice).
    console(format("Could not record %s in %s/Configuration/%s", mSigned->fileName.c_str(), mInstallDir.c_str(),
                   mSigned->versionFileName.c_str()));
    return installFailed(1);
  }
  return status == 0 ? kExitDone : installFailed(status);
}

}  // namespace

std::vector<std::string> writableRootsFor(const std::string& executablePath) {
  std::vector<std::string> roots;
  char resolved[PATH_MAX];
  // Always first, and empty (matching nothing) when it cannot be resolved.
  const bool found = !executablePath.empty() &&
                     ::realpath(installationPathsFor(executablePath).installDir.c_str(), resolved) != nullptr;
  roots.emplace_back(found ? resolved : "");
  return roots;
}

std::string unsafeSelfReason(const struct stat& st) {
  if (st.st_uid != 0) {
    return format("it belongs to user %d, not to root", static_cast<int>(st.st_uid));
  }
  if ((st.st_mode & 022) != 0) {
    return format("it is writable by its group or by others (mode %04o)", static_cast<unsigned>(st.st_mode & 07777));
  }
  return {};
}

int runUpdater(const UpdaterArguments& options, const UpdaterContext& context) {
  return Run(options, context).run();
}

}  // namespace zavro::updater
