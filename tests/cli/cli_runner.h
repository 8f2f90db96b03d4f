// Runs the built sorvalen-cli as a child process with pipes (and optionally a pseudo-terminal)
// and collects what it wrote.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sorvalen::test {

struct CliResult {
    int exitCode = -1;  // the exit status, or 128 + signal when the child was killed
    std::string out;    // standard output
    std::string err;    // standard error when it was a pipe
    std::string tty;    // what the child wrote to the pseudo-terminal (echo included)
    bool timedOut = false;
};

struct CliCall {
    std::vector<std::string> arguments;  // argv[1..]
    std::string workingFolder;           // "" keeps the test's own
    std::string locale = "C";            // LC_ALL and LANG of the child; LC_* and LANGUAGE unset
    // Standard input is a pseudo-terminal fed with this text (else /dev/null).
    std::optional<std::string> terminalInput;
    // Standard error goes to the pseudo-terminal too (else a pipe).
    bool stderrOnTerminal = false;
    // Called after every piece of output while the child runs (to send it a signal).
    std::function<void(pid_t, const CliResult&)> onOutput;
    int timeoutSeconds = 120;  // the child is killed after this; never reached when all is well
};

// Starts the program named by SORVALEN_CLI_PATH and waits for it (never longer than the call's
// time limit).
CliResult RunCliProcess(const CliCall& call);

// The lines of a text (split at "\n", no empty last line).
std::vector<std::string> Lines(const std::string& text);

}  // namespace sorvalen::test
