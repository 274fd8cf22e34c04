/*
 * Builds the constants and twiddle tables of one prime, and the combined record of eight primes.
 * ntt32_build_prime_record fills the fixed part of a record from a prime set; ntt32_roots_init
 * then lays the tables for the chosen levels into memory the caller supplies and reads the
 * constants, level count and ladders the first step left. The steps share the record as their only
 * state, so their order matters.
 */
#include "transforms/ntt32/ntt32_records.h"

#include <array>
#include <cstring>

#include "core/assertion.h"
#include "platform/vector/lane_integers.h"
#include "transforms/ntt/ntt_prime_records.h"
#include "transforms/ntt/ntt_table_form.h"
#include "transforms/ntt/ntt_twiddle_areas.h"

namespace kvp {
namespace {

// Helper names are unique to this file: unity builds join it with others.

using Ntt32TwiddleArea = NttTwiddleArea<Ntt32ShoupPair, Ntt32ShoupRow, 3>;

// Reads the constants, base and level count out of the record, so these three must be set before
// any step that goes through this helper.
NttPrimeRecordRows<Ntt32ScalarPrime, Ntt32ShoupRow> record_build(const Ntt32PrimeRecord& r) {
    return {ntt32_scalar_prime(r.constants), uint64_t(r.base), uint32_t(r.level_count)};
}

NttShoupTwiddlePowers<uint32_t, Ntt32ShoupRow> record_powers(const Ntt32PrimeRecord& r) {
    return {ntt32_scalar_prime(r.constants), uint64_t(r.base), r.ladder_w, r.ladder_w_inv};
}

void record_check_levels(const Ntt32PrimeRecord& r, Ntt32TableLevels levels) {
    // No table may go beyond the level count, since the prime has no root of unity of that order.
    // The separate cap of 31 on scalar levels holds whatever the record says.
    if (levels.vector_levels > uint32_t(r.level_count) || levels.scalar_levels > uint32_t(r.level_count) ||
        levels.scalar_levels > 31)
        assertion_failure(invalid_function_parameters_text, "", "");
}

}  // namespace

uint64_t ntt32_table_bytes(uint32_t b, Ntt32TableLevels levels) { return Ntt32TwiddleArea::bytes(b, levels); }

void ntt32_init_two32(Ntt32PrimeRecord& r) { record_build(r).two_word(r.two32); }

void ntt32_init_scales(Ntt32PrimeRecord& r, uint32_t inverse_2b) { record_build(r).scales(r.scales, inverse_2b); }

void ntt32_init_root_ladders(Ntt32PrimeRecord& r, uint32_t w) {
    record_build(r).ladders(w, {r.ladder_w, r.ladder_w_inv, r.ladder_r, r.ladder_r_inv});
}

void ntt32_init_radix_b_tables(Ntt32PrimeRecord& r) {
    record_build(r).base_rows(r.b_root_powers, {r.radix_b_twiddles_fwd, r.radix_b_twiddles_inv},
                              {r.ladder_w, r.ladder_w_inv});
}

void ntt32_init_lane_twiddles(Ntt32PrimeRecord& r) {
    record_build(r).lane_rows({r.lane_twiddles_fwd, r.lane_twiddles_inv}, {r.ladder_r, r.ladder_r_inv});
}

void ntt32_init_power_rows(Ntt32PrimeRecord& r) {
    record_build(r).level_rows({r.power_rows_fwd, r.power_rows_inv}, {r.ladder_w, r.ladder_w_inv});
}

void ntt32_build_prime_record(Ntt32PrimeRecord* record, const Ntt32TableSpec& spec, int32_t i) {
    uint32_t p = spec.primes[i];
    // Both bounds are exclusive, so each accepted prime has exactly 31 bits.
    if (p <= (1u << 30) || p >= (1u << 31)) assertion_failure(invalid_function_parameters_text, "", "");
    Ntt32PrimeRecord& r = *record;
    std::memset(record, 0, sizeof(Ntt32PrimeRecord));
    r.prime = p;
    r.base = spec.base;
    r.level_count = spec.level_count;
    r.max_length = uint64_t(spec.base) << spec.level_count;
    uint32_t lanes[8];
    for (uint32_t& l : lanes) l = p;
    ntt32_prime_vector_init(r.constants, lanes);
    // The root is checked before anything is derived from it, as the ladders and all later tables
    // are built from its powers.
    record_build(r).check_root(spec.roots[i]);
    ntt32_init_two32(r);
    ntt32_init_scales(r, spec.inverse_2b[i]);
    // The ladders come before the next three steps: the radix-b tables and power rows read
    // ladder_w and its inverse, the lane twiddles read ladder_r and its inverse.
    ntt32_init_root_ladders(r, spec.roots[i]);
    ntt32_init_radix_b_tables(r);
    ntt32_init_lane_twiddles(r);
    ntt32_init_power_rows(r);
    // The smallest all-ones value that covers p: 31 bits, 0x7FFFFFFF, for the primes let through
    // above. The shift is done in 64 bits, so it would hold even for a 32-bit width.
    r.mask = uint32_t((uint64_t(1) << (32 - __builtin_clz(p))) - 1);
}

void ntt32_init_scalar_level(const Ntt32PrimeRecord& r, Ntt32ShoupPair* fwd, Ntt32ShoupPair* inv, uint32_t i) {
    // Level i has 2^(i - 1) pairs per direction, 16 for i = 5; i must be at least 1, or the shift
    // count wraps.
    const uint64_t count = uint64_t(1) << (i - 1);
    record_powers(r).scalar(fwd, count, i, false);
    record_powers(r).scalar(inv, count, i, true);
}

void ntt32_init_scalar_twiddles(Ntt32PrimeRecord& r, void* area, uint32_t k1) {
    Ntt32TwiddleArea::scalar(area, k1, r.scalar_twiddles_fwd, r.scalar_twiddles_inv, record_powers(r));
}

void ntt32_init_vector_level(const Ntt32PrimeRecord& r, Ntt32ShoupRow* fwd, Ntt32ShoupRow* inv, uint32_t i) {
    // Level i takes b * 2^(i - 4) rows per direction, so base 3 has 3 rows at level 4 and 6 at
    // level 5. Levels below 4 must not come here.
    const uint64_t count = uint64_t(r.base) << (i - 4);
    record_powers(r).rows(fwd, count, i, false);
    record_powers(r).rows(inv, count, i, true);
}

void ntt32_init_vector_twiddles(Ntt32PrimeRecord& r, void* rows, uint32_t k0) {
    Ntt32TwiddleArea::vector(rows, uint64_t(r.base), k0, r.vector_twiddles_fwd, r.vector_twiddles_inv,
                             r.lane_twiddles_fwd, r.lane_twiddles_inv, record_powers(r));
}

// Needs a record that ntt32_build_prime_record has filled, and an area of ntt32_table_bytes for
// the same base and levels. The record refers to that area afterwards, so the area must live as
// long as the tables are used.
void ntt32_roots_init(Ntt32PrimeRecord* record, void* area, Ntt32TableLevels levels) {
    Ntt32PrimeRecord& r = *record;
    record_check_levels(r, levels);
    // Clearing first keeps entries of an earlier setup with more levels from lingering beyond the
    // levels built now.
    std::memset(r.vector_twiddles_fwd, 0, sizeof(r.vector_twiddles_fwd));
    std::memset(r.vector_twiddles_inv, 0, sizeof(r.vector_twiddles_inv));
    std::memset(r.scalar_twiddles_fwd, 0, sizeof(r.scalar_twiddles_fwd));
    std::memset(r.scalar_twiddles_inv, 0, sizeof(r.scalar_twiddles_inv));
    ntt32_init_scalar_twiddles(r, area, levels.scalar_levels);
    // The vector rows start right behind the scalar tables, so both calls must use the same scalar
    // level count.
    ntt32_init_vector_twiddles(r, static_cast<char*>(area) + Ntt32TwiddleArea::scalar_bytes(levels.scalar_levels),
                               levels.vector_levels);
    r.table_levels = levels;
}

// `list` must hold eight records whose root ladders are already built, because the group copies
// its primes and ladders from them.
void ntt32_group_record_init(Ntt32GroupRecord* group, const Ntt32PrimeRecord* const* list) {
    std::memset(group, 0, sizeof(Ntt32GroupRecord));
    ntt_group_record<uint32_t, 8>(
        list, [&](const uint32_t (&primes)[8]) { ntt32_prime_vector_init(group->constants, primes); },
        {group->ladder_w, group->ladder_w_inv, group->ladder_r, group->ladder_r_inv}, 32,
        [](const Ntt32PrimeRecord& r) { return std::array{r.ladder_w, r.ladder_w_inv, r.ladder_r, r.ladder_r_inv}; });
}

// Squares eight values modulo the record's prime. Each value serves as its own multiplier, so
// `quotients` must be the Shoup quotients of these same values. Both inputs are loaded before the
// store, so `out` may be either of them.
void ntt32_square_row(const Ntt32PrimeRecord& record, const uint32_t values[8], const uint32_t quotients[8],
                      uint32_t out[8]) {
    using namespace ntt32_lanes;
    const __m256i x = lanes_loadu(values);
    const __m256i q = lanes_loadu(quotients);
    const __m256i y = mul_shoup(x, x, q, lanes_swap_halves(q), lanes_load(record.constants.p));
    lanes_storeu(out, y);
}

}  // namespace kvp
