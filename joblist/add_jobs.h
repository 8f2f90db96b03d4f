// The parts of "+ File(s)" and "+ Folder" that need no dialog, shared by the window and the
// command-line front end.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "joblist/job_list.h"
#include "platform/filesystem.h"
#include "toolkit/regional.h"

namespace sorvalen {

// Appends one row per picked file path, in the given order, with the destination folder
// (passed through WithTrailingSlash) and the operation.
// Each folder gets the identity it has now: a run uses it only while it is still that folder.
void AppendFileJobs(JobList& list, const std::vector<std::string>& filePaths,
                    const std::string& destination, Operation operation,
                    FileSystem& fs = SystemFileSystem());

// True when destination (ending with "/") equals source or lies inside it, compared byte for
// byte: both end with "/", so "/data2/" is not inside "/data/".
bool DestinationInsideSource(const std::string& source, const std::string& destination);
// The same question asked of the disk as well: the destination (or the folder it would be made
// in) or one of the folders above it is the source folder itself (st_dev, st_ino), whatever names
// lead there (a symbolic link, a bind mount).
bool DestinationInsideSourceOnDisk(FileSystem& fs, const std::string& source,
                                   const std::string& destination);

// The folder that receives the tree: "ROOT" for the root "/", else the source's own name.
std::string TreeName(const std::string& source);

// What the add-folder command asks of the front end between its steps.
class AddFolderUi {
  public:
    virtual ~AddFolderUi() = default;
    // Step 4: the destination lies inside the source; tell the user that Move is not offered.
    virtual void NotifyMoveDisabled(const std::string& message) = 0;
    // Step 5: the operation chosen, or nothing when the user made no choice. moveEnabled is
    // false after NotifyMoveDisabled.
    virtual std::optional<Operation> ChooseOperation(bool moveEnabled) = 0;
    // lblStatus.
    virtual void SetStatus(const std::string& text) = 0;
    virtual void PumpMessages() = 0;
    // The summary line after rows were added (step 14).
    virtual void UpdateJobSummary() = 0;
    // Folders of the tree that could not be read (each ending with "/"), so their files are not
    // in the list; called once per added tree, and only when there are some.
    virtual void NotifyUnreadableFolders(const std::vector<std::string>& folders) = 0;
};

// What AddFolder may change on disk.
struct AddFolderOptions {
    // The language of the texts, and the order of the rows.
    Regional regional;
    // When set, no folder is created (a dry run): the folders that adding the tree would create,
    // each ending with "/", are appended here in the order they would be made. Missing parents
    // of the tree root come first, one entry each.
    std::vector<std::string>* foldersToCreate = nullptr;
    // When set (from another thread or a signal handler), the adding stops soon: what was listed
    // so far is not added.
    const std::atomic<bool>* cancel = nullptr;
};

// Steps 3 to 14 of "+ Folder" for a chosen source and destination folder (no trailing "/"
// needed): the destination-inside-source test, the prompt, MoveSourceFolders, the tree root and
// every folder of the source created under it (or only listed, see AddFolderOptions), and the
// rows in SortFileList order. Returns the number of rows added (0 also when the user made no
// choice).
std::size_t AddFolder(JobList& list, AddFolderUi& ui, const std::string& chosenSource,
                      const std::string& chosenDestination, FileSystem& fs = SystemFileSystem(),
                      const AddFolderOptions& options = {});

}  // namespace sorvalen
