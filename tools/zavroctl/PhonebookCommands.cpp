// zavroctl phonebook commands: pops, countries, regions, cities and pop.
#include <cstdio>
#include <ostream>

#include "Command.h"
#include "engine/MasterPhoneBook.h"
#include "phonebook/PhoneBook.h"

namespace zavro::ctl {

namespace {

// Every command here reads the master phonebook with the plug-in codes the global options settled
// on.
std::shared_ptr<PhoneBook> loadMaster(const GlobalOptions& global) {
  return loadMasterPhoneBook(global.pluginCodes);
}

// Tabs inside a value would shift the columns of the line.
std::string tabSafe(std::string value) {
  for (char& c : value) {
    if (c == '\t') {
      c = ' ';
    }
  }
  return value;
}

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t utf8Sequence(const std::string& s, size_t i) {
  // Lead bytes 0x80 to 0xC1 and 0xF5 up are refused, since they are continuation bytes or could
  // only begin overlong or out-of-range sequences.
  const auto b = static_cast<unsigned char>(s[i]);
  size_t n;
  uint32_t cp;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the string is not valid.
  if (i + n > s.size()) {
    return 0;
  }
  for (size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      return 0;
    }
    // Each continuation byte adds six payload bits: E2 82 AC gives 0x2, then 0x82, then (0x82 <<
    // 6) | 0x2C = 0x20AC.
    cp = (cp << 6) | (c & 0x3F);
  }
  // Refuses overlong three- and four-byte forms, UTF-16 surrogates and code points beyond
  // U+10FFFF; E0 80 80 decodes to 0 and fails, so its bytes go the Latin-1 way.
  if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
    return 0;
  }
  return n;
}

// A JSON string. Phonebook text is bytes: valid UTF-8 passes through, any other byte is taken as
// the Latin-1 character of the same number.
std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
      ++i;
    } else if (b < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", b);
      out += buf;
      ++i;
    } else if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
    } else if (size_t n = utf8Sequence(s, i)) {
      out.append(s, i, n);
      i += n;
    } else {
      // A byte outside valid UTF-8 is written as the two-byte UTF-8 form of the Latin-1 character
      // of that number: 0xE9 gives C3 A9.
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
      ++i;
    }
  }
  out += '"';
  return out;
}

// Maps the named keys to phonebook field numbers, else takes one to four decimal digits as the
// field number itself; the length cap keeps std::stoi from ever seeing a value out of int range.
std::optional<int> sortFieldFor(const std::string& key) {
  if (key == "city") {
    return 2;
  }
  if (key == "phone") {
    return 4;
  }
  if (key == "speed") {
    return 15;
  }
  if (key == "rate") {
    return 14;
  }
  if (key == "location") {
    return 31;
  }
  if (key.empty() || key.size() > 4 || key.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoi(key);
}

int runPops(CommandContext& ctx) {
  // No --access means every access type.
  uint32_t mask = kAccessAll;
  std::optional<std::string> country, region, city, areaCode;
  std::optional<int> sortField;
  bool descending = false;
  bool json = false;
  const auto& args = ctx.args;
  for (size_t i = 0; i < args.size();) {
    if (args[i] == "--descending") {
      descending = true;
      ++i;
      continue;
    }
    if (args[i] == "--json") {
      json = true;
      ++i;
      continue;
    }
    // The options that take a value: which one args[i] is, then what it does with its value.
    std::string option;
    std::optional<Result<std::string>> v;
    // optionValue leaves i alone when it returns nullopt, so each name is tried at the same
    // position; on a match i has already moved past the value.
    for (const char* name : {"--access", "--country-code", "--region-code", "--city", "--area-code", "--sort"}) {
      if ((v = optionValue(args, i, name))) {
        option = name;
        break;
      }
    }
    // Here i has not moved, so args[i] is the offending word; any bare word, not only an unknown
    // option, ends the command.
    if (!v) {
      return optionError(ctx.err, "pops", "pops: unexpected argument '" + args[i] + "'");
    }
    if (!*v) {
      return optionError(ctx.err, "pops", "pops: " + v->error().message);
    }
    const std::string& value = **v;
    if (option == "--access") {
      auto parsed = parseMask(value);
      if (!parsed) {
        return usageError(ctx.err, "pops: bad access mask '" + value + "' (decimal or 0x-hex)");
      }
      mask = *parsed;
    } else if (option == "--country-code") {
      country = value;
    } else if (option == "--region-code") {
      region = value;
    } else if (option == "--city") {
      city = value;
    } else if (option == "--area-code") {
      areaCode = value;
    } else {
      sortField = sortFieldFor(value);
      if (!sortField) {
        return usageError(ctx.err,
                          "pops: bad sort key '" + value + "' (city, phone, speed, rate, location or a field number)");
      }
    }
  }
  // --descending only sets the direction of a --sort; on its own it changes nothing.

  // The same narrowing chain as the POP lists.
  auto book = loadMaster(ctx.global)->copyAccessType(mask);
  // Filters apply in a fixed order, country, region, city, area code, whatever order the options
  // came in, and the sort runs last on what is left.
  if (country) {
    book->filterByCountryCode(*country);
  }
  if (region) {
    book->filterByRegionCode(*region);
  }
  if (city) {
    book->filterByCity(*city);
  }
  if (areaCode) {
    book->filterByAreaCode(*areaCode);
  }
  if (sortField) {
    book->sortByField(*sortField, descending ? 0 : 1);
  }

  if (json) {
    ctx.out << "[";
    // Each object goes on its own indented line with a comma before all but the first; an empty
    // book prints just "[]".
    for (unsigned i = 0; i < book->count(); ++i) {
      POPRef pop = book->pop(static_cast<int>(i));
      ctx.out << (i ? ",\n  " : "\n  ") << "{\"id\": " << jsonString(std::string(pop->popID()))
              << ", \"country\": " << jsonString(pop->countryCode())
              << ", \"region\": " << jsonString(pop->regionCode()) << ", \"city\": " << jsonString(pop->city())
              << ", \"areaCode\": " << jsonString(pop->areaCode()) << ", \"phone\": " << jsonString(pop->phone())
              << ", \"accessType\": " << pop->accessType()
              << ", \"customer\": " << (pop->isCustomerPOP() ? "true" : "false") << "}";
    }
    ctx.out << (book->count() ? "\n]\n" : "]\n");
    return kExitOK;
  }
  // Columns: ID, country, region, city, area code, phone, access type, then 1 for a customer POP
  // or 0.
  for (unsigned i = 0; i < book->count(); ++i) {
    POPRef pop = book->pop(static_cast<int>(i));
    char access[16];
    // The tab output gives the access type in hex, 0x1a for 26, while the JSON gives the plain
    // decimal number.
    std::snprintf(access, sizeof access, "0x%x", pop->accessType());
    ctx.out << tabSafe(std::string(pop->popID())) << '\t' << tabSafe(pop->countryCode()) << '\t'
            << tabSafe(pop->regionCode()) << '\t' << tabSafe(pop->city()) << '\t' << tabSafe(pop->areaCode()) << '\t'
            << tabSafe(pop->phone()) << '\t' << access << '\t' << (pop->isCustomerPOP() ? '1' : '0') << '\n';
  }
  return kExitOK;
}

void printLines(std::ostream& out, const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    out << line << '\n';
  }
}

int runCountries(CommandContext& ctx) {
  uint32_t mask = kAccessAll;
  for (size_t i = 0; i < ctx.args.size();) {
    auto v = optionValue(ctx.args, i, "--access");
    // Only --access is accepted, and when it comes more than once the last value counts.
    if (!v) {
      return optionError(ctx.err, "countries", "countries: unexpected argument '" + ctx.args[i] + "'");
    }
    if (!*v) {
      return optionError(ctx.err, "countries", "countries: " + v->error().message);
    }
    auto parsed = parseMask(**v);
    if (!parsed) {
      return usageError(ctx.err, "countries: bad access mask '" + **v + "' (decimal or 0x-hex)");
    }
    mask = *parsed;
  }
  // The names alone: no POPs are made for them.
  printLines(ctx.out, PhoneBook::masterCountryNames(ctx.global.pluginCodes, mask));
  return kExitOK;
}

int runRegions(CommandContext& ctx) {
  // Exactly one country code, not empty and not starting with '-', so any option given here is a
  // usage error.
  if (ctx.args.size() != 1 || ctx.args[0].empty() || ctx.args[0][0] == '-') {
    return usageError(ctx.err, "usage: zavroctl regions CC");
  }
  auto book = loadMaster(ctx.global)->copyAccessType(kAccessAll);
  book->filterByCountryCode(ctx.args[0]);
  printLines(ctx.out, book->regionNames());
  return kExitOK;
}

int runCities(CommandContext& ctx) {
  // One or two codes, the second a region code; neither may be empty or start with '-'.
  if (ctx.args.empty() || ctx.args.size() > 2 || ctx.args[0].empty() || ctx.args[0][0] == '-' ||
      (ctx.args.size() == 2 && (ctx.args[1].empty() || ctx.args[1][0] == '-'))) {
    return usageError(ctx.err, "usage: zavroctl cities CC [RC]");
  }
  auto book = loadMaster(ctx.global)->copyAccessType(kAccessAll);
  book->filterByCountryCode(ctx.args[0]);
  if (ctx.args.size() == 2) {
    book->filterByRegionCode(ctx.args[1]);
  }
  printLines(ctx.out, book->getCityNames());
  return kExitOK;
}

int runPop(CommandContext& ctx) {
  // Any single argument is taken as the ID, even one starting with '-'; it is only looked up.
  if (ctx.args.size() != 1) {
    return usageError(ctx.err, "usage: zavroctl pop ID");
  }
  POPRef pop = loadMaster(ctx.global)->popForID(ctx.args[0]);
  if (!pop) {
    return usageError(ctx.err, "pop: unknown POP ID '" + ctx.args[0] + "'");
  }
  // The description is written as it stands, with no line end added here.
  ctx.out << pop->description();
  return kExitOK;
}

const CommandRegistrar registrar({
    {"pops",
     "pops [--access MASK] [--country-code CC] [--region-code RC] [--city NAME] [--area-code AC] "
     "[--sort city|phone|speed|rate|location|N] [--descending] [--json]",
     runPops},
    {"countries", "countries [--access MASK]", runCountries},
    {"regions", "regions CC", runRegions},
    {"cities", "cities CC [RC]", runCities},
    {"pop", "pop ID", runPop},
});

}  // namespace

}  // namespace zavro::ctl
