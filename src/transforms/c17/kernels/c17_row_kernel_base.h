// The common base of the fixed-length row kernel classes: a C17Kernel whose
// seven slots all raise "Code 17 Experiment is not available yet.". A length
// class derives from it, overrides the slots it has bodies for (the odd
// lengths: forward, fused_square, fused_multiply; the power-of-two lengths:
// all seven) and is final and stateless; the others keep raising until their
// bodies exist.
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

// A length's class: the three computing slots declared once; the length's
// file defines them for its L (`template <> void C17LengthRowKernel<L>::...`).
template <uint32_t L>
class C17LengthRowKernel final : public C17RowKernelBase {
public:
    constexpr C17LengthRowKernel() = default;
    void forward(const C17Prime* prime, int64_t* row, const void* prefetch) const override;
    void fused_square(const C17Prime* prime, int64_t* row, int64_t* keep, const void* prefetch) const override;
    void fused_multiply(const C17Prime* prime, int64_t* row_a, const int64_t* row_b, int64_t* keep,
                        const void* prefetch) const override;
};

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
