// A real file system that shares extents (xfs, btrfs), made in an image file and mounted through
// a loop device, for the tests of whole-file clones. Needs root and the type's mkfs; a test that
// cannot have one skips with the reason.
#pragma once

#include <string>

#include "support/temp_dir.h"

namespace sorvalen::test {

class LoopMount {
  public:
    // Makes and mounts a file system of type ("xfs", "btrfs") in a fresh image.
    explicit LoopMount(const std::string& type);
    // Unmounts it (lazily, should a descriptor still be open) and removes the image.
    ~LoopMount();
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;

    // Why there is no mount ("" when there is one).
    const std::string& Unavailable() const { return unavailable_; }
    // The mount point, ending with "/".
    std::string Path() const { return work_ / "mnt/"; }
    // The image file that holds the file system.
    std::string Image() const { return work_ / "image"; }

  private:
    TempDir work_;             // holds the image and the mount point
    bool mounted_ = false;     // the mount point carries the file system
    std::string unavailable_;  // why it could not be made
};

}  // namespace sorvalen::test
