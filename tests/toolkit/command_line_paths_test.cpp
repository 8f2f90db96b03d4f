// The paths on the desktop program's command line.
#include "toolkit/command_line_paths.h"

#include <gtest/gtest.h>

namespace sorvalen {
namespace {

struct PathsCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> paths;
};

// Relative paths are put after the folder given as second argument, and a trailing "/" goes except
// for the root itself: "./c/" becomes "/home/u/./c", its "." kept.
TEST(CommandLinePathsTest, SwitchesAreNotPathsUntilDoubleDash) {
    // A leading "/" alone does not make a switch: "/ENGLISH" is skipped but "/data/a.txt" is a
    // path. After the first "--" even "/LINES" is a path, and a second "--" becomes "/home/u/--".
    const std::vector<PathsCase> cases = {
        {"nothing", {}, {}},
        {"switches only",
         {"/SWEDISH", "/allowsleep", "--lines", "--English", "-h", "--version"},
         {}},
        {"absolute and relative",
         {"/data/a.txt", "sub/b", "./c/", "/"},
         {"/data/a.txt", "/home/u/sub/b", "/home/u/./c", "/"}},
        {"mixed with switches",
         {"/ENGLISH", "/x/folder/", "--allow-sleep", "y"},
         {"/x/folder", "/home/u/y"}},
        {"unknown option skipped", {"-style=fusion", "--foo", "z"}, {"/home/u/z"}},
        {"double dash",
         {"--lines", "--", "/LINES", "-odd name", "--"},
         {"/LINES", "/home/u/-odd name", "/home/u/--"}},
        {"bytes kept", {"/m\xe5l/\xff\tx"}, {"/m\xe5l/\xff\tx"}},
    };
    for (const PathsCase& c : cases) {
        EXPECT_EQ(CommandLinePaths(c.arguments, "/home/u"), c.paths) << c.name;
    }
}

}  // namespace
}  // namespace sorvalen
