// Preloaded ahead of libfiu's POSIX wrappers in the fault runs of the reliability suite. It adds
// failure points for the calls libfiu does not wrap (copy_file_range, the FICLONE ioctl, openat,
// renameat, renameat2, linkat, syncfs, unlinkat), keeps the standard streams out of the faults (the
// skip log must reach the test), and writes the name of every failure that fires, one per line, to
// the file named by SORVALEN_FAULT_LOG.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

using FailFn = int (*)(const char*);

// The program's workers call in from several threads at once.
std::mutex g_mutex;
int g_logFd = -2;  // -2: not opened yet; -1: no log
std::uint64_t g_random = 0;

// A small generator of our own, so that the program's random numbers stay untouched; seeded
// from the same FIU_PRNG_SEED as libfiu, so that a seed repeats its run.
std::uint64_t NextRandom() {
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (g_random == 0) {
        const char* seed = std::getenv("FIU_PRNG_SEED");
        g_random = 0x9E3779B97F4A7C15ull ^ (seed ? std::strtoull(seed, nullptr, 10) : 1);
    }
    g_random ^= g_random << 13;
    g_random ^= g_random >> 7;
    g_random ^= g_random << 17;
    return g_random;
}

// Appends one line to the log with raw system calls: the wrappers must not see them.
void LogFailure(const char* name) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (g_logFd == -2) {
        const char* path = std::getenv("SORVALEN_FAULT_LOG");
        g_logFd = path ? static_cast<int>(syscall(SYS_openat, AT_FDCWD, path,
                                                  O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644))
                       : -1;
    }
    if (g_logFd < 0) return;
    char line[256];
    const std::size_t length = std::strlen(name);
    if (length + 1 >= sizeof line) return;
    std::memcpy(line, name, length);
    line[length] = '\n';
    syscall(SYS_write, g_logFd, line, length + 1);
}

int PickErrno(const int* choices, std::size_t count) {
    return choices[NextRandom() % count];
}

}  // namespace

extern "C" {

// Every failure point of libfiu's wrappers and of ours asks here; the real answer comes from
// libfiu, and a failure is logged.
int fiu_fail(const char* name) {
    static FailFn real = reinterpret_cast<FailFn>(dlsym(RTLD_NEXT, "fiu_fail"));
    const int result = real ? real(name) : 0;
    if (result != 0) LogFailure(name);
    return result;
}

ssize_t copy_file_range(int inFd, loff_t* inOffset, int outFd, loff_t* outOffset,
                        std::size_t length, unsigned int flags) {
    using Fn = ssize_t (*)(int, loff_t*, int, loff_t*, std::size_t, unsigned int);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "copy_file_range"));
    static const int kErrors[] = {EIO, ENOSPC, EXDEV, EINVAL};
    if (fiu_fail("posix/io/rw/copy_file_range")) {
        errno = PickErrno(kErrors, sizeof kErrors / sizeof kErrors[0]);
        return -1;
    }
    if (length > 1 && fiu_fail("posix/io/rw/copy_file_range/reduce")) {
        length = 1 + NextRandom() % (length - 1);
    }
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(inFd, inOffset, outFd, outOffset, length, flags);
}

// Whole-file clones; every other request passes straight through.
int ioctl(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    using Fn = int (*)(int, unsigned long, ...);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "ioctl"));
    static const int kErrors[] = {EIO, ENOSPC, EOPNOTSUPP, EXDEV, EINVAL};
    if (request == FICLONE && fiu_fail("posix/io/rw/ficlone")) {
        errno = PickErrno(kErrors, sizeof kErrors / sizeof kErrors[0]);
        return -1;
    }
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(fd, request, argument);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
    using Fn = int (*)(int, const char*, int, const char*, unsigned int);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "renameat2"));
    static const int kErrors[] = {EIO, ENOSPC, EACCES, EPERM, EXDEV, EROFS, EINVAL};
    if (fiu_fail("posix/io/dir/renameat2")) {
        errno = PickErrno(kErrors, sizeof kErrors / sizeof kErrors[0]);
        return -1;
    }
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(fromDir, from, toDir, to, flags);
}

// The run flushes the copies of a group of moves with one syncfs before it deletes their sources.
int syncfs(int fd) {
    using Fn = int (*)(int);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "syncfs"));
    static const int kErrors[] = {EIO, ENOSPC, EDQUOT};
    if (fiu_fail("posix/io/sync/syncfs")) {
        errno = PickErrno(kErrors, sizeof kErrors / sizeof kErrors[0]);
        return -1;
    }
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(fd);
}

// Every call of a job goes relative to a held folder; libfiu wraps only open, rename and unlink,
// so their failure points cover openat, renameat and unlinkat too.
int openat(int folderFd, const char* name, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    using Fn = int (*)(int, const char*, int, ...);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "openat"));
    static const int kErrors[] = {EACCES, EIO, ENOENT, ENOSPC, EMFILE, ELOOP};
    if (fiu_fail("posix/io/oc/open")) {
        errno = PickErrno(kErrors, sizeof kErrors / sizeof kErrors[0]);
        return -1;
    }
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(folderFd, name, flags, mode);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    using Fn = int (*)(int, const char*, int, const char*);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "renameat"));
    static const int kErrors[] = {EIO, ENOSPC, EACCES, EPERM, EXDEV, EROFS};
    if (fiu_fail("posix/io/dir/rename")) {
        errno = PickErrno(kErrors, sizeof kErrors / sizeof kErrors[0]);
        return -1;
    }
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(fromDir, from, toDir, to);
}

// The link that gives a copy without a name (O_TMPFILE) its destination name: where a named
// copy is renamed into place.
int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    using Fn = int (*)(int, const char*, int, const char*, int);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "linkat"));
    static const int kErrors[] = {EIO, ENOSPC, EACCES, EPERM, EMLINK, EROFS};
    if (fiu_fail("posix/io/dir/linkat")) {
        errno = PickErrno(kErrors, sizeof kErrors / sizeof kErrors[0]);
        return -1;
    }
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(fromDir, from, toDir, to, flags);
}

int unlinkat(int folderFd, const char* name, int flags) {
    using Fn = int (*)(int, const char*, int);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "unlinkat"));
    static const int kErrors[] = {EACCES, EBUSY, EIO, EPERM, EROFS};
    if (fiu_fail("posix/io/dir/unlink")) {
        errno = PickErrno(kErrors, sizeof kErrors / sizeof kErrors[0]);
        return -1;
    }
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(folderFd, name, flags);
}

// Output to the standard streams never fails here: the faults are aimed at the files the run
// copies, and the test reads the skip log from standard error. "sorvalen/write/flip" writes the
// block with one byte changed and reports success, as a device that corrupts data silently does;
// it lies outside "posix/io/rw/*", so only the runs that verify their copies enable it.
ssize_t write(int fd, const void* data, std::size_t count) {
    if (fd >= 0 && fd <= 2) return syscall(SYS_write, fd, data, count);
    using Fn = ssize_t (*)(int, const void*, std::size_t);
    static Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "write"));
    if (!next) return syscall(SYS_write, fd, data, count);
    if (count > 0 && count <= 8 * 1024 * 1024 && fiu_fail("sorvalen/write/flip")) {
        char* copy = static_cast<char*>(std::malloc(count));
        if (copy) {
            std::memcpy(copy, data, count);
            copy[NextRandom() % count] ^= 0x20;
            const ssize_t written = next(fd, copy, count);
            std::free(copy);
            return written;
        }
    }
    return next(fd, data, count);
}

}  // extern "C"
