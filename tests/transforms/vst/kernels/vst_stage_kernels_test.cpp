// The kernels a Vector Transform stage binds per mode, and its scale step
// against exact integer arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/aligned_malloc.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/kernels/vst_stage_kernels.h"
#include "transforms/vst/tables/vst_prime_tables.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {
namespace {

// Checks the per-mode kernel table by pointer identity, then runs vst_scale_row on rows of
// balanced residues and recomputes each result with 128-bit integers. The scale test sets up real
// tables for three pairs of prime count and base, and its row holds one stretch of vectors per
// prime with a spare vector at the end.
TEST(VstStageKernels, EachModeBindsItsOwnKernels) {
    for (int32_t n = 4; n <= 11; ++n) {
        const VstStageKernels* k = vst_stage_kernels(n);
        ASSERT_NE(k, nullptr) << n;
        EXPECT_EQ(k->primes, n);
        EXPECT_EQ(k->unpack, vst_unpack_kernels[n - 4]) << n;
        EXPECT_EQ(k->residues, vst_residue_kernels[n - 4]) << n;
        EXPECT_EQ(k->residues_prefetch, vst_residue_prefetch_kernels[n - 4]) << n;
        EXPECT_EQ(k->reconstruct, vst_reconstruct_kernel(n)) << n;
        EXPECT_EQ(k->carry, vst_carry_kernel(uint32_t(n))) << n;
    }
    for (const int32_t n : {-1, 0, 3, 12}) EXPECT_EQ(vst_stage_kernels(n), nullptr) << n;
}

// Square and multiply: b runs through base^1, base^2, base^4 and so on, and r collects those whose
// exponent bit is set. The 128-bit type holds the products before reduction.
uint64_t pow_mod(uint64_t base, uint64_t exponent, uint64_t p) {
    unsigned __int128 r = 1, b = base % p;
    for (; exponent != 0; exponent >>= 1, b = b * b % p)
        if (exponent & 1) r = r * b % p;
    return uint64_t(r);
}

// Every residue x of every prime becomes x / (base * 2^k) modulo the prime,
// balanced; the spare vector after each prime keeps its bits.
TEST(VstStageKernels, ScaleRowDividesByTheTransformLength) {
    // Each prime gets 9 vectors of 4 doubles, 36 in all, of which the first 32 are values and the
    // last 4 are spare. Four primes thus make a row of 144 doubles.
    for (auto [primes, base] : {std::pair{4, 1}, std::pair{8, 5}, std::pair{11, 7}}) {
        VstTables tables{};
        vst_tables_setup(tables, *vst_find_spec(primes, base), VstLevelPair{13, 9});
        VstTables::allocate(tables);
        VstLayout layout;
        layout.kernel_length = 32;
        layout.kernel_vectors = 8;
        layout.block_stride = 9;
        const uint64_t count = uint64_t(primes) * layout.block_stride * 4;
        auto* row = static_cast<double*>(aligned_malloc(count * 8, 64));
        for (const uint32_t k : {0u, 5u, 12u}) {
            for (uint64_t j = 0; j < count; ++j) {
                const uint64_t p = uint64_t(tables.spec->prime_values[j / (layout.block_stride * 4)]);
                // Balanced inputs up to the edges, and the spare lanes marked.
                const int64_t x = int64_t((j * 0x9E3779B97F4A7C15ull) % p) - int64_t(p / 2);
                // The marker -7.5 is not an integer, so it cannot be mistaken for a scaled
                // residue.
                row[j] = j % (layout.block_stride * 4) >= layout.kernel_length ? -7.5 : double(x);
            }
            // The row is scaled in place, so the inputs are kept for the exact calculation.
            std::vector<double> before(row, row + count);
            vst_scale_row(tables, layout, row, k);
            for (uint64_t j = 0; j < count; ++j) {
                const int prime = int(j / (layout.block_stride * 4));
                const uint64_t t = j % (layout.block_stride * 4);
                if (t >= layout.kernel_length) {
                    ASSERT_EQ(row[j], -7.5);
                    continue;
                }
                const uint64_t p = uint64_t(tables.spec->prime_values[prime]);
                const uint64_t length = (uint64_t(base) << k) % p;
                // By Fermat, length^(p - 2) is the inverse modulo the prime p. With base 5 and k =
                // 5 the length is 160.
                const uint64_t inverse = pow_mod(length, p - 2, p);
                const uint64_t x = uint64_t((int64_t(before[j]) % int64_t(p) + int64_t(p)) % int64_t(p));
                const uint64_t want = uint64_t((unsigned __int128)x * inverse % p);
                const double r = row[j];
                ASSERT_EQ(double(int64_t(r)), r);
                // The bound allows one more than (p - 1) / 2, so the sign of a result next to the
                // edge is left open and the congruence below decides.
                ASSERT_LE(std::abs(r), double(p / 2 + 1)) << "prime " << prime << " t " << t;
                // The remainder in C++ takes the sign of the dividend, so p is added before
                // reducing again: for p = 7, -3 becomes 4.
                ASSERT_EQ(uint64_t((int64_t(r) % int64_t(p) + int64_t(p)) % int64_t(p)), want)
                    << "prime " << prime << " t " << t << " k " << k;
            }
        }
        aligned_free(row);
        aligned_free(tables.prime_records);
    }
}

}  // namespace
}  // namespace kvp
