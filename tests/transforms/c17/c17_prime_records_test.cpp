/*
 * Checks the precomputed per-prime records, the four-prime blocks and the twiddle tables of code
 * 17 against independent arithmetic. GMP supplies powers and inverses, and 128-bit integers supply
 * products and quotients; the expect helpers then compare whole fields lane by lane. Most tests
 * build a record from a prime set first and look at tables afterwards, because the twiddle builder
 * takes its roots from a finished record. The later tests cover the buffer that holds records,
 * blocks and twiddle areas together, the stops on bad input, the modular primitives, and what
 * happens when an allocation is refused.
 */
#include <gmp.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/console.h"
#include "platform/aligned_malloc.h"
#include "support/child_process.h"
#include "support/console_capture.h"
#include "support/guarded_block.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_tables.h"

namespace kvp {
namespace {

using u128 = unsigned __int128;

// The oracle's modular powers and inverses.
uint64_t powm(uint64_t base, uint64_t e, uint64_t p) {
    mpz_t b, x, m;
    mpz_init_set_ui(b, base);
    mpz_init_set_ui(m, p);
    mpz_init(x);
    mpz_t ex;
    mpz_init_set_ui(ex, e);
    // An exponent of 0 gives 1. The expected first entry of a twiddle level and round 0 of the
    // four-lane power test depend on that.
    mpz_powm(x, b, ex, m);
    const uint64_t r = mpz_get_ui(x);
    // mpz_clears reads its arguments until it meets a null pointer, so the nullptr has to stay
    // last.
    mpz_clears(b, x, m, ex, nullptr);
    return r;
}

uint64_t invert(uint64_t v, uint64_t p) {
    mpz_t a, m, r;
    mpz_init_set_ui(a, v);
    mpz_init_set_ui(m, p);
    mpz_init(r);
    // mpz_invert returns 0 when no inverse exists, which for a prime p means v is a multiple of p.
    // The failure is recorded but the function still returns, and r then holds nothing meaningful.
    EXPECT_NE(mpz_invert(r, a, m), 0);
    const uint64_t out = mpz_get_ui(r);
    mpz_clears(a, m, r, nullptr);
    return out;
}

// The product is formed in 128 bits before the reduction: two 48-bit residues already give up to
// 96 bits, which would not fit in 64.
uint64_t mulm(uint64_t a, uint64_t b, uint64_t p) { return uint64_t(u128(a) * b % p); }

constexpr uint64_t mask52 = (uint64_t(1) << 52) - 1;

// The companion of a residue v is floor(v * 2^52 / p). For v below p it fits in 52 bits, which is
// why the comparisons mask to 52. With v = 1 and p = 0xF00000000001 it is floor(256 / 15) = 17.
uint64_t quotient_of(uint64_t v, uint64_t p) { return uint64_t((u128(v) << 52) / p); }

// The pair of count and odd factor must name an existing set, since the lookup's result is
// dereferenced at once.
const C17PrimeSet& set_of(int count, int odd) { return *c17_prime_set(count, odd); }

// A record on the 32-byte grid.
struct RecordBox {
    // The record lives on the heap so that its address survives a move of the box. Vectors of
    // boxes may grow, and the prime groups keep raw pointers to the records; a record with built
    // vector tables also points into itself.
    std::unique_ptr<C17Prime> record = std::make_unique<C17Prime>();
    RecordBox(const C17PrimeSet& set, int i) { C17Prime::build(record.get(), set, i); }
    C17Prime& operator*() const { return *record; }
    C17Prime* operator->() const { return record.get(); }
};

// Value below p, quotient exact (bits above 51 are not significant).
void expect_pair(const C17Pair& pair, uint64_t value, uint64_t p, const std::string& what) {
    EXPECT_EQ(pair.value & mask52, value) << what;
    EXPECT_EQ(pair.quotient & mask52, quotient_of(value, p)) << what;
}

// Each lane has its own prime here, as in a block; the overload below repeats one prime for the
// units of a single record.
void expect_unit(const C17Unit& unit, const uint64_t (&values)[4], const uint64_t (&primes)[4],
                 const std::string& what) {
    for (int l = 0; l < 4; l++) {
        EXPECT_EQ(unit.value[l] & mask52, values[l]) << what << " lane " << l;
        EXPECT_EQ(unit.quotient[l] & mask52, quotient_of(values[l], primes[l])) << what << " lane " << l;
    }
}

void expect_unit(const C17Unit& unit, const uint64_t (&values)[4], uint64_t p, const std::string& what) {
    expect_unit(unit, values, {p, p, p, p}, what);
}

// The seven lane fields of prime p in lane l of a head.
void expect_head_lane(const void* head, int l, uint64_t p) {
    // Reads the first 28 words as seven fields of four lanes each, so field f of lane l is word 4f
    // + l. Records and blocks are both checked this way, which ties the two types to the same
    // leading layout.
    const uint64_t* w = static_cast<const uint64_t*>(head);
    const u128 recip = (u128(1) << 104) / p;
    EXPECT_EQ(w[0 + l], p);
    // The negated upper half of the prime, modulo 2^64. For 0xF00000000001 that is 2^64 - 0xF000.
    EXPECT_EQ(w[4 + l], uint64_t(0) - (p >> 32));
    EXPECT_EQ(w[8 + l], 8 * p);
    EXPECT_EQ(std::bit_cast<double>(w[12 + l]), double(p));
    EXPECT_EQ(std::bit_cast<double>(w[16 + l]), 1.0 / double(p));
    // The reciprocal floor(2^104 / p) is split into a low part of 52 bits and the remaining high
    // part, so that it equals high * 2^52 + low.
    EXPECT_EQ(w[20 + l], uint64_t(recip) & mask52);
    EXPECT_EQ(w[24 + l], uint64_t(recip >> 52));
}

TEST(C17PrimeRecord, TheTwoNamedPrimes) {
    {
        const RecordBox r(set_of(4, 1), 0);
        const uint64_t p = 0xF00000000001;
        // Here 2^52 / p is a little over 17, so the high part of the reciprocal is 17, and taking
        // 17 * 2^52 away leaves the low part.
        const uint64_t recip_lo = uint64_t((u128(1) << 104) / p - (u128(17) << 52));
        for (int l = 0; l < 4; l++) {
            EXPECT_EQ(r->recip_hi_x4[l], 17u);
            EXPECT_EQ(r->recip_lo_x4[l], recip_lo);
            EXPECT_EQ(r->neg_prime_hi_x4[l], uint64_t(0) - 0xF000);
            EXPECT_EQ(r->prime8_x4[l], 8 * p);
            // 2^48 mod p: 0x1000000000000 - 0xF00000000001 = 0xFFFFFFFFFFF, which is 2^44 - 1.
            EXPECT_EQ(r->pow48.value[l] & mask52, 0xFFFFFFFFFFFu);
        }
        EXPECT_EQ(r->prime, p);
        EXPECT_EQ(r->prime_mask, 0xFFFFFFFFFFFFu);
        EXPECT_EQ(r->max_length, uint64_t(1) << 43);
        // roots_fwd[43] has order 2^43, so raising it to half that order must give -1, that is p -
        // 1.
        EXPECT_EQ(c17_pow(*r, r->roots_fwd[43], uint64_t(1) << 42), 0xF00000000000u);
    }
    {
        const C17PrimeSet& set = set_of(4, 7);
        ASSERT_EQ(set.primes[3], 0x2A0000000001u);
        const RecordBox r(set, 3);
        // This prime has 46 bits, so its mask is 2^46 - 1 and not the 48-bit mask of the first
        // prime. Its reciprocal's high part is floor(4096 / 42) = 97.
        EXPECT_EQ(r->prime_mask, 0x3FFFFFFFFFFFu);
        for (int l = 0; l < 4; l++) EXPECT_EQ(r->recip_hi_x4[l], 97u);
    }
}

// Every value and quotient of every record of the 24 sets, against the oracle
// (w the set's root: roots_fwd[i] = w^(2^(s - i)), roots2 the c-th powers).
TEST(C17PrimeRecord, EveryRecordOfEverySetMatchesTheOracle) {
    for (const C17PrimeSet& set : c17_prime_sets) {
        const uint32_t c = set.odd_factor, s = set.max_log;
        for (int i = 0; i < set.count; i++) {
            const uint64_t p = set.primes[i], w = set.roots[i];
            const std::string where = std::to_string(set.count) + "," + std::to_string(c) + " prime " +
                                      std::to_string(i);
            SCOPED_TRACE(where);
            const RecordBox r(set, i);
            expect_head_lane(&*r, 0, p);
            expect_head_lane(&*r, 3, p);
            EXPECT_EQ(r->odd_factor, int32_t(c));
            EXPECT_EQ(r->max_log, int32_t(s));
            EXPECT_EQ(r->max_length, uint64_t(c) << s);
            // Building a record leaves both depths at 0 and, as checked at the end of the loop,
            // the twiddle pointers null. They are filled only when c17_build_twiddle_tables is
            // given an area.
            EXPECT_EQ(r->twiddle_levels.max_depth, 0u);
            EXPECT_EQ(r->twiddle_levels.max_outer, 0u);
            EXPECT_EQ(r->prime_mask, (uint64_t(1) << std::bit_width(p)) - 1);
            const uint64_t w48 = uint64_t((u128(1) << 48) % p);
            expect_unit(r->pow48, {w48, w48, w48, w48}, p, "pow48");
            for (uint32_t j = 0; j <= s; j++) {
                // The set's root w has order c * 2^s, so entry j has order c * 2^j: entry s is w
                // itself and entry 0 has order c. Raising it to the c-th power removes the odd
                // factor and leaves order 2^j.
                const uint64_t root = powm(w, uint64_t(1) << (s - j), p);
                const uint64_t root2 = powm(root, c, p);
                expect_pair(r->roots_fwd[j], root, p, "roots_fwd " + std::to_string(j));
                expect_pair(r->roots_inv[j], invert(root, p), p, "roots_inv " + std::to_string(j));
                expect_pair(r->roots2_fwd[j], root2, p, "roots2_fwd " + std::to_string(j));
                expect_pair(r->roots2_inv[j], invert(root2, p), p, "roots2_inv " + std::to_string(j));
                // scale[j] is the inverse of the transform length c * 2^j. With c = 3 and j = 2 it
                // is the inverse of 12 modulo p.
                const uint64_t length = uint64_t(c) << j;
                expect_pair(r->scale[j], invert(uint64_t(length % p), p), p, "scale " + std::to_string(j));
                for (int dir = 0; dir < 2; dir++) {
                    const uint64_t x = dir == 0 ? root : invert(root, p);
                    // The lanes are x^4, x, x^2, x^3. Lane 0 holds the fourth power, the step from
                    // one group of four to the next, where a plain row of powers would hold 1.
                    expect_unit(dir == 0 ? r->level_rows_fwd[j] : r->level_rows_inv[j],
                                {powm(x, 4, p), x, powm(x, 2, p), powm(x, 3, p)}, p,
                                "level row " + std::to_string(j));
                }
            }
            EXPECT_EQ(r->roots2_fwd[1].value, p - 1);
            EXPECT_EQ(r->roots2_fwd[0].value, 1u);
            // zeta has order c and w4c has order 4c, so they are the same elements as roots_fwd[0]
            // and roots_fwd[2].
            const uint64_t zeta = powm(w, uint64_t(1) << s, p);
            const uint64_t w4c = powm(w, uint64_t(1) << (s - 2), p);
            // There are c - 1 rows, stored from index 0 for k = 1. With c = 1 a single row is
            // still expected, and its zeta is 1; with c = 7 there are six.
            for (uint32_t k = 1; k <= (c > 1 ? c - 1 : 1); k++) {
                const uint64_t z = powm(zeta, k, p);
                expect_unit(r->zeta_powers[k - 1], {z, z, z, z}, p, "zeta " + std::to_string(k));
                const uint64_t f = powm(w4c, k, p), g = invert(f, p);
                expect_unit(r->w4c_rows[k - 1], {1, f, mulm(f, f, p), powm(f, 3, p)}, p, "w4c " + std::to_string(k));
                expect_unit(r->w4c_rows_inv[k - 1], {1, g, mulm(g, g, p), powm(g, 3, p)}, p,
                            "w4c inv " + std::to_string(k));
            }
            // w has order c * 2^s, so this exponent gives an element of order 8, free of the odd
            // factor. Its square has order 4.
            const uint64_t w8 = powm(w, (uint64_t(c) << s) / 8, p), w8i = invert(w8, p);
            const uint64_t w4 = mulm(w8, w8, p), w4i = invert(w4, p);
            expect_unit(r->w4_lanes, {1, w4, 1, w4}, p, "w4 lanes");
            expect_unit(r->w4_lanes_inv, {1, w4i, 1, w4i}, p, "w4 lanes inv");
            expect_unit(r->w8_lanes, {1, w8, mulm(w8, w8, p), powm(w8, 3, p)}, p, "w8 lanes");
            expect_unit(r->w8_lanes_inv, {1, w8i, mulm(w8i, w8i, p), powm(w8i, 3, p)}, p, "w8 lanes inv");
            for (uint32_t j = 0; j < c17_ladder_slots; j++) {
                EXPECT_EQ(r->vec_twiddles_fwd[j], nullptr);
                EXPECT_EQ(r->vec_twiddles_inv[j], nullptr);
                EXPECT_EQ(r->pair_twiddles_fwd[j], nullptr);
                EXPECT_EQ(r->pair_twiddles_inv[j], nullptr);
            }
        }
    }
}

TEST(C17PrimeRecord, UnitCasesOfOddFactorsOneAndThree) {
    {
        const RecordBox r(set_of(6, 1), 2);
        const uint64_t p = r->prime;
        const uint64_t w4 = r->roots_fwd[2].value;
        expect_unit(r->zeta_powers[0], {1, 1, 1, 1}, p, "zeta");
        // With c = 1 the row is the plain powers of an element of order 4: 1, w4, -1, -w4.
        expect_unit(r->w4c_rows[0], {1, w4, p - 1, mulm(w4, p - 1, p)}, p, "w4c");
        expect_unit(r->level_rows_fwd[0], {1, 1, 1, 1}, p, "row 0");
        expect_unit(r->level_rows_fwd[1], {1, p - 1, 1, p - 1}, p, "row 1");
        for (int j = 0; j <= r->max_log; j++) {
            EXPECT_EQ(r->roots2_fwd[j].value, r->roots_fwd[j].value);
            EXPECT_EQ(r->roots2_inv[j].value, r->roots_inv[j].value);
        }
    }
    {
        const RecordBox r(set_of(5, 3), 1);
        const uint64_t p = r->prime;
        const uint64_t zeta = r->roots_fwd[0].value;
        // Order exactly 3: the cube is 1 and the element is not, and 3 has no other divisor.
        EXPECT_EQ(powm(zeta, 3, p), 1u);
        EXPECT_NE(zeta, 1u);
        // Since zeta^3 = 1, the fourth power in lane 0 falls back to zeta and lane 3 becomes 1.
        expect_unit(r->level_rows_fwd[0], {zeta, zeta, mulm(zeta, zeta, p), 1}, p, "row 0");
    }
}

// Pair levels 0..K, vector levels 3..B, the pointers into them, and nothing
// past the area's c17_twiddle_bytes.
TEST(C17PrimeRecord, TwiddleAreaHoldsEveryLevel) {
    struct Case {
        int count, odd, prime;
        C17TableLevels levels;
    };
    // Levels are given as {max_depth, max_outer}. The last two cases have a depth below 3, where
    // no vector tables exist.
    for (const Case& t : {Case{4, 1, 0, {6, 5}}, Case{7, 3, 6, {5, 4}}, Case{5, 5, 2, {3, 1}}, Case{9, 7, 8, {7, 9}},
                          Case{4, 5, 1, {2, 3}}, Case{8, 7, 0, {0, 2}}}) {
        SCOPED_TRACE(std::to_string(t.count) + "," + std::to_string(t.odd));
        const C17PrimeSet& set = set_of(t.count, t.odd);
        const uint32_t K = t.levels.max_outer, B = t.levels.max_depth, c = set.odd_factor;
        const uint64_t bytes = c17_twiddle_bytes(c, t.levels);
        test::GuardedBlock area(bytes);
        RecordBox r(set, t.prime);
        c17_build_twiddle_tables(&*r, area.data(), t.levels);
        EXPECT_TRUE(area.guards_intact());
        EXPECT_EQ(r->twiddle_levels.max_depth, B);
        EXPECT_EQ(r->twiddle_levels.max_outer, K);
        const uint64_t p = r->prime;
        const C17Pair* fwd = reinterpret_cast<const C17Pair*>(area.data());
        // Each direction takes 2^K pairs, level 0 included, and the inverse pairs follow the
        // forward ones directly. At 16 bytes a pair, both together fill 32 << K bytes.
        const C17Pair* inv = fwd + (uint64_t(1) << K);
        EXPECT_EQ(r->pair_twiddles_fwd[0], fwd);
        EXPECT_EQ(r->pair_twiddles_inv[0], inv);
        expect_pair(fwd[0], 1, p, "level 0");
        expect_pair(inv[0], 1, p, "level 0 inv");
        for (uint32_t i = 1; i <= K; i++) {
            // Level i starts at offset 2^(i-1) and holds as many pairs, so the levels follow one
            // another without gaps. With K = 5, level 3 is pairs 4 to 7 and the top level ends at
            // pair 31.
            const uint64_t half = uint64_t(1) << (i - 1);
            ASSERT_EQ(r->pair_twiddles_fwd[i], fwd + half);
            ASSERT_EQ(r->pair_twiddles_inv[i], inv + half);
            const uint64_t root = r->roots2_fwd[i].value, root_inv = invert(root, p);
            // The level covers exponents 0 to half - 1, half of the root's order. The next power
            // would be -1, which shows that the order is 2^i and not a divisor of it.
            EXPECT_EQ(powm(root, half, p), p - 1) << "level " << i;
            for (uint64_t j = 0; j < half; j++) {
                expect_pair(r->pair_twiddles_fwd[i][j], powm(root, j, p), p, "pair level " + std::to_string(i));
                expect_pair(r->pair_twiddles_inv[i][j], powm(root_inv, j, p), p, "inv level " + std::to_string(i));
            }
        }
        // The last pair of the top level.
        if (K > 0) {
            EXPECT_EQ(fwd[(uint64_t(1) << K) - 1].value,
                      powm(r->roots2_fwd[K].value, (uint64_t(1) << (K - 1)) - 1, p));
        }
        for (uint32_t i = K + 1; i < c17_ladder_slots; i++) {
            EXPECT_EQ(r->pair_twiddles_fwd[i], nullptr) << i;
            EXPECT_EQ(r->pair_twiddles_inv[i], nullptr) << i;
        }
        // Below depth 3 the area is only the pair tables, and even slot 2, which otherwise points
        // to lanes inside the record, stays null.
        if (B < 3) {
            for (uint32_t i = 0; i < c17_ladder_slots; i++) {
                EXPECT_EQ(r->vec_twiddles_fwd[i], nullptr) << i;
                EXPECT_EQ(r->vec_twiddles_inv[i], nullptr) << i;
            }
            EXPECT_EQ(bytes, uint64_t(32) << K);
            continue;
        }
        // The vector units begin right after the pair tables, with c << (B - 2) units of 64 bytes
        // in each direction.
        const C17Unit* units_fwd = reinterpret_cast<const C17Unit*>(area.data() + (uint64_t(32) << K));
        const C17Unit* units_inv = units_fwd + (uint64_t(c) << (B - 2));
        // Level 2 needs no space in the area; its pointer leads to the record's own lanes. A byte
        // copy of such a record would still point into the old one, so it must stay where it was
        // built.
        EXPECT_EQ(r->vec_twiddles_fwd[2], &r->w4_lanes);
        EXPECT_EQ(r->vec_twiddles_inv[2], &r->w4_lanes_inv);
        for (uint32_t i = 3; i <= B; i++) {
            // Level i has c << (i-3) units, starting at the same offset. Four lanes a unit cover
            // exponents 0 up to half the root's order: with c = 3 and i = 5, 12 units hold 48
            // powers of a root of order 96.
            const uint64_t count = uint64_t(c) << (i - 3);
            ASSERT_EQ(r->vec_twiddles_fwd[i], units_fwd + count);
            ASSERT_EQ(r->vec_twiddles_inv[i], units_inv + count);
            const uint64_t root = r->roots_fwd[i].value, root_inv = invert(root, p);
            for (uint64_t m = 0; m < count; m++) {
                const uint64_t e = 4 * m;
                expect_unit(r->vec_twiddles_fwd[i][m],
                            {powm(root, e, p), powm(root, e + 1, p), powm(root, e + 2, p), powm(root, e + 3, p)}, p,
                            "vector level " + std::to_string(i));
                expect_unit(r->vec_twiddles_inv[i][m],
                            {powm(root_inv, e, p), powm(root_inv, e + 1, p), powm(root_inv, e + 2, p),
                             powm(root_inv, e + 3, p)},
                            p, "inverse vector level " + std::to_string(i));
            }
        }
        for (uint32_t i : {0u, 1u}) EXPECT_EQ(r->vec_twiddles_fwd[i], nullptr);
        for (uint32_t i = B + 1; i < c17_ladder_slots; i++) EXPECT_EQ(r->vec_twiddles_inv[i], nullptr) << i;
    }
}

TEST(C17PrimeRecord, TwiddleBytes) {
    struct Case {
        uint32_t odd;
        C17TableLevels levels;
        uint64_t bytes;
    };
    // The size is 32 << outer, plus (128 * c) << (depth - 2) from depth 3 on. Depth 2 with outer 4
    // gives 512; depth 3 adds 128 << 1 = 256.
    for (const Case& t : {Case{1, {0, 0}, 32}, Case{1, {2, 4}, 512}, Case{1, {3, 4}, 512 + 256},
                          Case{7, {10, 9}, (uint64_t(32) << 9) + ((128 * 7) << 8)}, Case{5, {20, 13},
                          (uint64_t(32) << 13) + (uint64_t(128 * 5) << 18)}})
        EXPECT_EQ(c17_twiddle_bytes(t.odd, t.levels), t.bytes) << t.odd << " " << t.levels.max_depth;
}

// Block g holds primes 4g .. 4g + 3 in its lanes; a short last group repeats
// its first prime.
TEST(C17PrimeBlock, LanesHoldTheirGroupsPrimes) {
    for (const auto& [count, odd] : {std::pair{5, 1}, std::pair{9, 7}, std::pair{4, 3}, std::pair{7, 5}}) {
        SCOPED_TRACE(std::to_string(count) + "," + std::to_string(odd));
        const C17PrimeSet& set = set_of(count, odd);
        std::vector<RecordBox> records;
        for (int i = 0; i < count; i++) records.emplace_back(set, i);
        for (int g = 0; g * 4 < count; g++) {
            const C17Prime* group[4] = {};
            int lane_prime[4];
            for (int l = 0; l < 4; l++) {
                // With 5 primes, group 1 has only prime 4, so lanes 1 to 3 are expected to repeat
                // it. With 7 primes, only lane 3 of group 1 repeats prime 4.
                const int i = 4 * g + l < count ? 4 * g + l : 4 * g;
                // Lanes without a prime stay null in the group, which is how the packing learns
                // that the group is short.
                if (4 * g + l < count) group[l] = records[size_t(i)].record.get();
                lane_prime[l] = i;
            }
            auto block = std::make_unique<C17PrimeBlock>();
            // The filler makes a compared field that the packing leaves unwritten show up as a
            // mismatch instead of a chance zero.
            std::memset(static_cast<void*>(block.get()), 0xEE, sizeof(C17PrimeBlock));
            c17_pack_twiddle_block(block.get(), group);
            uint64_t primes[4];
            for (int l = 0; l < 4; l++) {
                primes[l] = set.primes[lane_prime[l]];
                expect_head_lane(block.get(), l, primes[l]);
            }
            for (int j = 0; j <= set.max_log; j++) {
                uint64_t v[4][4];
                for (int l = 0; l < 4; l++) {
                    const C17Prime& r = *records[size_t(lane_prime[l])];
                    v[0][l] = r.roots_fwd[j].value;
                    v[1][l] = r.roots_inv[j].value;
                    v[2][l] = r.roots2_fwd[j].value;
                    v[3][l] = r.roots2_inv[j].value;
                }
                expect_unit(block->roots_fwd[j], v[0], primes, "fwd " + std::to_string(j));
                expect_unit(block->roots_inv[j], v[1], primes, "inv " + std::to_string(j));
                expect_unit(block->roots2_fwd[j], v[2], primes, "fwd2 " + std::to_string(j));
                expect_unit(block->roots2_inv[j], v[3], primes, "inv2 " + std::to_string(j));
            }
        }
    }
}

// The descriptor's buffer: records, blocks, then the areas in prime order;
// every byte written (a build over 0xFF equals one over zeros).
TEST(C17PrimeTables, BuildLaysOutRecordsBlocksAndAreas) {
    struct Case {
        int count, odd;
        C17TableLevels levels;
    };
    for (const Case& t : {Case{5, 1, {6, 5}}, Case{9, 3, {5, 3}}, Case{4, 7, {2, 1}}, Case{6, 5, {3, 2}}}) {
        SCOPED_TRACE(std::to_string(t.count) + "," + std::to_string(t.odd));
        const C17PrimeSet& set = set_of(t.count, t.odd);
        const C17TableBytes bytes = C17Tables::bytes_needed(set, t.levels);
        const uint64_t area = c17_twiddle_bytes(set.odd_factor, t.levels);
        test::GuardedBlock buffer(bytes.total, 0xFF);
        C17Tables tables;
        C17Tables::setup(tables, set, t.levels);
        // The last argument does not reach the result when tables are built: twiddle_bytes is the
        // sum of the areas, not 12345. It comes back unchanged only when there is nothing to
        // build.
        const C17BuiltTables built = c17_build_prime_tables(tables, buffer.data(), 12345);
        EXPECT_TRUE(buffer.guards_intact());
        EXPECT_EQ(built.end, buffer.data() + bytes.total);
        EXPECT_EQ(built.twiddle_bytes, uint64_t(t.count) * area);
        EXPECT_EQ(built.twiddle_bytes, bytes.twiddle_total);
        EXPECT_EQ(static_cast<void*>(tables.records), buffer.data());
        unsigned char* blocks = buffer.data() + t.count * sizeof(C17Prime);
        EXPECT_EQ(static_cast<void*>(tables.first_block), blocks);
        unsigned char* areas = blocks + tables.block_count * sizeof(C17PrimeBlock);
        for (int i = 0; i < t.count; i++) {
            EXPECT_EQ(tables.records[i].prime, set.primes[i]);
            EXPECT_EQ(static_cast<const void*>(tables.records[i].pair_twiddles_fwd[0]), areas + i * area);
            EXPECT_EQ(tables.records[i].twiddle_levels.max_outer, t.levels.max_outer);
        }
        // Index of the last block's first prime. For 5 primes and two blocks it is 4, and lane 3
        // would need prime 7, so it repeats prime 4; for 4 primes lane 3 is prime 3.
        const uint32_t last = 4 * (tables.block_count - 1);
        EXPECT_EQ(tables.first_block[tables.block_count - 1].prime_x4[3],
                  set.primes[last + 3 < uint32_t(t.count) ? last + 3 : last]);

        const std::vector<unsigned char> on_ones(buffer.data(), buffer.data() + bytes.total);
        std::memset(buffer.data(), 0, bytes.total);
        // The second build must use the same buffer, because the records store addresses inside it
        // and would differ byte for byte anywhere else.
        c17_build_prime_tables(tables, buffer.data(), 0);
        // Stays at the total size when no byte differs, so a failure reports the first differing
        // offset instead of one message per byte.
        uint64_t first = bytes.total;
        for (uint64_t i = 0; i < bytes.total && first == bytes.total; i++)
            if (on_ones[i] != buffer.data()[i]) first = i;
        EXPECT_EQ(first, bytes.total) << "of " << bytes.total;
    }
}

TEST(C17PrimeTables, NoOuterLevelsBuildsNothing) {
    // An outer depth of 0 alone decides: the second case asks for depth 9 and still gets no
    // records, an untouched buffer and its own argument back.
    for (const C17TableLevels levels : {C17TableLevels{0, 0}, C17TableLevels{9, 0}}) {
        C17Tables tables;
        C17Tables::setup(tables, set_of(6, 3), levels);
        test::GuardedBlock buffer(4096, 0xa5);
        const C17BuiltTables built = c17_build_prime_tables(tables, buffer.data(), 777);
        EXPECT_EQ(built.end, buffer.data());
        EXPECT_EQ(built.twiddle_bytes, 777u);
        EXPECT_EQ(tables.records, nullptr);
        EXPECT_EQ(tables.first_block, nullptr);
        for (uint64_t i = 0; i < 4096; i++) ASSERT_EQ(buffer.data()[i], 0xa5) << i;
    }
}

// A record 16 bytes off the grid: one warning line and the same record; an
// aligned one prints nothing.
TEST(C17PrimeRecord, MisalignedRecordWarnsAndIsBuilt) {
    const C17PrimeSet& set = set_of(8, 5);
    auto aligned = std::make_unique<C17Prime>();
    {
        test::ConsoleCapture capture("", false);
        C17Prime::build(aligned.get(), set, 6);
        EXPECT_EQ(capture.output(), "");
    }
    // Allocated as units to start on their alignment, with one unit to spare so that the 16-byte
    // shift stays inside the storage.
    auto storage = std::make_unique<C17Unit[]>(sizeof(C17Prime) / sizeof(C17Unit) + 1);
    char* bytes = reinterpret_cast<char*>(storage.get()) + 16;
    std::memset(bytes, 0x5A, sizeof(C17Prime));
    {
        test::ConsoleCapture capture("", false);
        C17Prime::build(reinterpret_cast<C17Prime*>(bytes), set, 6);
        EXPECT_EQ(capture.output(), "\nData Misalignment. Possible performance penalty.\n");
    }
    // The bytes can match at two addresses only because a record without twiddle tables holds no
    // pointers into itself. Bytes the build skipped would still be 0x5A.
    EXPECT_EQ(std::memcmp(bytes, aligned.get(), sizeof(C17Prime)), 0);
}

// The build stops the program on a root of the wrong order, a zero prime, or
// levels beyond the record's ladders.
TEST(C17PrimeRecord, BadRootPrimeOrLevelsStop) {
    const C17PrimeSet& base = set_of(4, 1);
    struct Case {
        const char* what;
        uint64_t prime, root;
        C17TableLevels levels;
    };
    // w has order 2^43 here, so the bad roots have orders 1, 2^42 and 2. Levels of 44 exceed the
    // record's highest level by one.
    const uint64_t p = base.primes[1], w = base.roots[1];
    for (const Case& t : {Case{"root 1", p, 1, {}}, Case{"root of half the order", p, mulm(w, w, p), {}},
                          Case{"root p - 1", p, p - 1, {}}, Case{"zero prime", 0, w, {}},
                          Case{"outer beyond s", p, w, {3, 44}}, Case{"depth beyond s", p, w, {44, 3}}}) {
        // Copying the set copies only its pointers to the primes and roots. The changed values
        // therefore go into local arrays, and the shared tables stay as they are for other tests.
        C17PrimeSet set = base;
        uint64_t primes[4], roots[4];
        std::memcpy(primes, base.primes, sizeof primes);
        std::memcpy(roots, base.roots, sizeof roots);
        primes[1] = t.prime;
        roots[1] = t.root;
        set.primes = primes;
        set.roots = roots;
        const test::ChildResult result = test::run_in_child([&] {
            // Keeps colour codes out of the output that is searched for the message below.
            Console::color_enabled = false;
            auto record = std::make_unique<C17Prime>();
            C17Prime::build(record.get(), set, 1);
            // The cases with empty levels have to stop in the build itself. For the others the
            // 64-byte area is far too small for real tables, so the stop has to come before
            // anything is written.
            if (t.levels.max_outer != 0) {
                std::vector<unsigned char> area(64);
                c17_build_twiddle_tables(record.get(), area.data(), t.levels);
            }
        });
        EXPECT_EQ(result.exit_code, 1) << t.what;
        EXPECT_NE(result.output.find("Invalid Function Parameters:   "), std::string::npos) << t.what;
    }
}

// The primitives against wide arithmetic, for inputs across [0, p).
TEST(C17PrimePrimitives, ProductsAndPowersAreExact) {
    std::mt19937_64 rng(17);
    for (const auto& [count, odd, i] : {std::tuple{4, 1, 0}, std::tuple{4, 7, 3}, std::tuple{9, 7, 8}}) {
        const RecordBox r(set_of(count, odd), i);
        const uint64_t p = r->prime;
        std::uniform_int_distribution<uint64_t> pick(0, p - 1);
        std::vector<uint64_t> values = {0, 1, 2, p - 1, p - 2, p / 2};
        for (int k = 0; k < 300; k++) values.push_back(pick(rng));
        // Neighbouring values form the operands, so the list's order matters: it brings the
        // extremes together, such as (2, p - 1) and (p - 1, p - 2), before the random values
        // begin.
        for (size_t k = 0; k + 1 < values.size(); k++) {
            const uint64_t a = values[k], b = values[k + 1];
            const C17Pair pair{b, quotient_of(b, p)};
            EXPECT_EQ(c17_quotient(*r, b), quotient_of(b, p)) << b;
            EXPECT_EQ(c17_mul_pair(*r, a, pair), mulm(a, b, p)) << a << " " << b;
            EXPECT_EQ(c17_sqr_pair(*r, pair), mulm(b, b, p)) << b;
            // Shifting by a random count spreads the exponents over all bit lengths, where plain
            // 64-bit draws would almost never be short.
            const uint64_t e = rng() >> (rng() % 64);
            EXPECT_EQ(c17_pow(*r, pair, e), powm(b, e, p)) << b << "^" << e;
        }
        EXPECT_EQ(c17_pow(*r, {5, quotient_of(5, p)}, 0), 1u);
    }
}

// c17_pow_x4 raises each lane modulo its own lane's prime.
TEST(C17PrimePrimitives, FourLanePowerOverABlock) {
    const C17PrimeSet& set = set_of(9, 5);
    std::vector<RecordBox> records;
    // Primes 4 to 7 fill a whole block, so the four lanes have four different moduli and a lane
    // reduced by its neighbour's prime is noticed.
    for (int i = 4; i < 8; i++) records.emplace_back(set, i);
    const C17Prime* group[4] = {records[0].record.get(), records[1].record.get(), records[2].record.get(),
                                records[3].record.get()};
    auto block = std::make_unique<C17PrimeBlock>();
    c17_pack_twiddle_block(block.get(), group);
    std::mt19937_64 rng(5);
    for (int round = 0; round < 50; round++) {
        C17Unit base{};
        uint64_t primes[4];
        for (int l = 0; l < 4; l++) {
            primes[l] = set.primes[4 + l];
            base.value[l] = rng() % primes[l];
            base.quotient[l] = quotient_of(base.value[l], primes[l]);
        }
        // Round 0 forces exponent 0, where each lane must come out as 1 whatever its base.
        const uint64_t e = round == 0 ? 0 : rng() >> (rng() % 64);
        const C17Unit out = c17_pow_x4(block.get(), base, e);
        uint64_t expected[4];
        for (int l = 0; l < 4; l++) expected[l] = powm(base.value[l], e, primes[l]);
        expect_unit(out, expected, primes, "e " + std::to_string(e));
    }
}

// Holds the allocator that refuse replaces, so that it can be put back.
MallocCall previous_malloc = nullptr;
void* refuse(uint64_t) { return nullptr; }

// The allocating builders: the block holds a built record (or table set); a
// refused allocation leaves the holder as it was.
TEST(C17PrimeTables, AllocatingBuilders) {
    const C17PrimeSet& set = set_of(7, 3);
    const C17TableLevels levels{5, 4};
    C17Prime* single = nullptr;
    C17Prime::alloc_single(single, set, 2, levels);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(single) % 32, 0u);
    EXPECT_EQ(single->prime, set.primes[2]);
    // One allocation holds the record and, directly after it, its twiddle area, so a single free
    // releases both.
    EXPECT_EQ(static_cast<const void*>(single->pair_twiddles_fwd[0]), static_cast<const void*>(single + 1));
    C17Prime* const first = single;
    // The holder already points to a record here; after the call it must lead to the one for prime
    // 5.
    C17Prime::alloc_single(single, set, 5, levels);
    EXPECT_NE(single, nullptr);
    EXPECT_EQ(single->prime, set.primes[5]);

    // Only EXPECT checks stand between this call and the one that restores the allocator. A
    // failing ASSERT would return from the test and leave refuse in place for whatever runs next.
    previous_malloc = set_malloc_call(&refuse);
    C17Prime* kept = single;
    EXPECT_THROW(C17Prime::alloc_single(single, set, 1, levels), std::bad_alloc);
    EXPECT_EQ(single, kept);
    C17Tables tables;
    C17Tables::setup(tables, set, levels);
    void* holder = nullptr;
    EXPECT_THROW(c17_alloc_prime_tables(holder, tables), std::bad_alloc);
    EXPECT_EQ(holder, nullptr);
    set_malloc_call(previous_malloc);
    (void)first;

    // The same descriptor is used again after the refusal, so a failed allocation must leave it
    // fit for a second try.
    c17_alloc_prime_tables(holder, tables);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(holder) % 64, 0u);
    EXPECT_EQ(static_cast<void*>(tables.records), holder);
    EXPECT_EQ(tables.records[6].prime, set.primes[6]);
    // The records lie at the start of this block, so the descriptor's pointers are dead once it is
    // freed.
    aligned_free(holder);
    aligned_free(single);
}

}  // namespace
}  // namespace kvp
