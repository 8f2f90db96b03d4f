// File sizes as a copy would see them, and the snapshot of held locks that measures many at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "platform/filesystem.h"

namespace sorvalen {

// The 64-bit size of the regular file at path, opened for reading "shared with nobody" (an
// exclusive non-blocking flock); 0 for a symbolic link (never followed: it is copied as a link);
// fallback when it is missing, not a regular file (a folder, a FIFO), or held by another
// program's exclusive open (this process's own, such as a run's, does not count).
std::int64_t FileSizeOf(const std::string& path, std::int64_t fallback,
                        FileSystem& fs = SystemFileSystem());

// The files that some open holds with flock at one moment, read from /proc/locks, so that many
// files can be measured as FileSizeOf would without opening each one. Reading it is not free
// (FileSystem::PrefersLockSnapshot).
class FlockSnapshot {
  public:
    // Reads /proc/locks; Valid() is false when it cannot be read.
    static FlockSnapshot Read();
    // The snapshot for a measurement of count files: read where fs prefers it, else left
    // invalid, so that each file is opened as FileSizeOf opens it.
    static FlockSnapshot ForFiles(FileSystem& fs, std::size_t count);
    // ForFiles, read on another thread meanwhile where it is read at all: the files can be
    // looked at while the kernel waits for its grace period (FileSizes settles them later).
    static std::shared_future<FlockSnapshot> StartForFiles(FileSystem& fs, std::size_t count);
    // Parses the text of /proc/locks, leaving out the locks of process ownPid (0: none): a
    // program's own locks (a run holding the file it copies) are no other holder.
    static FlockSnapshot Parse(const std::string& text, pid_t ownPid = 0);
    bool Valid() const { return valid_; }
    // True when a flock is held on the file with this device and inode.
    bool Holds(std::uint64_t device, std::uint64_t inode) const;

  private:
    bool valid_ = false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> held_;  // sorted (device, inode)
};

// Who this process is, for the read permission that open(O_RDONLY) checks; read once so that
// many files can be judged without a system call each.
struct ReadCredentials {
    uid_t user = 0;             // the effective user
    gid_t group = 0;            // the effective group
    std::vector<gid_t> groups;  // the supplementary groups
    // The credentials of this process now.
    static ReadCredentials Current();
    // Whether open(O_RDONLY) would be allowed by the file's mode bits.
    bool MayRead(const FileStat& st) const;
};

// Measures many files one after the other as FileSizeOfBySnapshot does, each with one statx
// relative to its folder, which stays open while the next files lie in it too. Without a valid
// snapshot each file is opened from that folder as FileSizeOf opens it.
class FileSizes {
  public:
    // Reads the held locks and the credentials once.
    explicit FileSizes(FileSystem& fs);
    // With locks and credentials read before, so that several measurers can share them.
    FileSizes(FileSystem& fs, FlockSnapshot locks, ReadCredentials credentials);
    // With a snapshot still being read (StartForFiles): until it is there, a file is counted as
    // if no open held it and remembered, and HeldBytes takes back what the snapshot then shows
    // held. A snapshot that could not be read after all counts as holding nothing.
    FileSizes(FileSystem& fs, std::shared_future<FlockSnapshot> locks, ReadCredentials credentials);
    ~FileSizes();
    FileSizes(const FileSizes&) = delete;
    FileSizes& operator=(const FileSizes&) = delete;

    // FileSizeOfBySnapshot(folder + name, fallback) for folder ending with "/".
    std::int64_t Of(const std::string& folder, const std::string& name, std::int64_t fallback);
    // What Of counted, beyond its fallback, for files that the snapshot shows held once it came;
    // waits for it. The sum of Of's answers less this is the sum FileSizeOf gives.
    std::int64_t HeldBytes();

  private:
    // A file counted before the snapshot came: its identity and what was counted beyond the
    // fallback.
    struct Unsettled {
        std::uint64_t device;
        std::uint64_t inode;
        std::int64_t counted;
    };
    // Takes the snapshot once it is there (waiting for it when wait), and judges the files
    // counted before it.
    void Settle(bool wait);

    FileSystem& fs_;
    std::shared_future<FlockSnapshot> pending_;
    const FlockSnapshot* locks_ = nullptr;  // the snapshot, once there
    std::vector<Unsettled> unsettled_;
    std::int64_t heldBytes_ = 0;
    ReadCredentials credentials_;
    std::string heldPath_;  // the folder that heldFd_ holds
    int heldFd_ = -1;       // -1: none, or it could not be opened (then paths are used)
    bool holding_ = false;  // heldPath_ was tried
};

// The answer of FileSizeOf from one lstat: the size of a regular file that this process may
// read and that no flock holds, 0 for a symbolic link; fallback otherwise. Falls back to FileSizeOf
// itself when the snapshot is not valid.
std::int64_t FileSizeOfBySnapshot(const std::string& path, std::int64_t fallback, FileSystem& fs,
                                  const FlockSnapshot& locks);

}  // namespace sorvalen
