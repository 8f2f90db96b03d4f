/*
 * Checks the text that FormatDuration makes from a count of milliseconds, in Swedish and English,
 * with long or short unit names and with or without a milliseconds part. One table covers nearly
 * all of it: the fixture builds a new Regional for each row, so the rows share no state and can
 * stand in any order. A second test takes its Regional from SwedishRegional, because there the
 * thousands separator matters and not just the language.
 */
#include "presentation/duration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "toolkit/regional.h"

namespace sorvalen {
namespace {

enum class Lang { Swedish, English };

struct DurationCase {
    std::int64_t milliseconds;
    bool showMilliseconds;
    bool shortUnits;
    Lang language;
    std::string expected;
};

class DurationTest : public ::testing::Test {
  protected:
    static std::string Format(const DurationCase& c) {
        Regional regional;
        // Nothing but the language flag is changed on a default Regional. The Swedish rows keep to
        // counts below 1000, so their texts don't depend on a thousands separator.
        regional.swedish = c.language == Lang::Swedish;
        return FormatDuration(regional, c.showMilliseconds, c.shortUnits, c.milliseconds);
    }
};

TEST_F(DurationTest, FormatsTheTableInBothLanguages) {
    // Output starts at the largest unit that isn't zero and then names every smaller one down to
    // the last shown, zeros included: 7325000 is 2 x 3600000 + 2 x 60000 + 5 x 1000. When no shown
    // unit would be above zero, as with 999 without milliseconds or a negative value, the text is
    // a dash.
    const std::vector<DurationCase> cases = {
        {0, true, false, Lang::English, "-"},
        {-5000, false, true, Lang::Swedish, "-"},
        {-5000, true, false, Lang::English, "-"},
        {999, false, true, Lang::Swedish, "-"},
        {999, true, true, Lang::Swedish, "999 ms"},
        {1, true, false, Lang::Swedish, "1 millisekund"},
        {2, true, false, Lang::English, "2 milliseconds"},
        {1000, false, false, Lang::Swedish, "1 sekund"},
        {1000, false, false, Lang::English, "1 second"},
        {1500, true, true, Lang::English, "1 s, 500 ms"},
        {59999, false, true, Lang::English, "59 s"},
        {60000, false, false, Lang::English, "1 minute, 0 seconds"},
        {61000, false, true, Lang::Swedish, "1 m, 1 s"},
        {3600000, false, true, Lang::Swedish, "1 t, 0 m, 0 s"},
        {3600000, false, true, Lang::English, "1 h, 0 m, 0 s"},
        {7325000, false, false, Lang::Swedish, "2 timmar, 2 minuter, 5 sekunder"},
        {7325000, false, false, Lang::English, "2 hours, 2 minutes, 5 seconds"},
        {90061001, true, false, Lang::English, "1 day, 1 hour, 1 minute, 1 second, 1 millisecond"},
        {90061001, false, false, Lang::Swedish, "1 dag, 1 timme, 1 minut, 1 sekund"},
        {2 * 86400000LL, false, false, Lang::Swedish, "2 dagar, 0 timmar, 0 minuter, 0 sekunder"},
        {604800000, false, true, Lang::Swedish, "1 v, 0 d, 0 t, 0 m, 0 s"},
        {604800000, false, true, Lang::English, "1 w, 0 d, 0 h, 0 m, 0 s"},
        {604800000, false, false, Lang::Swedish,
         "1 vecka, 0 dagar, 0 timmar, 0 minuter, 0 sekunder"},
        {1209600000, false, false, Lang::English, "2 weeks, 0 days, 0 hours, 0 minutes, 0 seconds"},
        {1209600000, false, false, Lang::Swedish,
         "2 veckor, 0 dagar, 0 timmar, 0 minuter, 0 sekunder"},
        {60000, true, false, Lang::Swedish, "1 minut, 0 sekunder, 0 millisekunder"},
        // The week count has no bound and is grouped like every count.
        {1000 * 604800000LL, false, true, Lang::English, "1,000 w, 0 d, 0 h, 0 m, 0 s"},
        {std::numeric_limits<std::int64_t>::max(), true, true, Lang::English,
         "15,250,284,452 w, 3 d, 7 h, 12 m, 55 s, 807 ms"},
    };
    for (const DurationCase& c : cases) {
        EXPECT_EQ(Format(c), c.expected)
            << c.milliseconds << " ms, showMilliseconds " << c.showMilliseconds << ", shortUnits "
            << c.shortUnits << (c.language == Lang::Swedish ? ", Swedish" : ", English");
    }
}

TEST_F(DurationTest, CountsUseTheRegionalThousandsSeparator) {
    // The literal is split after the no-break space because a hex escape takes in every hex digit
    // that follows, and the zeros of 000 would become part of it.
    EXPECT_EQ(FormatDuration(SwedishRegional(), false, true, 1000 * 604800000LL),
              "1\xC2\xA0"
              "000 v, 0 d, 0 t, 0 m, 0 s");
}

}  // namespace
}  // namespace sorvalen
