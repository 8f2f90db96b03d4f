/*
 * Flushes groups of finished copies on a worker thread, started by the first Submit, while the
 * caller goes on copying. Groups wait in groups_ in the order submitted until Collect hands back
 * their results. Submit, Collect and Touches use groups_ without the lock, so they belong to one
 * thread; mutex_ guards the queue, the stop flag and the worker's handover of results.
 */
#include "engine/flush_thread.h"

#include <system_error>
#include <utility>

#include "platform/thread_priority.h"

namespace sorvalen {

FlushThread::~FlushThread() {
    {
        // A group nobody will collect is not flushed at all: its moved sources must stay, as
        // their rows do.
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    // A flush already under way is finished first, as the worker still writes to its entry.
    if (thread_.joinable()) thread_.join();
}

void FlushThread::Submit(PendingFlush::Group group) {
    auto entry = std::make_unique<Entry>();
    entry->group = std::move(group);
    Entry* submitted = entry.get();
    groups_.push_back(std::move(entry));
    if (!unthreaded_ && !thread_.joinable()) {
        try {
            thread_ = std::thread([this] {
                if (lowPriority_) EnsureLowPriority();
                Work();
            });
        } catch (const std::system_error&) {
            unthreaded_ = true;
        }
    }
    // Without a thread the group is flushed here, so Collect finds it ready and never waits for
    // it.
    if (unthreaded_) {
        submitted->results = PendingFlush::Flush(fs_, submitted->group);
        submitted->flushed = true;
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(submitted);
    }
    changed_.notify_all();
}

void FlushThread::Work() {
    for (;;) {
        Entry* entry = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            // Woken with nothing queued means stopping.
            if (queue_.empty()) return;
            entry = queue_.front();
            queue_.pop_front();
        }
        std::vector<PendingFlush::Result> results = PendingFlush::Flush(fs_, entry->group);
        {
            // Once flushed is seen under this lock, Collect may destroy the entry; the worker no
            // longer touches it.
            const std::lock_guard<std::mutex> lock(mutex_);
            entry->results = std::move(results);
            entry->flushed = true;
        }
        changed_.notify_all();
    }
}

std::vector<PendingFlush::Result> FlushThread::Collect(std::size_t leaveAtMost) {
    std::vector<PendingFlush::Result> collected;
    while (!groups_.empty()) {
        Entry& oldest = *groups_.front();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // With three groups and leaveAtMost 2, this waits for the oldest only; 0 waits for
            // all, SIZE_MAX for none.
            if (groups_.size() > leaveAtMost) changed_.wait(lock, [&] { return oldest.flushed; });
            // Stopping at the first unfinished group keeps results in submission order.
            if (!oldest.flushed) break;
        }
        if (collected.empty()) {
            collected = std::move(oldest.results);
        } else {
            for (PendingFlush::Result& result : oldest.results) {
                collected.push_back(std::move(result));
            }
        }
        groups_.pop_front();
    }
    return collected;
}

bool FlushThread::Touches(FileSystem& fs, const JobState& job,
                          const PendingFlush::JobKeys& keys) const {
    for (const auto& entry : groups_) {
        if (PendingFlush::Touches(entry->group, fs, job, keys)) return true;
    }
    return false;
}

}  // namespace sorvalen
