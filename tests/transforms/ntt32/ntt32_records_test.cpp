// The 32-bit NTT's prime and group records and root-table areas, every field
// checked against powers computed with exact 64-bit integers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/console.h"
#include "support/child_process.h"
#include "transforms/ntt32/ntt32_oracle.h"
#include "transforms/ntt32/ntt32_records.h"

namespace kvp {
namespace {

using namespace ntt32_test;

// Owns one 64-byte aligned block and frees it at the end of the scope. std::aligned_alloc wants a
// size that is a multiple of the alignment, so the request is rounded up: 32 bytes become 64, and
// 288 become 320.
struct Aligned {
    void* p;
    explicit Aligned(size_t bytes) : p(std::aligned_alloc(64, (bytes + 63) / 64 * 64)) {}
    ~Aligned() { std::free(p); }
};

// The powers a record must hold, for prime i of a spec.
struct Roots {
    // Declaration order matters here: members are initialised in this order, and N is computed
    // from b and s.
    u64 p, b, s, N, w;
    Roots(const Ntt32TableSpec& spec, u32 i)
        : p(spec.primes[i]), b(u64(spec.base)), s(u64(spec.level_count)), N(b << s), w(spec.roots[i]) {}
    // Squaring w, of order N = b 2^s, s - j times leaves order b 2^j: j = s gives w itself, j = 0
    // an element of order b. j must not exceed s, because the unsigned s - j would wrap.
    u64 w_j(u64 j) const { return pow_mod(w, u64(1) << (s - j), p); }  // order b 2^j
    u64 w_j_inv(u64 j) const { return inv_mod(w_j(j), p); }
    // Raising to the power b removes the odd factor from the order b 2^j, which leaves a plain
    // 2^j-th root.
    u64 r_j(u64 j) const { return pow_mod(w_j(j), b, p); }  // order 2^j
};

// The quotient is compared with the exact one for the stored value, not for the expected value, so
// a wrong value and a wrong quotient show up as separate failures.
void expect_pair(const Ntt32ShoupPair& got, u64 value, u32 p, const std::string& what) {
    EXPECT_EQ(got.value, value) << what;
    EXPECT_EQ(got.quotient, exact_quotient(got.value, p)) << what;
}

void expect_row(const Ntt32ShoupRow& row, const u64 (&values)[8], u32 p, const std::string& what) {
    for (u32 a = 0; a < 8; a++) {
        EXPECT_EQ(row.value[a], values[a]) << what << " lane " << a;
        EXPECT_EQ(row.quotient[a], exact_quotient(row.value[a], p)) << what << " lane " << a;
    }
}

// Row of x^(k + a) for lanes a = 0..7.
void power_lanes(u64 (&out)[8], u64 x, u64 k, u64 p) {
    for (u32 a = 0; a < 8; a++) out[a] = pow_mod(x, k + a, p);
}

// Recomputes the fields from the spec alone. It reads neither table_levels nor the twiddle
// pointers, so it holds for a freshly built record and equally after ntt32_roots_init has filled
// those in.
void check_record(const Ntt32PrimeRecord& r, const Ntt32TableSpec& spec, u32 i) {
    const Roots z(spec, i);
    const u32 p = u32(z.p);
    const std::string at =
        "(" + std::to_string(spec.prime_count) + "," + std::to_string(spec.base) + ") prime " + std::to_string(i);
    SCOPED_TRACE(at);
    for (u32 a = 0; a < 8; a++) ASSERT_EQ(r.constants.p[a], p);
    EXPECT_EQ(r.prime, p);
    EXPECT_EQ(r.base, spec.base);
    EXPECT_EQ(r.level_count, spec.level_count);
    EXPECT_EQ(r.max_length, z.N);
    EXPECT_EQ(r.mask, 0x7FFFFFFFu);
    u64 row[8];
    for (u64& v : row) v = (u64(1) << 32) % p;
    expect_row(r.two32, row, p, "two32");
    for (u64 j = 0; j < 32; j++) {
        const std::string lj = " " + std::to_string(j);
        // The ladders have 32 slots but the prime has roots just for levels 0 to s. Skipping the
        // rest also keeps w_j from being called with j above s. Zero is sampled by OR-ing a few
        // fields, which gives 0 when all of them are 0.
        if (j > z.s) {  // never read: left zero
            EXPECT_EQ(r.ladder_w[j].value | r.ladder_r_inv[j].value | r.scales[j].value, 0u) << j;
            EXPECT_EQ(r.power_rows_fwd[j].value[3] | r.power_rows_inv[j].quotient[5], 0u) << j;
            continue;
        }
        expect_pair(r.ladder_w[j], z.w_j(j), p, "ladder_w" + lj);
        expect_pair(r.ladder_w_inv[j], z.w_j_inv(j), p, "ladder_w_inv" + lj);
        expect_pair(r.ladder_r[j], z.r_j(j), p, "ladder_r" + lj);
        expect_pair(r.ladder_r_inv[j], inv_mod(z.r_j(j), p), p, "ladder_r_inv" + lj);
        // The inverse of the length b 2^j, the factor that undoes the growth of a forward and
        // inverse transform of that length.
        expect_pair(r.scales[j], inv_mod(z.b << j, p), p, "scales" + lj);
        power_lanes(row, z.w_j(j), 0, p);
        // Lane 0 would be x^0 = 1, so the row keeps x^8 there instead, the factor that moves eight
        // consecutive powers on to the next eight. Lanes 1 to 7 hold x^1 to x^7. For base 7 and j
        // = 0 the order is 7, so lane 0 equals lane 1.
        row[0] = pow_mod(z.w_j(j), 8, p);
        expect_row(r.power_rows_fwd[j], row, p, "power_rows_fwd" + lj);
        power_lanes(row, z.w_j_inv(j), 0, p);
        row[0] = pow_mod(z.w_j_inv(j), 8, p);
        expect_row(r.power_rows_inv[j], row, p, "power_rows_inv" + lj);
    }
    // Fixed points that do not depend on the root chosen: the element of order 2 is p - 1, that of
    // order 1 is 1, and w_0 is 1 exactly when the base is 1.
    EXPECT_EQ(r.ladder_r[1].value, p - 1);
    EXPECT_EQ(r.ladder_r[0].value, 1u);
    EXPECT_EQ(r.ladder_w[0].value == 1, z.b == 1);
    const u64 u = z.w_j(0);  // order b
    for (u64 k = 1; k <= 6; k++) {
        // Rows exist for the nontrivial powers k < b, and k = 1 is filled even for base 1, where u
        // = 1 makes it a row of ones. Base 3 thus has rows 1 and 2 filled and rows 3 to 6 zero.
        for (u64& v : row) v = k < z.b || k == 1 ? pow_mod(u, k, p) : 0;
        const u64 zero[8] = {};
        expect_row(r.b_root_powers[k - 1], k < z.b || k == 1 ? row : zero, p, "b_root_powers " + std::to_string(k));
        const bool built = k < z.b || k == 1;
        // Lane a of row k is w_3^(a k), where w_3 has order 8b. The largest exponent is 7 * 6 =
        // 42, below the order 56 of base 7, so no reduction of the exponent is needed.
        for (u32 a = 0; a < 8; a++) row[a] = built ? pow_mod(z.w_j(3), a * k, p) : 0;
        expect_row(r.radix_b_twiddles_fwd[k - 1], row, p, "radix_b_twiddles_fwd " + std::to_string(k));
        for (u32 a = 0; a < 8; a++) row[a] = built ? pow_mod(z.w_j_inv(3), a * k, p) : 0;
        expect_row(r.radix_b_twiddles_inv[k - 1], row, p, "radix_b_twiddles_inv " + std::to_string(k));
    }
    for (u32 level = 2; level <= 4; level++) {
        // A level uses 2^(level - 1) different twiddles, repeated across the eight lanes: level 2
        // gives 1, r, 1, r and so on, level 3 repeats after four lanes, and level 4 fills all
        // eight with different powers.
        const u64 root = z.r_j(level), period = u64(1) << (level - 1);
        for (u32 a = 0; a < 8; a++) row[a] = pow_mod(root, a % period, p);
        expect_row(r.lane_twiddles_fwd[level - 2], row, p, "lane_twiddles_fwd " + std::to_string(level));
        for (u32 a = 0; a < 8; a++) row[a] = pow_mod(inv_mod(root, p), a % period, p);
        expect_row(r.lane_twiddles_inv[level - 2], row, p, "lane_twiddles_inv " + std::to_string(level));
    }
}

TEST(Ntt32PrimeRecord, EveryFieldOfEveryPrime) {
    // One record is reused for all primes, so a field that a build failed to overwrite would still
    // hold the previous prime's value and fail the check.
    auto record = std::make_unique<Ntt32PrimeRecord>();
    for (const Ntt32TableSpec& spec : ntt32_table_specs())
        for (u32 i = 0; i < spec.prime_count; i++) {
            ntt32_build_prime_record(record.get(), spec, int32_t(i));
            check_record(*record, spec, i);
            // Building the record leaves both level counts at 0; ntt32_roots_init sets them once
            // there is an area.
            EXPECT_EQ(record->table_levels.vector_levels | record->table_levels.scalar_levels, 0u);
        }
}

TEST(Ntt32PrimeRecord, TwoToThe32) {
    struct Case {
        int n, b, i;
        u32 p, two32;
    };
    // Worked by hand: 2^32 - 2 * 0x7FF80001 = 0xFFFFE, and 2^32 - 3 * 0x4EC00001 = 0x13BFFFFD. The
    // two primes cover the quotients 2 and 3.
    for (Case c : {Case{9, 7, 0, 0x7FF80001, 0xFFFFE}, {4, 5, 3, 0x4EC00001, 0x13BFFFFD}}) {
        Ntt32PrimeRecord r;
        ntt32_build_prime_record(&r, *ntt32_find_spec(c.n, c.b), c.i);
        ASSERT_EQ(r.prime, c.p);
        EXPECT_EQ(r.two32.value[7], c.two32);
    }
}

// The power-row helpers hand out the record's own rows, by address.
TEST(Ntt32PrimeRecord, PowerRowsByAddress) {
    Ntt32PrimeRecord r;
    ntt32_build_prime_record(&r, *ntt32_find_spec(9, 7), 0);
    // Row 31 is the last slot and lies above the level count of any prime below 2^31, so the
    // helpers are also held to plain indexing there.
    for (u32 j : {0u, 5u, 31u}) {
        EXPECT_EQ(&ntt32_power_row(r, j), &r.power_rows_fwd[j]);
        EXPECT_EQ(&ntt32_power_row_inv(r, j), &r.power_rows_inv[j]);
    }
}

// Lane by lane x^2 mod p, both lanes of every pair (odd lanes read the
// swapped quotients): p - 1 gives 1, 0 gives 0, 1 gives 1, the rest x^2.
TEST(Ntt32PrimeRecord, SquareRowLaneByLane) {
    for (int b : {7, 1}) {
        Ntt32PrimeRecord r;
        ntt32_build_prime_record(&r, *ntt32_find_spec(9, b), 0);
        const u32 p = r.prime;
        const u32 values[8] = {p - 1, 0, 1, 0x12345678u % p, p - 2, 0x7FFFFFFFu % p, 2, p / 3};
        u32 quotients[8], out[8];
        // The caller supplies the quotients, since each x serves as the fixed factor of its own
        // Shoup product.
        for (u32 l = 0; l < 8; l++) quotients[l] = exact_quotient(values[l], p);
        ntt32_square_row(r, values, quotients, out);
        EXPECT_EQ(out[0], 1u);
        EXPECT_EQ(out[1], 0u);
        for (u32 l = 0; l < 8; l++) EXPECT_EQ(out[l], mul_mod(values[l], values[l], p)) << "lane " << l;
    }
}

TEST(Ntt32TableBytes, ScalarFloorAndVectorRows) {
    struct Case {
        u32 b, k0, k1;
        u64 bytes;
    };
    // The scalar part is two blocks of 2^k1 pairs of 8 bytes, at least 32 bytes in total: k1 = 0
    // needs 16 and still takes 32. From k0 = 4 on, two directions of b 2^(k0 - 3) rows of 64 bytes
    // follow: b = 3, k0 = 4 gives 2 * 6 * 64 = 768. With k0 = 3 there are no vector rows.
    for (Case c : {Case{1, 0, 0, 32},
                   {7, 3, 1, 32},
                   {1, 3, 2, 64},
                   {1, 4, 0, 32 + 256},
                   {3, 4, 4, 256 + 768},
                   {7, 10, 12, (16u << 12) + (7u * 128 << 7)},
                   {5, 6, 20, (16ull << 20) + 5 * 128 * 8}})
        EXPECT_EQ(ntt32_table_bytes(c.b, {c.k0, c.k1}), c.bytes) << c.b << " " << c.k0 << " " << c.k1;
}

// The area for (k0, k1) of prime i: scalar blocks F_i, I_i and the vector rows.
void check_area(const Ntt32PrimeRecord& r, const void* area, const Ntt32TableSpec& spec, u32 i, u32 k0, u32 k1) {
    const Roots z(spec, i);
    const u32 p = u32(z.p);
    SCOPED_TRACE("levels " + std::to_string(k0) + " " + std::to_string(k1));
    EXPECT_EQ(r.table_levels.vector_levels, k0);
    EXPECT_EQ(r.table_levels.scalar_levels, k1);
    const auto* fwd = static_cast<const Ntt32ShoupPair*>(area);
    // Each scalar block has 2^k1 entries: a one at index 0, then level l at indices 2^(l-1) to 2^l
    // - 1. For k1 = 3, level 1 is entry 1, level 2 entries 2 and 3, level 3 entries 4 to 7, and
    // the inverse block starts at entry 8.
    const Ntt32ShoupPair* inv = fwd + (u64(1) << k1);
    EXPECT_EQ(r.scalar_twiddles_fwd[0], fwd);
    EXPECT_EQ(r.scalar_twiddles_inv[0], inv);
    expect_pair(fwd[0], 1, p, "F entry 0");
    expect_pair(inv[0], 1, p, "I entry 0");
    for (u32 level = 1; level < 32; level++) {
        if (level > k1) {
            EXPECT_EQ(r.scalar_twiddles_fwd[level], nullptr) << level;
            EXPECT_EQ(r.scalar_twiddles_inv[level], nullptr) << level;
            continue;
        }
        ASSERT_EQ(r.scalar_twiddles_fwd[level], fwd + (u64(1) << (level - 1)));
        ASSERT_EQ(r.scalar_twiddles_inv[level], inv + (u64(1) << (level - 1)));
        const u64 root = z.r_j(level);
        for (u64 j = 0; j < (u64(1) << (level - 1)); j++) {
            expect_pair(r.scalar_twiddles_fwd[level][j], pow_mod(root, j, p), p, "F" + std::to_string(level));
            expect_pair(r.scalar_twiddles_inv[level][j], inv_mod(pow_mod(root, j, p), p), p,
                        "I" + std::to_string(level));
        }
    }
    // Neighbouring levels must come from the same root: entry 2 of level 3 is r_3^2, which is r_2,
    // entry 1 of level 2.
    if (k1 >= 3) {
        EXPECT_EQ(r.scalar_twiddles_fwd[2][1].value, z.r_j(2));
        EXPECT_EQ(r.scalar_twiddles_fwd[3][2].value, z.r_j(2));
    }
    // The vector rows start where an area without vector levels would end. Using the size function
    // keeps the 32-byte floor: with k1 = 0 the pairs fill 16 bytes, yet the rows begin at byte 32.
    const auto* rows =
        reinterpret_cast<const Ntt32ShoupRow*>(static_cast<const char*>(area) + ntt32_table_bytes(spec.base, {0, k1}));
    const Ntt32ShoupRow* inv_rows = rows + (k0 > 3 ? u64(spec.base) << (k0 - 3) : 0);
    for (u32 level = 0; level < 32; level++) {
        // Below k0 = 4 the area has no vector rows, and then levels 2 and 3 stay null too,
        // although their lane rows exist in the record.
        if (k0 < 4 || level < 2 || level > k0) {
            EXPECT_EQ(r.vector_twiddles_fwd[level], nullptr) << level;
            EXPECT_EQ(r.vector_twiddles_inv[level], nullptr) << level;
            continue;
        }
        // Levels 2 and 3 point into the record itself, not into the area, so a bytewise copy of
        // the record would still refer to the rows of the original.
        if (level < 4) {
            EXPECT_EQ(r.vector_twiddles_fwd[level], &r.lane_twiddles_fwd[level - 2]);
            EXPECT_EQ(r.vector_twiddles_inv[level], &r.lane_twiddles_inv[level - 2]);
            continue;
        }
        // Level l has b 2^(l-4) rows and starts at that same row index, so the levels lie end to
        // end after b leading rows. For b = 3 and k0 = 7, level 7 takes rows 24 to 47 of the 48
        // per direction. Its rows times eight lanes cover the exponents 0 to b 2^(l-1) - 1, half
        // the order of w_l.
        const u64 at = u64(spec.base) << (level - 4);
        ASSERT_EQ(r.vector_twiddles_fwd[level], rows + at);
        ASSERT_EQ(r.vector_twiddles_inv[level], inv_rows + at);
        for (u64 t = 0; t < at; t++) {
            u64 row[8];
            power_lanes(row, z.w_j(level), 8 * t, p);
            expect_row(r.vector_twiddles_fwd[level][t], row, p, "vector fwd " + std::to_string(level));
            power_lanes(row, z.w_j_inv(level), 8 * t, p);
            expect_row(r.vector_twiddles_inv[level][t], row, p, "vector inv " + std::to_string(level));
        }
    }
}

TEST(Ntt32RootsInit, AreasForSeveralLevelPairs) {
    struct Case {
        int n, b, i;
        u32 k0, k1;
    };
    // The level pairs straddle the limits: no levels at all, k0 = 3 just below the first vector
    // rows, k0 = 4 with a single vector level, and k1 = 0 where the scalar floor precedes vector
    // rows.
    for (Case c : {Case{3, 1, 0, 0, 0},
                   {3, 1, 2, 3, 1},
                   {3, 1, 1, 4, 3},
                   {5, 3, 4, 7, 6},
                   {9, 7, 8, 9, 11},
                   {6, 5, 2, 5, 2},
                   {4, 7, 1, 6, 0}}) {
        const Ntt32TableSpec& spec = *ntt32_find_spec(c.n, c.b);
        Ntt32PrimeRecord r;
        ntt32_build_prime_record(&r, spec, c.i);
        Aligned area(ntt32_table_bytes(spec.base, {c.k0, c.k1}));
        ntt32_roots_init(&r, area.p, {c.k0, c.k1});
        check_area(r, area.p, spec, u32(c.i), c.k0, c.k1);
        // Run again after the tables are built, this shows that ntt32_roots_init left the ladders
        // and rows of the record as they were.
        check_record(r, spec, u32(c.i));
    }
}

// With base 1, w_4 equals r_4, and level 4 has a single row with the powers 0 to 7. That is the
// content of the level 4 lane row, whose period is eight, so the two must agree byte for byte.
TEST(Ntt32RootsInit, BaseOneLevelFourIsTheLastLaneRow) {
    const Ntt32TableSpec& spec = *ntt32_find_spec(4, 1);
    Ntt32PrimeRecord r;
    ntt32_build_prime_record(&r, spec, 0);
    Aligned area(ntt32_table_bytes(1, {4, 0}));
    ntt32_roots_init(&r, area.p, {4, 0});
    EXPECT_EQ(std::memcmp(r.vector_twiddles_fwd[4], &r.lane_twiddles_fwd[2], sizeof(Ntt32ShoupRow)), 0);
    EXPECT_EQ(std::memcmp(r.vector_twiddles_inv[4], &r.lane_twiddles_inv[2], sizeof(Ntt32ShoupRow)), 0);
}

// A build writes every byte it owns: memory filled with 0xFF ends up as memory
// filled with zeros does, padding and unused rows included.
TEST(Ntt32RootsInit, BuildWritesEveryByte) {
    const Ntt32TableSpec& spec = *ntt32_find_spec(7, 5);
    const Ntt32TableLevels levels{6, 4};
    const size_t area_bytes = ntt32_table_bytes(spec.base, levels);
    const size_t bytes = 2 * sizeof(Ntt32PrimeRecord) + sizeof(Ntt32GroupRecord) + area_bytes;
    Aligned block(bytes);
    auto* records = static_cast<Ntt32PrimeRecord*>(block.p);
    auto* group = reinterpret_cast<Ntt32GroupRecord*>(records + 2);
    void* area = reinterpret_cast<char*>(group + 1);
    std::vector<unsigned char> first;
    // Both rounds build in the same block on purpose: the records hold pointers into themselves
    // and into the area, and these compare equal just because the addresses do not change between
    // rounds.
    for (int fill : {0xFF, 0x00}) {
        std::memset(block.p, fill, bytes);
        ntt32_build_prime_record(&records[0], spec, 1);
        ntt32_build_prime_record(&records[1], spec, 2);
        ntt32_roots_init(&records[0], area, levels);
        const Ntt32PrimeRecord* list[] = {&records[0], &records[1], nullptr};
        ntt32_group_record_init(group, list);
        auto* begin = static_cast<unsigned char*>(block.p);
        // The first round, over 0xFF, is kept as a snapshot; the second, over zeros, is compared
        // with it. A byte left unwritten would differ as 0xFF against 0x00.
        if (first.empty()) {
            first.assign(begin, begin + bytes);
        } else {
            EXPECT_EQ(std::memcmp(first.data(), begin, bytes), 0);
        }
    }
}

// Mode 9 takes two group records; the second holds prime 8 in every lane.
TEST(Ntt32GroupRecord, TheTwoGroupsOfModeNine) {
    const Ntt32TableSpec& spec = *ntt32_find_spec(9, 1);
    std::vector<std::unique_ptr<Ntt32PrimeRecord>> records;
    std::vector<const Ntt32PrimeRecord*> list;
    for (u32 i = 0; i < 9; i++) {
        records.push_back(std::make_unique<Ntt32PrimeRecord>());
        ntt32_build_prime_record(records.back().get(), spec, int32_t(i));
        list.push_back(records.back().get());
    }
    // The null ends the list for the second group. The first group takes the eight leading primes
    // and does not reach it.
    list.push_back(nullptr);
    auto groups = std::make_unique<Ntt32GroupRecord[]>(2);
    ntt32_group_record_init(&groups[0], list.data());
    // Starting at entry 8, this group sees one prime and then the null, and must repeat that prime
    // in all eight lanes.
    ntt32_group_record_init(&groups[1], list.data() + 8);
    for (u32 g = 0; g < 2; g++) {
        const Ntt32GroupRecord& G = groups[g];
        for (u32 lane = 0; lane < 8; lane++) {
            const Ntt32PrimeRecord& r = *list[g == 0 ? lane : 8];
            const u32 p = r.prime;
            SCOPED_TRACE("group " + std::to_string(g) + " lane " + std::to_string(lane));
            ASSERT_EQ(G.constants.p[lane], p);
            EXPECT_EQ(G.constants.m_lo[lane], r.constants.m_lo[0]);
            // The _sw arrays hold each pair of lanes swapped, so the value of lane 4 sits at index
            // 5 and that of lane 5 at index 4; lane ^ 1 gives the partner.
            EXPECT_EQ(G.constants.m_hi_sw[lane ^ 1], r.constants.m_hi[0]);
            const Ntt32ShoupVector* rows[4] = {G.ladder_w, G.ladder_w_inv, G.ladder_r, G.ladder_r_inv};
            const Ntt32ShoupPair* ladders[4] = {r.ladder_w, r.ladder_w_inv, r.ladder_r, r.ladder_r_inv};
            for (u32 l = 0; l < 4; l++)
                for (u32 j = 0; j < 32; j++) {
                    const Ntt32ShoupVector& v = rows[l][j];
                    ASSERT_EQ(v.value[lane], ladders[l][j].value) << l << " " << j;
                    ASSERT_EQ(v.quotient[lane], exact_quotient(v.value[lane], p)) << l << " " << j;
                    ASSERT_EQ(v.value_sw[lane ^ 1], v.value[lane]);
                    ASSERT_EQ(v.quotient_sw[lane ^ 1], v.quotient[lane]);
                }
        }
    }
}

// The build refuses a prime outside (2^30, 2^31) and a root of the wrong order.
TEST(Ntt32PrimeRecord, BadPrimeOrRootStops) {
    const Ntt32TableSpec& s = *ntt32_find_spec(3, 1);
    const Roots z(s, 0);
    struct Case {
        u32 prime, root;
    };
    // The first three keep the good prime and spoil the root: w^2 has half the order, 1 has order
    // 1 and p - 1 has order 2. The last two take primes just outside the range, 0x3F000001 below
    // 2^30 and 0x82000001 above 2^31.
    for (Case c : {Case{u32(z.p), u32(mul_mod(z.w, z.w, z.p))},
                   {u32(z.p), 1},
                   {u32(z.p), u32(z.p - 1)},
                   {0x3F000001u, 3},
                   {0x82000001u, 3}}) {
        // The copied spec is pointed at local arrays, so the shared table is not altered; the
        // arrays must outlive the child's run.
        Ntt32TableSpec spec = s;
        const u32 primes[3] = {c.prime, s.primes[1], s.primes[2]};
        const u32 roots[3] = {c.root, s.roots[1], s.roots[2]};
        spec.primes = primes;
        spec.roots = roots;
        // A refused build ends the process, so it runs in a child whose exit code and output can
        // be examined.
        auto result = test::run_in_child([&] {
            Console::color_enabled = false;
            Ntt32PrimeRecord rec;
            ntt32_build_prime_record(&rec, spec, 0);
        });
        EXPECT_EQ(result.exit_code, 1) << std::hex << c.prime << " " << c.root;
        // The message is checked as well, because exit code 1 alone would not tell a refused
        // parameter from another failure.
        EXPECT_NE(result.output.find("Invalid Function Parameters:   "), std::string::npos) << c.root;
    }
}

}  // namespace
}  // namespace kvp
