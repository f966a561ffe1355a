// Text-field checks: characters limited to a set (digits, phone numbers, dial strings) and a length limit.
#include "common/InputFormatters.h"

#include <mutex>

namespace zavro {

namespace {

// Guards the installed beep function, which may be set from one thread while a formatter beeps on
// another.
std::mutex gBeepMutex;
std::function<void()>& beepFunction() {
  static std::function<void()> beep;
  return beep;
}

bool isContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

}  // namespace

void setFormatterBeep(std::function<void()> beep) {
  std::lock_guard<std::mutex> lock(gBeepMutex);
  beepFunction() = std::move(beep);
}

// The function is copied under the lock and called after releasing it, so a beep that calls
// setFormatterBeep does not deadlock on the non-recursive mutex.
void formatterBeep() {
  std::function<void()> beep;
  {
    std::lock_guard<std::mutex> lock(gBeepMutex);
    beep = beepFunction();
  }
  if (beep) {
    beep();
  }
}

// Counts bytes that do not start with bits 10, so "é1" (C3 A9 31) counts 2. A continuation byte at
// position 0 still counts as one.
std::size_t utf8Length(std::string_view text) {
  std::size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!isContinuation(static_cast<unsigned char>(text[i])) || i == 0) {
      ++n;
    }
  }
  return n;
}

// Returns the byte offset where code point n starts, or text.size() when n is at or past the end:
// in "é1", n = 1 gives 2.
std::size_t utf8Offset(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < text.size(); ++i) {
    if (i == 0 || !isContinuation(static_cast<unsigned char>(text[i]))) {
      if (seen == n) {
        return i;
      }
      ++seen;
    }
  }
  return text.size();
}

bool FormatterForCharacterSet::accepts(std::string_view text) const {
  if (!mCharacterSet) {
    return true;
  }
  // Set members are ASCII; any byte of a longer character is outside every set.
  return text.find_first_not_of(*mCharacterSet) == std::string_view::npos;
}

// For original "12" with an empty selection at 1 and proposed "1a2", the edit adds 3 + 0 - 2 = 1
// character. The inserted text is proposed bytes [1, 2), which is "a"; it is outside the digit
// set, so the edit beeps and is refused. Replacing all of "123" with "9" adds 1 + 3 - 3 = 1
// character, which is checked in the same way.
bool FormatterForCharacterSet::isPartialStringValid(std::string_view proposed, std::string_view original,
                                                    std::size_t originalSelectionStart,
                                                    std::size_t originalSelectionLength) const {
  if (!mCharacterSet) {
    return true;
  }
  const auto newLength = static_cast<long long>(utf8Length(proposed));
  const auto inserted =
      newLength + static_cast<long long>(originalSelectionLength) - static_cast<long long>(utf8Length(original));
  if (inserted <= 0) {
    return true;
  }
  const std::size_t from = utf8Offset(proposed, originalSelectionStart);
  // The end is found from the same character count, so a multi-byte character is taken whole and
  // then fails the ASCII set check.
  const std::size_t to = utf8Offset(proposed, originalSelectionStart + static_cast<std::size_t>(inserted));
  if (accepts(proposed.substr(from, to - from))) {
    return true;
  }
  formatterBeep();
  return false;
}

Result<void> FieldLengthFormatter::isPartialStringValid(std::string_view text, std::string* newEditingString) const {
  // The limit counts code points, not bytes, so a four-character non-ASCII text fits a limit of 4.
  if (mMaxLength == 0 || utf8Length(text) <= mMaxLength) {
    return {};
  }
  formatterBeep();
  if (newEditingString) {
    *newEditingString = std::string(text.substr(0, utf8Offset(text, mMaxLength)));
  }
  return fail(ErrorKind::InvalidInput, "too many characters for field");
}

}  // namespace zavro
