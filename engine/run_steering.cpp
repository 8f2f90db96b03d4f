#include "engine/run_steering.h"

#include <chrono>

namespace sorvalen {

void RunSteering::Stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_.store(true, std::memory_order_relaxed);
    }
    changed_.notify_all();
    speedLimit_.Wake();
}

void RunSteering::Pause() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (paused_.load(std::memory_order_relaxed)) return;
    pauseStart_ = clock_.TickCount();
    paused_.store(true, std::memory_order_release);
}

void RunSteering::Resume() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!paused_.load(std::memory_order_relaxed)) return;
        pausedMs_.store(
            pausedMs_.load(std::memory_order_relaxed) + clock_.TickCount() - pauseStart_,
            std::memory_order_relaxed);
        // Released after the sum: a reader that sees the pause ended sees it counted.
        paused_.store(false, std::memory_order_release);
    }
    changed_.notify_all();
}

std::uint32_t RunSteering::PausedMs(std::uint32_t now) const {
    // Every tick of the run comes here, from every worker: without a pause no lock is taken.
    if (!paused_.load(std::memory_order_acquire)) return pausedMs_.load(std::memory_order_relaxed);
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::uint32_t ended = pausedMs_.load(std::memory_order_relaxed);
    if (!paused_.load(std::memory_order_relaxed)) return ended;
    // Signed: a tick read just before the pause began is not a pause of 49 days.
    const std::int32_t current = static_cast<std::int32_t>(now - pauseStart_);
    return ended + static_cast<std::uint32_t>(current > 0 ? current : 0);
}

void RunSteering::WaitWhilePaused(const std::atomic<bool>& closing) {
    WaitWhilePaused(closing, kNoJob);
}

void RunSteering::WaitWhilePaused(const std::atomic<bool>& closing, std::size_t index) {
    const auto held = [&] {
        return paused_.load(std::memory_order_relaxed) && !stop_.load(std::memory_order_relaxed) &&
               !closing.load(std::memory_order_relaxed) &&
               (index == kNoJob || skipIndex_.load(std::memory_order_relaxed) != index);
    };
    if (!held()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    ++held_;
    while (held()) changed_.wait_for(lock, std::chrono::milliseconds(kPollMs));
    --held_;
}

void RunSteering::SkipJob(std::size_t index) {
    {
        // Under the lock: a job about to wait in WaitWhilePaused sees it or is woken.
        const std::lock_guard<std::mutex> lock(mutex_);
        skipIndex_.store(index, std::memory_order_relaxed);
    }
    changed_.notify_all();
    speedLimit_.Wake();
}

bool RunSteering::TakeSkip(std::size_t index) {
    if (index == kNoJob) return false;
    std::size_t expected = index;
    return skipIndex_.compare_exchange_strong(expected, kNoJob, std::memory_order_relaxed);
}

int RunSteering::HeldThreads() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

std::uint32_t ActiveClock::TickCount() {
    const std::uint32_t now = clock_.TickCount();
    return control_ == nullptr ? now : now - control_->PausedMs(now);
}

}  // namespace sorvalen
