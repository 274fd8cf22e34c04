// The 64-bit NTT's prime tables against GMP, its prime and four-prime records
// and twiddle areas against exact 128-bit arithmetic, and its table blocks
// placed by the multiplication framework and read back through the module.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/prime_field_oracle.h"
#include "core/console.h"
#include "multiply/table_sizers.h"
#include "numbers/numbers_fixture.h"
#include "platform/aligned_malloc.h"
#include "support/child_process.h"
#include "support/console_capture.h"
#include "support/expect_exception.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {
namespace {

using test::Mpz;
using test::prime_factors;
using u128 = unsigned __int128;

// The rows as published: P, b, k and the h of each prime h * 2^48 + 1.
struct SpecRow {
    // The rows cover P from 3 to 11, and h below holds exactly P entries.
    int p;
    // The odd factor of the transform length, one of 1, 3, 5 and 7.
    int b;
    // The exponent of two in the longest length N = b * 2^k, which has to divide p - 1 for each
    // prime of the row.
    int k;
    // Only the top 16 bits of a prime vary: 0x6280 stands for 0x6280000000000001. The trailing
    // zeros of h add to the 48 of the shift, so 0x6280, with seven of them, gives p - 1 the factor
    // 2^55, which is the k of row (3, 1).
    std::vector<uint32_t> h;
};

// The rows are sorted by P and then by b, so the pair (P, b) stands at index 4 * (P - 3) + (b - 1)
// / 2. The registry is compared with this list index by index, so a reordering on either side
// fails the test.
const std::vector<SpecRow>& published_rows() {
    static const std::vector<SpecRow> rows = {
        {3, 1, 55, {0x6280, 0x5700, 0x4180}},
        {3, 3, 54, {0x7740, 0x6b40, 0x5700}},
        {3, 5, 53, {0x7e40, 0x78a0, 0x47e0}},
        {3, 7, 52, {0x7bd0, 0x7230, 0x5550}},
        {4, 1, 54, {0x7e40, 0x7740, 0x6dc0, 0x6b40}},
        {4, 3, 54, {0x7740, 0x6b40, 0x5700, 0x5340}},
        {4, 5, 52, {0x7e40, 0x78a0, 0x6db0, 0x64f0}},
        {4, 7, 52, {0x7bd0, 0x7230, 0x5550, 0x52b0}},
        {5, 1, 54, {0x7e40, 0x7740, 0x6dc0, 0x6b40, 0x6280}},
        {5, 3, 53, {0x7740, 0x7320, 0x6b40, 0x5e20, 0x5b20}},
        {5, 5, 52, {0x7e40, 0x78a0, 0x6db0, 0x64f0, 0x6130}},
        {5, 7, 52, {0x7bd0, 0x7230, 0x5550, 0x52b0, 0x4ad0}},
        {6, 1, 54, {0x7e40, 0x7740, 0x6dc0, 0x6b40, 0x6280, 0x5700}},
        {6, 3, 52, {0x7740, 0x7320, 0x7230, 0x6db0, 0x6b40, 0x68d0}},
        {6, 5, 52, {0x7e40, 0x78a0, 0x6db0, 0x64f0, 0x6130, 0x6090}},
        {6, 7, 51, {0x7f18, 0x7d58, 0x7bd0, 0x76c8, 0x7498, 0x7230}},
        {7, 1, 53, {0x7e40, 0x78a0, 0x7740, 0x7720, 0x7320, 0x6dc0, 0x6b40}},
        {7, 3, 52, {0x7740, 0x7320, 0x7230, 0x6db0, 0x6b40, 0x68d0, 0x6570}},
        {7, 5, 51, {0x7fa8, 0x7e40, 0x7cd8, 0x7b48, 0x78a0, 0x7828, 0x7558}},
        {7, 7, 51, {0x7f18, 0x7d58, 0x7bd0, 0x76c8, 0x7498, 0x7230, 0x60e8}},
        {8, 1, 52, {0x7e40, 0x7db0, 0x7bd0, 0x78a0, 0x7740, 0x7720, 0x7320, 0x7270}},
        {8, 3, 51, {0x7e78, 0x7d58, 0x7b78, 0x7b48, 0x7740, 0x76c8, 0x7320, 0x7230}},
        {8, 5, 51, {0x7fa8, 0x7e40, 0x7cd8, 0x7b48, 0x78a0, 0x7828, 0x7558, 0x7288}},
        {8, 7, 50, {0x7f18, 0x7d58, 0x7bd0, 0x78dc, 0x786c, 0x771c, 0x76c8, 0x7498}},
        {9, 1, 52, {0x7e40, 0x7db0, 0x7bd0, 0x78a0, 0x7740, 0x7720, 0x7320, 0x7270, 0x7230}},
        {9, 3, 51, {0x7e78, 0x7d58, 0x7b78, 0x7b48, 0x7740, 0x76c8, 0x7320, 0x7230, 0x7008}},
        {9, 5, 50, {0x7fa8, 0x7e40, 0x7cd8, 0x7c74, 0x7b84, 0x7b48, 0x78dc, 0x78a0, 0x7828}},
        {9, 7, 50, {0x7f18, 0x7d58, 0x7bd0, 0x78dc, 0x786c, 0x771c, 0x76c8, 0x7498, 0x7230}},
        {10, 1, 51, {0x7fa8, 0x7f18, 0x7e78, 0x7e40, 0x7db0, 0x7d58, 0x7cd8, 0x7c18, 0x7bd0, 0x7bb8}},
        {10, 3, 50, {0x7e78, 0x7d58, 0x7c74, 0x7b84, 0x7b78, 0x7b48, 0x786c, 0x77ac, 0x7740, 0x771c}},
        {10, 5, 49, {0x7fa8, 0x7e9a, 0x7e40, 0x7cd8, 0x7cba, 0x7c74, 0x7bde, 0x7b84, 0x7b48, 0x78fa}},
        {10, 7, 49, {0x7f18, 0x7e9a, 0x7df2, 0x7d9e, 0x7d58, 0x7bde, 0x7bd0, 0x7a56, 0x78dc, 0x7896}},
        {11, 1, 51, {0x7fa8, 0x7f18, 0x7e78, 0x7e40, 0x7db0, 0x7d58, 0x7cd8, 0x7c18, 0x7bd0, 0x7bb8, 0x7b78}},
        {11, 3, 49, {0x7f4a, 0x7f32, 0x7e96, 0x7e78, 0x7e42, 0x7e1e, 0x7d58, 0x7c74, 0x7bde, 0x7b84, 0x7b78}},
        {11, 5, 48, {0x7fb7, 0x7fa8, 0x7e9a, 0x7e81, 0x7e40, 0x7deb, 0x7cd8, 0x7cba, 0x7c74, 0x7c51, 0x7bf7}},
        {11, 7, 48, {0x7fb9, 0x7f18, 0x7ee7, 0x7e9a, 0x7df2, 0x7deb, 0x7ddd, 0x7d9e, 0x7d58, 0x7d43, 0x7cc5}},
    };
    return rows;
}

using Mod = test::PrimeField;

// Importing the eight bytes, rather than calling mpz_set_ui, keeps the value whole where unsigned
// long has only 32 bits.
void set_u64(mpz_t out, uint64_t x) { mpz_import(out, 1, -1, sizeof x, 0, 0, &x); }

// The order argument -1 puts the least significant word first, which is how the product and basis
// numbers of a spec are read here.
void set_words(mpz_t out, const uint64_t* words, int count) { mpz_import(out, size_t(count), -1, 8, 0, 0, words); }

// Whether w has order exactly n modulo p (n's prime factors: 2 and b).
bool has_order(const Mod& m, uint64_t w, uint64_t n) {
    // This shows only that the order of w divides n; the loop below rules out the proper divisors.
    if (m.pow(w, n) != 1) return false;
    // A proper divisor of n divides n / q for some prime q of n, so testing these few exponents is
    // enough. For n = 12 they are 6 and 4. For n = 1 the line above already decides, as only w = 1
    // passes it.
    for (uint64_t q : prime_factors(n)) {
        if (m.pow(w, n / q) == 1) return false;
    }
    return true;
}

TEST(Ntt64Specs, TheRegistryHoldsThePublishedRowsInOrder) {
    const auto specs = ntt64_table_specs();
    // Nine prime counts times four bases. This has to be an ASSERT, since the loop indexes the
    // published rows by the registry's size.
    ASSERT_EQ(specs.size(), 36u);
    for (size_t i = 0; i < specs.size(); i++) {
        const SpecRow& row = published_rows()[i];
        const Ntt64TableSpec& spec = specs[i];
        SCOPED_TRACE(testing::Message() << "P " << row.p << " b " << row.b);
        EXPECT_EQ(spec.prime_count, row.p);
        EXPECT_EQ(spec.base, row.b);
        EXPECT_EQ(spec.max_levels, row.k);
        // The address is compared, so the lookup must return the registry's own entry and not an
        // equal copy.
        EXPECT_EQ(ntt64_find_spec(row.p, row.b), &spec);
        for (int j = 0; j < row.p; j++) EXPECT_EQ(spec.primes[j], (uint64_t(row.h[j]) << 48) + 1) << j;
    }
    // These keys miss the table in different ways: P below and above its range, b even, b beyond
    // 7, and b or both numbers zero.
    const int absent[][2] = {{2, 1}, {12, 1}, {3, 2}, {3, 9}, {11, 0}, {0, 0}};
    for (const auto& key : absent) EXPECT_EQ(ntt64_find_spec(key[0], key[1]), nullptr) << key[0] << " " << key[1];
}

// Primes, k, roots of exact order from the smallest primitive root, (2b)^-1,
// the basis numbers and M, each against GMP.
TEST(Ntt64Specs, EverySpecAgreesWithGmp) {
    Mpz pz, product, basis, r, e;
    for (const Ntt64TableSpec& spec : ntt64_table_specs()) {
        const int count = spec.prime_count;
        const uint64_t b = uint64_t(spec.base);
        const uint32_t k = uint32_t(spec.max_levels);
        const uint64_t n = b << k;
        SCOPED_TRACE(testing::Message() << "P " << count << " b " << b);
        mpz_set_ui(product, 1);
        // This starts above any possible value, since p - 1 is a nonzero 64-bit number and has at
        // most 63 trailing zeros.
        uint32_t smallest_valuation = 64;
        for (int i = 0; i < count; i++) {
            const uint64_t p = spec.primes[i];
            const Mod m{p};
            set_u64(pz, p);
            // GMP returns 0 for a composite, 1 for a probable and 2 for a proven prime, so
            // anything but 0 is accepted.
            EXPECT_NE(mpz_probab_prime_p(pz, 40), 0) << i;
            // The two bounds together keep 2p within 64 bits and make floor(2^64 / p) either 2 or
            // 3.
            EXPECT_GT(p, uint64_t(1) << 62);
            EXPECT_LT(p, uint64_t(1) << 63);
            EXPECT_EQ(p & 0xffffffffu, 1u);
            // An element of order n exists modulo p only if n divides p - 1.
            EXPECT_EQ((p - 1) % n, 0u) << i;
            const uint32_t valuation = uint32_t(__builtin_ctzll(p - 1));
            if (valuation < smallest_valuation) smallest_valuation = valuation;
            // The root: exactly of order b * 2^k, from the smallest primitive root.
            const uint64_t w = spec.roots[i];
            EXPECT_TRUE(has_order(m, w, n)) << i;
            uint64_t g = 2;
            const std::vector<uint64_t> factors = prime_factors(p - 1);
            // By the same argument as in has_order, x generates the whole group if none of the
            // powers (p - 1) / q is 1. The factors are computed once, outside the search loop,
            // because they do not depend on x.
            auto primitive = [&](uint64_t x) {
                for (uint64_t q : factors)
                    if (m.pow(x, (p - 1) / q) == 1) return false;
                return true;
            };
            while (!primitive(g)) g++;
            // Many elements have order n, and the order check accepts each of them. This equality
            // fixes which one the table holds, so that a root exchanged for another of the same
            // order is noticed.
            EXPECT_EQ(w, m.pow(g, (p - 1) / n)) << i;
            EXPECT_EQ(m.mul(spec.half_inv_base[i], 2 * b), 1u) << i;
            mpz_mul(product, product, pz);
        }
        // k has to be the largest exponent that works for the whole row. In (3, 1) the primes
        // allow 55, 56 and 55, so the smallest, 55, is the limit.
        EXPECT_EQ(uint32_t(smallest_valuation), k);
        // Each prime is below 2^63, so the product of P primes always fits in the P words read
        // here.
        set_words(r, spec.prime_product, count);
        EXPECT_EQ(mpz_cmp(r, product), 0);
        for (int i = 0; i < count; i++) {
            // The basis is a P by P array of words, with number i in row i, least significant word
            // first.
            set_words(basis, spec.crt_basis + i * count, count);
            // Being below M and having the residues checked next determines the number completely,
            // by the Chinese remainder theorem: 1 modulo its own prime and 0 modulo the others.
            EXPECT_LT(mpz_cmp(basis, product), 0) << i;
            for (int j = 0; j < count; j++) {
                set_u64(pz, spec.primes[j]);
                mpz_mod(e, basis, pz);
                // mpz_cmp_ui is a macro that reaches into the GMP struct, so it is given the raw
                // member and not the wrapper.
                EXPECT_EQ(mpz_cmp_ui(e.v, i == j ? 1 : 0), 0) << "row " << i << " prime " << j;
            }
        }
        // The figure is 2^(64P) / M.
        mpz_set_ui(r, 1);
        // The 60 extra bits are there for the floor division. For P = 3 the figure lies between 8
        // and 64, so a plain integer quotient would keep only a few bits, far from the 1e-14 asked
        // for below. The ldexp by -60 takes the scaling out again.
        mpz_mul_2exp(r, r, 64 * count + 60);
        mpz_fdiv_q(r, r, product);
        EXPECT_NEAR(std::ldexp(mpz_get_d(r), -60) / spec.config_figure, 1.0, 1e-14);
    }
}

// A record in aligned storage of its own.
struct RecordBox {
    // make_unique value-initialises the record, so entries that a build does not write read as
    // zero. The checks above level k and the bytewise comparisons of records count on that.
    std::unique_ptr<Ntt64PrimeRecord> record = std::make_unique<Ntt64PrimeRecord>();
};

// The quotient is the Shoup companion floor(value * 2^64 / p). It belongs to one modulus, so a
// pair is only meaningful together with the m it is checked against.
void expect_pair(const ShoupPair& pair, uint64_t value, const Mod& m, const char* what, int i) {
    EXPECT_EQ(pair.value, value) << what << " " << i;
    EXPECT_EQ(pair.quotient, m.quotient(value)) << what << " " << i;
}

// All four lanes are compared one by one, so a failure names the lane as well as the entry.
void expect_vec(const Ntt64ShoupLanes& vec, const uint64_t (&values)[4], const Mod& m, const char* what, int i) {
    for (int lane = 0; lane < 4; lane++) {
        EXPECT_EQ(vec.value[lane], values[lane]) << what << " " << i << " lane " << lane;
        EXPECT_EQ(vec.quotient[lane], m.quotient(values[lane])) << what << " " << i << " lane " << lane;
    }
}

void expect_header(const Ntt64PrimeVectors& h, int lane, uint64_t p) {
    // This is also floor(2^128 / p), because an odd p above 1 does not divide 2^128, so using
    // 2^128 - 1 as the dividend changes nothing.
    const u128 recip = ~u128(0) / p;
    EXPECT_EQ(h.p[lane], p);
    EXPECT_EQ(h.two_p[lane], 2 * p);
    // The subtraction wraps modulo 2^64: the field holds the negated upper half of p as a full
    // 64-bit number, not as a 32-bit one.
    EXPECT_EQ(h.neg_p_hi[lane], 0 - (p >> 32));
    EXPECT_EQ(h.recip_hi[lane], uint64_t(recip >> 64));
    EXPECT_EQ(h.recip_lo[lane], uint64_t(recip));
    // The _sw fields repeat a value with its 32-bit halves exchanged, so they must change whenever
    // the plain field does.
    EXPECT_EQ(h.recip_hi_sw[lane], (h.recip_hi[lane] << 32) | (h.recip_hi[lane] >> 32));
    EXPECT_EQ(h.recip_lo_sw[lane], (h.recip_lo[lane] << 32) | (h.recip_lo[lane] >> 32));
}

// Every field of every prime's record, from the definitions.
TEST(Ntt64PrimeRecords, EveryRecordHoldsItsDefinedConstants) {
    // One record is built over again for each prime of each spec, so a field that a build forgot
    // to write would show the value of the previous prime. Entries above the current k are not
    // looked at here.
    RecordBox box;
    Ntt64PrimeRecord& r = *box.record;
    for (const Ntt64TableSpec& spec : ntt64_table_specs()) {
        const uint64_t b = uint64_t(spec.base);
        const int k = spec.max_levels;
        for (int index = 0; index < spec.prime_count; index++) {
            SCOPED_TRACE(testing::Message() << "P " << int(spec.prime_count) << " b " << b << " prime " << index);
            const uint64_t p = spec.primes[index];
            const Mod m{p};
            ntt64_build_prime_record(&r, spec, index);
            for (int lane = 0; lane < 4; lane++) expect_header(r.header, lane, p);
            EXPECT_EQ(r.prime, p);
            EXPECT_EQ(r.base, int32_t(b));
            EXPECT_EQ(r.levels, k);
            EXPECT_EQ(r.max_length, b << k);
            // A record built on its own has no twiddle areas yet: both level counts are zero, and
            // the four pointer arrays checked below are null up to level k.
            EXPECT_EQ(r.table_levels.vector_levels, 0u);
            EXPECT_EQ(r.table_levels.scalar_levels, 0u);
            // The low 63 bits, enough for any residue, since the primes are below 2^63.
            EXPECT_EQ(r.mask, (uint64_t(1) << 63) - 1);
            const uint64_t r64 = uint64_t((u128(1) << 64) % p);
            expect_vec(r.r64, {r64, r64, r64, r64}, m, "r64", 0);
            // Level k is included, so there are k + 1 entries. Level i belongs to length b * 2^i,
            // from b alone at level 0 up to the full N.
            for (int i = 0; i <= k; i++) {
                const uint64_t order = b << i;
                EXPECT_TRUE(has_order(m, r.root[i].value, order)) << "root " << i;
                EXPECT_TRUE(has_order(m, r.root2[i].value, uint64_t(1) << i)) << "root2 " << i;
                // Squaring a root halves its order, so k - i squarings take the spec's root from
                // order b * 2^k down to b * 2^i. At i = k the exponent is 1 and the entry is the
                // spec's root itself.
                expect_pair(r.root[i], m.pow(spec.roots[index], uint64_t(1) << (k - i)), m, "root", i);
                expect_pair(r.root_inv[i], m.inv(r.root[i].value), m, "root_inv", i);
                // Raising to the power b removes the odd part of the order and leaves 2^i. With b
                // = 1 nothing changes.
                expect_pair(r.root2[i], m.pow(r.root[i].value, b), m, "root2", i);
                expect_pair(r.root2_inv[i], m.inv(r.root2[i].value), m, "root2_inv", i);
                // The length divides p - 1 and so is already below p; the remainder leaves it as
                // it is.
                expect_pair(r.inv_length[i], m.inv(uint64_t(order % p)), m, "inv_length", i);
                const uint64_t u = r.root[i].value, v = r.root_inv[i].value;
                // Lane 0 holds the fourth power, not 1; lanes 1 to 3 hold the first three powers.
                // Whoever reads a step must not take it for a plain row 1, u, u^2, u^3.
                expect_vec(r.step_fwd[i], {m.pow(u, 4), u, m.pow(u, 2), m.pow(u, 3)}, m, "step_fwd", i);
                expect_vec(r.step_inv[i], {m.pow(v, 4), v, m.pow(v, 2), m.pow(v, 3)}, m, "step_inv", i);
                EXPECT_EQ(r.vec_twiddles[i], nullptr);
                EXPECT_EQ(r.twiddles[i], nullptr);
                EXPECT_EQ(r.twiddles_inv[i], nullptr);
                EXPECT_EQ(r.vec_twiddles_inv[i], nullptr);
            }
            EXPECT_EQ(r.root2[0].value, 1u);
            // The only element of order 2 modulo a prime is -1.
            EXPECT_EQ(r.root2[1].value, p - 1);
            // Levels 2 and 3 give the roots of order 4 and 8. The first two rows of lane_roots are
            // built from them, and the last two from their inverses.
            const uint64_t r4 = r.root2[2].value, r8 = r.root2[3].value;
            const uint64_t r4i = m.inv(r4), r8i = m.inv(r8);
            expect_vec(r.lane_roots[0], {1, r4, 1, r4}, m, "lane_roots", 0);
            expect_vec(r.lane_roots[1], {1, r8, m.pow(r8, 2), m.pow(r8, 3)}, m, "lane_roots", 1);
            expect_vec(r.lane_roots[2], {1, r4i, 1, r4i}, m, "lane_roots", 2);
            expect_vec(r.lane_roots[3], {1, r8i, m.pow(r8i, 2), m.pow(r8i, 3)}, m, "lane_roots", 3);
            // ub has order b and v has order 4b. The mixed rows hold v^(j * lane), and the inverse
            // rows the same powers of 1 / v.
            const uint64_t ub = r.root[0].value, v = r.root[2].value, vi = m.inv(v);
            // For b = 7 this covers six rows. For b = 1 there would be none, but row 0 is filled
            // all the same, with ub = 1 and v of order 4, and the upper bound of 1 makes the loop
            // check it.
            for (uint64_t j = 1; j <= (b > 1 ? b - 1 : 1); j++) {
                const uint64_t x = m.pow(ub, j);
                expect_vec(r.base_roots[j - 1], {x, x, x, x}, m, "base_roots", int(j));
                expect_vec(r.mixed_fwd[j - 1], {1, m.pow(v, j), m.pow(v, 2 * j), m.pow(v, 3 * j)}, m, "mixed_fwd",
                           int(j));
                expect_vec(r.mixed_inv[j - 1], {1, m.pow(vi, j), m.pow(vi, 2 * j), m.pow(vi, 3 * j)}, m,
                           "mixed_inv", int(j));
            }
        }
    }
}

// The first prime of (3, 1), by hand: p = 0x6280 * 2^48 + 1, so 2p < 2^64 <
// 3p, 1/2 = (p + 1) / 2, and with b = 1 the two root ladders coincide.
TEST(Ntt64PrimeRecords, TheFirstPrimeOfThreeOneHasItsKnownValues) {
    RecordBox box;
    Ntt64PrimeRecord& r = *box.record;
    const Ntt64TableSpec& spec = *ntt64_find_spec(3, 1);
    ntt64_build_prime_record(&r, spec, 0);
    const uint64_t p = 0x6280000000000001;
    EXPECT_EQ(r.prime, p);
    // With b = 1 this is 1 / 2 modulo p, which is (p + 1) / 2.
    EXPECT_EQ(spec.half_inv_base[0], 0x3140000000000001u);
    EXPECT_EQ(r.levels, 55);
    EXPECT_EQ(r.max_length, uint64_t(1) << 55);
    // 0x10000 / 0x6280 is about 2.6, so the upper word of the reciprocal is 2.
    EXPECT_EQ(r.header.recip_hi[0], 2u);
    EXPECT_EQ(r.header.neg_p_hi[0], 0 - uint64_t(0x62800000));
    EXPECT_EQ(r.header.two_p[0], 0xc500000000000002u);
    // p goes into 2^64 twice, so 2^64 mod p is 2^64 - 2p, written here as a wrapping subtraction.
    // The result is 0x3afffffffffffffe, which is below p.
    EXPECT_EQ(r.r64.value[0], 0 - 2 * p);
    EXPECT_EQ(r.inv_length[0].value, 1u);
    EXPECT_EQ(r.inv_length[0].quotient, 2u);  // floor(2^64 / p)
    // Level 1 has length 2, so its inverse length is the same 1 / 2 as above.
    EXPECT_EQ(r.inv_length[1].value, (p + 1) / 2);
    EXPECT_EQ(r.root[0].value, 1u);
    EXPECT_EQ(r.root[1].value, p - 1);
    EXPECT_EQ(r.root[55].value, spec.roots[0]);
    // The whole arrays are compared, including the entries above level 55, which are zero in both.
    EXPECT_EQ(std::memcmp(r.root, r.root2, sizeof r.root), 0);
    EXPECT_EQ(std::memcmp(r.root_inv, r.root2_inv, sizeof r.root_inv), 0);
    EXPECT_EQ(r.base_roots[0].value[0], 1u);
    const uint64_t r4 = r.root2[2].value;
    // An element of order 4 squares to -1. The mixed row below follows from that: 1, r4, r4^2 = -1
    // and r4^3 = -r4.
    EXPECT_EQ(Mod{p}.mul(r4, r4), p - 1);
    expect_vec(r.mixed_fwd[0], {1, r4, p - 1, Mod{p}.mul(p - 1, r4)}, Mod{p}, "mixed_fwd", 0);
    // The entries above k stay as they were: zero.
    EXPECT_EQ(r.root[56].value, 0u);
    EXPECT_EQ(r.step_fwd[56].value[0], 0u);
}

// h = 7e40 stands in specs of different N: different roots, different
// records; where N is the same the record is the same.
TEST(Ntt64PrimeRecords, APrimeSharedBySpecsGetsItsRecordFromItsLength) {
    RecordBox a, b, c;
    ntt64_build_prime_record(a.record.get(), *ntt64_find_spec(4, 1), 0);  // N = 2^54
    ntt64_build_prime_record(b.record.get(), *ntt64_find_spec(3, 5), 0);  // N = 5 * 2^53
    ntt64_build_prime_record(c.record.get(), *ntt64_find_spec(5, 1), 0);  // N = 2^54
    EXPECT_EQ(a.record->prime, b.record->prime);
    // The top roots have orders 2^54 and 5 * 2^53, so they cannot be equal although the prime is
    // the same.
    EXPECT_NE(a.record->root[a.record->levels].value, b.record->root[b.record->levels].value);
    // P is 4 in one spec and 5 in the other, so the equality also shows that nothing in the record
    // depends on the number of primes.
    EXPECT_EQ(std::memcmp(a.record.get(), c.record.get(), sizeof(Ntt64PrimeRecord)), 0);
}

// The text is expected once for the record as a whole, not once for each field or level.
TEST(Ntt64PrimeRecords, AMisalignedRecordIsWarnedAboutOnceAndBuiltAllTheSame) {
    const Ntt64TableSpec& spec = *ntt64_find_spec(5, 3);
    RecordBox aligned;
    std::unique_ptr<unsigned char[]> raw(new unsigned char[sizeof(Ntt64PrimeRecord) + 64]);
    // The first part moves up to the next multiple of 64, and the outer remainder keeps an already
    // aligned address where it is. The added 16 then leaves the record 16 bytes past a 64-byte
    // boundary, aligned to neither 32 nor 64. From a 16-byte aligned allocation the shift is at
    // most 48 + 16 = 64, the spare room allocated above.
    unsigned char* at = raw.get() + ((64 - reinterpret_cast<uintptr_t>(raw.get()) % 64) % 64) + 16;
    test::ConsoleCapture capture;
    ntt64_build_prime_record(aligned.record.get(), spec, 2);
    // The aligned build has to be silent, so text found afterwards comes from the second build.
    EXPECT_EQ(capture.take(), "");
    ntt64_build_prime_record(reinterpret_cast<Ntt64PrimeRecord*>(at), spec, 2);
    const std::string out = capture.take();
    const std::string text = "Data Misalignment. Possible performance penalty.";
    ASSERT_NE(out.find(text), std::string::npos) << out;
    // The search resumes one character after the first hit, so a repeated warning would be found.
    EXPECT_EQ(out.find(text, out.find(text) + 1), std::string::npos) << out;
    EXPECT_EQ(std::memcmp(at, aligned.record.get(), sizeof(Ntt64PrimeRecord)), 0);
}

// A prime not above 2^62 - 1, or a root of too small an order, stops the
// program: the order check guards the tables against a corrupt root.
TEST(Ntt64PrimeRecords, ABadPrimeOrRootStopsWithTheAssertion) {
    const Ntt64TableSpec& good = *ntt64_find_spec(3, 3);
    // Only prime 0 is replaced, and the child below builds index 0, so the other two entries just
    // keep the arrays complete.
    uint64_t low_primes[3] = {(uint64_t(1) << 62) - 1, good.primes[1], good.primes[2]};
    // root^2 has order N / 2: its power N/2 is 1, not p - 1. (root^3, of
    // order 2^k, would pass this check; the table tests above hold every
    // root to its exact order.)
    uint64_t weak_roots[3] = {Mod{good.primes[0]}.pow(good.roots[0], 2), good.roots[1], good.roots[2]};
    // The copies share the registry's data through pointers. Only the pointer under test is
    // redirected to a local array, and the registry's entry stays unchanged.
    Ntt64TableSpec low = good;
    low.primes = low_primes;
    Ntt64TableSpec weak = good;
    weak.roots = weak_roots;
    for (const Ntt64TableSpec* spec : {&low, &weak}) {
        // The assertion ends the process, so each build runs in a child, and its exit code and
        // output are examined from here.
        const test::ChildResult r = test::run_in_child([spec] {
            RecordBox box;
            ntt64_build_prime_record(box.record.get(), *spec, 0);
        });
        EXPECT_EQ(r.exit_code, 1) << r.output;
        EXPECT_NE(r.output.find("Assertion Failure"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("Invalid Function Parameters:"), std::string::npos) << r.output;
    }
    // The sound tables pass the same check.
    RecordBox box;
    ntt64_build_prime_record(box.record.get(), good, 0);
    EXPECT_EQ(box.record->prime, good.primes[0]);
}

// The descriptor of every spec: counts, logarithms, copied constants and the
// digits of M.
TEST(Ntt64Descriptors, SetUpFromEverySpecWithTheDigitsOfTheProduct) {
    // Both tables hold logarithms rounded up and are indexed by the value itself: P = 5 to 8 gives
    // 3, P = 9 gives 4, b = 5 gives 3. The zeros at P below 3 and at even b are fillers that no
    // spec reads.
    const uint32_t count_log2[12] = {0, 0, 0, 2, 2, 3, 3, 3, 3, 4, 4, 4};
    const uint32_t base_log2[8] = {0, 0, 0, 2, 0, 3, 0, 3};
    Mpz sum, digit, product;
    for (const Ntt64TableSpec& spec : ntt64_table_specs()) {
        SCOPED_TRACE(testing::Message() << "P " << int(spec.prime_count) << " b " << int(spec.base));
        Ntt64Tables t;
        // The descriptor is filled with nonzero bytes first, so a null pointer or a zero digit
        // found after the setup was written by it and not left over by chance.
        std::memset(static_cast<void*>(&t), 0xa5, sizeof t);
        ntt64_tables_setup(t, spec, Ntt64TableLevels{5, 3});
        const uint32_t count = uint32_t(spec.prime_count);
        EXPECT_EQ(t.prime_count, count);
        // One record per four primes, rounded up: 3 primes need one, 5 need two and 9 need three.
        EXPECT_EQ(t.quad_count, (count + 3) / 4);
        EXPECT_EQ(t.base, uint32_t(spec.base));
        EXPECT_EQ(t.prime_records, nullptr);
        EXPECT_EQ(t.quad_records, nullptr);
        EXPECT_EQ(t.table_levels.vector_levels, 5u);
        EXPECT_EQ(t.table_levels.scalar_levels, 3u);
        EXPECT_EQ(t.spec, &spec);
        EXPECT_EQ(t.prime_count_log2, count_log2[count]);
        EXPECT_EQ(t.base_log2, base_log2[spec.base]);
        EXPECT_EQ(t.config_figure, spec.config_figure);
        EXPECT_EQ(t.prime_product, spec.prime_product);
        EXPECT_EQ(t.crt_basis, spec.crt_basis);
        mpz_set_ui(sum, 0);
        // M is rebuilt from the top digit down: multiply by 2^32, then add the next digit. The
        // digits are signed, so 0xffffffff counts as -1 and is made good by one more in the digit
        // above. M is below 2^(63P), so the top digit has room for such a carry.
        for (int j = int(2 * count) - 1; j >= 0; j--) {
            // Each digit sits in a 64-bit slot whose upper half must be zero, even when the digit
            // is negative as a signed 32-bit number.
            EXPECT_EQ(t.product_digits[j] >> 32, 0u) << j;
            mpz_mul_2exp(sum, sum, 32);
            mpz_set_si(digit, int32_t(uint32_t(t.product_digits[j])));
            mpz_add(sum, sum, digit);
        }
        // There are 22 slots, two for each of at most 11 primes; those a smaller P does not use
        // have to be cleared.
        for (uint32_t j = 2 * count; j < 22; j++) EXPECT_EQ(t.product_digits[j], 0u) << j;
        set_words(product, spec.prime_product, int(count));
        EXPECT_EQ(mpz_cmp(sum, product), 0);
    }
}

// A hand-made spec of any prime count, for the sizes alone.
Ntt64TableSpec sized_spec(int8_t count, int8_t base) {
    // The prime, root and product pointers stay null, so such a spec serves the size functions but
    // must not be given to a setup or build.
    Ntt64TableSpec spec{};
    spec.prime_count = count;
    spec.base = base;
    return spec;
}

// A pair outside the module table is refused, not read past its end.
TEST(Ntt64Descriptors, APairOutsideTheTableIsOutOfBounds) {
    static Ntt64ModuleTable table{};
    // The last pair is record 4 * (11 - 3) + (7 - 1) / 2 = 35.
    EXPECT_EQ(&ntt64_descriptor(&table, 11, 7), &table.records[35]);
    // Besides P out of range, the list has b even, zero, negative and too large, none of which may
    // be mapped to a neighbouring record.
    for (const std::pair<int32_t, int32_t>& p : {std::pair{2, 1}, {12, 1}, {3, 0}, {3, 2}, {3, 9}, {11, -1}}) {
        test::expect_string_exception<InvalidParametersException>([&] { ntt64_descriptor(&table, p.first, p.second); }, "",
                                                                  "Out-of-bounds.");
    }
}

TEST(Ntt64Descriptors, TheBlockSizeCountsRecordsAreasAndTheRounding) {
    struct Case {
        int8_t count;
        int8_t base;
        Ntt64TableLevels levels;
        // The twiddle bytes of one prime. The scalar part is two tables of 2^S pairs of 16 bytes,
        // so 256 for S = 3. From V = 3 on, the vector part adds two tables of b * 2^(V - 2)
        // entries of 64 bytes.
        uint64_t area;
        // The whole block: 32992 bytes for each group of four primes, then 17120 plus the area for
        // each prime, rounded up to a multiple of 64. For (4, 1) with an area of 32 the sum is
        // 101600, which becomes 101632.
        uint64_t bytes;
    };
    const Case cases[] = {
        // Three primes of base 3 with V = 5, S = 3: 256 + 3 * 128 * 8.
        {3, 3, {5, 3}, 3328, 32992 + 3 * (17120 + 3328)},
        // V of 0, 1 or 2 adds nothing; S = 0 leaves 32 bytes.
        {4, 1, {2, 0}, 32, (32992 + 4 * (17120 + 32) + 63) / 64 * 64},
        {4, 1, {1, 0}, 32, (32992 + 4 * (17120 + 32) + 63) / 64 * 64},
        {1, 1, {0, 0}, 32, (32992 + 17120 + 32 + 63) / 64 * 64},
        {5, 7, {3, 1}, 64 + 7 * 128 * 2, (2 * 32992 + 5 * (17120 + 64 + 1792) + 63) / 64 * 64},
        {9, 5, {6, 4}, 512 + 5 * 128 * 16, 3 * 32992 + 9 * (17120 + 512 + 10240)},
        {0, 1, {6, 4}, 512 + 128 * 16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "P " << int(c.count) << " b " << int(c.base));
        const Ntt64TableSpec spec = sized_spec(c.count, c.base);
        EXPECT_EQ(ntt64_table_bytes(c.base, c.levels), c.area);
        // The size must stay a multiple of 64, because blocks are placed one after another and
        // each has to start on a 64-byte boundary.
        const uint64_t bytes = Ntt64TableSpec::bytes(spec, c.levels);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(bytes % 64, 0u);
    }
}

// Aligned storage for one block.
struct Block {
    // The size asked for, without the 64 zeroed bytes that the constructor allocates behind it.
    uint64_t bytes;
    void* data;
    explicit Block(uint64_t size) : bytes(size), data(aligned_malloc(size + 64, 64)) {
        std::memset(data, 0, size + 64);
    }
    ~Block() { aligned_free(data); }
    unsigned char* at() const { return static_cast<unsigned char*>(data); }
};

// The P = 3, b = 3, V = 5, S = 3 block: records, quad record, and the areas
// with every twiddle from the definitions.
TEST(Ntt64TableBlocks, BuildsRecordsQuadRecordsAndTwiddleAreas) {
    const Ntt64TableSpec& spec = *ntt64_find_spec(3, 3);
    Ntt64Tables t;
    ntt64_tables_setup(t, spec, Ntt64TableLevels{5, 3});
    const uint64_t bytes = Ntt64TableSpec::bytes(spec, t.table_levels);
    Block block(bytes);
    // The build returns the address just past its block, which has to agree with the size computed
    // beforehand.
    EXPECT_EQ(Ntt64Tables::build(t, block.data), block.at() + bytes);
    EXPECT_EQ(static_cast<void*>(t.prime_records), block.data);
    EXPECT_EQ(static_cast<void*>(t.quad_records), block.at() + 3 * 17120);
    // The areas come last, after the prime records and the quad records, one area of 3328 bytes
    // for each prime.
    unsigned char* areas = block.at() + 3 * 17120 + 32992;
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(testing::Message() << "prime " << i);
        const Ntt64PrimeRecord& r = t.prime_records[i];
        const Mod m{r.prime};
        EXPECT_EQ(r.prime, spec.primes[i]);
        EXPECT_EQ(r.table_levels.vector_levels, 5u);
        EXPECT_EQ(r.table_levels.scalar_levels, 3u);
        auto* f = reinterpret_cast<ShoupPair*>(areas + i * 3328);
        // The inverse table follows the 2^S = 8 pairs of the forward one.
        ShoupPair* g = f + 8;
        EXPECT_EQ(r.twiddles[0], f);
        EXPECT_EQ(r.twiddles_inv[0], g);
        expect_pair(f[0], 1, m, "F", 0);
        expect_pair(g[0], 1, m, "I", 0);
        for (int level = 1; level <= 3; level++) {
            // Level l starts at index 2^(l - 1) and has as many entries, half the order of its
            // root. The levels take index 1, then 2 and 3, then 4 to 7, and with the 1 at index 0
            // they fill the eight places.
            const int start = 1 << (level - 1);
            EXPECT_EQ(r.twiddles[level], f + start);
            EXPECT_EQ(r.twiddles_inv[level], g + start);
            const uint64_t u = r.root2[level].value;
            for (int j = 0; j < start; j++) {
                expect_pair(f[start + j], m.pow(u, uint64_t(j)), m, "F", start + j);
                expect_pair(g[start + j], m.inv(m.pow(u, uint64_t(j))), m, "I", start + j);
            }
        }
        EXPECT_EQ(r.twiddles[4], nullptr);
        auto* fv = reinterpret_cast<Ntt64ShoupLanes*>(areas + i * 3328 + 256);
        // Each vector table has b * 2^(V - 2) = 3 * 8 = 24 entries. Two of them at 64 bytes are
        // 3072 bytes, which with the 256 scalar bytes make up the 3328.
        Ntt64ShoupLanes* gv = fv + 24;
        // Level 2 takes no room in the area: it points into the record itself, so a record copied
        // elsewhere would still refer to the original's lane_roots.
        EXPECT_EQ(r.vec_twiddles[2], &r.lane_roots[0]);
        EXPECT_EQ(r.vec_twiddles_inv[2], &r.lane_roots[2]);
        // Level l starts at b * 2^(l - 3) and has that many vectors, so the three levels fill 3 to
        // 5, 6 to 11 and 12 to 23. Level 3 thus holds 12 powers of a root of order 24.
        const int starts[] = {3, 6, 12};
        for (int level = 3; level <= 5; level++) {
            const int start = starts[level - 3];
            EXPECT_EQ(r.vec_twiddles[level], fv + start);
            EXPECT_EQ(r.vec_twiddles_inv[level], gv + start);
            const uint64_t u = r.root[level].value, v = m.inv(u);
            for (int e = 0; e < start; e++) {
                // Vector e carries four consecutive powers, beginning at 4e.
                const uint64_t x = 4 * uint64_t(e);
                expect_vec(fv[start + e], {m.pow(u, x), m.pow(u, x + 1), m.pow(u, x + 2), m.pow(u, x + 3)}, m,
                           "FV", start + e);
                expect_vec(gv[start + e], {m.pow(v, x), m.pow(v, x + 1), m.pow(v, x + 2), m.pow(v, x + 3)}, m,
                           "IV", start + e);
            }
        }
        EXPECT_EQ(r.vec_twiddles[6], nullptr);
    }
    // Lane 3 of the only quad record repeats prime 0.
    const Ntt64QuadRecord& q = t.quad_records[0];
    for (int lane = 0; lane < 4; lane++) expect_header(q.header, lane, spec.primes[lane % 3]);
}

// Four-prime records of P = 3, 4, 8, 9: lanes, repeats, values and quotients
// against the prime records, the exchanged copies.
TEST(Ntt64TableBlocks, FourPrimeRecordsGatherTheirGroupsLanes) {
    // The counts give a group with one lane missing, a full group, two full groups, and two full
    // groups followed by a single prime.
    for (int count : {3, 4, 8, 9}) {
        SCOPED_TRACE(testing::Message() << "P " << count);
        const Ntt64TableSpec& spec = *ntt64_find_spec(count, 1);
        Ntt64Tables t;
        // One scalar level is the least for which a build places anything, and no vector levels
        // keep the block small.
        ntt64_tables_setup(t, spec, Ntt64TableLevels{0, 1});
        Block block(Ntt64TableSpec::bytes(spec, t.table_levels));
        Ntt64Tables::build(t, block.data);
        ASSERT_EQ(t.quad_count, uint32_t((count + 3) / 4));
        for (uint32_t g = 0; g < t.quad_count; g++) {
            const Ntt64QuadRecord& q = t.quad_records[g];
            EXPECT_EQ(reinterpret_cast<uintptr_t>(&q) % 32, 0u);
            for (int lane = 0; lane < 4; lane++) {
                int prime = int(4 * g) + lane;
                // Lanes beyond the last prime repeat the first prime of their group. For P = 9 the
                // third group starts at prime 8, so lanes 1 to 3, which would be primes 9 to 11,
                // hold prime 8 again.
                if (prime >= count) prime = int(4 * g);
                const Ntt64PrimeRecord& r = t.prime_records[prime];
                expect_header(q.header, lane, r.prime);
                for (int i = 0; i <= spec.max_levels; i++) {
                    // The two arrays must list the same fields in the same order, as index a pairs
                    // each source with its gathered copy.
                    const ShoupPair* from[] = {&r.root[i], &r.root_inv[i], &r.root2[i], &r.root2_inv[i]};
                    const Ntt64ShoupLanesSw* to[] = {&q.root[i], &q.root_inv[i], &q.root2[i], &q.root2_inv[i]};
                    for (int a = 0; a < 4; a++) {
                        EXPECT_EQ(to[a]->value[lane], from[a]->value) << g << " " << lane << " " << i << " " << a;
                        EXPECT_EQ(to[a]->quotient[lane], from[a]->quotient) << g << " " << lane << " " << i;
                        EXPECT_EQ(to[a]->value_sw[lane], (from[a]->value << 32) | (from[a]->value >> 32));
                        EXPECT_EQ(to[a]->quotient_sw[lane], (from[a]->quotient << 32) | (from[a]->quotient >> 32));
                    }
                }
            }
        }
    }
}

TEST(Ntt64TableBlocks, NoScalarLevelsBuildNothingAndFewVectorLevelsNoVectorPart) {
    const Ntt64TableSpec& spec = *ntt64_find_spec(4, 5);
    Ntt64Tables t;
    ntt64_tables_setup(t, spec, Ntt64TableLevels{6, 0});
    unsigned char sentinel[64] = {};
    // With S = 0 the build hands back the address it was given, leaves both record pointers null
    // and writes nothing, whatever V is.
    EXPECT_EQ(Ntt64Tables::build(t, sentinel), sentinel);
    EXPECT_EQ(t.prime_records, nullptr);
    EXPECT_EQ(t.quad_records, nullptr);
    for (unsigned char byte : sentinel) EXPECT_EQ(byte, 0);

    ntt64_tables_setup(t, spec, Ntt64TableLevels{2, 2});
    // Two tables of 2^2 pairs of 16 bytes; V = 2 adds no vector part.
    EXPECT_EQ(ntt64_table_bytes(5, t.table_levels), 128u);
    Block block(Ntt64TableSpec::bytes(spec, t.table_levels));
    Ntt64Tables::build(t, block.data);
    for (int i = 0; i < 4; i++) {
        // Even level 2 stays null here, though with V = 5 it points to lane_roots.
        for (int level = 0; level < 64; level++) EXPECT_EQ(t.prime_records[i].vec_twiddles[level], nullptr);
        EXPECT_EQ(t.prime_records[i].twiddles_inv[0], t.prime_records[i].twiddles[0] + 4);
    }
    // Setting up again clears the record pointers.
    ntt64_tables_setup(t, spec, Ntt64TableLevels{2, 2});
    EXPECT_EQ(t.prime_records, nullptr);
    EXPECT_EQ(t.quad_records, nullptr);
}

// Through the framework: the module's sizer at its first row, (10, 1) with
// its default levels, and marked for two more pairs; its
// tables placed by MulSizer::place_tables, read back
// through the module's record view. In a child: registering changes the
// process's module list.
TEST(Ntt64TableBlocks, PlacedByTheFrameworkAndReadBackThroughTheRecordView) {
    const test::ChildResult r = test::run_in_child([] {
        // The module is registered and its parameters built before the sizer is created and asked
        // for this module's part.
        register_transform_module(ntt64_module);
        build_module_params(ntt64_module);
        std::ostringstream out;
        MulSizer sizer;
        TwiddleSizer& own = sizer.twiddle(ntt64_module);
        own.set_limit(1);
        // The arguments are P, b, vector levels and scalar levels, as the first fields of the
        // expected output show.
        own.mark(3, 3, 5, 3);
        own.mark(9, 7, 4, 2);
        sizer.limit = 1;
        TransformTableSet set;
        set.block.reset(aligned_malloc(sizer.bytes(), 64));
        void* end = MulSizer::place_tables(set, set.block.get(), sizer);
        const void* base = set.tables_of(ntt64_module);
        out << "placed " << (base == set.block.get()) << "\n";
        // The first block is expected 9216 bytes past the module's base. From there the cursor
        // follows the blocks by their reported sizes, so a gap or an overlap shows as "at 0".
        const unsigned char* cursor = static_cast<const unsigned char*>(base) + 9216;
        uint64_t total = 0;
        bool aligned = true;
        // Blocks are expected in registry order, not in the order of marking, so (10, 1) comes
        // last although it was requested first.
        for (const Ntt64TableSpec& spec : ntt64_table_specs()) {
            const TableRecord view = module_record_view(ntt64_module, base, uint32_t(spec.prime_count),
                                                        uint32_t(spec.base));
            if (view.tables == nullptr) {
                // A pair that was not sized must report neither levels nor bytes. A stray line
                // would break the exact comparison of the output below.
                if (view.has_levels != 0 || view.table_bytes != 0) out << "stray " << int(spec.prime_count) << "\n";
                continue;
            }
            // The descriptor is read directly as well, so that the record view is checked against
            // it and not only against itself.
            const Ntt64Tables& t = ntt64_descriptor(base, spec.prime_count, spec.base);
            out << view.p << " " << view.b << " levels " << view.bk_levels << " " << view.ck_levels << " bound "
                << view.bound << " at " << (static_cast<const unsigned char*>(view.tables) == cursor) << " bytes "
                << (view.table_bytes == Ntt64TableSpec::bytes(spec, t.table_levels)) << " prime "
                << (t.prime_records[view.p - 1].prime == spec.primes[view.p - 1]) << "\n";
            for (uint32_t i = 0; i < view.p; i++) aligned &= reinterpret_cast<uintptr_t>(&t.prime_records[i]) % 32 == 0;
            for (uint32_t g = 0; g < t.quad_count; g++) {
                aligned &= reinterpret_cast<uintptr_t>(&t.quad_records[g]) % 32 == 0;
            }
            aligned &= reinterpret_cast<uintptr_t>(view.tables) % 64 == 0;
            cursor += view.table_bytes;
            total += view.table_bytes;
        }
        // Three accounts of the space have to agree: the sum over the views, the sizer's own
        // total, and the end address returned by place_tables.
        out << "aligned " << aligned << " total " << (total == own.table_bytes) << " end "
            << (static_cast<const void*>(cursor) == end) << "\n";
        std::fputs(out.str().c_str(), stdout);
        // The flush empties the stdio buffer before the child ends, so the captured text does not
        // depend on how the child exits.
        std::fflush(stdout);
    });
    // A child that failed has incomplete output, so the test stops here and shows what was
    // printed.
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output,
              "placed 1\n"
              "3 3 levels 5 3 bound 2 at 1 bytes 1 prime 1\n"
              "9 7 levels 4 2 bound 3 at 1 bytes 1 prime 1\n"
              "10 1 levels 11 9 bound 0 at 1 bytes 1 prime 1\n"
              "aligned 1 total 1 end 1\n");
}

}  // namespace
}  // namespace kvp
