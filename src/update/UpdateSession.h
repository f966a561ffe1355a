// One version file brought up to date: investigation, download into private temporary files, and commit
// through the privileged updater tool.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/UpdaterArguments.h"
#include "update/UpdateContext.h"
#include "update/VersionFile.h"

namespace zavro {

class UpdaterStatusProtocol;

// All of a session's work runs on the update thread; the status object (null: none) is asked whether the
// user cancelled between files and told the progress. A session observes nothing itself: a stop reaches
// its version files, whose downloads then fail.
//
// The phonebook record is the server record with the "p" attribute and the leaf name "pbook.txt" (any
// case). Only it is fetched as a delta ("pbook.txt.<local major>" next to it on the server, installed with
// "-u") and forced whole.
class UpdateSession {
 public:
  static constexpr const char* kPhonebookLeaf = "pbook.txt";
  static constexpr const char* kConfigLeaf = "config.ini";

  explicit UpdateSession(std::shared_ptr<const UpdateContext> context = nullptr);
  UpdateSession(const UpdateSession&) = delete;
  UpdateSession& operator=(const UpdateSession&) = delete;

  static std::shared_ptr<UpdateSession> updateSession(std::shared_ptr<const UpdateContext> context = nullptr);
  // Where this session records its SQM codes: the context's recorder, else one of its own.
  const std::shared_ptr<SqmRecorder>& sqmRecorder() const { return mSqm; }
  // A session on which startUpdate has run without force; `started` (when given) receives its result.
  static std::shared_ptr<UpdateSession> updateSessionForFile(
      const std::string& name, const std::string& basePath, const std::string& authentication, const std::string& proxy,
      const std::string& tempPath, UpdateSession* overrideSession, UpdaterStatusProtocol* statusUpdater,
      std::shared_ptr<const UpdateContext> context = nullptr, bool* started = nullptr);

  // Investigation: loads the local and the server version file and marks every server record to install.
  // A record that the override session's server file also lists for the same local location is left to
  // that session; a record whose destination would leave the installation directory is skipped. False
  // when the user cancelled or the server file could not be had.
  bool startUpdate(const std::string& name, const std::string& basePath, const std::string& authentication,
                   const std::string& proxy, const std::string& tempPath, UpdateSession* overrideSession,
                   UpdaterStatusProtocol* statusUpdater, bool forcePhoneBook);

  // Sum of the marked records' sizes; 0 as soon as the user has cancelled.
  std::uint64_t getTotalDownloadFileSize(UpdaterStatusProtocol* statusUpdater);
  // The size of the record's file on the server (a phonebook delta when there is one), also kept in the
  // record with the delta it stands for.
  std::uint64_t getDownloadFileSize(VersionRecord& record, std::int32_t currentVersion);

  // Download phase; false when the user cancelled or a download failed other than with 404.
  bool downloadUpdatedFiles(UpdaterStatusProtocol* statusUpdater);
  bool downloadUpdatedFile(VersionRecord& record, std::int32_t currentVersion, UpdaterStatusProtocol* statusUpdater);

  // Commit phase: installs every downloaded file, records what was installed in the local version file and
  // writes that back. False when a file was not installed or the version file could not be written: the
  // run then says so (installFailures) and the old version stays on record.
  bool finishUpdate(UpdaterStatusProtocol* statusUpdater);
  // "file: reason" for every file of this version file that was refused or not installed, in order.
  const std::vector<std::string>& installFailures() const { return mFailures; }
  // One sentence for every file the server did not have (a 404 answer), which therefore stayed as it was:
  // "pbook.txt is not on the server; the phonebook was not updated".
  const std::vector<std::string>& skippedFiles() const { return mSkipped; }
  // Installs one downloaded file with the tool: "-s copy -d destination -v major -b [-g] [-t] [-u] [-e] [-i]
  // [-x]". A phonebook whose size was never learned is not installed.
  bool processUpdatedFile(VersionRecord& record);
  // Unpacks a downloaded config.ini with the tool and answers whether its "PhonebookID" of section
  // "Profile" differs from the current configuration's.
  bool snoopConfigForNewPhonebookId(VersionRecord& record);
  // The tool's arguments that follow from the downloaded file itself: its source and how it is packed.
  static UpdaterArguments toolArgumentsFor(const VersionRecord& record);

  // Runs the updater tool with `arguments` after answering its handshake and returns its exit status; -1
  // when it could not be started. With `refusal`, the reason the tool gave for refusing a signed install
  // (its "refused: " line after the handshake) is put there; "" when it gave none.
  static int runUpdaterTool(const UpdaterArguments& arguments,
                            const std::shared_ptr<const UpdateContext>& context = nullptr,
                            std::string* refusal = nullptr);
  // The same with the command line given word for word.
  static int runUpdaterToolWithArguments(const std::vector<std::string>& arguments,
                                         const std::shared_ptr<const UpdateContext>& context = nullptr,
                                         std::string* refusal = nullptr);

  // Whether this session's server file has a record for the same local location (ignoring case).
  bool hasSameServerRecord(const VersionRecord& record) const;
  bool hasFilesToUpdate() const;
  bool hasDialerToUpdate() const;
  void dontUpdateDialer();
  bool updatedFilesRequireRestart() const;

  // The force-full-phonebook flag of the run: cleared at the start of every run, set when the phonebook
  // is forced or a downloaded config.ini names another phonebook.
  static void clearUpdateState();
  static bool forcesFullPhonebook() { return sForceFullPhonebook.load(); }

  const std::shared_ptr<VersionFile>& localVersionFile() const { return localVersion; }
  const std::shared_ptr<VersionFile>& serverVersionFile() const { return serverVersion; }

  static bool isPhonebookRecord(const VersionRecord& record);

 private:
  bool userCancelled(UpdaterStatusProtocol* statusUpdater) const;
  // The delta base of a record: the local major version for the phonebook record unless the whole
  // phonebook is forced, else 0.
  std::int32_t deltaBaseFor(const VersionRecord& record, std::int32_t currentVersion) const;
  // A new owner-only file from the template; its path, or "" (errno set) when none could be made.
  std::string makeTemporaryFile(int* fd) const;
  // Notes a file that was refused or not installed: update log, console line and installFailures.
  void noteFailure(const std::string& file, const std::string& reason);
  // Installs the local version file through the updater tool, for when this process could not write it.
  bool installVersionFileWithTool();
  // Gives a gzipped file's install the download limit as the most it may expand to.
  void limitDecompression(UpdaterArguments& arguments) const;
  // With a trusted key: fetches the served version file's signature, checks it (an early warning: the
  // tool checks again what it installs) and keeps both as served for the tool. False, with the failure
  // noted, when nothing of this version file may be installed.
  bool checkServedVersionFile(const std::string& name);
  // Why the downloaded copy of `record` may not be installed under the trusted keys, or "": an early
  // warning from its signature alone (missing, malformed, another key, a trusted comment that does not fit
  // the record). Whether the bytes match is the updater tool's check, made on what it installs.
  std::string signatureProblem(const VersionRecord& record) const;

  static std::atomic<bool> sForceFullPhonebook;

  std::shared_ptr<const UpdateContext> mContext;
  std::shared_ptr<SqmRecorder> mSqm;
  std::vector<std::string> mFailures;
  std::vector<std::string> mSkipped;
  // The keys update files must be signed with; empty: updates are not signed here.
  std::vector<MinisignPublicKey> mKeys;
  std::string mVersionCopy;           // the server's version file as served, for the tool
  std::string mVersionSignatureCopy;  // and its signature
  std::string baseURL;
  std::string tempFileTemplate;
  std::shared_ptr<VersionFile> localVersion;
  std::shared_ptr<VersionFile> serverVersion;
};

}  // namespace zavro
