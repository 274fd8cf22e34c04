#include "transforms/ntt32/ntt32_twiddle_records.h"

#include "core/assertion.h"
#include "platform/vector/lanes.h"
#include "transforms/ntt/ntt_twiddle_records.h"
#include "transforms/ntt32/ntt32_plan.h"
#include "transforms/ntt32/ntt32_records.h"
#include "transforms/ntt32/ntt32_tables.h"

namespace kvp {
namespace {

// Helper names are unique to this file: unity builds join it with others.

[[noreturn]] void twist_stop() { assertion_failure(invalid_function_parameters_text, "", ""); }

// The pairs (n <= 9) fill at most two groups.
constexpr uint32_t twist_max_groups = 2;

void twist_broadcast(Ntt32ShoupVector& out, Ntt32ShoupPair x) {
    for (uint32_t j = 0; j < 8; j++) {
        out.value[j] = out.value_sw[j] = x.value;
        out.quotient[j] = out.quotient_sw[j] = x.quotient;
    }
}

// root^x from a prime's own ladder, with the group form's bounds.
uint32_t twist_ladder_pow(const Ntt32PrimeRecord& prime, const Ntt32ShoupPair (&ladder)[32], uint32_t L, uint64_t x) {
    if (L > 31 || (x >> L) != 0) twist_stop();
    return ntt32_scalar_prime(prime.constants).ladder_pow(L, x, [&](uint32_t k) { return ladder[k]; });
}

}  // namespace

void ntt32_twist_build(Ntt32TwistFlavour flavour, Ntt32TwiddleRecord& record, Ntt32TwiddleRow* area,
                       const Ntt32Tables& tables, const Ntt32Plan& plan, uint32_t I, uint32_t c, uint64_t O,
                       int32_t v) {
    if (c <= 1) twist_stop();
    const uint32_t n = tables.prime_count, groups = tables.group_count;
    if (groups > twist_max_groups || groups * 8 < n) twist_stop();
    const uint64_t C = plan.kernel_length;
    const uint32_t E = I + plan.kernel_levels + (flavour.odd ? 1 : 0);
    // Levels above the pair's largest are never built (the odd records of a
    // transform of the largest length would read them).
    for (uint32_t i = 0; i < n; i++)
        if (E > uint32_t(tables.prime_records[i].level_count)) twist_stop();

    // Every check happens before anything is written.
    const bool stepping = v != 0;
    if (stepping && v >= 32) twist_stop();
    const uint64_t skip_exponent = v > 0 ? C * ((uint64_t(1) << v) - 1) : C;
    const bool skip_back = flavour.inverse != (v < 0);
    const uint32_t J = I + (flavour.odd ? 1 : 0);
    NttTwistSeeds<uint32_t> seeds[twist_max_groups * 8];
    for (uint32_t i = 0; i < n; i++) {
        const Ntt32PrimeRecord& prime = tables.prime_records[i];
        const Ntt32ScalarPrime m = ntt32_scalar_prime(prime.constants);
        const auto& w = flavour.inverse ? prime.ladder_w_inv : prime.ladder_w;
        const auto& r = flavour.inverse ? prime.ladder_r_inv : prime.ladder_r;
        const uint32_t x = O != 0 ? twist_ladder_pow(prime, r, J, O) : 1;
        const uint32_t y = stepping ? twist_ladder_pow(prime, skip_back ? prime.ladder_w_inv : prime.ladder_w, E,
                                                       skip_exponent)
                                    : 1;
        // Odd rows advance two powers of the level's root per row.
        seeds[i] = flavour.odd
                       ? NttTwistSeeds<uint32_t>{w[E - 1].value, w[E].value, x, m.mul(x, x), y, m.mul(y, y)}
                       : NttTwistSeeds<uint32_t>{w[E].value, 1, 1, x, 1, y};
    }

    record.entries = area;
    record.c = c;
    record.n = n;
    record.stepping = stepping ? 1 : 0;
    for (uint32_t i = 0; i < n; i++) {
        const Ntt32PrimeRecord& prime = tables.prime_records[i];
        const __m256i p = lanes_load(prime.constants.p);
        Ntt32TwiddleRow* entries = record.prime_entries(i);
        ntt_twist_prime_rows<uint32_t, 8>(
            ntt32_scalar_prime(prime.constants), seeds[i], c, stepping,
            [&](uint32_t (&current)[8], const NttTwistLanes<uint32_t, 8>& by) {
                using namespace ntt32_lanes;
                lanes_store(current, mul_shoup(lanes_load(current), lanes_load(by.value), lanes_load(by.quotient), p));
            },
            [&](uint32_t slot, const NttTwistRow<uint32_t, 8>& row) {
                Ntt32TwiddleRow& entry = entries[slot];
                twist_broadcast(entry.step, row.step);
                if (stepping) twist_broadcast(entry.jump, row.skip);
                for (uint32_t j = 0; j < 8; j++) entry.current[j] = row.current[j];
            });
    }
}

void ntt32_group_pow(Ntt32GroupLadder ladder, const Ntt32GroupRecord* groups, uint32_t group_count, uint32_t L,
                     uint64_t x, uint32_t (*out)[8]) {
    static constexpr Ntt32ShoupVector (Ntt32GroupRecord::*ladders[4])[32] = {
        &Ntt32GroupRecord::ladder_w, &Ntt32GroupRecord::ladder_w_inv, &Ntt32GroupRecord::ladder_r,
        &Ntt32GroupRecord::ladder_r_inv};
    ntt_group_ladder_pow<uint32_t, 8>(groups, group_count, L, x, reinterpret_cast<uint32_t*>(out),
                                      ladders[int(ladder)], [](const Ntt32GroupRecord& group, uint32_t l) {
                                          return Ntt32ScalarPrime{group.constants.p[l], group.constants.m_lo[l],
                                                                  group.constants.m_hi[l]};
                                      });
}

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
