// The folders of a list held open for the calls of its jobs: each reached the way it was added
// (a tree's folder from its parent by its own name, never following a link; a folder the user
// picked by its text) and used only while it is still the folder that was added.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <utility>

#include "joblist/job_list.h"
#include "platform/filesystem.h"

namespace sorvalen {

// One folder held open; closed when the last holder lets it go, on whatever thread that is.
class HeldFolder {
  public:
    HeldFolder(FileSystem& fs, int fd, FolderId id, std::int64_t size = -1,
               FolderWriters writers = FolderWriters::Unknown)
        : fs_(fs), fd_(fd), id_(id), size_(size), writers_(writers) {}
    ~HeldFolder() { fs_.Close(fd_); }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    // The descriptor for the calls relative to the folder.
    int Fd() const { return fd_; }
    // What the folder was when it was opened.
    FolderId Id() const { return id_; }
    // Its st_size then (for a folder, about how much its listing holds); -1 where not known.
    std::int64_t Size() const { return size_; }
    // Who may change its names, as it was then: only its owner may change that, so it holds
    // while the folder is held.
    FolderWriters Writers() const { return writers_; }

  private:
    FileSystem& fs_;
    int fd_;
    FolderId id_;
    std::int64_t size_;
    FolderWriters writers_;
};
using FolderHandle = std::shared_ptr<const HeldFolder>;

// Why a folder could not be held: the failed call and its errno, or a note where no call failed.
struct FolderFailure {
    const char* operation = nullptr;  // "open", "openat", "mkdirat", "fstat"
    int error = 0;                    // errno, 0 when note tells
    const char* note = nullptr;       // "the folder was replaced"
};

// The note of a folder that is no longer the one that was added (another folder, or a link or a
// file where it was).
inline constexpr const char* kFolderReplaced = "the folder was replaced";

// Hands out held folders, keeping the most recently used open so that the jobs of one folder open
// it once. Used by one thread at a time; the handles it gives may go to any thread.
class FolderHandles {
  public:
    explicit FolderHandles(FileSystem& fs, std::size_t capacity = 64);
    FolderHandles(const FolderHandles&) = delete;
    FolderHandles& operator=(const FolderHandles&) = delete;

    // Holds folder: its parent held first, then its name opened there without following a link;
    // a folder without a parent by its text. A folder whose identity is not the recorded one (or
    // the one it got when it was made here) is not held. nullptr on failure, with why.
    FolderHandle Open(const SharedFolder& folder, FolderFailure* failure = nullptr);
    // Open, but a missing folder is made first (and its missing parents, each with mkdirat in the
    // one above it, mode before the umask); a folder made here is held with its new identity from
    // then on. *made tells whether folder itself was made by this call.
    FolderHandle OpenOrCreate(const SharedFolder& folder, mode_t mode,
                              FolderFailure* failure = nullptr, bool* made = nullptr);
    // True when the identity folder must have is known (recorded, or made here).
    bool IdentityKnown(const SharedFolder& folder) const;
    // True when this holder made folder (with OpenOrCreate, of it or of a folder below it).
    bool WasMade(const SharedFolder& folder) const {
        return folder && made_.count(folder.get()) > 0;
    }

  private:
    FolderHandle Reach(const SharedFolder& folder, bool create, mode_t mode, FolderFailure* failure,
                       bool* made);
    // One step: the folder from its held parent (or by its text), made first where allowed.
    FolderHandle Step(const ListFolder& folder, const FolderHandle& parent, bool create,
                      mode_t mode, FolderFailure* failure, bool* made);
    FolderHandle Cached(const ListFolder* folder);
    // The folder from a held subfolder of it, by "..", when it is still the one expected: the
    // deepest-first passes over a deep tree then cost one open per folder.
    FolderHandle FromHeldChild(const SharedFolder& folder);
    void Keep(const SharedFolder& folder, FolderHandle handle);
    FolderId Expected(const ListFolder& folder) const;

    FileSystem& fs_;
    std::size_t capacity_;
    using Entry = std::pair<SharedFolder, FolderHandle>;
    std::list<Entry> recent_;  // most recently used first
    std::unordered_map<const ListFolder*, std::list<Entry>::iterator> index_;
    // For a held folder's parent: that held folder (the latest one kept).
    std::unordered_map<const ListFolder*, const ListFolder*> heldChild_;
    // Folders made here, with their new identity; the shared folder keeps its address valid.
    std::unordered_map<const ListFolder*, std::pair<SharedFolder, FolderId>> made_;
};

}  // namespace sorvalen
