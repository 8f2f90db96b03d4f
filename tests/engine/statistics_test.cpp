// Live labels, statistics per pair of drives and the final report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "engine/statistics.h"
#include "support/engine_fixture.h"

namespace sorvalen::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// Checks speeds, remaining times and the final report at three levels: the text functions with
// figures passed in, RunStatistics with start and end ticks, and whole runs. In the whole runs
// time comes from the fixture's clock, which moves when a test sets tick or when step adds to it
// at each reading, so a hook on the kernel copy can decide how long a block seems to take. Clock
// and hooks must be set before Run().
class StatisticsTest : public EngineFixture {};

TEST_F(StatisticsTest, LabelTexts) {
    struct Case {
        bool swedish;
        std::string speed, remaining, speedUnknown;
    };
    for (const Case& c :
         {Case{false, "Average Speed: 1.50 MB/sec.", "Remaining Time: 10 s.", "Average Speed: ?."},
          Case{true, "Medelhastighet: 1,50 MB/sek.", "Återstående Tid: 10 s.",
               "Medelhastighet: ?."}}) {
        UseSwedish(c.swedish);
        EXPECT_EQ(SpeedLabel(regional, 3 * 1024 * 1024, 2000), c.speed);
        // Arguments are total, done and elapsed milliseconds: 1 MiB took 10 s, so the 1 MiB left
        // takes another 10 s.
        EXPECT_EQ(RemainingTimeLabel(regional, 2 * 1024 * 1024, 1024 * 1024, 10000), c.remaining);
        // No time has passed, so there is nothing to divide by and the label shows a question
        // mark.
        EXPECT_EQ(SpeedLabel(regional, 1000, 0), c.speedUnknown);
    }
    UseSwedish(false);
    EXPECT_EQ(RemainingTimeLabel(regional, 100, 0, 5000), "Remaining Time: ?.");
    EXPECT_EQ(RemainingTimeLabel(regional, 100, 50, 0), "Remaining Time: ?.");
    // Zero bytes over a real second is a known speed, unlike zero time.
    EXPECT_EQ(SpeedLabel(regional, 0, 1000), "Average Speed: 0 B/sec.");
    // Beyond 32 bits: 8 GiB in one millisecond is shown as it is.
    EXPECT_EQ(SpeedLabel(regional, 8LL << 30, 1), "Average Speed: 7.81 TB/sec.");
    // One byte per second with 2^40 - 1 bytes left gives 1,099,511,627,775 s.
    EXPECT_EQ(RemainingTimeLabel(regional, 1LL << 40, 1, 1000),
              "Remaining Time: 1,817,975 w, 4 d, 0 h, 36 m, 15 s.");
}

TEST_F(StatisticsTest, PairsInOrderOfFirstFinishAndZeroMillisecondsShowsUnknown) {
    RunStatistics stats;
    // Bytes, then start and end tick. With the third call this pair has 3 MiB in 1000 + 1000 ms;
    // the 500 ms between the two are not counted.
    stats.Add("/", "/mnt/usb", 1024 * 1024, 0, 1000);
    stats.Add("/", "/media/disk", 100, 500, 500);
    stats.Add("/", "/mnt/usb", 2 * 1024 * 1024, 1500, 2500);
    ASSERT_EQ(stats.Records().size(), 2u);
    EXPECT_EQ(StatisticsLine(regional, stats.Records()[0]), "/ > /mnt/usb = 1.50 MB/sec.");
    EXPECT_EQ(StatisticsLine(regional, stats.Records()[1]), "/ > /media/disk = ?.");
}

// Transfers at once count their wall-clock time once: four of 64 MiB over two seconds, not the
// sum of their times.
TEST_F(StatisticsTest, APairsTimeIsTheSpanItsTransfersCovered) {
    RunStatistics stats;
    // 1024 ms before the wrap, so base + 1500 becomes 476 and an end tick can be smaller than its
    // start.
    const std::uint32_t base = 0xFFFFFC00u;  // across the wrap of the 32-bit tick
    stats.Add("/", "/dev/shm", 64 << 20, base, base + 1000);
    stats.Add("/", "/dev/shm", 64 << 20, base, base + 1000);
    stats.Add("/", "/dev/shm", 64 << 20, base + 500, base + 1500);
    stats.Add("/", "/dev/shm", 64 << 20, base + 1500, base + 2000);
    ASSERT_EQ(stats.Records().size(), 1u);
    // The transfers cover 0 to 1000, 500 to 1500 and 1500 to 2000 without a gap; their times added
    // up would be 3500.
    EXPECT_EQ(stats.Records()[0].Milliseconds, 2000);
    EXPECT_EQ(StatisticsLine(regional, stats.Records()[0]), "/ > /dev/shm = 128.00 MB/sec.");
    // A gap between transfers is not theirs.
    stats.Add("/", "/dev/shm", 0, base + 5000, base + 5500);
    EXPECT_EQ(stats.Records()[0].Milliseconds, 2500);
}

TEST_F(StatisticsTest, FinalReportInBothLanguages) {
    // The last field is milliseconds, which the report drops: 7 s and 999 ms shows as 07.
    const LocalDateTime start{2017, 3, 5, 9, 4, 7, 999}, end{2017, 3, 5, 10, 0, 0, 0};
    std::vector<StatRecord> records{{"/", "/mnt/usb", 3 * 1024 * 1024, 2000}};
    EXPECT_EQ(FinalReport(regional, start, end, records),
              "Done! The operation was started 2017-03-05 (09:04:07) and ended 2017-03-05 "
              "(10:00:00).\r\n\r\nStatistics:\r\n\r\n/ > /mnt/usb = 1.50 MB/sec.");
    // Without records the heading and its blank lines go too.
    EXPECT_EQ(FinalReport(regional, start, end, {}),
              "Done! The operation was started 2017-03-05 (09:04:07) and ended 2017-03-05 "
              "(10:00:00).");
    UseSwedish(true);
    EXPECT_EQ(FinalReport(regional, start, end, records),
              "Klart! Åtgärden påbörjades 2017-03-05 (09:04:07) och avslutades 2017-03-05 "
              "(10:00:00).\r\n\r\nStatistik:\r\n\r\n/ > /mnt/usb = 1,50 MB/sek.");
    EXPECT_EQ(SkippedWarning(regional).rfind("Varning! Vissa filer hoppades över.", 0), 0u);
}

TEST_F(StatisticsTest, LiveSpeedTwoSecondsIntoTheRun) {
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "f", PatternContent(3 * 1024 * 1024));
    AddJob("f", src, dst);
    clock.tick = 5000;  // every reading gives 5000 until the second and last kernel copy
    fs.onCopyRange = [&](int call, std::size_t) {
        // 2000 ms have passed when the second copy completes the 3 MiB, hence 1.50 MB/sec.
        if (call == 2) clock.tick = 7000;
        return FaultFileSystem::kPass;
    };
    Run();
    EXPECT_THAT(view.speedTexts, Contains("Average Speed: 1.50 MB/sec."));
    EXPECT_EQ(view.speedTexts.front(), "Average Speed: ?.");
}

TEST_F(StatisticsTest, LiveRemainingTimeTenSecondsIntoTheRun) {
    for (bool swedish : {false, true}) {
        UseSwedish(swedish);
        view = RecordingView{};
        list.Clear();
        const auto src = Folder(swedish ? "s/src" : "e/src"), dst = Folder(swedish ? "s/d" : "e/d");
        WriteFile(src + "f", PatternContent(2 * 1024 * 1024));
        AddJob("f", src, dst);
        clock.tick = 5000;
        // The hook's call number comes from this counter, which would otherwise go on from the
        // first pass and miss call 1.
        fs.copyRanges = 0;
        fs.onCopyRange = [&](int call, std::size_t) {
            // Half the file is done after 10,000 ms, so the other half needs 10 s more.
            if (call == 1) clock.tick = 15000;
            return FaultFileSystem::kPass;
        };
        Run();
        EXPECT_THAT(view.remainingTexts,
                    Contains(swedish ? "Återstående Tid: 10 s." : "Remaining Time: 10 s."));
    }
}

TEST_F(StatisticsTest, LabelsChangeAtMostOncePerSecond) {
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "f", PatternContent(256 * 1024));
    AddJob("f", src, dst);
    options.bufferSizeIndex = 0;  // 256 blocks, read and written (kernel copies grow)
    fs.onCopyRange = [](int, std::size_t) -> long { return -EXDEV; };
    // Time passes only by readings here, so a second reading per block would double the run's
    // length and change the count below.
    clock.step = 10;  // every reading of the clock advances 10 ms
    Run();
    // One reading per block: 256 blocks span about 2.6 s, so "?" at the start, two live
    // updates, and the final speed.
    EXPECT_EQ(view.speedTexts.size(), 4u);
}

TEST_F(StatisticsTest, AQuickMoveOnlyRunReportsNoStatistics) {
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "a", "1");
    // Both folders are on the same drive, so the move is a rename and adds no record for a pair.
    AddJob("a", src, dst, /*move=*/true);
    Run();
    EXPECT_EQ(view.speedTexts.back(), "Average Speed: ?.");  // the loop took 0 ms
    EXPECT_THAT(view.boxes.back().message, ::testing::Not(HasSubstr("Statistics")));
}

TEST_F(StatisticsTest, TwoPairsInOrderOfFirstFinishInARun) {
    const auto src = Folder("src"), d = Folder("d"), e = Folder("e");
    drives.drives[d] = "/mnt/d";
    drives.drives[e] = "/mnt/e";
    for (const char* name : {"1", "2", "3"}) WriteFile(src + name, PatternContent(2048));
    // e before d, so that order of finish cannot be mistaken for alphabetical order.
    AddJob("1", src, e);
    AddJob("2", src, d);
    AddJob("3", src, e);
    clock.step = 1;
    Run();
    const std::string& report = view.boxes.back().message;
    const auto first = report.find("/ > /mnt/e = "), second = report.find("/ > /mnt/d = ");
    ASSERT_NE(first, std::string::npos);
    // npos is the largest value, so a missing second line would pass the comparison below.
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
}

}  // namespace
}  // namespace sorvalen::test
