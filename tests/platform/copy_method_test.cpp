/*
 * Checks how a copy method is chosen for a pair of devices, and what a clone does on real file
 * systems. The choice is tested with made-up type numbers and a fake file system that counts its
 * type lookups, which shows when CopyMethods answers from memory. A failure reported to
 * CopyMethods changes its later answers for that pair, so the order of the calls matters. The last
 * two tests clone real files: once where it must be refused, once on loop mounts where extents can
 * be shared.
 */
#include "platform/copy_method.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/fakes.h"
#include "support/loop_mount.h"
#include "support/temp_dir.h"

namespace sorvalen {
namespace {

using test::FaultFileSystem;
using test::TempDir;

// Type numbers in the form FileSystemType reports them. The tests hand them in directly, so none
// of these network file systems has to be mounted.
constexpr std::int64_t kExt4 = 0xEF53, kTmpfs = 0x01021994, kXfs = 0x58465342, kNfs = 0x6969,
                       kSmb2 = 0xFE534D42, kCifs = 0xFF534D42, kCeph = 0x00C36400,
                       kFuse = 0x65735546;

TEST(CopyMethodTest, OnlyNetworkFileSystemsOfOneKindOffloadTheKernelCopy) {
    struct Case {
        std::int64_t source, destination;
        bool offloads;
    };
    // Equal types are not enough: ext4 to ext4 gives false. Nor must they be equal: CIFS and SMB2
    // count as one kind, while NFS to CIFS, both network types, does not.
    const Case cases[] = {
        {kNfs, kNfs, true},   {kCifs, kSmb2, true},  {kSmb2, kSmb2, true},    {kCeph, kCeph, true},
        {kFuse, kFuse, true}, {kExt4, kExt4, false}, {kTmpfs, kTmpfs, false}, {kXfs, kXfs, false},
        {kExt4, kNfs, false}, {kNfs, kTmpfs, false}, {kNfs, kCifs, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + " -> " + std::to_string(c.destination));
        EXPECT_EQ(KernelCopyOffloads(c.source, c.destination), c.offloads);
    }
}

TEST(CopyMethodTest, ACloneRefusalIsRememberedForItsPairOnly) {
    const DevicePair local{1, 1}, across{1, 2};
    struct Case {
        int error;
        bool refusal;
    };
    const Case cases[] = {{EOPNOTSUPP, true}, {EXDEV, true},   {EINVAL, true},
                          {ENOTTY, true},     {ENOSPC, false}, {EIO, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // A new object for each case, because a remembered refusal would make the first MayClone
        // of the next case false.
        CopyMethods methods;
        EXPECT_TRUE(methods.MayClone(local));
        methods.CloneFailed(local, c.error);
        EXPECT_EQ(IsCloneRefusal(c.error), c.refusal);
        // ENOSPC and EIO say nothing about whether the pair can share extents, so they leave
        // cloning open for later files.
        EXPECT_EQ(methods.MayClone(local), !c.refusal);
        EXPECT_TRUE(methods.MayClone(across));
    }
}

TEST(CopyMethodTest, TheBlockMethodIsDecidedOncePerPairAndARefusalEndsTheKernelCopy) {
    FaultFileSystem fs;
    std::int64_t destinationType = kNfs;
    // Descriptor 10 plays the source and is on NFS. The destination type is captured by reference,
    // so changing the variable later changes what a new lookup would find.
    fs.onFileSystemType = [&](int fd, std::int64_t* type) -> long {
        *type = fd == 10 ? kNfs : destinationType;
        return 0;
    };
    CopyMethods methods;
    const DevicePair network{5, 6}, toLocal{5, 7};
    EXPECT_EQ(methods.BlockMethodFor(fs, network, 10, 11), BlockMethod::KernelCopy);
    // One lookup for each of the two descriptors.
    EXPECT_EQ(fs.typeLooks, 2);
    // Later files of the pair are answered from memory, whatever the descriptors.
    destinationType = kExt4;
    // A new lookup would now find NFS to ext4 and give ReadWrite, so KernelCopy can only come from
    // the remembered decision.
    EXPECT_EQ(methods.BlockMethodFor(fs, network, 10, 11), BlockMethod::KernelCopy);
    EXPECT_EQ(fs.typeLooks, 2);
    EXPECT_EQ(methods.BlockMethodFor(fs, toLocal, 10, 11), BlockMethod::ReadWrite);
    EXPECT_EQ(fs.typeLooks, 4);

    methods.KernelCopyFailed(network);
    EXPECT_EQ(methods.BlockMethodFor(fs, network, 10, 11), BlockMethod::ReadWrite);

    // Within one device the kernel copies between its own pages, whatever the type.
    EXPECT_EQ(methods.BlockMethodFor(fs, {9, 9}, 10, 11), BlockMethod::KernelCopy);
    // Still four: neither the refused pair nor the pair within one device asked for a type.
    EXPECT_EQ(fs.typeLooks, 4);

    // A type that cannot be read gives the loop that works everywhere.
    fs.onFileSystemType = [](int, std::int64_t*) -> long { return -EIO; };
    // The pair has to be a new one, or the answer would come from memory and the failing lookup
    // would not run.
    EXPECT_EQ(methods.BlockMethodFor(fs, {8, 9}, 10, 11), BlockMethod::ReadWrite);
}

// Opens in and creates out for a clone; both descriptors or a failed assertion.
void OpenPair(const std::string& in, const std::string& out, int* inFd, int* outFd) {
    *inFd = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
    *outFd = ::open(out.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // ASSERT macros return from the function they stand in without a value, so this helper must be
    // void and hands the descriptors out through pointers.
    ASSERT_GE(*inFd, 0);
    ASSERT_GE(*outFd, 0);
}

TEST(CopyMethodTest, ACloneWhereExtentsCannotBeSharedIsARefusalThatLeavesTheCopyEmpty) {
    TempDir disk;
    TempDir shm("/dev/shm");
    test::WriteFile(disk / "in", test::PatternContent(100000));
    test::WriteFile(shm / "in", test::PatternContent(100000));
    PosixFileSystem fs;
    struct Case {
        std::string in, out;
    };
    // tmpfs shares no extents; from another file system nothing can be shared at all.
    for (const Case& c : {Case{shm / "in", shm / "copy"}, Case{disk / "in", shm / "across"}}) {
        SCOPED_TRACE(c.out);
        int inFd = -1, outFd = -1;
        OpenPair(c.in, c.out, &inFd, &outFd);
        const int cloned = fs.Clone(inFd, outFd);
        EXPECT_LT(cloned, 0);
        // Clone returns a negative errno while IsCloneRefusal takes the positive one, hence the
        // minus sign.
        EXPECT_TRUE(IsCloneRefusal(-cloned)) << -cloned;
        struct stat st {};
        ASSERT_EQ(::fstat(outFd, &st), 0);
        // After a refusal the same output descriptor is still empty, so a block copy can begin in
        // it at offset 0.
        EXPECT_EQ(st.st_size, 0);
        ::close(inFd);
        ::close(outFd);
    }
}

TEST(CopyMethodTest, ACloneSharesTheWholeFileWithItsHolesWhereExtentsCanBeShared) {
    for (const char* type : {"xfs", "btrfs"}) {
        SCOPED_TRACE(type);
        test::LoopMount mount(type);
        if (!mount.Unavailable().empty()) {
            std::cout << "[ skipped  ] " << type << ": " << mount.Unavailable() << "\n";
            // Goes on to the next type instead of skipping the test, so that one missing file
            // system does not hide the result of the other.
            continue;
        }
        const std::string in = mount.Path() + "in", out = mount.Path() + "out";
        const std::string data = test::PatternContent(1 << 20);
        {
            const int fd = ::open(in.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            // Writes 1 MiB at offset 4 MiB; with the ftruncate to 16 MiB the file has a hole at 0
            // to 4, data at 4 to 5 and a hole at 5 to 16.
            ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 4 << 20), ssize_t(data.size()));
            ASSERT_EQ(::ftruncate(fd, 16 << 20), 0);
            ::close(fd);
        }
        int inFd = -1, outFd = -1;
        OpenPair(in, out, &inFd, &outFd);
        PosixFileSystem fs;
        EXPECT_EQ(fs.Clone(inFd, outFd), 0);
        // The offsets stay where they were.
        EXPECT_EQ(::lseek(inFd, 0, SEEK_CUR), 0);
        EXPECT_EQ(::lseek(outFd, 0, SEEK_CUR), 0);
        std::int64_t fileSystem = 0;
        EXPECT_EQ(fs.FileSystemType(outFd, &fileSystem), 0);
        EXPECT_FALSE(KernelCopyOffloads(fileSystem, fileSystem));
        ::close(inFd);
        ::close(outFd);
        struct stat source {
        }, copy{};
        ASSERT_EQ(::stat(in.c_str(), &source), 0);
        ASSERT_EQ(::stat(out.c_str(), &copy), 0);
        EXPECT_EQ(copy.st_size, 16 << 20);
        // st_blocks counts units of 512 bytes. With its holes filled in, the copy would need
        // 32,768 of them for 16 MiB, against about 2,048 for the 1 MiB of data.
        EXPECT_LE(copy.st_blocks, source.st_blocks);
        EXPECT_EQ(test::ReadFile(out), test::ReadFile(in));
    }
}

}  // namespace
}  // namespace sorvalen
