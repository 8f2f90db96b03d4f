// A tree moved whole. The rename is only made where its result is exactly what the jobs one by
// one would leave: every entry of the source tree is a regular file or a link that is a move of
// this run (and every such job finds its file), or a folder the addition recorded; the
// destination holds only the empty folders the addition made; no other row names a path in
// either tree; and both lie on one local file system.
#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/tree_moves.h"

#include "engine/jobs.h"
#include "toolkit/strings.h"

namespace sorvalen {

namespace {

// A held descriptor of a walk, closed when the walk leaves it.
class OpenFolder {
  public:
    OpenFolder(FileSystem& fs, int fd) : fs_(fs), fd_(fd) {}
    ~OpenFolder() {
        if (fd_ >= 0) fs_.Close(fd_);
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    int Fd() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }

  private:
    FileSystem& fs_;
    int fd_;
};

// One tree that may go whole, as the list describes it.
struct TreePlan {
    SharedFolder sourceRoot;
    std::string destinationRoot;     // ends with "/"
    SharedFolder destinationRecord;  // the destination root as the addition made it
    // The recorded source folders of the tree, by text.
    std::unordered_map<std::string, SharedFolder> sourceFolders;
    // The destination folders the addition made, by text.
    std::unordered_set<std::string> destinationFolders;
    // Per source folder text: the tree's rows, by file name.
    std::unordered_map<std::string, std::unordered_map<std::string, std::size_t>> rows;
    std::size_t rowCount = 0;
    std::uint64_t device = 0;
    // What the walk found for each row.
    std::map<std::size_t, TreeMovedRow> found;
};

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// "/a/b/" gives "/a/" and "b".
std::pair<std::string, std::string> Split(const std::string& folder) {
    const std::string path = folder.substr(0, folder.size() - 1);
    return {ExtractFilePath(path), ExtractFileName(path)};
}

// The rows of the list that belong to the tree, every one a move to its mirror place; false when
// a row names a path in either tree otherwise.
bool CollectRows(const RunState& run, TreePlan* plan) {
    const std::string& from = plan->sourceRoot->path;
    const std::string& to = plan->destinationRoot;
    for (std::size_t i = 0; i < run.knownRows; ++i) {
        const JobItem& row = run.ctx.list.Row(i);
        const bool inSource = StartsWith(row.SourceFolder(), from);
        const bool inDestination = StartsWith(row.DestinationFolder(), to) ||
                                   StartsWith(row.SourceFolder(), to) ||
                                   StartsWith(row.DestinationFolder(), from);
        if (!inSource && !inDestination) continue;
        if (!inSource || row.operation != Operation::Move || row.done ||
            row.DestinationFolder() != to + row.SourceFolder().substr(from.size()) ||
            plan->sourceFolders.count(row.SourceFolder()) == 0) {
            return false;
        }
        if (!plan->rows[row.SourceFolder()].emplace(row.FileName(), i).second) return false;
        ++plan->rowCount;
    }
    return plan->rowCount > 0;
}

// Walks a source folder: every entry a recorded folder or a row's regular file or link, on the
// tree's device.
bool WalkSource(FileSystem& fs, int fd, const std::string& path, TreePlan* plan, int depth) {
    if (depth > 4096) return false;
    std::vector<FolderEntry> entries;
    if (fs.ReadFolder(fd, &entries) != 0) return false;
    const auto rows = plan->rows.find(path);
    for (const FolderEntry& entry : entries) {
        FileStat st;
        if (fs.LstatAt(fd, entry.name, &st) != 0 || st.device != plan->device) return false;
        if (st.isDirectory) {
            const auto record = plan->sourceFolders.find(path + entry.name + "/");
            if (record == plan->sourceFolders.end() || !(FolderId::Of(st) == record->second->id)) {
                return false;
            }
            OpenFolder sub(fs, fs.OpenFolderAt(fd, entry.name));
            if (sub.Fd() < 0 || !WalkSource(fs, sub.Fd(), record->first, plan, depth + 1)) {
                return false;
            }
            continue;
        }
        if (!(st.isRegular || st.isSymlink) || rows == plan->rows.end()) return false;
        const auto row = rows->second.find(entry.name);
        if (row == rows->second.end()) return false;
        plan->found[row->second] =
            TreeMovedRow{st.isRegular ? st.size : 0, {st.device, st.inode}, nullptr};
    }
    return true;
}

// Walks a destination folder: nothing but folders the addition made. Their texts go to
// *folders, subfolders before their parents.
bool WalkDestination(FileSystem& fs, int fd, const std::string& path, const TreePlan& plan,
                     std::vector<std::string>* folders, int depth) {
    if (depth > 4096) return false;
    std::vector<FolderEntry> entries;
    if (fs.ReadFolder(fd, &entries) != 0) return false;
    for (const FolderEntry& entry : entries) {
        const std::string sub = path + entry.name + "/";
        if (!entry.isFolder || plan.destinationFolders.count(sub) == 0) return false;
        OpenFolder held(fs, fs.OpenFolderAt(fd, entry.name));
        if (held.Fd() < 0 || !WalkDestination(fs, held.Fd(), sub, plan, folders, depth + 1)) {
            return false;
        }
    }
    folders->push_back(path);
    return true;
}

// The plan of the tree whose source root is root, or nothing where the list says it cannot go
// whole.
std::unique_ptr<TreePlan> PlanTree(const RunState& run, const SharedFolder& root,
                                   const std::vector<SharedFolder>& emptiable) {
    auto plan = std::make_unique<TreePlan>();
    plan->sourceRoot = root;
    for (const SharedFolder& folder : emptiable) {
        if (folder && StartsWith(folder->path, root->path)) {
            plan->sourceFolders.emplace(folder->path, folder);
        }
    }
    for (const TreeFolder& made : run.ctx.list.TreeFolders()) {
        if (made.sourceFolder == root->path) {
            plan->destinationRoot = made.destinationFolder;
            plan->destinationRecord = made.destination;
        }
    }
    if (plan->destinationRoot.empty()) return nullptr;
    for (const TreeFolder& made : run.ctx.list.TreeFolders()) {
        if (!StartsWith(made.destinationFolder, plan->destinationRoot)) continue;
        // A folder of a list file, or one whose source lies outside the tree: file by file.
        if (made.onlyWhereMade || !StartsWith(made.sourceFolder, root->path)) return nullptr;
        plan->destinationFolders.insert(made.destinationFolder);
    }
    if (!CollectRows(run, plan.get())) return nullptr;
    return plan;
}

// The rename of one planned tree; false (nothing changed but empty destination folders, which
// the run makes again) where anything is not as planned.
bool MoveTree(RunState& run, TreePlan* plan) {
    FileSystem& fs = run.ctx.fs;
    const auto [sourceParentPath, sourceName] = Split(plan->sourceRoot->path);
    const auto [destinationParentPath, destinationName] = Split(plan->destinationRoot);
    if (sourceName.empty() || destinationName.empty() || sourceName != destinationName) {
        return false;
    }
    OpenFolder sourceParent(fs, fs.OpenFolder(sourceParentPath));
    OpenFolder destinationParent(fs, fs.OpenFolder(destinationParentPath));
    if (sourceParent.Fd() < 0 || destinationParent.Fd() < 0) return false;
    FileStat root, destination, parent;
    if (fs.LstatAt(sourceParent.Fd(), sourceName, &root) != 0 || !root.isDirectory ||
        !(FolderId::Of(root) == plan->sourceRoot->id) ||
        fs.LstatAt(destinationParent.Fd(), destinationName, &destination) != 0 ||
        !destination.isDirectory ||
        (plan->destinationRecord && plan->destinationRecord->id.Known() &&
         !(FolderId::Of(destination) == plan->destinationRecord->id)) ||
        fs.Fstat(destinationParent.Fd(), &parent) != 0 || parent.device != root.device ||
        destination.device != root.device) {
        return false;
    }
    plan->device = root.device;
    OpenFolder source(fs, fs.OpenFolderAt(sourceParent.Fd(), sourceName));
    OpenFolder target(fs, fs.OpenFolderAt(destinationParent.Fd(), destinationName));
    std::vector<std::string> made;
    if (source.Fd() < 0 || target.Fd() < 0 ||
        !WalkSource(fs, source.Fd(), plan->sourceRoot->path, plan, 0) ||
        plan->found.size() != plan->rowCount ||
        !WalkDestination(fs, target.Fd(), plan->destinationRoot, *plan, &made, 0)) {
        return false;
    }
    // The empty folders go, deepest first (rmdir removes nothing else), then the tree's root
    // takes the place of the empty destination root; a file put there meanwhile makes the
    // rename fail (ENOTEMPTY), and the tree goes file by file.
    made.pop_back();  // the destination root itself, replaced by the rename
    for (const std::string& folder : made) {
        const std::string relative = folder.substr(plan->destinationRoot.size());
        const std::string inside = relative.substr(0, relative.size() - 1);
        const std::size_t slash = inside.rfind('/');
        OpenFolder above(fs, slash == std::string::npos
                                 ? -1
                                 : fs.OpenFolderBeneath(target.Fd(), inside.substr(0, slash)));
        const int aboveFd = slash == std::string::npos ? target.Fd() : above.Fd();
        const std::string name = slash == std::string::npos ? inside : inside.substr(slash + 1);
        if (aboveFd < 0 || fs.RmdirAt(aboveFd, name) != 0) return false;
    }
    if (fs.RenameAt(sourceParent.Fd(), sourceName, destinationParent.Fd(), destinationName) != 0) {
        return false;
    }
    FileStat held;
    fs.Fstat(destinationParent.Fd(), &held);
    const FolderHandle flushFolder =
        std::make_shared<const HeldFolder>(fs, destinationParent.Release(), FolderId::Of(held));
    for (auto& [index, row] : plan->found) {
        row.flushFolder = flushFolder;
        run.treeMoved.emplace(index, std::move(row));
    }
    return true;
}

}  // namespace

void MoveWholeTrees(RunState& run) {
    if (run.networkRun) return;
    const std::vector<SharedFolder>& emptiable = run.ctx.list.EmptiableFolders();
    std::unordered_set<const ListFolder*> recorded;
    for (const SharedFolder& folder : emptiable) recorded.insert(folder.get());
    for (const SharedFolder& folder : emptiable) {
        // A tree's root: no recorded folder above it.
        if (!folder || !folder->id.Known() || recorded.count(folder->parent.get()) > 0) continue;
        const std::unique_ptr<TreePlan> plan = PlanTree(run, folder, emptiable);
        // The same mount point on both sides, as a job's own rename needs.
        if (!plan || run.ctx.drives.DrivePart(folder->path) !=
                         run.ctx.drives.DrivePart(plan->destinationRoot)) {
            continue;
        }
        MoveTree(run, plan.get());
    }
}

void ReleaseTreeMovedRest(RunState& run) {
    if (run.treeMoved.empty()) return;
    for (std::size_t index = run.nextRow; index < run.knownRows; ++index) {
        if (run.treeMoved.count(index) == 0) continue;
        const JobItem& item = run.ctx.list.Row(index);
        JobState job;
        BeginJob(job, index, item);
        TakeTreeMovedJob(run, job);
        ReleaseJob(run, job, item);
    }
}

bool TakeTreeMovedJob(RunState& run, JobState& job) {
    const auto moved = run.treeMoved.find(job.index);
    if (moved == run.treeMoved.end()) return false;
    const TreeMovedRow& row = moved->second;
    job.jobBytes = row.bytes;
    job.written = row.file;
    job.destinationFolder = row.flushFolder;
    job.destinationDevice = row.file.first;
    job.outcome = JobOutcome::QuickMoved;
    return true;
}

}  // namespace sorvalen
