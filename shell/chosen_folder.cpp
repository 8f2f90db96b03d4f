#include "shell/chosen_folder.h"

#include <cerrno>

#include "platform/paths.h"

namespace sorvalen {

ChosenFolder CheckChosenFolder(FileSystem& fs, const std::string& path) {
    if (path.empty() || IsRelativePath(path)) return {ChosenKind::NotAFolder, path};
    const std::string absolute = AbsolutePath(path, "/");
    FileStat st;
    if (fs.Stat(absolute, &st) == 0) {
        return {st.isDirectory ? ChosenKind::Folder : ChosenKind::NotAFolder, absolute};
    }
    // Only a name with nothing behind it is missing: a dangling link stays a link.
    if (fs.Lstat(absolute, &st) == -ENOENT) return {ChosenKind::Missing, absolute};
    return {ChosenKind::NotAFolder, absolute};
}

}  // namespace sorvalen
