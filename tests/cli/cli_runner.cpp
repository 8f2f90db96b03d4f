/*
 * Forks a child, runs the command-line program in it with a chosen locale, folder and input, and
 * gathers its output meanwhile. Two pipes and an optional pseudo-terminal feed one poll loop,
 * which appends to the result, passes it to the caller's hook and reaps the child without
 * blocking. The loop ends once the child is reaped and both pipes are at their end, or when the
 * deadline passes; only then does the wait status become an exit code.
 */
#include "cli/cli_runner.h"
#include "support/child_io.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace sorvalen::test {

namespace {

// Drops the inherited locale entries first, so the two added at the end are the only ones of their
// name. "LANG=" does not match "LANGUAGE=", which therefore has its own test.
std::vector<std::string> ChildEnvironment(const std::string& locale) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.rfind("LC_", 0) == 0 || text.rfind("LANG=", 0) == 0 ||
            text.rfind("LANGUAGE=", 0) == 0) {
            continue;
        }
        env.push_back(text);
    }
    env.push_back("LC_ALL=" + locale);
    env.push_back("LANG=" + locale);
    return env;
}

}  // namespace

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // An unterminated last line counts too: start then lands one past the text and the loop
        // stops. "a\n\nb" gives "a", "" and "b".
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

CliResult RunCliProcess(const CliCall& call) {
    std::vector<std::string> argv{SORVALEN_CLI_PATH};
    argv.insert(argv.end(), call.arguments.begin(), call.arguments.end());
    std::vector<std::string> env = ChildEnvironment(call.locale);
    std::vector<char*> argvPointers = PointerArray(argv);
    std::vector<char*> envPointers = PointerArray(env);

    const bool useTerminal = call.terminalInput.has_value() || call.stderrOnTerminal;
    int master = -1;
    int slave = -1;
    if (useTerminal) {
        // The test keeps a slave open too, so the master never reports a hang-up early.
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            throw std::runtime_error("no pseudo-terminal");
        }
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0) throw std::runtime_error("no pseudo-terminal slave");
    }
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps the spare pipe ends out of the started program, while dup2 clears the
    // flag on 0, 1 and 2. A write end left open would hold back the end of its pipe.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        const int in = call.terminalInput ? slave : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::dup2(in, 0);
        ::dup2(outPipe[1], 1);
        ::dup2(call.stderrOnTerminal ? slave : errPipe[1], 2);
        if (!call.workingFolder.empty() && ::chdir(call.workingFolder.c_str()) != 0) _exit(126);
        ::execve(argvPointers[0], argvPointers.data(), envPointers.data());
        // Reached only when execve failed. _exit leaves alone the stdio buffers copied from the
        // test process, which exit would flush a second time.
        _exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);

    CliResult result;
    if (call.terminalInput && !call.terminalInput->empty()) {
        // The line discipline keeps the text until the child reads it.
        [[maybe_unused]] ssize_t written =
            ::write(master, call.terminalInput->data(), call.terminalInput->size());
    }
    struct Source {
        int fd;
        std::string* into;
        bool open;
    };
    std::vector<Source> sources{{outPipe[0], &result.out, true}, {errPipe[0], &result.err, true}};
    if (master >= 0) sources.push_back({master, &result.tty, true});
    // A blocking read on a quiet source would hold up the other sources and the deadline.
    for (Source& source : sources) ::fcntl(source.fd, F_SETFL, O_NONBLOCK);

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(call.timeoutSeconds);
    int status = 0;
    bool exited = false;
    for (;;) {
        // Ended sources are left out, since poll would return at once for their hang-up. Its 50 ms
        // limit lets a silent exit or the deadline be noticed.
        std::vector<pollfd> fds;
        for (const Source& source : sources) {
            if (source.open) fds.push_back({source.fd, POLLIN, 0});
        }
        ::poll(fds.data(), fds.size(), 50);
        bool gotOutput = false;
        for (Source& source : sources) {
            if (!source.open) continue;
            const std::size_t before = source.into->size();
            source.open = Drain(source.fd, *source.into);
            gotOutput = gotOutput || source.into->size() != before;
        }
        // Once the child is reaped its pid may belong to another process, so the hook no longer
        // gets it.
        if (gotOutput && call.onOutput && !exited) call.onOutput(pid, result);
        if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) exited = true;
        // The pipes end when the child is gone; the terminal never does.
        if (exited && !sources[0].open && !sources[1].open) break;
        // Also ends the wait when the child is gone but a descendant still holds a pipe open; the
        // status already taken is kept.
        if (std::chrono::steady_clock::now() > deadline) {
            if (!exited) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                exited = true;
            }
            result.timedOut = true;
            break;
        }
    }
    // Fetches what reached the terminal after the last round's drain.
    if (master >= 0) Drain(master, result.tty);
    if (slave >= 0) ::close(slave);
    for (const Source& source : sources) ::close(source.fd);
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.exitCode = 128 + WTERMSIG(status);
    }
    return result;
}

}  // namespace sorvalen::test
