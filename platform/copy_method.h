// How the bytes of a file travel to its copy, chosen per pair of file systems rather than per
// block: a whole-file clone where the destination can share the source's extents (xfs, btrfs);
// copy_file_range within one file system (the kernel copies between its own pages, one copy
// fewer than read and write) and between network file systems whose server copies (NFS, SMB,
// Ceph, FUSE); otherwise (two local file systems, which the kernel never copies between) read
// and write through the user's buffer.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "platform/filesystem.h"

namespace sorvalen {

// How the blocks of a file are moved when it is not cloned.
enum class BlockMethod {
    KernelCopy,  // copy_file_range: the file system (or its server) copies
    ReadWrite,   // read into the user's buffer, write from it
};

// A source device and a destination device (st_dev of each side).
using DevicePair = std::pair<std::uint64_t, std::uint64_t>;

// True when copy_file_range between file systems of these types (statfs f_type) is offloaded:
// both are NFS, SMB/CIFS, Ceph or FUSE, where the server (or the user-space file system) copies
// without the data crossing the wire twice.
bool KernelCopyOffloads(std::int64_t sourceType, std::int64_t destinationType);

// True when a change of a symbolic link's own owner, times or attributes on a file system of this
// type (statfs f_type) may be carried out on what the link points to: a user-space file system
// decides for itself, and sshfs does so, as SFTP's setstat follows links.
bool LinkMetadataMayReachTarget(std::int64_t type);

// True for the answers of a clone (positive errno) by which a pair of file systems says it cannot
// share extents at all; other errors concern the one file.
bool IsCloneRefusal(int error);

// True for the answers of copy_file_range (positive errno) by which a pair of file systems says
// it cannot copy in the kernel; other errors are left to the read/write loop to classify.
bool IsKernelCopyRefusal(int error);

// What one run has learnt about each pair of file systems: whether a clone is still worth trying
// and which block method it uses. Lives as long as the run; each pair's file systems are asked
// for their types once. The workers of a run share it: every call takes its own lock.
class CopyMethods {
  public:
    // True while no clone between the pair has been refused: the next file tries one.
    bool MayClone(const DevicePair& pair) const;
    // Notes a clone that failed with error (positive errno): a refusal ends the tries for the
    // pair, any other error leaves them on.
    void CloneFailed(const DevicePair& pair, int error);
    // The block method for the pair: the kernel copy within one device; between two, the first
    // time from the types of the file systems that hold sourceFd and destinationFd (read and
    // write when a type cannot be read); afterwards from memory.
    BlockMethod BlockMethodFor(FileSystem& fs, const DevicePair& pair, int sourceFd,
                               int destinationFd);
    // Notes that the kernel copy refused the pair: read and write from now on.
    void KernelCopyFailed(const DevicePair& pair);
    // True while the destination device has not refused a copy without a name (O_TMPFILE) and
    // such a copy can be given a name at all (asked of fs once).
    bool MayCreateUnnamed(FileSystem& fs, std::uint64_t destinationDevice);
    // Notes that the device cannot make one: named hidden copies there from now on.
    void UnnamedRefused(std::uint64_t destinationDevice);
    // How a rename that must not replace is done on the destination device, as learnt so far.
    NoReplaceWay NoReplaceWayOn(std::uint64_t destinationDevice) const;
    // Notes what a rename on the device has shown.
    void NoReplaceLearnt(std::uint64_t destinationDevice, NoReplaceWay way);
    // LinkMetadataMayReachTarget for the file system of device, which folderFd lies on: asked of
    // fs once per device (true where its type cannot be read).
    bool LinkMetadataMayReachTargetOn(FileSystem& fs, std::uint64_t device, int folderFd);

  private:
    // What is known about one pair.
    struct PairState {
        bool cloneRefused = false;  // a clone answered that the pair cannot share extents
        bool blockKnown = false;    // block has been decided
        BlockMethod block = BlockMethod::ReadWrite;  // the block method, once decided
    };
    mutable std::mutex mutex_;
    std::map<DevicePair, PairState> pairs_;                    // guarded by mutex_
    std::set<std::uint64_t> unnamedRefused_;                   // guarded by mutex_
    std::map<std::uint64_t, NoReplaceWay> noReplace_;          // guarded by mutex_
    std::map<std::uint64_t, bool> linkMetadataReachesTarget_;  // guarded by mutex_
    int canLinkUnnamed_ = -1;                                  // guarded by mutex_; -1 until asked
};

}  // namespace sorvalen
