// Sources of one run that are the same file (hard links of each other) become hard links of
// one copy on the destination, as cp -a and rsync -H make them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include "platform/filesystem.h"

namespace sorvalen {

class HardLinkMap {
  public:
    // Remembers that source (a file with more than one link; others are ignored) was copied to
    // destination on destinationDevice; an earlier copy of it on that device is kept instead.
    // destinationInode, when known, lets a later link make sure the copy is still the one made.
    void Remember(const FileStat& source, const std::string& destination,
                  std::uint64_t destinationDevice, std::uint64_t destinationInode = 0);

    // The destination of an earlier copy of source on destinationDevice, to link to instead of
    // copying; nullptr when there is none (another device, never copied). Its link count may
    // have dropped since (a move deleted the first name); size and modification time must still
    // match, so that a reused inode number never links to another file's copy.
    const std::string* LinkTarget(const FileStat& source, std::uint64_t destinationDevice) const;

    // Drops what is known about source on destinationDevice (its copy was replaced or removed).
    void Forget(const FileStat& source, std::uint64_t destinationDevice);

    // How many copies are remembered.
    std::size_t Size() const { return copies_.size(); }

    struct Copy {
        std::string path;   // the first copy
        std::int64_t size;  // the source's size and modification time then
        timespec modify;
        std::uint64_t inode;  // the first copy's inode, 0 when not known
    };
    // The earlier copy of source on destinationDevice, as LinkTarget finds it; nullptr when none.
    const Copy* Find(const FileStat& source, std::uint64_t destinationDevice) const;

  private:
    // (source st_dev, source st_ino, destination st_dev) -> the first copy.
    std::map<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>, Copy> copies_;
};

}  // namespace sorvalen
