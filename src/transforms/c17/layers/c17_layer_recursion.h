// The split both across-point layers of Code 17 share, over a butterfly pair
// (the twiddled forms or the column forms). Private to the layers folder.
#pragma once

#include <cstdint>

#include "transforms/c17/layers/c17_butterflies.h"
#include "transforms/c17/layers/c17_twiddled_layer.h"
#include "transforms/c17/tables/c17_plan.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN
namespace c17_layer_detail {

// One direction's radix-4 and radix-8 forms. `batch_blocks`: a run of
// blocks at one column may go to the forms as one batch. The column forms
// give only a batch's first block the column-0 schedule, so the plain layer
// sends every block through `whole` instead and each one at column 0 gets it.
template <bool Forward, C17Butterfly& Radix4, C17Butterfly& Radix8, bool BatchBlocks>
struct Forms {
    static constexpr bool forward = Forward;
    static constexpr bool batch_blocks = BatchBlocks;
    static void radix4(const C17Prime* prime, const C17Plan* plan, uint64_t n, int64_t* x, uint64_t s, uint64_t a,
                       uint32_t i, uint64_t c, uint64_t d) {
        Radix4(prime, plan, n, x, s, a, i, c, d);
    }
    static void radix8(const C17Prime* prime, const C17Plan* plan, uint64_t n, int64_t* x, uint64_t s, uint64_t a,
                       uint32_t i, uint64_t c, uint64_t d) {
        Radix8(prime, plan, n, x, s, a, i, c, d);
    }
};

using TwiddledForward = Forms<true, c17_radix4_fwd_twiddled, c17_radix8_fwd_twiddled, true>;
using TwiddledInverse = Forms<false, c17_radix4_inv_twiddled, c17_radix8_inv_twiddled, true>;
using PlainForward = Forms<true, c17_radix4_fwd_column, c17_radix8_fwd_column, false>;
using PlainInverse = Forms<false, c17_radix4_inv_column, c17_radix8_inv_column, false>;

// The forward takes the strided first half first, the inverse the blocks
// first and the strided half last. Strides and steps count slots here and
// vectors in the forms.
template <class F>
struct Recursion {
    static void whole(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t s, int64_t* data, uint32_t row,
                      uint64_t col) {
        const uint64_t V = plan->row_vecs_pad;
        if (a == 2) return F::radix4(prime, plan, 1, data, s * V, 0, row, col, 0);
        if (a == 3) return F::radix8(prime, plan, 1, data, s * V, 0, row, col, 0);
        const uint32_t d = C17Layer::twiddled_split(a);
        if (F::forward) strided(prime, plan, d, uint64_t{1} << (a - d), data, s << (a - d), s, row, col, row - a);
        blocks(prime, plan, a - d, uint64_t{1} << d, data, s, row - d, col);
        if (!F::forward) strided(prime, plan, d, uint64_t{1} << (a - d), data, s << (a - d), s, row, col, row - a);
    }

    static void strided(const C17Prime* prime, const C17Plan* plan, uint32_t d, uint64_t count, int64_t* data,
                        uint64_t stride, uint64_t step, uint32_t row, uint64_t col, uint32_t shift) {
        const uint64_t V = plan->row_vecs_pad;
        if (d == 2) return F::radix4(prime, plan, count, data, stride * V, step * V, row, col, uint64_t{1} << shift);
        if (d == 3) return F::radix8(prime, plan, count, data, stride * V, step * V, row, col, uint64_t{1} << shift);
        for (uint64_t i = 0; i < count; ++i)
            whole(prime, plan, d, stride, data + 4 * i * step * V, row, col + (i << shift));
    }

    static void blocks(const C17Prime* prime, const C17Plan* plan, uint32_t d, uint64_t count, int64_t* data,
                       uint64_t s, uint32_t row, uint64_t col) {
        const uint64_t V = plan->row_vecs_pad;
        if constexpr (F::batch_blocks) {
            if (d == 2) return F::radix4(prime, plan, count, data, s * V, (s * V) << d, row, col, 0);
            if (d == 3) return F::radix8(prime, plan, count, data, s * V, (s * V) << d, row, col, 0);
        }
        for (uint64_t i = 0; i < count; ++i) whole(prime, plan, d, s, data + 4 * ((i * s) << d) * V, row, col);
    }
};

}  // namespace c17_layer_detail
KVP_C17_LIFT_STEPS_END
}  // namespace kvp
