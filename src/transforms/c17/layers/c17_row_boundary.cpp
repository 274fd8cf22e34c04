/*
 * Each entry point fixes the radix at compile time, bundles its pointers and strides into a walk
 * object and hands that to the shared `leaf`, so the block loop, butterfly and slot calls are
 * reached through one template.
 */
#include "transforms/c17/layers/c17_row_boundary.h"

#include "transforms/c17/layers/c17_block_walk.h"

namespace kvp {

using c17_walk::leaf;

void c17_radix4_fwd_store(const C17Prime* record, const C17Plan* plan, uint64_t n, int64_t* x, uint64_t s,
                          int64_t* y, uint64_t t) {
    // The braces fill by position, and s and t are both uint64_t, so exchanging them would still
    // compile.
    leaf<4>(record, plan, n, c17_walk::ForwardStore{x, s, y, t});
}
void c17_radix8_fwd_store(const C17Prime* record, const C17Plan* plan, uint64_t n, int64_t* x, uint64_t s,
                          int64_t* y, uint64_t t) {
    leaf<8>(record, plan, n, c17_walk::ForwardStore{x, s, y, t});
}
void c17_radix4_inv_sqr(const C17Prime* record, const C17Plan* plan, uint64_t n, int64_t* x, uint64_t s,
                        const int64_t* y, uint64_t t) {
    leaf<4>(record, plan, n, c17_walk::InverseSquare{x, s, y, t});
}
void c17_radix8_inv_sqr(const C17Prime* record, const C17Plan* plan, uint64_t n, int64_t* x, uint64_t s,
                        const int64_t* y, uint64_t t) {
    leaf<8>(record, plan, n, c17_walk::InverseSquare{x, s, y, t});
}
void c17_radix4_inv_mul(const C17Prime* record, const C17Plan* plan, uint64_t n, int64_t* x, uint64_t s,
                        const int64_t* y, const int64_t* z, uint64_t t) {
    // With n = 2 the rows are 0 to 7 and row 7 takes slot 8 as scratch, so x needs nine slots when
    // s is `row_vecs_pad`.
    leaf<4>(record, plan, n, c17_walk::InverseMultiply{x, s, y, z, t});
}
void c17_radix8_inv_mul(const C17Prime* record, const C17Plan* plan, uint64_t n, int64_t* x, uint64_t s,
                        const int64_t* y, const int64_t* z, uint64_t t) {
    leaf<8>(record, plan, n, c17_walk::InverseMultiply{x, s, y, z, t});
}

}  // namespace kvp
