// Numbering of the distinct values of a record field, and their order as signed bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "phonebook/FieldScan.h"

namespace zavro::phonebook_detail {

// The distinct values of one key field, numbered in order of first appearance, and their ranks in
// the signed-byte order. Only the distinct values are compared: a country book has a few hundred
// cities for a hundred thousand POPs, and comparing equal long values again and again would read
// records scattered over the whole file each time. Open addressing over flat arrays whose slots
// keep each value's first 8 bytes: numbering a value costs one hash, and only a known value longer
// than 8 bytes is compared with its first occurrence (which stays in the cache, being met so often).
class DistinctValues {
 public:
  DistinctValues() : mSlots(1024) {}

  uint32_t id(std::string_view value) {
    const uint64_t head = headOf(value);
    const uint32_t hash = hashOf(value, head);
    for (uint32_t i = hash & mMask;; i = (i + 1) & mMask) {
      const Slot slot = mSlots[i];
      if (slot.idPlusOne == 0) {
        const auto id = static_cast<uint32_t>(mValues.size());
        mSlots[i] = {head, hash, id + 1};
        mValues.push_back(value);
        if (mValues.size() * 2 > mSlots.size()) {
          grow();
        }
        return id;
      }
      if (slot.hash == hash && slot.head == head) {
        // Values of up to 8 bytes are settled by the head and the length without going back to the
        // record the value was first seen in.
        const std::string_view known = mValues[slot.idPlusOne - 1];
        if (known.size() == value.size() && (value.size() <= 8 || sameBytes(known.substr(8), value.substr(8)))) {
          return slot.idPlusOne - 1;
        }
      }
    }
  }

  // The number of a value met before, or kNone.
  static constexpr uint32_t kNone = UINT32_MAX;
  uint32_t find(std::string_view value) const {
    const uint64_t head = headOf(value);
    const uint32_t hash = hashOf(value, head);
    for (uint32_t i = hash & mMask;; i = (i + 1) & mMask) {
      const Slot& slot = mSlots[i];
      if (slot.idPlusOne == 0) {
        return kNone;
      }
      const std::string_view known = mValues[slot.idPlusOne - 1];
      if (slot.hash == hash && slot.head == head && known.size() == value.size() &&
          (value.size() <= 8 || sameBytes(known.substr(8), value.substr(8)))) {
        return slot.idPlusOne - 1;
      }
    }
  }

  size_t size() const { return mValues.size(); }
  std::string_view value(uint32_t id) const { return mValues[id]; }

  // Copies the values into storage of their own: until then they are the views given to id(), and
  // those may point into a file that changes while it is loaded.
  void keepValues() {
    size_t bytes = 0;
    for (std::string_view v : mValues) {
      bytes += v.size();
    }
    mStorage.reserve(bytes);
    for (std::string_view& v : mValues) {
      const size_t at = mStorage.size();
      mStorage.insert(mStorage.end(), v.begin(), v.end());
      v = std::string_view(mStorage.data() + at, v.size());
    }
  }

  // Field values are mostly short: up to 16 bytes, their first and last 8 bytes and their length mix
  // into a hash in a few instructions; longer ones are hashed whole.
  static uint32_t hashOf(std::string_view value, uint64_t head) {
    if (value.size() > 16) {
      return static_cast<uint32_t>(std::hash<std::string_view>{}(value));
    }
    uint64_t tail = 0;
    if (value.size() > 8) {
      std::memcpy(&tail, value.data() + value.size() - 8, 8);
    }
    // A full 64-bit mix (as in MurmurHash3's finalizer): the table takes the low bits, and every byte
    // must reach them.
    uint64_t x = head ^ (tail * 0x9E3779B97F4A7C15ULL) ^ value.size();
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDULL;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ULL;
    x ^= x >> 33;
    return static_cast<uint32_t>(x);
  }

  // The first 8 bytes as they stand (missing ones 0).
  static uint64_t headOf(std::string_view value) {
    uint64_t head = 0;
    if (!value.empty()) {
      std::memcpy(&head, value.data(), std::min<size_t>(value.size(), 8));
    }
    return head;
  }

  // Field values are short: a plain loop beats a call to memcmp. Sizes are equal.
  static bool sameBytes(std::string_view a, std::string_view b) {
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) {
        return false;
      }
    }
    return true;
  }

  // Rank of each id, 0 for the smallest value. Sixteen bytes of each value are compared as two
  // numbers (bytes biased by 0x80 so that signed-byte order becomes unsigned order); the rest of the
  // values is read only when both are longer and agree that far.
  std::vector<uint32_t> ranks() const {
    struct Item {
      uint64_t prefix[2];
      uint32_t id;
    };
    std::vector<Item> items(mValues.size());
    for (uint32_t i = 0; i < items.size(); ++i) {
      const std::string_view v = mValues[i];
      items[i] = {{prefixKey(v, true), prefixKey(v.size() > 8 ? v.substr(8) : std::string_view(), true)}, i};
    }
    std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
      if (a.prefix[0] != b.prefix[0]) {
        return a.prefix[0] < b.prefix[0];
      }
      if (a.prefix[1] != b.prefix[1]) {
        return a.prefix[1] < b.prefix[1];
      }
      const std::string_view x = mValues[a.id];
      const std::string_view y = mValues[b.id];
      // Equal prefixes with one value at most 16 bytes long: a missing byte and 0x80 both read as 0,
      // so the shorter value is the start of the longer one (the values are distinct).
      if (std::min(x.size(), y.size()) <= 16) {
        return x.size() < y.size();
      }
      return compareSignedBytes(x.substr(16), y.substr(16)) < 0;
    });
    std::vector<uint32_t> rank(items.size());
    for (uint32_t i = 0; i < items.size(); ++i) {
      rank[items[i].id] = i;
    }
    return rank;
  }

 private:
  struct Slot {
    uint64_t head = 0;
    uint32_t hash = 0;
    uint32_t idPlusOne = 0;  // 0: free
  };

  void grow() {
    std::vector<Slot> slots(mSlots.size() * 2);
    const auto mask = static_cast<uint32_t>(slots.size() - 1);
    for (const Slot& slot : mSlots) {
      if (slot.idPlusOne != 0) {
        uint32_t i = slot.hash & mask;
        while (slots[i].idPlusOne != 0) {
          i = (i + 1) & mask;
        }
        slots[i] = slot;
      }
    }
    mSlots.swap(slots);
    mMask = mask;
  }

  std::vector<Slot> mSlots;
  uint32_t mMask = 1023;
  std::vector<std::string_view> mValues;
  std::vector<char> mStorage;  // never grows once keepValues has pointed mValues into it (a move keeps it)
};

}  // namespace zavro::phonebook_detail
