// Merging a phonebook delta into the installed phonebook in one streaming pass over the old phonebook.
//
// The delta's "A" lines are complete phonebook lines to add, its "D" lines keys (sixth field) to
// delete. The output is "#VER <version>", then the old phonebook's lines in their order without the
// deleted ones, each added line placed before the first old line that sorts after it. The merge relies
// on both inputs already being in phonebook order and never sorts. The old phonebook and the delta are
// read in chunks (or used where they are in memory) and never copied whole; only the deleted keys are held.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zavro::updater {

// The bytes of the old phonebook: fills `buffer` with up to `capacity` bytes, returns how many,
// 0 at the end, -1 on a read error.
using MergeReader = std::function<ssize_t(char* buffer, size_t capacity)>;
// Takes the next `count` pieces of output, in order; false stops the merge as failed. The pieces are
// valid only during the call.
using MergeWriter = std::function<bool(const std::string_view* pieces, size_t count)>;

// Where an output line came from (for checks): an old phonebook line by its position among the old
// phonebook's non-comment lines, or an added line by its position among the delta's added lines.
struct MergeOrigin {
  bool fromBase = false;
  size_t index = 0;
};
using MergeObserver = std::function<void(const MergeOrigin& origin)>;

// Merges; true on success. Lines of the old phonebook keep their bytes; every output line ends with
// one line feed. A missing old phonebook is an empty reader.
bool mergePhonebookDelta(std::string_view delta, const MergeReader& base, std::uint32_t version, const MergeWriter& out,
                         const MergeObserver& observer = {});
// The delta as a stream, read twice from its start (its deletes first, then its adds beside the old
// phonebook): each call gives a reader from the start. Neither input is held whole; the deleted keys are.
// A line longer than 8 MiB in either input fails the merge.
using DeltaSource = std::function<MergeReader()>;
bool mergePhonebookDelta(const DeltaSource& delta, const MergeReader& base, std::uint32_t version,
                         const MergeWriter& out, const MergeObserver& observer = {});
// The same over an old phonebook already in memory (a mapped file), without copying it.
bool mergePhonebookDelta(std::string_view delta, std::string_view base, std::uint32_t version, const MergeWriter& out,
                         const MergeObserver& observer = {});

}  // namespace zavro::updater
