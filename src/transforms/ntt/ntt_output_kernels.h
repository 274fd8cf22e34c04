// What the number-theoretic families' output kernels share: the column sums
// of the Chinese-remainder recombination in 32 x 32-bit products (N32, N64),
// the estimate of a quotient from the top columns, the taking off of that
// multiple of M and the signed carry that leaves one word a column (N32,
// N64), the scaling of one prime's residues by a constant (N32, N64, C17),
// the store of a point's words into their planes with the fold of the top one
// into the block's check value (every family), the fold of overlapping
// coefficients into a row's words and the carry entry (N32, N64), the
// streaming store of finished words (N32, N64, C17) and the record of one
// mode's output members (N32, N64).
//
// The families keep what differs in substance: how many steps take M off
// and with what constants (one for N32, two for N64, exact doubles for the
// VST), how the points sit in the lanes, and N64's vector fold of
// whole-word coefficients, four points a vector.
#pragma once

#include <cstdint>

#include "platform/vector/lane_doubles.h"
#include "platform/vector/lane_integers.h"
#include "platform/vector/lane_products.h"
#include "platform/vector/lane_words.h"
#include "platform/vector/lanes.h"
#include "transforms/ntt/stages.h"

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

// The nearest integer to scale times the value of the C columns from `low`
// up in units of the top one, the columns read unsigned or signed: each
// lower column is fused into the estimate with its weight, so that the
// estimate is rounded once a column.
template <int C, bool Signed>
[[gnu::always_inline]] inline __m256i ntt_crt_estimate(const __m256i* low, __m256d scale) {
    auto value = [](__m256i x) { return Signed ? lanes_signed_to_double(x) : lanes_unsigned_to_double(x); };
    __m256d y = value(low[C - 1]);
    double weight = 1.0;
#pragma GCC unroll 4
    for (int k = C - 2; k >= 0; --k) {
        weight *= 0x1p-32;
        y = lanes_fmadd(value(low[k]), lanes_set_double(weight), y);
    }
    return lanes_nearest_integer(lanes_mul(y, scale));
}

// The low 32-bit halves of the 64-bit lanes, the high ones cleared.
[[gnu::always_inline]] inline __m256i ntt_low_halves(__m256i x) { return lanes_and(x, lanes_set64(0xffffffff)); }

// col -= Q M 2^(32 Offset): Q the unsigned 64-bit lanes of q, M of H halves
// (modulus(k) gives half k in every 32-bit lane). Each product's halves go
// to their own columns. Columns from Limit up are dropped, the sums being
// wanted modulo 2^(32 Limit), or, with TopWhole, the last products' high
// halves go whole into column Limit - 1, which then holds all that is above.
template <int H, int Offset, int Limit, bool TopWhole, class ModulusHalf>
[[gnu::always_inline]] inline void ntt_crt_take_multiple(__m256i* col, __m256i q, ModulusHalf modulus) {
    const __m256i q1 = lanes_shr64(q, 32);
#pragma GCC unroll 32
    for (int k = 0; k < H; ++k) {
        const int c = Offset + k;
        const __m256i m = modulus(k);
        const __m256i p0 = lanes_mul32x32(q, m);
        const __m256i p1 = lanes_mul32x32(q1, m);
        col[c] = lanes_sub64(col[c], ntt_low_halves(p0));
        if (c + 1 < Limit) col[c + 1] = lanes_sub64(col[c + 1], lanes_shr64(p0, 32));
        if (TopWhole && c + 2 == Limit) {
            col[c + 1] = lanes_sub64(col[c + 1], p1);
        } else {
            if (c + 1 < Limit) col[c + 1] = lanes_sub64(col[c + 1], ntt_low_halves(p1));
            if (c + 2 < Limit) col[c + 2] = lanes_sub64(col[c + 2], lanes_shr64(p1, 32));
        }
    }
}

// The signed carry through the first H columns: each is left holding its
// word in the low half, what it passed on in the high one.
template <int H>
[[gnu::always_inline]] inline void ntt_crt_carry(__m256i* col) {
    __m256i carry = lanes_zero();
#pragma GCC unroll 32
    for (int k = 0; k < H; ++k) {
        col[k] = lanes_add64(col[k], carry);
        carry = lanes_sar64_32(col[k]);
    }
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

// Word j of a vector of points (word(j)) into plane j, the planes `stride`
// elements from `at` apart, for the `Words` words of a coefficient; the top
// word, the last, folded into the check value.
template <int Words, bool Fold32, class T, class WordOf>
[[gnu::always_inline]] inline __m256i ntt_store_words(T* at, uint64_t stride, WordOf word, __m256i check) {
    __m256i top = lanes_zero();
#pragma GCC unroll 16
    for (int j = 0; j < Words; ++j) {
        top = word(j);
        lanes_store(at + j * stride, top);
    }
    return Fold32 ? ntt_check_fold32(check, top) : ntt_check_fold64(check, top);
}

// Word q of a carry entry of E words as a signed sum: the top word signed.
template <int E>
[[gnu::always_inline]] inline int64_t ntt_entry_word(const uint32_t* entry, int q) {
    return q >= E ? 0 : q + 1 == E ? int64_t(int32_t(entry[q])) : int64_t(entry[q]);
}

// The carry entry of E words: the column sums a[] past the row's end with
// the carry out of its last word.
template <int E>
[[gnu::always_inline]] inline void ntt_fold_entry(uint32_t* entry, const int64_t* a, int64_t carry) {
#pragma GCC unroll 12
    for (int k = 0; k < E; ++k) {
        const int64_t v = a[k] + carry;
        entry[k] = uint32_t(v);
        carry = v >> 32;
    }
}

// A row's words from overlapping coefficients, in 64-bit column sums:
// `groups` groups of points, each adding its coefficients into the W columns
// it can reach (add(g, a), a[0] the group's first word), then handing its S
// words on with the running carry while the columns move down. The carry
// entry of E words adds to the first words and is left with what reaches
// past the row. No column grows past a few times 2^48.
template <int W, int S, int E, class AddGroup>
[[gnu::always_inline]] inline void ntt_fold_row(uint32_t* words, uint64_t groups, uint32_t* entry, AddGroup add) {
    int64_t a[W] = {};
#pragma GCC unroll 12
    for (int k = 0; k < E; ++k) a[k] = ntt_entry_word<E>(entry, k);
    int64_t carry = 0;
    for (uint64_t g = 0; g < groups; ++g, words += S) {
        add(g, a);
#pragma GCC unroll 10
        for (int i = 0; i < S; ++i) {
            const int64_t v = a[i] + carry;
            words[i] = uint32_t(v);
            carry = v >> 32;
        }
#pragma GCC unroll 22
        for (int i = 0; i < W; ++i) a[i] = i + S < W ? a[i + S] : 0;
    }
    ntt_fold_entry<E>(entry, a, carry);
}

// The output members of one mode's stage kernels.
struct NttOutputStageKernels {
    int32_t mode;
    decltype(StageKernels::scale_prime) scale_prime;
    decltype(StageKernels::recombine_block) recombine_block;
    decltype(StageKernels::store_block) store_block;
    decltype(StageKernels::sum_rows) sum_rows;
};

// The block's words with non-temporal stores (ntt_stream_words).
inline void ntt_store_block(const OutputStage& stage, uint32_t* destination, const uint32_t* words) {
    ntt_stream_words(destination, words, stage.words_per_block);
}

// Sets the output members of `kernels` to `members`.
inline void ntt_set_output_members(const NttOutputStageKernels& members, StageKernels& kernels) {
    kernels.scale_prime = members.scale_prime;
    kernels.recombine_block = members.recombine_block;
    kernels.store_block = members.store_block;
    kernels.sum_rows = members.sum_rows;
}

}  // namespace kvp
