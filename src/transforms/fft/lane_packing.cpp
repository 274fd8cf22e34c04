#include "transforms/fft/lane_packing.h"

#include "platform/vector/lane_integers.h"

namespace kvp {
namespace {

// Four limbs (most significant first) into three words, lane by lane.
[[gnu::always_inline]] inline void pack4(__m256i d0, __m256i d1, __m256i d2, __m256i d3, __m256i out[3]) {
    out[0] = lanes_or(lanes_shl64(d0, 16), lanes_shr64(d1, 32));
    out[1] = lanes_or(lanes_shl64(d1, 32), lanes_shr64(d2, 16));
    out[2] = lanes_or(lanes_shl64(d2, 48), d3);
}

}  // namespace

uint64_t normalize_pack_lanes48(Limb48Vector* vectors, uint64_t n) {
    if (n == 0) return 0;

    // AVX2 has no 64-bit arithmetic shift: the excess is sign-extended as
    // ((a >> 48) ^ 0x8000) - 0x8000. The subtraction is folded into the next
    // limb before the carry arrives, keeping the chain to add, shift, xor.
    const __m256i mask = lanes_set64((int64_t(1) << 48) - 1);
    const __m256i flip = lanes_set64(0x8000);
    const __m256i bias = lanes_set64(-0x8000);
    __m256i a = lanes_load(vectors + n - 1);
    lanes_store(vectors + n - 1, lanes_and(a, mask));
    for (uint64_t i = n - 1; i-- > 0;) {
        const __m256i limb = lanes_add64(lanes_load(vectors + i), bias);
        a = lanes_add64(limb, lanes_xor(lanes_shr64(a, 48), flip));
        lanes_store(vectors + i, lanes_and(a, mask));
    }

    // Group g reads vectors 4g .. 4g + 3 before writing 3g .. 3g + 2, all at
    // or below the first it read, so the packing runs in place.
    const uint64_t whole = n / 4;
    __m256i out[3];
    for (uint64_t g = 0; g < whole; g++) {
        const Limb48Vector* in = vectors + 4 * g;
        pack4(lanes_load(in), lanes_load(in + 1), lanes_load(in + 2), lanes_load(in + 3), out);
        for (int o = 0; o < 3; o++) lanes_store(vectors + 3 * g + o, out[o]);
    }
    const uint64_t rest = n % 4;
    if (rest == 0) return 3 * whole;
    // The last group's missing limbs count as zero; each store stays below n.
    const Limb48Vector* in = vectors + 4 * whole;
    const __m256i zero = lanes_zero();
    pack4(lanes_load(in), rest > 1 ? lanes_load(in + 1) : zero, rest > 2 ? lanes_load(in + 2) : zero, zero, out);
    const uint64_t first = 3 * whole;
    for (uint64_t o = 0; o < 3 && first + o < n; o++) lanes_store(vectors + first + o, out[o]);
    return first + 3 < n ? first + 3 : n;
}

}  // namespace kvp
