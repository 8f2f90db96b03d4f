// A run whose jobs are carried out on a thread of their own while the list's owner shows the
// events and marks the rows, as the window does: meant to be run under ThreadSanitizer too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "runview/events_relay.h"
#include "support/engine_fixture.h"

namespace sorvalen::test {
namespace {

// Carries events from the jobs' thread to the owner's thread through a locked queue, in order.
class LockedQueueEvents : public RunEventsRelay {
  public:
    explicit LockedQueueEvents(RunEvents& target) : target_(target) {}

    // Hands the waiting events to the target on the calling thread.
    void Deliver() {
        std::deque<std::function<void(RunEvents&)>> taken;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            taken.swap(queue_);
        }
        for (const auto& call : taken) call(target_);
    }

  protected:
    void Post(std::function<void(RunEvents&)> call) override {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(call));
    }

  private:
    RunEvents& target_;
    std::mutex mutex_;
    std::deque<std::function<void(RunEvents&)>> queue_;
};

class RunThreadTest : public EngineFixture {};

TEST_F(RunThreadTest, JobsOnTheirOwnThreadWhileTheOwnerShowsAndMarksTheRows) {
    const auto src = Folder("src"), dst = Folder("dst"), usb = Folder("usb");
    drives.drives[usb] = "/mnt/usb";
    for (int i = 0; i < 40; ++i) {
        const std::string name = "f" + std::to_string(i);
        WriteFile(src + name, PatternContent(3000 + i * 100, i));
        AddJob(name, src, i % 3 == 0 ? usb : dst, /*move=*/i % 4 == 0);
    }
    AddJob("gone", src, dst);
    options.bufferSizeIndex = 0;
    ListOwnerChoreography shown(view, regional, list);
    LockedQueueEvents queued(shown);
    ListRun run(RunContext{list, queued, shown, options, clock, fs, drives, regional, stop});
    ASSERT_FALSE(run.Prepare().has_value());

    std::atomic<bool> executed{false};
    std::thread worker([&] {
        run.Execute();
        executed = true;
    });
    // The owner shows the events and reads the rows, as a list view paints them, meanwhile.
    std::size_t shownNames = 0;
    while (!executed) {
        queued.Deliver();
        for (std::size_t i = 0; i < list.Count(); ++i) shownNames += list.Row(i).FileName().size();
        std::this_thread::yield();
    }
    worker.join();
    queued.Deliver();
    EXPECT_GT(shownNames, 0u);

    EXPECT_EQ(run.Complete(), RunOutcome::Skipped);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Row(0).FileName(), "gone");
    ASSERT_EQ(view.skipLog.size(), 1u);
    for (int i = 0; i < 40; ++i) {
        const std::string name = "f" + std::to_string(i);
        EXPECT_EQ(ReadFile((i % 3 == 0 ? usb : dst) + name), PatternContent(3000 + i * 100, i))
            << name;
        EXPECT_EQ(PathExists(src + name), i % 4 != 0) << name;
    }
    EXPECT_EQ(view.allPercents.back(), 100);
}

// The owner appends rows while the jobs go (the window's additions during a run), one by one and
// with jobs in flight; the run does them, and a source now listed twice is named with its
// destination in the skip log.
TEST_F(RunThreadTest, RowsTheOwnerAppendsWhileTheJobsGoAreDone) {
    const auto src = Folder("src");
    for (int i = 0; i < 30; ++i) {
        WriteFile(src + "f" + std::to_string(i), PatternContent(2000 + i * 100, i));
    }
    options.bufferSizeIndex = 0;
    for (const int inFlight : {1, 4}) {
        SCOPED_TRACE("jobs " + std::to_string(inFlight));
        RemoveTree(temp / "dst");
        RemoveTree(temp / "dst2");
        const auto dst = Folder("dst");
        list.Clear();
        view = RecordingView{};
        options.jobs = inFlight;
        for (int i = 0; i < 20; ++i) AddJob("f" + std::to_string(i), src, dst);
        AddJob("gone", src, dst);
        ListOwnerChoreography shown(view, regional, list);
        LockedQueueEvents queued(shown);
        ListRun run(RunContext{list, queued, shown, options, clock, fs, drives, regional, stop});
        ASSERT_FALSE(run.Prepare().has_value());

        // The run waits at its third block until the rows are appended.
        std::atomic<bool> appended{false};
        std::atomic<int> blocks{0};
        auto hook = [&](int, std::size_t) {
            if (++blocks == 3) {
                while (!appended) std::this_thread::yield();
            }
            return FaultFileSystem::kPass;
        };
        fs.onWrite = hook;
        fs.onCopyRange = hook;
        std::atomic<bool> executed{false};
        std::thread worker([&] {
            run.Execute();
            executed = true;
        });
        while (!executed) {
            if (!appended && blocks >= 3) {
                // Into a folder the run has not seen, and the missing source once more.
                std::vector<JobItem> late;
                for (int i = 20; i < 30; ++i) late.emplace_back("f" + std::to_string(i), src, dst);
                late.emplace_back("f0", src, temp / "dst2/");
                late.emplace_back("gone", src, temp / "dst2/");
                list.AppendMany(std::move(late));
                appended = true;
            }
            queued.Deliver();
            std::this_thread::yield();
        }
        worker.join();
        queued.Deliver();
        fs.onWrite = nullptr;
        fs.onCopyRange = nullptr;

        EXPECT_EQ(run.Complete(), RunOutcome::Skipped);
        ASSERT_EQ(list.Count(), 2u);
        EXPECT_EQ(list.Row(0).DestinationFolder(), dst);
        EXPECT_EQ(list.Row(1).DestinationFolder(), temp / "dst2/");
        for (int i = 0; i < 30; ++i) {
            const std::string name = "f" + std::to_string(i);
            EXPECT_EQ(ReadFile(dst + name), PatternContent(2000 + i * 100, i)) << name;
        }
        EXPECT_EQ(ReadFile(temp / "dst2/f0"), PatternContent(2000, 0));
        ASSERT_EQ(view.skipLog.size(), 2u);
        EXPECT_THAT(view.skipLog[0],
                    ::testing::HasSubstr("\"" + src + "gone\" -> \"" + dst + "gone\""));
        EXPECT_THAT(view.skipLog[1], ::testing::HasSubstr("\"" + src + "gone\" -> \"" +
                                                          std::string(temp / "dst2/gone") + "\""));
    }
}

}  // namespace
}  // namespace sorvalen::test
