// Code 17's eight one-task bodies: the shared direct bodies of
// transforms/ntt/ntt_direct_bodies.h over its prime records, the plan's
// fixed-length kernel, packed rows and the twiddled layer across one prime's
// rows. A working row is a transform row of every prime, a stored row its
// packed form. The kernels get no prefetch hints here: the next row is the
// one the row loop touches anyway.
#include <cstdint>

#include "transforms/c17/layers/c17_twiddled_layer.h"
#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/c17/tables/c17_plan.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_tables.h"
#include "transforms/ntt/ntt_direct_bodies.h"
#include "transforms/ntt/ntt_row_bodies.h"
#include "transforms/ntt/stages.h"

namespace kvp {

// The column of 2^levels rows is the whole transform: its level is its
// size and its first row 0. The rows of one prime lie one working row
// apart, that is `stride` (the prime count) prime slots. In mul, B's row
// went through slot 0 already; the keep is B's stored row.
template <>
struct NttDirectTraitsOf<C17Tables>
    : NttRowBodyCalls<C17Tables, C17Plan, int64_t, C17Layer::forward_twiddled, C17Layer::inverse_twiddled,
                      NttRowCallForm{.hints = false, .spare = true, .by_address = true}, &C17Kernel::forward,
                      &C17Kernel::forward_f, &C17Kernel::inverse_fsqr, &C17Kernel::inverse_fmul,
                      &C17Kernel::fused_square, &C17Kernel::mul_rf_x, &C17Kernel::fused_multiply> {
    static NttDirectStrides strides(const C17Plan& plan) {
        return {plan.row_stride, plan.prime_stride, 32 * plan.packed_row, 32 * plan.packed_prime};
    }
    static const C17Prime& record(const C17Tables& t, int i) { return t.records[i]; }
};

template struct NttDirectTables<C17Tables, C17Plan, int64_t>;

}  // namespace kvp
