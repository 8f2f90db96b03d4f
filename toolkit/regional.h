// The user's regional choices: the interface language, the number separators and the order of
// names. Built once at start-up and passed to whatever shows text or sorts names.
#pragma once

#include <string>

#include "platform/locale.h"

namespace sorvalen {

struct Regional {
    bool swedish = false;         // the interface language: Swedish, or else English
    NumberSeparators separators;  // grouping and decimal separators of shown numbers
    std::string collation;        // ICU locale id of the order of names; "" for the root order
};

// The start-up choices: "/SWEDISH" alone (or --swedish) gives Swedish, "/ENGLISH" alone (or
// --english) English, otherwise (neither or both) the locale (LC_ALL, LC_MESSAGES, LANG) decides;
// the separators from LC_ALL, LC_NUMERIC, LANG; the order from LC_ALL, LC_COLLATE, LANG.
Regional StartupRegional();

// The English interface with the root separators and order, as tests and tools start from.
inline Regional EnglishRegional() {
    return Regional{};
}
// Swedish texts with Swedish separators (a no-break space and a comma) and Swedish order.
inline Regional SwedishRegional() {
    return Regional{true, NumberSeparators{"\xC2\xA0", ","}, "sv_SE"};
}

}  // namespace sorvalen
