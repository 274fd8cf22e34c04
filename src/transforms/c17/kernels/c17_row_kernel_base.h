// The row kernel class of every length (32 to 224 points): one template
// with seven slots. The odd lengths' slots are defined once, in
// c17_row_slots.h, over a length's two halves and instantiated in the
// length's file; the power-of-two lengths' are specialized in theirs.
#pragma once

#include <cstdint>

#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/c17/tables/c17_lanes.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN

// A length's class, final and stateless.
template <uint32_t L>
class C17LengthRowKernel final : public C17Kernel {
public:
    constexpr C17LengthRowKernel() = default;
    void forward(const C17Prime* prime, int64_t* row, const void* prefetch) const override;
    void forward_f(const C17Prime* prime, int64_t* row, int64_t* spectrum) const override;
    void inverse_fsqr(const C17Prime* prime, int64_t* row, const int64_t* spectrum,
                      const void* prefetch) const override;
    void inverse_fmul(const C17Prime* prime, int64_t* scratch, int64_t* row, const int64_t* spectrum_a,
                      const int64_t* spectrum_b, const void* prefetch_a, const void* prefetch_b) const override;
    void fused_square(const C17Prime* prime, int64_t* row, int64_t* keep, const void* prefetch) const override;
    void fused_multiply(const C17Prime* prime, int64_t* row_a, const int64_t* row_b, int64_t* keep,
                        const void* prefetch) const override;
    void mul_rf_x(const C17Prime* prime, int64_t* scratch, int64_t* row, const int64_t* spectrum,
                  const void* prefetch) const override;
};
extern template class C17LengthRowKernel<48>;
extern template class C17LengthRowKernel<96>;
extern template class C17LengthRowKernel<192>;
extern template class C17LengthRowKernel<80>;
extern template class C17LengthRowKernel<160>;
extern template class C17LengthRowKernel<112>;
extern template class C17LengthRowKernel<224>;

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
