// The class-level country, region and SSID/WEP tables: loading once per process and lookups.
#include "phonebook/PhoneBookTables.h"

#include <algorithm>
#include <mutex>

#include "common/CSVFile.h"
#include "phonebook/FieldScan.h"
#include "phonebook/PhoneBook.h"
#include "runtime/LogFile.h"
#include "runtime/ProcessWide.h"

namespace zavro {

namespace phonebook_detail {

namespace {

// The three tables share one mutex. Each pointer stays null until its build function has filled a
// whole table, so a reader sees either nothing or a complete table.
struct Tables {
  std::mutex mutex;
  std::shared_ptr<const CountryTable> countries;
  std::shared_ptr<const RegionTable> regions;
  std::shared_ptr<const SSIDTable> ssids;
};

// The factory hands the process-wide holder a fresh Tables with all three pointers null.
ProcessWide<Tables> gTables([] { return std::make_shared<Tables>(); });

// The rows of a table file that carry at least `minFields` fields, in file order.
std::vector<Row> readRows(const std::string& name, size_t minFields) {
  std::vector<Row> rows;
  auto csv = CSVFile::fileWithPath(ZavroConfiguration::pathToConfigFile(name));
  // The line count is only a capacity hint. Rows with fewer than `minFields` fields are dropped
  // below, so callers can index fields below `minFields` without a size check.
  rows.reserve(static_cast<size_t>(csv->count()));
  for (const auto& line : csv->lines()) {
    Row row = csv->getArrayForLineEntry(line);
    if (row.size() >= minFields) {
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

// "text to integer": leading blanks skipped, optional sign, decimal digits; 0 when not a number.
int leadingInt(std::string_view s) {
  size_t i = 0;
  // Only space, tab, newline and carriage return count as leading blanks. For example, " -12x"
  // gives -12 and "x12" gives 0.
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) {
    ++i;
  }
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    negative = s[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    // The running value is capped at 2^31 so a long digit run cannot overflow. "99999999999" stops
    // at 2147483648, which becomes INT32_MAX when positive and INT32_MIN when negative.
    value = std::min<long long>(value * 10 + (s[i] - '0'), 1LL << 31);
  }
  value = negative ? -value : value;
  return static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

const Row* CountryTable::forCode(std::string_view code) const {
  auto it = byCode.find(code);
  // The pointer goes into `list` and stays valid only as long as the caller holds the table's
  // shared_ptr.
  return it == byCode.end() ? nullptr : &list[it->second];
}

int CountryTable::allCitySortOrder(std::string_view code) const {
  const Row* row = forCode(code);
  // readRows guarantees only three fields, so the fourth field needs its own size check.
  return row && row->size() > 3 ? leadingInt((*row)[3]) : 0;
}

const Row* RegionTable::forCode(std::string_view code) const {
  auto it = byCode.find(code);
  return it == byCode.end() ? nullptr : &list[it->second];
}

void SSIDTable::reserve(size_t entries, size_t bytes) {
  mBytes.reserve(bytes);
  mEntries.reserve(entries);
  // Slots are kept at more than twice the entry count, and their number is always a power of two
  // of at least 1024. For 1000 entries, 2002 > 1024 grows the slots to 2048, where the loop stops.
  while ((entries + 1) * 2 > mSlots.size()) {
    grow();
  }
}

SSIDTable::Text SSIDTable::add(std::string_view bytes) {
  // Text is stored as an offset and length rather than a pointer, so reallocating mBytes as it
  // grows does not invalidate earlier entries.
  Text t{static_cast<uint32_t>(mBytes.size()), static_cast<uint32_t>(bytes.size())};
  mBytes.append(bytes);
  return t;
}

const uint32_t* SSIDTable::findSlot(std::string_view popID) const {
  if (mSlots.empty()) {
    return nullptr;
  }
  const size_t mask = mSlots.size() - 1;
  // Linear probing with a power-of-two mask. The loop ends because the half-load rule in slot and
  // reserve always leaves a free slot.
  for (size_t i = std::hash<std::string_view>{}(popID)&mask;; i = (i + 1) & mask) {
    const uint32_t entry = mSlots[i];
    // A slot holds the entry index plus one, so 0 can mark a free slot. The first free slot
    // reached means the ID is absent.
    if (entry == 0 || text(mEntries[entry - 1].id) == popID) {
      return &mSlots[i];
    }
  }
}

uint32_t& SSIDTable::slot(std::string_view popID) {
  // The table grows before probing, so the returned reference points into the final mSlots. Any
  // later slot call may invalidate it.
  if ((mEntries.size() + 1) * 2 > mSlots.size()) {
    grow();
  }
  // findSlot returns a pointer into this object's own non-const mSlots, and it is never null here
  // because grow has made the slots non-empty.
  return const_cast<uint32_t&>(*findSlot(popID));
}

void SSIDTable::grow() {
  // Only slot numbers are rehashed into the doubled array. Entries and text stay where they are,
  // so entry indices do not change.
  std::vector<uint32_t> slots(std::max<size_t>(1024, mSlots.size() * 2));
  const size_t mask = slots.size() - 1;
  for (uint32_t entry : mSlots) {
    if (entry != 0) {
      size_t i = std::hash<std::string_view>{}(text(mEntries[entry - 1].id)) & mask;
      while (slots[i] != 0) {
        i = (i + 1) & mask;
      }
      slots[i] = entry;
    }
  }
  mSlots.swap(slots);
}

void SSIDTable::setSSID(std::string_view popID, std::string_view ssid) {
  uint32_t& s = slot(popID);
  if (s == 0) {
    // The slot reference stays valid across this push_back because it points into mSlots, not
    // mEntries.
    mEntries.push_back({add(popID), {}, {}, false});
    s = static_cast<uint32_t>(mEntries.size());
  }
  Entry& entry = mEntries[s - 1];
  // A replaced name's old bytes remain in mBytes unused. Only the entry's offset moves to the new
  // copy.
  entry.ssid = add(ssid);
  entry.hasWEP = false;
}

bool SSIDTable::setWEPKey(std::string_view popID, std::string_view key) {
  // This uses findSlot rather than slot, so an unknown ID neither grows the table nor gains an
  // entry.
  const uint32_t* s = findSlot(popID);
  if (s == nullptr || *s == 0) {
    return false;
  }
  Entry& entry = mEntries[*s - 1];
  entry.wep = add(key);
  entry.hasWEP = true;
  return true;
}

std::shared_ptr<const SSID> SSIDTable::find(std::string_view popID) const {
  const uint32_t* s = findSlot(popID);
  if (s == nullptr || *s == 0) {
    return nullptr;
  }
  const Entry& entry = mEntries[*s - 1];
  // The name and key are copied into new strings, so the SSID outlives the table.
  return std::make_shared<const SSID>(std::string(text(entry.ssid)),
                                      entry.hasWEP ? std::optional<std::string>(text(entry.wep)) : std::nullopt);
}

std::shared_ptr<const CountryTable> countryTable() {
  auto tables = gTables.get();
  std::lock_guard lock(tables->mutex);
  // The shared_ptr is copied under the lock. A caller keeps its table alive even after the holder
  // drops it.
  return tables->countries;
}

std::shared_ptr<const RegionTable> regionTable() {
  auto tables = gTables.get();
  std::lock_guard lock(tables->mutex);
  return tables->regions;
}

std::shared_ptr<const SSIDTable> ssidTable() {
  auto tables = gTables.get();
  std::lock_guard lock(tables->mutex);
  return tables->ssids;
}

}  // namespace phonebook_detail

using namespace phonebook_detail;

void PhoneBook::buildCountryData() {
  auto tables = gTables.get();
  std::lock_guard lock(tables->mutex);
  // Repeated calls are no-ops once built. The lock also makes concurrent first calls build only
  // once.
  if (tables->countries) {
    return;
  }
  auto table = std::make_shared<CountryTable>();
  // Fields are 0 the code, 1 the TAPI code, 2 the name, and 3 the optional sort order, as read by
  // the lookups below.
  table->list = readRows("country.txt", 3);
  for (size_t i = 0; i < table->list.size(); ++i) {
    table->byName[table->list[i][2]] = i;
    table->byCode[table->list[i][0]] = i;
  }
  tables->countries = std::move(table);
}

void PhoneBook::buildRegionData() {
  auto tables = gTables.get();
  std::lock_guard lock(tables->mutex);
  if (tables->regions) {
    return;
  }
  auto table = std::make_shared<RegionTable>();
  table->list = readRows("region.txt", 3);
  for (size_t i = 0; i < table->list.size(); ++i) {
    const Row& row = table->list[i];
    // byCountry keeps every row index of a country in file order, including rows whose names
    // repeat.
    table->byCountry[row[0]].push_back(i);
    table->byName[row[2]] = i;
    // The fields are country code, region code, and name.
    table->byCode[row[1]] = i;
  }
  tables->regions = std::move(table);
}

void PhoneBook::loadSSIDData(const std::string& path, std::map<std::string, std::shared_ptr<SSID>>& dict) {
  auto csv = CSVFile::fileWithPath(path);
  for (const auto& line : csv->lines()) {
    FieldRef f[2];
    // Lines with fewer than two fields are skipped. A later line for the same ID replaces the SSID
    // object, discarding any key it had.
    if (scanFields(line, f, 2) < 2) {
      continue;
    }
    dict[std::string(f[0].view())] = SSID::ssid(std::string(f[1].view()), std::nullopt);
  }
}

void PhoneBook::loadWEPData(const std::string& path, std::map<std::string, std::shared_ptr<SSID>>& dict) {
  auto csv = CSVFile::fileWithPath(path);
  for (const auto& line : csv->lines()) {
    FieldRef f[2];
    if (scanFields(line, f, 2) < 2) {
      continue;
    }
    auto it = dict.find(std::string(f[0].view()));
    if (it != dict.end()) {
      // Only IDs already present in `dict` get a key, so the SSID file must be loaded first.
      it->second->setWEPKey(std::string(f[1].view()));
    }
  }
}

void PhoneBook::buildSSIDData() {
  auto tables = gTables.get();
  std::lock_guard lock(tables->mutex);
  if (tables->ssids) {
    return;
  }
  // The same rows and rules as loadSSIDData and loadWEPData, into the compact table.
  std::shared_ptr<CSVFile> files[4];
  size_t lines = 0;
  size_t bytes = 0;
  // Both SSID files come before both WEP files. Customer names therefore override POP names, and
  // keys attach to IDs named in either SSID file without being reset by a later name.
  const char* names[] = {"pop_ssid.txt", "cust_pop_ssid.txt", "pop_wep.txt", "cust_pop_wep.txt"};
  for (int i = 0; i < 4; ++i) {
    files[i] = CSVFile::fileWithPath(ZavroConfiguration::pathToConfigFile(names[i]));
    // Only SSID lines can create entries, so WEP line counts are left out.
    lines += i < 2 ? static_cast<size_t>(files[i]->count()) : 0;
    for (const auto& block : *files[i]->contentsArray()) {
      // The total size of all four files' contents is taken as the room for text.
      bytes += block->size();
    }
  }
  auto table = std::make_shared<SSIDTable>();
  // With room reserved up front, setSSID need not grow the slots during the load.
  table->reserve(lines, bytes);
  for (int i = 0; i < 4; ++i) {
    for (const auto& line : files[i]->lines()) {
      FieldRef f[2];
      if (scanFields(line, f, 2) < 2) {
        continue;
      }
      if (i < 2) {
        table->setSSID(f[0].view(), f[1].view());
      } else {
        table->setWEPKey(f[0].view(), f[1].view());
      }
    }
  }
  // The table is published only when complete, and it is never modified afterwards.
  tables->ssids = std::move(table);
}

std::vector<std::string> PhoneBook::countryTableNames() {
  std::vector<std::string> names;
  if (auto table = countryTable()) {
    for (const Row& row : table->list) {
      names.push_back(row[2]);
    }
  }
  // Names are returned sorted, not in file order, and duplicates are kept.
  std::sort(names.begin(), names.end());
  return names;
}

int PhoneBook::countryCount() {
  auto table = countryTable();
  return table ? static_cast<int>(table->list.size()) : 0;
}

std::optional<std::string> PhoneBook::countryNameForCode(std::string_view code) {
  auto table = countryTable();
  const Row* row = table ? table->forCode(code) : nullptr;
  return row ? std::optional<std::string>((*row)[2]) : std::nullopt;
}

std::optional<std::string> PhoneBook::countryCodeForName(std::string_view name) {
  auto table = countryTable();
  if (!table) {
    return std::nullopt;
  }
  auto it = table->byName.find(name);
  // When names repeat, byName holds the last row with that name.
  return it == table->byName.end() ? std::nullopt : std::optional<std::string>(table->list[it->second][0]);
}

std::optional<std::string> PhoneBook::countryTAPICode(std::string_view code) {
  auto table = countryTable();
  const Row* row = table ? table->forCode(code) : nullptr;
  return row ? std::optional<std::string>((*row)[1]) : std::nullopt;
}

int PhoneBook::countryAllCitySortOrderForCode(std::string_view code) {
  auto table = countryTable();
  return table ? table->allCitySortOrder(code) : 0;
}

int PhoneBook::countRegionsForCountryCode(std::string_view code) {
  auto table = regionTable();
  if (!table) {
    return 0;
  }
  auto it = table->byCountry.find(code);
  return it == table->byCountry.end() ? 0 : static_cast<int>(it->second.size());
}

std::optional<std::string> PhoneBook::regionNameForCode(std::string_view code) {
  auto table = regionTable();
  const Row* row = table ? table->forCode(code) : nullptr;
  return row ? std::optional<std::string>((*row)[2]) : std::nullopt;
}

std::optional<std::string> PhoneBook::regionCodeForName(std::string_view name) {
  auto table = regionTable();
  if (!table) {
    return std::nullopt;
  }
  auto it = table->byName.find(name);
  return it == table->byName.end() ? std::nullopt : std::optional<std::string>(table->list[it->second][1]);
}

std::vector<std::string> PhoneBook::regionNamesForCountryCode(std::string_view code) {
  std::vector<std::string> names;
  auto table = regionTable();
  if (!table) {
    return names;
  }
  auto it = table->byCountry.find(code);
  if (it == table->byCountry.end()) {
    return names;
  }
  for (size_t i : it->second) {
    names.push_back(table->list[i][2]);
  }
  std::sort(names.begin(), names.end());
  // Several rows of one country may share a name. After sorting, unique removes the repeats.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::vector<std::string> PhoneBook::regionNamesForCountryName(std::string_view name) {
  // The name resolves through countryCodeForName, so it uses the last country row bearing that
  // name.
  auto code = countryCodeForName(name);
  return code ? regionNamesForCountryCode(*code) : std::vector<std::string>();
}

std::shared_ptr<const SSID> PhoneBook::getSSID(std::string_view popID) {
  auto table = ssidTable();
  // The result is null both while the table is unbuilt and for an ID without a name.
  return table ? table->find(popID) : nullptr;
}

}  // namespace zavro
