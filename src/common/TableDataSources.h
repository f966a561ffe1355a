// Records kept in the preferences as maps, and a list of them served to a table with rows moved by dragging.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/PropertyList.h"

namespace zavro {

// A map-backed record; subclasses (user actions, calling cards) add named accessors for their keys.
class DictionaryDataSource {
 public:
  DictionaryDataSource() = default;
  explicit DictionaryDataSource(PropertyList::Dictionary dictionary) : mDictionary(std::move(dictionary)) {}
  virtual ~DictionaryDataSource() = default;

  // Null when the record has no such key.
  const PropertyList* objectForKey(const std::string& key) const;
  void setObject(PropertyList value, const std::string& key) { mDictionary[key] = std::move(value); }
  void removeObjectForKey(const std::string& key) { mDictionary.erase(key); }
  // A copy of the map, the form stored in the preferences.
  PropertyList::Dictionary dictionary() const { return mDictionary; }

 protected:
  PropertyList::Dictionary mDictionary;
};

// What a row drag carries: its types in order and the text of each.
struct DragPasteboard {
  std::vector<std::string> types;
  std::vector<std::string> texts;  // one per type
  std::optional<std::string> textForType(const std::string& type) const;
};

inline constexpr const char kTableRowDragType[] = "NSTableDataSourceRowNumber";

// A list of records shown one per row, one column per key.
class ArrayDataSource {
 public:
  using Record = std::shared_ptr<DictionaryDataSource>;
  using RecordFactory = Record (*)(PropertyList::Dictionary);

  ArrayDataSource() = default;
  virtual ~ArrayDataSource() = default;
  // One record per map, in order, each made by `factory` (a plain DictionaryDataSource when null).
  ArrayDataSource(const PropertyList::Array& maps, RecordFactory factory = nullptr);

  unsigned count() const { return static_cast<unsigned>(mArray.size()); }
  // Null outside [0, count()).
  Record objectAtIndex(unsigned index) const;
  void addObject(Record record) { mArray.push_back(std::move(record)); }
  // False (nothing done) when index > count().
  bool insertObject(Record record, unsigned index);
  bool removeObjectAtIndex(unsigned index);
  // The dictionary of every record, in order.
  PropertyList::Array array() const;

  // The table's side: one column per key.
  unsigned numberOfRows() const { return count(); }
  const PropertyList* objectValue(const std::string& columnIdentifier, unsigned row) const;
  void setObjectValue(PropertyList value, const std::string& columnIdentifier, unsigned row);

  // Starting a drag of `rows` (the first one is moved); empty rows start nothing.
  std::optional<DragPasteboard> writeRows(const std::vector<unsigned>& rows);
  // Whether the table has been made a drop target by a first drag.
  bool acceptsRowDrops() const { return mRegisteredForDrops; }
  // Moves the dragged record to `row` (0 .. count()); false when the drag is not a row drag of this kind or
  // its row numbers are out of range.
  bool acceptDrop(const DragPasteboard& pasteboard, unsigned row);

 protected:
  std::vector<Record> mArray;
  bool mRegisteredForDrops = false;
};

}  // namespace zavro
