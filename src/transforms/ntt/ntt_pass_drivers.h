// The pass drivers of the number-theoretic transforms: recursions that cut a
// run of 2^a stored rows into column levels, done by one top pass with the
// task's twiddle states (NttTopDrivers, one per direction), and row levels,
// done by the family's in-cache entry or by recursion (NttRowDrivers, one
// per operation's row family). Each driver has a sequential form and a
// parallel form over parallel_for_2d_claimed (items = column groups or runs,
// sections = task slices). The recursion is the same for every family; the
// passes, fillers and entries it calls are the family's (ntt_schedule.h).
//
// Stored addresses (`first`, areas) are a stored row: block t of a run is
// first + t * stride stored rows. Strides and group steps count stored
// rows. I is the index level, e the column, s the shift of the twiddle
// fillers; `column` is a task's column buffer and `twiddles` its twiddle
// states, over which the drivers build their table. Stored data leave with
// streaming stores: the sequential forms leave fencing to the caller, every
// parallel task fences.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "core/assertion.h"
#include "platform/parallel/range_2d.h"
#include "transforms/ntt/ntt_schedule.h"

namespace kvp {

class Parallelizer;

// The top-pass column drivers of one direction; the inverse undoes the
// forward's steps in the reverse order. run: count groups of a levels at
// consecutive columns, group k at first + k * group_step; run_skip: columns
// 2^s apart (s = 0: run); run_repeat: the same columns, groups 2^a * stride
// apart. split: one column of any a. groups: count columns of a levels,
// 2^a * stride apart. groups_skip: count columns e + (k << s), group_step
// apart. parallel: groups_skip over `tasks` sections.
template <class F, bool Inverse>
struct NttTopDrivers {
    static void run(const NttTables<F>& tables, const NttLayout<F>& layout, uint32_t a, uint64_t count,
                    NttWork<F>* column, void* first, uint64_t stride, uint64_t group_step, uint32_t I, uint64_t e,
                    NttTwiddleState<F>* twiddles);
    static void run_skip(const NttTables<F>& tables, const NttLayout<F>& layout, uint32_t a, uint64_t count,
                         NttWork<F>* column, void* first, uint64_t stride, uint64_t group_step, uint32_t I, uint64_t e,
                         int32_t s, NttTwiddleState<F>* twiddles);
    static void run_repeat(const NttTables<F>& tables, const NttLayout<F>& layout, uint32_t a, uint64_t count,
                           NttWork<F>* column, void* first, uint64_t stride, uint32_t I, uint64_t e,
                           NttTwiddleState<F>* twiddles);
    static void split(const NttTables<F>& tables, const NttLayout<F>& layout, uint32_t a, NttWork<F>* column,
                      void* first, uint64_t stride, uint32_t I, uint64_t e, NttTwiddleState<F>* twiddles);
    static void groups(const NttTables<F>& tables, const NttLayout<F>& layout, uint32_t a, uint64_t count,
                       NttWork<F>* column, void* first, uint64_t stride, uint32_t I, uint64_t e,
                       NttTwiddleState<F>* twiddles);
    static void groups_skip(const NttTables<F>& tables, const NttLayout<F>& layout, uint32_t a, uint64_t count,
                            NttWork<F>* column, void* first, uint64_t stride, uint64_t group_step, uint32_t I,
                            uint64_t e, int32_t s, NttTwiddleState<F>* twiddles);
    static void parallel(const NttTables<F>& tables, const NttLayout<F>& layout, uint32_t a, uint64_t count,
                         const NttSections<F>& sections, void* first, uint64_t stride, uint64_t group_step, uint32_t I,
                         uint64_t e, int32_t s, Parallelizer& parallelizer, uint64_t tasks);
};

// The row drivers of one operation's row family R (NttFwdRows<F> ... below):
// run: one run of 2^a stored rows; runs: n consecutive runs, run t at
// t * 2^a rows after the areas; run_parallel: one run over `tasks`
// sections; runs_parallel: n runs over them. A run goes to its entry whole
// when it has at most fused_levels levels (the two-operand families: also
// fewer than column_levels); else min(column_levels, a - 2) levels split off
// as top passes.
template <class R>
struct NttRowDrivers {
    using F = typename R::Family;
    using Areas = typename R::Areas;

    static void run(const NttTables<F>& tables, const NttLayout<F>& layout, uint32_t a, const NttSlice<F>& slice,
                    const Areas& x);
    static void runs(const NttTables<F>& tables, const NttLayout<F>& layout, uint32_t a, uint64_t n,
                     const NttSlice<F>& slice, const Areas& x);
    static void run_parallel(const NttTables<F>& tables, const NttLayout<F>& layout, uint32_t a,
                             const NttSections<F>& sections, const Areas& x, Parallelizer& parallelizer,
                             uint64_t tasks);
    static void runs_parallel(const NttTables<F>& tables, const NttLayout<F>& layout, uint32_t a, uint64_t n,
                              const NttSections<F>& sections, const Areas& x, Parallelizer& parallelizer,
                              uint64_t tasks);
};

namespace ntt_pass_detail {

// The levels split off as the top of a run of a levels that does not go
// to its entry whole; the rest stays at two at least for the entries below.
template <class F>
uint32_t top_levels(const NttLayout<F>& layout, uint32_t a) {
    if (a < 2) assertion_failure(invalid_function_parameters_text, "", "");
    return std::min(F::column_levels(layout), a - 2);
}

// Items are column groups, sections task slices; a group given several
// sections runs in the first of them.
template <class F, bool Inverse>
class TopTask final : public ParallelTask2D {
    using Top = NttTopDrivers<F, Inverse>;

public:
    TopTask(const NttTables<F>& tables, const NttLayout<F>& layout, uint32_t a, const NttSections<F>& sections,
            void* first, uint64_t stride, uint64_t group_step, uint32_t I, uint64_t e, int32_t s)
        : tables_(tables), layout_(layout), a_(a), sections_(sections), first_(first), stride_(stride),
          group_step_(group_step), I_(I), e_(e), s_(s) {}

    void run_rows(uint64_t g0, uint64_t g1, uint64_t c) override {
        const NttSlice<F> slice = sections_.slice(layout_, c);
        Top::groups_skip(tables_, layout_, a_, g1 - g0, slice.column,
                         ntt_rows_after(first_, F::stored_row_bytes(layout_), g0 * group_step_), stride_, group_step_,
                         I_, e_ + (g0 << s_), s_, slice.twiddles);
        ntt_store_fence();
    }
    void run_row(uint64_t g, uint64_t c0, uint64_t) override {
        const NttSlice<F> slice = sections_.slice(layout_, c0);
        Top::split(tables_, layout_, a_, slice.column,
                   ntt_rows_after(first_, F::stored_row_bytes(layout_), g * group_step_), stride_, I_,
                   e_ + (g << s_), slice.twiddles);
        ntt_store_fence();
    }

private:
    const NttTables<F>& tables_;
    const NttLayout<F>& layout_;
    uint32_t a_;
    NttSections<F> sections_;
    void* first_;
    uint64_t stride_;
    uint64_t group_step_;
    uint32_t I_;
    uint64_t e_;
    int32_t s_;
};

// The row families. Each names its areas, its in-cache entry and bottom,
// when a run goes to the entry whole (sequentially and in parallel), and
// the areas its forward and inverse top passes work on. What differs
// between families is only this; the recursion is shared. X is the area
// written, Y the second one.

struct OneArea {
    void* x;
    OneArea at(uint64_t row_bytes, uint64_t r) const { return {ntt_rows_after(x, row_bytes, r)}; }
};

template <class Y>
struct TwoAreas {
    void* x;
    Y y;
    TwoAreas at(uint64_t row_bytes, uint64_t r) const {
        return {ntt_rows_after(x, row_bytes, r), ntt_rows_after(y, row_bytes, r)};
    }
};

template <class F>
struct OneOperandSplit {
    using Family = F;
    // The multiplication by a kept spectrum takes its spare block from the
    // end of the column slice in the parallel forms (see parallel_slice).
    static constexpr bool spare_in_column = false;
    static bool whole(const NttLayout<F>& l, uint32_t a) { return F::fused_levels(l) >= a; }
    static bool parallel_split(const NttLayout<F>& l, uint32_t a) { return F::column_levels(l) < a; }
};

template <class F>
struct FwdRows : OneOperandSplit<F> {
    using Areas = OneArea;
    static void entry(const NttTables<F>& t, const NttLayout<F>& l, uint32_t a, const NttSlice<F>& w, const Areas& x) {
        F::forward_entry(t, l, a, w, x.x);
    }
    static bool bottom(const NttTables<F>& t, const NttLayout<F>& l, uint32_t a, uint64_t n, NttWork<F>* w,
                       const Areas& x) {
        return F::forward_bottom(t, l, a, n, w, x.x);
    }
    template <class Top> static void tops_fwd(const Areas& x, Top top) { top(x.x); }
    template <class Top> static void tops_inv(const Areas&, Top) {}
};

// The inverse members: X from the spectrum Y (and X's own, multiplying),
// the inverse top passes after the runs.
template <class F, bool Multiply>
struct InverseRows : OneOperandSplit<F> {
    using Areas = TwoAreas<const void*>;
    static void entry(const NttTables<F>& t, const NttLayout<F>& l, uint32_t a, const NttSlice<F>& w, const Areas& x) {
        if constexpr (Multiply)
            F::inverse_fmul_entry(t, l, a, w, x.x, x.y);
        else
            F::inverse_fsqr_entry(t, l, a, w, x.x, x.y);
    }
    static bool bottom(const NttTables<F>& t, const NttLayout<F>& l, uint32_t a, uint64_t n, NttWork<F>* w,
                       const Areas& x) {
        if constexpr (Multiply)
            return F::inverse_fmul_bottom(t, l, a, n, w, x.x, x.y);
        else
            return F::inverse_fsqr_bottom(t, l, a, n, w, x.x, x.y);
    }
    template <class Top> static void tops_fwd(const Areas&, Top) {}
    template <class Top> static void tops_inv(const Areas& x, Top top) { top(x.x); }
};

// The convolutions have no bottom: their entries take a run of any size up
// to the fused levels. Top passes on X, a second area advancing with it.
template <class F>
struct ConvRows : OneOperandSplit<F> {
    template <class Areas>
    static bool bottom(const NttTables<F>&, const NttLayout<F>&, uint32_t, uint64_t, NttWork<F>*, const Areas&) {
        return false;
    }
    template <class Areas, class Top> static void tops_fwd(const Areas& x, Top top) { top(x.x); }
    template <class Areas, class Top> static void tops_inv(const Areas& x, Top top) { top(x.x); }
};

template <class F>
struct SqrRows : ConvRows<F> {
    using Areas = OneArea;
    static void entry(const NttTables<F>& t, const NttLayout<F>& l, uint32_t a, const NttSlice<F>& w, const Areas& x) {
        F::sqr_entry(t, l, a, w, x.x);
    }
};

template <class F>
struct SqrKeepRows : ConvRows<F> {
    using Areas = TwoAreas<void*>;
    static void entry(const NttTables<F>& t, const NttLayout<F>& l, uint32_t a, const NttSlice<F>& w, const Areas& x) {
        F::sqr_keep_entry(t, l, a, w, x.x, x.y);
    }
};

// The spare block is the slice's scratch row; see parallel_slice.
template <class F>
struct MulSpectrumRows : ConvRows<F> {
    using Areas = TwoAreas<const void*>;
    static constexpr bool spare_in_column = true;
    static void entry(const NttTables<F>& t, const NttLayout<F>& l, uint32_t a, const NttSlice<F>& w, const Areas& x) {
        F::mul_spectrum_entry(t, l, a, w, x.x, x.y);
    }
};

// Two operands need twice the workspace of one: a run of column_levels
// levels is split even when it is fused. Y is B, forward top passes on B
// first.
template <class F, bool Keep>
struct TwoOperandRows : ConvRows<F> {
    using Areas = TwoAreas<void*>;
    static bool whole(const NttLayout<F>& l, uint32_t a) { return F::fused_levels(l) >= a && a < F::column_levels(l); }
    static bool parallel_split(const NttLayout<F>& l, uint32_t a) { return F::column_levels(l) <= a; }
    static void entry(const NttTables<F>& t, const NttLayout<F>& l, uint32_t a, const NttSlice<F>& w, const Areas& x) {
        if constexpr (Keep)
            F::mul_keep_entry(t, l, a, w, x.x, x.y);
        else
            F::mul_entry(t, l, a, w, x.x, x.y);
    }
    template <class Top> static void tops_fwd(const Areas& x, Top top) {
        top(x.y);
        top(x.x);
    }
};

// Task c's slice in the parallel forms. The multiplication by a kept
// spectrum takes its spare block from the end of the column slice there,
// which no entry or top pass of the slice reaches.
template <class R>
NttSlice<typename R::Family> parallel_slice(const NttLayout<typename R::Family>& layout,
                                            const NttSections<typename R::Family>& sections, uint64_t c) {
    NttSlice<typename R::Family> slice = sections.slice(layout, c);
    if constexpr (R::spare_in_column) slice.row = R::Family::spare_block(layout, slice.column);
    return slice;
}

// Items are runs, sections task slices; a run given several sections
// splits itself again over them.
template <class R>
class RowsTask final : public ParallelTask2D {
    using F = typename R::Family;

public:
    RowsTask(const NttTables<F>& tables, const NttLayout<F>& layout, uint32_t a, const NttSections<F>& sections,
             const typename R::Areas& x, Parallelizer& parallelizer)
        : tables_(tables), layout_(layout), a_(a), sections_(sections), x_(x), parallelizer_(parallelizer) {}

    void run_rows(uint64_t r0, uint64_t r1, uint64_t c) override {
        NttRowDrivers<R>::runs(tables_, layout_, a_, r1 - r0, parallel_slice<R>(layout_, sections_, c),
                               x_.at(F::stored_row_bytes(layout_), r0 << a_));
        ntt_store_fence();
    }
    void run_row(uint64_t r, uint64_t c0, uint64_t c1) override {
        NttRowDrivers<R>::run_parallel(tables_, layout_, a_, sections_.from(layout_, c0),
                                       x_.at(F::stored_row_bytes(layout_), r << a_), parallelizer_, c1 - c0);
        ntt_store_fence();
    }

private:
    const NttTables<F>& tables_;
    const NttLayout<F>& layout_;
    uint32_t a_;
    NttSections<F> sections_;
    typename R::Areas x_;
    Parallelizer& parallelizer_;
};

}  // namespace ntt_pass_detail

// The row families of the eight operations (see the areas in ntt_pass_detail):
// forward S; sqr_inv D from S (D may be S); mul_inv A from A and B; sqr D;
// sqr_keep D, its spectrum kept in K; mul_spectrum D times the kept spectrum
// K; mul A times B into A; mul_keep as mul, B's area receiving B's own
// spectrum.
template <class F>
using NttFwdRows = ntt_pass_detail::FwdRows<F>;
template <class F>
using NttSqrInvRows = ntt_pass_detail::InverseRows<F, false>;
template <class F>
using NttMulInvRows = ntt_pass_detail::InverseRows<F, true>;
template <class F>
using NttSqrRows = ntt_pass_detail::SqrRows<F>;
template <class F>
using NttSqrKeepRows = ntt_pass_detail::SqrKeepRows<F>;
template <class F>
using NttMulSpectrumRows = ntt_pass_detail::MulSpectrumRows<F>;
template <class F>
using NttMulRows = ntt_pass_detail::TwoOperandRows<F, false>;
template <class F>
using NttMulKeepRows = ntt_pass_detail::TwoOperandRows<F, true>;

// A stepping table moves its states on after every pass (s < 0: back to
// where the pass started them); s = 0 fills the plain table.
template <class F, bool Inverse>
void NttTopDrivers<F, Inverse>::run_skip(const NttTables<F>& tables, const NttLayout<F>& layout, uint32_t a,
                                         uint64_t count, NttWork<F>* column, void* first, uint64_t stride,
                                         uint64_t group_step, uint32_t I, uint64_t e, int32_t s,
                                         NttTwiddleState<F>* twiddles) {
    typename F::TwiddleTable table;
    F::template fill<Inverse>(table, twiddles, tables, layout, true, I, a, e, s);
    for (uint64_t k = 0; k < count; ++k) {
        F::template top_pass<Inverse>(tables, layout, a, column,
                                      ntt_rows_after(first, F::stored_row_bytes(layout), k * group_step), stride,
                                      table);
        F::advance(table, tables);
    }
}

template <class F, bool Inverse>
void NttTopDrivers<F, Inverse>::run(const NttTables<F>& tables, const NttLayout<F>& layout, uint32_t a, uint64_t count,
                                    NttWork<F>* column, void* first, uint64_t stride, uint64_t group_step, uint32_t I,
                                    uint64_t e, NttTwiddleState<F>* twiddles) {
    run_skip(tables, layout, a, count, column, first, stride, group_step, I, e, 0, twiddles);
}

template <class F, bool Inverse>
void NttTopDrivers<F, Inverse>::run_repeat(const NttTables<F>& tables, const NttLayout<F>& layout, uint32_t a,
                                           uint64_t count, NttWork<F>* column, void* first, uint64_t stride, uint32_t I,
                                           uint64_t e, NttTwiddleState<F>* twiddles) {
    run_skip(tables, layout, a, count, column, first, stride, stride << a, I, e, -1, twiddles);
}

template <class F, bool Inverse>
void NttTopDrivers<F, Inverse>::groups(const NttTables<F>& tables, const NttLayout<F>& layout, uint32_t a,
                                       uint64_t count, NttWork<F>* column, void* first, uint64_t stride, uint32_t I,
                                       uint64_t e, NttTwiddleState<F>* twiddles) {
    if (a <= F::column_levels(layout)) {
        run_repeat(tables, layout, a, count, column, first, stride, I, e, twiddles);
        return;
    }
    for (uint64_t k = 0; k < count; ++k)
        split(tables, layout, a, column, ntt_rows_after(first, F::stored_row_bytes(layout), (stride << a) * k), stride,
              I, e, twiddles);
}

template <class F, bool Inverse>
void NttTopDrivers<F, Inverse>::groups_skip(const NttTables<F>& tables, const NttLayout<F>& layout, uint32_t a,
                                            uint64_t count, NttWork<F>* column, void* first, uint64_t stride,
                                            uint64_t group_step, uint32_t I, uint64_t e, int32_t s,
                                            NttTwiddleState<F>* twiddles) {
    if (a <= F::column_levels(layout)) {
        run_skip(tables, layout, a, count, column, first, stride, group_step, I, e, s, twiddles);
        return;
    }
    for (uint64_t k = 0; k < count; ++k)
        split(tables, layout, a, column, ntt_rows_after(first, F::stored_row_bytes(layout), k * group_step), stride, I,
              e + (k << s), twiddles);
}

// The outer m levels across 2^(a-m) columns of stride * 2^(a-m), and the
// inner a - m levels on the 2^m groups they leave; the inverse undoes them
// in the reverse order.
template <class F, bool Inverse>
void NttTopDrivers<F, Inverse>::split(const NttTables<F>& tables, const NttLayout<F>& layout, uint32_t a,
                                      NttWork<F>* column, void* first, uint64_t stride, uint32_t I, uint64_t e,
                                      NttTwiddleState<F>* twiddles) {
    if (a <= F::column_levels(layout)) {
        run(tables, layout, a, 1, column, first, stride, 0, I, e, twiddles);
        return;
    }
    const uint32_t m = ntt_pass_detail::top_levels<F>(layout, a);
    const uint64_t g = uint64_t(1) << (a - m);
    const int32_t shift = int32_t(I) - int32_t(a);
    if (Inverse) groups(tables, layout, a - m, uint64_t(1) << m, column, first, stride, I - m, e, twiddles);
    groups_skip(tables, layout, m, g, column, first, stride * g, stride, I, e, shift, twiddles);
    if (!Inverse) groups(tables, layout, a - m, uint64_t(1) << m, column, first, stride, I - m, e, twiddles);
}

template <class F, bool Inverse>
void NttTopDrivers<F, Inverse>::parallel(const NttTables<F>& tables, const NttLayout<F>& layout, uint32_t a,
                                         uint64_t count, const NttSections<F>& sections, void* first, uint64_t stride,
                                         uint64_t group_step, uint32_t I, uint64_t e, int32_t s,
                                         Parallelizer& parallelizer, uint64_t tasks) {
    ntt_pass_detail::TopTask<F, Inverse> task(tables, layout, a, sections, first, stride, group_step, I, e, s);
    parallel_for_2d_claimed(parallelizer, task, 0, count, 0, tasks);
}

template <class R>
void NttRowDrivers<R>::run(const NttTables<F>& tables, const NttLayout<F>& layout, uint32_t a, const NttSlice<F>& slice,
                           const Areas& x) {
    if (R::whole(layout, a)) {
        R::entry(tables, layout, a, slice, x);
        return;
    }
    const uint32_t m = ntt_pass_detail::top_levels<F>(layout, a);
    const uint64_t g = uint64_t(1) << (a - m);
    R::tops_fwd(x, [&](void* area) {
        NttTopDrivers<F, false>::run(tables, layout, m, g, slice.column, area, g, 1, a, 0, slice.twiddles);
    });
    runs(tables, layout, a - m, uint64_t(1) << m, slice, x);
    R::tops_inv(x, [&](void* area) {
        NttTopDrivers<F, true>::run(tables, layout, m, g, slice.column, area, g, 1, a, 0, slice.twiddles);
    });
}

template <class R>
void NttRowDrivers<R>::runs(const NttTables<F>& tables, const NttLayout<F>& layout, uint32_t a, uint64_t n,
                            const NttSlice<F>& slice, const Areas& x) {
    if (R::bottom(tables, layout, a, n, slice.column, x)) return;
    for (uint64_t t = 0; t < n; ++t) run(tables, layout, a, slice, x.at(F::stored_row_bytes(layout), t << a));
}

template <class R>
void NttRowDrivers<R>::run_parallel(const NttTables<F>& tables, const NttLayout<F>& layout, uint32_t a,
                                    const NttSections<F>& sections, const Areas& x, Parallelizer& parallelizer,
                                    uint64_t tasks) {
    if (tasks <= 1 || !R::parallel_split(layout, a)) {
        run(tables, layout, a, ntt_pass_detail::parallel_slice<R>(layout, sections, 0), x);
        ntt_store_fence();
        return;
    }
    const uint32_t m = ntt_pass_detail::top_levels<F>(layout, a);
    const uint64_t g = uint64_t(1) << (a - m);
    R::tops_fwd(x, [&](void* area) {
        NttTopDrivers<F, false>::parallel(tables, layout, m, g, sections, area, g, 1, a, 0, 0, parallelizer, tasks);
    });
    runs_parallel(tables, layout, a - m, uint64_t(1) << m, sections, x, parallelizer, tasks);
    R::tops_inv(x, [&](void* area) {
        NttTopDrivers<F, true>::parallel(tables, layout, m, g, sections, area, g, 1, a, 0, 0, parallelizer, tasks);
    });
}

template <class R>
void NttRowDrivers<R>::runs_parallel(const NttTables<F>& tables, const NttLayout<F>& layout, uint32_t a, uint64_t n,
                                     const NttSections<F>& sections, const Areas& x, Parallelizer& parallelizer,
                                     uint64_t tasks) {
    ntt_pass_detail::RowsTask<R> task(tables, layout, a, sections, x, parallelizer);
    parallel_for_2d_claimed(parallelizer, task, 0, n, 0, tasks);
}

}  // namespace kvp
