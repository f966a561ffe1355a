// zavroctl prefs: list, get, set and unset values of the user's preferences (never the passwords).
#include <cctype>
#include <cstdio>
#include <map>
#include <ostream>

#include "Command.h"
#include "runtime/PropertyList.h"
#include "settings/UserPrefs.h"

namespace zavro::ctl {

namespace {

// Passwords (the login's legacy copy, the VPN's) stay out of sight and out of reach.
bool isSecretKey(const std::string& key) {
  // A key is hidden only when it equals ZavroKeyPassword exactly; the test looks at the key alone,
  // so that name is hidden in every section.
  return key == ZavroKeyPassword;
}

bool needsQuotes(const std::string& s) {
  // An empty string is always quoted so that it still shows up as "" instead of as nothing.
  if (s.empty()) {
    return true;
  }
  // Spaces, '=', ';', ',', quotes and control characters are all outside the allowed set, so any
  // of them forces quotes. Bytes 0x80 and above pass, so UTF-8 text stays bare.
  for (unsigned char c : s) {
    if (!(std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '/' || c == ':' || c == '@' || c == '+' ||
          c == '*' || c == '#' || c >= 0x80)) {
      return true;
    }
  }
  return false;
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  // Only the quote, backslash, newline, tab and carriage return are escaped; every other byte is
  // copied unchanged.
  for (char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

// Strings as they stand (quoted only inside lists and maps, or when they would not read back on one
// line); lists as ( a, b ), maps as { key = value; }, data as <hex>.
std::string render(const PropertyList& value, bool nested) {
  // The first accessor that answers decides the form, so the order of these tests matters. The
  // value "a b" prints bare at the top level but as "a b" inside a list, because the space calls
  // for quotes only when nested.
  if (const std::string* s = value.string()) {
    return nested ? (needsQuotes(*s) ? quoted(*s) : *s)
                  : (s->find_first_of("\n\r\t") != std::string::npos ? quoted(*s) : *s);
  }
  if (const auto* array = value.array()) {
    std::string out = "(";
    for (size_t i = 0; i < array->size(); ++i) {
      out += (i ? ", " : " ") + render((*array)[i], true);
    }
    // The padding spaces are added only when there are members: an empty list prints as "()", and
    // a list of x and y prints as "( x, y )".
    return out + (array->empty() ? ")" : " )");
  }
  if (const auto* dict = value.dictionary()) {
    std::string out = "{";
    for (const auto& [key, member] : *dict) {
      out += " " + (needsQuotes(key) ? quoted(key) : key) + " = " + render(member, true) + ";";
    }
    // An empty map prints as "{}", and one member prints as "{ k = v; }".
    return out + (dict->empty() ? "}" : " }");
  }
  if (const std::string* data = value.dataBytes()) {
    std::string out = "<";
    char hex[3];
    for (unsigned char c : *data) {
      // The three-byte buffer holds two hex digits plus the terminating NUL, so the byte 0x0a
      // becomes "0a".
      std::snprintf(hex, sizeof hex, "%02x", c);
      out += hex;
    }
    return out + ">";
  }
  if (auto i = value.integerValue()) {
    return std::to_string(*i);
  }
  if (auto b = value.booleanValue()) {
    return *b ? "true" : "false";
  }
  if (auto r = value.realValue()) {
    // std::to_string prints six decimals, so 1.5 shows as "1.500000".
    return std::to_string(*r);
  }
  // A value that matches none of the kinds above renders as an empty string.
  return {};
}

// What the app reads for a section: the registered defaults with the user's own values over them.
Preferences::Dictionary effectiveSection(const UserPrefs& prefs, const std::string& section) {
  Preferences::Dictionary merged;
  if (auto defaults = prefs.defaultDictionaryForSection(section)) {
    merged = *defaults;
  }
  if (auto user = prefs.dictionaryForSection(section)) {
    for (const auto& [key, value] : *user) {
      // Each user value replaces the default for the same key; defaults the user never set stay as
      // they are.
      merged[key] = value;
    }
  }
  // The section marker is bookkeeping for the domain, not a setting, so it is never listed.
  merged.erase(Preferences::kSectionMarker);
  return merged;
}

const char* kSections[] = {ZavroSecConnect,      ZavroSecPrefix,     ZavroSecLogin,   ZavroSecVPN,   ZavroSecActions,
                           ZavroSecCallingCards, ZavroSecBookmarks,  ZavroSecGeneral, ZavroSecModem, ZavroSecPhs,
                           ZavroSecISDN,         ZavroSecBBWireless, ZavroSecBBWired, ZavroSecMain,  ZavroSecTest};

int runList(CommandContext& ctx, UserPrefs& prefs) {
  // args[0] is the verb, so a size of 2 means that exactly one section was named. A section that
  // holds nothing simply prints no lines.
  if (ctx.args.size() > 2) {
    return usageError(ctx.err, "usage: zavroctl prefs list [SECTION]");
  }
  if (ctx.args.size() == 2) {
    for (const auto& [key, value] : effectiveSection(prefs, ctx.args[1])) {
      if (!isSecretKey(key)) {
        ctx.out << key << '\t' << render(value, false) << '\n';
      }
    }
    return kExitOK;
  }
  // Every section the program knows, plus any other the domain holds.
  std::map<std::string, bool> sections;
  for (const char* s : kSections) {
    sections[s] = true;
  }
  for (const auto& [name, value] : prefs.persistentDomain()->persistentDomain()) {
    // A top-level entry of the domain counts as a section only if it carries the section marker.
    if (value.find(Preferences::kSectionMarker) != nullptr) {
      sections[name] = true;
    }
  }
  for (const auto& [section, unused] : sections) {
    for (const auto& [key, value] : effectiveSection(prefs, section)) {
      if (!isSecretKey(key)) {
        ctx.out << section << '\t' << key << '\t' << render(value, false) << '\n';
      }
    }
  }
  return kExitOK;
}

int runPrefs(CommandContext& ctx) {
  const std::string usage =
      "usage: zavroctl prefs list [SECTION] | get SECTION KEY | set SECTION KEY VALUE | unset SECTION KEY";
  if (ctx.args.empty()) {
    return usageError(ctx.err, usage);
  }
  const std::string& verb = ctx.args[0];
  // For example, "frob" gets 0, and since args is not empty its size can never be 0, so the check
  // below rejects it. The verb "list" skips this count check; runList checks its own count.
  const size_t wanted = verb == "get" || verb == "unset" ? 3 : verb == "set" ? 4 : 0;
  if (verb != "list" && ctx.args.size() != wanted) {
    return usageError(ctx.err, usage);
  }
  // A nonzero wanted means the count check passed, so args[2] exists and is the key.
  if (wanted != 0 && isSecretKey(ctx.args[2])) {
    return usageError(ctx.err, "prefs: passwords are not shown or changed here");
  }
  if (verb == "set") {
    // The section, the key and the value are all checked before anything is stored.
    for (size_t i = 1; i < 4; ++i) {
      if (!PropertyList::isStorableText(ctx.args[i])) {
        ctx.err << "zavroctl: prefs: '" << ctx.args[i]
                << "' holds bytes the preferences cannot store (it must be UTF-8 text without control "
                   "characters)\n";
        return 1;
      }
    }
  }
  // The preferences are loaded only after every argument has been checked.
  auto prefs = UserPrefs::userPrefs();
  if (verb == "list") {
    if (auto aside = prefs->persistentDomain()->movedAsidePath()) {
      ctx.err << "zavroctl: warning: the preferences file was damaged and has been reset; the damaged copy is "
              << *aside << "\n";
    }
    return runList(ctx, *prefs);
  }
  const std::string& section = ctx.args[1];
  const std::string& key = ctx.args[2];
  if (verb == "get") {
    auto value = prefs->objectForKey(key, section);
    if (!value) {
      ctx.err << "zavroctl: prefs: " << section << " " << key << " is not set\n";
      return 1;
    }
    ctx.out << render(*value, false) << '\n';
    return kExitOK;
  }
  if (verb == "set") {
    // The value is always stored as a string: "42" is stored as text, not as an integer.
    prefs->setObject(PropertyList(ctx.args[3]), key, section);
  } else {
    prefs->removeObjectForKey(key, section);
  }
  // Nothing reaches the file until synchronize succeeds; a failure exits with status 1.
  if (!prefs->synchronize()) {
    ctx.err << "zavroctl: prefs: cannot write " << prefs->persistentDomain()->path() << "\n";
    return 1;
  }
  return kExitOK;
}

const CommandRegistrar registrar({
    {"prefs", "prefs list [SECTION] | get SECTION KEY | set SECTION KEY VALUE | unset SECTION KEY", runPrefs, false},
});

}  // namespace

}  // namespace zavro::ctl
