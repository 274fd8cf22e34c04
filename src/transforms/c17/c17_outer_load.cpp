/*
 * Carries one column of rows between the input or output stage and the packed spectrum, for all
 * primes of the set at once. The two entry points at the end first offer the column to a leaf,
 * which does the 4 or 8 rows in a single butterfly per prime; a larger column is split between the
 * recursive column step, which talks to the stage, and the row layer, which talks to the packed
 * rows. Going forward the column step runs first, going back it runs last. Both ways share the
 * working rows, the scratch and the running twiddles of the context.
 */
#include "transforms/c17/c17_outer_load.h"

#include <cstdint>
#include <type_traits>

#include "transforms/c17/c17_outer_step.h"
#include "transforms/c17/layers/c17_outer_rows.h"
#include "transforms/c17/layers/c17_row_twist.h"
#include "transforms/c17/layers/c17_twiddle_contexts.h"
#include "transforms/c17/tables/c17_plan.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_tables.h"
#include "transforms/ntt/stages.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN

namespace outer_load_detail {

// One leaf of R = 4 or 8 rows. The butterfly with its running twiddles and
// the packed rows is the outer row layer's for one block, whose work points
// are the prime's working rows (n slots apart, the primes interleaved): the
// stage rows enter it within (p - 1)/2 and the twisted rows within [-p, p),
// both inside its 2p; its inverse leaves the rows within 4p, which the twist
// takes and the output stage accepts. The twist is a pass of its own over
// rows 1 .. R - 1, so the butterfly is the same for both kinds.
template <uint32_t R, bool twisted, bool forward>
struct OuterLeaf {
    // The selections below test only for R == 4 and take the radix-8 path for anything else, so
    // another R would compile without this check and run the wrong butterfly.
    static_assert(R == 4 || R == 8);
    // The level is the base-2 logarithm of the root's order 2R: 4 rows need order 8 = 2^3, 8 rows
    // need order 16 = 2^4.
    static constexpr uint32_t twist_level = R == 4 ? 3 : 4;  // pair j: the root of order 2R to the j
    using Stage = std::conditional_t<forward, InputStage, OutputStage>;
    using Data = std::conditional_t<forward, int64_t*, const int64_t*>;

    // Stage calls work on a whole row with all its primes, the arithmetic on one prime with all
    // its rows. That is why the reads stand in a loop before the prime loop and the writes in one
    // after it.
    static void run(const C17Tables* tables, const C17Plan* plan, uint64_t* result, Stage& stage, uint64_t b,
                    int64_t* work, int64_t* scratch, Data data, uint64_t g, const C17TwiddleContext& context) {
        const uint64_t n = tables->prime_count;
        // Strides in the plan count vectors of four 64-bit lanes, while the pointers here step by
        // lanes, hence the factor 4. The butterflies get the same distance as n prime slots, so
        // row_stride has to equal n * prime_stride for the twist and the butterfly to meet on the
        // same rows.
        const uint64_t row_words = 4 * plan->row_stride;
        if constexpr (forward) {
            // Each read also names the row that will be read next. For R = 4 the rows are b, b +
            // g, b + 2g and b + 3g, and the last one passes no_next_block because the column ends
            // there.
            for (uint32_t r = 0; r < R; ++r)
                stage.read_block(work + r * row_words, b + r * g, scratch,
                                 r + 1 < R ? b + (r + 1) * g : no_next_block);
        }
        for (uint64_t i = 0; i < n; ++i) {
            const C17Prime* prime = tables->records + i;
            int64_t* rows = work + 4 * i * plan->prime_stride;
            Data packed = data + 4 * i * plan->packed_prime;
            // The context is const, but the entries it points to are not: the butterfly moves
            // their running twiddles on. A second call with the same context therefore continues
            // where this one stopped, so slices of a column must be taken in order.
            C17TwiddleEntry* entries = context.prime_entries(uint32_t(i));
            if constexpr (forward) {
                if constexpr (twisted) twist(prime, plan, rows, row_words, prime->pair_twiddles_fwd[twist_level]);
                if constexpr (R == 4) C17OuterRows::forward_radix4(prime, plan, rows, n, packed, g, entries);
                else C17OuterRows::forward_radix8(prime, plan, rows, n, packed, g, entries);
            } else {
                // The twist factor belongs to the index of the stage row, not to that of the
                // packed row. It must therefore come after the butterfly on the way back, as it
                // comes before it on the way in.
                if constexpr (R == 4) C17OuterRows::inverse_radix4(prime, plan, rows, n, packed, g, entries);
                else C17OuterRows::inverse_radix8(prime, plan, rows, n, packed, g, entries);
                if constexpr (twisted) twist(prime, plan, rows, row_words, prime->pair_twiddles_inv[twist_level]);
            }
        }
        // A stage row is complete only when every prime's slot in it has been transformed back, so
        // no row may be written from inside the loop above.
        if constexpr (!forward) {
            uint64_t checks = 0;
            // A nonzero check word does not stop the loop: all R rows are still written, and the
            // words are gathered for the caller to judge.
            for (uint32_t r = 0; r < R; ++r) checks |= stage.write_block(work + r * row_words, b + r * g, scratch);
            *result |= checks;
        }
    }

    static void twist(const C17Prime* prime, const C17Plan* plan, int64_t* rows, uint64_t row_words,
                      const C17Pair* pairs) {
        // Row 0 is left out because its factor is the root to the power 0, which is 1. For R = 4
        // the rows 1, 2 and 3 take the powers 1, 2 and 3.
        for (uint32_t j = 1; j < R; ++j) c17_twist_row(prime, plan->row_vecs, rows + j * row_words, pairs[j]);
    }
};

template <uint32_t R, bool twisted>
void leaf_forward(const C17Tables* tables, const C17Plan* plan, InputStage& stage, uint64_t b, int64_t* work,
                  int64_t* scratch, int64_t* data, uint64_t g, const C17TwiddleContext& context) {
    // The null result is never dereferenced, since the code that uses it is compiled only for the
    // inverse.
    OuterLeaf<R, twisted, true>::run(tables, plan, nullptr, stage, b, work, scratch, data, g, context);
}
template <uint32_t R, bool twisted>
void leaf_inverse(const C17Tables* tables, const C17Plan* plan, uint64_t* result, OutputStage& stage, uint64_t b,
                  int64_t* work, int64_t* scratch, const int64_t* data, uint64_t g, const C17TwiddleContext& context) {
    // The check words are ORed into *result, so the caller must have set it before the first leaf.
    OuterLeaf<R, twisted, false>::run(tables, plan, result, stage, b, work, scratch, data, g, context);
}

}  // namespace outer_load_detail

using outer_load_detail::leaf_forward;
using outer_load_detail::leaf_inverse;

// The eight functions from here on fix the template arguments under plain names and match the two
// leaf function types of the header.
void c17_outer_leaf4_fwd(const C17Tables* tables, const C17Plan* plan, InputStage& stage, uint64_t b, int64_t* work,
                         int64_t* scratch, int64_t* data, uint64_t g, const C17TwiddleContext& context) {
    leaf_forward<4, false>(tables, plan, stage, b, work, scratch, data, g, context);
}
void c17_outer_leaf4_fwd_twisted(const C17Tables* tables, const C17Plan* plan, InputStage& stage, uint64_t b,
                                 int64_t* work, int64_t* scratch, int64_t* data, uint64_t g,
                                 const C17TwiddleContext& context) {
    leaf_forward<4, true>(tables, plan, stage, b, work, scratch, data, g, context);
}
void c17_outer_leaf8_fwd(const C17Tables* tables, const C17Plan* plan, InputStage& stage, uint64_t b, int64_t* work,
                         int64_t* scratch, int64_t* data, uint64_t g, const C17TwiddleContext& context) {
    leaf_forward<8, false>(tables, plan, stage, b, work, scratch, data, g, context);
}
void c17_outer_leaf8_fwd_twisted(const C17Tables* tables, const C17Plan* plan, InputStage& stage, uint64_t b,
                                 int64_t* work, int64_t* scratch, int64_t* data, uint64_t g,
                                 const C17TwiddleContext& context) {
    leaf_forward<8, true>(tables, plan, stage, b, work, scratch, data, g, context);
}
void c17_outer_leaf4_inv(const C17Tables* tables, const C17Plan* plan, uint64_t* result, OutputStage& stage,
                         uint64_t b, int64_t* work, int64_t* scratch, const int64_t* data, uint64_t g,
                         const C17TwiddleContext& context) {
    leaf_inverse<4, false>(tables, plan, result, stage, b, work, scratch, data, g, context);
}
void c17_outer_leaf4_inv_twisted(const C17Tables* tables, const C17Plan* plan, uint64_t* result, OutputStage& stage,
                                 uint64_t b, int64_t* work, int64_t* scratch, const int64_t* data, uint64_t g,
                                 const C17TwiddleContext& context) {
    leaf_inverse<4, true>(tables, plan, result, stage, b, work, scratch, data, g, context);
}
void c17_outer_leaf8_inv(const C17Tables* tables, const C17Plan* plan, uint64_t* result, OutputStage& stage,
                         uint64_t b, int64_t* work, int64_t* scratch, const int64_t* data, uint64_t g,
                         const C17TwiddleContext& context) {
    leaf_inverse<8, false>(tables, plan, result, stage, b, work, scratch, data, g, context);
}
void c17_outer_leaf8_inv_twisted(const C17Tables* tables, const C17Plan* plan, uint64_t* result, OutputStage& stage,
                                 uint64_t b, int64_t* work, int64_t* scratch, const int64_t* data, uint64_t g,
                                 const C17TwiddleContext& context) {
    leaf_inverse<8, true>(tables, plan, result, stage, b, work, scratch, data, g, context);
}

namespace C17Outer {

// Callers reach this only after the leaves have declined 2 and 3, so c is 4 or more. Below 2 the
// unsigned c - 2 would wrap around and the split would exceed the column's levels.
uint32_t load_split(uint32_t c) {
    if (c <= 6) return c - 2 < 3 ? c - 2 : 3;
    // Rounds half the levels down to a multiple of 3: c = 7 and c = 11 give 3, c = 12 gives 6. The
    // column step always keeps at least half of the levels.
    return 3 * ((c / 2) / 3);
}

bool try_leaf_forward(const C17Tables* tables, const C17Plan* plan, InputStage& stage, uint64_t b, uint32_t c,
                      int64_t* work, int64_t* scratch, int64_t* data, uint64_t g, const C17TwiddleContext& context) {
    // c counts levels while the leaf names count rows: 2 levels are 4 rows, 3 levels are 8.
    if (c == 2) c17_outer_leaf4_fwd(tables, plan, stage, b, work, scratch, data, g, context);
    else if (c == 3) c17_outer_leaf8_fwd(tables, plan, stage, b, work, scratch, data, g, context);
    else return false;
    return true;
}
bool try_leaf_forward_twisted(const C17Tables* tables, const C17Plan* plan, InputStage& stage, uint64_t b,
                              uint32_t c, int64_t* work, int64_t* scratch, int64_t* data, uint64_t g,
                              const C17TwiddleContext& context) {
    if (c == 2) c17_outer_leaf4_fwd_twisted(tables, plan, stage, b, work, scratch, data, g, context);
    else if (c == 3) c17_outer_leaf8_fwd_twisted(tables, plan, stage, b, work, scratch, data, g, context);
    else return false;
    return true;
}
bool try_leaf_inverse(const C17Tables* tables, const C17Plan* plan, uint64_t* result, OutputStage& stage, uint64_t b,
                      uint32_t c, int64_t* work, int64_t* scratch, const int64_t* data, uint64_t g,
                      const C17TwiddleContext& context) {
    if (c == 2) c17_outer_leaf4_inv(tables, plan, result, stage, b, work, scratch, data, g, context);
    else if (c == 3) c17_outer_leaf8_inv(tables, plan, result, stage, b, work, scratch, data, g, context);
    else return false;
    // True says only that a leaf ran; a failed check shows in *result, not here.
    return true;
}
bool try_leaf_inverse_twisted(const C17Tables* tables, const C17Plan* plan, uint64_t* result, OutputStage& stage,
                              uint64_t b, uint32_t c, int64_t* work, int64_t* scratch, const int64_t* data,
                              uint64_t g, const C17TwiddleContext& context) {
    if (c == 2) c17_outer_leaf4_inv_twisted(tables, plan, result, stage, b, work, scratch, data, g, context);
    else if (c == 3) c17_outer_leaf8_inv_twisted(tables, plan, result, stage, b, work, scratch, data, g, context);
    else return false;
    return true;
}

// Sub-column i of the step (rows b + i g + k 2^h g) leaves its results in
// working rows i + k 2^h, so the row layer's group k is the 2^h consecutive
// working rows from k 2^h on, with the entries and packed rows of the same
// positions.
void forward_load(const C17Tables* tables, const C17Plan* plan, uint8_t cyclic, InputStage& stage, uint64_t b,
                  uint32_t c, int64_t* work, int64_t* scratch, int64_t* data, uint64_t g,
                  const C17TwiddleContext& context) {
    // cyclic picks the leaf kind, and a false return means that nothing has been read from the
    // stage yet, so the split path can start from the first row.
    if (cyclic ? try_leaf_forward(tables, plan, stage, b, c, work, scratch, data, g, context)
               : try_leaf_forward_twisted(tables, plan, stage, b, c, work, scratch, data, g, context))
        return;
    // With c = 5, h is 3 and groups is 8: eight sub-columns of 4 rows each. Sub-column 1 reads
    // stage rows b + g, b + 9g, b + 17g and b + 25g and leaves its results in working rows 1, 9,
    // 17 and 25.
    const uint32_t h = load_split(c);
    const uint64_t groups = uint64_t{1} << h;
    step_forward_columns(tables, plan, cyclic, stage, b, g << h, g, c - h, groups, work, groups, 1, c, 0, 0, scratch);
    const uint64_t n = tables->prime_count;
    // Each group of the row layer takes one row from every sub-column, so this loop cannot start
    // before the column step has finished. For c = 5 it handles 4 groups of 8 consecutive working
    // rows per prime.
    for (uint64_t i = 0; i < n; ++i)
        C17OuterRows::forward(tables->records + i, plan, h, uint64_t{1} << (c - h), work + 4 * i * plan->prime_stride,
                              n, data + 4 * i * plan->packed_prime, g, context.prime_entries(uint32_t(i)));
}

uint64_t inverse_store(const C17Tables* tables, const C17Plan* plan, uint8_t cyclic, OutputStage& stage, uint64_t b,
                       uint32_t c, int64_t* work, int64_t* scratch, const int64_t* data, uint64_t g,
                       const C17TwiddleContext& context) {
    // Must start at zero because the leaves only OR into it. The split path does not use it and
    // returns the check word of the column step instead.
    uint64_t result = 0;
    if (cyclic ? try_leaf_inverse(tables, plan, &result, stage, b, c, work, scratch, data, g, context)
               : try_leaf_inverse_twisted(tables, plan, &result, stage, b, c, work, scratch, data, g, context))
        return result;
    const uint32_t h = load_split(c);
    const uint64_t groups = uint64_t{1} << h;
    const uint64_t n = tables->prime_count;
    // Undoes the forward steps in reverse order: the packed rows of every prime are first brought
    // into the working rows, since the column step below hands complete rows to the output stage.
    for (uint64_t i = 0; i < n; ++i)
        C17OuterRows::inverse(tables->records + i, plan, h, uint64_t{1} << (c - h), work + 4 * i * plan->prime_stride,
                              n, data + 4 * i * plan->packed_prime, g, context.prime_entries(uint32_t(i)));
    // For c = 5, sub-column i gathers working rows i, i + 8, i + 16 and i + 24 and writes them to
    // the stage rows b + i g, b + (i + 8) g and so on, the same positions the forward step reads.
    return step_inverse_columns(tables, plan, cyclic, stage, b, g << h, g, c - h, groups, work, groups, 1, c, 0, 0,
                                scratch);
}

}  // namespace C17Outer
KVP_C17_LIFT_STEPS_END
}  // namespace kvp
