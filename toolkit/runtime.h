// Small runtime helpers.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/filesystem.h"

namespace sorvalen {

// The 64-bit size of the regular file at path, opened for reading "shared with nobody" (an
// exclusive non-blocking flock); 0 for a symbolic link (never followed: it is copied as a link);
// fallback when it is missing, not a regular file (a folder, a FIFO), or held by another
// exclusive open.
std::int64_t FileSizeOf(const std::string& path, std::int64_t fallback,
                        FileSystem& fs = SystemFileSystem());

// The files that some open holds with flock at one moment, read from /proc/locks, so that many
// files can be measured as FileSizeOf would without opening each one.
class FlockSnapshot {
  public:
    // Reads /proc/locks; Valid() is false when it cannot be read.
    static FlockSnapshot Read();
    // Parses the text of /proc/locks.
    static FlockSnapshot Parse(const std::string& text);
    bool Valid() const { return valid_; }
    // True when a flock is held on the file with this device and inode.
    bool Holds(std::uint64_t device, std::uint64_t inode) const;
    // True when open(O_RDONLY) by this process would pass the permission bits of st.
    bool MayRead(const FileStat& st) const;

  private:
    bool valid_ = false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> held_;  // sorted (device, inode)
    // The process's credentials, read once with the snapshot rather than once per file.
    uid_t user_ = 0;             // effective user
    gid_t group_ = 0;            // effective group
    std::vector<gid_t> groups_;  // supplementary groups
};

// The answer of FileSizeOf from one lstat: the size of a regular file that this process may
// read and that no flock holds, 0 for a symbolic link; fallback otherwise. Falls back to FileSizeOf
// itself when the snapshot is not valid.
std::int64_t FileSizeOfBySnapshot(const std::string& path, std::int64_t fallback, FileSystem& fs,
                                  const FlockSnapshot& locks);

}  // namespace sorvalen
