// The kept list belongs to one window at a time.
#include <gtest/gtest.h>

#include "joblist/saved_list.h"
#include "support/temp_dir.h"

namespace sorvalen {
using test::ListDirectory;
using test::TempDir;
namespace {

TEST(SavedListClaimTest, OneHolderAtATimeAndTheNextOnceItIsGone) {
    TempDir temp;
    const std::string file = SavedListFile(temp / "state", "");
    auto first = std::make_unique<SavedListClaim>(file);
    EXPECT_TRUE(first->Held());
    // The folder is made for it, and nothing lies beside the list.
    EXPECT_EQ(ListDirectory(temp / "state/sorvalen"), std::vector<std::string>{});
    {
        SavedListClaim second(file);  // also within one process
        EXPECT_FALSE(second.Held());
    }
    first.reset();
    SavedListClaim third(file);
    EXPECT_TRUE(third.Held());
    EXPECT_FALSE(SavedListClaim("").Held());
}

}  // namespace
}  // namespace sorvalen
