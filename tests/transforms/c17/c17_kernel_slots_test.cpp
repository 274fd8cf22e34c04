#include <gtest/gtest.h>

#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/c17/c17_module.h"

namespace kvp {
namespace {

// The table from 2^2 points: slot (k - 2) * 4 + (m - 1) / 2.
TEST(C17KernelSlots, KernelsKeepTheirSlots) {
    ASSERT_NE(c17_module.build_kernel_table, nullptr);
    c17_module.build_kernel_table();
    for (const C17LengthKernel& kernel : c17_kernels) {
        const size_t slot = (kernel.k - 2) * 4 + (kernel.m - 1) / 2;
        EXPECT_EQ(c17_kernel_table[slot], &kernel) << kernel.m << " " << kernel.k;
        EXPECT_EQ(c17_kernel_lookup(static_cast<int32_t>(kernel.m), static_cast<int32_t>(kernel.k)), &kernel);
    }
    int filled = 0;
    for (const C17Kernel* kernel : c17_kernel_table) filled += kernel != nullptr;
    EXPECT_EQ(filled, 10);
}

}  // namespace
}  // namespace kvp
