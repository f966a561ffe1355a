// Bulk storage of the POPs one index build makes: one allocation for all POPs and their records.
#pragma once

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

#include "common/CSVFile.h"
#include "phonebook/FieldValues.h"
#include "phonebook/POP.h"

namespace zavro::phonebook_detail {

// Allocator for the big arrays of an index build. Sorting and narrowing visit the POPs and their
// record entries in an order unrelated to where they lie, so with small pages nearly every visit
// also misses the address-translation cache; arrays of several megabytes ask for large pages
// (only a hint: without them nothing changes).
template <typename T>
struct LargePageAllocator {
  using value_type = T;
  static constexpr size_t kLargePage = size_t{2} << 20;

  LargePageAllocator() = default;
  template <typename U>
  LargePageAllocator(const LargePageAllocator<U>&) {}

  static bool large(size_t n) { return n * sizeof(T) >= 2 * kLargePage; }

  T* allocate(size_t n) {
    if (!large(n)) {
      return std::allocator<T>().allocate(n);
    }
    const size_t bytes = (n * sizeof(T) + kLargePage - 1) / kLargePage * kLargePage;
    void* p = std::aligned_alloc(kLargePage, bytes);
    if (p == nullptr) {
      throw std::bad_alloc();
    }
    // Only whole large pages of what is asked for: a large page over the rounding would be made
    // (and count as memory) as soon as the last elements are written.
    ::madvise(p, n * sizeof(T) / kLargePage * kLargePage, MADV_HUGEPAGE);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) {
    if (!large(n)) {
      std::allocator<T>().deallocate(p, n);
    } else {
      std::free(p);
    }
  }
  template <typename U>
  bool operator==(const LargePageAllocator<U>&) const {
    return true;
  }
};

// Owning pointers to the POPs inside are aliases of the pointer to the store, so the store lives as
// long as any of its POPs is referenced. The store holds the phone file (its record entries and its
// bytes) through its context. A POP's records are a run of positions in `runs`; its ID is a copy in
// `ids`. None of the three vectors grows once POPs point into it.
// The whole point of the store is a small POP: a million-record book has a third of a million.
static_assert(sizeof(void*) != 8 || sizeof(POP) <= 64, "a POP outgrew its 64 bytes");

// What the filters, the name lists and the order by city read of a POP's primary record, as numbers
// of the store's value tables: the record itself, somewhere in a file of a hundred megabytes, is
// then not visited.
struct PopFacts {
  uint32_t region = 0;  // field 1
  uint32_t city = 0;    // field 2
  uint32_t area = 0;    // field 3
  uint32_t order = 0;   // field 25
};

struct PopStore {
  enum Field { kRegion, kCity, kArea, kOrder, kFields };

  PopContext context;
  std::vector<uint32_t, LargePageAllocator<uint32_t>> runs;
  std::vector<char> ids;
  std::vector<POP, LargePageAllocator<POP>> pops;
  // Once numberFields() has run: one per POP of `pops`, and the values they number (copies, taken
  // then). Not to be read before factsReady() says so.
  std::vector<PopFacts> facts;
  DistinctValues values[kFields];

  // Makes `facts` and `values` from the primary records, once (later calls, from any thread, wait for
  // the first). Two threads read half the POPs each; the numbers depend only on the POPs' order.
  void numberFields();
  bool factsReady() const { return mFactsReady.load(std::memory_order_acquire); }
  // The facts of a POP of this store; null for any other POP, and before numberFields().
  const PopFacts* factsFor(const POP* pop) const {
    const std::less<> before;
    if (!factsReady() || before(pop, pops.data()) || !before(pop, pops.data() + pops.size())) {
      return nullptr;
    }
    return &facts[static_cast<size_t>(pop - pops.data())];
  }
  // The rank of each value of a table in the signed-byte order; made on first use (any thread).
  const std::vector<uint32_t>& ranks(Field field) const {
    std::call_once(mRanksOnce[field], [&] { mRanks[field] = values[field].ranks(); });
    return mRanks[field];
  }

  static void initPop(POP& pop, const PopContext& context, uint32_t runStart, uint32_t count, const LineEntry& primary,
                      uint32_t idStart, uint32_t idLength, uint32_t accessType, bool allCity, uint32_t regionHash,
                      uint32_t cityHash) {
    pop.mContext = &context;
    pop.mRunStart = runStart;
    pop.mLineCount = count;
    pop.setPrimary(primary);
    pop.mIDStart = idStart;
    pop.mIDLength = idLength;
    pop.mAccessType = accessType;
    pop.mPrimaryAllCity = allCity ? 2 : 1;
    pop.mRegionHash = regionHash;
    pop.mCityHash = cityHash;
  }

 private:
  std::once_flag mFactsOnce;
  std::atomic<bool> mFactsReady{false};
  mutable std::once_flag mRanksOnce[kFields];
  mutable std::vector<uint32_t> mRanks[kFields];
};

}  // namespace zavro::phonebook_detail
