// The scanner that finds a gateway's smart-client XML message in a page and hands out its values.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zavro {

// Finds the first complete "<WISPAccessGatewayParam ...><Message>children</Message></WISPAccessGatewayParam"
// anywhere in a text (bare, inside an HTML comment, after other markup) and reports the message name and
// each child's tag and value through the two save operations. Not a general XML parser: children are
// plain text elements; comments and white space between them are skipped.
//
// Beyond the plain form it reads what gateways send: a value written as a CDATA section is taken as its
// text without decoding; an empty child written "<Tag/>" is reported without a value; the end tag of a child
// that held elements is passed over, so the message goes on after it. On any other input
// (unclosed comments or messages, stray text, NUL bytes) the scan resumes looking for the next start tag
// and ends at the end of the text; it never reads past it.
class GISMessageParser {
 public:
  virtual ~GISMessageParser();

  // A message start was found, with its name as written.
  virtual void saveMessageName(const std::string& name);
  // One child; `value` is empty for a child without one.
  virtual void saveTagNameAndValue(const std::string& tag, const std::optional<std::string>& value);

  // Scans `text` from its start; true when a complete message was found.
  bool parse(std::string_view text);

  // The scanning steps, on the text given to parse().
  bool skipString(std::string_view s);
  void skipXMLWhitespace();
  void skipXMLInnerspace();
  void skipPastChar(char c);
  std::optional<std::string> copyNextString();
  std::optional<std::string> copyStringUpToChar(char c);
  // The value with its character references decoded: the five named ones, "&#N;" and "&#xH;" as one byte
  // (the low 8 bits); a "&#" with no ";" anywhere after it is dropped; any other "&" is kept.
  static std::string copyCleanString(std::string_view s);

 protected:
  const char* cur = nullptr;
  std::size_t len = 0;

 private:
  bool atString(std::string_view s) const;
  void advance(std::size_t n);
  bool parseMessage();
  static bool replaceString(std::string_view& input, std::string& output, std::string_view entity, char c);
};

// Keeps what the scanner reports: the message name in lower case and the children by lower-case tag name
// (a later child replaces an earlier one of the same name; a child without value is ignored).
class GISMessageParserMac : public GISMessageParser {
 public:
  // A new message start also forgets the children of an earlier, incomplete one.
  void saveMessageName(const std::string& name) override;
  void saveTagNameAndValue(const std::string& tag, const std::optional<std::string>& value) override;

  const std::string& getMessageName() const { return message_name; }
  const std::map<std::string, std::string>& getTagDict() const { return tag_dict; }

 private:
  std::string message_name;
  std::map<std::string, std::string> tag_dict;
};

}  // namespace zavro
