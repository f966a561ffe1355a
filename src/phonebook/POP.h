// A point of presence: one or more phonebook records that share a POP ID, read field by field.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/CSVFile.h"

namespace zavro {

class PhoneBook;
namespace phonebook_detail {
struct PopStore;
struct PopFacts;

// What the POPs of one index build share (one per store), or what a POP made on its own has for
// itself: the book it was made for, what keeps its records' bytes alive, and the record entries
// its positions refer to.
struct PopContext {
  std::weak_ptr<PhoneBook> book;
  std::shared_ptr<const void> keepAlive;
  const LineEntry* lines = nullptr;
  const uint32_t* runs = nullptr;   // each POP's record positions in `lines`, one run per POP
  const char* ids = nullptr;        // the POP IDs, one after another
  const PopStore* store = nullptr;  // the store of an index build; null for a POP made on its own
};
}  // namespace phonebook_detail

// Record fields are never copied into a POP: every accessor finds its field again in the phone
// file's bytes, in the current record (the primary record, position 0, unless setCurrentLine or
// setLineWithMediaType chose another).
//
// Lifetime: a POP keeps the loaded bytes of its records alive, not the PhoneBook it was made for
// (the book owns its POPs, so holding the book would make every book immortal). phoneBook() gives
// that book while it lives. POPs are shared between a book and all its copies; the current record
// is the one piece of state that changes, so a POP is not to be used from two threads at once.
class POP {
 public:
  POP() = default;
  POP(POP&&) noexcept = default;
  POP& operator=(POP&&) noexcept = default;
  POP(const POP&) = delete;
  POP& operator=(const POP&) = delete;

  // A POP for one record of the book's phone file: setPhoneBook, addLine, cacheAccessType.
  static std::shared_ptr<POP> popWithPhoneBook(const std::shared_ptr<PhoneBook>& book, std::string_view popID,
                                               const LineEntry& line);
  void setPhoneBook(const std::shared_ptr<PhoneBook>& book, std::string_view popID);
  void addLine(const LineEntry& line);
  // accessType = field 28 of the current record (integer rules of CSVFile).
  void cacheAccessType();

  std::shared_ptr<PhoneBook> phoneBook() const { return mContext ? mContext->book.lock() : nullptr; }
  // The ID the POP was made with: a copy, so it stays what it was whatever happens to the file.
  std::string_view popID() const { return mContext ? std::string_view(mContext->ids + mIDStart, mIDLength) : ""; }
  uint32_t accessType() const { return mAccessType; }
  unsigned count() const { return mLineCount; }
  // Record at position i; i must be below count().
  const LineEntry& lineEntry(unsigned i) const { return mContext->lines[mContext->runs[mRunStart + i]]; }
  // The first record, or null for a POP without records.
  const LineEntry* primaryLine() const { return mLineCount ? &lineEntry(0) : nullptr; }
  unsigned currentLine() const { return mCurrentLine; }
  // Positions at or past count() are ignored.
  void setCurrentLine(unsigned i);
  // Makes the first record whose media type (field 26) equals `mediaType` current; when none does,
  // the current record stays and the result is false.
  bool setLineWithMediaType(std::string_view mediaType);

  // Field n of the current record, pointing into the loaded bytes ("" when missing).
  std::string_view fieldBytes(int n) const;
  std::string field(int n) const { return std::string(fieldBytes(n)); }
  long fieldAsInt(int n) const;

  std::string countryCode() const { return field(0); }
  std::string regionCode() const { return field(1); }
  std::string city() const { return field(2); }
  std::string areaCode() const { return field(3); }
  std::string phone() const { return field(4); }
  std::string popIDString() const { return field(5); }
  std::string scriptFile() const { return field(6); }
  std::string prefix() const { return field(7); }
  std::string suffix() const { return field(8); }
  std::string rate() const { return field(14); }
  // Field 14 as a number: a leading decimal number ("0.25", "-1", "2e3"), 0 when there is none.
  // "nan" and "inf" are not numbers here, so rates always order.
  double rateValue() const;
  std::string modemSpeed() const { return field(15); }
  // Field 20 carries the DNS setting in one of two forms: "1" (the POP needs its own DNS server,
  // address not given here) or the server's dotted IPv4 address. requiresDNS is true for both;
  // DNSAddress is the field when it is a dotted address (four dot-separated numbers from 0 to 255,
  // without leading zeros) and "" otherwise.
  bool requiresDNS() const;
  std::string DNSAddress() const;
  std::string QOSRating() const { return field(21); }
  std::string supportPhone() const { return field(22); }
  std::string supportMessage() const { return field(23); }
  // Field 24 exactly "1".
  bool allCity() const { return fieldBytes(24) == "1"; }
  // The same of the primary record (what the filters read); known without a scan for POPs built
  // by an index build.
  bool primaryAllCity() const;
  // Whether the primary record's region (field 1) or city (field 2) is `value`; for POPs built by an
  // index build the record is not read once the fields are numbered (see PopFacts), and before that
  // most mismatches are found from a fingerprint.
  bool primaryRegionIs(std::string_view value) const;
  bool primaryCityIs(std::string_view value) const;
  std::string mediaType() const { return field(26); }
  std::string billingCode() const { return field(27); }
  std::string accessProcedure() const { return field(29); }
  std::string bbSpeed() const { return field(30); }
  std::string siteName() const { return field(31); }
  std::string siteType() const { return field(32); }
  std::string siteAddress() const { return field(33); }
  std::string sitePhone() const { return field(34); }

  std::optional<std::string> countryName() const;
  std::optional<std::string> regionName() const;
  // "city, region name, country name"; an unknown region or country shows as "".
  std::string location() const;
  // The primary record comes from the second loaded file (cbook.txt) or later.
  bool isCustomerPOP() const { return mPrimaryCustomer; }
  std::optional<std::string> ssidString() const;
  std::optional<std::string> wepKey() const;

  // Order by ID: 1 when other is null; else the plain byte order of the two IDs (shorter first).
  int comparePopID(const POP* other) const;
  // Same book, same ID, its own copy of the records; current record 0.
  std::shared_ptr<POP> copy() const;
  // "POP: <id>" and three lines per record; absent values print as "(null)".
  std::string description() const;

 private:
  friend struct phonebook_detail::PopStore;
  friend class PhoneBook;
  // The records, ID and context of a POP made on its own rather than by an index build.
  struct Own {
    phonebook_detail::PopContext context;
    std::vector<LineEntry> lines;
    std::vector<uint32_t> run;  // 0, 1, 2 ...: the records in their order
    std::string id;
  };
  void setID(std::string_view id);
  void takeOwnLines();
  void syncOwn();
  bool primaryFieldIs(int n, std::string_view value, uint32_t hash) const;
  // The primary record's bytes, known without going through its entry: filters and sorting read
  // them for every POP.
  std::string_view primaryRecord() const { return {mPrimary, static_cast<size_t>(mPrimaryLength)}; }
  // The numbered fields of the primary record of a POP of an index build (see PopFacts), else null.
  const phonebook_detail::PopFacts* facts() const;
  void setPrimary(const LineEntry& line);

  // A POP built by an index build lives in that build's store (64 bytes, no allocation of its own):
  // its context, record positions and ID are the store's. Only a POP made or changed on its own has
  // an Own.
  const phonebook_detail::PopContext* mContext = nullptr;
  const char* mPrimary = nullptr;  // null without records
  std::unique_ptr<Own> mOwn;
  uint32_t mRunStart = 0;  // first position of the POP's run in mContext->runs
  uint32_t mIDStart = 0;   // where the ID starts in mContext->ids
  uint32_t mIDLength = 0;
  uint32_t mLineCount = 0;
  uint32_t mCurrentLine = 0;
  uint32_t mAccessType = 0;
  uint32_t mRegionHash = 0;
  uint32_t mCityHash = 0;
  int mPrimaryLength = 0;
  uint8_t mPrimaryAllCity = 0;  // 0 not known (nor are the hashes), 1 no, 2 yes
  bool mPrimaryCustomer = false;
};

using POPRef = std::shared_ptr<POP>;

}  // namespace zavro
