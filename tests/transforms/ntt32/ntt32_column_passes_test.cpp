// The column passes against the tests' scalar passes, word for word: the
// vector butterflies are canonical (forward) or u + t, u + p - t of
// canonical u, t (inverse) as the oracle's are, so equality, not only
// congruence, is the check, and it catches a missing or extra reduction.
#include "transforms/ntt32/ntt32_column_passes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ntt32_pass_rig.h"
#include "transforms/ntt32/ntt32_column_rig.h"
#include "transforms/ntt32/ntt32_column_transform.h"
#include "transforms/ntt32/ntt32_passes.h"

namespace kvp {
namespace {

using namespace ntt32_test;
namespace sp = test::ntt32_scalar_pass;

// 2^k points at stride s (work units of f vectors) from vector 0: each
// point's e vectors, then its spare; the s - 1 units between two points
// belong to other primes.
PassArea column_area(const PassRig& rig, uint32_t j, uint32_t k, uint64_t s, Input in, std::mt19937_64& rng) {
    const uint64_t f = rig.f(), e = rig.e();
    PassArea area((uint64_t(1) << k) * s * f);
    for (uint64_t m = 0; m < (uint64_t(1) << k); m++) {
        const uint64_t v = m * s * f;
        area.mark_point(v, e, rig.prime(j).prime, in, rng);
        area.mark_spare(v + e);
        for (uint64_t q = f; q < s * f; q++) area.mark_foreign(v + q);
    }
    return area;
}

struct PairCase {
    int32_t n, b;
    uint32_t j;   // the prime the pass runs on
};
// (9, 7): prime 0 is the largest table prime, e = 28; (3, 3): e = 12.
constexpr PairCase pairs[] = {{9, 7, 0}, {3, 3, 1}};
constexpr uint32_t kernel_levels = 5;

TEST(Ntt32ColumnPasses, TheLargestTablePrimeIsPrimeZeroOfThePairOfNine) {
    PassRig rig(9, 7, kernel_levels);
    EXPECT_EQ(rig.prime(0).prime, 0x7FF80001u);
    EXPECT_EQ(rig.e(), 28u);
    EXPECT_EQ(PassRig(3, 3, kernel_levels).e(), 12u);
}

// Levels 2, 3 and 4 make the pass's own leaf choice take each of its
// branches (radix-4 kernel, radix-8 kernel, split); the larger counts split
// again, and the column t > 0 takes the twiddled kernels.
TEST(Ntt32ColumnPasses, EqualTheScalarOracle) {
    std::mt19937_64 rng(73107);
    for (const PairCase& pc : pairs) {
        PassRig rig(pc.n, pc.b, kernel_levels);
        const Ntt32PrimeRecord& prime = rig.prime(pc.j);
        for (uint32_t k = 1; k <= 10; k++)
            for (uint32_t c : {k, k + 2}) {
                std::vector<uint64_t> columns{0};
                if (c > k) columns = {0, 1, (uint64_t(1) << (c - k)) - 1};
                for (uint64_t t : columns)
                    for (uint64_t s : {1u, 3u})
                        for (bool forward : {true, false}) {
                            std::vector<Input> inputs{Input::random};
                            if (k <= 5) inputs.push_back(forward ? Input::top : Input::lazy_top);
                            for (Input in : inputs) {
                                const std::string what = std::string(forward ? "fwd" : "inv") + " n=" +
                                                         std::to_string(pc.n) + " k=" + std::to_string(k) +
                                                         " c=" + std::to_string(c) + " t=" + std::to_string(t) +
                                                         " s=" + std::to_string(s) + " " + input_name(in);
                                PassArea area = column_area(rig, pc.j, k, s, in, rng);
                                PassArea expected(area);
                                if (forward) {
                                    ntt32_column_pass_fwd(prime, rig.plan, k, s, area.data(), c, t);
                                    sp::column_fwd(prime, rig.plan, k, s, expected.data(), c, t);
                                } else {
                                    ntt32_column_pass_inv(prime, rig.plan, k, s, area.data(), c, t);
                                    sp::column_inv(prime, rig.plan, k, s, expected.data(), c, t);
                                }
                                area.expect_same_and_untouched(expected, what);
                                if (HasFatalFailure()) return;
                            }
                        }
            }
    }
}

// Two levels at level 2, column 0: the four points leave in bit-reversed
// order, X0, X2, X1, X3, of X_q = sum x_m w^(m q), w the table's fourth root.
TEST(Ntt32ColumnPasses, TwoLevelsGiveTheFourPointTransformBitReversed) {
    PassRig rig(3, 3, kernel_levels);
    const Ntt32PrimeRecord& prime = rig.prime(0);
    const uint64_t p = prime.prime, w = prime.scalar_twiddles_fwd[2][1].value;
    ASSERT_EQ(w * w % p, p - 1);
    std::mt19937_64 rng(4);
    PassArea area = column_area(rig, 0, 2, 1, Input::random, rng);
    PassArea before(area);
    ntt32_column_pass_fwd(prime, rig.plan, 2, 1, area.data(), 2, 0);
    const uint64_t f = rig.f();
    for (uint64_t q = 0; q < 8 * rig.e(); q++) {
        uint64_t x[4];
        for (uint32_t m = 0; m < 4; m++) x[m] = before.vector(m * f)[q];
        for (uint32_t out = 0; out < 4; out++) {
            const uint32_t freq = (out >> 1) | ((out & 1) << 1);
            uint64_t sum = 0, power = 1, step = 1;
            for (uint32_t i = 0; i < freq; i++) step = step * w % p;
            for (uint32_t m = 0; m < 4; m++) sum = (sum + x[m] * power) % p, power = power * step % p;
            ASSERT_EQ(area.vector(out * f)[q], sum) << "point " << out << " word " << q;
        }
    }
}

// Inverse after forward at column 0 is 2^k times the input, below 2p.
TEST(Ntt32ColumnPasses, InverseAfterForwardScalesByTheLength) {
    std::mt19937_64 rng(5);
    for (const PairCase& pc : pairs) {
        PassRig rig(pc.n, pc.b, kernel_levels);
        const Ntt32PrimeRecord& prime = rig.prime(pc.j);
        const uint64_t p = prime.prime, f = rig.f();
        for (uint32_t k : {2u, 3u, 4u, 7u}) {
            PassArea area = column_area(rig, pc.j, k, 3, Input::random, rng);
            PassArea before(area);
            ntt32_column_pass_fwd(prime, rig.plan, k, 3, area.data(), k, 0);
            ntt32_column_pass_inv(prime, rig.plan, k, 3, area.data(), k, 0);
            for (uint64_t m = 0; m < (uint64_t(1) << k); m++)
                for (uint64_t q = 0; q < 8 * rig.e(); q++) {
                    const uint64_t got = area.vector(m * 3 * f)[q], x = before.vector(m * 3 * f)[q];
                    ASSERT_LT(got, 2 * p);
                    ASSERT_EQ(got % p, (x << k) % p) << "k=" << k << " point " << m;
                }
        }
    }
}

// The repeaters are their single passes in a loop: sets interleaved at an
// advance with columns stepping by a shift, or consecutive blocks.
TEST(Ntt32ColumnPasses, RepeatersEqualTheLoopOfSinglePasses) {
    std::mt19937_64 rng(6);
    PassRig rig(9, 7, kernel_levels);
    const Ntt32PrimeRecord& prime = rig.prime(0);
    const uint64_t f = rig.f();
    for (bool forward : {true, false}) {
        // Four sets of 2^3 points, set i at unit i, stride 4: the points of
        // 2^5 blocks, as an outer split leaves them; column t0 + (i << 1).
        {
            const uint32_t k = 3, c = 7, shift = 1;
            const uint64_t count = 4, s = 4, t0 = 1;
            PassArea area = column_area(rig, 0, k + 2, 1, forward ? Input::random : Input::lazy_top, rng);
            PassArea expected(area);
            if (forward) ntt32_column_interleaved_fwd(prime, rig.plan, k, count, area.data(), s, 1, c, t0, shift);
            else ntt32_column_interleaved_inv(prime, rig.plan, k, count, area.data(), s, 1, c, t0, shift);
            for (uint64_t i = 0; i < count; i++)
                (forward ? sp::column_fwd : sp::column_inv)(prime, rig.plan, k, s, expected.data() + 8 * i * f, c,
                                                             t0 + (i << shift));
            area.expect_same_and_untouched(expected, forward ? "interleaved fwd" : "interleaved inv");
        }
        // Three consecutive blocks of 2^4 points at stride 1, level 6, column 2.
        {
            const uint32_t k = 4, c = 6;
            const uint64_t count = 3, t = 2;
            PassArea area(3 * 16 * f);
            for (uint64_t m = 0; m < 48; m++) {
                area.mark_point(m * f, rig.e(), prime.prime, Input::random, rng);
                area.mark_spare(m * f + rig.e());
            }
            PassArea expected(area);
            if (forward) ntt32_column_blocks_fwd(prime, rig.plan, k, count, area.data(), 1, c, t);
            else ntt32_column_blocks_inv(prime, rig.plan, k, count, area.data(), 1, c, t);
            for (uint64_t i = 0; i < count; i++)
                (forward ? sp::column_fwd : sp::column_inv)(prime, rig.plan, k, 1, expected.data() + 8 * i * 16 * f,
                                                             c, t);
            area.expect_same_and_untouched(expected, forward ? "blocks fwd" : "blocks inv");
        }
    }
}

// The column transform across blocks with these passes in its set gives the
// words it gives with the scalar ones: the passes serve its splits at every
// level count, stride and column it hands them.
TEST(Ntt32ColumnPasses, TheColumnTransformGivesTheSameWordsWithThem) {
    Ntt32PassSet with_these = test::ntt32_scalar_passes();
    with_these.column_pass_fwd = ntt32_column_pass_fwd;
    with_these.column_pass_inv = ntt32_column_pass_inv;
    Rig rig;
    const ColumnCall cases[] = {{4, 4, 0, 1}, {5, 7, 3, 2}, {6, 9, 5, 1}, {7, 7, 0, 1}, {9, 11, 2, 1}};
    for (bool plain : {true, false})
        for (const ColumnCall& cs : cases) {
            SCOPED_TRACE(cs.name(plain));
            std::vector<uint32_t> words[2];
            std::vector<uint32_t> stored[2];
            for (int which = 0; which < 2; which++) {
                test::Ntt32PassScope scope(which == 0 ? test::ntt32_scalar_passes() : with_these);
                Column w(rig, cs.k, cs.s);
                PresetInput in(rig);
                ntt32_recursive_fwd(rig.tables, rig.plan, plain, in, 0, 1, cs.k, w.x(), cs.s, cs.c, cs.t, nullptr);
                words[which] = w.work.words();
                NotedStores stores(rig, 8 * rig.words_per_block());
                EXPECT_EQ(ntt32_recursive_inv(rig.tables, rig.plan, plain, stores.out, 0, 1, cs.k, w.x(), cs.s, cs.c,
                                              cs.t, nullptr),
                          0u);
                stored[which] = w.work.words();
            }
            EXPECT_TRUE(words[0] == words[1]) << "forward";
            EXPECT_TRUE(stored[0] == stored[1]) << "inverse";
        }
}

}  // namespace
}  // namespace kvp
