// The SQM store file: read and atomic write through the property-list layer.
#include "sqm/SqmStore.h"

#include "runtime/AtomicFile.h"
#include "runtime/PropertyList.h"
#include "runtime/SafeFiles.h"

namespace zavro {

Result<std::map<std::string, std::string>> readSqmStore(const std::string& path) {
  auto xml = readRegularFile(path);
  if (!xml) {
    return xml.error();
  }
  auto plist = PropertyList::fromXML(*xml);
  // A parse failure and a top level that is not a dictionary (an array, say) both end here with
  // InvalidInput naming the path.
  if (!plist || !plist->isDictionary()) {
    return fail(ErrorKind::InvalidInput, path + " is not a property list of the record");
  }
  std::map<std::string, std::string> fields;
  for (const auto& [key, value] : *plist->dictionary()) {
    // Only string values are kept; a number or nested value under a key is dropped, so that key
    // reads as absent.
    if (const std::string* text = value.string()) {
      fields[key] = *text;
    }
  }
  return fields;
}

Result<void> writeSqmStore(const std::string& path, const std::map<std::string, std::string>& fields) {
  PropertyList::Dictionary dict;
  for (const auto& [key, value] : fields) {
    dict.emplace(key, PropertyList(value));
  }
  auto xml = PropertyList(std::move(dict)).toXML();
  if (!xml) {
    return fail(ErrorKind::InvalidInput, "the record cannot be written as a property list");
  }
  // Mode 0600 keeps the record owner-only; the atomic write's own error is returned unchanged.
  return writeFileAtomically(path, *xml, 0600);
}

}  // namespace zavro
