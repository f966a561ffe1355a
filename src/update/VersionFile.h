// A version file: the list of a part of the installation with versions and places, read from the
// configuration folder or from an update server, and the update machinery's HTTP downloads.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/NotificationCenter.h"
#include "runtime/Result.h"
#include "update/UpdateContext.h"
#include "update/VersionRecord.h"

namespace zavro {

class UpdateStatusTransaction;
class UpdaterStatusProtocol;

// Posted on the main thread to stop a running update: every version file aborts its running download.
inline constexpr const char ZavroUpdateStopNotification[] = "ZavroUpdateStopNotification";

// The same format serves as the local inventory and as the server's offer. Each line is read with the CSV
// reader, every field interpolated with a fresh macro table (UpdateContext::macros), and merged by leaf
// name: a later line with the same leaf name (in any letter case) replaces the earlier one in place.
//
// Downloads run on the calling thread (the update thread). From creation to destruction the file observes
// ZavroUpdateStopNotification; its handler, which runs on the posting thread, aborts the running download
// and makes every later download of this file fail at once with status -2, so a stop that arrives between
// two requests is not lost.
// What a download brought: the body of a 200 answer, or an error whose kind says why there is none (IO:
// the file could not be written; Cancelled: stopped; NotFound: a 404 answer; Unavailable: any other
// answer or none). `status` is the last HTTP status either way (-1 no usable answer or a body past the
// bound, -2 stopped), for the update log. A download that went on below the configured minimum rate
// ("UpdateMinimumRate" over "UpdateMinimumRateTime" of config.ini) is stopped: Unavailable, with tooSlow.
struct Download {
  Result<std::string> body;
  long status = -1;
  // The server sent too slowly (below the configured minimum rate); the error says so.
  bool tooSlow = false;
};

class VersionFile {
 public:
  // At most this many requests per download, redirections included.
  static constexpr int kMaxRequests = 7;
  // The most records a version file may hold.
  static constexpr int kMaxRecords = 10000;

  explicit VersionFile(std::shared_ptr<const UpdateContext> context = nullptr);
  ~VersionFile();
  VersionFile(const VersionFile&) = delete;
  VersionFile& operator=(const VersionFile&) = delete;

  // Always a file; empty when the local file is missing, unreadable or larger than the context's bound.
  static std::shared_ptr<VersionFile> versionFromLocalFile(const std::string& name,
                                                           std::shared_ptr<const UpdateContext> context = nullptr);
  // Null when the server file cannot be downloaded or holds no record.
  static std::shared_ptr<VersionFile> versionFromServerFile(const std::string& name, const std::string& basePath,
                                                            const std::string& authentication, const std::string& proxy,
                                                            std::shared_ptr<const UpdateContext> context = nullptr);

  void loadFromLocalFile(const std::string& name);
  // Downloads "ver.macx/<name>" relative to the base; true when it gave at least one record. The proxy
  // value is kept and not otherwise used.
  bool loadFromServer(const std::string& name, const std::string& basePath, const std::string& authentication,
                      const std::string& proxy);
  // The server file's bytes as served (what its signature covers); "" for a local file.
  const std::string& servedBytes() const { return mServedBytes; }
  // Replaces the list with the lines of `bytes`; resets the change count; true when a record was read.
  bool loadFromData(std::string_view bytes);

  int getRecordCount() const { return static_cast<int>(lines.size()); }
  VersionRecord* getRecordAtIndex(int index);
  const VersionRecord* getRecordAtIndex(int index) const;
  // First record with that leaf name / local location, ignoring case; null when none.
  VersionRecord* getRecordByName(const std::string& leaf);
  VersionRecord* getRecordByLocalLocation(const std::string& path);
  // Replaces the record with the same leaf name (in its place) by a copy of `record`, or appends one.
  void mergeRecord(const VersionRecord& record);

  // Whether the server record applies to this system (OS, language and feature-set masks: 0 or a shared
  // bit) and this local file has no record of its leaf name or an older one (major, then minor, as
  // numbers). `currentVersion` receives the local record's major version, 0 without one.
  bool recordRequiresUpdate(const VersionRecord& serverRecord, std::uint32_t& currentVersion) const;

  bool isDirty() const { return changeCount != 0; }
  bool hasFilesToUpdate() const;
  bool hasDialerToUpdate() const;
  void dontUpdateDialer();
  bool updatedFilesRequireRestart() const;

  void writeToData(std::string& data) const;
  // Writes every line to `path`, or to the local version file when nullopt (not atomically). False when
  // the file cannot be written whole.
  bool writeToFile(const std::optional<std::string>& path = std::nullopt) const;
  // The version file's name inside the configuration folder.
  std::string localFilePath() const;

  // The base with "/" appended when it lacks one and "http://" put before it when it names no scheme,
  // then `relativePath` resolved against it (a path with its own scheme and host replaces the base).
  // "" when no URL comes of it.
  static std::string formURLForFile(const std::string& relativePath, const std::string& basePath);
  // GET with up to kMaxRequests requests following 3xx "Location" headers (relative ones resolved against
  // the URL that answered), the authorization value on every request. Progress goes to `statusUpdater`
  // when given.
  Download downloadURL(const std::string& url, UpdaterStatusProtocol* statusUpdater);
  // downloadURL of the formed URL, with the update-log lines "Retrieving <url>" and, on failure,
  // "<status>: unable to retrieve file".
  Download downloadFile(const std::string& relativePath, const std::string& basePath,
                        UpdaterStatusProtocol* statusUpdater);
  // downloadFile writing the body to `fd` as it arrives rather than keeping it (the body returned is
  // empty): after a 200 answer its bytes are all the file holds; after any other answer the file is left
  // empty. A failure to write the file is an IO error, told apart from a failed download.
  Download downloadFileToDescriptor(const std::string& relativePath, const std::string& basePath,
                                    UpdaterStatusProtocol* statusUpdater, int fd);
  // HEAD with the authorization value, redirections not followed: the "Content-Length" of a 200 answer,
  // else 0.
  std::uint64_t getFileDownloadSize(const std::string& relativePath, const std::string& basePath);

  // The stop notification's handler (any thread).
  void stopUpdateHandler();

  const std::string& name() const { return verFileName; }
  const std::string& serverBase() const { return mServerBase; }
  const std::string& authentication() const { return serverAuthentication; }
  const std::shared_ptr<const UpdateContext>& context() const { return mContext; }

 private:
  // The requests of a download; the body is returned, or written to `fd` when that is not -1.
  Download fetch(const std::string& url, UpdaterStatusProtocol* statusUpdater, int fd);
  // Registers the transaction as the running one; false (and nothing registered) once stopped.
  bool beginTransaction(const std::shared_ptr<UpdateStatusTransaction>& transaction);
  void endTransaction();

  std::shared_ptr<const UpdateContext> mContext;
  int changeCount = 0;
  std::vector<VersionRecord> lines;
  std::string verFileName;
  std::string mServerBase;
  std::string serverAuthentication;
  // Whether the update account goes with a request for `url`: only to the scheme, host and port of the
  // configured server, never to another origin a redirect or a record names.
  bool mayAuthenticate(const std::string& url) const;
  std::string serverProxy;
  std::string mServedBytes;

  std::mutex mTransactionLock;  // guards currentTransaction and mStopped against the stop handler
  std::shared_ptr<UpdateStatusTransaction> currentTransaction;
  bool mStopped = false;
  std::shared_ptr<NotificationCenter> mCenter;
};

}  // namespace zavro
