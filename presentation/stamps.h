// Fixed-width date and time stamps, the same in both languages.
#pragma once

#include <string>

#include "platform/clock.h"

namespace sorvalen {

// YYYY-MM-DD
std::string FormatDateStamp(const LocalDateTime& value);
// HH:MM:SS, the whole second (milliseconds never carry over).
std::string FormatTimeStamp(const LocalDateTime& value);

}  // namespace sorvalen
