/*
 * Joins zero-padded fields into date and time stamps: year 2026, month 3, day 7 gives 2026-03-07.
 */
#include "presentation/stamps.h"

#include "toolkit/strings.h"

namespace sorvalen {

std::string FormatDateStamp(const LocalDateTime& value) {
    return ZeroPad(value.year, 4) + "-" + ZeroPad(value.month, 2) + "-" + ZeroPad(value.day, 2);
}

std::string FormatTimeStamp(const LocalDateTime& value) {
    return ZeroPad(value.hour, 2) + ":" + ZeroPad(value.minute, 2) + ":" + ZeroPad(value.second, 2);
}

}  // namespace sorvalen
