#include "engine/device_groups.h"

#include <algorithm>

#include "platform/filesystem.h"
#include "platform/mounts.h"
#include "toolkit/strings.h"

namespace sorvalen {

namespace {

// A network file system spends each call waiting for a round trip, not on a core: more jobs
// than cores keep the line busy.
constexpr int kNetworkJobs = 16;
// btrfs takes more than two writers badly: the linux tree within a btrfs image took 3.09 s
// with two jobs, 4.05 s with four and 4.34 s with one.
constexpr int kBtrfsJobs = 2;
constexpr std::int64_t kBtrfsType = 0x9123683E;  // BTRFS_SUPER_MAGIC
constexpr std::int64_t kTmpfsType = 0x01021994;  // TMPFS_MAGIC
constexpr std::int64_t kRamfsType = 0x858458F6;  // RAMFS_MAGIC

// The type of the file system folder lies on; 0 where it cannot be told.
std::int64_t FileSystemTypeOf(FileSystem& fs, const std::string& folder) {
    const int fd = fs.OpenFolder(folder);
    if (fd < 0) return 0;
    std::int64_t type = 0;
    if (fs.FileSystemType(fd, &type) != 0) type = 0;
    fs.Close(fd);
    return type;
}

}  // namespace

int JobsForDevice(const DeviceInfo& device, bool network, bool inMemory,
                  const DeviceLimits& limits) {
    if (limits.asked > 0) return limits.asked;
    if (network) return kNetworkJobs;
    // A virtual machine's disk and a loop image count as what is behind them, not as the
    // spinning disk their flags claim (platform/block_devices.h); a device that cannot be found
    // does not hold the run back.
    if (device.rotational || device.removable) return 1;
    const int several = std::max(1, limits.several);
    return inMemory ? std::max(several, limits.inMemory) : several;
}

int DeviceGroups::GroupOf(std::uint64_t device, const std::string& folder, bool destination) {
    auto known = byDevice_.find(device);
    if (known == byDevice_.end()) {
        const DeviceInfo info = fs_.DescribeDevice(device, folder);
        const bool network = LeftText(folder, 2) == "//" || drives_.IsNetworkFolder(folder);
        const std::string key =
            info.key.empty() || network ? "dev:" + std::to_string(device) : info.key;
        auto [group, added] = byKey_.try_emplace(key, static_cast<int>(jobs_.size()));
        // Only a file system without a block device may be in memory.
        const std::int64_t type = info.noBlockDevice && !network && limits_.asked == 0
                                      ? FileSystemTypeOf(fs_, folder)
                                      : 0;
        const int jobs =
            JobsForDevice(info, network, type == kTmpfsType || type == kRamfsType, limits_);
        if (added) {
            jobs_.push_back(jobs);
        } else {
            // Two file systems on one disk: the stricter of their answers.
            int& shared = jobs_[static_cast<std::size_t>(group->second)];
            shared = std::min(shared, jobs);
        }
        known = byDevice_.emplace(device, group->second).first;
    }
    const int group = known->second;
    if (destination && limits_.asked == 0 && btrfsLooked_.insert(device).second &&
        FileSystemTypeOf(fs_, folder) == kBtrfsType) {
        int& jobs = jobs_[static_cast<std::size_t>(group)];
        jobs = std::min(jobs, kBtrfsJobs);
    }
    return group;
}

int DeviceGroups::MostAtOnce(const std::vector<std::pair<int, int>>& pairs) const {
    std::vector<int> room = jobs_;
    int most = 0;
    for (const auto& [source, destination] : pairs) {
        int& a = room[static_cast<std::size_t>(source)];
        int& b = room[static_cast<std::size_t>(destination)];
        const int take = source == destination ? a : std::min(a, b);
        if (take <= 0) continue;
        a -= take;
        if (source != destination) b -= take;
        most += take;
    }
    return most;
}

}  // namespace sorvalen
