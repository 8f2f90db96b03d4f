// The folders that adding a tree created: once none of their jobs remains, they get their
// source folder's exact mode and, with file dates, its times (the files written into them
// changed those).
#include <unordered_set>

#include "engine/folders.h"
#include "platform/metadata.h"

namespace sorvalen {

namespace {

// The folder as the list holds it, or one by its text where the list recorded none.
SharedFolder Recorded(const SharedFolder& folder, const std::string& text) {
    return folder ? folder : FolderOfText(text);
}

}  // namespace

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
        // A record of a list file changes only a folder this run made; once made, it is the
        // program's own.
        if (it->onlyWhereMade) {
            if (!run.folders.WasMade(it->destination)) continue;
            it->onlyWhereMade = false;
        }
        if (busy.count(it->destinationFolder) > 0) {
            waiting.push_back(*it);
            continue;
        }
        // Only the folder this program made: not a link, a file or another folder put in its
        // place since.
        const FolderHandle target =
            run.folders.Open(Recorded(it->destination, it->destinationFolder));
        if (!target) continue;
        ApplyFolderMetadata(fs, run.folders, *it, target->Fd());
        if (run.ctx.options.copyFileDate) {
            fs.SetTimes(target->Fd(), FileTimes{it->access, it->modify});
        }
    }
    folders.assign(waiting.rbegin(), waiting.rend());
}

void ApplyFolderMetadata(FileSystem& fs, FolderHandles& folders, const TreeFolder& folder,
                         int target) {
    const FolderHandle source = folders.Open(Recorded(folder.source, folder.sourceFolder));
    FileStat st;
    if (source && fs.Fstat(source->Fd(), &st) == 0) {
        // The bits as they were when the tree was added: a move has emptied the folder since.
        st.mode = (st.mode & ~mode_t{07777}) | folder.mode;
        CopyMetadata(fs, source->Fd(), st, target);
    } else {
        fs.ChangeMode(target, folder.mode & ~mode_t{06000});
    }
}

}  // namespace sorvalen
