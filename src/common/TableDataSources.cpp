// Records kept in the preferences as maps, and a list of them served to a table with rows moved by dragging.
#include "common/TableDataSources.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace zavro {

// The pointer refers to the map's own node and stays valid until that key is removed or the record
// is destroyed.
const PropertyList* DictionaryDataSource::objectForKey(const std::string& key) const {
  auto it = mDictionary.find(key);
  return it == mDictionary.end() ? nullptr : &it->second;
}

// Types and texts are paired by index, and entries beyond the shorter list are ignored; the first
// matching type wins.
std::optional<std::string> DragPasteboard::textForType(const std::string& type) const {
  for (size_t i = 0; i < types.size() && i < texts.size(); ++i) {
    if (types[i] == type) {
      return texts[i];
    }
  }
  return std::nullopt;
}

ArrayDataSource::ArrayDataSource(const PropertyList::Array& maps, RecordFactory factory) {
  for (const PropertyList& item : maps) {
    PropertyList::Dictionary map;
    // An item that is not a dictionary becomes an empty record instead of being dropped, so row
    // numbers match the positions in `maps`.
    if (const auto* dict = item.dictionary()) {
      map = *dict;
    }
    mArray.push_back(factory ? factory(std::move(map)) : std::make_shared<DictionaryDataSource>(std::move(map)));
  }
}

ArrayDataSource::Record ArrayDataSource::objectAtIndex(unsigned index) const {
  return index < mArray.size() ? mArray[index] : nullptr;
}

bool ArrayDataSource::insertObject(Record record, unsigned index) {
  if (index > mArray.size()) {
    return false;
  }
  mArray.insert(mArray.begin() + index, std::move(record));
  return true;
}

bool ArrayDataSource::removeObjectAtIndex(unsigned index) {
  if (index >= mArray.size()) {
    return false;
  }
  mArray.erase(mArray.begin() + index);
  return true;
}

// The maps are copies, so later edits to the records do not change the returned array.
PropertyList::Array ArrayDataSource::array() const {
  PropertyList::Array out;
  out.reserve(mArray.size());
  for (const Record& record : mArray) {
    out.emplace_back(record->dictionary());
  }
  return out;
}

const PropertyList* ArrayDataSource::objectValue(const std::string& columnIdentifier, unsigned row) const {
  return row < mArray.size() ? mArray[row]->objectForKey(columnIdentifier) : nullptr;
}

void ArrayDataSource::setObjectValue(PropertyList value, const std::string& columnIdentifier, unsigned row) {
  if (row < mArray.size()) {
    mArray[row]->setObject(std::move(value), columnIdentifier);
  }
}

// Only the first row's index is carried, as decimal text, and the first drag also marks the table
// as accepting row drops.
std::optional<DragPasteboard> ArrayDataSource::writeRows(const std::vector<unsigned>& rows) {
  if (rows.empty()) {
    return std::nullopt;
  }
  mRegisteredForDrops = true;
  return DragPasteboard{{kTableRowDragType}, {std::to_string(rows.front())}};
}

bool ArrayDataSource::acceptDrop(const DragPasteboard& pasteboard, unsigned row) {
  if (pasteboard.types.empty() || pasteboard.types.front() != kTableRowDragType || pasteboard.texts.empty()) {
    return false;
  }
  const std::string& text = pasteboard.texts.front();
  errno = 0;
  char* end = nullptr;
  // strtol accepts leading whitespace and ignores trailing text ("3abc" reads 3); no digits or an
  // overflow is rejected below.
  const long source = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || errno == ERANGE || source < 0 || source >= static_cast<long>(mArray.size()) ||
      row > mArray.size()) {
    return false;
  }
  const auto from = static_cast<unsigned>(source);
  Record moved = mArray[from];
  // Insert first, then erase the original. For [A,B,C] with from 0 and row 2, the insert gives
  // [A,B,A,C] and the erase at 0 gives [B,A,C]. For from 2 and row 0, the insert gives [C,A,B,C]
  // and the erase at 3 gives [C,A,B].
  mArray.insert(mArray.begin() + row, moved);
  // The insertion shifted the original when it went in at or before it.
  mArray.erase(mArray.begin() + (from >= row ? from + 1 : from));
  return true;
}

}  // namespace zavro
