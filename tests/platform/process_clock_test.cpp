/*
 * Compares the process and clock helpers with values the test sets up or asks the system for
 * directly. The argument test stores lists through two overloads and reads them back; that list
 * outlives a call, so the test ends by storing an empty one. The clock test takes a reference time
 * first and then compares fields, retrying when the minutes differ.
 */
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"

namespace sorvalen {
namespace {

TEST(ProcessTest, KeepsTheArgumentsWithoutTheProgramPath) {
    std::string program = "/usr/bin/SWEDISH";
    std::string first = "/ENGLISH";
    std::string second = "with space";
    char* argv[] = {program.data(), first.data(), second.data(), nullptr};
    SetCommandLineArguments(3, argv);
    EXPECT_EQ(CommandLineArguments(), (std::vector<std::string>{"/ENGLISH", "with space"}));

    // A count of 1 covers the program path alone, so nothing remains, and the two arguments stored
    // before must be gone.
    SetCommandLineArguments(1, argv);
    EXPECT_TRUE(CommandLineArguments().empty());

    SetCommandLineArguments(std::vector<std::string>{"/LINES"});
    EXPECT_EQ(CommandLineArguments(), std::vector<std::string>{"/LINES"});
    SetCommandLineArguments(std::vector<std::string>{});
}

TEST(ProcessTest, ExecutablePathNamesThisTestProgram) {
    const std::string path = ExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    // Tied to the file name of the test binary: renaming that target breaks this line.
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "test_platform");
    EXPECT_EQ(access(path.c_str(), X_OK), 0);
}

// The calendar fields are the easy ones to get wrong (tm_year from 1900, tm_mon from 0).
TEST(ClockTest, NowIsTheLocalCalendarTime) {
    SystemClock clock;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const time_t before = time(nullptr);
        const LocalDateTime now = clock.Now();
        tm expected{};
        localtime_r(&before, &expected);
        if (expected.tm_min != now.minute) continue;  // a minute turned in between: ask again
        EXPECT_EQ(now.year, expected.tm_year + 1900);
        EXPECT_EQ(now.month, expected.tm_mon + 1);
        EXPECT_EQ(now.day, expected.tm_mday);
        EXPECT_EQ(now.hour, expected.tm_hour);
        // The reference was read first, so within one minute the clock may be ahead: 7 against 8
        // passes.
        EXPECT_GE(now.second, expected.tm_sec);
        EXPECT_GE(now.millisecond, 0);
        EXPECT_LE(now.millisecond, 999);
        return;
    }
    FAIL() << "the minute changed on every attempt";
}

}  // namespace
}  // namespace sorvalen
