// Low priority: every thread of a run (its own, the workers, the flusher) has the idle I/O class
// and a higher nice value with the option, and the normal class without; the thread that
// started the run (the window's) stays as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/thread_priority.h"
#include "support/engine_fixture.h"

namespace sorvalen::test {
namespace {

struct Seen {
    IoClass io;
    int nice;
};

class LowPriorityTest : public EngineFixture {
  protected:
    // Records the priority of each thread that writes a copy or flushes one.
    void Watch() {
        const auto record = [this] {
            const std::lock_guard<std::mutex> lock(mutex_);
            seen_[std::this_thread::get_id()] = {CurrentIoClass(), CurrentNice()};
        };
        fs.onWrite = fs.onCopyRange = [record](int, std::size_t) {
            record();
            return FaultFileSystem::kPass;
        };
        fs.onSyncFileSystem = fs.onFsync = [record](int) {
            record();
            return FaultFileSystem::kPass;
        };
        // With several jobs the first copy waits for a second one: two workers copy.
        created_ = 0;
        fs.beforeCreate = [this](const std::string&) {
            std::unique_lock<std::mutex> lock(mutex_);
            ++created_;
            createdChanged_.notify_all();
            if (created_ == 1 && options.jobs > 1) {
                createdChanged_.wait_for(lock, std::chrono::seconds(20),
                                         [&] { return created_ >= 2; });
            }
        };
    }

    std::mutex mutex_;
    std::condition_variable createdChanged_;
    int created_ = 0;  // copies created
    std::map<std::thread::id, Seen> seen_;
};

TEST_F(LowPriorityTest, TheRunsThreadsTakeTheIdleClassWithTheOption) {
    struct Case {
        int jobs;
        bool low;
        bool move;  // a move within its file system: a rename and the flush of its folder
    };
    const int baseNice = CurrentNice();
    const IoClass baseClass = CurrentIoClass();
    ASSERT_NE(baseClass, IoClass::Idle);
    for (const Case c : {Case{1, true, false}, Case{4, true, false}, Case{1, true, true},
                         Case{1, false, true}, Case{4, false, false}}) {
        SCOPED_TRACE(std::to_string(c.jobs) + (c.low ? " low" : " normal") +
                     (c.move ? " move" : " copy"));
        list.Clear();
        seen_.clear();
        const std::string name =
            std::to_string(c.jobs) + (c.low ? "low" : "normal") + (c.move ? "move" : "copy");
        const std::string src = Folder(name + "/src"), dst = Folder(name + "/dst");
        for (int i = 0; i < 12; ++i) {
            WriteFile(src + "f" + std::to_string(i), PatternContent(5000 + 10 * i, i));
            AddJob("f" + std::to_string(i), src, dst, c.move);
        }
        options.jobs = c.jobs;
        options.lowPriority = c.low;
        Watch();
        RunOutcome outcome = RunOutcome::NothingToDo;
        // The window starts a run on a thread of its own.
        std::thread run([&] { outcome = Run(); });
        run.join();
        EXPECT_EQ(outcome, RunOutcome::Completed);
        ASSERT_FALSE(seen_.empty());
        if (c.jobs > 1) {
            EXPECT_GE(seen_.size(), 2u);  // two workers at least
        }
        for (const auto& [thread, seen] : seen_) {
            if (c.low) {
                EXPECT_EQ(seen.io, IoClass::Idle);
                EXPECT_EQ(seen.nice, std::min(baseNice + kLowPriorityNice, 19));
            } else {
                EXPECT_NE(seen.io, IoClass::Idle);
                EXPECT_EQ(seen.nice, baseNice);
            }
        }
        EXPECT_EQ(CurrentIoClass(), baseClass);
        EXPECT_EQ(CurrentNice(), baseNice);
    }
}

}  // namespace
}  // namespace sorvalen::test
