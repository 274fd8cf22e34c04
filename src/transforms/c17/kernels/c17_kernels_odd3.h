// The row kernels of base 3: lengths 48, 96 and 192. Each splits its row as
// R x 3 x 4 (R = 4, 8, 16): radix-2 levels across the row's vectors, a
// three-point step on every run of three vectors, a four-point step across
// the lanes. Slots 0 (forward), 4 (fused_square) and 5 (fused_multiply)
// compute; the others raise not available.
#pragma once

#include <cstdint>

#include "transforms/c17/kernels/c17_row_kernel_base.h"

namespace kvp {

class C17Kernel48 final : public C17RowKernelBase {
public:
    constexpr C17Kernel48() = default;
    void forward(const C17Prime* prime, int64_t* row, const void* prefetch) const override;
    void fused_square(const C17Prime* prime, int64_t* row, int64_t* keep, const void* prefetch) const override;
    void fused_multiply(const C17Prime* prime, int64_t* row_a, const int64_t* row_b, int64_t* keep,
                        const void* prefetch) const override;
};

class C17Kernel96 final : public C17RowKernelBase {
public:
    constexpr C17Kernel96() = default;
    void forward(const C17Prime* prime, int64_t* row, const void* prefetch) const override;
    void fused_square(const C17Prime* prime, int64_t* row, int64_t* keep, const void* prefetch) const override;
    void fused_multiply(const C17Prime* prime, int64_t* row_a, const int64_t* row_b, int64_t* keep,
                        const void* prefetch) const override;
};

class C17Kernel192 final : public C17RowKernelBase {
public:
    constexpr C17Kernel192() = default;
    void forward(const C17Prime* prime, int64_t* row, const void* prefetch) const override;
    void fused_square(const C17Prime* prime, int64_t* row, int64_t* keep, const void* prefetch) const override;
    void fused_multiply(const C17Prime* prime, int64_t* row_a, const int64_t* row_b, int64_t* keep,
                        const void* prefetch) const override;
};

// The one object of each class.
const C17Kernel* c17_kernel_48();
const C17Kernel* c17_kernel_96();
const C17Kernel* c17_kernel_192();

}  // namespace kvp
