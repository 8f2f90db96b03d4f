#include "presentation/ratio.h"

#include <cmath>
#include <cstdint>

namespace sorvalen {

std::int64_t Clamp64(std::int64_t value, std::int64_t min, std::int64_t max) {
    if (value < min) return min;
    if (value > max) return max;
    return value;
}

std::int64_t ScaledRatio(std::int64_t part, std::int64_t whole, std::int64_t scale) {
    if (whole == 0) return 0;
    // The usual case, exactly in integers: it is asked for several times a file.
    if (part >= 0 && whole > 0 && scale >= 0) {
        const auto rounded = [whole](auto product) {
            const auto quotient = product / whole;
            // The remainder against what is left to the next whole, without doubling it.
            const auto remainder = product % whole;
            const auto rest = whole - remainder;
            return quotient +
                   (remainder > rest || (remainder == rest && quotient % 2 != 0) ? 1 : 0);
        };
        std::int64_t product = 0;
        // In 64 bits where the product fits (a byte count times 100 or a bar's width).
        if (!__builtin_mul_overflow(part, scale, &product)) return rounded(product);
        const __int128 wide = rounded(static_cast<__int128>(part) * scale);
        return wide > INT64_MAX ? 0 : static_cast<std::int64_t>(wide);
    }
    const long double exact =
        static_cast<long double>(part) / static_cast<long double>(whole) * scale;
    if (!std::isfinite(exact)) return 0;
    // Halves to the even neighbour, whatever rounding mode the floating-point unit is in.
    long double rounded = std::floor(exact);
    const long double fraction = exact - rounded;
    if (fraction > 0.5L || (fraction == 0.5L && std::fmod(rounded, 2.0L) != 0.0L)) {
        rounded += 1.0L;
    }
    constexpr long double kLimit = 9223372036854775808.0L;  // 2^63
    if (rounded < -kLimit || rounded >= kLimit) return 0;
    return static_cast<std::int64_t>(rounded);
}

int ColorRed(Color color) {
    return static_cast<int>((color >> 16) & 0xFFu);
}
int ColorGreen(Color color) {
    return static_cast<int>((color >> 8) & 0xFFu);
}
int ColorBlue(Color color) {
    return static_cast<int>(color & 0xFFu);
}

namespace {

// Each channel moved by delta and limited to 0..255.
Color ShiftChannels(Color color, std::int64_t delta) {
    const auto channel = [delta](int value) {
        return static_cast<Color>(Clamp64(value + delta, 0, 255));
    };
    return (channel(ColorRed(color)) << 16) | (channel(ColorGreen(color)) << 8) |
           channel(ColorBlue(color));
}

}  // namespace

Color LightenColor(Color color, int amount) {
    return ShiftChannels(color, amount);
}

Color DarkenColor(Color color, int amount) {
    // Widened before the minus, because the lowest int has no positive counterpart in int.
    return ShiftChannels(color, -static_cast<std::int64_t>(amount));
}

}  // namespace sorvalen
