// The pure parts of the front end: the command line, buffer sizes, paths, console texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/console_view.h"
#include "cli/options.h"
#include "engine/options.h"
#include "platform/process.h"

namespace sorvalen::cli {
namespace {

using Args = std::vector<std::string>;

// One accepted command line and the complete options it must give, so that a switch which also
// changes another compared field is noticed.
struct GoodCase {
    const char* name;
    Args arguments;
    CliOptions expected;
};

// Starts from default options, sets the paths and lets the change run last. The parameter is a
// plain function pointer, so only lambdas without captures can be passed.
CliOptions With(void (*change)(CliOptions&), Args paths = {"src", "dst"}) {
    CliOptions options;
    options.paths = std::move(paths);
    change(options);
    return options;
}

// Compares field by field without stopping, so one run reports every difference under the name of
// the case. A field missing from this list goes unchecked here: a new option needs its own line or
// a test of its own, as limit and lowPriority have further down.
void ExpectSame(const CliOptions& actual, const CliOptions& expected, const char* name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(actual.move, expected.move);
    EXPECT_EQ(actual.bufferSizeIndex, expected.bufferSizeIndex);
    EXPECT_EQ(actual.jobs, expected.jobs);
    EXPECT_EQ(actual.overwrite, expected.overwrite);
    EXPECT_EQ(actual.copyFileDate, expected.copyFileDate);
    EXPECT_EQ(actual.update, expected.update);
    EXPECT_EQ(actual.keepBoth, expected.keepBoth);
    EXPECT_EQ(actual.skipIdentical, expected.skipIdentical);
    EXPECT_EQ(actual.resume, expected.resume);
    EXPECT_EQ(actual.assumeYes, expected.assumeYes);
    EXPECT_EQ(actual.dryRun, expected.dryRun);
    EXPECT_EQ(actual.verbose, expected.verbose);
    EXPECT_EQ(actual.quiet, expected.quiet);
    EXPECT_EQ(actual.help, expected.help);
    EXPECT_EQ(actual.version, expected.version);
    EXPECT_EQ(actual.paths, expected.paths);
}

TEST(ParseCommandLine, AcceptsTheOptionsAnywhereBeforeTheEndMarker) {
    // Each case names only what differs from the defaults. The buffer size is kept as an index
    // into the size table, where entry i is 1024 << i bytes, so 64k is expected as 6.
    const std::vector<GoodCase> cases = {
        {"defaults", {"src", "dst"}, With([](CliOptions&) {})},
        {"every flag",
         {"--move", "--no-overwrite", "--no-file-date", "--yes", "--dry-run", "--verbose",
          "--quiet", "src", "dst"},
         With([](CliOptions& o) {
             // The two "--no-" switches clear their fields while the others set theirs, and
             // --verbose and --quiet are accepted together.
             o.move = true;
             o.overwrite = false;
             o.copyFileDate = false;
             o.assumeYes = true;
             o.dryRun = true;
             o.verbose = true;
             o.quiet = true;
         })},
        {"replace only older, skip identical",
         {"--update", "src", "--skip-identical", "dst"},
         With([](CliOptions& o) {
             // A switch between two paths must leave both paths in their order.
             o.update = true;
             o.skipIdentical = true;
         })},
        {"keep both", {"--keep-both", "src", "dst"}, With([](CliOptions& o) {
             // --keep-both is accepted alone; together with --update or --no-overwrite it is
             // refused in the next test.
             o.keepBoth = true;
         })},
        {"no resuming", {"src", "--no-resume", "dst"}, With([](CliOptions& o) {
             o.resume = false;
         })},
        {"options after the paths", {"src", "dst", "--move"}, With([](CliOptions& o) {
             o.move = true;
         })},
        {"buffer size as next argument",
         {"--buffer-size", "64k", "src", "dst"},
         With([](CliOptions& o) { o.bufferSizeIndex = 6; })},
        {"buffer size inline", {"--buffer-size=8MB", "src", "dst"}, With([](CliOptions& o) {
             // 1024 << 13 is 8388608 bytes, the last entry of the table.
             o.bufferSizeIndex = 13;
         })},
        {"several sources",
         {"a", "b", "c", "dst"},
         With([](CliOptions&) {}, {"a", "b", "c", "dst"})},
        {"language switches in any case are no paths",
         {"/swedish", "src", "/ENGLISH", "--Swedish", "--english", "dst"},
         With([](CliOptions&) {})},
        {"after -- everything is a path",
         {"--", "--move", "/SWEDISH", "-"},
         With([](CliOptions&) {}, {"--move", "/SWEDISH", "-"})},
        {"a lone dash is a path", {"-", "dst"}, With([](CliOptions&) {}, {"-", "dst"})},
        {"help needs no paths", {"--help"}, With([](CliOptions& o) { o.help = true; }, {})},
        {"short help", {"-h", "x"}, With([](CliOptions& o) { o.help = true; }, {"x"})},
        {"version needs no paths",
         {"--version"},
         With([](CliOptions& o) { o.version = true; }, {})},
    };
    for (const GoodCase& c : cases) {
        const ParseResult result = ParseCommandLine(c.arguments);
        EXPECT_FALSE(result.error.has_value()) << c.name;
        ExpectSame(result.options, c.expected, c.name);
    }
}

// Besides the kind of error, the reported argument is checked: a bad value is named alone ("3k"),
// an unexpected one with its option ("--move=yes").
TEST(ParseCommandLine, RefusesWhatItCannotCarryOut) {
    struct BadCase {
        Args arguments;
        ParseErrorKind kind;
        std::string argument;
    };
    // Clashing options are reported in a fixed order, not in the typed one: "--keep-both ...
    // --update" gives "--update --keep-both". A language switch is no path, so "/SWEDISH dst"
    // counts as one path and is too few. A lone dash, though accepted as a path, is refused as the
    // file of --save-list.
    const std::vector<BadCase> cases = {
        {{"--frobnicate", "src", "dst"}, ParseErrorKind::UnknownOption, "--frobnicate"},
        {{"-m", "src", "dst"}, ParseErrorKind::UnknownOption, "-m"},
        {{"src", "dst", "--buffer-size"}, ParseErrorKind::MissingArgument, "--buffer-size"},
        {{"--buffer-size", "3k", "src", "dst"}, ParseErrorKind::BadBufferSize, "3k"},
        {{"--buffer-size=16M", "src", "dst"}, ParseErrorKind::BadBufferSize, "16M"},
        {{"--move=yes", "src", "dst"}, ParseErrorKind::UnexpectedValue, "--move=yes"},
        {{"dst"}, ParseErrorKind::TooFewPaths, ""},
        {{}, ParseErrorKind::TooFewPaths, ""},
        {{"/SWEDISH", "dst"}, ParseErrorKind::TooFewPaths, ""},
        {{"--save-list", "-", "src", "dst"}, ParseErrorKind::BadSaveListFile, "-"},
        {{"--save-list=-", "src", "dst"}, ParseErrorKind::BadSaveListFile, "-"},
        {{"--save-list", "--dry-run", "src", "dst"}, ParseErrorKind::BadSaveListFile, "--dry-run"},
        {{"--keep-both", "src", "dst", "--update"},
         ParseErrorKind::ClashingOptions,
         "--update --keep-both"},
        {{"--update", "--no-overwrite", "src", "dst"},
         ParseErrorKind::ClashingOptions,
         "--no-overwrite --update"},
        {{"--no-overwrite", "--keep-both", "src", "dst"},
         ParseErrorKind::ClashingOptions,
         "--no-overwrite --keep-both"},
        {{"--keep-both=1", "src", "dst"}, ParseErrorKind::UnexpectedValue, "--keep-both=1"},
    };
    for (const BadCase& c : cases) {
        const ParseResult result = ParseCommandLine(c.arguments);
        // Must stop here when there is no error, because the next lines dereference it. The number
        // of arguments is printed to help find the case.
        ASSERT_TRUE(result.error.has_value()) << c.arguments.size();
        EXPECT_EQ(result.error->kind, c.kind) << c.argument;
        EXPECT_EQ(result.error->argument, c.argument);
    }
}

TEST(ParseCommandLine, ReadsTheNumberOfJobsOrRefusesIt) {
    struct Case {
        Args arguments;
        // The value 0 stands for both "auto" and an option not given, so a refusal needs the empty
        // optional.
        std::optional<int> jobs;  // nothing: refused
        ParseErrorKind kind = ParseErrorKind::BadJobCount;
        std::string argument = "";
    };
    // Accepted numbers run from 1 to 64, and a typed 0 is refused although "auto" yields 0. "007"
    // is read as decimal 7. "-1" is taken as the value of --jobs, so it is a bad count and not an
    // unknown option. 4294967300 is 2^32 + 4 and would pass as 4 if it were cut to 32 bits.
    const std::vector<Case> cases = {
        {{"src", "dst"}, 0},
        {{"--jobs", "1", "src", "dst"}, 1},
        {{"src", "dst", "--jobs=64"}, 64},
        {{"--jobs", "007", "src", "dst"}, 7},
        {{"--jobs", "auto", "src", "dst"}, 0},
        {{"--jobs=AUTO", "--jobs", "3", "src", "dst"}, 3},  // the last one counts
        {{"--jobs=4", "--dry-run", "--save-list", "f", "src", "dst"}, 4},
        {{"--list", "f", "--jobs", "2"}, 2},
        {{"--jobs", "0", "src", "dst"}, std::nullopt, ParseErrorKind::BadJobCount, "0"},
        {{"--jobs", "65", "src", "dst"}, std::nullopt, ParseErrorKind::BadJobCount, "65"},
        {{"--jobs", "-1", "src", "dst"}, std::nullopt, ParseErrorKind::BadJobCount, "-1"},
        {{"--jobs=+4", "src", "dst"}, std::nullopt, ParseErrorKind::BadJobCount, "+4"},
        {{"--jobs=", "src", "dst"}, std::nullopt, ParseErrorKind::BadJobCount, ""},
        {{"--jobs", "", "src", "dst"}, std::nullopt, ParseErrorKind::BadJobCount, ""},
        {{"--jobs", "four", "src", "dst"}, std::nullopt, ParseErrorKind::BadJobCount, "four"},
        {{"--jobs", "2.5", "src", "dst"}, std::nullopt, ParseErrorKind::BadJobCount, "2.5"},
        {{"--jobs", " 4", "src", "dst"}, std::nullopt, ParseErrorKind::BadJobCount, " 4"},
        {{"--jobs", "4294967300", "src", "dst"},
         std::nullopt,
         ParseErrorKind::BadJobCount,
         "4294967300"},
        {{"--jobs", "autos", "src", "dst"}, std::nullopt, ParseErrorKind::BadJobCount, "autos"},
        {{"src", "dst", "--jobs"}, std::nullopt, ParseErrorKind::MissingArgument, "--jobs"},
    };
    for (const Case& c : cases) {
        const ParseResult result = ParseCommandLine(c.arguments);
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        // Tests whether a number is expected, not whether it is nonzero, so the cases expecting 0
        // take this branch too.
        if (c.jobs) {
            EXPECT_FALSE(result.error.has_value());
            EXPECT_EQ(result.options.jobs, *c.jobs);
        } else {
            ASSERT_TRUE(result.error.has_value());
            EXPECT_EQ(result.error->kind, c.kind);
            EXPECT_EQ(result.error->argument, c.argument);
        }
    }
}

TEST(ParseCommandLine, ReadsTheSpeedLimitAndLowPriority) {
    struct Case {
        Args arguments;
        // An accepted case expects 0 when --limit is absent; a typed 0 is refused, which is why
        // the mark for refusal is negative.
        std::int64_t limit;  // bytes per second; -1: refused
        bool lowPriority = false;
        ParseErrorKind kind = ParseErrorKind::BadRate;
        std::string argument = "";
    };
    // The units are powers of 1024: "500k" is 500 << 10 = 512000, and "1.5G" is 1536 << 20 =
    // 1610612736. As with --jobs, a value starting with a dash is still read as the value, so
    // "-5M" is a bad rate.
    const std::vector<Case> cases = {
        {{"src", "dst"}, 0},
        {{"--limit", "20M", "src", "dst"}, 20 << 20},
        {{"--limit=500k", "--low-priority", "src", "dst"}, 500 << 10, true},
        {{"src", "dst", "--limit", "1.5G"}, 1536ll << 20},
        {{"--limit", "1M", "--limit=2M", "src", "dst"}, 2 << 20},  // the last one counts
        {{"--low-priority", "--list", "f"}, 0, true},
        {{"--limit", "0", "src", "dst"}, -1, false, ParseErrorKind::BadRate, "0"},
        {{"--limit=fast", "src", "dst"}, -1, false, ParseErrorKind::BadRate, "fast"},
        {{"--limit", "-5M", "src", "dst"}, -1, false, ParseErrorKind::BadRate, "-5M"},
        {{"--limit=", "src", "dst"}, -1, false, ParseErrorKind::BadRate, ""},
        {{"src", "dst", "--limit"}, -1, false, ParseErrorKind::MissingArgument, "--limit"},
        {{"--low-priority=yes", "src", "dst"},
         -1,
         false,
         ParseErrorKind::UnexpectedValue,
         "--low-priority=yes"},
    };
    for (const Case& c : cases) {
        const ParseResult result = ParseCommandLine(c.arguments);
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        if (c.limit >= 0) {
            // Stops at an unexpected refusal, before the options of a failed parse are compared.
            ASSERT_FALSE(result.error.has_value());
            EXPECT_EQ(result.options.limit, c.limit);
            EXPECT_EQ(result.options.lowPriority, c.lowPriority);
        } else {
            ASSERT_TRUE(result.error.has_value());
            EXPECT_EQ(result.error->kind, c.kind);
            EXPECT_EQ(result.error->argument, c.argument);
        }
    }
}

TEST(ParseBufferSize, ReadsBackEveryLabelOfTheTable) {
    // A changed table size stops the test, as a reminder that the sizes and writings spelled out
    // below depend on it.
    ASSERT_EQ(kBufferSizeCount, 14);
    for (int index = 0; index < kBufferSizeCount; ++index) {
        const BufferSizeEntry& entry = kBufferSizes[index];
        // Each entry doubles the one before: index 0 is 1024 bytes, index 10 is 1 MiB and index 13
        // is 8 MiB. Stored indexes rely on this order.
        EXPECT_EQ(entry.bytes, std::size_t{1024} << index);
        EXPECT_EQ(ParseBufferSize(entry.label), index) << entry.label;
        EXPECT_EQ(ParseBufferSize(entry.shortLabel), index) << entry.shortLabel;
        EXPECT_EQ(BufferSizeForIndex(index), entry.bytes);
    }
    // The text shortens the middle of the table to "...", so it has to be changed by hand here
    // when the first or last sizes change.
    EXPECT_EQ(BufferSizeChoices(), "1k, 2k, 4k, ... 512k, 1M, 2M, 4M, 8M");
    // The help lists the same sizes in both languages.
    for (const bool swedish : {true, false}) {
        // The leading ": " and the closing line break make sure the help shows the list whole and
        // at the end of its line.
        EXPECT_NE(HelpText(swedish).find(": " + BufferSizeChoices() + "\n"), std::string::npos)
            << swedish;
    }
}

TEST(ParseBufferSize, KnowsTheFourteenEntriesInEveryWriting) {
    // The position of a row is the index expected for all its writings, so rows must stay in table
    // order. Equal sizes in another unit share a row: 1024k is 1M at index 10, and 8192k is 8M at
    // index 13.
    const std::vector<std::vector<std::string>> writings = {
        {"1k", "1K", "1kB", "1 kB", "1KB"},
        {"2k", "2kb"},
        {"4k"},
        {"8k"},
        {"16k", "16 KB"},
        {"32k"},
        {"64k"},
        {"128k"},
        {"256k"},
        {"512k", "512kB"},
        {"1M", "1m", "1MB", "1 MB", "1024k"},
        {"2M", "2mb"},
        {"4M"},
        {"8M", "8 mB", "8192k"},
    };
    for (std::size_t index = 0; index < writings.size(); ++index) {
        for (const std::string& text : writings[index]) {
            EXPECT_EQ(ParseBufferSize(text), static_cast<int>(index)) << text;
        }
    }
    // A unit is required, so "1024" is refused, and so is a size outside the table, such as 3k or
    // 16M. One space may stand between number and unit, but none before, after or inside the unit.
    // The last text exceeds 64 bits and must be refused, not wrapped round to some valid size.
    for (const char* text : {"", "k", "0k", "3k", "1", "1024", "1g", "16M", "1 k B", " 1k", "1k ",
                             "-1k", "99999999999999999999k"}) {
        EXPECT_EQ(ParseBufferSize(text), std::nullopt) << text;
    }
}

TEST(SwitchArguments, StopsAtTheEndMarker) {
    // Only the part before the first "--" is returned, without the marker itself, so a path named
    // "/ENGLISH" after it cannot act as a language switch.
    EXPECT_EQ(SwitchArguments({"/SWEDISH", "a", "--", "/ENGLISH", "--"}), (Args{"/SWEDISH", "a"}));
    // Without a marker every argument is returned.
    EXPECT_EQ(SwitchArguments({"a", "b"}), (Args{"a", "b"}));
}

TEST(ConsoleTexts, KeepTheTerminalSafeAndTheLineShort) {
    // Every stream, terminal or not: control bytes escaped, the layout of a message kept.
    EXPECT_EQ(ConsoleSafeText("a\x1b[2Jb\r\nc\td\x7f\\x"), "a\\x1b[2Jb\nc\td\\x7f\\x");
    // Only a carriage return directly before a line break is dropped; the one between "two" and
    // "three" stays, unlike in a split at every kind of line end.
    EXPECT_EQ(ConsoleLines("one\r\n\r\ntwo\rthree"), "one\n\ntwo\rthree");
    // The limit counts characters here, not bytes: the next case keeps two characters, which are
    // four bytes in UTF-8.
    EXPECT_EQ(CutToColumns("abcdef", 4), "abcd");
    EXPECT_EQ(CutToColumns("åäö", 2), "åä");  // two-byte characters are never split
    EXPECT_EQ(CutToColumns("ab", 5), "ab");
    // No room at all gives an empty text, not an error.
    EXPECT_EQ(CutToColumns("ab", 0), "");
}

}  // namespace
}  // namespace sorvalen::cli
