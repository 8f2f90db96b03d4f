/*
 * Gathers language, number separators and collation locale into one value; the command-line
 * switches can override the locale for the language, not for the other two.
 */
#include "toolkit/regional.h"

#include "toolkit/language.h"

namespace sorvalen {

Regional StartupRegional() {
    Regional regional;
    const bool swedish = HasSwitch("/SWEDISH", false);
    const bool english = HasSwitch("/ENGLISH", false);
    // Neither or both: the locale decides.
    regional.swedish = swedish != english ? swedish : StartupLocaleIsSwedish();
    regional.separators = StartupNumberSeparators();
    regional.collation = StartupCollationLocale();
    return regional;
}

}  // namespace sorvalen
