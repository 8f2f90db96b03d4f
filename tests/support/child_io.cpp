/*
 * Turns strings into the pointer arrays that execve takes, and empties a child's output without
 * waiting, provided the descriptor is non-blocking.
 */
#include "support/child_io.h"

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
        // A signal can interrupt read before it delivers anything; the stream has not ended, so
        // read again.
        if (got < 0 && errno == EINTR) continue;
        return got < 0 && errno == EAGAIN;
    }
}

}  // namespace sorvalen::test
