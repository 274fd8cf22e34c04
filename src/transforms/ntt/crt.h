// The full product of two word arrays through a transform of half the
// product length: the product once modulo 2^(32F) - 1 (cyclic half) and once
// modulo 2^(32F) + 1 (negacyclic half), joined by the Chinese remainder
// theorem for x^F - 1 and x^F + 1. The join streams the two halves into the
// caller's window 128 words at a time, so the 2F-word product never has to
// exist as a whole.
#pragma once

#include <cstdint>
#include <utility>

#include "multiply/mul_algorithm.h"

namespace kvp {

// Copies the n words of `block`, product words p .. p + n - 1, into the
// window [ws, we) of `out` (product word j at out[j - ws]); the parts
// outside the window are skipped.
void store_block_in_window(uint32_t* out, uint64_t ws, uint64_t we, const uint32_t* block, uint64_t p, uint64_t n);

// Joins c1 (n words, the product modulo 2^(32n) - 1) and c2 (n words and
// `flag` as bit 32n, the product modulo 2^(32n) + 1) into product words
// [ws, we) of the 2n-word product. The 64-bit form works on the same memory
// as 32-bit words with ws, we and n doubled.
void words_block_op(uint32_t* out, uint64_t ws, uint64_t we, const uint32_t* c1, const uint32_t* c2, uint32_t flag,
                    uint64_t n);
void words_block_op(uint64_t* out, uint64_t ws, uint64_t we, const uint64_t* c1, const uint64_t* c2, uint32_t flag,
                    uint64_t n);

// With lo = words[0 .. h) and hi = words[h .. n), n - h <= h: sum = lo + hi
// modulo 2^(32h) - 1 and difference = lo - hi modulo 2^(32h) + 1, h words
// each. Returns 1 when the difference is 2^(32h) (its h words then zero).
uint32_t words32_add_sub_halves(const uint32_t* words, uint64_t n, uint32_t* sum, uint32_t* difference, uint64_t h);
// out = -words modulo 2^(32h) + 1 in h words, n <= h. Returns 1 when the
// result is 2^(32h) (its h words then zero).
uint32_t words32_negate(uint32_t* out, uint64_t h, const uint32_t* words, uint64_t n);

// F, the convolution length in words of `word_bits`, after the two length
// checks of CRT_mulp; either failing ends the program.
uint64_t crt_half_words(uint64_t conv_bits, uint64_t word_bits, uint64_t na, uint64_t nb);

namespace crt_detail {

// The product on 32-bit words with F = the convolution length in words.
// Scratch S: T at 0, X at E, Y at 1.5E, D at 2E, the transform's work area
// at 2.5E (E = spectrum_bytes). The order of the steps keeps every region
// alive until it is consumed.
template <typename Transform>
void crt_product(Transform& t, const TransformContext& ctx, void* scratch, uint32_t* out, uint64_t s,
                 uint64_t e, const uint32_t* a, uint64_t na, const uint32_t* b, uint64_t nb, uint64_t F) {
    if (na < nb) {
        std::swap(a, b);
        std::swap(na, nb);
    }
    const uint64_t E = t.spectrum_bytes;
    unsigned char* base = static_cast<unsigned char*>(scratch);
    void* T = base;
    void* X = base + E;
    void* Y = base + E + E / 2;
    uint32_t* D = reinterpret_cast<uint32_t*>(base + 2 * E);
    void* W = base + 2 * E + E / 2;
    uint32_t* x_words = static_cast<uint32_t*>(X);
    uint32_t* y_words = static_cast<uint32_t*>(Y);
    uint32_t top = 0;
    if (na <= F) {
        t.forward_cyclic(ctx, W, T, a, na);
        t.forward_cyclic(ctx, W, X, b, nb);
        t.inverse_cyclic(ctx, W, T, X, x_words);
        t.forward_negacyclic(ctx, W, T, a, na);
        t.forward_negacyclic(ctx, W, Y, b, nb);
        top = t.inverse_negacyclic(ctx, W, T, Y, y_words);
    } else {
        const uint32_t minus_one = words32_add_sub_halves(a, na, x_words, D, F);
        t.forward_cyclic(ctx, W, T, x_words, F);
        t.forward_cyclic(ctx, W, X, b, nb);
        t.inverse_cyclic(ctx, W, T, X, x_words);
        if (minus_one) {
            // a is -1 modulo 2^(32F) + 1: the half-product is -b, no transform.
            top = words32_negate(y_words, F, b, nb);
        } else {
            t.forward_negacyclic(ctx, W, T, D, F);
            t.forward_negacyclic(ctx, W, Y, b, nb);
            top = t.inverse_negacyclic(ctx, W, T, Y, y_words);
        }
    }
    words_block_op(out, s, e, x_words, y_words, top, F);
}

}  // namespace crt_detail

// Product words [s, e) of a * b into out[0 ..], na + nb <= 2F words where
// F = conv_bits / 32, through t's cyclic and negacyclic operations. Scratch:
// 2.5 * spectrum_bytes + work_bytes. A conv_bits that is not a multiple of
// the word size, or operands longer than 2F words, end the program before
// anything is written.
template <typename Transform>
void CRT_mulp(Transform& t, const TransformContext& ctx, void* scratch, uint32_t* out, uint64_t s, uint64_t e,
              const uint32_t* a, uint64_t na, const uint32_t* b, uint64_t nb) {
    const uint64_t F = crt_half_words(t.conv_bits, 32, na, nb);
    crt_detail::crt_product(t, ctx, scratch, out, s, e, a, na, b, nb, F);
}

// The same on 64-bit words (lengths and window in 64-bit words), run as
// twice as many 32-bit words.
template <typename Transform>
void CRT_mulp(Transform& t, const TransformContext& ctx, void* scratch, uint64_t* out, uint64_t s, uint64_t e,
              const uint64_t* a, uint64_t na, const uint64_t* b, uint64_t nb) {
    const uint64_t F = crt_half_words(t.conv_bits, 64, na, nb);
    crt_detail::crt_product(t, ctx, scratch, reinterpret_cast<uint32_t*>(out), 2 * s, 2 * e,
                            reinterpret_cast<const uint32_t*>(a), 2 * na, reinterpret_cast<const uint32_t*>(b),
                            2 * nb, 2 * F);
}

}  // namespace kvp
