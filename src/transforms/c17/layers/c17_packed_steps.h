// The steps the Code 17 butterflies that read packed rows share: one packed
// group streamed in as exact doubles, and the hints at the next rows. Private
// to the layers folder.
#pragma once

#include <cstdint>

#include "platform/vector/lane_doubles.h"
#include "transforms/c17/kernels/c17_kernel_steps.h"
#include "transforms/c17/tables/c17_lanes.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN
namespace c17_butterfly_detail {

// One packed group (three vectors, streamed past the caches) as the exact
// doubles of its four vectors of residues: c17_unpack48 with 2^52's
// exponent blended in over each lane's top 16 bits (residues are below
// 2^48), so no lane needs a mask.
inline void load_group(const int64_t* at, __m256d (&u)[4]) {
    // The streaming load takes a non-const pointer on some compilers; it never writes.
    __m256i* v = reinterpret_cast<__m256i*>(const_cast<int64_t*>(at));
    const __m256i w0 = lanes_stream_load(v), w1 = lanes_stream_load(v + 1);
    const __m256i w2 = lanes_stream_load(v + 2);
    const __m256i two52 = lanes_load(c17_lane_constants.two52);
    const __m256d bias = lanes_as_doubles(two52);
    u[0] = lanes_sub(lanes_as_doubles(lanes_blend16<0x88>(w0, two52)), bias);
    u[1] = lanes_sub(lanes_as_doubles(lanes_blend16<0x88>(w1, two52)), bias);
    u[2] = lanes_sub(lanes_as_doubles(lanes_blend16<0x88>(w2, two52)), bias);
    // Word u of the fourth residue is the top word of w[u].
    const __m256i low = lanes_blend16<0x22>(lanes_shr64(w0, 48), lanes_shr64(w1, 32));
    const __m256i high = lanes_blend16<0x88>(lanes_shr64(w2, 16), two52);
    u[3] = lanes_sub(lanes_as_doubles(lanes_blend16<0xcc>(low, high)), bias);
}

// Next rows' lines, one at the start and then two per 96-byte group, so
// each line of a packed row is asked for once while this row is worked on.
inline void prefetch_start(const int64_t* row) { c17_prefetch_l2(row, 0); }
inline void prefetch_group(const int64_t* row, uint64_t g) {
    c17_prefetch_l2(row, static_cast<int64_t>(96 * g + 31));
    c17_prefetch_l2(row, static_cast<int64_t>(96 * g + 95));
}

}  // namespace c17_butterfly_detail
KVP_C17_LIFT_STEPS_END
}  // namespace kvp
