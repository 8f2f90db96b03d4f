// What a folder chooser handed back, looked at before the program takes it: the desktop's own
// dialog (or the portal's) is not Qt's, so its answer is checked the same way as a typed one.
#pragma once

#include <string>

#include "platform/filesystem.h"

namespace sorvalen {

enum class ChosenKind {
    Folder,      // an existing folder (a link to one counts, named as the link)
    Missing,     // nothing there yet: a folder that may be created
    NotAFolder,  // a file, a dangling link, a path through a file, or not a local path at all
};

struct ChosenFolder {
    ChosenKind kind = ChosenKind::NotAFolder;
    std::string path;  // absolute, no trailing "/" except for the root; as given when refused
};

// Looks at path (absolute; a relative or empty one is refused) without changing anything.
ChosenFolder CheckChosenFolder(FileSystem& fs, const std::string& path);

}  // namespace sorvalen
