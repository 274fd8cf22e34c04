// The row kernels of 80 and 160 points (odd factor 5). A row of L = 5 R 4
// points (R = 4 or 8) is split n = lane + 4 j + 20 h: radix R across the row
// over h, the five-point stage over the five vectors j of every 20-point
// block, then the four-point stage over the lanes. Spectra are left in that
// order: point 16 b + 4 q + c holds X[rev(g) + R t + 5 R rev2(q)] with
// v = 4 b + c, g = v / 5, t = v % 5.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "transforms/c17/kernels/c17_kernel_steps.h"
#include "transforms/c17/kernels/c17_row_kernel_base.h"
#include "transforms/c17/tables/c17_lanes.h"

namespace kvp {

// The five-point stage, lane by lane: z_t <- sum over j of z_j tau^(j t),
// with roots[i] = tau^(i + 1). tau^4 is never used: the input whose
// coefficient it would be is subtracted with its three products, since
// tau^4 = -(1 + tau + tau^2 + tau^3). z0 becomes the plain sum. Lifted:
// z_1..z_4 carry 8p (inputs in [-p, p) leave them in (0, 16p), ready for a
// product); otherwise they are plain sums.
template <bool Lifted>
inline void c17_radix5(const C17Lanes& k, const C17Twiddle (&roots)[3], __m256i (&z)[5]) {
    __m256i p[5][3];  // p[j][i] = z_j tau^(i + 1)
    for (int j = 1; j < 5; ++j)
        for (int i = 0; i < 3; ++i) p[j][i] = c17_mul_tw(k, c17_lift(k, z[j]), roots[i]);
    const auto add = [](__m256i a, __m256i b) { return _mm256_add_epi64(a, b); };
    const auto sub = [](__m256i a, __m256i b) { return _mm256_sub_epi64(a, b); };
    // Every product enters once with each sign.
    __m256i o1 = add(sub(z[0], z[4]), sub(add(add(p[1][0], p[2][1]), p[3][2]), add(add(p[4][0], p[4][1]), p[4][2])));
    __m256i o2 = add(sub(z[0], z[2]), sub(add(add(p[1][1], p[3][0]), p[4][2]), add(add(p[2][0], p[2][1]), p[2][2])));
    __m256i o3 = add(sub(z[0], z[3]), sub(add(add(p[1][2], p[2][0]), p[4][1]), add(add(p[3][0], p[3][1]), p[3][2])));
    __m256i o4 = add(sub(z[0], z[1]), sub(add(add(p[2][2], p[3][1]), p[4][0]), add(add(p[1][0], p[1][1]), p[1][2])));
    if constexpr (Lifted) {
        o1 = c17_lift(k, o1);
        o2 = c17_lift(k, o2);
        o3 = c17_lift(k, o3);
        o4 = c17_lift(k, o4);
    }
    z[0] = add(add(add(z[0], z[1]), add(z[2], z[3])), z[4]);
    z[1] = o1;
    z[2] = o2;
    z[3] = o3;
    z[4] = o4;
}

// Slot 0 leaves the spectrum within (-4p, 4p) from inputs within [-2p, 2p];
// the fused slots take inputs in [-2p, 2p) and B within [-8p, 8p), and leave
// L times the cyclic product within 2.5p + 1 (80) or 3.5p + 1 (160).
class C17Kernel80 final : public C17RowKernelBase {
public:
    constexpr C17Kernel80() = default;

    void forward(const C17Prime* prime, int64_t* row, const void* prefetch) const override;
    void fused_square(const C17Prime* prime, int64_t* row, int64_t* keep, const void* prefetch) const override;
    void fused_multiply(const C17Prime* prime, int64_t* row_a, const int64_t* row_b, int64_t* keep,
                        const void* prefetch) const override;
};

class C17Kernel160 final : public C17RowKernelBase {
public:
    constexpr C17Kernel160() = default;

    void forward(const C17Prime* prime, int64_t* row, const void* prefetch) const override;
    void fused_square(const C17Prime* prime, int64_t* row, int64_t* keep, const void* prefetch) const override;
    void fused_multiply(const C17Prime* prime, int64_t* row_a, const int64_t* row_b, int64_t* keep,
                        const void* prefetch) const override;
};

// The one object of each class.
const C17Kernel* c17_kernel_80();
const C17Kernel* c17_kernel_160();

}  // namespace kvp
