// A Code 17 kernel whose slots compute nothing but which is no stand-in: the
// table takes it as a running kernel, for tests of what follows the table's
// readiness rather than its words.
#pragma once

#include <cstdint>

#include "transforms/c17/tables/c17_kernel.h"

namespace kvp::test {

class C17IdleKernel final : public C17Kernel {
public:
    void forward(const C17Prime*, int64_t*, const void*) const override {}
    void forward_f(const C17Prime*, int64_t*, int64_t*) const override {}
    void inverse_fsqr(const C17Prime*, int64_t*, const int64_t*, const void*) const override {}
    void inverse_fmul(const C17Prime*, int64_t*, int64_t*, const int64_t*, const int64_t*, const void*,
                      const void*) const override {}
    void fused_square(const C17Prime*, int64_t*, int64_t*, const void*) const override {}
    void fused_multiply(const C17Prime*, int64_t*, const int64_t*, int64_t*, const void*) const override {}
    void mul_rf_x(const C17Prime*, int64_t*, int64_t*, const int64_t*, const void*) const override {}
};

}  // namespace kvp::test
