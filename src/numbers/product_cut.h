// The operand words that a window [s, e) of a product can reach, shared by
// the windowed kernels and the product dispatch so that both cut alike.
#pragma once

#include <cstdint>
#include <utility>

namespace kvp {

// The longer operand comes first (on equal lengths the given order); each
// keeps `n*` words starting `skip_*` words up, and [s, e) is the window in
// the product of the kept words. Carries from dropped low words are lost.
struct ProductCut {
    bool swapped;  // b is the longer operand: the first kept operand is b
    uint64_t s, e;
    uint64_t skip_a, na;
    uint64_t skip_b, nb;
};

inline ProductCut cut_product(uint64_t s, uint64_t e, uint64_t na, uint64_t nb) {
    ProductCut c{na < nb, s, e, 0, na, 0, nb};
    if (c.swapped) std::swap(c.na, c.nb);
    // Words of the first operand below s - nb (and of the second below
    // s - na) reach only positions below s.
    if (c.nb < c.s) {
        c.skip_a = c.s - c.nb;
        c.skip_b = c.na < c.s ? c.s - c.na : 0;
        c.na -= c.skip_a;
        c.nb -= c.skip_b;
        c.s -= c.skip_a + c.skip_b;
        c.e -= c.skip_a + c.skip_b;
    }
    // Words at positions e and above reach only positions e and above.
    const uint64_t x = c.na + c.nb - c.e;
    if (x > c.nb) {
        if (x > c.na) c.nb = c.e;
        c.na = c.e;
    }
    return c;
}

// The same for a square of n words: both operands lose the same words.
inline ProductCut cut_square(uint64_t s, uint64_t e, uint64_t n) {
    ProductCut c{false, s, e, 0, n, 0, n};
    if (n < s) {
        const uint64_t d = s - n;
        c.skip_a = c.skip_b = d;
        c.na = c.nb = n - d;
        c.s -= 2 * d;
        c.e -= 2 * d;
    }
    if (c.na > c.e) c.na = c.nb = c.e;
    return c;
}

}  // namespace kvp
