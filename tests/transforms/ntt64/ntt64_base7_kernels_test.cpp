// What the base-7 block kernels (lengths 112 and 224) show beyond the table
// of every length in ntt64_block_kernels_test.cpp: the known positions of
// their spectrum order and known words of their spectra.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "transforms/ntt64/ntt64_kernel_oracle.h"
#include "transforms/ntt64/ntt64_kernel_test_support.h"
#include "transforms/ntt64/ntt64_kernels.h"

namespace kvp {
namespace ntt64_base7_kernels_test {
namespace {

using namespace test;

constexpr uint32_t base = 7;

// The first 32 positions of both lengths, in frequencies of L / 28.
TEST(Ntt64Base7Kernels, OrderMatchesTheKnownPositions) {
    const uint32_t first32_112[32] = {0,  4,  8,  12, 56,  60,  64,  68, 28, 32, 36, 40, 84,  88,  92,  96,
                                      16, 20, 24, 2,  72,  76,  80,  58, 44, 48, 52, 30, 100, 104, 108, 86};
    const uint32_t first32_224[32] = {0,   8,   16,  24,  112, 120, 128, 136, 56,  64,  72,  80,  168, 176, 184, 192,
                                      32,  40,  48,  4,   144, 152, 160, 116, 88,  96,  104, 60,  200, 208, 216, 172};
    for (uint32_t i = 0; i < 32; i++) {
        EXPECT_EQ(spectrum_frequency(i, base, 4), first32_112[i]) << i;
        EXPECT_EQ(spectrum_frequency(i, base, 5), first32_224[i]) << i;
    }
}

// The named words: all p - 1 gives p - L at position 0 and zeros elsewhere;
// an impulse at 0 gives ones.
TEST(Ntt64Base7Kernels, ForwardGivesTheNamedWords) {
    for (uint32_t levels : {4u, 5u}) {
        for (int32_t prime_count : {3, 7, 11}) {
            for (bool largest : {false, true}) {
                const uint32_t length = base << levels;
                SCOPED_TRACE("L=" + std::to_string(length) + " P=" + std::to_string(prime_count) +
                             (largest ? " largest" : " smallest"));
                const KernelRecord kr(prime_count, extreme_prime(prime_count, largest, base), base, 5);
                const Ntt64BlockKernel& kernel = *ntt64_kernel(base, int32_t(levels));
                Words block(length);
                block.set(std::vector<uint64_t>(length, kr.p - 1));
                kernel.forward(*kr.record, block.data(), nullptr);
                std::vector<uint64_t> want(length, 0);
                want[0] = kr.p - length;
                EXPECT_EQ(block.get(), want);
                std::vector<uint64_t> impulse(length, 0);
                impulse[0] = 1;
                block.set(impulse);
                kernel.forward(*kr.record, block.data(), nullptr);
                EXPECT_EQ(block.get(), std::vector<uint64_t>(length, 1));
            }
        }
    }
}

}  // namespace
}  // namespace ntt64_base7_kernels_test
}  // namespace kvp
