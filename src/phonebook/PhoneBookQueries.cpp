// PhoneBook queries: copies, filters, the POP order, name lists and per-position getters.
#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_set>

#include "phonebook/FieldScan.h"
#include "phonebook/FieldValues.h"
#include "phonebook/PhoneBook.h"
#include "phonebook/PhoneBookTables.h"
#include "phonebook/PopStore.h"

namespace zavro {

using phonebook_detail::compareSignedBytes;
using phonebook_detail::DistinctValues;
using phonebook_detail::parseRate;
using phonebook_detail::scanFields;

namespace {

std::string_view primaryField(const POP& pop, int n) {
  return CSVFile::field(n, pop.primaryLine() ? *pop.primaryLine() : LineEntry()).view();
}

using phonebook_detail::PopFacts;
using phonebook_detail::PopStore;

// The number a store gives a value of one of its numbered fields, looked up once per store met
// (the POPs of a book come from one store but for those made on their own).
struct FactLookup {
  PopStore::Field field;
  std::string_view value;
  const PopStore* store = nullptr;
  uint32_t id = DistinctValues::kNone;

  uint32_t idIn(const PopStore* in) {
    if (in != store) {
      store = in;
      id = in->values[field].find(value);
    }
    return id;
  }
};

// Which values of a numbered field the POPs have, per store.
class SeenValues {
 public:
  explicit SeenValues(PopStore::Field field) : mField(field) {}
  void add(const PopStore* store, uint32_t id) {
    if (store != mLastStore) {
      mLastStore = store;
      mLast = &mSeen[store];
      mLast->resize(store->values[mField].size());
    }
    (*mLast)[id] = 1;
  }
  template <typename Visit>
  void forEach(Visit visit) const {
    for (const auto& [store, seen] : mSeen) {
      for (size_t id = 0; id < seen.size(); ++id) {
        if (seen[id]) {
          visit(store->values[mField].value(static_cast<uint32_t>(id)));
        }
      }
    }
  }

 private:
  PopStore::Field mField;
  std::map<const PopStore*, std::vector<char>> mSeen;
  const PopStore* mLastStore = nullptr;
  std::vector<char>* mLast = nullptr;
};

}  // namespace

std::shared_ptr<PhoneBook> PhoneBook::emptyCopy() const {
  auto book = std::make_shared<PhoneBook>();
  book->mPhoneFile = mPhoneFile;
  book->mSortCustomerPOPsFirst = mSortCustomerPOPsFirst;
  book->mPopIndex->setPhoneBook(book);
  return book;
}

std::shared_ptr<PhoneBook> PhoneBook::copyAccessType(uint32_t mask) const {
  auto book = emptyCopy();
  book->mAccessType = mask;
  const std::shared_ptr<const POPIndex::PopList> source = mPopIndex->sharedPops();
  if (mCountryIndex && mCountryIndexSource == source) {
    // The country index holds exactly these POPs by country, in index order: the copy's lists are
    // those lists filtered, with no record read again. When every POP passes, the lists are shared.
    const bool all = std::all_of(source->begin(), source->end(),
                                 [mask](const POPRef& pop) { return (pop->accessType() & mask) != 0; });
    if (all) {
      book->mPopIndex->setPopEntries(source);
      book->mCountryIndex = mCountryIndex;
      book->mCountryIndexSource = source;
      return book;
    }
    book->mPopIndex->setPopEntries(mPopIndex->popEntriesWithAccessType(mask));
    CountryIndex index;
    for (const auto& [code, list] : *mCountryIndex) {
      POPIndex::PopList kept;
      for (const POPRef& pop : *list) {
        if (pop->accessType() & mask) {
          kept.push_back(pop);
        }
      }
      if (!kept.empty()) {
        index.emplace(code, std::make_shared<const POPIndex::PopList>(std::move(kept)));
      }
    }
    book->mCountryIndex = std::make_shared<const CountryIndex>(std::move(index));
    book->mCountryIndexSource = book->mPopIndex->sharedPops();
    return book;
  }
  book->mPopIndex->setPopEntries(mPopIndex->popEntriesWithAccessType(mask));
  book->buildCountryIndex();
  return book;
}

std::shared_ptr<PhoneBook> PhoneBook::copy() const {
  auto book = emptyCopy();
  book->mPopIndex = mPopIndex->copy();
  book->mPopIndex->setPhoneBook(book);
  book->mCountryIndex = mCountryIndex;
  book->mCountryIndexSource = mCountryIndexSource;
  book->mAccessType = mAccessType;
  book->mAuthTypes = mAuthTypes;
  return book;
}

template <typename Keep>
void PhoneBook::keepPops(Keep keep) {
  const POPIndex::PopList& pops = mPopIndex->pops();
  POPIndex::PopList kept;
  kept.reserve(pops.size());
  for (const POPRef& pop : pops) {
    if (keep(*pop)) {
      kept.push_back(pop);
    }
  }
  mPopIndex->setPopEntries(std::move(kept));
}

void PhoneBook::filterByCountryCode(std::string_view code) {
  if (!mCountryIndex) {
    return;
  }
  auto it = mCountryIndex->find(code);
  mPopIndex->setPopEntries(it == mCountryIndex->end() ? nullptr : it->second);
  mCountryIndex.reset();
}

// Region and city filters: all-city POPs stay; a POP whose fingerprint of the field differs is ruled
// out on the spot (most of them); the others are decided by the numbered field when their store has
// numbered it, else by the record.
void PhoneBook::filterByRegionCode(std::string_view code) {
  filterByListField(PopStore::kRegion, 1, code);
}

void PhoneBook::filterByCity(std::string_view name) {
  filterByListField(PopStore::kCity, 2, name);
}

void PhoneBook::filterByListField(int store, int field, std::string_view value) {
  const auto kind = static_cast<PopStore::Field>(store);
  uint32_t POP::*const fingerprint = kind == PopStore::kRegion ? &POP::mRegionHash : &POP::mCityHash;
  uint32_t PopFacts::*const fact = kind == PopStore::kRegion ? &PopFacts::region : &PopFacts::city;
  FactLookup lookup{kind, value};
  const uint32_t hash = phonebook_detail::fieldHash(value);
  keepPops([&](const POP& pop) {
    if (pop.primaryAllCity()) {
      return true;
    }
    if (pop.mPrimaryAllCity && pop.*fingerprint != hash) {
      return false;
    }
    const PopFacts* f = pop.facts();
    return f ? f->*fact == lookup.idIn(pop.mContext->store) : pop.primaryFieldIs(field, value, pop.*fingerprint);
  });
}

void PhoneBook::filterByAreaCode(std::string_view code) {
  mCountryIndex.reset();
  FactLookup lookup{PopStore::kArea, code};
  keepPops([&](const POP& pop) {
    const PopFacts* f = pop.facts();
    return f ? f->area == lookup.idIn(pop.mContext->store) : primaryField(pop, 3) == code;
  });
}

void PhoneBook::filterByField(int n, std::string_view key) {
  keepPops([&](const POP& pop) { return primaryField(pop, n) == key; });
}

void PhoneBook::filterByAccessType(uint32_t mask) {
  mAccessType = mask;
  if (mask & kAccessDialup) {
    mAuthTypes.clear();
  }
  buildIndex();
}

// ---------------------------------------------------------------------------------------------
// The POP order.

namespace {

__extension__ using SortKey = unsigned __int128;

// Bits needed for the numbers 0..count-1.
int widthFor(size_t count) {
  return count <= 1 ? 0 : static_cast<int>(std::bit_width(count - 1));
}

// Lays numbers of known widths side by side in one integer, the first in the highest bits, so
// that comparing the integers compares the numbers left to right.
class KeyLayout {
 public:
  explicit KeyLayout(std::initializer_list<int> widths) : mWidths(widths) {
    for (int w : mWidths) {
      mTotal += w;
    }
  }
  int totalBits() const { return mTotal; }
  // values: one per width, each below 2^width.
  SortKey pack(std::initializer_list<uint64_t> values) const {
    SortKey key = 0;
    const int* width = mWidths.data();
    for (uint64_t v : values) {
      key = (key << *width) | v;
      ++width;
    }
    return key;
  }

 private:
  std::vector<int> mWidths;
  int mTotal = 0;
};

// LSD radix sort on the low `bits` bits, eleven at a time. Linear, and digits that are the same in
// every key (a country book's country code, say) cost only their count.
void radixSort(std::vector<SortKey>& keys, int bits) {
  constexpr int kDigitBits = 11;
  constexpr uint32_t kMask = (1U << kDigitBits) - 1;
  std::vector<SortKey> buffer(keys.size());
  std::vector<size_t> start(size_t{1} << kDigitBits);
  for (int shift = 0; shift < bits && !keys.empty(); shift += kDigitBits) {
    std::fill(start.begin(), start.end(), 0);
    for (const SortKey& k : keys) {
      ++start[static_cast<uint32_t>(k >> shift) & kMask];
    }
    if (start[static_cast<uint32_t>(keys[0] >> shift) & kMask] == keys.size()) {
      continue;
    }
    size_t sum = 0;
    for (size_t& s : start) {
      const size_t c = s;
      s = sum;
      sum += c;
    }
    for (const SortKey& k : keys) {
      buffer[start[static_cast<uint32_t>(k >> shift) & kMask]++] = k;
    }
    keys.swap(buffer);
  }
}

// A rate as an unsigned number in the same order (0 and -0 are one rate, as for operator<).
uint64_t rateBits(double rate) {
  if (rate == 0) {
    rate = 0;
  }
  const auto bits = std::bit_cast<uint64_t>(rate);
  return (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63);
}

}  // namespace

// The order read straight from the records, field by field; sort() gives the same order faster.
int PhoneBook::comparePOPs(const POP& a, const POP& b, void* context) {
  const auto& book = *static_cast<const PhoneBook*>(context);
  const LineEntry* pa = a.primaryLine();
  const LineEntry* pb = b.primaryLine();
  if (!pa || !pb) {
    return 0;
  }
  auto cmp = [&](int n) { return compareSignedBytes(CSVFile::field(n, *pa).view(), CSVFile::field(n, *pb).view()); };
  const int field = book.sortField();
  const bool ascending = book.sortAscending() != 0;
  int c = 0;
  if (field == -1) {
    c = cmp(0);
    if (c != 0) {
      return c;
    }
    const std::string_view fa = CSVFile::field(24, *pa).view();
    const std::string_view fb = CSVFile::field(24, *pb).view();
    const bool allA = !fa.empty() && fa[0] == '1';
    const bool allB = !fb.empty() && fb[0] == '1';
    if (allA != allB) {
      const bool last = countryAllCitySortOrderForCode(CSVFile::field(0, *pa).view()) != 0;
      return (allA != last) ? -1 : 1;
    }
    if (!allA) {
      c = cmp(1);
      if (c == 0) {
        c = cmp(2);
      }
    }
  } else if (field == 14) {
    const double ra = a.rateValue();
    const double rb = b.rateValue();
    if (ra < rb) {
      c = ascending ? -1 : 1;
    } else if (ra > rb) {
      c = ascending ? 1 : -1;
    }
  } else if (field == 4) {
    c = cmp(3);
    if (c == 0) {
      c = cmp(4);
    }
    c = ascending ? c : -c;
  } else {
    c = cmp(field);
    c = ascending ? c : -c;
  }
  if (c != 0) {
    return c;
  }
  if (a.isCustomerPOP() != b.isCustomerPOP()) {
    return a.isCustomerPOP() == book.sortCustomerPOPsFirst() ? -1 : 1;
  }
  return cmp(25);
}

// The order by city (field 2) from the POPs' numbered fields alone, when every POP has them from one
// store: the same keys as sort() makes, with the ranks of the values among all of the store's
// values rather than among this book's, which orders alike. False (nothing done) otherwise.
bool PhoneBook::sortByCityFacts() {
  const POPIndex::PopList& pops = mPopIndex->pops();
  const size_t n = pops.size();
  const PopStore* store = n ? pops[0]->mContext ? pops[0]->mContext->store : nullptr : nullptr;
  if (store == nullptr) {
    return false;
  }
  for (const POPRef& pop : pops) {
    if (pop->mContext->store != store || pop->count() == 0 || pop->facts() == nullptr) {
      return false;
    }
  }
  const std::vector<uint32_t>& cityRanks = store->ranks(PopStore::kCity);
  const std::vector<uint32_t>& orderRanks = store->ranks(PopStore::kOrder);
  const size_t cities = cityRanks.size();
  const int positionBits = widthFor(n);
  const KeyLayout layout{1, widthFor(cities), 1, widthFor(orderRanks.size()), positionBits};
  if (layout.totalBits() > 128) {
    return false;
  }
  const bool ascending = mSortAscending != 0;
  std::vector<SortKey> keys(n);
  for (size_t i = 0; i < n; ++i) {
    const POP& pop = *pops[i];
    const PopFacts& f = *pop.facts();
    const uint64_t placement = pop.isCustomerPOP() == mSortCustomerPOPsFirst ? 0 : 1;
    const uint64_t city = ascending ? cityRanks[f.city] : static_cast<uint32_t>(cities) - 1 - cityRanks[f.city];
    keys[i] = layout.pack({1, city, placement, orderRanks[f.order], i});
  }
  radixSort(keys, layout.totalBits());
  const SortKey positionMask = (SortKey{1} << positionBits) - 1;
  POPIndex::PopList sorted;
  sorted.reserve(n);
  for (const SortKey& key : keys) {
    sorted.push_back(pops[static_cast<size_t>(key & positionMask)]);
  }
  mPopIndex->setPopEntries(std::move(sorted));
  return true;
}

void PhoneBook::sortByField(int field, signed char ascending) {
  mSortField = field;
  mSortAscending = ascending;
  sort();
}

void PhoneBook::sort() {
  if (mCountryIndex) {
    return;  // several countries: the index order stays
  }
  const POPIndex::PopList& pops = mPopIndex->pops();
  const size_t n = pops.size();
  const int field = mSortField;
  const bool ascending = mSortAscending != 0;
  if (field == 2 && sortByCityFacts()) {
    return;
  }
  auto countries = phonebook_detail::countryTable();

  // One visit per POP: its primary record is scanned once, up to the last field the order reads,
  // and each key field is replaced by the number of its value.
  struct Gathered {
    uint32_t id[3];
    uint32_t order;  // field 25's value
    uint64_t rate;
    uint8_t flags;  // kRecord, kCustomer, kAllCity, kAllCityLast
  };
  enum : uint8_t { kRecord = 1, kCustomer = 2, kAllCity = 4, kAllCityLast = 8 };
  std::vector<Gathered> gathered(n);
  DistinctValues key0, key1, key2, order;
  const int wanted = field >= 26 && field < 32 ? field + 1 : 26;
  // The POPs and their records lie scattered over memory: each is asked for a few POPs ahead, in
  // two steps since the record's address comes from the POP, so that the cache misses of several
  // POPs overlap.
  constexpr size_t kAhead = 12;
  FieldRef f[32];  // out here: FieldRef zero-fills itself, and only the first `count` slots are read
  for (size_t i = 0; i < n; ++i) {
    // A POP is not aligned to the cache: both ends are asked for.
    if (i + 2 * kAhead < n) {
      const char* ahead = reinterpret_cast<const char*>(pops[i + 2 * kAhead].get());
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + sizeof(POP) - 1);
    }
    if (i + kAhead < n) {
      const std::string_view ahead = pops[i + kAhead]->primaryRecord();
      const size_t reach = std::min<size_t>(ahead.size(), 256);
      for (size_t offset = 0; offset < reach; offset += 64) {
        __builtin_prefetch(ahead.data() + offset);
      }
    }
    const POP& pop = *pops[i];
    Gathered& g = gathered[i];
    if (pop.count() == 0) {
      g.flags = 0;
      continue;
    }
    const std::string_view record = pop.primaryRecord();
    const LineEntry primaryEntry = LineEntry::withStart(0, static_cast<int>(record.size()), 0, record.data());
    const LineEntry* primary = &primaryEntry;
    const int count = scanFields(*primary, f, wanted);
    auto at = [&](int k) { return k >= 0 && k < count ? f[k].view() : std::string_view(); };
    uint8_t flags = kRecord | (pop.isCustomerPOP() ? kCustomer : 0);
    if (field == -1) {
      const std::string_view allCity = at(24);
      if (!allCity.empty() && allCity[0] == '1') {
        flags |= kAllCity;
        if (countries && countries->allCitySortOrder(at(0)) != 0) {
          flags |= kAllCityLast;
        }
      }
      g.id[0] = key0.id(at(0));
      g.id[1] = key1.id(at(1));
      g.id[2] = key2.id(at(2));
    } else if (field == 14) {
      // The rate is read from the current record, which is not always the primary one.
      g.rate = rateBits(pop.currentLine() == 0 ? parseRate(at(14)) : pop.rateValue());
    } else if (field == 4) {
      g.id[0] = key0.id(at(3));
      g.id[1] = key1.id(at(4));
    } else {
      g.id[0] = key0.id(field >= 32 ? CSVFile::field(field, *primary).view() : at(field));
    }
    g.order = order.id(at(25));
    g.flags = flags;
  }

  // Each POP's whole order as one integer: [has a record][the column's keys][customer placement]
  // [field 25][position]. POPs without a record come first, in their places. The position makes
  // every key distinct, so equal POPs keep their order.
  const std::vector<uint32_t> r0 = key0.ranks(), r1 = key1.ranks(), r2 = key2.ranks(), r25 = order.ranks();
  auto directed = [&](uint32_t rank, size_t size) -> uint64_t {
    return ascending ? rank : static_cast<uint32_t>(size) - 1 - rank;
  };
  const int positionBits = widthFor(n);
  const int orderBits = widthFor(order.size());
  const KeyLayout layout =
      field == -1   ? KeyLayout{1,         widthFor(key0.size()), 2, widthFor(key1.size()), widthFor(key2.size()), 1,
                              orderBits, positionBits}
      : field == 14 ? KeyLayout{1, 64, 1, orderBits, positionBits}
      : field == 4  ? KeyLayout{1, widthFor(key0.size()), widthFor(key1.size()), 1, orderBits, positionBits}
                    : KeyLayout{1, widthFor(key0.size()), 1, orderBits, positionBits};
  if (layout.totalBits() > 128) {
    // Only for books of many millions of POPs with as many distinct values.
    mPopIndex->sortUsingFunction(&PhoneBook::comparePOPs, this);
    return;
  }
  std::vector<SortKey> keys(n);
  for (size_t i = 0; i < n; ++i) {
    const Gathered& g = gathered[i];
    if (!(g.flags & kRecord)) {
      keys[i] = i;
      continue;
    }
    const uint64_t placement = ((g.flags & kCustomer) != 0) == mSortCustomerPOPsFirst ? 0 : 1;
    const uint64_t o = r25[g.order];
    if (field == -1) {
      // All-city POPs go before (bucket 0) or after (2) the others of their country and are not
      // ordered by region or city among themselves. The direction does not apply to this order.
      const bool allCity = g.flags & kAllCity;
      keys[i] = layout.pack({1, r0[g.id[0]], allCity ? ((g.flags & kAllCityLast) ? 2U : 0U) : 1U,
                             allCity ? 0 : r1[g.id[1]], allCity ? 0 : r2[g.id[2]], placement, o, i});
    } else if (field == 14) {
      keys[i] = layout.pack({1, ascending ? g.rate : ~g.rate, placement, o, i});
    } else if (field == 4) {
      keys[i] =
          layout.pack({1, directed(r0[g.id[0]], key0.size()), directed(r1[g.id[1]], key1.size()), placement, o, i});
    } else {
      keys[i] = layout.pack({1, directed(r0[g.id[0]], key0.size()), placement, o, i});
    }
  }
  radixSort(keys, layout.totalBits());
  const SortKey positionMask = (SortKey{1} << positionBits) - 1;
  POPIndex::PopList sorted;
  sorted.reserve(n);
  for (const SortKey& key : keys) {
    sorted.push_back(pops[static_cast<size_t>(key & positionMask)]);
  }
  mPopIndex->setPopEntries(std::move(sorted));
}

// ---------------------------------------------------------------------------------------------
// Name lists and per-position getters.

std::vector<std::string> PhoneBook::countryNames() const {
  std::vector<std::string> names;
  if (!mCountryIndex) {
    return names;
  }
  auto countries = phonebook_detail::countryTable();
  for (const auto& entry : *mCountryIndex) {
    if (const phonebook_detail::Row* row = countries ? countries->forCode(entry.first) : nullptr) {
      names.push_back((*row)[2]);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> PhoneBook::regionNames() const {
  std::unordered_set<std::string_view> codes;
  SeenValues seen(PopStore::kRegion);
  for (const POPRef& pop : mPopIndex->pops()) {
    if (const PopFacts* f = pop->facts()) {
      seen.add(pop->mContext->store, f->region);
    } else {
      codes.insert(primaryField(*pop, 1));
    }
  }
  seen.forEach([&](std::string_view code) { codes.insert(code); });
  std::vector<std::string> names;
  if (auto regions = phonebook_detail::regionTable()) {
    for (std::string_view code : codes) {
      if (const phonebook_detail::Row* row = regions->forCode(code)) {
        names.push_back((*row)[2]);
      }
    }
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::vector<std::string> PhoneBook::getCityNames() const {
  std::unordered_set<std::string_view> cities;
  SeenValues seen(PopStore::kCity);
  for (const POPRef& pop : mPopIndex->pops()) {
    if (const PopFacts* f = pop->facts()) {
      seen.add(pop->mContext->store, f->city);
    } else {
      cities.insert(primaryField(*pop, 2));
    }
  }
  seen.forEach([&](std::string_view city) { cities.insert(city); });
  std::vector<std::string> names(cities.begin(), cities.end());
  std::sort(names.begin(), names.end());
  return names;
}

std::string PhoneBook::fieldAt(int n, int i) const {
  POPRef p = pop(i);
  return p ? std::string(primaryField(*p, n)) : std::string();
}

std::optional<std::string> PhoneBook::getRegionNameForIndex(int i) const {
  POPRef p = pop(i);
  return p ? regionNameForCode(primaryField(*p, 1)) : std::nullopt;
}

double PhoneBook::getRateForIndex(int i) const {
  POPRef p = pop(i);
  return p ? parseRate(primaryField(*p, 14)) : 0.0;
}

long PhoneBook::getFieldAsInt(int n, int i) const {
  POPRef p = pop(i);
  return p ? parseIntegerBase0(primaryField(*p, n)) : 0;
}

POPRef PhoneBook::nextPOP(unsigned position, std::string_view city) const {
  const POPIndex::PopList& pops = mPopIndex->pops();
  size_t i = position == kNotFound ? 0 : static_cast<size_t>(position) + 1;
  for (; i < pops.size(); ++i) {
    if (pops[i]->fieldBytes(2) == city) {
      return pops[i];
    }
  }
  return nullptr;
}

}  // namespace zavro
