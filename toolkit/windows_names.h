// The names that FAT, exFAT and NTFS (in the Windows namespace) refuse, and a fitting name for
// each, made as the desktop file managers make it: every refused character becomes "_".
#pragma once

#include <string>
#include <string_view>

namespace sorvalen {

// What keeps a name from a file system with Windows' rules.
enum class NameMisfit {
    None,
    Character,    // one of " * / : < > ? \ | or a control byte
    TrailingDot,  // ends with a dot or a space, which Windows drops
    Reserved,     // CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension
    TooLong,      // over 255 UTF-16 units
};

// Why name does not fit, or NameMisfit::None. Reserved device names count only where
// reservedNames is true (NTFS in its Windows namespace refuses them).
NameMisfit WindowsNameMisfit(std::string_view name, bool reservedNames);

// A name that fits: each refused character, and each trailing dot or space, replaced by "_", a
// reserved name given "_" before its extension, a long one cut (keeping its extension) to 255
// UTF-16 units on a character boundary.
std::string FittingWindowsName(std::string_view name, bool reservedNames);

// "a character that ... does not allow", for a skip's cause: English, as causes are.
const char* NameMisfitNote(NameMisfit misfit);

}  // namespace sorvalen
