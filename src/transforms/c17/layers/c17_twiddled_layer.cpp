#include "transforms/c17/layers/c17_twiddled_layer.h"

#include "transforms/c17/layers/c17_butterflies.h"
#include "transforms/c17/tables/c17_plan.h"

namespace kvp::C17Layer {

namespace twiddled_detail {

using Batch = C17Butterfly*;

// One direction's recursion: the forward takes the strided first half first,
// the inverse the blocks first and the strided half last.
template <bool forward>
struct Twiddled {
    static constexpr Batch radix4 = forward ? c17_radix4_fwd_twiddled : c17_radix4_inv_twiddled;
    static constexpr Batch radix8 = forward ? c17_radix8_fwd_twiddled : c17_radix8_inv_twiddled;

    static void whole(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t s, int64_t* data, uint32_t row,
                      uint64_t col) {
        const uint64_t V = plan->row_vecs_pad;
        if (a == 2) return radix4(prime, plan, 1, data, s * V, 0, row, col, 0);
        if (a == 3) return radix8(prime, plan, 1, data, s * V, 0, row, col, 0);
        const uint32_t d = twiddled_split(a);
        if (forward) strided(prime, plan, d, uint64_t{1} << (a - d), data, s << (a - d), s, row, col, row - a);
        blocks(prime, plan, a - d, uint64_t{1} << d, data, s, row - d, col);
        if (!forward) strided(prime, plan, d, uint64_t{1} << (a - d), data, s << (a - d), s, row, col, row - a);
    }

    static void strided(const C17Prime* prime, const C17Plan* plan, uint32_t d, uint64_t count, int64_t* data,
                        uint64_t stride, uint64_t step, uint32_t row, uint64_t col, uint32_t shift) {
        const uint64_t V = plan->row_vecs_pad;
        if (d == 2) return radix4(prime, plan, count, data, stride * V, step * V, row, col, uint64_t{1} << shift);
        if (d == 3) return radix8(prime, plan, count, data, stride * V, step * V, row, col, uint64_t{1} << shift);
        for (uint64_t i = 0; i < count; ++i) whole(prime, plan, d, stride, data + 4 * i * step * V, row, col + (i << shift));
    }

    static void blocks(const C17Prime* prime, const C17Plan* plan, uint32_t d, uint64_t count, int64_t* data,
                       uint64_t s, uint32_t row, uint64_t col) {
        const uint64_t V = plan->row_vecs_pad;
        if (d == 2) return radix4(prime, plan, count, data, s * V, (s * V) << d, row, col, 0);
        if (d == 3) return radix8(prime, plan, count, data, s * V, (s * V) << d, row, col, 0);
        for (uint64_t i = 0; i < count; ++i) whole(prime, plan, d, s, data + 4 * ((i * s) << d) * V, row, col);
    }
};

}  // namespace twiddled_detail

// The leaves are single-block calls of the batched butterflies: one schedule
// serves both, so a leaf and a batch give the same residues.
void forward_twiddled_radix4(const C17Prime* prime, const C17Plan* plan, int64_t* data, uint64_t s, uint32_t row,
                             uint64_t col) {
    twiddled_detail::Twiddled<true>::whole(prime, plan, 2, s, data, row, col);
}
void forward_twiddled_radix8(const C17Prime* prime, const C17Plan* plan, int64_t* data, uint64_t s, uint32_t row,
                             uint64_t col) {
    twiddled_detail::Twiddled<true>::whole(prime, plan, 3, s, data, row, col);
}
void inverse_twiddled_radix4(const C17Prime* prime, const C17Plan* plan, int64_t* data, uint64_t s, uint32_t row,
                             uint64_t col) {
    twiddled_detail::Twiddled<false>::whole(prime, plan, 2, s, data, row, col);
}
void inverse_twiddled_radix8(const C17Prime* prime, const C17Plan* plan, int64_t* data, uint64_t s, uint32_t row,
                             uint64_t col) {
    twiddled_detail::Twiddled<false>::whole(prime, plan, 3, s, data, row, col);
}

void forward_twiddled(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t s, int64_t* data, uint32_t row,
                      uint64_t col) {
    twiddled_detail::Twiddled<true>::whole(prime, plan, a, s, data, row, col);
}
void inverse_twiddled(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t s, int64_t* data, uint32_t row,
                      uint64_t col) {
    twiddled_detail::Twiddled<false>::whole(prime, plan, a, s, data, row, col);
}
void forward_twiddled_strided(const C17Prime* prime, const C17Plan* plan, uint32_t d, uint64_t count, int64_t* data,
                              uint64_t stride, uint64_t step, uint32_t row, uint64_t col, uint32_t shift) {
    twiddled_detail::Twiddled<true>::strided(prime, plan, d, count, data, stride, step, row, col, shift);
}
void inverse_twiddled_strided(const C17Prime* prime, const C17Plan* plan, uint32_t d, uint64_t count, int64_t* data,
                              uint64_t stride, uint64_t step, uint32_t row, uint64_t col, uint32_t shift) {
    twiddled_detail::Twiddled<false>::strided(prime, plan, d, count, data, stride, step, row, col, shift);
}
void forward_twiddled_blocks(const C17Prime* prime, const C17Plan* plan, uint32_t d, uint64_t count, int64_t* data,
                             uint64_t s, uint32_t row, uint64_t col) {
    twiddled_detail::Twiddled<true>::blocks(prime, plan, d, count, data, s, row, col);
}
void inverse_twiddled_blocks(const C17Prime* prime, const C17Plan* plan, uint32_t d, uint64_t count, int64_t* data,
                             uint64_t s, uint32_t row, uint64_t col) {
    twiddled_detail::Twiddled<false>::blocks(prime, plan, d, count, data, s, row, col);
}

}  // namespace kvp::C17Layer
