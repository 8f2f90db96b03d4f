/*
 * Forks a child that takes the flock and answers over one pipe, then blocks on a second until the
 * parent closes its end.
 */
#include "support/foreign_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sorvalen::test {

ForeignLock::ForeignLock(const std::string& path) {
    int ready[2], release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    if (::pipe2(release, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    child_ = ::fork();
    if (child_ == 0) {
        // Nothing else of the test's is kept open here: another holder's release pipe would
        // otherwise never reach its end.
        for (int fd = 3; fd < 4096; ++fd) {
            // This also closes the child's own copy of release[1], which would keep its read below
            // from ever ending.
            if (fd != ready[1] && fd != release[0]) ::close(fd);
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        // LOCK_NB makes a file already locked elsewhere answer 'n' at once instead of stalling the
        // constructor.
        const char answer = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &answer, 1);
        char byte;
        while (::read(release[0], &byte, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char answer = 'n';
    if (child_ > 0 && ::read(ready[0], &answer, 1) == 1) held_ = answer == 'y';
    ::close(ready[0]);
}

void ForeignLock::Release() {
    // Must precede waitpid: the child exits only once this pipe ends, so waiting first would
    // deadlock.
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    if (child_ > 0) {
        int status = 0;
        while (::waitpid(child_, &status, 0) < 0) {
        }
    }
    // With both fields at -1, the destructor's call after an explicit Release does nothing.
    child_ = -1;
    held_ = false;
}

ForeignLock::~ForeignLock() {
    Release();
}

}  // namespace sorvalen::test
