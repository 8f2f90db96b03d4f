/*
 * Indexes finished copies by source device, source inode and destination device, so one source can
 * have a separate first copy on each destination device.
 */
#include "platform/hard_links.h"

namespace sorvalen {

void HardLinkMap::Remember(const FileStat& source, const std::string& destination,
                           std::uint64_t destinationDevice, std::uint64_t destinationInode) {
    // A folder can have many links too, but never gets hard-linked.
    if (source.links < 2 || source.isDirectory) return;
    // try_emplace leaves an existing entry untouched, even one Find now rejects, so a newer copy
    // is recorded only after Forget.
    copies_.try_emplace({source.device, source.inode, destinationDevice},
                        Copy{destination, source.size, source.times.modify, destinationInode});
}

const HardLinkMap::Copy* HardLinkMap::Find(const FileStat& source,
                                           std::uint64_t destinationDevice) const {
    const auto found = copies_.find({source.device, source.inode, destinationDevice});
    if (found == copies_.end()) return nullptr;
    const Copy& copy = found->second;
    // A mismatch hides the entry without erasing it; times equal in seconds but differing in
    // nanoseconds already count as a mismatch.
    if (copy.size != source.size || copy.modify.tv_sec != source.times.modify.tv_sec ||
        copy.modify.tv_nsec != source.times.modify.tv_nsec) {
        return nullptr;
    }
    return &copy;
}

const std::string* HardLinkMap::LinkTarget(const FileStat& source,
                                           std::uint64_t destinationDevice) const {
    const Copy* copy = Find(source, destinationDevice);
    // The pointer leads into the map entry: later insertions leave it valid, Forget on that key
    // does not.
    return copy == nullptr ? nullptr : &copy->path;
}

void HardLinkMap::Forget(const FileStat& source, std::uint64_t destinationDevice) {
    copies_.erase({source.device, source.inode, destinationDevice});
}

}  // namespace sorvalen
