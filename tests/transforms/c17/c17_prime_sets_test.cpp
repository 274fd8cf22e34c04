/*
 * Checks a constant table of 24 prime sets against GMP, which recomputes every quantity in exact
 * integers. The helpers at the top turn 64-bit words and base-2^48 digit arrays into GMP integers
 * and derive products, prime factors and primitive roots from the primes alone. The parameterized
 * tests take one table index each and compare that set's roots, inverses, modulus, reconstruction
 * basis and scale with values derived from its primes. The two plain tests cover the order of the
 * table and the keys its lookup must reject.
 */
#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "transforms/c17/tables/c17_prime_sets.h"

namespace kvp {
namespace {

// RAII for the oracle's integers.
struct Z {
    mpz_t v;
    Z() { mpz_init(v); }
    explicit Z(uint64_t x) {
        mpz_init(v);
        // Goes through an import because mpz_set_ui takes an unsigned long, which has only 32 bits
        // on some platforms.
        mpz_import(v, 1, -1, sizeof(x), 0, 0, &x);
    }
    ~Z() { mpz_clear(v); }
    // A copy would share the limbs, and both destructors would clear them.
    Z(const Z&) = delete;
    Z& operator=(const Z&) = delete;
};

// Zero exports no words, so the initial r = 0 is then the answer. x must fit in 64 bits, or the
// export writes past r.
uint64_t to_u64(const mpz_t x) {
    uint64_t r = 0;
    mpz_export(&r, nullptr, -1, sizeof(r), 0, 0, x);
    return r;
}

uint64_t pow_mod(uint64_t base, uint64_t e, uint64_t p) {
    Z b(base), ex(e), m(p), r;
    mpz_powm(r.v, b.v, ex.v, m.v);
    return to_u64(r.v);
}

// The number whose base-2^48 digits these are, least significant first.
void from_digits(mpz_t out, const uint64_t* digits, int count) {
    mpz_set_ui(out, 0);
    // Horner's rule from the top digit down: digits {5, 1} give 1, then 1 * 2^48 + 5.
    for (int i = count; i-- > 0;) {
        EXPECT_LT(digits[i], uint64_t(1) << 48) << "digit " << i;
        Z d(digits[i]);
        mpz_mul_2exp(out, out, 48);
        mpz_add(out, out, d.v);
    }
}

void product_of(mpz_t out, const C17PrimeSet& set) {
    mpz_set_ui(out, 1);
    for (int i = 0; i < set.count; i++) {
        Z p(set.primes[i]);
        mpz_mul(out, out, p.v);
    }
}

// Trial division with a bound that shrinks as n is divided out, so 12 gives {2, 3}. For p - 1
// below 2^48 with 37 factors of two, less than 2^11 remains after q = 2 and the loop ends quickly.
std::vector<uint64_t> distinct_prime_factors(uint64_t n) {
    std::vector<uint64_t> factors;
    for (uint64_t q = 2; q * q <= n; q++) {
        if (n % q != 0) continue;
        factors.push_back(q);
        while (n % q == 0) n /= q;
    }
    if (n > 1) factors.push_back(n);
    return factors;
}

// An order smaller than p - 1 divides (p - 1) / q for some prime factor q, so these powers
// suffice. For p = 7, g = 2 fails since 2^3 = 1, while g = 3 passes with 3^3 = 6 and 3^2 = 2.
bool is_primitive_root(uint64_t g, uint64_t p, const std::vector<uint64_t>& factors) {
    for (uint64_t q : factors)
        if (pow_mod(g, (p - 1) / q, p) == 1) return false;
    return true;
}

class C17PrimeSets : public ::testing::TestWithParam<int> {
protected:
    const C17PrimeSet& set() const { return c17_prime_sets[GetParam()]; }
};

TEST_P(C17PrimeSets, SitsAtItsKey) {
    const int index = GetParam();
    // Four odd factors follow each count: index 13 is count 13 / 4 + 4 = 7 with odd factor 13 % 4
    // * 2 + 1 = 3.
    EXPECT_EQ(set().count, index / 4 + 4);
    EXPECT_EQ(set().odd_factor, index % 4 * 2 + 1);
    EXPECT_EQ(c17_prime_set(set().count, set().odd_factor), &set());
}

TEST_P(C17PrimeSets, PrimesHaveTheKernelsForm) {
    const uint64_t length = uint64_t(set().odd_factor) << set().max_log;
    for (int i = 0; i < set().count; i++) {
        const uint64_t p = set().primes[i];
        SCOPED_TRACE(testing::Message() << "prime " << i << " = " << std::hex << p);
        Z z(p);
        EXPECT_GT(mpz_probab_prime_p(z.v, 40), 0);
        EXPECT_LT(p, uint64_t(1) << 48);
        EXPECT_GE(p, uint64_t(1) << 45);
        EXPECT_GE(__builtin_ctzll(p - 1), 37);
        EXPECT_EQ(p & 0xFFFFFFFFu, 1u);
        // A root of order length exists modulo p only if length divides p - 1.
        EXPECT_EQ((p - 1) % length, 0u);
        // Strict descent also rules out a repeated prime, which would break the reconstruction
        // from residues.
        if (i > 0) { EXPECT_LT(p, set().primes[i - 1]) << "stored order"; }
    }
}

TEST_P(C17PrimeSets, RootsHaveTheFullOrder) {
    const uint64_t odd = set().odd_factor;
    const uint64_t length = odd << set().max_log;
    for (int i = 0; i < set().count; i++) {
        const uint64_t p = set().primes[i], w = set().roots[i];
        SCOPED_TRACE(testing::Message() << "prime " << i);
        ASSERT_LT(w, p);
        EXPECT_EQ(pow_mod(w, length, p), 1u);
        EXPECT_EQ(pow_mod(w, length / 2, p), p - 1);
        // The odd factors 1, 3, 5 and 7 leave at most one odd prime to rule out. With odd = 1 the
        // exponent would be length itself and the power rightly 1.
        if (odd > 1) { EXPECT_NE(pow_mod(w, length / odd, p), 1u); }
        const std::vector<uint64_t> factors = distinct_prime_factors(p - 1);
        uint64_t g = 2;
        while (!is_primitive_root(g, p, factors)) g++;
        // Many elements have this order; this pins the stored one.
        EXPECT_EQ(w, pow_mod(g, (p - 1) / length, p)) << "from the smallest primitive root " << g;
    }
}

// For example, with odd factor 3 and p = 13 the inverse of 6 is 11, as 66 = 5 * 13 + 1.
TEST_P(C17PrimeSets, HalfInversesUndoTwiceTheOddFactor) {
    for (int i = 0; i < set().count; i++) {
        const uint64_t p = set().primes[i], h = set().half_inverses[i];
        ASSERT_LT(h, p) << i;
        EXPECT_EQ(uint64_t((unsigned __int128)h * (2 * set().odd_factor) % p), 1u) << i;
    }
}

TEST_P(C17PrimeSets, ModulusIsTheProduct) {
    Z expected, stored;
    product_of(expected.v, set());
    from_digits(stored.v, set().crt_modulus, set().count);
    EXPECT_EQ(mpz_cmp(expected.v, stored.v), 0);
    EXPECT_LE(mpz_sizeinbase(expected.v, 2), size_t(48 * set().count));
}

// With primes 3 and 5 the rows would be 10 and 6; residues 2 and 3 then give 20 + 18 = 38, which
// is 8 modulo 15. Being below the product makes each row unique.
TEST_P(C17PrimeSets, BasisRowsAreIdempotents) {
    const int n = set().count;
    Z product, e, r;
    product_of(product.v, set());
    for (int i = 0; i < n; i++) {
        from_digits(e.v, set().crt_basis + i * n, n);
        EXPECT_LT(mpz_cmp(e.v, product.v), 0) << "row " << i;
        for (int j = 0; j < n; j++) {
            Z pj(set().primes[j]);
            mpz_mod(r.v, e.v, pj.v);
            EXPECT_EQ(mpz_cmp_ui(r.v, i == j ? 1 : 0), 0) << "row " << i << " modulo prime " << j;
        }
    }
}

TEST_P(C17PrimeSets, BasisReconstructsResidues) {
    const int n = set().count;
    std::mt19937_64 random(uint64_t(GetParam()) * 7919 + 1);
    Z product, sum, e, term, r;
    product_of(product.v, set());
    for (int trial = 0; trial < 8; trial++) {
        std::vector<uint64_t> residues(n);
        for (int i = 0; i < n; i++) {
            const uint64_t p = set().primes[i];
            // Trial 0 takes the largest residues, hence the largest sum before reduction, and
            // trial 1 the all-zero case.
            residues[i] = trial == 0 ? p - 1 : trial == 1 ? 0 : random() % p;
        }
        mpz_set_ui(sum.v, 0);
        for (int i = 0; i < n; i++) {
            from_digits(e.v, set().crt_basis + i * n, n);
            Z x(residues[i]);
            mpz_mul(term.v, e.v, x.v);
            mpz_add(sum.v, sum.v, term.v);
        }
        mpz_mod(sum.v, sum.v, product.v);
        for (int i = 0; i < n; i++) {
            Z p(set().primes[i]);
            mpz_mod(r.v, sum.v, p.v);
            EXPECT_EQ(to_u64(r.v), residues[i]) << "trial " << trial << " prime " << i;
        }
    }
}

// d = M * 2^E is within half a unit of 2^(48n) / P exactly when
// 2 * |M * P - 2^(48n - E)| <= P; equality is a tie, which goes to even M.
TEST_P(C17PrimeSets, ScaleIsTheNearestDouble) {
    const double d = set().crt_scale;
    ASSERT_GT(d, 1.0);
    int exponent = 0;
    const double fraction = std::frexp(d, &exponent);
    // The fraction lies in [0.5, 1), so scaling by 2^53 gives an exact integer and d = mantissa *
    // 2^e.
    const uint64_t mantissa = uint64_t(std::ldexp(fraction, 53));
    const int e = exponent - 53;
    ASSERT_LT(e, 0);
    Z product, target, diff, m(mantissa);
    product_of(product.v, set());
    mpz_mul(diff.v, m.v, product.v);
    mpz_set_ui(target.v, 1);
    // Moving 2^e to this side as a shift by -e keeps the comparison in integers.
    mpz_mul_2exp(target.v, target.v, mp_bitcnt_t(48 * set().count - e));
    mpz_sub(diff.v, diff.v, target.v);
    mpz_abs(diff.v, diff.v);
    mpz_mul_2exp(diff.v, diff.v, 1);
    EXPECT_LE(mpz_cmp(diff.v, product.v), 0) << "off by more than half a unit";
    if (mpz_cmp(diff.v, product.v) == 0) { EXPECT_EQ(mantissa % 2, 0u) << "a tie rounds to even"; }
}

INSTANTIATE_TEST_SUITE_P(All, C17PrimeSets, ::testing::Range(0, 24));

TEST(C17PrimeSetTable, SetsRunInIncreasingOrder) {
    for (int i = 1; i < 24; i++) {
        const C17PrimeSet& a = c17_prime_sets[i - 1];
        const C17PrimeSet& b = c17_prime_sets[i];
        EXPECT_TRUE(a.count < b.count || (a.count == b.count && a.odd_factor < b.odd_factor)) << i;
    }
}

TEST(C17PrimeSetTable, LookupMissesUnknownKeys) {
    struct Key {
        int32_t count, odd;
    };
    // Range checks matter here: plain index arithmetic, (count - 4) * 4 + (odd - 1) / 2, would
    // send {5, -1} to entry 3 and {4, 2} to entry 0.
    for (const Key key : {Key{3, 1}, Key{10, 1}, Key{0, 0}, Key{4, 0}, Key{4, 2}, Key{9, 8}, Key{9, 9}, Key{5, -1},
                          Key{-4, 1}, Key{6, 6}})
        EXPECT_EQ(c17_prime_set(key.count, key.odd), nullptr) << key.count << " " << key.odd;
    EXPECT_EQ(c17_prime_set(4, 1), &c17_prime_sets[0]);
    EXPECT_EQ(c17_prime_set(9, 7), &c17_prime_sets[23]);
}

}  // namespace
}  // namespace kvp
