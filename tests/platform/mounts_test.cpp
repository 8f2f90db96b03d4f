/*
 * Checks how text in the kernel's mountinfo format becomes a table of mounts, and how a path is
 * then matched to the mount that holds it. One sample text feeds the parsing and lookup tests,
 * which refer to its entries by index, so the order of its lines matters. The resolver tests put
 * small made-up tables over a real temporary tree with links: a path's folder is resolved on disk
 * first, then looked up in the table. Several paths go through one resolver in a row, so that an
 * earlier answer could spoil a later one. Two tests read the live mounts of the machine instead.
 */
#include "platform/mounts.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/linked_tree.h"
#include "support/temp_dir.h"

namespace sorvalen {
namespace {

using test::MakeDirs;
using test::TempDir;
using test::WriteFile;

// realpath of an existing path (the temporary folder itself may lie behind a link).
const char kMountinfo[] =
    "27 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "23 27 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw,mode=755\n"
    "25 23 0:23 / /dev/shm rw,relatime - tmpfs tmpfs rw\n"
    "30 23 0:27 / /dev/shm rw,relatime - tmpfs shm2 rw\n"
    "40 27 8:17 / /mnt/usb rw,relatime shared:5 master:2 - vfat /dev/sdb1 rw\n"
    "41 27 0:50 / /mnt/my\\040disk\\011x\\012y\\134z rw - ext4 /dev/sdc1 rw\n"
    "42 27 0:51 / /home/u/remote rw,nosuid - fuse.sshfs u@host:/ rw\n"
    "43 27 0:52 /export /srv/nfs/ rw - nfs4 host:/export rw\n"
    "garbage line\n"
    "44 27 0:53 / /no/separator rw ext4 /dev/x rw\n"
    "45 27 0:54 / /no/type rw -\n"
    "\n";

TEST(MountTableTest, ParsesMountPointsTypesAndEscapes) {
    const MountTable table = MountTable::Parse(kMountinfo);
    const std::vector<MountEntry>& entries = table.Entries();
    // Twelve lines go in and eight come out: the garbage line, the one without a lone "-", the one
    // with no type after it and the empty one are dropped without failing the rest. An assertion,
    // because the indexes below need the entries.
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(entries[0].mountPoint, "/");
    EXPECT_EQ(entries[0].fileSystemType, "ext4");
    EXPECT_EQ(entries[4].mountPoint, "/mnt/usb");  // two optional fields before the " - "
    EXPECT_EQ(entries[4].fileSystemType, "vfat");
    // The kernel writes such characters as three octal digits: \040 is a space, \011 a tab, \012 a
    // newline and \134 the backslash itself.
    EXPECT_EQ(entries[5].mountPoint, "/mnt/my disk\tx\ny\\z");
    EXPECT_EQ(entries[6].fileSystemType, "fuse.sshfs");
    EXPECT_EQ(entries[7].mountPoint, "/srv/nfs");  // trailing "/" dropped
    EXPECT_EQ(entries[7].fileSystemType, "nfs4");
}

TEST(MountTableTest, ParsesDevicesAndSources) {
    const MountTable table = MountTable::Parse(kMountinfo);
    const std::vector<MountEntry>& entries = table.Entries();
    ASSERT_EQ(entries.size(), 8u);
    // The third field, "254:0", is major:minor and has to give the same number that stat reports
    // as a file's device.
    EXPECT_EQ(entries[0].device, makedev(254, 0));
    EXPECT_EQ(entries[0].source, "/dev/vda");
    EXPECT_EQ(entries[4].device, makedev(8, 17));
    EXPECT_EQ(entries[4].source, "/dev/sdb1");
    // The source is the field after the type, kept as written even when it is no device path.
    EXPECT_EQ(entries[6].source, "u@host:/");
    EXPECT_EQ(entries[7].device, makedev(0, 52));
    // A mounted device names its entry; a device nobody mounted, none.
    EXPECT_EQ(table.FindDevice(makedev(0, 27)), &entries[3]);
    // 8:18 differs from the mounted 8:17 in the minor number alone, so both halves must be
    // compared.
    EXPECT_EQ(table.FindDevice(makedev(8, 18)), nullptr);
}

TEST(MountTableTest, ReadsAFileAndGivesNothingForAMissingOne) {
    TempDir temp;
    WriteFile(temp / "mountinfo", kMountinfo);
    EXPECT_EQ(MountTable::Read(temp / "mountinfo").Entries().size(), 8u);
    EXPECT_TRUE(MountTable::Read(temp / "missing").Entries().empty());
}

TEST(MountTableTest, FindsTheLongestMountPointThatContainsThePath) {
    const MountTable table = MountTable::Parse(kMountinfo);
    struct Case {
        std::string path;
        std::string mountPoint;
    };
    // "/" contains each of these paths, so it is the answer wherever no longer mount point
    // matches. A match has to end at a "/" or at the end of the path.
    const std::vector<Case> cases = {
        {"/", "/"},
        {"/etc/passwd", "/"},
        {"/mnt/usb", "/mnt/usb"},
        {"/mnt/usb/", "/mnt/usb"},
        {"/mnt/usb/dir/file", "/mnt/usb"},
        {"/mnt/usbdisk/file", "/"},  // a name that only begins like the mount point
        {"/mnt/us", "/"},
        {"/mnt/my disk\tx\ny\\z/f", "/mnt/my disk\tx\ny\\z"},
        {"/dev/null", "/dev"},
        {"/dev/shm/f", "/dev/shm"},
        {"/srv/nfs/a", "/srv/nfs"},
    };
    for (const Case& c : cases) {
        const MountEntry* entry = table.Find(c.path);
        ASSERT_NE(entry, nullptr) << c.path;
        EXPECT_EQ(entry->mountPoint, c.mountPoint) << c.path;
    }
}

TEST(MountTableTest, TheLastOfStackedMountsWins) {
    const MountTable table = MountTable::Parse(kMountinfo);
    const MountEntry* entry = table.Find("/dev/shm/file");
    ASSERT_NE(entry, nullptr);
    // Entries 2 and 3 have the same mount point, so comparing names would prove nothing; the
    // address tells them apart. The later mount hides the earlier one.
    EXPECT_EQ(entry, &table.Entries()[3]);
}

TEST(MountTableTest, NothingContainsARelativePathOrAnEmptyTable) {
    const MountTable table = MountTable::Parse(kMountinfo);
    // Even the "/" entry must not match here: a relative path says nothing about where it starts.
    EXPECT_EQ(table.Find("relative/path"), nullptr);
    EXPECT_EQ(table.Find(""), nullptr);
    EXPECT_EQ(MountTable().Find("/x"), nullptr);
    EXPECT_TRUE(MountTable::Parse("").Entries().empty());
}

TEST(MountTableTest, ReadsTheCurrentTable) {
    const MountTable table = MountTable::ReadCurrent();
    const MountEntry* root = table.Find("/");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->mountPoint, "/");
    EXPECT_FALSE(root->fileSystemType.empty());
}

TEST(NetworkFileSystemTypeTest, NetworkAndUserSpaceTypes) {
    struct Case {
        std::string type;
        bool network;
    };
    // The type is compared whole and with its case: "nfsd" and "NFS" are not "nfs". A "fuse."
    // prefix alone does not decide either; the name after it does.
    const std::vector<Case> cases = {
        {"nfs", true},
        {"nfs4", true},
        {"cifs", true},
        {"smb3", true},
        {"smbfs", true},
        {"9p", true},
        {"afs", true},
        {"ceph", true},
        {"glusterfs", true},
        {"lustre", true},
        {"fuse.sshfs", true},
        {"fuse.gvfsd-fuse", true},
        {"fuse.rclone", true},
        {"fuse", false},
        {"fuse.", false},
        {"fuseblk", false},
        {"ext4", false},
        {"tmpfs", false},
        {"btrfs", false},
        {"vfat", false},
        {"nfsd", false},
        {"NFS", false},
        {"", false},
        // The user-space servers of a local disk's file system are no network.
        {"fuse.fusefat", false},
        {"fuse.exfat", false},
        {"fuse.ntfs-3g", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsNetworkFileSystemType(c.type), c.network) << '"' << c.type << '"';
    }
}

using ResolvePathTest = test::LinkedTreeTest;

// A table where a folder of the temporary tree is mounted over the network: tests the
// resolver's use of links and its per-folder answer without touching the real mounts.
TEST_F(ResolvePathTest, ResolverAnswersByTheResolvedFolder) {
    // The mount point is built from real_, the path with its links resolved, since resolved
    // folders are compared with it. Built from dir_, it would not match when the temporary folder
    // lies behind a link.
    MountDriveResolver resolver(MountTable({{"/", "ext4"}, {real_ + "/real", "nfs4"}}));

    EXPECT_EQ(resolver.DrivePart(dir_ / "link/file"), real_ + "/real");
    EXPECT_EQ(resolver.DrivePart(dir_ / "link/other-file"), real_ + "/real");
    EXPECT_EQ(resolver.DrivePart(dir_ / "file"), "/");  // the next folder is asked anew
    EXPECT_EQ(resolver.DrivePart(dir_ / "real/sub/new/file"), real_ + "/real");
    // With the final "/" the link is itself the folder asked about, so it is followed to real.
    EXPECT_EQ(resolver.DrivePart(dir_ / "link/"), real_ + "/real");

    EXPECT_TRUE(resolver.IsNetworkFolder(dir_ / "link/"));
    EXPECT_TRUE(resolver.IsNetworkFolder(dir_ / "link"));  // also without the final "/"
    EXPECT_TRUE(resolver.IsNetworkFolder(dir_ / "real/sub/"));
    EXPECT_FALSE(resolver.IsNetworkFolder(dir_.Path()));
    // No entry of the table mentions this path; the two leading slashes are enough to make it a
    // network folder.
    EXPECT_TRUE(resolver.IsNetworkFolder("//server/share/"));
}

TEST_F(ResolvePathTest, AFolderIsResolvedFromItsParentsAnswer) {
    // The mount sits one level deeper than in the test above: real is on "/", while real/sub is a
    // drive of its own.
    MountDriveResolver resolver(MountTable({{"/", "ext4"}, {real_ + "/real/sub", "nfs4"}}));
    MakeDirs(dir_ / "real/sub/deeper/deepest");
    MakeDirs(dir_ / "real/other");
    ASSERT_EQ(symlink((dir_ / "real/sub").c_str(), (dir_ / "real/other/to-sub").c_str()), 0);
    // Parents asked first, then children below them, through a link in the middle, a missing
    // folder, and names that are not plain.
    EXPECT_EQ(resolver.DrivePart(dir_ / "link/"), "/");
    // The parent link/ has just been answered with "/". The child may build on the parent's
    // resolved path but must not inherit its drive, as a mount begins right here.
    EXPECT_EQ(resolver.DrivePart(dir_ / "link/sub/"), real_ + "/real/sub");
    EXPECT_EQ(resolver.DrivePart(dir_ / "link/sub/deeper/deepest/file"), real_ + "/real/sub");
    EXPECT_EQ(resolver.DrivePart(dir_ / "real/other/file"), "/");
    // Resolving real/other and appending the names as text would give "/"; to-sub has to be
    // followed to reach the mount.
    EXPECT_EQ(resolver.DrivePart(dir_ / "real/other/to-sub/deeper/file"), real_ + "/real/sub");
    EXPECT_EQ(resolver.DrivePart(dir_ / "real/other/missing/new/file"), "/");
    // From real/other, ".." leads to real and then to real/sub. Left in as plain text, the ".."
    // would keep the path from matching the mount point.
    EXPECT_EQ(resolver.DrivePart(dir_ / "real/other/../sub/file"), real_ + "/real/sub");
    EXPECT_EQ(resolver.DrivePart(dir_ / "real/other/./to-sub/file"), real_ + "/real/sub");
}

TEST_F(ResolvePathTest, ALinkAsTheLastNameIsNotFollowed) {
    MountDriveResolver resolver(MountTable({{"/", "ext4"}, {real_ + "/real", "nfs4"}}));
    // The target lies on the nfs4 mount, so following the link would answer real_ + "/real"
    // instead of "/".
    ASSERT_EQ(symlink((dir_ / "real/sub").c_str(), (dir_ / "file-link").c_str()), 0);
    // The link itself lies in the temporary folder; a rename there moves the link.
    EXPECT_EQ(resolver.DrivePart(dir_ / "file-link"), "/");
}

TEST(MountDriveResolverTest, WithoutAMatchingMountTheRootIsTheDrive) {
    // Braces, because with parentheses this would declare a function taking a function that
    // returns a MountTable.
    MountDriveResolver empty{MountTable()};
    // Find gives null on an empty table, yet the resolver still has to name some drive.
    EXPECT_EQ(empty.DrivePart("/some/where/file"), "/");
    EXPECT_FALSE(empty.IsNetworkFolder("/some/where/"));
    EXPECT_TRUE(empty.IsNetworkFolder("//server/share/"));
}

TEST(MountDriveResolverTest, SharedMemoryAndTheTemporaryFolderAreTwoDrives) {
    TempDir local;
    TempDir shm("/dev/shm");
    // Where both folders share a device there are no two drives to tell apart, and the comparison
    // below would fail for no fault of the resolver.
    if (test::DeviceOf(local.Path()) == test::DeviceOf(shm.Path())) {
        GTEST_SKIP() << "/dev/shm and " << local.Path() << " are one file system here";
    }
    MountDriveResolver resolver;
    const std::string localDrive = resolver.DrivePart(local / "file");
    const std::string shmDrive = resolver.DrivePart(shm / "file");
    EXPECT_NE(localDrive, shmDrive);
    EXPECT_EQ(resolver.DrivePart(local / "other"), localDrive);
    // Path() ends in "/", so this asks about the folder itself, which must share the drive of the
    // files in it.
    EXPECT_EQ(resolver.DrivePart(local.Path()), localDrive);
    // Which mount points the machine has is unknown, so the drive is checked by its device: it
    // must be that of the folder it was found for.
    EXPECT_EQ(test::DeviceOf(shmDrive), test::DeviceOf(shm.Path()));
    EXPECT_EQ(test::DeviceOf(localDrive), test::DeviceOf(local.Path()));
    EXPECT_FALSE(resolver.IsNetworkFolder(local.Path()));
    EXPECT_FALSE(resolver.IsNetworkFolder(shm.Path()));
}

}  // namespace
}  // namespace sorvalen
