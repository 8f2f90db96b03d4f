#include "presentation/ratio.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace sorvalen {
namespace {

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

struct RatioCase {
    std::int64_t part, whole, scale, expected;
};

TEST(ScaledRatioTest, RoundsHalvesToEvenAndFailsToZero) {
    const std::vector<RatioCase> cases = {
        {5, 0, 100, 0},
        {0, 0, 100, 0},
        {512, 1024, 100, 50},
        {1, 3, 100, 33},
        {2, 3, 100, 67},
        // The progress bar width of 662 pixels.
        {1, 100, 662, 7},
        {25, 100, 662, 166},
        {75, 100, 662, 496},
        {99, 100, 662, 655},
        {100, 100, 662, 662},
        {1024, 3000, 100, 34},
        {2048, 3000, 100, 68},
        {1, 2, 1, 0},
        {3, 2, 1, 2},
        {5, 2, 1, 2},
        {-25, 100, 662, -166},
        {-3, 2, 1, -2},
        {7, -2, 1, -4},
        // Every 64-bit value converts exactly; a result beyond 64 bits fails to 0.
        {kMax, 1, 1, kMax},
        {kMin, 1, 1, kMin},
        {kMax, kMax, 100, 100},
        // Byte counts of large files: halves of 100 GiB are exact ties, and 50 bytes short of
        // 100 GiB is still 100 %.
        {std::int64_t{50} << 30, std::int64_t{100} << 30, 1, 0},
        {std::int64_t{150} << 30, std::int64_t{100} << 30, 1, 2},
        {std::int64_t{107'374'182'350}, std::int64_t{107'374'182'400}, 100, 100},
        // A remainder near the largest whole, which doubling it would overflow.
        {kMax - 1, kMax, 1, 1},
        {kMax / 2, kMax, 1, 0},
        {kMax / 2 + 1, kMax, 1, 1},
        {kMax, 1, 2, 0},
        {kMin, 1, -1, 0},
        {kMax, 1, kMax, 0},
    };
    for (const RatioCase& c : cases) {
        EXPECT_EQ(ScaledRatio(c.part, c.whole, c.scale), c.expected)
            << c.part << " / " << c.whole << " * " << c.scale;
    }
}

TEST(Clamp64Test, LimitsToTheRange) {
    EXPECT_EQ(Clamp64(150, 0, 100), 100);
    EXPECT_EQ(Clamp64(-1, 0, 100), 0);
    EXPECT_EQ(Clamp64(0, 0, 100), 0);
    EXPECT_EQ(Clamp64(100, 0, 100), 100);
    EXPECT_EQ(Clamp64(42, 0, 100), 42);
    EXPECT_EQ(Clamp64(kMin, 0, 255), 0);
    EXPECT_EQ(Clamp64(kMax, 0, 255), 255);
}

// Each channel must be within 0 to 255: nothing is masked, so a larger one would spill into the
// channel above it.
Color Rgb(int red, int green, int blue) {
    return (static_cast<Color>(red) << 16) | (static_cast<Color>(green) << 8) |
           static_cast<Color>(blue);
}

TEST(ColorTest, ChannelsAreBlueLowest) {
    const Color color = 0x00112233;
    EXPECT_EQ(ColorRed(color), 0x11);
    EXPECT_EQ(ColorGreen(color), 0x22);
    EXPECT_EQ(ColorBlue(color), 0x33);
}

struct ShiftCase {
    Color color;
    bool lighten;
    int amount;
    Color expected;
};

TEST(ColorTest, LightenAndDarkenClampEachChannel) {
    // 250, 100, 0 plus 15 gives 265, 115, 15, and only the red is cut, to 255. Darkening by the
    // int minimum means adding 2^31 to each channel, an amount that can't be had by negating it in
    // an int.
    const std::vector<ShiftCase> cases = {
        {Rgb(240, 240, 240), true, 15, Rgb(255, 255, 255)},
        {Rgb(255, 255, 255), false, 40, Rgb(215, 215, 215)},
        {Rgb(240, 240, 240), false, 40, Rgb(200, 200, 200)},
        {Rgb(250, 100, 0), true, 15, Rgb(255, 115, 15)},
        {Rgb(10, 200, 14), false, 15, Rgb(0, 185, 0)},
        {Rgb(1, 2, 3), true, 0, Rgb(1, 2, 3)},
        // A negative amount works the other way; extreme amounts do not overflow.
        {Rgb(100, 100, 100), true, -30, Rgb(70, 70, 70)},
        {Rgb(100, 100, 100), true, std::numeric_limits<int>::max(), Rgb(255, 255, 255)},
        {Rgb(100, 100, 100), false, std::numeric_limits<int>::min(), Rgb(255, 255, 255)},
        // The unused top byte never leaks into the result.
        {0xFF000000u | Rgb(1, 2, 3), true, 1, Rgb(2, 3, 4)},
    };
    for (const ShiftCase& c : cases) {
        const Color result =
            c.lighten ? LightenColor(c.color, c.amount) : DarkenColor(c.color, c.amount);
        EXPECT_EQ(result, c.expected)
            << std::hex << c.color << (c.lighten ? " + " : " - ") << std::dec << c.amount;
    }
}

}  // namespace
}  // namespace sorvalen
