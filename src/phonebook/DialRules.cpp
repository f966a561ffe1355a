// DialRules: rule files, rule choice and dial strings.
#include "phonebook/DialRules.h"

#include <cctype>
#include <cstdlib>

#include "common/AccessType.h"
#include "common/CSVFile.h"
#include "common/StringCase.h"
#include "common/StringReplacement.h"
#include "phonebook/POP.h"
#include "phonebook/PhoneBook.h"
#include "runtime/Environment.h"
#include "runtime/ProcessWide.h"
#include "settings/Preferences.h"
#include "settings/UserPrefs.h"

namespace zavro {

namespace {

// Loads dialing-rule tables from three CSV files in a config directory and turns a POP's country,
// area code and phone number into a dial string. dialStringWithPOP checks both calling codes, has
// dialRuleForCountry choose one of four rules by comparing the origin with the POP, and takes that
// rule from dialRulesForCountry, where built-in defaults are overridden by file rows, the
// call-type preference and ISDN or PHS access. It then prepends the access and call-waiting codes
// and replaces the rule's letter codes in parseTAPICodesInString. Settings are preference objects
// from the prefix section, and a process-wide instance is held in gShared and reset by
// applicationWillTerminate.
ProcessWide<DialRules> gShared([] { return std::make_shared<DialRules>(); });

// A missing key or a value that is not a string both give "".
std::string stringSetting(const DialRules::Settings& settings, const char* key) {
  auto it = settings.find(key);
  if (it == settings.end()) {
    return {};
  }
  return Preferences::stringFromObject(it->second).value_or("");
}

std::optional<PropertyList> objectSetting(const DialRules::Settings& settings, const char* key) {
  auto it = settings.find(key);
  return it == settings.end() ? std::nullopt : std::optional<PropertyList>(it->second);
}

// Reads the rows of one rule file that carry at least `fields` fields; `byKey` maps each row's key
// to its position (a later row replaces an earlier one).
void loadRows(const std::string& path, size_t fields, bool keyWithArea, DialRules::Rows& rows,
              std::map<std::string, size_t>& byKey) {
  auto file = CSVFile::fileWithPath(path);
  if (!file) {
    return;
  }
  for (int i = 0; i < file->count(); ++i) {
    auto row = file->getArrayForLine(i);
    // Short rows are skipped, so the later reads of row[2] and row[3] to row[6] stay in range.
    if (row.size() < fields) {
      continue;
    }
    // Area rows are keyed by country and area joined, "US" and "415" giving "US415"; a duplicate
    // key points at the later row while the earlier row stays in rows.
    byKey[keyWithArea ? row[0] + row[1] : row[0]] = rows.size();
    rows.push_back(std::move(row));
  }
}

}  // namespace

uint32_t DialRules::accessOfPOP(uint32_t access) {
  // The first group present wins in this order and only its bits are returned, so a mask with
  // modem and ISDN bits yields just the modem bits; a mask with no group comes back unchanged.
  for (uint32_t group : {kAccessModem, kAccessISDN, kAccessPHS, kAccessWired, kAccessWireless}) {
    if (access & group) {
      return access & group;
    }
  }
  return access;
}

std::shared_ptr<DialRules> DialRules::dialRules() {
  return gShared.get();
}

void DialRules::applicationWillTerminate() {
  gShared.reset();
}

DialRules::DialRules() {
  load(Environment::current()->configDir());
}

DialRules::DialRules(const std::string& configDir) {
  load(configDir);
}

void DialRules::load(const std::string& configDir) {
  // TAPI and country rows need 7 fields (the dial code at index 2, four rules at 3 to 6); area
  // rows need 3 (the local rule at index 2).
  loadRows(configDir + "/dr_tapi.txt", 7, false, mTapiRules, mTapiRulesByCountry);
  loadRows(configDir + "/dr_country.txt", 7, false, mCountryRules, mCountryRulesByCode);
  loadRows(configDir + "/dr_areacode.txt", 3, true, mAreaRules, mAreaRulesByCountryAndCode);
}

DialRules::Settings DialRules::prefixSettings(const Preferences& prefs) {
  Settings settings;
  // Without a prefix section every setting reads as empty.
  auto section = prefs.dictionaryForSection(ZavroSecPrefix);
  if (!section) {
    return settings;
  }
  for (const char* key : {ZavroKeyFromCountry, ZavroKeyFromAreaCode, ZavroKeyFollow, ZavroKeyCallType, ZavroKeyAccess,
                          ZavroKeyCallWaiting, ZavroKeyTonePulse}) {
    if (auto value = prefs.objectForKey(key, section.get())) {
      settings.emplace(key, std::move(*value));
    }
  }
  return settings;
}

std::optional<std::string> DialRules::dialCodeForCountry(const std::string& country) const {
  // The country file takes precedence over the TAPI file; an empty code column falls through to
  // the next source, then to PhoneBook's table.
  if (auto it = mCountryRulesByCode.find(country);
      it != mCountryRulesByCode.end() && !mCountryRules[it->second][2].empty()) {
    return mCountryRules[it->second][2];
  }
  if (auto it = mTapiRulesByCountry.find(country);
      it != mTapiRulesByCountry.end() && !mTapiRules[it->second][2].empty()) {
    return mTapiRules[it->second][2];
  }
  auto code = PhoneBook::countryTAPICode(country);
  if (code && !code->empty()) {
    return code;
  }
  return std::nullopt;
}

DialRules::RuleSet DialRules::dialRulesForCountry(const std::string& country, const std::string& areaCode,
                                                  const Settings& settings, uint32_t access) const {
  // Index 0 is used for the same area, 1 for another area, 2 for another country and 3 for
  // all-city POPs; these defaults apply when no row matches.
  RuleSet rules = {"G", "1FG", "011EFG", "1FG"};
  auto takeRow = [&rules](const std::vector<std::string>& row) {
    for (size_t i = 0; i < 4; ++i) {
      rules[i] = row[3 + i];
    }
  };
  // The order matters: a country row overwrites all four rules taken from a TAPI row, and an area
  // row then replaces only index 0.
  if (auto it = mTapiRulesByCountry.find(country); it != mTapiRulesByCountry.end()) {
    takeRow(mTapiRules[it->second]);
  }
  if (auto it = mCountryRulesByCode.find(country); it != mCountryRulesByCode.end()) {
    takeRow(mCountryRules[it->second]);
  }
  if (auto it = mAreaRulesByCountryAndCode.find(country + areaCode); it != mAreaRulesByCountryAndCode.end()) {
    rules[0] = mAreaRules[it->second][2];
  }
  auto code = dialCodeForCountry(country);
  // Only when the country's code parses to 1: call type 1 sets index 0 to "FG", call type 2 sets
  // it to "1FG", and any other value leaves it.
  if (code && parseIntegerBase0(*code) == 1) {
    int32_t callType = Preferences::integerFromObject(objectSetting(settings, ZavroKeyCallType));
    if (callType == 1) {
      rules[0] = "FG";
    } else if (callType == 2) {
      rules[0] = "1FG";
    }
  }
  // ISDN or PHS access replaces all four rules, the call-type choice included; PHS outside US and
  // CA gives "0FG" everywhere.
  if (access & (kAccessISDN | kAccessPHS)) {
    std::string rule;
    if (strings::equalsIgnoringCase(country, "US") || strings::equalsIgnoringCase(country, "CA")) {
      rule = "1FG";
    } else if (access & kAccessPHS) {
      rule = "0FG";
    } else {
      rule = "FG";
    }
    rules.fill(rule);
  }
  return rules;
}

std::string DialRules::dialRuleForCountry(const std::string& country, const std::string& areaCode, bool allCity,
                                          const Settings& settings, uint32_t access) const {
  std::string fromCountry = stringSetting(settings, ZavroKeyFromCountry);
  std::string fromArea = stringSetting(settings, ZavroKeyFromAreaCode);
  // With Follow set, the origin is the POP's own location, so only index 0 or 3 can be chosen.
  if (Preferences::boolFromObject(objectSetting(settings, ZavroKeyFollow))) {
    fromCountry = country;
    fromArea = areaCode;
  }
  auto fromCode = dialCodeForCountry(fromCountry);
  auto toCode = dialCodeForCountry(country);
  size_t rule;
  // Calling codes are compared, not country names, so two countries sharing a code count as one; a
  // missing code on either side picks index 2.
  if (!fromCode || !toCode || !strings::equalsIgnoringCase(*fromCode, *toCode)) {
    rule = 2;
  } else if (allCity) {
    rule = 3;
  } else if (!strings::equalsIgnoringCase(fromArea, areaCode)) {
    rule = 1;
  } else {
    rule = 0;
  }
  // The rule set is looked up for the origin country and area, not the POP's.
  return dialRulesForCountry(fromCountry, fromArea, settings, access)[rule];
}

std::string DialRules::dialStringForPrefixWithSettings(const Settings& settings) {
  std::string prefix;
  for (const char* key : {ZavroKeyAccess, ZavroKeyCallWaiting}) {
    std::string code = stringSetting(settings, key);
    if (!code.empty()) {
      // An access code "9" and call waiting "*70" give "9, *70, ".
      prefix += code + ", ";
    }
  }
  return prefix;
}

std::string DialRules::parseTAPICodesInString(const std::string& rule, const std::string& phoneNumber,
                                              const std::string& areaCode, const std::string& countryCode,
                                              const std::string& pin) {
  std::string out;
  out.reserve(rule.size() + phoneNumber.size() + areaCode.size() + countryCode.size() + 8);
  for (char c : rule) {
    const std::string* value = nullptr;
    switch (std::toupper(static_cast<unsigned char>(c))) {
      case 'E':
        value = &countryCode;
        break;
      case 'F':
      case 'I':
        value = &areaCode;
        break;
      case 'G':
        value = &phoneNumber;
        break;
      case 'H':
        value = &pin;
        break;
      default:
        break;
    }
    if (value != nullptr) {
      // A space goes before each value: "1FG" with area "415" and phone "5551234" gives "1 415
      // 5551234".
      out += ' ';
      out += *value;
    } else {
      out += c;
    }
  }
  return strings::trimExtraWhitespace(out);
}

std::string DialRules::dialStringWithPOP(const POP* pop, uint32_t access) const {
  if (pop == nullptr) {
    return {};
  }
  // Settings come from the user preferences' prefix section.
  return dialStringWithPOP(pop, prefixSettings(*UserPrefs::userPrefs()), access);
}

std::string DialRules::dialStringWithPOP(const POP* pop, const Settings& settings, uint32_t access) const {
  // No pin is passed, so an H in the rule yields an empty value.
  return dialStringWithPOP(pop, settings, std::string(), access);
}

std::string DialRules::dialStringWithPOP(const POP* pop, const Settings& settings, const std::string& pin,
                                         uint32_t access) const {
  if (pop == nullptr) {
    return {};
  }
  const std::string country = pop->countryCode();
  const std::string areaCode = pop->areaCode();
  const std::string phone = pop->phone();
  auto callingCode = dialCodeForCountry(country);
  std::string fromCountry = Preferences::boolFromObject(objectSetting(settings, ZavroKeyFollow))
                                ? country
                                : stringSetting(settings, ZavroKeyFromCountry);
  // Both the POP's calling code and the origin country's code must be known; otherwise the result
  // is empty.
  if (!callingCode || !dialCodeForCountry(fromCountry)) {
    return {};
  }
  // An access of 0 means the POP's own access type, reduced to one group by accessOfPOP.
  if (access == 0) {
    access = accessOfPOP(pop->accessType());
  }
  // The prefix text goes through the letter substitution together with the rule.
  std::string rule = dialStringForPrefixWithSettings(settings) +
                     dialRuleForCountry(country, areaCode, pop->allCity(), settings, access);
  return parseTAPICodesInString(rule, phone, areaCode, *callingCode, pin);
}

}  // namespace zavro
