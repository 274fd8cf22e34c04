// The column phases of the number-theoretic transforms: the levels of a
// column group (2^c blocks first, first + stride, ..., first + (2^c - 1) *
// stride) done in cache between the word operand and the stored rows. The
// forward form reads the group's blocks through the input stage and leaves
// them stored; the inverse form loads them, transforms back and hands every
// block to the output stage, returning the OR of the stage's values. One
// group is the family's input_group / output_group; these drivers run it
// over runs, splits and tasks. In parallel, the forward phase is one
// parallel_for_2d_claimed step; the inverse phase cuts its groups into
// aligned runs and hands them out as claimed pieces, so that the output
// stage's carries stay within one task while a slowed worker takes fewer.
//
// `stored` is the stored row of block `first` (block t of a group at
// stored + t * stride rows); strides and group steps count blocks and stored
// rows alike. `column` is a task's column buffer, `row` its scratch row for
// the stages, `twiddles` its twiddle states (the drivers build their table
// over them). The twiddles are those of index level I and column e; a run of
// groups steps its column by 1 (s = 0) or by 2^s, the groups `group_step`
// blocks apart. `cyclic` picks the cyclic or the twisted form of every step.
//
// Stored rows are written with streaming stores: the sequential drivers
// leave the fence to their callers, every parallel task ends with one.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <type_traits>

#include "platform/parallel/claimed_range.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/range_2d.h"
#include "transforms/ntt/ntt_pass_drivers.h"
#include "transforms/ntt/ntt_schedule.h"

namespace kvp {

class InputStage;
class OutputStage;

// The column phase of one direction: forward (Inverse false) reads its
// groups through an InputStage, inverse writes them to an OutputStage. The
// drivers return the OR of the output stage's check values (0 forward).
template <class F, bool Inverse>
struct NttColumnDrivers {
    using Stage = std::conditional_t<Inverse, OutputStage, InputStage>;

    // `count` groups of c levels, group k at first + k * group_step and
    // column e + (k << s) (s = 0: consecutive columns); groups larger than
    // direct_levels are split one by one.
    static uint64_t groups(const NttTables<F>& tables, const NttLayout<F>& layout, bool cyclic, Stage& stage,
                           uint64_t first, uint32_t c, uint64_t count, NttWork<F>* column, NttWork<F>* row,
                           void* stored, uint64_t stride, uint64_t group_step, uint32_t I, uint64_t e, int32_t s,
                           NttTwiddleState<F>* twiddles);
    // One group of c levels at column e. Beyond direct_levels the outer
    // levels run as groups of their own next to the stage and the inner
    // ones as top passes on the stored rows.
    static uint64_t split(const NttTables<F>& tables, const NttLayout<F>& layout, bool cyclic, Stage& stage,
                          uint64_t first, uint32_t c, NttWork<F>* column, NttWork<F>* row, void* stored,
                          uint64_t stride, uint32_t I, uint64_t e, NttTwiddleState<F>* twiddles);

    // The groups over `tasks` slices of `sections`; the two directions
    // share out differently. The forward form is one two-dimensional
    // parallel step. The inverse one cuts its groups (one apart, at
    // consecutive columns) into min(count, 2^run_levels) equal runs, claimed
    // by up to `tasks` workers, each run written whole by one of them. A
    // run must hold whole carry sub-blocks of the output stage: with count
    // a power of two, run_levels at most the stage's carry levels less c.
    static void parallel(const NttTables<F>& tables, const NttLayout<F>& layout, bool cyclic, InputStage& input,
                         uint64_t first, uint32_t c, uint64_t count, const NttSections<F>& sections, void* stored,
                         uint64_t stride, uint64_t group_step, uint32_t I, uint64_t e, int32_t s,
                         Parallelizer& parallelizer, uint64_t tasks) requires(!Inverse);
    static uint64_t parallel(const NttTables<F>& tables, const NttLayout<F>& layout, bool cyclic, OutputStage& output,
                             uint64_t first, uint32_t c, uint64_t count, const NttSections<F>& sections, void* stored,
                             uint64_t stride, uint32_t I, uint64_t e, Parallelizer& parallelizer,
                             uint64_t tasks, uint32_t run_levels) requires Inverse;
    // The forward phases of two operands, each into its own stored rows, as
    // one parallel step over 2 x count groups (those of `input_a` first), so
    // that no worker waits between the two.
    static void parallel_pair(const NttTables<F>& tables, const NttLayout<F>& layout, bool cyclic,
                              InputStage& input_a, void* stored_a, InputStage& input_b, void* stored_b,
                              uint64_t first, uint32_t c, uint64_t count, const NttSections<F>& sections,
                              uint64_t stride, uint64_t group_step, uint32_t I, uint64_t e, int32_t s,
                              Parallelizer& parallelizer, uint64_t tasks) requires(!Inverse);
};

namespace ntt_column_detail {

constexpr uint64_t bit(uint32_t k) { return uint64_t(1) << k; }

// What stays fixed down one column phase: its direction (by the stage it
// calls) and one task's slices.
template <class F, bool Inverse>
struct ColumnPhase {
    static constexpr bool inverse = Inverse;
    using Stage = typename NttColumnDrivers<F, Inverse>::Stage;

    const NttTables<F>& tables;
    const NttLayout<F>& layout;
    bool cyclic;
    Stage& stage;
    NttWork<F>* column;
    NttWork<F>* row;
    NttTwiddleState<F>* twiddles;

    void* stored_row(void* stored, uint64_t rows) const {
        return ntt_rows_after(stored, F::stored_row_bytes(layout), rows);
    }

    // The table of a run of c-level groups from column e, advancing by 2^s
    // columns after each group (no advance factors for s = 0).
    typename F::TwiddleTable fill(uint32_t I, uint32_t c, uint64_t e, int32_t s) const {
        typename F::TwiddleTable table;
        F::template fill<Inverse>(table, twiddles, tables, layout, cyclic, I, c, e, s);
        return table;
    }

    uint64_t dispatch(uint64_t first, uint32_t c, void* stored, uint64_t stride,
                      typename F::TwiddleTable& table) const {
        if constexpr (inverse) {
            return F::output_group(tables, layout, cyclic, stage, first, c, column, row, stored, stride, table);
        } else {
            F::input_group(tables, layout, cyclic, stage, first, c, column, row, stored, stride, table);
            return 0;
        }
    }

    // Without a shift the groups themselves leave every state at the next
    // column; with one the table's advance factors skip the columns between.
    uint64_t run(uint64_t first, uint32_t c, uint64_t count, void* stored, uint64_t stride, uint64_t group_step,
                 uint32_t I, uint64_t e, int32_t s) const {
        typename F::TwiddleTable table = fill(I, c, e, s);
        uint64_t check = 0;
        for (uint64_t k = 0; k < count; ++k) {
            check |= dispatch(first + k * group_step, c, stored_row(stored, k * group_step), stride, table);
            F::advance(table, tables);
        }
        return check;
    }

    uint64_t groups(uint64_t first, uint32_t c, uint64_t count, void* stored, uint64_t stride, uint64_t group_step,
                    uint32_t I, uint64_t e, int32_t s) const {
        if (F::direct_levels(layout) >= c) return run(first, c, count, stored, stride, group_step, I, e, s);
        uint64_t check = 0;
        for (uint64_t k = 0; k < count; ++k)
            check |= split(first + k * group_step, c, stored_row(stored, k * group_step), stride, I, e + (k << s));
        return check;
    }

    // A group too large for the column buffer: its outer l levels as
    // 2^(c-l) interleaved groups next to the stage, its inner c - l levels
    // as top passes over the stored rows (after them forward, before them
    // inverse).
    uint64_t split(uint64_t first, uint32_t c, void* stored, uint64_t stride, uint32_t I, uint64_t e) const {
        if (c <= F::direct_levels(layout)) {
            typename F::TwiddleTable table = fill(I, c, e, 0);
            return dispatch(first, c, stored, stride, table);
        }
        const uint32_t l = std::min(F::direct_levels(layout), c - 2);
        const auto outer = [&] {
            return groups(first, l, bit(c - l), stored, stride << (c - l), stride, I, e, int32_t(I) - int32_t(c));
        };
        const auto inner = [&] {
            NttTopDrivers<F, Inverse>::groups(tables, layout, c - l, bit(l), column, stored, stride, I - l, e,
                                              twiddles);
        };
        if constexpr (inverse) {
            inner();
            return outer();
        } else {
            outer();
            inner();
            return 0;
        }
    }
};

// Items are column groups, sections the task slices.
template <class F>
class InputTaskFwd final : public ParallelTask2D {
public:
    InputTaskFwd(const NttTables<F>& tables, const NttLayout<F>& layout, bool cyclic, InputStage& input, uint64_t first,
                 uint32_t c, const NttSections<F>& sections, void* stored, uint64_t stride, uint64_t group_step,
                 uint32_t I, uint64_t e, int32_t s)
        : tables_(tables), layout_(layout), cyclic_(cyclic), input_(input), first_(first), c_(c), sections_(sections),
          stored_(stored), stride_(stride), group_step_(group_step), I_(I), e_(e), s_(s) {}

    void run_rows(uint64_t g0, uint64_t g1, uint64_t section) override {
        const NttSlice<F> slice = sections_.slice(layout_, section);
        NttColumnDrivers<F, false>::groups(tables_, layout_, cyclic_, input_, first_ + g0 * group_step_, c_, g1 - g0,
                                           slice.column, slice.row,
                                           ntt_rows_after(stored_, F::stored_row_bytes(layout_), g0 * group_step_),
                                           stride_, group_step_, I_, e_ + (g0 << s_), s_, slice.twiddles);
        ntt_store_fence();
    }
    // One group gets several sections; it runs in the first.
    void run_row(uint64_t g, uint64_t section, uint64_t) override {
        const NttSlice<F> slice = sections_.slice(layout_, section);
        NttColumnDrivers<F, false>::split(tables_, layout_, cyclic_, input_, first_ + g * group_step_, c_,
                                          slice.column, slice.row,
                                          ntt_rows_after(stored_, F::stored_row_bytes(layout_), g * group_step_),
                                          stride_, I_, e_ + (g << s_), slice.twiddles);
        ntt_store_fence();
    }

private:
    const NttTables<F>& tables_;
    const NttLayout<F>& layout_;
    bool cyclic_;
    InputStage& input_;
    uint64_t first_;
    uint32_t c_;
    NttSections<F> sections_;
    void* stored_;
    uint64_t stride_;
    uint64_t group_step_;
    uint32_t I_;
    uint64_t e_;
    int32_t s_;
};

// Two operands' forward tasks as one: items below `count` are the first's
// groups, the rest the second's.
template <class F>
class InputPairFwd final : public ParallelTask2D {
public:
    InputPairFwd(InputTaskFwd<F>& a, InputTaskFwd<F>& b, uint64_t count) : a_(a), b_(b), count_(count) {}

    void run_rows(uint64_t g0, uint64_t g1, uint64_t section) override {
        if (g0 < count_) a_.run_rows(g0, std::min(g1, count_), section);
        if (g1 > count_) b_.run_rows(std::max(g0, count_) - count_, g1 - count_, section);
    }
    void run_row(uint64_t g, uint64_t c0, uint64_t c1) override {
        if (g < count_)
            a_.run_row(g, c0, c1);
        else
            b_.run_row(g - count_, c0, c1);
    }

private:
    InputTaskFwd<F>& a_;
    InputTaskFwd<F>& b_;
    uint64_t count_;
};

}  // namespace ntt_column_detail

template <class F, bool Inverse>
uint64_t NttColumnDrivers<F, Inverse>::groups(const NttTables<F>& tables, const NttLayout<F>& layout, bool cyclic,
                                              Stage& stage, uint64_t first, uint32_t c, uint64_t count,
                                              NttWork<F>* column, NttWork<F>* row, void* stored, uint64_t stride,
                                              uint64_t group_step, uint32_t I, uint64_t e, int32_t s,
                                              NttTwiddleState<F>* twiddles) {
    return ntt_column_detail::ColumnPhase<F, Inverse>{tables, layout, cyclic, stage, column, row, twiddles}.groups(
        first, c, count, stored, stride, group_step, I, e, s);
}

template <class F, bool Inverse>
uint64_t NttColumnDrivers<F, Inverse>::split(const NttTables<F>& tables, const NttLayout<F>& layout, bool cyclic,
                                             Stage& stage, uint64_t first, uint32_t c, NttWork<F>* column,
                                             NttWork<F>* row, void* stored, uint64_t stride, uint32_t I, uint64_t e,
                                             NttTwiddleState<F>* twiddles) {
    return ntt_column_detail::ColumnPhase<F, Inverse>{tables, layout, cyclic, stage, column, row, twiddles}.split(
        first, c, stored, stride, I, e);
}

template <class F, bool Inverse>
void NttColumnDrivers<F, Inverse>::parallel(const NttTables<F>& tables, const NttLayout<F>& layout, bool cyclic,
                                            InputStage& input, uint64_t first, uint32_t c, uint64_t count,
                                            const NttSections<F>& sections, void* stored, uint64_t stride,
                                            uint64_t group_step, uint32_t I, uint64_t e, int32_t s,
                                            Parallelizer& parallelizer, uint64_t tasks) requires(!Inverse) {
    ntt_column_detail::InputTaskFwd<F> task(tables, layout, cyclic, input, first, c, sections, stored, stride,
                                            group_step, I, e, s);
    parallel_for_2d_claimed(parallelizer, task, 0, count, 0, tasks);
}

template <class F, bool Inverse>
void NttColumnDrivers<F, Inverse>::parallel_pair(const NttTables<F>& tables, const NttLayout<F>& layout, bool cyclic,
                                                 InputStage& input_a, void* stored_a, InputStage& input_b,
                                                 void* stored_b, uint64_t first, uint32_t c, uint64_t count,
                                                 const NttSections<F>& sections, uint64_t stride, uint64_t group_step,
                                                 uint32_t I, uint64_t e, int32_t s, Parallelizer& parallelizer,
                                                 uint64_t tasks) requires(!Inverse) {
    ntt_column_detail::InputTaskFwd<F> a(tables, layout, cyclic, input_a, first, c, sections, stored_a, stride,
                                         group_step, I, e, s);
    ntt_column_detail::InputTaskFwd<F> b(tables, layout, cyclic, input_b, first, c, sections, stored_b, stride,
                                         group_step, I, e, s);
    ntt_column_detail::InputPairFwd<F> pair(a, b, count);
    parallel_for_2d_claimed(parallelizer, pair, 0, 2 * count, 0, tasks);
}

template <class F, bool Inverse>
uint64_t NttColumnDrivers<F, Inverse>::parallel(const NttTables<F>& tables, const NttLayout<F>& layout, bool cyclic,
                                                OutputStage& output, uint64_t first, uint32_t c, uint64_t count,
                                                const NttSections<F>& sections, void* stored, uint64_t stride,
                                                uint32_t I, uint64_t e, Parallelizer& parallelizer, uint64_t tasks,
                                                uint32_t run_levels) requires Inverse {
    if (count == 0) return 0;
    const uint64_t runs = std::min(count, uint64_t(1) << run_levels);
    if (runs < 2 || tasks < 2) {
        const NttSlice<F> slice = sections.slice(layout, 0);
        const uint64_t check = groups(tables, layout, cyclic, output, first, c, count, slice.column, slice.row,
                                      stored, stride, 1, I, e, 0, slice.twiddles);
        ntt_store_fence();
        return check;
    }
    std::atomic<uint64_t> check{0};
    run_claimed(parallelizer, 0, runs, std::min(tasks, runs), 1, [&](uint64_t worker, uint64_t r0, uint64_t r1) {
        const uint64_t g0 = r0 * count / runs, g1 = r1 * count / runs;
        const NttSlice<F> slice = sections.slice(layout, worker);
        check.fetch_or(groups(tables, layout, cyclic, output, first + g0, c, g1 - g0, slice.column, slice.row,
                              ntt_rows_after(stored, F::stored_row_bytes(layout), g0), stride, 1, I, e + g0, 0,
                              slice.twiddles),
                       std::memory_order_relaxed);
        ntt_store_fence();
    });
    return check.load(std::memory_order_relaxed);
}

}  // namespace kvp
