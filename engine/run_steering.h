// The user's hand on a run under way: Stop ends it early the way a run ends, Pause holds its
// transfers between blocks, the speed limit paces them. The front end owns it and passes it in with
// the run; any thread (Stop also a signal handler) may use it while the run's threads wait on it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "engine/rate_limit.h"
#include "platform/clock.h"

namespace sorvalen {

class RunSteering {
  public:
    // clock: the run's clock, which measures the time spent paused.
    explicit RunSteering(Clock& clock) : clock_(clock) {}
    RunSteering(const RunSteering&) = delete;
    RunSteering& operator=(const RunSteering&) = delete;

    // Ends the run after the current block of every job in flight; a paused run wakes to end.
    void Stop();
    // Stop for a signal handler: one lock-free store, no wake-up; a waiter sees it within
    // kPollMs.
    void StopFromSignal() noexcept { stop_.store(true, std::memory_order_relaxed); }
    bool StopRequested() const { return stop_.load(std::memory_order_relaxed); }

    // Holds the run's transfers at their next block (and the next job) until Resume.
    void Pause();
    void Resume();
    bool Paused() const { return paused_.load(std::memory_order_relaxed); }

    // Gives up the job of row index (the one the front end shows) as skipped by the user at its
    // next block, also while the run is paused; the rest of the run goes on. One request at a
    // time: a later one replaces one no job has taken yet.
    void SkipJob(std::size_t index);
    // True while the skip of the job of row index is asked for and not yet taken.
    bool SkipAsked(std::size_t index) const {
        return skipIndex_.load(std::memory_order_relaxed) == index;
    }
    // Takes the skip asked for the job of row index: true once, for the job that gives itself up.
    bool TakeSkip(std::size_t index);

    // The run's speed limit, changeable while it goes (none until set).
    RateLimit& SpeedLimit() { return speedLimit_; }
    const RateLimit& SpeedLimit() const { return speedLimit_; }

    // How many of the run's threads wait in WaitWhilePaused now.
    int HeldThreads() const;

    // The milliseconds spent paused up to tick now of the run's clock, the pause under way
    // included: the run's time stands still meanwhile.
    std::uint32_t PausedMs(std::uint32_t now) const;

    // Waits while the run is paused, until it is resumed or stopped or closing is set (which
    // no one announces: it is looked at every kPollMs).
    void WaitWhilePaused(const std::atomic<bool>& closing);
    // The same for the job of row index, whose wait also ends when its skip is asked for.
    void WaitWhilePaused(const std::atomic<bool>& closing, std::size_t index);

    static constexpr int kPollMs = 100;

  private:
    Clock& clock_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> paused_{false};
    // The row whose job the user gives up, kNoJob for none: set by the front end, cleared by the
    // job that takes it (compare and exchange, so only one takes it).
    static constexpr std::size_t kNoJob = static_cast<std::size_t>(-1);
    std::atomic<std::size_t> skipIndex_{kNoJob};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // The pauses that ended: written under mutex_, read without it while no pause goes on.
    std::atomic<std::uint32_t> pausedMs_{0};
    std::uint32_t pauseStart_ = 0;  // the tick the pause under way began, guarded by mutex_
    int held_ = 0;                  // threads in WaitWhilePaused, guarded by mutex_
    RateLimit speedLimit_;          // its waits end for Stop and Skip too
};

// The run's clock without the paused time: speeds, remaining time and the statistics count
// only the time the run was working. Without a control it is the clock itself.
class ActiveClock : public Clock {
  public:
    ActiveClock(Clock& clock, const RunSteering* control) : clock_(clock), control_(control) {}
    std::uint32_t TickCount() override;
    LocalDateTime Now() override { return clock_.Now(); }

  private:
    Clock& clock_;
    const RunSteering* control_;
};

}  // namespace sorvalen
