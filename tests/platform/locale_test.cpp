/*
 * Checks how a POSIX locale name turns into three answers: whether the interface is Swedish, which
 * ICU locale id to use, and which thousands and decimal separators numbers get. The first tests
 * pass names straight to the functions, while the fixture's tests set the process's locale
 * variables and call the Startup functions that read them. The environment and ICU's default
 * locale belong to the whole process, so whatever changes them here also puts the old values back.
 */
#include "platform/locale.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace sorvalen {
namespace {

// The name must end after "sv_SE" or go on with "." or "@". A plain prefix test would wrongly
// accept "sv_SE2" and "sv_SEX.UTF-8", and ignoring case would accept "SV_SE".
TEST(LocaleNameTest, OnlySwedishInSwedenCountsAsSwedish) {
    struct Case {
        std::string name;
        bool swedish;
    };
    const std::vector<Case> cases = {
        {"sv_SE", true},
        {"sv_SE.UTF-8", true},
        {"sv_SE.utf8@euro", true},
        {"sv_SE@x", true},
        {"sv_SE.ISO-8859-1", true},
        {"sv_FI", false},
        {"sv_FI.UTF-8", false},
        {"sv", false},
        {"sv_SE2", false},
        {"sv_SEX.UTF-8", false},
        {"SV_SE", false},
        {"en_US.UTF-8", false},
        {"C", false},
        {"C.UTF-8", false},
        {"POSIX", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LocaleNameIsSwedishSweden(c.name), c.swedish) << '"' << c.name << '"';
    }
}

// "C" and "POSIX" map to the empty id, also when a codeset follows, so "C.UTF-8" must not come out
// as a language called "C".
TEST(LocaleNameTest, IcuLocaleIdDropsCodesetAndModifier) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"sv_SE.UTF-8", "sv_SE"},
        {"sv_SE.utf8@euro", "sv_SE"},
        {"de_DE@euro", "de_DE"},
        {"en_US", "en_US"},
        {"sv", "sv"},
        {"C", ""},
        {"C.UTF-8", ""},
        {"POSIX", ""},
        {"", ""},
    };
    for (const auto& [posix, icu] : cases) {
        EXPECT_EQ(IcuLocaleId(posix), icu) << '"' << posix << '"';
    }
}

TEST(NumberSeparatorsTest, FollowTheLocale) {
    struct Case {
        std::string locale;
        std::string thousands;
        std::string decimal;
    };
    // Separators are strings, not single chars: the no-break space takes two bytes in UTF-8.
    const std::vector<Case> cases = {
        {"sv_SE.UTF-8", "\xC2\xA0", ","},  // no-break space, comma
        {"sv_SE", "\xC2\xA0", ","},
        {"en_US.UTF-8", ",", "."},
        {"de_DE.UTF-8", ".", ","},
        // Found through a parent or an old name: their own language's symbols, not the root's.
        {"de_XX.UTF-8", ".", ","},
        {"in_ID.UTF-8", ".", ","},  // Indonesian under its old code
        {"sh_BA", ".", ","},        // Serbo-Croatian: Serbian in Latin script
        {"C", ",", "."},
        {"C.UTF-8", ",", "."},
        {"POSIX", ",", "."},
        {"", ",", "."},
    };
    for (const Case& c : cases) {
        const NumberSeparators separators = NumberSeparatorsForLocale(c.locale);
        EXPECT_EQ(separators.thousands, c.thousands) << '"' << c.locale << '"';
        EXPECT_EQ(separators.decimal, c.decimal) << '"' << c.locale << '"';
    }
}

// ICU answers an unknown language with its own default locale, which has nothing to do with
// the number locale asked for.
TEST(NumberSeparatorsTest, UnknownLanguageGivesTheRootSymbolsWhateverIcusDefault) {
    const icu::Locale saved = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    // German swaps the root's two symbols, "." for thousands and "," for decimals, so a leak of
    // the default into the unknown language would fail both checks.
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    const NumberSeparators unknown = NumberSeparatorsForLocale("xx_YY.UTF-8");
    const NumberSeparators legacy = NumberSeparatorsForLocale("nb_NO.UTF-8");
    icu::Locale::setDefault(saved, status);

    EXPECT_EQ(unknown.thousands, ",");
    EXPECT_EQ(unknown.decimal, ".");
    EXPECT_EQ(legacy.thousands, "\xC2\xA0");  // a known language keeps its own symbols
    EXPECT_EQ(legacy.decimal, ",");
}

// Sets locale variables for one test and puts the old values back afterwards.
class EnvironmentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            // The value is copied before unsetenv, which may invalidate the pointer from getenv. A
            // variable set to "" is saved too; one that was unset gets no entry, and TearDown
            // tells the two apart by that.
            if (value != nullptr) saved_[name] = value;
            unsetenv(name);
        }
    }
    void TearDown() override {
        for (const char* name : kNames) {
            auto it = saved_.find(name);
            if (it != saved_.end()) {
                setenv(name, it->second.c_str(), 1);
            } else {
                unsetenv(name);
            }
        }
    }
    void Set(const std::map<std::string, std::string>& values) {
        // Clearing all the names first keeps one case's variables from reaching the next when a
        // test calls Set in a loop.
        for (const char* name : kNames) unsetenv(name);
        for (const auto& [name, value] : values) setenv(name.c_str(), value.c_str(), 1);
    }

    // Only these names are saved, cleared and restored. A test that sets another variable must add
    // it here, or the value stays for later tests.
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LC_COLLATE",
                                             "LANG"};
    std::map<std::string, std::string> saved_;
};

TEST_F(EnvironmentTest, FirstSetEnvironmentSkipsUnsetAndEmptyVariables) {
    Set({{"LC_ALL", ""}, {"LANG", "en_US.UTF-8"}});
    EXPECT_EQ(FirstSetEnvironment({"LC_ALL", "LC_MESSAGES", "LANG"}), "en_US.UTF-8");
    EXPECT_EQ(FirstSetEnvironment({"LC_ALL", "LC_MESSAGES"}), "");
    EXPECT_EQ(FirstSetEnvironment({}), "");
}

TEST_F(EnvironmentTest, InterfaceLanguageFollowsLcAllThenLcMessagesThenLang) {
    struct Case {
        std::map<std::string, std::string> environment;
        bool swedish;
    };
    const std::vector<Case> cases = {
        {{}, false},
        {{{"LANG", "sv_SE.UTF-8"}}, true},
        {{{"LANG", "sv_FI.UTF-8"}}, false},
        {{{"LC_ALL", "C"}, {"LANG", "sv_SE.UTF-8"}}, false},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", "sv_SE.UTF-8"}, {"LANG", "en_US.UTF-8"}}, true},
        {{{"LC_MESSAGES", "en_GB.UTF-8"}, {"LANG", "sv_SE.UTF-8"}}, false},
        {{{"LC_NUMERIC", "sv_SE.UTF-8"}}, false},  // numbers do not choose the language
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Set(cases[i].environment);
        EXPECT_EQ(StartupLocaleIsSwedish(), cases[i].swedish) << "case " << i;
    }
}

TEST_F(EnvironmentTest, NumbersAndCollationReadTheirOwnCategories) {
    // Each variable names another locale, so the answer shows which one was read: "," cannot come
    // from LANG, whose en_US gives ".".
    Set({{"LC_NUMERIC", "sv_SE.UTF-8"}, {"LC_COLLATE", "de_DE.UTF-8"}, {"LANG", "en_US.UTF-8"}});
    EXPECT_EQ(StartupNumberSeparators().decimal, ",");
    EXPECT_EQ(StartupCollationLocale(), "de_DE");

    // LC_ALL beats both categories, and its "C.UTF-8" leaves the collation locale empty.
    Set({{"LC_ALL", "C.UTF-8"}, {"LC_NUMERIC", "sv_SE.UTF-8"}, {"LC_COLLATE", "sv_SE.UTF-8"}});
    EXPECT_EQ(StartupNumberSeparators().decimal, ".");
    EXPECT_EQ(StartupCollationLocale(), "");

    // With nothing more specific set, LANG decides both.
    Set({{"LANG", "sv_SE.UTF-8"}});
    EXPECT_EQ(StartupNumberSeparators().thousands, "\xC2\xA0");
    EXPECT_EQ(StartupCollationLocale(), "sv_SE");

    Set({});
    EXPECT_EQ(StartupNumberSeparators().thousands, ",");
    EXPECT_EQ(StartupCollationLocale(), "");
}

}  // namespace
}  // namespace sorvalen
