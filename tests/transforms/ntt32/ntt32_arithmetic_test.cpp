// The 32-bit NTT's prime sets checked with GMP and MPFR, and its residue
// arithmetic (one-prime and eight-lane forms) checked against exact 64-bit
// integers, each lane with a prime of its own.
#include <gmp.h>
#include <gtest/gtest.h>
#include <immintrin.h>
#include <mpfr.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "transforms/ntt32/ntt32_arithmetic.h"
#include "transforms/ntt32/ntt32_oracle.h"
#include "transforms/ntt32/ntt32_primes.h"

namespace kvp {
namespace {

using namespace ntt32_test;

// Owns one GMP integer, starting at 0. Pass `v` to GMP calls and do not copy the struct: a copy
// would share the limbs, and both destructors would clear them.
struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    ~Mpz() { mpz_clear(v); }
};

// The -1 means least significant word first and the first 0 native byte order, so {5, 1} reads as
// 2^32 + 5. `out` must be initialised already; its old value is replaced.
void words_to_mpz(mpz_t out, const u32* words, size_t n) { mpz_import(out, n, -1, sizeof(u32), 0, 0, words); }

std::string spec_name(const Ntt32TableSpec& s) {
    return "(" + std::to_string(s.prime_count) + ", " + std::to_string(s.base) + ")";
}

TEST(Ntt32PrimeSets, OrderedByModeThenBase) {
    auto specs = ntt32_table_specs();
    ASSERT_EQ(specs.size(), 28u);
    for (size_t i = 0; i < specs.size(); i++) {
        // Four bases per prime count: i = 5 is count 9 - 1 = 8 and base 7 - 2 = 5, and the last
        // entry, i = 27, is count 3 and base 1.
        EXPECT_EQ(specs[i].prime_count, 9 - i / 4) << i;
        EXPECT_EQ(specs[i].base, 7 - 2 * int(i % 4)) << i;
        EXPECT_EQ(specs[i].zero, 0u) << i;
        // Compares addresses, so the lookup must return the table's own entry and not an equal
        // copy.
        EXPECT_EQ(ntt32_find_spec(specs[i].prime_count, specs[i].base), &specs[i]);
    }
    // Pairs without a set give null: counts just outside 3 to 9, an even base, a base above 7 and
    // base 0.
    for (auto [n, b] : {std::pair{2, 1}, {10, 1}, {3, 2}, {9, 9}, {5, 0}}) EXPECT_EQ(ntt32_find_spec(n, b), nullptr);
}

// Every fact the transform relies on, from the primes outwards.
TEST(Ntt32PrimeSets, FactsHoldUnderGmp) {
    std::set<u32> distinct;
    mpfr_t ratio;
    // 53 bits is the precision of a double, so mpfr_get_d below adds no second rounding and the
    // figure can be compared exactly.
    mpfr_init2(ratio, 53);
    for (const Ntt32TableSpec& s : ntt32_table_specs()) {
        SCOPED_TRACE(spec_name(s));
        const u32 n = s.prime_count;
        const u64 N = u64(s.base) << s.level_count;
        Mpz m, big_p, others, e, t;
        mpz_set_ui(m.v, 1);
        for (u32 i = 0; i < n; i++) {
            const u32 p = s.primes[i];
            distinct.insert(p);
            mpz_set_ui(big_p.v, p);
            EXPECT_GT(mpz_probab_prime_p(big_p.v, 40), 0) << std::hex << p;
            // Between 2^30 and 2^31, 2p still fits 32 bits, which lazy values below 2p need, while
            // 4p does not. It also keeps the high word of floor(2^64 / p) at 2 or 3.
            EXPECT_GT(p, 1u << 30);
            EXPECT_LT(p, 1u << 31);
            // The nonzero residues modulo p form a cyclic group of order p - 1, so a root of order
            // N exists only if N divides p - 1.
            EXPECT_EQ((p - 1) % N, 0u) << std::hex << p;
            if (i > 0) {
                EXPECT_LT(p, s.primes[i - 1]);  // distinct, descending
            }
            // Exact order N: w^N = 1, w^(N/2) = -1, and for b > 1 w^(N/b) != 1.
            const u32 w = s.roots[i];
            EXPECT_EQ(pow_mod(w, N, p), 1u);
            // 2 and b are the only prime factors of N, so every proper divisor of N divides N/2 or
            // N/b. Ruling out those two exponents proves that the order is N itself.
            EXPECT_EQ(pow_mod(w, N / 2, p), p - 1u);
            if (s.base > 1) {
                EXPECT_NE(pow_mod(w, N / u64(s.base), p), 1u);
            }
            EXPECT_EQ(mul_mod(s.inverse_2b[i], 2 * u64(s.base), p), 1u);
            mpz_mul_ui(m.v, m.v, p);
        }
        // Each prime is below 2^31, so the product of n of them fits n 32-bit words.
        words_to_mpz(t.v, s.crt_product, n);
        EXPECT_EQ(mpz_cmp(t.v, m.v), 0);
        for (u32 i = 0; i < n; i++) {
            // mpz_divexact_ui is right only for exact division, which holds because this prime is
            // a factor of M.
            mpz_divexact_ui(others.v, m.v, s.primes[i]);
            mpz_set_ui(big_p.v, s.primes[i]);
            ASSERT_NE(mpz_invert(e.v, others.v, big_p.v), 0);
            // The inverse is below p_i, so its product with M / p_i is below M and needs no
            // reduction before the comparison with the stored words.
            mpz_mul(e.v, e.v, others.v);
            words_to_mpz(t.v, s.crt_idempotents + i * n, n);
            EXPECT_EQ(mpz_cmp(t.v, e.v), 0) << "idempotent " << i;
            // Being 1 modulo its own prime and 0 modulo the others is what lets a sum of residue
            // times idempotent rebuild a number modulo M.
            for (u32 j = 0; j < n; j++) EXPECT_EQ(mpz_fdiv_ui(t.v, s.primes[j]), i == j ? 1u : 0u) << i << " " << j;
        }
        // The double nearest to 2^(32n) / M.
        mpz_ui_pow_ui(t.v, 2, 32 * n);
        mpfr_set_z(ratio, t.v, MPFR_RNDN);
        mpfr_div_z(ratio, ratio, m.v, MPFR_RNDN);  // one rounding: 2^(32n) is exact
        EXPECT_EQ(s.figure, mpfr_get_d(ratio, MPFR_RNDN));
    }
    mpfr_clear(ratio);
    // The 28 sets hold 4 * (9 + 8 + ... + 3) = 168 entries, so 45 different values means that sets
    // share primes.
    EXPECT_EQ(distinct.size(), 45u);
    EXPECT_EQ(*distinct.begin(), 0x4EC00001u);
    EXPECT_EQ(*distinct.rbegin(), 0x7FF80001u);
    EXPECT_EQ(ntt32_find_spec(9, 7)->figure, 623.8220011458908);
    EXPECT_EQ(ntt32_find_spec(3, 3)->figure, 10.274113251072224);
    EXPECT_EQ(ntt32_find_spec(3, 1)->figure, 10.274113251072224);
}

// Each set's primes are the largest of their form below 2^31.
TEST(Ntt32PrimeSets, LargestPrimesOfTheirForm) {
    Mpz c;
    for (const Ntt32TableSpec& s : ntt32_table_specs()) {
        const u64 N = u64(s.base) << s.level_count;
        std::vector<u32> found;
        // Starts at the largest x = 1 modulo N below 2^31 and steps down by N, so the primes turn
        // up in descending order, the order in which the set stores them. N is even and 2^31 - 1
        // odd, so the start cannot reach 2^31.
        for (u64 x = ((1ull << 31) - 1) / N * N + 1; found.size() < s.prime_count; x -= N) {
            mpz_set_ui(c.v, x);
            if (mpz_probab_prime_p(c.v, 40) > 0) found.push_back(u32(x));
        }
        EXPECT_EQ(found, std::vector<u32>(s.primes, s.primes + s.prime_count)) << spec_name(s);
    }
}

const u32 low_prime = 0x4EC00001, high_prime = 0x7FF80001;

// Eight different primes, one per lane, as a group record holds them.
const u32 lane_primes[8] = {0x7FF80001, 0x4EC00001, 0x7E000001, 0x5DC00001,
                            0x78000001, 0x6C000001, 0x7F180001, 0x55C00001};

// A record with p in all eight lanes, the form in which the one-prime functions are called here.
Ntt32PrimeVector vector_of(u32 p) {
    u32 lanes[8];
    for (u32& l : lanes) l = p;
    Ntt32PrimeVector v;
    ntt32_prime_vector_init(v, lanes);
    return v;
}

TEST(Ntt32PrimeVectorInit, ReciprocalAndSwappedLanes) {
    Ntt32PrimeVector v = vector_of(high_prime);
    EXPECT_EQ(v.m_lo[0], 0x002001FCu);
    EXPECT_EQ(v.m_hi[0], 2u);
    v = vector_of(low_prime);
    EXPECT_EQ((u64(v.m_hi[0]) << 32) | v.m_lo[0], 0x340340335ull);
    Ntt32PrimeVector g;
    ntt32_prime_vector_init(g, lane_primes);
    for (u32 i = 0; i < 8; i++) {
        // This is also floor(2^64 / p): p is odd and above 1, so it does not divide 2^64 and the
        // two floors agree.
        const u64 m = ~u64(0) / lane_primes[i];
        EXPECT_EQ(g.p[i], lane_primes[i]);
        EXPECT_EQ(g.two_p[i], 2 * lane_primes[i]);
        EXPECT_EQ(g.m_lo[i], u32(m));
        EXPECT_EQ(g.m_hi[i], u32(m >> 32));
        // i ^ 1 exchanges neighbours (0 with 1, 2 with 3), so the swapped copies hold each odd
        // lane's word in an even position, where a widening multiply such as _mm256_mul_epu32
        // reads.
        EXPECT_EQ(g.m_lo_sw[i ^ 1], u32(m));
        EXPECT_EQ(g.m_hi_sw[i ^ 1], u32(m >> 32));
    }
}

TEST(Ntt32Quotient, EdgesAndRandomValues) {
    struct Case {
        u32 p, x, quotient;
    };
    // The quotient is floor(x * 2^32 / p). For the low prime 2^32 / p is about 3.25, so x = 1
    // gives 3 and x = p - 1 gives floor(2^32 - 3.25) = 0xFFFFFFFC.
    for (Case c : {Case{high_prime, 0, 0},
                   {high_prime, 1, 2},
                   {high_prime, high_prime - 1, 0xFFFFFFFD},
                   {low_prime, 0, 0},
                   {low_prime, 1, 3},
                   {low_prime, low_prime - 1, 0xFFFFFFFC}})
        EXPECT_EQ(ntt32_quotient(vector_of(c.p), c.x), c.quotient) << std::hex << c.p << " " << c.x;
    std::mt19937 rng(7);
    for (u32 p : lane_primes) {
        Ntt32PrimeVector v = vector_of(p);
        for (int k = 0; k < 20000; k++) {
            // x stays below p, as otherwise the quotient would not fit 32 bits.
            u32 x = rng() % p;
            ASSERT_EQ(ntt32_quotient(v, x), exact_quotient(x, p)) << std::hex << p << " " << x;
        }
    }
}

using namespace ntt32_lanes;

// Unaligned load, because a plain u32[8] need not lie on a 32-byte boundary.
__m256i set_lanes(const u32 (&x)[8]) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x)); }
void get_lanes(u32 (&x)[8], __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(x), v); }

// Random lane values below `bound(p)`, with the extremes planted in the first rounds.
template <class Bound>
void fill_lanes(std::mt19937& rng, int round, u32 (&x)[8], Bound bound) {
    for (u32 i = 0; i < 8; i++) {
        // 64 bits wide because a bound may be 2^32 itself; round 0 then plants 0xFFFFFFFF, and
        // later rounds keep the generator's whole 32-bit value.
        const u64 b = bound(lane_primes[i]);
        x[i] = round == 0 ? u32(b - 1) : round == 1 ? 0 : u32(rng() % b);
    }
}

TEST(Ntt32Lanes, QuotientOfEveryLane) {
    Ntt32PrimeVector g;
    ntt32_prime_vector_init(g, lane_primes);
    std::mt19937 rng(11);
    for (int round = 0; round < 5000; round++) {
        u32 x[8], q[8];
        fill_lanes(rng, round, x, [](u32 p) { return p; });
        get_lanes(q, quotient_rt(set_lanes(x), g));
        for (u32 i = 0; i < 8; i++) ASSERT_EQ(q[i], exact_quotient(x[i], lane_primes[i])) << i << " " << x[i];
    }
}

TEST(Ntt32Lanes, ReduceAddSubMultiply) {
    const __m256i p = set_lanes(lane_primes);
    std::mt19937 rng(13);
    for (int round = 0; round < 5000; round++) {
        u32 lazy[8], a[8], b[8], w[8], wq[8], any[8];
        fill_lanes(rng, round, lazy, [](u32 q) { return 2 * u64(q); });
        fill_lanes(rng, round, a, [](u32 q) { return q; });
        // An offset of 2 or more skips the planted rounds, so b and w are random from the start
        // and meet the extremes of a, `lazy` and `any`.
        fill_lanes(rng, round + 3, b, [](u32 q) { return q; });
        fill_lanes(rng, round + 2, w, [](u32 q) { return q; });
        // The first factor of a Shoup product may be any 32-bit value; only w has to be below p.
        fill_lanes(rng, round, any, [](u32) { return u64(1) << 32; });
        // The quotients come from exact integers, so an error in the library's own quotient code
        // cannot hide one in the multiplication.
        for (u32 i = 0; i < 8; i++) wq[i] = exact_quotient(w[i], lane_primes[i]);
        u32 r[8], s[8], d[8], m[8], ml[8];
        get_lanes(r, reduce(set_lanes(lazy), p));
        get_lanes(s, add(set_lanes(a), set_lanes(b), p));
        get_lanes(d, sub(set_lanes(a), set_lanes(b), p));
        get_lanes(m, mul_shoup(set_lanes(any), set_lanes(w), set_lanes(wq), p));
        get_lanes(ml, mul_shoup(set_lanes(lazy), set_lanes(w), set_lanes(wq), p));
        for (u32 i = 0; i < 8; i++) {
            const u64 q = lane_primes[i];
            ASSERT_EQ(r[i], lazy[i] % q);
            ASSERT_EQ(s[i], (u64(a[i]) + b[i]) % q);
            // q is added before b is taken away to keep the unsigned value from wrapping: a = 0, b
            // = q - 1 gives 1.
            ASSERT_EQ(d[i], (u64(a[i]) + q - b[i]) % q);
            ASSERT_EQ(m[i], mul_mod(any[i], w[i], q)) << any[i] << " " << w[i];
            ASSERT_EQ(ml[i], mul_mod(lazy[i], w[i], q));
            ASSERT_EQ(ntt32_reduce(lazy[i], u32(q)), lazy[i] % q);
            ASSERT_EQ(ntt32_mul_mod(vector_of(u32(q)), any[i], {w[i], wq[i]}), mul_mod(any[i], w[i], q));
        }
    }
}

// The forward butterfly takes values below p and must return a + b and (a - b)w fully reduced. The
// inverse takes values below 2p and returns a + bw and a - bw lazily, so its results are checked
// by range and by residue.
TEST(Ntt32Lanes, Butterflies) {
    const __m256i p = set_lanes(lane_primes);
    std::mt19937 rng(17);
    for (int round = 0; round < 3000; round++) {
        u32 a[8], b[8], la[8], lb[8], w[8], wq[8];
        fill_lanes(rng, round, a, [](u32 q) { return q; });
        fill_lanes(rng, round + 1, b, [](u32 q) { return q; });
        fill_lanes(rng, round, la, [](u32 q) { return 2 * u64(q); });
        fill_lanes(rng, round + 1, lb, [](u32 q) { return 2 * u64(q); });
        fill_lanes(rng, round + 2, w, [](u32 q) { return q; });
        for (u32 i = 0; i < 8; i++) wq[i] = exact_quotient(w[i], lane_primes[i]);
        const __m256i vw = set_lanes(w), vq = set_lanes(wq), vq_sw = lanes_swap_halves(vq);
        __m256i x = set_lanes(a), y = set_lanes(b);
        butterfly_dif(x, y, vw, vq, vq_sw, p);
        u32 fa[8], fb[8];
        get_lanes(fa, x);
        get_lanes(fb, y);
        x = set_lanes(la), y = set_lanes(lb);
        butterfly_dit(x, y, vw, vq, vq_sw, p);
        u32 ia[8], ib[8];
        get_lanes(ia, x);
        get_lanes(ib, y);
        for (u32 i = 0; i < 8; i++) {
            const u64 q = lane_primes[i];
            ASSERT_EQ(fa[i], (u64(a[i]) + b[i]) % q);
            ASSERT_EQ(fb[i], mul_mod(a[i] + q - b[i], w[i], q));
            const u64 t = mul_mod(lb[i], w[i], q);
            // With a reduced to a' below p and t = bw mod p, a' + t is at most 2p - 2, while a' +
            // p - t runs from 1 (a' = 0, t = p - 1) to 2p - 1 (a' = p - 1, t = 0).
            ASSERT_LT(ia[i], 2 * q - 1);
            ASSERT_LT(ib[i], 2 * q);
            ASSERT_GE(ib[i], 1u);
            ASSERT_EQ(ia[i] % q, (la[i] + t) % q);
            ASSERT_EQ(ib[i] % q, (la[i] % q + q - t) % q);
        }
    }
    // a = b forward gives (2a, 0); lazy a = p + u and b = 0 inverse gives (u, u + p).
    u32 u[8], one[8], one_q[8];
    // With u = p / 3 rounded down, 2u stays below p, so the forward sum comes out as 2u itself.
    // The twiddle 1 leaves the other input unchanged.
    for (u32 i = 0; i < 8; i++) u[i] = lane_primes[i] / 3, one[i] = 1, one_q[i] = exact_quotient(1, lane_primes[i]);
    const __m256i vo = set_lanes(one), vq = set_lanes(one_q);
    __m256i x = set_lanes(u), y = set_lanes(u);
    butterfly_dif(x, y, vo, vq, lanes_swap_halves(vq), p);
    u32 ra[8], rb[8];
    get_lanes(ra, x);
    get_lanes(rb, y);
    for (u32 i = 0; i < 8; i++) {
        EXPECT_EQ(ra[i], 2 * u[i] % lane_primes[i]);
        EXPECT_EQ(rb[i], 0u);
    }
    x = _mm256_add_epi32(set_lanes(u), p), y = _mm256_setzero_si256();
    butterfly_dit(x, y, vo, vq, lanes_swap_halves(vq), p);
    get_lanes(ra, x);
    get_lanes(rb, y);
    for (u32 i = 0; i < 8; i++) {
        EXPECT_EQ(ra[i], u[i]);
        // Exact equality, not equality modulo p: it pins down that the inverse butterfly leaves
        // its second output unreduced.
        EXPECT_EQ(rb[i], u[i] + lane_primes[i]);
    }
}

TEST(Ntt32Power, EdgesRootsAndEveryLane) {
    const Ntt32TableSpec& s = *ntt32_find_spec(9, 7);
    const u64 N = u64(s.base) << s.level_count;
    for (u32 i = 0; i < s.prime_count; i++) {
        const u32 p = s.primes[i];
        Ntt32PrimeVector v = vector_of(p);
        Ntt32ShoupPair w = ntt32_pair(v, s.roots[i]);
        EXPECT_EQ(ntt32_pow_mod(v, w, 0), 1u);
        EXPECT_EQ(ntt32_pow_mod(v, w, 1), w.value);
        // The root has exact order N, so its power N / 2 is -1, that is p - 1, and its power N is
        // 1.
        EXPECT_EQ(ntt32_pow_mod(v, w, N / 2), p - 1);
        EXPECT_EQ(ntt32_pow_mod(v, w, N), 1u);
        EXPECT_EQ(ntt32_sqr_mod(v, w), mul_mod(w.value, w.value, p));
    }
    Ntt32PrimeVector g;
    ntt32_prime_vector_init(g, lane_primes);
    std::mt19937_64 rng(19);
    for (int round = 0; round < 300; round++) {
        Ntt32ShoupVector base;
        for (u32 i = 0; i < 8; i++) {
            base.value[i] = u32(rng() % lane_primes[i]);
            base.quotient[i] = exact_quotient(base.value[i], lane_primes[i]);
        }
        for (u32 i = 0; i < 8; i++) base.value_sw[i ^ 1] = base.value[i], base.quotient_sw[i ^ 1] = base.quotient[i];
        // The random shift varies the exponent's length from 64 bits down to a few: a shift by 60
        // leaves 0 to 15. All eight lanes share this exponent, each with its own base and prime.
        const u64 e = rng() >> (rng() % 64);
        u32 out[8];
        ntt32_pow_mod_vec(g, base, e, out);
        for (u32 i = 0; i < 8; i++) ASSERT_EQ(out[i], pow_mod(base.value[i], e, lane_primes[i])) << i << " " << e;
    }
}

}  // namespace
}  // namespace kvp
