// The SQM store file: read and atomic write through the property-list layer.
#include "sqm/SqmStore.h"

#include "runtime/AtomicFile.h"
#include "runtime/PropertyList.h"
#include "runtime/SafeFiles.h"

namespace zavro {

bool readSqmStore(const std::string& path, std::map<std::string, std::string>& fields, std::string* error,
                  bool* missing) {
  std::string xml;
  if (!readRegularFile(path, xml, error, missing)) {
    return false;
  }
  auto plist = PropertyList::fromXML(xml);
  if (!plist || !plist->isDictionary()) {
    if (error) {
      *error = path + " is not a property list of the record";
    }
    return false;
  }
  fields.clear();
  for (const auto& [key, value] : *plist->dictionary()) {
    if (const std::string* text = value.string()) {
      fields[key] = *text;
    }
  }
  return true;
}

bool writeSqmStore(const std::string& path, const std::map<std::string, std::string>& fields, std::string* error) {
  PropertyList::Dictionary dict;
  for (const auto& [key, value] : fields) {
    dict.emplace(key, PropertyList(value));
  }
  auto xml = PropertyList(std::move(dict)).toXML();
  if (!xml) {
    if (error) {
      *error = "the record cannot be written as a property list";
    }
    return false;
  }
  return writeFileAtomically(path, *xml, 0600, error);
}

}  // namespace zavro
