/*
 * Decides how file data is moved and remembers what file systems have refused, so that a failed
 * way is not tried again for each file. The free functions classify file system types and errno
 * values without any state. CopyMethods keeps the answers in maps by device or device pair: a
 * caller asks before an operation and reports its failure afterwards, which changes the next
 * answer. Some questions call the file system while the mutex is held, so those calls must not
 * come back into the same object.
 */
#include "platform/copy_method.h"

#include <cerrno>

namespace sorvalen {

namespace {

// statfs f_type values of the file systems whose servers copy for copy_file_range.
constexpr std::int64_t kNfs = 0x6969;
constexpr std::int64_t kSmb2 = 0xFE534D42;
constexpr std::int64_t kCifs = 0xFF534D42;
constexpr std::int64_t kCeph = 0x00C36400;
constexpr std::int64_t kFuse = 0x65735546;

}  // namespace

bool KernelCopyOffloads(std::int64_t sourceType, std::int64_t destinationType) {
    // SMB mounts show either magic depending on the dialect; both are one client.
    const auto family = [](std::int64_t type) { return type == kSmb2 ? kCifs : type; };
    // An SMB2 source and a CIFS destination pass as one family; NFS to SMB fails here, though each
    // type is on the list below.
    if (family(sourceType) != family(destinationType)) return false;
    const std::int64_t type = family(sourceType);
    // Equal types are not enough: two local file systems of one type also get this far and are
    // turned down.
    return type == kNfs || type == kCifs || type == kCeph || type == kFuse;
}

bool IsCloneRefusal(int error) {
    // ENOTTY is what an ioctl answers where the request is not supported at all.
    return error == EOPNOTSUPP || error == EXDEV || error == EINVAL || error == ENOTTY ||
           error == ENOSYS;
}

bool IsKernelCopyRefusal(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
           error == EBADF || error == EPERM || error == ETXTBSY || error == EOVERFLOW ||
           error == EISDIR;
}

bool CopyMethods::MayClone(const DevicePair& pair) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = pairs_.find(pair);
    // A pair without an entry has refused nothing yet, so it may be tried; find leaves the map as
    // it was.
    return found == pairs_.end() || !found->second.cloneRefused;
}

bool CopyMethods::MayCreateUnnamed(FileSystem& fs, std::uint64_t destinationDevice) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Asked under the lock, so workers arriving together cause one question; 0 and 1 are both
    // final.
    if (canLinkUnnamed_ < 0) canLinkUnnamed_ = fs.CanLinkUnnamed() ? 1 : 0;
    return canLinkUnnamed_ == 1 && unnamedRefused_.count(destinationDevice) == 0;
}

void CopyMethods::UnnamedRefused(std::uint64_t destinationDevice) {
    const std::lock_guard<std::mutex> lock(mutex_);
    unnamedRefused_.insert(destinationDevice);
}

bool LinkMetadataMayReachTarget(std::int64_t type) {
    return type == kFuse;
}

bool CopyMethods::LinkMetadataMayReachTargetOn(FileSystem& fs, std::uint64_t device, int folderFd) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto known = linkMetadataReachesTarget_.find(device);
    if (known != linkMetadataReachesTarget_.end()) return known->second;
    std::int64_t type = 0;
    // A type that cannot be read counts as reaching the target, the cautious answer, and is stored
    // like any other: the device is not asked again.
    const bool reaches =
        fs.FileSystemType(folderFd, &type) != 0 || LinkMetadataMayReachTarget(type);
    linkMetadataReachesTarget_.emplace(device, reaches);
    return reaches;
}

NoReplaceWay CopyMethods::NoReplaceWayOn(std::uint64_t destinationDevice) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto known = noReplace_.find(destinationDevice);
    return known == noReplace_.end() ? NoReplaceWay::Unknown : known->second;
}

void CopyMethods::NoReplaceLearnt(std::uint64_t destinationDevice, NoReplaceWay way) {
    // Unknown carries no knowledge and must not wipe out a way already learnt.
    if (way == NoReplaceWay::Unknown) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    noReplace_[destinationDevice] = way;
}

void CopyMethods::CloneFailed(const DevicePair& pair, int error) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // An error such as EIO adds no entry. A refusal may create one, with blockKnown still false,
    // so the block method is decided separately later.
    if (IsCloneRefusal(error)) pairs_[pair].cloneRefused = true;
}

BlockMethod CopyMethods::BlockMethodFor(FileSystem& fs, const DevicePair& pair, int sourceFd,
                                        int destinationFd) {
    const std::lock_guard<std::mutex> lock(mutex_);
    PairState& state = pairs_[pair];
    // One device needs no look at its type, even for a local file system that KernelCopyOffloads
    // would turn down.
    if (!state.blockKnown && pair.first == pair.second) {
        state.block = BlockMethod::KernelCopy;
        state.blockKnown = true;
    }
    if (!state.blockKnown) {
        std::int64_t sourceType = 0, destinationType = 0;
        // If the source's type cannot be read, the destination is not asked. Either failure gives
        // ReadWrite, which is then kept for the pair.
        const bool known = fs.FileSystemType(sourceFd, &sourceType) == 0 &&
                           fs.FileSystemType(destinationFd, &destinationType) == 0;
        state.block = known && KernelCopyOffloads(sourceType, destinationType)
                          ? BlockMethod::KernelCopy
                          : BlockMethod::ReadWrite;
        state.blockKnown = true;
    }
    return state.block;
}

void CopyMethods::KernelCopyFailed(const DevicePair& pair) {
    const std::lock_guard<std::mutex> lock(mutex_);
    PairState& state = pairs_[pair];
    // Without this mark, BlockMethodFor would decide afresh and hand a pair within one device
    // KernelCopy again after its refusal.
    state.blockKnown = true;
    state.block = BlockMethod::ReadWrite;
}

}  // namespace sorvalen
