// Start-up locale decisions, taken from the environment the way the C library reads it.
#pragma once

#include <initializer_list>
#include <string>

namespace sorvalen {

// The first set (non-empty) of the named environment variables, or "" when none is set.
std::string FirstSetEnvironment(std::initializer_list<const char*> names);

// True when the locale name (as in LANG: language_TERRITORY.codeset@modifier) names Swedish as
// used in Sweden: "sv_SE" with any encoding or modifier. sv_FI, C, POSIX and "" are not.
bool LocaleNameIsSwedishSweden(const std::string& localeName);

// The interface-language decision of the environment: the first set of LC_ALL, LC_MESSAGES,
// LANG names Swedish in Sweden.
bool StartupLocaleIsSwedish();

// The regional separators for numbers, as UTF-8 texts.
struct NumberSeparators {
    std::string thousands = ",";
    std::string decimal = ".";
};

// ICU decimal-format symbols of a POSIX locale name ("sv_SE.UTF-8"); C, POSIX and "" give the
// root symbols ("," and ".").
NumberSeparators NumberSeparatorsForLocale(const std::string& localeName);
// The separators of the first set of LC_ALL, LC_NUMERIC, LANG.
NumberSeparators StartupNumberSeparators();
// The collation locale name: the first set of LC_ALL, LC_COLLATE, LANG, converted to an ICU
// locale id ("sv_SE"); "" for C, POSIX or unset (ICU root order).
std::string StartupCollationLocale();
// Converts a POSIX locale name to an ICU locale id: drops codeset and modifier; C/POSIX -> "".
std::string IcuLocaleId(const std::string& posixName);

}  // namespace sorvalen
