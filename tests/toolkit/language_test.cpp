/*
 * Checks how the stored command line and the locale together choose the start-up language, and how
 * a switch is matched against the arguments. The tests store arguments with
 * SetCommandLineArguments and then ask StartupRegional or HasSwitch, which take no argument list
 * and so depend on what was stored last. Arguments and locale must therefore be set before the
 * query. Both outlive a single test, so the fixture clears the arguments around each one and puts
 * LC_ALL back at its end.
 */
#include "toolkit/language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.h"
#include "toolkit/regional.h"

namespace sorvalen {
namespace {

// Every test starts from an empty command line; the locale is set through LC_ALL and put back.
class LanguageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetCommandLineArguments(std::vector<std::string>{});
        const char* old = std::getenv("LC_ALL");
        // An LC_ALL that is set but empty differs from one that is not set, so the flag is kept
        // apart from the text and TearDown can restore either state.
        hadLcAll_ = old != nullptr;
        // The text is copied because a later setenv may invalidate the pointer that getenv
        // returned.
        if (hadLcAll_) oldLcAll_ = old;
    }
    void TearDown() override {
        SetCommandLineArguments(std::vector<std::string>{});
        if (hadLcAll_) {
            setenv("LC_ALL", oldLcAll_.c_str(), 1);
        } else {
            unsetenv("LC_ALL");
        }
    }
    // LC_ALL takes precedence over LANG and the other LC_ variables, so the locale of the machine
    // running the tests has no influence. The final 1 lets setenv replace an existing value.
    static void UseLocale(bool swedish) { setenv("LC_ALL", swedish ? "sv_SE.UTF-8" : "C", 1); }

  private:
    bool hadLcAll_ = false;
    std::string oldLcAll_;
};

struct LanguageCase {
    std::vector<std::string> arguments;
    bool localeSwedish;
    bool expectSwedish;
};

TEST_F(LanguageTest, SwitchesAndLocaleDecide) {
    // Near misses are mostly paired with the locale that would expose a false match: "/ENGLISH "
    // with its trailing space under a Swedish locale must stay Swedish, while an accepted switch
    // would give English.
    const std::vector<LanguageCase> cases = {
        {{}, false, false},
        {{}, true, true},
        {{"/SWEDISH"}, false, true},
        {{"/swedish"}, false, true},
        {{"/ENGLISH"}, true, false},
        {{"/english"}, true, false},
        {{"/SWEDISH", "/SWEDISH"}, false, true},
        // Both: the locale decides, in either order.
        {{"/SWEDISH", "/ENGLISH"}, false, false},
        {{"/SWEDISH", "/ENGLISH"}, true, true},
        {{"/english", "/Swedish"}, true, true},
        {{"/english", "/Swedish"}, false, false},
        // Only whole arguments count.
        {{"/SWEDISHX"}, false, false},
        {{"/SWEDISHX"}, true, true},
        {{"SWEDISH"}, false, false},
        {{"-SWEDISH"}, false, false},
        {{"/ENGLISH "}, true, true},
        {{"x", "y", "/SWEDISH"}, false, true},
        // The GNU long forms.
        {{"--swedish"}, false, true},
        {{"--SWEDISH"}, false, true},
        {{"--english"}, true, false},
        {{"--swedishx"}, false, false},
        {{"-swedish"}, false, false},
        {{"--swedish", "/ENGLISH"}, true, true},
        {{"--swedish", "--english"}, false, false},
    };
    for (const LanguageCase& c : cases) {
        SetCommandLineArguments(c.arguments);
        UseLocale(c.localeSwedish);
        // The brackets make blanks and argument borders visible in a failure message, as in
        // "[/ENGLISH ]".
        std::string shown;
        for (const std::string& a : c.arguments) shown += "[" + a + "]";
        EXPECT_EQ(StartupRegional().swedish, c.expectSwedish)
            << shown << " locale sv=" << c.localeSwedish;
    }
}

TEST_F(LanguageTest, ProgramPathIsNeverASwitch) {
    std::string program = "/SWEDISH";
    std::string other = "file.txt";
    // Laid out like the argv of main, with a null pointer at the end that the count of 2 leaves
    // out. The strings must outlive the call that reads them, hence the named variables.
    char* argv[] = {program.data(), other.data(), nullptr};
    SetCommandLineArguments(2, argv);
    UseLocale(false);
    EXPECT_FALSE(StartupRegional().swedish);
    EXPECT_FALSE(HasSwitch("/SWEDISH"));
}

struct SwitchCase {
    std::string name;
    std::vector<std::string> arguments;
    // Affects the slash form only: with true, "/lines" no longer matches "/LINES", but "--Lines"
    // still does.
    bool exactCase;
    bool expected;
};

TEST_F(LanguageTest, HasSwitchMatchesWholeArguments) {
    // The long form is not simply the lower-cased name: "/ALLOWSLEEP" answers to "--allow-sleep"
    // and not to "--allowsleep".
    const std::vector<SwitchCase> cases = {
        {"/LINES", {}, false, false},
        {"/LINES", {"/LINES"}, false, true},
        {"/LINES", {"/lines"}, false, true},
        {"/LINES", {"/lines"}, true, false},
        {"/LINES", {"/LINES"}, true, true},
        {"/LINES", {"-LINES"}, false, false},
        {"/LINES", {"LINES"}, false, false},
        {"/LINES", {"/LINESX"}, false, false},
        {"/LINES", {"/LINE"}, false, false},
        {"/LINES", {"--lines"}, false, true},
        {"/LINES", {"--LINES"}, false, true},
        {"/LINES", {"--Lines"}, true, true},
        {"/LINES", {"--linesx"}, false, false},
        {"/ALLOWSLEEP", {"--allow-sleep"}, false, true},
        {"/ALLOWSLEEP", {"--allowsleep"}, false, false},
        {"/ALLOWSLEEP", {"a", "/AllowSleep", "b"}, false, true},
        {"/allowsleep", {"--allow-sleep"}, false, true},
        // Only the designed switches have a GNU form.
        {"/OTHER", {"--other"}, false, false},
        // Upper-casing is not limited to ASCII.
        {"/ÅÄÖ", {"/åäö"}, false, true},
    };
    for (const SwitchCase& c : cases) {
        SetCommandLineArguments(c.arguments);
        std::string shown;
        for (const std::string& a : c.arguments) shown += "[" + a + "]";
        EXPECT_EQ(HasSwitch(c.name, c.exactCase), c.expected)
            << c.name << " in " << shown << " exact=" << c.exactCase;
    }
}

TEST_F(LanguageTest, ProgramPathIsTheRunningExecutable) {
    const std::string path = ProgramPath();
    // Must stop the test here, since front() on an empty string is undefined.
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    // Ties the test to the name of its binary: the path has to contain "test_toolkit" wherever it
    // is built.
    EXPECT_NE(path.find("test_toolkit"), std::string::npos) << path;
}

}  // namespace
}  // namespace sorvalen
