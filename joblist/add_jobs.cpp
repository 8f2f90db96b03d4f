#include "joblist/add_jobs.h"

#include <atomic>
#include <set>
#include <string_view>
#include <unordered_map>

#include "joblist/folder_handles.h"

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

using BuiltFolder = std::shared_ptr<ListFolder>;

// A folder of the list below parent (or one opened by its text when parent is nullptr).
BuiltFolder NewFolder(std::string path, SharedFolder parent, FolderId id = {}) {
    auto folder = std::make_shared<ListFolder>();
    folder->path = std::move(path);
    folder->id = id;
    folder->parent = std::move(parent);
    return folder;
}

// The folder the user chose as the destination, as the list holds it: the part that exists is
// opened by its text (with the identity it has now), every missing folder below it is reached
// from the one above it.
BuiltFolder DestinationFolder(FileSystem& fs, const std::string& destination) {
    const std::vector<std::string> missing = MissingFolders(fs, destination);
    const std::string existing =
        missing.empty() ? destination
                        : ExtractFilePath(missing.front().substr(0, missing.front().size() - 1));
    FileStat st;
    const FolderId id =
        fs.Stat(existing, &st) == 0 && st.isDirectory ? FolderId::Of(st) : FolderId{};
    BuiltFolder folder = NewFolder(existing, nullptr, id);
    for (const std::string& path : missing) folder = NewFolder(path, folder);
    return folder;
}

// The permission bits a created folder of a tree has until its jobs are done: its source's,
// without setuid/setgid, but writable and enterable by its owner while a run fills it. Nobody
// else sees into a private folder meanwhile.
mode_t FillingMode(const FileStat& source) {
    return (source.mode & 07777 & ~mode_t{06000}) | 0700;
}

}  // namespace

void AppendFileJobs(JobList& list, const std::vector<std::string>& filePaths,
                    const std::string& destination, Operation operation, FileSystem& fs) {
    // Each folder is looked at once, as it is now: a run uses it only while it is still that one.
    FolderInterner folders(&fs);
    const SharedFolder destinationFolder = folders.Intern(WithTrailingSlash(destination));
    std::vector<JobItem> rows;
    rows.reserve(filePaths.size());
    for (const std::string& path : filePaths) {
        rows.emplace_back(ExtractFileName(path),
                          folders.Intern(WithTrailingSlash(ExtractFilePath(path))),
                          destinationFolder, operation);
    }
    list.AppendMany(std::move(rows));
}

bool DestinationInsideSource(const std::string& source, const std::string& destination) {
    const std::string sourceFolder = WithTrailingSlash(source);
    const std::string destinationFolder = WithTrailingSlash(destination);
    return sourceFolder.size() <= destinationFolder.size() &&
           LeftText(destinationFolder, static_cast<std::int64_t>(sourceFolder.size())) ==
               sourceFolder;
}

bool DestinationInsideSourceOnDisk(FileSystem& fs, const std::string& source,
                                   const std::string& destination) {
    if (DestinationInsideSource(source, destination)) return true;
    FileStat st;
    if (fs.Stat(source, &st) != 0 || !st.isDirectory) return false;
    const FolderId sourceId = FolderId::Of(st);
    // Up from the part of the destination that exists, by "..", to the root of the tree of
    // folders, whose ".." is itself.
    const std::vector<std::string> missing = MissingFolders(fs, WithTrailingSlash(destination));
    const std::string existing =
        missing.empty() ? destination
                        : ExtractFilePath(missing.front().substr(0, missing.front().size() - 1));
    int fd = fs.OpenFolder(existing);
    FolderId previous;
    bool inside = false;
    for (int step = 0; fd >= 0 && step < 8192; ++step) {
        if (fs.Fstat(fd, &st) != 0) break;
        const FolderId id = FolderId::Of(st);
        if (id == sourceId) {
            inside = true;
            break;
        }
        if (id == previous) break;
        previous = id;
        const int parent = fs.OpenFolderAt(fd, "..");
        fs.Close(fd);
        fd = parent;
    }
    if (fd >= 0) fs.Close(fd);
    return inside;
}

std::string TreeName(const std::string& source) {
    const std::vector<std::string> pieces = SplitText(source, "/");
    if (!source.empty() && pieces.empty()) return "ROOT";  // "/" (or "//")
    return pieces.empty() ? std::string() : pieces.back();
}

namespace {

// What adding one tree builds: the rows' folders on both sides, the folders it makes.
class TreeBuilder {
  public:
    TreeBuilder(JobList& list, FileSystem& fs, const AddFolderOptions& options)
        : list_(list), fs_(fs), options_(options), handles_(fs) {}

    bool Cancelled() const {
        return options_.cancel != nullptr && options_.cancel->load(std::memory_order_relaxed);
    }

    // The tree root (and the destination's missing parents) exists before the source is listed:
    // with the destination inside the source the new tree root is part of the listing, but the
    // folders created below it are not, so this ends.
    void MakeTreeRoot(const std::string& source, const std::string& destination,
                      const std::string& treeRoot) {
        destination_ = DestinationFolder(fs_, destination);
        treeRoot_ = NewFolder(treeRoot, destination_);
        if (options_.foldersToCreate != nullptr) {
            missingAtRoot_ = MissingFolders(fs_, treeRoot);
            // A list saved for later keeps what the folders the run will make are to get.
            FileStat sourceRoot;
            if (!missingAtRoot_.empty() && fs_.Stat(source, &sourceRoot) == 0 &&
                sourceRoot.isDirectory) {
                list_.TreeFolders().push_back(
                    TreeFolder{source, treeRoot, sourceRoot.mode & 07777, sourceRoot.times.access,
                               sourceRoot.times.modify, nullptr, treeRoot_});
                treeRootRecorded_ = true;
            }
            return;
        }
        if (!handles_.OpenOrCreate(destination_, 0777)) return;
        RecordIdentities(destination_);
        FileStat sourceRoot;
        if (fs_.Stat(source, &sourceRoot) != 0 || !sourceRoot.isDirectory) return;
        // Made private and then given its bits on the held folder: never through a link put in
        // its place.
        const FolderHandle root = handles_.OpenOrCreate(treeRoot_, 0700);
        if (!root) return;
        treeRoot_->id = root->Id();
        if (handles_.WasMade(treeRoot_)) {
            fs_.ChangeMode(root->Fd(), FillingMode(sourceRoot));
            list_.TreeFolders().push_back(TreeFolder{source, treeRoot, sourceRoot.mode & 07777,
                                                     sourceRoot.times.access,
                                                     sourceRoot.times.modify, nullptr, treeRoot_});
            treeRootMade_ = true;
            treeRootRecorded_ = true;
        }
    }

    // The source's folders and files, as they are now.
    void Scan(const std::string& source, const ProgressTick& tick) {
        scanned_ = ScanTree(source, &unreadable_, tick, fs_, [this] { return Cancelled(); });
        sources_.reserve(scanned_.size());
        targets_.reserve(scanned_.size());
        for (std::size_t i = 0; i < scanned_.size(); ++i) {
            const ScannedFolder& folder = scanned_[i];
            const bool root = folder.parent < 0;
            const std::size_t parent = root ? 0 : static_cast<std::size_t>(folder.parent);
            const FolderId id = folder.looked ? FolderId::Of(folder.stat) : FolderId{};
            sources_.push_back(NewFolder(folder.path, root ? nullptr : sources_[parent], id));
            targets_.push_back(root ? treeRoot_
                                    : NewFolder(treeRoot_->path + RelativePart(folder.path, source),
                                                targets_[parent]));
        }
        if (treeRootRecorded_ && !list_.TreeFolders().empty() && !sources_.empty()) {
            list_.TreeFolders().back().source = sources_.front();
        }
    }

    // Every folder of the tree under the tree root, in the locale's order of their paths; in a
    // dry run only listed (those inside the source that the tree root would bring too).
    void MakeFolders(const std::string& source, std::vector<std::string>* planned) {
        std::vector<std::size_t> order;
        std::vector<std::string> paths;
        for (std::size_t i = 1; i < scanned_.size(); ++i) paths.push_back(scanned_[i].path);
        if (planned != nullptr) {
            // The real listing would see the new folders that lie inside the source.
            for (const std::string& folder : missingAtRoot_) {
                if (folder != source && DestinationInsideSource(source, folder)) {
                    paths.push_back(folder);
                }
            }
            planned->insert(planned->end(), missingAtRoot_.begin(), missingAtRoot_.end());
        }
        SortTextList(paths, options_.regional.collation);
        if (planned != nullptr) {
            ListFoldersToMake(source, paths, planned);
            return;
        }
        std::unordered_map<std::string_view, std::size_t> byPath;
        for (std::size_t i = 1; i < scanned_.size(); ++i) byPath.emplace(scanned_[i].path, i);
        for (const std::string& path : paths) {
            if (Cancelled()) return;
            const std::size_t i = byPath.at(path);
            const FolderHandle held = handles_.OpenOrCreate(targets_[i], 0700);
            if (!held) continue;
            targets_[i]->id = held->Id();
            // A folder made for a subfolder that sorts before it was made here too.
            if (!handles_.WasMade(targets_[i]) || !scanned_[i].looked) continue;
            const FileStat& st = scanned_[i].stat;
            fs_.ChangeMode(held->Fd(), FillingMode(st));
            list_.TreeFolders().push_back(TreeFolder{scanned_[i].path, targets_[i]->path,
                                                     st.mode & 07777, st.times.access,
                                                     st.times.modify, sources_[i], targets_[i]});
        }
    }

    // The rows of the tree's files, in SortFileList order, each folder stored once on each side.
    std::size_t AppendRows(const std::string& source, Operation operation,
                           const ProgressTick& tick) {
        std::vector<FolderFiles> tree;
        std::vector<std::size_t> folderOf;  // the scanned folder of each group
        for (std::size_t i = 0; i < scanned_.size(); ++i) {
            if (scanned_[i].files.empty()) continue;
            tree.push_back(FolderFiles{scanned_[i].path, std::move(scanned_[i].files)});
            folderOf.push_back(i);
        }
        if (tree.empty() || Cancelled()) return 0;
        const std::vector<FileRef> order =
            OrderFileList(tree, source, options_.regional.collation, tick);
        if (Cancelled()) return 0;
        std::vector<JobItem> rows;
        rows.reserve(order.size());
        for (const FileRef& file : order) {
            const std::size_t folder = folderOf[file.folder];
            rows.emplace_back(std::move(tree[file.folder].names[file.name]), sources_[folder],
                              targets_[folder], operation);
        }
        const std::size_t added = rows.size();
        list_.AppendMany(std::move(rows));
        return added;
    }

    // A moved tree: every folder of it that was listed holds nothing but the tree's files and
    // folders, which the tree's jobs and its folders at the destination take away.
    void RecordEmptiableFolders() {
        for (std::size_t i = 0; i < scanned_.size(); ++i) {
            if (scanned_[i].looked) list_.EmptiableFolders().push_back(sources_[i]);
        }
    }

    // Takes the tree root back where this adding made it and it is still empty (a scan that was
    // cancelled adds nothing).
    void RemoveTreeRoot(const std::string& treeName) {
        if (!treeRootMade_) return;
        if (const FolderHandle parent = handles_.Open(destination_)) {
            fs_.RmdirAt(parent->Fd(), treeName);
        }
    }

    // Folders of the tree that could not be read, each ending with "/".
    const std::vector<std::string>& Unreadable() const { return unreadable_; }
    // The source as the list holds it (its identity when it was listed); nullptr before a scan.
    SharedFolder SourceRoot() const { return sources_.empty() ? nullptr : sources_.front(); }

  private:
    // Gives the folders of the chain that were made (or found) their identity now.
    void RecordIdentities(const BuiltFolder& folder) {
        for (SharedFolder at = folder; at && !at->id.Known(); at = at->parent) {
            // Every folder of the chain was built here, not shared with any row yet.
            if (const FolderHandle held = handles_.Open(at)) {
                const_cast<ListFolder&>(*at).id = held->Id();
            }
        }
    }

    // A dry run: the targets that do not exist yet, each once, in order.
    void ListFoldersToMake(const std::string& source, const std::vector<std::string>& paths,
                           std::vector<std::string>* planned) {
        std::set<std::string> listed(planned->begin(), planned->end());
        const bool rootMissing = !missingAtRoot_.empty();
        std::unordered_map<std::string_view, std::size_t> byPath;
        for (std::size_t i = 1; i < scanned_.size(); ++i) byPath.emplace(scanned_[i].path, i);
        for (const std::string& path : paths) {
            const std::string target = treeRoot_->path + RelativePart(path, source);
            // Below a missing tree root nothing exists; otherwise each is looked at.
            if (!rootMissing && FolderExists(fs_, target)) continue;
            if (!listed.insert(target).second) continue;
            planned->push_back(target);
            // What the folder is to get once the run has made it, for a list saved for later.
            const auto scanned = byPath.find(path);
            if (scanned == byPath.end() || !scanned_[scanned->second].looked) continue;
            const std::size_t i = scanned->second;
            const FileStat& st = scanned_[i].stat;
            list_.TreeFolders().push_back(TreeFolder{path, target, st.mode & 07777, st.times.access,
                                                     st.times.modify, sources_[i], targets_[i]});
        }
    }

    JobList& list_;
    FileSystem& fs_;
    const AddFolderOptions& options_;
    FolderHandles handles_;
    BuiltFolder destination_;
    BuiltFolder treeRoot_;
    bool treeRootMade_ = false;      // this adding made the tree root
    bool treeRootRecorded_ = false;  // the tree root's record is the last of the list's
    std::vector<std::string> missingAtRoot_;
    std::vector<std::string> unreadable_;
    std::vector<ScannedFolder> scanned_;
    std::vector<BuiltFolder> sources_;
    std::vector<BuiltFolder> targets_;
};

}  // namespace

std::size_t AddFolder(JobList& list, AddFolderUi& ui, const std::string& chosenSource,
                      const std::string& chosenDestination, FileSystem& fs,
                      const AddFolderOptions& options) {
    const std::string source = WithTrailingSlash(chosenSource);
    const std::string destination = WithTrailingSlash(chosenDestination);
    if (source.empty() || destination.empty()) return 0;

    bool moveEnabled = true;
    if (DestinationInsideSourceOnDisk(fs, source, destination)) {
        ui.NotifyMoveDisabled(PickText(options.regional.swedish,
                                       "Alternativet \"Flytta\" har inaktiverats eftersom "
                                       "målmappen ligger inuti källmappen.",
                                       "The option \"Move\" has been disabled since the "
                                       "destination folder is inside the source folder."));
        moveEnabled = false;
    }

    const std::optional<Operation> operation = ui.ChooseOperation(moveEnabled);
    if (!operation) return 0;
    // What the list held before, for a scan that is cancelled: it adds nothing.
    const std::size_t treesBefore = list.MoveSourceFolders().size();
    const std::size_t treeFoldersBefore = list.TreeFolders().size();
    const std::size_t emptiableBefore = list.EmptiableFolders().size();
    if (*operation == Operation::Move) list.MoveSourceFolders().push_back(source);

    ui.SetStatus(
        std::string(PickText(options.regional.swedish, "Skapar mappar", "Creating folders")) +
        "...");
    ui.PumpMessages();

    // The whole folder structure, empty folders included, exists before the first job runs. Each
    // folder is made in the one above it and entered without following a link, and the rows keep
    // what every folder was, so that a run never follows a link put in a folder's place.
    const std::string treeName = TreeName(source);
    if (treeName.empty()) return 0;
    TreeBuilder builder(list, fs, options);
    builder.MakeTreeRoot(source, destination, WithTrailingSlash(destination + treeName));
    // A tree of many files takes a while to list and order; the window keeps painting.
    const ProgressTick tick = [&ui] { ui.PumpMessages(); };
    builder.Scan(source, tick);
    if (builder.Cancelled()) {
        list.MoveSourceFolders().resize(treesBefore);
        list.TreeFolders().resize(treeFoldersBefore);
        list.EmptiableFolders().resize(emptiableBefore);
        builder.RemoveTreeRoot(treeName);
        ui.SetStatus("");
        return 0;
    }
    if (*operation == Operation::Move) {
        list.RecordMoveSource(builder.SourceRoot());
        builder.RecordEmptiableFolders();
    }
    builder.MakeFolders(source, options.foldersToCreate);

    ui.SetStatus("");
    ui.PumpMessages();
    if (!builder.Unreadable().empty()) ui.NotifyUnreadableFolders(builder.Unreadable());
    const std::size_t added = builder.AppendRows(source, *operation, tick);
    if (added > 0) ui.UpdateJobSummary();
    return added;
}

}  // namespace sorvalen
