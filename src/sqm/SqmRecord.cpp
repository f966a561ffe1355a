// SqmRecord: fields and their encodings, events, the shared store, the export and the dial history.
#include "sqm/SqmRecord.h"

#include <strings.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/AccessType.h"
#include "common/CSVFile.h"
#include "platform/InterfaceInfo.h"
#include "runtime/AtomicFile.h"
#include "runtime/Environment.h"
#include "runtime/LogFile.h"
#include "runtime/SafeFiles.h"
#include "sqm/SqmStore.h"

namespace zavro {

namespace {

constexpr double kUnixToReference = 978307200.0;  // 2001-01-01 00:00:00 UTC in Unix time
// Threshold between an unset and a set interval: setInterval writes only while the stored value is
// below it, formatIntervalForExport prints only values above it, and cancel stores it as the
// smallest session length.
constexpr double kIntervalEpsilon = 0.000001;

// Counts the fields marked for export at compile time. If a field is added to or removed from the
// export without the checked count changing too, the static_assert below stops the build.
constexpr size_t exportedColumns() {
  size_t count = 0;
  for (const SqmField& field : kSqmFields) {
    count += field.exported ? 1 : 0;
  }
  return count;
}
// The collector reads exactly this many columns.
static_assert(exportedColumns() == 46);

// A key missing from the field table is treated as a plain string, so mergedOnto never applies the
// write-once rule to it.
SqmType typeOf(const std::string& key) {
  const SqmField* field = sqmField(key);
  return field == nullptr ? SqmType::String : field->type;
}

// A key missing from the field table counts as Any scope, so maskedOut never hides it.
SqmScope scopeOf(const std::string& key) {
  const SqmField* field = sqmField(key);
  return field == nullptr ? SqmScope::Any : field->scope;
}

// Creates one folder of the SQM paths, owner-only (the files hold the user's login and numbers). A stray
// file standing there is moved aside, not deleted, and the connection log says where it went. A folder
// that cannot be made shows as the failure to read or write the file in it.
void ensureSqmFolder(const std::string& path) {
  std::string note;
  (void)ensureFolder(path, 0700, &note);
  if (!note.empty()) {
    ConnectionLog::connectionLog()->log(note);
  }
}

// A dot counts as the extension only when it comes after the last slash. "SqmRecord.plist" gives
// "SqmRecord.lock", but "dir.d/name" gives "dir.d/name.lock" because that dot lies before the
// slash.
std::string replaceExtension(const std::string& name, const std::string& extension) {
  auto dot = name.find_last_of('.');
  auto slash = name.find_last_of('/');
  std::string stem =
      (dot == std::string::npos || (slash != std::string::npos && dot < slash)) ? name : name.substr(0, dot);
  return stem + "." + extension;
}

// Stored and exported numbers keep a decimal point whatever LC_NUMERIC the program runs under: the window
// takes the user's locale (a German one writes "2,5"), and the store and the collector read "2.5".
locale_t cNumericLocale() {
  // Made once on first use and kept for the life of the process. A function-local static is
  // initialized only once, even when several threads reach it first.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return locale;
}

std::string formatReal(double value) {
  char buffer[64];
  // uselocale changes only the calling thread's locale, and the old one is restored right after,
  // so other threads keep formatting in the user's locale. For example, 2.5 prints as "2.500000".
  const locale_t previous = uselocale(cNumericLocale());
  std::snprintf(buffer, sizeof buffer, "%f", value);
  uselocale(previous);
  return buffer;
}

double parseReal(const std::string& text) {
  // strtod_l parses with the C locale directly, so "2.5" reads as 2.5 even where the separator is
  // a comma. Text that is not a number reads as 0.
  return strtod_l(text.c_str(), nullptr, cNumericLocale());
}

}  // namespace

// Loads the error table, gives every field that has a freshValue that value, and fills OSVersion.
// mIsTouched is set at the end so that the first release with save writes the record even if every
// setRaw found its value already there.
SqmRecord::SqmRecord() {
  loadErrorTable();
  for (const SqmField& field : kSqmFields) {
    if (field.freshValue != nullptr) {
      setRaw(field.key, field.freshValue);
    }
  }
  setRaw("OSVersion", systemVersion());
  mIsTouched = true;
}

// Runs the default constructor first, then overwrites fields with the attempt's values. Dialup
// counts only when both the POP's access type and the requested one have the dialup bit. On a
// dialup attempt whose dial string differs from the computed one, the POP is recorded as "user"
// and the string actually dialed replaces the safe one.
SqmRecord::SqmRecord(const SqmAttempt& a, uint32_t requested, const std::string& dialString) : SqmRecord() {
  setRaw("ErrorCode", "0");
  setAccessType(accessTypeLetter(a.popAccessType, requested));
  const bool dialup = (a.popAccessType & requested & kAccessDialup) != 0;
  setIsDialup(dialup);
  setUserID(a.userName + "@" + a.domain);
  setProfileID(std::to_string(a.profileID));
  setModemPhoneNumber(a.areaCode + "/" + a.phone);
  if (!dialup || dialString == a.computedDialString) {
    setPopID(a.popID);
    setDestinationPhoneNumber(a.safeDialString);
  } else {
    setPopID(std::string("user"));
    setDestinationPhoneNumber(dialString);
  }
  setSendDataToServer(a.sendDataToServer);
  // Attempt-sourced fields are copied through their member pointer. Fixed fields without a fresh
  // value are written as "", so each such key is present in the record with an empty value.
  for (const SqmField& field : kSqmFields) {
    if (field.source == SqmSource::Attempt) {
      setRaw(field.key, a.*field.fromAttempt);
    } else if (field.source == SqmSource::Fixed && field.freshValue == nullptr) {
      setRaw(field.key, "");
    }
  }
  mIsTouched = true;
}

// A record destroyed while still holding the lock releases it without saving, so any unsaved
// changes are dropped.
SqmRecord::~SqmRecord() {
  if (mLockIsHeld && mSharedLock) {
    mSharedLock->unlock();
  }
}

// The previous attempt is flushed first: the stored record, with this recorder's codes applied, is
// appended to the data file and released without saving. The new record then takes the lock and
// keeps it until its first event releases it. If the append fails, the old record file stays on
// disk.
std::shared_ptr<SqmRecord> SqmRecord::newRecordWithAttempt(const SqmAttempt& attempt, uint32_t accessType,
                                                           const std::string& dialString, const SqmRecorder* previous) {
  {
    auto record = sharedRecord(previous);
    record->appendToDataFile();
    record->releaseSharedLock(false);  // its file went with the export
  }
  auto record = std::make_shared<SqmRecord>(attempt, accessType, dialString);
  record->acquireSharedLock();
  return record;
}

// Returns a record loaded from the store, still holding the lock if it could be taken. A stored
// record with no DisconnectReason always gets one, even when the value is kNoDisconnectCode.
std::shared_ptr<SqmRecord> SqmRecord::sharedRecord(const SqmRecorder* recorder) {
  auto record = std::make_shared<SqmRecord>();
  record->populateFromFile();
  // Only codes this attempt has recorded replace the stored ones: the record may belong to another process
  // (an earlier run of the application, zavroctl, thruput), whose codes would otherwise be lost.
  const int error = recorder ? recorder->error() : SqmRecorder::kNoError;
  if (error != SqmRecorder::kNoError) {
    record->setErrorCode(error);
  }
  const int disconnect = recorder ? recorder->disconnectCode() : SqmRecorder::kNoDisconnectCode;
  if (disconnect != SqmRecorder::kNoDisconnectCode || !record->mSqmFields.contains("DisconnectReason")) {
    record->setDisconnectReason(disconnect);
  }
  return record;
}

// Wall-clock seconds since the reference date, nanoseconds included, which is the unit of the
// stored dates. For example, Unix time 978307260.5 gives 60.5.
double SqmRecord::now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9 - kUnixToReference;
}

// Each event records its time, then releases the lock with a save. The store thus holds the
// attempt's progress after every step, and other processes can read or merge it in between.
void SqmRecord::preConnect() {
  releaseSharedLock();
}

void SqmRecord::preDial() {
  setDialStartTime(now());
  releaseSharedLock();
}

void SqmRecord::modemNegotiated() {
  setModemNegotiateTime(now());
  releaseSharedLock();
}

// The time to connect is computed from the start and stop read back from the record, not from
// now(), so it uses whatever values the record holds.
void SqmRecord::preTunnel() {
  setDialStopTime(now());
  auto start = dialStartTime();
  auto stop = dialStopTime();
  if (start && stop) {
    setTimeToConnect(*stop - *start);
  }
  releaseSharedLock();
}

void SqmRecord::tunnel() {
  setVpnStartTime(now());
  releaseSharedLock();
}

// The VPN stop time and duration are recorded only when a VPN start was recorded. The connection
// stats are taken in either case.
void SqmRecord::postConnect() {
  if (auto start = vpnStartTime()) {
    setVpnStopTime(now());
    if (auto stop = vpnStopTime()) {
      setVpnTimeToConnect(*stop - *start);
    }
  }
  setConnectionStats();
  releaseSharedLock();
}

// The session length runs from the dial stop time. When no stop time is recorded, nothing is set.
void SqmRecord::disconnect() {
  if (auto stop = dialStopTime()) {
    setSessionLength(now() - *stop);
  }
  releaseSharedLock();
}

void SqmRecord::cancel() {
  setDialStopTime(now());
  if (auto stop = dialStopTime()) {
    // An attempt that ends here has a session length even when it is zero, so that a later
    // disconnect report keeps it: the smallest value the write-once rule counts as set.
    setSessionLength(std::max(now() - *stop, kIntervalEpsilon));
  }
  releaseSharedLock();
}

// An error ends the attempt the same way a cancel does.
void SqmRecord::error() {
  cancel();
}

// Returns true at once when the lock is already held. On failure the reason is noted and false is
// returned, and the caller must then leave the store alone.
bool SqmRecord::acquireSharedLock() {
  if (!mLockIsHeld) {
    auto lock = acquireSharedLockForFile("SqmRecord.plist");
    mLockIsHeld = lock.ok();
    if (mLockIsHeld) {
      mSharedLock = std::move(lock).value();
    } else {
      mSharedLock.reset();
      noteFailure(lock.error().message);
    }
  }
  return mLockIsHeld;
}

// Saves only when asked to, when something changed, and when the lock can be held. The lock is
// released in every case. After a failed write mIsTouched stays set, so the next release tries to
// save again.
void SqmRecord::releaseSharedLock(bool save) {
  if (save && mIsTouched && acquireSharedLock()) {
    if (!mSharedLock->stillHeld()) {
      // Our lock was broken while we worked (a slow or stopped process): another process may have saved
      // meanwhile. Take the lock again and apply our changes to what is stored now, so neither is lost.
      mSharedLock.reset();
      mLockIsHeld = false;
      if (acquireSharedLock()) {
        std::map<std::string, std::string> stored;
        if (readStore(stored)) {
          mSqmFields = mergedOnto(std::move(stored));
        }
      }
    }
    // If the second acquire failed, mLockIsHeld is false here, so the write is skipped rather than
    // done without the lock.
    if (mLockIsHeld && writeStore()) {
      mIsTouched = false;
    }
  }
  if (mLockIsHeld) {
    mSharedLock->unlock();
    mSharedLock.reset();
    mLockIsHeld = false;
  }
}

// A missing or unreadable store leaves the in-memory fields and mIsTouched as they were.
// mLoadedFields snapshots the fields as loaded; mergedOnto compares against this snapshot to tell
// which values this process changed.
void SqmRecord::populateFromFile() {
  if (!acquireSharedLock()) {
    return;  // never read-modify-write without the lock
  }
  std::map<std::string, std::string> stored;
  if (readStore(stored)) {
    mSqmFields = std::move(stored);
    mIsTouched = false;
  }
  mLoadedFields = mSqmFields;
}

// A key whose value has not changed since loading keeps the stored value, so another process's
// newer write wins. A changed key overwrites the stored one, except for dates and intervals
// already non-empty in the store. Example: we loaded DialStartTime empty and set "10.0", while
// another process stored "9.0": "9.0" stays.
std::map<std::string, std::string> SqmRecord::mergedOnto(std::map<std::string, std::string> stored) const {
  for (const auto& [key, value] : mSqmFields) {
    auto loaded = mLoadedFields.find(key);
    if (loaded != mLoadedFields.end() && loaded->second == value) {
      continue;  // not ours to change
    }
    const SqmType type = typeOf(key);
    auto there = stored.find(key);
    if ((type == SqmType::Date || type == SqmType::Interval) && there != stored.end() && !there->second.empty()) {
      continue;  // written once: the first value stays
    }
    stored[key] = value;
  }
  return stored;
}

// The lock lives in the lock folder and is named after the file, with its extension replaced by
// "lock", so "SqmData.txt" is guarded by "SqmData.lock".
Result<std::unique_ptr<DistributedLock>> SqmRecord::acquireSharedLockForFile(const std::string& name) {
  // The lock folder is the user's own: another user's recording never waits on ours, and a folder someone
  // else made first is refused rather than used.
  std::string note;
  auto folder = ensurePrivateFolder(Environment::current()->lockDir(), &note);
  if (!note.empty()) {
    ConnectionLog::connectionLog()->log(note);
  }
  if (!folder) {
    return fail(folder.error().kind, "cannot take the lock for " + name + ": " + folder.error().message);
  }
  auto lock = std::make_unique<DistributedLock>(sqmPath(1, replaceExtension(name, "lock")));
  if (!lock->lock(5.0, 0.25)) {
    return fail(ErrorKind::Unavailable,
                "cannot take the lock " + lock->path() + ": " + std::strerror(lock->lastError()));
  }
  return lock;
}

// Context 1 gives a path in the lock folder. Context 0 gives a path under the data home. Any other
// value gives a company folder relative to the working directory. Missing folders are created
// along the way.
std::string SqmRecord::sqmPath(int context, const std::string& filename) {
  auto env = Environment::current();
  if (context == 1) {
    (void)ensurePrivateFolder(env->lockDir());  // refusals are reported where the lock is taken
    return env->lockDir() + "/" + filename;
  }
  std::string base;
  if (context == 0) {
    base = env->dataHome();
  }
  std::string company = base.empty() ? ZavroApplicationSupportDirectory::companyName()
                                     : base + "/" + ZavroApplicationSupportDirectory::companyName();
  if (!base.empty()) {
    (void)createParentFolders(base + "/");
  }
  ensureSqmFolder(company);
  std::string product = company + "/" + ZavroApplicationSupportDirectory::productName();
  ensureSqmFolder(product);
  return product + "/" + filename;
}

// A missing store is not logged as a failure, because an export removes the file. Other read
// errors are logged. In both cases the result is false and out is left untouched.
bool SqmRecord::readStore(std::map<std::string, std::string>& out) const {
  auto stored = readSqmStore(sqmPath(0, "SqmRecord.plist"));
  if (stored) {
    out = std::move(stored).value();
    return true;
  }
  if (stored.error().kind != ErrorKind::NotFound) {
    noteFailure("the SQM record cannot be read: " + stored.error().message);
  }
  return false;
}

bool SqmRecord::writeStore() const {
  if (auto written = writeSqmStore(sqmPath(0, "SqmRecord.plist"), mSqmFields); !written) {
    noteFailure("the SQM record cannot be saved: " + written.error().message);
    return false;
  }
  return true;
}

// Only the first failure is kept in mLastError, so later errors that follow from it do not hide
// the cause. Every message is still logged.
void SqmRecord::noteFailure(const std::string& message) const {
  if (mLastError.empty()) {
    mLastError = message;
  }
  ConnectionLog::connectionLog()->log("SQM: " + message);
}

// Appending takes the data file's own lock, separate from the record's. The result of close counts
// too, and the history block is written and the record file deleted only after both the write and
// the close succeeded.
bool SqmRecord::appendToDataFile() {
  bool exported = false;
  {
    auto lock = acquireSharedLockForFile("SqmData.txt");
    if (!lock) {
      noteFailure("the SQM data file is locked and its lock cannot be taken: the attempt stays unexported");
      return false;
    }
    const std::string path = sqmPath(0, "SqmData.txt");
    auto fd = openRegularFileForAppend(path, 0600);
    if (!fd) {
      noteFailure("the SQM data file cannot be written: " + fd.error().message);
    } else {
      exported = writeAll(*fd, exportLine());
      exported = ::close(*fd) == 0 && exported;
      if (!exported) {
        noteFailure("the SQM data file cannot be written: " + path);
      }
    }
  }
  if (!exported) {
    return false;  // the record stays where it is: nothing of the attempt is lost
  }
  auto log = ThruputLog::thruputLog();
  for (const auto& line : historyBlock()) {
    log->log(line);
  }
  // The record file is deleted while the caller still holds the record's lock, which sharedRecord
  // took.
  std::remove(sqmPath(0, "SqmRecord.plist").c_str());
  return true;
}

// With no default interface, the client and server IP fields keep their previous values.
void SqmRecord::setConnectionStats() {
  auto info = InterfaceInfo::system()->defaultInterface();
  if (!info) {
    return;
  }
  setClientIP(formatIPAddressForExport(info->address));
  setServerIP(formatIPAddressForExport(info->gateway));
}

// A scoped field reads as empty on an attempt of the other kind; for example, a DialupOnly field
// is empty on a broadband attempt.
bool SqmRecord::maskedOut(const std::string& key) const {
  switch (scopeOf(key)) {
    case SqmScope::DialupOnly:
      return !isDialup();
    case SqmScope::BroadbandOnly:
      return isDialup();
    case SqmScope::Any:
      break;
  }
  return false;
}

std::string SqmRecord::rawString(const std::string& key) const {
  auto it = mSqmFields.find(key);
  return it == mSqmFields.end() ? std::string() : it->second;
}

// Writing a value equal to the stored one does not mark the record touched, so an unchanged record
// is not rewritten.
void SqmRecord::setRaw(const std::string& key, std::string value) {
  auto it = mSqmFields.find(key);
  if (it != mSqmFields.end() && it->second == value) {
    return;
  }
  mSqmFields[key] = std::move(value);
  mIsTouched = true;
}

// A field whose source is Never always reads as empty, whatever is stored.
std::string SqmRecord::stringForKey(const std::string& key) const {
  const SqmField* field = sqmField(key);
  if ((field != nullptr && field->source == SqmSource::Never) || maskedOut(key)) {
    return {};
  }
  return rawString(key);
}

// Only "Yes", in any letter case, is true; "No", "" and "1" are all false.
bool SqmRecord::boolForKey(const std::string& key) const {
  std::string v = rawString(key);
  return !v.empty() && strcasecmp(v.c_str(), "Yes") == 0;
}

// Leading digits are parsed and the rest is ignored: "12abc" reads as 12, and non-numeric text
// reads as 0.
int SqmRecord::integerForKey(const std::string& key) const {
  return static_cast<int>(std::strtol(rawString(key).c_str(), nullptr, 10));
}

double SqmRecord::floatForKey(const std::string& key) const {
  return parseReal(rawString(key));
}

// An empty value means never set; a stored "0.000000" still counts as a set date.
std::optional<double> SqmRecord::dateForKey(const std::string& key) const {
  std::string v = rawString(key);
  if (v.empty()) {
    return std::nullopt;
  }
  return parseReal(v);
}

double SqmRecord::intervalForKey(const std::string& key) const {
  return floatForKey(key);
}

void SqmRecord::setString(const std::optional<std::string>& value, const std::string& key) {
  if (!value) {
    return;
  }
  // A property list cannot carry a zero byte, and one such value would keep the whole record from being
  // saved; gateways do send them ("&#0;" in a location). Written as U+FFFD, as browsers show them.
  if (value->find('\0') == std::string::npos) {
    setRaw(key, *value);
    return;
  }
  std::string text;
  text.reserve(value->size() + 8);
  for (char c : *value) {
    if (c == '\0') {
      text += "\xEF\xBF\xBD";
    } else {
      text += c;
    }
  }
  setRaw(key, std::move(text));
}

void SqmRecord::setBool(bool value, const std::string& key) {
  setRaw(key, value ? "Yes" : "No");
}

void SqmRecord::setInteger(int value, const std::string& key) {
  setRaw(key, std::to_string(value));
}

void SqmRecord::setFloat(double value, const std::string& key) {
  setRaw(key, formatReal(value));
}

// Write-once: a date that is already non-empty is kept.
void SqmRecord::setDate(double value, const std::string& key) {
  if (!dateForKey(key)) {
    setRaw(key, formatReal(value));
  }
}

// The value is written only while the stored one is below the epsilon, so an empty or zero
// interval can be set but a set one cannot change. With "3.000000" stored, a later 5 is ignored.
void SqmRecord::setInterval(double value, const std::string& key) {
  if (intervalForKey(key) < kIntervalEpsilon) {
    setRaw(key, formatReal(value));
  }
}

// Columns follow the table order and each is quoted. Dates and intervals use the export formats,
// so unset ones come out as "".
std::string SqmRecord::exportLine() const {
  std::string line;
  for (const SqmField& field : kSqmFields) {
    if (!field.exported) {
      continue;
    }
    const std::string key = field.key;
    std::string text;
    switch (field.type) {
      case SqmType::Date:
        text = formatDateForExport(dateForKey(key));
        break;
      case SqmType::Interval:
      case SqmType::Real:
        text = formatIntervalForExport(floatForKey(key));
        break;
      case SqmType::Integer:
        text = std::to_string(integerForKey(key));
        break;
      case SqmType::String:
      case SqmType::Bool:
        text = stringForKey(key);
        break;
    }
    // One attempt is one line, whatever a value holds.
    for (char& c : text) {
      if (c == '\n' || c == '\r' || c == '\0') {
        c = ' ';
      }
    }
    if (!line.empty()) {
      line += ',';
    }
    line += '"';
    line += text;
    line += '"';
  }
  line += '\n';
  return line;
}

// The message and the recommendation are columns 1 and 2 of the table row keyed by the error code.
// An unknown code shows "Unknown" with an empty recommendation.
std::vector<std::string> SqmRecord::historyBlock() const {
  const int code = errorCode();
  auto it = mSqmErrorsByCode.find(std::to_string(code));
  std::string message = "Unknown";
  std::string recommendation;
  if (it != mSqmErrorsByCode.end()) {
    message = it->second.size() > 1 ? it->second[1] : std::string();
    recommendation = it->second.size() > 2 ? it->second[2] : std::string();
  }
  return {
      "User name/realm\t" + fullUserLogin(),
      "Dial start time\t" + formatDateForExport(dialStartTime()),
      "Number dialed\t" + destinationPhoneNumber(),
      "Modem connect time\t" + formatIntervalForExport(timeToConnect()),
      "Dialer profile ID\t" + profileID(),
      "Error code\t" + std::to_string(code),
      "SQM Unique Session ID\t" + uniqueSessionID(),
      "Session Length\t" + formatIntervalForExport(sessionLength()),
      "Access Type\t" + accessType(),
      "Error message\t" + message,
      "Recommendation\t" + recommendation,
      std::string(42, '='),
  };
}

// Converts reference seconds back to Unix time and prints local time with milliseconds. Under a
// UTC local time, 60.25 prints "2001-01-01 00:01:00.250".
std::string SqmRecord::formatDateForExport(std::optional<double> date) {
  if (!date) {
    return {};
  }
  double unix = *date + kUnixToReference;
  double whole = std::floor(unix);
  auto millis = static_cast<int>(std::lround((unix - whole) * 1000.0));
  auto seconds = static_cast<std::time_t>(whole);
  std::tm local{};
  localtime_r(&seconds, &local);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
  char out[96];
  std::snprintf(out, sizeof out, "%s.%03d", buffer, millis);
  return out;
}

// The negated comparison makes unset, zero, negative and NaN values all print as "". Other values
// are rounded half away from zero, so 2.5 prints "3". The epsilon that cancel stores is not above
// the threshold, so it also prints "".
std::string SqmRecord::formatIntervalForExport(double interval) {
  if (!(interval > kIntervalEpsilon)) {
    return {};
  }
  return std::to_string(std::lround(interval));
}

// Prints the four bytes in memory order, so the dotted quad reads as intended only for an address
// held in network byte order.
std::string SqmRecord::formatIPAddressForExport(uint32_t address) {
  const auto* b = reinterpret_cast<const unsigned char*>(&address);
  char out[20];
  std::snprintf(out, sizeof out, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  return out;
}

// Only bits set in both masks count. The checks run in a fixed order and the first match wins, so
// bits 0x5 give "D". When no bit matches, the result is "".
std::string SqmRecord::accessTypeLetter(uint32_t popAccessType, uint32_t requested) {
  uint32_t bits = popAccessType & requested;
  if (bits & 0x4U) {
    return "D";
  }
  if (bits & 0x3U) {
    return "I";
  }
  if (bits & 0x180U) {
    return "P";
  }
  if (bits & 0x8U) {
    return "E";
  }
  if (bits & 0x70U) {
    return "W";
  }
  return "";
}

// Keeps the release's leading digits and dots, then drops trailing dots: "5.15.0-91-generic" gives
// "Linux 5.15.0". If uname fails or no digits lead, the result is "Linux".
std::string SqmRecord::systemVersion() {
  utsname name{};
  if (::uname(&name) != 0) {
    return "Linux";
  }
  std::string release = name.release;
  size_t end = 0;
  while (end < release.size() && (std::isdigit(static_cast<unsigned char>(release[end])) || release[end] == '.')) {
    ++end;
  }
  release = release.substr(0, end);
  while (!release.empty() && release.back() == '.') {
    release.pop_back();
  }
  return release.empty() ? std::string("Linux") : "Linux " + release;
}

// Rows are indexed by their first column as text, which matches the std::to_string lookup in
// historyBlock. Empty rows are skipped, and a later row with the same code replaces an earlier
// one.
void SqmRecord::loadErrorTable() {
  auto csv = CSVFile::fileWithPath(ZavroConfiguration::pathToConfigFile("sqmview.err"));
  mSqmErrors = csv->getArray();
  for (const auto& row : mSqmErrors) {
    if (!row.empty()) {
      mSqmErrorsByCode[row[0]] = row;
    }
  }
}

}  // namespace zavro
