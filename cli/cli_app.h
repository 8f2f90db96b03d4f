// sorvalen-cli from the parsed command line to the exit status.
#pragma once

#include <string>
#include <vector>

namespace sorvalen::cli {

constexpr int kExitDone = 0;           // every job was done (or there was nothing to do)
constexpr int kExitSkipped = 1;        // some job was skipped, or the question was answered No
constexpr int kExitUsage = 2;          // the command line cannot be carried out
constexpr int kExitInterrupted = 130;  // SIGINT or SIGTERM stopped the run

// The absolute form of a path given on the command line: relative paths are taken from the
// working folder, empty and "." pieces and a trailing "/" are dropped, and a ".." piece is
// resolved on disk (the part up to the last ".." goes through realpath) so that a tree is
// never named "..". The root stays "/".
std::string AbsolutePath(const std::string& path, const std::string& workingFolder);

// Runs the program on argv[1..] with the standard streams and returns the exit status. The
// caller has set the command-line switches and the start-up locale decisions.
int RunCli(const std::vector<std::string>& arguments);

}  // namespace sorvalen::cli
