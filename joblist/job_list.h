// The one store of jobs: an ordered list of rows, plus the source folders of folder moves.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sorvalen {

// What a job does with its file; the front ends and the list file give it their own words.
enum class Operation : std::uint8_t { Copy, Move };

// An immutable folder text shared by the rows that lie in it, so that a tree's many jobs hold
// each folder once and a job costs little more than its name.
using SharedFolder = std::shared_ptr<const std::string>;

// Hands out one shared text per distinct folder text; the builders of rows use one per addition.
class FolderInterner {
  public:
    // The shared text equal to folder: the same one every time an equal text is asked for.
    SharedFolder Intern(std::string_view folder);

  private:
    std::unordered_map<std::string_view, SharedFolder> folders_;  // keys view the values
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
    const std::string& SourceFolder() const { return sourceFolder_ ? *sourceFolder_ : Empty(); }
    // The destination folder, ending with "/".
    const std::string& DestinationFolder() const {
        return destinationFolder_ ? *destinationFolder_ : Empty();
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
