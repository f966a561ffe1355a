// UpdateSession: the three phases of one version file, the delta fallback and the updater tool's arguments.
#include "update/UpdateSession.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "common/IniFile.h"
#include "common/StringCase.h"
#include "common/StringTable.h"
#include "common/UpdateSignature.h"
#include "common/ZavroTaskAuthenticator.h"
#include "runtime/Environment.h"
#include "runtime/LogFile.h"
#include "runtime/SafeFiles.h"
#include "settings/AdminPrefs.h"
#include "settings/UserPrefs.h"
#include "update/UpdaterStatusProtocol.h"

namespace zavro {

namespace {

// "Configuration" or a folder inside it: the only destinations of a system installation's updates.
bool isConfigurationLocation(const std::string& location) {
  return location == "Configuration" || location.starts_with("Configuration/");
}

// The localized text of table "UpdateStatus" with its "%@" filled.
// string-table-lookup: statusText UpdateStatus
std::string statusText(const char* key, const char* defaultText, const std::string& value) {
  return fillPlaceholders(localizedString(key, defaultText, "UpdateStatus"), {value});
}

// Writes `bytes` to a new owner-only file from the session's template; its path, or "".
std::string writeTemporary(const std::string& pathTemplate, const std::string& bytes) {
  std::vector<char> path(pathTemplate.begin(), pathTemplate.end());
  path.push_back('\0');
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) {
    return {};
  }
  bool ok = writeAll(fd, bytes);
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(path.data());
    return {};
  }
  return path.data();
}

// A record's place in the installation as a signature names it: "<destination folder>/<leaf>".
std::string signedPathOf(const VersionRecord& record) {
  std::string folder = record.destDir();
  while (!folder.empty() && folder.back() == '/') {
    folder.pop_back();
  }
  const auto first = folder.find_first_not_of('/');
  folder = first == std::string::npos ? std::string() : folder.substr(first);
  return folder.empty() ? record.fileLeafName() : folder + "/" + record.fileLeafName();
}

// Why the updater tool did not install a file, by its exit status.
std::string toolFailureText(int status) {
  switch (status) {
    case -1:
      return "the updater tool could not be started";
    case 2:
      return "the updater tool was given no destination";
    case 3:
      return "the downloaded copy was not found";
    case 4:
      return "the old file could not be kept as a backup";
    case 5:
      return "the file could not be decompressed";
    case 7:
      return "the updater tool refused its signature or its record";
    default:
      return "the updater tool failed with status " + std::to_string(status);
  }
}

}  // namespace

std::atomic<bool> UpdateSession::sForceFullPhonebook{false};

UpdateSession::UpdateSession(std::shared_ptr<const UpdateContext> context)
    : mContext(context ? std::move(context) : UpdateContext::standard()),
      mSqm(mContext->sqm ? mContext->sqm : std::make_shared<SqmRecorder>()) {}

std::shared_ptr<UpdateSession> UpdateSession::updateSession(std::shared_ptr<const UpdateContext> context) {
  return std::make_shared<UpdateSession>(std::move(context));
}

std::shared_ptr<UpdateSession> UpdateSession::updateSessionForFile(
    const std::string& name, const std::string& basePath, const std::string& authentication, const std::string& proxy,
    const std::string& tempPath, UpdateSession* overrideSession, UpdaterStatusProtocol* statusUpdater,
    std::shared_ptr<const UpdateContext> context, bool* started) {
  auto session = updateSession(std::move(context));
  bool ok =
      session->startUpdate(name, basePath, authentication, proxy, tempPath, overrideSession, statusUpdater, false);
  if (started != nullptr) {
    *started = ok;
  }
  return session;
}

void UpdateSession::clearUpdateState() {
  sForceFullPhonebook = false;
}

bool UpdateSession::isPhonebookRecord(const VersionRecord& record) {
  return record.isPhonebook() && strings::equalsIgnoringCase(record.fileLeafName(), kPhonebookLeaf);
}

bool UpdateSession::userCancelled(UpdaterStatusProtocol* statusUpdater) const {
  return statusUpdater != nullptr && statusUpdater->didUserCancel();
}

std::int32_t UpdateSession::deltaBaseFor(const VersionRecord& record, std::int32_t currentVersion) const {
  return isPhonebookRecord(record) && !sForceFullPhonebook ? currentVersion : 0;
}

std::string UpdateSession::makeTemporaryFile(int* fd) const {
  std::vector<char> path(tempFileTemplate.begin(), tempFileTemplate.end());
  path.push_back('\0');
  int made = ::mkostemp(path.data(), O_CLOEXEC);  // owner-only, never through an existing name
  if (made < 0) {
    return std::string();
  }
  *fd = made;
  return std::string(path.data());
}

bool UpdateSession::startUpdate(const std::string& name, const std::string& basePath, const std::string& authentication,
                                const std::string& proxy, const std::string& tempPath, UpdateSession* overrideSession,
                                UpdaterStatusProtocol* statusUpdater, bool forcePhoneBook) {
  auto log = UpdateLog::updateLog();
  log->logFormat("\n(%s: investigation phase)", name.c_str());
  localVersion.reset();
  serverVersion.reset();
  mFailures.clear();
  mSkipped.clear();
  baseURL = basePath;
  tempFileTemplate = tempPath + "/Zavro_XXXXXX";

  bool succeeded = false;
  bool marked = false;
  if (!userCancelled(statusUpdater)) {
    localVersion = VersionFile::versionFromLocalFile(name, mContext);
    if (!userCancelled(statusUpdater)) {
      serverVersion = VersionFile::versionFromServerFile(name, basePath, authentication, proxy, mContext);
    }
  }
  if (serverVersion && !checkServedVersionFile(name)) {
    serverVersion.reset();  // nothing of it is installed; the run goes on and fails at its end
    succeeded = true;
  }
  if (serverVersion) {
    succeeded = true;
    const bool packagedInstallation = mContext->installDir.empty() && Environment::current()->systemLayout();
    for (int i = 0; i < serverVersion->getRecordCount(); ++i) {
      if (userCancelled(statusUpdater)) {
        succeeded = false;
        break;
      }
      VersionRecord& record = *serverVersion->getRecordAtIndex(i);
      if (overrideSession != nullptr && overrideSession->hasSameServerRecord(record)) {
        continue;  // the profile's own version file decides about this local file
      }
      if (const std::string problem = record.problem(); !problem.empty()) {
        // Refused before anything of it is fetched: a name the tool's command line or the URL would cut
        // short, or a record that does not say where its file goes, could replace something else.
        noteFailure(name + " record '" + VersionRecord::printable(record.fileName()) + "'", problem);
        continue;
      }
      if (!record.hasSafeLocalLocation()) {
        // Installing it would write outside the installation directory (an absolute path or "..").
        noteFailure(record.fileLeafName(),
                    "destination '" + record.localLocation() + "' lies outside the installation");
        continue;
      }
      if (packagedInstallation && !isConfigurationLocation(record.localLocation())) {
        // Programs, libraries, plug-ins and resources of a system installation come with its package
        // upgrades; an update changes the configuration folder only.
        log->logFormat("%s: not installed: '%s' is part of the system package (updated with the package)",
                       VersionRecord::printable(record.fileLeafName()).c_str(),
                       VersionRecord::printable(record.localLocation()).c_str());
        continue;
      }
      bool due = false;
      if (forcePhoneBook && isPhonebookRecord(record)) {
        sForceFullPhonebook = true;
        due = true;
      }
      std::uint32_t currentVersion = 0;
      bool required = localVersion->recordRequiresUpdate(record, currentVersion);
      if (due || required) {
        record.markAsNeedsUpdateFromCurrentLocalVersion(static_cast<std::int32_t>(currentVersion));
        marked = true;
      }
    }
  }
  if (succeeded && !marked) {
    log->logFormat("%s: files are up to date", name.c_str());
  } else {
    log->logFormat("%s: has files to update", name.c_str());
  }
  return succeeded;
}

std::uint64_t UpdateSession::getTotalDownloadFileSize(UpdaterStatusProtocol* statusUpdater) {
  std::uint64_t total = 0;
  if (!serverVersion) {
    return 0;
  }
  for (int i = 0; i < serverVersion->getRecordCount(); ++i) {
    VersionRecord& record = *serverVersion->getRecordAtIndex(i);
    if (!record.needsUpdate()) {
      continue;
    }
    if (userCancelled(statusUpdater)) {
      return 0;
    }
    total += getDownloadFileSize(record, record.currentLocalVersion());
  }
  return total;
}

std::uint64_t UpdateSession::getDownloadFileSize(VersionRecord& record, std::int32_t currentVersion) {
  std::int32_t delta = deltaBaseFor(record, currentVersion);
  record.setDelta(delta);
  std::uint64_t size = serverVersion->getFileDownloadSize(record.serverLocation(), baseURL);
  if (size == 0 && delta != 0) {
    record.setDelta(0);
    size = serverVersion->getFileDownloadSize(record.serverLocation(), baseURL);
  }
  record.setFileSize(static_cast<std::int64_t>(size));
  return size;
}

bool UpdateSession::downloadUpdatedFiles(UpdaterStatusProtocol* statusUpdater) {
  if (!hasFilesToUpdate()) {
    return true;
  }
  UpdateLog::updateLog()->logFormat("\n(%s: download phase)", serverVersion->name().c_str());
  for (int i = 0; i < serverVersion->getRecordCount(); ++i) {
    VersionRecord& record = *serverVersion->getRecordAtIndex(i);
    if (!record.needsUpdate()) {
      continue;
    }
    if (userCancelled(statusUpdater)) {
      return false;
    }
    if (statusUpdater != nullptr) {
      statusUpdater->setUpdaterStatusString(statusText("Downloading", "Downloading file %@", record.fileLeafName()));
    }
    if (!downloadUpdatedFile(record, record.currentLocalVersion(), statusUpdater)) {
      return false;
    }
  }
  return true;
}

bool UpdateSession::downloadUpdatedFile(VersionRecord& record, std::int32_t currentVersion,
                                        UpdaterStatusProtocol* statusUpdater) {
  // The file goes straight into its owner-only temporary copy as it arrives: a large file is neither held
  // in memory nor written a second time.
  int fd = -1;
  std::string path = makeTemporaryFile(&fd);
  if (path.empty()) {
    mContext->logConsole("(Update) couldn't create temporary file " + tempFileTemplate);
    return false;
  }
  std::int32_t delta = deltaBaseFor(record, currentVersion);
  record.setDelta(delta);
  auto download = serverVersion->downloadFileToDescriptor(record.serverLocation(), baseURL, statusUpdater, fd);
  if (!download.body && download.body.error().kind != ErrorKind::IO && delta != 0) {
    record.setDelta(0);
    download = serverVersion->downloadFileToDescriptor(record.serverLocation(), baseURL, statusUpdater, fd);
  }
  const bool received = download.body.ok();
  const long status = download.status;
  bool writeFailed = !received && download.body.error().kind == ErrorKind::IO;
  writeFailed = (::close(fd) != 0 && received) || writeFailed;
  if (!received || writeFailed) {
    ::unlink(path.c_str());
    if (writeFailed) {
      mContext->logConsole("(Update) couldn't write to temporary file " + path);
      return false;
    }
    if (status == 404) {
      // Not a failure of the run, but never "up to date" either: the traveller hears which file stayed old.
      mContext->logConsole("(Update) remote file " + record.fileLeafName() + " not available");
      const std::string skipped =
          isPhonebookRecord(record)
              ? statusText("SkippedPhonebook", "%@ is not on the server; the phonebook was not updated",
                           record.fileLeafName())
              : statusText("SkippedFile", "%@ is not on the server; it was not updated", record.fileLeafName());
      UpdateLog::updateLog()->logFormat("%s", skipped.c_str());
      mSkipped.push_back(skipped);
      if (statusUpdater != nullptr) {
        statusUpdater->setUpdaterStatusString(skipped);
      }
      return true;
    }
    mContext->logConsole("(Update) download of file " + record.fileLeafName() + " failed - aborting update");
    if (download.tooSlow) {
      noteFailure(record.fileLeafName(), download.body.error().message);
    }
    return false;
  }
  record.setTempLocation(path);
  record.setSignatureLocation(std::string());
  if (!mKeys.empty()) {
    // Its signature beside it on the server; one that is missing is noted when the file would be installed.
    int signatureFd = -1;
    std::string signaturePath = makeTemporaryFile(&signatureFd);
    if (!signaturePath.empty()) {
      auto signature =
          serverVersion->downloadFileToDescriptor(record.serverLocation() + ".minisig", baseURL, nullptr, signatureFd);
      const bool closed = ::close(signatureFd) == 0;
      if (signature.body.ok() && closed) {
        record.setSignatureLocation(signaturePath);
      } else {
        ::unlink(signaturePath.c_str());
      }
    }
  }
  if (strings::equalsIgnoringCase(record.fileLeafName(), kConfigLeaf) && snoopConfigForNewPhonebookId(record)) {
    sForceFullPhonebook = true;
  }
  return true;
}

bool UpdateSession::snoopConfigForNewPhonebookId(VersionRecord& record) {
  int fd = -1;
  std::string unpacked = makeTemporaryFile(&fd);
  if (unpacked.empty()) {
    mContext->logConsole("(Update) couldn't create temporary file " + tempFileTemplate +
                         " in snoopConfigForNewPhonebookId");
    return false;
  }
  ::close(fd);
  UpdaterArguments arguments = toolArgumentsFor(record);
  limitDecompression(arguments);
  arguments.destination = unpacked;
  // Only a look, into this user's own file: the tool is not to use any rights of its own for it.
  arguments.skipHandshake = true;
  arguments.privileged = false;
  arguments.executable = false;
  bool differs = false;
  if (runUpdaterTool(arguments, mContext) == 0) {
    auto config = IniFile::fileWithPath(unpacked);
    differs = config->getValueAsIntForAttribute("PhonebookID", "Profile") != mContext->adminPrefs()->getPhonebookID();
  }
  ::unlink(unpacked.c_str());
  return differs;
}

void UpdateSession::noteFailure(const std::string& file, const std::string& reason) {
  UpdateLog::updateLog()->logFormat("%s not installed: %s", file.c_str(), reason.c_str());
  mContext->logConsole("(Update) " + file + " not installed: " + reason);
  mFailures.push_back(file + ": " + reason);
}

bool UpdateSession::finishUpdate(UpdaterStatusProtocol* statusUpdater) {
  if (!hasFilesToUpdate()) {
    return mFailures.empty();
  }
  auto log = UpdateLog::updateLog();
  log->logFormat("\n(%s: commit phase)", serverVersion->name().c_str());
  for (int i = 0; i < serverVersion->getRecordCount(); ++i) {
    VersionRecord& record = *serverVersion->getRecordAtIndex(i);
    if (record.getTempLocation().empty()) {
      continue;
    }
    if (statusUpdater != nullptr) {
      statusUpdater->setUpdaterStatusString(statusText("Updating", "Updating file %@", record.fileLeafName()));
    }
    if (!processUpdatedFile(record)) {
      continue;
    }
    localVersion->mergeRecord(record);
    if (isPhonebookRecord(record)) {
      mContext->userPrefs()->setLastPhonebookUpdate(mContext->currentTime());
    }
    log->logFormat("\n%s updated to version %u.%u", record.fileLeafName().c_str(), record.majorVersion(),
                   record.minorVersion());
  }
  // With signed updates the tool has recorded each file it installed in the installation's copy: a version
  // file this process cannot write is then no failure (and an unsigned copy of it would be refused).
  if (localVersion->isDirty() && !localVersion->writeToFile() && mKeys.empty() && !installVersionFileWithTool()) {
    // The files are in place but not on record: the next run offers them again (a phonebook delta is not
    // merged twice: the tool leaves a phonebook already at the delta's version as it is).
    noteFailure(localVersion->name(), "the version file could not be written");
  }
  return mFailures.empty();
}

bool UpdateSession::installVersionFileWithTool() {
  // This process may not write where the tool installs (a tool with rights of its own): the version file
  // then goes in the way the files it lists did, by the tool.
  const std::string target = localVersion->localFilePath();
  UpdateLog::updateLog()->logFormat("Couldn't write %s (%s): installing it with the updater tool", target.c_str(),
                                    std::strerror(errno));
  int fd = -1;
  const std::string copy = makeTemporaryFile(&fd);
  if (copy.empty()) {
    return false;
  }
  const bool readable = ::fchmod(fd, 0644) == 0;  // the tool's copy keeps the mode: everyone reads it
  ::close(fd);
  bool installed = false;
  if (readable && localVersion->writeToFile(copy)) {
    UpdaterArguments arguments;
    arguments.source = copy;
    arguments.destination = target;
    installed = runUpdaterTool(arguments, mContext) == 0;
  }
  ::unlink(copy.c_str());
  return installed;
}

bool UpdateSession::processUpdatedFile(VersionRecord& record) {
  auto log = UpdateLog::updateLog();
  if (isPhonebookRecord(record) && record.fileSize() == 0) {
    // Left for a run that sizes its downloads (one with a window or a console): not a failure.
    log->logFormat("%s not installed: its size was not learned", record.fileLeafName().c_str());
    return false;
  }
  if (!record.hasSafeLocalLocation()) {
    noteFailure(record.fileLeafName(), "destination '" + record.localLocation() + "' lies outside the installation");
    return false;
  }
  if (!mKeys.empty()) {
    if (const std::string problem = signatureProblem(record); !problem.empty()) {
      log->logFormat("Signature refused: %s", problem.c_str());
      noteFailure(record.localLocation(), problem);
      mSqm->recordError(500);
      return false;
    }
  }
  const std::string destination =
      updatepath::appendPathComponent(mContext->installationDirectory(), record.localLocation());
  // The look-ahead of snoopConfigForNewPhonebookId unpacks the same way but installs nothing.
  UpdaterArguments arguments = toolArgumentsFor(record);
  limitDecompression(arguments);
  arguments.destination = destination;
  arguments.version = record.majorVersion();
  arguments.backup = true;
  arguments.merge = record.getDelta() != 0;
  if (!mKeys.empty()) {
    arguments.sourceSignature = record.getSignatureLocation();
    arguments.versionFile = mVersionCopy;
    arguments.versionSignature = mVersionSignatureCopy;
    arguments.recordName = record.fileName();
  }
  std::string refusal;
  int status = runUpdaterTool(arguments, mContext, &refusal);
  if (status == 0) {
    log->logFormat("Updating: %s", destination.c_str());
    return true;
  }
  log->logFormat("Error updating: %s (%d)", destination.c_str(), status);
  if (!refusal.empty()) {
    log->logFormat("Signature refused: %s", refusal.c_str());
  }
  noteFailure(record.localLocation(), refusal.empty() ? toolFailureText(status) : refusal);
  mSqm->recordError(500);
  return false;
}

bool UpdateSession::checkServedVersionFile(const std::string& name) {
  mKeys.clear();
  mVersionCopy.clear();
  mVersionSignatureCopy.clear();
  auto keys = mContext->trustedKeys();
  if (!keys) {
    // A key file that is there but cannot be used: refusing everything is the only safe reading.
    noteFailure(name, "the trusted update keys cannot be used: " + keys.error().message);
    mSqm->recordError(500);
    return false;
  }
  mKeys = std::move(*keys);
  if (mKeys.empty()) {
    if (mContext->requireSignatures) {
      noteFailure(name, "no trusted update key is configured (" + mContext->trustedKeysFile() + ")");
      mSqm->recordError(500);
      return false;
    }
    return true;
  }
  const std::string served = "ver.macx/" + name;
  auto refuse = [&](const std::string& why) {
    UpdateLog::updateLog()->logFormat("Signature refused: %s", why.c_str());
    noteFailure(name, why);
    mSqm->recordError(500);
    return false;
  };
  auto signature = serverVersion->downloadFile(served + ".minisig", baseURL, nullptr);
  if (!signature.body) {
    return refuse("no signature (" + served + ".minisig: " + std::to_string(signature.status) + ")");
  }
  if (signature.body->size() > kMaxSignatureFileBytes) {
    return refuse(served + ": malformed signature: too large");
  }
  UpdateHasher hasher;
  hasher.update(serverVersion->servedBytes().data(), serverVersion->servedBytes().size());
  auto comment = verifyDigestSignature(served, hasher.finish(), *signature.body, mKeys);
  if (!comment) {
    return refuse(comment.error().message);
  }
  auto claim = parseUpdateClaim(*comment);
  if (!claim) {
    return refuse(served + ": " + claim.error().message);
  }
  if (claim->path != "Configuration/" + name) {
    return refuse(served + ": signed for " + claim->path + ", not for Configuration/" + name);
  }
  mVersionCopy = writeTemporary(tempFileTemplate, serverVersion->servedBytes());
  mVersionSignatureCopy = writeTemporary(tempFileTemplate, *signature.body);
  if (mVersionCopy.empty() || mVersionSignatureCopy.empty()) {
    return refuse(served + ": could not be kept for the updater tool");
  }
  return true;
}

std::string UpdateSession::signatureProblem(const VersionRecord& record) const {
  const std::string served = record.serverLocation();
  if (mVersionCopy.empty()) {
    return "its version file's signature was not checked";
  }
  if (record.getSignatureLocation().empty()) {
    return "no signature (" + served + ".minisig is missing)";
  }
  auto text = readFileFollowingLinks(record.getSignatureLocation(), kMaxSignatureFileBytes);
  if (!text) {
    return served + ": malformed signature: it cannot be read";
  }
  // The bytes are the updater tool's to verify, on its own copy of them as it installs that copy; reading
  // them here as well would only double the cost of a large file.
  auto comment = verifySignatureComment(served, *text, mKeys);
  if (!comment) {
    return comment.error().message;
  }
  auto claim = parseUpdateClaim(*comment);
  if (!claim) {
    return served + ": " + claim.error().message;
  }
  UpdateClaim installed{signedPathOf(record), 0, 0};
  if (const VersionRecord* local = localVersion->getRecordByName(record.fileLeafName())) {
    installed.majorVersion = local->majorVersion();
    installed.minorVersion = local->minorVersion();
  }
  auto fits = checkUpdateClaim(*claim, {signedPathOf(record), record.majorVersion(), record.minorVersion()},
                               installed.majorVersion, installed.minorVersion);
  return fits ? std::string() : served + ": " + fits.error().message;
}

void UpdateSession::limitDecompression(UpdaterArguments& arguments) const {
  // A compressed file may expand no further than a download may be large. The tool's own default is
  // the usual limit; only another one is sent.
  constexpr std::uint64_t kToolDefault = 256ULL * 1024 * 1024;
  if (arguments.gzipped && mContext->maxFileBytes != kToolDefault) {
    const std::uint64_t megabytes = std::max<std::uint64_t>(1, mContext->maxFileBytes >> 20);
    arguments.maxMegabytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(megabytes, UINT32_MAX));
  }
}

UpdaterArguments UpdateSession::toolArgumentsFor(const VersionRecord& record) {
  UpdaterArguments arguments;
  arguments.source = record.getTempLocation();
  arguments.gzipped = record.isGzipped();
  arguments.tarred = record.isTarred();
  arguments.encrypt = record.needsEncryption();
  arguments.privileged = record.isPrivileged();
  arguments.executable = record.isExecutable();
  return arguments;
}

int UpdateSession::runUpdaterTool(const UpdaterArguments& arguments,
                                  const std::shared_ptr<const UpdateContext>& context, std::string* refusal) {
  return runUpdaterToolWithArguments(updaterArgv(arguments), context, refusal);
}

int UpdateSession::runUpdaterToolWithArguments(const std::vector<std::string>& arguments,
                                               const std::shared_ptr<const UpdateContext>& context,
                                               std::string* refusal) {
  auto ctx = context ? context : UpdateContext::standard();
  auto authenticator = ZavroTaskAuthenticator::taskAuthenticator();
  Process* task = authenticator->launchTaskWithLaunchPath(ctx->updaterTool(), arguments);
  if (task == nullptr) {
    return -1;
  }
  authenticator->responderDialog();
  // After the handshake the tool's standard output carries at most its reason for a refusal; it is read
  // to its end (the tool closing it) before the tool is waited for, so that the tool never blocks on it.
  std::string reason;
  while (auto line = authenticator->readLine()) {
    if (reason.empty() && line->starts_with(kUpdaterRefusalPrefix)) {
      reason = line->substr(std::string_view(kUpdaterRefusalPrefix).size());
    }
  }
  if (refusal != nullptr) {
    *refusal = reason;
  }
  return task->wait();
}

bool UpdateSession::hasSameServerRecord(const VersionRecord& record) const {
  return serverVersion && serverVersion->getRecordByLocalLocation(record.localLocation()) != nullptr;
}

bool UpdateSession::hasFilesToUpdate() const {
  return serverVersion && serverVersion->hasFilesToUpdate();
}

bool UpdateSession::hasDialerToUpdate() const {
  return serverVersion && serverVersion->hasDialerToUpdate();
}

void UpdateSession::dontUpdateDialer() {
  if (serverVersion) {
    serverVersion->dontUpdateDialer();
  }
}

bool UpdateSession::updatedFilesRequireRestart() const {
  return serverVersion && serverVersion->updatedFilesRequireRestart();
}

}  // namespace zavro
