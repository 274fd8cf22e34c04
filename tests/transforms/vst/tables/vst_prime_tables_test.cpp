// The prime records, their root tables and the four-prime records, and the
// modular arithmetic in doubles, checked with exact 128-bit arithmetic.
#include <gtest/gtest.h>

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/guarded_block.h"
#include "support/prime_field_oracle.h"
#include "core/console.h"
#include "support/child_process.h"
#include "support/console_capture.h"
#include "transforms/vst/tables/vst_modular.h"
#include "transforms/vst/tables/vst_prime_tables.h"

namespace kvp {
namespace {


// Residues of exact integers held in doubles, modulo p.
struct Modulus {
    int64_t p;

    // Exact integers are required first, since the cast to int64_t would silently drop a fraction.
    // C++ % keeps the sign of the dividend, so negative balanced residues are lifted by p: with p
    // = 7, -5 gives -5 and then 2. The result is in [0, p), the range that mul, pow and inv take.
    int64_t of(double x) const {
        EXPECT_EQ(x, std::nearbyint(x));
        int64_t r = int64_t(x) % p;
        return r < 0 ? r + p : r;
    }
    // Operands in [0, p): the unsigned field's values.
    int64_t mul(int64_t a, int64_t b) const { return int64_t(field().mul(uint64_t(a), uint64_t(b))); }
    // The exponent is a plain integer, not a residue: it is passed on unreduced, so order checks
    // can use exponents such as b 2^k directly.
    int64_t pow(int64_t a, uint64_t e) const { return int64_t(field().pow(uint64_t(a), e)); }
    int64_t inv(int64_t a) const { return int64_t(field().inv(uint64_t(a))); }
    test::PrimeField field() const { return {uint64_t(p)}; }
};

std::string name_of(const VstTableSpec& s, int i) {
    return std::to_string(s.primes) + " primes, base " + std::to_string(s.base) + ", prime " + std::to_string(i);
}

// The index relies on the table being sorted by prime count from 4, with four rows per count for
// bases 1, 3, 5 and 7, which base / 2 maps to 0, 1, 2 and 3. For spec_of(5, 3) it is 1 * 4 + 1 =
// 5. Nothing checks the arguments: an even base would pick a neighbour's row, and a count below 4
// would index before the table.
const VstTableSpec& spec_of(int primes, int base) { return vst_table_specs[(primes - 4) * 4 + base / 2]; }

// Records start zeroed, so the entries a builder leaves alone compare equal.
std::unique_ptr<VstPrimeRecord> built(const VstTableSpec& s, int i) {
    // make_unique with no arguments value-initialises the record. The tests for null table
    // pointers and unwritten entries depend on it.
    auto rec = std::make_unique<VstPrimeRecord>();
    vst_build_prime_record(rec.get(), s, i);
    return rec;
}

// Lanes congruent to the given powers and within about p/2: products of
// balanced operands overshoot p/2 by a sliver when rint(c q) misses.
void expect_lanes(const Modulus& m, const VstVector& v, const int64_t (&want)[4], const char* what) {
    for (int j = 0; j < 4; j++) {
        EXPECT_EQ(m.of(v.lane[j]), want[j]) << what << " lane " << j;
        // Congruence alone would accept p - 1 in place of -1. The magnitude bound rejects such an
        // unbalanced value and still leaves room for the small overshoot past p/2.
        EXPECT_LT(std::fabs(v.lane[j]), 0.6 * double(m.p)) << what << " lane " << j;
    }
}

// Scalar counterpart of expect_lanes. The last argument only labels a failure; callers pass a
// level, even when they check many entries of that level.
void expect_value(const Modulus& m, double v, int64_t want, const char* what, int at) {
    EXPECT_EQ(m.of(v), want) << what << "[" << at << "]";
    EXPECT_LT(std::fabs(v), 0.6 * double(m.p)) << what << "[" << at << "]";
}

TEST(VstPrimeRecord, EveryPrimeOfEverySpec) {
    for (const VstTableSpec& s : vst_table_specs) {
        for (int i = 0; i < s.primes; i++) {
            SCOPED_TRACE(name_of(s, i));
            auto rec = built(s, i);
            const double p = s.prime_values[i];
            const Modulus m{int64_t(p)};
            const int b = s.base, k = s.root_log2;
            // The stored root may be negative, so it is brought into [0, p) before any field
            // arithmetic.
            const int64_t r = m.of(s.prime_roots[i]);

            EXPECT_EQ(rec->prime_scalar, p);
            for (int j = 0; j < 4; j++) {
                EXPECT_EQ(rec->prime.lane[j], p);
                EXPECT_EQ(rec->neg_inverse.lane[j], -1.0 / p);
                // Multiplying by a power of two only changes the exponent, so no rounding enters
                // and the comparison can be exact.
                EXPECT_EQ(rec->neg_scaled_inverse.lane[j], (-1.0 / p) * std::ldexp(1.0, 48));
            }
            EXPECT_EQ(rec->base, b);
            EXPECT_EQ(rec->root_log2, k);
            EXPECT_EQ(rec->root_order, int64_t(b) << k);
            // Building the record leaves the level counts at zero and the table pointers null.
            // They are filled by vst_build_root_tables, which RootTablesForLevelPairs covers.
            EXPECT_EQ(rec->levels.max_fused_total, 0u);
            EXPECT_EQ(rec->levels.max_column_levels, 0u);
            for (int L = 0; L < vst_max_levels; L++) {
                EXPECT_EQ(rec->vector_tables[L], nullptr);
                EXPECT_EQ(rec->vector_tables_inv[L], nullptr);
                EXPECT_EQ(rec->scalar_tables[L], nullptr);
                EXPECT_EQ(rec->scalar_tables_inv[L], nullptr);
            }

            for (int L = 0; L <= k; L++) {
                // (b 2^L) * inverse = 1, roots[L] = r^(2^(k-L)), of order b 2^L.
                EXPECT_EQ(m.mul(m.of(rec->length_inverses[L]), (int64_t(b) << L) % m.p), 1) << "level " << L;
                // Squaring r, of order b 2^k, k - L times leaves order b 2^L. With b = 3, k = 10
                // and L = 2 the exponent is 2^8 = 256, and 3072 / 256 = 12 = 3 * 4.
                const int64_t w = m.pow(r, uint64_t(1) << (k - L));
                const int64_t wi = m.inv(w);
                expect_value(m, rec->roots[L], w, "roots", L);
                expect_value(m, rec->roots_inv[L], wi, "roots_inv", L);
                // Raising w to the power b removes the base factor from its order, leaving a root
                // of order exactly 2^L.
                expect_value(m, rec->pow2_roots[L], m.pow(w, b), "pow2_roots", L);
                expect_value(m, rec->pow2_roots_inv[L], m.pow(wi, b), "pow2_roots_inv", L);
                // Lane 0 holds the fourth power, not 1; lanes 1 to 3 hold powers one to three. The
                // tables checked further down start at power zero instead, so the two layouts are
                // not interchangeable.
                expect_lanes(m, rec->root_vectors[L], {m.pow(w, 4), w, m.pow(w, 2), m.pow(w, 3)}, "root_vectors");
                expect_lanes(m, rec->root_vectors_inv[L], {m.pow(wi, 4), wi, m.pow(wi, 2), m.pow(wi, 3)},
                             "root_vectors_inv");
            }
            EXPECT_EQ(m.pow(m.of(rec->roots[k]), uint64_t(b) << k), 1);
            // The power b 2^k gives 1 but half of it does not, so the whole factor 2^k divides the
            // order of the top root.
            EXPECT_NE(m.pow(m.of(rec->roots[k]), uint64_t(b) << (k - 1)), 1);

            // roots[0] has order b, and roots[2], used for the twiddles, has order 4b. For base 1
            // the first is simply 1.
            const int64_t wb = m.of(rec->roots[0]);
            const int64_t v = m.of(rec->roots[2]), vi = m.inv(v);
            // Index j - 1 holds power j, as power zero is trivial. Base 7 covers j = 1 to 6,
            // filling entries 0 to 5. The max with 2 lets base 1 run once, because entry 0 is
            // written there too.
            for (int j = 1; j < std::max(b, 2); j++) {
                const int64_t x = m.pow(wb, j);
                expect_lanes(m, rec->base_roots[j - 1], {x, x, x, x}, "base_roots");
                expect_lanes(m, rec->base_twiddles[j - 1], {1, m.pow(v, j), m.pow(v, 2 * j), m.pow(v, 3 * j)},
                             "base_twiddles");
                expect_lanes(m, rec->base_twiddles_inv[j - 1], {1, m.pow(vi, j), m.pow(vi, 2 * j), m.pow(vi, 3 * j)},
                             "base_twiddles_inv");
            }
            if (b == 1) {
                // (1, w4, -1, -w4), with w4 = roots[2] itself.
                const VstVector& t = rec->base_twiddles[0];
                // These comparisons are exact where expect_lanes asks only for congruence: for
                // base 1 the square must be the double -1.0, and the last lane the plain negation
                // of lane 1.
                EXPECT_EQ(t.lane[2], -1.0);
                EXPECT_EQ(t.lane[3], -t.lane[1]);
                EXPECT_EQ(rec->base_roots[0].lane[0], 1.0);
            }
            // Entries from b - 1 on are not written.
            for (int j = std::max(b, 2) - 1; j < 6; j++) {
                // Base 1 checks entries 1 to 5 and base 3 entries 2 to 5; base 7 uses all six, so
                // the loop does not run. Zero is a sound marker for unwritten, as a root of unity
                // is never zero.
                EXPECT_EQ(rec->base_roots[j].lane[0], 0.0) << j;
                EXPECT_EQ(rec->base_twiddles[j].lane[0], 0.0) << j;
            }

            // roots[3] has order 8b, so its b-th power has order 8 for every base. Its square, of
            // order 4, is what the radix-4 patterns hold in their odd lanes.
            const int64_t u = m.pow(m.of(rec->roots[3]), b), ui = m.inv(u);
            EXPECT_EQ(m.pow(u, 4), m.p - 1) << "w8 of order 8";
            expect_lanes(m, rec->radix8_roots, {1, u, m.pow(u, 2), m.pow(u, 3)}, "radix8_roots");
            expect_lanes(m, rec->radix8_roots_inv, {1, ui, m.pow(ui, 2), m.pow(ui, 3)}, "radix8_roots_inv");
            expect_lanes(m, rec->radix4_pattern, {1, m.pow(u, 2), 1, m.pow(u, 2)}, "radix4_pattern");
            expect_lanes(m, rec->radix4_pattern_inv, {1, m.pow(ui, 2), 1, m.pow(ui, 2)}, "radix4_pattern_inv");
        }
    }
}

// w4 squared is exactly -1.0, in the scalar and the vector form.
TEST(VstPrimeRecord, FourthRootSquaresToMinusOneExactly) {
    for (const VstTableSpec& s : vst_table_specs) {
        for (int i = 0; i < s.primes; i++) {
            auto rec = built(s, i);
            const double q = rec->neg_inverse.lane[0];
            for (const VstVector* pattern : {&rec->radix4_pattern, &rec->radix4_pattern_inv}) {
                const double w4 = pattern->lane[1];
                // The 1.5p bound that vst_mul_mod keeps would also admit p - 1, which is congruent
                // to -1. Exact equality pins down the one representative.
                EXPECT_EQ(vst_mul_mod(w4, w4, s.prime_values[i], q), -1.0) << name_of(s, i);
                const __m256d w = _mm256_load_pd(pattern->lane);
                // _mm256_store_pd requires a 32-byte aligned target, hence the alignas.
                alignas(32) double sq[4];
                const __m256d p = _mm256_load_pd(rec->prime.lane), q4 = _mm256_load_pd(rec->neg_inverse.lane);
                _mm256_store_pd(sq, vst_mul_mod(w, w, p, q4));
                EXPECT_EQ(sq[1], -1.0) << name_of(s, i);
                EXPECT_EQ(sq[3], -1.0) << name_of(s, i);
                EXPECT_EQ(sq[0], 1.0) << name_of(s, i);
            }
        }
    }
}

TEST(VstPrimeRecord, PowerOfZeroOneAndMore) {
    const VstTableSpec& s = spec_of(5, 3);
    auto rec = built(s, 2);
    const Modulus m{int64_t(rec->prime_scalar)};
    // The lanes mix a negative value, a small one, a full-size root and the most negative balanced
    // residue, so one call covers different operand sizes.
    const VstVector base{{-12345.0, 3.0, rec->roots[7], -double(m.p / 2)}};
    const VstVector ones = vst_pow_mod(*rec, base, 0);
    const VstVector same = vst_pow_mod(*rec, base, 1);
    for (int j = 0; j < 4; j++) {
        EXPECT_EQ(ones.lane[j], 1.0);
        // Exponent 1 must return the operand bit for bit, not merely a congruent value.
        EXPECT_EQ(same.lane[j], base.lane[j]);
    }
    // Besides small and mixed bit patterns, p - 2 yields the modular inverse by Fermat's theorem,
    // and ~0 sets all 64 bits of the exponent.
    for (uint64_t e : {uint64_t(2), uint64_t(0x1234567), uint64_t(m.p - 2), ~uint64_t(0)}) {
        const VstVector got = vst_pow_mod(*rec, base, e);
        for (int j = 0; j < 4; j++) EXPECT_EQ(m.of(got.lane[j]), m.pow(m.of(base.lane[j]), e)) << e << " lane " << j;
    }
}

// The scalar tables of levels 0 to k1 and the vector tables of levels 3 to
// k0, where they lie in the root area and what they hold; nothing is written
// past the area.
TEST(VstPrimeRecord, RootTablesForLevelPairs) {
    struct Case {
        int primes, base, index;
        uint32_t k0, k1;
    };
    // Pairs with k0 below 3 have no vector tables, k0 = 3 is the smallest that does, and k1 = 0
    // reaches the 32-byte minimum of the scalar part. k0 is larger than k1 in some cases and
    // smaller in others, so swapping the two would show.
    const Case cases[] = {{4, 1, 0, 0, 0}, {4, 1, 3, 2, 1}, {4, 1, 1, 3, 1}, {6, 3, 5, 6, 4},
                          {9, 5, 8, 5, 7},  {11, 7, 10, 7, 3}, {8, 7, 0, 4, 0}};
    for (const Case& c : cases) {
        const VstTableSpec& s = spec_of(c.primes, c.base);
        SCOPED_TRACE(name_of(s, c.index) + ", levels " + std::to_string(c.k0) + "," + std::to_string(c.k1));
        auto rec = built(s, c.index);
        const uint64_t area_bytes = vst_root_area_bytes(c.base, {c.k0, c.k1});
        // Forward and inverse scalar tables take 2^k1 doubles each, 16 << k1 bytes together. For
        // k1 = 0 that is 16 bytes, raised to 32 so that the vectors behind them stay 32-byte
        // aligned. Base 3 with levels 6 and 4 needs 256 scalar bytes plus 192 << 4 = 3072 vector
        // bytes, 3328 in all.
        const uint64_t scalar_bytes = std::max<uint64_t>(32, uint64_t(16) << c.k1);
        EXPECT_EQ(area_bytes, scalar_bytes + (c.k0 < 3 ? 0 : (uint64_t(64) * c.base) << (c.k0 - 2)));
        test::GuardedArray<char> storage(area_bytes, 0x5a, 0, 64, 32);
        char* area = storage.data();
        vst_build_root_tables(rec.get(), area, {c.k0, c.k1});

        EXPECT_EQ(rec->levels.max_fused_total, c.k0);
        EXPECT_EQ(rec->levels.max_column_levels, c.k1);
        ASSERT_TRUE(storage.guards_intact()) << "the bytes past the area";

        const Modulus m{int64_t(rec->prime_scalar)};
        const double* fwd = reinterpret_cast<const double*>(area);
        const double* inv = fwd + (size_t(1) << c.k1);
        EXPECT_EQ(rec->scalar_tables[0], fwd);
        EXPECT_EQ(rec->scalar_tables_inv[0], inv);
        EXPECT_EQ(fwd[0], 1.0);
        EXPECT_EQ(inv[0], 1.0);
        for (uint32_t L = 1; L <= c.k1; L++) {
            // Level L has 2^(L-1) entries and starts at that same index: level 1 at 1, level 2 at
            // 2 and 3, level 3 at 4 to 7. With the 1 at index 0 for level 0, levels up to k1 fill
            // 2^k1 doubles without gaps.
            const size_t at = size_t(1) << (L - 1);
            ASSERT_EQ(rec->scalar_tables[L], fwd + at) << L;
            ASSERT_EQ(rec->scalar_tables_inv[L], inv + at) << L;
            const int64_t u = m.pow(m.of(rec->roots[L]), c.base), ui = m.inv(u);  // order 2^L
            for (size_t j = 0; j < at; j++) {
                expect_value(m, fwd[at + j], m.pow(u, j), "scalar level", int(L));
                expect_value(m, inv[at + j], m.pow(ui, j), "scalar inverse level", int(L));
            }
        }
        for (uint32_t L = c.k1 + 1; L < vst_max_levels; L++) {
            EXPECT_EQ(rec->scalar_tables[L], nullptr) << L;
            EXPECT_EQ(rec->scalar_tables_inv[L], nullptr) << L;
        }

        const VstVector* vectors = reinterpret_cast<const VstVector*>(area + scalar_bytes);
        // Number of vectors in the forward half; the inverse half follows with the same layout.
        // The two halves of 32-byte vectors give the 64 * base factor in the area size.
        const size_t half = c.k0 < 3 ? 0 : size_t(c.base) << (c.k0 - 2);
        for (uint32_t L = 0; L < vst_max_levels; L++) {
            // Level 2 counts as built only when k0 is at least 3, although it takes no room in the
            // area.
            const bool built_level = c.k0 >= 3 && L >= 2 && L <= c.k0;
            EXPECT_EQ(rec->vector_tables[L] != nullptr, built_level) << L;
            EXPECT_EQ(rec->vector_tables_inv[L] != nullptr, built_level) << L;
        }
        if (c.k0 < 3) continue;
        // Level 2 points into the record itself. A bytewise copy of a record with built tables
        // would therefore still refer to the original's patterns.
        EXPECT_EQ(rec->vector_tables[2], &rec->radix4_pattern);
        EXPECT_EQ(rec->vector_tables_inv[2], &rec->radix4_pattern_inv);
        for (uint32_t L = 3; L <= c.k0; L++) {
            // Level L starts at index count and holds count vectors: for base 3, level 3 takes 3
            // to 5 and level 4 takes 6 to 11. The first base vectors of each half belong to no
            // level.
            const size_t count = size_t(c.base) << (L - 3);
            ASSERT_EQ(rec->vector_tables[L], vectors + count) << L;
            ASSERT_EQ(rec->vector_tables_inv[L], vectors + half + count) << L;
            const int64_t w = m.of(rec->roots[L]), wi = m.inv(w);
            for (size_t j = 0; j < count; j++) {
                // Vector j holds four consecutive powers from 4j on. The count vectors of a level
                // thus cover powers 0 to b 2^(L-1) - 1, half the order of w.
                const uint64_t e = 4 * j;
                expect_lanes(m, vectors[count + j], {m.pow(w, e), m.pow(w, e + 1), m.pow(w, e + 2), m.pow(w, e + 3)},
                             "vector level");
                expect_lanes(m, vectors[half + count + j],
                             {m.pow(wi, e), m.pow(wi, e + 1), m.pow(wi, e + 2), m.pow(wi, e + 3)}, "vector inverse");
            }
        }
    }
}

TEST(VstPrimeRecord, RootAreaBytes) {
    // The first case shows the 32-byte minimum. For {3, 1} the vector part is 64 << 1 = 128 bytes,
    // for {2, 5} there is none and 16 << 5 = 512 remains, and {10, 12} gives 16 << 12 = 65536 plus
    // 192 << 8.
    EXPECT_EQ(vst_root_area_bytes(1, {0, 0}), 32u);
    EXPECT_EQ(vst_root_area_bytes(1, {3, 1}), 32u + 128u);
    EXPECT_EQ(vst_root_area_bytes(7, {2, 5}), 512u);
    EXPECT_EQ(vst_root_area_bytes(3, {10, 12}), 65536u + 64u * 3 * 256);
}

// Lanes take the sources in order; from the first null on, the first source.
TEST(VstQuadRecord, LanesFromUpToFourRecords) {
    const VstTableSpec& s = spec_of(5, 5);
    std::vector<std::unique_ptr<VstPrimeRecord>> recs;
    for (int i = 0; i < 5; i++) recs.push_back(built(s, i));
    struct Case {
        const VstPrimeRecord* sources[4];
        int lanes[4];
    };
    // The last case puts a valid record after the null: recs[2] must be ignored, and lanes 2 and 3
    // repeat recs[1].
    const Case cases[] = {{{recs[0].get(), recs[1].get(), recs[2].get(), recs[3].get()}, {0, 1, 2, 3}},
                          {{recs[4].get(), nullptr, nullptr, nullptr}, {4, 4, 4, 4}},
                          {{recs[1].get(), recs[3].get(), nullptr, recs[2].get()}, {1, 3, 1, 1}}};
    for (const Case& c : cases) {
        auto quad = std::make_unique<VstQuadRecord>();
        vst_build_quad_record(quad.get(), c.sources);
        for (int j = 0; j < 4; j++) {
            const VstPrimeRecord& src = *recs[c.lanes[j]];
            SCOPED_TRACE("lane " + std::to_string(j));
            EXPECT_EQ(quad->prime.lane[j], src.prime_scalar);
            EXPECT_EQ(quad->neg_inverse.lane[j], src.neg_inverse.lane[0]);
            EXPECT_EQ(quad->neg_scaled_inverse.lane[j], src.neg_scaled_inverse.lane[0]);
            // The comparison runs over the full arrays, not just up to root_log2, so the entries
            // above the top root must match the source as well.
            for (int L = 0; L < vst_max_levels; L++) {
                EXPECT_EQ(quad->roots[L].lane[j], src.roots[L]);
                EXPECT_EQ(quad->roots_inv[L].lane[j], src.roots_inv[L]);
                EXPECT_EQ(quad->pow2_roots[L].lane[j], src.pow2_roots[L]);
                EXPECT_EQ(quad->pow2_roots_inv[L].lane[j], src.pow2_roots_inv[L]);
            }
        }
    }
}

// The product is congruent for one balanced factor and the other up to 8p,
// but not always within p/2: rint(c q) can miss by one. The contract is
// |r| < 1.5p; scalar and vector forms agree bit for bit. With |x w / p| below
// 2^50, c q is off -x w / p by at most 0.25 (rounding of q and of the
// product) plus 0.125 (rounding of c), so |r| stays within 0.875p.
TEST(VstModular, ProductBoundForOperandsUpToEightP) {
    // A fixed seed makes the operands repeatable, so a failure can be reproduced.
    std::mt19937_64 rng(28);
    double worst = 0;
    for (const VstTableSpec& s : {spec_of(4, 1), spec_of(11, 7), spec_of(7, 3)}) {
        for (int i = 0; i < s.primes; i++) {
            const double p = s.prime_values[i], q = -1.0 / p;
            const int64_t pi = int64_t(p);
            const Modulus m{pi};
            std::uniform_int_distribution<int64_t> wide(-8 * pi, 8 * pi), balanced(-pi / 2, pi / 2);
            // Random draws would hardly hit the ends of the ranges, so these are listed. 8p is
            // congruent to 0, and of the multiples of p only 0 itself meets the 0.875p bound
            // below.
            std::vector<std::pair<int64_t, int64_t>> ops = {
                {8 * pi, pi / 2}, {-8 * pi, pi / 2}, {8 * pi - 1, -(pi / 2)}, {pi / 2, pi / 2}, {0, pi / 2}};
            for (int n = 0; n < 20000; n++) ops.push_back({wide(rng), balanced(rng)});
            for (auto [x, w] : ops) {
                const double r = vst_mul_mod(double(x), double(w), p, q);
                ASSERT_EQ(m.of(r), m.mul(m.of(double(x)), m.of(double(w)))) << x << " * " << w;
                ASSERT_LT(std::fabs(r), 1.5 * p) << x << " * " << w;
                // The sum behind this bound is 0.5 for the rounding to an integer, plus 0.25 and
                // 0.125 for the errors in c q. It is tighter than the contract, so a change of the
                // arithmetic can fail here and still keep the 1.5p promise.
                ASSERT_LE(std::fabs(r), 0.875 * p) << x << " * " << w;
                worst = std::max(worst, std::fabs(r) / p);
                alignas(32) double lanes[4];
                _mm256_store_pd(lanes, vst_mul_mod(_mm256_set1_pd(double(x)), _mm256_set1_pd(double(w)),
                                                   _mm256_set1_pd(p), _mm256_set1_pd(q)));
                ASSERT_EQ(lanes[2], r);
            }
        }
    }
    // Guards the test itself: if no product ever passed p/2, the operands would not have reached
    // the case that the wider bounds exist for.
    EXPECT_GT(worst, 0.5) << "the rounding of c q never missed";
    RecordProperty("worst_ratio", std::to_string(worst));
}

// Sums of up to four balanced residues come back within p/2 (plus the odd
// unit at an exact half).
TEST(VstModular, ReductionOfSums) {
    std::mt19937_64 rng(4);
    for (const VstTableSpec& s : {spec_of(4, 1), spec_of(10, 5)}) {
        for (int i = 0; i < s.primes; i++) {
            const double p = s.prime_values[i], q = -1.0 / p;
            const Modulus m{int64_t(p)};
            // Four residues of at most p/2 each add up to at most 2p in magnitude, which sets the
            // range.
            std::uniform_int_distribution<int64_t> y(-2 * m.p, 2 * m.p);
            for (int n = 0; n < 20000; n++) {
                const double v = double(y(rng));
                const double r = vst_reduce(v, p, q);
                ASSERT_EQ(m.of(r), m.of(v));
                // For v = 2p the result must be a multiple of p within this bound, which leaves
                // only 0.
                ASSERT_LE(std::fabs(r), p / 2 + 1);
                alignas(32) double lanes[4];
                _mm256_store_pd(lanes, vst_reduce(_mm256_set1_pd(v), _mm256_set1_pd(p), _mm256_set1_pd(q)));
                ASSERT_EQ(lanes[0], r);
            }
        }
    }
}

// A misaligned record draws the warning and holds what an aligned one holds;
// an aligned one prints nothing.
TEST(VstPrimeRecord, MisalignedRecordWarnsAndIsBuilt) {
    const VstTableSpec& s = spec_of(7, 3);
    auto aligned = std::make_unique<VstPrimeRecord>();
    {
        test::ConsoleCapture capture("", false);
        vst_build_prime_record(aligned.get(), s, 4);
        EXPECT_EQ(capture.output(), "");
    }
    // The elements are 32-byte aligned, so an offset of 8 breaks the record's alignment yet keeps
    // its doubles on 8-byte boundaries. The extra element makes room for the shift.
    std::vector<VstVector> storage(sizeof(VstPrimeRecord) / 32 + 1);
    char* bytes = reinterpret_cast<char*>(storage.data()) + 8;
    // The builder leaves some entries alone, so both records must start from zero bytes for the
    // memcmp below to hold.
    std::memset(bytes, 0, sizeof(VstPrimeRecord));
    {
        test::ConsoleCapture capture("", false);
        vst_build_prime_record(reinterpret_cast<VstPrimeRecord*>(bytes), s, 4);
        EXPECT_EQ(capture.output(), "\nData Misalignment. Possible performance penalty.\n");
    }
    // A bytewise comparison works because no root tables were built: the table pointers are still
    // null, and none points into its own record.
    EXPECT_EQ(std::memcmp(bytes, aligned.get(), sizeof(VstPrimeRecord)), 0);
}

// A root whose order is not exactly b 2^k stops the program.
TEST(VstPrimeRecord, RootOfWrongOrderStops) {
    const VstTableSpec& s = spec_of(4, 1);
    const Modulus m{int64_t(s.prime_values[0])};
    const int64_t r = m.of(s.prime_roots[0]);
    // Squaring r halves its order, so its n-th power is still 1. This case is caught only by a
    // check that the order is not smaller than n.
    for (double bad : {double(m.mul(r, r)), 3.0, 1.0}) {  // order n/2; not dividing n; 1
        VstTableSpec spec = s;
        // The spec copy shares its pointers with the global table, so the bad root goes into a
        // local array and the copy is pointed at that. The global roots stay unchanged for the
        // other tests.
        double roots[4] = {bad, s.prime_roots[1], s.prime_roots[2], s.prime_roots[3]};
        spec.prime_roots = roots;
        // The failed assertion ends the process, so the build runs in a child and the test runner
        // survives to inspect exit code and output.
        auto result = test::run_in_child([&] {
            Console::color_enabled = false;
            VstPrimeRecord rec;
            vst_build_prime_record(&rec, spec, 0);
        });
        EXPECT_EQ(result.exit_code, 1) << bad;
        EXPECT_NE(result.output.find("FATAL ERROR: Assertion Failure"), std::string::npos) << bad;
        EXPECT_NE(result.output.find("Invalid Function Parameters:   "), std::string::npos) << bad;
    }
}

}  // namespace
}  // namespace kvp
