/*
 * Turns the arguments into one request in two steps: the loop picks out its own switches and
 * leaves the rest, in order, for CommandLinePaths. Contradictions are checked after the loop, so
 * they are found whatever the order of the switches, and the first failing check decides the error
 * reported.
 */
#include "toolkit/launch_request.h"

#include "toolkit/command_line_paths.h"
#include "toolkit/strings.h"

namespace sorvalen {

namespace {

// folder must not be empty, since front() needs a character; the caller refuses empty folders
// first. With workingFolder "/work", "out/" becomes "/work/out".
std::string AbsoluteFolder(const std::string& folder, const std::string& workingFolder) {
    std::string path = folder.front() == '/' ? folder : WithTrailingSlash(workingFolder) + folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The value of a switch that takes a folder, as "--to FOLDER" or "--to=FOLDER"; advances i past
// a separate value. False when the switch is not this one.
bool TakeFolderSwitch(const std::vector<std::string>& arguments, std::size_t& i,
                      const std::string& name, std::optional<std::string>& value) {
    const std::string& argument = arguments[i];
    if (argument == name) {
        // A switch at the end of the line stores an empty string, not nullopt, so the caller can
        // tell a missing folder from an absent switch.
        value = i + 1 < arguments.size() ? arguments[++i] : std::string();
        return true;
    }
    // The "=" is part of the comparison, so "--total" is not taken for "--to".
    if (argument.compare(0, name.size() + 1, name + "=") == 0) {
        value = argument.substr(name.size() + 1);
        return true;
    }
    return false;
}

}  // namespace

std::optional<LaunchRequest> ParseLaunchRequest(const std::vector<std::string>& arguments,
                                                const std::string& workingFolder,
                                                LaunchError* error, std::string* switchName) {
    const auto refuse = [&](LaunchError why, const char* name) -> std::optional<LaunchRequest> {
        *error = why;
        *switchName = name;
        return std::nullopt;
    };
    *error = LaunchError::None;
    LaunchRequest request;
    bool copy = false;
    bool move = false;
    std::optional<std::string> to;
    std::optional<std::string> paste;
    std::vector<std::string> rest;
    bool switchesEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (switchesEnded || argument == "--") {
            // The "--" itself also goes into rest, because CommandLinePaths needs it to take what
            // follows as paths, even "--copy".
            switchesEnded = true;
        } else if (argument == "--copy") {
            copy = true;
            continue;
        } else if (argument == "--move") {
            move = true;
            continue;
        } else if (argument == "--run") {
            request.run = true;
            continue;
        } else if (TakeFolderSwitch(arguments, i, "--to", to) ||
                   TakeFolderSwitch(arguments, i, "--paste", paste)) {
            continue;
        }
        rest.push_back(argument);
    }
    if (copy && move) return refuse(LaunchError::CopyAndMove, "--move");
    if (to && to->empty()) return refuse(LaunchError::MissingFolder, "--to");
    if (paste && paste->empty()) return refuse(LaunchError::MissingFolder, "--paste");
    request.paths = CommandLinePaths(rest, workingFolder);
    if (paste) {
        // Tested on the resolved paths, so a switch that CommandLinePaths leaves out, such as
        // "--swedish", does not count; --run is allowed with --paste.
        if (copy || move || to || !request.paths.empty()) {
            return refuse(LaunchError::PasteWithPaths, "--paste");
        }
        request.pasteFolder = AbsoluteFolder(*paste, workingFolder);
    }
    if (copy) request.operation = LaunchOperation::Copy;
    if (move) request.operation = LaunchOperation::Move;
    if (to) request.destination = AbsoluteFolder(*to, workingFolder);
    return request;
}

}  // namespace sorvalen
