#include "transforms/kernel_slots.h"

#include <gtest/gtest.h>

#include <array>

namespace kvp {
namespace {

struct SlotKernel {
    int32_t m;
    int32_t k;
};

// A family whose shortest kernel has 2^3 points: the slot of 96 and 256 points,
// and the lengths either side of its range that no slot holds.
TEST(KernelSlots, LowestLevelsMoveTheSlots) {
    EXPECT_EQ(kernel_slot(3, 5, 3), 9);   // 96
    EXPECT_EQ(kernel_slot(1, 8, 3), 20);  // 256
    EXPECT_EQ(kernel_slot(1, 3, 3), 0);
    EXPECT_EQ(kernel_slot(7, 8, 3), 23);
    EXPECT_EQ(kernel_slot(7, 2, 3), -1);
    EXPECT_EQ(kernel_slot(1, 9, 3), -1);
    EXPECT_EQ(kernel_slot(1, 2), 0);
    EXPECT_EQ(kernel_slot(7, 7), 23);
    EXPECT_EQ(kernel_slot(1, 8), -1);
    for (int32_t m : {0, 2, 4, 8, -1}) EXPECT_EQ(kernel_slot(m, 5, 3), -1) << m;

    static constexpr std::array<SlotKernel, 3> kernels{{{3, 5}, {1, 8}, {5, 3}}};
    KernelTable<SlotKernel> table;
    table.fill(&kernels[0]);  // filling must clear what was there
    fill_kernel_table<SlotKernel>(table, kernels, 3);
    EXPECT_EQ(table[9], &kernels[0]);
    EXPECT_EQ(table[20], &kernels[1]);
    EXPECT_EQ(table[2], &kernels[2]);
    int filled = 0;
    for (const SlotKernel* kernel : table) filled += kernel != nullptr;
    EXPECT_EQ(filled, 3);
    EXPECT_EQ(find_kernel(table, 3, 5, 3), &kernels[0]);
    EXPECT_EQ(find_kernel(table, 1, 8, 3), &kernels[1]);
    EXPECT_EQ(find_kernel(table, 3, 5), nullptr);  // the default lowest k reads slot 13
    EXPECT_EQ(find_kernel(table, 1, 9, 3), nullptr);
    EXPECT_EQ(find_kernel(table, 2, 5, 3), nullptr);
}

}  // namespace
}  // namespace kvp
