/*
 * Checks that DescribeBlockDevice traces a device number to the disks behind it. Most cases run on
 * a made-up machine: a sysfs tree and mount table are written under a temporary folder, a Stat
 * hook tells where loop images lie, and the fixture rebuilds all this for each row of a case
 * table. Another test lowers the depth bound until a chain of loop devices no longer resolves. The
 * last two use the real system, comparing a loop device, or btrfs on one, with the device holding
 * the image; they skip where that cannot be set up.
 */
#include "platform/block_devices.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "support/fakes.h"
#include "support/loop_mount.h"
#include "support/temp_dir.h"

namespace sorvalen {
namespace {

using test::DeviceOf;
using test::FaultFileSystem;
using test::MakeDirs;
using test::TempDir;
using test::WriteFile;

namespace stdfs = std::filesystem;

// A machine's sysfs and mount table in a temporary folder, built as the kernel lays them out:
// each block device's folder lies under the bus it hangs on, /sys/dev/block/MAJ:MIN and
// /sys/class/block/NAME link to it, a partition's folder lies in its disk's. Loop images are
// files whose st_dev the file system's Stat hook tells.
class FakeMachine {
  public:
    FakeMachine() {
        MakeDirs(Sys("dev/block"));
        MakeDirs(Sys("class/block"));
        MakeDirs(Sys("block"));
        // The hook knows only the images given to Loop and answers -ENOENT for any other path. It
        // captures this, so a FakeMachine must stay where it was built: a copy's hook would still
        // read the first object's images_.
        fs.onStat = [this](const std::string& path, FileStat* out) -> long {
            const auto image = images_.find(path);
            if (image == images_.end()) return -ENOENT;
            out->device = image->second;
            out->isRegular = true;
            return 0;
        };
    }

    // A disk at bus (below devices/, "" for a device without hardware), its folder.
    std::string Disk(const std::string& bus, const std::string& name, const std::string& number,
                     const std::string& rotational, const std::string& driver = "",
                     const std::string& removable = "0") {
        // The path itself carries information: "vbd-51712" and "xvda" give
        // devices/vbd-51712/block/xvda, while an empty bus gives devices/virtual/block/zram0,
        // which marks a device without hardware.
        const std::string dir =
            Sys((bus.empty() ? "devices/virtual" : "devices/" + bus) + "/block/" + name);
        Attributes(dir, number, name);
        // Only whole disks get a link under block; Partition adds none.
        stdfs::create_directory_symlink(dir, Sys("block/" + name));
        MakeDirs(dir + "/queue");
        MakeDirs(dir + "/slaves");
        WriteFile(dir + "/queue/rotational", rotational + "\n");
        WriteFile(dir + "/removable", removable + "\n");
        // The driver's name is the last part of the link's target, so one made-up bus named "any"
        // serves all drivers. This branch also creates the device folder, into which SetUp later
        // writes the vpd_pgb1 pages; a disk without a driver has no such folder.
        if (!driver.empty()) {
            MakeDirs(Sys("bus/any/drivers/" + driver));
            MakeDirs(dir + "/device");
            stdfs::create_directory_symlink(Sys("bus/any/drivers/" + driver),
                                            dir + "/device/driver");
        }
        return dir;
    }
    std::string Partition(const std::string& disk, const std::string& name,
                          const std::string& number) {
        // A partition gets no queue or removable file, so these facts can only come from the
        // disk's folder one level up. For sda2, 8:2 has to lead to sda and the key 8:0.
        const std::string dir = disk + "/" + name;
        Attributes(dir, number, name);
        WriteFile(dir + "/partition", "1\n");
        return dir;
    }
    // A loop device over an image whose file system has st_dev imageDevice.
    void Loop(const std::string& name, const std::string& number, const std::string& image,
              std::uint64_t imageDevice) {
        // The loop device claims to spin, yet LoopOnAnSsd expects rotational to be false: the
        // answer has to come from the disk under the image, not from this flag.
        const std::string dir = Disk("", name, number, "1");
        MakeDirs(dir + "/loop");
        WriteFile(dir + "/loop/backing_file", image + "\n");
        // An imageDevice of 0 leaves the image out of the map, so Stat fails for it as for a
        // deleted file.
        if (imageDevice != 0) images_[image] = imageDevice;
    }
    // A device-mapper or md device made of the devices in the folders slaves.
    std::string Mapped(const std::string& name, const std::string& number,
                       const std::vector<std::string>& slaves, const std::string& dmName = "") {
        // This flag is a decoy too: MapperOverMdOverSsds expects false although both layers say
        // "1".
        const std::string dir = Disk("", name, number, "1");
        for (const std::string& slave : slaves) {
            // Each link takes the last part of the slave's folder, so a partition such as sda2
            // appears under its own name and not its disk's.
            stdfs::create_directory_symlink(
                slave, dir + "/slaves/" + stdfs::path(slave).filename().string());
        }
        // The name is written only here and gets no entry in class/block, so a mount source such
        // as /dev/mapper/cryptroot can be matched only through dm/name.
        if (!dmName.empty()) {
            MakeDirs(dir + "/dm");
            WriteFile(dir + "/dm/name", dmName + "\n");
        }
        return dir;
    }
    // The mount table names a single source for a btrfs file system, even one over several
    // devices; these links are where the other members can be found.
    void Btrfs(const std::string& uuid, const std::vector<std::string>& devices) {
        MakeDirs(Sys("fs/btrfs/" + uuid + "/devices"));
        for (const std::string& device : devices) {
            stdfs::create_directory_symlink(device, Sys("fs/btrfs/" + uuid + "/devices/" +
                                                        stdfs::path(device).filename().string()));
        }
    }

    std::string Sys(const std::string& relative) const { return temp_ / ("sys/" + relative); }
    // Returned by value, so a test can change its own copy, as the depth test does with maxDepth.
    // The mountinfo file does not exist until Mounts has been called.
    DeviceSources Sources() const { return {Sys(""), temp_ / "mountinfo", 8}; }
    void Mounts(const std::string& text) { WriteFile(temp_ / "mountinfo", text); }

    FaultFileSystem fs;

  private:
    TempDir temp_;
    // Keyed by the image path exactly as passed to Loop, without the newline that backing_file
    // gets.
    std::map<std::string, std::uint64_t> images_;

    // The folder must exist before its files are written. Numbers and names must be unique within
    // a machine, because create_directory_symlink throws when the link is already there.
    void Attributes(const std::string& dir, const std::string& number, const std::string& name) {
        MakeDirs(dir);
        WriteFile(dir + "/dev", number + "\n");
        stdfs::create_directory_symlink(dir, Sys("dev/block/" + number));
        stdfs::create_directory_symlink(dir, Sys("class/block/" + name));
    }
};

// A SCSI disk's characteristics page giving rpm as its medium rotation rate.
std::string CharacteristicsPage(unsigned rpm) {
    // The rate is stored high byte first in bytes 4 and 5: 7200 is 0x1c20, so they become 0x1c and
    // 0x20. A rate of 0 leaves both zero.
    std::string page(64, '\0');
    page[1] = '\xb1';
    page[4] = static_cast<char>(rpm >> 8);
    page[5] = static_cast<char>(rpm & 0xff);
    return page;
}

// The key joins the disks' numbers with "+" in text order, not numeric order or the order of the
// slaves: sda2 and nvme0n1p2 give "259:0+8:0". It is empty both for an unknown device and for one
// known to have no block device; known and noBlockDevice tell these apart.
struct Expected {
    const char* key;
    bool known, rotational, removable, isVirtual, noBlockDevice;
};

// An empty folder means the lookup has the device number alone to go by.
struct DeviceCase {
    const char* name;
    std::uint64_t device;
    const char* folder;
    Expected expected;
};

// One machine with every kind of device: a SATA disk that spins, two NVMe disks, a virtio disk
// and a virtio SCSI disk, a Xen disk, a USB stick and a USB disk, zram, and the layers above.
class DescribeBlockDeviceTest : public ::testing::TestWithParam<DeviceCase> {
  protected:
    void SetUp() override {
        FakeMachine& m = machine_;
        const std::string sda = m.Disk("pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0",
                                       "sda", "8:0", "1", "sd");
        const std::string sda1 = m.Partition(sda, "sda1", "8:1");
        const std::string sda2 = m.Partition(sda, "sda2", "8:2");
        const std::string nvme0 = m.Disk("pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0",
                                         "nvme0n1", "259:0", "0", "nvme");
        const std::string nvme0p1 = m.Partition(nvme0, "nvme0n1p1", "259:1");
        const std::string nvme0p2 = m.Partition(nvme0, "nvme0n1p2", "259:2");
        const std::string nvme1 = m.Disk("pci0000:00/0000:00:1c.0/0000:3e:00.0/nvme/nvme1",
                                         "nvme1n1", "259:3", "0", "nvme");
        // The queue file says "1", but the case expects a virtual disk that does not spin: a
        // virtio disk's own claim does not count.
        m.Disk("pci0000:00/0000:00:02.0/virtio1", "vda", "254:0", "1", "virtio_blk");
        // No driver link here, so only the disk's name and its place in the tree can show that it
        // is virtual.
        m.Disk("vbd-51712", "xvda", "202:0", "1");
        const std::string scsi = "pci0000:00/0000:00:03.0/virtio2/host2/target2:0:0/";
        const std::string sdd = m.Disk(scsi + "2:0:0:0", "sdd", "8:48", "1", "sd");
        // sdd and sde both say "1" in their queue file and differ in this page: 7200 rpm makes sdd
        // rotational, while a rate of 0 leaves sde not rotational.
        WriteFile(sdd + "/device/vpd_pgb1", CharacteristicsPage(7200));
        const std::string sde = m.Disk(scsi + "2:0:1:0", "sde", "8:64", "1", "sd");
        WriteFile(sde + "/device/vpd_pgb1", CharacteristicsPage(0));
        const std::string usb = "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/";
        const std::string sdb = m.Disk(usb + "6:0:0:0", "sdb", "8:16", "1", "sd", "1");
        const std::string sdb1 = m.Partition(sdb, "sdb1", "8:17");
        // The removable file says "0", yet the case expects removable to be true, because the disk
        // hangs on a USB bus.
        m.Disk("pci0000:00/0000:00:14.0/usb3/3-2/3-2:1.0/host7/target7:0:0/7:0:0:0", "sdc", "8:32",
               "1", "sd", "0");
        m.Disk("", "zram0", "251:0", "0");

        m.Loop("loop0", "7:0", "/srv/images/ssd.img", makedev(259, 1));
        m.Loop("loop1", "7:1", "/data/images/hdd.img", makedev(8, 1));
        // The longest loop chain in this machine: 7:2 leads to 7:1, its image to partition 8:1,
        // and that to disk 8:0.
        m.Loop("loop2", "7:2", "/mnt/inner/in.img", makedev(7, 1));  // on loop1's file system
        m.Loop("loop3", "7:3", "/srv/images/gone.img (deleted)", 0);
        // The image lies on the loop device's own file system, so the search must end as unknown
        // instead of going round for ever.
        m.Loop("loop4", "7:4", "/mnt/self/self.img", makedev(7, 4));  // leads to itself
        m.Loop("loop5", "7:5", "/srv/images/vm.img", makedev(254, 0));

        // One spinning disk among the slaves is enough to make the whole device rotational.
        m.Mapped("dm-0", "253:0", {sda2, nvme0p2});
        // Mixes a partition with a whole disk: through dm-1, 253:1 leads to 9:0 and on to 259:0
        // and 259:3.
        const std::string md0 = m.Mapped("md0", "9:0", {nvme0p1, nvme1});
        m.Mapped("dm-1", "253:1", {md0});
        m.Mapped("dm-2", "253:2", {nvme0p2}, "cryptroot");
        m.Btrfs("0d4e-pool", {sda1, nvme1});
        m.Btrfs("77aa-usb", {sdb1});

        // The third field is the device number; the type and source follow the dash. No row has
        // 0:45, so that btrfs subvolume is found by its folder under /media/pool. The nfs4 source
        // begins with /dev/ but names no local device, so the type has to be weighed before the
        // source.
        m.Mounts(
            "25 1 0:27 / /dev/shm rw - tmpfs tmpfs rw\n"
            "40 1 0:44 / /media/pool rw - btrfs /dev/sda1 rw,subvol=/\n"
            "41 1 0:50 / /media/crypt rw - btrfs /dev/mapper/cryptroot rw\n"
            "42 1 0:51 / /home/u/remote rw - fuse.sshfs u@host:/ rw\n"
            "43 1 0:52 / /media/stick rw - fuseblk /dev/sdb1 rw\n"
            "44 1 0:53 / /srv/nfs rw - nfs4 /dev/export rw\n"
            "45 1 0:54 / /media/gone rw - ext4 /dev/sdz1 rw\n"
            "46 1 254:0 / / rw - ext4 /dev/vda rw\n");
    }

    FakeMachine machine_;
};

TEST_P(DescribeBlockDeviceTest, FindsTheDevicesBehind) {
    const DeviceCase& c = GetParam();
    const DeviceInfo info =
        DescribeBlockDevice(c.device, c.folder, machine_.fs, machine_.Sources());
    EXPECT_EQ(info.key, c.expected.key);
    EXPECT_EQ(info.known, c.expected.known);
    EXPECT_EQ(info.rotational, c.expected.rotational);
    EXPECT_EQ(info.removable, c.expected.removable);
    EXPECT_EQ(info.isVirtual, c.expected.isVirtual);
    EXPECT_EQ(info.noBlockDevice, c.expected.noBlockDevice);
}

// key, known, rotational, removable, virtual, no block device
const DeviceCase kDeviceCases[] = {
    // Disks and their partitions.
    {"PartitionOfASpinningDisk", makedev(8, 2), "", {"8:0", true, true, false, false, false}},
    {"SpinningDiskItself", makedev(8, 0), "", {"8:0", true, true, false, false, false}},
    {"PartitionOfAnSsd", makedev(259, 2), "", {"259:0", true, false, false, false, false}},
    {"VirtioDiskSaysItSpins", makedev(254, 0), "", {"254:0", true, false, false, true, false}},
    {"XenDiskByItsName", makedev(202, 0), "", {"202:0", true, false, false, true, false}},
    {"VirtioScsiDiskWhoseHostGivesRpm",
     makedev(8, 48),
     "",
     {"8:48", true, true, false, true, false}},
    {"VirtioScsiDiskWithoutARate", makedev(8, 64), "", {"8:64", true, false, false, true, false}},
    {"UsbStick", makedev(8, 17), "", {"8:16", true, true, true, false, false}},
    {"UsbDiskNotMarkedRemovable", makedev(8, 32), "", {"8:32", true, true, true, false, false}},
    {"ZramHasNoHardware", makedev(251, 0), "", {"251:0", true, false, false, true, false}},
    {"NumberSysfsDoesNotKnow", makedev(8, 99), "", {"", false, false, false, false, false}},
    // Loop devices: what holds the image.
    {"LoopOnAnSsd", makedev(7, 0), "", {"259:0", true, false, false, false, false}},
    {"LoopOnASpinningDisk", makedev(7, 1), "", {"8:0", true, true, false, false, false}},
    {"LoopOfALoop", makedev(7, 2), "", {"8:0", true, true, false, false, false}},
    {"LoopOnAVirtioDisk", makedev(7, 5), "", {"254:0", true, false, false, true, false}},
    {"LoopWhoseImageIsGone", makedev(7, 3), "", {"", false, false, false, false, false}},
    {"LoopThatLeadsToItself", makedev(7, 4), "", {"", false, false, false, false, false}},
    // Device-mapper and md: their slaves.
    {"MapperOverAnHddAndAnSsd",
     makedev(253, 0),
     "",
     {"259:0+8:0", true, true, false, false, false}},
    {"MapperOverMdOverSsds",
     makedev(253, 1),
     "",
     {"259:0+259:3", true, false, false, false, false}},
    // Anonymous device numbers: the mount table's source.
    {"Tmpfs", makedev(0, 27), "/dev/shm", {"", true, false, false, false, true}},
    {"Sshfs", makedev(0, 51), "/home/u/remote", {"", true, false, false, false, true}},
    {"NfsWhoseSourceLooksLikeADevice", makedev(0, 53), "", {"", true, false, false, false, true}},
    {"BtrfsOverAnHddAndAnSsd", makedev(0, 44), "", {"259:3+8:0", true, true, false, false, false}},
    {"BtrfsSubvolumeByItsFolder",
     makedev(0, 45),
     "/media/pool/home/u",
     {"259:3+8:0", true, true, false, false, false}},
    {"BtrfsOnAMappedNameWithoutSysfsEntry",
     makedev(0, 50),
     "/media/crypt",
     {"259:0", true, false, false, false, false}},
    {"FuseblkOnAUsbStick", makedev(0, 52), "", {"8:16", true, true, true, false, false}},
    {"SourceSysfsDoesNotKnow", makedev(0, 54), "", {"", false, false, false, false, false}},
    {"AnonymousDeviceNobodyMounted", makedev(0, 77), "", {"", false, false, false, false, false}},
    // A folder on a mount with a device number of its own is another file system.
    {"AnonymousDeviceOnADisksFolder",
     makedev(0, 78),
     "/etc",
     {"", false, false, false, false, false}},
};

// The names become part of the test names, so they must be unique and free of spaces and
// punctuation, or googletest rejects them.
INSTANTIATE_TEST_SUITE_P(Machine, DescribeBlockDeviceTest, ::testing::ValuesIn(kDeviceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Three images lie between 7:2 and the disk: 7:2, 7:1, 7:0, then 8:0. The bound from Sources lets
// the search through; a maxDepth of 2 stops it, and the result must then be wholly unknown, with
// no key left from a partial walk.
TEST(DescribeBlockDeviceLimits, AChainDeeperThanTheBoundIsUnknown) {
    FakeMachine m;
    const std::string sda =
        m.Disk("pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0", "sda", "8:0", "1", "sd");
    m.Loop("loop0", "7:0", "/a/0.img", makedev(8, 0));
    m.Loop("loop1", "7:1", "/a/1.img", makedev(7, 0));
    m.Loop("loop2", "7:2", "/a/2.img", makedev(7, 1));
    DeviceSources sources = m.Sources();
    EXPECT_TRUE(DescribeBlockDevice(makedev(7, 2), "", m.fs, sources).known);
    sources.maxDepth = 2;
    const DeviceInfo cut = DescribeBlockDevice(makedev(7, 2), "", m.fs, sources);
    EXPECT_FALSE(cut.known);
    EXPECT_EQ(cut.key, "");
}

// A loop device bound to an image file by this test (LOOP_CTL_GET_FREE, LOOP_SET_FD), unbound
// again at the end.
class BoundLoop {
  public:
    // Failure is reported through Unavailable, not thrown, so a test must look there before it
    // uses Device.
    explicit BoundLoop(const std::string& image) {
        if (::geteuid() != 0) {
            unavailable_ = "binding a loop device needs root";
            return;
        }
        const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        // The number is only a hint and reserves nothing: another process may bind the device
        // first, in which case LOOP_SET_FD below fails and the test is skipped.
        const int number = control < 0 ? -1 : ::ioctl(control, LOOP_CTL_GET_FREE);
        if (control >= 0) ::close(control);
        const int file = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
        if (number >= 0) {
            fd_ = ::open(("/dev/loop" + std::to_string(number)).c_str(), O_RDWR | O_CLOEXEC);
        }
        if (fd_ < 0 || file < 0 || ::ioctl(fd_, LOOP_SET_FD, file) != 0) {
            unavailable_ = "no free loop device";
            if (fd_ >= 0) ::close(fd_);
            // Keeps the destructor from sending LOOP_CLR_FD to a device that this object did not
            // bind, and from closing the descriptor a second time.
            fd_ = -1;
        } else {
            device_ = makedev(7, static_cast<unsigned>(number));
        }
        // Once bound, the kernel holds its own reference to the image, so this descriptor is not
        // needed on either path.
        if (file >= 0) ::close(file);
    }
    ~BoundLoop() {
        if (fd_ < 0) return;
        ::ioctl(fd_, LOOP_CLR_FD, 0);
        ::close(fd_);
    }
    // A copy would unbind the device and close the same descriptor twice.
    BoundLoop(const BoundLoop&) = delete;
    BoundLoop& operator=(const BoundLoop&) = delete;

    // Empty when the device is bound, otherwise the reason for skipping.
    const std::string& Unavailable() const { return unavailable_; }
    std::uint64_t Device() const { return device_; }

  private:
    int fd_ = -1;
    std::uint64_t device_ = 0;
    std::string unavailable_;
};

void ExpectSameDevice(const DeviceInfo& got, const DeviceInfo& wanted) {
    EXPECT_EQ(got.key, wanted.key);
    EXPECT_EQ(got.known, wanted.known);
    EXPECT_EQ(got.rotational, wanted.rotational);
    EXPECT_EQ(got.removable, wanted.removable);
    EXPECT_EQ(got.isVirtual, wanted.isVirtual);
    EXPECT_EQ(got.noBlockDevice, wanted.noBlockDevice);
}

// On this machine: a loop device over an image file is the device that holds the file.
TEST(DescribeBlockDeviceHere, ALoopDeviceIsTheDeviceOfItsImage) {
    // /tmp is often a tmpfs, which has no block device to compare with; /var/tmp usually lies on a
    // disk.
    TempDir temp("/var/tmp");
    const std::string image = temp / "image";
    WriteFile(image, std::string(1 << 20, '\0'));
    // Declared after temp, so it is destroyed first and the device is unbound before the image's
    // folder goes.
    const BoundLoop loop(image);
    if (!loop.Unavailable().empty()) GTEST_SKIP() << loop.Unavailable();
    PosixFileSystem fs;
    const DeviceInfo behind = DescribeBlockDevice(DeviceOf(image), temp.Path(), fs);
    // Without this, two unknown results would compare equal and the test would pass without
    // showing anything.
    if (!behind.known) GTEST_SKIP() << "the device that holds " << temp.Path() << " is unknown";
    ExpectSameDevice(DescribeBlockDevice(loop.Device(), "", fs), behind);
}

// On this machine: btrfs in a loop image, whose folders have an anonymous st_dev of their own,
// is the device that holds the image.
TEST(DescribeBlockDeviceHere, BtrfsInALoopImageIsTheDeviceOfTheImage) {
    const test::LoopMount btrfs("btrfs");
    if (!btrfs.Unavailable().empty()) GTEST_SKIP() << btrfs.Unavailable();
    PosixFileSystem fs;
    const std::string folder = btrfs.Path();
    const std::uint64_t device = DeviceOf(folder);
    // Makes sure the test takes the path through the mount table: with a real major number the
    // device could be looked up directly in sysfs.
    ASSERT_EQ(major(device), 0u);
    const DeviceInfo behind = DescribeBlockDevice(DeviceOf(btrfs.Image()), btrfs.Image(), fs);
    if (!behind.known) GTEST_SKIP() << "the device that holds " << btrfs.Image() << " is unknown";
    // The whole chain is followed here: anonymous number, mount source, loop device, image, and
    // the disk that holds it.
    ExpectSameDevice(DescribeBlockDevice(device, folder, fs), behind);
}

}  // namespace
}  // namespace sorvalen
