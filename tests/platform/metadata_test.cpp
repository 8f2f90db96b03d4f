/*
 * Runs CopyMetadata between two open descriptors and reads the copy back from the file system to
 * compare owner, attributes, ACLs and mode with the source. Most tests go through Pair, which
 * opens a source and creates a private copy; folders are opened by hand, since they take a second
 * step, ApplyFinalMode, after they are filled. FaultCalls puts chosen errors in front of the real
 * calls, and CopyAsNobody repeats the copy without root's rights. Order matters throughout: chown
 * can clear setuid, and chmod on a file with an ACL rewrites the ACL's mask.
 */
#include "platform/metadata.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "support/file_metadata.h"
#include "support/temp_dir.h"

namespace sorvalen {
namespace {

// The real calls, for the steps that need no fault.
PosixFileSystem fs;

using test::AclEntry;
using test::AclValue;
using test::AttributesOf;
using test::kAclGroup;
using test::kAclGroupObj;
using test::kAclMask;
using test::kAclOther;
using test::kAclUser;
using test::kAclUserObj;
using test::TempDir;

// Linux shows ACLs as extended attributes under these names, so the attribute helpers can set,
// count and compare them like the others.
constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kDefaultAcl = "system.posix_acl_default";

// An access ACL with a named user and group; its mask (r-x) is the group bits of a 07x5x mode.
std::string NamedAcl() {
    // Each entry is a tag, its permission bits and, for a named user or group, an id. The mask
    // limits the named entries: user 1001 has 6 (rw-), but 6 & 5 leaves 4 (r--). A wider mask
    // would therefore hand out write access.
    return AclValue({{kAclUserObj, 7},
                     {kAclUser, 6, 1001},
                     {kAclGroupObj, 5},
                     {kAclGroup, 4, 2002},
                     {kAclMask, 5},
                     {kAclOther, 0}});
}

// An ACL that new entries of a folder inherit.
std::string InheritedAcl() {
    // The named user cannot be expressed by mode bits alone, so the kernel has to store an ACL on
    // whatever is created in the folder.
    return AclValue(
        {{kAclUserObj, 7}, {kAclUser, 7, 1001}, {kAclGroupObj, 5}, {kAclMask, 7}, {kAclOther, 5}});
}

struct Stat {
    uid_t owner;
    gid_t group;
    mode_t bits;
};

// Owner, group and permission bits of path (not following a link).
Stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    // 07777 keeps setuid, setgid and sticky besides the rwx bits and drops the file type: 0104750
    // becomes 04750.
    return Stat{st.st_uid, st.st_gid, st.st_mode & 07777};
}

// The stat of an open descriptor.
FileStat FileStatOf(int fd) {
    FileStat st;
    EXPECT_EQ(PosixFileSystem().Fstat(fd, &st), 0);
    return st;
}

// A source file and a fresh 0600 temporary copy of it, both open, as the engine has them.
struct Pair {
    Pair(const std::string& sourcePath, const std::string& copyPath)
        : source(sourcePath), copy(copyPath) {
        srcFd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        // O_EXCL makes the open fail if the copy already exists, so each Pair needs a new name.
        // 0600 has no group or other bits, so a umask of 077 takes nothing from it.
        dstFd = ::open(copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        EXPECT_GE(srcFd, 0) << source;
        EXPECT_GE(dstFd, 0) << copy;
    }
    // The Pair owns both descriptors, so a test must not close them itself.
    ~Pair() {
        ::close(srcFd);
        ::close(dstFd);
    }
    MetadataResult Copy(const MetadataOptions& options = {}) {
        PosixFileSystem fs;
        return Copy(fs, options);
    }
    MetadataResult Copy(FileSystem& fs, const MetadataOptions& options = {}) {
        // The source is examined when Copy is called, not when the Pair is made, so changes made
        // in between count.
        return CopyMetadata(fs, srcFd, FileStatOf(srcFd), dstFd, options);
    }
    std::string source, copy;
    int srcFd = -1, dstFd = -1;
};

// A source with every kind of metadata: another owner, setuid, a named-user ACL, user.*
// attributes (one larger than the first buffer), security.* and trusted.*.
void MakeRichSource(const std::string& path) {
    test::WriteFile(path, "content");
    // The owner comes first because chown can clear setuid. The chmod follows the ACL and sets its
    // mask from the group bits; 04750 has 5 there, the same as the mask in NamedAcl, so the ACL
    // stays as written.
    ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
    ASSERT_TRUE(test::SetAttribute(path, kAccessAcl, NamedAcl()));
    ASSERT_EQ(::chmod(path.c_str(), 04750), 0);
    ASSERT_TRUE(test::SetAttribute(path, "user.small", "v"));
    ASSERT_TRUE(test::SetAttribute(path, "user.big", test::PatternContent(3000)));
    ASSERT_TRUE(test::SetAttribute(path, "security.sorvalen", "label"));
    ASSERT_TRUE(test::SetAttribute(path, "trusted.sorvalen", "kept"));
}

// The parameter is the folder under which the copy's temporary folder is made, so the same tests
// run on more than one file system.
class CopyMetadataOn : public ::testing::TestWithParam<const char*> {};

TEST_P(CopyMetadataOn, KeepsOwnerAttributesAclsAndTheExactModeAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "owner, security.* and trusted.* need root";
    TempDir src;
    TempDir dst(GetParam());
    MakeRichSource(src / "file");
    Pair pair(src / "file", dst / ".tmp");
    const MetadataResult result = pair.Copy();
    EXPECT_EQ(result.error, 0);
    EXPECT_TRUE(result.AllKept());
    EXPECT_TRUE(result.aclKept);
    // The ACL counts as an attribute: it, user.small, user.big, security.sorvalen and
    // trusted.sorvalen make five.
    EXPECT_EQ(result.attributesCopied, 5);
    const Stat source = StatOf(src / "file");
    const Stat copy = StatOf(dst / ".tmp");
    EXPECT_EQ(copy.owner, 1234u);
    EXPECT_EQ(copy.group, 5678u);
    EXPECT_EQ(copy.bits, 04750u) << std::oct << copy.bits;  // chown cleared it, chmod restored it
    EXPECT_EQ(source.bits, copy.bits);
    // The ACL mask was not widened by the mode: the raw ACL is the source's, entry for entry.
    EXPECT_EQ(AttributesOf(dst / ".tmp"), AttributesOf(src / "file"));
}

TEST_P(CopyMetadataOn, ModesAreExactWhateverTheUmask) {
    TempDir dir(GetParam());
    // At creation this umask would cut 0666 to 0600. chmod ignores the umask, so exact bits on the
    // copy show that the mode was set explicitly and not left to open.
    const mode_t oldMask = ::umask(077);
    for (const mode_t bits :
         {0600, 0644, 0755, 0700, 0000, 0444, 0666, 04755, 02750, 06711, 01755}) {
        SCOPED_TRACE(std::to_string(bits));
        if (::geteuid() != 0 && (bits & 0400) == 0) continue;  // the owner cannot open it
        // The name is the mode in decimal, "420" for 0644, which gives each case its own source
        // and copy.
        const std::string name = std::to_string(bits);
        test::WriteFile(dir / name, "x");
        ASSERT_EQ(::chmod((dir / name).c_str(), bits), 0);
        Pair pair(dir / name, dir / (name + ".tmp"));
        const MetadataResult result = pair.Copy();
        EXPECT_EQ(result.error, 0);
        EXPECT_TRUE(result.modeKept);
        EXPECT_EQ(StatOf(dir / (name + ".tmp")).bits, bits);
    }
    ::umask(oldMask);
}

TEST_P(CopyMetadataOn, AnAclInheritedByTheCopyGoesWhenTheSourceHasNone) {
    TempDir src;
    TempDir dst(GetParam());
    test::MakeDirs(dst / "shared");
    // The default ACL must be in place before the copy is created, because the kernel hands it on
    // only at creation.
    ASSERT_TRUE(test::SetAttribute(dst / "shared", kDefaultAcl, InheritedAcl()));
    test::WriteFile(src / "plain", "x");
    ASSERT_EQ(::chmod((src / "plain").c_str(), 0640), 0);
    test::MakeDirs(src / "folder");
    ASSERT_EQ(::chmod((src / "folder").c_str(), 0750), 0);

    Pair pair(src / "plain", dst / "shared/.tmp");
    // Without this check, the count of zero after the copy would also pass on a file system that
    // had handed nothing on.
    ASSERT_EQ(AttributesOf(dst / "shared/.tmp").count(kAccessAcl), 1u);  // inherited
    EXPECT_EQ(pair.Copy().error, 0);
    EXPECT_EQ(AttributesOf(dst / "shared/.tmp").count(kAccessAcl), 0u);
    EXPECT_EQ(StatOf(dst / "shared/.tmp").bits, 0640u);

    // A folder inherits both; neither stays.
    ASSERT_EQ(::mkdir((dst / "shared/folder").c_str(), 0700), 0);
    // The two are the access ACL for the folder itself and the default ACL that it would pass on
    // in turn.
    ASSERT_EQ(AttributesOf(dst / "shared/folder").size(), 2u);
    // A folder cannot be opened for writing, but its attributes and mode can still be changed
    // through a read-only descriptor.
    const int srcFd = ::open((src / "folder").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int dstFd = ::open((dst / "shared/folder").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const MetadataResult result = CopyMetadata(fs, srcFd, FileStatOf(srcFd), dstFd);
    EXPECT_EQ(result.error, 0);
    EXPECT_TRUE(result.aclKept);
    EXPECT_TRUE(AttributesOf(dst / "shared/folder").empty());
    EXPECT_EQ(StatOf(dst / "shared/folder").bits, 0750u);
    ::close(srcFd);
    ::close(dstFd);
}

TEST_P(CopyMetadataOn, AFolderStaysFillableUntilItsFinalModeAndKeepsItsDefaultAclAndTimes) {
    TempDir src;
    TempDir dst(GetParam());
    test::MakeDirs(src / "folder");
    ASSERT_TRUE(test::SetAttribute(src / "folder", kDefaultAcl, InheritedAcl()));
    ASSERT_TRUE(test::SetAttribute(src / "folder", kAccessAcl, NamedAcl()));
    ASSERT_TRUE(test::SetAttribute(src / "folder", "user.note", "a folder"));
    ASSERT_EQ(::chmod((src / "folder").c_str(), 02550), 0);  // the owner cannot add to it
    ASSERT_EQ(::mkdir((dst / "folder").c_str(), 0700), 0);
    const int srcFd = ::open((src / "folder").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int dstFd = ::open((dst / "folder").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Taken once and used for both steps, so the final mode comes from the same state of the
    // source as the rest.
    const FileStat source = FileStatOf(srcFd);

    MetadataOptions filling;
    filling.modeTarget = ModeTarget::OwnerCanFill;
    const MetadataResult result = CopyMetadata(fs, srcFd, source, dstFd, filling);
    EXPECT_EQ(result.error, 0);
    EXPECT_FALSE(result.modeKept);
    // The first step adds the owner's rwx to the source's mode: 02550 | 0700 is 02750. Setgid is
    // already there, and modeKept stays false because the exact mode is still to come.
    EXPECT_EQ(StatOf(dst / "folder").bits, 02750u);
    EXPECT_EQ(ApplyFinalMode(fs, dstFd, source, result), 0);
    EXPECT_EQ(StatOf(dst / "folder").bits, 02550u);
    // Compared after the last chmod, which could have changed the mask. The group bits of 02550
    // are 5, equal to the mask, so the ACL matches entry for entry.
    EXPECT_EQ(AttributesOf(dst / "folder"), AttributesOf(src / "folder"));

    // Times last, by path, once the folder's jobs no longer change them.
    const FileTimes times{{1000000000, 123456789}, {1200000000, 987654321}};
    EXPECT_EQ(fs.SetTimesAt(AT_FDCWD, dst / "folder", times), 0);
    const test::SimpleTimes set = test::GetFileTimes(dst / "folder");
    EXPECT_EQ(set.modifySeconds, 1200000000);
    EXPECT_EQ(set.modifyNanoseconds, 987654321);
    EXPECT_EQ(set.accessNanoseconds, 123456789);
    // Errors come back as a negative errno, not as -1 with errno set.
    EXPECT_EQ(fs.SetTimesAt(AT_FDCWD, dst / "missing", times), -ENOENT);
    ::close(srcFd);
    ::close(dstFd);
}

// The name depends only on the index, and each index above 0 gives "Tmpfs". A third folder needs
// its own name here, since googletest wants unique ones.
INSTANTIATE_TEST_SUITE_P(FileSystems, CopyMetadataOn, ::testing::Values("/tmp", "/dev/shm"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "Disk" : "Tmpfs");
                         });

// The real calls with one of them answering an error.
class FaultCalls : public PosixFileSystem {
  public:
    // (call, attribute name or ""): an -errno to answer, or 0 to make the real call.
    std::function<int(const std::string& call, const std::string& name)> fault;

    // This and the other overrides ask fault first and make the real call only on 0. fault must be
    // assigned before the copy starts, because calling an empty std::function throws.
    int ChangeOwner(int fd, uid_t owner, gid_t group) override {
        const int error = fault("chown", "");
        return error != 0 ? error : PosixFileSystem::ChangeOwner(fd, owner, group);
    }
    int ChangeMode(int fd, mode_t mode) override {
        const int error = fault("chmod", "");
        return error != 0 ? error : PosixFileSystem::ChangeMode(fd, mode);
    }
    ssize_t ListAttributes(const AttributeTarget& target, char* names, std::size_t size) override {
        // Reading the source's list and the copy's list go through the same call, so the
        // descriptor decides which name fault is given.
        const int error = fault(target.fd == sourceFd ? "list-source" : "list-copy", "");
        return error != 0 ? error : PosixFileSystem::ListAttributes(target, names, size);
    }
    ssize_t GetAttribute(const AttributeTarget& target, const char* name, void* value,
                         std::size_t size) override {
        const int error = fault("get", name);
        return error != 0 ? error : PosixFileSystem::GetAttribute(target, name, value, size);
    }
    int SetAttribute(const AttributeTarget& target, const char* name, const void* value,
                     std::size_t size) override {
        const int error = fault("set", name);
        return error != 0 ? error : PosixFileSystem::SetAttribute(target, name, value, size);
    }
    // Must be set to the source's descriptor before the copy, or listing the source is reported as
    // "list-copy".
    int sourceFd = -1;
};

// An attribute or owner that the system refuses is noted in the result and the copy goes on with
// error 0. An error such as -EIO ends it, and errorOnSource tells whether reading the source or
// writing the copy failed.
TEST(CopyMetadataFaults, RefusalsAreCountedAndOtherErrorsStopTheCopy) {
    if (::geteuid() != 0) GTEST_SKIP() << "the source's other owner needs root";
    struct Case {
        const char* what;
        const char* call;
        const char* name;  // "" for any
        int error;
        int expectedError;
        bool errorOnSource;
        mode_t bits;  // of the copy afterwards
        int refused;  // attributes not kept
        bool ownerKept;
        bool aclKept;
    };
    // Where the copy goes on, the mode is still set: with all five attributes refused it is 04750
    // as in the source. A refused chown takes setuid away, 04750 becoming 0750, since the program
    // would otherwise run as the wrong owner. A copy stopped before the ACL keeps the 0600 it was
    // created with.
    const Case cases[] = {
        {"no attributes on the copy's file system", "set", "", -EOPNOTSUPP, 0, false, 04750, 5,
         true, false},
        {"a label the copy's system does not know", "set", "security.sorvalen", -EINVAL, 0, false,
         04750, 1, true, true},
        {"an ACL refused", "set", kAccessAcl, -EPERM, 0, false, 04750, 1, true, false},
        {"no attributes on the source's file system", "list-source", "", -ENOTSUP, 0, false, 04750,
         0, true, true},
        {"chown refused: no setuid for another owner", "chown", "", -EPERM, 0, false, 0750, 0,
         false, true},
        {"an attribute that cannot be written", "set", "user.small", -EIO, -EIO, false, 0600, 0,
         true, true},
        {"an attribute that cannot be read", "get", "user.big", -EIO, -EIO, true, 0600, 0, true,
         true},
        // The ACL, set just before, already gave the copy its bits.
        {"a chmod that fails", "chmod", "", -EIO, -EIO, false, 0750, 0, true, true},
        {"a chown that fails", "chown", "", -EIO, -EIO, false, 0600, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, because Pair will not open a copy that is left from the case
        // before.
        TempDir dir;
        MakeRichSource(dir / "file");
        Pair pair(dir / "file", dir / ".tmp");
        FaultCalls calls;
        calls.sourceFd = pair.srcFd;
        // A case with an empty name hits each call of its kind, so "set" alone refuses all five
        // attributes; with a name, only that attribute is hit.
        calls.fault = [&](const std::string& call, const std::string& name) {
            return call == c.call && (*c.name == '\0' || name == c.name) ? c.error : 0;
        };
        const MetadataResult result = pair.Copy(calls);
        EXPECT_EQ(result.error, c.expectedError);
        EXPECT_EQ(result.errorOnSource, c.errorOnSource);
        EXPECT_EQ(result.attributesRefused, c.refused);
        // A stopped copy has not settled what was kept, so the ownerKept and aclKept columns of
        // those rows are not compared.
        if (c.expectedError == 0) {
            EXPECT_EQ(result.ownerKept, c.ownerKept);
            EXPECT_EQ(result.aclKept, c.aclKept);
            // Every attribute was either written or refused, unless none could be listed.
            const bool listed = std::strcmp(c.call, "list-source") != 0;
            // Refused attributes must not vanish from the count: one refused label means 4 copied
            // and 1 refused. If the source cannot list its attributes, both numbers are 0.
            EXPECT_EQ(result.attributesCopied + result.attributesRefused, listed ? 5 : 0);
        }
        // An error before the ACLs leaves the copy private: its mode comes last.
        EXPECT_EQ(StatOf(dir / ".tmp").bits, c.bits) << std::oct << StatOf(dir / ".tmp").bits;
    }
}

// What a copy made as nobody kept: "owner group mode copied refused error".
std::string CopyAsNobody(const std::string& source, const std::string& copy) {
    const int srcFd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    const int dstFd = ::open(copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (srcFd < 0 || dstFd < 0) return "cannot open: " + std::string(std::strerror(errno));
    FileStat st;
    PosixFileSystem().Fstat(srcFd, &st);
    const MetadataResult r = CopyMetadata(fs, srcFd, st, dstFd);
    // The group and mode are read back from the copy itself, so the text shows what is on disk
    // beside what the result claims.
    struct stat done {};
    ::fstat(dstFd, &done);
    char text[160];
    std::snprintf(text, sizeof(text),
                  "owner=%d group=%d gid=%u mode=%o copied=%d refused=%d error=%d", r.ownerKept,
                  r.groupKept, static_cast<unsigned>(done.st_gid),
                  static_cast<unsigned>(done.st_mode & 07777), r.attributesCopied,
                  r.attributesRefused, r.error);
    ::close(srcFd);
    ::close(dstFd);
    return text;
}

TEST(CopyMetadataUnprivileged, KeepsTheGroupOnlyForAMemberAndSetuidOnlyWithBothIds) {
    if (::geteuid() != 0) GTEST_SKIP() << "the sources' owners need root to be set up";
    TempDir dir;
    // The folder belongs to root, and nobody has to create the copies in it.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
    struct Case {
        const char* what;
        uid_t owner;
        gid_t group;
        mode_t bits;
        std::vector<gid_t> groups;  // of nobody, besides 65534
        const char* expected;
    };
    // Here "nobody" is the user with id 65534. In the first case neither id can be kept, so 04755
    // ends as 755 with nobody's own group. In the second, membership of 4242 allows the group but
    // the owner is still lost, and that alone drops setgid: 02755 becomes 755. Only in the third
    // do both ids match, so 06755 stays whole.
    const Case cases[] = {
        // user.* is copied; security.* needs CAP_SYS_ADMIN.
        {"another user's setuid file",
         1234,
         5678,
         04755,
         {},
         "owner=0 group=0 gid=65534 mode=755 copied=1 refused=1 error=0"},
        {"a group nobody belongs to",
         0,
         4242,
         02755,
         {4242},
         "owner=0 group=1 gid=4242 mode=755 copied=1 refused=1 error=0"},
        {"nobody's own setuid file",
         65534,
         65534,
         06755,
         {},
         "owner=1 group=1 gid=65534 mode=6755 copied=1 refused=1 error=0"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = dir / ("source" + std::to_string(index));
        // The number goes up only after both names have used it, so source and copy share it.
        const std::string copy = dir / ("copy" + std::to_string(index++));
        test::WriteFile(source, "x");
        // The first attribute gives copied=1 and the second refused=1 in each expected text.
        ASSERT_TRUE(test::SetAttribute(source, "user.a", "1"));
        ASSERT_TRUE(test::SetAttribute(source, "security.b", "2"));
        // chown goes before chmod, as it can clear the setuid and setgid bits. All the modes let
        // others read, which nobody needs to open a source owned by someone else.
        ASSERT_EQ(::chown(source.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(source.c_str(), c.bits), 0);
        const std::optional<std::string> answer =
            test::RunAsNobody(c.groups, [&] { return CopyAsNobody(source, copy); });
        // No answer means the switch of user failed, which says nothing about the copy, so the
        // test is skipped and not failed.
        if (!answer) GTEST_SKIP() << "cannot switch to uid/gid 65534";
        EXPECT_EQ(*answer, c.expected);
    }
}

}  // namespace
}  // namespace sorvalen
