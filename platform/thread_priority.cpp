/*
 * Changes the calling thread's I/O priority and nice value through its kernel thread id, so other
 * threads keep theirs. Lowering returns a snapshot of both values, which restoring writes back
 * from the same thread.
 */
#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace sorvalen {

namespace {

// From linux/ioprio.h, which older kernel headers lack.
constexpr int kWhoProcess = 1;  // IOPRIO_WHO_PROCESS: one thread, by its id
// The class sits above the level bits: idle is 3 << 13 = 24576, and 24576 >> 13 gives 3 again.
constexpr int kClassShift = 13;
constexpr int kIdleClass = 3;
constexpr int kMaxNice = 19;

pid_t ThreadId() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

int GetIoPriority() {
    return static_cast<int>(::syscall(SYS_ioprio_get, kWhoProcess, ThreadId()));
}

int SetIoPriority(int value) {
    return static_cast<int>(::syscall(SYS_ioprio_set, kWhoProcess, ThreadId(), value));
}

// PRIO_PROCESS with a thread's id is that thread alone on Linux.
bool GetNice(int* nice) {
    // -1 is also a valid nice value, so only an errno cleared beforehand tells it from a failure.
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, static_cast<id_t>(ThreadId()));
    if (value == -1 && errno != 0) return false;
    *nice = value;
    return true;
}

}  // namespace

ThreadPriority LowerThreadPriority() {
    ThreadPriority before;
    before.ioPriority = GetIoPriority();
    SetIoPriority(kIdleClass << kClassShift);
    before.niceKnown = GetNice(&before.nice);
    // An unreadable nice value is left alone, since it could not be put back; 15 + 10 is capped at
    // 19.
    if (before.niceKnown) {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(ThreadId()),
                      std::min(before.nice + kLowPriorityNice, kMaxNice));
    }
    return before;
}

void EnsureLowPriority() {
    // Lowering again would add another 10 to the nice value.
    if (CurrentIoClass() != IoClass::Idle) LowerThreadPriority();
}

void RestoreThreadPriority(const ThreadPriority& before) {
    if (before.ioPriority >= 0) SetIoPriority(before.ioPriority);
    if (before.niceKnown) ::setpriority(PRIO_PROCESS, static_cast<id_t>(ThreadId()), before.nice);
}

IoClass CurrentIoClass() {
    const int value = GetIoPriority();
    if (value < 0) return IoClass::Unknown;
    return static_cast<IoClass>(value >> kClassShift);
}

int CurrentNice() {
    int nice = 0;
    // A failed read also gives 0.
    return GetNice(&nice) ? nice : 0;
}

}  // namespace sorvalen
