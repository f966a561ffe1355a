// String tables read from the installation's Resources folder on first use.
#include "common/StringTable.h"

#include <algorithm>
#include <cctype>

#include "runtime/Environment.h"
#include "runtime/ProcessWide.h"
#include "runtime/SafeFiles.h"

namespace zavro {

// The mutex guards `tables` for lookups and inserts; localizedString holds it across every
// tableFor call.
struct StringTable::Cache {
  std::mutex mutex;
  // By file path: one entry per language and table, empty when the file is missing.
  std::map<std::string, std::map<std::string, std::string>> tables;
};

std::shared_ptr<StringTable::Cache> StringTable::cache() {
  static ProcessWide<Cache> shared([] { return std::make_shared<Cache>(); });
  return shared.get();
}

namespace {

// Whitespace, block comments and line comments are skipped in any mix; a block comment with no end
// runs to the end of the text.
void skipSpaceAndComments(const std::string& text, size_t& i) {
  while (i < text.size()) {
    if (std::isspace(static_cast<unsigned char>(text[i]))) {
      ++i;
    } else if (text.compare(i, 2, "/*") == 0) {
      size_t end = text.find("*/", i + 2);
      i = end == std::string::npos ? text.size() : end + 2;
    } else if (text.compare(i, 2, "//") == 0) {
      size_t end = text.find('\n', i);
      i = end == std::string::npos ? text.size() : end + 1;
    } else {
      return;
    }
  }
}

std::optional<std::string> quoted(const std::string& text, size_t& i) {
  if (i >= text.size() || text[i] != '"') {
    return std::nullopt;
  }
  std::string out;
  for (++i; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      ++i;
      return out;
    }
    if (c == '\\' && i + 1 < text.size()) {
      char next = text[++i];
      out += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    } else {
      out += c;
    }
  }
  return std::nullopt;  // unterminated
}

}  // namespace

std::map<std::string, std::string> StringTable::parse(const std::string& text) {
  std::map<std::string, std::string> table;
  size_t i = 0;
  while (true) {
    skipSpaceAndComments(text, i);
    if (i >= text.size()) {
      break;
    }
    size_t start = i;
    auto key = quoted(text, i);
    skipSpaceAndComments(text, i);
    // A key must be followed by '=' and a value by ';', with spaces and comments allowed in
    // between.
    bool ok = key && i < text.size() && text[i] == '=';
    std::optional<std::string> value;
    if (ok) {
      ++i;
      skipSpaceAndComments(text, i);
      value = quoted(text, i);
      skipSpaceAndComments(text, i);
      ok = value && i < text.size() && text[i] == ';';
    }
    if (ok) {
      ++i;
      // A repeated key keeps the last value in the file.
      table[*key] = *value;
      continue;
    }
    // Skip the broken entry up to the end of its line and go on with the next one.
    size_t end = text.find('\n', std::max(start + 1, i));
    i = end == std::string::npos ? text.size() : end + 1;
  }
  return table;
}

const std::map<std::string, std::string>& StringTable::tableFor(Cache& cache, const std::string& language,
                                                                const std::string& table) {
  std::string path = Environment::current()->resourcesDir() + "/" + language + ".lproj/" + table + ".strings";
  auto it = cache.tables.find(path);
  // A missing file is cached as an empty map, so it is never read again; the returned reference
  // stays valid because map nodes do not move on insert and nothing is erased.
  if (it == cache.tables.end()) {
    std::map<std::string, std::string> entries;
    if (auto text = readFileFollowingLinks(path)) {
      entries = parse(*text);
    }
    it = cache.tables.emplace(path, std::move(entries)).first;
  }
  return it->second;
}

std::string StringTable::localizedString(const std::string& key, const std::string& defaultText,
                                         const std::string& table) {
  auto shared = cache();
  std::lock_guard lock(shared->mutex);
  auto env = Environment::current();
  // Languages are tried in order up to "en"; English comes last anyway, so languages listed after
  // it are never consulted.
  for (const std::string& language : env->languages()) {
    if (language == "en") {
      break;
    }
    const auto& entries = tableFor(*shared, language, table);
    if (auto found = entries.find(key); found != entries.end()) {
      return found->second;
    }
  }
  const auto& english = tableFor(*shared, "en", table);
  auto found = english.find(key);
  return found == english.end() ? defaultText : found->second;
}

std::string fillPlaceholders(std::string text, std::initializer_list<std::string> values) {
  std::size_t from = 0;
  for (const std::string& value : values) {
    const std::size_t at = text.find("%@", from);
    if (at == std::string::npos) {
      break;
    }
    text.replace(at, 2, value);
    // The search goes on after the inserted value: "%@ and %@" with {"%@x", "y"} gives "%@x and
    // y".
    from = at + value.size();
  }
  return text;
}

}  // namespace zavro
