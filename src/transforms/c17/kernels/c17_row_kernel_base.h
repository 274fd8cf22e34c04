// The common base of the fixed-length row kernel classes: a C17Kernel whose
// seven slots all raise "Code 17 Experiment is not available yet.". A length
// class derives from it, overrides the slots it has bodies for (the odd
// lengths and the power-of-two lengths alike: all seven) and is final and
// stateless; a slot a class does not override keeps raising.
#pragma once

#include <cstdint>

#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/c17/tables/c17_lanes.h"
#include "transforms/pending_algorithm.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN

class C17RowKernelBase : public C17Kernel {
public:
    void forward(const C17Prime*, int64_t*, const void*) const override { missing("C17Kernel::forward()"); }
    void forward_f(const C17Prime*, int64_t*, int64_t*) const override { missing("C17Kernel::forward_f()"); }
    void inverse_fsqr(const C17Prime*, int64_t*, const int64_t*, const void*) const override {
        missing("C17Kernel::inverse_fsqr()");
    }
    void inverse_fmul(const C17Prime*, int64_t*, int64_t*, const int64_t*, const int64_t*, const void*,
                      const void*) const override {
        missing("C17Kernel::inverse_fmul()");
    }
    void fused_square(const C17Prime*, int64_t*, int64_t*, const void*) const override {
        missing("C17Kernel::fused_square()");
    }
    void fused_multiply(const C17Prime*, int64_t*, const int64_t*, int64_t*, const void*) const override {
        missing("C17Kernel::fused_multiply()");
    }
    void mul_rf_x(const C17Prime*, int64_t*, int64_t*, const int64_t*, const void*) const override {
        missing("C17Kernel::mul_rf_x()");
    }

protected:
    constexpr C17RowKernelBase() = default;
    ~C17RowKernelBase() = default;

private:
    [[noreturn]] static void missing(const char* function) { throw_not_available(function, "Code 17 Experiment"); }
};

// An odd length's class: every slot computes, each defined once for all
// the odd lengths over the length's two halves (c17_row_slots.h), and
// instantiated in the length's file.
template <uint32_t L>
class C17LengthRowKernel final : public C17RowKernelBase {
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
