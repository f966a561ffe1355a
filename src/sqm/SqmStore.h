// "SqmRecord.plist": the current record as an XML property list of string keys and string values.
#pragma once

#include <map>
#include <string>

#include "runtime/Result.h"

namespace zavro {

// The record's fields. An error when the file is missing (NotFound), is not a regular file (a folder, a
// named pipe, a symbolic link: never followed or waited on), or is not a dictionary property list; its
// message says which. Entries that are not strings are skipped.
Result<std::map<std::string, std::string>> readSqmStore(const std::string& path);
// Written owner-only to a temporary file in the same folder, flushed and renamed over the old one, so a
// reader (or a crash) never sees half a record and a link standing there is replaced, not followed. An
// error saying why when it could not be written.
Result<void> writeSqmStore(const std::string& path, const std::map<std::string, std::string>& fields);

}  // namespace zavro
