/*
 * Fills two slots of the emptied global kernel table and checks that the installer, the lookup and
 * the raw array agree on where each kernel sits. Installing returns the previous occupant; a
 * lookup without a kernel gives null, while installing under refused levels or base throws.
 */
#include "transforms/ntt32/ntt32_kernels.h"

#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "transforms/ntt32/ntt32_probe_kernel.h"

namespace kvp {
namespace {

// The 32-bit NTT's table starts at 2^3 points; what a test installs it
// hands back.
TEST(KernelSlots, The32BitTableStartsAtEightPoints) {
    const KernelTable<Ntt32KernelFixed> saved = ntt32_kernel_table;
    ntt32_kernel_table.fill(nullptr);

    static const test::Ntt32ProbeKernel k96(3, 5);
    static const test::Ntt32ProbeKernel k256(1, 8);
    EXPECT_EQ(ntt32_install_kernel(3, 5, &k96), nullptr);
    EXPECT_EQ(ntt32_install_kernel(1, 8, &k256), nullptr);
    // Both slots fit 4 (a - 3) + (b - 1) / 2: 4 * 2 + 1 = 9 and 4 * 5 + 0 = 20.
    EXPECT_EQ(ntt32_kernel_table[9], &k96);
    EXPECT_EQ(ntt32_kernel_table[20], &k256);
    EXPECT_EQ(ntt32_kernel(3, 5), &k96);
    EXPECT_EQ(ntt32_kernel(1, 8), &k256);
    EXPECT_EQ(ntt32_kernel(1, 5), nullptr);
    EXPECT_EQ(ntt32_kernel(1, 9), nullptr);
    EXPECT_EQ(ntt32_kernel(1, 2), nullptr);
    EXPECT_EQ(ntt32_install_kernel(3, 5, nullptr), &k96);
    EXPECT_EQ(ntt32_kernel(3, 5), nullptr);
    EXPECT_THROW(ntt32_install_kernel(1, 2, &k96), InvalidParametersException);
    EXPECT_THROW(ntt32_install_kernel(2, 5, &k96), InvalidParametersException);
    ntt32_kernel_table = saved;
}

}  // namespace
}  // namespace kvp
