// POP: records, field accessors, derived names, ID order, copies and the description.
#include "phonebook/POP.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "phonebook/FieldScan.h"
#include "phonebook/PhoneBook.h"
#include "phonebook/PopStore.h"
#include "runtime/LogFile.h"

namespace zavro {

namespace {

// Four dot-separated decimal numbers from 0 to 255, each of 1-3 digits without a leading zero.
bool isDottedIPv4(std::string_view s) {
  int parts = 0;
  size_t i = 0;
  while (parts < 4) {
    size_t start = i;
    int value = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 3) {
      value = value * 10 + (s[i] - '0');
      ++i;
    }
    const size_t digits = i - start;
    // A single "0" is accepted; "00" or "01" is not.
    if (digits == 0 || value > 255 || (digits > 1 && s[start] == '0')) {
      return false;
    }
    ++parts;
    if (parts < 4) {
      if (i >= s.size() || s[i] != '.') {
        return false;
      }
      ++i;
    }
  }
  return i == s.size();
}

std::string orNull(const std::optional<std::string>& s) {
  return s ? *s : std::string("(null)");
}

}  // namespace

double phonebook_detail::parseRate(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) {
    ++i;
  }
  if (i < s.size() && s[i] == '+') {
    ++i;
  }
  // Only a plain decimal number; from_chars would also take "nan" and "inf".
  size_t j = i;
  if (j < s.size() && s[j] == '-') {
    ++j;
  }
  if (j >= s.size() || !((s[j] >= '0' && s[j] <= '9') || s[j] == '.')) {
    return 0.0;
  }
  double value = 0.0;
  auto result = std::from_chars(s.data() + i, s.data() + s.size(), value, std::chars_format::general);
  // For example "1e999" gives HUGE_VAL, "-1e999" gives -HUGE_VAL and "1e-999" gives 0.
  if (result.ec == std::errc::result_out_of_range) {
    // A huge exponent: keep the sign so it still orders sensibly; a tiny one is 0.
    const bool negative = s[i] == '-';
    std::string_view rest(s.data() + i, s.size() - i);
    const size_t e = rest.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < rest.size() && rest[e + 1] == '-';
    return tiny ? 0.0 : (negative ? -HUGE_VAL : HUGE_VAL);
  }
  // Any other failure, such as a lone ".", reads as 0.
  return result.ec == std::errc() ? value : 0.0;
}

// Setting the book first makes the records the POP's own, the added line becomes the primary
// record, and the access type is then cached from field 28 of the current record, so the line must
// be in place before cacheAccessType runs.
std::shared_ptr<POP> POP::popWithPhoneBook(const std::shared_ptr<PhoneBook>& book, std::string_view popID,
                                           const LineEntry& line) {
  auto pop = std::make_shared<POP>();
  pop->setPhoneBook(book, popID);
  pop->addLine(line);
  pop->cacheAccessType();
  return pop;
}

void POP::setPhoneBook(const std::shared_ptr<PhoneBook>& book, std::string_view popID) {
  takeOwnLines();
  mOwn->context.book = book;
  // The book's file contents array is held alongside the POP's context.
  if (book && book->phoneFile()) {
    mOwn->context.keepAlive = book->phoneFile()->contentsArray();
  }
  setID(popID);
}

void POP::setID(std::string_view id) {
  takeOwnLines();
  mOwn->id.assign(id);
  syncOwn();
}

// Points the context at the Own's vectors again (after any of them may have moved).
void POP::syncOwn() {
  // The own vectors start at index 0, so the run and ID offsets are reset and the ID length is
  // taken from the copied string.
  mOwn->context.lines = mOwn->lines.data();
  mOwn->context.runs = mOwn->run.data();
  mOwn->context.ids = mOwn->id.data();
  mContext = &mOwn->context;
  mRunStart = 0;
  mIDStart = 0;
  mIDLength = static_cast<uint32_t>(mOwn->id.size());
}

void POP::setPrimary(const LineEntry& line) {
  mPrimary = line.ptr();
  mPrimaryLength = line.length();
  // A record whose index is 1 or more marks the primary record as a customer record.
  mPrimaryCustomer = line.index() >= 1;
}

// From here on the POP's records, context and ID are its own, so that it can change them without
// touching the store (or the other POPs) it came from.
void POP::takeOwnLines() {
  // If the POP already owns its context there is nothing to copy; otherwise the records, run and
  // ID are copied out of the shared context.
  if (mOwn && mContext == &mOwn->context) {
    return;
  }
  auto own = std::make_unique<Own>();
  if (mContext) {
    own->context = *mContext;
  }
  // Room for one more line, since addLine appends right after this.
  own->lines.reserve(mLineCount + 1);
  for (uint32_t i = 0; i < mLineCount; ++i) {
    own->lines.push_back(lineEntry(i));
    own->run.push_back(i);
  }
  own->id.assign(popID());
  mOwn = std::move(own);
  syncOwn();
}

void POP::addLine(const LineEntry& line) {
  takeOwnLines();
  mOwn->lines.push_back(line);
  // Own runs are just positions 0, 1, 2, … into the own line list.
  mOwn->run.push_back(static_cast<uint32_t>(mOwn->run.size()));
  syncOwn();
  // Only the first line added becomes the primary record; later lines leave it alone.
  mLineCount = static_cast<uint32_t>(mOwn->lines.size());
  if (mLineCount == 1) {
    setPrimary(line);
  }
}

void POP::cacheAccessType() {
  // The value is read once, from the current record, and is not refreshed when the current record
  // changes.
  mAccessType = static_cast<uint32_t>(fieldAsInt(28));
}

void POP::setCurrentLine(unsigned i) {
  // An index past the last record is ignored and leaves the current record as it was.
  if (i < mLineCount) {
    mCurrentLine = i;
  }
}

// The first record whose field 26 matches becomes current; with no match the current record is
// unchanged and false is returned.
bool POP::setLineWithMediaType(std::string_view mediaType) {
  for (uint32_t i = 0; i < mLineCount; ++i) {
    if (CSVFile::field(26, lineEntry(i)).view() == mediaType) {
      mCurrentLine = i;
      return true;
    }
  }
  return false;
}

std::string_view POP::fieldBytes(int n) const {
  // With no records, or a current index out of range, every field reads as empty.
  if (mCurrentLine >= mLineCount) {
    return {};
  }
  return CSVFile::field(n, lineEntry(mCurrentLine)).view();
}

long POP::fieldAsInt(int n) const {
  return parseIntegerBase0(fieldBytes(n));
}

double POP::rateValue() const {
  return phonebook_detail::parseRate(fieldBytes(14));
}

bool POP::primaryAllCity() const {
  // A nonzero flag is a cached answer, 2 meaning all-city; with 0 the primary record's field 24
  // must be exactly "1".
  if (mPrimaryAllCity) {
    return mPrimaryAllCity == 2;
  }
  return mLineCount && CSVFile::field(24, LineEntry::withStart(0, mPrimaryLength, 0, mPrimary)).view() == "1";
}

const phonebook_detail::PopFacts* POP::facts() const {
  // Facts come only from a context that has a store.
  return mContext && mContext->store ? mContext->store->factsFor(this) : nullptr;
}

bool POP::primaryRegionIs(std::string_view value) const {
  if (const phonebook_detail::PopFacts* f = facts()) {
    // The value is looked up in the store's numbering; a value never numbered there yields kNone.
    return f->region == mContext->store->values[phonebook_detail::PopStore::kRegion].find(value);
  }
  return primaryFieldIs(1, value, mRegionHash);
}

bool POP::primaryCityIs(std::string_view value) const {
  if (const phonebook_detail::PopFacts* f = facts()) {
    return f->city == mContext->store->values[phonebook_detail::PopStore::kCity].find(value);
  }
  return primaryFieldIs(2, value, mCityHash);
}

bool POP::primaryFieldIs(int n, std::string_view value, uint32_t hash) const {
  // When the flag is cached, a hash mismatch rejects the value without scanning the primary record
  // again.
  if (mPrimaryAllCity && phonebook_detail::fieldHash(value) != hash) {
    return false;
  }
  return mLineCount && CSVFile::field(n, LineEntry::withStart(0, mPrimaryLength, 0, mPrimary)).view() == value;
}

bool POP::requiresDNS() const {
  std::string_view f = fieldBytes(20);
  // Either "1" or a dotted address means DNS is required, but DNSAddress returns only the address
  // form.
  return f == "1" || isDottedIPv4(f);
}

std::string POP::DNSAddress() const {
  std::string_view f = fieldBytes(20);
  return isDottedIPv4(f) ? std::string(f) : std::string();
}

std::optional<std::string> POP::countryName() const {
  return PhoneBook::countryNameForCode(fieldBytes(0));
}

std::optional<std::string> POP::regionName() const {
  return PhoneBook::regionNameForCode(fieldBytes(1));
}

std::string POP::location() const {
  // Missing region or country names leave empty gaps, as in "city, , ".
  std::string out(fieldBytes(2));
  out += ", ";
  out += regionName().value_or("");
  out += ", ";
  out += countryName().value_or("");
  return out;
}

std::optional<std::string> POP::ssidString() const {
  auto ssid = PhoneBook::getSSID(fieldBytes(5));
  if (!ssid) {
    return std::nullopt;
  }
  return ssid->ssid();
}

std::optional<std::string> POP::wepKey() const {
  auto ssid = PhoneBook::getSSID(fieldBytes(5));
  if (!ssid) {
    return std::nullopt;
  }
  return ssid->wepKey();
}

int POP::comparePopID(const POP* other) const {
  // A null POP orders before any POP.
  if (other == nullptr) {
    return 1;
  }
  return phonebook_detail::compareBytes(popID(), other->popID());
}

std::shared_ptr<POP> POP::copy() const {
  // The copy gets its own context, records and ID; the current record, the cached all-city flag
  // and the field hashes are not carried over.
  auto out = std::make_shared<POP>();
  out->mOwn = std::make_unique<Own>();
  Own& own = *out->mOwn;
  if (mContext) {
    own.context = *mContext;
  }
  for (uint32_t i = 0; i < mLineCount; ++i) {
    own.lines.push_back(lineEntry(i));
    own.run.push_back(i);
  }
  own.id.assign(popID());
  out->syncOwn();
  out->mLineCount = mLineCount;
  out->mAccessType = mAccessType;
  out->mPrimary = mPrimary;
  out->mPrimaryLength = mPrimaryLength;
  out->mPrimaryCustomer = mPrimaryCustomer;
  return out;
}

std::string POP::description() const {
  std::string out = "POP: " + std::string(popID()) + "\n";
  // const_cast lets each record be made current while listing; the SSID is read once, from the
  // record that was current on entry.
  POP& self = const_cast<POP&>(*this);  // the current record is restored below
  const uint32_t saved = mCurrentLine;
  const auto ssid = ssidString();
  for (uint32_t i = 0; i < mLineCount; ++i) {
    self.mCurrentLine = i;
    out +=
        orNull(countryName()) + ", " + orNull(regionName()) + ", " + city() + ", " + areaCode() + ", " + phone() + "\n";
    out += "Billing: " + billingCode() + ", Pricing: " + mediaType() + ", Rate: " + rate() + "\n";
    out += "Modem: " + modemSpeed() +
           ", Access: " + stringWithFormat("0x%4.4lx", static_cast<unsigned long>(mAccessType)) +
           ", BBSpeed: " + bbSpeed() + ", Access: " + accessProcedure() + ", SSID: " + orNull(ssid) + "\n";
  }
  self.mCurrentLine = saved;
  return out;
}

}  // namespace zavro
