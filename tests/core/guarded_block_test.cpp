// The guard helper every buffer test leans on: a write just outside the data
// shows, one inside does not, in both of its forms (a constant mark, a
// pattern by position) and in copies.
#include <cstdint>

#include <gtest/gtest.h>

#include "guarded_block.h"

namespace kvp::test {
namespace {

struct GuardCase {
    const char* name;
    bool patterned;
    uint64_t before, after, align, shift;
};

GuardedArray<uint32_t> make(const GuardCase& c) {
    if (c.patterned)
        return GuardedArray<uint32_t>(
            10, [](uint64_t i) { return uint32_t(0x9e3779b9u * (i + 1)); }, c.before, c.after, c.align, c.shift);
    return GuardedArray<uint32_t>(10, 0xA5A5A5A5u, c.before, c.after, c.align, c.shift);
}

TEST(GuardedArrays, SeeWritesOutsideTheirDataAndOnlyThose) {
    const GuardCase cases[] = {
        {"mark", false, 4, 4, 64, 0},   {"pattern", true, 4, 4, 64, 0}, {"mark shifted", false, 3, 5, 32, 1},
        {"pattern shifted", true, 3, 5, 32, 1}, {"mark one guard", false, 1, 1, 4, 0},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedArray<uint32_t> a = make(c);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a.data() - c.shift) % c.align, 0u);
        EXPECT_TRUE(a.guards_intact());
        EXPECT_TRUE(a.untouched());

        // Inside: the guards hold, the store is no longer as made.
        a[0] = ~a[0];
        a[9] = ~a[9];
        EXPECT_TRUE(a.guards_intact());
        EXPECT_FALSE(a.untouched());

        // One element past either end, in the array and in a copy of it.
        for (uint32_t* outside : {a.data() - 1, a.data() + 10}) {
            const uint32_t kept = *outside;
            *outside ^= 1u << 7;
            EXPECT_FALSE(a.guards_intact());
            const GuardedArray<uint32_t> copy(a);
            EXPECT_FALSE(copy.guards_intact());
            *outside = kept;
            EXPECT_TRUE(a.guards_intact());
        }
    }
}

TEST(GuardedArrays, ABlockSeesItsFillAndItsGuards) {
    GuardedBlock block(100, 0x11);
    EXPECT_TRUE(block.untouched());
    block.data()[57] = 0x12;
    EXPECT_EQ(block.high_water(), 58u);
    EXPECT_TRUE(block.guards_intact());
    block.data()[100] ^= 1;
    EXPECT_FALSE(block.guards_intact());
    block.data()[100] ^= 1;
    block.data()[-1] ^= 1;
    EXPECT_FALSE(block.guards_intact());
}

}  // namespace
}  // namespace kvp::test
