/*
 * Drives the row levels of a transform over areas of packed rows, sequentially or across tasks. A
 * run of a levels goes to an in-cache entry whole, or is split into top levels, done by passes
 * over columns of rows, and shorter runs that go through the same recursion. Forward top passes
 * come before the runs, inverse ones after them. The operations differ only in a small family type
 * that supplies areas, entry and split rules. Each task works in the slice of its own section, and
 * the parallel forms fence streaming stores before a join.
 */
#include "transforms/vst/vst_pass_drivers.h"

#include <immintrin.h>

#include <algorithm>
#include <type_traits>

#include "core/assertion.h"
#include "platform/parallel/range_2d.h"
#include "transforms/vst/vst_bottom_steps.h"
#include "transforms/vst/vst_conv_entries.h"
#include "transforms/vst/vst_layout.h"
#include "transforms/vst/vst_row_twiddles.h"
#include "transforms/vst/vst_run_entries.h"
#include "transforms/vst/vst_sections.h"
#include "transforms/vst/vst_top_passes.h"

namespace kvp {

namespace {

// The passes write packed rows with streaming stores; a join must not
// publish them before they land.
void store_fence() { _mm_sfence(); }

// Areas are addressed in packed rows throughout; this is the one place where a row count becomes
// bytes.
void* rows_after(void* area, const VstLayout& layout, uint64_t rows) {
    return static_cast<char*>(area) + rows * layout.packed_row_bytes;
}
// The const form lets a kept spectrum go through the recursion without losing its const.
const void* rows_after(const void* area, const VstLayout& layout, uint64_t rows) {
    return static_cast<const char*>(area) + rows * layout.packed_row_bytes;
}

// The levels split off as the top of a run of a levels that does not go
// to its entry whole; the rest stays at two at least for the entries below.
uint32_t top_levels(const VstLayout& layout, uint32_t a) {
    // Below two levels the unsigned a - 2 would wrap round and the minimum would pick
    // column_levels.
    if (a < 2) assertion_failure(invalid_function_parameters_text, "", "");
    // Example with column_levels = 6: a = 14 splits off 6 and leaves 8, while a = 7 splits off
    // only 5 so that 2 remain.
    return std::min(layout.column_levels, a - 2);
}

// The fillers and top pass of one direction.
template <bool Inverse>
struct TopDirection {
    // Read by top_split to choose the order of its two halves; the rest of the recursion is the
    // same for both directions.
    static constexpr bool inverse = Inverse;
    static void fill_column(RowTwiddleTable& table, RowTwiddleState* rows, const VstTables& tables,
                            const VstLayout& layout, uint32_t I, uint32_t a, uint64_t e) {
        (Inverse ? vst_fill_rows_column_inv : vst_fill_rows_column_fwd)(table, rows, tables, layout, I, a, e);
    }
    // Beyond the plain filler this takes s, which sets how far the states move from one pass to
    // the next.
    static void fill_stepping(RowTwiddleTable& table, RowTwiddleState* rows, const VstTables& tables,
                              const VstLayout& layout, uint32_t I, uint32_t a, uint64_t e, int32_t s) {
        (Inverse ? vst_fill_rows_stepping_inv : vst_fill_rows_stepping_fwd)(table, rows, tables, layout, I, a, e, s);
    }
    // `column` is the scratch buffer of the pass and `table` supplies its twiddles; the packed
    // rows at `first` are read and written in place.
    static void pass(const VstTables& tables, const VstLayout& layout, uint32_t a, double* column, void* first,
                     uint64_t stride, const RowTwiddleTable& table) {
        (Inverse ? vst_pass_inv_top : vst_pass_fwd_top)(tables, layout, a, column, first, stride, table);
    }
};

using TopForward = TopDirection<false>;
using TopInverse = TopDirection<true>;

// count passes of a levels, group k at first + k * group_step rows. A
// stepping table moves its states on after every pass (s < 0: back to
// where the pass started them).
template <class D>
void top_passes(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t count, double* column,
                void* first, uint64_t stride, uint64_t group_step, const RowTwiddleTable& table) {
    // The passes share one table, so they have to run in order: pass k finds the twiddles that the
    // k advances before it have left.
    for (uint64_t k = 0; k < count; ++k) {
        D::pass(tables, layout, a, column, rows_after(first, layout, k * group_step), stride, table);
        // The table is const, but its states live in the array the caller supplied. Two threads
        // must therefore never share one `twiddles` array.
        RowTwiddleTable::advance(table, tables);
    }
}

// For groups whose exponents follow one another, e for the first and one more for each next group.
// The table is filled once for the whole run.
template <class D>
void top_run(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t count, double* column,
             void* first, uint64_t stride, uint64_t group_step, uint32_t I, uint64_t e, RowTwiddleState* twiddles) {
    RowTwiddleTable table;
    D::fill_column(table, twiddles, tables, layout, I, a, e);
    top_passes<D>(tables, layout, a, count, column, first, stride, group_step, table);
}

// Like top_run, but the exponent moves by 2^s per group, or returns to e after each pass when s is
// negative.
template <class D>
void top_run_stepping(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t count, double* column,
                      void* first, uint64_t stride, uint64_t group_step, uint32_t I, uint64_t e, int32_t s,
                      RowTwiddleState* twiddles) {
    RowTwiddleTable table;
    D::fill_stepping(table, twiddles, tables, layout, I, a, e, s);
    top_passes<D>(tables, layout, a, count, column, first, stride, group_step, table);
}

// Declared ahead because top_split and the two group drivers call each other.
template <class D>
void top_split(const VstTables& tables, const VstLayout& layout, uint32_t a, double* column, void* first,
               uint64_t stride, uint32_t I, uint64_t e, RowTwiddleState* twiddles);

template <class D>
void top_groups(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t count, double* column,
                void* first, uint64_t stride, uint32_t I, uint64_t e, RowTwiddleState* twiddles) {
    if (a <= layout.column_levels) {
        // The -1 puts the twiddle states back after each pass, since every group needs the same
        // ones.
        top_run_stepping<D>(tables, layout, a, count, column, first, stride, stride << a, I, e, -1, twiddles);
        return;
    }
    for (uint64_t k = 0; k < count; ++k)
        top_split<D>(tables, layout, a, column, rows_after(first, layout, (stride << a) * k), stride, I, e, twiddles);
}

// Groups at any distance, group k with exponent e + (k << s). Example: e = 5 and s = 3 give 5, 13,
// 21.
template <class D>
void top_groups_skip(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t count, double* column,
                     void* first, uint64_t stride, uint64_t group_step, uint32_t I, uint64_t e, int32_t s,
                     RowTwiddleState* twiddles) {
    if (a <= layout.column_levels) {
        // With s = 0 the exponents are consecutive, which is the case top_run serves.
        if (s != 0)
            top_run_stepping<D>(tables, layout, a, count, column, first, stride, group_step, I, e, s, twiddles);
        else
            top_run<D>(tables, layout, a, count, column, first, stride, group_step, I, e, twiddles);
        return;
    }
    // A group too tall for the column buffer is split by itself. The exponent is computed afresh
    // for each group here, so s must not be negative on this route.
    for (uint64_t k = 0; k < count; ++k)
        top_split<D>(tables, layout, a, column, rows_after(first, layout, k * group_step), stride, I, e + (k << s),
                     twiddles);
}

// The outer m levels across 2^(a-m) columns of stride * 2^(a-m), and the
// inner a - m levels on the 2^m groups they leave; the inverse undoes them
// in the reverse order.
template <class D>
void top_split(const VstTables& tables, const VstLayout& layout, uint32_t a, double* column, void* first,
               uint64_t stride, uint32_t I, uint64_t e, RowTwiddleState* twiddles) {
    if (a <= layout.column_levels) {
        // The levels fit one pass. With a count of 1 the group step is never used for more than
        // row 0, hence the 0.
        top_run<D>(tables, layout, a, 1, column, first, stride, 0, I, e, twiddles);
        return;
    }
    // Example with column_levels = 6 and a = I = 14: m = 6 and g = 256, so 256 outer passes are
    // made over 64 blocks each, 256 strides apart. The 64 groups they leave have 8 levels, again
    // too many, and each splits into 4 passes of 6 levels and 64 groups of 2.
    const uint32_t m = top_levels(layout, a);
    const uint64_t g = uint64_t(1) << (a - m);
    const int32_t shift = int32_t(I) - int32_t(a);
    // The inner groups run at I - m with e unchanged. Inverse has to undo them before the outer
    // levels, forward does them after; swapping the order would apply twiddles to the wrong data.
    if (D::inverse) top_groups<D>(tables, layout, a - m, uint64_t(1) << m, column, first, stride, I - m, e, twiddles);
    top_groups_skip<D>(tables, layout, m, g, column, first, stride * g, stride, I, e, shift, twiddles);
    if (!D::inverse) top_groups<D>(tables, layout, a - m, uint64_t(1) << m, column, first, stride, I - m, e, twiddles);
}

// Items are column groups, sections task slices; a group given several
// sections runs in the first of them.
template <class D>
class VstTopTask final : public ParallelTask2D {
public:
    // Tables and layout are kept as references and must outlive the task; the sections are copied.
    // s must not be negative, since g0 << s is computed from it.
    VstTopTask(const VstTables& tables, const VstLayout& layout, uint32_t a, const VstSections& sections,
               void* first, uint64_t stride, uint64_t group_step, uint32_t I, uint64_t e, int32_t s)
        : tables_(tables), layout_(layout), a_(a), sections_(sections), first_(first), stride_(stride),
          group_step_(group_step), I_(I), e_(e), s_(s) {}

    // Runs groups g0 to g1 - 1 in the buffers of section c. Distinct groups cover distinct rows,
    // so tasks need no locking among themselves.
    void run_rows(uint64_t g0, uint64_t g1, uint64_t c) override {
        const VstSlice slice = sections_.slice(layout_, c);
        // Start address and exponent both move on by g0 groups, so the result does not depend on
        // how the groups are shared out. Example: group_step = 1, s = 0 and g0 = 64 start at row
        // 64 with exponent e + 64.
        top_groups_skip<D>(tables_, layout_, a_, g1 - g0, slice.column, rows_after(first_, layout_, g0 * group_step_),
                           stride_, group_step_, I_, e_ + (g0 << s_), s_, slice.twiddles);
        store_fence();
    }
    // Called when there are more tasks than groups. One group is not divided further, so the end
    // of the section range is ignored and the other sections stay idle.
    void run_row(uint64_t g, uint64_t c0, uint64_t) override {
        const VstSlice slice = sections_.slice(layout_, c0);
        top_split<D>(tables_, layout_, a_, slice.column, rows_after(first_, layout_, g * group_step_), stride_, I_,
                     e_ + (g << s_), slice.twiddles);
        // Fenced by the thread that made the stores, because a fence acts on its own thread only;
        // one after the join would come too late.
        store_fence();
    }

private:
    const VstTables& tables_;
    const VstLayout& layout_;
    uint32_t a_;
    // Held by value, so the task does not depend on the caller's object.
    VstSections sections_;
    void* first_;
    uint64_t stride_;
    uint64_t group_step_;
    uint32_t I_;
    uint64_t e_;
    int32_t s_;
};

using VstTopTaskFwd = VstTopTask<TopForward>;
using VstTopTaskInv = VstTopTask<TopInverse>;

}  // namespace

// The public forms of one direction D with its task class.
#define KVP_VST_TOP_DRIVERS(X, D, Task)                                                                               \
    void vst_top_run_##X(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t count,              \
                         double* column, void* first, uint64_t stride, uint64_t group_step, uint32_t I, uint64_t e, \
                         RowTwiddleState* twiddles) {                                                               \
        top_run<D>(tables, layout, a, count, column, first, stride, group_step, I, e, twiddles);                    \
    }                                                                                                               \
    void vst_top_run_skip_##X(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t count,         \
                              double* column, void* first, uint64_t stride, uint64_t group_step, uint32_t I,        \
                              uint64_t e, int32_t s, RowTwiddleState* twiddles) {                                   \
        top_run_stepping<D>(tables, layout, a, count, column, first, stride, group_step, I, e, s, twiddles);        \
    }                                                                                                               \
    void vst_top_run_repeat_##X(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t count,       \
                                double* column, void* first, uint64_t stride, uint32_t I, uint64_t e,               \
                                RowTwiddleState* twiddles) {                                                        \
        top_run_stepping<D>(tables, layout, a, count, column, first, stride, stride << a, I, e, -1, twiddles);      \
    }                                                                                                               \
    void vst_top_split_##X(const VstTables& tables, const VstLayout& layout, uint32_t a, double* column,            \
                           void* first, uint64_t stride, uint32_t I, uint64_t e, RowTwiddleState* twiddles) {       \
        top_split<D>(tables, layout, a, column, first, stride, I, e, twiddles);                                     \
    }                                                                                                               \
    void vst_top_groups_##X(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t count,           \
                            double* column, void* first, uint64_t stride, uint32_t I, uint64_t e,                   \
                            RowTwiddleState* twiddles) {                                                            \
        top_groups<D>(tables, layout, a, count, column, first, stride, I, e, twiddles);                             \
    }                                                                                                               \
    void vst_top_groups_skip_##X(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t count,      \
                                 double* column, void* first, uint64_t stride, uint64_t group_step, uint32_t I,     \
                                 uint64_t e, int32_t s, RowTwiddleState* twiddles) {                                \
        top_groups_skip<D>(tables, layout, a, count, column, first, stride, group_step, I, e, s, twiddles);         \
    }                                                                                                               \
    void vst_top_parallel_##X(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t count,         \
                              const VstSections& sections, void* first, uint64_t stride, uint64_t group_step,       \
                              uint32_t I, uint64_t e, int32_t s, Parallelizer& parallelizer, uint64_t tasks) {      \
        Task task(tables, layout, a, sections, first, stride, group_step, I, e, s);                                 \
        parallel_for_2d(parallelizer, task, 0, count, 0, tasks);                                                    \
    }

// Each expansion defines the run, split, group and parallel functions of one direction. They have
// to stand before the row families, whose recursion calls them. The `repeat` form passes s = -1,
// so all its groups use the same exponent; the parallel form keeps its task on the stack until
// parallel_for_2d returns.
KVP_VST_TOP_DRIVERS(fwd, TopForward, VstTopTaskFwd)
KVP_VST_TOP_DRIVERS(inv, TopInverse, VstTopTaskInv)
#undef KVP_VST_TOP_DRIVERS

namespace {

// The row families. Each names its areas, its in-cache entry and bottom
// dispatcher, when a run goes to the entry whole (sequentially and in
// parallel), and the areas its forward and inverse top passes work on.
// What differs between families is only this; the recursion is shared.
// X is the area written, Y the second one.

struct OneArea {
    void* x;
    // Moves on by r rows and returns a new value, so the areas of the enclosing run are left
    // unchanged.
    OneArea at(const VstLayout& l, uint64_t r) const { return {rows_after(x, l, r)}; }
};

// Y is void* when the second area is written and const void* when it is a spectrum that is only
// read.
template <class Y>
struct TwoAreas {
    void* x;
    Y y;
    // Both areas advance by the same number of rows, so run t of X always meets run t of Y. The
    // two must have the same layout.
    TwoAreas at(const VstLayout& l, uint64_t r) const { return {rows_after(x, l, r), rows_after(y, l, r)}; }
};

struct OneOperandSplit {
    // The sequential rule: as many levels as the fused entry can take go to it whole.
    static bool whole(const VstLayout& l, uint32_t a) { return l.fused_levels >= a; }
    // The parallel rule splits earlier, to have pieces to share. Example: with column_levels = 6
    // and fused_levels = 12, a run of 10 levels goes to the entry whole on one task but is split
    // when several are at hand.
    static bool parallel_split(const VstLayout& l, uint32_t a) { return l.column_levels < a; }
};

struct FwdRows : OneOperandSplit {
    using Areas = OneArea;
    static void entry(const VstTables& t, const VstLayout& l, uint32_t a, const VstSlice& w, const Areas& x) {
        vst_run_fwd(t, l, a, w.column, x.x);
    }
    // The return value tells rows_run whether all n runs are done; false means that none is and
    // that the recursion has to do them.
    static bool bottom(const VstTables& t, const VstLayout& l, uint32_t a, uint64_t n, double* w, const Areas& x) {
        return vst_bottom_fwd(t, l, a, n, w, x.x);
    }
    template <class Top> static void tops_fwd(const Areas& x, Top top) { top(x.x); }
    // Empty, as a forward transform has no inverse levels; the shared recursion can then call both
    // hooks for each family.
    template <class Top> static void tops_inv(const Areas&, Top) {}
};

// The inverse members: X from the spectrum Y (and X's own, multiplying),
// the inverse top passes after the runs.
template <auto Entry, auto Bottom>
struct InverseRows : OneOperandSplit {
    using Areas = TwoAreas<const void*>;
    // The entry and bottom functions are template arguments, so both inverse operations share this
    // body and the calls are direct.
    static void entry(const VstTables& t, const VstLayout& l, uint32_t a, const VstSlice& w, const Areas& x) {
        Entry(t, l, a, w.column, x.x, x.y);
    }
    static bool bottom(const VstTables& t, const VstLayout& l, uint32_t a, uint64_t n, double* w, const Areas& x) {
        return Bottom(t, l, a, n, w, x.x, x.y);
    }
    // Nothing to do ahead of the runs: the operands are spectra already.
    template <class Top> static void tops_fwd(const Areas&, Top) {}
    // Only X goes through the inverse passes. Y is const and was needed in the entries alone.
    template <class Top> static void tops_inv(const Areas& x, Top top) { top(x.x); }
};

using SqrInvRows = InverseRows<vst_run_sqr_inv, vst_bottom_sqr_inv>;
using MulInvRows = InverseRows<vst_run_mul_inv, vst_bottom_mul_inv>;

// The convolutions have no bottom dispatcher: their entries take a run of
// any size up to the fused levels. Top passes on X, a second area advancing
// with it.
struct ConvRows : OneOperandSplit {
    template <class Areas>
    static bool bottom(const VstTables&, const VstLayout&, uint32_t, uint64_t, double*, const Areas&) {
        // False sends each run through rows_one, which either calls the entry or splits further.
        return false;
    }
    // A single forward operand by default; the two-operand families replace this with their own
    // version.
    template <class Areas, class Top> static void tops_fwd(const Areas& x, Top top) { top(x.x); }
    template <class Areas, class Top> static void tops_inv(const Areas& x, Top top) { top(x.x); }
};

struct SqrRows : ConvRows {
    using Areas = OneArea;
    static void entry(const VstTables& t, const VstLayout& l, uint32_t a, const VstSlice& w, const Areas& x) {
        vst_conv_entry_4(t, l, a, w.column, x.x);
    }
};

struct SqrKeepRows : ConvRows {
    using Areas = TwoAreas<void*>;
    // The entry writes the spectrum to the second area while X goes on to the inverse passes, so
    // the two must not overlap.
    static void entry(const VstTables& t, const VstLayout& l, uint32_t a, const VstSlice& w, const Areas& x) {
        vst_conv_entry_5(t, l, a, w.column, x.x, x.y);
    }
};

// The spare block is the slice's scratch row; see parallel_slice.
struct MulSpectrumRows : ConvRows {
    using Areas = TwoAreas<const void*>;
    // Unlike the other entries this one also needs w.row as scratch, so a slice without a usable
    // row pointer cannot serve it.
    static void entry(const VstTables& t, const VstLayout& l, uint32_t a, const VstSlice& w, const Areas& x) {
        vst_conv_entry_6(t, l, a, w.column, w.row, x.x, x.y);
    }
};

// Two operands need twice the workspace of one: a run of column_levels
// levels is split even when it is fused. Y is B, forward top passes on B
// first.
template <auto Entry>
struct TwoOperandRows : ConvRows {
    using Areas = TwoAreas<void*>;
    // Example with column_levels = 6 and fused_levels = 12: a run of 5 levels goes whole, one of 6
    // is split into 4 top levels and 16 runs of 2, although a single operand of that size would
    // stay whole.
    static bool whole(const VstLayout& l, uint32_t a) { return l.fused_levels >= a && a < l.column_levels; }
    // Together with `whole` this keeps the sequential and the parallel rule at the same limit: a
    // run of column_levels levels or more is split in both.
    static bool parallel_split(const VstLayout& l, uint32_t a) { return l.column_levels <= a; }
    static void entry(const VstTables& t, const VstLayout& l, uint32_t a, const VstSlice& w, const Areas& x) {
        Entry(t, l, a, w.column, x.x, x.y);
    }
    template <class Top> static void tops_fwd(const Areas& x, Top top) {
        // Both areas need the same forward levels before the entries combine them. The inverse
        // hook inherited from ConvRows takes X alone, since the product is there.
        top(x.y);
        top(x.x);
    }
};

using MulRows = TwoOperandRows<vst_conv_entry_7>;
using MulKeepRows = TwoOperandRows<vst_conv_entry_8>;

// Task c's slice in the parallel forms. The multiplication by a kept
// spectrum takes its spare block from the end of the column slice there,
// which no entry or top pass of the slice reaches.
template <class F>
VstSlice parallel_slice(const VstLayout& layout, const VstSections& sections, uint64_t c) {
    // A copy of the slice, so the changed row pointer stays local to this task.
    VstSlice slice = sections.slice(layout, c);
    // Points at the last kernel_stride vectors of the column buffer. Example: a buffer of 1024
    // vectors with kernel_stride = 16 gives offset 4 * 1008 = 4032 doubles, leaving 64 doubles to
    // the end. Enlarging what a pass uses of the column buffer would run into this block.
    if constexpr (std::is_same_v<F, MulSpectrumRows>)
        slice.row = slice.column + 4 * (layout.column_buffer - layout.kernel_stride);
    return slice;
}

// Declared ahead because rows_one hands its shorter runs back to rows_run.
template <class F>
void rows_run(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t n, const VstSlice& slice,
              const typename F::Areas& x);

template <class F>
void rows_one(const VstTables& tables, const VstLayout& layout, uint32_t a, const VstSlice& slice,
              const typename F::Areas& x) {
    // The end of the recursion. Each split shortens the run, so it is reached once the remaining
    // levels meet the family's rule.
    if (F::whole(layout, a)) {
        F::entry(tables, layout, a, slice, x);
        return;
    }
    // Example with column_levels = 6 and a = 14: m = 6 and g = 256, so 256 passes each take 64
    // rows that lie 256 apart, and 64 runs of 256 rows follow.
    const uint32_t m = top_levels(layout, a);
    const uint64_t g = uint64_t(1) << (a - m);
    F::tops_fwd(x, [&](void* area) {
        // The g passes start at neighbouring rows, with I = a and exponents from 0 up. A hook with
        // two areas calls this once for each, reusing the same column buffer and twiddle states.
        vst_top_run_fwd(tables, layout, m, g, slice.column, area, g, 1, a, 0, slice.twiddles);
    });
    // Each shorter run is finished from its forward levels to its inverse ones before the next
    // begins, so its rows can stay in cache in between.
    rows_run<F>(tables, layout, a - m, uint64_t(1) << m, slice, x);
    // The same split as the forward passes, undone after all runs are complete, since each column
    // takes one row from every run.
    F::tops_inv(x, [&](void* area) {
        vst_top_run_inv(tables, layout, m, g, slice.column, area, g, 1, a, 0, slice.twiddles);
    });
}

template <class F>
void rows_run(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t n, const VstSlice& slice,
              const typename F::Areas& x) {
    // The bottom dispatcher is offered all n runs at once before any is split, so it can work on
    // several together.
    if (F::bottom(tables, layout, a, n, slice.column, x)) return;
    // Run t starts at row t << a; for a = 8 these are rows 0, 256 and 512. The slice is used again
    // for each run, so nothing in it survives from one to the next.
    for (uint64_t t = 0; t < n; ++t) rows_one<F>(tables, layout, a, slice, x.at(layout, t << a));
}

template <class F>
void rows_parallel_runs(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t n,
                        const VstSections& sections, const typename F::Areas& x, Parallelizer& parallelizer,
                        uint64_t tasks);

template <class F>
void rows_parallel_one(const VstTables& tables, const VstLayout& layout, uint32_t a, const VstSections& sections,
                       const typename F::Areas& x, Parallelizer& parallelizer, uint64_t tasks) {
    // Runs on the calling thread in section 0 of the sections given, which a nested call has
    // already moved to its own range.
    if (tasks <= 1 || !F::parallel_split(layout, a)) {
        rows_one<F>(tables, layout, a, parallel_slice<F>(layout, sections, 0), x);
        // Needed on this route too, because the caller may be one task of a larger parallel step
        // whose join follows.
        store_fence();
        return;
    }
    // Three parallel phases in the order of rows_one: tops, runs, inverse tops. Each must be
    // finished before the next starts, because a pass touches rows of all the runs.
    const uint32_t m = top_levels(layout, a);
    const uint64_t g = uint64_t(1) << (a - m);
    F::tops_fwd(x, [&](void* area) {
        // The shift s = 0 gives column k the exponent k, the same as the sequential pass, however
        // the columns are shared out.
        vst_top_parallel_fwd(tables, layout, m, g, sections, area, g, 1, a, 0, 0, parallelizer, tasks);
    });
    rows_parallel_runs<F>(tables, layout, a - m, uint64_t(1) << m, sections, x, parallelizer, tasks);
    F::tops_inv(x, [&](void* area) {
        vst_top_parallel_inv(tables, layout, m, g, sections, area, g, 1, a, 0, 0, parallelizer, tasks);
    });
}

// Items are runs, sections task slices; a run given several sections
// splits itself again over them.
template <class F>
class VstRowsTask final : public ParallelTask2D {
public:
    VstRowsTask(const VstTables& tables, const VstLayout& layout, uint32_t a, const VstSections& sections,
                const typename F::Areas& x, Parallelizer& parallelizer)
        : tables_(tables), layout_(layout), a_(a), sections_(sections), x_(x), parallelizer_(parallelizer) {}

    // Several whole runs for one task: they are done one after another in the buffers of section
    // c, starting at row r0 << a.
    void run_rows(uint64_t r0, uint64_t r1, uint64_t c) override {
        rows_run<F>(tables_, layout_, a_, r1 - r0, parallel_slice<F>(layout_, sections_, c),
                    x_.at(layout_, r0 << a_));
        store_fence();
    }
    // One run for several tasks, when there are more tasks than runs. Example: sections 4 to 8
    // (end excluded) become a set that begins at section 4, and the run is split in parallel over
    // 4 tasks.
    void run_row(uint64_t r, uint64_t c0, uint64_t c1) override {
        // Moving the sections by c0 keeps this run's nested tasks out of the buffers that other
        // runs are using at the same time.
        rows_parallel_one<F>(tables_, layout_, a_, sections_.from(layout_, c0), x_.at(layout_, r << a_),
                             parallelizer_, c1 - c0);
        store_fence();
    }

private:
    const VstTables& tables_;
    const VstLayout& layout_;
    uint32_t a_;
    VstSections sections_;
    // A copy of the pointers only; the areas themselves belong to the caller and must stay valid
    // until the join.
    typename F::Areas x_;
    Parallelizer& parallelizer_;
};

template <class F>
void rows_parallel_runs(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t n,
                        const VstSections& sections, const typename F::Areas& x, Parallelizer& parallelizer,
                        uint64_t tasks) {
    // The task lives on this stack frame and holds references, so parallel_for_2d has to be
    // finished with it on return.
    VstRowsTask<F> task(tables, layout, a, sections, x, parallelizer);
    parallel_for_2d(parallelizer, task, 0, n, 0, tasks);
}

}  // namespace

// PARAMS and ARGS come parenthesised; KVP_PLAIN drops the parentheses.
#define KVP_PLAIN(...) __VA_ARGS__
// Defines four functions per family: one run, n runs, one run in parallel and n runs in parallel.
// A parameter list such as (void* d, const void* s) contains a comma and would be taken as two
// macro arguments without its parentheses. The two sequential forms issue no fence, so a caller
// that shares the result with other threads has to do it.
#define KVP_VST_ROW_FAMILY(X, F, PARAMS, ARGS)                                                                \
    void vst_rows_##X(const VstTables& tables, const VstLayout& layout, uint32_t a, const VstSlice& slice,    \
                      KVP_PLAIN PARAMS) {                                                                     \
        rows_one<F>(tables, layout, a, slice, F::Areas{KVP_PLAIN ARGS});                                      \
    }                                                                                                         \
    void vst_rows_##X##_run(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t n,         \
                            const VstSlice& slice, KVP_PLAIN PARAMS) {                                        \
        rows_run<F>(tables, layout, a, n, slice, F::Areas{KVP_PLAIN ARGS});                                   \
    }                                                                                                         \
    void vst_rows_##X##_parallel(const VstTables& tables, const VstLayout& layout, uint32_t a,                \
                                 const VstSections& sections, KVP_PLAIN PARAMS, Parallelizer& parallelizer,   \
                                 uint64_t tasks) {                                                            \
        rows_parallel_one<F>(tables, layout, a, sections, F::Areas{KVP_PLAIN ARGS}, parallelizer, tasks);     \
    }                                                                                                         \
    void vst_rows_parallel_##X(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t n,      \
                               const VstSections& sections, KVP_PLAIN PARAMS, Parallelizer& parallelizer,     \
                               uint64_t tasks) {                                                              \
        rows_parallel_runs<F>(tables, layout, a, n, sections, F::Areas{KVP_PLAIN ARGS}, parallelizer, tasks); \
    }

// In each line the first area is the one that is written and carries the result; the order must
// match the members of the family's Areas, which are filled by position. For mul_inv that first
// area is also a factor and is overwritten.
KVP_VST_ROW_FAMILY(fwd, FwdRows, (void* s), (s))
KVP_VST_ROW_FAMILY(sqr_inv, SqrInvRows, (void* d, const void* s), (d, s))
KVP_VST_ROW_FAMILY(mul_inv, MulInvRows, (void* a_area, const void* b), (a_area, b))
KVP_VST_ROW_FAMILY(sqr, SqrRows, (void* d), (d))
KVP_VST_ROW_FAMILY(sqr_keep, SqrKeepRows, (void* d, void* k), (d, k))
KVP_VST_ROW_FAMILY(mul_spectrum, MulSpectrumRows, (void* d, const void* k), (d, k))
KVP_VST_ROW_FAMILY(mul, MulRows, (void* a_area, void* b), (a_area, b))
KVP_VST_ROW_FAMILY(mul_keep, MulKeepRows, (void* a_area, void* b), (a_area, b))
#undef KVP_PLAIN
#undef KVP_VST_ROW_FAMILY

}  // namespace kvp
