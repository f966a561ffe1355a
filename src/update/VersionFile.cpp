// VersionFile: parsing, merging, the update rule, writing back, URL formation and the downloads.
#include "update/VersionFile.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "common/CSVFile.h"
#include "common/StringCase.h"
#include "runtime/LogFile.h"
#include "runtime/SafeFiles.h"
#include "settings/AdminPrefs.h"
#include "update/UpdateStatusTransaction.h"

namespace zavro {

namespace {

// "scheme://" at the start. A bare "host:port/path" has no scheme: taken as one it would make the host the
// scheme and the port the path.
bool hasScheme(const std::string& text) {
  // A scheme must start with a letter and continue with letters, digits, '+', '-' or '.'. So
  // "example.com:8080/x" stops at ':', finds ":80" rather than "://", and is treated as having no
  // scheme.
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) {
    return false;
  }
  size_t i = 1;
  while (i < text.size() &&
         (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' || text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  // When the scan reaches the end, i equals size(). compare at that position is allowed and just
  // reports a mismatch, so a string made only of scheme characters gives false.
  return text.compare(i, 3, "://") == 0;
}

// `reference` resolved against the absolute `base` as RFC 3986 says; "" when either does not parse.
std::string resolveURL(const std::string& base, const std::string& reference) {
  // The same handle is set twice. The second CURLUPART_URL set treats a relative reference as
  // relative to the URL already held, and that is the resolution.
  CURLU* handle = curl_url();
  if (handle == nullptr) {
    return std::string();
  }
  std::string result;
  if (curl_url_set(handle, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(handle, CURLUPART_URL, reference.c_str(), 0) == CURLUE_OK) {
    char* url = nullptr;
    if (curl_url_get(handle, CURLUPART_URL, &url, 0) == CURLUE_OK) {
      result = url;
    }
    // This runs whether or not the get succeeded. url is still null after a failed get, and
    // curl_free accepts null.
    curl_free(url);
  }
  curl_url_cleanup(handle);
  return result;
}

// "scheme://host:port" of an absolute URL (the scheme's port written out when none is given); "" when it
// does not parse. The update account goes only where this matches the configured server's.
std::string originOf(const std::string& url) {
  CURLU* handle = curl_url();
  if (handle == nullptr) {
    return std::string();
  }
  std::string origin;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    origin = std::string(scheme) + "://" + host + ":" + port;
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(handle);
  return origin;
}

// Goes through originOf, so a URL libcurl cannot parse counts as not https.
bool isHTTPS(const std::string& url) {
  return originOf(url).rfind("https://", 0) == 0;
}

}  // namespace

// A null context falls back to UpdateContext::standard(). The observer captures a raw this, and
// ~VersionFile removes it.
VersionFile::VersionFile(std::shared_ptr<const UpdateContext> context)
    : mContext(context ? std::move(context) : UpdateContext::standard()), mCenter(NotificationCenter::defaultCenter()) {
  mCenter->addObserver(
      this, [this](const Notification&) { stopUpdateHandler(); }, ZavroUpdateStopNotification, nullptr);
}

VersionFile::~VersionFile() {
  mCenter->removeObserver(this);
}

std::shared_ptr<VersionFile> VersionFile::versionFromLocalFile(const std::string& name,
                                                               std::shared_ptr<const UpdateContext> context) {
  auto file = std::make_shared<VersionFile>(std::move(context));
  file->loadFromLocalFile(name);
  return file;
}

std::shared_ptr<VersionFile> VersionFile::versionFromServerFile(const std::string& name, const std::string& basePath,
                                                                const std::string& authentication,
                                                                const std::string& proxy,
                                                                std::shared_ptr<const UpdateContext> context) {
  auto file = std::make_shared<VersionFile>(std::move(context));
  if (!file->loadFromServer(name, basePath, authentication, proxy)) {
    return nullptr;
  }
  return file;
}

// Any earlier list and change count are dropped first. When the read gives nothing (missing,
// unreadable or over maxFileBytes), the file stays empty.
void VersionFile::loadFromLocalFile(const std::string& name) {
  verFileName = name;
  lines.clear();
  changeCount = 0;
  if (auto bytes = readFileFollowingLinks(ZavroConfiguration::pathToConfigFile(verFileName), mContext->maxFileBytes)) {
    loadFromData(*bytes);
  }
}

// The base and the authorization value are stored before downloading. fetch reads them through
// mayAuthenticate to decide whether this very request may carry the account.
bool VersionFile::loadFromServer(const std::string& name, const std::string& basePath,
                                 const std::string& authentication, const std::string& proxy) {
  verFileName = name;
  mServerBase = basePath;
  serverAuthentication = authentication;
  serverProxy = proxy;
  lines.clear();
  changeCount = 0;
  auto download = downloadFile("ver.macx/" + name, basePath, nullptr);
  if (!download.body) {
    return false;
  }
  // The raw bytes are kept as a member, and loadFromData parses a view of them. They stay
  // available afterwards for checking the signature.
  mServedBytes = std::move(*download.body);
  return loadFromData(mServedBytes);
}

// Rows with fewer than four fields are skipped and not counted. Every field of the other rows is
// run through one interpolator made for this load, before the record is built from the fields.
bool VersionFile::loadFromData(std::string_view bytes) {
  lines.clear();
  auto csv = CSVFile::fileWithData(bytes);
  auto interpolate = mContext->makeInterpolator();
  bool any = false;
  int records = 0;
  for (int i = 0; i < csv->count(); ++i) {
    std::vector<std::string> fields = csv->getArrayForLine(i);
    if (fields.size() < 4) {
      continue;
    }
    // Counts every row with four or more fields, including rows that then fail to become a record.
    // With kMaxRecords at 10000, the 10001st such row clears everything read so far and the load
    // returns false.
    if (++records > kMaxRecords) {
      // No installation lists that many files: the whole file is refused rather than part of it used.
      UpdateLog::updateLog()->logFormat("%s: more than %d records: refused", verFileName.c_str(), kMaxRecords);
      mContext->logConsole("(Update) " + verFileName + ": more than " + std::to_string(kMaxRecords) +
                           " records: refused");
      lines.clear();
      changeCount = 0;
      return false;
    }
    for (auto& field : fields) {
      field = interpolate(field);
    }
    // Goes through mergeRecord, so a later row with the same leaf name overwrites the earlier one.
    if (auto record = VersionRecord::versionRecordFromFieldArray(fields)) {
      mergeRecord(*record);
      any = true;
    }
  }
  // mergeRecord counted each row as a change, so the count is reset here. A freshly loaded file is
  // not dirty.
  changeCount = 0;
  return any;
}

VersionRecord* VersionFile::getRecordAtIndex(int index) {
  // A negative index or one at or past the count gives null rather than reading out of range.
  return index >= 0 && index < getRecordCount() ? &lines[static_cast<size_t>(index)] : nullptr;
}

const VersionRecord* VersionFile::getRecordAtIndex(int index) const {
  return index >= 0 && index < getRecordCount() ? &lines[static_cast<size_t>(index)] : nullptr;
}

// A linear search that returns the first case-insensitive match.
VersionRecord* VersionFile::getRecordByName(const std::string& leaf) {
  for (auto& record : lines) {
    if (strings::equalsIgnoringCase(record.fileLeafName(), leaf)) {
      return &record;
    }
  }
  return nullptr;
}

VersionRecord* VersionFile::getRecordByLocalLocation(const std::string& path) {
  for (auto& record : lines) {
    if (strings::equalsIgnoringCase(record.localLocation(), path)) {
      return &record;
    }
  }
  return nullptr;
}

// The count rises on every merge, even one that writes an identical record, so isDirty turns true
// after any merge.
void VersionFile::mergeRecord(const VersionRecord& record) {
  ++changeCount;
  if (VersionRecord* existing = getRecordByName(record.fileLeafName())) {
    *existing = record;
  } else {
    lines.push_back(record);
  }
}

// Each mask matches when it is 0 (any) or shares a bit with this system. For example, targetOS
// 0b0110 against a current OS of 0b0010 matches.
bool VersionFile::recordRequiresUpdate(const VersionRecord& serverRecord, std::uint32_t& currentVersion) const {
  auto admin = mContext->adminPrefs();
  const bool osMatches = serverRecord.targetOS() == 0 || (serverRecord.targetOS() & AdminPrefs::getCurrentZavroOS());
  const bool languageMatches =
      serverRecord.targetLang() == 0 || (serverRecord.targetLang() & AdminPrefs::getCurrentZavroLanguage());
  const bool featuresMatch = serverRecord.featureSet() == 0 || (serverRecord.featureSet() & admin->getFeatureSet());

  const VersionRecord* local = nullptr;
  // The search is done inline because getRecordByName is not const and this method is.
  for (const auto& record : lines) {
    if (strings::equalsIgnoringCase(record.fileLeafName(), serverRecord.fileLeafName())) {
      local = &record;
      break;
    }
  }
  // Set before the applicability test, so the caller gets the local major version even when the
  // record does not apply.
  currentVersion = local ? local->majorVersion() : 0;
  if (!osMatches || !languageMatches || !featuresMatch) {
    return false;
  }
  if (local == nullptr) {
    return true;
  }
  // Versions are compared as numbers, major first. Local 3.9 against server 3.10 needs an update
  // (9 < 10); local 4.0 against server 3.10 does not.
  return local->majorVersion() < serverRecord.majorVersion() ||
         (local->majorVersion() == serverRecord.majorVersion() && local->minorVersion() < serverRecord.minorVersion());
}

bool VersionFile::hasFilesToUpdate() const {
  for (const auto& record : lines) {
    if (record.needsUpdate()) {
      return true;
    }
  }
  return false;
}

bool VersionFile::hasDialerToUpdate() const {
  for (const auto& record : lines) {
    if (record.needsUpdate() && record.isDialer()) {
      return true;
    }
  }
  return false;
}

// Clears the flag only on dialer records that need an update, so hasDialerToUpdate is false
// afterwards.
void VersionFile::dontUpdateDialer() {
  for (auto& record : lines) {
    if (record.needsUpdate() && record.isDialer()) {
      record.unmarkAsNeedsUpdate();
    }
  }
}

bool VersionFile::updatedFilesRequireRestart() const {
  for (const auto& record : lines) {
    if (record.needsUpdate() && record.requiresRestart()) {
      return true;
    }
  }
  return false;
}

// Appends to data without clearing it, one record after another, in list order.
void VersionFile::writeToData(std::string& data) const {
  for (const auto& record : lines) {
    record.appendToData(data);
  }
}

bool VersionFile::writeToFile(const std::optional<std::string>& path) const {
  std::string data;
  writeToData(data);
  const std::string target = path ? *path : localFilePath();
  // O_NOFOLLOW makes the open fail when the last path component is a symlink. O_TRUNC empties the
  // file before writing, so a failed write leaves it partial.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    return false;
  }
  bool ok = writeAll(fd, data);
  // close runs first, so the descriptor is closed even after a failed write. A close error also
  // makes the result false.
  ok = (::close(fd) == 0) && ok;
  return ok;
}

std::string VersionFile::localFilePath() const {
  return ZavroConfiguration::configPath() + "/" + verFileName;
}

std::string VersionFile::formURLForFile(const std::string& relativePath, const std::string& basePath) {
  std::string base = basePath;
  if (!base.empty() && base.back() != '/') {
    base += '/';
  }
  if (!hasScheme(base)) {
    base = "http://" + base;
  }
  return resolveURL(base, relativePath);
}

// mStopped is checked under the lock that stopUpdateHandler takes. A stop either comes before this
// and the transaction is refused, or comes after and aborts the registered transaction.
bool VersionFile::beginTransaction(const std::shared_ptr<UpdateStatusTransaction>& transaction) {
  std::lock_guard lock(mTransactionLock);
  if (mStopped) {
    return false;
  }
  currentTransaction = transaction;
  return true;
}

// Unregistering under the lock keeps a later stop from aborting a transaction that has already
// finished.
void VersionFile::endTransaction() {
  std::lock_guard lock(mTransactionLock);
  currentTransaction.reset();
}

void VersionFile::stopUpdateHandler() {
  std::lock_guard lock(mTransactionLock);
  // Nothing in this file clears mStopped, so after a stop every later download and size query of
  // this object fails.
  mStopped = true;
  if (currentTransaction) {
    currentTransaction->abortTransaction();
  }
}

// fd -1 keeps the body in memory instead of writing it to a descriptor.
Download VersionFile::downloadURL(const std::string& url, UpdaterStatusProtocol* statusUpdater) {
  return fetch(url, statusUpdater, -1);
}

bool VersionFile::mayAuthenticate(const std::string& url) const {
  if (serverAuthentication.empty()) {
    return false;
  }
  const std::string server = originOf(formURLForFile("", mServerBase));
  return !server.empty() && originOf(url) == server;
}

Download VersionFile::fetch(const std::string& url, UpdaterStatusProtocol* statusUpdater, int fd) {
  std::string current = url;
  long statusCode = -1;
  bool writeFailed = false;
  // A server that drips its files would hold the run for as long as it likes: below this floor it ends.
  const auto admin = mContext->adminPrefs();
  const std::int32_t minimumRate = admin->getUpdateMinimumRate();
  const std::int32_t minimumRateTime = admin->getUpdateMinimumRateTime();
  // kMaxRequests is 7: the first request plus at most six redirections. If every answer redirects,
  // statusCode ends as the last 3xx status, which is reported as Unavailable.
  for (int request = 0; request < kMaxRequests; ++request) {
    auto transaction = UpdateStatusTransaction::transactionForURL(current, "GET");
    transaction->setStatusObject(statusUpdater);
    transaction->setMaxBodyBytes(mContext->maxFileBytes);
    transaction->setMinimumRate(static_cast<std::uint64_t>(minimumRate), std::chrono::seconds(minimumRateTime));
    if (fd >= 0) {
      // Each answer starts the file afresh: the body of a redirection or an error is no part of it.
      if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
        writeFailed = true;
        break;
      }
      transaction->setBodySink(fd, mContext->maxFileBytes);
    }
    if (mayAuthenticate(current)) {
      transaction->setRequestHeader("Authorization", serverAuthentication);
    }
    // -2 marks a stop that came before this request could start. It maps to Cancelled below.
    if (!beginTransaction(transaction)) {
      statusCode = -2;
      break;
    }
    statusCode = transaction->performTransaction(true);
    endTransaction();
    // Returns at once, without the truncation after the loop, so with a descriptor the file keeps
    // exactly the 200 body.
    if (statusCode == 200) {
      return Download{transaction->takeResponseBody(), statusCode};
    }
    // A failed write to the file is checked before the status, so it is reported as IO rather than
    // as a failed download.
    if (transaction->sinkWriteFailed()) {
      writeFailed = true;
      break;
    }
    if (transaction->wasTooSlow()) {
      const std::string why = "less than " + std::to_string(minimumRate) + " bytes a second over " +
                              std::to_string(minimumRateTime) +
                              " s (UpdateMinimumRate, UpdateMinimumRateTime in config.ini)";
      UpdateLog::updateLog()->logFormat("%s: download stopped: %s", current.c_str(), why.c_str());
      mContext->logConsole("(Update) download of " + current + " stopped: " + why);
      Download slow{fail(ErrorKind::Unavailable, "download stopped: " + why), statusCode, true};
      return slow;
    }
    // Status -1 with the sink overflowed, or with a partial in-memory body that reached
    // maxFileBytes, means the body was too large. The status stays -1, which gives Unavailable.
    if (statusCode == -1 &&
        (transaction->sinkOverflowed() ||
         (transaction->wasPartialTransaction() && transaction->getResponseBody().size() >= mContext->maxFileBytes))) {
      mContext->logConsole("(Update) " + current + " is larger than " + std::to_string(mContext->maxFileBytes) +
                           " bytes: not taken");
      break;
    }
    // Any status that is not 3xx ends the loop and is classified below. A 404 becomes NotFound.
    if (statusCode / 100 != 3) {
      break;
    }
    auto location = transaction->getResponseHeader("Location");
    if (!location || location->empty()) {
      break;
    }
    std::string next = resolveURL(current, *location);
    if (next.empty()) {
      break;
    }
    // Only a step from https to plain http is refused. A step from http up to https is followed.
    if (isHTTPS(current) && !isHTTPS(next)) {
      // What was asked for over TLS is not taken in the clear, and the account would follow it there.
      mContext->logConsole("(Update) " + current + " redirects to " + next + ", which is not https: not followed");
      break;
    }
    current = next;
  }
  // Every path that reaches here failed, so the file is emptied and does not keep the body of a
  // redirection or error answer.
  if (fd >= 0 && ::ftruncate(fd, 0) != 0) {
    writeFailed = true;
  }
  if (writeFailed) {
    return {fail(ErrorKind::IO, "cannot write the file of " + current), statusCode};
  }
  const std::string answer = current + ": " + std::to_string(statusCode);
  switch (statusCode) {
    case -2:
      return {fail(ErrorKind::Cancelled, "stopped: " + current), statusCode};
    case 404:
      return {fail(ErrorKind::NotFound, answer), statusCode};
    default:
      return {fail(ErrorKind::Unavailable, answer), statusCode};
  }
}

Download VersionFile::downloadFile(const std::string& relativePath, const std::string& basePath,
                                   UpdaterStatusProtocol* statusUpdater) {
  const std::string url = formURLForFile(relativePath, basePath);
  auto log = UpdateLog::updateLog();
  log->logFormat("Retrieving %s", url.c_str());
  auto download = downloadURL(url, statusUpdater);
  if (!download.body) {
    log->logFormat("%ld: unable to retrieve file", download.status);
  }
  return download;
}

// The same log lines as downloadFile, but fetch gets the descriptor so the body goes to the file.
Download VersionFile::downloadFileToDescriptor(const std::string& relativePath, const std::string& basePath,
                                               UpdaterStatusProtocol* statusUpdater, int fd) {
  const std::string url = formURLForFile(relativePath, basePath);
  auto log = UpdateLog::updateLog();
  log->logFormat("Retrieving %s", url.c_str());
  auto download = fetch(url, statusUpdater, fd);
  if (!download.body) {
    log->logFormat("%ld: unable to retrieve file", download.status);
  }
  return download;
}

// No redirections are followed, and no rate or size bounds are set. A stop, a non-200 answer or a
// missing header all give 0.
std::uint64_t VersionFile::getFileDownloadSize(const std::string& relativePath, const std::string& basePath) {
  const std::string url = formURLForFile(relativePath, basePath);
  auto transaction = UpdateStatusTransaction::transactionForURL(url, "HEAD");
  if (mayAuthenticate(url)) {
    transaction->setRequestHeader("Authorization", serverAuthentication);
  }
  if (!beginTransaction(transaction)) {
    return 0;
  }
  long status = transaction->performTransaction(true);
  endTransaction();
  if (status != 200) {
    return 0;
  }
  auto length = transaction->getResponseHeader("Content-Length");
  if (!length) {
    return 0;
  }
  std::uint64_t value = 0;
  size_t i = 0;
  // Leading whitespace is skipped. Digits are then read until the first other character, so
  // "12abc" gives 12 and a value with no digits gives 0.
  while (i < length->size() && std::isspace(static_cast<unsigned char>((*length)[i]))) {
    ++i;
  }
  for (; i < length->size() && std::isdigit(static_cast<unsigned char>((*length)[i])); ++i) {
    // Tested before each digit, so a value that could exceed 64 bits returns 0 instead of
    // wrapping.
    if (value > (UINT64_MAX - 9) / 10) {
      return 0;
    }
    value = value * 10 + static_cast<std::uint64_t>((*length)[i] - '0');
  }
  return value;
}

}  // namespace zavro
