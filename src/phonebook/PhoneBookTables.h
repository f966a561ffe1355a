// The process-wide country, region and SSID tables behind PhoneBook's class operations.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "phonebook/SSID.h"

namespace zavro::phonebook_detail {

using Row = std::vector<std::string>;

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// "country.txt": rows of at least three fields, in file order; a later row wins a code or a name.
struct CountryTable {
  std::vector<Row> list;
  std::unordered_map<std::string, size_t, StringHash, std::equal_to<>> byCode;
  std::unordered_map<std::string, size_t, StringHash, std::equal_to<>> byName;
  const Row* forCode(std::string_view code) const;
  // Field 3 of the code's row read as a decimal number; 0 when unknown or not a number.
  int allCitySortOrder(std::string_view code) const;
};

// "region.txt": rows of at least three fields; region codes are unique across countries.
struct RegionTable {
  std::vector<Row> list;
  std::unordered_map<std::string, size_t, StringHash, std::equal_to<>> byCode;
  std::unordered_map<std::string, size_t, StringHash, std::equal_to<>> byName;
  std::unordered_map<std::string, std::vector<size_t>, StringHash, std::equal_to<>> byCountry;
  const Row* forCode(std::string_view code) const;
};

// The SSID and WEP files: per POP ID its network name and WEP key. A book may name a network for
// each of a hundred thousand POPs, so the texts lie in one string and the entries in flat arrays
// (an object and a map node per POP took several times the room, and as long to build and free).
class SSIDTable {
 public:
  // Room for `entries` IDs and `bytes` bytes of text (as much as the files hold at most).
  void reserve(size_t entries, size_t bytes);
  // A later name for an ID replaces the earlier one, and the ID has no WEP key until one is set.
  void setSSID(std::string_view popID, std::string_view ssid);
  // Only for an ID that has a name; false otherwise.
  bool setWEPKey(std::string_view popID, std::string_view key);
  // A new SSID object each time; null for an ID without a name.
  std::shared_ptr<const SSID> find(std::string_view popID) const;
  size_t size() const { return mEntries.size(); }

 private:
  struct Text {
    uint32_t offset = 0;
    uint32_t length = 0;
  };
  struct Entry {
    Text id;
    Text ssid;
    Text wep;
    bool hasWEP = false;
  };
  std::string_view text(Text t) const { return std::string_view(mBytes).substr(t.offset, t.length); }
  Text add(std::string_view bytes);
  // The slot that holds popID's entry, or the free slot where it would go.
  uint32_t& slot(std::string_view popID);
  const uint32_t* findSlot(std::string_view popID) const;
  void grow();

  std::string mBytes;
  std::vector<Entry> mEntries;
  std::vector<uint32_t> mSlots;  // open addressing: entry + 1, or 0 when free
};

// The tables of this process, or null while not yet built. Built tables never change; a new
// Environment drops them so that the next load reads the files of its configuration folder.
std::shared_ptr<const CountryTable> countryTable();
std::shared_ptr<const RegionTable> regionTable();
std::shared_ptr<const SSIDTable> ssidTable();

}  // namespace zavro::phonebook_detail
