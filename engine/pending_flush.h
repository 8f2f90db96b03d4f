// Jobs whose copies are in place under their destination names but not yet known to be on the
// device. One flush of the destination file system puts a whole group there; only then is a copy
// done, and a move's source deleted, and that only while its name still holds the very file that
// was copied.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/job_state.h"
#include "joblist/folder_handles.h"
#include "platform/filesystem.h"
#include "toolkit/key_set.h"

namespace sorvalen {

class PendingFlush {
  public:
    // One job waiting for its flush.
    struct Move {
        std::size_t index = 0;      // its row
        bool deleteSource = false;  // a move by copying: its source goes after the flush
        // A quick move (or an identical destination, which wrote nothing): done whatever the
        // flush says; it waits only so that rows are marked done in list order.
        bool renamed = false;
        // Of those, a destination left as it was (identical, or kept by the user's rules): how.
        JobOutcome leftAlone = JobOutcome::Undecided;
        std::string sourceName;     // the name of the source in its held folder
        FolderHandle sourceFolder;  // shared by the moves of one folder
        SourceIdentity identity;    // the source as the job measured it
        std::uint64_t links = 0;    // its number of names then
        std::int64_t jobBytes = 0;  // the job's bytes, and those counted as done
        // Of the job's bytes, those a continued partial copy kept: not in the run's total.
        std::int64_t resumedBytes = 0;
        std::int64_t jobDoneBytes = 0;
        // The data its flush puts on the device: none for a clone, which shares the source's.
        std::int64_t writtenBytes = 0;
        std::uint64_t destinationDevice = 0;
        // The copy's content hash, when the run hashes copies, and its path for the checksum file.
        std::optional<Hash128> digest;
        std::string destinationPath;
    };
    // What became of one job at the flush: done (no cause), or why not.
    struct Result {
        Move move;
        SkipCause cause;
        bool flushFailed = false;  // the data may not be on the device: nothing is done
        bool Done() const { return cause.operation == nullptr || move.renamed; }
    };

    // A group sealed for its flush: what one syncfs puts on the device. Its moves are the
    // flusher's to work on; the paths and files that later jobs must not touch meanwhile stay as
    // they were sealed, for the run's thread to read.
    struct Group {
        std::vector<Move> moves;
        FolderHandle flushFolder;  // a destination folder of the group, held for the flush
        // The source paths of the group's copies and moves, by PathKey: a later job that touches
        // one of them first waits for the group, so it sees what the one-by-one order would leave
        // there, and whatever the flush says of a job comes before the later jobs of its source.
        // Two paths of one key only make a job wait needlessly.
        KeySet paths;
        // The files of the group's moves that have other names too: replacing or moving one of
        // those names changes the file's link count and change time, so a job that touches one
        // waits for the group too.
        std::set<std::pair<std::uint64_t, std::uint64_t>> linkedFiles;
    };

    bool Empty() const { return group_.moves.empty(); }
    // True when a move to destinationDevice cannot join the group (another file system, or the
    // group holds as many folders as it may): the group is flushed first.
    bool MustFlushBefore(std::uint64_t destinationDevice) const;
    // Adds a job, whose source path has the key sourceKey (PathKey); the group's first job brings
    // the destination folder held for the flush. True when the group is now full and is to be
    // flushed.
    bool Add(Move move, const FolderHandle& destinationFolder, std::uint64_t sourceKey);
    // The keys of a job's two paths, as Touches compares them.
    struct JobKeys {
        std::uint64_t source = 0;
        std::uint64_t destination = 0;
    };
    static JobKeys KeysOf(const JobState& job);
    static std::uint64_t PathKey(const std::string& path);
    // True when a job's source or destination path is the source of a waiting copy or move, or
    // another name (looked at in the job's held folders) of a waiting move's source with several
    // names.
    bool Touches(FileSystem& fs, const JobState& job, const JobKeys& keys) const {
        return Touches(group_, fs, job, keys);
    }
    static bool Touches(const Group& group, FileSystem& fs, const JobState& job,
                        const JobKeys& keys);
    // Takes the group out for its flush; the next job starts a new one.
    Group Seal();
    // Flushes the group's file system once, then deletes each moved source that is still the
    // file that was copied; without the flush nothing is done. On any thread.
    static std::vector<Result> Flush(FileSystem& fs, Group& group);

  private:
    Group group_;
    // The source folders of the waiting moves, each held until the flush.
    std::unordered_set<const HeldFolder*> folders_;
    std::int64_t bytes_ = 0;
    std::size_t written_ = 0;  // the group's copies and moves by copying
};

}  // namespace sorvalen
