/*
 * Runs sorvalen-cli as a child process and judges what it left on disk. RunCli forks the program
 * and gathers its output, exit state and I/O counters. FolderJobs and FileJob record the expected
 * contents beforehand, so they must run before RunCli; CheckRun then compares those jobs, the skip
 * log and the destination folders, and sums the outcome in a Tally. The tree helpers walk by
 * descriptor and do not follow links below the root. FaultPreload builds an environment that makes
 * system calls fail at random, which is handed to RunCli through its options.
 */
#include "reliability_support.h"
#include "platform/mounts.h"
#include "support/child_io.h"
#include "support/temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <link.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "engine/leftovers.h"
#include "engine/reasons.h"
#include "toolkit/strings.h"

extern char** environ;

#ifndef SORVALEN_CLI_PATH
#error "SORVALEN_CLI_PATH must name the built sorvalen-cli"
#endif
#ifndef SORVALEN_FAULT_PRELOAD_PATH
#error "SORVALEN_FAULT_PRELOAD_PATH must name the fault-point preload library"
#endif
#ifndef SORVALEN_SANITIZED
// A build that does not define this is taken as plain: the shorter child deadline applies, and no
// sanitizer settings are added to the fault environment.
#define SORVALEN_SANITIZED 0
#endif

namespace sorvalen::test {

std::string CliProgram() {
    return SORVALEN_CLI_PATH;
}

bool SanitizedBuild() {
    return SORVALEN_SANITIZED != 0;
}

int ChildDeadlineSeconds() {
    // Far above any run of these tests (well under a second each); reached only by a hang.
    return SanitizedBuild() ? 120 : 60;
}

// Polls every 5 ms, since waitpid has no timeout of its own. Gives the exit status from 0 to 255,
// or -1 for a death by signal, a failed waitpid or a missed limit. After the limit the tool is
// killed and reaped, so no zombie stays behind.
int WaitForTool(pid_t pid, std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (ended < 0) return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The loop has no early exit, so the last matching entry wins: with "ext4" and then "tmpfs" listed
// at one mount point the result is "tmpfs". Nothing mounted exactly there gives "".
std::string MountedType(const std::string& mountPoint) {
    std::string type;
    const MountTable table = MountTable::ReadCurrent();
    for (const MountEntry& entry : table.Entries()) {
        if (entry.mountPoint == mountPoint) type = entry.fileSystemType;
    }
    return type;
}

bool RunningAsRoot() {
    return ::geteuid() == 0;
}

std::string ChildResult::Describe() const {
    std::ostringstream text;
    // Tested first because a child killed at the deadline normally also carries SIGKILL as its
    // signal, and would otherwise read like a death from outside.
    if (timedOut) {
        text << "hung: killed at the deadline";
    } else if (exited) {
        text << "exit status " << exitCode;
    } else {
        text << "killed by signal " << signal << " (" << strsignal(signal) << ")";
    }
    text << "\n--- stdout ---\n" << out << "\n--- stderr ---\n" << err;
    return text.str();
}

namespace {

// Text without '=' is returned whole, because find gives npos and substr then takes everything.
std::string NameOf(const std::string& assignment) {
    return assignment.substr(0, assignment.find('='));
}

// The inherited environment with the entries of extra put in place of those of the same name:
// "PATH=/x" in extra drops the inherited PATH. The language is fixed to C because SkipReasonOf,
// SkipLineCount and ListedJobCount search the output for English text.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
    std::set<std::string> replaced;
    for (const std::string& entry : extra) replaced.insert(NameOf(entry));
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = NameOf(text);
        if (name.rfind("LC_", 0) == 0 || name == "LANG" || name == "LANGUAGE") continue;
        if (replaced.count(name)) continue;
        env.push_back(text);
    }
    env.push_back("LC_ALL=C");
    env.push_back("LANG=C");
    for (const std::string& entry : extra) env.push_back(entry);
    return env;
}

// The inode of a /proc namespace entry identifies the namespace: equal numbers mean two processes
// share it. 0 stands for an entry that could not be read.
ino_t NamespaceInode(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

// Runs the program to its end or to the deadline, and throws only when the child cannot be set up
// or forked. A setup step that fails inside the child shows as exit code 126, and a failed execve
// as 127, both with exited set.
ChildResult RunCli(const ChildOptions& options) {
    ChildResult result;
    std::vector<std::string> argv{CliProgram()};
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    std::vector<std::string> env = ChildEnvironment(options.environment);
    // The pointer arrays are built in the parent because the child must not allocate: after a fork
    // in a program with several threads, the heap lock may be held by a thread that does not exist
    // in the child.
    std::vector<char*> argvPointers = PointerArray(argv);
    std::vector<char*> envPointers = PointerArray(env);

    // Everything the child needs is opened before the fork: after it, only system calls.
    int userNs = -1, mountNs = -1;
    if (options.namespaceHolder > 0) {
        const std::string base = "/proc/" + std::to_string(options.namespaceHolder) + "/ns/";
        // The user namespace is opened only when it differs from ours, as setns refuses to enter
        // the user namespace the caller is already in. The mount namespace is joined in both
        // cases.
        if (NamespaceInode(base + "user") != NamespaceInode("/proc/self/ns/user")) {
            userNs = ::open((base + "user").c_str(), O_RDONLY | O_CLOEXEC);
        }
        mountNs = ::open((base + "mnt").c_str(), O_RDONLY | O_CLOEXEC);
        if (mountNs < 0) throw std::runtime_error("cannot open the mount namespace of the holder");
    }
    // O_CLOEXEC keeps these descriptors out of the new program. The copies dup2 makes on 0, 1 and
    // 2 do not inherit that flag, so only those three survive execve.
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int outPipe[2], errPipe[2];
    if (devNull < 0 || ::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot create the pipes for the child");
    }
    // Decided before the fork, from the identity of the test itself. Without root the request is
    // ignored and the child keeps the user of the test.
    const bool dropToNobody = options.asNobody && RunningAsRoot();

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The user namespace comes first: joining it gives the capabilities needed to enter a
        // mount namespace that belongs to it.
        if (userNs >= 0 && ::setns(userNs, CLONE_NEWUSER) != 0) ::_exit(126);
        if (mountNs >= 0 && ::setns(mountNs, CLONE_NEWNS) != 0) ::_exit(126);
        if (dropToNobody) {
            // The order matters: once the user id is given up, the process may no longer change
            // its groups. All three ids (real, effective, saved) are set, so root cannot be
            // regained.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                ::setresuid(65534, 65534, 65534) != 0) {
                ::_exit(126);
            }
        }
        // Comes after setns, which moves the process to the root of the joined mount namespace, so
        // the path is looked up there. It also comes after the change of user: nobody must be
        // allowed to enter the folder.
        if (!options.workingFolder.empty() && ::chdir(options.workingFolder.c_str()) != 0) {
            ::_exit(126);
        }
        ::dup2(devNull, 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::execve(argvPointers[0], argvPointers.data(), envPointers.data());
        ::_exit(127);
    }
    // The parent has to close its write ends, or the pipes would never report their end after the
    // child is gone. Namespace descriptors that were not opened are still -1 and are passed over.
    for (int fd : {devNull, outPipe[1], errPipe[1], userNs, mountNs}) {
        if (fd >= 0) ::close(fd);
    }
    ::fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
    ::fcntl(errPipe[0], F_SETFL, O_NONBLOCK);

    // A deadline of zero or less in the options means the default for this build.
    const int seconds =
        options.deadlineSeconds > 0 ? options.deadlineSeconds : ChildDeadlineSeconds();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The pipes are read while the child runs. A child that filled a pipe nobody reads would block
    // in write and look like a hang.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int status = 0;
    for (;;) {
        ::poll(fds, 2, options.onTick ? 1 : 20);
        // poll ignores a negative descriptor, so a finished stream is switched off this way. The
        // real descriptor stays in outPipe and errPipe for the last read and the close below.
        if (fds[0].fd >= 0 && !Drain(fds[0].fd, result.out)) fds[0].fd = -1;
        if (fds[1].fd >= 0 && !Drain(fds[1].fd, result.err)) fds[1].fd = -1;
        // Called in the loop before the child is reaped, so pid still belongs to this child, even
        // if it has just ended. With a callback the poll waits at most 1 ms instead of 20, to look
        // at the run more often.
        if (options.onTick) options.onTick(pid);
        // Ended: what it wrote is read from its /proc entry before it is reaped.
        siginfo_t ended{};
        // WNOWAIT leaves the ended child as a zombie, which keeps its /proc entry. With WNOHANG
        // waitid also returns 0 when nothing has ended; si_pid is then 0, hence the second test.
        if (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            ended.si_pid == pid) {
            result.io = ReadFile("/proc/" + std::to_string(pid) + "/io");
            ::waitpid(pid, &status, 0);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // The kill leaves result.io as it was: the counters are read only for a child that
            // ended by itself or by another's signal.
            result.timedOut = true;
            break;
        }
    }
    // The child is gone, so both pipes end; whatever is left in them is read now.
    for (int i = 0; i < 2; ++i) {
        const int fd = i == 0 ? outPipe[0] : errPipe[0];
        ::fcntl(fd, F_SETFL, 0);
        // Non-blocking mode was switched off on the line above, so this reads on to the end of the
        // pipe instead of stopping at a moment without data.
        Drain(fd, i == 0 ? result.out : result.err);
        ::close(fd);
    }
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Trees by descriptor.

namespace {

// Collects the names before the caller acts on them, so entries can be removed without disturbing
// a running readdir. A folder that cannot be opened looks empty.
std::vector<std::string> NamesIn(int dirFd) {
    std::vector<std::string> names;
    // closedir closes the descriptor it was given, so a copy is handed over and dirFd stays usable
    // for the caller. The copy shares the read position with dirFd, which is why the listing is
    // rewound first.
    const int copy = ::dup(dirFd);
    if (copy < 0) return names;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return names;
    }
    ::rewinddir(dir);
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Reads from the current position to the end. nullopt means a read error, which keeps it apart
// from an empty file; an interrupted read is tried again.
std::optional<std::string> ReadFd(int fd) {
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) return content;
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

// Adds what lies below dirFd to the map, keyed by the path relative to the root: prefix "a/" and
// name "b" give "a/b". An entry that vanishes between the listing and fstatat is left out, as can
// happen while a program is working there.
void ReadTreeAt(int dirFd, const std::string& prefix, int depth,
                std::map<std::string, TreeEntry>& into) {
    for (const std::string& name : NamesIn(dirFd)) {
        struct stat st;
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::string relative = prefix + name;
        TreeEntry entry;
        entry.mode = st.st_mode;
        if (S_ISDIR(st.st_mode)) {
            entry.kind = TreeEntry::Folder;
            into[relative] = entry;
            // The folder itself is already recorded, only its contents are not read. Entries
            // directly under the root have depth 0, so the longest recorded path has 257 parts.
            if (depth >= 256) continue;  // deep trees have walkers of their own
            const int child =
                ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                ReadTreeAt(child, relative + "/", depth + 1, into);
                ::close(child);
            }
        } else if (S_ISLNK(st.st_mode)) {
            entry.kind = TreeEntry::Link;
            std::string target(4096, '\0');
            const ssize_t length = ::readlinkat(dirFd, name.c_str(), target.data(), target.size());
            // A link that cannot be read gets an empty target. readlinkat adds no terminator, so
            // the length it returns marks the end.
            entry.content = length > 0 ? target.substr(0, static_cast<std::size_t>(length)) : "";
            into[relative] = entry;
        } else if (S_ISREG(st.st_mode)) {
            entry.kind = TreeEntry::File;
            const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                // A file that cannot be read has the same empty content here as an empty file;
                // ReadRegularFile tells the two apart.
                entry.content = ReadFd(fd).value_or("");
                ::close(fd);
            }
            into[relative] = entry;
        } else {
            // Other kinds, such as pipes, sockets and devices, are recorded by mode without being
            // opened: opening a pipe for reading would wait for a writer.
            into[relative] = entry;
        }
    }
}

// The root "/" keeps its slash, since the loop stops at one character.
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// "/a/b/" gives "b". A name without a slash is returned whole, because npos + 1 is 0; "/" gives
// "".
std::string BaseName(const std::string& path) {
    const std::string trimmed = WithoutTrailingSlash(path);
    return trimmed.substr(trimmed.rfind('/') + 1);
}

// The prefix has 10 characters and the ending 5, so more than 15 means at least one character
// between them: ".sorvalen-x.part" has 16 and matches, ".sorvalen-.part" has 15 and does not.
bool IsTemporaryCopyName(const std::string& name) {
    return name.rfind(".sorvalen-", 0) == 0 && name.size() > 15 &&
           name.compare(name.size() - 5, 5, ".part") == 0;
}

// A partial copy of a large file, or its record file.
bool IsPartialCopyFile(const std::string& name) {
    return sorvalen::IsPartialCopyName(name) || !PartialCopyOfRecord(name).empty();
}

// The partial copy that a partial copy's file (itself, or its record) belongs to, by path.
std::string PartialCopyPath(const std::string& path) {
    const std::string name = BaseName(path);
    // Cuts the last name off and keeps the slash, so the path must not end in one: "/d/x" leaves
    // "/d/".
    const std::string folder = path.substr(0, path.size() - name.size());
    return folder + (sorvalen::IsPartialCopyName(name) ? name : PartialCopyOfRecord(name));
}

}  // namespace

// Reads the contents of the regular files into memory as well, so its cost grows with the size of
// the tree. A root that cannot be opened gives an empty map, the same as an empty folder. The root
// itself may be a link to a folder; links below it are not followed.
std::map<std::string, TreeEntry> ReadTree(const std::string& root) {
    std::map<std::string, TreeEntry> tree;
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return tree;
    ReadTreeAt(fd, "", 0, tree);
    ::close(fd);
    return tree;
}

// nullopt covers a missing path, a link, anything else that is not a regular file, and a failed
// read. O_NOFOLLOW also refuses a link put in place after the lstat.
std::optional<std::string> ReadRegularFile(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> content = ReadFd(fd);
    ::close(fd);
    return content;
}

// The old name is unlinked first, so other hard links to that file, or the target of a link, keep
// their content. The final chmod sets the exact mode, because the mode given to open is reduced by
// the umask. Throws when the file cannot be created or written.
void PutFile(const std::string& path, const std::string& content, mode_t mode) {
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    // write may take fewer bytes than asked, so the loop continues from where the last call
    // stopped.
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path);
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    ::chmod(path.c_str(), mode);
}

// Removes a file, link or folder tree, and does nothing for a missing path. For root/a/b/f it
// enters a, then b, removes f, climbs to a and removes b, climbs to root and removes a, and
// removes root last.
void RemoveTreeDeep(const std::string& path) {
    // With a slash at the end, lstat would follow a link to a folder, and the tree behind the link
    // would be emptied instead of the link removed.
    const std::string root = WithoutTrailingSlash(path);
    struct stat st;
    if (::lstat(root.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlink(root.c_str());
        return;
    }
    ::chmod(root.c_str(), 0700);
    // One descriptor at a time, climbing back with "..": the depth is not limited by the
    // number of open files nor by PATH_MAX.
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    // The names of the folders entered below the root, innermost last; the last one is what gets
    // removed after climbing back through "..".
    std::vector<std::string> stack;
    for (;;) {
        std::string descendInto;
        for (const std::string& name : NamesIn(fd)) {
            struct stat entry;
            if (::fstatat(fd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(entry.st_mode)) {
                ::fchmodat(fd, name.c_str(), 0700, 0);
                // rmdir works as the test for emptiness: an empty folder goes at once. Only the
                // first folder that resists is remembered, and its siblings are met again when
                // this level is scanned anew after the climb.
                if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && descendInto.empty()) {
                    descendInto = name;
                }
            } else {
                ::unlinkat(fd, name.c_str(), 0);
            }
        }
        if (!descendInto.empty()) {
            const int child =
                ::openat(fd, descendInto.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                ::close(fd);
                fd = child;
                stack.push_back(descendInto);
                continue;
            }
        }
        // Nothing left to enter and no level above that belongs to the tree: the scan is back at
        // the root and must not climb out of it.
        if (stack.empty()) break;
        const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        if (parent < 0) return;
        fd = parent;
        // Emptied now (or it holds something that cannot be removed; the scan skips it then).
        if (::unlinkat(fd, stack.back().c_str(), AT_REMOVEDIR) != 0) {
            ::close(fd);
            break;
        }
        stack.pop_back();
    }
    if (fd >= 0) ::close(fd);
    ::rmdir(root.c_str());
}

// Lists partial copies and their record files alike, as paths relative to root in sorted order.
std::vector<std::string> PartialCopies(const std::string& root) {
    std::vector<std::string> found;
    for (const auto& [relative, entry] : ReadTree(root)) {
        if (IsPartialCopyFile(BaseName(relative))) found.push_back(relative);
    }
    return found;
}

// Takes a counter from the text of /proc/<pid>/io: for key "wchar" the line "wchar: 512" is cut at
// 5 + 2 characters and gives 512. The match is tied to the start of the line, so "write_bytes"
// does not hit "cancelled_write_bytes". -1 means the key is not there, as when the text is empty.
std::int64_t IoCount(const std::string& io, const std::string& key) {
    std::istringstream lines(io);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(key + ": ", 0) == 0) return std::stoll(line.substr(key.size() + 2));
    }
    return -1;
}

std::vector<std::string> TemporaryCopies(const std::string& root) {
    std::vector<std::string> found;
    for (const auto& [relative, entry] : ReadTree(root)) {
        if (IsTemporaryCopyName(BaseName(relative))) found.push_back(relative);
    }
    return found;
}

namespace {

// Counts finished and temporary files without reading their contents, so it is quick enough to
// call while the program runs. Entries that disappear between listing and fstatat are passed over.
void LookAtLevel(int dirFd, int depth, FolderActivity& activity) {
    for (const std::string& name : NamesIn(dirFd)) {
        struct stat st;
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // Folders are entered down to this depth only, which also bounds the descriptors held
            // open, one for each level.
            if (depth >= 64) continue;
            const int child =
                ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                LookAtLevel(child, depth + 1, activity);
                ::close(child);
            }
        } else if (IsTemporaryCopyName(name) || sorvalen::IsPartialCopyName(name)) {
            ++activity.temporaries;
            // The largest single size, not a sum: temporaries of 10 and 30 bytes give 30.
            activity.temporaryBytes = std::max<std::int64_t>(activity.temporaryBytes, st.st_size);
        } else if (S_ISREG(st.st_mode)) {
            ++activity.files;
        }
    }
}

// The copies without a name (O_TMPFILE) that the process writer holds under root: the kernel
// shows each as "<folder>/#<inode> (deleted)" among its descriptors.
void LookAtUnnamedCopies(const std::string& root, pid_t writer, FolderActivity& activity) {
    // The links in /proc show resolved paths, so root has to be resolved too before the two can be
    // compared. The added slash keeps "/tmp/ab" from matching the root "/tmp/a".
    char* resolved = ::realpath(root.c_str(), nullptr);
    if (resolved == nullptr) return;
    const std::string prefix = WithoutTrailingSlash(resolved) + "/";
    std::free(resolved);
    const std::string fds = "/proc/" + std::to_string(writer) + "/fd/";
    for (const std::string& fd : ListDirectory(fds)) {
        char target[4096];
        const ssize_t n = ::readlink((fds + fd).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        const std::string path(target, static_cast<std::size_t>(n));
        const std::size_t slash = path.rfind('/');
        // With root "/tmp/x", the target "/tmp/x/a/#12 (deleted)" passes: it starts with
        // "/tmp/x/", its last slash is followed by '#', and it carries the deleted mark. Sockets,
        // pipes and ordinary open files fail one of these tests.
        if (path.rfind(prefix, 0) != 0 || slash == std::string::npos ||
            path.compare(slash, 2, "/#") != 0 || path.find(" (deleted)") == std::string::npos) {
            continue;
        }
        struct stat st;
        // stat through the /proc link reaches the open file itself, which has no path that could
        // be looked up.
        if (::stat((fds + fd).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        ++activity.temporaries;
        activity.temporaryBytes = std::max<std::int64_t>(activity.temporaryBytes, st.st_size);
    }
}

}  // namespace

// A snapshot of a folder that may be changing, so the counts need not belong to one single moment.
// With writer at 0 or below, only files that have a name are counted.
FolderActivity LookAt(const std::string& root, pid_t writer) {
    FolderActivity activity;
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return activity;
    LookAtLevel(fd, 0, activity);
    ::close(fd);
    if (writer > 0) LookAtUnnamedCopies(root, writer, activity);
    return activity;
}

// ---------------------------------------------------------------------------------------------
// Jobs and invariants.

std::vector<Job> FolderJobs(const std::string& sourceFolder, const std::string& destinationFolder,
                            bool move) {
    // The destination tree takes the name of the source folder: "/s/doc/" copied to "/d" expects
    // its file "a/b" at "/d/doc/a/b".
    const std::string source = WithoutTrailingSlash(sourceFolder);
    const std::string tree = WithoutTrailingSlash(destinationFolder) + "/" + BaseName(source);
    std::vector<Job> jobs;
    for (const auto& [relative, entry] : ReadTree(source)) {
        if (entry.kind != TreeEntry::File) continue;
        Job job;
        job.source = source + "/" + relative;
        job.destination = tree + "/" + relative;
        job.move = move;
        job.content = entry.content;
        // Has to be read before the run. CheckRun uses it to tell an untouched old file from a
        // damaged one; nullopt means no regular file could be read there.
        job.oldDestination = ReadRegularFile(job.destination);
        jobs.push_back(job);
    }
    return jobs;
}

Job FileJob(const std::string& sourceFile, const std::string& destinationFolder, bool move) {
    Job job;
    job.source = sourceFile;
    job.destination = WithoutTrailingSlash(destinationFolder) + "/" + BaseName(sourceFile);
    job.move = move;
    // A source that cannot be read is expected as empty content, so the caller should pass a
    // readable regular file.
    job.content = ReadRegularFile(sourceFile).value_or("");
    job.oldDestination = ReadRegularFile(job.destination);
    return job;
}

// Finds the first skip line for this path. Returns 0 when there is none, the number of the reason
// when its text is known, and -1 when the line is there but its text matches no reason.
int SkipReasonOf(const std::string& err, const std::string& sourcePath) {
    // The log shows the path with its control bytes escaped.
    const std::string prefix = "Skipped file \"" + EscapeControlBytes(sourcePath) + "\" - Reason: ";
    const std::size_t at = err.find(prefix);
    if (at == std::string::npos) return 0;
    const std::size_t start = at + prefix.size();
    const std::size_t end = err.find('\n', start);
    const std::string reason =
        err.substr(start, end == std::string::npos ? std::string::npos : end - start);
    for (int number = 1; number <= kSkipReasonCount; ++number) {
        const std::string text = ReasonEnglish(static_cast<SkipReason>(number));
        // The failed call may follow in parentheses.
        if (reason == text || reason.rfind(text + " (", 0) == 0) return number;
    }
    return -1;
}

int SkipLineCount(const std::string& err) {
    int count = 0;
    for (std::size_t at = err.find("Skipped file \""); at != std::string::npos;
         at = err.find("Skipped file \"", at + 1)) {
        ++count;
    }
    return count;
}

// Sums the counters and merges the reasons by number; a reason not seen before starts from 0.
void Tally::Add(const Tally& other) {
    runs += other.runs;
    done += other.done;
    skipped += other.skipped;
    unlisted += other.unlisted;
    lost += other.lost;
    temporariesLeft += other.temporariesLeft;
    partialsLeft += other.partialsLeft;
    for (const auto& [reason, count] : other.reasons) reasons[reason] += count;
}

std::string Tally::Describe() const {
    std::ostringstream text;
    text << runs << " runs, jobs done " << done << ", skipped " << skipped;
    if (!reasons.empty()) {
        text << " (reasons";
        for (const auto& [reason, count] : reasons) text << " " << reason << ":" << count;
        text << ")";
    }
    text << ", never listed " << unlisted << ", temporary copies left " << temporariesLeft
         << ", files lost " << lost;
    return text.str();
}

namespace {

// The number of jobs a run listed, from its status lines (--verbose), or -1 when none showed.
int ListedJobCount(const std::string& output) {
    // Compiled once and kept for later calls. From "Copying file 1 of 1,234 => " the second group
    // is "1,234", which becomes 1234 without its commas; the first status line in the output
    // decides.
    static const std::regex kStatus("(Copying|Moving) file [0-9,]+ of ([0-9,]+) => ");
    std::smatch match;
    if (!std::regex_search(output, match, kStatus)) return -1;
    std::string digits = match[2];
    digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
    return std::stoi(digits);
}

std::string Shown(const std::optional<std::string>& content) {
    if (!content) return "(none)";
    return std::to_string(content->size()) + " bytes";
}

}  // namespace

// Checks one run against its jobs: each source is intact or properly moved, each destination holds
// the old or the complete new content, and the roots hold nothing unexplained. Breaches are
// reported as non-fatal test failures, so the remaining jobs are still checked and the tally is
// returned in the end. Jobs must have been built before the run.
Tally CheckRun(const std::vector<Job>& jobs, const ChildResult& result, RunEnd end,
               const std::vector<std::string>& destinationRoots, bool temporariesAllowed,
               const std::string& label) {
    Tally tally;
    tally.runs = 1;
    SCOPED_TRACE(label);
    EXPECT_FALSE(result.timedOut) << "the run hung\n" << result.Describe();
    if (end == RunEnd::Finished) {
        EXPECT_TRUE(result.exited) << "the run crashed\n" << result.Describe();
    } else {
        // The test's own SIGKILL is expected here, and so is a normal exit, since the program may
        // finish before the kill reaches it.
        EXPECT_TRUE(result.exited || result.signal == SIGKILL)
            << "the run died by a signal that was not the test's\n"
            << result.Describe();
    }

    const std::string output = result.out + result.err;
    const int skipLines = SkipLineCount(result.err);
    // How many jobs may be neither done nor logged because the program never listed them. With 10
    // jobs and a status line that says 7, the budget is 3. Without a status line but with skip
    // lines it stays 0, so each job must then be accounted for.
    int unlistedBudget = 0;
    if (end == RunEnd::Finished) {
        const int listed = ListedJobCount(output);
        if (listed >= 0 && listed < static_cast<int>(jobs.size())) {
            unlistedBudget = static_cast<int>(jobs.size()) - listed;
        } else if (listed < 0 && skipLines == 0) {
            unlistedBudget = static_cast<int>(jobs.size());  // no list at all: nothing may change
        }
        // Folders that could not be read while the list was built leave files undone too.
        const bool unreadFolders =
            result.err.find("Could not read the folder \"") != std::string::npos;
        if (result.exited) {
            // Status 1 is expected as soon as one file was skipped or one folder could not be
            // read, and 0 otherwise.
            EXPECT_EQ(result.exitCode, skipLines > 0 || unreadFolders ? 1 : 0)
                << "the exit status does not tell whether jobs were skipped\n"
                << result.Describe();
        }
    }

    std::set<std::string> destinations;
    // The partial copies that jobs not done may leave for the next run.
    std::set<std::string> undonePartials;
    for (const Job& job : jobs) {
        destinations.insert(job.destination);
        SCOPED_TRACE("job " + job.source + " -> " + job.destination);
        struct stat st;
        const bool sourceExists = ::lstat(job.source.c_str(), &st) == 0;
        const std::optional<std::string> source = ReadRegularFile(job.source);
        const bool destinationExists = ::lstat(job.destination.c_str(), &st) == 0;
        const std::optional<std::string> destination = ReadRegularFile(job.destination);
        // Compared byte for byte, so a short or mixed file counts as neither complete nor old.
        const bool destinationComplete = destination && *destination == job.content;
        const bool destinationOld =
            destination && job.oldDestination && *destination == *job.oldDestination;

        // An existing source that is no longer a readable regular file is nullopt, which differs
        // from every content and so is reported as well.
        if (sourceExists && source != job.content) {
            ADD_FAILURE() << "the source changed: " << Shown(source) << " instead of "
                          << job.content.size() << " bytes";
        }
        // This holds for killed runs too: the destination name may show the old file or the whole
        // new one, but nothing in between.
        if (destinationExists && !destinationComplete && !destinationOld) {
            ADD_FAILURE() << "the destination name holds " << Shown(destination)
                          << ", neither the complete source (" << job.content.size()
                          << " bytes) nor the old destination (" << Shown(job.oldDestination)
                          << ")";
            if (job.oldDestination) ++tally.lost;
        }
        if (job.oldDestination && !destinationExists) {
            ADD_FAILURE() << "the old destination is gone";
            ++tally.lost;
        }
        // A missing source is accepted only for a move whose destination is complete.
        if (!sourceExists && (!job.move || !destinationComplete)) {
            ADD_FAILURE() << "the source is gone without a complete destination";
            ++tally.lost;
        }

        // A move that still has its source counts as undone even when the destination is complete,
        // so its partial copy is also accepted below.
        if (!destinationComplete || (job.move && sourceExists)) {
            const std::string name = BaseName(job.destination);
            undonePartials.insert(job.destination.substr(0, job.destination.size() - name.size()) +
                                  PartialCopyName(name));
        }
        // A killed run had no chance to finish its log, so the log is not consulted: the state on
        // disk was checked above, and only finished jobs are counted.
        if (end == RunEnd::Killed) {
            if (destinationComplete && (!job.move || !sourceExists)) ++tally.done;
            continue;
        }
        const int reason = SkipReasonOf(result.err, job.source);
        if (reason > 0) {
            ++tally.skipped;
            ++tally.reasons[reason];
            if (reason == static_cast<int>(SkipReason::SourceNotDeleted)) {
                EXPECT_TRUE(destinationComplete && sourceExists)
                    << "reason 14 promises a correct copy beside the kept source";
            }
            continue;
        }
        // Only -1 can fail here. The job then still goes through the checks below, which look at
        // the disk alone.
        EXPECT_EQ(reason, 0) << "a skip line with an unknown reason\n" << result.err;
        if (destinationComplete && (!job.move || !sourceExists)) {
            ++tally.done;
        } else if (unlistedBudget > 0 && sourceExists && (!destinationExists || destinationOld)) {
            --unlistedBudget;
            ++tally.unlisted;
        } else {
            ADD_FAILURE() << "neither done nor named in the skip log (destination "
                          << Shown(destination) << ", source " << Shown(source) << ")\n"
                          << result.Describe();
        }
    }
    if (end == RunEnd::Finished) {
        // Each skipped job accounts for one line. A second line for the same job, or a line for a
        // path outside the jobs, makes the numbers differ.
        EXPECT_EQ(skipLines, tally.skipped) << "skip lines for paths that are no job\n"
                                            << result.err;
    }

    for (const std::string& root : destinationRoots) {
        // The paths are compared as text, so the roots must be spelled the same way as in the
        // jobs' destinations. A file that was in a root before the run and belongs to no job is
        // reported too.
        const std::string base = WithoutTrailingSlash(root) + "/";
        for (const auto& [relative, entry] : ReadTree(root)) {
            if (entry.kind == TreeEntry::Folder) continue;
            if (IsTemporaryCopyName(BaseName(relative))) {
                ++tally.temporariesLeft;
                continue;
            }
            if (IsPartialCopyFile(BaseName(relative))) {
                ++tally.partialsLeft;
                // A record file is first mapped to the partial copy it belongs to, so both are
                // explained by the same undone job.
                EXPECT_TRUE(undonePartials.count(PartialCopyPath(base + relative)) > 0)
                    << "a partial copy that no job still to do explains: " << base + relative;
                continue;
            }
            EXPECT_TRUE(destinations.count(base + relative))
                << "a file that no job explains: " << base + relative;
        }
    }
    if (!temporariesAllowed) {
        EXPECT_EQ(tally.temporariesLeft, 0) << "hidden temporary copies were left behind";
    }
    return tally;
}

// ---------------------------------------------------------------------------------------------
// Fault injection.

namespace {

const char* const kFiuFolders[] = {"/usr/lib/fiu", "/usr/lib/x86_64-linux-gnu/fiu",
                                   "/usr/local/lib/fiu"};

// The folder of libfiu's preload libraries (where fiu-run looks), or "".
std::string FiuFolder() {
    for (const char* folder : kFiuFolders) {
        // Both libraries must be readable in the same folder, since Environment later builds both
        // paths from this one result.
        const std::string base = folder;
        if (::access((base + "/fiu_posix_preload.so").c_str(), R_OK) == 0 &&
            ::access((base + "/fiu_run_preload.so").c_str(), R_OK) == 0) {
            return base;
        }
    }
    return "";
}

// The sanitizer runtime this program runs with, or "": the child gets it first in LD_PRELOAD,
// ahead of libfiu, whose malloc wrapper would otherwise be called before it is set up.
std::string SanitizerRuntime() {
    // The callback is a plain C function pointer and cannot capture, so the result travels through
    // the data pointer. Returning 1 ends the walk at the first match.
    std::string found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("/libasan.so") != std::string::npos) {
                *static_cast<std::string*>(data) = name;
                return 1;
            }
            return 0;
        },
        &found);
    return found;
}

}  // namespace

// Must be called before Environment, which uses the paths stored here. Returns "" when ready, or a
// text that says what is not installed. In a sanitized build it also writes the leak suppressions
// into supportFolder, which must exist and stay until the children have run.
std::string FaultPreload::Prepare(const std::string& supportFolder) {
    fiu_ = FiuFolder();
    if (fiu_.empty()) {
        return "libfiu's preload libraries are not installed (Debian packages fiu-utils and "
               "libfiu-dev)";
    }
    if (SanitizedBuild()) {
        sanitizerRuntime_ = SanitizerRuntime();
        EXPECT_FALSE(sanitizerRuntime_.empty()) << "the sanitizer runtime is not loaded";
        // libfiu keeps its FIU_ENABLE text for the life of the process: not our leak. The
        // suppressions in force stay in force.
        std::string suppressions = "leak:fiu_run_preload.so\nleak:fiu_posix_preload.so\n";
        if (const char* inherited = std::getenv("LSAN_OPTIONS")) {
            const std::string options = inherited;
            const std::size_t at = options.find("suppressions=");
            if (at != std::string::npos) {
                // 13 is the length of "suppressions=". For "suppressions=/a/b:x=1" the value
                // starts at 13 and the colon is at 17, so 4 characters, "/a/b", are taken. Without
                // a colon the count becomes huge and substr stops at the end of the text.
                const std::size_t start = at + 13;
                const std::string file = options.substr(start, options.find(':', start) - start);
                std::ifstream in(file);
                suppressions += std::string(std::istreambuf_iterator<char>(in), {}) + "\n";
            }
        }
        suppressionFile_ = WithoutTrailingSlash(supportFolder) + "/lsan.supp";
        PutFile(suppressionFile_, suppressions);
    }
    return "";
}

std::vector<std::string> FaultPreload::Environment(const std::vector<const char*>& points,
                                                   double probability, unsigned seed,
                                                   const std::string& log, bool checkLeaks) const {
    std::string enable;
    for (const char* point : points) {
        // Writes one line for each point. std::to_string prints six decimals: 0.01 becomes
        // "0.010000", and a probability below 0.0000005 would be written as zero.
        enable += std::string("enable_random name=") + point +
                  ",probability=" + std::to_string(probability) + "\n";
    }
    // The dynamic linker searches preloaded libraries in the order given here, so the sanitizer
    // runtime, when there is one, stands first, and our own library comes ahead of both from
    // libfiu.
    std::vector<std::string> env = {
        "LD_PRELOAD=" + (sanitizerRuntime_.empty() ? "" : sanitizerRuntime_ + " ") +
            SORVALEN_FAULT_PRELOAD_PATH + " " + fiu_ + "/fiu_run_preload.so " + fiu_ +
            "/fiu_posix_preload.so",
        "FIU_ENABLE=" + enable,
        "FIU_CTRL_FIFO=",
        "FIU_PRNG_SEED=" + std::to_string(seed),
        "SORVALEN_FAULT_LOG=" + log,
    };
    if (SanitizedBuild()) {
        // The runtime is preloaded itself, yet not as the program's first library.
        const char* inherited = std::getenv("ASAN_OPTIONS");
        // ChildEnvironment drops the inherited variable when this one is passed, so its settings
        // are carried over here. They come first, because a later setting of the same flag
        // replaces an earlier one.
        env.push_back(std::string("ASAN_OPTIONS=") +
                      (inherited && *inherited ? std::string(inherited) + ":" : "") +
                      "verify_asan_link_order=0" + (checkLeaks ? "" : ":detect_leaks=0"));
        const char* lsan = std::getenv("LSAN_OPTIONS");
        // The new suppressions entry comes last and so replaces an inherited one; Prepare has
        // already copied the rules of the inherited file into suppressionFile_.
        env.push_back("LSAN_OPTIONS=" + std::string(lsan && *lsan ? lsan : "") +
                      (lsan && *lsan ? ":" : "") + "suppressions=" + suppressionFile_);
    }
    return env;
}

// Counts equal lines, so a line that appears three times maps to 3. A log that does not exist
// gives an empty map, the same as a run in which nothing was logged.
std::map<std::string, int> ReadFaultLog(const std::string& path) {
    std::map<std::string, int> counts;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) ++counts[line];
    }
    return counts;
}

}  // namespace sorvalen::test
