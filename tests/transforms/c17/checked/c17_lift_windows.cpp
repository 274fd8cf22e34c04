// The row kernels built with their lifts checked: every lift of all seven
// slots of all ten classes, over rows at the edges of their input ranges,
// packed rows at the ends of [0, p) and random rows at the smallest and
// largest prime of each odd factor, must keep 8p + e inside [0, 2^52). A lift
// outside it would be masked into a wrong residue without a sign, so the
// plain build cannot see it.
#include "transforms/c17/checked/c17_lift_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace kvp::c17_lift_windows {
namespace {

using test::c17_checked::ClassRig;
using test::c17_checked::lift_faults;

class C17CheckedLifts : public ::testing::TestWithParam<int> {};

TEST_P(C17CheckedLifts, NoLiftLeavesItsWindowOnEdgeAndRandomRows) {
    for (bool largest : {false, true}) {
        ClassRig rig(GetParam(), largest);
        SCOPED_TRACE(std::to_string(rig.L) + (largest ? " largest" : " smallest") + " p " + std::to_string(rig.p));
        lift_faults().clear();
        const uint64_t edge = rig.run_edge_rows();
        std::printf("%3u %s: edge rows 8p + e within [%.2fp, %.2fp]\n", rig.L, largest ? "largest " : "smallest",
                    lift_faults().lowest_in_p(rig.p), lift_faults().highest_in_p(rig.p));
        EXPECT_GT(edge, 0u);
        EXPECT_EQ(lift_faults().count, 0u) << lift_faults().describe();
        lift_faults().clear();
        rig.run_random_rows(10000, 0x5eed + uint64_t(GetParam()) * 2 + largest);
        EXPECT_EQ(lift_faults().count, 0u) << lift_faults().describe();
        std::printf("%3u %s: 8p + e within [%.2fp, %.2fp]\n", rig.L, largest ? "largest " : "smallest",
                    lift_faults().lowest_in_p(rig.p), lift_faults().highest_in_p(rig.p));
        // Each slot on its own: fused_multiply's B spans [-8p, 8p) by
        // contract, which would hide the others' spans.
        for (int slot = 0; slot < test::c17_checked::slot_count; ++slot) {
            lift_faults().clear();
            rig.run_random_rows(10000, 0x51 + uint64_t(GetParam()) * 16 + uint64_t(slot) * 2 + largest, nullptr, slot);
            EXPECT_EQ(lift_faults().count, 0u) << "slot " << slot << ": " << lift_faults().describe();
            // The power-of-two halves keep their points as doubles: only
            // their pointwise phases and packing lift.
            if (rig.m != 1) {
                EXPECT_TRUE(lift_faults().any_lift()) << "slot " << slot;
            }
            if (!lift_faults().any_lift())
                std::printf("%3u %s slot %d: no lift\n", rig.L, largest ? "largest " : "smallest", slot);
            else
                std::printf("%3u %s slot %d: 8p + e within [%.2fp, %.2fp]\n", rig.L,
                            largest ? "largest " : "smallest", slot, lift_faults().lowest_in_p(rig.p),
                            lift_faults().highest_in_p(rig.p));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryClass, C17CheckedLifts, ::testing::Range(0, 10),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(test::c17_checked::class_length(info.param));
                         });

// The check itself: a lane below -8p or past 2^52 - 8p is counted, the edges
// of the window are not.
TEST(C17CheckedLiftWindow, CountsExactlyTheLanesOutsideTheWindow) {
    ClassRig rig(0, true);
    const int64_t P8 = 8 * int64_t(rig.p);
    lift_faults().clear();
    rig.lift_lanes({-P8, -P8 + 1, (int64_t{1} << 51) - 1, 0});
    EXPECT_EQ(lift_faults().count, 0u);
    rig.lift_lanes({-P8 - 1, 0, int64_t(0x433) << 52, -(int64_t{1} << 51)});
    EXPECT_EQ(lift_faults().count, 2u);
}

// The same window on a value the exact-double forms take as it stands; one
// past 2^51 either way (where a 52-bit reading would wrap back inside) is
// counted once.
TEST(C17CheckedLiftWindow, CountsTheExactDoublesOutsideTheWindow) {
    ClassRig rig(0, true);
    const int64_t P8 = 8 * int64_t(rig.p);
    lift_faults().clear();
    rig.exact_lanes({-P8, -P8 + 1, P8, 0});
    EXPECT_EQ(lift_faults().count, 0u);
    rig.exact_lanes({-P8 - 1, 0, int64_t{1} << 51, -(int64_t{1} << 52)});
    EXPECT_EQ(lift_faults().count, 3u);
}

}  // namespace
}  // namespace kvp::c17_lift_windows
