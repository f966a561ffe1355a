// User-visible texts looked up by key in named string tables ("Localizable", "Status", "Error", ...).
#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zavro {

// A table is read per language: Resources/<lang>.lproj/<table>.strings of the installation, for each of
// the Environment's languages in order ("pt_BR", then "pt"), then Resources/en.lproj/<table>.strings, the
// English table; the first file that has the key wins, and the default text is the last resort. Files are
// in the usual strings-file form (UTF-8):
//   /* comment */  // comment
//   "key" = "value";
// with the escapes \" \\ \n \t inside quotes. A missing or unreadable file is an empty table; a line
// that does not parse is skipped (the rest of the file still counts). Tables are read once per process
// (a new Environment reads them again) and may be used from any thread.
// A key and its default text, written where a table's key is chosen by data (a tab's label, an error
// row) rather than at the lookup. Keep such rows between "// string-table-keys: <table>" and
// "// end string-table-keys" so that the key check finds them.
struct TableText {
  const char* key;
  const char* defaultText;
};

class StringTable {
 public:
  // The text for `key` in `table`, or `defaultText` when the table has no such key.
  static std::string localizedString(const std::string& key, const std::string& defaultText, const std::string& table);

  static std::string localizedString(const TableText& text, const std::string& table) {
    return localizedString(text.key, text.defaultText, table);
  }

  // Parses the text of a strings file.
  static std::map<std::string, std::string> parse(const std::string& text);

 private:
  struct Cache;
  static const std::map<std::string, std::string>& tableFor(Cache& cache, const std::string& language,
                                                            const std::string& table);
  static std::shared_ptr<Cache> cache();
};

// `text` with its "%@" placeholders filled in order by `values` (a table's text is data: never a printf
// format). Placeholders beyond the values stay as they are; a value's own "%@" is never filled.
std::string fillPlaceholders(std::string text, std::initializer_list<std::string> values);

// Shorthand for StringTable::localizedString.
inline std::string localizedString(const std::string& key, const std::string& defaultText, const std::string& table) {
  return StringTable::localizedString(key, defaultText, table);
}

}  // namespace zavro
