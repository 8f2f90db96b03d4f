// Stop and Pause from the user: a paused run writes nothing until it goes on and does not count
// the pause as time; a stopped run ends as a run ends, with its unfinished copies gone and the
// rows it did not do left; the remaining time learns what a file costs.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "engine/run.h"
#include "engine/statistics.h"
#include "support/engine_fixture.h"

namespace sorvalen::test {
namespace {

// The choreography, keeping the totals of the transfer.
class TotalsChoreography : public ViewChoreography {
  public:
    using ViewChoreography::ViewChoreography;
    void TransferFinished(const TransferTotals& totals) override {
        this->totals = totals;
        ViewChoreography::TransferFinished(totals);
    }
    TransferTotals totals;
};

class StopPauseTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        src = Folder("src");
        dst = Folder("dst");
        options.bufferSizeIndex = 0;  // 1 kB blocks: many blocks per file
    }

    // Calls action at the given block (from 1) that the run writes, on the thread that writes.
    void AtBlock(int block, std::function<void()> action) {
        blocks_ = 0;
        auto hook = [this, block, action](int, std::size_t) {
            if (++blocks_ == block) action();
            return FaultFileSystem::kPass;
        };
        fs.onWrite = hook;
        fs.onCopyRange = hook;
    }
    int Blocks() const { return blocks_.load(); }

    // Waits until threads of the run are held by the pause; false after a minute.
    static bool WaitUntilHeld(const RunSteering& steering, int threads) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (steering.HeldThreads() < threads) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }

    std::string src, dst;
    TotalsChoreography shown{view, regional};

  private:
    std::atomic<int> blocks_{0};
};

TEST_F(StopPauseTest, PauseHoldsTheCopyBetweenBlocksAndItsTimeIsNotCounted) {
    const std::string content = PatternContent(64 * 1024, 3);
    WriteFile(src + "big", content);
    AddJob("big", src, dst);
    clock.step = 1;  // every reading of the clock is a millisecond later
    RunSteering steering(clock);
    AtBlock(3, [&] { steering.Pause(); });
    // Read and written, 64 blocks of the buffer (kernel copies grow their steps).
    fs.onCopyRange = [](int, std::size_t) -> long { return -EXDEV; };

    ListRun run(
        RunContext{list, shown, shown, options, clock, fs, drives, regional, stop, &steering});
    ASSERT_FALSE(run.Prepare());
    std::thread jobs([&] { run.Execute(); });
    ASSERT_TRUE(WaitUntilHeld(steering, 1));
    EXPECT_EQ(Blocks(), 3);
    // A long pause: 100 seconds of the clock pass while nothing is written.
    for (int i = 0; i < 100000; ++i) clock.TickCount();
    EXPECT_EQ(Blocks(), 3);
    EXPECT_EQ(steering.HeldThreads(), 1);
    steering.Resume();
    jobs.join();

    EXPECT_EQ(run.Complete(), RunOutcome::Completed);
    EXPECT_EQ(ReadFile(dst + "big"), content);
    EXPECT_EQ(Blocks(), 64);
    // The transfer's time is the clock's readings of the run alone, not the pause.
    EXPECT_GT(shown.totals.elapsedMs, 0u);
    EXPECT_LT(shown.totals.elapsedMs, 10000u);
}

TEST_F(StopPauseTest, StopEndsLikeARunWithTheUnfinishedCopyGoneAndTheRestLeft) {
    struct Case {
        int jobs;
        bool whilePaused;
    };
    for (const Case c : {Case{1, false}, Case{1, true}, Case{4, false}, Case{4, true}}) {
        SCOPED_TRACE("jobs " + std::to_string(c.jobs) + (c.whilePaused ? ", paused" : ""));
        RemoveTree(temp / "dst");
        dst = Folder("dst");
        list.Clear();
        view.boxes.clear();
        const std::string big = PatternContent(256 * 1024, 5);
        WriteFile(src + "a", "first");
        WriteFile(src + "big", big);
        WriteFile(src + "c", "last");
        AddJob("a", src, dst);
        AddJob("big", src, dst);
        AddJob("c", src, dst);
        options.jobs = c.jobs;
        RunSteering steering(clock);
        // "a" and "c" are a block each; the fourth is in the middle of "big", whose kernel
        // copies grow from the buffer size (1, 4, 16, 64 kB and the rest).
        AtBlock(4, [&] {
            if (c.whilePaused) {
                steering.Pause();
            } else {
                steering.Stop();
            }
        });
        RunOutcome outcome = RunOutcome::NothingToDo;
        std::thread jobs([&] {
            outcome = RunJobList(RunContext{list, shown, shown, options, clock, fs, drives,
                                            regional, stop, &steering});
        });
        if (c.whilePaused) {
            // Stop wakes the held jobs; the run ends instead of waiting.
            EXPECT_TRUE(WaitUntilHeld(steering, 1));
            steering.Stop();
        }
        jobs.join();

        EXPECT_EQ(outcome, RunOutcome::Stopped);
        // The big file is not done and stays; no copy of it, finished or not, is left.
        const std::vector<std::string> written = ListDirectory(dst);
        bool bigLeft = false;
        for (std::size_t i = 0; i < list.Count(); ++i) {
            const std::string& name = list.Row(i).FileName();
            bigLeft = bigLeft || name == "big";
            EXPECT_FALSE(PathExists(dst + name)) << name;
        }
        EXPECT_TRUE(bigLeft);
        for (const std::string& name : written) {
            EXPECT_NE(name, "big");
            EXPECT_TRUE(name == "a" || name == "c") << "left behind: " << name;
        }
        // One by one, "a" is done before the stop; jobs in flight finish in any order, and
        // one that had not taken its name when the stop came is left like "big".
        bool aLeft = false;
        for (std::size_t i = 0; i < list.Count(); ++i) {
            aLeft = aLeft || list.Row(i).FileName() == "a";
        }
        if (c.jobs == 1) {
            EXPECT_FALSE(aLeft);
        }
        if (!aLeft) {
            EXPECT_EQ(ReadFile(dst + "a"), "first");
        }
        EXPECT_EQ(ReadFile(src + "big"), big);
        // The end of a stopped run: its report, what was done and what is left.
        ASSERT_FALSE(view.boxes.empty());
        const RecordingView::Box& report = view.boxes.back();
        EXPECT_EQ(report.icon, BoxIcon::Information);
        EXPECT_EQ(report.message.rfind("Stopped! The operation was started ", 0), 0u)
            << report.message;
        const std::string left =
            list.Count() == 1 ? "Left in the list: 1 job."
                              : "Left in the list: " + std::to_string(list.Count()) + " jobs.";
        EXPECT_NE(report.message.find(left), std::string::npos) << report.message;
        if (list.Count() < 3) {
            EXPECT_NE(report.message.find("Copied: "), std::string::npos) << report.message;
        }
        EXPECT_EQ(view.remainingTexts.back(), "Stopped!");
        fs.onWrite = nullptr;
        fs.onCopyRange = nullptr;
    }
}

TEST_F(StopPauseTest, PausedLabelsStandStillUntilTheRunGoesOn) {
    ViewChoreography& c = choreography;
    c.RunStarted(1);
    c.LiveFiguresChanged({1000, 500, 2000, 2000});
    EXPECT_EQ(view.remainingTexts.back(), "Remaining Time: 2 s.");
    c.SetPaused(true);
    EXPECT_EQ(view.remainingTexts.back(), "Remaining Time: paused.");
    const std::size_t shownTexts = view.remainingTexts.size();
    c.LiveFiguresChanged({1000, 500, 3000, 2000});
    EXPECT_EQ(view.remainingTexts.size(), shownTexts);
    c.SetPaused(false);
    EXPECT_EQ(view.remainingTexts.back(), "Remaining Time: 2 s.");
    UseSwedish(true);
    c.SetPaused(true);
    EXPECT_EQ(view.remainingTexts.back(), "Återstående Tid: pausad.");
}

// The remaining time from what the run did, with the costs of its files and bytes scripted.
TEST(RemainingTimeModelTest, LearnsWhatAFileCostsBesidesItsBytes) {
    constexpr std::int64_t kMiB = 1024 * 1024;
    struct Case {
        const char* name;
        // Each second's work: files and bytes done in it.
        std::vector<std::pair<std::int64_t, std::int64_t>> steps;
        std::int64_t totalFiles;
        std::int64_t totalBytes;
        std::int64_t expectedMs;
        bool loops = false;  // the copy loops' time is known too
    };
    // A small file costs 0.17 ms and 4 kB; a byte at 100 MiB/s costs 10 ms per MiB.
    const std::vector<Case> cases = {
        // 100,000 small files after a 1 GiB file: the bytes alone would promise 4 seconds.
        {"small files after a big one",
         {{1, 1024 * kMiB / 10},
          {0, 1024 * kMiB / 10},
          {0, 1024 * kMiB / 10},
          {0, 1024 * kMiB / 10},
          {0, 1024 * kMiB / 10},
          {0, 1024 * kMiB / 10},
          {0, 1024 * kMiB / 10},
          {0, 1024 * kMiB / 10},
          {0, 1024 * kMiB / 10},
          {0, 1024 * kMiB / 10},
          {5882, 5882 * 4096}},
         100001,
         1024 * kMiB + 100000 * 4096,
         16000},
        // The same files alone: files and bytes agree.
        {"small files alone",
         {{5882, 5882 * 4096}, {5882, 5882 * 4096}},
         100000,
         100000 * std::int64_t{4096},
         15000},
        // A 1 GiB file after small ones, which came in one proportion: the copy loops tell what
        // its bytes cost (10 s), where the bytes alone would promise 44 s and files 2 s.
        {"a big file after small ones",
         {{5882, 5882 * 4096}, {5882, 5882 * 4096}},
         11765,
         11764 * std::int64_t{4096} + 1024 * kMiB,
         10240,
         true},
        // The same files alone, their loops known: the same 15 s as without them.
        {"small files alone, loops known",
         {{5882, 5882 * 4096}, {5882, 5882 * 4096}},
         100000,
         100000 * std::int64_t{4096},
         15000,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemainingTimeModel model;
        std::int64_t files = 0, bytes = 0, ms = 0;
        for (const auto& [stepFiles, stepBytes] : c.steps) {
            files += stepFiles;
            bytes += stepBytes;
            ms += 1000;
            model.Observe(files, bytes, ms);
            // The copy loops moved the bytes at 100 MiB/s, the rest of the time went to files.
            if (c.loops) model.ObserveLoops(bytes * 10 / kMiB, bytes, 1);
        }
        const std::int64_t remaining = model.RemainingMs(c.totalFiles, c.totalBytes);
        EXPECT_NEAR(static_cast<double>(remaining), static_cast<double>(c.expectedMs),
                    0.1 * static_cast<double>(c.expectedMs));
    }
    RemainingTimeModel empty;
    EXPECT_EQ(empty.RemainingMs(10, 1000), -1);
    EXPECT_EQ(RemainingTimeText(Regional{}, -1), "Remaining Time: ?.");
}

}  // namespace
}  // namespace sorvalen::test
