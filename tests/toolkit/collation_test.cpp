#include "toolkit/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace sorvalen {
namespace {

int Sign(int value) {
    return (value > 0) - (value < 0);
}

// Both ways of comparing: Compare, and the sort keys as std::string.
void ExpectBefore(const Collator& collator, const std::string& a, const std::string& b) {
    EXPECT_LT(collator.Compare(a, b), 0) << a << " < " << b;
    EXPECT_GT(collator.Compare(b, a), 0) << b << " > " << a;
    EXPECT_LT(collator.SortKey(a), collator.SortKey(b)) << a << " < " << b;
}

class CollationTest : public ::testing::TestWithParam<std::string> {};

TEST_P(CollationTest, PathKeyOrder) {
    const Collator collator(GetParam());
    // "<" bounds the extension in the file-list key: it sorts before letters and digits, so the
    // files of a folder come before those of its subfolders.
    for (const char* c : {"a", "A", "z", "Z", "0", "9", "å"}) ExpectBefore(collator, "<", c);
    ExpectBefore(collator, "/d/<.txt>b", "/d/Sub/<.doc>a");
    ExpectBefore(collator, "/d/<.txt>b", "/d/1/<.doc>a");
    // A text sorts before any longer text that begins with it.
    for (const char* longer : {"ab", "a ", "a!", "a/", "a0", "aA", "a<"}) {
        ExpectBefore(collator, "a", longer);
    }
    ExpectBefore(collator, "/home/u/", "/home/u/sub/");
    ExpectBefore(collator, "", "a");
}

TEST_P(CollationTest, CaseOrderIsTertiaryAndConsistent) {
    const Collator collator(GetParam());
    ExpectBefore(collator, "a", "A");  // lower case first, like the platform's default
    ExpectBefore(collator, "A", "b");  // case only breaks ties
    ExpectBefore(collator, "abc", "abC");
    EXPECT_EQ(collator.Compare("Abc", "Abc"), 0);
    EXPECT_EQ(collator.SortKey("Abc"), collator.SortKey("Abc"));
    EXPECT_NE(collator.Compare("a b", "ab"), 0);  // blanks are not ignored
    EXPECT_NE(collator.Compare("a-b", "ab"), 0);  // nor punctuation
}

TEST_P(CollationTest, KeysAgreeWithCompareAndHoldNoZeroByte) {
    const Collator collator(GetParam());
    const std::vector<std::string> texts = {"",       "a", "A", "ab", "a b", "a-b", "b",
                                            "<.txt>", "å", "ä", "ö",  "z",   "Z1",  "10",
                                            "9",      "é", "e", "E",  "ß",   "ss",  "\xFF"};
    for (const std::string& a : texts) {
        const std::string key = collator.SortKey(a);
        EXPECT_EQ(key.find('\0'), std::string::npos) << a;
        for (const std::string& b : texts) {
            EXPECT_EQ(Sign(collator.SortKey(a).compare(collator.SortKey(b))),
                      Sign(collator.Compare(a, b)))
                << a << " vs " << b;
        }
    }
}

TEST_P(CollationTest, FileListKeysSortExtensionFirst) {
    const Collator collator(GetParam());
    std::vector<std::string> keys = {"/d/<.txt>readme", "/d/<.txt>a", "/d/<.doc>b"};
    std::stable_sort(keys.begin(), keys.end(), [&](const std::string& x, const std::string& y) {
        return collator.SortKey(x) < collator.SortKey(y);
    });
    EXPECT_EQ(keys, (std::vector<std::string>{"/d/<.doc>b", "/d/<.txt>a", "/d/<.txt>readme"}));
}

INSTANTIATE_TEST_SUITE_P(Locales, CollationTest, ::testing::Values("", "sv_SE", "en_US"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param.empty() ? std::string("root") : info.param;
                         });

TEST(CollationLocaleTest, TheLocaleDecidesTheAlphabet) {
    ExpectBefore(Collator(""), "ö", "z");       // root: ö is a kind of o
    ExpectBefore(Collator("sv_SE"), "z", "ö");  // Swedish: å, ä, ö follow z
    ExpectBefore(Collator("sv_SE"), "å", "ä");
}

TEST(CollationLocaleTest, IllFormedBytesReadAsReplacementCharacter) {
    const Collator collator("");
    EXPECT_EQ(collator.SortKey("a\xFF"), collator.SortKey("a\xEF\xBF\xBD"));
    EXPECT_EQ(collator.Compare("a\xFF", "a\xEF\xBF\xBD"), 0);
}

// Printable ASCII texts from a few alphabets: every character, mostly letters of both cases,
// and the characters of the file-list keys. A text is often a prefix of the next.
std::vector<std::string> AsciiTexts(unsigned seed, std::size_t count) {
    std::string every;
    for (char c = 0x20; c <= 0x7E; ++c) every.push_back(c);
    const std::string alphabets[] = {every, "aAbBcChHlLnNoOsStTyYzZ ", "aeioucsz.<>-_/019"};
    std::mt19937 random(seed);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& alphabet = alphabets[i % 3];
        std::string text;
        if (i > 0 && random() % 3 == 0) text = texts.back().substr(0, random() % 6);
        for (std::size_t n = random() % 7; n > 0; --n) text += alphabet[random() % alphabet.size()];
        texts.push_back(text);
    }
    for (char c = 0x20; c <= 0x7E; ++c) texts.emplace_back(1, c);
    return texts;
}

std::string AsciiKey(const std::string& text) {
    std::string key;
    AppendAsciiSortKey(text, &key);
    return key;
}

class AsciiKeysTest : public ::testing::TestWithParam<std::string> {};

TEST_P(AsciiKeysTest, OrderAsThisLocalesCollatorOrders) {
    const Collator collator(GetParam());
    ASSERT_TRUE(collator.OrdersAsciiAsRoot());
    const std::vector<std::string> texts = AsciiTexts(7, 1500);
    std::vector<std::string> keys, asciiKeys;
    for (const std::string& text : texts) {
        keys.push_back(collator.SortKey(text));
        asciiKeys.push_back(AsciiKey(text));
        ASSERT_EQ(asciiKeys.back().find('\0'), std::string::npos) << text;
    }
    int differences = 0;
    for (std::size_t a = 0; a < texts.size(); ++a) {
        for (std::size_t b = a; b < texts.size(); ++b) {
            if (Sign(keys[a].compare(keys[b])) != Sign(asciiKeys[a].compare(asciiKeys[b])) &&
                ++differences <= 5) {
                ADD_FAILURE() << "\"" << texts[a] << "\" vs \"" << texts[b] << "\"";
            }
        }
    }
    EXPECT_EQ(differences, 0);
}

INSTANTIATE_TEST_SUITE_P(Locales, AsciiKeysTest,
                         ::testing::Values("", "en_US", "en_GB", "sv_SE", "sv_FI", "de_DE", "de_CH",
                                           "fr_FR", "fr_CA", "it_IT", "nl_NL", "pt_BR", "pt_PT",
                                           "es_ES", "es_MX", "fi_FI"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param.empty() ? std::string("root") : info.param;
                         });

TEST(AsciiKeysLocaleTest, LocalesThatTailorAsciiLettersUseIcu) {
    // Danish and Norwegian "aa" is å, after z; Czech "ch" follows h; Turkish I is not i's upper
    // case; en_US_POSIX orders by code point. None of them may take the ASCII keys.
    for (const char* id : {"da_DK", "nb_NO", "cs_CZ", "tr_TR", "hu_HU", "lt_LT", "en_US_POSIX",
                           "sv_SE_traditional", "svenska"}) {
        EXPECT_FALSE(Collator(id).OrdersAsciiAsRoot()) << id;
    }
    EXPECT_LT(AsciiKey("aa"), AsciiKey("b"));
    ExpectBefore(Collator("da_DK"), "b", "aa");
    ExpectBefore(Collator("cs_CZ"), "hz", "ch");
}

}  // namespace
}  // namespace sorvalen
