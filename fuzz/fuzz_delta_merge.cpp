// Fuzzes the phonebook delta merge: old phonebook and delta from the input (split at the first NUL byte),
// merged through a reader that hands out small, uneven chunks and over the bytes in memory; checks what
// the output must always hold.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "PhonebookMerge.h"
#include "common/CSVFile.h"

using zavro::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\0');
  if (split == std::string_view::npos) {
    split = size / 2;
  }
  const std::string_view base = input.substr(0, split);
  const std::string_view delta = input.substr(std::min(size, split + 1));
  const int version = static_cast<int>(size % 1000);

  // What the merge must keep and add, read the plain way: whole files through the CSV reader.
  zavro::CSVFile baseFile;
  baseFile.loadWithData(base);
  zavro::CSVFile deltaFile;
  deltaFile.loadWithData(delta);
  std::vector<std::string> added;
  std::set<std::string> deleted;
  for (const auto& entry : deltaFile.lines()) {
    std::string action = deltaFile.getFieldAsString(0, entry);
    action.erase(std::remove_if(action.begin(), action.end(), [](char c) { return c == ' ' || c == '\t'; }),
                 action.end());
    std::string_view bytes = entry.bytes();
    size_t comma = bytes.find(',');
    if (action.empty() || comma == std::string_view::npos) {
      continue;
    }
    if (action[0] == 'A' || action[0] == 'a') {
      added.emplace_back(bytes.substr(comma + 1));
    } else if ((action[0] == 'D' || action[0] == 'd') && comma + 1 < bytes.size()) {
      deleted.emplace(bytes.substr(comma + 1));
    }
  }

  size_t offset = 0;
  size_t step = 1;
  zavro::updater::MergeReader reader = [&](char* buffer, size_t capacity) -> ssize_t {
    size_t n = std::min({capacity, base.size() - offset, step});
    std::copy_n(base.data() + offset, n, buffer);
    offset += n;
    step = step * 3 % 257 + 1;  // uneven chunks, so lines and CR LF pairs straddle reads
    return static_cast<ssize_t>(n);
  };
  std::string output;
  zavro::updater::MergeWriter writer = [&](const std::string_view* pieces, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      output.append(pieces[i]);
    }
    return true;
  };
  std::vector<zavro::updater::MergeOrigin> origins;
  check(zavro::updater::mergePhonebookDelta(delta, reader, version, writer,
                                            [&](const zavro::updater::MergeOrigin& o) { origins.push_back(o); }));

  // The same merge over the old phonebook held in memory (as when it is mapped) writes the same bytes.
  std::string fromMemory;
  check(zavro::updater::mergePhonebookDelta(delta, base, version, [&](const std::string_view* pieces, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      fromMemory.append(pieces[i]);
    }
    return true;
  }));
  check(fromMemory == output);

  // And with the delta read in uneven chunks too (twice over, as the tool reads it from its file).
  const zavro::updater::DeltaSource deltaChunks = [delta]() -> zavro::updater::MergeReader {
    auto offset = std::make_shared<size_t>(0);
    auto step = std::make_shared<size_t>(7);
    return [delta, offset, step](char* buffer, size_t capacity) -> ssize_t {
      size_t n = std::min({capacity, delta.size() - *offset, *step});
      std::copy_n(delta.data() + *offset, n, buffer);
      *offset += n;
      *step = *step * 5 % 251 + 1;
      return static_cast<ssize_t>(n);
    };
  };
  std::string baseAgain;
  offset = 0;
  step = 1;
  check(zavro::updater::mergePhonebookDelta(deltaChunks, reader, version,
                                            [&](const std::string_view* pieces, size_t count) {
                                              for (size_t i = 0; i < count; ++i) {
                                                baseAgain.append(pieces[i]);
                                              }
                                              return true;
                                            }));
  check(baseAgain == output);

  const std::string header = "#VER " + std::to_string(version) + "\n";
  check(output.compare(0, header.size(), header) == 0);
  std::vector<std::string_view> lines;
  for (size_t p = header.size(); p < output.size();) {
    size_t end = output.find('\n', p);
    check(end != std::string::npos);  // every line ends with a line feed
    lines.push_back(std::string_view(output).substr(p, end - p));
    p = end + 1;
  }
  check(lines.size() == origins.size());

  size_t nextBase = 0;
  size_t nextAdded = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (origins[i].fromBase) {
      // Old lines come in their order, unchanged; the ones skipped are exactly the deleted keys.
      check(origins[i].index >= nextBase && origins[i].index < static_cast<size_t>(baseFile.count()));
      for (; nextBase < origins[i].index; ++nextBase) {
        check(deleted.count(baseFile.getFieldAsString(5, nextBase)) == 1);
      }
      check(lines[i] == baseFile.getLine(static_cast<int>(nextBase)).bytes());
      check(deleted.count(baseFile.getFieldAsString(5, nextBase)) == 0);
      ++nextBase;
    } else {
      // Added lines all come, in the delta's order.
      check(origins[i].index == nextAdded && nextAdded < added.size());
      check(lines[i] == added[nextAdded]);
      ++nextAdded;
    }
  }
  for (; nextBase < static_cast<size_t>(baseFile.count()); ++nextBase) {
    check(deleted.count(baseFile.getFieldAsString(5, nextBase)) == 1);
  }
  check(nextAdded == added.size());
  return 0;
}
