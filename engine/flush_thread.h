// The flushes of a run's groups, on a thread of their own: the copying goes on while the copies
// already in place are put on the device. The run's thread submits sealed groups and collects
// their results, in the order it submitted them; the flusher only calls the file system.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/pending_flush.h"

namespace sorvalen {

class FlushThread {
  public:
    // lowPriority: the flusher's thread takes the run's low priority (platform/thread_priority.h).
    explicit FlushThread(FileSystem& fs, bool lowPriority = false)
        : fs_(fs), lowPriority_(lowPriority) {}
    // Waits for the group being flushed; the others are dropped unflushed (the run was cut off
    // before it collected them, so their rows stay, and so must their moved sources).
    ~FlushThread();
    FlushThread(const FlushThread&) = delete;
    FlushThread& operator=(const FlushThread&) = delete;

    // Hands a sealed group to the flusher (flushed at once, on this thread, where no thread can
    // be had).
    void Submit(PendingFlush::Group group);
    // The results of the groups whose flush has ended, oldest first, each group's in its order;
    // it waits for the oldest until no more than leaveAtMost groups are still waiting (0: for
    // every group submitted).
    std::vector<PendingFlush::Result> Collect(std::size_t leaveAtMost);
    // The groups submitted and not yet collected.
    std::size_t Waiting() const { return groups_.size(); }
    // True when a group not yet collected touches the job (PendingFlush::Touches).
    bool Touches(FileSystem& fs, const JobState& job, const PendingFlush::JobKeys& keys) const;

  private:
    // A submitted group: the flusher writes results and flushed under the mutex; the run's
    // thread reads the group's paths, which nobody changes once it is sealed.
    struct Entry {
        PendingFlush::Group group;
        std::vector<PendingFlush::Result> results;
        bool flushed = false;
    };
    void Work();

    FileSystem& fs_;
    const bool lowPriority_;
    // Owned by the run's thread: only it adds and removes entries; the flusher is given the
    // entries to flush through queue_.
    std::deque<std::unique_ptr<Entry>> groups_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Entry*> queue_;  // guarded by mutex_: submitted, not yet taken by the flusher
    bool stopping_ = false;     // guarded by mutex_
    bool unthreaded_ = false;   // no thread could be started: groups are flushed at Submit
    std::thread thread_;
};

}  // namespace sorvalen
