// Each device at its own pace: jobs on two devices go at the same time, a device that takes one
// job at a time never has two, and what the window shows stays in list order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/engine_fixture.h"

namespace sorvalen::test {
namespace {

using ::testing::ElementsAreArray;

// The devices of a case, by the first folder below the run's root: two USB sticks and an SSD.
const std::map<std::string, std::pair<std::uint64_t, DeviceInfo>> kDevices = {
    {"stickA", {makedev(8, 17), {"8:16", true, false, false, true, false}}},
    {"stickB", {makedev(8, 33), {"8:32", true, false, false, true, false}}},
    {"ssd", {makedev(259, 1), {"259:0", true, false, false, false, false}}},
};

// Which device's copy is under way, from its creation to its rename into place.
struct Activity {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, int> active;
    std::map<std::string, int> most;  // the most copies under way at once, per device
    bool overlapped = false;          // a copy began while another device's was under way
    std::map<std::string, bool> met;  // the devices whose first copy has waited
};

struct PaceCase {
    const char* name;
    // The jobs in list order, by device: "A" stickA, "B" stickB, "S" the SSD. Each job copies
    // within its device.
    const char* jobs;
};

class DeviceQueuesTest : public EngineFixture, public ::testing::WithParamInterface<PaceCase> {
  protected:
    std::string DeviceOf(const std::string& path) const {
        if (path.rfind(root_, 0) != 0) return "";
        const std::string below = path.substr(root_.size());
        return below.substr(0, below.find('/'));
    }

    void FakeDevices() {
        // The folders of each device have its st_dev; the files keep their own.
        fs.onStat = [this](const std::string& path, FileStat* out) -> long {
            const auto device = kDevices.find(DeviceOf(path));
            if (device == kDevices.end()) return FaultFileSystem::kPass;
            const int looked = fs.PosixFileSystem::Stat(path, out);
            if (looked == 0 && out->isDirectory) out->device = device->second.first;
            return looked;
        };
        fs.onDescribeDevice = [](std::uint64_t device, const std::string&, DeviceInfo* out) {
            for (const auto& [name, known] : kDevices) {
                if (known.first != device) continue;
                *out = known.second;
                return true;
            }
            return false;
        };
    }

    // The first copy on each device waits until another device's copy is under way: whichever
    // device comes first, however late the other's worker gets its turn, they meet. A run that
    // kept the devices' jobs one after another never gets there.
    void Watch() {
        fs.beforeCreate = [this](const std::string& path) {
            const std::string device = DeviceOf(path);
            std::unique_lock<std::mutex> lock(activity_.mutex);
            int& active = ++activity_.active[device];
            activity_.most[device] = std::max(activity_.most[device], active);
            for (const auto& [other, count] : activity_.active) {
                if (other != device && count > 0) activity_.overlapped = true;
            }
            activity_.changed.notify_all();
            if (activity_.met[device] || activity_.overlapped) return;
            activity_.met[device] = true;
            // Only a run that never overlaps waits this long; it then fails below.
            activity_.changed.wait_for(lock, std::chrono::seconds(20),
                                       [&] { return activity_.overlapped; });
        };
        fs.onRename = [this](const std::string&, const std::string& to) -> long {
            const std::lock_guard<std::mutex> lock(activity_.mutex);
            --activity_.active[DeviceOf(to)];
            return FaultFileSystem::kPass;
        };
    }

    // Runs the case's list under root name with jobs at once (0: the program's choice) and
    // returns the status and skip lines shown, without the root.
    std::vector<std::string> RunList(const std::string& name, int jobs) {
        list.Clear();
        view = RecordingView{};
        root_ = Folder(name);
        FakeDevices();
        const std::string pattern = GetParam().jobs;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            const std::string device = pattern[i] == 'A'   ? "stickA"
                                       : pattern[i] == 'B' ? "stickB"
                                                           : "ssd";
            const std::string file = "f" + std::to_string(10 + i);
            WriteFile(Folder(name + "/" + device + "/src") + file,
                      PatternContent(20000 + 1000 * i, static_cast<unsigned>(i)));
            AddJob(file, root_ + device + "/src/", Folder(name + "/" + device + "/dst"));
        }
        options.jobs = jobs;
        EXPECT_EQ(Run(), RunOutcome::Completed);
        std::vector<std::string> shown;
        for (std::string event : view.events) {
            if (event.rfind("status:", 0) != 0 && event.rfind("log:", 0) != 0) continue;
            for (std::size_t at; (at = event.find(root_)) != std::string::npos;) {
                event.erase(at, root_.size());
            }
            shown.push_back(event);
        }
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            const std::string device = pattern[i] == 'A'   ? "stickA"
                                       : pattern[i] == 'B' ? "stickB"
                                                           : "ssd";
            const std::string file = "f" + std::to_string(10 + i);
            EXPECT_EQ(ReadFile(root_ + device + "/dst/" + file),
                      PatternContent(20000 + 1000 * i, static_cast<unsigned>(i)))
                << file;
        }
        return shown;
    }

    std::string root_;
    Activity activity_;
};

TEST_P(DeviceQueuesTest, DevicesGoSideBySideEachAtItsPace) {
    const std::vector<std::string> oneByOne = RunList("one", 1);
    fs.beforeCreate = nullptr;
    Watch();
    const std::vector<std::string> paced = RunList("paced", 0);

    EXPECT_TRUE(activity_.overlapped);
    // A stick takes one job at a time, whatever else goes meanwhile.
    EXPECT_EQ(activity_.most["stickA"], 1);
    EXPECT_LE(activity_.most["stickB"], 1);
    EXPECT_THAT(paced, ElementsAreArray(oneByOne));
}

const PaceCase kPaceCases[] = {
    {"TwoSticksInterleaved", "AABABBAB"},
    {"AStickBesideAnSsd", "ASSASSSAS"},
    {"ALaterStickGoesMeanwhile", "BBBAAB"},
};

INSTANTIATE_TEST_SUITE_P(Lists, DeviceQueuesTest, ::testing::ValuesIn(kPaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorvalen::test
