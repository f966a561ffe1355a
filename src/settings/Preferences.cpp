// Preferences: sections, values with defaults, conversions, and loading and writing the domain.
#include "settings/Preferences.h"

#include <charconv>

#include "common/IniFile.h"
#include "common/StringCase.h"

namespace zavro {

// Delegates to the domain-taking constructor with PersistentDomain::standardDomain(), so sections
// already stored there are loaded at once.
Preferences::Preferences() : Preferences(PersistentDomain::standardDomain()) {}

// A null domain is accepted: loadSections then does nothing, synchronize returns false, and the
// in-memory sections and defaults still work.
Preferences::Preferences(std::shared_ptr<PersistentDomain> domain) : mDomain(std::move(domain)) {
  loadSections();
}

Preferences::~Preferences() = default;

// Rebuilds mSectionalPreferences from the domain. Only top-level entries that are dictionaries and
// whose kSectionMarker value reads as true count as sections; any other entry in the domain is
// skipped.
void Preferences::loadSections() {
  if (!mDomain) {
    return;
  }
  for (auto& [name, value] : mDomain->persistentDomain()) {
    const Dictionary* map = value.dictionary();
    if (map == nullptr) {
      continue;
    }
    // The marker is what synchronize writes into every section, so it tells section dictionaries
    // apart from plain dictionary values kept in the same domain. A missing marker, or one such as
    // "NO", leaves the entry out.
    auto marker = map->find(kSectionMarker);
    if (marker == map->end() || !boolFromObject(marker->second)) {
      continue;
    }
    // Each section is copied into its own Dictionary, so later edits change only memory until
    // synchronize writes them back.
    setDictionary(std::make_shared<Dictionary>(*map), name);
  }
}

// Stamps each in-memory section with the marker and stores it under its section name, then asks
// the domain to persist. The result is the domain's synchronize result, or false without a domain.
// It only writes sections that are still present.
bool Preferences::synchronize() {
  std::lock_guard lock(mMutex);
  if (!mDomain) {
    return false;
  }
  // The marker goes into the live section itself, so it also appears to readers of that section
  // after this call.
  for (auto& [name, map] : mSectionalPreferences) {
    (*map)[kSectionMarker] = PropertyList("YES");
    mDomain->setObject(name, PropertyList(*map));
  }
  return mDomain->synchronize();
}

// ---- Sections ----

Preferences::SectionMap Preferences::dictionaryForSection(const std::string& section) const {
  // Returns the shared section, not a copy: writes through it change the preferences directly, and
  // nullptr means the section does not exist yet.
  std::lock_guard lock(mMutex);
  auto it = mSectionalPreferences.find(section);
  return it == mSectionalPreferences.end() ? nullptr : it->second;
}

// Passing a null map removes the section; otherwise any existing section of that name is replaced.
void Preferences::setDictionary(SectionMap map, const std::string& section) {
  std::lock_guard lock(mMutex);
  if (!map) {
    mSectionalPreferences.erase(section);
    return;
  }
  mSectionalPreferences[section] = std::move(map);
}

// Always makes an empty section, replacing one that already exists, and returns the same pointer
// that was stored.
Preferences::SectionMap Preferences::newSection(const std::string& section) {
  auto map = std::make_shared<Dictionary>();
  setDictionary(map, section);
  return map;
}

// Removes only the user section; defaults registered for it stay and are still returned by
// objectForKey.
void Preferences::removeSection(const std::string& section) {
  std::lock_guard lock(mMutex);
  mSectionalPreferences.erase(section);
}

// ---- Values ----

std::optional<PropertyList> Preferences::objectForKey(const std::string& key, const std::string& section) const {
  // The nested calls lock mMutex again on the same thread.
  std::lock_guard lock(mMutex);
  // A value in the user section wins; only when the section or key is missing is the defaults
  // table for the same section consulted. For example, with default "Timeout" 30 and no user
  // value, integerForKey gives 30; after setInteger(45, ...) it gives 45.
  if (auto user = objectForKey(key, dictionaryForSection(section).get())) {
    return user;
  }
  return objectForKey(key, defaultDictionaryForSection(section).get());
}

// Returns false without any change when the section or key is not storable text or the object is
// nullopt. A missing section is created first, so a failed key check on the dictionary overload
// can still leave an empty new section behind.
bool Preferences::setObject(const std::optional<PropertyList>& object, const std::string& key,
                            const std::string& section) {
  if (!PropertyList::isStorableText(section) || !PropertyList::isStorableText(key)) {
    return false;
  }
  std::lock_guard lock(mMutex);
  SectionMap map = dictionaryForSection(section);
  if (!map) {
    map = newSection(section);
  }
  return setObject(object, key, map.get());
}

// Does nothing when the section is missing; defaults are untouched, so the key may still read back
// its default.
void Preferences::removeObjectForKey(const std::string& key, const std::string& section) {
  std::lock_guard lock(mMutex);
  removeObjectForKey(key, dictionaryForSection(section).get());
}

std::optional<std::string> Preferences::stringForKey(const std::string& key, const std::string& section) const {
  return stringFromObject(objectForKey(key, section));
}
std::optional<Preferences::Array> Preferences::arrayForKey(const std::string& key, const std::string& section) const {
  return arrayFromObject(objectForKey(key, section));
}
std::optional<Preferences::Dictionary> Preferences::dictionaryForKey(const std::string& key,
                                                                     const std::string& section) const {
  return dictionaryFromObject(objectForKey(key, section));
}
std::optional<std::string> Preferences::dataForKey(const std::string& key, const std::string& section) const {
  return dataFromObject(objectForKey(key, section));
}
std::optional<Preferences::Array> Preferences::stringArrayForKey(const std::string& key,
                                                                 const std::string& section) const {
  return stringArrayFromObject(objectForKey(key, section));
}
// A missing key, or a value that is not a string, gives 0, the same as a stored "0".
int32_t Preferences::integerForKey(const std::string& key, const std::string& section) const {
  return integerFromObject(objectForKey(key, section));
}
float Preferences::floatForKey(const std::string& key, const std::string& section) const {
  return floatFromObject(objectForKey(key, section));
}
// Missing values read as false.
bool Preferences::boolForKey(const std::string& key, const std::string& section) const {
  return boolFromObject(objectForKey(key, section));
}
void Preferences::setInteger(int32_t value, const std::string& key, const std::string& section) {
  setObject(objectFromInteger(value), key, section);
}
void Preferences::setFloat(float value, const std::string& key, const std::string& section) {
  setObject(objectFromFloat(value), key, section);
}
void Preferences::setBool(bool value, const std::string& key, const std::string& section) {
  setObject(objectFromBool(value), key, section);
}

// ---- Dictionaries ----

std::optional<PropertyList> Preferences::objectForKey(const std::string& key, const Dictionary* dictionary) const {
  // Looks up one dictionary only, with no fallback to defaults; a null dictionary gives nullopt.
  if (dictionary == nullptr) {
    return std::nullopt;
  }
  std::lock_guard lock(mMutex);
  auto it = dictionary->find(key);
  if (it == dictionary->end()) {
    return std::nullopt;
  }
  return it->second;
}

// A nullopt object does not erase the key; it returns false and leaves any old value. Use
// removeObjectForKey to delete.
bool Preferences::setObject(const std::optional<PropertyList>& object, const std::string& key, Dictionary* dictionary) {
  if (dictionary == nullptr || !object || !PropertyList::isStorableText(key)) {
    return false;
  }
  std::lock_guard lock(mMutex);
  (*dictionary)[key] = *object;
  return true;
}

void Preferences::removeObjectForKey(const std::string& key, Dictionary* dictionary) {
  if (dictionary == nullptr) {
    return;
  }
  std::lock_guard lock(mMutex);
  dictionary->erase(key);
}

std::optional<std::string> Preferences::stringForKey(const std::string& key, const Dictionary* dictionary) const {
  return stringFromObject(objectForKey(key, dictionary));
}
std::optional<Preferences::Array> Preferences::arrayForKey(const std::string& key, const Dictionary* dictionary) const {
  return arrayFromObject(objectForKey(key, dictionary));
}
std::optional<Preferences::Dictionary> Preferences::dictionaryForKey(const std::string& key,
                                                                     const Dictionary* dictionary) const {
  return dictionaryFromObject(objectForKey(key, dictionary));
}
std::optional<std::string> Preferences::dataForKey(const std::string& key, const Dictionary* dictionary) const {
  return dataFromObject(objectForKey(key, dictionary));
}
std::optional<Preferences::Array> Preferences::stringArrayForKey(const std::string& key,
                                                                 const Dictionary* dictionary) const {
  return stringArrayFromObject(objectForKey(key, dictionary));
}
int32_t Preferences::integerForKey(const std::string& key, const Dictionary* dictionary) const {
  return integerFromObject(objectForKey(key, dictionary));
}
float Preferences::floatForKey(const std::string& key, const Dictionary* dictionary) const {
  return floatFromObject(objectForKey(key, dictionary));
}
bool Preferences::boolForKey(const std::string& key, const Dictionary* dictionary) const {
  return boolFromObject(objectForKey(key, dictionary));
}
void Preferences::setInteger(int32_t value, const std::string& key, Dictionary* dictionary) {
  setObject(objectFromInteger(value), key, dictionary);
}
void Preferences::setFloat(float value, const std::string& key, Dictionary* dictionary) {
  setObject(objectFromFloat(value), key, dictionary);
}
void Preferences::setBool(bool value, const std::string& key, Dictionary* dictionary) {
  setObject(objectFromBool(value), key, dictionary);
}

// ---- Arrays ----

uint32_t Preferences::objectsInArray(const Array* array) const {
  if (array == nullptr) {
    return 0;
  }
  std::lock_guard lock(mMutex);
  return static_cast<uint32_t>(array->size());
}

// Out-of-range indexes give nullopt, so the typed AtIndex readers then return their empty or zero
// result.
std::optional<PropertyList> Preferences::objectAtIndex(uint32_t index, const Array* array) const {
  if (array == nullptr) {
    return std::nullopt;
  }
  std::lock_guard lock(mMutex);
  if (index >= array->size()) {
    return std::nullopt;
  }
  return (*array)[index];
}

// Only replaces an existing element: an index at or past the end is ignored silently, so the array
// never grows here; addObject appends instead.
void Preferences::setObject(const std::optional<PropertyList>& object, uint32_t index, Array* array) {
  if (array == nullptr || !object) {
    return;
  }
  std::lock_guard lock(mMutex);
  if (index < array->size()) {
    (*array)[index] = *object;
  }
}

void Preferences::addObject(const std::optional<PropertyList>& object, Array* array) {
  if (array == nullptr || !object) {
    return;
  }
  std::lock_guard lock(mMutex);
  array->push_back(*object);
}

// Later elements shift down by one; an out-of-range index is a no-op.
void Preferences::removeObjectAtIndex(uint32_t index, Array* array) {
  if (array == nullptr) {
    return;
  }
  std::lock_guard lock(mMutex);
  if (index < array->size()) {
    array->erase(array->begin() + index);
  }
}

std::optional<std::string> Preferences::stringAtIndex(uint32_t index, const Array* array) const {
  return stringFromObject(objectAtIndex(index, array));
}
std::optional<Preferences::Array> Preferences::arrayAtIndex(uint32_t index, const Array* array) const {
  return arrayFromObject(objectAtIndex(index, array));
}
std::optional<Preferences::Dictionary> Preferences::dictionaryAtIndex(uint32_t index, const Array* array) const {
  return dictionaryFromObject(objectAtIndex(index, array));
}
std::optional<std::string> Preferences::dataAtIndex(uint32_t index, const Array* array) const {
  return dataFromObject(objectAtIndex(index, array));
}
std::optional<Preferences::Array> Preferences::stringArrayAtIndex(uint32_t index, const Array* array) const {
  return stringArrayFromObject(objectAtIndex(index, array));
}
int32_t Preferences::integerAtIndex(uint32_t index, const Array* array) const {
  return integerFromObject(objectAtIndex(index, array));
}
float Preferences::floatAtIndex(uint32_t index, const Array* array) const {
  return floatFromObject(objectAtIndex(index, array));
}
bool Preferences::boolAtIndex(uint32_t index, const Array* array) const {
  return boolFromObject(objectAtIndex(index, array));
}
void Preferences::setInteger(int32_t value, uint32_t index, Array* array) {
  setObject(objectFromInteger(value), index, array);
}
void Preferences::setFloat(float value, uint32_t index, Array* array) {
  setObject(objectFromFloat(value), index, array);
}
void Preferences::setBool(bool value, uint32_t index, Array* array) {
  setObject(objectFromBool(value), index, array);
}

// ---- Defaults ----

Preferences::SectionMap Preferences::defaultDictionaryForSection(const std::string& section) const {
  // Defaults live in a separate table and are never written by synchronize.
  std::lock_guard lock(mMutex);
  auto it = mDefaultPreferences.find(section);
  return it == mDefaultPreferences.end() ? nullptr : it->second;
}

// The defaults section is created on first use; operator[] inserts a null pointer that is then
// filled. Registering the same key again overwrites the earlier default.
void Preferences::setDefaultObject(const std::optional<PropertyList>& object, const std::string& key,
                                   const std::string& section) {
  std::lock_guard lock(mMutex);
  SectionMap& map = mDefaultPreferences[section];
  if (!map) {
    map = std::make_shared<Dictionary>();
  }
  setObject(object, key, map.get());
}

void Preferences::setDefaultInteger(int32_t value, const std::string& key, const std::string& section) {
  setDefaultObject(objectFromInteger(value), key, section);
}
void Preferences::setDefaultFloat(float value, const std::string& key, const std::string& section) {
  setDefaultObject(objectFromFloat(value), key, section);
}
void Preferences::setDefaultBool(bool value, const std::string& key, const std::string& section) {
  setDefaultObject(objectFromBool(value), key, section);
}

// ---- Conversions ----

std::optional<std::string> Preferences::stringFromObject(const std::optional<PropertyList>& object) {
  // Only string values convert; arrays, dictionaries and data give nullopt rather than a text
  // form.
  if (object && object->string() != nullptr) {
    return *object->string();
  }
  return std::nullopt;
}

std::optional<Preferences::Array> Preferences::arrayFromObject(const std::optional<PropertyList>& object) {
  if (object && object->array() != nullptr) {
    return *object->array();
  }
  return std::nullopt;
}

std::optional<Preferences::Dictionary> Preferences::dictionaryFromObject(const std::optional<PropertyList>& object) {
  if (object && object->dictionary() != nullptr) {
    return *object->dictionary();
  }
  return std::nullopt;
}

// Returns the raw bytes of a data value; strings are not accepted as data.
std::optional<std::string> Preferences::dataFromObject(const std::optional<PropertyList>& object) {
  if (object && object->dataBytes() != nullptr) {
    return *object->dataBytes();
  }
  return std::nullopt;
}

// Returns the array as stored; its elements are not checked to be strings.
std::optional<Preferences::Array> Preferences::stringArrayFromObject(const std::optional<PropertyList>& object) {
  return arrayFromObject(object);
}

// Numbers are stored as text, so every numeric read parses the string with IniFile::intValue.
int32_t Preferences::integerFromObject(const std::optional<PropertyList>& object) {
  auto text = stringFromObject(object);
  return text ? IniFile::intValue(*text) : 0;
}

float Preferences::floatFromObject(const std::optional<PropertyList>& object) {
  auto text = stringFromObject(object);
  return text ? static_cast<float>(IniFile::doubleValue(*text)) : 0.0F;
}

// True for "YES" in any case ("yes", "Yes") or for any text whose IniFile::intValue is nonzero,
// such as "1"; missing or non-string values give false.
bool Preferences::boolFromObject(const std::optional<PropertyList>& object) {
  auto text = stringFromObject(object);
  if (!text) {
    return false;
  }
  return strings::equalsIgnoringCase(*text, "YES") || IniFile::intValue(*text) != 0;
}

// Stored in decimal text, e.g. -5 becomes "-5", which integerFromObject parses back.
PropertyList Preferences::objectFromInteger(int32_t value) {
  return PropertyList(std::to_string(value));
}

PropertyList Preferences::objectFromFloat(float value) {
  return PropertyList(formatFixed6(static_cast<double>(value)));
}

// Written as "YES"/"NO" so that boolFromObject's case-insensitive "YES" test reads it back.
PropertyList Preferences::objectFromBool(bool value) {
  return PropertyList(value ? "YES" : "NO");
}

// Fixed notation with exactly six digits after the point; the buffer holds the longest fixed form
// of a double, about 309 integer digits plus the decimals.
std::string Preferences::formatFixed6(double value) {
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  // If to_chars reports an error the text falls back to zero rather than a partial buffer.
  if (result.ec != std::errc()) {
    return "0.000000";
  }
  return std::string(buffer, result.ptr);
}

}  // namespace zavro
