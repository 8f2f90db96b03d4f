// Percentages and colour arithmetic.
#pragma once

#include <cstdint>

namespace sorvalen {

// value limited to [min, max]: min when value < min, else max when value > max.
std::int64_t Clamp64(std::int64_t value, std::int64_t min, std::int64_t max);
// part / whole * scale in extended floating point, division first, rounded to the nearest with
// halves to even; 0 when whole is 0 or the result does not fit 64 bits.
std::int64_t ScaledRatio(std::int64_t part, std::int64_t whole, std::int64_t scale);

// Colours are 0x00RRGGBB, as Qt's QRgb without its alpha: blue in the lowest byte, the top byte
// unused. The front end converts system colours before handing them in.
using Color = std::uint32_t;
int ColorRed(Color color);
int ColorGreen(Color color);
int ColorBlue(Color color);
// Each channel plus amount, limited to 0..255.
Color LightenColor(Color color, int amount);
// Each channel minus amount, limited to 0..255.
Color DarkenColor(Color color, int amount);

}  // namespace sorvalen
