// The speed limit of a run: a token bucket shared by its transfers. Each step of a copy loop
// takes its bytes from the bucket before it moves them and waits while the bucket is in debt,
// so that the run's transfers together keep to the limit; the user may change or lift the
// limit while the run goes. A clone moves no bytes over the device and is not limited, nor is
// the read-back of a verified copy: the limit is the copy's pace.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace sorvalen {

// The bucket's arithmetic, with the time passed in (microseconds of a steady clock), so that
// it can be followed step by step. Not thread-safe: RateLimit guards it.
class TokenBucket {
  public:
    // Bytes per second from nowUs on; 0 lifts the limit. Bytes taken before the change were
    // moved at the old pace: what the bucket owes is kept only up to one step at the new one.
    void SetRate(std::int64_t bytesPerSecond, std::int64_t nowUs);
    std::int64_t Rate() const { return rate_; }
    // Takes bytes at nowUs (the bucket may go into debt).
    void Take(std::int64_t bytes, std::int64_t nowUs);
    // The microseconds from nowUs until the bucket is out of debt; 0 without a limit.
    std::int64_t WaitUs(std::int64_t nowUs);
    // The bytes one step moves under the limit: about kStepMs at the rate, a whole number of
    // kStepUnit and at least one; want itself without a limit or where it is smaller.
    std::size_t StepFor(std::size_t want) const;

    // A step takes about this long at the limit: the limit holds closely, and Stop, Skip and a
    // change of the limit are answered between two steps.
    static constexpr std::int64_t kStepMs = 100;
    static constexpr std::size_t kStepUnit = 4096;

  private:
    void Refill(std::int64_t nowUs);

    std::int64_t rate_ = 0;        // bytes per second; 0: no limit
    long double tokens_ = 0;       // bytes that may go without a wait; negative: owed
    std::int64_t refilledUs_ = 0;  // the time tokens_ was last brought up to date
};

// The run's limit, used from any thread: the front end sets it, the transfers take from it. Owned
// with the run's steering (run_steering.h).
class RateLimit {
  public:
    // Bytes per second; 0 lifts the limit. Waiting transfers follow the new limit at once.
    void SetRate(std::int64_t bytesPerSecond);
    // 0 without a limit.
    std::int64_t Rate() const { return rate_.load(std::memory_order_relaxed); }
    // The bytes of the next step of a copy loop that wants to move want: see TokenBucket::StepFor.
    std::size_t StepFor(std::size_t want) const;
    // Takes bytes and waits while the run's transfers are ahead of the limit; the wait ends early
    // once giveUp says true (looked at whenever Wake is called, and every kPollMs). Without a
    // limit no lock is taken. False when it gave up.
    bool Take(std::int64_t bytes, const std::function<bool()>& giveUp);
    // Wakes every waiting transfer to look at giveUp again (Stop, Skip).
    void Wake();

    static constexpr int kPollMs = 100;

  private:
    static std::int64_t NowUs();

    std::atomic<std::int64_t> rate_{0};  // the bucket's rate, readable without the lock
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    TokenBucket bucket_;  // guarded by mutex_
};

// "20M", "500k", "1.5G", "800" (bytes per second; k, M, G, T in either case are powers of 1024;
// a trailing "B" or "/s" is allowed): the bytes per second, or -1 where the text is none of these
// or is 0.
std::int64_t ParseRate(const std::string& text);
// The limit as ParseRate reads it back: "20M", "1.5G", "800".
std::string RateText(std::int64_t bytesPerSecond);

}  // namespace sorvalen
