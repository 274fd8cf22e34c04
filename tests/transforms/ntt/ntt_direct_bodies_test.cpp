// Where the direct bodies find a family's work rows and blocks: strides are
// in 32-byte vectors whatever the width of the family's Work.
#include <gtest/gtest.h>

#include <cstdint>

#include "transforms/ntt/ntt_direct_bodies.h"

namespace kvp {
namespace {

struct LayoutOnly {};

template <typename W>
struct StrideTraits {
    using Tables = LayoutOnly;
    using Layout = LayoutOnly;
    using Work = W;
    static NttDirectStrides strides(const Layout&) { return NttDirectStrides{7, 3, 0, 0}; }
};

template <typename W>
void expect_vector_strides() {
    alignas(32) static W column[1024];
    const LayoutOnly layout;
    const NttDirectBody<StrideTraits<W>> body(layout, layout, 4, column, column);
    const auto bytes = [&](const W* p) { return reinterpret_cast<const char*>(p) - reinterpret_cast<const char*>(column); };
    EXPECT_EQ(bytes(body.working_row(0)), 0);
    EXPECT_EQ(bytes(body.working_row(1)), 7 * 32);
    EXPECT_EQ(bytes(body.working_row(5)), 5 * 7 * 32);
    EXPECT_EQ(bytes(body.block(0, 2)), 2 * 7 * 32);
    EXPECT_EQ(bytes(body.block(2, 1)), (7 + 2 * 3) * 32);
}

TEST(NttDirectBodies, StridesCountVectorsOfEightWordsOrFourDoubleWords) {
    {
        SCOPED_TRACE("32-bit work");
        expect_vector_strides<uint32_t>();
    }
    {
        SCOPED_TRACE("64-bit work");
        expect_vector_strides<uint64_t>();
    }
}

}  // namespace
}  // namespace kvp
