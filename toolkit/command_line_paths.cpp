/*
 * Reduces the arguments to absolute paths in one pass, keeping order and duplicates; the first
 * "--" turns off both switch tests for the rest.
 */
#include "toolkit/command_line_paths.h"

#include "toolkit/strings.h"

namespace sorvalen {

namespace {

bool IsDesignedSwitch(const std::string& argument) {
    const std::string upper = UpperText(argument);
    // The whole argument must match: "/lines" is dropped, "/lines/a" stays a path.
    for (const char* name : {"/SWEDISH", "/ENGLISH", "/ALLOWSLEEP", "/LINES"}) {
        if (upper == name) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> CommandLinePaths(const std::vector<std::string>& arguments,
                                          const std::string& workingFolder) {
    std::vector<std::string> paths;
    bool switchesEnded = false;
    for (const std::string& argument : arguments) {
        if (!switchesEnded) {
            if (argument == "--") {
                switchesEnded = true;
                continue;
            }
            // Every option of the program begins with "-" (a lone "-" is no option and no file).
            if (!argument.empty() && argument.front() == '-') continue;
            if (IsDesignedSwitch(argument)) continue;
        }
        if (argument.empty()) continue;
        // With working folder "/home/a", "b//" becomes "/home/a/b". The size test keeps "/" from
        // shrinking to an empty path; "." and ".." are not resolved.
        std::string path =
            argument.front() == '/' ? argument : WithTrailingSlash(workingFolder) + argument;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        paths.push_back(std::move(path));
    }
    return paths;
}

}  // namespace sorvalen
