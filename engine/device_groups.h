// The devices a run's jobs read and write, and how many jobs each takes at once: a disk that
// spins and a removable one (a USB stick, an SD card) one at a time, since jobs side by side
// send a head to and fro between their files or choke a cheap flash controller; an SSD, NVMe,
// tmpfs or a virtual machine's disk several; a network mount many, since its calls wait on
// round trips. A job counts on the device of its source and on that of its destination, so jobs
// on different devices go at the same time and jobs onto one device go at its own pace.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/block_devices.h"

namespace sorvalen {

class DriveResolver;
class FileSystem;

// What decides how many jobs a device takes, apart from the device.
struct DeviceLimits {
    // --jobs: every device takes this many (the user's number holds for the whole run); 0 lets
    // each device take what suits it.
    int asked = 0;
    // The number a device that does not spin takes: about the cores the process may use, more
    // for verified copies or in a network run, whose jobs wait rather than compute.
    int several = 1;
    // The number a file system in memory (tmpfs, ramfs) takes: its jobs wait for no device, so
    // more of the cores keep it busy than a disk's page cache and writeback do.
    int inMemory = 1;
};

// How many jobs at once a device takes. network: the folder lies on a network mount;
// inMemory: its file system keeps the files in memory (tmpfs, ramfs).
int JobsForDevice(const DeviceInfo& device, bool network, bool inMemory,
                  const DeviceLimits& limits);

// The groups of one run, found as its folders come; used on the run's thread alone.
class DeviceGroups {
  public:
    DeviceGroups(FileSystem& fs, DriveResolver& drives, const DeviceLimits& limits)
        : fs_(fs), drives_(drives), limits_(limits) {}

    // The group of the file system whose st_dev is device (folder: a path on it), looked at once
    // per st_dev; a destination folder's file system is also looked at for btrfs. File systems
    // with one key share their disks, and so their group; one without a block device (tmpfs, a
    // network mount) or whose disks cannot be found is a group of its own.
    int GroupOf(std::uint64_t device, const std::string& folder, bool destination);
    // How many jobs at once the group takes.
    int Jobs(int group) const { return jobs_[static_cast<std::size_t>(group)]; }

    // The most jobs that can go at once for jobs between these pairs of groups (source,
    // destination), each taking a place on both of its groups: the pairs are served in order, each
    // as far as both its groups still have room. 0 for no pairs.
    int MostAtOnce(const std::vector<std::pair<int, int>>& pairs) const;

  private:
    FileSystem& fs_;
    DriveResolver& drives_;
    const DeviceLimits limits_;
    std::unordered_map<std::uint64_t, int> byDevice_;  // st_dev -> group
    std::unordered_map<std::string, int> byKey_;       // disks' key -> group
    std::unordered_set<std::uint64_t> btrfsLooked_;    // st_dev seen as a destination
    std::vector<int> jobs_;                            // per group
};

}  // namespace sorvalen
