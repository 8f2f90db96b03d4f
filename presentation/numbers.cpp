#include "presentation/numbers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace sorvalen {

namespace {

// digits (no sign, no leading zeros except "0") grouped in threes from the right.
std::string GroupDigits(const std::string& separator, const std::string& digits) {
    std::string result;
    result.reserve(digits.size() + (digits.size() / 3) * separator.size());
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) result += separator;
        result += digits[i];
    }
    return result;
}

// The magnitude of a signed value, exact also for the most negative one.
std::uint64_t Magnitude(std::int64_t value) {
    return value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                     : static_cast<std::uint64_t>(value);
}

// The decimal digits of round(|value| * 100) with halves away from zero, taken on the decimal
// expansion of value (18 significant digits, all that extended precision holds), so that 1.125
// gives "113" and 1.005 gives "101" although neither product is exact in binary.
std::string HundredthsDigits(long double magnitude) {
    if (magnitude == 0.0L) return "0";
    constexpr int kSignificant = 18;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*Le", kSignificant - 1, magnitude);
    // buffer: d.ddddddddddddddddde[+-]x
    std::string mantissa;
    const char* p = buffer;
    for (; *p != 'e' && *p != '\0'; ++p) {
        if (*p >= '0' && *p <= '9') mantissa += *p;
    }
    const int exponent = (*p == 'e') ? std::atoi(p + 1) : 0;
    // mantissa * 10^(exponent + 1 - kSignificant) = magnitude; keep the digits down to 10^-2.
    const long keep = static_cast<long>(exponent) + 3;
    std::string digits;
    if (keep >= kSignificant) {
        digits = mantissa + std::string(static_cast<std::size_t>(keep - kSignificant), '0');
    } else {
        const bool roundUp = keep >= 0 && mantissa[static_cast<std::size_t>(keep)] >= '5';
        digits = keep > 0 ? mantissa.substr(0, static_cast<std::size_t>(keep)) : std::string();
        if (roundUp) {
            std::size_t i = digits.size();
            while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
            if (i == 0) {
                digits.insert(digits.begin(), '1');
            } else {
                ++digits[i - 1];
            }
        }
    }
    const std::size_t firstNonZero = digits.find_first_not_of('0');
    return firstNonZero == std::string::npos ? "0" : digits.substr(firstNonZero);
}

}  // namespace

std::string FormatInteger(const NumberSeparators& separators, std::int64_t value) {
    const std::string grouped = GroupDigits(separators.thousands, std::to_string(Magnitude(value)));
    return value < 0 ? "-" + grouped : grouped;
}

std::string FormatTwoDecimals(const NumberSeparators& separators, long double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    std::string hundredths = HundredthsDigits(std::fabs(value));
    const bool negative = value < 0 && hundredths != "0";
    if (hundredths.size() < 3) hundredths.insert(0, 3 - hundredths.size(), '0');
    const std::size_t split = hundredths.size() - 2;
    std::string result = GroupDigits(separators.thousands, hundredths.substr(0, split)) +
                         separators.decimal + hundredths.substr(split);
    return negative ? "-" + result : result;
}

std::string FormatByteSize(const NumberSeparators& separators, bool wholeUnits, std::int64_t value,
                           std::int64_t base) {
    if (value < 0) value = 0;
    // A base below 2 has no units to climb; show the plain byte count.
    if (base < 2) return FormatInteger(separators, value) + " B";

    // The limits saturate instead of wrapping, so a huge base simply never reaches them.
    auto times = [](std::int64_t a, std::int64_t b) {
        std::int64_t product = 0;
        return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::int64_t>::max()
                                                      : product;
    };
    const std::int64_t k = base;
    const std::int64_t m = times(k, base);
    const std::int64_t g = times(m, base);
    const std::int64_t t = times(g, base);

    if (value < k) return FormatInteger(separators, value) + " B";
    const char* unit = "TB";
    std::int64_t divisor = t;
    if (value < m) {
        unit = "kB";
        divisor = k;
    } else if (value < g) {
        unit = "MB";
        divisor = m;
    } else if (value < t) {
        unit = "GB";
        divisor = g;
    }
    const std::string number =
        wholeUnits ? FormatInteger(separators, value / divisor)
                   : FormatTwoDecimals(separators, static_cast<long double>(value) /
                                                       static_cast<long double>(divisor));
    return number + " " + unit;
}

}  // namespace sorvalen
