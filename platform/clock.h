// Time as the run sees it: a 32-bit millisecond tick and the local date-time. Passed in, so
// tests can place an update exactly 2000 ms after the start of a run.
#pragma once

#include <cstdint>

namespace sorvalen {

// A local calendar date and wall-clock time.
struct LocalDateTime {
    int year = 1970;
    int month = 1;   // 1..12
    int day = 1;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    int second = 0;  // 0..59
    int millisecond = 0;
};

class Clock {
  public:
    virtual ~Clock() = default;
    // CLOCK_MONOTONIC in milliseconds, cut to 32 bits; differences are taken in 32-bit
    // unsigned arithmetic and so survive the wrap.
    virtual std::uint32_t TickCount() = 0;
    // The local date and time now.
    virtual LocalDateTime Now() = 0;
};

class SystemClock : public Clock {
  public:
    std::uint32_t TickCount() override;
    LocalDateTime Now() override;
};

}  // namespace sorvalen
