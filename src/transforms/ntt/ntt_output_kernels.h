// What the number-theoretic families' output kernels share: the column sums
// of the Chinese-remainder recombination in 32 x 32-bit products (N32, N64),
// the scaling of one prime's residues by a constant (N32, N64), the
// streaming store of finished words (N32, N64) and the fold of the
// coefficients' top words into a block's check value (every family).
//
// The families keep what differs in substance: how the quotient by M is
// found and taken off (one step for N32, two for N64, exact doubles for the
// VST), and how the coefficients are carried into words (N32's fields start
// mid-word for even modes; N64's coefficients are whole words, folded four
// points a vector).
#pragma once

#include <cstdint>

#include "platform/vector/lane_integers.h"
#include "platform/vector/lane_products.h"
#include "platform/vector/lane_words.h"
#include "platform/vector/lanes.h"

namespace kvp {

// The columns of S = sum_i r_i B_i over `Primes` residues of R 32-bit halves
// and their basis numbers of H halves: col[k] (k = 0 .. H + R - 1) is worth
// 2^(32 k) and holds the exact sum of the product halves that land there,
// unnormalised. half(i, h) gives half h of r_i in the low halves of the
// 64-bit lanes (the upper halves are not read); basis(i, k) gives half k of
// B_i in every 32-bit lane, fetched once for all R halves.
//
// Per basis half k, f0 and f1 sum the whole products whose low halves land
// in columns k and k + 1, g0, g1 and g2 the high halves that land in
// columns k, k + 1 and k + 2 (all modulo 2^64), so that column k is
// f0 - g1 2^32 + g0: few sums are live at once. Named sums, not arrays, so
// that they stay in registers.
template <int Primes, int R, int H, class HalfOf, class BasisHalf>
[[gnu::always_inline]] inline void ntt_crt_columns(HalfOf half, BasisHalf basis, __m256i* col) {
    static_assert(R == 1 || R == 2);
    __m256i f0 = lanes_zero(), f1 = f0, g0 = f0, g1 = f0, g2 = f0;
#pragma GCC unroll 32
    for (int k = 0; k < H; ++k) {
#pragma GCC unroll 11
        for (int i = 0; i < Primes; ++i) {
            const __m256i b = basis(i, k);
            const __m256i p0 = lanes_mul32x32(half(i, 0), b);
            f0 = lanes_add64(f0, p0);
            g1 = lanes_add64(g1, lanes_shr64(p0, 32));
            if constexpr (R == 2) {
                const __m256i p1 = lanes_mul32x32(half(i, 1), b);
                f1 = lanes_add64(f1, p1);
                g2 = lanes_add64(g2, lanes_shr64(p1, 32));
            }
        }
        col[k] = lanes_add64(lanes_sub64(f0, lanes_shl64(g1, 32)), g0);
        f0 = f1;
        g0 = g1;
        g1 = g2;
        f1 = g2 = lanes_zero();
    }
    if constexpr (R == 2) col[H] = lanes_add64(lanes_sub64(f0, lanes_shl64(g1, 32)), g0);
    col[H + R - 1] = R == 2 ? g1 : g0;
}

// Every vector of one prime's row (32-byte aligned) becomes mul(x): the
// product by the prime's constant in the family's arithmetic.
template <class Mul>
[[gnu::always_inline]] inline void ntt_scale_row(void* row, uint64_t vectors, Mul mul) {
    auto* x = static_cast<__m256i*>(row);
    for (uint64_t v = 0; v < vectors; ++v) lanes_store(x + v, mul(lanes_load(x + v)));
}

// `count` words from `words` (any alignment) to a 32-byte aligned
// destination with non-temporal stores where whole vectors go; the caller
// fences.
inline void ntt_stream_words(uint32_t* destination, const uint32_t* words, uint64_t count) {
    uint64_t i = 0;
    for (; i + 8 <= count; i += 8) lanes_stream(destination + i, lanes_loadu(words + i));
    if (i + 4 <= count) {
        lanes_stream_copy128(destination + i, words + i);
        i += 4;
    }
    for (; i < count; ++i) destination[i] = words[i];
}

// The check value gathers the top word of every coefficient, complemented
// when negative, so that it stays small exactly while every coefficient
// does: over 64-bit and over 32-bit top words.
[[gnu::always_inline]] inline __m256i ntt_check_fold64(__m256i check, __m256i top) {
    return lanes_or(check, lanes_xor(top, lanes_cmpgt64(lanes_zero(), top)));
}
[[gnu::always_inline]] inline __m256i ntt_check_fold32(__m256i check, __m256i top) {
    return lanes_or(check, lanes_xor(top, lanes_sar32(top, 31)));
}
// The OR of the eight 32-bit lanes.
[[gnu::always_inline]] inline uint32_t ntt_check_value32(__m256i check) {
    const uint64_t both = lanes_or_across64(check);
    return uint32_t(both) | uint32_t(both >> 32);
}

}  // namespace kvp
