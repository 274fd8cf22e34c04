#include "transforms/fft/hybrid_ntt_ring.h"

namespace kvp {

void ring_reduce(const uint32_t* P, uint32_t* z, uint64_t e) {
    // P = lo + hi·2^N ≡ lo − hi.
    const uint32_t* hi = P + e;
    uint64_t borrow = 0;
    for (uint64_t i = 0; i < e; i++) {
        const uint64_t d = uint64_t(P[i]) - hi[i] - borrow;
        z[i] = uint32_t(d);
        borrow = (d >> 32) & 1;
    }
    z[e] = 0;
    if (borrow == 0) return;
    // lo < hi: add 2^N + 1; the 2^N is the dropped borrow, the 1 carries up
    // and, through all e words, leaves 2^N itself.
    for (uint64_t i = 0; i < e; i++)
        if (++z[i] != 0) return;
    z[e] = 1;
}

}  // namespace kvp
