// Counts, two-decimal numbers and byte sizes with the regional separators.
#pragma once

#include <cstdint>
#include <string>

#include "platform/locale.h"

namespace sorvalen {

// "#,###;-#,###;0": grouped in threes, "-" for negatives, "0" for zero.
std::string FormatInteger(const NumberSeparators& separators, std::int64_t value);
// "#,##0.00;-#,##0.00;0.00", rounded on the decimal digits with halves away from zero.
std::string FormatTwoDecimals(const NumberSeparators& separators, long double value);
// A byte count or speed with "B", "kB", "MB", "GB" or "TB"; below Base a grouped whole number,
// above it two decimals (or a truncated whole number with wholeUnits). Negative values show 0.
std::string FormatByteSize(const NumberSeparators& separators, bool wholeUnits, std::int64_t value,
                           std::int64_t base = 1024);

}  // namespace sorvalen
