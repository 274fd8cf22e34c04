#include "transforms/c17/layers/c17_twiddled_layer.h"

#include "transforms/c17/layers/c17_layer_recursion.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN
namespace C17Layer {

namespace twiddled_detail {

using Forward = c17_layer_detail::Recursion<c17_layer_detail::TwiddledForward>;
using Inverse = c17_layer_detail::Recursion<c17_layer_detail::TwiddledInverse>;

}  // namespace twiddled_detail

// The leaves are single-block calls of the batched butterflies: one schedule
// serves both, so a leaf and a batch give the same residues.
void forward_twiddled_radix4(const C17Prime* prime, const C17Plan* plan, int64_t* data, uint64_t s, uint32_t row,
                             uint64_t col) {
    twiddled_detail::Forward::whole(prime, plan, 2, s, data, row, col);
}
void forward_twiddled_radix8(const C17Prime* prime, const C17Plan* plan, int64_t* data, uint64_t s, uint32_t row,
                             uint64_t col) {
    twiddled_detail::Forward::whole(prime, plan, 3, s, data, row, col);
}
void inverse_twiddled_radix4(const C17Prime* prime, const C17Plan* plan, int64_t* data, uint64_t s, uint32_t row,
                             uint64_t col) {
    twiddled_detail::Inverse::whole(prime, plan, 2, s, data, row, col);
}
void inverse_twiddled_radix8(const C17Prime* prime, const C17Plan* plan, int64_t* data, uint64_t s, uint32_t row,
                             uint64_t col) {
    twiddled_detail::Inverse::whole(prime, plan, 3, s, data, row, col);
}

void forward_twiddled(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t s, int64_t* data, uint32_t row,
                      uint64_t col) {
    twiddled_detail::Forward::whole(prime, plan, a, s, data, row, col);
}
void inverse_twiddled(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t s, int64_t* data, uint32_t row,
                      uint64_t col) {
    twiddled_detail::Inverse::whole(prime, plan, a, s, data, row, col);
}
void forward_twiddled_strided(const C17Prime* prime, const C17Plan* plan, uint32_t d, uint64_t count, int64_t* data,
                              uint64_t stride, uint64_t step, uint32_t row, uint64_t col, uint32_t shift) {
    twiddled_detail::Forward::strided(prime, plan, d, count, data, stride, step, row, col, shift);
}
void inverse_twiddled_strided(const C17Prime* prime, const C17Plan* plan, uint32_t d, uint64_t count, int64_t* data,
                              uint64_t stride, uint64_t step, uint32_t row, uint64_t col, uint32_t shift) {
    twiddled_detail::Inverse::strided(prime, plan, d, count, data, stride, step, row, col, shift);
}
void forward_twiddled_blocks(const C17Prime* prime, const C17Plan* plan, uint32_t d, uint64_t count, int64_t* data,
                             uint64_t s, uint32_t row, uint64_t col) {
    twiddled_detail::Forward::blocks(prime, plan, d, count, data, s, row, col);
}
void inverse_twiddled_blocks(const C17Prime* prime, const C17Plan* plan, uint32_t d, uint64_t count, int64_t* data,
                             uint64_t s, uint32_t row, uint64_t col) {
    twiddled_detail::Inverse::blocks(prime, plan, d, count, data, s, row, col);
}

}  // namespace C17Layer
KVP_C17_LIFT_STEPS_END
}  // namespace kvp
