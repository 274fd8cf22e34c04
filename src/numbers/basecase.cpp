/*
 * Multiplies and squares short numbers with the schoolbook method, working in 64-bit words even
 * when the operands are 32-bit. basecase_mul sorts by size: single machine products first, then
 * empty operands, squares, products held in registers, and finally row loops that add up to four
 * rows per pass. Squaring computes the cross products once, doubles them and adds the squares.
 * Operands are read while the row loops are already writing, so the output must not overlap them.
 */
#include "numbers/basecase.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "numbers/mul_loops.h"

namespace kvp {

namespace {

using mul_loops::ld;
using mul_loops::st;
using mul_loops::u128;

// Products of at most four words by four, whole in registers: the loops
// unroll into straight code.
template <int NA, int NB, class Load, class Store>
inline void tiny_product(Load load_a, Load load_b, Store store) {
    // Both operands are loaded in full before the first store, and the result is built in t.
    uint64_t x[NA], y[NB], t[NA + NB];
#pragma GCC unroll 4
    for (int i = 0; i < NA; i++) x[i] = load_a(i);
#pragma GCC unroll 4
    for (int j = 0; j < NB; j++) y[j] = load_b(j);
    uint64_t c = 0;
#pragma GCC unroll 4
    for (int i = 0; i < NA; i++) {
        // The first row has nothing to add to, so t needs no clearing; it leaves t[0 .. NA] set
        // for the next row.
        const u128 v = static_cast<u128>(x[i]) * y[0] + c;
        t[i] = static_cast<uint64_t>(v);
        c = static_cast<uint64_t>(v >> 64);
    }
    t[NA] = c;
#pragma GCC unroll 4
    for (int j = 1; j < NB; j++) {
        c = 0;
#pragma GCC unroll 4
        for (int i = 0; i < NA; i++) {
            // The sum cannot overflow: (2^64 - 1)^2 + 2 * (2^64 - 1) is exactly 2^128 - 1.
            const u128 v = static_cast<u128>(x[i]) * y[j] + t[i + j] + c;
            t[i + j] = static_cast<uint64_t>(v);
            c = static_cast<uint64_t>(v >> 64);
        }
        // Row j is the first to reach this word, so the carry is assigned rather than added.
        t[j + NA] = c;
    }
#pragma GCC unroll 8
    for (int k = 0; k < NA + NB; k++) store(k, t[k]);
}

// ka, kb in 1 .. 4 words of 64 bits, read by load_a / load_b.
template <class Load, class Store>
inline void tiny_product(uint64_t ka, uint64_t kb, Load load_a, Load load_b, Store store) {
    // The key packs both lengths: 2 by 3 words gives 2 * 8 + 3 = 19. The default branch stands for
    // 4 by 4, so lengths outside 1 .. 4 must not get here.
    switch (ka * 8 + kb) {
        case 9: tiny_product<1, 1>(load_a, load_b, store); break;
        case 10: tiny_product<1, 2>(load_a, load_b, store); break;
        case 11: tiny_product<1, 3>(load_a, load_b, store); break;
        case 12: tiny_product<1, 4>(load_a, load_b, store); break;
        case 17: tiny_product<2, 1>(load_a, load_b, store); break;
        case 18: tiny_product<2, 2>(load_a, load_b, store); break;
        case 19: tiny_product<2, 3>(load_a, load_b, store); break;
        case 20: tiny_product<2, 4>(load_a, load_b, store); break;
        case 25: tiny_product<3, 1>(load_a, load_b, store); break;
        case 26: tiny_product<3, 2>(load_a, load_b, store); break;
        case 27: tiny_product<3, 3>(load_a, load_b, store); break;
        case 28: tiny_product<3, 4>(load_a, load_b, store); break;
        case 33: tiny_product<4, 1>(load_a, load_b, store); break;
        case 34: tiny_product<4, 2>(load_a, load_b, store); break;
        case 35: tiny_product<4, 3>(load_a, load_b, store); break;
        default: tiny_product<4, 4>(load_a, load_b, store); break;
    }
}

// Short 32-bit operands as 64-bit words, with a zero top half where a
// length is odd.
void tiny_mul32(uint32_t* out, const uint32_t* a, uint64_t na, const uint32_t* b, uint64_t nb) {
    const auto reader = [](const uint32_t* p, uint64_t n) {
        return [p, n](int k) -> uint64_t {
            // With n = 3, k = 0 reads words 0 and 1 together and k = 1 reads word 2 alone, so
            // nothing past the operand is touched.
            return 2 * static_cast<uint64_t>(k) + 1 < n ? ld(mul_loops::pairs(p) + k) : p[2 * k];
        };
    };
    const uint64_t len = na + nb;
    tiny_product((na + 1) / 2, (nb + 1) / 2, reader(a, na), reader(b, nb), [out, len](int k, uint64_t v) {
        const uint64_t at = 2 * static_cast<uint64_t>(k);
        // For 3 by 2 words, len is 5: k = 0 and 1 store whole pairs and k = 2 stores only its low
        // half. For 3 by 3, k = 3 starts at word 6 and is dropped; it is zero, because the product
        // fits in six words.
        if (at + 1 < len) {
            st(mul_loops::pairs(out) + k, v);
        } else if (at < len) {
            const uint32_t low = static_cast<uint32_t>(v);
            std::memcpy(out + at, &low, sizeof low);
        }
    });
}

void mul64(uint64_t* out, const uint64_t* a, uint64_t na, const uint64_t* b, uint64_t nb) {
    // From here on a is the longer operand, so the inner loops are the long ones. nb must be at
    // least 1: the paths below read b[0] without a test.
    if (na < nb) {
        std::swap(a, b);
        std::swap(na, nb);
    }
    if (na <= 3) {
        const auto reader = [](const uint64_t* p) { return [p](int k) { return ld(p + k); }; };
        tiny_product(na, nb, reader(a), reader(b), [out](int k, uint64_t v) { st(out + k, v); });
        return;
    }
    uint64_t j = 0;
    if (nb >= 4) {
        mul_loops::mul_4_rows<false>(out, a, na, b);
        // The first pass writes the output and later passes add to it, which is what the template
        // flag selects. With nb = 7, rows 0 to 3 go in one pass and rows 4 to 6 are left to the
        // single-row loop.
        for (j = 4; j + 4 <= nb; j += 4) mul_loops::mul_4_rows<true>(out + j, a, na, b + j);
    } else {
        st(out + na, mul_loops::mul_1(out, a, na, ld(b), 0));
        j = 1;
    }
    // Rows must go upwards: row j adds to words the earlier rows have set and is the first to
    // write out[j + na], where its carry goes.
    for (; j < nb; j++) st(out + j + na, mul_loops::addmul_1(out + j, a, na, ld(b + j), 0));
}

// out[1 .. 2r) = the cross products of y[0 .. r), r = 2 or 3, plus the
// r - 1 words in place at out[1 ..); the sum fits.
inline void last_cross_products(uint64_t* out, const uint64_t* y, uint64_t r) {
    const uint64_t y0 = ld(y), y1 = ld(y + 1);
    const u128 p01 = static_cast<u128>(y0) * y1;
    // acc collects one output column at a time; the part above 64 bits moves on to the next
    // column. y[i] * y[j] starts at column i + j, so the first product belongs in out[1].
    u128 acc = static_cast<u128>(static_cast<uint64_t>(p01)) + ld(out + 1);
    st(out + 1, static_cast<uint64_t>(acc));
    acc = (acc >> 64) + static_cast<uint64_t>(p01 >> 64);
    if (r == 2) {
        st(out + 2, static_cast<uint64_t>(acc));
        // No cross product reaches the top word, but it has to be set before the doubling step
        // works on the whole result.
        st(out + 3, 0);
        return;
    }
    const uint64_t y2 = ld(y + 2);
    const u128 p02 = static_cast<u128>(y0) * y2;
    const u128 p12 = static_cast<u128>(y1) * y2;
    acc += static_cast<uint64_t>(p02);
    acc += ld(out + 2);
    st(out + 2, static_cast<uint64_t>(acc));
    // Column 3 takes the high half of y0 * y2 and the low half of y1 * y2, as both fall there.
    acc = (acc >> 64) + static_cast<uint64_t>(p02 >> 64) + static_cast<uint64_t>(p12);
    st(out + 3, static_cast<uint64_t>(acc));
    st(out + 4, static_cast<uint64_t>(acc >> 64) + static_cast<uint64_t>(p12 >> 64));
    st(out + 5, 0);
}

// The cross products once, four rows per pass (each block of four words
// with its own triangle and every word above it), then doubled with the
// squares of the words added on the way.
[[gnu::always_inline]] inline void sqr64(uint64_t* out, const uint64_t* in, uint64_t n) {
    if (n == 1) {
        const uint64_t x = ld(in);
        const u128 p = static_cast<u128>(x) * x;
        st(out, static_cast<uint64_t>(p));
        st(out + 1, static_cast<uint64_t>(p >> 64));
        return;
    }
    if (n <= 4) {
        mul_loops::sqr_short(out, in, n);
        return;
    }
    // Block i writes out[2i + 1 .. n + i + 4), adding below n + i; the r < 4
    // words left over form the last triangle.
    st(out, 0);
    // With n = 6 this pass writes out[1 .. 10). Two words are then left, and last_cross_products
    // at out + 8 adds to out[9] and sets out[10] and out[11]. With n = 8 a second pass ends
    // exactly at out[16) and nothing is left over.
    mul_loops::sqr_4_rows<false>(out + 1, n - 1, in);
    uint64_t i = 4;
    for (; n - i >= 4; i += 4) mul_loops::sqr_4_rows<true>(out + 2 * i + 1, n - i - 1, in + i);
    const uint64_t r = n - i;
    // A single leftover word has no cross products of its own, and the passes stop one word short
    // of the end.
    if (r == 1) st(out + 2 * n - 1, 0);
    if (r >= 2) last_cross_products(out + 2 * i, in + i, r);
    mul_loops::addlsh1_diag(out, in, n);
}

}  // namespace

template <typename W>
void basecase_mul(W* out, const W* a, uint64_t na, const W* b, uint64_t nb) {
    if constexpr (sizeof(W) == 4) {
        // The subtraction is unsigned, so a length of 0 wraps to a huge value and fails the test;
        // only lengths 1 and 2 pass.
        if (na - 1 < 2 && nb - 1 < 2) {
            // One machine product, before anything that needs a stack frame.
            const u128 p = static_cast<u128>(na == 2 ? ld(mul_loops::pairs(a)) : a[0]) *
                           (nb == 2 ? ld(mul_loops::pairs(b)) : b[0]);
            const uint64_t lo = static_cast<uint64_t>(p), hi = static_cast<uint64_t>(p >> 64);
            std::memcpy(out, &lo, 4 * std::min<uint64_t>(na + nb, 2));
            // Copies only the words the product has: 2 by 1 words makes three, so 4 bytes come
            // from hi. These must be its low half, which holds on little-endian machines.
            if (na + nb > 2) std::memcpy(out + 2, &hi, 4 * (na + nb - 2));
            return;
        }
    } else if (na == 1 && nb == 1) {
        const u128 p = static_cast<u128>(ld(a)) * ld(b);
        st(out, static_cast<uint64_t>(p));
        st(out + 1, static_cast<uint64_t>(p >> 64));
        return;
    }
    // This has to come before the general paths, which read the first word of both operands.
    if (na == 0 || nb == 0) {
        for (uint64_t i = 0; i < na + nb; i++) out[i] = 0;
        return;
    }
    // Only the same pointer and length count as a square; equal values stored in two places take
    // the ordinary product.
    if (a == b && na == nb) {
        basecase_sqr<W>(out, a, na);
        return;
    }
    if constexpr (sizeof(W) == 4) {
        // In registers up to three 64-bit words, and four where an odd top
        // word would otherwise cost a row of its own.
        if ((na <= 6 && nb <= 6) || (((na | nb) & 1) != 0 && na <= 8 && nb <= 8)) {
            // An 7 by 8 product runs here as 4 by 4 words, while 8 by 8 goes on to the pair loop.
            tiny_mul32(out, a, na, b, nb);
            return;
        }
        if (na < nb) {
            std::swap(a, b);
            std::swap(na, nb);
        }
        mul_loops::mul_by_pairs(out, a, na, b, nb, mul64);
    } else {
        mul64(out, a, na, b, nb);
    }
}

template <typename W>
void basecase_mul_equal(W* out, const W* a, const W* b, uint64_t n) {
    // Passing the same pointer twice reaches the squaring code through basecase_mul.
    basecase_mul<W>(out, a, n, b, n);
}

template <typename W>
void basecase_sqr(W* out, const W* in, uint64_t n) {
    if constexpr (sizeof(W) == 4) {
        mul_loops::sqr_by_pairs(out, in, n, sqr64);
    } else {
        sqr64(out, in, n);
    }
}

template void basecase_mul<uint32_t>(uint32_t*, const uint32_t*, uint64_t, const uint32_t*, uint64_t);
template void basecase_mul<uint64_t>(uint64_t*, const uint64_t*, uint64_t, const uint64_t*, uint64_t);
// The equal-length form is instantiated for 32-bit words only, unlike the product and the square.
template void basecase_mul_equal<uint32_t>(uint32_t*, const uint32_t*, const uint32_t*, uint64_t);
template void basecase_sqr<uint32_t>(uint32_t*, const uint32_t*, uint64_t);
template void basecase_sqr<uint64_t>(uint64_t*, const uint64_t*, uint64_t);

}  // namespace kvp
