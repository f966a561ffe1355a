// The user's languages, in the order texts should be looked for, from the process environment.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zavro {

// Reads one environment variable; null when unset.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The user's languages, most wanted first, each followed by its region fallback: "pt_BR" gives
// "pt_BR", "pt". Sources, in this order:
//   ZAVRO_LANGUAGE   one language that overrides everything else (for tests and support staff);
//   LANGUAGE         a colon-separated priority list, as gettext reads it;
//   LC_ALL, LC_MESSAGES, LANG   the first one set and non-empty gives the locale's language.
// Codesets and modifiers are dropped ("de_DE.UTF-8@euro" is "de_DE"); "C" and "POSIX" name no language.
// LANGUAGE counts even when the locale is "C", so `LANGUAGE=ja program` works without a generated locale.
// English ("en") ends the list: the default texts are English, so nothing after it would ever be read.
// An empty list means the default (English) texts.
std::vector<std::string> preferredLanguages(const EnvironmentLookup& getenv);

// "de_DE.UTF-8@euro" -> "de_DE", "fr" -> "fr", "C"/"POSIX"/"" -> "". A dash separator is accepted too
// ("pt-BR" -> "pt_BR").
std::string normalizedLanguage(const std::string& locale);

}  // namespace zavro
