// The kernel copy's steps: sized by the time the last one took on the run's clock, from the buffer
// size up to one writeback window and never beyond the file; read/write copies keep the buffer
// size; Stop and Pause are answered between two steps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "engine/run.h"
#include "support/engine_fixture.h"

namespace sorvalen::test {
namespace {

using ::testing::Each;
using ::testing::ElementsAreArray;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * 1024;

class KernelStepsTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        src = Folder("src");
        dst = Folder("dst");
    }

    // Records the size each kernel copy asks for; a call then takes msOf(call) of the clock.
    void TimeEachCall(std::function<std::uint32_t(int call)> msOf) {
        fs.onCopyRange = [this, msOf](int call, std::size_t count) -> long {
            asked.push_back(count);
            clock.tick += msOf(call);
            return FaultFileSystem::kPass;
        };
    }

    std::string src, dst;
    std::vector<std::size_t> asked;  // the counts of the kernel copies, in order
};

TEST_F(KernelStepsTest, StepsFollowTheTimeOfTheStepBeforeFromTheBufferSizeAndNeverBeyondTheFile) {
    struct Case {
        const char* name;
        std::size_t fileKiB;
        std::function<std::uint32_t(int)> msOf;
        std::vector<std::size_t> askedKiB;  // what each call asks for
    };
    std::vector<std::size_t> keptSize(8, 1);
    std::vector<std::size_t> shrunk{1, 4, 16, 64, 12, 2};
    shrunk.resize(shrunk.size() + 11, 1);
    const Case cases[] = {
        // No measurable time: four times as much each step, the last one only the rest.
        {"fast", 300, [](int) { return 0u; }, {1, 4, 16, 64, 215}},
        // A third of the aim: three times as much.
        {"25 ms", 150, [](int) { return 25u; }, {1, 3, 9, 27, 81, 29}},
        // Within 50-100 ms: the size stays.
        {"75 ms", 8, [](int) { return 75u; }, keptSize},
        // Slow from the fourth step on: back to about 75 ms a step, not below the buffer.
        {"slow", 110, [](int call) { return call >= 4 ? 400u : 0u; }, shrunk},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string at = std::to_string(++round);
        const std::string from = Folder(at + "/src"), to = Folder(at + "/dst");
        const std::string content = PatternContent(c.fileKiB * kKiB, 4);
        WriteFile(from + "f", content);
        list.Clear();
        asked.clear();
        fs.copyRanges = 0;
        options.bufferSizeIndex = 0;  // 1 kB
        TimeEachCall(c.msOf);
        AddJob("f", from, to);

        EXPECT_EQ(Run(), RunOutcome::Completed);

        EXPECT_EQ(ReadFile(to + "f"), content);
        std::vector<std::size_t> expected;
        for (std::size_t kib : c.askedKiB) expected.push_back(kib * kKiB);
        EXPECT_THAT(asked, ElementsAreArray(expected));
        EXPECT_EQ(std::accumulate(asked.begin(), asked.end(), std::size_t{0}), content.size());
    }
}

TEST_F(KernelStepsTest, AStepAsksForOneWritebackWindowAtMost) {
    // Short copies keep the file ahead of every step, until the hook lets the copy through.
    const std::string content = PatternContent(40 * kMiB, 5);
    WriteFile(src + "big", content);
    AddJob("big", src, dst);
    fs.onCopyRange = [this](int call, std::size_t count) -> long {
        asked.push_back(count);
        return call <= 6 ? long{64 * kKiB} : FaultFileSystem::kPass;
    };

    EXPECT_EQ(Run(), RunOutcome::Completed);

    EXPECT_EQ(ReadFile(dst + "big"), content);
    const std::size_t rest = 40 * kMiB - 6 * 64 * kKiB - 32 * kMiB;
    EXPECT_THAT(asked,
                ElementsAreArray(std::vector<std::size_t>{1 * kMiB, 4 * kMiB, 16 * kMiB, 32 * kMiB,
                                                          32 * kMiB, 32 * kMiB, 32 * kMiB, rest}));
    EXPECT_EQ(view.allPercents.back(), 100);
}

TEST_F(KernelStepsTest, ReadAndWriteMoveOneBufferAtATimeAlsoAfterAKernelCopyFailedMidway) {
    struct Case {
        const char* name;
        int failingCall;  // the kernel copy that fails
        int error;
        std::size_t kernelCalls;
    };
    for (const Case c : {Case{"refused from the start", 1, EXDEV, 1},
                         Case{"an error after steps grew", 3, EIO, 3}}) {
        SCOPED_TRACE(c.name);
        const std::string at = c.error == EXDEV ? "refused" : "failed";
        const std::string from = Folder(at + "/src"), to = Folder(at + "/dst");
        const std::string content = PatternContent(40 * kKiB, 6);
        WriteFile(from + "f", content);
        list.Clear();
        asked.clear();
        fs.copyRanges = 0;
        options.bufferSizeIndex = 0;  // 1 kB
        fs.onCopyRange = [this, c](int call, std::size_t count) -> long {
            asked.push_back(count);
            return call == c.failingCall ? -c.error : FaultFileSystem::kPass;
        };
        std::vector<std::size_t> readCounts;
        fs.onRead = [&](int, std::size_t count) -> long {
            readCounts.push_back(count);
            return FaultFileSystem::kPass;
        };
        AddJob("f", from, to);

        EXPECT_EQ(Run(), RunOutcome::Completed);

        EXPECT_EQ(ReadFile(to + "f"), content);
        EXPECT_EQ(asked.size(), c.kernelCalls);
        // The kernel's steps had grown past the buffer; the reads never ask for more.
        EXPECT_GE(readCounts.size(), 35u);
        EXPECT_THAT(readCounts, Each(kKiB));
        fs.onRead = nullptr;
    }
}

TEST_F(KernelStepsTest, StopAndPauseAreAnsweredBetweenTwoStepsAndAPauseIsNotAStepsTime) {
    const std::string content = PatternContent(300 * kKiB, 7);
    WriteFile(src + "big", content);
    AddJob("big", src, dst);
    options.bufferSizeIndex = 0;  // 1 kB
    for (bool pause : {true, false}) {
        SCOPED_TRACE(pause ? "pause" : "stop");
        RunSteering steering(clock);
        asked.clear();
        fs.onCopyRange = [&](int call, std::size_t count) -> long {
            asked.push_back(count);
            // A minute and a half paused during the third step: not counted as its time.
            if (call == 3 && pause) {
                steering.Pause();
                clock.tick += 90000;
            }
            if (call == 3 && !pause) steering.Stop();
            return FaultFileSystem::kPass;
        };
        fs.copyRanges = 0;
        RunOutcome outcome = RunOutcome::NothingToDo;
        std::thread jobs([&] {
            outcome = RunJobList(RunContext{list, choreography, choreography, options, clock, fs,
                                            drives, regional, stop, &steering});
        });
        if (pause) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (steering.HeldThreads() < 1 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
            ASSERT_EQ(steering.HeldThreads(), 1);
            EXPECT_EQ(fs.copyRanges, 3);
            steering.Resume();
        }
        jobs.join();

        if (pause) {
            EXPECT_EQ(outcome, RunOutcome::Completed);
            EXPECT_EQ(ReadFile(dst + "big"), content);
            EXPECT_THAT(asked, ElementsAreArray(std::vector<std::size_t>{
                                   1 * kKiB, 4 * kKiB, 16 * kKiB, 64 * kKiB, 215 * kKiB}));
            std::remove((dst + "big").c_str());
            list.Clear();
            AddJob("big", src, dst);
        } else {
            EXPECT_EQ(outcome, RunOutcome::Stopped);
            EXPECT_EQ(fs.copyRanges, 3);  // stopped right after the step under way
            EXPECT_TRUE(ListDirectory(dst).empty());
            EXPECT_EQ(list.Count(), 1u);
        }
    }
}

}  // namespace
}  // namespace sorvalen::test
