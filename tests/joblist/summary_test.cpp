#include "joblist/summary.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "presentation/numbers.h"
#include "support/foreign_lock.h"
#include "support/temp_dir.h"
#include "toolkit/language.h"

namespace sorvalen {
namespace {

using test::TempDir;
using test::WriteFile;

class SummaryTest : public ::testing::Test {
  protected:
    // English with "," and "." unless a test changes it.
    Regional regional;

    // Three jobs of 1,000 bytes each: two copies (one of them done) and one move.
    JobList ThreeJobs() {
        JobList list;
        for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
            WriteFile(dir / name, std::string(1000, 'x'));
        }
        list.Append(JobItem{"a.bin", dir.Path(), "/dst/", Operation::Copy});
        list.Append(JobItem{"b.bin", dir.Path(), "/dst/", Operation::Move});
        list.Append(JobItem{"c.bin", dir.Path(), "/dst/", Operation::Copy, true});
        return list;
    }

    TempDir dir;
};

TEST_F(SummaryTest, EmptyListInBothLanguages) {
    // Only the language flag changes here; a zero shows no separators, so those are left to the
    // test with SwedishRegional.
    regional.swedish = true;
    JobSummary summary = ComputeJobSummary(JobList{}, regional);
    EXPECT_EQ(summary.line, "Sorvalen: 0 Fil(er); 0 B (0 B) | Kopiera: 0 / Flytta: 0");
    EXPECT_EQ(summary.totalBytes, 0);

    regional.swedish = false;
    summary = ComputeJobSummary(JobList{}, regional);
    EXPECT_EQ(summary.line, "Wendlow: 0 File(s); 0 B (0 B) | Copy: 0 / Move: 0");
    EXPECT_EQ(summary.totalBytes, 0);
}

TEST_F(SummaryTest, CountsBytesCopiesAndMoves) {
    const JobSummary summary = ComputeJobSummary(ThreeJobs(), regional);
    EXPECT_EQ(summary.totalBytes, 3000);
    // The short size divides by 1,024: 3000 / 1024 = 2.929..., shown as 2.93.
    EXPECT_EQ(summary.line, "Wendlow: 3 File(s); 2.93 kB (3,000 B) | Copy: 2 / Move: 1");
}

TEST_F(SummaryTest, SwedishUsesItsWordsAndSeparators) {
    regional = SwedishRegional();
    const JobSummary summary = ComputeJobSummary(ThreeJobs(), regional);
    EXPECT_EQ(summary.totalBytes, 3000);
    // The thousands separator is a no-break space in UTF-8. The literal is split after it because
    // a hex escape takes in all hex digits that follow, so the three zeros would become part of
    // it.
    EXPECT_EQ(summary.line,
              "Sorvalen: 3 Fil(er); 2,93 kB (3\xC2\xA0"
              "000 B) | Kopiera: 2 / Flytta: 1");
}

TEST_F(SummaryTest, MissingOrUnreadableSourcesAddNoBytes) {
    JobList list = ThreeJobs();
    list.Append(JobItem{"gone.bin", dir.Path(), "/dst/", Operation::Move});
    list.Append(JobItem{"", dir.Path(), "/dst/", Operation::Copy});  // the folder itself
    const JobSummary summary = ComputeJobSummary(list, regional);
    EXPECT_EQ(summary.totalBytes, 3000);
    EXPECT_EQ(summary.line, "Wendlow: 5 File(s); 2.93 kB (3,000 B) | Copy: 3 / Move: 2");

    // A file held by another program's exclusive open counts 0 bytes; one this process holds
    // (a run copying it) counts.
    {
        test::ForeignLock holder(dir / "a.bin");
        ASSERT_TRUE(holder.Held());
        EXPECT_EQ(ComputeJobSummary(list, regional).totalBytes, 2000);
    }
    const int fd = open((dir / "a.bin").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(ComputeJobSummary(list, regional).totalBytes, 3000);
    close(fd);
}

TEST_F(SummaryTest, ASymbolicLinkCountsZeroBytesWhateverItPointsAt) {
    // Links are copied as links: the 1,000-byte target is not counted through them.
    JobList list = ThreeJobs();
    // A relative target is resolved from the link's own folder, so this link does reach a.bin;
    // following it would give 4,000 bytes.
    ASSERT_EQ(symlink("a.bin", (dir / "to-file").c_str()), 0);
    ASSERT_EQ(symlink("gone.bin", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(symlink(dir.Path().c_str(), (dir / "to-folder").c_str()), 0);
    for (const char* name : {"to-file", "dangling", "to-folder"}) {
        list.Append(JobItem{name, dir.Path(), "/dst/", Operation::Copy});
    }
    const JobSummary summary = ComputeJobSummary(list, regional);
    EXPECT_EQ(summary.totalBytes, 3000);
    EXPECT_EQ(summary.line, "Wendlow: 6 File(s); 2.93 kB (3,000 B) | Copy: 5 / Move: 1");
}

TEST_F(SummaryTest, ALongListMeasuredInPartsCountsEveryRowOnce) {
    // Long enough to be measured by several threads when no tick is given; rows in two folders
    // take turns, some of them many times, so every part begins and ends somewhere else.
    test::MakeDirs(dir / "one");
    test::MakeDirs(dir / "two");
    WriteFile(dir / "one/a", std::string(3, 'x'));
    WriteFile(dir / "two/b", std::string(5, 'x'));
    JobList list;
    std::int64_t expected = 0;
    for (int i = 0; i < 20011; ++i) {
        const bool one = i % 7 < 4;
        // The pattern repeats after 21 rows: 12 of "a", 6 of "b" and 3 of "gone", or 36 + 30 = 66
        // bytes. Row 4 is "b" with 5 bytes, row 6 is "gone" with 0.
        list.Append(JobItem{one ? "a" : (i % 3 == 0 ? "gone" : "b"), dir / (one ? "one/" : "two/"),
                            "/dst/", Operation::Copy});
        expected += one ? 3 : (i % 3 == 0 ? 0 : 5);
    }
    const JobSummary inParts = ComputeJobSummary(list, regional);
    int ticks = 0;
    const JobSummary inOne =
        ComputeJobSummary(list, regional, SystemFileSystem(), [&ticks] { ++ticks; });
    // 952 rounds of 66 bytes and 56 from the last 19 rows make 62,888; a sized row lost or counted
    // twice where two parts meet would change it.
    EXPECT_EQ(inParts.totalBytes, expected);
    EXPECT_EQ(inOne.totalBytes, expected);
    EXPECT_EQ(inParts.line, inOne.line);
    EXPECT_EQ(ticks, 10);
}

}  // namespace
}  // namespace sorvalen
