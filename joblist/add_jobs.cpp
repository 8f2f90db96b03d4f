#include "joblist/add_jobs.h"

#include <set>

#include "joblist/scan.h"
#include "toolkit/language.h"
#include "toolkit/strings.h"

namespace sorvalen {

namespace {

// The part of path behind the prefix folder (which path begins with).
std::string RelativePart(const std::string& path, const std::string& folder) {
    return RightText(
        path, static_cast<std::int64_t>(path.size()) - static_cast<std::int64_t>(folder.size()));
}

// folder (ending with "/") and each of its parents that is no folder yet, outermost first.
std::vector<std::string> MissingFolders(FileSystem& fs, const std::string& folder) {
    std::vector<std::string> missing;
    std::string current = folder;
    while (current.size() > 1 && !FolderExists(fs, current)) {
        missing.push_back(current);
        current = ExtractFilePath(current.substr(0, current.size() - 1));
    }
    return {missing.rbegin(), missing.rend()};
}

}  // namespace

void AppendFileJobs(JobList& list, const std::vector<std::string>& filePaths,
                    const std::string& destination, Operation operation) {
    FolderInterner folders;
    const SharedFolder destinationFolder = folders.Intern(AddBackslash(destination));
    std::vector<JobItem> rows;
    rows.reserve(filePaths.size());
    for (const std::string& path : filePaths) {
        rows.emplace_back(ExtractFileName(path),
                          folders.Intern(AddBackslash(ExtractFilePath(path))), destinationFolder,
                          operation);
    }
    list.AppendMany(std::move(rows));
}

namespace {

// Creates a folder of a tree (and any missing parent) with its source folder's permission bits,
// but writable and enterable by its owner while a run fills it, and remembers it so that a run
// gives it the exact bits once its jobs are done. Nobody else sees into a private folder meanwhile.
void CreateTreeFolder(JobList& list, FileSystem& fs, const std::string& sourceFolder,
                      const std::string& target) {
    if (!ForceDirectories(fs, target)) return;
    FileStat source;
    if (fs.Stat(sourceFolder, &source) != 0 || !source.isDirectory) return;
    fs.Chmod(target, (source.mode & 07777 & ~mode_t{06000}) | 0700);
    list.TreeFolders().push_back(TreeFolder{sourceFolder, AddBackslash(target),
                                            static_cast<mode_t>(source.mode & 07777),
                                            source.times.access, source.times.modify});
}

}  // namespace

bool DestinationInsideSource(const std::string& source, const std::string& destination) {
    const std::string sourceFolder = AddBackslash(source);
    const std::string destinationFolder = AddBackslash(destination);
    return sourceFolder.size() <= destinationFolder.size() &&
           LeftText(destinationFolder, static_cast<std::int64_t>(sourceFolder.size())) ==
               sourceFolder;
}

std::string TreeName(const std::string& source) {
    const std::vector<std::string> pieces = SplitText(source, "/");
    if (!source.empty() && pieces.empty()) return "ROOT";  // "/" (or "//")
    return pieces.empty() ? std::string() : pieces.back();
}

std::size_t AddFolder(JobList& list, AddFolderUi& ui, const std::string& chosenSource,
                      const std::string& chosenDestination, FileSystem& fs,
                      const AddFolderOptions& options) {
    const std::string source = AddBackslash(chosenSource);
    const std::string destination = AddBackslash(chosenDestination);
    if (source.empty() || destination.empty()) return 0;

    bool moveEnabled = true;
    if (DestinationInsideSource(source, destination)) {
        ui.NotifyMoveDisabled(PickText(options.regional.swedish,
                                       "Alternativet \"Flytta\" har inaktiverats eftersom "
                                       "målmappen ligger inuti källmappen.",
                                       "The option \"Move\" has been disabled since the "
                                       "destination folder is inside the source folder."));
        moveEnabled = false;
    }

    const std::optional<Operation> operation = ui.ChooseOperation(moveEnabled);
    if (!operation) return 0;
    if (*operation == Operation::Move) list.MoveSourceFolders().push_back(source);

    ui.SetStatus(
        std::string(PickText(options.regional.swedish, "Skapar mappar", "Creating folders")) +
        "...");
    ui.PumpMessages();

    // The whole folder structure, empty folders included, exists before the first job runs.
    // The listing is taken once, after the tree root exists: with the destination inside the
    // source the new tree root is part of it, but folders created below are not, so this ends.
    const std::string treeName = TreeName(source);
    const std::string treeRoot = AddBackslash(destination + treeName);
    std::vector<std::string>* const planned = options.foldersToCreate;
    // The tree root and its missing parents, outermost first.
    std::vector<std::string> missingAtRoot;
    if (!treeName.empty()) missingAtRoot = MissingFolders(fs, treeRoot);
    if (planned == nullptr && !missingAtRoot.empty()) {
        CreateTreeFolder(list, fs, source, treeRoot);
    }
    std::vector<std::string> folders = ListFolders(source, fs);
    if (planned != nullptr) {
        // The real listing would see the new folders that lie inside the source.
        for (const std::string& folder : missingAtRoot) {
            if (folder != source && DestinationInsideSource(source, folder)) {
                folders.push_back(folder);
            }
        }
        planned->insert(planned->end(), missingAtRoot.begin(), missingAtRoot.end());
    }
    SortTextList(folders, options.regional.collation);
    std::set<std::string> plannedTargets;  // a dry run lists each target once
    for (const std::string& folder : folders) {
        const std::string target = treeRoot + RelativePart(folder, source);
        if (planned == nullptr) {
            if (!FolderExists(fs, target)) CreateTreeFolder(list, fs, folder, target);
        } else if (!FolderExists(fs, target) && plannedTargets.insert(target).second) {
            planned->push_back(target);
        }
    }

    ui.SetStatus("");
    ui.PumpMessages();

    std::vector<std::string> unreadable;
    // A tree of many files takes a while to list and order; the window keeps painting.
    const ProgressTick tick = [&ui] { ui.PumpMessages(); };
    std::vector<FolderFiles> tree = ScanFiles(source, &unreadable, tick, fs);
    if (!unreadable.empty()) ui.NotifyUnreadableFolders(unreadable);
    if (tree.empty()) return 0;
    const std::vector<FileRef> order =
        OrderFileList(tree, source, options.regional.collation, tick);

    // Each folder of the tree is stored once and shared by its rows, its destination made once.
    FolderInterner shared;
    std::vector<SharedFolder> sources;
    std::vector<SharedFolder> targets;
    sources.reserve(tree.size());
    targets.reserve(tree.size());
    for (const FolderFiles& group : tree) {
        sources.push_back(shared.Intern(group.path));
        targets.push_back(shared.Intern(treeRoot + RelativePart(group.path, source)));
    }
    std::vector<JobItem> rows;
    rows.reserve(order.size());
    for (const FileRef& file : order) {
        rows.emplace_back(std::move(tree[file.folder].names[file.name]), sources[file.folder],
                          targets[file.folder], *operation);
    }
    const std::size_t added = rows.size();
    list.AppendMany(std::move(rows));
    ui.UpdateJobSummary();
    return added;
}

}  // namespace sorvalen
