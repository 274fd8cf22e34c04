// The seven slots of the odd lengths' row kernels (48 to 224 points), each
// one of the length's two halves or both around one pointwise phase. A
// length's file specializes C17RowHalves<L> with
//   forward(k, prime, row, prefetch): the row in natural order, within
//     [-2p, 2p], to its spectrum in the kept order, within (-4p, 4p);
//   inverse(k, prime, row, prefetch): products in [-p, p) back to natural
//     order, without the factor 1/L;
// and instantiates C17LengthRowKernel<L> after including this file. Every
// slot meets the same bounds the fused slots do, so their lift windows hold
// for all seven.
#pragma once

#include <cstdint>

#include "transforms/c17/kernels/c17_kernel_steps.h"
#include "transforms/c17/kernels/c17_row_kernel_base.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN

template <uint32_t L>
struct C17RowHalves;

// Each slot is one body: flatten pulls the halves and the shared steps in,
// which would otherwise be called out of line in rows this long.
template <uint32_t L>
[[gnu::flatten]] void C17LengthRowKernel<L>::forward(const C17Prime* prime, int64_t* row,
                                                     const void* prefetch) const {
    C17RowHalves<L>::forward(c17_record_lanes(prime), prime, row, prefetch);
}

template <uint32_t L>
[[gnu::flatten]] void C17LengthRowKernel<L>::forward_f(const C17Prime* prime, int64_t* row,
                                                       int64_t* spectrum) const {
    const C17Lanes k = c17_record_lanes(prime);
    C17RowHalves<L>::forward(k, prime, row, nullptr);
    c17_pack_spectrum<L / 4>(k, row, spectrum);
}

template <uint32_t L>
[[gnu::flatten]] void C17LengthRowKernel<L>::inverse_fsqr(const C17Prime* prime, int64_t* row,
                                                          const int64_t* spectrum, const void* prefetch) const {
    const C17Lanes k = c17_record_lanes(prime);
    c17_square_kept<L / 4>(k, row, spectrum);
    C17RowHalves<L>::inverse(k, prime, row, prefetch);
}

// prefetch_b's lines are hinted before the inverse, prefetch_a's during it;
// neither is without prefetch_a.
template <uint32_t L>
[[gnu::flatten]] void C17LengthRowKernel<L>::inverse_fmul(const C17Prime* prime, int64_t* scratch, int64_t* row,
                                                          const int64_t* spectrum_a, const int64_t* spectrum_b,
                                                          const void* prefetch_a, const void* prefetch_b) const {
    const C17Lanes k = c17_record_lanes(prime);
    c17_multiply_kept<L / 4>(k, scratch, row, spectrum_a, spectrum_b);
    if (prefetch_a != nullptr && prefetch_b != nullptr) c17_prefetch_packed<L / 4>(prefetch_b);
    C17RowHalves<L>::inverse(k, prime, row, prefetch_a);
}

template <uint32_t L>
[[gnu::flatten]] void C17LengthRowKernel<L>::fused_square(const C17Prime* prime, int64_t* row, int64_t* keep,
                                                          const void* prefetch) const {
    const C17Lanes k = c17_record_lanes(prime);
    C17RowHalves<L>::forward(k, prime, row, nullptr);
    c17_square_spectrum<L / 4>(k, row, keep);
    C17RowHalves<L>::inverse(k, prime, row, prefetch);
}

template <uint32_t L>
[[gnu::flatten]] void C17LengthRowKernel<L>::fused_multiply(const C17Prime* prime, int64_t* row_a,
                                                            const int64_t* row_b, int64_t* keep,
                                                            const void* prefetch) const {
    const C17Lanes k = c17_record_lanes(prime);
    C17RowHalves<L>::forward(k, prime, row_a, nullptr);
    c17_multiply_spectrum<L / 4>(k, row_a, row_b, keep);
    C17RowHalves<L>::inverse(k, prime, row_a, prefetch);
}

// fused_multiply with b's reduced values read from a packed row: the same
// words for the same b. The packed row, mostly read from memory, is hinted
// before the forward, which covers its latency.
template <uint32_t L>
[[gnu::flatten]] void C17LengthRowKernel<L>::mul_rf_x(const C17Prime* prime, int64_t* scratch, int64_t* row,
                                                      const int64_t* spectrum, const void* prefetch) const {
    c17_prefetch_packed<L / 4>(spectrum);
    const C17Lanes k = c17_record_lanes(prime);
    C17RowHalves<L>::forward(k, prime, row, nullptr);
    c17_multiply_by_kept<L / 4>(k, scratch, row, spectrum);
    C17RowHalves<L>::inverse(k, prime, row, prefetch);
}

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
