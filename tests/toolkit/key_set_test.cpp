#include "toolkit/key_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace sorvalen {
namespace {

// Against std::set over keys that share their slots: small ones, multiples of a power of two
// (which a plain mask would put in one slot), the key 0 that marks a free slot, and the largest.
TEST(KeySetTest, HoldsWhatASetHoldsThroughGrowth) {
    KeySet keys;
    std::set<std::uint64_t> expected;
    std::vector<std::uint64_t> added;
    for (std::uint64_t i = 0; i < 3000; ++i) {
        added.push_back(i);
        added.push_back(i << 32);
        added.push_back(~std::uint64_t{0} - i);
    }
    added.push_back(0);
    for (const std::uint64_t key : added) {
        EXPECT_EQ(keys.Insert(key), expected.insert(key).second) << key;
    }
    EXPECT_EQ(keys.Size(), expected.size());
    for (std::uint64_t probe = 0; probe < 7000; ++probe) {
        for (const std::uint64_t key :
             {probe, probe << 32, ~std::uint64_t{0} - probe, probe * 7919}) {
            EXPECT_EQ(keys.Contains(key), expected.count(key) > 0) << key;
        }
    }
}

TEST(KeySetTest, ClearedItHoldsNothing) {
    KeySet keys;
    EXPECT_TRUE(keys.Empty());
    EXPECT_FALSE(keys.Contains(0));
    EXPECT_FALSE(keys.Contains(42));
    EXPECT_TRUE(keys.Insert(0));
    EXPECT_TRUE(keys.Insert(42));
    EXPECT_FALSE(keys.Insert(42));
    EXPECT_EQ(keys.Size(), 2u);
    keys.Clear();
    EXPECT_TRUE(keys.Empty());
    EXPECT_FALSE(keys.Contains(0));
    EXPECT_FALSE(keys.Contains(42));
    EXPECT_TRUE(keys.Insert(42));
}

}  // namespace
}  // namespace sorvalen
