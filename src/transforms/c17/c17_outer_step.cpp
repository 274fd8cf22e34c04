/*
 * Transforms one sub-column of rows for every prime, recursively, with the stage reads or writes
 * fused into the innermost butterflies. A sub-column of 4 or 8 rows goes straight to a leaf; a
 * larger one is split into interleaved sub-columns, which recurse through the column loops, and
 * groups of consecutive rows, which the plain layer combines. Forward, the sub-columns run first
 * and the combining follows; inverse, the combining runs first and the leaves hand the finished
 * rows out. The working rows carry all intermediate state, and the inverse calls also pass up an
 * OR of check words.
 */
#include "transforms/c17/c17_outer_step.h"

#include <cstdint>

#include "transforms/c17/layers/c17_plain_layer.h"
#include "transforms/c17/layers/c17_row_twist.h"
#include "transforms/c17/tables/c17_plan.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_tables.h"
#include "transforms/ntt/stages.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN

namespace {

// A template argument of the leaf and of the combining pass, so the direction is settled at
// compile time and each instance holds the stage calls, table and butterflies of one direction.
enum class Side { forward, inverse };

// One leaf: 2^Bits rows. The butterfly is the plain layer's leaf on the
// prime's rows, which lie work_step rows of n primes apart, i.e. n *
// work_step slots; its column-0 form reads only the fixed fourth and eighth
// roots. The twist sits before the forward butterfly and after the inverse
// one, so the rows of the stage and the twist are the same rows t.
template <uint32_t Bits, bool Twisted, Side S, class Stage>
void step_leaf(const C17Tables* tables, const C17Plan* plan, Stage& stage, uint64_t b, uint64_t row_step,
               int64_t* work, uint64_t work_step, uint32_t total_log, uint64_t column, int64_t* scratch,
               uint64_t* result) {
    constexpr uint64_t R = uint64_t{1} << Bits;
    const uint32_t n = tables->prime_count;
    // The distance between two rows of the leaf in int64 words, four to a vector. The next value
    // states the same distance in prime slots for the layer calls, so the two must change
    // together.
    const uint64_t row_words = 4 * work_step * plan->row_stride;
    const uint64_t slots = uint64_t{n} * work_step;
    // Rows of the leaf lie 2^shift apart in the whole column. With total_log = 8 and Bits = 3,
    // shift is 5, and column 3 covers rows 3, 35, 67 and so on up to 227.
    const uint32_t shift = total_log - Bits;

    if constexpr (S == Side::forward) {
        // A stage read fills a working row for every prime, while the loop below finishes one
        // prime at a time, so all R rows must be in before the first butterfly. The last row
        // passes no_next_block because the row after it belongs to another leaf, whose position is
        // not known here.
        for (uint64_t r = 0; r < R; ++r)
            stage.read_block(work + r * row_words, b + r * row_step, scratch,
                             r + 1 < R ? b + (r + 1) * row_step : no_next_block);
    }

    for (uint32_t i = 0; i < n; ++i) {
        const C17Prime* prime = tables->records + i;
        int64_t* data = work + 4 * uint64_t{i} * plan->prime_stride;
        if constexpr (Twisted && S == Side::forward) {
            // The twist root has order 2^(total_log + 1), twice that of the column, hence the
            // table one level up. It is indexed by the row's place in the whole column, not by r.
            const C17Pair* psi = prime->pair_twiddles_fwd[total_log + 1];
            // At column 0, row 0 would be multiplied by psi^0 = 1, so it is skipped. At any other
            // column row 0 needs its factor too.
            for (uint64_t r = column == 0 ? 1 : 0; r < R; ++r)
                c17_twist_row(prime, plan->row_vecs, data + r * row_words, psi[column + (r << shift)]);
        }
        if constexpr (S == Side::forward) {
            // The factors that depend on the column are powers with the column in the exponent, so
            // at column 0 they are all 1 and the form without total_log and column gives the same
            // transform.
            if (column == 0) {
                if constexpr (Bits == 2) C17Layer::forward_plain_radix4(prime, plan, data, slots);
                else C17Layer::forward_plain_radix8(prime, plan, data, slots);
            } else {
                if constexpr (Bits == 2) C17Layer::forward_plain_radix4_col(prime, plan, data, slots, total_log, column);
                else C17Layer::forward_plain_radix8_col(prime, plan, data, slots, total_log, column);
            }
        } else {
            if (column == 0) {
                if constexpr (Bits == 2) C17Layer::inverse_plain_radix4(prime, plan, data, slots);
                else C17Layer::inverse_plain_radix8(prime, plan, data, slots);
            } else {
                if constexpr (Bits == 2) C17Layer::inverse_plain_radix4_col(prime, plan, data, slots, total_log, column);
                else C17Layer::inverse_plain_radix8_col(prime, plan, data, slots, total_log, column);
            }
        }
        if constexpr (Twisted && S == Side::inverse) {
            // The inverse mirrors the forward order: the butterfly has already run, and the twist
            // comes last, from the inverse table at the same level and the same indices.
            const C17Pair* psi = prime->pair_twiddles_inv[total_log + 1];
            for (uint64_t r = column == 0 ? 1 : 0; r < R; ++r)
                c17_twist_row(prime, plan->row_vecs, data + r * row_words, psi[column + (r << shift)]);
        }
    }

    if constexpr (S == Side::inverse) {
        // The rows go out only after the prime loop, since the stage joins the residues of all
        // primes of a row. The check words are ORed in, so a bit set by one row survives the rows
        // after it.
        for (uint64_t r = 0; r < R; ++r) *result |= stage.write_block(work + r * row_words, b + r * row_step, scratch);
    }
}

template <uint32_t Bits, bool Twisted>
void leaf_forward(const C17Tables* tables, const C17Plan* plan, InputStage& stage, uint64_t b, uint64_t row_step,
                  int64_t* work, uint64_t work_step, uint32_t total_log, uint64_t column, int64_t* scratch) {
    // The null result is never dereferenced, because the code that writes through it is compiled
    // only for the inverse side.
    step_leaf<Bits, Twisted, Side::forward>(tables, plan, stage, b, row_step, work, work_step, total_log, column,
                                            scratch, nullptr);
}

template <uint32_t Bits, bool Twisted>
void leaf_inverse(const C17Tables* tables, const C17Plan* plan, OutputStage& stage, uint64_t b, uint64_t row_step,
                  int64_t* work, uint64_t work_step, uint32_t total_log, uint64_t column, int64_t* scratch,
                  uint64_t* result) {
    step_leaf<Bits, Twisted, Side::inverse>(tables, plan, stage, b, row_step, work, work_step, total_log, column,
                                            scratch, result);
}

// The plain layer on every group of 2^a consecutive working rows: group g
// holds output g of each interleaved sub-column.
template <Side S>
void combine_groups(const C17Tables* tables, const C17Plan* plan, uint32_t a, uint32_t h, int64_t* work,
                    uint64_t work_step, uint32_t total_log, uint64_t column) {
    const uint32_t n = tables->prime_count;
    // A group is 2^a consecutive working rows, so group g starts at working row g * 2^a. With h =
    // 2 and a = 3 there are four groups of eight rows, starting at rows 0, 8, 16 and 24.
    const uint64_t group_words = 4 * (work_step << a) * plan->row_stride;
    const uint64_t slots = uint64_t{n} * work_step;
    for (uint64_t g = 0; g < (uint64_t{1} << h); ++g)
        for (uint32_t i = 0; i < n; ++i) {
            int64_t* data = work + g * group_words + 4 * uint64_t{i} * plan->prime_stride;
            // Write the output index as k = k' + 2^h k''. The sub-columns have dealt with k', and
            // what remains uses w^(2^h), a root of order 2^(total_log - h), at the same column.
            // The odd half step of the twisted transform belongs wholly to the k' part, so this
            // pass is the same for cyclic and twisted.
            if constexpr (S == Side::forward)
                C17Layer::forward_plain(tables->records + i, plan, a, slots, data, total_log - h, column);
            else C17Layer::inverse_plain(tables->records + i, plan, a, slots, data, total_log - h, column);
        }
}

}  // namespace

// The eight functions from here on fix the template arguments and share one signature per
// direction, which lets the steps pick a leaf through a single pointer.
void c17_step_leaf4_fwd(const C17Tables* tables, const C17Plan* plan, InputStage& stage, uint64_t b,
                        uint64_t row_step, int64_t* work, uint64_t work_step, uint32_t total_log, uint64_t column,
                        int64_t* scratch) {
    leaf_forward<2, false>(tables, plan, stage, b, row_step, work, work_step, total_log, column, scratch);
}
void c17_step_leaf8_fwd(const C17Tables* tables, const C17Plan* plan, InputStage& stage, uint64_t b,
                        uint64_t row_step, int64_t* work, uint64_t work_step, uint32_t total_log, uint64_t column,
                        int64_t* scratch) {
    leaf_forward<3, false>(tables, plan, stage, b, row_step, work, work_step, total_log, column, scratch);
}
// Twisted leaves read the pair table at level total_log + 1, so that level has to exist for them
// even though the cyclic ones do without it.
void c17_step_leaf4_fwd_twisted(const C17Tables* tables, const C17Plan* plan, InputStage& stage, uint64_t b,
                                uint64_t row_step, int64_t* work, uint64_t work_step, uint32_t total_log,
                                uint64_t column, int64_t* scratch) {
    leaf_forward<2, true>(tables, plan, stage, b, row_step, work, work_step, total_log, column, scratch);
}
void c17_step_leaf8_fwd_twisted(const C17Tables* tables, const C17Plan* plan, InputStage& stage, uint64_t b,
                                uint64_t row_step, int64_t* work, uint64_t work_step, uint32_t total_log,
                                uint64_t column, int64_t* scratch) {
    leaf_forward<3, true>(tables, plan, stage, b, row_step, work, work_step, total_log, column, scratch);
}
void c17_step_leaf4_inv(const C17Tables* tables, const C17Plan* plan, OutputStage& stage, uint64_t b,
                        uint64_t row_step, int64_t* work, uint64_t work_step, uint32_t total_log, uint64_t column,
                        int64_t* scratch, uint64_t* result) {
    leaf_inverse<2, false>(tables, plan, stage, b, row_step, work, work_step, total_log, column, scratch, result);
}
void c17_step_leaf8_inv(const C17Tables* tables, const C17Plan* plan, OutputStage& stage, uint64_t b,
                        uint64_t row_step, int64_t* work, uint64_t work_step, uint32_t total_log, uint64_t column,
                        int64_t* scratch, uint64_t* result) {
    leaf_inverse<3, false>(tables, plan, stage, b, row_step, work, work_step, total_log, column, scratch, result);
}
void c17_step_leaf4_inv_twisted(const C17Tables* tables, const C17Plan* plan, OutputStage& stage, uint64_t b,
                                uint64_t row_step, int64_t* work, uint64_t work_step, uint32_t total_log,
                                uint64_t column, int64_t* scratch, uint64_t* result) {
    leaf_inverse<2, true>(tables, plan, stage, b, row_step, work, work_step, total_log, column, scratch, result);
}
void c17_step_leaf8_inv_twisted(const C17Tables* tables, const C17Plan* plan, OutputStage& stage, uint64_t b,
                                uint64_t row_step, int64_t* work, uint64_t work_step, uint32_t total_log,
                                uint64_t column, int64_t* scratch, uint64_t* result) {
    leaf_inverse<3, true>(tables, plan, stage, b, row_step, work, work_step, total_log, column, scratch, result);
}

namespace C17Outer {

uint32_t step_split(uint32_t c) {
    // The divisions truncate in turn, giving whole groups of three levels. c = 7 gives h = 3 and
    // leaves a = 4; c = 13 gives h = 6, which splits again into 3 and 3.
    const uint32_t h = 3 * (c / 2 / 3);
    // For c = 4 or 5 the line above yields 0, and h = 2 leads to radix-4 leaves. For c below 2
    // this would return 0 as well and the recursion would never reach a leaf, hence the lower
    // bound on c.
    return h != 0 ? h : c / 2;
}

void step_forward(const C17Tables* tables, const C17Plan* plan, uint8_t cyclic, InputStage& stage, uint64_t b,
                  uint64_t row_step, uint32_t c, int64_t* work, uint64_t work_step, uint32_t total_log,
                  uint64_t column, int64_t* scratch) {
    if (c == 2 || c == 3) {
        // Any nonzero cyclic value selects the untwisted leaf. The flag is passed down unchanged
        // through the recursion and has its effect only here.
        C17StepLeafForward* leaf = c == 2 ? (cyclic ? c17_step_leaf4_fwd : c17_step_leaf4_fwd_twisted)
                                          : (cyclic ? c17_step_leaf8_fwd : c17_step_leaf8_fwd_twisted);
        leaf(tables, plan, stage, b, row_step, work, work_step, total_log, column, scratch);
        return;
    }
    const uint32_t h = step_split(c);
    const uint32_t a = c - h;
    // Sub-column i takes every 2^a-th row starting at row i. With c = 4, h and a are both 2:
    // sub-column 1 reads stage rows b + 1, 5, 9 and 13 times row_step into working rows 1, 5, 9
    // and 13. Its column moves by 2^(total_log - c), the distance between neighbouring rows of the
    // full sub-column.
    step_forward_columns(tables, plan, cyclic, stage, b, row_step << a, row_step, h, uint64_t{1} << a, work,
                         work_step << a, work_step, total_log, column, total_log - c, scratch);
    // Each group takes one output from every sub-column, so this can start only once all 2^a of
    // them are done.
    combine_groups<Side::forward>(tables, plan, a, h, work, work_step, total_log, column);
}

uint64_t step_inverse(const C17Tables* tables, const C17Plan* plan, uint8_t cyclic, OutputStage& stage, uint64_t b,
                      uint64_t row_step, uint32_t c, int64_t* work, uint64_t work_step, uint32_t total_log,
                      uint64_t column, int64_t* scratch) {
    if (c == 2 || c == 3) {
        C17StepLeafInverse* leaf = c == 2 ? (cyclic ? c17_step_leaf4_inv : c17_step_leaf4_inv_twisted)
                                          : (cyclic ? c17_step_leaf8_inv : c17_step_leaf8_inv_twisted);
        // The leaf only ORs into the result, so it has to start at zero.
        uint64_t result = 0;
        leaf(tables, plan, stage, b, row_step, work, work_step, total_log, column, scratch, &result);
        return result;
    }
    const uint32_t h = step_split(c);
    const uint32_t a = c - h;
    // This must come before the columns call, whose leaves write their rows to the output stage as
    // soon as they finish them.
    combine_groups<Side::inverse>(tables, plan, a, h, work, work_step, total_log, column);
    return step_inverse_columns(tables, plan, cyclic, stage, b, row_step << a, row_step, h, uint64_t{1} << a, work,
                                work_step << a, work_step, total_log, column, total_log - c, scratch);
}

void step_forward_columns(const C17Tables* tables, const C17Plan* plan, uint8_t cyclic, InputStage& stage,
                          uint64_t b, uint64_t row_step, uint64_t first_step, uint32_t c, uint64_t count,
                          int64_t* work, uint64_t work_step, uint64_t work_next, uint32_t total_log,
                          uint64_t column_base, uint32_t column_shift, int64_t* scratch) {
    // Sub-columns start work_next rows apart, while the rows inside one lie work_step apart. In
    // the recursion work_next is the smaller of the two, which interleaves them.
    const uint64_t next_words = 4 * work_next * plan->row_stride;
    // All sub-columns share the one scratch buffer, so they have to run one after another. A count
    // of 0 does nothing.
    for (uint64_t i = 0; i < count; ++i)
        step_forward(tables, plan, cyclic, stage, b + i * first_step, row_step, c, work + i * next_words, work_step,
                     total_log, column_base + (i << column_shift), scratch);
}

uint64_t step_inverse_columns(const C17Tables* tables, const C17Plan* plan, uint8_t cyclic, OutputStage& stage,
                              uint64_t b, uint64_t row_step, uint64_t first_step, uint32_t c, uint64_t count,
                              int64_t* work, uint64_t work_step, uint64_t work_next, uint32_t total_log,
                              uint64_t column_base, uint32_t column_shift, int64_t* scratch) {
    const uint64_t next_words = 4 * work_next * plan->row_stride;
    uint64_t result = 0;
    // Every sub-column runs even when an earlier one has already set check bits; there is no early
    // exit.
    for (uint64_t i = 0; i < count; ++i)
        result |= step_inverse(tables, plan, cyclic, stage, b + i * first_step, row_step, c, work + i * next_words,
                               work_step, total_log, column_base + (i << column_shift), scratch);
    return result;
}

bool try_step_leaf_forward(const C17Tables* tables, const C17Plan* plan, InputStage& stage, uint64_t b,
                           uint64_t row_step, uint32_t c, int64_t* work, uint64_t work_step, uint32_t total_log,
                           uint64_t column, int64_t* scratch) {
    // On false no stage row has been read, so the caller still has the whole sub-column to do. The
    // cyclic kind is fixed by the function itself, without a flag.
    if (c != 2 && c != 3) return false;
    (c == 2 ? c17_step_leaf4_fwd : c17_step_leaf8_fwd)(tables, plan, stage, b, row_step, work, work_step, total_log,
                                                       column, scratch);
    return true;
}
bool try_step_leaf_forward_twisted(const C17Tables* tables, const C17Plan* plan, InputStage& stage, uint64_t b,
                                   uint64_t row_step, uint32_t c, int64_t* work, uint64_t work_step,
                                   uint32_t total_log, uint64_t column, int64_t* scratch) {
    if (c != 2 && c != 3) return false;
    (c == 2 ? c17_step_leaf4_fwd_twisted : c17_step_leaf8_fwd_twisted)(tables, plan, stage, b, row_step, work,
                                                                       work_step, total_log, column, scratch);
    return true;
}
bool try_step_leaf_inverse(const C17Tables* tables, const C17Plan* plan, OutputStage& stage, uint64_t b,
                           uint64_t row_step, uint32_t c, int64_t* work, uint64_t work_step, uint32_t total_log,
                           uint64_t column, int64_t* scratch, uint64_t* result) {
    // On false *result keeps its old value, and on true the check words are added to it. The
    // caller therefore has to initialise it, unlike with step_inverse, which returns a fresh
    // value.
    if (c != 2 && c != 3) return false;
    (c == 2 ? c17_step_leaf4_inv : c17_step_leaf8_inv)(tables, plan, stage, b, row_step, work, work_step, total_log,
                                                       column, scratch, result);
    return true;
}
bool try_step_leaf_inverse_twisted(const C17Tables* tables, const C17Plan* plan, OutputStage& stage, uint64_t b,
                                   uint64_t row_step, uint32_t c, int64_t* work, uint64_t work_step,
                                   uint32_t total_log, uint64_t column, int64_t* scratch, uint64_t* result) {
    if (c != 2 && c != 3) return false;
    (c == 2 ? c17_step_leaf4_inv_twisted : c17_step_leaf8_inv_twisted)(tables, plan, stage, b, row_step, work,
                                                                       work_step, total_log, column, scratch, result);
    return true;
}

}  // namespace C17Outer
KVP_C17_LIFT_STEPS_END
}  // namespace kvp
