// Picking tags, attributes and comment values out of web pages.
#include "common/HTMLParsers.h"

#include "common/QueryString.h"
#include "common/StringReplacement.h"
#include "common/StringTokenizers.h"

namespace zavro::strings {
namespace {

// Uppercases ASCII letters only; bytes outside a–z, including those of multi-byte UTF-8
// characters, pass through unchanged.
std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return s;
}

}  // namespace

// Splits the trimmed tag text on spaces that lie outside quotes, then splits each attribute on
// '='. For `a href="x" target`, the name is "A", HREF gets the part after '=', and TARGET gets an
// empty string. Attribute keys are uppercased, so lookups must use uppercase.
TagDictionary HTMLTagAttributes(std::string_view tagText) {
  TagDictionary tag;
  auto components = quotedComponentsSeparatedByString(trimExtraWhitespace(tagText), " ");
  if (components.empty()) {
    return tag;
  }
  std::string name = upper(legalKeyName(components[0]));
  // An empty name gives an empty dictionary, which HTMLTags then drops.
  if (name.empty()) {
    return tag;
  }
  for (size_t i = 1; i < components.size(); ++i) {
    auto parts = quotedComponentsSeparatedByString(components[i], "=");
    if (parts.empty()) {
      continue;
    }
    tag[upper(legalKeyName(parts[0]))] = parts.size() > 1 ? parts[1] : std::string();
  }
  // This is written after the attributes, so an attribute whose key equals kTagNameKey cannot
  // replace the tag's name.
  tag[kTagNameKey] = name;
  return tag;
}

std::vector<TagDictionary> HTMLTags(std::string_view page) {
  std::vector<TagDictionary> tags;
  for (const auto& text : componentsBetweenString(page, "<", ">")) {
    TagDictionary tag = HTMLTagAttributes(text);
    // Only texts that yielded a name are kept, so text between '<' and '>' that has no usable name
    // is skipped.
    if (tag.contains(kTagNameKey)) {
      tags.push_back(std::move(tag));
    }
  }
  return tags;
}

std::map<std::string, std::vector<TagDictionary>> CannonicalHTMLTags(std::string_view page) {
  std::map<std::string, std::vector<TagDictionary>> groups;
  for (auto& tag : HTMLTags(page)) {
    // The name is copied out before the tag is moved into its group; reading it after the move
    // would use a moved-from map.
    std::string name = tag[kTagNameKey];
    groups[name].push_back(std::move(tag));
  }
  return groups;
}

std::vector<std::string> HTMLComments(std::string_view page) {
  return componentsBetweenString(page, "<!--", "-->");
}

// Only parts[0] and parts[1] are used, so a value containing a second '=' keeps only the text
// before it. A later comment with the same key replaces an earlier one.
std::map<std::string, std::string> keyValuePairsFromHTMLComments(std::string_view page) {
  std::map<std::string, std::string> pairs;
  for (const auto& comment : HTMLComments(page)) {
    auto parts = componentsSeparatedByString(comment, "=");
    if (parts.size() < 2) {
      continue;
    }
    std::string key = legalKeyName(parts[0]);
    std::string value = trimWhitespaceFromEnds(parts[1]);
    if (!key.empty() && !value.empty()) {
      pairs[key] = value;
    }
  }
  return pairs;
}

}  // namespace zavro::strings
