// PhoneBook: loading, the index build (one sort by ID, one folding pass) and record access.
#include "phonebook/PhoneBook.h"

#include <algorithm>
#include <bit>
#include <unordered_map>

#include "phonebook/FieldScan.h"
#include "phonebook/PopStore.h"
#include "runtime/LogFile.h"

namespace zavro {

using phonebook_detail::compareBytes;
using phonebook_detail::PopStore;
using phonebook_detail::prefixKey;
using phonebook_detail::scanFields;

PhoneBook::PhoneBook() : mPhoneFile(std::make_shared<CSVFile>()), mPopIndex(std::make_shared<POPIndex>()) {}

void PhoneBook::load(std::vector<std::string> authTypes) {
  auto file = std::make_shared<CSVFile>();
  file->loadWithBlocks({DataBlock::fromFile(ZavroConfiguration::pathToConfigFile("pbook.txt")),
                        DataBlock::fromFile(ZavroConfiguration::pathToConfigFile("cbook.txt"))});
  loadWithPhoneFile(std::move(file), std::move(authTypes));
}

void PhoneBook::loadWithPhoneFile(std::shared_ptr<const CSVFile> phoneFile, std::vector<std::string> authTypes) {
  if (phoneFile && phoneFile.use_count() > 1) {
    // The POPs refer to the file's record entries, so nobody may change them after this: a file
    // someone else holds too is copied (a copy shares the bytes and takes its own entries).
    phoneFile = std::make_shared<const CSVFile>(*phoneFile);
  }
  mPhoneFile = phoneFile ? std::move(phoneFile) : std::make_shared<CSVFile>();
  buildCountryData();
  buildRegionData();
  buildSSIDData();
  mSortField = -1;
  mAuthTypes = std::move(authTypes);
  buildIndex();
}

namespace {

// A record that passed the access and plug-in tests, as the ID sort moves it. The first eight bytes
// of the ID as a number and its length order IDs of up to 8 bytes without going back to the
// records, which lie scattered over the whole file (a missing byte and a 0 byte read alike, but
// then the shorter ID is the start of the longer). Only longer IDs that share their first eight
// bytes are told apart by the rest of their bytes.
struct IdKey {
  uint64_t prefix;
  uint32_t line;    // position in the phone file: equal IDs keep file order
  uint32_t length;  // of the ID
};

// The ID of a taken record, found again in the record.
std::string_view idOf(const IdKey& key, const std::vector<LineEntry>& lines) {
  FieldRef f[6];
  return scanFields(lines[key.line], f, 6) == 6 ? f[5].view() : std::string_view();
}

int compareIDs(const IdKey& a, const IdKey& b, const std::vector<LineEntry>& lines) {
  if (a.prefix != b.prefix) {
    return a.prefix < b.prefix ? -1 : 1;
  }
  if (a.length <= 8 || b.length <= 8) {
    return a.length == b.length ? 0 : (a.length < b.length ? -1 : 1);
  }
  return compareBytes(idOf(a, lines).substr(8), idOf(b, lines).substr(8));
}

// Sorts the keys (given in file order) into ID order, equal IDs in file order. A comparison sort of
// a million keys spends most of its time moving them; a stable radix sort on the prefix and the
// length (cut at 9) moves each key once per digit that is not the same in all keys. Runs of IDs
// longer than 8 bytes with one prefix are then put in order by the rest of their bytes.
// The bit ranges in which the keys' prefixes differ, packed from bit 0 up. IDs are mostly digits
// or letters, so only a few bits of each byte vary: the prefixes with only those bits keep their
// order and their equalities (bits that are the same in every key never decide) and need half the
// radix passes of whole bytes.
struct Segment {
  int shift;  // lowest bit of the range in the prefix
  int width;
  int to;  // lowest bit of the range in the packed prefix
};

std::vector<Segment> varyingSegments(uint64_t varying) {
  std::vector<Segment> segments;
  int to = 0;
  for (int bit = 0; bit < 64;) {
    if (!((varying >> bit) & 1)) {
      ++bit;
      continue;
    }
    int width = 0;
    while (bit + width < 64 && ((varying >> (bit + width)) & 1)) {
      ++width;
    }
    segments.push_back({bit, width, to});
    to += width;
    bit += width;
  }
  return segments;
}

inline uint64_t pack(uint64_t prefix, const std::vector<Segment>& segments) {
  uint64_t out = 0;
  for (const Segment& s : segments) {
    const uint64_t mask = s.width == 64 ? ~uint64_t{0} : (uint64_t{1} << s.width) - 1;
    out |= ((prefix >> s.shift) & mask) << s.to;
  }
  return out;
}

// Sorts the keys (given in file order) into ID order, equal IDs in file order. A comparison sort of
// a million keys spends most of its time moving them; a stable radix sort on the prefix and the
// length (cut at 9) moves each key once per digit. The prefixes are packed first (see
// varyingSegments), which changes them but neither their order nor their equalities, the only
// things the callers compare. Runs of IDs longer than 8 bytes with one prefix are then put in order
// by the rest of their bytes.
template <typename Keys>
void sortIDs(Keys& keys, const std::vector<LineEntry>& lines) {
  constexpr int kBits = 11;
  constexpr size_t kBuckets = size_t{1} << kBits;
  uint64_t varying = 0;
  for (const IdKey& k : keys) {
    varying |= k.prefix ^ keys[0].prefix;
  }
  const std::vector<Segment> segments = varyingSegments(varying);
  const int varyingBits = std::popcount(varying);
  // Where there is room, the cut length goes below the packed prefix, as the lowest four bits: one
  // number then orders by prefix and length, as compareIDs does, and the length costs no pass.
  const bool lengthInPrefix = varyingBits <= 60;
  for (IdKey& k : keys) {
    k.prefix = pack(k.prefix, segments);
    if (lengthInPrefix) {
      k.prefix = (k.prefix << 4) | (k.length < 9 ? k.length : 9);
    }
  }
  // Digits from the lowest: the cut length (shift -1) unless it is in the prefix, then the prefix
  // from its low bits.
  const int bits = lengthInPrefix ? varyingBits + 4 : varyingBits;
  std::vector<int> digits;
  if (!lengthInPrefix) {
    digits.push_back(-1);
  }
  for (int shift = 0; shift < bits; shift += kBits) {
    digits.push_back(shift);
  }
  auto digitOf = [](const IdKey& k, int shift) -> size_t {
    if (shift < 0) {
      return k.length < 9 ? k.length : 9;
    }
    return static_cast<size_t>(k.prefix >> shift) & (kBuckets - 1);
  };
  // All histograms in one pass over the keys.
  std::vector<uint32_t> counts(digits.size() * kBuckets);
  for (const IdKey& k : keys) {
    for (size_t d = 0; d < digits.size(); ++d) {
      ++counts[d * kBuckets + digitOf(k, digits[d])];
    }
  }
  {
    Keys buffer;
    for (size_t d = 0; d < digits.size(); ++d) {
      uint32_t* count = &counts[d * kBuckets];
      if (count[digitOf(keys[0], digits[d])] == keys.size()) {
        continue;  // the same digit in every key
      }
      if (buffer.empty()) {
        buffer.resize(keys.size());
      }
      uint32_t sum = 0;
      for (size_t b = 0; b < kBuckets; ++b) {
        const uint32_t c = count[b];
        count[b] = sum;
        sum += c;
      }
      for (const IdKey& k : keys) {
        buffer[count[digitOf(k, digits[d])]++] = k;
      }
      keys.swap(buffer);
    }
  }
  // Runs of long IDs with equal prefixes: the rest of the bytes decides, then the file order.
  std::vector<std::pair<std::string_view, IdKey>> run;
  for (size_t start = 0; start < keys.size();) {
    size_t end = start + 1;
    if (keys[start].length > 8) {
      while (end < keys.size() && keys[end].length > 8 && keys[end].prefix == keys[start].prefix) {
        ++end;
      }
      if (end - start > 1) {
        run.clear();
        for (size_t i = start; i < end; ++i) {
          run.emplace_back(idOf(keys[i], lines).substr(8), keys[i]);
        }
        std::sort(run.begin(), run.end(), [](const auto& a, const auto& b) {
          const int c = compareBytes(a.first, b.first);
          return c != 0 ? c < 0 : a.second.line < b.second.line;
        });
        for (size_t i = start; i < end; ++i) {
          keys[i] = run[i - start].second;
        }
      }
    }
    start = end;
  }
}

}  // namespace

void PhoneBook::buildIndex() {
  mPopIndex = std::make_shared<POPIndex>();
  mPopIndex->setPhoneBook(weak_from_this());
  mCountryIndex.reset();

  const std::vector<LineEntry>& lines = mPhoneFile->lines();
  // Only what the sort needs is kept per record (16 bytes): the POPs read the rest from their
  // primary records afterwards, a third as many.
  std::vector<IdKey> keys;
  keys.reserve(lines.size());
  FieldRef f[30];  // out here: FieldRef zero-fills itself, and only the first `n` slots are read
  const int wanted = mAuthTypes.empty() ? 29 : 30;  // field 29 only matters with plug-in codes
  bool sorted = true;
  for (size_t i = 0; i < lines.size(); ++i) {
    const int n = scanFields(lines[i], f, wanted);
    if (n <= 28) {
      continue;  // no field 28: access 0
    }
    const auto access = static_cast<uint32_t>(parseIntegerBase0(f[28].view()));
    if ((access & mAccessType) == 0) {
      continue;
    }
    if (!mAuthTypes.empty() && n > 29 && f[29].length > 0) {
      std::string_view proc = f[29].view();
      if (size_t dot = proc.rfind('.'); dot != std::string_view::npos) {
        proc = proc.substr(0, dot);
      }
      if (!proc.empty() && std::find(mAuthTypes.begin(), mAuthTypes.end(), proc) == mAuthTypes.end()) {
        continue;
      }
    }
    const std::string_view id = f[5].view();
    const IdKey key{prefixKey(id, false), static_cast<uint32_t>(i), static_cast<uint32_t>(id.size())};
    if (sorted && !keys.empty()) {
      const IdKey& last = keys.back();
      sorted = last.prefix < key.prefix ||
               (last.prefix == key.prefix && last.length <= 8 && key.length <= 8 && last.length <= key.length);
    }
    keys.push_back(key);
  }
  if (!sorted) {
    sortIDs(keys, lines);
  }

  // The runs of records in ID order, and where each POP's run starts; the keys go before the POPs
  // are made, so that the two never take memory at once.
  auto store = std::make_shared<PopStore>();
  store->context.book = weak_from_this();
  store->context.keepAlive = mPhoneFile;
  store->context.lines = lines.data();
  store->runs.reserve(keys.size());
  std::vector<uint32_t> starts;
  size_t idBytes = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i == 0 || compareIDs(keys[i - 1], keys[i], lines) != 0) {
      starts.push_back(static_cast<uint32_t>(i));
      idBytes += keys[i].length;
    }
    store->runs.push_back(keys[i].line);
  }
  starts.push_back(static_cast<uint32_t>(keys.size()));
  keys = std::vector<IdKey>();

  const size_t groups = starts.size() - 1;
  store->pops.reserve(groups);
  store->ids.reserve(idBytes + 1);  // never null, even when every ID is empty
  store->context.runs = store->runs.data();
  store->context.ids = store->ids.data();
  POPIndex::PopList pops;
  pops.reserve(groups);
  std::unordered_map<std::string_view, POPIndex::PopList> countryLists;
  POPIndex::PopList* countryList = nullptr;
  std::string_view lastCountry;
  const uint32_t* runs = store->runs.data();
  // In ID order the primary records' entries and bytes are visited all over memory: each is asked
  // for a few POPs ahead, the entry first since it tells where the bytes are, so that the cache
  // misses overlap.
  constexpr size_t kAhead = 12;
  for (size_t g = 0; g < groups; ++g) {
    if (g + 2 * kAhead < groups) {
      __builtin_prefetch(&lines[runs[starts[g + 2 * kAhead]]]);
    }
    if (g + kAhead < groups) {
      const LineEntry& ahead = lines[runs[starts[g + kAhead]]];
      __builtin_prefetch(ahead.ptr());
      __builtin_prefetch(ahead.ptr() + 64);
      __builtin_prefetch(ahead.ptr() + 128);
    }
    const uint32_t first = starts[g];
    // A taken record has all these fields, unless its file was changed in place since (see
    // MappedFile): then what is there now is taken, and an ID never outgrows its reserved bytes.
    const int n = scanFields(lines[runs[first]], f, 29);
    auto at = [&](int k) { return k < n ? f[k].view() : std::string_view(); };
    const std::string_view id = at(5).substr(0, store->ids.capacity() - store->ids.size());
    const auto idStart = static_cast<uint32_t>(store->ids.size());
    store->ids.insert(store->ids.end(), id.begin(), id.end());
    POP* pop = &store->pops.emplace_back();
    PopStore::initPop(*pop, store->context, first, starts[g + 1] - first, lines[runs[first]], idStart,
                      static_cast<uint32_t>(id.size()), static_cast<uint32_t>(parseIntegerBase0(at(28))), at(24) == "1",
                      phonebook_detail::fieldHash(at(1)), phonebook_detail::fieldHash(at(2)));
    pops.push_back(POPRef(store, pop));
    const std::string_view country = at(0);
    if (countryList == nullptr || country != lastCountry) {
      countryList = &countryLists[country];
      lastCountry = country;
    }
    countryList->push_back(pops.back());
  }
  mPopIndex->setPopEntries(std::move(pops));
  CountryIndex index;
  for (auto& [code, list] : countryLists) {
    index.emplace(std::string(code), std::make_shared<const POPIndex::PopList>(std::move(list)));
  }
  mCountryIndex = std::make_shared<const CountryIndex>(std::move(index));
  mCountryIndexSource = mPopIndex->sharedPops();
}

void PhoneBook::buildCountryIndex() {
  CountryIndex index;
  std::unordered_map<std::string_view, POPIndex::PopList> lists;
  POPIndex::PopList* last = nullptr;
  std::string_view lastCode;
  for (const POPRef& pop : mPopIndex->pops()) {
    const LineEntry* primary = pop->primaryLine();
    const std::string_view code = primary ? CSVFile::field(0, *primary).view() : std::string_view();
    if (last == nullptr || code != lastCode) {
      last = &lists[code];
      lastCode = code;
    }
    last->push_back(pop);
  }
  for (auto& [code, list] : lists) {
    index.emplace(std::string(code), std::make_shared<const POPIndex::PopList>(std::move(list)));
  }
  mCountryIndex = std::make_shared<const CountryIndex>(std::move(index));
  mCountryIndexSource = mPopIndex->sharedPops();
}

POPRef PhoneBook::pop(int i) const {
  if (i < 0) {
    return nullptr;
  }
  return mPopIndex->popAtIndex(static_cast<unsigned>(i));
}

POPRef PhoneBook::popForID(std::string_view popID) const {
  return mPopIndex->popForID(popID);
}

unsigned PhoneBook::indexForID(std::string_view popID) const {
  return mPopIndex->indexForID(popID);
}

std::string PhoneBook::getFieldAsString(int n, const LineEntry& line) const {
  return std::string(CSVFile::field(n, line).view());
}

long PhoneBook::getFieldAsInt(int n, const LineEntry& line) const {
  return parseIntegerBase0(CSVFile::field(n, line).view());
}

std::vector<std::string> PhoneBook::getFieldsForEntry(const LineEntry& line) const {
  return mPhoneFile->getArrayForLineEntry(line);
}

std::vector<std::string> PhoneBook::getFields(int i) const {
  POPRef p = pop(i);
  const LineEntry* primary = p ? p->primaryLine() : nullptr;
  return primary ? getFieldsForEntry(*primary) : std::vector<std::string>();
}

std::string PhoneBook::description() const {
  return mPopIndex->description();
}

}  // namespace zavro
