// sorvalen-cli: the batch copy and move of the desktop program, from the command line.
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/options.h"
#include "platform/process.h"
#include "toolkit/regional.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Paths after "--" are never taken for language switches.
    sorvalen::SetCommandLineArguments(sorvalen::cli::SwitchArguments(arguments));
    return sorvalen::cli::RunCli(arguments, sorvalen::StartupRegional());
}
