// Names compared as a file system that ignores letter case compares them.
#include <gtest/gtest.h>

#include "toolkit/case_fold.h"

namespace sorvalen {
namespace {

TEST(CaseFold, NamesThatDifferOnlyInCaseFoldToOneName) {
    EXPECT_EQ(FoldCase("Case.TXT"), "case.txt");
    EXPECT_EQ(FoldCase("ÄRENDE.txt"), FoldCase("ärende.txt"));
    EXPECT_EQ(FoldCase("ΣΊΣΥΦΟΣ"), FoldCase("σίσυφος"));
    EXPECT_NE(FoldCase("a.txt"), FoldCase("b.txt"));
    EXPECT_NE(FoldCase("ä.txt"), FoldCase("a.txt"));
}

TEST(CaseFold, BytesThatAreNoUtf8StayAsTheyAre) {
    const std::string bad =
        "A\xff\xfe"
        "B";
    EXPECT_EQ(FoldCase(bad),
              "a\xff\xfe"
              "b");
}

}  // namespace
}  // namespace sorvalen
