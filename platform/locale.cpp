#include "platform/locale.h"

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>

#include <cstdlib>

namespace sorvalen {

namespace {

// language_TERRITORY without ".codeset" and "@modifier".
std::string StripCodesetAndModifier(const std::string& name) {
    return name.substr(0, name.find_first_of(".@"));
}

std::string SymbolText(const icu::DecimalFormatSymbols& symbols,
                       icu::DecimalFormatSymbols::ENumberFormatSymbol which) {
    std::string text;
    symbols.getSymbol(which).toUTF8String(text);
    return text;
}

}  // namespace

std::string FirstSetEnvironment(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return "";
}

bool LocaleNameIsSwedishSweden(const std::string& localeName) {
    return StripCodesetAndModifier(localeName) == "sv_SE";
}

bool StartupLocaleIsSwedish() {
    return LocaleNameIsSwedishSweden(FirstSetEnvironment({"LC_ALL", "LC_MESSAGES", "LANG"}));
}

std::string IcuLocaleId(const std::string& posixName) {
    const std::string id = StripCodesetAndModifier(posixName);
    if (id == "C" || id == "POSIX") return "";
    return id;
}

NumberSeparators NumberSeparatorsForLocale(const std::string& localeName) {
    const std::string id = IcuLocaleId(localeName);
    if (id.empty()) return {};

    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(id.c_str());
    icu::DecimalFormatSymbols symbols(locale, status);
    if (U_FAILURE(status)) return {};
    // For a language it has no data for, ICU falls back to its default locale, which comes from
    // other environment variables; such a locale gets the neutral root symbols instead.
    const icu::Locale valid = symbols.getLocale(ULOC_VALID_LOCALE, status);
    const icu::Locale canonical = icu::Locale::createCanonical(id.c_str());  // iw -> he, ...
    if (U_FAILURE(status) || std::string(valid.getLanguage()) != canonical.getLanguage()) {
        return {};
    }

    NumberSeparators separators;
    separators.thousands = SymbolText(symbols, icu::DecimalFormatSymbols::kGroupingSeparatorSymbol);
    separators.decimal = SymbolText(symbols, icu::DecimalFormatSymbols::kDecimalSeparatorSymbol);
    return separators;
}

NumberSeparators StartupNumberSeparators() {
    return NumberSeparatorsForLocale(FirstSetEnvironment({"LC_ALL", "LC_NUMERIC", "LANG"}));
}

std::string StartupCollationLocale() {
    return IcuLocaleId(FirstSetEnvironment({"LC_ALL", "LC_COLLATE", "LANG"}));
}

}  // namespace sorvalen
