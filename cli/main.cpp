// sorvalen-cli: the batch copy and move of the desktop program, from the command line.
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/options.h"
#include "platform/locale.h"
#include "platform/process.h"
#include "presentation/numbers.h"
#include "toolkit/collation.h"
#include "toolkit/language.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Paths after "--" are never taken for language switches.
    sorvalen::SetCommandLineArguments(sorvalen::cli::SwitchArguments(arguments));
    sorvalen::SetStartupLocaleSwedish(sorvalen::StartupLocaleIsSwedish());
    sorvalen::SetNumberSeparators(sorvalen::StartupNumberSeparators());
    sorvalen::SetCollationLocale(sorvalen::StartupCollationLocale());
    return sorvalen::cli::RunCli(arguments);
}
