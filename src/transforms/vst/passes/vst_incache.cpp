#include "transforms/vst/passes/vst_incache.h"

#include "core/assertion.h"
#include "transforms/ntt/ntt_incache.h"
#include "transforms/vst/kernels/vst_block_kernel.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/passes/vst_outer_transform.h"

namespace kvp {

namespace {

using Slot = VstIncacheSlot;

// Where a run's areas lie: data and operand blocks kernel_stride vectors
// apart, packed areas packed_row units of 32 bytes. A null area has unit 0,
// so it stays null as the run moves on; temp holds one block and stays put.
struct Areas {
    NttIncachePlace<double> data;
    NttIncachePlace<const double> operand;
    NttIncachePlace<char> keep;
    NttIncachePlace<const char> sa, sb;
    double* temp;

    Areas moved(uint64_t n) const {
        return {data.moved(n), operand.moved(n), keep.moved(n), sa.moved(n), sb.moved(n), temp};
    }
};

template <class T>
NttIncachePlace<T> place(T* area, uint64_t unit) {
    return {area, area ? unit : 0, 1};
}

Areas place(const VstLayout& layout, const VstIncacheAreas& x) {
    const uint64_t block = layout.kernel_stride * 4, row = layout.packed_row * 32;
    return {place(x.data, block),
            place(x.operand, block),
            place(static_cast<char*>(x.keep), row),
            place(static_cast<const char*>(x.sa), row),
            place(static_cast<const char*>(x.sb), row),
            x.temp};
}

// A slot's run for the shared recursion (NttIncacheKernelRun): whether it
// runs the forward and inverse outer layers, its call on a block, and its
// groups of 4 or 8 blocks. The outer levels are one column pass over the
// whole run (R = a, c = 0), which applies the twists, so every row run
// restarts as a transform of its own (R = a - d, c = 0) and needs no column
// twiddles beyond the per-point ones.
template <Slot S>
struct IncacheRun {
    static constexpr bool forward = S != Slot::inv_sqr && S != Slot::inv_mul;
    static constexpr bool inverse = S != Slot::fwd && S != Slot::store;
    const VstPrimeRecord& rec;
    const VstLayout& layout;
    Areas run;

    IncacheRun moved(uint64_t n) const { return {rec, layout, run.moved(n)}; }

    // `next` is block j+1's areas; `last` nulls the read-ahead hints.
    void slot(const Areas& p, const Areas& next, bool last) const {
        const VstBlockKernel& kernel = *layout.kernel;
        const auto hint = [last](const void* area) { return last ? nullptr : area; };
        double* const data = p.data.x;
        if constexpr (S == Slot::fwd) kernel.forward(rec, data, nullptr);
        if constexpr (S == Slot::store) kernel.forward_store(rec, data, p.keep.x);
        if constexpr (S == Slot::inv_sqr) kernel.inverse_fsqr(rec, data, p.sa.x, hint(next.sa.x));
        // The next block slot is free until its own call: it is the scratch.
        if constexpr (S == Slot::inv_mul)
            kernel.inverse_fmul(rec, next.data.x, data, p.sa.x, p.sb.x, hint(next.sa.x), hint(next.sb.x));
        if constexpr (S == Slot::sqr) kernel.sqr_keep(rec, data, p.keep.x, nullptr);
        if constexpr (S == Slot::mul) kernel.mul_pair(rec, data, p.operand.x, p.keep.x, nullptr);
        if constexpr (S == Slot::mul_spectrum) kernel.mul_stored(rec, p.temp, data, p.sa.x, nullptr);
    }

    // n groups of 2^R blocks: last forward layer, the slot on every block,
    // first inverse layer, group by group. The slot's read-ahead runs on
    // from one group into the next; the hints only matter to the slots that
    // read ahead, the others see the same calls.
    template <int R>
    void groups(uint64_t n) const {
        constexpr int radix = 1 << R;
        constexpr auto outer_fwd = R == 2 ? vst_outer_fwd4 : vst_outer_fwd8;
        constexpr auto outer_inv = R == 2 ? vst_outer_inv4 : vst_outer_inv8;
        for (uint64_t g = 0; g < n; ++g) {
            const Areas group = run.moved(g * radix);
            if constexpr (forward) outer_fwd(rec, layout, group.data.x, 1, R, 0);
            Areas block = group;
            for (int j = 0; j < radix; ++j) {
                const Areas next = block.moved(1);
                slot(block, next, g + 1 == n && j + 1 == radix);
                block = next;
            }
            if constexpr (inverse) outer_inv(rec, layout, group.data.x, 1, R, 0);
        }
    }
    void leaves(uint32_t a, uint64_t n) const {
        if (a == 2) groups<2>(n);
        else groups<3>(n);
    }
    void base(uint32_t a) const { leaves(a, 1); }
    template <bool Forward>
    void outer(uint32_t a, uint32_t d) const {
        const uint64_t n = uint64_t(1) << (a - d);
        (Forward ? vst_transform_fwd_columns : vst_transform_inv_columns)(rec, layout, int(d), n, run.data.x, n, 1,
                                                                          int(a), 0, 0);
    }
};

}  // namespace

template <VstIncacheSlot S>
void vst_incache_runs(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t n,
                      const VstIncacheAreas& areas) {
    if (a < 2) assertion_failure(invalid_function_parameters_text, "", "");
    ntt_incache_kernel_runs(IncacheRun<S>{record, layout, place(layout, areas)}, uint32_t(a), n);
}

template VstIncacheRuns vst_incache_runs<VstIncacheSlot::fwd>;
template VstIncacheRuns vst_incache_runs<VstIncacheSlot::store>;
template VstIncacheRuns vst_incache_runs<VstIncacheSlot::inv_sqr>;
template VstIncacheRuns vst_incache_runs<VstIncacheSlot::inv_mul>;
template VstIncacheRuns vst_incache_runs<VstIncacheSlot::sqr>;
template VstIncacheRuns vst_incache_runs<VstIncacheSlot::mul>;
template VstIncacheRuns vst_incache_runs<VstIncacheSlot::mul_spectrum>;

}  // namespace kvp
