// PhoneBook: loading, the index build (one sort by ID, one folding pass) and record access.
#include "phonebook/PhoneBook.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <unordered_map>

#include "common/SystemPages.h"
#include "phonebook/FieldScan.h"
#include "phonebook/PhoneBookTables.h"
#include "phonebook/PopStore.h"
#include "runtime/LogFile.h"
#include "runtime/SideThread.h"

namespace zavro {

using phonebook_detail::compareBytes;
using phonebook_detail::DistinctValues;
using phonebook_detail::PopStore;
using phonebook_detail::prefixKey;
using phonebook_detail::scanFields;

PhoneBook::PhoneBook() : mPhoneFile(std::make_shared<CSVFile>()), mPopIndex(std::make_shared<POPIndex>()) {}

namespace {

// pbook.txt (block 0) and cbook.txt (appended) of the configuration folder.
std::shared_ptr<CSVFile> readPhoneFiles() {
  auto file = std::make_shared<CSVFile>();
  file->loadWithBlocks({DataBlock::fromFile(ZavroConfiguration::pathToConfigFile("pbook.txt")),
                        DataBlock::fromFile(ZavroConfiguration::pathToConfigFile("cbook.txt"))});
  return file;
}

}  // namespace

void PhoneBook::load(std::vector<std::string> authTypes) {
  // The SSID table comes from files of its own: a second thread builds it while this one reads the
  // phone file. It is joined before anything else happens, whatever happens.
  std::optional<SideThread> ssids;
  if (!phonebook_detail::ssidTable()) {
    ssids.emplace([] { buildSSIDData(); });
  }
  auto file = readPhoneFiles();
  if (ssids) {
    ssids->finish();
  }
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

// A run of adjacent taken records with one ID (a POP's records usually stand together in the file),
// as the ID sort moves it: only one key per run is sorted, and the run keeps its records' order.
// The first eight bytes of the ID as a number and its length order IDs of up to 8 bytes without
// going back to the records, which lie scattered over the whole file (a missing byte and a 0 byte
// read alike, but then the shorter ID is the start of the longer). Only longer IDs that share their
// first eight bytes are told apart by the rest of their bytes.
struct IdKey {
  uint64_t prefix;
  uint32_t group;   // the run's number, in file order: equal IDs keep file order
  uint32_t length;  // of the ID
};

// The taken records in file order and where each run of them starts (one more entry: the end).
// The big arrays an index build makes and drops on the way (see SystemPagesAllocator).
template <typename T>
using Scratch = std::vector<T, SystemPagesAllocator<T>>;

struct TakenRecords {
  const std::vector<LineEntry>* lines = nullptr;
  Scratch<uint32_t> taken;
  Scratch<uint32_t> groupStart;

  const LineEntry& firstLine(uint32_t group) const { return (*lines)[taken[groupStart[group]]]; }
};

// The ID of a run, found again in its first record.
std::string_view idOf(const IdKey& key, const TakenRecords& records) {
  FieldRef f[6];
  return scanFields(records.firstLine(key.group), f, 6) == 6 ? f[5].view() : std::string_view();
}

int compareIDs(const IdKey& a, const IdKey& b, const TakenRecords& lines) {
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
void sortIDs(Keys& keys, const TakenRecords& lines) {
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
          return c != 0 ? c < 0 : a.second.group < b.second.group;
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

namespace {

// The taken records of lines [from, to), in runs of one ID (see IdKey); group numbers start at 0.
// What a POP needs of its primary record besides its ID, read while the record is at hand: a run's
// first record is the primary record of its POP when the run comes first of its ID.
struct RunFacts {
  uint32_t access;   // field 28
  uint32_t country;  // number of field 0 in the part's `countries`, and kAllCity when field 24 is "1"
  static constexpr uint32_t kAllCity = 0x80000000U;
};

struct ScanPart {
  TakenRecords records;
  Scratch<IdKey> keys;
  Scratch<RunFacts> facts;  // one per key, by run number
  DistinctValues countries;
  bool sorted = true;  // the keys are in ID order already
};

void scanPart(ScanPart& part, const std::vector<LineEntry>& lines, size_t from, size_t to, uint32_t accessType,
              const std::vector<std::string>& authTypes) {
  part.records.lines = &lines;
  Scratch<uint32_t>& taken = part.records.taken;
  Scratch<uint32_t>& groupStart = part.records.groupStart;
  Scratch<IdKey>& keys = part.keys;
  taken.reserve(to - from);
  groupStart.reserve(to - from + 1);
  part.facts.reserve(to - from);
  FieldRef f[30];  // out here: FieldRef zero-fills itself, and only the first `n` slots are read
  const int wanted = authTypes.empty() ? 29 : 30;  // field 29 only matters with plug-in codes
  std::string_view lastID;
  std::string_view lastCountry;
  uint32_t lastCountryID = DistinctValues::kNone;
  for (size_t i = from; i < to; ++i) {
    const int n = scanFields(lines[i], f, wanted);
    if (n <= 28) {
      continue;  // no field 28: access 0
    }
    const auto access = static_cast<uint32_t>(parseIntegerBase0(f[28].view()));
    if ((access & accessType) == 0) {
      continue;
    }
    if (!authTypes.empty() && n > 29 && f[29].length > 0) {
      std::string_view proc = f[29].view();
      if (size_t dot = proc.rfind('.'); dot != std::string_view::npos) {
        proc = proc.substr(0, dot);
      }
      if (!proc.empty() && std::find(authTypes.begin(), authTypes.end(), proc) == authTypes.end()) {
        continue;
      }
    }
    const std::string_view id = f[5].view();
    const uint64_t prefix = prefixKey(id, false);
    if (!keys.empty() && keys.back().prefix == prefix && id.size() == lastID.size() &&
        (id.size() <= 8 || id.substr(8) == lastID.substr(8))) {
      taken.push_back(static_cast<uint32_t>(i));  // the same ID as the record before: the same run
      continue;
    }
    const IdKey key{prefix, static_cast<uint32_t>(keys.size()), static_cast<uint32_t>(id.size())};
    if (part.sorted && !keys.empty()) {
      const IdKey& last = keys.back();
      part.sorted = last.prefix < key.prefix ||
                    (last.prefix == key.prefix && last.length <= 8 && key.length <= 8 && last.length <= key.length);
    }
    groupStart.push_back(static_cast<uint32_t>(taken.size()));
    taken.push_back(static_cast<uint32_t>(i));
    keys.push_back(key);
    // Records of one country mostly stand together: the number of the last one is kept at hand.
    if (const std::string_view country = f[0].view();
        lastCountryID == DistinctValues::kNone || country != lastCountry) {
      lastCountry = country;
      lastCountryID = part.countries.id(country);
    }
    part.facts.push_back({access, lastCountryID | (f[24].view() == "1" ? RunFacts::kAllCity : 0)});
    lastID = id;
  }
  groupStart.push_back(static_cast<uint32_t>(taken.size()));
}

// Below this many records (or POPs) a second thread costs more than it saves.
constexpr size_t kParallelFrom = 20000;

// Runs work(0, half, 0) on this thread and work(half, n, 1) on a second one (all of it here below
// kParallelFrom) and returns half once both are done; a failure of either is thrown here.
template <typename Work>
size_t inTwoHalves(size_t n, Work work) {
  const size_t half = n >= kParallelFrom ? n / 2 : n;
  std::optional<SideThread> helper;
  if (half < n) {
    helper.emplace([&] { work(half, n, 1); });
  }
  work(0, half, 0);
  if (helper) {
    helper->finish();
  }
  return half;
}

// The records of `lines` that an index for `accessType` and `authTypes` takes, in runs of one ID
// (see IdKey), their keys sorted into ID order.
ScanPart takeRecords(const std::vector<LineEntry>& lines, uint32_t accessType,
                     const std::vector<std::string>& authTypes) {
  // The records are read on two threads, each half of them; the halves are joined in file order, so
  // the result is the one of a single pass. Only what the sort needs is kept per run (16 bytes) and
  // per record (its position): the POPs read the rest from their primary records afterwards.
  ScanPart parts[2];
  inTwoHalves(lines.size(), [&](size_t from, size_t to, int part) {
    // Room for all: the second half is appended to the first without moving it (untouched room
    // takes no memory).
    if (part == 0) {
      parts[0].records.taken.reserve(lines.size());
      parts[0].records.groupStart.reserve(lines.size() + 1);
      parts[0].keys.reserve(lines.size());
      parts[0].facts.reserve(lines.size());
    }
    scanPart(parts[part], lines, from, to, accessType, authTypes);
  });
  ScanPart& first = parts[0];
  if (ScanPart& second = parts[1]; !second.records.groupStart.empty()) {
    const auto groups = static_cast<uint32_t>(first.keys.size());
    const auto records = static_cast<uint32_t>(first.records.taken.size());
    if (first.sorted && !first.keys.empty() && !second.keys.empty()) {
      const IdKey& last = first.keys.back();
      const IdKey& next = second.keys.front();
      first.sorted = last.prefix < next.prefix ||
                     (last.prefix == next.prefix && last.length <= 8 && next.length <= 8 && last.length <= next.length);
    }
    first.sorted = first.sorted && second.sorted;
    first.records.groupStart.pop_back();
    for (uint32_t start : second.records.groupStart) {
      first.records.groupStart.push_back(start + records);
    }
    first.records.taken.insert(first.records.taken.end(), second.records.taken.begin(), second.records.taken.end());
    for (IdKey key : second.keys) {
      key.group += groups;
      first.keys.push_back(key);
    }
    // The second half's country numbers become the first half's.
    std::vector<uint32_t> renumber(second.countries.size());
    for (uint32_t id = 0; id < renumber.size(); ++id) {
      renumber[id] = first.countries.id(second.countries.value(id));
    }
    for (RunFacts facts : second.facts) {
      facts.country = renumber[facts.country & ~RunFacts::kAllCity] | (facts.country & RunFacts::kAllCity);
      first.facts.push_back(facts);
    }
    second = ScanPart();
  }
  if (!first.sorted) {
    sortIDs(first.keys, first.records);
  }
  return std::move(first);
}

}  // namespace

void PhoneBook::buildIndex() {
  mPopIndex = std::make_shared<POPIndex>();
  mPopIndex->setPhoneBook(weak_from_this());
  mCountryIndex.reset();

  const std::vector<LineEntry>& lines = mPhoneFile->lines();
  ScanPart first = takeRecords(lines, mAccessType, mAuthTypes);
  Scratch<IdKey>& keys = first.keys;
  const TakenRecords& records = first.records;

  // The runs of records in ID order, and where each POP's run starts; the keys go before the POPs
  // are made, so that the two never take memory at once.
  auto store = std::make_shared<PopStore>();
  store->context.book = weak_from_this();
  store->context.keepAlive = mPhoneFile;
  store->context.lines = lines.data();
  store->context.store = store.get();
  store->runs.reserve(records.taken.size());
  size_t groups = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    groups += i == 0 || compareIDs(keys[i - 1], keys[i], records) != 0;
  }
  // Each POP takes its access type, all-city flag and country from its first run's facts, so that
  // the records need not be read again for them.
  Scratch<uint32_t> popAccess;
  Scratch<uint32_t> popCountry;  // RunFacts::country of each POP
  popAccess.reserve(groups);
  popCountry.reserve(groups);
  Scratch<uint32_t> starts;
  Scratch<uint32_t> idStarts;  // where each POP's ID goes in store->ids; one more: the end
  starts.reserve(groups + 1);
  idStarts.reserve(groups + 1);
  size_t idBytes = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    const uint32_t g = keys[i].group;
    if (i == 0 || compareIDs(keys[i - 1], keys[i], records) != 0) {
      popAccess.push_back(first.facts[g].access);
      popCountry.push_back(first.facts[g].country);
      starts.push_back(static_cast<uint32_t>(store->runs.size()));
      idStarts.push_back(static_cast<uint32_t>(idBytes));
      idBytes += keys[i].length;
    }
    store->runs.insert(store->runs.end(), records.taken.begin() + records.groupStart[g],
                       records.taken.begin() + records.groupStart[g + 1]);
  }
  starts.push_back(static_cast<uint32_t>(store->runs.size()));
  idStarts.push_back(static_cast<uint32_t>(idBytes));
  keys = Scratch<IdKey>();
  first.records.taken = Scratch<uint32_t>();
  first.records.groupStart = Scratch<uint32_t>();
  first.facts = Scratch<RunFacts>();

  store->pops.resize(groups);
  store->ids.resize(idBytes);
  store->ids.reserve(idBytes + 1);  // never null, even when every ID is empty
  store->context.runs = store->runs.data();
  store->context.ids = store->ids.data();
  // The POPs are made on two threads, half each. Only the first fields of the primary records are
  // read: the ID, and the region and city for their fingerprints.
  const uint32_t* runs = store->runs.data();
  inTwoHalves(groups, [&](size_t from, size_t to, int) {
    FieldRef f[6];  // out here: FieldRef zero-fills itself
    // In ID order the primary records' entries and bytes are visited all over memory: each is
    // asked for a few POPs ahead, the entry first since it tells where the bytes are, so that the
    // cache misses overlap.
    constexpr size_t kAhead = 12;
    for (size_t g = from; g < to; ++g) {
      if (g + 2 * kAhead < to) {
        __builtin_prefetch(&lines[runs[starts[g + 2 * kAhead]]]);
      }
      if (g + kAhead < to) {
        __builtin_prefetch(lines[runs[starts[g + kAhead]]].ptr());
      }
      const uint32_t first = starts[g];
      // A taken record has an ID, unless its file was changed in place since (see MappedFile):
      // then what is there now is taken, and an ID never outgrows its reserved bytes.
      const int n = scanFields(lines[runs[first]], f, 6);
      auto at = [&](int k) { return k < n ? f[k].view() : std::string_view(); };
      const std::string_view id = at(5).substr(0, idStarts[g + 1] - idStarts[g]);
      std::copy(id.begin(), id.end(), store->ids.begin() + idStarts[g]);
      PopStore::initPop(store->pops[g], store->context, first, starts[g + 1] - first, lines[runs[first]], idStarts[g],
                        static_cast<uint32_t>(id.size()), popAccess[g], (popCountry[g] & RunFacts::kAllCity) != 0,
                        phonebook_detail::fieldHash(at(1)), phonebook_detail::fieldHash(at(2)));
    }
  });
  starts = Scratch<uint32_t>();
  idStarts = Scratch<uint32_t>();
  popAccess = Scratch<uint32_t>();
  const DistinctValues& countries = first.countries;

  POPIndex::PopList pops;
  pops.reserve(groups);
  std::vector<POPIndex::PopList> countryLists(countries.size());
  {
    // Each list made at its size: lists grown by doubling would hold up to twice the room.
    std::vector<uint32_t> sizes(countries.size());
    for (uint32_t country : popCountry) {
      ++sizes[country & ~RunFacts::kAllCity];
    }
    for (size_t id = 0; id < sizes.size(); ++id) {
      countryLists[id].reserve(sizes[id]);
    }
  }
  for (size_t g = 0; g < groups; ++g) {
    pops.push_back(POPRef(store, &store->pops[g]));
    countryLists[popCountry[g] & ~RunFacts::kAllCity].push_back(pops.back());
  }
  mPopIndex->setPopEntries(std::move(pops));
  CountryIndex index;
  for (uint32_t id = 0; id < countryLists.size(); ++id) {
    if (!countryLists[id].empty()) {  // a country met only in records that are not a POP's first
      index.emplace(std::string(countries.value(id)),
                    std::make_shared<const POPIndex::PopList>(std::move(countryLists[id])));
    }
  }
  mCountryIndex = std::make_shared<const CountryIndex>(std::move(index));
  mCountryIndexSource = mPopIndex->sharedPops();
}

std::vector<std::string> PhoneBook::masterCountryNames(const std::vector<std::string>& authTypes, uint32_t mask) {
  const std::shared_ptr<const CSVFile> file = readPhoneFiles();
  buildCountryData();
  // The master book's index takes every access type; a POP's country and access type are those of
  // its primary record, the first taken record of its ID in file order: the first run of each ID.
  const ScanPart part = takeRecords(file->lines(), kAccessAll, authTypes);
  std::vector<char> listed(part.countries.size());
  for (size_t i = 0; i < part.keys.size(); ++i) {
    if (i == 0 || compareIDs(part.keys[i - 1], part.keys[i], part.records) != 0) {
      const RunFacts& facts = part.facts[part.keys[i].group];
      if ((facts.access & mask) != 0) {
        listed[facts.country & ~RunFacts::kAllCity] = 1;
      }
    }
  }
  std::vector<std::string> names;
  auto countries = phonebook_detail::countryTable();
  for (uint32_t id = 0; id < listed.size(); ++id) {
    if (const phonebook_detail::Row* row =
            listed[id] && countries ? countries->forCode(part.countries.value(id)) : nullptr) {
      names.push_back((*row)[2]);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

void phonebook_detail::PopStore::numberFields() {
  std::call_once(mFactsOnce, [this] {
    const size_t n = pops.size();
    facts.resize(n);
    DistinctValues second[kFields];
    // Numbers the fields of the POPs [from, to) into `into`, in their order.
    auto number = [this](size_t from, size_t to, DistinctValues* into) {
      FieldRef f[26];  // out here: FieldRef zero-fills itself
      constexpr size_t kAhead = 8;
      for (size_t i = from; i < to; ++i) {
        if (i + kAhead < to) {
          const std::string_view ahead = pops[i + kAhead].primaryRecord();
          __builtin_prefetch(ahead.data());
          __builtin_prefetch(ahead.data() + 64);
          __builtin_prefetch(ahead.data() + 128);
        }
        const std::string_view record = pops[i].primaryRecord();
        const int count = record.data() ? scanFields(record.data(), record.data() + record.size(), f, 26) : 0;
        auto at = [&](int k) { return k < count ? f[k].view() : std::string_view(); };
        facts[i] = {into[kRegion].id(at(1)), into[kCity].id(at(2)), into[kArea].id(at(3)), into[kOrder].id(at(25))};
      }
    };
    const size_t half =
        inTwoHalves(n, [&](size_t from, size_t to, int part) { number(from, to, part ? second : values); });
    // The second half's numbers become the first half's where the value is the same, new ones after.
    for (int k = 0; k < kFields; ++k) {
      std::vector<uint32_t> renumber(second[k].size());
      for (uint32_t id = 0; id < renumber.size(); ++id) {
        renumber[id] = values[k].id(second[k].value(id));
      }
      for (size_t i = half; i < n; ++i) {
        uint32_t& fact = k == kRegion ? facts[i].region
                         : k == kCity ? facts[i].city
                         : k == kArea ? facts[i].area
                                      : facts[i].order;
        fact = renumber[fact];
      }
      values[k].keepValues();
    }
    mFactsReady.store(true, std::memory_order_release);
  });
}

void PhoneBook::numberListFields() const {
  const phonebook_detail::PopStore* last = nullptr;
  for (const POPRef& pop : mPopIndex->pops()) {
    const phonebook_detail::PopStore* store = pop->mContext ? pop->mContext->store : nullptr;
    if (store != nullptr && store != last) {
      const_cast<phonebook_detail::PopStore*>(store)->numberFields();
      last = store;
    }
  }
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
