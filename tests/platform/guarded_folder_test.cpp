// Folders the user named, reached so that no other user can redirect them: a link is followed
// only in a folder nobody else may change.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/guarded_folder.h"
#include "support/temp_dir.h"
#include "toolkit/textfile.h"

namespace sorvalen::test {
namespace {

class GuardedFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MakeDirs(temp / "mine/real");
        MakeDirs(temp / "shared");
        MakeDirs(temp / "decoy");
        // A folder that others may write to, like /tmp or a shared project folder.
        ASSERT_EQ(chmod((temp / "shared").c_str(), 01777), 0);
        ASSERT_EQ(chmod((temp / "mine").c_str(), 0755), 0);
        ASSERT_EQ(symlink((temp / "decoy").c_str(), (temp / "shared/swapped").c_str()), 0);
        ASSERT_EQ(symlink("real", (temp / "mine/link").c_str()), 0);
    }

    // The identity of the folder the descriptor holds, or of path.
    static ino_t InodeOf(int fd) {
        struct stat st {};
        return fstat(fd, &st) == 0 ? st.st_ino : 0;
    }
    static ino_t InodeOf(const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }

    TempDir temp;
};

TEST_F(GuardedFolderTest, ALinkIsFollowedOnlyWhereNobodyElseMayChangeIt) {
    const int followed = OpenGuardedFolder(SystemFileSystem(), temp / "mine/link");
    if (followed == -ELOOP) GTEST_SKIP() << "a folder above the test's may be written by others";
    ASSERT_GE(followed, 0);
    EXPECT_EQ(InodeOf(followed), InodeOf(temp / "mine/real"));
    close(followed);

    EXPECT_EQ(OpenGuardedFolder(SystemFileSystem(), temp / "shared/swapped"), -ELOOP);
    EXPECT_EQ(OpenGuardedFolder(SystemFileSystem(), temp / "shared/swapped/"), -ELOOP);
    EXPECT_EQ(OpenGuardedFolder(SystemFileSystem(), temp / "missing"), -ENOENT);
    const int plain = OpenGuardedFolder(SystemFileSystem(), temp / "shared/../mine/./real");
    ASSERT_GE(plain, 0);
    EXPECT_EQ(InodeOf(plain), InodeOf(temp / "mine/real"));
    close(plain);
}

TEST_F(GuardedFolderTest, ATextFileIsNeverWrittenThroughAnotherUsersLink) {
    if (OpenGuardedFolder(SystemFileSystem(), temp / "mine") == -ELOOP) {
        GTEST_SKIP() << "a folder above the test's may be written by others";
    }
    EXPECT_FALSE(WriteTextFile(temp / "shared/swapped/sums.txt", "x", TextEncoding::Ansi));
    EXPECT_TRUE(ListDirectory(temp / "decoy").empty());
    EXPECT_TRUE(WriteTextFile(temp / "mine/link/sums.txt", "y", TextEncoding::Ansi));
    EXPECT_EQ(ReadFile(temp / "mine/real/sums.txt"), "y");
    EXPECT_EQ(ListDirectory(temp / "mine/real"), std::vector<std::string>{"sums.txt"});
}

}  // namespace
}  // namespace sorvalen::test
