// A whole tree copied with the building blocks alone, in the order a run uses them, then
// checked against its source for every property a Linux file carries.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/hard_links.h"
#include "platform/metadata.h"
#include "platform/sparse.h"
#include "platform/symlinks.h"
#include "support/compare_tree.h"
#include "support/file_metadata.h"
#include "support/temp_dir.h"

namespace sorvalen {
namespace {

// The real calls.
PosixFileSystem fs;

using test::LstatOf;
using test::TempDir;

// Copies one regular file: data without its holes into a 0600 temporary, then its metadata and
// times, then the rename. False on any error.
bool CopyFile(const std::string& from, const FileStat& st, const std::string& to) {
    // The temporary sits beside the final name, so the rename stays within one file system.
    const std::string temp = to + ".tmp";
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    // O_EXCL turns a leftover temporary into a failure instead of writing into it.
    const int out = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (in < 0 || out < 0) return false;
    const bool sparse = WorthLookingForHoles(st);
    // With holes to look for, the segment starts empty, so the first pass asks for real data;
    // otherwise one segment spans the whole file and no lookup happens. For 16 MiB with 256 KiB of
    // data at 4 MiB, the offset jumps to 4 MiB, four 64 KiB blocks are copied, and the next lookup
    // moves it to the end.
    Segment segment{0, sparse ? 0 : st.size};
    std::vector<char> block(64 * 1024);
    bool ok = true;
    for (std::int64_t offset = 0; ok && offset < st.size;) {
        if (sparse && offset >= segment.dataEnd) {
            // Both descriptors must stand at the start of the data: the lookup leaves the input
            // there, and the seek moves the output without writing, which leaves a hole.
            ok = NextDataSegment(fs, in, offset, st.size, &segment) == 0 &&
                 ::lseek(out, segment.dataStart, SEEK_SET) == segment.dataStart;
            offset = segment.dataStart;
            continue;
        }
        // Capped at the end of the segment, so a read does not run on into the following hole and
        // write its zeros out.
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(
            static_cast<std::int64_t>(block.size()), segment.dataEnd - offset));
        const ssize_t got = ::read(in, block.data(), count);
        // A read of 0 means the file is now shorter than its stat said. That counts as an error
        // and also keeps the loop from spinning.
        ok = got > 0 && ::write(out, block.data(), got) == got;
        offset += got;
    }
    // A hole at the end is skipped without a write, so the output still ends at its last data byte
    // until this step.
    if (ok && sparse) ok = FinishSparseCopy(fs, out, st.size) == 0;
    if (ok) ok = CopyMetadata(fs, in, st, out).error == 0;
    // Times go on after the data because writing moves them. They come from the earlier stat, so
    // reading the source here does not affect them.
    const timespec times[2] = {st.times.access, st.times.modify};
    if (ok) ok = ::futimens(out, times) == 0;
    ::close(in);
    ::close(out);
    return ok && ::rename(temp.c_str(), to.c_str()) == 0;
}

// Copies the bytes of from (following links) into a new file to, holes written out as zeros.
bool PlainCopy(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    std::vector<char> block(64 * 1024);
    // 1 merely starts the loop and -1 skips it after a failed open. A failed read or short write
    // also gives -1, so 0 at the end means the end of the file was reached.
    ssize_t got = in >= 0 && out >= 0 ? 1 : -1;
    while (got > 0) {
        got = ::read(in, block.data(), block.size());
        if (got > 0 && ::write(out, block.data(), got) != got) got = -1;
    }
    ::close(in);
    ::close(out);
    return got == 0;
}

// A tree copy in the order a run makes it: links as links, files through temporaries, second
// names of a file as hard links, folders fillable until their contents are done.
struct Copier {
    // Filled only after a file was copied completely, so a remembered path can be linked to.
    HardLinkMap links;
    std::uint64_t device = 0;  // of the destination
    // Folders created, deepest last: their final modes and times come after their contents.
    std::vector<std::pair<std::string, FileStat>> folders;

    // Copies from (anything) to the new path to; false on any error.
    bool CopyTree(const std::string& from, const std::string& to) {
        // The stat does not follow links; otherwise "dangling" and "loop" could not be copied at
        // all.
        const FileStat st = LstatOf(from);
        if (st.isSymlink) {
            std::string target;
            if (fs.ReadLinkAt(AT_FDCWD, from, &target) != 0) return false;
            if (fs.SymlinkAt(target, AT_FDCWD, to + ".tmp") != 0) return false;
            if (CopyLinkMetadata(fs, AT_FDCWD, from, st, AT_FDCWD, to + ".tmp").error != 0) {
                return false;
            }
            return ::rename((to + ".tmp").c_str(), to.c_str()) == 0;
        }
        if (st.isRegular) {
            // A further name of a file already copied shares its inode, so neither data nor
            // metadata is copied again. Of "script" and "sub/same-script", the one listed first is
            // copied and the other linked.
            if (const std::string* first = links.LinkTarget(st, device)) {
                return ::link(first->c_str(), to.c_str()) == 0;
            }
            if (!CopyFile(from, st, to)) return false;
            links.Remember(st, to, device);
            return true;
        }
        // Sockets, pipes and devices end the copy with false, as does a folder that already
        // exists.
        if (!st.isDirectory || ::mkdir(to.c_str(), 0700) != 0) return false;
        const int in = ::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int out = ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // With its exact mode, a 0500 folder such as "locked" would refuse new entries to an owner
        // without root.
        MetadataOptions filling;
        filling.modeTarget = ModeTarget::OwnerCanFill;
        const bool ok = in >= 0 && out >= 0 && CopyMetadata(fs, in, st, out, filling).error == 0;
        ::close(in);
        ::close(out);
        if (!ok) return false;
        // Recorded before its children, so walking the list backwards reaches children before
        // their parent.
        folders.emplace_back(to, st);
        for (const std::string& name : test::ListDirectory(from)) {
            if (!CopyTree(from + "/" + name, to + "/" + name)) return false;
        }
        return true;
    }

    // Once a folder's jobs are done: its exact mode, then its times, deepest first.
    bool FinishFolders() {
        // Folders are reopened by path, so a parent whose final mode denies search must not get it
        // before its children are finished.
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
            const int fd = ::open(it->first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            MetadataResult kept;
            kept.ownerKept = kept.groupKept = true;
            const bool ok = fd >= 0 && ApplyFinalMode(fs, fd, it->second, kept) == 0;
            ::close(fd);
            if (!ok || fs.SetTimesAt(AT_FDCWD, it->first, it->second.times) != 0) {
                return false;
            }
        }
        return true;
    }
};

// A tree with every kind of metadata a Linux file carries.
void MakeRichTree(const std::string& root) {
    using test::AclValue;
    test::MakeDirs(root + "/sub/deep");
    test::MakeDirs(root + "/locked");
    test::WriteFile(root + "/script", "#!/bin/sh\n");
    ASSERT_EQ(::chmod((root + "/script").c_str(), 04755), 0);
    test::WriteFile(root + "/private", "secret");
    ASSERT_EQ(::chmod((root + "/private").c_str(), 0600), 0);
    ASSERT_TRUE(test::SetAttribute(root + "/script", "user.origin", "test"));
    ASSERT_EQ(::link((root + "/script").c_str(), (root + "/sub/same-script").c_str()), 0);
    // With an access list, the group bits of the mode show the mask: mask 4 makes this 0600 file
    // report 0640, although the group's own entry grants nothing.
    ASSERT_TRUE(test::SetAttribute(root + "/private", "system.posix_acl_access",
                                   AclValue({{test::kAclUserObj, 6},
                                             {test::kAclUser, 4, 1001},
                                             {test::kAclGroupObj, 0},
                                             {test::kAclMask, 4},
                                             {test::kAclOther, 0}})));
    // A default list applies to entries created later, so the existing "sub/deep" does not inherit
    // it.
    ASSERT_TRUE(test::SetAttribute(root + "/sub", "system.posix_acl_default",
                                   AclValue({{test::kAclUserObj, 7},
                                             {test::kAclUser, 7, 1001},
                                             {test::kAclGroupObj, 5},
                                             {test::kAclMask, 7},
                                             {test::kAclOther, 5}})));
    ASSERT_EQ(::symlink("../script", (root + "/sub/to-script").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (root + "/dangling").c_str()), 0);
    // A link to itself: any call that follows it fails with ELOOP.
    ASSERT_EQ(::symlink("loop", (root + "/loop").c_str()), 0);
    ASSERT_EQ(::symlink("sub/deep", (root + "/to-folder").c_str()), 0);
    const int fd =
        ::open((root + "/sub/deep/sparse").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const std::string data = test::PatternContent(256 * 1024);
    // 256 KiB at offset 4 MiB, then the size is set to 16 MiB, which leaves a hole on both sides
    // of the data.
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 4 << 20), static_cast<ssize_t>(data.size()));
    ASSERT_EQ(::ftruncate(fd, 16 << 20), 0);
    ::close(fd);
    // Giving entries to another owner takes root, so other users test a tree without foreign
    // owners.
    if (::geteuid() == 0) {
        ASSERT_EQ(::lchown((root + "/sub/deep").c_str(), 1234, 5678), 0);
        ASSERT_EQ(::lchown((root + "/dangling").c_str(), 1234, 5678), 0);
        ASSERT_EQ(::chmod((root + "/sub/deep").c_str(), 02750), 0);
    }
    // The file must go in before the mode becomes 0500.
    test::WriteFile(root + "/locked/inside", "in a folder its owner cannot add to");
    ASSERT_EQ(::chmod((root + "/locked").c_str(), 0500), 0);
    // Set after all entries exist, since adding one moves the folder's modification time. The
    // empty name stands for the root of the tree.
    for (const char* name : {"locked", "sub/deep", "sub", ""}) {
        test::SetFileTimes(root + "/" + name, 1000000000, 1, 1100000000, 123456789);
    }
    const timespec times[2] = {{1000000000, 5}, {1200000000, 6}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root + "/loop").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The parameter is the folder that holds the destination; the source stays in the default place,
// so the copy may cross file systems.
class TreeCopyOn : public ::testing::TestWithParam<const char*> {};

TEST_P(TreeCopyOn, TheBuildingBlocksCopyATreeFaithfullyAndThePlainCopyIsCaught) {
    TempDir src;
    TempDir dst(GetParam());
    MakeRichTree(src / "tree");
    Copier copier;
    // Needed before the copy starts, because hard links are looked up and remembered for this
    // device.
    copier.device = test::DeviceOf(dst.Path());
    ASSERT_TRUE(copier.CopyTree(src / "tree", dst / "tree"));
    ASSERT_TRUE(copier.FinishFolders());
    test::TreeCompareOptions options;
    // Without root the copy belongs to whoever runs the test, so owners are compared for root
    // only.
    options.owners = ::geteuid() == 0;
    const std::vector<std::string> differences =
        test::CompareTrees(src / "tree", dst / "tree", options);
    std::string all;
    for (const std::string& line : differences) all += line + "\n";
    EXPECT_TRUE(differences.empty()) << all;

    // Content alone (every file read and written, links followed) is not enough; the check says
    // why.
    const std::string plain = dst / "plain";
    // "dangling", "loop" and "to-folder" are left out of this copy, and "sub/to-script" becomes a
    // regular file with the script's bytes.
    test::MakeDirs(plain + "/sub/deep");
    test::MakeDirs(plain + "/locked");
    for (const char* name : {"script", "private", "sub/same-script", "sub/to-script",
                             "sub/deep/sparse", "locked/inside"}) {
        ASSERT_TRUE(PlainCopy(src / "tree/" + name, plain + "/" + name)) << name;
    }
    const std::vector<std::string> found = test::CompareTrees(src / "tree", plain, options);
    all.clear();
    for (const std::string& line : found) all += line + "\n";
    // Each text is searched for within the joined report, source value before copy value, so
    // further differences do no harm. The 0644 comes from the mode PlainCopy passes to open and
    // relies on a umask such as 022 that leaves it whole.
    for (const char* expected :
         {"script: mode: 4755 / 0644", "private: attribute system.posix_acl_access: (set) / (none)",
          "script, sub/same-script: not hard-linked together in the copy",
          "sub/to-script: type: link / file", "sub/deep/sparse: allocated 512-byte blocks",
          "locked: mode: 0500 / 0755", "dangling: missing from the copy", ".: modified",
          "sub: attribute system.posix_acl_default: (set) / (none)"}) {
        EXPECT_NE(all.find(expected), std::string::npos) << expected << "\n" << all;
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, TreeCopyOn, ::testing::Values("/tmp", "/dev/shm"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // The index picks the label, so the order of the two folders above
                             // matters.
                             return std::string(info.index == 0 ? "Disk" : "Tmpfs");
                         });

}  // namespace
}  // namespace sorvalen
