/*
 * Exercises reading, creating and copying the metadata of symbolic links on real file systems,
 * where a mistake would show up as a change to the link's target. Errors come back as negated
 * errno values, and names are resolved either below an open folder descriptor or, with AT_FDCWD,
 * as full paths. The metadata tests stat the source link first, create the new link next and apply
 * the saved stat to it last. Those tests need root to prepare a link with a foreign owner and skip
 * themselves otherwise.
 */
#include "platform/symlinks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "support/file_metadata.h"
#include "support/temp_dir.h"

namespace sorvalen {
namespace {

// The real calls.
PosixFileSystem fs;

using test::LstatOf;
using test::TempDir;

TEST(ReadLinkAt, ReadsEveryTargetTextAsItIs) {
    TempDir dir;
    test::WriteFile(dir / "file", "x");
    // 3004 bytes in total, still below the 4096-byte path limit of Linux, so symlink accepts it.
    const std::string longTarget = std::string(3000, 'a') + "/end";  // past the first buffer
    const struct {
        const char* name;
        std::string target;
    } cases[] = {
        {"relative", "file"}, {"absolute", dir / "file"},
        {"long", longTarget}, {"dangling", "missing/nowhere"},
        {"loop", "loop"},     {"folder", ".."},
    };
    const int dirFd = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::symlink(c.target.c_str(), (dir / c.name).c_str()), 0);
        std::string target;
        EXPECT_EQ(fs.ReadLinkAt(dirFd, c.name, &target), 0);
        EXPECT_EQ(target, c.target);
        // Emptied so that the second read cannot pass on the text left by the first.
        target.clear();
        EXPECT_EQ(fs.ReadLinkAt(AT_FDCWD, dir / c.name, &target), 0);
        EXPECT_EQ(target, c.target);
    }
    std::string target;
    // An existing file that is not a link gives EINVAL, which keeps it distinct from a missing
    // name.
    EXPECT_EQ(fs.ReadLinkAt(dirFd, "file", &target), -EINVAL);
    EXPECT_EQ(fs.ReadLinkAt(dirFd, "missing", &target), -ENOENT);
    ::close(dirFd);
}

TEST(CreateLinkAt, RefusesATakenNameSoTheCallerCanTryAnother) {
    TempDir dir;
    const int dirFd = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(fs.SymlinkAt("target", dirFd, ".tmp-1"), 0);
    EXPECT_EQ(fs.SymlinkAt("other", dirFd, ".tmp-1"), -EEXIST);
    test::WriteFile(dir / "file", "x");
    EXPECT_EQ(fs.SymlinkAt("other", AT_FDCWD, dir / "file"), -EEXIST);
    // A missing parent folder is a different error from a taken name, so a caller does not go on
    // trying other names in vain.
    EXPECT_EQ(fs.SymlinkAt("target", dirFd, "missing/.tmp"), -ENOENT);
    std::string target;
    ASSERT_EQ(fs.ReadLinkAt(dirFd, ".tmp-1", &target), 0);
    // The refused second call must leave the first link's text alone.
    EXPECT_EQ(target, "target");
    ::close(dirFd);
}

class CopyLinkMetadataOn : public ::testing::TestWithParam<const char*> {};

TEST_P(CopyLinkMetadataOn, TheLinkGetsOwnerTimesAndAttributesAndItsTargetIsUntouched) {
    if (::geteuid() != 0) GTEST_SKIP() << "another owner and trusted.* on a link need root";
    TempDir src;
    TempDir dst(GetParam());
    test::WriteFile(src / "target", "the target");
    // Times far from those of the link, so that a call that followed the link would be noticed at
    // the end.
    test::SetFileTimes(src / "target", 500, 5, 600, 6);
    ASSERT_EQ(::symlink("target", (src / "link").c_str()), 0);
    ASSERT_EQ(::lchown((src / "link").c_str(), 1234, 5678), 0);
    ASSERT_TRUE(test::SetAttribute(src / "link", "trusted.sorvalen", "on the link"));
    const timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (src / "link").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    // Taken before the link is read below: reading a link can move its access time, and the copy
    // is checked against the times set here.
    const FileStat source = LstatOf(src / "link");

    // As the engine does it: a temporary name in the destination folder, then a rename.
    const int dstFd = ::open(dst.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string target;
    ASSERT_EQ(fs.ReadLinkAt(AT_FDCWD, src / "link", &target), 0);
    ASSERT_EQ(fs.SymlinkAt(target, dstFd, ".tmp-link"), 0);
    const MetadataResult result =
        CopyLinkMetadata(fs, AT_FDCWD, src / "link", source, dstFd, ".tmp-link");
    EXPECT_EQ(result.error, 0);
    EXPECT_TRUE(result.AllKept());
    EXPECT_EQ(result.attributesCopied, 1);
    // The rename comes last, so the final name appears with its metadata already in place.
    ASSERT_EQ(::renameat(dstFd, ".tmp-link", dstFd, "link"), 0);
    ::close(dstFd);

    const FileStat copy = LstatOf(dst / "link");
    EXPECT_TRUE(copy.isSymlink);
    EXPECT_EQ(copy.owner, 1234u);
    EXPECT_EQ(copy.group, 5678u);
    EXPECT_EQ(copy.times.modify.tv_sec, 1200000000);
    EXPECT_EQ(copy.times.modify.tv_nsec, 987654321);
    EXPECT_EQ(copy.times.access.tv_nsec, 123456789);
    EXPECT_EQ(test::AttributesOf(dst / "link"), test::AttributesOf(src / "link"));
    // Nothing went through the link: its target keeps its own times.
    const test::SimpleTimes targetTimes = test::GetFileTimes(src / "target");
    EXPECT_EQ(targetTimes.modifySeconds, 600);
    EXPECT_EQ(targetTimes.accessSeconds, 500);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, CopyLinkMetadataOn, ::testing::Values("/tmp", "/dev/shm"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // folder paths cannot serve as names themselves.
                             return std::string(info.index == 0 ? "Disk" : "Tmpfs");
                         });

TEST(CopyLinkMetadataUnprivileged, AnotherUsersLinkBecomesOursWithItsTimesAndNoError) {
    if (::geteuid() != 0) GTEST_SKIP() << "the source link's owner needs root to be set up";
    TempDir dir;
    // Lets the unprivileged user create "copy" in a folder that belongs to root.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
    ASSERT_EQ(::symlink("/nowhere", (dir / "link").c_str()), 0);
    ASSERT_EQ(::lchown((dir / "link").c_str(), 1234, 5678), 0);
    const timespec times[2] = {{1000000000, 1}, {1100000000, 2}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "link").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    const FileStat source = LstatOf(dir / "link");
    // The body reports by returning text, which is compared outside it; a failed creation returns
    // "create" and so cannot match the expected line.
    const std::optional<std::string> answer = test::RunAsNobody({}, [&] {
        if (fs.SymlinkAt("/nowhere", AT_FDCWD, dir / "copy") != 0) return std::string("create");
        const MetadataResult r =
            CopyLinkMetadata(fs, AT_FDCWD, dir / "link", source, AT_FDCWD, dir / "copy");
        char text[80];
        std::snprintf(text, sizeof(text), "owner=%d group=%d error=%d", r.ownerKept, r.groupKept,
                      r.error);
        return std::string(text);
    });
    if (!answer) GTEST_SKIP() << "cannot switch to uid/gid 65534";
    // Being refused the foreign owner and group shows in the two flags and does not count as an
    // error.
    EXPECT_EQ(*answer, "owner=0 group=0 error=0");
    const FileStat copy = LstatOf(dir / "copy");
    // The new link belongs to its creator, uid 65534, and an owner may set any times, so these are
    // still carried over.
    EXPECT_EQ(copy.owner, 65534u);
    EXPECT_EQ(copy.times.modify.tv_sec, 1100000000);
    EXPECT_EQ(copy.times.modify.tv_nsec, 2);
}

}  // namespace
}  // namespace sorvalen
