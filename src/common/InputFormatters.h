// Text-field checks: characters limited to a set (digits, phone numbers, dial strings) and a length limit.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/Result.h"

namespace zavro {

// Sounds the system beep when a formatter refuses an edit; the application installs its toolkit's beep.
// Default: nothing.
void setFormatterBeep(std::function<void()> beep);
void formatterBeep();

// A formatter that refuses typed characters outside its set. Text is UTF-8; positions and lengths count
// characters (code points), so a character outside ASCII is one character, and never in an ASCII set.
class FormatterForCharacterSet {
 public:
  FormatterForCharacterSet() = default;  // no set: every edit is accepted
  explicit FormatterForCharacterSet(std::string characterSet) : mCharacterSet(std::move(characterSet)) {}
  virtual ~FormatterForCharacterSet() = default;

  const std::optional<std::string>& characterSet() const { return mCharacterSet; }

  // The check made while typing: `proposed` is the whole new text, `original` the text before the edit with
  // its selection (start, length) that the edit replaced. The inserted characters are those from the start
  // of the original selection, as many as the edit added (new length + selection length - original length);
  // each must be in the set. A refusal beeps. Deletions are always accepted.
  bool isPartialStringValid(std::string_view proposed, std::string_view original, std::size_t originalSelectionStart,
                            std::size_t originalSelectionLength) const;
  // Whether every character of `text` is in the set (true with no set).
  bool accepts(std::string_view text) const;

  std::string stringForObjectValue(const std::optional<std::string>& value) const { return value.value_or(""); }
  // Always succeeds with a copy of the text.
  std::string getObjectValue(std::string_view text) const { return std::string(text); }

 private:
  std::optional<std::string> mCharacterSet;
};

class DigitFormatter final : public FormatterForCharacterSet {
 public:
  static constexpr const char* kCharacters = "0123456789";
  DigitFormatter() : FormatterForCharacterSet(kCharacters) {}
  static DigitFormatter digitFormatter() { return {}; }
};

class PhoneNumberFormatter final : public FormatterForCharacterSet {
 public:
  static constexpr const char* kCharacters = "0123456789 #*()-,!@Ww$?";
  PhoneNumberFormatter() : FormatterForCharacterSet(kCharacters) {}
  static PhoneNumberFormatter phoneNumberFormatter() { return {}; }
};

// The phone-number set plus the dialing-rule letters E, F, G, H and pulse and tone (P, T), in both cases.
class DialStringFormatter final : public FormatterForCharacterSet {
 public:
  static constexpr const char* kCharacters = "0123456789 #*()-,!@Ww$?EeFfGgHhPpTt";
  DialStringFormatter() : FormatterForCharacterSet(kCharacters) {}
  static DialStringFormatter dialStringFormatter() { return {}; }
};

// Limits a field to a number of characters (0: no limit).
class FieldLengthFormatter {
 public:
  FieldLengthFormatter() = default;
  explicit FieldLengthFormatter(unsigned maxLength) : mMaxLength(maxLength) {}

  unsigned maxLength() const { return mMaxLength; }

  // Accepts a text within the limit. A longer one beeps and is refused with InvalidInput "too many
  // characters for field", and `newEditingString` (when given) becomes its first maxLength characters
  // (what the field keeps).
  Result<void> isPartialStringValid(std::string_view text, std::string* newEditingString = nullptr) const;

 private:
  unsigned mMaxLength = 0;
};

// The number of code points of UTF-8 text (a stray byte counts as one), and the byte offset of code point n.
std::size_t utf8Length(std::string_view text);
std::size_t utf8Offset(std::string_view text, std::size_t n);

}  // namespace zavro
