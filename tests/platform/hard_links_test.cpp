#include "platform/hard_links.h"

#include <gtest/gtest.h>

namespace sorvalen {
namespace {

// A regular source file with the given identity and link count.
FileStat Source(std::uint64_t device, std::uint64_t inode, std::uint64_t links) {
    FileStat st;
    st.isRegular = true;
    st.device = device;
    st.inode = inode;
    st.links = links;
    return st;
}

TEST(HardLinkMap, LinksOnlyToAnEarlierCopyOfTheSameFileOnTheSameDevice) {
    HardLinkMap map;
    const FileStat first = Source(1, 100, 3);
    map.Remember(first, "/d/a", 7);
    ASSERT_NE(map.LinkTarget(first, 7), nullptr);
    EXPECT_EQ(*map.LinkTarget(first, 7), "/d/a");
    // The same inode number on another source device is another file.
    EXPECT_EQ(map.LinkTarget(Source(2, 100, 3), 7), nullptr);
    EXPECT_EQ(map.LinkTarget(Source(1, 101, 3), 7), nullptr);
    // Another destination device: copied, and that copy is the one to link to there.
    EXPECT_EQ(map.LinkTarget(first, 8), nullptr);
    map.Remember(first, "/e/b", 8);
    EXPECT_EQ(*map.LinkTarget(first, 8), "/e/b");
    // The first copy stays the one to link to.
    map.Remember(first, "/d/c", 7);
    EXPECT_EQ(*map.LinkTarget(first, 7), "/d/a");
    EXPECT_EQ(map.Size(), 2u);
}

TEST(HardLinkMap, SingleLinksAndFoldersAreNeverRememberedButALinkLeftAloneIsFound) {
    HardLinkMap map;
    map.Remember(Source(1, 100, 1), "/d/a", 7);
    FileStat folder = Source(1, 200, 5);
    folder.isRegular = false;
    folder.isDirectory = true;
    map.Remember(folder, "/d/folder", 7);
    EXPECT_EQ(map.Size(), 0u);
    EXPECT_EQ(map.LinkTarget(Source(1, 100, 1), 7), nullptr);
    // A move deleted the first name: one link is left, and it is still linked to.
    map.Remember(Source(1, 300, 2), "/d/b", 7);
    ASSERT_NE(map.LinkTarget(Source(1, 300, 1), 7), nullptr);
    EXPECT_EQ(*map.LinkTarget(Source(1, 300, 1), 7), "/d/b");
}

TEST(HardLinkMap, AForgottenCopyIsNoLongerLinkedTo) {
    HardLinkMap map;
    const FileStat source = Source(1, 100, 2);
    map.Remember(source, "/d/a", 7);
    map.Forget(source, 7);
    EXPECT_EQ(map.LinkTarget(source, 7), nullptr);
    map.Remember(source, "/d/b", 7);
    EXPECT_EQ(*map.LinkTarget(source, 7), "/d/b");
}

TEST(HardLinkMap, AReusedInodeNumberIsAnotherFile) {
    // Every name of the file went away and a new file got its number: other size or time.
    HardLinkMap map;
    FileStat source = Source(1, 100, 2);
    source.size = 10;
    source.times.modify = {1000, 5};
    map.Remember(source, "/d/a", 7);
    FileStat other = source;
    other.size = 11;
    EXPECT_EQ(map.LinkTarget(other, 7), nullptr);
    other = source;
    other.times.modify.tv_nsec = 6;
    EXPECT_EQ(map.LinkTarget(other, 7), nullptr);
    EXPECT_NE(map.LinkTarget(source, 7), nullptr);
}

}  // namespace
}  // namespace sorvalen
