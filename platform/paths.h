// Turning the paths a user names into absolute ones: the one place that knows the working
// folder, "." and "..", and links.
#pragma once

#include <optional>
#include <string>

namespace sorvalen {

// The working folder, or nothing when it cannot be told (removed since the program started,
// or unreadable): a relative path then names nothing.
std::optional<std::string> WorkingFolder();

// True when path does not begin with "/" (the empty path too): it needs a working folder.
bool IsRelativePath(const std::string& path);

// The absolute form of a path the user gave: relative paths are taken from workingFolder, empty
// and "." pieces and a trailing "/" are dropped, and a ".." piece is resolved on disk (the part
// up to the last ".." goes through realpath; by the text when that part does not exist) so that
// a tree is never named "..". Other links stay as they were named. The root stays "/".
std::string AbsolutePath(const std::string& path, const std::string& workingFolder);

// The kernel's view of a path that may not exist yet: the longest existing ancestor is resolved
// with realpath (links included) and the rest appended by the text. Relative paths are taken
// from the working folder; without one a relative path is returned as it is.
std::string ResolvePathLeniently(const std::string& path);

}  // namespace sorvalen
