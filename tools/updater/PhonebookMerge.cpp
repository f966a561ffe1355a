// The phonebook merge: the delta's adds and deletes, the order of phonebook lines, and the chunked reader.
#include "PhonebookMerge.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/CSVFile.h"

namespace zavro::updater {

namespace {

constexpr int kOrderFields = 26;
constexpr int kKeyField = 5;
constexpr size_t kChunk = 1 << 20;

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
    if (value > (__LONG_MAX__ - 9) / 10) {
      break;  // clamp rather than overflow
    }
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

double decimalNumber(std::string_view text) {
  char buffer[64];
  size_t n = std::min(text.size(), sizeof buffer - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return std::strtod(buffer, nullptr);
}

class FieldScanner {
 public:
  // Scans the first `count` fields of `line`; missing ones are empty.
  void scan(std::string_view line, int count) {
    mCsv.getFieldInfoForLineEntry(LineEntry::withStart(0, static_cast<int>(line.size()), 0, line.data()), mStarts,
                                  mLengths, count);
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
  CSVFile mCsv;
  const char* mStarts[kOrderFields] = {};
  int mLengths[kOrderFields] = {};
};

template <typename T>
int threeWay(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

int compareKeys(const OrderKey& a, const OrderKey& b) {
  if (int c = a.f0.compare(b.f0)) {
    return c;
  }
  if (int c = a.f1.compare(b.f1)) {
    return c;
  }
  if (int c = a.f2.compare(b.f2)) {
    return c;
  }
  if (int c = threeWay(a.f25, b.f25)) {
    return c;
  }
  if (int c = threeWay(a.f5, b.f5)) {
    return c;
  }
  return threeWay(a.f12, b.f12);
}

// Lines of the old phonebook read a chunk at a time, with the CSV reader's rules: a line ends at CR,
// LF, CR LF or LF CR, and lines starting with "#" are comments that take no part.
class ChunkedLineReader {
 public:
  explicit ChunkedLineReader(const MergeReader& read) : mRead(read), mCapacity(kChunk), mBuffer(new char[kChunk]) {}

  bool failed() const { return mFailed; }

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
        if (after < mEnd && (mBuffer[after] == '\r' || mBuffer[after] == '\n') && mBuffer[after] != mBuffer[stop]) {
          ++after;
        }
        std::string_view found(mBuffer.get() + mBegin, stop - mBegin);
        mBegin = after;
        if (!found.empty() && found[0] == '#') {
          continue;
        }
        line = found;
        return true;
      }
      if (mEof) {
        if (mBegin == mEnd) {
          return false;
        }
        std::string_view found(mBuffer.get() + mBegin, mEnd - mBegin);
        mBegin = mEnd;
        if (found[0] == '#') {
          continue;
        }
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
    const void* hit = from < mEnd ? std::memchr(mBuffer.get() + from, c, mEnd - from) : nullptr;
    if (hit) {
      cached = static_cast<size_t>(static_cast<const char*>(hit) - mBuffer.get());
      return cached;
    }
    cached = kNone;
    searched = mEnd;
    return mEnd;
  }

  bool refill() {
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
      std::unique_ptr<char[]> bigger(new char[mCapacity * 2]);
      std::memcpy(bigger.get(), mBuffer.get(), mEnd);
      mBuffer = std::move(bigger);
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
  const MergeReader& mRead;
  size_t mCapacity;
  std::unique_ptr<char[]> mBuffer;
  size_t mBegin = 0;
  size_t mEnd = 0;
  size_t mNextLF = kNone;
  size_t mNextCR = kNone;
  size_t mSearchedLF = 0;
  size_t mSearchedCR = 0;
  bool mEof = false;
  bool mFailed = false;
};

// Output gathered into large writes.
class OutputBuffer {
 public:
  explicit OutputBuffer(const MergeWriter& write) : mWrite(write) { mBuffer.reserve(kChunk); }
  bool line(std::string_view text) {
    if (mBuffer.size() + text.size() + 1 > kChunk && !flush()) {
      return false;
    }
    if (text.size() + 1 > kChunk) {
      return mWrite(text) && mWrite("\n");
    }
    mBuffer.append(text);
    mBuffer.push_back('\n');
    return true;
  }
  bool flush() {
    if (mBuffer.empty()) {
      return true;
    }
    bool ok = mWrite(mBuffer);
    mBuffer.clear();
    return ok;
  }

 private:
  const MergeWriter& mWrite;
  std::string mBuffer;
};

struct AddedLine {
  std::string_view text;
  OrderKey key;
};

}  // namespace

int comparePhonebookLines(std::string_view a, std::string_view b) {
  FieldScanner sa;
  FieldScanner sb;
  sa.scan(a, kOrderFields);
  sb.scan(b, kOrderFields);
  return compareKeys(sa.key(), sb.key());
}

bool mergePhonebookDelta(std::string_view delta, const MergeReader& base, int version, const MergeWriter& out,
                         const MergeObserver& observer) {
  CSVFile deltaFile;
  deltaFile.loadWithData(delta);
  FieldScanner scanner;
  std::vector<AddedLine> added;
  std::vector<std::string_view> deleted;
  for (const LineEntry& entry : deltaFile.lines()) {
    std::string_view action = CSVFile::field(0, entry).view();
    auto first = std::find_if(action.begin(), action.end(), [](char c) { return c != ' ' && c != '\t'; });
    std::string_view bytes = entry.bytes();
    size_t comma = bytes.find(',');
    if (first == action.end() || comma == std::string_view::npos) {
      continue;  // no action, or no payload: not a delta line
    }
    std::string_view payload = bytes.substr(comma + 1);
    if (*first == 'A' || *first == 'a') {
      scanner.scan(payload, kOrderFields);
      added.push_back({payload, scanner.key()});
    } else if ((*first == 'D' || *first == 'd') && !payload.empty()) {
      // An empty key would match every line without a POP ID and empty the phonebook: not a delete.
      deleted.push_back(payload);
    }
  }
  std::sort(deleted.begin(), deleted.end());
  deleted.erase(std::unique(deleted.begin(), deleted.end()), deleted.end());

  OutputBuffer output(out);
  if (!output.line("#VER " + std::to_string(version))) {
    return false;
  }
  ChunkedLineReader reader(base);
  size_t nextAdded = 0;
  size_t baseIndex = 0;
  std::string_view line;
  while (reader.next(line)) {
    const bool pending = nextAdded < added.size();
    scanner.scan(line, pending ? kOrderFields : kKeyField + 1);
    if (pending) {
      const OrderKey key = scanner.key();
      while (nextAdded < added.size() && compareKeys(added[nextAdded].key, key) <= 0) {
        if (!output.line(added[nextAdded].text)) {
          return false;
        }
        if (observer) {
          observer({false, nextAdded});
        }
        ++nextAdded;
      }
    }
    if (!std::binary_search(deleted.begin(), deleted.end(), scanner.field(kKeyField))) {
      if (!output.line(line)) {
        return false;
      }
      if (observer) {
        observer({true, baseIndex});
      }
    }
    ++baseIndex;
  }
  if (reader.failed()) {
    return false;
  }
  for (; nextAdded < added.size(); ++nextAdded) {
    if (!output.line(added[nextAdded].text)) {
      return false;
    }
    if (observer) {
      observer({false, nextAdded});
    }
  }
  return output.flush();
}

}  // namespace zavro::updater
