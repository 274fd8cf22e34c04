/*
 * Multiplies a row in place by one twiddle broadcast once up front; every vector is loaded,
 * lifted, multiplied and stored independently of the others.
 */
#include "transforms/c17/layers/c17_row_twist.h"

#include <immintrin.h>

#include <cstdint>

#include "platform/vector/lanes.h"
#include "transforms/c17/kernels/c17_kernel_steps.h"
#include "transforms/c17/tables/c17_prime_records.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN

void c17_twist_row(const C17Prime* prime, uint64_t vectors, int64_t* row, const C17Pair& pair) {
    const C17Lanes k = c17_record_lanes(prime);
    const C17Twiddle w = c17_broadcast_twiddle(pair);
    uint64_t v = 0;
    for (; v + 2 <= vectors; v += 2) {
        int64_t* a = row + 4 * v;
        lanes_store(a, c17_mul_tw(k, c17_lift(k, lanes_load(a)), w));
        lanes_store(a + 4, c17_mul_tw(k, c17_lift(k, lanes_load(a + 4)), w));
    }
    // Takes the odd vector: for `vectors` = 5 the loop above does 0 to 3 and this one 4, at row +
    // 16.
    for (; v < vectors; ++v) lanes_store(row + 4 * v, c17_mul_tw(k, c17_lift(k, lanes_load(row + 4 * v)), w));
}

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
