#include "engine/pending_flush.h"

#include <map>
#include <string_view>

namespace sorvalen {

namespace {

// A group is flushed once it holds this many files or bytes, so that a crash never has much to
// redo, rows are marked done steadily and moved sources disappear steadily during a long run.
constexpr std::size_t kMaxPendingMoves = 1000;
constexpr std::int64_t kMaxPendingBytes = std::int64_t{256} << 20;
// Renames (and destinations left as they were) wrote nothing a crash could lose but their names:
// they wait in the group without filling it, up to this many entries of any kind.
constexpr std::size_t kMaxPendingEntries = 100000;
// Each source folder of a group is held open until the flush; this keeps far below the usual
// limit of 1,024 descriptors.
constexpr std::size_t kMaxPendingFolders = 128;

// Deletes the source of one flushed move, but only while its name still holds the very file that
// was copied; anything else there (a new version, another job's output) stays. deletedNames counts
// the names of each file that this flush has already deleted: each of them changed the file's
// link count and change time, and nothing else may have. Returns why it was not deleted, or no
// cause when it was.
SkipCause DeleteCopiedSource(
    FileSystem& fs, const PendingFlush::Move& move,
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t>& deletedNames) {
    if (!move.sourceFolder) return {"open", 0, "the source folder could not be held"};
    const int folder = move.sourceFolder->Fd();
    FileStat now;
    const int looked = fs.LstatAt(folder, move.sourceName, &now);
    if (looked != 0) return {"lstat", -looked};
    const auto key = std::make_pair(move.identity.device, move.identity.inode);
    const auto deleted = deletedNames.find(key);
    SourceIdentity expected = move.identity;
    if (deleted != deletedNames.end() && now.links + deleted->second == move.links) {
        expected.change = now.change;
    }
    if (!(SourceIdentity::Of(now) == expected)) {
        return {"lstat", 0, "the source is no longer the file that was copied"};
    }
    const int unlinked = fs.UnlinkAt(folder, move.sourceName);
    if (unlinked != 0) return {"unlink", -unlinked};
    if (move.links > 1) ++deletedNames[key];
    return {};
}

}  // namespace

std::uint64_t PendingFlush::PathKey(const std::string& path) {
    return std::hash<std::string_view>{}(path);
}

bool PendingFlush::MustFlushBefore(std::uint64_t destinationDevice) const {
    return !group_.moves.empty() && (group_.moves.front().destinationDevice != destinationDevice ||
                                     folders_.size() >= kMaxPendingFolders);
}

bool PendingFlush::Add(Move move, const FolderHandle& destinationFolder, std::uint64_t sourceKey) {
    if (group_.moves.empty()) {
        group_.flushFolder = destinationFolder;
    }
    bytes_ += move.writtenBytes;
    if (!move.renamed) group_.paths.Insert(sourceKey);
    if (move.deleteSource) {
        folders_.insert(move.sourceFolder.get());
        if (move.links > 1) group_.linkedFiles.insert({move.identity.device, move.identity.inode});
    } else {
        move.sourceFolder = nullptr;  // a copy's source folder need not stay held
    }
    if (!move.renamed) ++written_;
    group_.moves.push_back(std::move(move));
    return written_ >= kMaxPendingMoves || group_.moves.size() >= kMaxPendingEntries ||
           bytes_ >= kMaxPendingBytes;
}

PendingFlush::JobKeys PendingFlush::KeysOf(const JobState& job) {
    return {PathKey(job.sourcePath), PathKey(job.destinationPath)};
}

bool PendingFlush::Touches(const Group& group, FileSystem& fs, const JobState& job,
                           const JobKeys& keys) {
    if (group.paths.Empty()) return false;
    if (group.paths.Contains(keys.source) || group.paths.Contains(keys.destination)) {
        return true;
    }
    if (group.linkedFiles.empty()) return false;
    for (const FolderHandle* folder : {&job.sourceFolder, &job.destinationFolder}) {
        FileStat st;
        if (*folder && fs.LstatAt((*folder)->Fd(), job.name, &st) == 0 &&
            group.linkedFiles.count({st.device, st.inode}) > 0) {
            return true;
        }
    }
    return false;
}

PendingFlush::Group PendingFlush::Seal() {
    Group sealed = std::move(group_);
    group_ = Group{};
    folders_.clear();
    bytes_ = 0;
    written_ = 0;
    return sealed;
}

std::vector<PendingFlush::Result> PendingFlush::Flush(FileSystem& fs, Group& group) {
    std::vector<Result> results;
    if (group.moves.empty()) return results;
    // One syncfs puts every copy of the group and its folder entry on disk.
    const int synced = fs.SyncFileSystem(group.flushFolder->Fd());
    const SkipCause flushFailure = synced == 0 ? SkipCause{} : SkipCause{"syncfs", -synced};
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> deletedNames;
    results.reserve(group.moves.size());
    for (Move& move : group.moves) {
        // Without the flush the copy is in place but not known to be on disk: nothing is done,
        // a moved source stays.
        const bool failed = flushFailure.operation != nullptr;
        SkipCause cause = failed              ? flushFailure
                          : move.deleteSource ? DeleteCopiedSource(fs, move, deletedNames)
                                              : SkipCause{};
        results.push_back(Result{std::move(move), cause, failed});
    }
    group.moves.clear();
    return results;
}

}  // namespace sorvalen
