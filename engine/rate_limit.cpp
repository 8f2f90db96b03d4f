/*
 * Paces transfers against one shared account of bytes: a caller sizes its step with StepFor, then
 * Take charges the step and sleeps until the account is out of debt. TokenBucket does the
 * arithmetic on times handed to it; RateLimit adds the clock, the mutex and the condition variable
 * that SetRate and Wake signal. ParseRate and RateText stand apart and convert between typed text
 * and bytes per second.
 */
#include "engine/rate_limit.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string_view>

namespace sorvalen {

namespace {

// What the bucket holds at most, and owes at most after a change: one step at the rate.
long double StepBytes(std::int64_t rate) {
    return static_cast<long double>(rate) * TokenBucket::kStepMs / 1000;
}

}  // namespace

void TokenBucket::Refill(std::int64_t nowUs) {
    if (rate_ > 0 && nowUs > refilledUs_) {
        tokens_ += static_cast<long double>(nowUs - refilledUs_) * rate_ / 1e6L;
        // Time without transfers (a pause, a run of small jobs) is no licence for a burst.
        tokens_ = std::min(tokens_, StepBytes(rate_));
    }
    // Moves on without a limit too, so a limit set later earns nothing for the time before it. It
    // never moves back, which would credit the same time twice.
    refilledUs_ = std::max(refilledUs_, nowUs);
}

void TokenBucket::SetRate(std::int64_t bytesPerSecond, std::int64_t nowUs) {
    // The time so far is credited at the old rate, so this must come before rate_ changes.
    Refill(nowUs);
    rate_ = std::max<std::int64_t>(bytesPerSecond, 0);
    // A debt of 1000000 bytes on a change to 1000000 bytes a second shrinks to 100000, a wait of
    // 0.1 s.
    tokens_ = rate_ > 0 ? std::clamp(tokens_, -StepBytes(rate_), StepBytes(rate_)) : 0;
}

void TokenBucket::Take(std::int64_t bytes, std::int64_t nowUs) {
    if (rate_ <= 0) return;
    Refill(nowUs);
    tokens_ -= static_cast<long double>(bytes);
}

std::int64_t TokenBucket::WaitUs(std::int64_t nowUs) {
    if (rate_ <= 0) return 0;
    Refill(nowUs);
    if (tokens_ >= 0) return 0;
    // Rounded up, since Take reads 0 as out of debt.
    return static_cast<std::int64_t>(std::ceil(-tokens_ * 1e6L / rate_));
}

std::size_t TokenBucket::StepFor(std::size_t want) const {
    if (rate_ <= 0) return want;
    const auto step = static_cast<std::uint64_t>(StepBytes(rate_));
    // At 100000 bytes a second the step is 10000 bytes, so 2 units or 8192; at 1000 it is 100,
    // raised to one unit.
    const std::uint64_t units = std::max<std::uint64_t>(step / kStepUnit, 1);
    return static_cast<std::size_t>(std::min<std::uint64_t>(want, units * kStepUnit));
}

std::int64_t RateLimit::NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void RateLimit::SetRate(std::int64_t bytesPerSecond) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        bucket_.SetRate(bytesPerSecond, NowUs());
        // Stored under the lock, so that two changes at once cannot leave rate_ and the bucket
        // apart.
        rate_.store(bucket_.Rate(), std::memory_order_relaxed);
    }
    changed_.notify_all();
}

std::size_t RateLimit::StepFor(std::size_t want) const {
    if (Rate() == 0) return want;
    const std::lock_guard<std::mutex> lock(mutex_);
    return bucket_.StepFor(want);
}

bool RateLimit::Take(std::int64_t bytes, const std::function<bool()>& giveUp) {
    if (Rate() == 0) return true;
    std::unique_lock<std::mutex> lock(mutex_);
    // Charged once, before the loop; giving up does not return the bytes.
    bucket_.Take(bytes, NowUs());
    for (;;) {
        // The wait is worked out again after every wake: a new limit counts at once.
        const std::int64_t waitUs = bucket_.WaitUs(NowUs());
        if (waitUs == 0) return true;
        // Runs with mutex_ held: giveUp must not call SetRate, StepFor, Take or Wake of this
        // object, which would deadlock.
        if (giveUp()) return false;
        changed_.wait_for(lock, std::chrono::microseconds(
                                    std::min<std::int64_t>(waitUs, std::int64_t{kPollMs} * 1000)));
    }
}

void RateLimit::Wake() {
    {
        // Under the lock: a transfer about to wait sees what changed or is woken.
        const std::lock_guard<std::mutex> lock(mutex_);
    }
    changed_.notify_all();
}

std::int64_t ParseRate(const std::string& text) {
    std::string rest = text;
    // The order matters: "20MB/s" loses "/s", then "B", and leaves "20M".
    for (const std::string_view tail : {"/s", "B"}) {
        if (rest.size() > tail.size() && std::string_view(rest).ends_with(tail)) {
            rest.erase(rest.size() - tail.size());
        }
    }
    long double unit = 1;
    if (!rest.empty()) {
        const std::string_view units = "kmgt";
        const auto at =
            units.find(static_cast<char>(std::tolower(static_cast<unsigned char>(rest.back()))));
        if (at != std::string_view::npos) {
            // "k" is at 0 and multiplies once, "m" at 1 twice: "1.5M" gives 1572864.
            for (std::size_t i = 0; i <= at; ++i) unit *= 1024;
            rest.pop_back();
        }
    }
    if (rest.empty() || rest.front() == '+' || rest.front() == '-') return -1;
    double number = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    if (error != std::errc{} || end != rest.data() + rest.size()) return -1;
    // from_chars also reads "nan" and "inf"; the negated test below turns away the first, the
    // upper bound the second.
    const long double bytes = static_cast<long double>(number) * unit;
    // Below a byte a second, or beyond any disk: not a limit anyone means.
    if (!(bytes >= 1) || bytes > 1e18L) return -1;
    return static_cast<std::int64_t>(bytes);
}

std::string RateText(std::int64_t bytesPerSecond) {
    const char* units[] = {"", "k", "M", "G", "T"};
    long double value = static_cast<long double>(bytesPerSecond);
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2Lf", value);
    std::string shown = text;
    // "1.50" as "1.5", "20.00" as "20".
    while (shown.back() == '0') shown.pop_back();
    // The two decimals guarantee a point, where the loop above stops: "800.00" becomes "800." and
    // then "800", its own zeros kept.
    if (shown.back() == '.') shown.pop_back();
    return shown + units[unit];
}

}  // namespace sorvalen
