#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "core/exceptions.h"
#include "transforms/c17/c17_module.h"
#include "transforms/c17/c17_idle_kernel.h"
#include "transforms/c17/kernels/c17_program_kernels.h"
#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/c17/c17_slot_calls.h"

namespace kvp {
namespace {

// The table from 2^2 points: slot (k - 2) * 4 + (m - 1) / 2. The module's
// build puts each program class in its length's slot and the length-only
// object in the others.
TEST(C17KernelSlots, KernelsKeepTheirSlots) {
    ASSERT_NE(c17_module.build_kernel_table, nullptr);
    c17_module.build_kernel_table();
    for (const C17LengthKernel& kernel : c17_kernels) {
        const size_t slot = (kernel.k - 2) * 4 + (kernel.m - 1) / 2;
        const C17Kernel* expected = &kernel;
        for (const C17ProgramKernel& each : c17_program_kernels())
            if (uint32_t(each.m) == kernel.m && uint32_t(each.k) == kernel.k) expected = each.kernel();
        EXPECT_EQ(c17_kernel_table[slot], expected) << kernel.m << " " << kernel.k;
        EXPECT_EQ(c17_kernel_lookup(static_cast<int32_t>(kernel.m), static_cast<int32_t>(kernel.k)), expected);
        EXPECT_EQ(c17_kernel_runs(expected), expected != &kernel) << kernel.m << " " << kernel.k;
    }
    int filled = 0;
    for (const C17Kernel* kernel : c17_kernel_table) filled += kernel != nullptr;
    EXPECT_EQ(filled, 10);
    c17_build_kernel_table();
}

// The program has no kernel bodies: every slot of every stand-in refuses.
TEST(C17KernelSlots, StandInsRaiseNotAvailableFromEverySlot) {
    for (const C17LengthKernel& stand_in : c17_kernels) {
        test::expect_slots_not_available(stand_in, nullptr, test::c17_every_slot,
                                         std::to_string(stand_in.base_length));
        EXPECT_FALSE(c17_kernel_runs(&stand_in)) << stand_in.base_length;
    }
    EXPECT_FALSE(c17_kernel_runs(nullptr));
}

// The seam puts a kernel in a slot, hands back what was there, and refuses
// lengths no slot holds.
TEST(C17KernelSlots, InstallingAKernelReturnsThePreviousOne) {
    c17_build_kernel_table();
    static const test::C17IdleKernel own;
    EXPECT_TRUE(c17_kernel_runs(&own));
    const C17Kernel* previous = c17_install_kernel(3, 5, &own);
    EXPECT_EQ(previous, &c17_kernels[4]);  // 96 points
    EXPECT_EQ(c17_kernel_lookup(3, 5), &own);
    EXPECT_EQ(c17_install_kernel(3, 5, previous), &own);
    EXPECT_EQ(c17_kernel_lookup(3, 5), &c17_kernels[4]);
    // An empty slot takes one, and null empties it again.
    EXPECT_EQ(c17_install_kernel(1, 4, &own), nullptr);
    EXPECT_EQ(c17_kernel_lookup(1, 4), &own);
    EXPECT_EQ(c17_install_kernel(1, 4, nullptr), &own);
    EXPECT_EQ(c17_kernel_lookup(1, 4), nullptr);
    for (auto [m, k] : {std::pair{1, 8}, std::pair{1, 1}, std::pair{2, 5}, std::pair{9, 5}}) {
        try {
            c17_install_kernel(m, k, &own);
            ADD_FAILURE() << m << " " << k;
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.message, "Out-of-bounds.");
        }
    }
    int filled = 0;
    for (const C17Kernel* kernel : c17_kernel_table) filled += kernel != nullptr;
    EXPECT_EQ(filled, 10);
}

// Lengths no slot holds (k = 0, 1, 8; m even or past 7) and the fourteen
// slots no class fills all look up as null, both in the length-only table and
// once the program's classes are in.
TEST(C17KernelSlots, LookupIsNullForEveryLengthWithoutAKernel) {
    for (auto build : {c17_build_kernel_table, c17_build_program_kernel_table}) {
        build();
        for (int32_t m : {1, 3, 5, 7})
            for (int32_t k : {0, 1, 8}) EXPECT_EQ(c17_kernel_lookup(m, k), nullptr) << m << " " << k;
        for (int32_t m : {0, 2, 9, -1}) EXPECT_EQ(c17_kernel_lookup(m, 5), nullptr) << m;
        int set = 0;
        for (int32_t m : {1, 3, 5, 7}) {
            for (int32_t k = 2; k < 8; ++k) {
                bool listed = false;
                for (const C17LengthKernel& kernel : c17_kernels)
                    listed = listed || (int32_t(kernel.m) == m && int32_t(kernel.k) == k);
                const C17Kernel* found = c17_kernel_lookup(m, k);
                EXPECT_EQ(found != nullptr, listed) << m << " " << k;
                set += found != nullptr;
            }
        }
        EXPECT_EQ(set, 10);
    }
    c17_build_kernel_table();
}

}  // namespace
}  // namespace kvp
