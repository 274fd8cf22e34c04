/*
 * Keeps 36 prime sets as compile-time constants and builds, from one prime of a set, the record of
 * constants and root tables for it. Each set is worked out by Sets::make, flattened by spec_of
 * into a row of pointers and small numbers, and found again by index arithmetic on prime count and
 * base. A caller takes a spec from the table and passes it on with a prime index; the builder
 * checks the prime's size, fills the header vectors, checks the root and then derives the rows
 * from it. The table is constant, so the record being filled is the only state written.
 */
#include "transforms/ntt64/ntt64_primes.h"

#include <cstddef>

#include "core/assertion.h"
#include "transforms/ntt/ntt_prime_records.h"
#include "transforms/ntt/ntt_prime_sets.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {

// Named, not anonymous: unity builds join this file with others.
namespace ntt64_prime_data {

using Sets = ntt_primes::PrimeSets<uint64_t, 64>;

// Per set: the base, the levels k (b * 2^k divides every p - 1) and the
// primes h * 2^48 + 1; the roots of order b * 2^k, (2b)^-1, the basis numbers
// e_i, M and 2^(64 P) / M are derived.
// clang-format off
constexpr auto set_3_1 = Sets::make<3>({1, 55, {0x6280000000000001, 0x5700000000000001, 0x4180000000000001}});
// The level count is set by the weakest prime of the set. Here 0x7740 and 0x6B40 each hold a
// factor 2^6, giving 2^(48 + 6) = 2^54, while 0x5700 holds 2^8 and would reach 2^56; the set gets
// the smaller, 54. The base must divide as well: 0x7740 = 30528 = 3 * 10176. Changing a prime
// means working out both again.
constexpr auto set_3_3 = Sets::make<3>({3, 54, {0x7740000000000001, 0x6B40000000000001, 0x5700000000000001}});
constexpr auto set_3_5 = Sets::make<3>({5, 53, {0x7E40000000000001, 0x78A0000000000001, 0x47E0000000000001}});
constexpr auto set_3_7 = Sets::make<3>({7, 52, {0x7BD0000000000001, 0x7230000000000001, 0x5550000000000001}});
constexpr auto set_4_1 = Sets::make<4>({1, 54, {0x7E40000000000001, 0x7740000000000001, 0x6DC0000000000001, 0x6B40000000000001}});
constexpr auto set_4_3 = Sets::make<4>({3, 54, {0x7740000000000001, 0x6B40000000000001, 0x5700000000000001, 0x5340000000000001}});
constexpr auto set_4_5 = Sets::make<4>({5, 52, {0x7E40000000000001, 0x78A0000000000001, 0x6DB0000000000001, 0x64F0000000000001}});
constexpr auto set_4_7 = Sets::make<4>({7, 52, {0x7BD0000000000001, 0x7230000000000001, 0x5550000000000001, 0x52B0000000000001}});
constexpr auto set_5_1 = Sets::make<5>({1, 54, {0x7E40000000000001, 0x7740000000000001, 0x6DC0000000000001, 0x6B40000000000001, 0x6280000000000001}});
constexpr auto set_5_3 = Sets::make<5>({3, 53, {0x7740000000000001, 0x7320000000000001, 0x6B40000000000001, 0x5E20000000000001, 0x5B20000000000001}});
constexpr auto set_5_5 = Sets::make<5>({5, 52, {0x7E40000000000001, 0x78A0000000000001, 0x6DB0000000000001, 0x64F0000000000001, 0x6130000000000001}});
constexpr auto set_5_7 = Sets::make<5>({7, 52, {0x7BD0000000000001, 0x7230000000000001, 0x5550000000000001, 0x52B0000000000001, 0x4AD0000000000001}});
constexpr auto set_6_1 = Sets::make<6>({1, 54, {0x7E40000000000001, 0x7740000000000001, 0x6DC0000000000001, 0x6B40000000000001, 0x6280000000000001, 0x5700000000000001}});
constexpr auto set_6_3 = Sets::make<6>({3, 52, {0x7740000000000001, 0x7320000000000001, 0x7230000000000001, 0x6DB0000000000001, 0x6B40000000000001, 0x68D0000000000001}});
constexpr auto set_6_5 = Sets::make<6>({5, 52, {0x7E40000000000001, 0x78A0000000000001, 0x6DB0000000000001, 0x64F0000000000001, 0x6130000000000001, 0x6090000000000001}});
constexpr auto set_6_7 = Sets::make<6>({7, 51, {0x7F18000000000001, 0x7D58000000000001, 0x7BD0000000000001, 0x76C8000000000001, 0x7498000000000001, 0x7230000000000001}});
constexpr auto set_7_1 = Sets::make<7>({1, 53, {0x7E40000000000001, 0x78A0000000000001, 0x7740000000000001, 0x7720000000000001, 0x7320000000000001, 0x6DC0000000000001, 0x6B40000000000001}});
// A prime shared by several sets does not carry its level count along. 0x7740000000000001 stands
// in set_3_3 with 54 levels, but here 0x7230 = 16 * 0x723 with 0x723 odd limits the set to 48 + 4
// = 52. Its root therefore has a different order in each set, and a record built from one spec
// cannot stand in for a record built from the other.
constexpr auto set_7_3 = Sets::make<7>({3, 52, {0x7740000000000001, 0x7320000000000001, 0x7230000000000001, 0x6DB0000000000001, 0x6B40000000000001, 0x68D0000000000001, 0x6570000000000001}});
constexpr auto set_7_5 = Sets::make<7>({5, 51, {0x7FA8000000000001, 0x7E40000000000001, 0x7CD8000000000001, 0x7B48000000000001, 0x78A0000000000001, 0x7828000000000001, 0x7558000000000001}});
constexpr auto set_7_7 = Sets::make<7>({7, 51, {0x7F18000000000001, 0x7D58000000000001, 0x7BD0000000000001, 0x76C8000000000001, 0x7498000000000001, 0x7230000000000001, 0x60E8000000000001}});
constexpr auto set_8_1 = Sets::make<8>({1, 52, {0x7E40000000000001, 0x7DB0000000000001, 0x7BD0000000000001, 0x78A0000000000001, 0x7740000000000001, 0x7720000000000001, 0x7320000000000001, 0x7270000000000001}});
constexpr auto set_8_3 = Sets::make<8>({3, 51, {0x7E78000000000001, 0x7D58000000000001, 0x7B78000000000001, 0x7B48000000000001, 0x7740000000000001, 0x76C8000000000001, 0x7320000000000001, 0x7230000000000001}});
constexpr auto set_8_5 = Sets::make<8>({5, 51, {0x7FA8000000000001, 0x7E40000000000001, 0x7CD8000000000001, 0x7B48000000000001, 0x78A0000000000001, 0x7828000000000001, 0x7558000000000001, 0x7288000000000001}});
constexpr auto set_8_7 = Sets::make<8>({7, 50, {0x7F18000000000001, 0x7D58000000000001, 0x7BD0000000000001, 0x78DC000000000001, 0x786C000000000001, 0x771C000000000001, 0x76C8000000000001, 0x7498000000000001}});
constexpr auto set_9_1 = Sets::make<9>({1, 52, {0x7E40000000000001, 0x7DB0000000000001, 0x7BD0000000000001, 0x78A0000000000001, 0x7740000000000001, 0x7720000000000001, 0x7320000000000001, 0x7270000000000001, 0x7230000000000001}});
constexpr auto set_9_3 = Sets::make<9>({3, 51, {0x7E78000000000001, 0x7D58000000000001, 0x7B78000000000001, 0x7B48000000000001, 0x7740000000000001, 0x76C8000000000001, 0x7320000000000001, 0x7230000000000001, 0x7008000000000001}});
constexpr auto set_9_5 = Sets::make<9>({5, 50, {0x7FA8000000000001, 0x7E40000000000001, 0x7CD8000000000001, 0x7C74000000000001, 0x7B84000000000001, 0x7B48000000000001, 0x78DC000000000001, 0x78A0000000000001, 0x7828000000000001}});
constexpr auto set_9_7 = Sets::make<9>({7, 50, {0x7F18000000000001, 0x7D58000000000001, 0x7BD0000000000001, 0x78DC000000000001, 0x786C000000000001, 0x771C000000000001, 0x76C8000000000001, 0x7498000000000001, 0x7230000000000001}});
constexpr auto set_10_1 = Sets::make<10>({1, 51, {0x7FA8000000000001, 0x7F18000000000001, 0x7E78000000000001, 0x7E40000000000001, 0x7DB0000000000001, 0x7D58000000000001, 0x7CD8000000000001, 0x7C18000000000001, 0x7BD0000000000001, 0x7BB8000000000001}});
constexpr auto set_10_3 = Sets::make<10>({3, 50, {0x7E78000000000001, 0x7D58000000000001, 0x7C74000000000001, 0x7B84000000000001, 0x7B78000000000001, 0x7B48000000000001, 0x786C000000000001, 0x77AC000000000001, 0x7740000000000001, 0x771C000000000001}});
constexpr auto set_10_5 = Sets::make<10>({5, 49, {0x7FA8000000000001, 0x7E9A000000000001, 0x7E40000000000001, 0x7CD8000000000001, 0x7CBA000000000001, 0x7C74000000000001, 0x7BDE000000000001, 0x7B84000000000001, 0x7B48000000000001, 0x78FA000000000001}});
constexpr auto set_10_7 = Sets::make<10>({7, 49, {0x7F18000000000001, 0x7E9A000000000001, 0x7DF2000000000001, 0x7D9E000000000001, 0x7D58000000000001, 0x7BDE000000000001, 0x7BD0000000000001, 0x7A56000000000001, 0x78DC000000000001, 0x7896000000000001}});
constexpr auto set_11_1 = Sets::make<11>({1, 51, {0x7FA8000000000001, 0x7F18000000000001, 0x7E78000000000001, 0x7E40000000000001, 0x7DB0000000000001, 0x7D58000000000001, 0x7CD8000000000001, 0x7C18000000000001, 0x7BD0000000000001, 0x7BB8000000000001, 0x7B78000000000001}});
constexpr auto set_11_3 = Sets::make<11>({3, 49, {0x7F4A000000000001, 0x7F32000000000001, 0x7E96000000000001, 0x7E78000000000001, 0x7E42000000000001, 0x7E1E000000000001, 0x7D58000000000001, 0x7C74000000000001, 0x7BDE000000000001, 0x7B84000000000001, 0x7B78000000000001}});
// The lowest level count in the table, 48: primes such as 0x7FB7000000000001 have an odd h, so p -
// 1 holds no power of two beyond 2^48. The longest length of this set is 5 * 2^48.
constexpr auto set_11_5 = Sets::make<11>({5, 48, {0x7FB7000000000001, 0x7FA8000000000001, 0x7E9A000000000001, 0x7E81000000000001, 0x7E40000000000001, 0x7DEB000000000001, 0x7CD8000000000001, 0x7CBA000000000001, 0x7C74000000000001, 0x7C51000000000001, 0x7BF7000000000001}});
constexpr auto set_11_7 = Sets::make<11>({7, 48, {0x7FB9000000000001, 0x7F18000000000001, 0x7EE7000000000001, 0x7E9A000000000001, 0x7DF2000000000001, 0x7DEB000000000001, 0x7DDD000000000001, 0x7D9E000000000001, 0x7D58000000000001, 0x7D43000000000001, 0x7CC5000000000001}});
// clang-format on

template <size_t N>
constexpr Ntt64TableSpec spec_of(const Sets::Set<N>& s) {
    // The initialisers are positional, so their order must follow the fields of Ntt64TableSpec;
    // several neighbours share a pointer type, and swapping two of them would still compile. The
    // set's ratio 2^(64 P) / M lands in config_figure. As each listed prime is below 2^63, that
    // ratio is above 2^P, for example above 8 for three primes, and M fits its P words. The tables
    // are not copied: the spec points at constants of static storage.
    return {int8_t(N),     int8_t(s.base), int8_t(s.levels), s.primes, s.roots, s.half_inverses,
            s.idempotents, s.product,      s.ratio};
}

// One line per prime count, bases 1, 3, 5, 7 across. ntt64_find_spec computes a position from this
// order instead of searching, so an entry out of place would be returned for the wrong pair.
constexpr Ntt64TableSpec specs[] = {
    spec_of(set_3_1), spec_of(set_3_3), spec_of(set_3_5), spec_of(set_3_7),
    spec_of(set_4_1), spec_of(set_4_3), spec_of(set_4_5), spec_of(set_4_7),
    spec_of(set_5_1), spec_of(set_5_3), spec_of(set_5_5), spec_of(set_5_7),
    spec_of(set_6_1), spec_of(set_6_3), spec_of(set_6_5), spec_of(set_6_7),
    spec_of(set_7_1), spec_of(set_7_3), spec_of(set_7_5), spec_of(set_7_7),
    spec_of(set_8_1), spec_of(set_8_3), spec_of(set_8_5), spec_of(set_8_7),
    spec_of(set_9_1), spec_of(set_9_3), spec_of(set_9_5), spec_of(set_9_7),
    spec_of(set_10_1), spec_of(set_10_3), spec_of(set_10_5), spec_of(set_10_7),
    spec_of(set_11_1), spec_of(set_11_3), spec_of(set_11_5), spec_of(set_11_7),
};

// Nine prime counts times four bases make 36. This catches a missing or surplus entry but not two
// exchanged ones, so the order has to be kept by hand.
static_assert(sizeof specs / sizeof specs[0] == ntt64_spec_count);

}  // namespace ntt64_prime_data

// The span views the constant array itself, so it stays valid for the whole run and the caller
// owns nothing.
std::span<const Ntt64TableSpec> ntt64_table_specs() { return ntt64_prime_data::specs; }

// Both arguments are checked before the index is formed, and a pair outside the table gives null,
// which callers have to expect.
const Ntt64TableSpec* ntt64_find_spec(int32_t prime_count, int32_t base) {
    if (prime_count < ntt64_min_primes || prime_count > ntt64_max_primes) return nullptr;
    // Even bases must be turned away here because the halving below would fold them onto a
    // neighbour: 4 / 2 is 2, the column of base 5.
    if (base != 1 && base != 3 && base != 5 && base != 7) return nullptr;
    // Halving maps bases 1, 3, 5, 7 to columns 0, 1, 2, 3. For five primes and base 3 the index is
    // (5 - 3) * 4 + 1 = 9, which is set_5_3.
    return &ntt64_prime_data::specs[(prime_count - ntt64_min_primes) * 4 + base / 2];
}

// Lanes are filled independently, so the four primes may differ or be one prime repeated, as
// fill_prime_record passes them.
void ntt64_prime_vector_init(Ntt64PrimeVectors& header, const uint64_t (&primes)[4]) {
    for (int lane = 0; lane < 4; lane++) {
        const uint64_t p = primes[lane];
        header.p[lane] = p;
        // Fits 64 bits only for p < 2^63, which the listed primes keep: their top hex digit is at
        // most 7.
        header.two_p[lane] = 2 * p;
        // Negates the upper 32 bits of p modulo 2^64. For p = 0x6280000000000001 the upper half is
        // 0x62800000 and the lane holds 0xFFFFFFFF9D800000.
        header.neg_p_hi[lane] = 0 - (p >> 32);
        const Ntt64ScalarPrime m = Ntt64ScalarPrime::of(p);
        header.recip_hi[lane] = m.recip_hi;
        header.recip_lo[lane] = m.recip_lo;
        // The swapped copies are made from the lanes stored just above, so they must come after
        // them and be renewed whenever the reciprocals change.
        header.recip_hi_sw[lane] = ntt64_scalar::swap_halves(header.recip_hi[lane]);
        header.recip_lo_sw[lane] = ntt64_scalar::swap_halves(header.recip_lo[lane]);
    }
}

namespace {

// Marked noreturn, so the caller's code after a failed check is never reached with a bad prime.
[[noreturn]] void invalid_table() { assertion_failure(invalid_function_parameters_text, "", ""); }

// Fills every part of one record in dependency order: plain numbers and header first, then the
// root check, then the root ladders, then the rows built from those ladders. The index is used as
// given and must be below spec.prime_count.
void fill_prime_record(Ntt64PrimeRecord& r, const Ntt64TableSpec& spec, int32_t index) {
    const uint64_t p = spec.primes[index];
    r.base = spec.base;
    r.levels = spec.max_levels;
    // Reset to a value-initialised state; nothing later in this function sets it.
    r.table_levels = Ntt64TableLevels{};
    r.prime = p;
    // The length limit b * 2^k, for example 7 * 2^52 for set_3_7. The base is widened to 64 bits
    // before the shift, since shifting a 32-bit value by 48 or more would be undefined.
    r.max_length = uint64_t(uint32_t(spec.base)) << spec.max_levels;
    const uint64_t four[4] = {p, p, p, p};
    ntt64_prime_vector_init(r.header, four);

    // Carries the prime, base and level count for all the steps below; each step writes into the
    // record rows handed to it.
    const NttPrimeRecordRows<Ntt64ScalarPrime, Ntt64ShoupLanes> build{Ntt64ScalarPrime::of(p), uint64_t(uint32_t(spec.base)),
                                                              uint32_t(spec.max_levels)};
    // Comes before any table is derived from the root, so a root of the wrong order stops the
    // program here and not as wrong transform results later.
    build.check_root(spec.roots[index]);
    build.two_word(r.r64);
    build.scales(r.inv_length, spec.half_inv_base[index]);
    // Has to run before the three row builders below: root and root_inv feed base_rows and
    // level_rows, while root2 and root2_inv feed lane_rows.
    build.ladders(spec.roots[index], {r.root, r.root_inv, r.root2, r.root2_inv});
    build.base_rows(r.base_roots, {r.mixed_fwd, r.mixed_inv}, {r.root, r.root_inv});
    build.lane_rows({&r.lane_roots[0], &r.lane_roots[2]}, {r.root2, r.root2_inv});
    build.level_rows({r.step_fwd, r.step_inv}, {r.root, r.root_inv});
    // All ones up to the top set bit of p. A prime between 2^62 and 2^63 has one leading zero, so
    // the mask is 2^63 - 1. The count of leading zeros is undefined for zero, which the size check
    // in ntt64_build_prime_record excludes.
    r.mask = ~uint64_t(0) >> __builtin_clzll(p);
}

}  // namespace

void ntt64_build_prime_record(Ntt64PrimeRecord* record, const Ntt64TableSpec& spec, int32_t index) {
    // Accepts p >= 2^62 and runs before the record is touched. The smallest prime listed,
    // 0x4180000000000001, passes.
    if (spec.primes[index] <= (uint64_t(1) << 62) - 1) invalid_table();
    // The filling goes through the reference r that the helper supplies, not through `record`, so
    // code added to the fill must write to r as well.
    ntt_fill_record_aside(record, [&](Ntt64PrimeRecord& r) { fill_prime_record(r, spec, index); });
}

}  // namespace kvp
