// A run never replaces a file that an earlier job of the same run wrote (as cp and mv refuse a
// "just-created" file), and it leaves no hidden copy behind when a job's destination turns out to
// be another name of the file it would link to.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/leftovers.h"
#include "engine/reasons.h"
#include "support/engine_fixture.h"

namespace sorvalen::test {
namespace {

using ::testing::ElementsAre;

// The hidden temporary copies of a folder.
std::vector<std::string> TemporaryCopiesIn(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : ListDirectory(folder)) {
        if (IsTemporaryCopyName(name)) found.push_back(name);
    }
    return found;
}

// Which file a name is.
std::pair<dev_t, ino_t> DeviceAndInode(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return {st.st_dev, st.st_ino};
}

struct TwoJobsCase {
    const char* name;
    bool move;
    bool otherDrive;  // the destination on /dev/shm: a move copies, flushes and deletes
    int jobs;         // files at once
};

void PrintTo(const TwoJobsCase& c, std::ostream* out) {
    *out << c.name;
}

class WrittenFiles : public EngineFixture {};

class TwoJobsToOneName : public EngineFixture, public ::testing::WithParamInterface<TwoJobsCase> {};

TEST_P(TwoJobsToOneName, TheLaterJobIsSkippedAndTheFirstFileStays) {
    const TwoJobsCase& c = GetParam();
    TempDir shm("/dev/shm");
    if (c.otherDrive && DeviceOf(shm.Path()) == DeviceOf(temp.Path())) {
        GTEST_SKIP() << "/dev/shm and the temporary folder are one file system here";
    }
    const auto a = Folder("a"), b = Folder("b");
    const std::string dst = c.otherDrive ? shm / "dst/" : Folder("dst");
    MakeDirs(dst);
    if (c.otherDrive) drives.drives[shm / ""] = "/dev/shm";
    WriteFile(a + "x.txt", "from A");
    WriteFile(b + "x.txt", "from B");
    options.jobs = c.jobs;
    AddJob("x.txt", a, dst, c.move);
    AddJob("x.txt", b, dst, c.move);

    EXPECT_EQ(Run(), RunOutcome::Skipped);
    EXPECT_EQ(ReadFile(dst + "x.txt"), "from A");
    EXPECT_EQ(PathExists(a + "x.txt"), !c.move);
    EXPECT_EQ(ReadFile(b + "x.txt"), "from B");  // the skipped job's source stays
    EXPECT_THAT(view.skipLog,
                ElementsAre(SkipLine(false, b + "x.txt", SkipReason::DestinationNotReplaceable)));
    EXPECT_THAT(view.skipDetails, ElementsAre("written by an earlier job of this run"));
    EXPECT_TRUE(TemporaryCopiesIn(dst).empty());
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Row(0).SourceFolder(), b);
}

INSTANTIATE_TEST_SUITE_P(Ways, TwoJobsToOneName,
                         ::testing::Values(TwoJobsCase{"Copies", false, false, 1},
                                           TwoJobsCase{"QuickMoves", true, false, 1},
                                           TwoJobsCase{"MovesByCopying", true, true, 1},
                                           TwoJobsCase{"CopiesFourAtOnce", false, false, 4},
                                           TwoJobsCase{"MovesByCopyingFourAtOnce", true, true, 4}),
                         [](const ::testing::TestParamInfo<TwoJobsCase>& info) {
                             return std::string(info.param.name);
                         });

// A file with several names copied to one folder of tmpfs and then twice to another: the second
// copy there becomes a link to the first copy, and the third would replace what the second
// wrote. It is skipped, and no hidden copy stays in a run that ends normally.
TEST_F(WrittenFiles, AFileWithSeveralNamesCopiedTwiceToOneFolderLeavesNothingBehind) {
    TempDir shm("/dev/shm");
    const auto d1 = Folder("d1"), d3 = Folder("d3");
    WriteFile(d1 + "c.txt", "several names");
    ASSERT_EQ(::link((d1 + "c.txt").c_str(), (d3 + "d d").c_str()), 0);
    const std::string s1 = shm / "s1/", s2 = shm / "s2/";
    MakeDirs(s1);
    MakeDirs(s2);
    for (const int jobs : {1, 4}) {
        SCOPED_TRACE(std::to_string(jobs) + " at once");
        list.Clear();
        view.skipLog.clear();
        ::unlink((s1 + "d d").c_str());
        ::unlink((s2 + "d d").c_str());
        options.jobs = jobs;
        AddJob("d d", d3, s2);
        AddJob("d d", d3, s1);
        AddJob("d d", d3, s1);
        EXPECT_EQ(Run(), RunOutcome::Skipped);
        EXPECT_EQ(ReadFile(s1 + "d d"), "several names");
        EXPECT_EQ(ReadFile(s2 + "d d"), "several names");
        EXPECT_EQ(DeviceAndInode(s1 + "d d"), DeviceAndInode(s2 + "d d"));
        EXPECT_THAT(view.skipLog, ElementsAre(SkipLine(false, d3 + "d d",
                                                       SkipReason::DestinationNotReplaceable)));
        EXPECT_TRUE(TemporaryCopiesIn(s1).empty());
        EXPECT_TRUE(TemporaryCopiesIn(s2).empty());
    }
}

}  // namespace
}  // namespace sorvalen::test
