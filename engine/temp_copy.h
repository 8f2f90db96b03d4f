// The copy a job writes before it takes the destination name: one owner of its descriptor, its
// hidden name and its lock, from its creation to its name or its removal.
#pragma once

#include <string>
#include <utility>

#include "engine/leftovers.h"
#include "platform/filesystem.h"

namespace sorvalen {

class TempCopy {
  public:
    enum class State {
        None,     // nothing made yet, or removed
        Unnamed,  // open without a name (O_TMPFILE): a killed run leaves nothing of it
        Named,    // open and locked under a hidden name of the destination folder
        // Closed, so that a deferred write error has come out; a second descriptor of the open
        // file keeps the lock (a flock belongs to the open file) until it has its name.
        ClosedLocked,
        // A hidden name only (a symbolic link, or one more name of an earlier copy): nothing to
        // write or lock.
        NameOnly,
        Placed,  // under the destination name; the descriptor stays open until Close
    };

    TempCopy() = default;
    TempCopy(TempCopy&& other) noexcept { *this = std::move(other); }
    TempCopy& operator=(TempCopy&& other) noexcept;
    TempCopy(const TempCopy&) = delete;
    TempCopy& operator=(const TempCopy&) = delete;

    State state() const { return state_; }
    // The descriptor the copy is written, read back and finished through; -1 without one.
    int Fd() const { return fd_; }
    const std::string& Name() const { return name_; }
    bool HasNoName() const { return state_ == State::Unnamed; }

    // A copy without a name in the held folder: 0, or the negative errno (EOPNOTSUPP, EISDIR,
    // EINVAL or ENOSYS where the file system has no such files).
    int CreateUnnamed(FileSystem& fs, int folderFd);
    // A copy under a free hidden name, readable by nobody else, locked so that another run's
    // clean-up of leftovers never takes it for one; 0 or the negative errno.
    int CreateNamed(FileSystem& fs, int folderFd);
    // Takes over fd, open and locked under the hidden name in folderFd (a partial copy).
    void AdoptNamed(int fd, int folderFd, std::string name) {
        fd_ = fd;
        folderFd_ = folderFd;
        name_ = std::move(name);
        state_ = State::Named;
    }
    // A hidden name that make(name) creates (a link, a new name of a file): 0 or make's answer.
    template <typename Make>
    int MakeNamed(int folderFd, Make make) {
        std::string name;
        const int made = TakeTemporaryName(make, &name);
        if (made != 0) return made;
        folderFd_ = folderFd;
        name_ = name;
        state_ = State::NameOnly;
        return 0;
    }

    // Before a named copy takes its name: closes it so that a deferred write error (NFS, some
    // FUSE) comes out, keeping its lock through a second descriptor. With no descriptor to spare
    // (EMFILE) the copy stays open, and locked, and a flush reports what the close would have.
    // Nothing to do for a copy without a name (its descriptor is what gives it one; the file
    // systems that make them report write errors at the write). 0, or the negative errno of the
    // call that *call names.
    int KeepLockAndClose(FileSystem& fs, const char** call);
    // Gives a copy without a name a locked hidden name, as a rename over an existing file needs;
    // nothing to do for a named one. 0 or the negative errno.
    int GiveHiddenName(FileSystem& fs);
    // Puts the copy under name in its folder: over an existing file with replace, otherwise
    // never replacing anything (-EEXIST when the name is taken). 0 or the negative errno; *call
    // names the call that answered. way: how the device keeps a rename from replacing.
    int Commit(FileSystem& fs, const std::string& name, bool replace, NoReplaceWay* way,
               const char** call);
    // Closes the descriptor that a placed copy still holds.
    void Close(FileSystem& fs);
    // Removes a copy that never took the destination name: nothing half-written stays behind.
    void Discard(FileSystem& fs);
    // Closes a named copy and leaves it under its hidden name, for a later run to continue.
    void Abandon(FileSystem& fs);

  private:
    State state_ = State::None;
    int fd_ = -1;
    int folderFd_ = -1;  // the destination folder, held by the job
    std::string name_;   // the hidden name, while it has one
};

}  // namespace sorvalen
