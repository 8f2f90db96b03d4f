// The job list kept between sessions: written under the user's state folder whenever it changes,
// so that a list cut off by a crash, a power cut or a close can be offered back at the next start.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "joblist/job_list.h"

namespace sorvalen {

// The file the list is kept in: $XDG_STATE_HOME/sorvalen/joblist.sorvalen-list, or
// $HOME/.local/state/sorvalen/joblist.sorvalen-list when XDG_STATE_HOME is unset or not
// absolute; "" when neither gives an absolute folder.
std::string SavedListFile(const std::string& xdgStateHome, const std::string& home);

// The rows not yet done, and the moved trees, in the list-file format.
std::string FormatRemainingJobs(const JobList& list);

// Keeps the rows not yet done in file, in the list-file format: written to a new file beside it
// and renamed over it, so the file is always a whole list, old or new. Where nothing is left
// (no row to do) the file is removed. The folder is created (0700) when missing. False when the
// file could not be written or removed.
bool SaveListState(const std::string& file, const JobList& list);

// What a kept list offers: its text and how many jobs it holds; nothing when there is no file,
// or it is no list (then it is left alone).
struct SavedList {
    std::string text;
    std::size_t jobs = 0;
};
std::optional<SavedList> ReadListState(const std::string& file);

// Appends records (FormatDoneRecord lines) to the kept list as it is, so that a list cut off
// before its next save does not offer back what was done. Only an existing regular file is
// written (never through a link); false when it could not be.
bool AppendToListState(const std::string& file, const std::string& records);

// Removes the kept list; true when it is gone (or was never there).
bool RemoveListState(const std::string& file);

// The kept list belongs to one window: the one that holds an exclusive lock on the list's folder
// for as long as it lives. A window that cannot take it never offers, saves
// or removes the list, so another window's list survives it.
class SavedListClaim {
  public:
    // Takes the claim for file (creating its folder, 0700, when missing).
    explicit SavedListClaim(const std::string& file);
    ~SavedListClaim();
    SavedListClaim(const SavedListClaim&) = delete;
    SavedListClaim& operator=(const SavedListClaim&) = delete;
    // True when this window owns the list.
    bool Held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace sorvalen
