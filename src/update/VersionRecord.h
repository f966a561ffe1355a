// One line of a version file: a file of the installation, its version, where it lies on the server and
// where it goes locally, whom it is for, and the state of one update run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zavro {

// Fields of a line, in order: file name, attributes, major, minor, checksum, source directory, destination
// directory, OS mask, language mask, reserved, feature-set mask. A line of fewer than 4 fields is no
// record; one of 4 to 10 fields sets only the file name and the attributes; from 11 fields on the record
// is read in full and further fields are ignored. Versions and checksum are decimal, the masks
// hexadecimal; a number that does not parse reads as 0 and one beyond 32 bits as the largest value.
class VersionRecord {
 public:
  // Null when `fields` has fewer than 4 entries.
  static std::shared_ptr<VersionRecord> versionRecordFromFieldArray(const std::vector<std::string>& fields);

  void loadFromArray(const std::vector<std::string>& fields);
  // Appends the record's line: "name,attributes,major,minor,checksum,source,destination,os,lang,0.0,features"
  // and a line feed, masks in lower-case hexadecimal. Numbers are written unsigned, so a version above
  // 2^31 reads back as written. A text field holding a comma is written between double quotes, the form
  // the reader takes back as one field.
  void appendToData(std::string& data) const;

  // Last path component of the file name (trailing slashes ignored).
  const std::string& fileLeafName() const { return mFileLeaf; }
  const std::string& fileName() const { return mFileName; }
  const std::string& attributes() const { return mAttributes; }
  const std::string& sourceDir() const { return mSourceDir; }
  const std::string& destDir() const { return mDestDir; }
  // The source directory joined with the leaf name, or the file name when there is no source directory;
  // for a phonebook record with a delta, followed by "." and the delta ("pbook.txt.12").
  std::string serverLocation() const;
  // The destination directory joined with the leaf name, or the leaf name alone; relative to the
  // installation directory.
  std::string localLocation() const;
  // Whether the local location stays inside the installation directory: relative, no ".." component and
  // a real leaf name. A record that fails this is never downloaded or installed.
  bool hasSafeLocalLocation() const;
  // Why a record served by an update server is refused before anything of it is fetched, or "" when it
  // is fit to install: an empty file name, a file name or folder holding a control character (NUL
  // included), or a line too short to name a destination folder, or one that names none.
  std::string problem() const;
  // `text` with control characters shown as "\xNN", for log lines.
  static std::string printable(const std::string& text);

  void markAsNeedsUpdateFromCurrentLocalVersion(std::int32_t currentVersion);
  void unmarkAsNeedsUpdate();
  bool needsUpdate() const { return mNeedsUpdate; }
  std::int32_t currentLocalVersion() const { return mCurLocalVersion; }

  std::uint32_t majorVersion() const { return mMajorVersion; }
  std::uint32_t minorVersion() const { return mMinorVersion; }
  std::uint32_t checksum() const { return mChecksum; }
  std::uint32_t targetOS() const { return mTargetOS; }
  std::uint32_t targetLang() const { return mTargetLang; }
  std::uint32_t featureSet() const { return mFeatureSet; }
  // The size the server reported; 0 when unknown.
  std::int64_t fileSize() const { return mFileSize; }
  void setFileSize(std::int64_t size) { mFileSize = size; }
  // The downloaded copy; "" when there is none.
  const std::string& getTempLocation() const { return mTempLocation; }
  void setTempLocation(std::string path) { mTempLocation = std::move(path); }
  // The downloaded copy of the file's signature (<server location>.minisig); "" when there is none.
  const std::string& getSignatureLocation() const { return mSignatureLocation; }
  void setSignatureLocation(std::string path) { mSignatureLocation = std::move(path); }
  // 0: the whole file; otherwise the local phonebook version a delta is based on.
  std::int32_t getDelta() const { return mDeltaVersion; }
  void setDelta(std::int32_t delta) { mDeltaVersion = delta; }

  // Whether the letter occurs in the attributes (case-sensitive).
  bool testAttribute(char letter) const;
  bool isGzipped() const { return testAttribute('c'); }
  bool isTarred() const { return testAttribute('t'); }
  bool isPhonebook() const { return testAttribute('p'); }
  bool isDialer() const { return testAttribute('d'); }
  bool isPrivileged() const { return testAttribute('s'); }
  bool isExecutable() const { return testAttribute('x'); }
  bool needsEncryption() const { return testAttribute('e'); }
  bool requiresRestart() const { return testAttribute('r'); }

 private:
  std::string mFileName;
  std::string mFileLeaf;
  std::string mAttributes;
  std::uint32_t mMajorVersion = 0;
  std::uint32_t mMinorVersion = 0;
  std::uint32_t mChecksum = 0;
  std::string mSourceDir;
  std::string mDestDir;
  std::uint32_t mTargetOS = 0;
  std::uint32_t mTargetLang = 0;
  std::uint32_t mFeatureSet = 0;
  bool mFullRecord = false;  // read from 11 fields or more
  // The state of one update run.
  std::string mTempLocation;
  std::string mSignatureLocation;
  std::int32_t mDeltaVersion = 0;
  bool mNeedsUpdate = false;
  std::int32_t mCurLocalVersion = 0;
  std::int64_t mFileSize = 0;
};

// Path helpers shared by the update machinery.
namespace updatepath {
// The last component, trailing slashes ignored ("a/b/" gives "b", "/" gives "").
std::string lastPathComponent(const std::string& path);
// `dir` and `leaf` joined by one slash; `leaf` alone when `dir` is empty.
std::string appendPathComponent(const std::string& dir, const std::string& leaf);
}  // namespace updatepath

}  // namespace zavro
