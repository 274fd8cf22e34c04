// The table specs against GMP: the primes are the largest of their form, the
// roots have exactly their order and come from the smallest primitive root,
// and the reconstruction constants recombine to what they stand for.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "numbers/numbers_fixture.h"
#include "transforms/vst/tables/vst_prime_tables.h"

namespace kvp {
namespace {

using test::Mpz;
using test::prime_factors;

// The order in which the table lists the bases for one prime count: spec i has base kBases[i % 4].
constexpr int kBases[4] = {1, 3, 5, 7};
// root_log2 by number of primes (4 to 11) and base.
constexpr int kRootLog2[8][4] = {{43, 41, 39, 39}, {42, 39, 39, 38}, {42, 39, 39, 38}, {41, 39, 38, 38},
                                 {40, 39, 38, 37}, {40, 39, 38, 37}, {39, 39, 38, 37}, {39, 38, 38, 37}};

// mpz_set_d drops a fraction silently, so the assertion first proves x is whole. A failed ASSERT
// returns only from this helper: `out` keeps its old value and the calling test goes on.
void set_double(mpz_t out, double x) {
    ASSERT_EQ(x, std::nearbyint(x));
    mpz_set_d(out, x);
}

// The balanced base-2^48 digits of `digits`, lowest first.
void recombine(mpz_t out, const double* digits, int count) {
    mpz_set_ui(out, 0);
    Mpz d;
    // Horner's rule from the top digit down. Digits may be negative: {-1, 1} gives 1 * 2^48 - 1.
    for (int j = count - 1; j >= 0; j--) {
        mpz_mul_2exp(out, out, 48);
        set_double(d, digits[j]);
        mpz_add(out, out, d);
    }
}

void expect_balanced_digits(const double* digits, int count) {
    // The loop leaves out the top digit, which takes whatever the lower digits carry into it. A
    // lower digit of 2^47 is not allowed: it has to be stored as -2^47 with 1 carried into the
    // next digit.
    for (int j = 0; j + 1 < count; j++) {
        EXPECT_GE(digits[j], -std::ldexp(1.0, 47)) << "digit " << j;
        EXPECT_LT(digits[j], std::ldexp(1.0, 47)) << "digit " << j;
    }
}

// In (-p/2, p/2].
void expect_balanced(double x, double p) {
    // For odd p the bound p / 2 falls between two integers, so the range is symmetric: p = 7
    // allows -3 to 3.
    EXPECT_GT(x, -p / 2);
    EXPECT_LE(x, p / 2);
}

// x^e mod p is 1.
bool is_one(mpz_srcptr x, mpz_srcptr e, mpz_srcptr p) {
    Mpz r;
    // The callers pass x already reduced, and the power comes back in [0, p), so comparing with 1
    // is enough.
    mpz_powm(r, x, e, p);
    return mpz_cmp_ui(r.v, 1) == 0;
}

std::string name_of(const VstTableSpec& s) {
    return std::to_string(s.primes) + " primes, base " + std::to_string(s.base);
}

TEST(VstTableSpecs, OrderedByPrimesThenBaseWithTheirRootLevels) {
    for (int i = 0; i < vst_table_spec_count; i++) {
        const VstTableSpec& s = vst_table_specs[i];
        // Spec 6, for example, must have 4 + 6 / 4 = 5 primes, base kBases[2] = 5 and root_log2
        // kRootLog2[1][2] = 39.
        EXPECT_EQ(s.primes, 4 + i / 4);
        EXPECT_EQ(s.base, kBases[i % 4]);
        EXPECT_EQ(s.root_log2, kRootLog2[i / 4][i % 4]) << name_of(s);
    }
}

TEST(VstTableSpecs, NamedPrimesAndTheDistinctCount) {
    const VstTableSpec& first = vst_table_specs[0];
    const double two43 = std::ldexp(1.0, 43);
    // Whole numbers below 2^53 are exact in a double, so these sums and the comparison need no
    // tolerance.
    const std::vector<double> expected4 = {30 * two43 + 1, 29 * two43 + 1, 11 * two43 + 1, 9 * two43 + 1};
    EXPECT_EQ(std::vector<double>(first.prime_values, first.prime_values + 4), expected4);

    const VstTableSpec& last = vst_table_specs[vst_table_spec_count - 1];
    ASSERT_EQ(last.primes, 11);
    ASSERT_EQ(last.base, 7);
    // The factors c in c * 7 * 2^37 + 1. Staying below 2^48 limits c to 292.
    const int c11[11] = {282, 243, 242, 224, 212, 197, 185, 183, 170, 143, 108};
    for (int i = 0; i < 11; i++) EXPECT_EQ(last.prime_values[i], c11[i] * 7 * std::ldexp(1.0, 37) + 1) << i;

    std::set<double> distinct;
    // Specs share primes, and the set keeps one copy of each value. It is sorted, so rbegin() is
    // the largest prime in the table.
    for (const VstTableSpec& s : vst_table_specs) distinct.insert(s.prime_values, s.prime_values + s.primes);
    EXPECT_EQ(distinct.size(), 37u);
    EXPECT_EQ(*distinct.rbegin(), 509 * std::ldexp(1.0, 39) + 1);
}

// The primes are exactly the largest primes c * n + 1 below 2^48, decreasing.
TEST(VstTableSpecs, PrimesAreTheLargestOfTheirForm) {
    for (const VstTableSpec& s : vst_table_specs) {
        SCOPED_TRACE(name_of(s));
        // Widened before the shift, since the result does not fit 32 bits.
        const uint64_t n = uint64_t(s.base) << s.root_log2;
        std::vector<double> found;
        Mpz p;
        // Starts at the largest c with c * n + 1 < 2^48. For 4 primes and base 1, n = 2^43 and c
        // runs down from 31, finding primes at 30, 29, 11 and 9.
        for (uint64_t c = ((uint64_t(1) << 48) - 2) / n; found.size() < size_t(s.primes); c--) {
            // c is unsigned and would wrap below 0, so running out of candidates has to end the
            // test here.
            ASSERT_GT(c, 0u);
            mpz_set_ui(p, c * n + 1);
            if (mpz_probab_prime_p(p, 40) != 0) found.push_back(double(c * n + 1));
        }
        EXPECT_EQ(std::vector<double>(s.prime_values, s.prime_values + s.primes), found);
    }
}

// Every root has order exactly n = b * 2^k, is balanced, and is g^((p-1)/n)
// for the smallest primitive root g.
TEST(VstTableSpecs, RootsHaveExactlyTheirOrder) {
    Mpz p, r, e, pm1, g, expected;
    for (const VstTableSpec& s : vst_table_specs) {
        SCOPED_TRACE(name_of(s));
        const uint64_t n = uint64_t(s.base) << s.root_log2;
        for (int i = 0; i < s.primes; i++) {
            SCOPED_TRACE("prime " + std::to_string(i));
            const double pd = s.prime_values[i];
            expect_balanced(s.prime_roots[i], pd);
            set_double(p, pd);
            set_double(r, s.prime_roots[i]);
            // The stored root may be negative. The comparison with `expected` needs it in [0, p),
            // the range mpz_powm returns.
            mpz_mod(r, r, p);
            mpz_set_ui(e, n);
            EXPECT_TRUE(is_one(r, e, p));
            // r^n = 1 only shows that the order divides n. If r^(n/q) is not 1 for each prime q of
            // n, no proper divisor is left and the order is n itself.
            for (uint64_t q : prime_factors(n)) {
                mpz_set_ui(e, n / q);
                EXPECT_FALSE(is_one(r, e, p)) << "order divides n/" << q;
            }

            const uint64_t pu = uint64_t(pd);
            mpz_sub_ui(pm1, p, 1);
            const std::vector<uint64_t> qs = prime_factors(pu - 1);
            uint64_t gu = 2;
            // g is primitive when no g^((p-1)/q) is 1. The search has no upper bound and relies on
            // p being prime, which guarantees that a primitive root exists.
            for (;; gu++) {
                mpz_set_ui(g, gu);
                bool primitive = true;
                for (uint64_t q : qs) {
                    mpz_set_ui(e, (pu - 1) / q);
                    primitive = primitive && !is_one(g, e, p);
                }
                if (primitive) break;
            }
            // The division is exact because p = c * n + 1, so the exponent is c, and g^c has order
            // (p - 1) / c = n.
            mpz_set_ui(e, (pu - 1) / n);
            mpz_powm(expected, g, e, p);
            EXPECT_EQ(mpz_cmp(expected, r), 0) << "smallest primitive root " << gu;
        }
    }
}

TEST(VstTableSpecs, HalfBaseInversesInvertTwiceTheBase) {
    Mpz p, x;
    for (const VstTableSpec& s : vst_table_specs) {
        SCOPED_TRACE(name_of(s));
        for (int i = 0; i < s.primes; i++) {
            expect_balanced(s.half_base_inverses[i], s.prime_values[i]);
            set_double(p, s.prime_values[i]);
            set_double(x, s.half_base_inverses[i]);
            // For base 1 the balanced inverse of 2 is -(p - 1) / 2: with p = 7 that is -3, and 2 *
            // -3 = -6 is 1 modulo 7.
            mpz_mul_ui(x, x, 2 * s.base);
            mpz_mod(x, x, p);
            EXPECT_EQ(mpz_cmp_ui(x.v, 1), 0) << "prime " << i;
        }
    }
}

// The idempotent digits recombine to e_i (1 modulo prime i, 0 modulo the
// others, |e_i| <= M/2), the modulus digits to M, and the scale is
// 2^(48m)/M rounded to nearest.
TEST(VstTableSpecs, ReconstructionConstantsRecombine) {
    Mpz m, p, e, rem, half, twice;
    for (const VstTableSpec& s : vst_table_specs) {
        SCOPED_TRACE(name_of(s));
        mpz_set_ui(m, 1);
        for (int i = 0; i < s.primes; i++) {
            set_double(p, s.prime_values[i]);
            mpz_mul(m, m, p);
        }
        expect_balanced_digits(s.modulus_digits, s.primes);
        recombine(e, s.modulus_digits, s.primes);
        EXPECT_EQ(mpz_cmp(e, m), 0);

        // M is odd, so for an integer e the bound |e| <= M/2 is the same as |e| <= floor(M/2).
        mpz_fdiv_q_2exp(half, m, 1);
        for (int i = 0; i < s.primes; i++) {
            SCOPED_TRACE("e_" + std::to_string(i));
            // The idempotents form a square matrix stored by rows, one row of s.primes digits for
            // each prime.
            const double* row = s.idempotent_digits + i * s.primes;
            expect_balanced_digits(row, s.primes);
            recombine(e, row, s.primes);
            EXPECT_LE(mpz_cmpabs(e, half), 0);
            for (int j = 0; j < s.primes; j++) {
                set_double(p, s.prime_values[j]);
                mpz_mod(rem, e, p);
                EXPECT_EQ(mpz_cmp_ui(rem.v, i == j ? 1 : 0), 0) << "modulo prime " << j;
            }
        }

        // |2^(48m)/M - x| <= ulp(x)/2, that is |2^(48m+1) - 2xM| <= ulp(x) M,
        // both sides times 2^60 to stay integral.
        auto nearest = [&](double x) {
            int exponent = 0;
            // frexp puts x in [2^(exponent-1), 2^exponent), so ulp(x) = 2^(exponent-53). The first
            // spec has a scale of about 12.17, hence exponent 4 and ulp 2^-49, and the bound below
            // becomes M * 2^11.
            std::frexp(x, &exponent);
            Mpz target, diff, bound;
            mpz_set_ui(target, 1);
            mpz_mul_2exp(target, target, 48 * s.primes + 61);
            // M < 2^(48m) puts the scale above 1 and its lowest bit at 2^-52 or higher. Times 2^61
            // it is whole, and mpz_set_d loses nothing.
            mpz_set_d(twice, std::ldexp(x, 61));
            mpz_mul(twice, twice, m);
            mpz_sub(diff, target, twice);
            mpz_mul_2exp(bound, m, size_t(exponent - 53 + 60));
            return mpz_cmpabs(diff, bound) <= 0;
        };
        EXPECT_TRUE(nearest(s.inverse_modulus_scale));
        // The bound includes equality, so a tie would accept two doubles. Rejecting both
        // neighbours proves the stored one is the only nearest.
        EXPECT_FALSE(nearest(std::nextafter(s.inverse_modulus_scale, 0.0)));
        EXPECT_FALSE(nearest(std::nextafter(s.inverse_modulus_scale, 1e300)));
    }
}

}  // namespace
}  // namespace kvp
