/*
 * Reads and sets file metadata for tests and runs a check without root's rights. AttributesOf and
 * SetAttribute act on a link itself, not its target, and AclValue builds bytes that SetAttribute
 * can store as an ACL. RunAsNobody works in a forked child, so the test process keeps its own
 * rights.
 */
#include "support/file_metadata.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>

namespace sorvalen::test {

FileStat LstatOf(const std::string& path) {
    FileStat st;
    EXPECT_EQ(PosixFileSystem().Lstat(path, &st), 0) << path;
    return st;
}

std::map<std::string, std::string> AttributesOf(const std::string& path) {
    std::map<std::string, std::string> result;
    const ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
    if (size <= 0) return result;
    std::vector<char> names(static_cast<std::size_t>(size));
    const ssize_t length = ::llistxattr(path.c_str(), names.data(), names.size());
    // Names lie back to back, each ended by a zero byte: after "user.a" at 0, the next starts at
    // 7.
    for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(&names[at])) + 1) {
        const char* name = &names[at];
        const ssize_t valueSize = ::lgetxattr(path.c_str(), name, nullptr, 0);
        if (valueSize < 0) continue;
        std::string value(static_cast<std::size_t>(valueSize), '\0');
        const ssize_t got = ::lgetxattr(path.c_str(), name, value.data(), value.size());
        if (got < 0) continue;
        value.resize(static_cast<std::size_t>(got));
        result[name] = value;
    }
    return result;
}

bool SetAttribute(const std::string& path, const std::string& name, const std::string& value) {
    return ::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

std::string AclValue(std::initializer_list<AclEntry> entries) {
    // Little-endian: version 2, then (tag, permissions, id) per entry.
    std::string value;
    // Emits the low byte first: put(2, 4) gives 02 00 00 00. Three entries make 4 + 3 * 8 = 28
    // bytes.
    auto put = [&](std::uint32_t number, int bytes) {
        for (int i = 0; i < bytes; ++i) value.push_back(static_cast<char>(number >> (8 * i)));
    };
    put(2, 4);
    for (const AclEntry& entry : entries) {
        put(entry.tag, 2);
        put(entry.permissions, 2);
        put(entry.id, 4);
    }
    return value;
}

std::optional<std::string> RunAsNobody(const std::vector<gid_t>& extraGroups,
                                       const std::function<std::string()>& check) {
    // Only root can switch users; nullopt tells the caller that the check gave no answer.
    if (::geteuid() != 0) return std::nullopt;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::vector<gid_t> groups = {65534};
        groups.insert(groups.end(), extraGroups.begin(), extraGroups.end());
        // Groups go first and the user last, because giving up root's user ID also gives up the
        // right to change groups.
        if (::setgroups(groups.size(), groups.data()) != 0 ||
            ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) {
            ::_exit(126);
        }
        // Runs in the child's memory: only the returned string reaches the parent, not changed
        // variables.
        const std::string answer = check();
        std::size_t written = 0;
        while (written < answer.size()) {
            const ssize_t n = ::write(pipeFds[1], answer.data() + written, answer.size() - written);
            if (n <= 0) ::_exit(125);
            written += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string answer;
    char buffer[4096];
    // Reads to the end before waiting; a child blocked on a full pipe would otherwise never exit.
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof(buffer));
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 126) return std::nullopt;
    // This is the raw wait status: exit code 125 shows as 32000.
    if (WEXITSTATUS(status) != 0) return "child failed with status " + std::to_string(status);
    return answer;
}

}  // namespace sorvalen::test
