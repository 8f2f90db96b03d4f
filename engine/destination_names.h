// The names of the destination folder that a run's jobs are going into, so that a new name needs
// no failing look before its copy: listed once, with the names the run's jobs have taken since.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "joblist/folder_handles.h"
#include "platform/filesystem.h"
#include "toolkit/key_set.h"

namespace sorvalen {

class DestinationNames {
  public:
    // True when name is known to be free in the held folder: not in the folder's listing, nor
    // taken by an earlier job of the run since. The folder is listed at its first job where it
    // is small (reading its few names costs less than looks), else once enough of the run's jobs
    // have gone into it to pay for reading it; until then, and where it cannot be listed, false.
    // The name counts as taken from now on either way. Names are compared with letter case folded
    // (Unicode simple folding), as a file system that ignores case would: never free where unsure.
    bool KnownFree(FileSystem& fs, const HeldFolder& folder, const std::string& name);
    // A name a job of the run is about to give a file in the held folder (a copy kept beside an
    // existing file under a numbered name).
    void Take(const HeldFolder& folder, const std::string& name);

  private:
    // Only the current folder is kept: a tree's files come folder by folder, and a folder left
    // and met again is listed again, with what the run put there since.
    void Switch(const HeldFolder& folder);
    void List(FileSystem& fs, const HeldFolder& folder);

    FolderId folder_;               // the folder the names below are of
    std::size_t jobs_ = 0;          // the jobs that have asked about it
    std::int64_t folderSize_ = -1;  // its st_size, once looked at
    bool listed_ = false;
    bool unlistable_ = false;             // its listing failed: every name is looked at
    std::vector<std::uint64_t> listing_;  // the keys of its names when listed, sorted
    KeySet taken_;                        // the keys of the names taken by the run
};

}  // namespace sorvalen
