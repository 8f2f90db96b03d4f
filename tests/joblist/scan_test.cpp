/*
 * Checks the folder walks, the text splitting and the sort orders that scan.h offers. Walks run on
 * real temporary trees and are compared with fixed lists or with a simple recursive walk kept here
 * as a reference. Trees too deep for ordinary paths are built and removed through folder
 * descriptors, one level at a time, and a guard clears them before the temporary folder is
 * deleted. The sorting tests compare literal lists, then check that ordering scanned files by
 * folder gives the same result as sorting their whole paths.
 */
#include "joblist/scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/permissions.h"
#include "support/temp_dir.h"
#include "toolkit/collation.h"

namespace sorvalen {
namespace {

using Strings = std::vector<std::string>;
using test::MakeDirs;
using test::TempDir;
using test::WriteFile;

// The walk as a plain path-based recursion, for trees whose paths stay short: the files of a
// folder in enumeration order, then each subfolder (links not entered) in enumeration order.
void ReferenceWalk(const std::string& folder, Strings& files, Strings& folders) {
    namespace fs = std::filesystem;
    // Gathered first and entered after the loop, which puts all files of a folder before anything
    // below it, and all its direct subfolders before deeper ones.
    Strings subfolders;
    std::error_code error;
    // The error_code forms keep an unreadable folder from throwing; it just ends the loop, so such
    // a folder adds nothing.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // symlink_status looks at the link itself. With status, a link to a folder would be
        // entered, and a link to a parent would never end.
        if (it->symlink_status().type() == fs::file_type::directory) {
            subfolders.push_back(name);
            folders.push_back(folder + name + "/");
        } else {
            files.push_back(folder + name);
        }
    }
    for (const std::string& name : subfolders) ReferenceWalk(folder + name + "/", files, folders);
}

// Removes a tree of any depth without long paths: moves grandchild folders up one level at a
// time, so neither PATH_MAX nor the descriptor limit is ever reached.
void RemoveDeepTree(const std::string& top) {
    // Everything below is named relative to this descriptor, so no call gets a path longer than a
    // single name.
    const int topFd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (topFd < 0) return;
    unsigned counter = 0;
    // Each pass takes away one level. With d/d/d below top, the first pass moves the inner d to
    // top as moved-0 and removes the emptied outer one; the next pass does the same with moved-0.
    // The loop ends when a pass has moved nothing.
    for (bool again = true; again;) {
        again = false;
        Strings names;
        // closedir closes the descriptor given to fdopendir, so a duplicate is handed over and
        // topFd stays usable. Names are collected before anything is changed, so that the folder
        // is not altered while it is being read.
        if (DIR* dir = fdopendir(dup(topFd))) {
            rewinddir(dir);  // the duplicate shares the offset of the last pass
            while (const dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") names.push_back(name);
            }
            closedir(dir);
        }
        for (const std::string& name : names) {
            // O_DIRECTORY makes plain files fail here and O_NOFOLLOW makes links fail, so both are
            // unlinked below and a link's target is left alone.
            const int sub = openat(topFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (sub < 0) {
                unlinkat(topFd, name.c_str(), 0);
                continue;
            }
            Strings inner;
            if (DIR* dir = fdopendir(dup(sub))) {
                while (const dirent* entry = readdir(dir)) {
                    const std::string child = entry->d_name;
                    if (child != "." && child != "..") inner.push_back(child);
                }
                closedir(dir);
            }
            for (const std::string& child : inner) {
                // unlinkat without AT_REMOVEDIR fails on a folder, and that failure is what picks
                // out the children to move up.
                if (unlinkat(sub, child.c_str(), 0) != 0) {
                    // The counter runs across all passes, so folders with the same name from
                    // different parents do not collide in top.
                    const std::string moved = "moved-" + std::to_string(counter++);
                    renameat(sub, child.c_str(), topFd, moved.c_str());
                    again = true;
                }
            }
            close(sub);
            // Works because every child has been deleted or moved out by now; rmdir refuses a
            // folder that still holds something.
            unlinkat(topFd, name.c_str(), AT_REMOVEDIR);
        }
    }
    close(topFd);
}

// Deep trees are made on tmpfs where there is one: creating and removing thousands of folders on
// a disk file system takes seconds.
std::string DeepTreeBase() {
    return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "";
}

// Removes a deep tree when the test ends, before TempDir tries with paths.
struct DeepTreeGuard {
    std::string path;
    ~DeepTreeGuard() { RemoveDeepTree(path); }
};

// Creates depth nested folders named name under root (which must exist) through descriptors,
// calling atLevel(fd, level) in each as it is made (level 1 is the first folder below root) and
// afterChild(fd, level) in each once its own nested folder exists (level 0 is root).
template <typename AtLevel, typename AfterChild>
void MakeChain(const std::string& root, const std::string& name, int depth, AtLevel atLevel,
               AfterChild afterChild) {
    // One descriptor is held for the current level and replaced on the way down, so neither the
    // depth nor the path length is limited by the process.
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int level = 1; level <= depth; ++level) {
        // A failed ASSERT returns from this function only, which is why it must return void; the
        // calling test goes on.
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0777), 0) << "level " << level;
        // Called before fd is replaced, while the parent is still open. Entries made here are
        // created after the nested folder, those from atLevel before it.
        afterChild(fd, level - 1);
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        atLevel(fd, level);
    }
    close(fd);
}

template <typename AtLevel>
void MakeChain(const std::string& root, const std::string& name, int depth, AtLevel atLevel) {
    // For chains that need nothing created after the nested folder.
    MakeChain(root, name, depth, atLevel, [](int, int) {});
}

void WriteFileAt(int folderFd, const std::string& name) {
    const int fd = openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0) << name;
    close(fd);
}

// Hidden entries, an empty folder, a link to a folder and a link to nothing are all present, so a
// walk that skips or follows the wrong kind shows up as a wrong list.
class ScanTest : public ::testing::Test {
  protected:
    // root/
    //   b.txt, a.doc, .hidden, dangling -> nowhere, link -> sub1
    //   sub1/ x.txt, .hid/ h.txt, deeper/ y.txt
    //   sub2/ (empty)
    void SetUp() override {
        // The trailing slash matters: expected paths are made by appending names directly to root.
        root = dir / "root/";
        MakeDirs(root + "sub1/.hid");
        MakeDirs(root + "sub1/deeper");
        MakeDirs(root + "sub2");
        WriteFile(root + "b.txt", "b");
        WriteFile(root + "a.doc", "a");
        WriteFile(root + ".hidden", "h");
        WriteFile(root + "sub1/x.txt", "x");
        WriteFile(root + "sub1/.hid/h.txt", "h");
        WriteFile(root + "sub1/deeper/y.txt", "y");
        ASSERT_EQ(symlink("sub1", (root + "link").c_str()), 0);
        ASSERT_EQ(symlink("nowhere", (root + "dangling").c_str()), 0);
    }

    TempDir dir;
    std::string root;
};

TEST_F(ScanTest, ListFilesFindsEveryFileIncludingHiddenOnesAndLinks) {
    // Sorted before comparing because the file system decides the order in which entries are
    // returned. Links count as files, even the one to a folder and the dangling one.
    Strings files = ListFiles(root);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (Strings{root + ".hidden", root + "a.doc", root + "b.txt", root + "dangling",
                              root + "link", root + "sub1/.hid/h.txt", root + "sub1/deeper/y.txt",
                              root + "sub1/x.txt"}));
}

TEST_F(ScanTest, ListFoldersFindsEveryFolderButNotLinks) {
    Strings folders = ListFolders(root);
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (Strings{root + "sub1/", root + "sub1/.hid/", root + "sub1/deeper/",
                                root + "sub2/"}));
}

TEST_F(ScanTest, OrderIsEnumerationOrderWithAFoldersFilesBeforeItsSubfolders) {
    Strings expectedFiles;
    Strings expectedFolders;
    // Runs on the same unchanged tree as the real walk, so both see the same enumeration order and
    // can be compared without sorting.
    ReferenceWalk(root, expectedFiles, expectedFolders);
    const Strings files = ListFiles(root);
    const Strings folders = ListFolders(root);
    EXPECT_EQ(files, expectedFiles);
    EXPECT_EQ(folders, expectedFolders);

    // Whatever the file system's order: the top folder's files come first, and a folder's
    // direct subfolders come before anything deeper.
    const auto position = [](const Strings& list, const std::string& item) {
        // A missing item gives the list's size, which would pass as the larger side of a
        // comparison. The equality checks above rule that out.
        return std::find(list.begin(), list.end(), item) - list.begin();
    };
    for (const char* top : {"b.txt", "a.doc", ".hidden", "link", "dangling"}) {
        EXPECT_LT(position(files, root + top), position(files, root + "sub1/x.txt")) << top;
        EXPECT_LT(position(files, root + top), position(files, root + "sub1/.hid/h.txt")) << top;
    }
    EXPECT_LT(position(files, root + "sub1/x.txt"), position(files, root + "sub1/deeper/y.txt"));
    EXPECT_LT(position(folders, root + "sub2/"), position(folders, root + "sub1/deeper/"));
    EXPECT_LT(position(folders, root + "sub2/"), position(folders, root + "sub1/.hid/"));
}

TEST_F(ScanTest, AFolderWithoutTrailingSlashGivesTheSamePaths) {
    const std::string withoutSlash = root.substr(0, root.size() - 1);
    EXPECT_EQ(ListFiles(withoutSlash), ListFiles(root));
    EXPECT_EQ(ListFolders(withoutSlash), ListFolders(root));
}

TEST_F(ScanTest, AFolderThatCannotBeReadContributesNothing) {
    EXPECT_TRUE(ListFiles(root + "missing/").empty());
    EXPECT_TRUE(ListFolders(root + "missing/").empty());
    EXPECT_FALSE(TreeHoldsAnyFile(root + "missing/"));
    // A path that exists but is no folder is treated like a missing one: an empty result, with no
    // exception.
    EXPECT_TRUE(ListFiles(root + "b.txt").empty());  // a file is not a folder
    EXPECT_TRUE(ListFiles("").empty());
    EXPECT_TRUE(ListFiles(root + "sub2/").empty());
    EXPECT_TRUE(ListFolders(root + "sub2/").empty());
}

TEST_F(ScanTest, AnUnreadableSubfolderIsSkipped) {
    ASSERT_EQ(chmod((root + "sub1/deeper").c_str(), 0), 0);
    Strings unreadable;
    Strings files;
    {
        // Permission bits do not stop a privileged user, so the override is given up for this
        // block. If that is not possible the test is skipped, as the folder would be read anyway.
        test::PermissionsApply permissions;  // root too is refused now
        if (!permissions.Active()) {
            chmod((root + "sub1/deeper").c_str(), 0700);
            GTEST_SKIP() << "cannot give up the permission override";
        }
        files = ListFiles(root, &unreadable);
    }
    EXPECT_EQ(std::count(files.begin(), files.end(), root + "sub1/deeper/y.txt"), 0);
    EXPECT_EQ(std::count(files.begin(), files.end(), root + "sub1/x.txt"), 1);
    // The skipped folder is reported by its full path with a trailing slash, so a caller can tell
    // an incomplete list from a complete one.
    EXPECT_EQ(unreadable, Strings{root + "sub1/deeper/"});
    // Given back so that the temporary folder's contents can be deleted; a folder with mode 0
    // cannot be listed or emptied by an ordinary user.
    chmod((root + "sub1/deeper").c_str(), 0700);
}

TEST_F(ScanTest, TheChosenFolderMayItselfBeALink) {
    // Only the starting folder is followed if it is a link; links met inside the tree are listed
    // as files. The paths keep the name link, and the three files are those of sub1 and its two
    // subfolders.
    const Strings files = ListFiles(root + "link");
    EXPECT_EQ(std::count(files.begin(), files.end(), root + "link/x.txt"), 1);
    EXPECT_EQ(files.size(), 3u);
}

TEST_F(ScanTest, TreeHoldsAnyFile) {
    EXPECT_TRUE(TreeHoldsAnyFile(root));
    EXPECT_TRUE(TreeHoldsAnyFile(root + "sub1/deeper"));
    MakeDirs(root + "sub2/a/b/c");
    MakeDirs(root + "sub2/d");
    // Any number of nested folders still counts as empty. One hidden, zero-length file at the
    // bottom is enough to change the answer.
    EXPECT_FALSE(TreeHoldsAnyFile(root + "sub2/"));
    WriteFile(root + "sub2/a/b/c/.last", "");
    EXPECT_TRUE(TreeHoldsAnyFile(root + "sub2/"));
}

TEST(ScanDeepTest, DeepTreesWithSideBranchesKeepTheOrder) {
    // Deeper than the walk keeps descriptors open, with folders to return to on every level.
    TempDir dir(DeepTreeBase());
    const std::string root = dir / "deep/";
    MakeDirs(root);
    // Side folders made before and after the nested one, so that whatever the enumeration order
    // some come after it and the walk must return to their level.
    const auto sides = [](std::initializer_list<const char*> names) {
        // The lambda copies the initializer_list but not the array behind it, which lives until
        // the end of the full expression. The result of sides must therefore be used within the
        // statement that makes it, as in the MakeChain call below.
        return [names](int fd, int level) {
            for (const char* side : names) {
                mkdirat(fd, side, 0777);
                const int sideFd = openat(fd, side, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                WriteFileAt(sideFd, "f" + std::to_string(level));
                close(sideFd);
            }
            WriteFileAt(fd, std::string("g") + names.begin()[0]);
        };
    };
    // atLevel runs for levels 1 to 150 and adds a, m and a file ga; afterChild runs for levels 0
    // to 149 and adds t, z and a file gt.
    MakeChain(root, "d", 150, sides({"a", "m"}), sides({"t", "z"}));
    Strings expectedFiles;
    Strings expectedFolders;
    ReferenceWalk(root, expectedFiles, expectedFolders);
    // Each of the 150 rounds makes six files: one in each of four side folders, plus ga and gt.
    // The check guards against a reference list that came out short and matched by accident.
    ASSERT_EQ(expectedFiles.size(), 150u * 6);
    EXPECT_EQ(ListFiles(root), expectedFiles);
    EXPECT_EQ(ListFolders(root), expectedFolders);
}

TEST(ScanDeepTest, PathsLongerThanPathMaxAreWalked) {
    TempDir dir(DeepTreeBase());
    const std::string root = dir / "long/";
    MakeDirs(root);
    // Must be declared after dir. Locals are destroyed in reverse order, so the deep tree is gone
    // before TempDir removes what is left.
    const DeepTreeGuard guard{root};
    const std::string name(200, 'n');
    // Each level adds 201 characters with its slash, so 30 levels give 6030, beyond the 4096 of
    // PATH_MAX on Linux. Level 10, at about 2000, still fits, so the two files lie on either side
    // of the limit.
    constexpr int kDepth = 30;
    MakeChain(root, name, kDepth, [](int fd, int level) {
        if (level == 10 || level == kDepth) WriteFileAt(fd, "file" + std::to_string(level));
    });

    std::string level10 = root;
    for (int i = 0; i < 10; ++i) level10 += name + "/";
    std::string bottom = root;
    for (int i = 0; i < kDepth; ++i) bottom += name + "/";
    ASSERT_GT(bottom.size(), static_cast<std::size_t>(PATH_MAX));

    EXPECT_EQ(ListFiles(root), (Strings{level10 + "file10", bottom + "file30"}));
    const Strings folders = ListFolders(root);
    ASSERT_EQ(folders.size(), static_cast<std::size_t>(kDepth));
    // A chain has one folder per level and parents come first, so the deepest is last.
    EXPECT_EQ(folders.back(), bottom);
}

TEST(ScanDeepTest, DescentStopsAtAPathologicalDepth) {
    TempDir dir(DeepTreeBase());
    const std::string root = dir / "chain/";
    MakeDirs(root);
    const DeepTreeGuard guard{root};
    MakeChain(root, "d", 4100, [](int fd, int level) {
        // Files on the two levels up to the limit and on the two beyond it show exactly where the
        // walk stops: at4095 and at4096 are found, the other two are not.
        if (level >= 4095 && level <= 4098) WriteFileAt(fd, "at" + std::to_string(level));
    });
    std::string at4096 = root;
    for (int i = 0; i < 4096; ++i) at4096 += "d/";

    // Files down to 4096 levels; the folders of level 4097 are listed but not entered.
    const Strings files = ListFiles(root);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.back(), at4096 + "at4096");
    const Strings folders = ListFolders(root);
    // One more than the number of levels entered, because reading level 4096 still reveals its
    // subfolder.
    ASSERT_EQ(folders.size(), 4097u);
    EXPECT_EQ(folders.back(), at4096 + "d/");
}

TEST(SplitTextTest, KeepsTheNonEmptyPieces) {
    struct Case {
        std::string text;
        std::string separator;
        Strings expected;
    };
    // The separator is one whole string, not a set of characters: a lone \r or \n does not split
    // at "\r\n". Matches are taken from the left, so "axxbxxxc" at "xx" uses the first two of the
    // three x's and leaves "xc". An empty separator gives no pieces, not the whole text.
    const std::vector<Case> cases = {
        {"", "\r\n", {}},
        {"abc", "", {}},
        {"abc", "\r\n", {"abc"}},
        {"a\r\n\r\nb\r\n", "\r\n", {"a", "b"}},
        {"\r\na\r\nb", "\r\n", {"a", "b"}},
        {"\r\n", "\r\n", {}},
        {"\r\n\r\n\r\n", "\r\n", {}},
        {"/home/user/Photos/", "/", {"home", "user", "Photos"}},
        {"/", "/", {}},
        {"a\rb\nc", "\r\n", {"a\rb\nc"}},
        {"axxbxxxc", "xx", {"a", "b", "xc"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitText(c.text, c.separator), c.expected)
            << "[" << c.text << "] at [" << c.separator << "]";
    }
}

class SortTest : public ::testing::Test {
  protected:
    std::string collation = "en_US";
};

TEST_F(SortTest, FileListKeyPutsFolderExtensionAndBase) {
    // The key moves the extension, in angle brackets, in front of the base name, so plain
    // comparison groups a folder's files by extension. The last dot of the file name counts:
    // archive.tar.gz has .gz, .profile is all extension with an empty base, and the dot in the
    // folder A.d is ignored.
    EXPECT_EQ(FileListKey("/A/b.txt"), "/A/<.txt>b");
    EXPECT_EQ(FileListKey("/A/Sub/a.doc"), "/A/Sub/<.doc>a");
    EXPECT_EQ(FileListKey("/A/archive.tar.gz"), "/A/<.gz>archive.tar");
    EXPECT_EQ(FileListKey("/A/README"), "/A/<>README");
    EXPECT_EQ(FileListKey("/A/.profile"), "/A/<.profile>");
    EXPECT_EQ(FileListKey("/A.d/name"), "/A.d/<>name");
    EXPECT_EQ(FileListKey("plain.txt"), "<.txt>plain");
}

TEST_F(SortTest, SortFileListGroupsByExtensionWithinAFolder) {
    Strings list = {"/x/readme.txt", "/x/a.txt", "/x/b.doc"};
    SortFileList(list, collation);
    // Sorting by plain name would put a.txt first; with the key, .doc comes before .txt.
    EXPECT_EQ(list, (Strings{"/x/b.doc", "/x/a.txt", "/x/readme.txt"}));
}

TEST_F(SortTest, SortFileListPutsAFoldersFilesBeforeItsSubfolders) {
    Strings list = {"/x/Sub/a.doc", "/x/z.txt", "/x/1dir/b.txt", "/x/y.doc", "/x/Sub/deep/c.c"};
    SortFileList(list, collation);
    // A file's key has < right after the folder, and that sorts before the digit of 1dir as well
    // as the letter of Sub. Hence z.txt comes before everything in the subfolders.
    EXPECT_EQ(list, (Strings{"/x/y.doc", "/x/z.txt", "/x/1dir/b.txt", "/x/Sub/a.doc",
                             "/x/Sub/deep/c.c"}));
}

TEST_F(SortTest, SortTextListPutsAFolderBeforeItsSubfolders) {
    Strings list = {"/a/b/c/", "/b/", "/a/b/", "/a/", "/a/B/", "/a/b c/"};
    SortTextList(list, collation);
    EXPECT_EQ(list.front(), "/a/");
    const auto position = [&list](const std::string& item) {
        return std::find(list.begin(), list.end(), item) - list.begin();
    };
    EXPECT_LT(position("/a/b/"), position("/a/b/c/"));
    EXPECT_LT(position("/a/"), position("/a/B/"));
    EXPECT_EQ(list.back(), "/b/");
}

TEST_F(SortTest, EqualKeysKeepTheirOrder) {
    // A control character is ignorable in the collation: these compare equal.
    const Collator collator("en_US");
    // Confirms the premise first: if the keys differed, the checks below would say nothing about
    // stability.
    ASSERT_EQ(collator.Compare(FileListKey("/x/b\x01.txt"), FileListKey("/x/b.txt")), 0);
    ASSERT_EQ(collator.Compare("/p\x01/", "/p/"), 0);

    Strings files = {"/x/b\x01.txt", "/x/c.txt", "/x/b.txt", "/x/a.txt"};
    SortFileList(files, collation);
    EXPECT_EQ(files, (Strings{"/x/a.txt", "/x/b\x01.txt", "/x/b.txt", "/x/c.txt"}));
    // The same equal pair in the opposite input order. Passing both ways shows that the input
    // order is kept and that no hidden tie-break on the bytes decides.
    files = {"/x/b.txt", "/x/c.txt", "/x/b\x01.txt"};
    SortFileList(files, collation);
    EXPECT_EQ(files, (Strings{"/x/b.txt", "/x/b\x01.txt", "/x/c.txt"}));

    Strings folders = {"/q/", "/p\x01/", "/p/"};
    SortTextList(folders, collation);
    EXPECT_EQ(folders, (Strings{"/p\x01/", "/p/", "/q/"}));
}

TEST_F(SortTest, TheCollationLocaleDecides) {
    Strings list = {"/\xC3\xA4/", "/z/"};  // "ä" sorts after "z" in Swedish only
    SortTextList(list, collation);
    EXPECT_EQ(list, (Strings{"/\xC3\xA4/", "/z/"}));
    collation = "sv_SE";
    SortTextList(list, collation);
    EXPECT_EQ(list, (Strings{"/z/", "/\xC3\xA4/"}));
}

TEST_F(SortTest, OrderFileListGivesTheOrderOfTheWholePaths) {
    // Trees whose files a folder-by-folder order could put elsewhere than the whole paths do:
    // subfolders whose names sort before a folder's own files, folders whose names differ only in
    // case or accents (their files interleave), ignorable bytes, one name the start of another.
    const std::vector<Strings> trees = {
        {"b.txt", "a.doc", "sub/x.txt", "sub/deeper/y.txt", "zeta/q", "x/1/2/3/f", "x/1/f", "x/f"},
        {".git/config", "_build/o", "-x/y", "(old)/z", "a.txt", "b", " lead/c", "#tag/d"},
        {"A/a.txt", "A/c.txt", "a/b.txt", "\xC3\xA9/x", "e/y", "E/w", "\xC3\x89/v"},
        {"p\x01/a", "p/a", "p/b\x01", "q.txt", "\x01/z"},
        {"a/z", "a b/y", "a-b/x", "ab/w", "a.txt", "a.b/v"},
        {"<x/a", "x<y.txt", "x>y", ">/b", "x/<", "x/>"},
        {"a\xEF\xBC\x8F"
         "b/c",
         "a/b/c", "a/bc", "\xC3\xA4/x", "z/y", "ZZ"},
    };
    // The same trees are sorted under each locale, the empty name included, since the agreement
    // between the two orders must not depend on the collation.
    for (const std::string locale : {"en_US", "sv_SE", ""}) {
        for (std::size_t t = 0; t < trees.size(); ++t) {
            SCOPED_TRACE("tree " + std::to_string(t) + " in [" + locale + "]");
            // Made anew for every tree and locale, so files of one case cannot turn up in the
            // next.
            TempDir dir;
            const std::string root = dir / "root/";
            for (const std::string& file : trees[t]) {
                const std::size_t slash = file.rfind('/');
                // A file without a slash lies in the root itself, and then just the root is
                // created.
                MakeDirs(root + (slash == std::string::npos ? "" : file.substr(0, slash)));
                WriteFile(root + file, "");
            }
            Strings expected = ListFiles(root);
            // Sorting the complete paths defines the right answer; OrderFileList has to reach it
            // from the scanned folders.
            SortFileList(expected, locale);
            const std::vector<FolderFiles> tree = ScanFiles(root);
            Strings ordered;
            for (const FileRef& file : OrderFileList(tree, root, locale)) {
                // A FileRef holds two indexes: folder picks an entry of tree, and name picks a
                // file within it. The references mean nothing without the same, unchanged tree.
                ordered.push_back(tree[file.folder].path + tree[file.folder].names[file.name]);
            }
            EXPECT_EQ(ordered, expected);
        }
    }
}

TEST_F(SortTest, PrintableAsciiPathsOrderAsIcuOrdersThem) {
    // Paths of printable ASCII alone are ordered without ICU; one path beyond ASCII makes the
    // whole list take ICU's keys. Both orders agree on the ASCII paths.
    std::mt19937 random(11);
    const std::string alphabet = "aAbBzZ09 ._-()<>#~";
    // Built in memory alone; ordering needs no files on disk. Sub and sub differ just in case, so
    // their files can interleave.
    std::vector<FolderFiles> tree = {
        {"/r/", {}}, {"/r/Sub/", {}}, {"/r/a b/", {}}, {"/r/sub/", {}}, {"/r/1/", {}}};
    for (int i = 0; i < 400; ++i) {
        std::string name;
        // Names are 1 to 6 characters long. The 18 is the length of alphabet and must follow it; a
        // larger number would read past the end. The alphabet has no slash, so a name cannot turn
        // into a folder.
        for (std::size_t n = 1 + random() % 6; n > 0; --n) name += alphabet[random() % 18];
        tree[random() % tree.size()].names.push_back(name);
    }
    Strings paths;
    for (const FolderFiles& folder : tree) {
        for (const std::string& name : folder.names) paths.push_back(folder.path + name);
    }
    const auto pathsOf = [](const std::vector<FolderFiles>& t, const std::vector<FileRef>& refs) {
        Strings out;
        for (const FileRef& file : refs)
            out.push_back(t[file.folder].path + t[file.folder].names[file.name]);
        return out;
    };
    // The same path that is added to mixed below. It is there to switch the ordering method and is
    // taken out again before the lists are compared.
    const std::string beyond = "/r/\xC3\xA9t\xC3\xA9/x";
    for (const std::string locale : {"", "en_US", "sv_SE"}) {
        SCOPED_TRACE("[" + locale + "]");
        const Strings ascii = pathsOf(tree, OrderFileList(tree, "/r/", locale));
        std::vector<FolderFiles> mixed = tree;
        mixed.push_back({"/r/\xC3\xA9t\xC3\xA9/", {"x"}});
        Strings withIcu = pathsOf(mixed, OrderFileList(mixed, "/r/", locale));
        // Taking out one element keeps the relative order of the others, so what remains is ICU's
        // order of the ASCII paths.
        withIcu.erase(std::find(withIcu.begin(), withIcu.end(), beyond));
        EXPECT_EQ(ascii, withIcu);

        Strings sorted = paths;
        SortFileList(sorted, locale);
        Strings sortedWithIcu = paths;
        sortedWithIcu.push_back(beyond);
        SortFileList(sortedWithIcu, locale);
        sortedWithIcu.erase(std::find(sortedWithIcu.begin(), sortedWithIcu.end(), beyond));
        EXPECT_EQ(sorted, sortedWithIcu);
        // Joins the two halves: sorting path strings and ordering the folder tree give the same
        // sequence.
        EXPECT_EQ(sorted, ascii);
    }
}

TEST_F(SortTest, ShortListsStayAsTheyAre) {
    Strings empty;
    // Lists of no or one element need no comparison, but must pass through without being changed.
    SortFileList(empty, collation);
    SortTextList(empty, collation);
    EXPECT_TRUE(empty.empty());
    Strings one = {"/only"};
    SortFileList(one, collation);
    EXPECT_EQ(one, (Strings{"/only"}));
}

}  // namespace
}  // namespace sorvalen
