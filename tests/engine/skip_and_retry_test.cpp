// The user's hand on one job: "Skip this file" gives up the job being copied (its unfinished copy
// gone, the run going on), and "On errors: ask" lets a failed job be retried, skipped, or its
// reason skipped for the rest of the run.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <thread>

#include "engine/run.h"
#include "support/engine_fixture.h"

namespace sorvalen::test {
namespace {

// The choreography with the answers to failed jobs from a script (Skip when it runs out); each
// answer may first change the world (lift a fault).
class AskingChoreography : public ViewChoreography {
  public:
    using ViewChoreography::ViewChoreography;
    struct Answer {
        SkipChoice choice;
        std::function<void()> before;
    };
    SkipChoice ResolveSkip(const SkipQuestion& question) override {
        asked.push_back(question);
        if (answers.empty()) return SkipChoice::Skip;
        Answer answer = answers.front();
        answers.pop_front();
        if (answer.before) answer.before();
        return answer.choice;
    }
    std::deque<Answer> answers;
    std::vector<SkipQuestion> asked;
};

class SkipAndRetryTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        src = Folder("src");
        dst = Folder("dst");
        options.bufferSizeIndex = 0;  // 1 kB blocks: many blocks per file
    }

    RunOutcome RunSteered(RunSteering* steering) {
        return RunJobList(
            RunContext{list, shown, shown, options, clock, fs, drives, regional, stop, steering});
    }

    std::string src, dst;
    AskingChoreography shown{view, regional};
};

TEST_F(SkipAndRetryTest, SkippingTheCurrentFileGivesItUpAndTheRunGoesOn) {
    struct Case {
        int jobs;
        bool whilePaused;
    };
    for (const Case c : {Case{1, false}, Case{1, true}, Case{4, false}, Case{4, true}}) {
        SCOPED_TRACE("jobs " + std::to_string(c.jobs) + (c.whilePaused ? ", paused" : ""));
        RemoveTree(temp / "dst");
        dst = Folder("dst");
        list.Clear();
        view.skipLog.clear();
        const std::string big = PatternContent(256 * 1024, 5);
        WriteFile(src + "a", "first");
        WriteFile(src + "big", big);
        WriteFile(src + "c", "last");
        AddJob("a", src, dst);
        AddJob("big", src, dst);
        AddJob("c", src, dst);
        options.jobs = c.jobs;
        RunSteering steering(clock);
        std::atomic<int> blocks{0};
        // Read and written a buffer at a time: the fourth block is in the middle of "big".
        fs.onCopyRange = [](int, std::size_t) -> long { return -EXDEV; };
        fs.onWrite = [&](int, std::size_t) {
            if (++blocks == 4) {
                if (c.whilePaused) steering.Pause();
                steering.SkipJob(1);
            }
            return FaultFileSystem::kPass;
        };
        std::atomic<bool> ended{false};
        RunOutcome outcome = RunOutcome::NothingToDo;
        std::thread run([&] {
            outcome = RunSteered(&steering);
            ended = true;
        });
        if (c.whilePaused) {
            // The skipped job does not wait for the pause to end; the jobs after it do.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!ended && steering.HeldThreads() == 0 &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
            steering.Resume();
        }
        run.join();

        EXPECT_EQ(outcome, RunOutcome::Skipped);
        // Its copy, finished or not, is gone; the others are done.
        EXPECT_EQ(ListDirectory(dst), (std::vector<std::string>{"a", "c"}));
        EXPECT_EQ(ReadFile(dst + "c"), "last");
        ASSERT_EQ(list.Count(), 1u);
        EXPECT_EQ(list.Row(0).FileName(), "big");
        ASSERT_EQ(view.skipLog.size(), 1u);
        EXPECT_EQ(view.skipLog[0],
                  "Skipped file \"" + src + "big\" - Reason: Skipped by the user.");
        EXPECT_LT(blocks.load(), 100);  // given up, not copied to its end
    }
}

TEST_F(SkipAndRetryTest, ASkipForAJobThatIsOverTouchesNoOther) {
    WriteFile(src + "a", "first");
    WriteFile(src + "b", "second");
    AddJob("a", src, dst);
    AddJob("b", src, dst);
    RunSteering steering(clock);
    steering.SkipJob(0);
    // Row 0 is asked for but "a" has one block, taken as the copy ends: no other row is hit.
    EXPECT_EQ(RunSteered(&steering), RunOutcome::Skipped);
    EXPECT_EQ(ReadFile(dst + "b"), "second");
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Row(0).FileName(), "a");
}

TEST_F(SkipAndRetryTest, AskOnErrorRetriesSkipsOrSkipsTheReasonForTheRest) {
    struct Case {
        const char* name;
        int jobs;
        std::vector<SkipChoice> choices;
        // Questions asked: at least, and at most (several at once, "c" may have failed before
        // the fault was lifted, or not).
        std::size_t asked;
        std::size_t askedAtMost;
        std::vector<std::string> left;  // rows left in the list
        std::vector<std::string> copied;
    };
    const std::vector<Case> cases = {
        // The fault lifted, Retry copies the file; nothing is skipped.
        {"retry", 1, {SkipChoice::Retry}, 1, 1, {}, {"a", "b", "c", "d"}},
        {"retry, 4 at once",
         4,
         {SkipChoice::Retry, SkipChoice::Retry},
         1,
         2,
         {},
         {"a", "b", "c", "d"}},
        // Skip asks again at the next failure.
        {"skip", 1, {SkipChoice::Skip, SkipChoice::Skip}, 2, 2, {"b", "c"}, {"a", "d"}},
        {"skip, 4 at once", 4, {SkipChoice::Skip, SkipChoice::Skip}, 2, 2, {"b", "c"}, {"a", "d"}},
        // Skip all of this reason: the next failure of that reason is not asked about.
        {"skip all", 1, {SkipChoice::SkipAllOfReason}, 1, 1, {"b", "c"}, {"a", "d"}},
        {"skip all, 4 at once", 4, {SkipChoice::SkipAllOfReason}, 1, 1, {"b", "c"}, {"a", "d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveTree(temp / "dst");
        dst = Folder("dst");
        list.Clear();
        view.skipLog.clear();
        shown.asked.clear();
        for (const char* name : {"a", "b", "c", "d"}) {
            WriteFile(src + name, name);
            AddJob(name, src, dst);
        }
        options.jobs = c.jobs;
        options.askOnError = true;
        auto faulty = std::make_shared<std::atomic<bool>>(true);
        fs.onOpenRead = [&, faulty](const std::string& path) -> long {
            const bool failing = path == src + "b" || path == src + "c";
            return failing && *faulty ? -EACCES : FaultFileSystem::kPass;
        };
        shown.answers.clear();
        for (SkipChoice choice : c.choices) {
            shown.answers.push_back({choice, [faulty, choice] {
                                         if (choice == SkipChoice::Retry) *faulty = false;
                                     }});
        }
        const RunOutcome outcome = RunSteered(nullptr);

        EXPECT_EQ(outcome, c.left.empty() ? RunOutcome::Completed : RunOutcome::Skipped);
        ASSERT_GE(shown.asked.size(), c.asked);
        ASSERT_LE(shown.asked.size(), c.askedAtMost);
        EXPECT_EQ(shown.asked[0].index, 1u);
        EXPECT_EQ(shown.asked[0].sourcePath, src + "b");
        EXPECT_EQ(shown.asked[0].destinationPath, dst + "b");
        EXPECT_EQ(shown.asked[0].reason, SkipReason::SourceNotReadable);
        EXPECT_EQ(shown.asked[0].cause.error, EACCES);
        std::vector<std::string> left;
        for (std::size_t i = 0; i < list.Count(); ++i) left.push_back(list.Row(i).FileName());
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(ListDirectory(dst), c.copied);
        std::size_t skipLines = 0;
        for (const std::string& line : view.skipLog)
            skipLines += line.rfind("Skipped file", 0) == 0;
        EXPECT_EQ(skipLines, c.left.size());
        fs.onOpenRead = nullptr;
    }
}

TEST_F(SkipAndRetryTest, WithoutTheOptionNothingIsAsked) {
    WriteFile(src + "a", "a");
    AddJob("a", src, dst);
    fs.onOpenRead = [](const std::string&) -> long { return -EACCES; };
    EXPECT_EQ(RunSteered(nullptr), RunOutcome::Skipped);
    EXPECT_TRUE(shown.asked.empty());
    // Nor is a file the user's own rules keep (no overwrite) asked about.
    fs.onOpenRead = nullptr;
    options.askOnError = true;
    options.overwrite = false;
    WriteFile(dst + "a", "old");
    EXPECT_EQ(RunSteered(nullptr), RunOutcome::Skipped);
    EXPECT_TRUE(shown.asked.empty());
}

}  // namespace
}  // namespace sorvalen::test
