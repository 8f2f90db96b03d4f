#include "toolkit/windows_names.h"

#include <array>
#include <cstdint>

namespace sorvalen {

namespace {

constexpr std::size_t kMaxUnits = 255;

bool RefusedCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return true;
    switch (c) {
        case '"':
        case '*':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '\\':
        case '|':
            return true;
        default:
            return false;
    }
}

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The base name (up to its first dot) is one of the device names Windows reserves.
bool IsReserved(std::string_view name) {
    const std::string_view base = name.substr(0, name.find('.'));
    static constexpr std::array<std::string_view, 4> kPlain{"CON", "PRN", "AUX", "NUL"};
    std::string upper;
    for (const char c : base) upper += Upper(c);
    // Windows ignores trailing spaces of the base name here too.
    while (!upper.empty() && upper.back() == ' ') upper.pop_back();
    for (const std::string_view reserved : kPlain) {
        if (upper == reserved) return true;
    }
    return upper.size() == 4 && (upper.rfind("COM", 0) == 0 || upper.rfind("LPT", 0) == 0) &&
           upper[3] >= '1' && upper[3] <= '9';
}

// The UTF-16 units of one UTF-8 sequence that starts with lead (ill-formed bytes count one).
std::size_t Units(unsigned char lead) {
    return lead >= 0xF0 ? 2 : 1;
}

// Whether byte starts a character (not a continuation byte).
bool StartsCharacter(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

std::size_t UnitCount(std::string_view name) {
    std::size_t units = 0;
    for (const char c : name) {
        if (StartsCharacter(c)) units += Units(static_cast<unsigned char>(c));
    }
    return units;
}

// The first bytes of text that hold at most units UTF-16 units, cut before a character.
std::string_view CutToUnits(std::string_view text, std::size_t units) {
    std::size_t used = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!StartsCharacter(text[i])) continue;
        const std::size_t next = used + Units(static_cast<unsigned char>(text[i]));
        if (next > units) return text.substr(0, i);
        used = next;
    }
    return text;
}

}  // namespace

NameMisfit WindowsNameMisfit(std::string_view name, bool reservedNames) {
    for (const char c : name) {
        if (RefusedCharacter(c)) return NameMisfit::Character;
    }
    if (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
        return NameMisfit::TrailingDot;
    }
    if (reservedNames && IsReserved(name)) return NameMisfit::Reserved;
    if (UnitCount(name) > kMaxUnits) return NameMisfit::TooLong;
    return NameMisfit::None;
}

std::string FittingWindowsName(std::string_view name, bool reservedNames) {
    std::string fitted;
    fitted.reserve(name.size());
    for (const char c : name) fitted += RefusedCharacter(c) ? '_' : c;
    for (std::size_t i = fitted.size(); i > 0 && (fitted[i - 1] == '.' || fitted[i - 1] == ' ');
         --i) {
        fitted[i - 1] = '_';
    }
    if (reservedNames && IsReserved(fitted)) {
        const std::size_t dot = fitted.find('.');
        fitted.insert(dot == std::string::npos ? fitted.size() : dot, "_");
    }
    if (UnitCount(fitted) > kMaxUnits) {
        const std::size_t dot = fitted.rfind('.');
        // An extension of a sensible length survives; the base name is cut to make room.
        const std::string extension =
            dot != std::string::npos && dot > 0 && fitted.size() - dot <= 16 ? fitted.substr(dot)
                                                                             : std::string();
        const std::string_view base =
            std::string_view(fitted).substr(0, fitted.size() - extension.size());
        fitted = std::string(CutToUnits(base, kMaxUnits - UnitCount(extension))) + extension;
    }
    return fitted;
}

const char* NameMisfitNote(NameMisfit misfit) {
    switch (misfit) {
        case NameMisfit::None:
            return nullptr;
        case NameMisfit::Character:
            return "the destination file system does not allow a character of this name";
        case NameMisfit::TrailingDot:
            return "the destination file system does not allow a name that ends with a dot or "
                   "a space";
        case NameMisfit::Reserved:
            return "the destination file system does not allow this reserved device name";
        case NameMisfit::TooLong:
            return "the name is longer than the destination file system allows";
    }
    return nullptr;
}

}  // namespace sorvalen
