// The smart-client message scanner: bounded forward scanning over the page text.
#include "GISMessageParser.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/StringCase.h"

namespace zavro {

namespace {

// Matched without their '>': attributes may follow the start tag's name, and the scan ends right
// after the end tag's name without looking at what follows it.
constexpr std::string_view kStartTag = "<WISPAccessGatewayParam";
constexpr std::string_view kEndTag = "</WISPAccessGatewayParam";
constexpr std::string_view kCDataStart = "<![CDATA[";
constexpr std::string_view kCDataEnd = "]]>";

bool isXMLWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

GISMessageParser::~GISMessageParser() = default;

// The base save operations ignore what they are given, so a plain GISMessageParser only tells
// whether a message was found.
void GISMessageParser::saveMessageName(const std::string&) {}

void GISMessageParser::saveTagNameAndValue(const std::string&, const std::optional<std::string>&) {}

// Compares only when at least s.size() bytes remain, so memcmp never reads beyond the text; the
// cursor does not move.
bool GISMessageParser::atString(std::string_view s) const {
  return len >= s.size() && std::memcmp(cur, s.data(), s.size()) == 0;
}

void GISMessageParser::advance(std::size_t n) {
  n = std::min(n, len);
  cur += n;
  len -= n;
}

bool GISMessageParser::skipString(std::string_view s) {
  if (len == 0 || !atString(s)) {
    return false;
  }
  advance(s.size());
  return true;
}

void GISMessageParser::skipXMLWhitespace() {
  while (len > 0 && isXMLWhitespace(*cur)) {
    advance(1);
  }
}

// Alternates comment and white-space skipping until a round consumes nothing, so "  <!--a-->
// <!--b-->x" stops at x.
void GISMessageParser::skipXMLInnerspace() {
  bool skipped = true;
  while (skipped && len > 0) {
    const std::size_t before = len;
    if (skipString("<!--")) {
      const std::string_view rest(cur, len);
      const std::size_t end = rest.find("-->");
      // end + 3 moves past "-->"; an unclosed comment consumes the rest of the text.
      advance(end == std::string_view::npos ? len : end + 3);
    }
    skipXMLWhitespace();
    skipped = len < before;
  }
}

void GISMessageParser::skipPastChar(char c) {
  const void* found = len > 0 ? std::memchr(cur, c, len) : nullptr;
  advance(found ? static_cast<std::size_t>(static_cast<const char*>(found) - cur) + 1 : len);
}

// Stops at white space or '>', so "Tag/>" gives "Tag/". It gives "" when the cursor is already on
// one of them, and nullopt, consuming nothing, when the text ends first.
std::optional<std::string> GISMessageParser::copyNextString() {
  std::size_t n = 0;
  while (n < len && !isXMLWhitespace(cur[n]) && cur[n] != '>') {
    ++n;
  }
  if (n == len) {
    return std::nullopt;
  }
  std::string text(cur, n);
  advance(n);
  return text;
}

// Leaves the cursor on c itself; when c never occurs, nothing is copied or consumed.
std::optional<std::string> GISMessageParser::copyStringUpToChar(char c) {
  const void* found = len > 0 ? std::memchr(cur, c, len) : nullptr;
  if (found == nullptr) {
    return std::nullopt;
  }
  const auto n = static_cast<std::size_t>(static_cast<const char*>(found) - cur);
  std::string text(cur, n);
  advance(n);
  return text;
}

bool GISMessageParser::replaceString(std::string_view& input, std::string& output, std::string_view entity, char c) {
  if (input.substr(0, entity.size()) != entity) {
    return false;
  }
  output.push_back(c);
  input.remove_prefix(entity.size());
  return true;
}

std::string GISMessageParser::copyCleanString(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    if (s.front() != '&') {
      out.push_back(s.front());
      s.remove_prefix(1);
      continue;
    }
    if (replaceString(s, out, "&amp;", '&') || replaceString(s, out, "&lt;", '<') ||
        replaceString(s, out, "&gt;", '>') || replaceString(s, out, "&apos;", '\'') ||
        replaceString(s, out, "&quot;", '"')) {
      continue;
    }
    // Digits are read up to the first one that does not fit, and the rest up to ';' is dropped.
    // Masking each step keeps the value mod 256, so "&#321;" gives 321 - 256 = 65, 'A', and
    // "&#x41;" gives 'A' as well; "&#;" yields nothing.
    if (s.substr(0, 2) == "&#") {
      const std::size_t semicolon = s.find(';', 2);
      if (semicolon == std::string_view::npos) {
        // Without a later ';' only the two characters go: "&#12" becomes "12".
        s.remove_prefix(2);
        continue;
      }
      std::string_view number = s.substr(2, semicolon - 2);
      unsigned value = 0;
      bool any = false;
      if (!number.empty() && (number.front() == 'x' || number.front() == 'X')) {
        for (char c : number.substr(1)) {
          if (!std::isxdigit(static_cast<unsigned char>(c))) {
            break;
          }
          const unsigned digit = std::isdigit(static_cast<unsigned char>(c))
                                     ? static_cast<unsigned>(c - '0')
                                     : static_cast<unsigned>(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
          value = (value * 16 + digit) & 0xFFU;
          any = true;
        }
      } else {
        for (char c : number) {
          if (!std::isdigit(static_cast<unsigned char>(c))) {
            break;
          }
          value = (value * 10 + static_cast<unsigned>(c - '0')) & 0xFFU;
          any = true;
        }
      }
      if (any) {
        out.push_back(static_cast<char>(value));
      }
      s.remove_prefix(semicolon + 1);
      continue;
    }
    out.push_back('&');
    s.remove_prefix(1);
  }
  return out;
}

// Each round consumes the start tag or one byte, so the scan always ends. After a failed message
// it resumes where parseMessage stopped, not just after the start tag.
bool GISMessageParser::parse(std::string_view text) {
  cur = text.data();
  len = text.size();
  while (len > 0) {
    if (skipString(kStartTag)) {
      if (parseMessage()) {
        return true;
      }
      continue;  // resume looking from where the message went wrong
    }
    advance(1);
  }
  return false;
}

// After the start tag's name: the rest of the start tag, the message and the end tags.
bool GISMessageParser::parseMessage() {
  skipXMLWhitespace();
  // The start tag's attributes are passed over; without a '>' this reaches the end of the text,
  // and the '<' check below fails.
  skipPastChar('>');
  skipXMLInnerspace();

  if (!skipString("<")) {
    return false;
  }
  auto name = copyNextString();
  if (!name || name->empty()) {
    return false;
  }
  // Reported before the children are read, so a message that fails later has still been named.
  saveMessageName(*name);
  skipXMLWhitespace();
  if (!skipString(">")) {
    return false;
  }
  skipXMLInnerspace();

  // Matched without '>', so white space may come before the end tag's '>'.
  const std::string messageEnd = "</" + *name;
  while (!atString(messageEnd)) {
    if (len == 0) {
      return false;
    }
    const std::size_t before = len;
    if (atString("</")) {
      skipPastChar('>');  // the end tag of an element that held elements, not a value
    } else if (skipString("<")) {
      auto tag = copyNextString();
      if (!tag) {
        return false;
      }
      skipXMLWhitespace();
      // "<Tag/>" with the slash against the name is the same empty child as "<Tag />".
      const bool selfClosed = !tag->empty() && tag->back() == '/' && atString(">");
      if (selfClosed) {
        tag->pop_back();
        skipString(">");
        saveTagNameAndValue(*tag, std::nullopt);
      } else if (skipString("/>")) {
        saveTagNameAndValue(*tag, std::nullopt);
      } else if (skipString(">")) {
        // A CDATA value is kept raw, white space included; an unclosed section fails the message.
        if (skipString(kCDataStart)) {
          const std::string_view rest(cur, len);
          const std::size_t end = rest.find(kCDataEnd);
          if (end == std::string_view::npos) {
            return false;
          }
          std::string value(rest.substr(0, end));
          advance(end + kCDataEnd.size());
          skipXMLWhitespace();
          // The value is saved only when an end tag follows; the end tag's name is not compared
          // with the child's.
          if (atString("</")) {
            skipPastChar('>');
            saveTagNameAndValue(*tag, value);
          }
        } else {
          // Text up to the next '<', white space included. For "<Outer><Inner>v</Inner></Outer>",
          // Outer's text is followed by "<Inner", not "</", so Outer is not saved; Inner is saved
          // with "v" next round, and "</Outer>" is passed over by the "</" branch.
          auto value = copyStringUpToChar('<');
          if (!value) {
            return false;
          }
          if (atString("</")) {
            skipPastChar('>');
            saveTagNameAndValue(*tag, copyCleanString(*value));
          }
        }
      }
    }
    skipXMLInnerspace();
    if (len == before) {
      return false;  // text other than children: no message here
    }
  }

  // The loop condition already matched the message end; its '>' must follow, possibly after white
  // space, and then, past comments, the outer end tag's name.
  skipString(messageEnd);
  skipXMLWhitespace();
  if (!skipString(">")) {
    return false;
  }
  skipXMLInnerspace();
  return skipString(kEndTag);
}

void GISMessageParserMac::saveMessageName(const std::string& name) {
  message_name = strings::asciiLowercase(name);
  tag_dict.clear();
}

void GISMessageParserMac::saveTagNameAndValue(const std::string& tag, const std::optional<std::string>& value) {
  // An empty tag comes from a child such as "<>x</a>"; it is dropped like a child without a value.
  if (tag.empty() || !value) {
    return;
  }
  tag_dict[strings::asciiLowercase(tag)] = *value;
}

}  // namespace zavro
