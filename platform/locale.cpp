#include "platform/locale.h"

#include <cstdlib>
#include <memory>

#include "platform/icu_library.h"

namespace sorvalen {

namespace {

// language_TERRITORY without ".codeset" and "@modifier".
std::string StripCodesetAndModifier(const std::string& name) {
    return name.substr(0, name.find_first_of(".@"));
}

// A symbol of a number format as UTF-8; "" when ICU cannot give it.
std::string SymbolText(const IcuLibrary& icu, const UNumberFormat* format,
                       UNumberFormatSymbol which) {
    UChar symbol[32];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = icu.numberFormatSymbol(format, which, symbol, 32, &status);
    if (U_FAILURE(status)) return "";
    char text[4 * 32];
    int32_t written = 0;
    icu.toUtf8(text, static_cast<int32_t>(sizeof text), &written, symbol, length, &status);
    if (U_FAILURE(status)) return "";
    return std::string(text, static_cast<std::size_t>(written));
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

    const IcuLibrary icu;
    if (!icu.Loaded()) return {};
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UNumberFormat, decltype(icu.numberFormatClose)> format(
        icu.numberFormatOpen(UNUM_DECIMAL, nullptr, 0, id.c_str(), nullptr, &status),
        icu.numberFormatClose);
    if (U_FAILURE(status) || !format) return {};
    // For a language it has no data for, ICU falls back to its default locale, which comes from
    // other environment variables; such a locale gets the neutral root symbols instead. Its data
    // bundle tells: found, found through an alias (iw -> he, sh -> sr_Latn) or a parent, or
    // taken from the default.
    status = U_ZERO_ERROR;
    UResourceBundle* bundle = icu.bundleOpen(nullptr, id.c_str(), &status);
    if (bundle != nullptr) icu.bundleClose(bundle);
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING) return {};

    NumberSeparators separators;
    separators.thousands = SymbolText(icu, format.get(), UNUM_GROUPING_SEPARATOR_SYMBOL);
    separators.decimal = SymbolText(icu, format.get(), UNUM_DECIMAL_SEPARATOR_SYMBOL);
    return separators;
}

NumberSeparators StartupNumberSeparators() {
    return NumberSeparatorsForLocale(FirstSetEnvironment({"LC_ALL", "LC_NUMERIC", "LANG"}));
}

std::string StartupCollationLocale() {
    return IcuLocaleId(FirstSetEnvironment({"LC_ALL", "LC_COLLATE", "LANG"}));
}

}  // namespace sorvalen
