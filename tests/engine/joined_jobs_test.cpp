// Rows appended to the list while a run goes: the run takes them before it ends, one by one and
// with several jobs in flight, counts their bytes on the bars, and a network folder among them
// brings the collision test.
#include <atomic>
#include <chrono>
#include <thread>

#include "engine/run.h"
#include "support/engine_fixture.h"

namespace sorvalen::test {
namespace {

// The choreography, keeping the largest total the bars were given.
class TotalsChoreography : public ViewChoreography {
  public:
    using ViewChoreography::ViewChoreography;
    void ProgressChanged(const RunProgress& progress) override {
        runBytes = std::max(runBytes, progress.runBytes);
        ViewChoreography::ProgressChanged(progress);
    }
    std::int64_t runBytes = 0;
};

class JoinedJobsTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        options.bufferSizeIndex = 0;  // 1 kB blocks: the run is still copying when rows join
    }

    // Runs the list, the jobs on a thread of their own as the window does; at the run's third
    // block the test's thread (which owns the list) calls append while the run waits.
    RunOutcome RunAppendingAtThirdBlock(const std::function<void()>& append) {
        std::atomic<int> blocks{0};
        std::atomic<int> stage{0};  // 1: the run waits at its third block; 2: rows appended
        auto hook = [&](int, std::size_t) {
            if (++blocks == 3) {
                stage = 1;
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
                while (stage != 2 && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::yield();
                }
            }
            return FaultFileSystem::kPass;
        };
        fs.onWrite = hook;
        fs.onCopyRange = hook;
        ListRun run(RunContext{list, shown, shown, options, clock, fs, drives, regional, stop});
        if (run.Prepare()) return RunOutcome::Declined;
        std::thread jobs([&] { run.Execute(); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (stage != 1 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        EXPECT_EQ(stage, 1) << "the run never reached its third block";
        append();
        stage = 2;
        jobs.join();
        fs.onWrite = nullptr;
        fs.onCopyRange = nullptr;
        return run.Complete();
    }

    TotalsChoreography shown{view, regional};
};

TEST_F(JoinedJobsTest, RowsAppendedDuringARunAreDoneAndCountOnTheBars) {
    const std::string src = Folder("src");
    const std::string big = PatternContent(64 * 1024, 7);
    WriteFile(src + "big", big);
    WriteFile(src + "small", "small");
    for (int i = 0; i < 10; ++i) {
        WriteFile(src + "late" + std::to_string(i), PatternContent(1000, i));
    }
    for (const int inFlight : {1, 4}) {
        SCOPED_TRACE("jobs " + std::to_string(inFlight));
        RemoveTree(temp / "dst");
        const std::string dst = Folder("dst");
        list.Clear();
        shown.runBytes = 0;
        AddJob("big", src, dst);
        AddJob("small", src, dst);
        options.jobs = inFlight;

        const RunOutcome outcome = RunAppendingAtThirdBlock([&] {
            std::vector<JobItem> late;
            for (int i = 0; i < 10; ++i) {
                // A folder the run has not made yet: it is made when the rows join.
                late.emplace_back("late" + std::to_string(i), src, dst + (i < 5 ? "" : "later/"));
            }
            list.AppendMany(std::move(late));
        });

        EXPECT_EQ(outcome, RunOutcome::Completed)
            << ::testing::PrintToString(view.skipLog) << ::testing::PrintToString(view.skipDetails);
        EXPECT_EQ(list.Count(), 0u);
        EXPECT_EQ(ReadFile(dst + "big"), big);
        EXPECT_EQ(ReadFile(dst + "small"), "small");
        for (int i = 0; i < 10; ++i) {
            const std::string name = "late" + std::to_string(i);
            EXPECT_EQ(ReadFile(dst + (i < 5 ? "" : "later/") + name), PatternContent(1000, i))
                << name;
        }
        EXPECT_EQ(shown.runBytes, 64 * 1024 + 5 + 10 * 1000);
        EXPECT_EQ(view.allPercents.back(), 100);
    }
}

// A run that began on local folders and is joined by rows of a network folder tests each of
// those jobs' folders for collisions (its marker file), as a run that began with them does.
TEST_F(JoinedJobsTest, ANetworkFolderJoiningBringsTheCollisionTest) {
    const std::string src = Folder("src");
    const std::string dst = Folder("dst");
    const std::string net = Folder("net");
    WriteFile(src + "big", PatternContent(64 * 1024, 1));
    WriteFile(src + "other", "other");
    WriteFile(net + "far", "far");
    AddJob("big", src, dst);
    AddJob("other", src, dst);
    drives.networkPrefixes = {net};
    options.jobs = 4;
    std::atomic<int> markers{0};
    fs.onCreateExclusive = [&](const std::string& path) {
        if (path.size() >= 8 && path.compare(path.size() - 8, 8, "ZOWK.TMP") == 0) ++markers;
        return FaultFileSystem::kPass;
    };

    const RunOutcome outcome = RunAppendingAtThirdBlock([&] {
        list.Append(JobItem{"far", net, dst});
    });

    EXPECT_EQ(outcome, RunOutcome::Completed);
    EXPECT_EQ(ReadFile(dst + "far"), "far");
    EXPECT_GE(markers.load(), 1);
}

}  // namespace
}  // namespace sorvalen::test
