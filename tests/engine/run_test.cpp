// The phases of a run over real folders: confirmation, controls, bars, completion, termination.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "support/engine_fixture.h"

namespace sorvalen::test {
namespace {

using ::testing::ElementsAre;

// Takes the engine from the question to the final report on files written to disk, and checks both
// the resulting files and the events the view recorded. A test fills folders, adds jobs to the
// list, sets options, answers or file system hooks, and only then calls Run(); list, view,
// options, fs and stop come from the fixture and are shared by test and run. The last test takes
// the run apart instead, calling Prepare, Execute and Complete in that order to see what each step
// leaves behind.
class RunTest : public EngineFixture {};

// Picks the events that begin with the prefix, in the order recorded, so that a test can check one
// kind of event without fixing how it interleaves with the others. An empty prefix would match all
// of them.
std::vector<std::string> EventsWithPrefix(const RecordingView& view, const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& e : view.events) {
        if (e.rfind(prefix, 0) == 0) found.push_back(e);
    }
    return found;
}

TEST_F(RunTest, EmptyListDoesNothing) {
    EXPECT_EQ(Run(), RunOutcome::NothingToDo);
    // Not even the question is asked.
    EXPECT_TRUE(view.events.empty());
}

TEST_F(RunTest, CleanRunCopiesEveryFileAndEmptiesTheList) {
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "a.txt", PatternContent(3000, 1));
    // 5,242,887 bytes: an odd size, so it cannot be made up of whole blocks of an even size.
    WriteFile(src + "b.bin", PatternContent(5 * 1024 * 1024 + 7, 2));
    WriteFile(src + "c", "");
    for (const char* name : {"a.txt", "b.bin", "c"}) AddJob(name, src, dst);

    EXPECT_EQ(Run(), RunOutcome::Completed);

    for (const char* name : {"a.txt", "b.bin", "c"}) {
        EXPECT_EQ(ReadFile(dst + name), ReadFile(src + name)) << name;
    }
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(view.currentPercents.back(), 100);
    EXPECT_EQ(view.allPercents.back(), 100);
    EXPECT_THAT(view.skipLog, ElementsAre("Done! OK."));
    EXPECT_EQ(view.skipLogColor, SkipLogColor::Green);
    EXPECT_EQ(view.summary, "Wendlow: 0 File(s); 0 B (0 B) | Copy: 0 / Move: 0");
    // ASSERT, as the lines below index both boxes: the question first, then the report.
    ASSERT_EQ(view.boxes.size(), 2u);
    EXPECT_EQ(view.boxes[0].buttons, BoxButtons::YesNo);
    EXPECT_EQ(view.boxes[0].message, "Continue?");
    EXPECT_EQ(view.boxes[1].icon, BoxIcon::Information);
    EXPECT_EQ(view.boxes[1].title, "Information");
    EXPECT_EQ(view.remainingTexts.back(), "Done!");
    // Nothing but the three copies in the destination: no temporary file stays.
    EXPECT_EQ(ListDirectory(dst).size(), 3u);
}

TEST_F(RunTest, ControlsAreDisabledAndEnabledInTheDesignedOrder) {
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "a", "x");
    AddJob("a", src, dst);
    Run();
    // Controls 0 to 7 go off in ascending order and come back on in the same order, not in
    // reverse.
    EXPECT_THAT(EventsWithPrefix(view, "enable:"),
                ElementsAre("enable:0=0", "enable:1=0", "enable:2=0", "enable:3=0", "enable:4=0",
                            "enable:5=0", "enable:6=0", "enable:7=0", "enable:0=1", "enable:1=1",
                            "enable:2=1", "enable:3=1", "enable:4=1", "enable:5=1", "enable:6=1",
                            "enable:7=1"));
    EXPECT_THAT(EventsWithPrefix(view, "busy"), ElementsAre("busy"));
    EXPECT_THAT(EventsWithPrefix(view, "focus:"), ElementsAre("focus:log", "focus:log"));
}

TEST_F(RunTest, SmallestBufferMovesThreeBlocksAndTheBarFollows) {
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "f", PatternContent(3000));
    AddJob("f", src, dst);
    // Index 0 gives blocks of 1024 bytes, so 3000 bytes take 1024 + 1024 + 952.
    options.bufferSizeIndex = 0;
    // Read and write: a kernel copy's steps grow beyond the buffer.
    fs.onCopyRange = [](int, std::size_t) -> long { return -EXDEV; };
    Run();
    // Start at 0, then one value per block (1024, 2048, 2952 bytes), then completion.
    EXPECT_THAT(view.currentPercents, ElementsAre(0, 34, 68, 100, 100));
    EXPECT_EQ(ReadFile(dst + "f"), PatternContent(3000));
}

TEST_F(RunTest, EmptyFileIsCopiedWithoutTouchingTheBars) {
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "empty", "");
    AddJob("empty", src, dst);
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_TRUE(PathExists(dst + "empty"));
    // No block is copied, so there is no value between the start and the completion.
    EXPECT_THAT(view.currentPercents, ElementsAre(0, 100));
}

TEST_F(RunTest, NoToTheQuestionChangesNothing) {
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "a", "data");
    AddJob("a", src, dst);
    view.answers = {BoxAnswer::No};
    EXPECT_EQ(Run(), RunOutcome::Declined);
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_FALSE(PathExists(dst + "a"));
    EXPECT_EQ(view.boxes.size(), 1u);
    // The question comes before the log is cleared and the controls are disabled, so a No leaves
    // both alone.
    EXPECT_TRUE(EventsWithPrefix(view, "clearlog").empty());
    EXPECT_TRUE(EventsWithPrefix(view, "enable:").empty());
}

TEST_F(RunTest, StatusLineNamesJobNumberCountAndFile) {
    const auto src = Folder("src"), dst = Folder("dst"), other = Folder("other");
    WriteFile(src + "a.txt", "1");
    WriteFile(src + "b.txt", "2");
    AddJob("a.txt", src, dst);
    AddJob("b.txt", src, other, /*move=*/true);
    Run();
    // The number is the job's place in the list, copies and moves counted together. The empty
    // texts clear the line after the folders are made and at the end.
    EXPECT_THAT(EventsWithPrefix(view, "status:"),
                ElementsAre("status:Creating folders...",
                            "status:", "status:Copying file 1 of 2 => \"a.txt\"",
                            "status:Moving file 2 of 2 => \"b.txt\"", "status:Writing to disk...",
                            "status:"));
}

TEST_F(RunTest, SwedishTextsOfACleanRun) {
    UseSwedish(true);
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "a.txt", "1");
    list.Append(JobItem{"a.txt", src, dst, Operation::Copy});
    Run();
    EXPECT_EQ(view.boxes[0].title, "Bekräfta");
    EXPECT_EQ(view.boxes[0].message, "Fortsätta?");
    EXPECT_THAT(view.skipLog, ElementsAre("Klar! OK."));
    EXPECT_EQ(view.remainingTexts.front(), "Återstående Tid: ?.");
    EXPECT_EQ(view.speedTexts.front(), "Medelhastighet: ?.");
    EXPECT_EQ(view.remainingTexts.back(), "Klar!");
    EXPECT_THAT(EventsWithPrefix(view, "status:Kopierar"),
                ElementsAre("status:Kopierar fil 1 av 1 => \"a.txt\""));
}

TEST_F(RunTest, ClosingDuringACopyStopsAfterTheBlockAndLeavesNoPartialFile) {
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "big", PatternContent(64 * 1024));
    WriteFile(dst + "big", "old destination");
    WriteFile(src + "next", "n");
    AddJob("big", src, dst);
    AddJob("next", src, dst);
    options.bufferSizeIndex = 0;
    // The third call raises stop and still returns kPass, so that block is copied; the run notices
    // stop before it starts a fourth.
    fs.onCopyRange = [&](int call, std::size_t) {
        if (call == 3) stop = true;
        return FaultFileSystem::kPass;
    };

    EXPECT_EQ(Run(), RunOutcome::Terminated);

    EXPECT_EQ(fs.copyRanges, 3);  // stopped right after the block
    // The old file survives because new content gets the destination's name only once the copy is
    // whole.
    EXPECT_EQ(ReadFile(dst + "big"), "old destination");
    EXPECT_FALSE(PathExists(dst + "next"));
    EXPECT_EQ(ListDirectory(dst).size(), 1u);
    // Both jobs stay listed, the interrupted one and the one not begun.
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_TRUE(view.skipLog.empty());
    EXPECT_EQ(view.boxes.size(), 1u);  // the question only: no report
    EXPECT_TRUE(EventsWithPrefix(view, "enable:0=1").empty());
}

TEST_F(RunTest, MissingDestinationFoldersAreCreatedBeforeTheFirstJob) {
    const auto src = Folder("src");
    WriteFile(src + "a", "1");
    const std::string deep = temp / "new/deeper/still/";
    AddJob("a", src, deep);
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(ReadFile(deep + "a"), "1");
}

TEST_F(RunTest, CopyFileDateCarriesTheTimesAndCanBeSwitchedOff) {
    for (bool copyDate : {true, false}) {
        SCOPED_TRACE(copyDate);
        // Separate folders for each pass, so the second does not meet the first one's copy.
        const auto src = Folder(copyDate ? "s1" : "s2"), dst = Folder(copyDate ? "d1" : "d2");
        WriteFile(src + "a", "x");
        // Access time first, then modification time, each as seconds and nanoseconds.
        SetFileTimes(src + "a", 1000000000, 123456789, 1100000000, 987654321);
        AddJob("a", src, dst);
        options.copyFileDate = copyDate;
        Run();
        const auto times = GetFileTimes(dst + "a");
        if (copyDate) {
            EXPECT_EQ(times.modifySeconds, 1100000000);
            EXPECT_EQ(times.modifyNanoseconds, 987654321);
            EXPECT_EQ(times.accessSeconds, 1000000000);
        } else {
            // Without the option the copy keeps the time it was written, far later than the
            // source's; the margin of 100,000,000 seconds keeps the two apart.
            EXPECT_GT(times.modifySeconds, 1100000000 + 100000000);
        }
    }
}

// A front end that records the rows the run reports done.
class DoneRecorder : public ViewChoreography {
  public:
    using ViewChoreography::ViewChoreography;
    // Notes the row and does nothing more; the base class's version is not called.
    void JobDone(std::size_t index) override { done.push_back(index); }
    std::vector<std::size_t> done;
};

TEST_F(RunTest, TheJobsLeaveTheListAloneUntilTheCompletion) {
    // The jobs may run on another thread than the list's owner: they read the list and tell
    // the done rows as events; only the completion changes the list.
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "good", "good");
    WriteFile(src + "moved", "moved");
    AddJob("good", src, dst);
    AddJob("gone", src, dst);
    AddJob("moved", src, dst, /*move=*/true);
    DoneRecorder events(view, regional);
    ListRun run(RunContext{list, events, events, options, clock, fs, drives, regional, stop});

    // No value means the run may go on to Execute(); a value would be an outcome that ends it
    // here.
    ASSERT_FALSE(run.Prepare().has_value());
    run.Execute();

    // Row 1 is absent: "gone" was added without a file, so it is skipped and not reported done.
    EXPECT_THAT(events.done, ElementsAre(0u, 2u));
    ASSERT_EQ(list.Count(), 3u);
    // Execute() has finished the files but left the rows unmarked; Complete() below takes out rows
    // 0 and 2.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(list.Row(i).done) << i;
    EXPECT_EQ(ReadFile(dst + "moved"), "moved");

    EXPECT_EQ(run.Complete(), RunOutcome::Skipped);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Row(0).FileName(), "gone");
}

}  // namespace
}  // namespace sorvalen::test
