/*
 * Transforms blocks of 4 or 8 rows in place, for both directions, by choosing twiddles and handing
 * each block to run_block. That loop loads the rows as doubles, applies the schedule passed as a
 * lambda and stores the rows back. One form fetches twiddles once per block and reuses them for
 * the whole row; the other fetches them inside the lambda, for each vector. Blocks share no state
 * beyond the read-only tables.
 */
#include "transforms/c17/layers/c17_butterflies.h"

#include "transforms/c17/layers/c17_butterfly_steps.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN
namespace c17_butterfly_detail {

// Twiddles are broadcast before run_block starts, so the lambda ignores its vector index. The
// radix-8 branch reads levels i, i - 1 and i - 2, and its shift by i - 3 needs i >= 3; radix 4
// needs i >= 2.
template <int R, bool forward>
void column(const C17Prime* record, const C17Plan* plan, uint64_t n, int64_t* x, uint64_t s, uint64_t a, uint32_t i,
            uint64_t c, uint64_t d) {
    const DArith m(record);
    const uint64_t Q = plan->row_vecs;
    const C17Pair* const* levels = pair_levels<forward>(record);
    const C17Pair* top = levels[i];
    const C17Pair* half = levels[i - 1];
    uint64_t b = 0;
    if constexpr (R == 4) {
        // Block 0 is peeled off when it sits at column 0, where the general twiddles would all be
        // 1 or fixed roots. Setting b = 1 keeps the loop below from transforming it twice.
        if (c == 0) {
            const Tw r4 = pair_at(levels[2], 1);
            run_block<4, per_step<4>>(m, x, s, Q, [&](__m256d (&y)[4], uint64_t) { col0_rows4<forward>(m, y, r4); });
            b = 1;
        }
        // C serves the pair of rows 1 and 3, a quarter turn past B. For i = 5 and col = 3, B is
        // entry 3 and C entry 3 + 8 = 11 of the top level.
        const uint64_t quarter = uint64_t{1} << (i - 2);
        for (; b < n; ++b) {
            const uint64_t col = c + b * d;
            const Tw A = pair_at(half, col), B = pair_at(top, col), C = pair_at(top, col + quarter);
            run_block<4, per_step<4>>(m, x + 4 * b * a, s, Q, [&](__m256d (&y)[4], uint64_t) {
                if constexpr (forward) fwd4(m, y, A, B, C);
                else inv4(m, y, A, B, C);
            });
        }
    } else {
        if (c == 0) {
            // Entry 0 stays empty because both column-0 schedules skip the multiplication for row
            // pair 0. Entry 2 doubles as the fourth root of the radix-4 halves.
            const Tw r8[4] = {{}, pair_at(levels[3], 1), pair_at(levels[3], 2), pair_at(levels[3], 3)};
            run_block<8, per_step<8>>(m, x, s, Q, [&](__m256d (&y)[8], uint64_t) {
                if constexpr (forward) fwd8_col0(m, y, r8);
                else inv8_col0(m, y, r8);
            });
            b = 1;
        }
        const C17Pair* quarter_level = levels[i - 2];
        // For i = 6 and col = 5 the spacing is 8: D takes entries 5, 13, 21 and 29, E takes 5 and
        // 13 one level down, F takes 5 two levels down.
        const uint64_t eighth = uint64_t{1} << (i - 3);
        for (; b < n; ++b) {
            const uint64_t col = c + b * d;
            const Tw D[4] = {pair_at(top, col), pair_at(top, col + eighth), pair_at(top, col + 2 * eighth),
                             pair_at(top, col + 3 * eighth)};
            const Tw E[2] = {pair_at(half, col), pair_at(half, col + eighth)};
            const Tw F = pair_at(quarter_level, col);
            run_block<8, per_step<8>>(m, x + 4 * b * a, s, Q, [&](__m256d (&y)[8], uint64_t) {
                if constexpr (forward) fwd8(m, y, D, E, F);
                else inv8(m, y, D, E, F);
            });
        }
    }
}

// Vector level m of a twiddled form is entry row_log + m; column j owns the
// Q units j * Q .. j * Q + Q - 1, unit j * Q + v serving vector v.
template <int R, bool forward>
void twiddled(const C17Prime* record, const C17Plan* plan, uint64_t n, int64_t* x, uint64_t s, uint64_t a, uint32_t i,
              uint64_t c, uint64_t d) {
    // There is no column-0 shortcut here, since the points of a row have different twiddles even
    // at c = 0. The general input bounds therefore hold for every block.
    const DArith m(record);
    const uint64_t Q = plan->row_vecs;
    const C17Unit* const* levels = vec_levels<forward>(record) + plan->row_log;
    const C17Unit* top = levels[i];
    const C17Unit* half = levels[i - 1];
    if constexpr (R == 4) {
        // Column offsets are scaled by Q. With Q = 8, i = 4, column 2 and v = 5, A and B are unit
        // 21 of their levels and C is unit 21 + 32 = 53, which is vector 5 of column 6.
        const uint64_t quarter = (uint64_t{1} << (i - 2)) * Q;
        for (uint64_t b = 0; b < n; ++b) {
            const uint64_t base = (c + b * d) * Q;
            run_block<4, per_step<4>>(m, x + 4 * b * a, s, Q, [&](__m256d (&y)[4], uint64_t v) {
                const Tw A = unit_at(half + base + v), B = unit_at(top + base + v), C = unit_at(top + base + quarter + v);
                if constexpr (forward) fwd4(m, y, A, B, C);
                else inv4(m, y, A, B, C);
            });
        }
    } else {
        const C17Unit* quarter_level = levels[i - 2];
        const uint64_t eighth = (uint64_t{1} << (i - 3)) * Q;
        for (uint64_t b = 0; b < n; ++b) {
            const uint64_t base = (c + b * d) * Q;
            run_block<8, per_step<8>>(m, x + 4 * b * a, s, Q, [&](__m256d (&y)[8], uint64_t v) {
                const uint64_t at = base + v;
                const Tw D[4] = {unit_at(top + at), unit_at(top + at + eighth), unit_at(top + at + 2 * eighth),
                                 unit_at(top + at + 3 * eighth)};
                const Tw E[2] = {unit_at(half + at), unit_at(half + at + eighth)};
                const Tw F = unit_at(quarter_level + at);
                if constexpr (forward) fwd8(m, y, D, E, F);
                else inv8(m, y, D, E, F);
            });
        }
    }
}

// The bodies live in this source file, so the header's kernel references link only against these
// instantiations. Each must match the C17Butterfly signature exactly.
template C17Butterfly column<4, true>;
template C17Butterfly column<8, true>;
template C17Butterfly column<4, false>;
template C17Butterfly column<8, false>;
template C17Butterfly twiddled<4, true>;
template C17Butterfly twiddled<8, true>;
template C17Butterfly twiddled<4, false>;
template C17Butterfly twiddled<8, false>;

}  // namespace c17_butterfly_detail
KVP_C17_LIFT_STEPS_END
}  // namespace kvp
