// The row kernels of 112 and 224 points against the tests' reference kernel:
// the forward spectrum point by point in kept order and within its range,
// the fused square and product as L times the cyclic convolution with the
// kept packed row byte for byte, for the smallest and the largest prime of
// the odd-factor-7 sets, on random rows, rows at the edges of the input
// range and words with junk above bit 51.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/aligned_malloc.h"
#include "support/guarded_block.h"
#include "transforms/c17/c17_layer_rig.h"
#include "transforms/c17/c17_reference_kernel.h"
#include "transforms/c17/kernels/c17_kernels_odd7.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_prime_sets.h"
#include "transforms/pending_algorithm.h"

namespace kvp {
namespace c17_kernels_odd7_test {

using test::c17_junk;
using test::c17_lane_word;
using test::c17_mod_pow;
using test::c17_signed52;
using test::c17_word_residue;

// Where a prime sits among the sets of odd factor 7.
struct PrimeAt {
    int count, index;
    uint64_t p;
};
PrimeAt extreme_prime(bool largest) {
    PrimeAt best{0, 0, 0};
    for (int count = 4; count <= 9; ++count) {
        const C17PrimeSet* set = c17_prime_set(count, 7);
        for (int i = 0; i < set->count; ++i) {
            const uint64_t p = set->primes[i];
            if (best.p == 0 || (largest ? p > best.p : p < best.p)) best = {count, i, p};
        }
    }
    return best;
}

struct Case {
    uint32_t k;  // 4: 112 points, 5: 224
    bool largest;
};
std::string case_name(const Case& c) {
    return std::to_string(7u << c.k) + (c.largest ? "_LargestPrime" : "_SmallestPrime");
}
void PrintTo(const Case& c, std::ostream* os) { *os << case_name(c); }

struct FreeRecord {
    void operator()(C17Prime* r) const { aligned_free_or_exit(r); }
};
struct FreeBlock {
    void operator()(int64_t* b) const { aligned_free_or_exit(b); }
};
using Block = std::unique_ptr<int64_t[], FreeBlock>;

class C17KernelsOdd7 : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const Case c = GetParam();
        at = extreme_prime(c.largest);
        p = at.p;
        L = 7u << c.k;
        C17Prime* built = nullptr;
        // Vector levels only up to the row's own, pair levels up to 2: all the kernel may read.
        C17Prime::alloc_single(built, *c17_prime_set(at.count, 7), at.index, {c.k, 2});
        record.reset(built);
        kernel = c.k == 4 ? c17_kernel_112() : c17_kernel_224();
        reference = c.k == 4 ? static_cast<const C17Kernel*>(&reference112) : &reference224;
    }

    Block block() const {
        return Block(static_cast<int64_t*>(aligned_malloc(8 * L, 64)));
    }
    Block copy(const int64_t* from) const {
        Block b = block();
        std::memcpy(b.get(), from, 8 * L);
        return b;
    }
    // Random values in [-2p, 2p] with junk above bit 51, point by point.
    Block random_row(uint64_t seed, int64_t bound_p = 2) const {
        std::mt19937_64 rng(seed);
        Block b = block();
        const int64_t bound = bound_p * int64_t(p);
        std::uniform_int_distribution<int64_t> value(-bound, bound);
        for (uint32_t n = 0; n < L; ++n) b[n] = c17_lane_word(value(rng), c17_junk[rng() % 4]);
        return b;
    }
    Block filled(const std::vector<int64_t>& pattern) const {
        Block b = block();
        for (uint32_t n = 0; n < L; ++n) b[n] = c17_lane_word(pattern[n % pattern.size()], c17_junk[n % 4]);
        return b;
    }

    std::vector<uint64_t> residues(const int64_t* row) const {
        std::vector<uint64_t> r(L);
        for (uint32_t n = 0; n < L; ++n) r[n] = c17_word_residue(uint64_t(row[n]), p);
        return r;
    }
    void expect_within(const int64_t* row, int64_t bound, const char* what) const {
        for (uint32_t n = 0; n < L; ++n) {
            const int64_t v = c17_signed52(row[n]);
            ASSERT_TRUE(v > -bound && v < bound) << what << " point " << n << " value " << v;
        }
    }
    std::vector<uint8_t> bytes(const int64_t* packed) const {
        const auto* b = reinterpret_cast<const uint8_t*>(packed);
        return std::vector<uint8_t>(b, b + 6 * L);
    }

    // Bound on the words a fused slot leaves: (p + 1)/2 + 2p or + 3p.
    int64_t fused_bound() const { return int64_t((p + 1) / 2 + (L == 112 ? 2 : 3) * p) + 1; }

    PrimeAt at{};
    uint64_t p = 0;
    uint32_t L = 0;
    std::unique_ptr<C17Prime, FreeRecord> record;
    const C17Kernel* kernel = nullptr;
    const C17Kernel* reference = nullptr;
    test::C17ReferenceKernel<7, 4> reference112;
    test::C17ReferenceKernel<7, 5> reference224;
};

TEST_P(C17KernelsOdd7, ForwardIsTheReferenceSpectrumWithinFourP) {
    const int64_t P = int64_t(p);
    const std::vector<std::vector<int64_t>> patterns = {
        {2 * P}, {-2 * P}, {2 * P - 1}, {-(2 * P - 1)}, {2 * P, -2 * P}, {2 * P, P - 1, -P, -2 * P},
        {-2 * P, -2 * P, 2 * P, 2 * P, -2 * P, 2 * P, 2 * P}, {0}};
    std::vector<Block> rows;
    for (const auto& pattern : patterns) rows.push_back(filled(pattern));
    for (uint64_t seed = 1; seed <= 6; ++seed) rows.push_back(random_row(seed));
    for (size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        Block ours = copy(rows[r].get()), want = copy(rows[r].get());
        kernel->forward(record.get(), ours.get(), nullptr);
        reference->forward(record.get(), want.get(), nullptr);
        expect_within(ours.get(), 4 * P, "spectrum");
        const std::vector<uint64_t> got = residues(ours.get());
        for (uint32_t o = 0; o < L; ++o) ASSERT_EQ(got[o], uint64_t(want[o])) << "point " << o;
    }
}

// Words with junk above bit 51 and a prefetch address change nothing.
TEST_P(C17KernelsOdd7, ForwardIgnoresHighBitsAndPrefetch) {
    Block row = random_row(11);
    Block clean = block();
    for (uint32_t n = 0; n < L; ++n) clean[n] = c17_lane_word(c17_signed52(row[n]), 0);
    Block hinted = copy(row.get());
    const Block next = random_row(12);
    kernel->forward(record.get(), row.get(), nullptr);
    kernel->forward(record.get(), clean.get(), nullptr);
    kernel->forward(record.get(), hinted.get(), next.get());
    EXPECT_EQ(residues(row.get()), residues(clean.get()));
    EXPECT_EQ(0, std::memcmp(row.get(), hinted.get(), 8 * L));
}

// A unit at point 1: the point holding X[kappa] holds w_L^kappa.
TEST_P(C17KernelsOdd7, ForwardOfTheUnitAtPointOnePutsThePowersAtTheirPoints) {
    struct Known {
        uint32_t L, point, power;
    };
    const Known known[] = {{112, 0, 0}, {112, 1, 4}, {112, 4, 56}, {112, 8, 28}, {112, 17, 20}, {112, 32, 6},
                           {112, 50, 1}, {112, 19, 2}, {224, 1, 8}, {224, 4, 112}, {224, 32, 12},
                           {224, 112, 1}, {224, 50, 2}};
    Block row = filled({0});
    row[1] = 1;
    kernel->forward(record.get(), row.get(), nullptr);
    const uint64_t w = test::c17_record_root(*record, GetParam().k);
    ASSERT_EQ(c17_mod_pow(w, L, p), 1u);
    ASSERT_NE(c17_mod_pow(w, L / 2, p), 1u);
    int checked = 0;
    for (const Known& k : known) {
        if (k.L != L) continue;
        ++checked;
        EXPECT_EQ(c17_word_residue(uint64_t(row[k.point]), p), c17_mod_pow(w, k.power, p)) << "point " << k.point;
    }
    EXPECT_GE(checked, 5);
}

TEST_P(C17KernelsOdd7, FusedSquareIsLTimesTheCyclicSquareAndKeepsTheSpectrum) {
    const int64_t P = int64_t(p);
    std::vector<Block> rows;
    rows.push_back(filled({2 * P, -2 * P, 2 * P - 1, -P, P - 1}));
    rows.push_back(filled({-2 * P}));
    for (uint64_t seed = 21; seed <= 24; ++seed) rows.push_back(random_row(seed));
    for (size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        Block ours = copy(rows[r].get()), bare = copy(rows[r].get()), want = copy(rows[r].get());
        Block keep = block(), want_keep = block();
        const Block next = random_row(99);
        kernel->fused_square(record.get(), ours.get(), keep.get(), next.get());
        kernel->fused_square(record.get(), bare.get(), nullptr, nullptr);
        reference->fused_square(record.get(), want.get(), want_keep.get(), nullptr);
        expect_within(ours.get(), fused_bound(), "square");
        const std::vector<uint64_t> got = residues(ours.get());
        for (uint32_t n = 0; n < L; ++n) ASSERT_EQ(got[n], uint64_t(want[n])) << "point " << n;
        EXPECT_EQ(bytes(keep.get()), bytes(want_keep.get()));
        EXPECT_EQ(0, std::memcmp(ours.get(), bare.get(), 8 * L)) << "keep or prefetch changed the row";
    }
}

// b is the forward spectrum of y as slot 0 leaves it, or congruent words up
// to 8p with junk above bit 51; it stays as it was and is kept reduced.
TEST_P(C17KernelsOdd7, FusedMultiplyIsLTimesTheCyclicProductAndKeepsB) {
    for (uint64_t seed = 31; seed <= 34; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Block a = random_row(seed), y = random_row(seed + 100);
        Block b = copy(y.get());
        kernel->forward(record.get(), b.get(), nullptr);
        if (seed % 2 == 0) {
            std::mt19937_64 rng(seed);
            for (uint32_t o = 0; o < L; ++o) {
                // Seven p towards the far side: (-4p, 4p) becomes [-7p, -3p) and (3p, 7p).
                const int64_t v = c17_signed52(b[o]);
                const int64_t shifted = v + int64_t(p) * (v < 0 ? 7 : -7);
                b[o] = c17_lane_word(shifted, c17_junk[rng() % 4]);
            }
        }
        const Block b_before = copy(b.get());
        Block ours = copy(a.get()), bare = copy(a.get());
        Block keep = block(), want_keep = block();
        kernel->fused_multiply(record.get(), ours.get(), b.get(), keep.get(), y.get());
        kernel->fused_multiply(record.get(), bare.get(), b.get(), nullptr, nullptr);
        EXPECT_EQ(0, std::memcmp(b.get(), b_before.get(), 8 * L)) << "b was written";

        // The reference: L (a * y), and y's spectrum packed.
        Block want = copy(a.get()), want_b = copy(y.get());
        reference->forward(record.get(), want_b.get(), nullptr);
        reference->fused_multiply(record.get(), want.get(), want_b.get(), want_keep.get(), nullptr);
        expect_within(ours.get(), fused_bound(), "product");
        const std::vector<uint64_t> got = residues(ours.get());
        for (uint32_t n = 0; n < L; ++n) ASSERT_EQ(got[n], uint64_t(want[n])) << "point " << n;
        EXPECT_EQ(bytes(keep.get()), bytes(want_keep.get()));
        EXPECT_EQ(0, std::memcmp(ours.get(), bare.get(), 8 * L)) << "keep or prefetch changed the row";
    }
}

// a with 1 at point 1 times the spectrum of the same row: L at point 2.
TEST_P(C17KernelsOdd7, FusedMultiplyOfTwoUnitsAtPointOneGivesLAtPointTwo) {
    Block a = filled({0}), b = filled({0});
    a[1] = b[1] = 1;
    kernel->forward(record.get(), b.get(), nullptr);
    kernel->fused_multiply(record.get(), a.get(), b.get(), nullptr, nullptr);
    const std::vector<uint64_t> got = residues(a.get());
    for (uint32_t n = 0; n < L; ++n) EXPECT_EQ(got[n], n == 2 ? L % p : 0u) << "point " << n;
}

// Every slot writes its row and its keep and nothing around them; a null
// keep writes nothing at all.
TEST_P(C17KernelsOdd7, SlotsWriteOnlyTheirRowsAndKeeps) {
    constexpr uint32_t guard = 8;  // words on each side, keeping 32-byte alignment
    constexpr int64_t pattern = int64_t(0x5a5a5a5a5a5a5a5aull);
    using Guarded = test::GuardedArray<int64_t>;
    const Block a = random_row(41), y = random_row(42);
    Guarded row(L, pattern, guard, guard), spectrum(L, pattern, guard, guard), keep(3 * L / 4, pattern, guard, guard);
    std::memcpy(row.data(), a.get(), 8 * L);
    std::memcpy(spectrum.data(), y.get(), 8 * L);
    kernel->forward(record.get(), spectrum.data(), a.get());
    EXPECT_TRUE(spectrum.guards_intact());
    kernel->fused_square(record.get(), row.data(), nullptr, y.get());
    kernel->fused_multiply(record.get(), row.data(), spectrum.data(), nullptr, y.get());
    EXPECT_TRUE(row.guards_intact());
    for (uint32_t i = 0; i < 3 * L / 4; ++i) ASSERT_EQ(keep[i], pattern) << "word " << i;
    ASSERT_TRUE(keep.guards_intact());
    kernel->fused_square(record.get(), row.data(), keep.data(), nullptr);
    EXPECT_TRUE(row.guards_intact());
    EXPECT_TRUE(keep.guards_intact());
    kernel->fused_multiply(record.get(), row.data(), spectrum.data(), keep.data(), nullptr);
    EXPECT_TRUE(row.guards_intact());
    EXPECT_TRUE(keep.guards_intact());
}

// The one object of each length runs.
TEST_P(C17KernelsOdd7, TheObjectRuns) {
    EXPECT_TRUE(c17_kernel_runs(kernel));
    EXPECT_EQ(kernel, GetParam().k == 4 ? c17_kernel_112() : c17_kernel_224());
}

INSTANTIATE_TEST_SUITE_P(Lengths, C17KernelsOdd7,
                         ::testing::Values(Case{4, false}, Case{4, true}, Case{5, false}, Case{5, true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return case_name(info.param); });

}  // namespace c17_kernels_odd7_test
}  // namespace kvp
