// The running twiddle records of a word-sized NTT's pass, the math the 32-
// and 64-bit families share; each family computes the seeds from its own
// root tables, checks its calls and stores the values in its own record
// layout (its kernels read them). Each family's named builders are the call
// forms below over its one builder.
//
// Row t of a prime has ratio u_t = psi * omega^t (psi = 1 plain, psi^2 =
// omega twisted); its record holds step = u_t^L for L lanes, current lane j
// = v_t * u_t^j with v_t = first * ratio^t, and, when stepped, skip = m_t =
// first_skip * skip_ratio^t. The record of row t is written to slot
// bitrev_levels(t). Every value is canonical, so the records do not depend
// on the order of the products.
#pragma once

#include <cstdint>

#include "core/assertion.h"
#include "transforms/ntt/ntt_bit_reverse.h"
#include "transforms/ntt/ntt_shoup.h"

namespace kvp {

template <class Word>
struct NttTwistSeeds {
    Word omega, psi;
    Word first, ratio;
    Word first_skip, skip_ratio;
};

// L values with their quotients, on the vector grid for the lane form.
template <class Word, uint32_t L>
struct alignas(32) NttTwistLanes {
    Word value[L];
    Word quotient[L];
};

// What one record gets: `current` lanes, `step` and `skip` with quotients.
template <class Word, uint32_t L>
struct NttTwistRow {
    NttShoupPair<Word> step;
    NttShoupPair<Word> skip;
    alignas(32) Word current[L];
};

// The 2^levels records of one prime. `lanes_mul(current, by)` multiplies L
// canonical lanes by `by` in the family's lane form; `write(slot, row)`
// stores a record.
template <class Word, uint32_t L, class LanesMul, class Write>
void ntt_twist_prime_rows(const NttShoupPrime<Word>& prime, const NttTwistSeeds<Word>& seeds, uint32_t levels,
                          bool stepped, LanesMul&& lanes_mul, Write&& write) {
    using Pair = NttShoupPair<Word>;
    // Row t + 1 is row t with current times ratio * omega^j, step times
    // omega^L, skip times skip_ratio.
    NttTwistLanes<Word, L> by;
    NttTwistRow<Word, L> row;
    row.skip = {};
    Word omega_j = 1, psi_j = 1;
    for (uint32_t j = 0; j < L; j++) {
        by.value[j] = prime.mul(seeds.ratio, omega_j);
        by.quotient[j] = prime.quotient(by.value[j]);
        row.current[j] = prime.mul(seeds.first, psi_j);
        omega_j = prime.mul(omega_j, seeds.omega);
        psi_j = prime.mul(psi_j, seeds.psi);
    }
    const Pair omega_l = prime.pair(omega_j);
    const Pair skip_ratio = prime.pair(seeds.skip_ratio);
    Word step = psi_j, skip = seeds.first_skip;
    const uint32_t count = uint32_t(1) << levels;
    for (uint32_t t = 0; t < count; t++) {
        if (t != 0) {
            lanes_mul(row.current, by);
            step = prime.mul(step, omega_l);
            if (stepped) skip = prime.mul(skip, skip_ratio);
        }
        row.step = prime.pair(step);
        if (stepped) row.skip = prime.pair(skip);
        write(ntt_bit_reverse(t, levels), row);
    }
}

// The three call forms every record builder of one flavour offers, over the
// family's Build(flavour, record, area, tables, plan, base, levels, start,
// shift): from start 0, from any start, and stepping (shift 0 builds the
// records without a step). The forms are plain functions, so callers keep
// picking them by pointer.
template <auto Build, auto Flavour>
struct NttTwistForms;
template <class F, class Record, class Row, class Tables, class Plan,
          void (*Build)(F, Record&, Row*, const Tables&, const Plan&, uint32_t, uint32_t, uint64_t, int32_t),
          F Flavour>
struct NttTwistForms<Build, Flavour> {
    static void first(Record& record, Row* area, const Tables& tables, const Plan& plan, uint32_t base,
                      uint32_t levels) {
        Build(Flavour, record, area, tables, plan, base, levels, 0, 0);
    }
    static void offset(Record& record, Row* area, const Tables& tables, const Plan& plan, uint32_t base,
                       uint32_t levels, uint64_t start) {
        Build(Flavour, record, area, tables, plan, base, levels, start, 0);
    }
    static void stepped(Record& record, Row* area, const Tables& tables, const Plan& plan, uint32_t base,
                        uint32_t levels, uint64_t start, int32_t shift) {
        Build(Flavour, record, area, tables, plan, base, levels, start, shift);
    }
};

// A family's twelve named forms over Build, whose Flavour is a pair of
// flags: first, offset and stepped of Flavour{false, false}, then of
// {false, true}, {true, false} and {true, true}.
#define KVP_NTT_TWIST_FORM_NAMES(Build, Flavour, ff_first, ff_offset, ff_stepped, ft_first, ft_offset, ft_stepped,   \
                                 tf_first, tf_offset, tf_stepped, tt_first, tt_offset, tt_stepped)                   \
    inline constexpr auto ff_first = &NttTwistForms<Build, Flavour{false, false}>::first,                            \
                          ft_first = &NttTwistForms<Build, Flavour{false, true}>::first,                             \
                          tf_first = &NttTwistForms<Build, Flavour{true, false}>::first,                             \
                          tt_first = &NttTwistForms<Build, Flavour{true, true}>::first;                              \
    inline constexpr auto ff_offset = &NttTwistForms<Build, Flavour{false, false}>::offset,                          \
                          ft_offset = &NttTwistForms<Build, Flavour{false, true}>::offset,                           \
                          tf_offset = &NttTwistForms<Build, Flavour{true, false}>::offset,                           \
                          tt_offset = &NttTwistForms<Build, Flavour{true, true}>::offset;                            \
    inline constexpr auto ff_stepped = &NttTwistForms<Build, Flavour{false, false}>::stepped,                        \
                          ft_stepped = &NttTwistForms<Build, Flavour{false, true}>::stepped,                         \
                          tf_stepped = &NttTwistForms<Build, Flavour{true, false}>::stepped,                         \
                          tt_stepped = &NttTwistForms<Build, Flavour{true, true}>::stepped;

// Fn with its first argument fixed, as a plain function of the others: one
// named entry point of a family whose entries differ only in that argument.
template <auto Fn, auto First>
struct NttBoundFirst;
template <class F, class... A, void (*Fn)(F, A...), F First>
struct NttBoundFirst<Fn, First> {
    static void call(A... a) { Fn(First, a...); }
};

// For each of `count` groups of L primes, out[L g + l] = the root of `level`
// raised to x from the ladder of the group's prime l; a level past the
// word's ladders, or x not below 2^level, is an invalid call. `prime(group,
// l)` is the lane's prime; the group's member `ladder` holds the ladders, its
// entry k the roots of level k (value[l] and quotient[l] of lane l).
template <class Word, uint32_t L, class Group, class Ladder, class Prime>
void ntt_group_ladder_pow(const Group* groups, uint32_t count, uint32_t level, uint64_t x, Word* out,
                          Ladder Group::*ladder, Prime&& prime) {
    if (level >= 8 * sizeof(Word) || (x >> level) != 0)
        assertion_failure(invalid_function_parameters_text, "", "");
    for (uint32_t g = 0; g < count; g++)
        for (uint32_t l = 0; l < L; l++)
            out[L * g + l] = prime(groups[g], l).ladder_pow(level, x, [&](uint32_t k) {
                return NttShoupPair<Word>{(groups[g].*ladder)[k].value[l], (groups[g].*ladder)[k].quotient[l]};
            });
}

}  // namespace kvp
