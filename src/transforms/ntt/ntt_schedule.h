// The schedule the number-theoretic transforms share: how an operation on
// 2^b blocks per prime is cut into a column phase next to the input stage,
// a row phase of runs that fit in cache and a column phase next to the
// output stage, how each phase recurses until its pieces fit, how many
// tasks an operation of its size takes and how the phases spread over
// them. The drivers are written once, as templates over
// a family F that supplies its arithmetic (NttTopDrivers and NttColumnDrivers,
// each over a direction, NttRowDrivers over an operation's row family,
// NttOperationPaths, NttFamilyDrivers); a family instantiates them once in a
// file of its own. Each task works in
// its own slice of the operation's column, row and twiddle sections
// (NttSections, NttSlice).
//
// What a family supplies (statics of F unless a type; Inverse picks the
// direction):
// - Types: Tables (the descriptor whose prime records the kernels read),
//   Layout, Work (the elements of a column and a row slice), TwiddleState
//   (one state of the twiddle section) and TwiddleTable (what a filler
//   builds over a task's states and the passes read).
// - Layout figures: column_levels (most levels of one top pass),
//   direct_levels (most levels of a column group whose every prime fits one
//   column buffer), fused_levels (most levels of a run an in-cache entry
//   takes), outer_levels, split_levels; stored_row_bytes (one stored row of
//   every prime); column_slice, row_slice, twiddle_slice (elements of one
//   task's slice); spare_block (the last block of a column slice); the
//   kernel's levels and length.
// - Twiddles: fill<Inverse> (index level I, levels a, column e; groups 2^s
//   columns apart, s = 0 the plain table, s < 0 the same column again;
//   cyclic false, the twisted form, only for the column phases) and advance
//   (after every group).
// - Passes: top_pass<Inverse> (a levels across 2^a stored rows with the
//   table's twiddles, in place); input_group/output_group (one column group
//   of c levels between a stage and the stored rows).
// - Runs: the in-cache entry of every operation (forward_entry,
//   inverse_fsqr_entry, inverse_fmul_entry, sqr_entry, sqr_keep_entry,
//   mul_spectrum_entry, mul_entry, mul_keep_entry), and the bottoms
//   forward_bottom, inverse_fsqr_bottom, inverse_fmul_bottom, which take n
//   whole runs of a few levels at once or report false.
// - Direct bodies: forward_rows ... mul_keep_rows, a transform done whole in
//   one column buffer (written once in ntt_direct_bodies.h over a family's
//   traits, declared once as its tables' members by NttDirectTables and
//   handed on by NttDirectForwarders, ntt_direct_forwarders.h).
// - For NttFamilyDrivers: RunPlan (the operation's tables and layout),
//   prepare, kernels, input_stage, output_stage.
// - Optional: check_split(layout, operands), which may throw to refuse a
//   split path before any phase runs; ready() and runs_large(), the driver
//   set's answers when the family has its own.
//
// What it gets: the top-pass drivers (NttTopDrivers), the row drivers
// (NttRowDrivers), the column phases with the parallel forward phase and
// the claimed inverse phase (NttColumnDrivers), the eight operations at any
// size (NttOperationPaths) and the driver set of its transform class
// (NttFamilyDrivers).
//
// How the other families plug in:
// - 64-bit NTT: Ntt64Tables and Ntt64Layout (column_levels = buffer_levels,
//   direct_levels = row_levels, fused_levels = incache_levels); 64-bit lanes;
//   the 288-byte twiddle records under a TwiddleDescriptor, filled by
//   ntt64_twiddles_fwd / _stepped (and the twisted builders for the column
//   phases); ntt64_pass_fwd_top / _inv_top as top_pass; the in-buffer
//   gather and scatter of one group (ntt64_gather_rows, ntt64_scatter_rows) as
//   input_group / output_group; ntt64_conv_<operation>; no bottoms; its
//   row bodies (Ntt64Tables' NttDirectTables members) through
//   NttDirectForwarders; the generic stages on its kernels.
// - 32-bit NTT: Ntt32Tables and Ntt32FamilyLayout (column_levels = ck',
//   direct_levels = block_levels, fused_levels = body_levels = min(bk',
//   ck')); Ntt32TwiddleRecord over 288-byte Ntt32TwiddleRow states, filled
//   by the ntt32_twist_ builders; the pass set's strided passes as top_pass;
//   the recursive column transform's tops as the groups; its tables' conv_
//   entries; no bottoms; check_split refuses a split path that needs a pass
//   the set lacks, and ready() / runs_large() follow the kernel classes and
//   the pass set.
// - Code 17: C17Tables and C17Plan (column_levels = outer_log, direct_levels
//   = single_log, fused_levels = fused_log); its twiddle contexts and
//   c17_twiddles_ builders; C17Outer's plain forms as top passes and its
//   load and store forms as the groups; the fused blocks as entries, its
//   leaves of 2 and 3 levels as the forward and inverse bottoms.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace kvp {

// A family's types, as the drivers name them.
template <class F>
using NttTables = typename F::Tables;
template <class F>
using NttLayout = typename F::Layout;
template <class F>
using NttWork = typename F::Work;
template <class F>
using NttTwiddleState = typename F::TwiddleState;

// One task's slices: its column buffer, its scratch row for the stages
// (and the kernels' spare block) and its twiddle states.
template <class F>
struct NttSlice {
    NttWork<F>* column = nullptr;
    NttWork<F>* row = nullptr;
    NttTwiddleState<F>* twiddles = nullptr;
};

// The column, row and twiddle sections of one operation, each 2^task_levels
// equal slices, one per task.
template <class F>
struct NttSections {
    NttWork<F>* column = nullptr;
    NttWork<F>* row = nullptr;
    NttTwiddleState<F>* twiddles = nullptr;

    NttSlice<F> slice(const NttLayout<F>& layout, uint64_t i) const {
        return NttSlice<F>{column + i * F::column_slice(layout), row + i * F::row_slice(layout),
                           twiddles + i * F::twiddle_slice(layout)};
    }
    // The sections from slice i on: what a run handed slices i .. works in.
    NttSections from(const NttLayout<F>& layout, uint64_t i) const {
        const NttSlice<F> s = slice(layout, i);
        return NttSections{s.column, s.row, s.twiddles};
    }
};

// The spectrum a task's share of an operation must reach before another
// task pays: below it the joins, claims and per-task set-up cost more than
// the share saves, and a single task keeps the in-cache direct body.
inline constexpr uint64_t kNttTaskSpectrumBytes = uint64_t(56) << 10;

// The tasks an operation with a spectrum of `spectrum_bytes` takes of the
// `tasks` offered: as many as get kNttTaskSpectrumBytes each, rounded down
// to a power of two (at least 1). Never more than offered and never fewer
// for more offered, so the scratch sized for `tasks` always suffices.
constexpr uint64_t ntt_tasks_for_spectrum(uint64_t spectrum_bytes, uint64_t tasks) {
    const uint64_t shares = spectrum_bytes / kNttTaskSpectrumBytes;
    const uint64_t paying = shares <= 1 ? 1 : uint64_t(1) << (63 - __builtin_clzll(shares));
    return tasks < paying ? tasks : paying;
}

// Parts a family may take instead of writing them out.
//
// NttWorkCasts: a stored area or run area, untyped in the schedule, as the
// family's elements.
template <class Work>
struct NttWorkCasts {
    static Work* as_work(void* area) { return static_cast<Work*>(area); }
    static const Work* as_work(const void* area) { return static_cast<const Work*>(area); }
};

// NttFamilyTypes: its six types (and the casts to its elements).
template <class TablesT, class LayoutT, class WorkT, class TwiddleStateT, class TwiddleTableT, class RunPlanT>
struct NttFamilyTypes : NttWorkCasts<WorkT> {
    using Tables = TablesT;
    using Layout = LayoutT;
    using Work = WorkT;
    using TwiddleState = TwiddleStateT;
    using TwiddleTable = TwiddleTableT;
    using RunPlan = RunPlanT;
};

// NttFigureForwarders: the layout figures, from the family's
// figures(layout), which gives them all at once (inline, so a caller pays
// for the one it reads).
struct NttFigures {
    uint32_t column_levels;
    uint32_t direct_levels;
    uint32_t fused_levels;
    uint32_t outer_levels;
    uint32_t split_levels;
    uint64_t stored_row_bytes;
    uint64_t column_slice;
    uint64_t row_slice;
    uint64_t twiddle_slice;
    uint64_t spare_offset;  // the spare block's first element in a column slice
    uint32_t kernel_levels;
    uint64_t kernel_length;  // points of one block
};

template <class Layout, class Work, class Family>
struct NttFigureForwarders {
    static uint32_t column_levels(const Layout& l) { return Family::figures(l).column_levels; }
    static uint32_t direct_levels(const Layout& l) { return Family::figures(l).direct_levels; }
    static uint32_t fused_levels(const Layout& l) { return Family::figures(l).fused_levels; }
    static uint32_t outer_levels(const Layout& l) { return Family::figures(l).outer_levels; }
    static uint32_t split_levels(const Layout& l) { return Family::figures(l).split_levels; }
    static uint64_t stored_row_bytes(const Layout& l) { return Family::figures(l).stored_row_bytes; }
    static uint64_t column_slice(const Layout& l) { return Family::figures(l).column_slice; }
    static uint64_t row_slice(const Layout& l) { return Family::figures(l).row_slice; }
    static uint64_t twiddle_slice(const Layout& l) { return Family::figures(l).twiddle_slice; }
    static Work* spare_block(const Layout& l, Work* column) { return column + Family::figures(l).spare_offset; }
};

// NttNoBottoms: the bottoms of a family that has none; every run goes to
// its entry or is split further.
struct NttNoBottoms {
    template <class... A>
    static bool forward_bottom(const A&...) {
        return false;
    }
    template <class... A>
    static bool inverse_fsqr_bottom(const A&...) {
        return false;
    }
    template <class... A>
    static bool inverse_fmul_bottom(const A&...) {
        return false;
    }
};

// Stored rows leave with streaming stores: every task and every sequential
// path ends with a fence before a join or a return may publish them.
inline void ntt_store_fence() { _mm_sfence(); }

// Stored row r of an area, `row_bytes` a row.
inline void* ntt_rows_after(void* area, uint64_t row_bytes, uint64_t rows) {
    return static_cast<char*>(area) + rows * row_bytes;
}
inline const void* ntt_rows_after(const void* area, uint64_t row_bytes, uint64_t rows) {
    return static_cast<const char*>(area) + rows * row_bytes;
}

}  // namespace kvp
