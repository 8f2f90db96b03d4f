/*
 * Splits a span from weeks down to seconds by repeated division and joins the counts with commas.
 * Leading zero units are left out, but once one unit is shown each smaller one follows, even at
 * zero.
 */
#include "presentation/duration.h"

#include "presentation/numbers.h"
#include "toolkit/language.h"

namespace sorvalen {

namespace {

struct DurationUnit {
    std::int64_t length;  // in milliseconds
    const char* swedishShort;
    const char* englishShort;
    const char* swedishSingular;
    const char* swedishPlural;
    const char* englishSingular;
    const char* englishPlural;
};

constexpr DurationUnit kWeek{604'800'000, "v", "w", "vecka", "veckor", "week", "weeks"};
constexpr DurationUnit kDay{86'400'000, "d", "d", "dag", "dagar", "day", "days"};
constexpr DurationUnit kHour{3'600'000, "t", "h", "timme", "timmar", "hour", "hours"};
constexpr DurationUnit kMinute{60'000, "m", "m", "minut", "minuter", "minute", "minutes"};
constexpr DurationUnit kSecond{1'000, "s", "s", "sekund", "sekunder", "second", "seconds"};
constexpr DurationUnit kMillisecond{
    1, "ms", "ms", "millisekund", "millisekunder", "millisecond", "milliseconds"};

// count, " " and the unit text of the interface language (singular exactly for 1).
std::string Shown(const Regional& regional, const DurationUnit& unit, std::int64_t count,
                  bool shortUnits) {
    const bool swedish = regional.swedish;
    const char* text = nullptr;
    if (shortUnits) {
        text = PickText(swedish, unit.swedishShort, unit.englishShort);
    } else {
        // The inner calls choose the language and the outer one the number, so 0 takes the plural:
        // "0 seconds".
        text = PickText(count == 1, PickText(swedish, unit.swedishSingular, unit.englishSingular),
                        PickText(swedish, unit.swedishPlural, unit.englishPlural));
    }
    return FormatInteger(regional.separators, count) + " " + text;
}

}  // namespace

std::string FormatDuration(const Regional& regional, bool showMilliseconds, bool shortUnits,
                           std::int64_t milliseconds) {
    // A negative span is treated as zero and so ends up as "-".
    std::int64_t rest = milliseconds < 0 ? 0 : milliseconds;
    std::string result;

    // Must run from the longest unit to the shortest, since each takes its share and leaves the
    // remainder: 7,500,000 ms gives 2 hours, then 5 minutes from the remaining 300,000.
    for (const DurationUnit* unit : {&kWeek, &kDay, &kHour, &kMinute}) {
        const std::int64_t count = rest / unit->length;
        rest %= unit->length;
        // The comma can be added at once because a non-empty result forces the seconds to be
        // written below.
        if (count > 0 || !result.empty())
            result += Shown(regional, *unit, count, shortUnits) + ", ";
    }
    const std::int64_t seconds = rest / kSecond.length;
    rest %= kSecond.length;
    if (seconds > 0 || !result.empty()) result += Shown(regional, kSecond, seconds, shortUnits);

    // Without showMilliseconds the remainder is dropped, not rounded: 1,999 ms reads "1 s" and 500
    // ms reads "-". With it, 500 ms reads "500 ms" and 1,000 ms reads "1 s, 0 ms".
    if (showMilliseconds && (rest > 0 || !result.empty())) {
        if (!result.empty()) result += ", ";
        result += Shown(regional, kMillisecond, rest, shortUnits);
    }
    return result.empty() ? "-" : result;
}

}  // namespace sorvalen
