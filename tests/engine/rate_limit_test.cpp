// The speed limit: the bucket's arithmetic followed step by step on a clock of its own (a limit
// holds over a long copy, a change counts at once, idle time is no licence for a burst), the
// rate's text, and a run under a limit: steps of the limit's size, a wait that Stop ends.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/progress.h"
#include "engine/rate_limit.h"
#include "engine/run_state.h"
#include "support/engine_fixture.h"

namespace sorvalen::test {
namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

// Copies total bytes with copiers taking turns, each step as large as the bucket allows and
// costing deviceUs of the device's own time; returns the microseconds it took.
std::int64_t CopyUnder(TokenBucket& bucket, std::int64_t total, std::size_t want, int copiers,
                       std::int64_t deviceUs, std::int64_t* nowUs) {
    const std::int64_t start = *nowUs;
    std::int64_t moved = 0;
    for (int turn = 0; moved < total; turn = (turn + 1) % copiers) {
        const auto step =
            std::min<std::int64_t>(static_cast<std::int64_t>(bucket.StepFor(want)), total - moved);
        bucket.Take(step, *nowUs);
        *nowUs += bucket.WaitUs(*nowUs) + deviceUs;
        moved += step;
    }
    return *nowUs - start;
}

TEST(TokenBucketTest, TheLimitHoldsOverALongCopy) {
    struct Case {
        std::int64_t rate;
        std::size_t want;  // what the copy loop asks for
        int copiers;
        std::int64_t deviceUs;  // each step's own time on the device
    };
    for (const Case c : {Case{10 * kMiB, 32 << 20, 1, 0}, Case{10 * kMiB, 1 << 20, 4, 2000},
                         Case{500 * 1024, 1 << 20, 2, 0}, Case{1536 * kMiB, 32 << 20, 8, 100}}) {
        SCOPED_TRACE(RateText(c.rate) + " x" + std::to_string(c.copiers));
        TokenBucket bucket;
        std::int64_t now = 1'000'000;
        bucket.SetRate(c.rate, now);
        EXPECT_LE(bucket.StepFor(c.want), static_cast<std::size_t>(c.rate / 10 + 4096));
        // 20 seconds' worth at the limit, the 200 MB at 10 MB/s.
        const std::int64_t total = 20 * c.rate;
        const std::int64_t took = CopyUnder(bucket, total, c.want, c.copiers, c.deviceUs, &now);
        EXPECT_NEAR(static_cast<double>(took), 20e6, 2e6);
    }
}

TEST(TokenBucketTest, AChangeCountsAtOnce) {
    struct Case {
        std::int64_t from, to;
    };
    for (const Case c :
         {Case{kMiB, 100 * kMiB}, Case{100 * kMiB, kMiB}, Case{10 * kMiB, 0}, Case{0, 10 * kMiB}}) {
        SCOPED_TRACE(RateText(c.from) + " to " + RateText(c.to));
        TokenBucket bucket;
        std::int64_t now = 5'000'000;
        bucket.SetRate(c.from, now);
        // A step taken at the old limit, not yet paid for when the limit changes.
        bucket.Take(static_cast<std::int64_t>(bucket.StepFor(32 << 20)), now);
        now += 10'000;
        bucket.SetRate(c.to, now);
        EXPECT_EQ(bucket.Rate(), c.to);
        EXPECT_LE(bucket.WaitUs(now), 1'000'000);
        if (c.to == 0) {
            EXPECT_EQ(bucket.StepFor(32 << 20), std::size_t{32} << 20);
            continue;
        }
        // From the change on, the copy goes at the new limit.
        const std::int64_t took = CopyUnder(bucket, 5 * c.to, 32 << 20, 2, 0, &now);
        EXPECT_NEAR(static_cast<double>(took), 5e6, 0.5e6);
    }
}

TEST(TokenBucketTest, IdleTimeIsNoLicenceForABurst) {
    TokenBucket bucket;
    std::int64_t now = 0;
    bucket.SetRate(10 * kMiB, now);
    now += 60'000'000;  // a minute without transfers (a pause, a folder of small files)
    const std::int64_t took = CopyUnder(bucket, 20 * kMiB, 1 << 20, 1, 0, &now);
    EXPECT_GE(took, 1'800'000);
}

TEST(RateTextTest, ReadsWhatTheUserWrites) {
    struct Case {
        const char* text;
        std::int64_t bytes;  // -1: refused
    };
    for (const Case c :
         {Case{"20M", 20 * kMiB}, Case{"500k", 500 * 1024}, Case{"500K", 500 * 1024},
          Case{"1.5G", 1536 * kMiB}, Case{"800", 800}, Case{"20MB/s", 20 * kMiB},
          Case{"20m", 20 * kMiB}, Case{"2T", 2 * kMiB * kMiB}, Case{"", -1}, Case{"M", -1},
          Case{"abc", -1}, Case{"-5M", -1}, Case{"+5M", -1}, Case{"0", -1}, Case{"0.0001", -1},
          Case{"10X", -1}, Case{"1.5.5M", -1}, Case{" 5M", -1}, Case{"5 M", -1}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseRate(c.text), c.bytes);
        if (c.bytes > 0) {
            EXPECT_EQ(ParseRate(RateText(c.bytes)), c.bytes);
        }
    }
    EXPECT_EQ(RateText(20 * kMiB), "20M");
    EXPECT_EQ(RateText(1536 * kMiB), "1.5G");
    EXPECT_EQ(RateText(800), "800");
}

class SpeedLimitRunTest : public EngineFixture {};

TEST_F(SpeedLimitRunTest, ACopyUnderALimitTakesStepsOfTheLimit) {
    const std::string src = Folder("src"), dst = Folder("dst");
    const std::string content = PatternContent(3 << 20, 7);
    WriteFile(src + "big", content);
    AddJob("big", src, dst);
    std::atomic<std::size_t> largest{0};
    const auto hook = [&](int, std::size_t count) {
        largest = std::max<std::size_t>(largest, count);
        return FaultFileSystem::kPass;
    };
    fs.onCopyRange = hook;
    fs.onRead = hook;
    RunSteering steering(clock);
    steering.SpeedLimit().SetRate(20 * kMiB);  // steps of 2 MiB
    EXPECT_EQ(RunJobList(RunContext{list, choreography, choreography, options, clock, fs, drives,
                                    regional, stop, &steering}),
              RunOutcome::Completed);
    EXPECT_EQ(ReadFile(dst + "big"), content);
    EXPECT_GT(largest.load(), 0u);
    EXPECT_LE(largest.load(), std::size_t{2} << 20);
}

// The choreography, keeping every live figure of the run.
class FiguresChoreography : public ViewChoreography {
  public:
    using ViewChoreography::ViewChoreography;
    void LiveFiguresChanged(const LiveFigures& figures) override {
        this->figures.push_back(figures);
        ViewChoreography::LiveFiguresChanged(figures);
    }
    std::vector<LiveFigures> figures;
};

TEST_F(SpeedLimitRunTest, TheRemainingTimeFollowsTheLimit) {
    FiguresChoreography shown{view, regional};
    RunSteering steering(clock);
    RunState run(
        RunContext{list, shown, shown, options, clock, fs, drives, regional, stop, &steering});
    run.totalBytes = 100 * kMiB;
    // The model saw 10 MiB done in a millisecond: by itself it expects the rest in a few.
    run.transferStartTick = clock.tick - 1;
    struct Case {
        std::int64_t rate;
        int passes;             // 2: verified, the read-back is not limited
        std::int64_t expected;  // ms; -1: the model's own
    };
    for (const Case c : {Case{0, 1, -1}, Case{10 * kMiB, 1, 9000}, Case{90 * kMiB, 1, 1000},
                         Case{45 * kMiB, 2, 1000}}) {
        SCOPED_TRACE(RateText(c.rate));
        steering.SpeedLimit().SetRate(c.rate);
        run.transfer.passes = c.passes;
        UpdateLiveLabels(run, 10 * kMiB);
        ASSERT_FALSE(shown.figures.empty());
        if (c.expected < 0) {
            EXPECT_LT(shown.figures.back().remainingMs, 100);
        } else {
            EXPECT_EQ(shown.figures.back().remainingMs, c.expected);
        }
    }
}

TEST_F(SpeedLimitRunTest, StopEndsAWaitForTheLimit) {
    const std::string src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "big", PatternContent(1 << 20, 7));
    AddJob("big", src, dst);
    RunSteering steering(clock);
    // A byte a second: the first step's wait would last days.
    steering.SpeedLimit().SetRate(1);
    std::atomic<int> steps{0};
    fs.onCopyRange = fs.onRead = [&](int, std::size_t) {
        ++steps;
        return FaultFileSystem::kPass;
    };
    std::atomic<bool> begun{false};
    fs.onCreateExclusive = [&](const std::string&) {
        begun = true;
        return FaultFileSystem::kPass;
    };
    RunOutcome outcome = RunOutcome::NothingToDo;
    std::thread run([&] {
        outcome = RunJobList(RunContext{list, choreography, choreography, options, clock, fs,
                                        drives, regional, stop, &steering});
    });
    // The copy is made; its first step waits for the limit, or is about to.
    while (!begun) std::this_thread::yield();
    steering.Stop();
    run.join();
    EXPECT_EQ(outcome, RunOutcome::Stopped);
    EXPECT_LE(steps.load(), 1);
    EXPECT_FALSE(PathExists(dst + "big"));
}

}  // namespace
}  // namespace sorvalen::test
