#include "toolkit/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace
}  // namespace sorvalen
