/*
 * Checks how jobs that would write the same file are found and reported. SharedDestinations
 * compares complete destination paths, from a chosen row onward, with the rows before them. The
 * paths it returns are the kind of list that SharedDestinationsWarning turns into a Swedish or
 * English message.
 */
#include "joblist/shared_destinations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace sorvalen {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SharedDestinationsTest, NamesEachDestinationThatALaterRowSharesOnce) {
    JobList list;
    list.Append(JobItem("x.txt", "/a/", "/dst/"));
    list.Append(JobItem("y.txt", "/a/", "/dst/"));
    list.Append(JobItem("x.txt", "/b/", "/dst/"));    // the same file as row 0
    list.Append(JobItem("x.txt", "/c/", "/other/"));  // another folder
    list.Append(JobItem("x.txt", "/d/", "/dst/"));    // a third writer of /dst/x.txt
    list.Append(JobItem("X.txt", "/e/", "/dst/"));    // another name
    EXPECT_THAT(SharedDestinations(list), ElementsAre("/dst/x.txt"));
    // Only rows from firstNew on are asked about, against every earlier row.
    EXPECT_THAT(SharedDestinations(list, 3), ElementsAre("/dst/x.txt"));
    // Row 5 differs from the others only by its capital X, so case counts.
    EXPECT_THAT(SharedDestinations(list, 5), IsEmpty());
    list.Append(JobItem("y.txt", "/z/", "/dst/"));
    // Row 6 matches row 1, which lies before the starting row.
    EXPECT_THAT(SharedDestinations(list, 5), ElementsAre("/dst/y.txt"));
}

TEST(SharedDestinationsTest, TheWarningNamesAHandfulAndCountsTheRest) {
    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i) paths.push_back("/dst/f" + std::to_string(i));
    // The newline must appear escaped, or it would break the one-line form requested by the last
    // argument.
    paths[0] = "/dst/new\nline";
    const std::string english = SharedDestinationsWarning(false, paths, true);
    EXPECT_EQ(english.find('\n'), std::string::npos) << english;
    EXPECT_THAT(english,
                ::testing::StartsWith("Several jobs write to the same file. Only the first "
                                      "is done, the later ones are skipped: "
                                      "\"/dst/new\\nline\", \"/dst/f1\""));
    // Of 12 paths, f0 to f9 are named and 2 counted.
    EXPECT_THAT(english, ::testing::EndsWith("\"/dst/f9\" and 2 more."));
    const std::string swedish = SharedDestinationsWarning(true, {"/a"}, false);
    EXPECT_EQ(swedish,
              "Flera jobb skriver till samma fil. Bara det första görs, de senare hoppas över:\n"
              "\"/a\"");
}

}  // namespace
}  // namespace sorvalen
