/*
 * Builds the twiddle rows an outer 64-bit NTT pass reads, moves them on between groups, and raises
 * root-table entries to a power for groups of four primes. A build checks its arguments, then
 * turns flavour, start and shift into six scalar seeds for each prime; the shared row generator
 * works from those and its results are stored into the caller's area. The advance multiplies by
 * what a stepped build has written, so it has to follow one.
 */
#include "transforms/ntt64/ntt64_twiddle_records.h"

#include "core/assertion.h"
#include "platform/vector/lane_integers.h"
#include "transforms/ntt/ntt_twiddle_records.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {
namespace {

[[noreturn]] void invalid_call() { assertion_failure(invalid_function_parameters_text, "", ""); }

ShoupVecSw broadcast_constant(ShoupPair x) {
    return ntt64_shoup_vec_sw(lanes_set64(int64_t(x.value)), lanes_set64(int64_t(x.quotient)));
}

// The direction's power-of-two family at `level`, raised to `exponent`.
uint64_t family_power(const Ntt64PrimeRecord& record, const Ntt64ScalarPrime& m, bool forward, uint32_t level,
                      uint64_t exponent) {
    const ShoupPair* ladder = forward ? record.root2 : record.root2_inv;
    return m.ladder_pow(level, exponent, [&](uint32_t k) { return ladder[k]; });
}

// A pass multiplies the record of ratio u by u^K; for u = ω^t that is
// root2[total]^t, and the twist adds ψ^K = root2[total + 1], so whole groups
// move along the power-of-two family only, whatever the base.
NttTwistSeeds<uint64_t> seeds_of(const Ntt64PrimeRecord& record, uint32_t level, uint32_t total, uint64_t start,
                                 bool stepped, int32_t shift, Ntt64TwistFlavour flavour) {
    const Ntt64ScalarPrime m{record.prime, record.header.recip_lo[0], record.header.recip_hi[0]};
    const ShoupPair* roots = flavour.forward ? record.root : record.root_inv;
    const bool twisted = flavour.twisted;
    // shift -1: u^(-K), the last power of the cycle.
    const auto steps = [&](uint32_t at) { return (uint64_t(1) << (shift < 0 ? at : uint32_t(shift))) - 1; };
    const auto power = [&](uint32_t at, uint64_t exponent) {
        return family_power(record, m, flavour.forward, at, exponent);
    };
    // The last two seeds make `skip`. A pass already moves a record one group, so skip covers
    // 2^shift - 1 more: with shift 3 the exponent is 7, and pass and skip together move 8 groups.
    // With shift -1 and total 5 the exponent is 31, which for a root of order 32 is the inverse.
    // In a plain table the ψ seeds stay 1.
    return {roots[level].value,
            twisted ? roots[level + 1].value : 1,
            twisted ? power(total + 1, start) : 1,
            power(total, start),
            stepped && twisted ? power(total + 1, steps(total + 1)) : 1,
            stepped ? power(total, steps(total)) : 1};
}

}  // namespace

void ntt64_twiddles_build(Ntt64TwistFlavour flavour, Ntt64TwiddleRowTable& table, Ntt64TwiddleRow* area,
                          const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t total, uint32_t levels,
                          uint64_t start, int32_t shift) {
    const bool stepped = shift != 0;
    // total is tested before start is shifted by it, and the limit of 62 leaves room for the
    // twisted seeds, which shift by total + 1.
    if (levels < 2 || levels > 31 || total > 62 || (start >> total) != 0) invalid_call();
    if (tables.quad_count > (ntt64_max_primes + 3) / 4) invalid_call();
    if (stepped && (shift < -1 || shift > int32_t(total))) invalid_call();
    const uint32_t level = total + layout.kernel_levels;
    const uint32_t top = level + (flavour.twisted ? 1 : 0);
    // Every prime is checked before the table or the area is written, so a refused call changes
    // neither. With total 10 and 4 kernel levels a plain table needs root level 14, a twisted one
    // 15.
    for (uint32_t i = 0; i < tables.prime_count; ++i)
        if (top > uint32_t(tables.prime_records[i].levels)) invalid_call();

    table.rows = area;
    table.row_levels = levels;
    table.prime_count = tables.prime_count;
    table.skip_enabled = stepped ? 1 : 0;

    for (uint32_t i = 0; i < tables.prime_count; ++i) {
        const Ntt64PrimeRecord& record = tables.prime_records[i];
        const Ntt64ScalarPrime m{record.prime, record.header.recip_lo[0], record.header.recip_hi[0]};
        const __m256i p = lanes_load(record.header.p), n = lanes_load(record.header.neg_p_hi);
        // The primes' runs lie back to back: with levels 3, prime 2 starts at area + 16, so the
        // area must hold prime_count << levels rows.
        Ntt64TwiddleRow* rows = table.prime_rows(i);
        ntt_twist_prime_rows<uint64_t, 4>(
            m, seeds_of(record, level, total, start, stepped, shift, flavour), levels, stepped,
            [&](uint64_t (&current)[4], const NttTwistLanes<uint64_t, 4>& by) {
                lanes_store(current, ntt64_mul_pre(lanes_load(current), lanes_load(by.value),
                                                   lanes_load(by.quotient), p, n));
            },
            [&](uint32_t slot, const NttTwistRow<uint64_t, 4>& values) {
                Ntt64TwiddleRow& row = rows[slot];
                row.step = broadcast_constant(values.step);
                if (stepped) row.skip = broadcast_constant(values.skip);
                lanes_store(row.current, lanes_load(values.current));
            });
    }
}

// The caller tests skip_enabled, since a build with shift 0 writes no skip to multiply by.
// `tables` must list the primes in the order used for the build, because run i is reduced by prime
// record i.
void ntt64_twiddles_advance(const Ntt64TwiddleRowTable& table, const Ntt64Tables& tables) {
    for (uint32_t i = 0; i < table.prime_count; ++i)
        ntt64_twiddle_rows_skip(tables.prime_records[i], table.prime_rows(i), uint64_t(1) << table.row_levels);
}

// Entry `level` is a 2^level-th root of unity, entry level - q its 2^q-th
// power, so the exponent's set bits pick the factors.
void ntt64_group_power_of(Ntt64GroupTable table, const Ntt64QuadRecord* first, uint32_t groups, uint32_t level,
                          uint64_t exponent, uint64_t* out) {
    // Indexed by the enum's value, so the order here must stay that of Ntt64GroupTable.
    static constexpr Ntt64ShoupLanesSw (Ntt64QuadRecord::*tables[4])[64] = {
        &Ntt64QuadRecord::root, &Ntt64QuadRecord::root_inv, &Ntt64QuadRecord::root2, &Ntt64QuadRecord::root2_inv};
    // At level 4 an exponent of 5 = 1 + 4 picks entries 4 and 2.
    ntt_group_ladder_pow<uint64_t, 4>(first, groups, level, exponent, out, tables[int(table)],
                                      [](const Ntt64QuadRecord& quad, uint32_t l) {
                                          return Ntt64ScalarPrime{quad.header.p[l], quad.header.recip_lo[l],
                                                                  quad.header.recip_hi[l]};
                                      });
}

}  // namespace kvp
