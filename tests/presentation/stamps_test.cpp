/*
 * Checks that date and time stamps pad their fields with zeros and drop the milliseconds instead
 * of rounding them.
 */
#include "presentation/stamps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvalen {
namespace {

struct StampCase {
    // In braces the values run from year, month and day to hour, minute, second and milliseconds;
    // year 5 becomes 0005.
    LocalDateTime value;
    std::string date;
    std::string time;
};

TEST(StampsTest, WritesFixedWidthFields) {
    const std::vector<StampCase> cases = {
        // Milliseconds never carry into the seconds.
        {{2017, 3, 5, 9, 4, 7, 999}, "2017-03-05", "09:04:07"},
        {{2020, 12, 31, 0, 0, 0, 0}, "2020-12-31", "00:00:00"},
        {{2020, 12, 31, 23, 59, 59, 999}, "2020-12-31", "23:59:59"},
        {{5, 1, 9, 1, 2, 3, 0}, "0005-01-09", "01:02:03"},
        // A longer number is not cut.
        {{12345, 10, 10, 10, 10, 10, 0}, "12345-10-10", "10:10:10"},
    };
    for (const StampCase& c : cases) {
        EXPECT_EQ(FormatDateStamp(c.value), c.date);
        EXPECT_EQ(FormatTimeStamp(c.value), c.time);
    }
}

}  // namespace
}  // namespace sorvalen
