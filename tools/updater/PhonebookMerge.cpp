// The phonebook merge: the delta's adds and deletes, the order of phonebook lines, and the chunked reader.
#include "PhonebookMerge.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace zavro::updater {

namespace {

constexpr int kOrderFields = 26;
constexpr int kKeyField = 5;
constexpr size_t kChunk = 1 << 20;
// A line read in chunks may be this long at most (phonebook lines are a few hundred bytes): a file
// without line ends is refused rather than held whole.
constexpr size_t kMaxLine = 8 << 20;

struct OrderKey {
  std::string_view f0, f1, f2;
  long f25 = 0;
  long f5 = 0;
  double f12 = 0;
};

// Decimal like atol: leading white space, a sign, digits up to the first other byte.
long decimalValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value > (std::numeric_limits<long>::max() - 9) / 10) {
      break;  // clamp rather than overflow
    }
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

double decimalNumber(std::string_view text) {
  char buffer[64];
  size_t n = std::min(text.size(), sizeof buffer - 1);
  if (n > 0) {  // a missing field has no bytes at all
    std::memcpy(buffer, text.data(), n);
  }
  buffer[n] = '\0';
  return std::strtod(buffer, nullptr);
}

inline bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// The CSV reader's field rules (blanks before a value skipped, a quoted value up to the next quote,
// anything after it up to the comma ignored), with byte loops instead of a library search per field:
// phonebook fields are a few bytes long and this runs for every line of a large phonebook.
class FieldScanner {
 public:
  // Scans the first `count` fields of `line`; missing ones are empty.
  void scan(std::string_view line, int count) {
    const char* p = line.data();
    const char* const end = p + line.size();
    int n = 0;
    while (p < end && isBlank(*p)) {
      ++p;
    }
    if (p < end) {
      while (n < count) {
        while (p < end && isBlank(*p)) {
          ++p;
        }
        const char* valueStart;
        const char* valueEnd;
        if (p < end && *p == '"') {
          valueStart = p + 1;
          valueEnd = valueStart;
          while (valueEnd < end && *valueEnd != '"') {
            ++valueEnd;
          }
        } else {
          valueStart = p;
          valueEnd = p;
          while (valueEnd < end && *valueEnd != ',') {
            ++valueEnd;
          }
        }
        mStarts[n] = valueStart;
        mLengths[n] = static_cast<int>(valueEnd - valueStart);
        ++n;
        const char* comma = valueEnd;
        while (comma < end && *comma != ',') {
          ++comma;
        }
        if (comma == end) {
          break;
        }
        p = comma + 1;
      }
    }
    for (; n < count; ++n) {
      mStarts[n] = nullptr;
      mLengths[n] = 0;
    }
  }
  std::string_view field(int n) const {
    return mStarts[n] ? std::string_view(mStarts[n], static_cast<size_t>(mLengths[n])) : std::string_view();
  }
  OrderKey key() const {
    OrderKey k;
    k.f0 = field(0);
    k.f1 = field(1);
    k.f2 = field(2);
    k.f25 = decimalValue(field(25));
    k.f5 = decimalValue(field(5));
    k.f12 = decimalNumber(field(12));
    return k;
  }

 private:
  const char* mStarts[kOrderFields] = {};
  int mLengths[kOrderFields] = {};
};

template <typename T>
int threeWay(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

int compareText(const OrderKey& a, std::string_view f0, std::string_view f1, std::string_view f2) {
  if (int c = a.f0.compare(f0)) {
    return c;
  }
  if (int c = a.f1.compare(f1)) {
    return c;
  }
  return a.f2.compare(f2);
}

int compareNumbers(const OrderKey& a, const OrderKey& b) {
  if (int c = threeWay(a.f25, b.f25)) {
    return c;
  }
  if (int c = threeWay(a.f5, b.f5)) {
    return c;
  }
  return threeWay(a.f12, b.f12);
}

// The deleted keys, looked up once per old line: open addressing over views into the delta, one
// allocation for the whole set.
class KeySet {
 public:
  explicit KeySet(const std::vector<std::string_view>& keys) {
    size_t size = 16;
    while (size < keys.size() * 2 + 1) {
      size *= 2;
    }
    mMask = size - 1;
    mTable.assign(size, std::string_view());
    for (std::string_view key : keys) {
      size_t i = hash(key) & mMask;
      while (mTable[i].data() != nullptr && mTable[i] != key) {
        i = (i + 1) & mMask;
      }
      mTable[i] = key;
      mEmpty = false;
      const size_t h = hash(key);
      mFilter[(h >> 20) % kFilterBits / 64] |= uint64_t{1} << ((h >> 20) % 64);
    }
  }
  bool contains(std::string_view key) const {
    if (mEmpty) {
      return false;
    }
    const size_t h = hash(key);
    // Nearly every old line is kept: a small bit filter that stays in the first-level cache answers
    // most of them without touching the table.
    if ((mFilter[(h >> 20) % kFilterBits / 64] & (uint64_t{1} << ((h >> 20) % 64))) == 0) {
      return false;
    }
    for (size_t i = h & mMask;; i = (i + 1) & mMask) {
      if (mTable[i].data() == nullptr) {
        return false;
      }
      if (mTable[i] == key) {
        return true;
      }
    }
  }

 private:
  static size_t hash(std::string_view key) {
    uint64_t h = 1469598103934665603ULL;  // FNV-1a
    for (unsigned char c : key) {
      h = (h ^ c) * 1099511628211ULL;
    }
    // Short decimal keys differ only in a few low bits of FNV: mix every bit into every other.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return static_cast<size_t>(h);
  }
  static constexpr size_t kFilterBits = size_t{1} << 17;
  std::vector<std::string_view> mTable;
  std::vector<uint64_t> mFilter = std::vector<uint64_t>(kFilterBits / 64, 0);
  size_t mMask = 0;
  bool mEmpty = true;
};

// Lines of the old phonebook read a chunk at a time, with the CSV reader's rules: a line ends at CR,
// LF, CR LF or LF CR, and lines starting with "#" are comments that take no part.
class ChunkedLineReader {
 public:
  // `beforeRefill` runs before the buffer's bytes move: views into it are still valid then and not after.
  ChunkedLineReader(MergeReader read, std::function<bool()> beforeRefill)
      : mRead(std::move(read)), mBeforeRefill(std::move(beforeRefill)), mCapacity(kChunk), mBuffer(new char[kChunk]) {
    mData = mBuffer.get();
  }
  // Over bytes already in memory (a mapped file): no copies, no refills.
  ChunkedLineReader(std::string_view whole, std::function<bool()> beforeRefill)
      : mBeforeRefill(std::move(beforeRefill)), mCapacity(whole.size()), mData(whole.data()) {
    mEnd = whole.size();
    mEof = true;
  }

  bool failed() const { return mFailed; }
  // Whether the last line returned is followed in the buffer by exactly one line feed, so that the line
  // and that byte can be copied out as they stand.
  bool endedWithLineFeed() const { return mEndedWithLineFeed; }

  bool next(std::string_view& line) {
    for (;;) {
      const size_t lf = find('\n', mNextLF, mSearchedLF);
      const size_t cr = find('\r', mNextCR, mSearchedCR);
      const size_t stop = std::min(lf, cr);
      if (stop < mEnd) {
        if (stop + 1 == mEnd && !mEof) {
          if (!refill()) {
            return false;
          }
          continue;  // a CR or LF at the end of the buffer may be the first of a pair
        }
        size_t after = stop + 1;
        if (after < mEnd && (mData[after] == '\r' || mData[after] == '\n') && mData[after] != mData[stop]) {
          ++after;
        }
        std::string_view found(mData + mBegin, stop - mBegin);
        mBegin = after;
        if (!found.empty() && found[0] == '#') {
          continue;
        }
        mEndedWithLineFeed = mData[stop] == '\n' && after == stop + 1;
        line = found;
        return true;
      }
      if (mEof) {
        if (mBegin == mEnd) {
          return false;
        }
        std::string_view found(mData + mBegin, mEnd - mBegin);
        mBegin = mEnd;
        if (found[0] == '#') {
          continue;
        }
        mEndedWithLineFeed = false;
        line = found;
        return true;
      }
      if (!refill()) {
        return false;
      }
    }
  }

 private:
  // The next `c` at or after mBegin, or mEnd; each byte is searched once however the file ends its lines.
  size_t find(char c, size_t& cached, size_t& searched) {
    if (cached != kNone && cached >= mBegin) {
      return cached;
    }
    size_t from = std::max(searched, mBegin);
    const void* hit = from < mEnd ? std::memchr(mData + from, c, mEnd - from) : nullptr;
    if (hit) {
      cached = static_cast<size_t>(static_cast<const char*>(hit) - mData);
      return cached;
    }
    cached = kNone;
    searched = mEnd;
    return mEnd;
  }

  bool refill() {
    if (!mBuffer) {
      return true;  // everything is there already
    }
    if (mBeforeRefill && !mBeforeRefill()) {
      mFailed = true;
      return false;
    }
    if (mBegin > 0) {
      std::memmove(mBuffer.get(), mBuffer.get() + mBegin, mEnd - mBegin);
      auto shift = [this](size_t& position) {
        position = position == kNone ? kNone : position - std::min(position, mBegin);
      };
      shift(mNextLF);
      shift(mNextCR);
      mSearchedLF -= std::min(mSearchedLF, mBegin);
      mSearchedCR -= std::min(mSearchedCR, mBegin);
      mEnd -= mBegin;
      mBegin = 0;
    }
    if (mEnd == mCapacity) {
      // One line longer than the buffer: grow (rare; phonebook lines are a few hundred bytes).
      if (mCapacity >= kMaxLine) {
        mFailed = true;
        return false;
      }
      std::unique_ptr<char[]> bigger(new char[mCapacity * 2]);
      std::memcpy(bigger.get(), mBuffer.get(), mEnd);
      mBuffer = std::move(bigger);
      mData = mBuffer.get();
      mCapacity *= 2;
    }
    ssize_t n = mRead ? mRead(mBuffer.get() + mEnd, mCapacity - mEnd) : 0;
    if (n < 0) {
      mFailed = true;
      return false;
    }
    if (n == 0) {
      mEof = true;
    }
    mEnd += static_cast<size_t>(n);
    return true;
  }

  static constexpr size_t kNone = static_cast<size_t>(-1);
  MergeReader mRead;
  std::function<bool()> mBeforeRefill;
  size_t mCapacity;
  std::unique_ptr<char[]> mBuffer;  // chunks read (absent over bytes in memory)
  const char* mData = nullptr;      // the bytes lines are found in
  size_t mBegin = 0;
  size_t mEnd = 0;
  size_t mNextLF = kNone;
  size_t mNextCR = kNone;
  size_t mSearchedLF = 0;
  size_t mSearchedCR = 0;
  bool mEof = false;
  bool mFailed = false;
  bool mEndedWithLineFeed = false;
};

// Output as pieces of memory that stay valid while the merge runs (runs of old lines where they were
// read, added lines in the delta, the header), handed to the writer many at a time: no copies, and few
// writes however many runs the deletes and adds cut the phonebook into.
class OutputPieces {
 public:
  explicit OutputPieces(const MergeWriter& write) : mWrite(write) { mPieces.reserve(kMaxPieces); }
  bool add(std::string_view piece) {
    if (piece.empty()) {
      return true;
    }
    mPieces.push_back(piece);
    return mPieces.size() < kMaxPieces || flush();
  }
  bool flush() {
    if (mPieces.empty()) {
      return true;
    }
    bool ok = mWrite(mPieces.data(), mPieces.size());
    mPieces.clear();
    return ok;
  }

 private:
  static constexpr size_t kMaxPieces = 1024;
  const MergeWriter& mWrite;
  std::vector<std::string_view> mPieces;
};

constexpr std::string_view kLineFeed = "\n";

struct AddedLine {
  std::string_view text;
  OrderKey key;
};

// The action of a delta line (its first field without blanks, first letter) and its payload (the raw
// text after the first comma); false when the line is no delta line.
bool deltaLine(std::string_view line, FieldScanner& scanner, char& action, std::string_view& payload) {
  scanner.scan(line, 1);
  const std::string_view first = scanner.field(0);
  const auto* letter = std::find_if(first.begin(), first.end(), [](char c) { return !isBlank(c); });
  const size_t comma = line.find(',');
  if (letter == first.end() || comma == std::string_view::npos) {
    return false;  // no action, or no payload
  }
  action = *letter;
  payload = line.substr(comma + 1);
  return true;
}

// The delta's lines, read twice: once for its deletes (kept), then alongside the old phonebook for its
// adds (one at a time, in order). MakeReader(beforeRefill) gives a new ChunkedLineReader from the start.
template <typename MakeReader, typename BaseSource>
bool merge(const MakeReader& deltaLines, const BaseSource& base, std::uint32_t version, const MergeWriter& out,
           const MergeObserver& observer) {
  FieldScanner scanner;
  // The keys are copied: a delta read in chunks moves under them.
  std::string keyBytes;
  std::vector<std::pair<size_t, size_t>> keySpans;
  {
    ChunkedLineReader deltaReader = deltaLines(std::function<bool()>());
    std::string_view line;
    char action = 0;
    std::string_view payload;
    while (deltaReader.next(line)) {
      // An empty key would match every line without a POP ID and empty the phonebook: not a delete.
      if (deltaLine(line, scanner, action, payload) && (action == 'D' || action == 'd') && !payload.empty()) {
        keySpans.emplace_back(keyBytes.size(), payload.size());
        keyBytes.append(payload);
      }
    }
    if (deltaReader.failed()) {
      return false;
    }
  }
  std::vector<std::string_view> deleted;
  deleted.reserve(keySpans.size());
  for (const auto& [offset, length] : keySpans) {
    deleted.emplace_back(keyBytes.data() + offset, length);
  }
  const KeySet deletedKeys(deleted);

  OutputPieces output(out);
  const std::string header = "#VER " + std::to_string(version) + "\n";
  if (!output.add(header)) {
    return false;
  }
  // Old lines that end in a plain line feed and follow each other go out as one piece, where they lie.
  const char* runStart = nullptr;
  const char* runEnd = nullptr;
  auto closeRun = [&]() {
    bool ok = runStart == nullptr || output.add(std::string_view(runStart, static_cast<size_t>(runEnd - runStart)));
    runStart = runEnd = nullptr;
    return ok;
  };
  // Chunks move when a reader refills: everything pointing into them goes out first.
  auto flushRun = [&]() { return closeRun() && output.flush(); };
  ChunkedLineReader reader(base, flushRun);
  ChunkedLineReader addReader = deltaLines(flushRun);
  // The next added line, valid until the one after it is read.
  std::optional<AddedLine> pending;
  size_t nextAdded = 0;
  auto takeAdded = [&]() {
    pending.reset();
    std::string_view deltaText;
    char action = 0;
    std::string_view payload;
    while (addReader.next(deltaText)) {
      if (deltaLine(deltaText, scanner, action, payload) && (action == 'A' || action == 'a')) {
        scanner.scan(payload, kOrderFields);
        pending = AddedLine{payload, scanner.key()};
        return true;
      }
    }
    return !addReader.failed();
  };
  if (!takeAdded()) {
    return false;
  }
  size_t baseIndex = 0;
  std::string_view line;
  while (reader.next(line)) {
    // Fields 0 to 5 decide nearly every comparison and the delete; the numbers are read only when an
    // added line has the same country, region and city as this line.
    scanner.scan(line, kKeyField + 1);
    const std::string_view f0 = scanner.field(0);
    const std::string_view f1 = scanner.field(1);
    const std::string_view f2 = scanner.field(2);
    const std::string_view key = scanner.field(kKeyField);
    std::optional<OrderKey> fullKey;
    while (pending) {
      int order = compareText(pending->key, f0, f1, f2);
      if (order == 0) {
        if (!fullKey) {
          scanner.scan(line, kOrderFields);
          fullKey = scanner.key();
        }
        order = compareNumbers(pending->key, *fullKey);
      }
      if (order > 0) {
        break;
      }
      if (!closeRun() || !output.add(pending->text) || !output.add(kLineFeed)) {
        return false;
      }
      if (observer) {
        observer({false, nextAdded});
      }
      ++nextAdded;
      if (!takeAdded()) {
        return false;
      }
    }
    if (!deletedKeys.contains(key)) {
      if (!reader.endedWithLineFeed()) {
        if (!closeRun() || !output.add(line) || !output.add(kLineFeed)) {
          return false;
        }
      } else if (runStart != nullptr && runEnd == line.data()) {
        runEnd += line.size() + 1;
      } else {
        if (!closeRun()) {
          return false;
        }
        runStart = line.data();
        runEnd = runStart + line.size() + 1;
      }
      if (observer) {
        observer({true, baseIndex});
      }
    }
    ++baseIndex;
  }
  if (reader.failed() || !closeRun()) {
    return false;
  }
  while (pending) {
    if (!output.add(pending->text) || !output.add(kLineFeed)) {
      return false;
    }
    if (observer) {
      observer({false, nextAdded});
    }
    ++nextAdded;
    if (!takeAdded()) {
      return false;
    }
  }
  return output.flush();
}

}  // namespace

bool mergePhonebookDelta(std::string_view delta, const MergeReader& base, std::uint32_t version, const MergeWriter& out,
                         const MergeObserver& observer) {
  auto lines = [delta](std::function<bool()> beforeRefill) {
    return ChunkedLineReader(delta, std::move(beforeRefill));
  };
  return merge(lines, base, version, out, observer);
}

bool mergePhonebookDelta(std::string_view delta, std::string_view base, std::uint32_t version, const MergeWriter& out,
                         const MergeObserver& observer) {
  auto lines = [delta](std::function<bool()> beforeRefill) {
    return ChunkedLineReader(delta, std::move(beforeRefill));
  };
  return merge(lines, base, version, out, observer);
}

bool mergePhonebookDelta(const DeltaSource& delta, const MergeReader& base, std::uint32_t version,
                         const MergeWriter& out, const MergeObserver& observer) {
  auto lines = [&delta](std::function<bool()> beforeRefill) {
    return ChunkedLineReader(delta(), std::move(beforeRefill));
  };
  return merge(lines, base, version, out, observer);
}

}  // namespace zavro::updater
