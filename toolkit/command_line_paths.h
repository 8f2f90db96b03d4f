// The paths given to the desktop program on its command line ("sorvalen PATH...", the desktop
// entry's %F).
#pragma once

#include <string>
#include <vector>

namespace sorvalen {

// The arguments (program path excluded) that name files or folders, in order: the slash
// switches (/SWEDISH, /ENGLISH, /ALLOWSLEEP, /LINES, any case) and their long forms, -h, --help,
// -V, --version and any other argument that begins with "-" are left out until "--", after which
// every argument is a path. A relative path is made absolute against workingFolder; a trailing
// "/" is dropped (the root stays "/").
std::vector<std::string> CommandLinePaths(const std::vector<std::string>& arguments,
                                          const std::string& workingFolder);

}  // namespace sorvalen
