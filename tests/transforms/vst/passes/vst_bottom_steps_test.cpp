// The bottom steps against the exact transform of a run: the forward leaves
// the length-N transform of each prime's run (N = 2^a kernel lengths) in the
// kernels' order, and the inverse of a square or product of such spectra
// gives N times the cyclic convolution of the runs. The n-run forms against
// the one-run forms, in-place against separate destinations, and what each
// form may touch.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "transforms/vst/passes/vst_bottom_steps.h"
#include "transforms/vst/passes/vst_run_oracle.h"

namespace kvp {
namespace {

using namespace vst_oracle;

// Each test packs random or zero points, runs a forward in place, and feeds the resulting spectrum
// to a square or product inverse. The answers come from two sources: exact results computed from
// points read out before the forward overwrote them, or a second route through the same steps
// whose stored bytes must match. The helpers here hide the choice between the four-block and
// eight-block functions, so a test body can loop over a = 2 and 3. Order matters throughout,
// because the forward and the multiply overwrite their first operand.
void forward_runs(const RunSetup& s, int a, uint64_t count, double* w, void* x) {
    // ASSERT_TRUE returns from this helper only, not from the calling test, so after a refused
    // level count the test is marked failed but still runs its remaining checks.
    ASSERT_TRUE(vst_bottom_fwd(s.tables(), s.layout(), uint32_t(a), count, w, x));
}
// Only a == 2 selects the four-block form; any other value falls through to the eight-block one,
// so callers must pass 2 or 3. The transform replaces the contents of x.
void run_forward(const RunSetup& s, int a, double* w, void* x) {
    if (a == 2) vst_run_fwd4(s.tables(), s.layout(), w, x);
    else vst_run_fwd8(s.tables(), s.layout(), w, x);
}
// Takes a spectrum in src, not points, so run_forward or forward_runs has to come first. d and src
// may be the same run.
void run_square(const RunSetup& s, int a, double* w, void* d, const void* src) {
    if (a == 2) vst_run_sqr_inv4(s.tables(), s.layout(), w, d, src);
    else vst_run_sqr_inv8(s.tables(), s.layout(), w, d, src);
}
// Both operands must already be spectra. The result replaces x, while y stays a spectrum that can
// be used again.
void run_multiply(const RunSetup& s, int a, double* w, void* x, const void* y) {
    if (a == 2) vst_run_mul_inv4(s.tables(), s.layout(), w, x, y);
    else vst_run_mul_inv8(s.tables(), s.layout(), w, x, y);
}

// The count of levels the bottom steps do is not part of a case: the tests loop over it as a,
// separately from kernel_levels, which goes to RunSetup.
struct Case {
    int primes;
    int base;
    int32_t kernel_levels;
};
// Each case is run with a = 2 and a = 3, so the four rows give eight setups, with a different base
// in each row.
constexpr Case exact_cases[] = {{4, 1, 5}, {5, 3, 4}, {7, 7, 4}, {6, 5, 4}};

// The forward leaves the prime's run transformed in the kernels' order.
TEST(VstBottomSteps, ForwardIsTheTransformOfTheRun) {
    std::mt19937_64 rng(31);
    for (const Case& c : exact_cases) {
        const RunSetup s(c.primes, c.base, c.kernel_levels);
        for (int a : {2, 3}) {
            RunArea x(s, a, 1);
            x.fill_random(rng);
            // Has to be read before run_forward, which transforms x in place and leaves nothing of
            // the original points to compare with.
            const std::vector<std::vector<int64_t>> before = prime_points(x);
            RunWorkspace w(s.layout(), a);
            run_forward(s, a, w.data(), x.data());
            for (int i = 0; i < c.primes; ++i)
                EXPECT_EQ(forward_mismatches(s, x, i, before[size_t(i)]), 0)
                    << s.name() << ", a = " << a << ", prime " << i;
        }
    }
}

// The inverse steps of squares and products of forward spectra give N times
// the cyclic convolutions of the runs; B is only read.
TEST(VstBottomSteps, InverseOfProductsIsTheScaledConvolution) {
    std::mt19937_64 rng(37);
    for (const Case& c : exact_cases) {
        const RunSetup s(c.primes, c.base, c.kernel_levels);
        for (int a : {2, 3}) {
            RunArea x(s, a, 1), y(s, a, 1);
            x.fill_random(rng);
            y.fill_random(rng);
            // These point vectors are the only record of the inputs once the two forwards have
            // run; the expected convolutions are built from them.
            const std::vector<std::vector<int64_t>> xs = prime_points(x), ys = prime_points(y);
            RunWorkspace w(s.layout(), a);
            run_forward(s, a, w.data(), x.data());
            run_forward(s, a, w.data(), y.data());
            const RunArea y_spectrum = y;
            RunArea square(s, a, 1);
            // The square has to come before the multiply. It reads the spectrum in x and writes
            // elsewhere, whereas run_multiply turns x into a convolution, which would no longer be
            // valid input for a square.
            run_square(s, a, w.data(), square.data(), x.data());
            run_multiply(s, a, w.data(), x.data(), y.data());
            EXPECT_TRUE(y == y_spectrum) << s.name();
            for (int i = 0; i < c.primes; ++i) {
                const int64_t p = s.p(i);
                // The comparison below is exact equality of integers, not equality mod p, so
                // scaled_convolution and run_points must pick the same representative of each
                // residue class. The factor N is kept in the expected values because the inverse
                // does not divide it out.
                const std::vector<int64_t> want_square = scaled_convolution(xs[size_t(i)], xs[size_t(i)], p);
                const std::vector<int64_t> want_product = scaled_convolution(xs[size_t(i)], ys[size_t(i)], p);
                EXPECT_EQ(square.run_points(0, i), want_square) << s.name() << ", a = " << a << ", prime " << i;
                EXPECT_EQ(x.run_points(0, i), want_product) << s.name() << ", a = " << a << ", prime " << i;
            }
        }
    }
}

// Every stored residue of the results is reduced: balanced within p.
TEST(VstBottomSteps, ResultsAreBalancedResidues) {
    std::mt19937_64 rng(41);
    // The prime count 9 is written again in the loop bounds further down, so the two have to
    // change together.
    const RunSetup s(9, 3, 5);
    for (int a : {2, 3}) {
        RunArea x(s, a, 2), y(s, a, 2);
        x.fill_random(rng);
        y.fill_random(rng);
        RunWorkspace w(s.layout(), a);
        forward_runs(s, a, 2, w.data(), x.data());
        forward_runs(s, a, 2, w.data(), y.data());
        RunArea square(s, a, 2);
        ASSERT_TRUE(vst_bottom_sqr_inv(s.tables(), s.layout(), uint32_t(a), 2, w.data(), square.data(), x.data()));
        ASSERT_TRUE(vst_bottom_mul_inv(s.tables(), s.layout(), uint32_t(a), 2, w.data(), x.data(), y.data()));
        // At this point y still holds a forward spectrum while x and square hold inverse results,
        // so the one loop covers the output of both directions.
        for (RunArea* area : {&x, &y, &square}) {
            int outside = 0;
            // Doubling the magnitude avoids halving an odd p. With p = 7, a value of 3 gives 6 and
            // passes, while 4 gives 8 and is counted, since its balanced form is -3. Counting
            // keeps a broad failure to one message per area.
            for (uint64_t j = 0; j < 2; ++j)
                for (int i = 0; i < 9; ++i)
                    for (uint64_t r = 0; r < (uint64_t(1) << a); ++r)
                        for (int64_t v : area->get(j, i, r))
                            if (2 * (v < 0 ? -v : v) > s.p(i)) ++outside;
            EXPECT_EQ(outside, 0) << "a = " << a;
        }
    }
}

// Over n runs every run ends as the one-run form leaves it, for 1 and 3 runs.
TEST(VstBottomSteps, RunsEqualTheOneRunFormRunByRun) {
    std::mt19937_64 rng(43);
    for (const Case& c : {Case{5, 1, 6}, Case{11, 5, 4}}) {
        const RunSetup s(c.primes, c.base, c.kernel_levels);
        for (int a : {2, 3})
            for (uint64_t n : {uint64_t(1), uint64_t(3)}) {
                RunArea x(s, a, n), y(s, a, n);
                x.fill_random(rng);
                y.fill_random(rng);
                RunWorkspace w(s.layout(), a);
                // Passes the start of run 0, 1, up to n - 1 to step, so a one-run function can be
                // applied across an area laid out for the n-run form.
                const auto each_run = [&](RunArea& area, auto step) {
                    for (uint64_t j = 0; j < n; ++j) step(area.run(j));
                };

                // Copied before any forward, so that both routes start from identical bytes and a
                // later difference can only come from the steps themselves.
                RunArea x_runs = x, y_runs = y;
                forward_runs(s, a, n, w.data(), x.data());
                forward_runs(s, a, n, w.data(), y.data());
                each_run(x_runs, [&](unsigned char* r) { run_forward(s, a, w.data(), r); });
                each_run(y_runs, [&](unsigned char* r) { run_forward(s, a, w.data(), r); });
                EXPECT_TRUE(x == x_runs) << s.name() << ", forward, a = " << a << ", n = " << n;

                RunArea square(s, a, n), square_runs(s, a, n);
                ASSERT_TRUE(vst_bottom_sqr_inv(s.tables(), s.layout(), uint32_t(a), n, w.data(), square.data(),
                                               x.data()));
                // Reads x_runs while it still holds spectra; the multiply loop further down
                // overwrites it run by run.
                for (uint64_t j = 0; j < n; ++j) run_square(s, a, w.data(), square_runs.run(j), x_runs.run(j));
                EXPECT_TRUE(square == square_runs) << s.name() << ", square, a = " << a << ", n = " << n;

                ASSERT_TRUE(vst_bottom_mul_inv(s.tables(), s.layout(), uint32_t(a), n, w.data(), x.data(),
                                               y.data()));
                for (uint64_t j = 0; j < n; ++j) run_multiply(s, a, w.data(), x_runs.run(j), y_runs.run(j));
                EXPECT_TRUE(x == x_runs) << s.name() << ", multiply, a = " << a << ", n = " << n;
            }
    }
}

// Squaring in place (D == S) leaves what a separate destination receives.
TEST(VstBottomSteps, SquareInPlaceEqualsSeparateDestination) {
    std::mt19937_64 rng(47);
    const RunSetup s(8, 7, 5);
    for (int a : {2, 3})
        for (uint64_t n : {uint64_t(1), uint64_t(2)}) {
            RunArea x(s, a, n);
            x.fill_random(rng);
            RunWorkspace w(s.layout(), a);
            forward_runs(s, a, n, w.data(), x.data());
            // in_place is copied after the forward, so it starts as a spectrum, while x itself
            // stays the source for the separate destination.
            RunArea separate(s, a, n), in_place = x;
            ASSERT_TRUE(vst_bottom_sqr_inv(s.tables(), s.layout(), uint32_t(a), n, w.data(), separate.data(),
                                           x.data()));
            ASSERT_TRUE(vst_bottom_sqr_inv(s.tables(), s.layout(), uint32_t(a), n, w.data(), in_place.data(),
                                           in_place.data()));
            EXPECT_TRUE(separate == in_place) << "a = " << a << ", n = " << n;
            // x has so far served only as a source, so this copy starts from the same spectrum and
            // puts the one-run form through the in-place case as well.
            RunArea one_run = x;
            for (uint64_t j = 0; j < n; ++j) run_square(s, a, w.data(), one_run.run(j), one_run.run(j));
            EXPECT_TRUE(separate == one_run) << "one-run form, a = " << a << ", n = " << n;
        }
}

// Blocks of residue 0 stay residue 0, stored as 2^47 in every field: the
// very words that packing zeros gives.
TEST(VstBottomSteps, ZeroResiduesStayZero) {
    const RunSetup s(6, 1, 5);
    for (int a : {2, 3}) {
        RunArea zeros(s, a, 2);
        const std::vector<int64_t> none(s.L(), 0);
        // Every block of both runs is packed explicitly because a packed zero is not a zero word,
        // so clearing the memory would not give residue 0.
        for (uint64_t j = 0; j < 2; ++j)
            for (int i = 0; i < 6; ++i)
                for (uint64_t r = 0; r < (uint64_t(1) << a); ++r) zeros.put(j, i, r, none);
        const RunArea packed_zeros = zeros;
        RunWorkspace w(s.layout(), a);
        RunArea x = zeros, y = zeros, d(s, a, 2);
        forward_runs(s, a, 2, w.data(), x.data());
        EXPECT_TRUE(x == packed_zeros) << "forward, a = " << a;
        ASSERT_TRUE(vst_bottom_sqr_inv(s.tables(), s.layout(), uint32_t(a), 2, w.data(), d.data(), x.data()));
        EXPECT_TRUE(d == packed_zeros) << "square, a = " << a;
        // y never went through a forward. It needs none, because the transform of zeros is zeros
        // and the check on x above shows that the stored words stay the same too.
        ASSERT_TRUE(vst_bottom_mul_inv(s.tables(), s.layout(), uint32_t(a), 2, w.data(), x.data(), y.data()));
        EXPECT_TRUE(x == packed_zeros) << "multiply, a = " << a;
        const uint64_t field = uint64_t(1) << 47;
        // The mask (field << 1) - 1 is 2^48 - 1, which keeps the low 48 bits of the first word.
        // The comparisons above only show agreement with the packer; this one pins the stored
        // value itself.
        EXPECT_EQ(reinterpret_cast<const uint64_t*>(d.data())[0] & ((field << 1) - 1), field);
    }
}

// Level counts other than 2 and 3: false, and neither the areas nor the
// workspace change.
TEST(VstBottomSteps, OtherLevelCountsTouchNothing) {
    std::mt19937_64 rng(53);
    const RunSetup s(4, 3, 4);
    for (uint32_t levels : {0u, 1u, 4u, 5u, 9u}) {
        RunArea x(s, 3, 2), y(s, 3, 2), d(s, 3, 2);
        x.fill_random(rng);
        y.fill_random(rng);
        const RunArea x0 = x, y0 = y, d0 = d;
        // The areas and the workspace are sized for three levels whatever count is passed, since a
        // refused call should not reach them.
        RunWorkspace w(s.layout(), 3);
        EXPECT_FALSE(vst_bottom_fwd(s.tables(), s.layout(), levels, 2, w.data(), x.data()));
        EXPECT_FALSE(vst_bottom_sqr_inv(s.tables(), s.layout(), levels, 2, w.data(), d.data(), x.data()));
        EXPECT_FALSE(vst_bottom_mul_inv(s.tables(), s.layout(), levels, 2, w.data(), x.data(), y.data()));
        EXPECT_TRUE(x == x0 && y == y0 && d == d0) << "levels = " << levels;
        int touched = 0;
        // For a = 3 the steps would use blocks 0 to 7 and the multiply's scratch block 8; going up
        // to index 9 also covers the block after those.
        for (uint64_t r = 0; r < 10; ++r) touched += !w.block_untouched(r);
        EXPECT_EQ(touched, 0) << "levels = " << levels;
    }
}

// The forward and square forms stay within blocks 0 to 2^a - 1 of the
// workspace; the multiply forms also use block 2^a as scratch, never more.
TEST(VstBottomSteps, WorkspaceBlocksEachFormUses) {
    std::mt19937_64 rng(59);
    const RunSetup s(5, 5, 4);
    for (int a : {2, 3}) {
        const uint64_t blocks = uint64_t(1) << a;
        RunArea x(s, a, 1), y(s, a, 1), d(s, a, 1);
        x.fill_random(rng);
        y.fill_random(rng);
        // Each form gets its own workspace, because a block once written stays marked and would
        // hide which form wrote it. The two forward calls can share one, being the same form.
        RunWorkspace forward(s.layout(), a), square(s.layout(), a), multiply(s.layout(), a);
        run_forward(s, a, forward.data(), x.data());
        run_forward(s, a, forward.data(), y.data());
        run_square(s, a, square.data(), d.data(), x.data());
        run_multiply(s, a, multiply.data(), x.data(), y.data());
        EXPECT_TRUE(forward.block_untouched(blocks)) << "a = " << a;
        EXPECT_TRUE(square.block_untouched(blocks)) << "a = " << a;
        // Requires the scratch block to be used, not merely allowed. For a = 2 that means block 4
        // must change and block 5 must not; for a = 3 the pair is 8 and 9.
        EXPECT_FALSE(multiply.block_untouched(blocks)) << "a = " << a;
        EXPECT_TRUE(multiply.block_untouched(blocks + 1)) << "a = " << a;
    }
}

}  // namespace
}  // namespace kvp
