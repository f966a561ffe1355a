// CSVFile: the line splitter, the field scanner and the integer reader.
#include "common/CSVFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/SystemPages.h"
#include "runtime/SideThread.h"

namespace zavro {

DataBlock::DataBlock() = default;
DataBlock::~DataBlock() = default;

std::shared_ptr<const DataBlock> DataBlock::fromBytes(std::string_view bytes) {
  auto block = std::make_shared<DataBlock>();
  block->mSize = bytes.size();
  block->mData.reset(new char[bytes.size() + 1]);
  if (!bytes.empty()) {
    std::memcpy(block->mData.get(), bytes.data(), bytes.size());
  }
  block->mData[bytes.size()] = '\0';
  block->mBytes = block->mData.get();
  return block;
}

std::shared_ptr<const DataBlock> DataBlock::fromFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a named pipe there is refused, not waited on
  if (fd < 0) {
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  auto block = std::make_shared<DataBlock>();
  auto capacity = static_cast<size_t>(st.st_size);
  if (capacity >= kMapFrom) {
    // The bytes as the file has them when it is opened; what is appended later is not seen.
    if ((block->mMapped = MappedFile::map(fd, capacity))) {
      ::close(fd);
      block->mBytes = block->mMapped->data();
      block->mSize = block->mMapped->size();
      return block;
    }
  }
  // No zero-fill: every byte is overwritten by read().
  block->mData.reset(new char[capacity + 1]);
  size_t done = 0;
  for (;;) {
    if (done == capacity) {
      // The file grew while we read it: take the rest too.
      char probe[65536];
      ssize_t n = ::read(fd, probe, sizeof probe);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) {
          continue;
        }
        break;
      }
      std::unique_ptr<char[]> bigger(new char[capacity + static_cast<size_t>(n) + 65536 + 1]);
      std::memcpy(bigger.get(), block->mData.get(), done);
      std::memcpy(bigger.get() + done, probe, static_cast<size_t>(n));
      block->mData = std::move(bigger);
      done += static_cast<size_t>(n);
      capacity = done + 65536;
      continue;
    }
    ssize_t n = ::read(fd, block->mData.get() + done, capacity - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      ::close(fd);
      return nullptr;
    }
    if (n == 0) {
      break;
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  block->mSize = done;
  block->mData[done] = '\0';
  block->mBytes = block->mData.get();
  return block;
}

CSVFile::CSVFile() : mContents(std::make_shared<BlockList>()) {}

CSVFile::CSVFile(const CSVFile& other) = default;

std::shared_ptr<CSVFile> CSVFile::fileWithPath(const std::string& path) {
  auto file = std::make_shared<CSVFile>();
  file->loadWithPath(path);
  return file;
}

std::shared_ptr<CSVFile> CSVFile::fileWithURL(const std::string& url) {
  auto file = std::make_shared<CSVFile>();
  file->loadWithURL(url);
  return file;
}

std::shared_ptr<CSVFile> CSVFile::fileWithData(std::string_view bytes) {
  auto file = std::make_shared<CSVFile>();
  file->loadWithData(bytes);
  return file;
}

void CSVFile::loadWithPath(const std::string& path) {
  loadWithBlock(DataBlock::fromFile(path));
}

void CSVFile::loadWithURL(const std::string& url) {
  static constexpr std::string_view kFileScheme = "file://";
  if (url.compare(0, kFileScheme.size(), kFileScheme) == 0) {
    loadWithPath(url.substr(kFileScheme.size()));
  } else if (url.find("://") == std::string::npos) {
    loadWithPath(url);
  }
  // Other schemes are not read here: nothing is loaded, as for any unreadable resource.
}

void CSVFile::loadWithData(std::string_view bytes) {
  if (bytes.empty()) {
    return;
  }
  loadWithBlock(DataBlock::fromBytes(bytes));
}

namespace {

// The "#VER" number: leading white space, optional sign, decimal digits to the first other byte.
uint32_t versionNumber(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f')) {
    ++p;
  }
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  uint64_t value = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(*p - '0'), UINT64_MAX / 20);
    ++p;
  }
  auto v = static_cast<uint32_t>(value);
  return negative ? static_cast<uint32_t>(0U - v) : v;
}

}  // namespace

namespace {

// The first LF or CR at or after p, or end. One pass over the bytes whatever terminators the file
// uses (CR-only files included), sixteen bytes at a time, never reading at or past end: a mapped
// file may end exactly where its mapping does.
inline const char* findLineEnd(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  while (end - p >= 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const auto ma =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(a, lf), _mm_cmpeq_epi8(a, cr))));
    const auto mb =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(b, lf), _mm_cmpeq_epi8(b, cr))));
    if (const uint32_t m = ma | (mb << 16)) {
      return p + __builtin_ctz(m);
    }
    p += 32;
  }
#endif
  while (p < end && *p != '\n' && *p != '\r') {
    ++p;
  }
  return p;
}

// Calls visit(lineStart, lineEnd) for every line of [p, end), comments included; returns the
// number of lines.
template <typename Visit>
size_t splitLines(const char* p, const char* const end, Visit visit) {
  size_t lines = 0;
  while (p < end) {
    const char* lineStart = p;
    const char* lineEnd = findLineEnd(p, end);
    const char* next = lineEnd;
    if (next < end) {
      char t = *next++;
      if (next < end && (*next == '\r' || *next == '\n') && *next != t) {
        ++next;  // CR LF or LF CR: one terminator
      }
    }
    visit(lineStart, lineEnd);
    ++lines;
    p = next;
  }
  return lines;
}

// Lines a block will give, from its first 256 KiB (all of a smaller block) and a little more:
// counting every line first would read the whole file once more, and guessing low would move the
// whole line list (the biggest structure of a loaded phonebook) to a twice bigger one.
size_t estimateLines(const DataBlock& block) {
  constexpr size_t kSample = size_t{256} << 10;
  if (block.size() <= kSample) {
    return splitLines(block.data(), block.data() + block.size(), [](const char*, const char*) {});
  }
  const size_t sampled = splitLines(block.data(), block.data() + kSample, [](const char*, const char*) {});
  return static_cast<size_t>(static_cast<double>(sampled) * static_cast<double>(block.size()) / kSample * 1.02) + 16;
}

// Room for `lines` entries. A phonebook's list is tens of megabytes, and an index visits its entries
// in an order unrelated to where they lie: large pages keep those visits from missing the
// address-translation cache (only a hint).
void reserveLines(std::vector<LineEntry>& list, size_t lines) {
  if (list.capacity() >= lines) {
    return;
  }
  list.reserve(lines);
  // Not the last few percent: room reserved for an estimate that was a little high is never
  // written, and a large page there would be made (and count as memory) all the same.
  const size_t bytes = list.capacity() / 100 * 96 * sizeof(LineEntry);
  const auto start = reinterpret_cast<uintptr_t>(list.data());
  const uintptr_t aligned = (start + 0x1FFFFF) & ~static_cast<uintptr_t>(0x1FFFFF);
  if (bytes >= (size_t{8} << 20) && start + bytes > aligned) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the address is the mapping's, rounded to a huge page
    ::madvise(reinterpret_cast<void*>(aligned), (start + bytes - aligned) & ~static_cast<uintptr_t>(0x1FFFFF),
              MADV_HUGEPAGE);
  }
}

}  // namespace

void CSVFile::loadWithBlocks(const std::vector<std::shared_ptr<const DataBlock>>& blocks) {
  size_t lines = mLines.size();
  for (const auto& block : blocks) {
    lines += block ? estimateLines(*block) : 0;
  }
  reserveLines(mLines, lines);
  for (const auto& block : blocks) {
    loadWithBlock(block);
  }
}

namespace {

// Blocks from this size on are split into lines on two threads.
constexpr size_t kSplitInTwoFrom = size_t{1} << 20;

// Where a block's second half of lines may start: just past a line terminator that a plain byte
// follows. Whatever the terminators before it, reading from the start of the block ends a line
// there, so both halves give the lines one pass would. `end` when there is no such place.
const char* secondHalfStart(const char* mid, const char* end) {
  for (const char* p = mid; p + 1 < end; ++p) {
    if ((*p == '\n' || *p == '\r') && p[1] != '\n' && p[1] != '\r') {
      return p + 1;
    }
  }
  return end;
}

}  // namespace

void CSVFile::loadWithBlock(std::shared_ptr<const DataBlock> block) {
  if (!block || block->size() == 0) {
    return;  // no block number is used up
  }
  const int blockNumber = static_cast<int>(mContents->size());
  mContents->push_back(block);

  const char* const base = block->data();
  const char* const end = base + block->size();
  reserveLines(mLines, mLines.size() + estimateLines(*block));
  // The lines of [from, to) into `lines`, and the first non-zero "#VER" number met into `version`.
  auto split = [base, blockNumber](const char* from, const char* to, auto& lines, uint32_t& version) {
    splitLines(from, to, [&](const char* lineStart, const char* lineEnd) {
      const auto length = static_cast<int>(lineEnd - lineStart);
      if (length > 0 && *lineStart == '#') {
        if (length >= 4 && std::memcmp(lineStart, "#VER", 4) == 0 && version == 0) {
          version = versionNumber(lineStart + 4, lineEnd);
        }
        return;
      }
      if (lines.size() == lines.capacity()) {
        if constexpr (std::is_same_v<std::decay_t<decltype(lines)>, std::vector<LineEntry>>) {
          reserveLines(lines, lines.size() + lines.size() / 8 + 16);  // the estimate was low: a little more
        } else {
          lines.reserve(lines.size() + lines.size() / 8 + 16);
        }
      }
      lines.push_back(LineEntry::withStart(static_cast<int>(lineStart - base), length, blockNumber, lineStart));
    });
  };
  const char* const second = block->size() >= kSplitInTwoFrom ? secondHalfStart(base + block->size() / 2, end) : end;
  if (second == end) {
    split(base, end, mLines, mVersion);
    return;
  }
  // A second thread splits the second half into lines of its own, appended once both are done (its
  // list in memory given back at once, so that the load's peak does not grow). The reads of a
  // mapped block are safe on any thread (see MappedFile).
  std::vector<LineEntry, SystemPagesAllocator<LineEntry>> secondLines;
  uint32_t secondVersion = 0;
  SideThread helper([&] {
    secondLines.reserve(estimateLines(*block) / 2 + 16);
    split(second, end, secondLines, secondVersion);
  });
  split(base, second, mLines, mVersion);
  helper.finish();
  if (mVersion == 0) {
    mVersion = secondVersion;
  }
  if (mLines.capacity() < mLines.size() + secondLines.size()) {
    reserveLines(mLines, mLines.size() + secondLines.size());
  }
  mLines.insert(mLines.end(), secondLines.begin(), secondLines.end());
}

const LineEntry& CSVFile::getLine(int i) const {
  assert(i >= 0 && i < count());
  return mLines[static_cast<size_t>(i)];
}

const char* CSVFile::getLineBuffer(int i, int& length) const {
  if (i < 0 || i >= count()) {
    length = 0;
    return nullptr;
  }
  const LineEntry& e = mLines[static_cast<size_t>(i)];
  length = e.length();
  return e.ptr();
}

std::optional<std::string> CSVFile::getLineAsString(int i) const {
  if (i < 0 || i >= count()) {
    return std::nullopt;
  }
  return std::string(mLines[static_cast<size_t>(i)].bytes());
}

void CSVFile::removeLine(int i) {
  assert(i >= 0 && i < count());
  mLines.erase(mLines.begin() + i);
}

void CSVFile::sortUsingFunction(CompareFunction compare, void* context) {
  std::stable_sort(mLines.begin(), mLines.end(),
                   [&](const LineEntry& a, const LineEntry& b) { return compare(a, b, context) < 0; });
}

namespace {

inline bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// Scans the fields of a line in order, calling visit(index, start, length) for each; stops when
// visit returns false. Returns the number of fields visited.
template <typename Visit>
int scanFields(const char* p, const char* end, Visit visit) {
  while (p < end && isBlank(*p)) {
    ++p;
  }
  if (p == end) {
    return 0;
  }
  int n = 0;
  for (;;) {
    while (p < end && isBlank(*p)) {
      ++p;
    }
    const char* valueStart;
    const char* valueEnd;
    if (p < end && *p == '"') {
      valueStart = p + 1;
      const void* q = std::memchr(valueStart, '"', static_cast<size_t>(end - valueStart));
      valueEnd = q ? static_cast<const char*>(q) : end;
    } else {
      valueStart = p;
      const void* c = std::memchr(valueStart, ',', static_cast<size_t>(end - valueStart));
      valueEnd = c ? static_cast<const char*>(c) : end;
    }
    bool more = visit(n, valueStart, static_cast<int>(valueEnd - valueStart));
    ++n;
    if (!more) {
      return n;
    }
    // Skip to the next comma (for a quoted value: past the closing quote and any stray text).
    const void* c = std::memchr(valueEnd, ',', static_cast<size_t>(end - valueEnd));
    if (c == nullptr) {
      return n;
    }
    p = static_cast<const char*>(c) + 1;
  }
}

}  // namespace

FieldRef CSVFile::field(int n, const LineEntry& entry) {
  FieldRef out;
  if (n < 0 || entry.ptr() == nullptr) {
    return out;
  }
  scanFields(entry.ptr(), entry.ptr() + entry.length(), [&](int i, const char* start, int length) {
    if (i == n) {
      out.data = start;
      out.length = length;
      return false;
    }
    return true;
  });
  return out;
}

const char* CSVFile::getFieldBytes(int n, const LineEntry& entry, int& length) const {
  FieldRef f = field(n, entry);
  length = f.length;
  return f.data;
}

std::string CSVFile::getFieldAsString(int n, const LineEntry& entry) const {
  return std::string(field(n, entry).view());
}

long CSVFile::getFieldAsInt(int n, const LineEntry& entry) const {
  return parseIntegerBase0(field(n, entry).view());
}

std::vector<std::string> CSVFile::getArrayForLineEntry(const LineEntry& entry) const {
  std::vector<std::string> out;
  if (entry.ptr() == nullptr) {
    return out;
  }
  scanFields(entry.ptr(), entry.ptr() + entry.length(), [&](int, const char* start, int length) {
    out.emplace_back(start, static_cast<size_t>(length));
    return true;
  });
  return out;
}

std::vector<std::vector<std::string>> CSVFile::getArray() const {
  std::vector<std::vector<std::string>> out;
  out.reserve(mLines.size());
  for (const auto& entry : mLines) {
    out.push_back(getArrayForLineEntry(entry));
  }
  return out;
}

std::map<std::string, std::vector<std::string>> CSVFile::getDictionaryWithKey(int n) const {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& entry : mLines) {
    auto fields = getArrayForLineEntry(entry);
    std::string key = n >= 0 && static_cast<size_t>(n) < fields.size() ? fields[static_cast<size_t>(n)] : std::string();
    out[key] = std::move(fields);
  }
  return out;
}

int CSVFile::getFieldInfoForLineEntry(const LineEntry& entry, const char** fieldStarts, int* fieldLengths,
                                      int maxFields) const {
  int found = 0;
  if (maxFields > 0 && entry.ptr() != nullptr) {
    scanFields(entry.ptr(), entry.ptr() + entry.length(), [&](int i, const char* start, int length) {
      fieldStarts[i] = start;
      fieldLengths[i] = length;
      found = i + 1;
      return found < maxFields;
    });
  }
  for (int i = found; i < maxFields; ++i) {
    fieldStarts[i] = nullptr;
    fieldLengths[i] = 0;
  }
  return found;
}

long parseIntegerBase0(std::string_view bytes) {
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')) {
    ++p;
  }
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  int base = 10;
  if (p < end && *p == '0') {
    if (end - p >= 3 && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2]))) {
      base = 16;
      p += 2;
    } else {
      base = 8;
    }
  }
  auto digit = [base](char c) -> int {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return -1;
    }
    return d < base ? d : -1;
  };
  unsigned long value = 0;
  bool overflow = false;
  const unsigned long limit =
      negative ? static_cast<unsigned long>(LONG_MAX) + 1UL : static_cast<unsigned long>(LONG_MAX);
  for (; p < end; ++p) {
    int d = digit(*p);
    if (d < 0) {
      break;
    }
    if (!overflow) {
      if (value > (limit - static_cast<unsigned long>(d)) / static_cast<unsigned long>(base)) {
        overflow = true;
      } else {
        value = value * static_cast<unsigned long>(base) + static_cast<unsigned long>(d);
      }
    }
  }
  if (overflow) {
    return negative ? LONG_MIN : LONG_MAX;
  }
  if (negative) {
    return value == static_cast<unsigned long>(LONG_MAX) + 1UL ? LONG_MIN : -static_cast<long>(value);
  }
  return static_cast<long>(value);
}

}  // namespace zavro
