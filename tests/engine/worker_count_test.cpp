// How many jobs a run has in flight when the user did not say: what the devices of the list take
// together, one at a time on a disk that spins or on a removable one, several on others, a job
// taking a place on both of its devices.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/jobs.h"
#include "engine/run_state.h"
#include "support/engine_fixture.h"

namespace sorvalen::test {
namespace {

// The device each folder of a case lies on, by its first name below the temporary folder.
const std::map<std::string, std::pair<std::uint64_t, DeviceInfo>> kDevices = {
    {"ssd", {makedev(259, 1), {"259:0", true, false, false, false, false}}},
    {"vm", {makedev(254, 0), {"254:0", true, false, false, false, true}}},
    {"hdd", {makedev(8, 1), {"8:0", true, false, true, false, false}}},
    {"stick", {makedev(8, 17), {"8:16", true, false, true, true, false}}},
    {"usbflash", {makedev(8, 33), {"8:32", true, false, false, true, false}}},
    {"stick2", {makedev(8, 49), {"8:48", true, false, false, true, false}}},
    {"lost", {makedev(0, 99), {"", false, false, false, false, false}}},
    {"tmpfs", {makedev(0, 55), {"", true, true, false, false, false}}},
    {"tmpfs2", {makedev(0, 56), {"", true, true, false, false, false}}},
    // A FUSE server's file system: no block device either, but not in memory.
    {"fuse", {makedev(0, 57), {"", true, true, false, false, false}}},
};

struct WorkerCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> jobs;  // source and destination folders
    int askedJobs;                                          // 0: the program's choice
    bool several;                                           // else one at a time
    bool verify = false;  // copies read back: they wait on their device
    int pinnedCores = 0;  // the process may use only this many cores (taskset); 0: all
    int exactly = 0;      // the number expected, where it does not depend on the machine
    int atMost = 0;       // the most expected; 0: no bound but the rows
    int coresUpTo = 0;    // the number expected is the usable cores up to this many (and rows)
};

class WorkerCountTest : public EngineFixture, public ::testing::WithParamInterface<WorkerCase> {
  protected:
    int Choose() {
        const WorkerCase& c = GetParam();
        fs.onStat = [this](const std::string& path, FileStat* out) -> long {
            const std::string below = path.substr(temp.Path().size());
            const auto known = kDevices.find(below.substr(0, below.find('/')));
            if (known == kDevices.end()) return FaultFileSystem::kPass;
            out->isDirectory = true;
            out->device = known->second.first;
            return 0;
        };
        // Folders named "btrfs..." lie on btrfs, "tmpfs..." on tmpfs, "fuse..." on a FUSE
        // server's file system, the others on ext4.
        fs.onFileSystemType = [this](int fd, std::int64_t* type) -> long {
            const std::string folder = fs.FolderPath(fd);
            const std::string below =
                folder.size() > temp.Path().size() ? folder.substr(temp.Path().size()) : "";
            *type = below.rfind("btrfs", 0) == 0   ? 0x9123683E
                    : below.rfind("tmpfs", 0) == 0 ? 0x01021994
                    : below.rfind("fuse", 0) == 0  ? 0x65735546
                                                   : 0xEF53;
            return 0;
        };
        fs.onDescribeDevice = [](std::uint64_t device, const std::string&, DeviceInfo* out) {
            for (const auto& [name, known] : kDevices) {
                if (known.first == device) *out = known.second;
            }
            return true;
        };
        for (std::size_t i = 0; i < c.jobs.size(); ++i) {
            AddJob("f" + std::to_string(i), Folder(c.jobs[i].first + "/a"),
                   Folder(c.jobs[i].second + "/b"));
        }
        options.jobs = c.askedJobs;
        options.verify = c.verify;
        RunState run(RunContext{list, choreography, choreography, options, clock, fs, drives,
                                regional, stop});
        cpu_set_t all;
        ::sched_getaffinity(0, sizeof all, &all);
        if (c.pinnedCores > 0) {
            cpu_set_t pinned;
            CPU_ZERO(&pinned);
            for (int cpu = 0, left = c.pinnedCores; cpu < CPU_SETSIZE && left > 0; ++cpu) {
                if (CPU_ISSET(cpu, &all)) {
                    CPU_SET(cpu, &pinned);
                    --left;
                }
            }
            ::sched_setaffinity(0, sizeof pinned, &pinned);
        }
        cpu_set_t usable;
        ::sched_getaffinity(0, sizeof usable, &usable);
        usableCores = CPU_COUNT(&usable);
        const int chosen = ChooseWorkers(run);
        ::sched_setaffinity(0, sizeof all, &all);
        return chosen;
    }
    int usableCores = 0;  // during Choose
};

TEST_P(WorkerCountTest, ChoosesByTheDevicesOfTheFolders) {
    const WorkerCase& c = GetParam();
    const int workers = Choose();
    if (!c.several) {
        EXPECT_EQ(workers, 1);
        return;
    }
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    const int rows = static_cast<int>(c.jobs.size());
    if (c.atMost > 0) {
        EXPECT_LE(workers, c.atMost);
    }
    if (c.coresUpTo > 0) {
        EXPECT_EQ(workers, std::min({c.coresUpTo, usableCores, rows}));
    } else if (c.exactly > 0) {
        EXPECT_EQ(workers, c.exactly);
    } else if (c.askedJobs > 0) {
        EXPECT_EQ(workers, std::min(c.askedJobs, rows));
    } else if (cores > 1) {
        EXPECT_GT(workers, 1);
        EXPECT_LE(workers, rows);
    }
}

const WorkerCase kWorkerCases[] = {
    {"SsdToSsd", {{"ssd", "ssd"}, {"ssd", "ssd"}, {"ssd", "ssd"}}, 0, true},
    // A virtual machine's disk, whatever its flags said, was described as not spinning.
    {"VirtualDiskToSsd", {{"vm", "ssd"}, {"vm", "ssd"}, {"vm", "ssd"}}, 0, true},
    {"DeviceNotFound", {{"lost", "ssd"}, {"lost", "ssd"}}, 0, true},
    // The job on the spinning disk goes one at a time, the others beside it.
    {"OntoASpinningDiskAndBeside", {{"ssd", "ssd"}, {"ssd", "hdd"}}, 0, true, false, 0, 0, 2},
    {"FromASpinningDiskAndBeside", {{"hdd", "ssd"}, {"ssd", "ssd"}}, 0, true, false, 0, 0, 2},
    {"AllOntoASpinningDisk", {{"ssd", "hdd"}, {"ssd", "hdd"}, {"ssd", "hdd"}}, 0, false},
    {"AllFromASpinningDisk", {{"hdd", "ssd"}, {"hdd", "ssd"}, {"hdd", "ssd"}}, 0, false},
    {"OntoAUsbStick", {{"ssd", "stick"}, {"ssd", "stick"}}, 0, false},
    {"FromASpinningDiskOntoAStick", {{"hdd", "stick"}, {"hdd", "stick"}}, 0, false},
    // One job on each stick at once.
    {"OntoTwoSticks",
     {{"ssd", "stick"}, {"ssd", "stick2"}, {"ssd", "stick"}, {"ssd", "stick2"}},
     0,
     true,
     false,
     0,
     0,
     2},
    {"OntoRemovableFlash", {{"vm", "usbflash"}, {"vm", "usbflash"}}, 0, false},
    {"TheUsersNumberOnASpinningDisk", {{"hdd", "hdd"}, {"hdd", "hdd"}, {"hdd", "hdd"}}, 3, true},
    // The cores the process may run on count, not the machine's.
    {"OneUsableCore", {{"ssd", "ssd"}, {"ssd", "ssd"}, {"ssd", "ssd"}}, 0, true, false, 1, 1},
    {"OntoBtrfsTwoAtMost",
     {{"ssd", "btrfs"}, {"ssd", "btrfs"}, {"ssd", "btrfs"}, {"ssd", "btrfs"}},
     0,
     true,
     false,
     0,
     0,
     2},
    // Within memory more of the cores; from memory onto a disk, or within a FUSE server's file
    // system, as on a disk.
    {"WithinMemory", std::vector<std::pair<std::string, std::string>>(10, {"tmpfs", "tmpfs2"}), 0,
     true, false, 0, 0, 0, 6},
    {"WithinMemoryOnTwoCores",
     std::vector<std::pair<std::string, std::string>>(10, {"tmpfs", "tmpfs"}), 0, true, false, 2, 0,
     0, 6},
    {"FromMemoryOntoSsd", std::vector<std::pair<std::string, std::string>>(10, {"tmpfs", "ssd"}), 0,
     true, false, 0, 0, 0, 4},
    {"WithinFuse", std::vector<std::pair<std::string, std::string>>(10, {"fuse", "fuse"}), 0, true,
     false, 0, 0, 0, 4},
    {"VerifiedWaitOnTheirDevice",
     std::vector<std::pair<std::string, std::string>>(20, {"ssd", "ssd"}), 0, true, true, 1, 16},
};

INSTANTIATE_TEST_SUITE_P(Lists, WorkerCountTest, ::testing::ValuesIn(kWorkerCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorvalen::test
