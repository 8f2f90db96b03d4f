// The one store of jobs: an ordered list of rows, plus the source folders of folder moves.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/filesystem.h"

namespace sorvalen {

// What a job does with its file; the front ends and the list file give it their own words.
enum class Operation : std::uint8_t { Copy, Move };

// A folder of the list as it was when it was added: its text, its identity then, and the folder
// it is reached from. A run holds it only while it is still that folder: reached from its parent
// by its own name without following a link (a folder of a tree), or by its text as the user named
// it (a folder the user picked), and with the identity recorded here, where one was.
struct ListFolder {
    std::string path;  // ends with "/"
    FolderId id;       // unknown where the folder did not exist yet (or was not looked at)
    // The folder this one lies in and is reached from; its path begins with the parent's path.
    // nullptr: the path is opened as named.
    std::shared_ptr<const ListFolder> parent;

    // The names below the parent ("sub/" gives "sub"); "" for a folder without a parent.
    std::string NameInParent() const;
};

// An immutable folder shared by the rows that lie in it, so that a tree's many jobs hold each
// folder once and a job costs little more than its name.
using SharedFolder = std::shared_ptr<const ListFolder>;

// A folder of its own for a text: no parent, no identity known.
SharedFolder FolderOfText(std::string path);

// Hands out one shared folder per distinct folder text; the builders of rows use one per
// addition.
class FolderInterner {
  public:
    // Without a file system the folders get no identity; with one, each new folder that exists
    // gets the identity its text leads to now (the moment it is added).
    explicit FolderInterner(FileSystem* identify = nullptr) : identify_(identify) {}
    // The shared folder of this text: the same one every time an equal text is asked for.
    SharedFolder Intern(std::string_view folder);

  private:
    FileSystem* identify_;
    std::unordered_map<std::string_view, SharedFolder> folders_;  // keys view the values' paths
    SharedFolder last_;  // the latest answer: a tree's files come folder by folder
};

// One job: one file copied or moved from a source folder to a destination folder. The folders
// are shared and never change; a row is edited only through JobList.
class JobItem {
  public:
    JobItem() = default;
    // A row with folders of its own.
    JobItem(std::string fileName, const std::string& sourceFolder,
            const std::string& destinationFolder, Operation operation = Operation::Copy,
            bool done = false);
    // A row with folders shared with other rows (from a FolderInterner).
    JobItem(std::string fileName, SharedFolder sourceFolder, SharedFolder destinationFolder,
            Operation operation = Operation::Copy, bool done = false);

    // The name with extension, no folder part.
    const std::string& FileName() const { return fileName_; }
    // The source folder, ending with "/".
    const std::string& SourceFolder() const {
        return sourceFolder_ ? sourceFolder_->path : Empty();
    }
    // The destination folder, ending with "/".
    const std::string& DestinationFolder() const {
        return destinationFolder_ ? destinationFolder_->path : Empty();
    }
    // The source folder as shared with the other rows in it.
    const SharedFolder& SharedSourceFolder() const { return sourceFolder_; }
    const SharedFolder& SharedDestinationFolder() const { return destinationFolder_; }
    // Source folder + name.
    std::string SourcePath() const;
    // Destination folder + name.
    std::string DestinationPath() const;

    Operation operation = Operation::Copy;  // copy or move
    bool done = false;                      // the run has done the job (the list's "X")

  private:
    // The text of a folder that was never set.
    static const std::string& Empty();

    std::string fileName_;
    SharedFolder sourceFolder_;
    SharedFolder destinationFolder_;
};

// A folder that adding a tree created under the destination, with what its source folder was
// like then: once none of its jobs remains, a run gives it the source's exact mode (and, with
// file dates, its times). Created folders stay writable for their owner until then.
struct TreeFolder {
    std::string sourceFolder;       // ends with "/"
    std::string destinationFolder;  // ends with "/"
    mode_t mode = 0;                // the source folder's permission bits
    timespec access{};              // the source folder's last access and last write
    timespec modify{};
    // The two folders as the list holds them (reached and checked as a run reaches its rows'
    // folders); nullptr: by the texts above.
    SharedFolder source;
    SharedFolder destination;
    // Read from a list file that anyone may have written: applied only where the run made the
    // destination folder itself.
    bool onlyWhereMade = false;
};

// Told about every change so that a view (the Qt item model) can follow the store without a
// copy of the rows.
class JobListObserver {
  public:
    virtual ~JobListObserver() = default;
    virtual void RowsAboutToBeAppended(std::size_t first, std::size_t last) = 0;
    virtual void RowsAppended() = 0;
    virtual void RowsAboutToBeRemoved(std::size_t first, std::size_t last) = 0;
    virtual void RowsRemoved() = 0;
    virtual void AboutToReset() = 0;
    virtual void ResetDone() = 0;
    virtual void RowChanged(std::size_t row) = 0;
    // The rows are put in a new order; from[i] is where the row now at i was before. An observer
    // that keeps nothing by row may take it for a reset.
    virtual void RowsAboutToBeReordered() { AboutToReset(); }
    virtual void RowsReordered(const std::vector<std::size_t>& from) {
        static_cast<void>(from);
        ResetDone();
    }
};

// The list is changed on one thread (the window's, or the command line's main thread). A run
// reads its rows from a thread of its own meanwhile, and the owner may append rows while it goes:
// an append never moves a row, and Count() publishes the new rows only once they are complete,
// so a run reads every row below the Count() it saw without a lock. Marking a row done touches
// only a row the run has finished with; deleting and clearing happen only while no run reads the
// list.
class JobList {
  public:
    JobList();
    ~JobList();
    JobList(const JobList&) = delete;
    JobList& operator=(const JobList&) = delete;
    // Only while no run reads the list; the new list has no observer.
    JobList(JobList&& other) noexcept;
    JobList& operator=(JobList&&) = delete;

    // The number of rows; from any thread.
    std::size_t Count() const { return count_.load(std::memory_order_acquire); }
    // Row index (from 0); throws std::out_of_range beyond the last row. From any thread for a
    // row below a Count() that thread saw; the reference stays valid while the list only grows.
    const JobItem& Row(std::size_t index) const;
    // Adds one row at the end.
    void Append(JobItem item);
    // Appends many rows with one notification (none for an empty vector).
    void AppendMany(std::vector<JobItem> items);
    // Marks row index done; throws std::out_of_range beyond the last row.
    void MarkDone(std::size_t index);
    // Removes row index, the rows below move up; throws std::out_of_range beyond the last row.
    void Delete(std::size_t index);
    // Removes every row (MoveSourceFolders stays: the "Clear all" command empties it itself).
    void Clear();
    // Moves the given rows (any order; duplicates and indexes beyond the last row ignored) as one
    // block, in their list order, to stand before row `before` of the list as it is now (Count()
    // or more: to the end). Only while no run reads the list: a run holds its rows by reference.
    // Returns the new index of the first moved row; nothing changes (and nothing is told) when
    // the order stays.
    std::size_t MoveRows(std::vector<std::size_t> rows, std::size_t before);
    // Removes every row marked done in one linear pass; the others keep their order.
    // Returns the number removed.
    std::size_t RemoveDone();

    // The source folders of folder additions made with Move, in order of addition, each ending
    // with "/"; duplicates stay.
    std::vector<std::string>& MoveSourceFolders() { return moveSourceFolders_; }
    const std::vector<std::string>& MoveSourceFolders() const { return moveSourceFolders_; }
    // The folder of a move's tree as it was when added (its identity then), so that the clean-up
    // after the run removes only what lies in that very folder; nullptr when none was recorded.
    SharedFolder MoveSourceRecord(const std::string& folder) const;
    // Records the folder of a move's tree (its text is in MoveSourceFolders too).
    void RecordMoveSource(SharedFolder folder);
    // The source folders of moved trees that held nothing but the tree's moved files and such
    // folders when the tree was added, each with its identity then, parents before their
    // subfolders. After a run without skips, each that is still that folder and empty is
    // removed; no other folder ever is (not one that was empty for other reasons, nor one that
    // appeared since).
    std::vector<SharedFolder>& EmptiableFolders() { return emptiableFolders_; }
    const std::vector<SharedFolder>& EmptiableFolders() const { return emptiableFolders_; }
    // Forgets every moved tree: its text, its record and its emptiable folders.
    void ForgetMoveTrees();

    // The folders that adding trees created and that no run has finished yet, parents before
    // their subfolders.
    std::vector<TreeFolder>& TreeFolders() { return treeFolders_; }
    const std::vector<TreeFolder>& TreeFolders() const { return treeFolders_; }

    // At most one observer; nullptr detaches.
    void SetObserver(JobListObserver* observer) { observer_ = observer; }

  private:
    // The rows of one addition, in list order from row first. Each addition is a batch of its
    // own, so appending never moves the rows before it; a change that removes rows (no run
    // reading) merges them back into one.
    struct Batch {
        std::size_t first = 0;
        std::vector<JobItem> rows;
    };
    // The batches in a table that grows without moving: chunk c holds 2^c batches.
    static constexpr std::size_t kChunks = 48;
    Batch& BatchAt(std::size_t batch) const;
    // Adds a batch of rows at the end and publishes them.
    void PushBatch(std::vector<JobItem> rows);
    // Puts every row into one batch (no run reads the list).
    std::vector<JobItem>& Merged();
    void Publish(std::size_t batches, std::size_t rows);

    std::array<std::unique_ptr<Batch[]>, kChunks> chunks_;
    std::atomic<std::size_t> batches_{0};
    std::atomic<std::size_t> count_{0};
    std::vector<std::string> moveSourceFolders_;
    std::unordered_map<std::string, SharedFolder> moveSourceRecords_;
    std::vector<SharedFolder> emptiableFolders_;
    std::vector<TreeFolder> treeFolders_;
    JobListObserver* observer_ = nullptr;
};

}  // namespace sorvalen
