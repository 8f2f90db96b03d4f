// A thread's share of the disks and the processors. A run in the background takes the idle I/O
// class (the disk serves it only when no one else asks; schedulers that know classes, such as
// BFQ, heed it, others ignore it) and a higher nice value, so that the desktop stays responsive
// while it copies; a thread of the window is never given it.
#pragma once

namespace sorvalen {

// What a thread had before it was lowered.
struct ThreadPriority {
    int ioPriority = -1;  // its ioprio value (class and level); -1 where it could not be read
    int nice = 0;         // its nice value
    bool niceKnown = false;
};

// I/O classes, as ioprio_get(2) gives them.
enum class IoClass {
    None = 0,  // never set: the best-effort class, at the level of the thread's nice value
    RealTime = 1,
    BestEffort = 2,
    Idle = 3,
    Unknown = -1,  // it could not be read
};

// How much higher the nice value of a lowered thread is (at most 19).
constexpr int kLowPriorityNice = 10;

// Gives the calling thread the idle I/O class and a nice value kLowPriorityNice higher; returns
// what it had. Either step may be refused (a seccomp filter, a container): the copy goes on
// all the same.
ThreadPriority LowerThreadPriority();
// For a thread started by a lowered one: a Linux thread starts with its creator's nice value and
// I/O priority, and is lowered only where it did not (it is not lowered twice).
void EnsureLowPriority();
// Gives the calling thread back what it had (its nice value only where the process may lower it
// again: root, or within RLIMIT_NICE).
void RestoreThreadPriority(const ThreadPriority& before);
// The I/O class of the calling thread.
IoClass CurrentIoClass();
// The nice value of the calling thread.
int CurrentNice();

// Lowers the calling thread for its lifetime in a scope, when on is true.
class LowPriorityScope {
  public:
    explicit LowPriorityScope(bool on) : on_(on) {
        if (on_) before_ = LowerThreadPriority();
    }
    ~LowPriorityScope() {
        if (on_) RestoreThreadPriority(before_);
    }
    LowPriorityScope(const LowPriorityScope&) = delete;
    LowPriorityScope& operator=(const LowPriorityScope&) = delete;

  private:
    bool on_;
    ThreadPriority before_;
};

}  // namespace sorvalen
