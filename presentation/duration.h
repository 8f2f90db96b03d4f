// Time spans in weeks down to seconds (and milliseconds) in the interface language.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/regional.h"

namespace sorvalen {

// In the language and with the separators of regional, for example "2 t, 5 m, 0 s" or "1 minute, 0
// seconds"; "-" when nothing is shown.
std::string FormatDuration(const Regional& regional, bool showMilliseconds, bool shortUnits,
                           std::int64_t milliseconds);

}  // namespace sorvalen
