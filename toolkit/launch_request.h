// What one start of the desktop program asks for ("sorvalen [SWITCHES] [--] [PATH...]"), the
// same whether the program opens its own window or hands it to the window already open.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sorvalen {

// How the given paths are added: asked as for a drop, or as copies or moves.
enum class LaunchOperation { Ask, Copy, Move };

struct LaunchRequest {
    std::vector<std::string> paths = {};  // absolute, in order (CommandLinePaths)
    LaunchOperation operation = LaunchOperation::Ask;
    std::string destination = "";  // --to: where the paths go; "": the folder chooser asks
    bool run = false;              // --run: the run starts once they are added
    std::string pasteFolder = "";  // --paste: the clipboard's files go there; "": no paste

    bool operator==(const LaunchRequest&) const = default;
};

// Why a command line was refused.
enum class LaunchError {
    None,
    CopyAndMove,     // --copy and --move together
    MissingFolder,   // --to or --paste without its folder
    PasteWithPaths,  // --paste takes the clipboard's files, not paths or --to
};

// The request of a command line (program path excluded): --copy, --move, --to FOLDER (or
// --to=FOLDER), --paste FOLDER and --run before "--"; the paths as CommandLinePaths finds them
// among the rest. Folders are made absolute against workingFolder. Nothing, with the reason and
// the switch concerned, when the switches contradict each other.
std::optional<LaunchRequest> ParseLaunchRequest(const std::vector<std::string>& arguments,
                                                const std::string& workingFolder,
                                                LaunchError* error, std::string* switchName);

}  // namespace sorvalen
