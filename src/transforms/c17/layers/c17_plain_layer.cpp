#include "transforms/c17/layers/c17_plain_layer.h"

#include "transforms/c17/layers/c17_layer_recursion.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN
namespace C17Layer {

namespace plain_detail {

using Forward = c17_layer_detail::Recursion<c17_layer_detail::PlainForward>;
using Inverse = c17_layer_detail::Recursion<c17_layer_detail::PlainInverse>;

// A leaf is a one-block batch of the column forms, which take the column-0
// schedule for a first block at column 0 and the general one otherwise; at
// column 0 the row only names tables that block never reads.
template <class F>
void leaf(const C17Prime* prime, const C17Plan* plan, uint32_t bits, int64_t* data, uint64_t s, uint32_t row,
          uint64_t col) {
    const uint64_t V = plan->row_vecs_pad;
    if (bits == 2) F::radix4(prime, plan, 1, data, s * V, 0, row, col, 0);
    else F::radix8(prime, plan, 1, data, s * V, 0, row, col, 0);
}

template <class F>
int32_t dispatch_leaf(const C17Prime* prime, const C17Plan* plan, int32_t type, int64_t* data, uint64_t s,
                      uint32_t row, uint64_t col) {
    if (type != 2 && type != 3) return 0;
    leaf<F>(prime, plan, uint32_t(type), data, s, row, col);
    return 1;
}

template <class F>
int32_t dispatch_batch(const C17Prime* prime, const C17Plan* plan, int32_t type, uint64_t count, int64_t* data,
                       uint64_t stride, uint64_t step, uint32_t row, uint64_t col, uint64_t col_step) {
    const uint64_t V = plan->row_vecs_pad;
    if (type == 2) F::radix4(prime, plan, count, data, stride * V, step * V, row, col, col_step);
    else if (type == 3) F::radix8(prime, plan, count, data, stride * V, step * V, row, col, col_step);
    else return 0;
    return 1;
}

using c17_layer_detail::PlainForward;
using c17_layer_detail::PlainInverse;

}  // namespace plain_detail

void forward_plain(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t s, int64_t* data, uint32_t row,
                   uint64_t col) {
    plain_detail::Forward::whole(prime, plan, a, s, data, row, col);
}
void inverse_plain(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t s, int64_t* data, uint32_t row,
                   uint64_t col) {
    plain_detail::Inverse::whole(prime, plan, a, s, data, row, col);
}
void forward_plain_strided(const C17Prime* prime, const C17Plan* plan, uint32_t d, uint64_t count, int64_t* data,
                           uint64_t stride, uint64_t step, uint32_t row, uint64_t col, uint32_t shift) {
    plain_detail::Forward::strided(prime, plan, d, count, data, stride, step, row, col, shift);
}
void inverse_plain_strided(const C17Prime* prime, const C17Plan* plan, uint32_t d, uint64_t count, int64_t* data,
                           uint64_t stride, uint64_t step, uint32_t row, uint64_t col, uint32_t shift) {
    plain_detail::Inverse::strided(prime, plan, d, count, data, stride, step, row, col, shift);
}
void forward_plain_blocks(const C17Prime* prime, const C17Plan* plan, uint32_t d, uint64_t count, int64_t* data,
                          uint64_t s, uint32_t row, uint64_t col) {
    plain_detail::Forward::blocks(prime, plan, d, count, data, s, row, col);
}
void inverse_plain_blocks(const C17Prime* prime, const C17Plan* plan, uint32_t d, uint64_t count, int64_t* data,
                          uint64_t s, uint32_t row, uint64_t col) {
    plain_detail::Inverse::blocks(prime, plan, d, count, data, s, row, col);
}

void forward_plain_radix4(const C17Prime* prime, const C17Plan* plan, int64_t* data, uint64_t s) {
    plain_detail::leaf<plain_detail::PlainForward>(prime, plan, 2, data, s, 2, 0);
}
void forward_plain_radix8(const C17Prime* prime, const C17Plan* plan, int64_t* data, uint64_t s) {
    plain_detail::leaf<plain_detail::PlainForward>(prime, plan, 3, data, s, 3, 0);
}
void inverse_plain_radix4(const C17Prime* prime, const C17Plan* plan, int64_t* data, uint64_t s) {
    plain_detail::leaf<plain_detail::PlainInverse>(prime, plan, 2, data, s, 2, 0);
}
void inverse_plain_radix8(const C17Prime* prime, const C17Plan* plan, int64_t* data, uint64_t s) {
    plain_detail::leaf<plain_detail::PlainInverse>(prime, plan, 3, data, s, 3, 0);
}

void forward_plain_radix4_col(const C17Prime* prime, const C17Plan* plan, int64_t* data, uint64_t s, uint32_t row,
                              uint64_t col) {
    plain_detail::leaf<plain_detail::PlainForward>(prime, plan, 2, data, s, row, col);
}
void forward_plain_radix8_col(const C17Prime* prime, const C17Plan* plan, int64_t* data, uint64_t s, uint32_t row,
                              uint64_t col) {
    plain_detail::leaf<plain_detail::PlainForward>(prime, plan, 3, data, s, row, col);
}
void inverse_plain_radix4_col(const C17Prime* prime, const C17Plan* plan, int64_t* data, uint64_t s, uint32_t row,
                              uint64_t col) {
    plain_detail::leaf<plain_detail::PlainInverse>(prime, plan, 2, data, s, row, col);
}
void inverse_plain_radix8_col(const C17Prime* prime, const C17Plan* plan, int64_t* data, uint64_t s, uint32_t row,
                              uint64_t col) {
    plain_detail::leaf<plain_detail::PlainInverse>(prime, plan, 3, data, s, row, col);
}

int32_t dispatch_plain_leaf(const C17Prime* prime, const C17Plan* plan, int32_t type, int64_t* data, uint64_t s,
                            uint32_t row, uint64_t col) {
    return plain_detail::dispatch_leaf<plain_detail::PlainForward>(prime, plan, type, data, s, row, col);
}
int32_t dispatch_inverse_plain_leaf(const C17Prime* prime, const C17Plan* plan, int32_t type, int64_t* data,
                                    uint64_t s, uint32_t row, uint64_t col) {
    return plain_detail::dispatch_leaf<plain_detail::PlainInverse>(prime, plan, type, data, s, row, col);
}
int32_t dispatch_plain_batch(const C17Prime* prime, const C17Plan* plan, int32_t type, uint64_t count, int64_t* data,
                             uint64_t stride, uint64_t step, uint32_t row, uint64_t col, uint64_t col_step) {
    return plain_detail::dispatch_batch<plain_detail::PlainForward>(prime, plan, type, count, data, stride, step, row,
                                                                     col, col_step);
}
int32_t dispatch_inverse_plain_batch(const C17Prime* prime, const C17Plan* plan, int32_t type, uint64_t count,
                                     int64_t* data, uint64_t stride, uint64_t step, uint32_t row, uint64_t col,
                                     uint64_t col_step) {
    return plain_detail::dispatch_batch<plain_detail::PlainInverse>(prime, plan, type, count, data, stride, step, row,
                                                                     col, col_step);
}

}  // namespace C17Layer
KVP_C17_LIFT_STEPS_END
}  // namespace kvp
