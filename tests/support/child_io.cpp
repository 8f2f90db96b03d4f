/*
 * Starts helper programs for tests and collects output: argument pointers for exec, non-blocking
 * reads until nothing is left, and a silent run judged by its exit status.
 */
#include "support/child_io.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace sorvalen::test {

std::vector<char*> PointerArray(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

bool Drain(int fd, std::string& into) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        return got < 0 && errno == EAGAIN;
    }
}

bool RunTool(std::vector<std::string> argv) {
    // Built before the fork, so the child allocates nothing and reaches execv with system calls
    // alone.
    std::vector<char*> pointers = PointerArray(argv);
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    // A failed execv gives 127 and death by a signal fails WIFEXITED, so both count as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace sorvalen::test
