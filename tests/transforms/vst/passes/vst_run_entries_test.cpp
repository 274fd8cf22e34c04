// The run entries against the exact transform of a run: the forward leaves
// the length-N transform of each prime's run (N = 2^a kernel lengths) in the
// kernels' order, the inverse of a square or product of such spectra gives N
// times the cyclic convolution of the runs, whatever the split. Short runs
// against the bottom steps' one-run forms, and the workspace each entry
// touches.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "transforms/vst/passes/vst_bottom_steps.h"
#include "transforms/vst/passes/vst_conv_entries.h"
#include "transforms/vst/passes/vst_run_entries.h"
#include "transforms/vst/passes/vst_run_oracle.h"

namespace kvp {
namespace {

using namespace vst_oracle;

constexpr int max_levels = 6;

std::string at_level(const RunSetup& s, int a) { return s.name() + ", a = " + std::to_string(a); }

struct Case {
    int primes;
    int base;
    int32_t kernel_levels;
    int top;  // the largest a run
};
constexpr Case exact_cases[] = {{4, 1, 5, 6}, {5, 3, 4, 5}, {7, 7, 4, 4}};

TEST(VstRunEntries, SplitKeepsTwoRowLevelsAtLeast) {
    struct Split {
        int a, columns;
    };
    for (const Split& s : {Split{4, 2}, Split{5, 2}, Split{6, 4}, Split{7, 4}, Split{8, 4}, Split{9, 4},
                           Split{10, 5}, Split{15, 5}, Split{16, 8}, Split{21, 8}, Split{22, 11}, Split{27, 11}})
        EXPECT_EQ(vst_conv_split(s.a), s.columns) << "a = " << s.a;
    for (int a = 4; a <= 40; ++a) EXPECT_GE(a - vst_conv_split(a), 2) << "a = " << a;
}

// The forward leaves each prime's run transformed in the kernels' order.
TEST(VstRunEntries, ForwardIsTheTransformOfTheRun) {
    std::mt19937_64 rng(61);
    for (const Case& c : exact_cases) {
        const RunSetup s(c.primes, c.base, c.kernel_levels, max_levels);
        for (int a = 2; a <= c.top; ++a) {
            RunArea x(s, a);
            x.fill_random(rng);
            const std::vector<std::vector<int64_t>> before = prime_points(x);
            RunWorkspace w(s.layout(), a);
            vst_run_fwd(s.tables(), s.layout(), uint32_t(a), w.data(), x.data());
            for (int i = 0; i < c.primes; ++i)
                EXPECT_EQ(forward_mismatches(s, x, i, before[size_t(i)]), 0) << at_level(s, a) << ", prime " << i;
        }
    }
}

// The inverse entries of squares and products of forward spectra give N
// times the cyclic convolutions of the runs; B is only read, and squaring in
// place leaves what a separate destination receives.
TEST(VstRunEntries, InverseOfProductsIsTheScaledConvolution) {
    std::mt19937_64 rng(67);
    for (const Case& c : exact_cases) {
        const RunSetup s(c.primes, c.base, c.kernel_levels, max_levels);
        for (int a = 2; a <= c.top; ++a) {
            RunArea x(s, a), y(s, a);
            x.fill_random(rng);
            y.fill_random(rng);
            const std::vector<std::vector<int64_t>> xs = prime_points(x), ys = prime_points(y);
            RunWorkspace w(s.layout(), a);
            vst_run_fwd(s.tables(), s.layout(), uint32_t(a), w.data(), x.data());
            vst_run_fwd(s.tables(), s.layout(), uint32_t(a), w.data(), y.data());
            const RunArea y_spectrum = y;
            RunArea square(s, a), in_place = x;
            vst_run_sqr_inv(s.tables(), s.layout(), uint32_t(a), w.data(), square.data(), x.data());
            vst_run_sqr_inv(s.tables(), s.layout(), uint32_t(a), w.data(), in_place.data(), in_place.data());
            vst_run_mul_inv(s.tables(), s.layout(), uint32_t(a), w.data(), x.data(), y.data());
            EXPECT_TRUE(y == y_spectrum) << at_level(s, a);
            EXPECT_TRUE(in_place == square) << at_level(s, a);
            for (int i = 0; i < c.primes; ++i) {
                const int64_t p = s.p(i);
                EXPECT_EQ(square.run_points(0, i), scaled_convolution(xs[size_t(i)], xs[size_t(i)], p))
                    << at_level(s, a) << ", square, prime " << i;
                EXPECT_EQ(x.run_points(0, i), scaled_convolution(xs[size_t(i)], ys[size_t(i)], p))
                    << at_level(s, a) << ", product, prime " << i;
            }
        }
    }
}

// Runs of 2 and 3 levels are the bottom steps' one-run forms, bit for bit.
TEST(VstRunEntries, ShortRunsAreTheOneRunForms) {
    std::mt19937_64 rng(71);
    const RunSetup s(6, 5, 4, max_levels);
    for (int a : {2, 3}) {
        RunArea x(s, a), y(s, a);
        x.fill_random(rng);
        y.fill_random(rng);
        RunArea x_one = x, y_one = y, d(s, a), d_one(s, a);
        RunWorkspace w(s.layout(), a);
        const auto one_fwd = a == 2 ? vst_run_fwd4 : vst_run_fwd8;
        const auto one_sqr = a == 2 ? vst_run_sqr_inv4 : vst_run_sqr_inv8;
        const auto one_mul = a == 2 ? vst_run_mul_inv4 : vst_run_mul_inv8;
        vst_run_fwd(s.tables(), s.layout(), uint32_t(a), w.data(), x.data());
        vst_run_fwd(s.tables(), s.layout(), uint32_t(a), w.data(), y.data());
        one_fwd(s.tables(), s.layout(), w.data(), x_one.data());
        one_fwd(s.tables(), s.layout(), w.data(), y_one.data());
        EXPECT_TRUE(x == x_one && y == y_one) << "forward, a = " << a;
        vst_run_sqr_inv(s.tables(), s.layout(), uint32_t(a), w.data(), d.data(), x.data());
        one_sqr(s.tables(), s.layout(), w.data(), d_one.data(), x_one.data());
        EXPECT_TRUE(d == d_one) << "square, a = " << a;
        vst_run_mul_inv(s.tables(), s.layout(), uint32_t(a), w.data(), x.data(), y.data());
        one_mul(s.tables(), s.layout(), w.data(), x_one.data(), y_one.data());
        EXPECT_TRUE(x == x_one) << "multiply, a = " << a;
    }
}

// A table block of prime i alone, given the areas from prime i's blocks on,
// leaves those blocks as the whole table block does and no other byte
// changed: each prime is one step found packed_block units further on.
TEST(VstRunEntries, EachPrimeIsItsOwnStep) {
    std::mt19937_64 rng(79);
    const RunSetup s(4, 3, 4, max_levels);
    const uint64_t prime_bytes = s.layout().packed_block * 32;
    for (int a : {4, 5})
        for (int i : {0, 3}) {
            VstTables one = s.tables();
            one.primes = 1;
            one.prime_records = &s.tables().prime_records[i];
            RunArea x(s, a), y(s, a);
            x.fill_random(rng);
            y.fill_random(rng);
            RunArea x_one = x, y_one = y, d(s, a), d_one(s, a);
            RunWorkspace w(s.layout(), a);
            vst_run_fwd(s.tables(), s.layout(), uint32_t(a), w.data(), x.data());
            vst_run_fwd(s.tables(), s.layout(), uint32_t(a), w.data(), y.data());
            vst_run_sqr_inv(s.tables(), s.layout(), uint32_t(a), w.data(), d.data(), x.data());
            vst_run_mul_inv(s.tables(), s.layout(), uint32_t(a), w.data(), x.data(), y.data());

            const RunArea x0 = x_one, y0 = y_one;
            vst_run_fwd(one, s.layout(), uint32_t(a), w.data(), x_one.data() + i * prime_bytes);
            vst_run_fwd(one, s.layout(), uint32_t(a), w.data(), y_one.data() + i * prime_bytes);
            vst_run_sqr_inv(one, s.layout(), uint32_t(a), w.data(), d_one.data() + i * prime_bytes,
                            x_one.data() + i * prime_bytes);
            vst_run_mul_inv(one, s.layout(), uint32_t(a), w.data(), x_one.data() + i * prime_bytes,
                            y_one.data() + i * prime_bytes);
            const RunArea none(s, a);
            for (int j = 0; j < s.primes(); ++j)
                for (uint64_t r = 0; r < (uint64_t(1) << a); ++r) {
                    const std::string where = at_level(s, a) + ", prime " + std::to_string(i) + ", block " +
                                              std::to_string(j) + "/" + std::to_string(r);
                    const RunArea& xs = j == i ? x : x0;
                    const RunArea& ys = j == i ? y : y0;
                    const RunArea& ds = j == i ? d : none;
                    EXPECT_EQ(0, std::memcmp(x_one.block(0, j, r), xs.block(0, j, r), prime_bytes)) << where;
                    EXPECT_EQ(0, std::memcmp(y_one.block(0, j, r), ys.block(0, j, r), prime_bytes)) << where;
                    EXPECT_EQ(0, std::memcmp(d_one.block(0, j, r), ds.block(0, j, r), prime_bytes)) << where;
                }
        }
}

// A workspace of vst_run_workspace_blocks(a) blocks is enough for every
// entry: forward and square stay within the run's 2^a blocks, the multiply
// also writes block 2^a as scratch, whatever the split, and the guard block
// after the workspace never changes.
TEST(VstRunEntries, WorkspaceBlocksEachEntryUses) {
    std::mt19937_64 rng(73);
    const RunSetup s(5, 1, 5, max_levels);
    // The drivers' column buffer covers every run they hand an entry.
    EXPECT_GE(s.layout().column_buffer,
              vst_run_workspace_blocks(s.layout().fused_levels) * s.layout().block_stride);
    for (int a = 2; a <= max_levels; ++a) {
        const uint64_t blocks = uint64_t(1) << a;
        RunArea x(s, a), y(s, a), d(s, a);
        x.fill_random(rng);
        y.fill_random(rng);
        RunWorkspace forward(s.layout(), a), square(s.layout(), a), multiply(s.layout(), a);
        ASSERT_EQ(multiply.units.size(), (vst_run_workspace_blocks(uint32_t(a)) + 1) * s.layout().block_stride);
        vst_run_fwd(s.tables(), s.layout(), uint32_t(a), forward.data(), x.data());
        vst_run_fwd(s.tables(), s.layout(), uint32_t(a), forward.data(), y.data());
        vst_run_sqr_inv(s.tables(), s.layout(), uint32_t(a), square.data(), d.data(), x.data());
        vst_run_mul_inv(s.tables(), s.layout(), uint32_t(a), multiply.data(), x.data(), y.data());
        EXPECT_TRUE(forward.block_untouched(blocks)) << "a = " << a;
        EXPECT_TRUE(square.block_untouched(blocks)) << "a = " << a;
        EXPECT_FALSE(multiply.block_untouched(blocks)) << "a = " << a;
        for (const RunWorkspace* w : {&forward, &square, &multiply})
            EXPECT_TRUE(w->block_untouched(blocks + 1)) << "guard, a = " << a;
    }
}

}  // namespace
}  // namespace kvp
