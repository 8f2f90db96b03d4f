#include "platform/paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/linked_tree.h"
#include "support/temp_dir.h"

namespace sorvalen {
namespace {

using test::MakeDirs;
using test::TempDir;

// realpath of an existing path (the temporary folder itself may lie behind a link).
// Runs the body with the working folder set to folder, and returns to the old one after it,
// even when the folder was removed meanwhile.
template <typename Body>
void InFolder(const std::string& folder, Body body) {
    const int saved = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    body();
    EXPECT_EQ(fchdir(saved), 0);
    close(saved);
}

using PathsTest = test::LinkedTreeTest;

TEST_F(PathsTest, AbsolutePathKeepsLinksAndResolvesParents) {
    const std::string base = dir_.Path().substr(0, dir_.Path().size() - 1);
    struct Case {
        std::string path;
        std::string working;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/a/b", "/w", "/a/b"},
        {"/a//b/./c/", "/w", "/a/b/c"},
        {"x/y", "/w", "/w/x/y"},
        {".", "/w/z", "/w/z"},
        {"/", "/w", "/"},
        {"//", "/w", "/"},
        {"", "/w", "/w"},
        {"x", "/", "/x"},
        {"..", base + "/real/sub", test::RealPath(base + "/real")},
        {"../sub/.", base + "/real/sub", test::RealPath(base + "/real/sub")},
        {"link/sub", base, base + "/link/sub"},  // a link is kept as it was named
        {"link/sub/..", base, real_ + "/real"},  // "..": the kernel's parent of the target
        {"/", "/", "/"},
        {"..", "/", "/"},
        {"a/../../b", "/missing/folder", "/missing/b"},  // not on disk: by the text
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AbsolutePath(c.path, c.working), c.expected) << c.path << " in " << c.working;
    }
}

TEST_F(PathsTest, ResolvesLinksAndAppendsWhatDoesNotExistYet) {
    struct Case {
        std::string path;
        std::string resolved;
    };
    const std::vector<Case> cases = {
        {"link", "/real"},
        {"link/", "/real"},
        {"link/sub", "/real/sub"},
        {"link/new-file", "/real/new-file"},
        {"link/sub/new/deeper/file", "/real/sub/new/deeper/file"},
        {"link/./new/../other", "/real/other"},
        {"missing/link", "/missing/link"},  // below a missing folder, names stay as written
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolvePathLeniently(dir_ / c.path), real_ + c.resolved) << c.path;
    }
    EXPECT_EQ(ResolvePathLeniently("/"), "/");
}

TEST_F(PathsTest, RelativePathsStartAtTheWorkingFolder) {
    std::optional<std::string> working;
    std::string relative;
    std::string current;
    InFolder(dir_.Path(), [&] {
        working = WorkingFolder();
        relative = ResolvePathLeniently("link/new");
        current = ResolvePathLeniently("");
    });
    EXPECT_EQ(working, real_);
    EXPECT_EQ(relative, real_ + "/real/new");
    EXPECT_EQ(current, real_);
    EXPECT_TRUE(IsRelativePath(""));
    EXPECT_TRUE(IsRelativePath("a/b"));
    EXPECT_FALSE(IsRelativePath("/a"));
}

TEST_F(PathsTest, ARemovedWorkingFolderResolvesNothingRelative) {
    const std::string gone = dir_ / "gone";
    MakeDirs(gone);
    std::optional<std::string> working = "unset";
    std::string relative;
    InFolder(gone, [&] {
        ASSERT_EQ(rmdir(gone.c_str()), 0);
        working = WorkingFolder();
        relative = ResolvePathLeniently("out/file");
    });
    EXPECT_EQ(working, std::nullopt);
    // Never a path under "/": the caller sees that it was not resolved.
    EXPECT_EQ(relative, "out/file");
    EXPECT_EQ(ResolvePathLeniently(dir_ / "link"), real_ + "/real");  // absolute ones still work
}

}  // namespace
}  // namespace sorvalen
