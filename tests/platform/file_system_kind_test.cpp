// The kind of a FUSE mount from its type in the mount table and its device's boot sector, and
// what each kind keeps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/file_system_kind.h"

namespace sorvalen {
namespace {

// A boot sector with text at offset.
std::string Sector(std::size_t offset, const std::string& text) {
    // Overwrites bytes in place, so the sector keeps its 512 bytes as long as the text ends inside
    // it: eight characters at offset 82 fill bytes 82 to 89.
    std::string sector(512, '\0');
    sector.replace(offset, text.size(), text);
    return sector;
}

TEST(FileSystemKind, AFuseMountIsKnownByItsTypeOrItsBootSector) {
    struct Case {
        const char* type;
        std::string sector;
        FileSystemKind kind;
        const char* name;
    };
    // The first three types name the kind themselves. "fuseblk" does not, so the text in the boot
    // sector decides, and its place matters: FAT32 stands at 82, FAT16 at 54. What stays unknown
    // is Fuse, named by its mount type.
    const Case cases[] = {
        {"fuse.fusefat", "", FileSystemKind::Fat, "FAT"},
        {"fuse.exfat", "", FileSystemKind::Exfat, "exFAT"},
        {"fuse.ntfs-3g", "", FileSystemKind::Ntfs, "NTFS"},
        {"fuseblk", Sector(3, "EXFAT   "), FileSystemKind::Exfat, "exFAT"},
        {"fuseblk", Sector(3, "NTFS    "), FileSystemKind::Ntfs, "NTFS"},
        {"fuseblk", Sector(82, "FAT32   "), FileSystemKind::Fat, "FAT32"},
        {"fuseblk", Sector(54, "FAT16   "), FileSystemKind::Fat, "FAT"},
        {"fuseblk", "", FileSystemKind::Fuse, "fuseblk"},
        {"fuse.sshfs", "", FileSystemKind::Fuse, "fuse.sshfs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::string name;
        EXPECT_EQ(FuseKind(c.type, c.sector, &name), c.kind);
        EXPECT_EQ(name, c.name);
    }
}

TEST(FileSystemKind, WhatEachKindKeeps) {
    // Probe goes to the kinds that do not settle by themselves whether case counts.
    EXPECT_EQ(CaseRuleOf(FileSystemKind::Posix), CaseRule::Exact);
    EXPECT_EQ(CaseRuleOf(FileSystemKind::Exfat), CaseRule::Folds);
    EXPECT_EQ(CaseRuleOf(FileSystemKind::Smb), CaseRule::Probe);
    EXPECT_EQ(CaseRuleOf(FileSystemKind::Ntfs), CaseRule::Probe);
    EXPECT_EQ(CaseRuleOf(FileSystemKind::Fuse), CaseRule::Probe);
    EXPECT_TRUE(HasWindowsNames(FileSystemKind::Fat));
    EXPECT_FALSE(HasWindowsNames(FileSystemKind::Smb));
    // Steps are in nanoseconds: two seconds for FAT, ten milliseconds for exFAT.
    EXPECT_EQ(TimeStepOf(FileSystemKind::Fat), 2'000'000'000);
    EXPECT_EQ(TimeStepOf(FileSystemKind::Exfat), 10'000'000);
    EXPECT_EQ(TimeStepOf(FileSystemKind::Fuse), 0);
}

TEST(FileSystemKind, ATemporaryFolderIsALinuxFileSystemWithRoomKnown) {
    FileSystemDescription description;
    const int fd = ::open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Needs a /tmp that is no FUSE mount. A full disk may leave 0 bytes free, so only the block
    // size has to be above zero.
    EXPECT_EQ(DescribePosixFileSystem(fd, &description), 0);
    ::close(fd);
    EXPECT_FALSE(description.userSpace);
    EXPECT_GE(description.freeBytes, 0);
    EXPECT_GT(description.blockSize, 0);
}

}  // namespace
}  // namespace sorvalen
