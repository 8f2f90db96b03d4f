#include "engine/pending_flush.h"

#include <map>

namespace sorvalen {

namespace {

// A group is flushed once it holds this many files or bytes, so that a crash never has much to
// redo, rows are marked done steadily and moved sources disappear steadily during a long run.
constexpr std::size_t kMaxPendingMoves = 1000;
constexpr std::int64_t kMaxPendingBytes = std::int64_t{256} << 20;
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

bool PendingFlush::MustFlushBefore(std::uint64_t destinationDevice) const {
    return !moves_.empty() && (moves_.front().destinationDevice != destinationDevice ||
                               folders_.size() >= kMaxPendingFolders);
}

bool PendingFlush::Add(Move move, const FolderHandle& destinationFolder) {
    if (moves_.empty()) flushFolder_ = destinationFolder;
    bytes_ += move.writtenBytes;
    if (!move.renamed) paths_.insert(move.sourcePath);
    if (move.deleteSource) {
        folders_.insert(move.sourceFolder.get());
        if (move.links > 1) linkedFiles_.insert({move.identity.device, move.identity.inode});
    } else {
        move.sourceFolder = nullptr;  // a copy's source folder need not stay held
    }
    moves_.push_back(std::move(move));
    return moves_.size() >= kMaxPendingMoves || bytes_ >= kMaxPendingBytes;
}

bool PendingFlush::Touches(FileSystem& fs, const JobState& job) const {
    if (paths_.empty()) return false;
    if (paths_.count(job.sourcePath) > 0 || paths_.count(job.destinationPath) > 0) return true;
    if (linkedFiles_.empty()) return false;
    for (const FolderHandle* folder : {&job.sourceFolder, &job.destinationFolder}) {
        FileStat st;
        if (*folder && fs.LstatAt((*folder)->Fd(), job.name, &st) == 0 &&
            linkedFiles_.count({st.device, st.inode}) > 0) {
            return true;
        }
    }
    return false;
}

std::vector<PendingFlush::Result> PendingFlush::Flush(FileSystem& fs) {
    std::vector<Move> moves;
    moves.swap(moves_);
    const FolderHandle flushFolder = std::move(flushFolder_);
    flushFolder_ = nullptr;
    folders_.clear();
    paths_.clear();
    linkedFiles_.clear();
    bytes_ = 0;

    std::vector<Result> results;
    if (moves.empty()) return results;
    // One syncfs puts every copy of the group and its folder entry on disk.
    const int synced = fs.SyncFileSystem(flushFolder->Fd());
    const SkipCause flushFailure = synced == 0 ? SkipCause{} : SkipCause{"syncfs", -synced};
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> deletedNames;
    results.reserve(moves.size());
    for (Move& move : moves) {
        // Without the flush the copy is in place but not known to be on disk: nothing is done,
        // a moved source stays.
        const bool failed = flushFailure.operation != nullptr;
        SkipCause cause = failed              ? flushFailure
                          : move.deleteSource ? DeleteCopiedSource(fs, move, deletedNames)
                                              : SkipCause{};
        results.push_back(Result{std::move(move), cause, failed});
    }
    // The next group fills the same memory: no growing, no fresh pages per group.
    moves.clear();
    moves_.swap(moves);
    return results;
}

}  // namespace sorvalen
