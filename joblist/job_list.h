// The one store of jobs: an ordered list of rows, plus the source folders of folder moves.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

namespace sorvalen {

// What a job does with its file; the front ends and the list file give it their own words.
enum class Operation { Copy, Move };

// One job: one file copied or moved from a source folder to a destination folder.
struct JobItem {
    std::string FileName;                   // name with extension, no folder part
    std::string SourceFolder;               // ends with "/"
    std::string DestinationFolder;          // ends with "/"
    Operation operation = Operation::Copy;  // copy or move
    bool done = false;                      // the run has done the job (the list's "X")

    std::string SourcePath() const { return SourceFolder + FileName; }
    std::string DestinationPath() const { return DestinationFolder + FileName; }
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
};

class JobList {
  public:
    // The number of rows.
    std::size_t Count() const { return rows_.size(); }
    // Row index (from 0); throws std::out_of_range beyond the last row.
    const JobItem& Row(std::size_t index) const { return rows_.at(index); }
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
    // Removes every row marked done in one linear pass; the others keep their order.
    // Returns the number removed.
    std::size_t RemoveDone();

    // The source folders of folder additions made with Move, in order of addition, each ending
    // with "/"; duplicates stay.
    std::vector<std::string>& MoveSourceFolders() { return moveSourceFolders_; }
    const std::vector<std::string>& MoveSourceFolders() const { return moveSourceFolders_; }

    // The folders that adding trees created and that no run has finished yet, parents before
    // their subfolders.
    std::vector<TreeFolder>& TreeFolders() { return treeFolders_; }
    const std::vector<TreeFolder>& TreeFolders() const { return treeFolders_; }

    // At most one observer; nullptr detaches.
    void SetObserver(JobListObserver* observer) { observer_ = observer; }

  private:
    std::vector<JobItem> rows_;
    std::vector<std::string> moveSourceFolders_;
    std::vector<TreeFolder> treeFolders_;
    JobListObserver* observer_ = nullptr;
};

}  // namespace sorvalen
