#include "transforms/vst/passes/vst_incache.h"

#include "core/assertion.h"
#include "transforms/ntt/ntt_incache.h"
#include "transforms/vst/kernels/vst_block_kernel.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/passes/vst_outer_transform.h"

namespace kvp {

namespace {

// The pointers of one member at block j of a run; members leave the ones
// they do not use null.
struct MemberRun {
    double* data = nullptr;
    const double* operand = nullptr;
    void* keep = nullptr;
    const void* sa = nullptr;
    const void* sb = nullptr;
    double* temp = nullptr;

    MemberRun at(const VstLayout& layout, uint64_t blocks) const {
        const uint64_t doubles = blocks * layout.kernel_stride * 4;
        const uint64_t bytes = blocks * layout.packed_row * 32;
        const auto on = [bytes](const void* area) { return area ? static_cast<const char*>(area) + bytes : nullptr; };
        return {data + doubles, operand ? operand + doubles : nullptr, const_cast<char*>(on(keep)), on(sa), on(sb),
                temp};
    }
};

// A member is one of the block kernel's slots, in the kernel's order;
// sqr_keep and mul_keep are sqr and mul with a keep area.
enum class Slot { fwd, store, inv_sqr, inv_mul, sqr, mul, mul_spectrum };

// Whether a member runs the forward and inverse outer layers, whether its row
// passes of 4 or 8 blocks run as one chained multi-group call, and its slot
// call. `next` is block j+1's pointers; `last` nulls the read-ahead hints.
template <Slot S>
struct Member {
    static constexpr bool forward = S != Slot::inv_sqr && S != Slot::inv_mul;
    static constexpr bool inverse = S != Slot::fwd && S != Slot::store;
    static constexpr bool grouped = S == Slot::store || S == Slot::inv_sqr || S == Slot::inv_mul;

    static void slot(const VstPrimeRecord& rec, const VstLayout& layout, const MemberRun& p, const MemberRun& next,
                     bool last) {
        const VstBlockKernel& kernel = *layout.kernel;
        const auto hint = [last](const void* area) { return last ? nullptr : area; };
        if constexpr (S == Slot::fwd) kernel.forward(rec, p.data, nullptr);
        if constexpr (S == Slot::store) kernel.forward_store(rec, p.data, p.keep);
        if constexpr (S == Slot::inv_sqr) kernel.inverse_fsqr(rec, p.data, p.sa, hint(next.sa));
        // The next block slot is free until its own call: it is the scratch.
        if constexpr (S == Slot::inv_mul)
            kernel.inverse_fmul(rec, next.data, p.data, p.sa, p.sb, hint(next.sa), hint(next.sb));
        if constexpr (S == Slot::sqr) kernel.sqr_keep(rec, p.data, p.keep, nullptr);
        if constexpr (S == Slot::mul) kernel.mul_pair(rec, p.data, p.operand, p.keep, nullptr);
        if constexpr (S == Slot::mul_spectrum) kernel.mul_stored(rec, p.temp, p.data, p.sa, nullptr);
    }
};
using Fwd = Member<Slot::fwd>;
using Store = Member<Slot::store>;
using InvSqr = Member<Slot::inv_sqr>;
using InvMul = Member<Slot::inv_mul>;
using Sqr = Member<Slot::sqr>;
using Mul = Member<Slot::mul>;
using MulSpectrum = Member<Slot::mul_spectrum>;

template <int radix>
constexpr int radix_levels = radix == 4 ? 2 : 3;

// n groups of `radix` blocks: last forward layer, the slot on every block,
// first inverse layer, group by group.
template <int radix, class M>
void groups(const VstPrimeRecord& rec, const VstLayout& layout, uint64_t n, const MemberRun& run) {
    constexpr int R = radix_levels<radix>;
    constexpr auto outer_fwd = radix == 4 ? vst_outer_fwd4 : vst_outer_fwd8;
    constexpr auto outer_inv = radix == 4 ? vst_outer_inv4 : vst_outer_inv8;
    for (uint64_t g = 0; g < n; ++g) {
        const MemberRun group = run.at(layout, g * radix);
        if constexpr (M::forward) outer_fwd(rec, layout, group.data, 1, R, 0);
        MemberRun block = group;
        for (int j = 0; j < radix; ++j) {
            const MemberRun next = block.at(layout, 1);
            M::slot(rec, layout, block, next, g + 1 == n && j + 1 == radix);
            block = next;
        }
        if constexpr (M::inverse) outer_inv(rec, layout, group.data, 1, R, 0);
    }
}

template <class M>
void recurse(const VstPrimeRecord& rec, const VstLayout& layout, int a, const MemberRun& run);

template <class M>
void rows(const VstPrimeRecord& rec, const VstLayout& layout, int a, uint64_t n, const MemberRun& run) {
    if (a < 2) assertion_failure(invalid_function_parameters_text, "", "");
    if (a <= 3 && M::grouped) {
        if (a == 2) groups<4, M>(rec, layout, n, run);
        else groups<8, M>(rec, layout, n, run);
        return;
    }
    for (uint64_t r = 0; r < n; ++r) recurse<M>(rec, layout, a, run.at(layout, r << a));
}

// A member's run for the shared recursion. The outer levels are one column
// pass over the whole run (R = a, c = 0), which applies the twists, so every
// row run restarts as a transform of its own (R = a - d, c = 0) and needs no
// column twiddles beyond the per-point ones.
template <class M>
struct IncacheRun {
    static constexpr bool forward = M::forward, inverse = M::inverse;
    const VstPrimeRecord& rec;
    const VstLayout& layout;
    const MemberRun& run;

    void base(uint32_t a) const { a == 2 ? groups<4, M>(rec, layout, 1, run) : groups<8, M>(rec, layout, 1, run); }
    template <bool Forward>
    void outer(uint32_t a, uint32_t d) const {
        const uint64_t n = uint64_t(1) << (a - d);
        (Forward ? vst_transform_fwd_columns : vst_transform_inv_columns)(rec, layout, int(d), n, run.data, n, 1,
                                                                          int(a), 0, 0);
    }
    void inner(uint32_t a, uint32_t d) const { rows<M>(rec, layout, int(a - d), uint64_t(1) << d, run); }
};

template <class M>
void recurse(const VstPrimeRecord& rec, const VstLayout& layout, int a, const MemberRun& run) {
    if (a < 2) assertion_failure(invalid_function_parameters_text, "", "");
    ntt_incache_levels(IncacheRun<M>{rec, layout, run}, uint32_t(a));
}

}  // namespace

// Unpacked operands.

void vst_incache_fwd(const VstPrimeRecord& record, const VstLayout& layout, int a, double* data) {
    recurse<Fwd>(record, layout, a, {.data = data});
}
void vst_incache_sqr(const VstPrimeRecord& record, const VstLayout& layout, int a, double* data) {
    recurse<Sqr>(record, layout, a, {.data = data});
}
void vst_incache_mul(const VstPrimeRecord& record, const VstLayout& layout, int a, double* data,
                     const double* operand) {
    recurse<Mul>(record, layout, a, {.data = data, .operand = operand});
}

void vst_incache_fwd_rows(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t n, double* data) {
    rows<Fwd>(record, layout, a, n, {.data = data});
}
void vst_incache_sqr_rows(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t n, double* data) {
    rows<Sqr>(record, layout, a, n, {.data = data});
}
void vst_incache_mul_rows(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t n, double* data,
                          const double* operand) {
    rows<Mul>(record, layout, a, n, {.data = data, .operand = operand});
}

void vst_incache_fwd4(const VstPrimeRecord& record, const VstLayout& layout, double* data) {
    groups<4, Fwd>(record, layout, 1, {.data = data});
}
void vst_incache_sqr4(const VstPrimeRecord& record, const VstLayout& layout, double* data) {
    groups<4, Sqr>(record, layout, 1, {.data = data});
}
void vst_incache_mul4(const VstPrimeRecord& record, const VstLayout& layout, double* data, const double* operand) {
    groups<4, Mul>(record, layout, 1, {.data = data, .operand = operand});
}
void vst_incache_fwd8(const VstPrimeRecord& record, const VstLayout& layout, double* data) {
    groups<8, Fwd>(record, layout, 1, {.data = data});
}
void vst_incache_sqr8(const VstPrimeRecord& record, const VstLayout& layout, double* data) {
    groups<8, Sqr>(record, layout, 1, {.data = data});
}
void vst_incache_mul8(const VstPrimeRecord& record, const VstLayout& layout, double* data, const double* operand) {
    groups<8, Mul>(record, layout, 1, {.data = data, .operand = operand});
}

// Kept spectra.

void vst_incache_store(const VstPrimeRecord& record, const VstLayout& layout, int a, double* data, void* keep) {
    recurse<Store>(record, layout, a, {.data = data, .keep = keep});
}
void vst_incache_inv_sqr(const VstPrimeRecord& record, const VstLayout& layout, int a, double* data,
                         const void* spectrum) {
    recurse<InvSqr>(record, layout, a, {.data = data, .sa = spectrum});
}
void vst_incache_inv_mul(const VstPrimeRecord& record, const VstLayout& layout, int a, double* data,
                         const void* sa, const void* sb) {
    recurse<InvMul>(record, layout, a, {.data = data, .sa = sa, .sb = sb});
}
void vst_incache_sqr_keep(const VstPrimeRecord& record, const VstLayout& layout, int a, double* data, void* keep) {
    recurse<Sqr>(record, layout, a, {.data = data, .keep = keep});
}
void vst_incache_mul_spectrum(const VstPrimeRecord& record, const VstLayout& layout, int a, double* temp,
                              double* data, const void* spectrum) {
    recurse<MulSpectrum>(record, layout, a, {.data = data, .sa = spectrum, .temp = temp});
}
void vst_incache_mul_keep(const VstPrimeRecord& record, const VstLayout& layout, int a, double* data,
                          const double* operand, void* keep) {
    recurse<Mul>(record, layout, a, {.data = data, .operand = operand, .keep = keep});
}

void vst_incache_store_rows(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t n, double* data,
                            void* keep) {
    rows<Store>(record, layout, a, n, {.data = data, .keep = keep});
}
void vst_incache_inv_sqr_rows(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t n,
                              double* data, const void* spectrum) {
    rows<InvSqr>(record, layout, a, n, {.data = data, .sa = spectrum});
}
void vst_incache_inv_mul_rows(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t n,
                              double* data, const void* sa, const void* sb) {
    rows<InvMul>(record, layout, a, n, {.data = data, .sa = sa, .sb = sb});
}
void vst_incache_sqr_keep_rows(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t n,
                               double* data, void* keep) {
    rows<Sqr>(record, layout, a, n, {.data = data, .keep = keep});
}
void vst_incache_mul_spectrum_rows(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t n,
                                   double* temp, double* data, const void* spectrum) {
    rows<MulSpectrum>(record, layout, a, n, {.data = data, .sa = spectrum, .temp = temp});
}
void vst_incache_mul_keep_rows(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t n,
                               double* data, const double* operand, void* keep) {
    rows<Mul>(record, layout, a, n, {.data = data, .operand = operand, .keep = keep});
}

void vst_incache_store4(const VstPrimeRecord& record, const VstLayout& layout, double* data, void* keep) {
    groups<4, Store>(record, layout, 1, {.data = data, .keep = keep});
}
void vst_incache_store8(const VstPrimeRecord& record, const VstLayout& layout, double* data, void* keep) {
    groups<8, Store>(record, layout, 1, {.data = data, .keep = keep});
}
void vst_incache_inv_sqr4(const VstPrimeRecord& record, const VstLayout& layout, double* data,
                          const void* spectrum) {
    groups<4, InvSqr>(record, layout, 1, {.data = data, .sa = spectrum});
}
void vst_incache_inv_sqr8(const VstPrimeRecord& record, const VstLayout& layout, double* data,
                          const void* spectrum) {
    groups<8, InvSqr>(record, layout, 1, {.data = data, .sa = spectrum});
}
void vst_incache_inv_mul4(const VstPrimeRecord& record, const VstLayout& layout, double* data, const void* sa,
                          const void* sb) {
    groups<4, InvMul>(record, layout, 1, {.data = data, .sa = sa, .sb = sb});
}
void vst_incache_inv_mul8(const VstPrimeRecord& record, const VstLayout& layout, double* data, const void* sa,
                          const void* sb) {
    groups<8, InvMul>(record, layout, 1, {.data = data, .sa = sa, .sb = sb});
}
void vst_incache_sqr_keep4(const VstPrimeRecord& record, const VstLayout& layout, double* data, void* keep) {
    groups<4, Sqr>(record, layout, 1, {.data = data, .keep = keep});
}
void vst_incache_sqr_keep8(const VstPrimeRecord& record, const VstLayout& layout, double* data, void* keep) {
    groups<8, Sqr>(record, layout, 1, {.data = data, .keep = keep});
}
void vst_incache_mul_spectrum4(const VstPrimeRecord& record, const VstLayout& layout, double* temp, double* data,
                               const void* spectrum) {
    groups<4, MulSpectrum>(record, layout, 1, {.data = data, .sa = spectrum, .temp = temp});
}
void vst_incache_mul_spectrum8(const VstPrimeRecord& record, const VstLayout& layout, double* temp, double* data,
                               const void* spectrum) {
    groups<8, MulSpectrum>(record, layout, 1, {.data = data, .sa = spectrum, .temp = temp});
}
void vst_incache_mul_keep4(const VstPrimeRecord& record, const VstLayout& layout, double* data,
                           const double* operand, void* keep) {
    groups<4, Mul>(record, layout, 1, {.data = data, .operand = operand, .keep = keep});
}
void vst_incache_mul_keep8(const VstPrimeRecord& record, const VstLayout& layout, double* data,
                           const double* operand, void* keep) {
    groups<8, Mul>(record, layout, 1, {.data = data, .operand = operand, .keep = keep});
}

void vst_incache_store4_groups(const VstPrimeRecord& record, const VstLayout& layout, uint64_t n, double* data,
                               void* keep) {
    groups<4, Store>(record, layout, n, {.data = data, .keep = keep});
}
void vst_incache_store8_groups(const VstPrimeRecord& record, const VstLayout& layout, uint64_t n, double* data,
                               void* keep) {
    groups<8, Store>(record, layout, n, {.data = data, .keep = keep});
}
void vst_incache_inv_sqr4_groups(const VstPrimeRecord& record, const VstLayout& layout, uint64_t n, double* data,
                                 const void* spectrum) {
    groups<4, InvSqr>(record, layout, n, {.data = data, .sa = spectrum});
}
void vst_incache_inv_sqr8_groups(const VstPrimeRecord& record, const VstLayout& layout, uint64_t n, double* data,
                                 const void* spectrum) {
    groups<8, InvSqr>(record, layout, n, {.data = data, .sa = spectrum});
}
void vst_incache_inv_mul4_groups(const VstPrimeRecord& record, const VstLayout& layout, uint64_t n, double* data,
                                 const void* sa, const void* sb) {
    groups<4, InvMul>(record, layout, n, {.data = data, .sa = sa, .sb = sb});
}
void vst_incache_inv_mul8_groups(const VstPrimeRecord& record, const VstLayout& layout, uint64_t n, double* data,
                                 const void* sa, const void* sb) {
    groups<8, InvMul>(record, layout, n, {.data = data, .sa = sa, .sb = sb});
}

}  // namespace kvp
