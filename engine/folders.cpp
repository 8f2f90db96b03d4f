// The folders that adding a tree created: once none of their jobs remains, they get their
// source folder's exact mode and, with file dates, its times (the files written into them
// changed those).
#include <fcntl.h>

#include <unordered_set>

#include "engine/run_state.h"
#include "platform/metadata.h"

namespace sorvalen {

void FinishTreeFolders(RunState& run) {
    std::vector<TreeFolder>& folders = run.ctx.list.TreeFolders();
    if (folders.empty()) return;
    std::unordered_set<std::string> busy;
    for (std::size_t i = 0; i < run.ctx.list.Count(); ++i) {
        busy.insert(run.ctx.list.Row(i).DestinationFolder());
    }
    FileSystem& fs = run.ctx.fs;
    std::vector<TreeFolder> waiting;
    // Subfolders come after their parents: the deepest are finished first.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        if (busy.count(it->destinationFolder) > 0) {
            waiting.push_back(*it);
            continue;
        }
        FileStat now;
        // Only the folder this program made: not a link or a file put in its place since.
        if (fs.Lstat(it->destinationFolder, &now) != 0 || !now.isDirectory) continue;
        ApplyFolderMetadata(fs, *it);
        if (run.ctx.options.copyFileDate) {
            SetTimesAt(AT_FDCWD, it->destinationFolder, FileTimes{it->access, it->modify},
                       FollowLinks::No);
        }
    }
    folders.assign(waiting.rbegin(), waiting.rend());
}

void ApplyFolderMetadata(FileSystem& fs, const TreeFolder& folder) {
    const int target = fs.OpenFolder(folder.destinationFolder);
    if (target < 0) return;
    const int source = fs.OpenFolder(folder.sourceFolder);
    FileStat st;
    if (source >= 0 && fs.Fstat(source, &st) == 0) {
        // The bits as they were when the tree was added: a move has emptied the folder since.
        st.mode = (st.mode & ~mode_t{07777}) | folder.mode;
        CopyMetadata(source, st, target);
    } else {
        fs.Chmod(folder.destinationFolder, folder.mode & ~mode_t{06000});
    }
    if (source >= 0) fs.Close(source);
    fs.Close(target);
}

}  // namespace sorvalen
