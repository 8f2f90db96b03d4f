// What the process knows about itself from start-up: its arguments and its executable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvalen {

// Keeps the command-line arguments (argv[1..], the program path excluded) for later switch
// tests. Called once from main; tests may call it again.
void SetCommandLineArguments(std::vector<std::string> arguments);
void SetCommandLineArguments(int argc, char** argv);
// The arguments kept by SetCommandLineArguments (empty before it is called).
const std::vector<std::string>& CommandLineArguments();

// Full path of the running executable (readlink of /proc/self/exe); empty when unreadable.
std::string ExecutablePath();

}  // namespace sorvalen
