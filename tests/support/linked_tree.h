// A temporary folder with "real/sub" and a link "link" to "real", for the tests of path
// resolution.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace sorvalen::test {

// path with every link and "." or ".." resolved (realpath), or "" when it does not exist.
std::string RealPath(const std::string& path);

class LinkedTreeTest : public ::testing::Test {
  protected:
    void SetUp() override;

    TempDir dir_;
    std::string real_;  // the temporary folder resolved, without the trailing "/"
};

}  // namespace sorvalen::test
