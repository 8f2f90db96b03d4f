// sorvalen-cli from the parsed command line to the exit status.
#pragma once

#include <string>
#include <vector>

#include "toolkit/regional.h"

namespace sorvalen::cli {

constexpr int kExitDone = 0;           // every job was done (or there was nothing to do)
constexpr int kExitSkipped = 1;        // some job was skipped, or the question was answered No
constexpr int kExitUsage = 2;          // the command line cannot be carried out
constexpr int kExitInterrupted = 130;  // SIGINT or SIGTERM stopped the run

// Runs the program on argv[1..] with the standard streams and returns the exit status. The
// caller has set the command-line switches; regional holds the start-up language, separators
// and order.
int RunCli(const std::vector<std::string>& arguments, const Regional& regional);

// The --help text in Swedish (swedish) or English.
std::string HelpText(bool swedish);

}  // namespace sorvalen::cli
