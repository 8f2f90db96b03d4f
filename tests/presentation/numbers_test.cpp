/*
 * Checks how integers, two-decimal numbers and byte sizes are written, once with English and once
 * with Swedish separators. Each table row holds a call that still lacks its separators and an
 * expected text in English form; the parameterized test supplies the separators to the call and
 * has InSeparators translate the expectation, so both locales run through the same rows. Because
 * both sides then use the same separator values, separate tests fix the defaults and the exact
 * Swedish bytes. A last test gives FormatByteSize bases that can't form a normal ladder of units.
 */
#include "presentation/numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace sorvalen {
namespace {

const NumberSeparators kEnglish{",", "."};
// The thousands separator is a no-break space, two bytes in UTF-8, so it has to be handled as a
// string and not as one char.
const NumberSeparators kSwedish{"\xC2\xA0", ","};

// Writes an expectation given with "," and "." in the separators of the other locale.
std::string InSeparators(const std::string& text, const NumberSeparators& separators) {
    // Built in one pass into a new string, since two replacements in place would clash: with
    // Swedish separators the point turns into a comma, and a later pass over commas would change
    // it again. In one pass 1,234.50 gets the no-break space after the 1 and a comma before the
    // 50.
    std::string out;
    for (char ch : text) {
        if (ch == ',') {
            out += separators.thousands;
        } else if (ch == '.') {
            out += separators.decimal;
        } else {
            out += ch;
        }
    }
    return out;
}

struct FormatCase {
    // Printed when a row fails, because a std::function can't show which call it holds.
    const char* call;
    // Leaves the separators open, so that one row serves both locales.
    std::function<std::string(const NumberSeparators&)> format;
    std::string expected;  // with "," for thousands and "." for decimals
};

std::vector<FormatCase> Cases() {
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // Two decimals round halves away from zero (1.125 to 1.13, -1.125 to -1.13), and a result of
    // zero loses its minus sign. Byte sizes choose the unit before rounding: 1048575 is one byte
    // short of a MB, so it stays in kB and 1023.999 rounds up to 1,024.00, while the form without
    // decimals cuts it to 1,023. TB is the highest unit, so the int64 maximum gives about 2^63 /
    // 2^40 = 8,388,608 of them.
    return {
        {"FormatInteger(0)", [](const NumberSeparators& s) { return FormatInteger(s, 0); }, "0"},
        {"FormatInteger(7)", [](const NumberSeparators& s) { return FormatInteger(s, 7); }, "7"},
        {"FormatInteger(999)", [](const NumberSeparators& s) { return FormatInteger(s, 999); },
         "999"},
        {"FormatInteger(1000)", [](const NumberSeparators& s) { return FormatInteger(s, 1000); },
         "1,000"},
        {"FormatInteger(1234567)",
         [](const NumberSeparators& s) { return FormatInteger(s, 1234567); }, "1,234,567"},
        {"FormatInteger(-1234)", [](const NumberSeparators& s) { return FormatInteger(s, -1234); },
         "-1,234"},
        {"FormatInteger(-999)", [](const NumberSeparators& s) { return FormatInteger(s, -999); },
         "-999"},
        {"FormatInteger(max)", [=](const NumberSeparators& s) { return FormatInteger(s, kMax); },
         "9,223,372,036,854,775,807"},
        {"FormatInteger(min)", [=](const NumberSeparators& s) { return FormatInteger(s, kMin); },
         "-9,223,372,036,854,775,808"},
        {"FormatTwoDecimals(0)", [](const NumberSeparators& s) { return FormatTwoDecimals(s, 0); },
         "0.00"},
        {"FormatTwoDecimals(1234.5)",
         [](const NumberSeparators& s) { return FormatTwoDecimals(s, 1234.5L); }, "1,234.50"},
        {"FormatTwoDecimals(1.125)",
         [](const NumberSeparators& s) { return FormatTwoDecimals(s, 1.125L); }, "1.13"},
        {"FormatTwoDecimals(-1.125)",
         [](const NumberSeparators& s) { return FormatTwoDecimals(s, -1.125L); }, "-1.13"},
        {"FormatTwoDecimals(1.005)",
         [](const NumberSeparators& s) { return FormatTwoDecimals(s, 1.005L); }, "1.01"},
        {"FormatTwoDecimals(0.004)",
         [](const NumberSeparators& s) { return FormatTwoDecimals(s, 0.004L); }, "0.00"},
        {"FormatTwoDecimals(-0.004)",
         [](const NumberSeparators& s) { return FormatTwoDecimals(s, -0.004L); }, "0.00"},
        {"FormatTwoDecimals(0.005)",
         [](const NumberSeparators& s) { return FormatTwoDecimals(s, 0.005L); }, "0.01"},
        {"FormatTwoDecimals(999.995)",
         [](const NumberSeparators& s) { return FormatTwoDecimals(s, 999.995L); }, "1,000.00"},
        {"FormatTwoDecimals(-999999.999)",
         [](const NumberSeparators& s) { return FormatTwoDecimals(s, -999999.999L); },
         "-1,000,000.00"},
        {"FormatTwoDecimals(1e20)",
         [](const NumberSeparators& s) { return FormatTwoDecimals(s, 1e20L); },
         "100,000,000,000,000,000,000.00"},
        {"FormatByteSize(false, 0)",
         [](const NumberSeparators& s) { return FormatByteSize(s, false, 0, 1024); }, "0 B"},
        {"FormatByteSize(false, -5)",
         [](const NumberSeparators& s) { return FormatByteSize(s, false, -5, 1024); }, "0 B"},
        {"FormatByteSize(false, min)",
         [=](const NumberSeparators& s) { return FormatByteSize(s, false, kMin, 1024); }, "0 B"},
        {"FormatByteSize(false, 1023)",
         [](const NumberSeparators& s) { return FormatByteSize(s, false, 1023, 1024); }, "1,023 B"},
        {"FormatByteSize(false, 1024)",
         [](const NumberSeparators& s) { return FormatByteSize(s, false, 1024, 1024); }, "1.00 kB"},
        {"FormatByteSize(false, 1152)",
         [](const NumberSeparators& s) { return FormatByteSize(s, false, 1152, 1024); }, "1.13 kB"},
        {"FormatByteSize(false, 3000)",
         [](const NumberSeparators& s) { return FormatByteSize(s, false, 3000, 1024); }, "2.93 kB"},
        {"FormatByteSize(false, 1048575)",
         [](const NumberSeparators& s) { return FormatByteSize(s, false, 1048575, 1024); },
         "1,024.00 kB"},
        {"FormatByteSize(true, 1048575)",
         [](const NumberSeparators& s) { return FormatByteSize(s, true, 1048575, 1024); },
         "1,023 kB"},
        {"FormatByteSize(false, 1048576)",
         [](const NumberSeparators& s) { return FormatByteSize(s, false, 1048576, 1024); },
         "1.00 MB"},
        {"FormatByteSize(false, 1500000)",
         [](const NumberSeparators& s) { return FormatByteSize(s, false, 1500000, 1024); },
         "1.43 MB"},
        {"FormatByteSize(false, 1073741824)",
         [](const NumberSeparators& s) { return FormatByteSize(s, false, 1073741824, 1024); },
         "1.00 GB"},
        {"FormatByteSize(false, 1099511627776)",
         [](const NumberSeparators& s) { return FormatByteSize(s, false, 1099511627776, 1024); },
         "1.00 TB"},
        {"FormatByteSize(false, 1125899906842624)",
         [](const NumberSeparators& s) { return FormatByteSize(s, false, 1125899906842624, 1024); },
         "1,024.00 TB"},
        {"FormatByteSize(false, max)",
         [=](const NumberSeparators& s) { return FormatByteSize(s, false, kMax, 1024); },
         "8,388,608.00 TB"},
        {"FormatByteSize(true, max)",
         [=](const NumberSeparators& s) { return FormatByteSize(s, true, kMax, 1024); },
         "8,388,607 TB"},
        {"FormatByteSize(false, 1500, 1000)",
         [](const NumberSeparators& s) { return FormatByteSize(s, false, 1500, 1000); }, "1.50 kB"},
        {"FormatByteSize(false, 999, 1000)",
         [](const NumberSeparators& s) { return FormatByteSize(s, false, 999, 1000); }, "999 B"},
    };
}

class NumbersTest : public ::testing::TestWithParam<NumberSeparators> {};

TEST_P(NumbersTest, FormatsTheWholeTable) {
    for (const FormatCase& c : Cases()) {
        EXPECT_EQ(c.format(GetParam()), InSeparators(c.expected, GetParam())) << c.call;
    }
}

INSTANTIATE_TEST_SUITE_P(Separators, NumbersTest, ::testing::Values(kEnglish, kSwedish),
                         [](const auto& info) {
                             // Gtest wants letters and digits in these names, and they must
                             // differ. The decimal sign alone is enough to tell the two parameters
                             // apart.
                             return info.param.decimal == "." ? "English" : "Swedish";
                         });

TEST(NumberSeparatorsTest, DefaultsAreCommaAndPoint) {
    EXPECT_EQ(NumberSeparators{}.thousands, ",");
    EXPECT_EQ(NumberSeparators{}.decimal, ".");
}

TEST(NumberSeparatorsTest, SwedishBytesAreExact) {
    // Written out as bytes, so a change to kSwedish shows up here, where the table would follow it
    // unnoticed. The literal is split because the digits of 023 would otherwise join the hex
    // escape.
    EXPECT_EQ(FormatByteSize(kSwedish, false, 1023, 1024),
              "1\xC2\xA0"
              "023 B");
    EXPECT_EQ(FormatByteSize(kSwedish, false, 1152, 1024), "1,13 kB");
}

// The first base squared is just over the int64 maximum, so the limit of the next unit can't be
// held in 64 bits; the size is still 5,000,000,000 / 3,037,000,500 = 1.646, shown as 1.65 kB.
TEST(FormatByteSizeTest, HugeAndTinyBasesDoNotFail) {
    // The limits saturate instead of wrapping around.
    EXPECT_EQ(FormatByteSize(kEnglish, false, 5'000'000'000, 3'037'000'500), "1.65 kB");
    // The base is larger than the size, so not even the first step up is reached.
    EXPECT_EQ(
        FormatByteSize(kEnglish, true, 5'000'000'000, std::numeric_limits<std::int64_t>::max()),
        "5,000,000,000 B");
    // Below 2 there are no units to climb.
    EXPECT_EQ(FormatByteSize(kEnglish, false, 5000, 1), "5,000 B");
    // A zero base must be caught before it can serve as a divisor.
    EXPECT_EQ(FormatByteSize(kEnglish, false, 5000, 0), "5,000 B");
    EXPECT_EQ(FormatByteSize(kEnglish, false, 5000, -1024), "5,000 B");
}

}  // namespace
}  // namespace sorvalen
