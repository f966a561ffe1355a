// "SqmRecord.plist": the current record as an XML property list of string keys and string values.
#pragma once

#include <map>
#include <string>

namespace zavro {

// False when the file is missing (*missing set), is not a regular file (a folder, a named pipe, a
// symbolic link: never followed or waited on), or is not a dictionary property list; *error says which.
// Entries that are not strings are skipped.
bool readSqmStore(const std::string& path, std::map<std::string, std::string>& fields, std::string* error = nullptr,
                  bool* missing = nullptr);
// Written owner-only to a temporary file in the same folder, flushed and renamed over the old one, so a
// reader (or a crash) never sees half a record and a link standing there is replaced, not followed. False
// (with *error) when it could not be written.
bool writeSqmStore(const std::string& path, const std::map<std::string, std::string>& fields,
                   std::string* error = nullptr);

}  // namespace zavro
