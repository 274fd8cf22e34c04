// The column phases: per group, the outer levels through the row passes
// (which call the stages) and the inner ones through the twisted row passes
// (which apply the column twiddles and pack), or one base block for groups
// of 4 or 8 blocks.
#include "transforms/vst/vst_column_drivers.h"

#include <immintrin.h>

#include <algorithm>
#include <type_traits>

#include "core/assertion.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/range_2d.h"
#include "transforms/vst/vst_fused_blocks.h"
#include "transforms/vst/vst_layout.h"
#include "transforms/vst/vst_packed_passes.h"
#include "transforms/vst/vst_pass_drivers.h"
#include "transforms/vst/vst_row_passes.h"
#include "transforms/vst/vst_row_twiddles.h"
#include "transforms/vst/vst_sections.h"
#include "transforms/vst/vst_tables.h"
#include "transforms/vst/vst_twisted_rows.h"

namespace kvp {

namespace {

// The 64-bit one matters: block and group counts are multiplied into 64-bit offsets, and an int
// shift would overflow from k = 31 on. k must stay below 64.
constexpr uint64_t bit(uint32_t k) { return uint64_t(1) << k; }

// Steps in bytes, since `layout.packed_row` counts 32-byte units: with packed_row = 10, three rows
// on is 960 bytes. The drivers move this pointer by the same number of rows as they move `first`,
// so that a block and its packed row stay paired.
void* packed_row(void* packed, const VstLayout& layout, uint64_t rows) {
    return static_cast<char*>(packed) + rows * layout.packed_row * 32;
}

// Prime i's block within a working row, and within a packed row.
double* prime_block(double* row, const VstLayout& layout, int32_t prime) {
    // The factor 4 turns 32-byte units into doubles, so block_stride is in the same unit as the
    // packed sizes: with block_stride = 8, prime 2 starts 64 doubles into the row.
    return row + 4 * uint64_t(prime) * layout.block_stride;
}
// Packed blocks have their own spacing, packed_block, separate from the working rows'
// block_stride; the two helpers must not be swapped even though both offsets scale with the prime.
void* prime_packed(void* packed, const VstLayout& layout, int32_t prime) {
    return static_cast<char*>(packed) + uint64_t(prime) * layout.packed_block * 32;
}

}  // namespace

// From c = 4 on, this takes two steps with `column` between them: the row pass reads the stage and
// fills the working rows for all primes, then each prime's rows are transformed into `packed`. The
// second step reads what the first left, so the order is fixed. On the way the passes may move the
// states in `table` on to the next column, so a table serves its groups in sequence.
void vst_fused_dispatch_fwd(const VstTables& tables, const VstLayout& layout, bool cyclic, InputStage& input,
                            uint64_t first, uint32_t c, double* column, double* row, void* packed, uint64_t stride,
                            RowTwiddleTable& table) {
    // The smallest base block covers 4 blocks, so a group of one or two blocks has no path below.
    if (c < 2) assertion_failure(invalid_function_parameters_text, "", "");
    if (c == 2) {
        if (cyclic)
            vst_rowbase_fwd4_a(tables, layout, input, first, column, row, packed, stride, table);
        else
            vst_rowbase_fwd4_b(tables, layout, input, first, column, row, packed, stride, table);
        return;
    }
    if (c == 3) {
        if (cyclic)
            vst_rowbase_fwd8_a(tables, layout, input, first, column, row, packed, stride, table);
        else
            vst_fused_kernel(tables, layout, input, first, column, row, packed, stride, table);
        return;
    }
    // Group block t = t_hi * 2^h + t_lo: the outer c - h levels per t_lo land
    // in working rows t_lo + j * 2^h; the inner h levels run over 2^h
    // consecutive rows each.
    const int h = vst_packed_split(int(c));
    // Traced with c = 5 and h = 2: four interleaved groups, starting one stride apart, each take 8
    // blocks spaced 4 strides and run the outer 3 levels. Group t_lo = 1 uses blocks 1, 5, 9, ...,
    // 29 and fills working rows 1, 5, 9, ..., 29.
    vst_row_pass_fwd(tables, layout, cyclic, input, first, stride << h, stride, int(c) - h, bit(uint32_t(h)), column,
                     bit(uint32_t(h)), 1, int(c), 0, 0, row);
    // The primes are independent from here on, each with its own block inside every working row
    // and its own twiddle rows. For c = 5 and h = 2 each prime runs 8 sets of 4 consecutive rows,
    // which completes the 5 levels.
    for (int32_t i = 0; i < tables.primes; ++i)
        vst_pass_fwd_rows(tables.prime_records[i], layout, h, bit(c - uint32_t(h)), prime_block(column, layout, i),
                          uint64_t(tables.primes), prime_packed(packed, layout, i), stride,
                          RowTwiddleTable::rows_of(table, uint32_t(i)), nullptr);
}

// Mirrors the forward dispatch: the packed rows are unpacked into `column` prime by prime, and
// only when all primes are there does the row pass finish the outer levels and feed the output
// stage.
uint64_t vst_fused_dispatch_inv(const VstTables& tables, const VstLayout& layout, bool cyclic, OutputStage& output,
                                uint64_t first, uint32_t c, double* column, double* row, void* packed,
                                uint64_t stride, RowTwiddleTable& table) {
    if (c < 2) assertion_failure(invalid_function_parameters_text, "", "");
    // Filled in by the base blocks through a reference; larger groups return the row pass's value
    // instead and leave this one at zero.
    uint64_t check = 0;
    if (c == 2) {
        if (cyclic)
            vst_rowbase_inv4_a(tables, layout, check, output, first, column, row, packed, stride, table);
        else
            vst_rowbase_inv4_b(tables, layout, check, output, first, column, row, packed, stride, table);
        return check;
    }
    if (c == 3) {
        if (cyclic)
            vst_rowbase_inv8_a(tables, layout, check, output, first, column, row, packed, stride, table);
        else
            vst_fused_kernel_b(tables, layout, check, output, first, column, row, packed, stride, table);
        return check;
    }
    const int m = vst_packed_split(int(c));
    // This loop yields no check value, because it never touches the output stage. It has to finish
    // for every prime first, as the row pass below works on the rows of all primes together.
    for (int32_t i = 0; i < tables.primes; ++i)
        vst_pass_inv_rows(tables.prime_records[i], layout, m, bit(c - uint32_t(m)), prime_block(column, layout, i),
                          uint64_t(tables.primes), prime_packed(packed, layout, i), stride,
                          RowTwiddleTable::rows_of(table, uint32_t(i)), nullptr);
    // Same split as in the forward direction, with m in the place of h: 2^m interleaved groups of
    // c - m levels, their blocks stride << m apart. Its result is the check value for the whole
    // group.
    return vst_row_pass_inv(tables, layout, cyclic, output, first, stride << m, stride, int(c) - m, bit(uint32_t(m)),
                            column, bit(uint32_t(m)), 1, int(c), 0, 0, row);
}

namespace {

// What stays fixed down one column phase: its direction (by the stage it
// calls) and one task's slices.
template <typename Stage>
struct ColumnPhase {
    // Any stage other than OutputStage counts as forward, so the direction is settled at compile
    // time and the unused branch of each `if constexpr` is discarded.
    static constexpr bool inverse = std::is_same_v<Stage, OutputStage>;

    // The wrappers below build this struct by position, so the order of these members must match
    // their brace lists. It owns nothing: the referenced objects and the slice's buffers must
    // outlive the call.
    const VstTables& tables;
    const VstLayout& layout;
    bool cyclic;
    Stage& stage;
    double* column;
    double* row;
    // Each fill builds its table over these same rows, so a table must be finished with before the
    // next fill or top pass uses them. That is why `split` completes one phase before it starts
    // the other.
    RowTwiddleState* twiddles;

    // The table of a run of c-level groups from column e, advancing by 2^s
    // columns after each group (no advance factors for s = 0).
    RowTwiddleTable fill(uint32_t I, uint32_t c, uint64_t e, int32_t s) const {
        using Filler = void (*)(RowTwiddleTable&, RowTwiddleState*, const VstTables&, const VstLayout&, uint32_t,
                                uint32_t, uint64_t, int32_t);
        // The first index is the direction, the second `cyclic`, both bools used as 0 or 1: a
        // forward twisted phase takes [0][0], an inverse cyclic one [1][1]. Swapping entries would
        // compile, as all four share one signature.
        constexpr Filler fillers[2][2] = {{vst_fill_rows_twisted_stepping_fwd, vst_fill_rows_stepping_fwd},
                                          {vst_fill_rows_twisted_stepping_inv, vst_fill_rows_stepping_inv}};
        RowTwiddleTable table;
        fillers[inverse][cyclic](table, twiddles, tables, layout, I, c, e, s);
        return table;
    }

    // Forward groups have no check value; returning 0 lets `run`, `groups` and `split` OR the
    // results in the same way for both directions.
    uint64_t dispatch(uint64_t first, uint32_t c, void* packed, uint64_t stride, RowTwiddleTable& table) const {
        if constexpr (inverse) {
            return vst_fused_dispatch_inv(tables, layout, cyclic, stage, first, c, column, row, packed, stride, table);
        } else {
            vst_fused_dispatch_fwd(tables, layout, cyclic, stage, first, c, column, row, packed, stride, table);
            return 0;
        }
    }

    // Without a shift the passes themselves leave every state at the next
    // column; with one the table's advance factors skip the columns between.
    uint64_t run(uint64_t first, uint32_t c, uint64_t count, void* packed, uint64_t stride, uint64_t group_step,
                 uint32_t I, uint64_t e, int32_t s) const {
        // Filled once for the whole run; later groups get their twiddles by stepping it. The
        // groups must therefore run in ascending order with none left out, or the table would
        // stand at the wrong column.
        RowTwiddleTable table = fill(I, c, e, s);
        uint64_t check = 0;
        for (uint64_t k = 0; k < count; ++k) {
            // Block index and packed row move together: with first = 10, group_step = 4 and k = 3,
            // the group starts at block 22 and its packed pointer is 12 rows on.
            check |= dispatch(first + k * group_step, c, packed_row(packed, layout, k * group_step), stride, table);
            // Comes after the dispatch because it starts from the states the passes have just
            // left. With s = 3 the columns used are e, e + 8, e + 16 and so on.
            RowTwiddleTable::advance(table, tables);
        }
        return check;
    }

    uint64_t groups(uint64_t first, uint32_t c, uint64_t count, void* packed, uint64_t stride, uint64_t group_step,
                    uint32_t I, uint64_t e, int32_t s) const {
        // A group that fits the column buffer can share one stepping table across the run. A
        // larger one fills its tables anew inside `split`, so it is given its starting column
        // explicitly: with e = 5, s = 3 and k = 2 that is 5 + 16 = 21.
        if (layout.direct_levels >= c) return run(first, c, count, packed, stride, group_step, I, e, s);
        uint64_t check = 0;
        for (uint64_t k = 0; k < count; ++k)
            check |= split(first + k * group_step, c, packed_row(packed, layout, k * group_step), stride, I,
                           e + (k << s));
        return check;
    }

    // A group too large for the column buffer: its outer l levels as
    // 2^(c-l) interleaved groups next to the stage, its inner c - l levels
    // as top passes over the packed rows (after them forward, before them
    // inverse).
    uint64_t split(uint64_t first, uint32_t c, void* packed, uint64_t stride, uint32_t I, uint64_t e) const {
        // `groups` sends only larger groups here, but the split entry points call this directly,
        // so a group that fits is still handled, with a single table and no advance.
        if (c <= layout.direct_levels) {
            RowTwiddleTable table = fill(I, c, e, 0);
            return dispatch(first, c, packed, stride, table);
        }
        // The cap at c - 2 leaves the top passes at least two levels. With direct_levels = 6, c =
        // 9 splits into 6 outer and 3 inner levels, while c = 7 splits into 5 and 2 rather than 6
        // and 1. The outer groups go through dispatch, so l itself must be at least 2.
        const uint32_t l = std::min(layout.direct_levels, c - 2);
        const auto outer = [&] {
            return groups(first, l, bit(c - l), packed, stride << (c - l), stride, I, e, int32_t(I) - int32_t(c));
        };
        if constexpr (inverse) {
            // The inner levels must be undone on the packed rows before the outer groups read
            // them. The top passes work within `packed`, so the check value comes from the outer
            // groups alone.
            vst_top_groups_inv(tables, layout, c - l, bit(l), column, packed, stride, I - l, e, twiddles);
            return outer();
        } else {
            outer();
            // Runs once all outer groups have written their packed rows, since each inner group
            // gathers rows from every one of them. The index level drops by the l levels already
            // done: 12 becomes 6 in the example above.
            vst_top_groups_fwd(tables, layout, c - l, bit(l), column, packed, stride, I - l, e, twiddles);
            return 0;
        }
    }
};

}  // namespace

void vst_input_run_fwd(const VstTables& tables, const VstLayout& layout, bool cyclic, InputStage& input,
                       uint64_t first, uint32_t c, uint64_t count, double* column, double* row, void* packed,
                       uint64_t stride, uint64_t group_step, uint32_t I, uint64_t e, RowTwiddleState* twiddles) {
    // The final 0 is the column shift, giving consecutive columns. Here c must fit the column
    // buffer, because `run` does not split.
    ColumnPhase<InputStage>{tables, layout, cyclic, input, column, row, twiddles}.run(first, c, count, packed, stride,
                                                                                      group_step, I, e, 0);
}

uint64_t vst_output_run_inv(const VstTables& tables, const VstLayout& layout, bool cyclic, OutputStage& output,
                            uint64_t first, uint32_t c, uint64_t count, double* column, double* row, void* packed,
                            uint64_t stride, uint64_t group_step, uint32_t I, uint64_t e,
                            RowTwiddleState* twiddles) {
    return ColumnPhase<OutputStage>{tables, layout, cyclic, output, column, row, twiddles}.run(
        first, c, count, packed, stride, group_step, I, e, 0);
}

void vst_input_run_skip_fwd(const VstTables& tables, const VstLayout& layout, bool cyclic, InputStage& input,
                            uint64_t first, uint32_t c, uint64_t count, double* column, double* row, void* packed,
                            uint64_t stride, uint64_t group_step, uint32_t I, uint64_t e, int32_t s,
                            RowTwiddleState* twiddles) {
    ColumnPhase<InputStage>{tables, layout, cyclic, input, column, row, twiddles}.run(first, c, count, packed, stride,
                                                                                      group_step, I, e, s);
}

uint64_t vst_output_run_skip_inv(const VstTables& tables, const VstLayout& layout, bool cyclic, OutputStage& output,
                                 uint64_t first, uint32_t c, uint64_t count, double* column, double* row,
                                 void* packed, uint64_t stride, uint64_t group_step, uint32_t I, uint64_t e,
                                 int32_t s, RowTwiddleState* twiddles) {
    // As in the plain run, c is not checked against direct_levels; callers that cannot guarantee
    // the fit go through the groups form.
    return ColumnPhase<OutputStage>{tables, layout, cyclic, output, column, row, twiddles}.run(
        first, c, count, packed, stride, group_step, I, e, s);
}

void vst_input_groups_fwd(const VstTables& tables, const VstLayout& layout, bool cyclic, InputStage& input,
                          uint64_t first, uint32_t c, uint64_t count, double* column, double* row, void* packed,
                          uint64_t stride, uint64_t group_step, uint32_t I, uint64_t e, int32_t s,
                          RowTwiddleState* twiddles) {
    ColumnPhase<InputStage>{tables, layout, cyclic, input, column, row, twiddles}.groups(first, c, count, packed,
                                                                                         stride, group_step, I, e, s);
}

uint64_t vst_output_groups_inv(const VstTables& tables, const VstLayout& layout, bool cyclic, OutputStage& output,
                               uint64_t first, uint32_t c, uint64_t count, double* column, double* row, void* packed,
                               uint64_t stride, uint64_t group_step, uint32_t I, uint64_t e, int32_t s,
                               RowTwiddleState* twiddles) {
    return ColumnPhase<OutputStage>{tables, layout, cyclic, output, column, row, twiddles}.groups(
        first, c, count, packed, stride, group_step, I, e, s);
}

void vst_input_split_fwd(const VstTables& tables, const VstLayout& layout, bool cyclic, InputStage& input,
                         uint64_t first, uint32_t c, double* column, double* row, void* packed, uint64_t stride,
                         uint32_t I, uint64_t e, RowTwiddleState* twiddles) {
    ColumnPhase<InputStage>{tables, layout, cyclic, input, column, row, twiddles}.split(first, c, packed, stride, I, e);
}

uint64_t vst_output_split_inv(const VstTables& tables, const VstLayout& layout, bool cyclic, OutputStage& output,
                              uint64_t first, uint32_t c, double* column, double* row, void* packed, uint64_t stride,
                              uint32_t I, uint64_t e, RowTwiddleState* twiddles) {
    return ColumnPhase<OutputStage>{tables, layout, cyclic, output, column, row, twiddles}.split(first, c, packed,
                                                                                                 stride, I, e);
}

namespace {

// Items are column groups, sections the task slices.
class VstInputTaskFwd final : public ParallelTask2D {
public:
    VstInputTaskFwd(const VstTables& tables, const VstLayout& layout, bool cyclic, InputStage& input, uint64_t first,
                    uint32_t c, const VstSections& sections, void* packed, uint64_t stride, uint64_t group_step,
                    uint32_t I, uint64_t e, int32_t s)
        : tables_(tables), layout_(layout), cyclic_(cyclic), input_(input), first_(first), c_(c),
          sections_(sections), packed_(packed), stride_(stride), group_step_(group_step), I_(I), e_(e), s_(s) {}

    // A section's range starts at g0, so the block index, the packed pointer and the column are
    // all moved there: with g0 = 6, group_step = 2 and s = 1, each of them goes on by 12. The
    // section number picks the slice, which keeps the buffers of concurrent tasks apart.
    void run_rows(uint64_t g0, uint64_t g1, uint64_t section) override {
        const VstSlice slice = sections_.slice(layout_, section);
        vst_input_groups_fwd(tables_, layout_, cyclic_, input_, first_ + g0 * group_step_, c_, g1 - g0, slice.column,
                             slice.row, packed_row(packed_, layout_, g0 * group_step_), stride_, group_step_, I_,
                             e_ + (g0 << s_), s_, slice.twiddles);
        // Streaming stores are weakly ordered; the fence makes them visible before any store that
        // later signals this task's end, so that whoever waits for it reads complete packed rows.
        _mm_sfence();
    }
    // One group gets several sections; it runs in the first.
    void run_row(uint64_t g, uint64_t section, uint64_t) override {
        const VstSlice slice = sections_.slice(layout_, section);
        // Goes straight to the split form, as there is just one group. The end of the section
        // range is ignored: the remaining slices stay unused.
        vst_input_split_fwd(tables_, layout_, cyclic_, input_, first_ + g * group_step_, c_, slice.column, slice.row,
                            packed_row(packed_, layout_, g * group_step_), stride_, I_, e_ + (g << s_),
                            slice.twiddles);
        _mm_sfence();
    }

private:
    const VstTables& tables_;
    const VstLayout& layout_;
    bool cyclic_;
    InputStage& input_;
    uint64_t first_;
    uint32_t c_;
    // Held by value, unlike the tables and the layout, which are references and must outlive the
    // task.
    VstSections sections_;
    void* packed_;
    uint64_t stride_;
    uint64_t group_step_;
    uint32_t I_;
    uint64_t e_;
    int32_t s_;
};

// One half of a halving: its groups from `first` with their own tasks.
class VstOutputTaskInv final : public ParallelTask {
public:
    VstOutputTaskInv(const VstTables& tables, const VstLayout& layout, bool cyclic, OutputStage& output,
                     uint64_t first, uint32_t c, uint64_t count, const VstSections& sections, void* packed,
                     uint64_t stride, uint32_t I, uint64_t e, Parallelizer& parallelizer, uint64_t tasks)
        : tables_(tables), layout_(layout), cyclic_(cyclic), output_(output), first_(first), c_(c), count_(count),
          sections_(sections), packed_(packed), stride_(stride), I_(I), e_(e), parallelizer_(parallelizer),
          tasks_(tasks) {}

    void run(uint64_t) override {
        // Recurses into the parallel driver, so a half may divide again on the same parallelizer.
        // The result goes into a member because `run` returns nothing.
        check = vst_output_parallel_inv(tables_, layout_, cyclic_, output_, first_, c_, count_, sections_, packed_,
                                        stride_, I_, e_, parallelizer_, tasks_);
    }

    // Valid only once the task has run; the driver reads it after `run_pair` returns.
    uint64_t check = 0;

private:
    const VstTables& tables_;
    const VstLayout& layout_;
    bool cyclic_;
    OutputStage& output_;
    uint64_t first_;
    uint32_t c_;
    uint64_t count_;
    // A copy is needed here: the second half is constructed from the result of `sections.from`,
    // which need not live beyond the constructor call.
    VstSections sections_;
    void* packed_;
    uint64_t stride_;
    uint32_t I_;
    uint64_t e_;
    Parallelizer& parallelizer_;
    uint64_t tasks_;
};

}  // namespace

void vst_input_parallel_fwd(const VstTables& tables, const VstLayout& layout, bool cyclic, InputStage& input,
                            uint64_t first, uint32_t c, uint64_t count, const VstSections& sections, void* packed,
                            uint64_t stride, uint64_t group_step, uint32_t I, uint64_t e, int32_t s,
                            Parallelizer& parallelizer, uint64_t tasks) {
    VstInputTaskFwd task(tables, layout, cyclic, input, first, c, sections, packed, stride, group_step, I, e, s);
    // The task lives on this stack frame, so the parallel step has to be complete when the call
    // returns. Items run over the groups and sections over the slices, numbered from 0.
    parallel_for_2d(parallelizer, task, 0, count, 0, tasks);
}

// The first half keeps the larger share of groups and tasks, so an odd task
// count still keeps every worker busy; the halving depth stays
// ceil(log2 tasks), so each task's groups remain whole aligned runs.
uint64_t vst_output_parallel_inv(const VstTables& tables, const VstLayout& layout, bool cyclic, OutputStage& output,
                                 uint64_t first, uint32_t c, uint64_t count, const VstSections& sections,
                                 void* packed, uint64_t stride, uint32_t I, uint64_t e, Parallelizer& parallelizer,
                                 uint64_t tasks) {
    // Leaves before a slice is taken or a task is built; no blocks means nothing to report in the
    // check value.
    if (count == 0) return 0;
    // The recursion ends at one group or one task. A single group is not divided further even if
    // several tasks remain, and then only slice 0 of its share is used.
    if (count < 2 || tasks < 2) {
        const VstSlice slice = sections.slice(layout, 0);
        // The 1 and the 0 are group step and column shift: neighbouring groups sit one block and
        // one column apart, which is what lets the halving below offset everything by count_a
        // alone.
        const uint64_t check = vst_output_groups_inv(tables, layout, cyclic, output, first, c, count, slice.column,
                                                     slice.row, packed, stride, 1, I, e, 0, slice.twiddles);
        _mm_sfence();
        return check;
    }
    // With 7 groups and 3 tasks, the first half gets 4 groups and 2 tasks, the second 3 groups and
    // 1 task. Both counts are at least 2 here, so neither half is left without a group or a task.
    const uint64_t count_a = count - count / 2, tasks_a = tasks - tasks / 2;
    VstOutputTaskInv a(tables, layout, cyclic, output, first, c, count_a, sections, packed, stride, I, e,
                       parallelizer, tasks_a);
    // All four starting points move together: in that example block first + 4, packed row 4,
    // column e + 4, and the slices from number 2 on, which the first half does not use.
    VstOutputTaskInv b(tables, layout, cyclic, output, first + count_a, c, count / 2, sections.from(layout, tasks_a),
                       packed_row(packed, layout, count_a), stride, I, e + count_a, parallelizer, tasks / 2);
    // Both tasks are locals whose results are read next, so the pair must have finished when this
    // returns.
    parallelizer.run_pair(a, b);
    // OR keeps a nonzero value from either half, whichever finished first, so the result does not
    // depend on how the groups were shared out.
    return a.check | b.check;
}

}  // namespace kvp
