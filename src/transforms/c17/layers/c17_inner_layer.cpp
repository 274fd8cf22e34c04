#include "transforms/c17/layers/c17_inner_layer.h"

#include "transforms/c17/layers/c17_packed_butterflies.h"
#include "transforms/c17/layers/c17_twiddled_layer.h"
#include "transforms/c17/tables/c17_plan.h"

namespace kvp::C17Layer {

namespace inner_detail {

// Distances in points become vector strides of the work area (W) and the
// packed block (P); one shape serves both directions.
struct Strides {
    uint64_t W, P;
    explicit Strides(const C17Plan* plan) : W(plan->prime_stride), P(plan->packed_row) {}
};

}  // namespace inner_detail

using inner_detail::Strides;

void forward_inner(const C17Prime* prime, const C17Plan* plan, int32_t f, uint64_t count, int64_t* work, uint64_t s,
                   uint64_t t, const int64_t* data, uint64_t s2, uint64_t t2, int32_t row, uint64_t col,
                   uint32_t shift) {
    const Strides v(plan);
    const uint64_t step = uint64_t{1} << (shift & 63);
    if (f == 2)
        return c17_radix4_fwd_load(prime, plan, count, work, s * v.W, t * v.W, data, s2 * v.P, t2 * v.P, row, col,
                                   step);
    if (f == 3)
        return c17_radix8_fwd_load(prime, plan, count, work, s * v.W, t * v.W, data, s2 * v.P, t2 * v.P, row, col,
                                   step);
    for (uint64_t j = 0; j < count; ++j)
        forward_inner_block(prime, plan, static_cast<uint32_t>(f), work + 4 * j * t * v.W, s, data + 4 * j * t2 * v.P,
                            s2, row, col + j * step);
}

void inverse_inner(const C17Prime* prime, const C17Plan* plan, int32_t f, uint64_t count, int64_t* work, uint64_t s,
                   uint64_t t, int64_t* data, uint64_t s2, uint64_t t2, int32_t row, uint64_t col, uint32_t shift) {
    const Strides v(plan);
    const uint64_t step = uint64_t{1} << (shift & 63);
    if (f == 2)
        return c17_radix4_inv_store(prime, plan, count, work, s * v.W, t * v.W, data, s2 * v.P, t2 * v.P, row, col,
                                    step);
    if (f == 3)
        return c17_radix8_inv_store(prime, plan, count, work, s * v.W, t * v.W, data, s2 * v.P, t2 * v.P, row, col,
                                    step);
    for (uint64_t j = 0; j < count; ++j)
        inverse_inner_block(prime, plan, static_cast<uint32_t>(f), work + 4 * j * t * v.W, s, data + 4 * j * t2 * v.P,
                            s2, row, col + j * step);
}

// The first f levels read the packed block as 2^(a - f) interleaved
// sub-blocks; the 2^f blocks they leave in the work area go to the twiddled
// layer one row down.
void forward_inner_block(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* work, uint64_t s,
                         const int64_t* data, uint64_t s2, int32_t row, uint64_t col) {
    if (a == 2) return forward_inner_radix4(prime, plan, work, s, data, s2, row, col);
    if (a == 3) return forward_inner_radix8(prime, plan, work, s, data, s2, row, col);
    const uint32_t f = inner_split(a);
    const uint64_t count = uint64_t{1} << (a - f);
    forward_inner(prime, plan, static_cast<int32_t>(f), count, work, s * count, s, data, s2 * count, s2, row, col,
                  static_cast<uint32_t>(row - static_cast<int32_t>(a)));
    forward_twiddled_blocks(prime, plan, a - f, uint64_t{1} << f, work, s, static_cast<uint32_t>(row) - f, col);
}

void inverse_inner_block(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* work, uint64_t s,
                         int64_t* data, uint64_t s2, int32_t row, uint64_t col) {
    if (a == 2) return inverse_inner_radix4(prime, plan, work, s, data, s2, row, col);
    if (a == 3) return inverse_inner_radix8(prime, plan, work, s, data, s2, row, col);
    const uint32_t f = inner_split(a);
    const uint64_t count = uint64_t{1} << (a - f);
    inverse_twiddled_blocks(prime, plan, a - f, uint64_t{1} << f, work, s, static_cast<uint32_t>(row) - f, col);
    inverse_inner(prime, plan, static_cast<int32_t>(f), count, work, s * count, s, data, s2 * count, s2, row, col,
                  static_cast<uint32_t>(row - static_cast<int32_t>(a)));
}

void forward_inner_radix4(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s,
                          const int64_t* data, uint64_t s2, int32_t row, uint64_t col) {
    c17_radix4_fwd_load(prime, plan, 1, work, s * plan->prime_stride, 0, data, s2 * plan->packed_row, 0, row, col, 0);
}
void forward_inner_radix8(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s,
                          const int64_t* data, uint64_t s2, int32_t row, uint64_t col) {
    c17_radix8_fwd_load(prime, plan, 1, work, s * plan->prime_stride, 0, data, s2 * plan->packed_row, 0, row, col, 0);
}
void inverse_inner_radix4(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s, int64_t* data,
                          uint64_t s2, int32_t row, uint64_t col) {
    c17_radix4_inv_store(prime, plan, 1, work, s * plan->prime_stride, 0, data, s2 * plan->packed_row, 0, row, col, 0);
}
void inverse_inner_radix8(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s, int64_t* data,
                          uint64_t s2, int32_t row, uint64_t col) {
    c17_radix8_inv_store(prime, plan, 1, work, s * plan->prime_stride, 0, data, s2 * plan->packed_row, 0, row, col, 0);
}

}  // namespace kvp::C17Layer
