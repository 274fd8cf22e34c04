// The split both across-point layers of Code 17 share, over a butterfly pair
// (the twiddled forms or the column forms): the bodies of C17Layer::AcrossLayer.
// Private to the layers folder; the two layers' files instantiate it.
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
template <C17Layer::LayerForms L>
struct Forms {
    static constexpr bool forward =
        L == C17Layer::LayerForms::twiddled_forward || L == C17Layer::LayerForms::plain_forward;
    static constexpr bool batch_blocks =
        L == C17Layer::LayerForms::twiddled_forward || L == C17Layer::LayerForms::twiddled_inverse;
    static constexpr C17Butterfly& radix4 = batch_blocks
                                                ? (forward ? c17_radix4_fwd_twiddled : c17_radix4_inv_twiddled)
                                                : (forward ? c17_radix4_fwd_column : c17_radix4_inv_column);
    static constexpr C17Butterfly& radix8 = batch_blocks
                                                ? (forward ? c17_radix8_fwd_twiddled : c17_radix8_inv_twiddled)
                                                : (forward ? c17_radix8_fwd_column : c17_radix8_inv_column);
};

}  // namespace c17_layer_detail

// The forward takes the strided first half first, the inverse the blocks
// first and the strided half last. Strides and steps count slots here and
// vectors in the forms.
template <C17Layer::LayerForms L>
void C17Layer::AcrossLayer<L>::whole(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t s, int64_t* data,
                                     uint32_t row, uint64_t col) {
    using F = c17_layer_detail::Forms<L>;
    const uint64_t V = plan->row_vecs_pad;
    if (a == 2) return F::radix4(prime, plan, 1, data, s * V, 0, row, col, 0);
    if (a == 3) return F::radix8(prime, plan, 1, data, s * V, 0, row, col, 0);
    const uint32_t d = C17Layer::twiddled_split(a);
    if (F::forward) strided(prime, plan, d, uint64_t{1} << (a - d), data, s << (a - d), s, row, col, row - a);
    blocks(prime, plan, a - d, uint64_t{1} << d, data, s, row - d, col);
    if (!F::forward) strided(prime, plan, d, uint64_t{1} << (a - d), data, s << (a - d), s, row, col, row - a);
}

template <C17Layer::LayerForms L>
void C17Layer::AcrossLayer<L>::strided(const C17Prime* prime, const C17Plan* plan, uint32_t d, uint64_t count,
                                       int64_t* data, uint64_t stride, uint64_t step, uint32_t row, uint64_t col,
                                       uint32_t shift) {
    using F = c17_layer_detail::Forms<L>;
    const uint64_t V = plan->row_vecs_pad;
    if (d == 2) return F::radix4(prime, plan, count, data, stride * V, step * V, row, col, uint64_t{1} << shift);
    if (d == 3) return F::radix8(prime, plan, count, data, stride * V, step * V, row, col, uint64_t{1} << shift);
    for (uint64_t i = 0; i < count; ++i)
        whole(prime, plan, d, stride, data + 4 * i * step * V, row, col + (i << shift));
}

template <C17Layer::LayerForms L>
void C17Layer::AcrossLayer<L>::blocks(const C17Prime* prime, const C17Plan* plan, uint32_t d, uint64_t count,
                                      int64_t* data, uint64_t s, uint32_t row, uint64_t col) {
    using F = c17_layer_detail::Forms<L>;
    const uint64_t V = plan->row_vecs_pad;
    if constexpr (F::batch_blocks) {
        if (d == 2) return F::radix4(prime, plan, count, data, s * V, (s * V) << d, row, col, 0);
        if (d == 3) return F::radix8(prime, plan, count, data, s * V, (s * V) << d, row, col, 0);
    }
    for (uint64_t i = 0; i < count; ++i) whole(prime, plan, d, s, data + 4 * ((i * s) << d) * V, row, col);
}

template <C17Layer::LayerForms L>
int32_t C17Layer::AcrossLayer<L>::dispatch_leaf(const C17Prime* prime, const C17Plan* plan, int32_t type,
                                                int64_t* data, uint64_t s, uint32_t row, uint64_t col) {
    if (type != 2 && type != 3) return 0;
    whole(prime, plan, uint32_t(type), s, data, row, col);
    return 1;
}

template <C17Layer::LayerForms L>
int32_t C17Layer::AcrossLayer<L>::dispatch_batch(const C17Prime* prime, const C17Plan* plan, int32_t type,
                                                 uint64_t count, int64_t* data, uint64_t stride, uint64_t step,
                                                 uint32_t row, uint64_t col, uint64_t col_step) {
    using F = c17_layer_detail::Forms<L>;
    const uint64_t V = plan->row_vecs_pad;
    if (type == 2) F::radix4(prime, plan, count, data, stride * V, step * V, row, col, col_step);
    else if (type == 3) F::radix8(prime, plan, count, data, stride * V, step * V, row, col, col_step);
    else return 0;
    return 1;
}

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
