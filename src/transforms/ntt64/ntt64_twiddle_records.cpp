#include "transforms/ntt64/ntt64_twiddle_records.h"

#include <array>

#include "core/assertion.h"
#include "platform/vector/lane_integers.h"
#include "transforms/ntt/ntt_bit_reverse.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {
namespace {

[[noreturn]] void invalid_call() { assertion_failure(invalid_function_parameters_text, "", ""); }

using PowerTable = Ntt64ShoupLanesSw (Ntt64QuadRecord::*)[64];

ShoupVecSw load_sw(const Ntt64ShoupLanesSw& e) {
    return {lanes_load(e.value), lanes_load(e.value_sw), lanes_load(e.quotient), lanes_load(e.quotient_sw)};
}

// Entry `level` is a 2^level-th root of unity, entry level - q its 2^q-th
// power, so the exponent's set bits pick the factors.
void group_power(PowerTable table, const Ntt64QuadRecord* first, uint32_t groups, uint32_t level, uint64_t exponent,
                 uint64_t* out) {
    if (level > 63 || (exponent >> level) != 0) invalid_call();
    for (uint32_t g = 0; g < groups; ++g) {
        __m256i r = lanes_set64(1);
        if (exponent != 0) {
            const Ntt64QuadRecord& quad = first[g];
            const Ntt64ShoupLanesSw* entries = quad.*table;
            const __m256i p = lanes_load(quad.header.p), n = lanes_load(quad.header.neg_p_hi);
            const uint32_t low = uint32_t(__builtin_ctzll(exponent));
            r = lanes_load(entries[level - low].value);
            for (uint32_t q = low + 1; q < level; ++q)
                if ((exponent >> q) & 1) r = ntt64_mul_pre(r, load_sw(entries[level - q]), p, n);
        }
        lanes_storeu(out + 4 * uint64_t(g), r);
    }
}

struct Flavour {
    bool forward;
    bool twisted;
};

// One value per prime, lane l of group g at 4g + l.
using PrimeLanes = std::array<uint64_t, 4 * ((ntt64_max_primes + 3) / 4)>;

// What a record's scalar factors start from and grow by, for every prime:
// `current` is scaled by first * ratio^t, `skip` is first_step * step_ratio^t.
struct Factors {
    PrimeLanes first, ratio, first_step, step_ratio;
};

PrimeLanes ones() {
    PrimeLanes lanes;
    lanes.fill(1);
    return lanes;
}

// The direction's root2 family at `level`, raised to `exponent`, per prime.
PrimeLanes family_power(const Ntt64Tables& tables, bool forward, uint32_t level, uint64_t exponent) {
    PrimeLanes lanes;
    (forward ? ntt64_group_power2 : ntt64_group_power2_inv)(tables.quad_records, tables.quad_count, level, exponent,
                                                            lanes.data());
    return lanes;
}

// A pass multiplies the record of ratio u by u^K; for u = ω^t that is
// root2[total]^t, and the twist adds ψ^K = root2[total + 1], so whole groups
// move along the power-of-two family only, whatever the base.
Factors factors(const Ntt64Tables& tables, bool forward, bool twisted, uint32_t total, uint64_t start, bool stepped,
                int32_t shift) {
    Factors f;
    f.ratio = family_power(tables, forward, total, start);
    f.first = twisted ? family_power(tables, forward, total + 1, start) : ones();
    if (stepped) {
        // shift -1: u^(-K), the last power of the cycle.
        const auto steps = [&](uint32_t level) {
            return (uint64_t(1) << (shift < 0 ? level : uint32_t(shift))) - 1;
        };
        f.step_ratio = family_power(tables, forward, total, steps(total));
        f.first_step = twisted ? family_power(tables, forward, total + 1, steps(total + 1)) : ones();
    }
    return f;
}

ShoupVecSw broadcast_constant(uint64_t value, const Ntt64Modulus& modulus) {
    const __m256i v = lanes_set64(int64_t(value));
    return ntt64_shoup_vec_sw(v, ntt64_quotient(v, modulus));
}

void build(Ntt64TwiddleRowTable& table, Ntt64TwiddleRow* area, const Ntt64Tables& tables, const Ntt64Layout& layout,
           uint32_t total, uint32_t levels, uint64_t start, bool stepped, int32_t shift, Flavour flavour) {
    if (levels < 2 || levels > 31 || total > 62 || (start >> total) != 0) invalid_call();
    if (tables.quad_count > PrimeLanes().size() / 4) invalid_call();
    if (stepped && (shift < -1 || shift > int32_t(total))) invalid_call();
    const uint32_t level = total + layout.kernel_levels;
    const uint32_t top = level + (flavour.twisted ? 1 : 0);
    for (uint32_t i = 0; i < tables.prime_count; ++i)
        if (top > uint32_t(tables.prime_records[i].levels)) invalid_call();

    table.rows = area;
    table.row_levels = levels;
    table.prime_count = tables.prime_count;
    table.skip_enabled = stepped ? 1 : 0;

    const Factors f = factors(tables, flavour.forward, flavour.twisted, total, start, stepped, shift);
    const uint32_t count = uint32_t(1) << levels;
    for (uint32_t i = 0; i < tables.prime_count; ++i) {
        const Ntt64PrimeRecord& record = tables.prime_records[i];
        const Ntt64Modulus modulus = Ntt64Modulus::load(record.header.p);
        const uint64_t p = record.prime, recip_lo = record.header.recip_lo[0], recip_hi = record.header.recip_hi[0];
        const Ntt64ShoupLanes* steps = flavour.forward ? record.step_fwd : record.step_inv;
        const __m256i omega = lanes_load(steps[level].value), omega_q = lanes_load(steps[level].quotient);
        // (u^4, u, u^2, u^3) of the record at t.
        __m256i powers = flavour.twisted ? lanes_load(steps[level + 1].value) : lanes_set64(1);
        uint64_t scale = f.first[i], skip = stepped ? f.first_step[i] : 1;
        Ntt64TwiddleRow* rows = table.prime_rows(i);
        for (uint32_t t = 0; t < count; ++t) {
            Ntt64TwiddleRow& row = rows[ntt_bit_reverse(t, levels)];
            const __m256i m = lanes_permute64<0x00>(powers);
            row.step = ntt64_shoup_vec_sw(m, ntt64_quotient(m, modulus));
            const __m256i running = lanes_blend32<0x03>(powers, lanes_set64(1));
            lanes_store(row.current, ntt64_mul(running, lanes_set64(int64_t(scale)), modulus));
            if (stepped) {
                row.skip = broadcast_constant(skip, modulus);
                skip = ntt64_mul(skip, f.step_ratio[i], p, recip_lo, recip_hi);
            }
            scale = ntt64_mul(scale, f.ratio[i], p, recip_lo, recip_hi);
            powers = ntt64_mul_pre(powers, omega, omega_q, modulus.p, modulus.neg_p_hi);
        }
    }
}

constexpr Flavour fwd_plain{true, false}, fwd_twisted{true, true}, inv_plain{false, false}, inv_twisted{false, true};

}  // namespace

void ntt64_twiddles_fwd_first(Ntt64TwiddleRowTable& table, Ntt64TwiddleRow* area, const Ntt64Tables& tables,
                              const Ntt64Layout& layout, uint32_t total, uint32_t levels) {
    build(table, area, tables, layout, total, levels, 0, false, 0, fwd_plain);
}
void ntt64_twiddles_fwd_twisted_first(Ntt64TwiddleRowTable& table, Ntt64TwiddleRow* area, const Ntt64Tables& tables,
                                      const Ntt64Layout& layout, uint32_t total, uint32_t levels) {
    build(table, area, tables, layout, total, levels, 0, false, 0, fwd_twisted);
}
void ntt64_twiddles_inv_first(Ntt64TwiddleRowTable& table, Ntt64TwiddleRow* area, const Ntt64Tables& tables,
                              const Ntt64Layout& layout, uint32_t total, uint32_t levels) {
    build(table, area, tables, layout, total, levels, 0, false, 0, inv_plain);
}
void ntt64_twiddles_inv_twisted_first(Ntt64TwiddleRowTable& table, Ntt64TwiddleRow* area, const Ntt64Tables& tables,
                                      const Ntt64Layout& layout, uint32_t total, uint32_t levels) {
    build(table, area, tables, layout, total, levels, 0, false, 0, inv_twisted);
}

void ntt64_twiddles_fwd(Ntt64TwiddleRowTable& table, Ntt64TwiddleRow* area, const Ntt64Tables& tables,
                        const Ntt64Layout& layout, uint32_t total, uint32_t levels, uint64_t start) {
    if (start == 0) return ntt64_twiddles_fwd_first(table, area, tables, layout, total, levels);
    build(table, area, tables, layout, total, levels, start, false, 0, fwd_plain);
}
void ntt64_twiddles_fwd_twisted(Ntt64TwiddleRowTable& table, Ntt64TwiddleRow* area, const Ntt64Tables& tables,
                                const Ntt64Layout& layout, uint32_t total, uint32_t levels, uint64_t start) {
    if (start == 0) return ntt64_twiddles_fwd_twisted_first(table, area, tables, layout, total, levels);
    build(table, area, tables, layout, total, levels, start, false, 0, fwd_twisted);
}
void ntt64_twiddles_inv(Ntt64TwiddleRowTable& table, Ntt64TwiddleRow* area, const Ntt64Tables& tables,
                        const Ntt64Layout& layout, uint32_t total, uint32_t levels, uint64_t start) {
    if (start == 0) return ntt64_twiddles_inv_first(table, area, tables, layout, total, levels);
    build(table, area, tables, layout, total, levels, start, false, 0, inv_plain);
}
void ntt64_twiddles_inv_twisted(Ntt64TwiddleRowTable& table, Ntt64TwiddleRow* area, const Ntt64Tables& tables,
                                const Ntt64Layout& layout, uint32_t total, uint32_t levels, uint64_t start) {
    if (start == 0) return ntt64_twiddles_inv_twisted_first(table, area, tables, layout, total, levels);
    build(table, area, tables, layout, total, levels, start, false, 0, inv_twisted);
}

void ntt64_twiddles_fwd_stepped(Ntt64TwiddleRowTable& table, Ntt64TwiddleRow* area, const Ntt64Tables& tables,
                                const Ntt64Layout& layout, uint32_t total, uint32_t levels, uint64_t start,
                                int32_t shift) {
    if (shift == 0) return ntt64_twiddles_fwd(table, area, tables, layout, total, levels, start);
    build(table, area, tables, layout, total, levels, start, true, shift, fwd_plain);
}
void ntt64_twiddles_fwd_twisted_stepped(Ntt64TwiddleRowTable& table, Ntt64TwiddleRow* area,
                                        const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t total,
                                        uint32_t levels, uint64_t start, int32_t shift) {
    if (shift == 0) return ntt64_twiddles_fwd_twisted(table, area, tables, layout, total, levels, start);
    build(table, area, tables, layout, total, levels, start, true, shift, fwd_twisted);
}
void ntt64_twiddles_inv_stepped(Ntt64TwiddleRowTable& table, Ntt64TwiddleRow* area, const Ntt64Tables& tables,
                                const Ntt64Layout& layout, uint32_t total, uint32_t levels, uint64_t start,
                                int32_t shift) {
    if (shift == 0) return ntt64_twiddles_inv(table, area, tables, layout, total, levels, start);
    build(table, area, tables, layout, total, levels, start, true, shift, inv_plain);
}
void ntt64_twiddles_inv_twisted_stepped(Ntt64TwiddleRowTable& table, Ntt64TwiddleRow* area,
                                        const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t total,
                                        uint32_t levels, uint64_t start, int32_t shift) {
    if (shift == 0) return ntt64_twiddles_inv_twisted(table, area, tables, layout, total, levels, start);
    build(table, area, tables, layout, total, levels, start, true, shift, inv_twisted);
}

void ntt64_twiddles_advance(const Ntt64TwiddleRowTable& table, const Ntt64Tables& tables) {
    for (uint32_t i = 0; i < table.prime_count; ++i)
        ntt64_twiddle_rows_skip(tables.prime_records[i], table.prime_rows(i), uint64_t(1) << table.row_levels);
}

void ntt64_group_power(const Ntt64QuadRecord* first, uint32_t groups, uint32_t level, uint64_t exponent,
                       uint64_t* out) {
    group_power(&Ntt64QuadRecord::root, first, groups, level, exponent, out);
}
void ntt64_group_power_inv(const Ntt64QuadRecord* first, uint32_t groups, uint32_t level, uint64_t exponent,
                           uint64_t* out) {
    group_power(&Ntt64QuadRecord::root_inv, first, groups, level, exponent, out);
}
void ntt64_group_power2(const Ntt64QuadRecord* first, uint32_t groups, uint32_t level, uint64_t exponent,
                        uint64_t* out) {
    group_power(&Ntt64QuadRecord::root2, first, groups, level, exponent, out);
}
void ntt64_group_power2_inv(const Ntt64QuadRecord* first, uint32_t groups, uint32_t level, uint64_t exponent,
                            uint64_t* out) {
    group_power(&Ntt64QuadRecord::root2_inv, first, groups, level, exponent, out);
}

}  // namespace kvp
