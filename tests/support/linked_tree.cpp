/*
 * Creates the tree on disk and keeps the root's resolved path, since the temporary folder may
 * itself lie behind a link and would then differ from realpath results.
 */
#include "support/linked_tree.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace sorvalen::test {

std::string RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

void LinkedTreeTest::SetUp() {
    real_ = RealPath(dir_.Path());
    ASSERT_FALSE(real_.empty());
    MakeDirs(dir_ / "real/sub");
    ASSERT_EQ(symlink((dir_ / "real").c_str(), (dir_ / "link").c_str()), 0);
}

}  // namespace sorvalen::test
