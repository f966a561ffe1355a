// Bulk storage of the POPs one index build makes: one allocation for all POPs and their records.
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "common/CSVFile.h"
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

struct PopStore {
  PopContext context;
  std::vector<uint32_t, LargePageAllocator<uint32_t>> runs;
  std::vector<char> ids;
  std::vector<POP, LargePageAllocator<POP>> pops;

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
};

}  // namespace zavro::phonebook_detail
