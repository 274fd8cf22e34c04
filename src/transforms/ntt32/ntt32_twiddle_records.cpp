#include "transforms/ntt32/ntt32_twiddle_records.h"

#include "core/assertion.h"
#include "platform/vector/lanes.h"
#include "transforms/ntt/ntt_bit_reverse.h"
#include "transforms/ntt32/ntt32_plan.h"
#include "transforms/ntt32/ntt32_records.h"
#include "transforms/ntt32/ntt32_tables.h"

namespace kvp {
namespace {

// Helper names are unique to this file: unity builds join it with others.

[[noreturn]] void twist_stop() { assertion_failure(invalid_function_parameters_text, "", ""); }

// The pairs (n <= 9) fill at most two groups.
constexpr uint32_t twist_max_groups = 2;

void twist_group_pow(const Ntt32GroupRecord* groups, uint32_t group_count, uint32_t L, uint64_t x,
                     uint32_t (*out)[8], Ntt32ShoupVector (Ntt32GroupRecord::*ladder)[32]) {
    if (L > 31 || (x >> L) != 0) twist_stop();
    using namespace ntt32_lanes;
    for (uint32_t g = 0; g < group_count; g++) {
        const Ntt32GroupRecord& group = groups[g];
        const Ntt32ShoupVector* table = group.*ladder;
        __m256i p = lanes_load(group.constants.p);
        __m256i y = lanes_set32(1);
        bool first = true;
        // Entry L - q of the ladder is root_L^(2^q).
        for (uint32_t q = 0; q < L; q++) {
            if (((x >> q) & 1) == 0) continue;
            const Ntt32ShoupVector& w = table[L - q];
            y = first ? lanes_load(w.value)
                      : mul_shoup(y, lanes_load(w.value), lanes_load(w.quotient), lanes_load(w.quotient_sw), p);
            first = false;
        }
        lanes_storeu(out[g], y);
    }
}

struct TwistPair {
    uint32_t value;
    uint32_t quotient;
};

struct alignas(32) TwistLanes {
    uint32_t value[8];
    uint32_t quotient[8];
};

// One prime's arithmetic while its entries are built.
struct TwistPrime {
    const Ntt32PrimeVector& v;

    uint32_t mul(uint32_t x, TwistPair w) const { return ntt32_mul_mod(v, x, {w.value, w.quotient}); }
    TwistPair pair(uint32_t x) const { return {x, ntt32_quotient(v, x)}; }
    TwistPair mul_pair(TwistPair x, TwistPair w) const { return pair(mul(x.value, w)); }
    // The level constants' lanes 1..7 with lane 0 set to 1 (it holds w^8
    // there), times f.
    TwistLanes lanes_from(const Ntt32ShoupRow& row, TwistPair f) const {
        TwistLanes out;
        for (uint32_t j = 0; j < 8; j++) {
            const uint32_t w = j == 0 ? 1 : row.value[j];
            const TwistPair x = pair(mul(w, f));
            out.value[j] = x.value;
            out.quotient[j] = x.quotient;
        }
        return out;
    }
};

void twist_broadcast(Ntt32ShoupVector& out, TwistPair x) {
    for (uint32_t j = 0; j < 8; j++) {
        out.value[j] = out.value_sw[j] = x.value;
        out.quotient[j] = out.quotient_sw[j] = x.quotient;
    }
}

template <bool Inverse, bool Odd>
void twist_build(Ntt32TwiddleRecord& record, Ntt32TwiddleRow* area, const Ntt32Tables& tables, const Ntt32Plan& plan,
                 uint32_t I, uint32_t c, uint64_t O, int32_t v) {
    if (c <= 1) twist_stop();
    const uint32_t n = tables.prime_count, groups = tables.group_count;
    if (groups > twist_max_groups || groups * 8 < n) twist_stop();
    const uint64_t C = plan.kernel_length;
    const uint32_t E = I + plan.kernel_levels + (Odd ? 1 : 0);
    // Levels above the pair's largest are never built (the odd records of a
    // transform of the largest length would read them).
    for (uint32_t i = 0; i < n; i++)
        if (E > uint32_t(tables.prime_records[i].level_count)) twist_stop();

    // Every check happens before anything is written.
    uint32_t X[twist_max_groups][8], Y[twist_max_groups][8];
    const bool offset = O != 0, stepping = v != 0;
    if (offset) {
        const uint32_t J = I + (Odd ? 1 : 0);
        twist_group_pow(tables.group_records, groups, J, O, X,
                        Inverse ? &Ntt32GroupRecord::ladder_r_inv : &Ntt32GroupRecord::ladder_r);
    }
    if (stepping) {
        if (v >= 32) twist_stop();
        const uint64_t x = v > 0 ? C * ((uint64_t(1) << v) - 1) : C;
        const bool negative = Inverse != (v < 0);
        twist_group_pow(tables.group_records, groups, E, x, Y,
                        negative ? &Ntt32GroupRecord::ladder_w_inv : &Ntt32GroupRecord::ladder_w);
    }

    record.entries = area;
    record.c = c;
    record.n = n;
    record.stepping = stepping ? 1 : 0;
    const uint32_t rows = uint32_t(1) << c;
    for (uint32_t i = 0; i < n; i++) {
        const Ntt32PrimeRecord& prime = tables.prime_records[i];
        const TwistPrime tp{prime.constants};
        const Ntt32ShoupRow& level = Inverse ? prime.power_rows_inv[E] : prime.power_rows_fwd[E];
        const Ntt32ShoupRow& below = Inverse ? prime.power_rows_inv[E - 1] : prime.power_rows_fwd[E - 1];
        const TwistPair one = tp.pair(1);
        const TwistPair x1 = offset ? tp.pair(X[i / 8][i % 8]) : one;
        const TwistPair x2 = tp.mul_pair(x1, x1);
        const TwistPair y1 = stepping ? tp.pair(Y[i / 8][i % 8]) : one;
        const TwistPair y2 = tp.mul_pair(y1, y1);
        const TwistPair level8{level.value[0], level.quotient[0]};
        const TwistPair below8{below.value[0], below.quotient[0]};
        Ntt32TwiddleRow* entries = record.prime_entries(i);

        // Row t's values; the next row is this one times the multipliers.
        TwistPair s, m;
        TwistLanes lambda;
        TwistPair s_step, m_step;
        TwistLanes lambda_step;
        if (Odd) {
            s = level8;
            lambda = tp.lanes_from(level, x1);
            m = y1;
            s_step = below8;
            lambda_step = tp.lanes_from(below, x2);
            m_step = y2;
        } else {
            s = one;
            for (uint32_t j = 0; j < 8; j++) {
                lambda.value[j] = 1;
                lambda.quotient[j] = one.quotient;
            }
            m = one;
            s_step = level8;
            lambda_step = tp.lanes_from(level, x1);
            m_step = y1;
        }
        for (uint32_t t = 0; t < rows; t++) {
            if (!Odd && t == 2) {
                // Row 2 from the level below, as row 1 from its own level.
                s = below8;
                lambda = tp.lanes_from(below, x2);
                m = y2;
            } else if (t != 0) {
                s = tp.mul_pair(s, s_step);
                using namespace ntt32_lanes;
                lanes_store(lambda.value, mul_shoup(lanes_load(lambda.value), lanes_load(lambda_step.value),
                                                    lanes_load(lambda_step.quotient), lanes_load(prime.constants.p)));
                m = tp.mul_pair(m, m_step);
            }
            Ntt32TwiddleRow& entry = entries[ntt_bit_reverse(t, c)];
            twist_broadcast(entry.step, s);
            if (stepping) twist_broadcast(entry.jump, m);
            for (uint32_t j = 0; j < 8; j++) entry.current[j] = lambda.value[j];
        }
    }
}

}  // namespace

#define KVP_NTT32_TWIST_BUILDERS(name, inverse, odd)                                                                 \
    void ntt32_twist_##name##_base(Ntt32TwiddleRecord& record, Ntt32TwiddleRow* area, const Ntt32Tables& tables,     \
                                   const Ntt32Plan& plan, uint32_t I, uint32_t c) {                                   \
        twist_build<inverse, odd>(record, area, tables, plan, I, c, 0, 0);                                            \
    }                                                                                                                 \
    void ntt32_twist_##name(Ntt32TwiddleRecord& record, Ntt32TwiddleRow* area, const Ntt32Tables& tables,            \
                            const Ntt32Plan& plan, uint32_t I, uint32_t c, uint64_t O) {                              \
        twist_build<inverse, odd>(record, area, tables, plan, I, c, O, 0);                                            \
    }                                                                                                                 \
    void ntt32_twist_##name##_step(Ntt32TwiddleRecord& record, Ntt32TwiddleRow* area, const Ntt32Tables& tables,     \
                                   const Ntt32Plan& plan, uint32_t I, uint32_t c, uint64_t O, int32_t v) {            \
        twist_build<inverse, odd>(record, area, tables, plan, I, c, O, v);                                            \
    }

KVP_NTT32_TWIST_BUILDERS(fwd, false, false)
KVP_NTT32_TWIST_BUILDERS(fwd_odd, false, true)
KVP_NTT32_TWIST_BUILDERS(inv, true, false)
KVP_NTT32_TWIST_BUILDERS(inv_odd, true, true)

#undef KVP_NTT32_TWIST_BUILDERS

#define KVP_NTT32_GROUP_POW(name, ladder)                                                                            \
    void ntt32_group_##name(const Ntt32GroupRecord* groups, uint32_t group_count, uint32_t L, uint64_t x,           \
                            uint32_t (*out)[8]) {                                                                    \
        twist_group_pow(groups, group_count, L, x, out, &Ntt32GroupRecord::ladder);                                  \
    }

KVP_NTT32_GROUP_POW(root_pow, ladder_w)
KVP_NTT32_GROUP_POW(root_pow_inv, ladder_w_inv)
KVP_NTT32_GROUP_POW(psi_pow, ladder_r)
KVP_NTT32_GROUP_POW(psi_pow_inv, ladder_r_inv)

#undef KVP_NTT32_GROUP_POW

void ntt32_twist_jump(const Ntt32TwiddleRecord& record, const Ntt32Tables& tables) {
    using namespace ntt32_lanes;
    // The jump vectors of a record without steps were never written.
    if (record.stepping == 0) return;
    const uint64_t rows = uint64_t(1) << record.c;
    for (uint32_t i = 0; i < record.n; i++) {
        const __m256i p = lanes_load(tables.prime_records[i].constants.p);
        Ntt32TwiddleRow* entries = record.prime_entries(i);
        for (uint64_t o = 0; o < rows; o++) {
            Ntt32TwiddleRow& e = entries[o];
            lanes_store(e.current, mul_shoup(lanes_load(e.current), lanes_load(e.jump.value),
                                             lanes_load(e.jump.quotient), lanes_load(e.jump.quotient_sw), p));
        }
    }
}

}  // namespace kvp
