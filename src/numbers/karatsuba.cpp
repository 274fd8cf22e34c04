#include "numbers/karatsuba.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "numbers/basecase.h"
#include "numbers/mul_loops.h"
#include "numbers/product_cut.h"

namespace kvp {

namespace {

// The recursion runs on 64-bit words; 32-bit arrays come in as pairs of
// words (mul_loops.h), so every access here goes through ld / st.
using mul_loops::ld;
using mul_loops::st;

constexpr uint64_t kSqrThreshold = karatsuba_sqr_threshold<uint64_t>;
constexpr uint64_t kMulThreshold = karatsuba_mul_threshold<uint64_t>;

inline uint64_t round_even(uint64_t m) { return m + (m & 1); }

inline void small_sqr(uint64_t* out, const uint64_t* in, uint64_t n) { basecase_sqr<uint64_t>(out, in, n); }

inline void small_mul(uint64_t* out, const uint64_t* a, const uint64_t* b, uint64_t n) {
    basecase_mul<uint64_t>(out, a, n, b, n);
}

// rp[0 .. n) += up[0 .. n); returns the carry.
inline uint64_t add_in_place(uint64_t* rp, const uint64_t* up, uint64_t n) {
    return mul_loops::add_sub_n<false>(rp, rp, up, n, 0);
}

// p[0 .. n) += c for a small signed c; whatever leaves the top is dropped
// (the callers' sums fit).
inline void add_small(uint64_t* p, uint64_t n, int64_t c) {
    if (c == 0 || n == 0) return;
    const uint64_t w = ld(p);
    const uint64_t s = w + static_cast<uint64_t>(c);
    st(p, s);
    if (c > 0 ? s >= w : s <= w) return;
    const uint64_t step = c > 0 ? 1 : ~uint64_t(0);
    for (uint64_t i = 1; i < n; i++) {
        const uint64_t v = ld(p + i);
        st(p + i, v + step);
        if (v != (c > 0 ? ~uint64_t(0) : 0)) return;
    }
}

// True when the low half X0 (h words) is at least the high half X1 (l words).
inline bool karatsuba_compare_halves(const uint64_t* x, uint64_t h, uint64_t l) {
    const uint64_t* x1 = x + h;
    if (l < h && ld(x + h - 1) != 0) return true;
    for (uint64_t i = l; i-- > 0;) {
        const uint64_t x0i = ld(x + i), x1i = ld(x1 + i);
        if (x0i != x1i) return x0i > x1i;
    }
    return true;
}

// out[0 .. h) = |X0 - X1|; returns X0 >= X1.
inline bool karatsuba_difference(uint64_t* out, const uint64_t* x, uint64_t h, uint64_t l) {
    const bool ge = karatsuba_compare_halves(x, h, l);
    if (ge) {
        const uint64_t borrow = mul_loops::add_sub_n<true>(out, x, x + h, l, 0);
        if (l < h) st(out + h - 1, ld(x + h - 1) - borrow);
    } else {
        mul_loops::add_sub_n<true>(out, x + h, x, l, 0);
        if (l < h) st(out + h - 1, 0);
    }
    return ge;
}

// out[0 .. 2h) holds P0 = X0 Y0, out[2h .. 2n) holds P1 = X1 Y1, d[0 .. 2h)
// holds D. Adds (P0 + P1 -/+ D) at word h. With a1 = P0's high half and b0
// = P1's low half, both middle blocks of the sum contain T = a1 + b0; three
// passes of at most two carry chains each (CF and OF) form T into P1's low
// half and T + a0 into a1; then a1 -/+ d0 beside T -/+ d1; then T + b1.
// Subtraction adds the complement of D plus one per block and takes the
// extra base power back from the block carry.
void karatsuba_combine(uint64_t* out, uint64_t n, uint64_t h, const uint64_t* d, bool subtract) {
    const uint64_t l = n - h;
    const uint64_t top_len = 2 * l - h;  // words of P1 above 3h: h or h - 2
    uint64_t* a1 = out + h;
    uint64_t* b0 = out + 2 * h;
    uint64_t ct, c1a, c1b, c2b;
    mul_loops::add_twice(a1, b0, out, h, ct, c1a);
    if (subtract) {
        mul_loops::add_two_rows<true>(a1, d, b0, d + h, h, c1b, c2b);
    } else {
        mul_loops::add_two_rows<false>(a1, d, b0, d + h, h, c1b, c2b);
    }
    const uint64_t c2a = mul_loops::add_sub_n<false>(b0, b0, out + 3 * h, top_len, 0);
    const int64_t sub = subtract ? 1 : 0;
    const int64_t k1 = static_cast<int64_t>(ct + c1a + c1b) - sub;
    const int64_t k2 = static_cast<int64_t>(ct + c2b) - sub;
    // Whatever leaves the top cancels out: the whole result fits in 2n words.
    add_small(out + 2 * h, 2 * n - 2 * h, k1);
    if (3 * h < 2 * n) add_small(out + 3 * h, 2 * n - 3 * h, k2);
    add_small(out + 2 * h + top_len, 2 * n - 2 * h - top_len, static_cast<int64_t>(c2a));
}

void karatsuba_sqr_impl(uint64_t* out, const uint64_t* in, uint64_t n, uint64_t* scratch);

inline void sqr_dispatch_impl(uint64_t* out, const uint64_t* in, uint64_t n, uint64_t* scratch) {
    if (n < kSqrThreshold) {
        small_sqr(out, in, n);
    } else {
        karatsuba_sqr_impl(out, in, n, scratch);
    }
}

void karatsuba_sqr_impl(uint64_t* out, const uint64_t* in, uint64_t n, uint64_t* scratch) {
    const uint64_t h = (n + 1) / 2;
    const uint64_t l = n - h;
    karatsuba_difference(out, in, h, l);
    uint64_t* deeper = scratch + 2 * h;
    if (l < kMulThreshold) {
        small_sqr(scratch, out, h);
        small_sqr(out, in, h);
        small_sqr(out + 2 * h, in + h, l);
    } else {
        sqr_dispatch_impl(scratch, out, h, deeper);
        sqr_dispatch_impl(out, in, h, deeper);
        sqr_dispatch_impl(out + 2 * h, in + h, l, deeper);
    }
    karatsuba_combine(out, n, h, scratch, true);
}

void karatsuba_mul_rec_impl(uint64_t* out, const uint64_t* a, const uint64_t* b, uint64_t n, uint64_t* scratch) {
    if (n < kMulThreshold) {
        small_mul(out, a, b, n);
        return;
    }
    const uint64_t h = (n + 1) / 2;
    const uint64_t l = n - h;
    const bool ga = karatsuba_difference(out, a, h, l);
    const bool gb = karatsuba_difference(out + h, b, h, l);
    uint64_t* deeper = scratch + 2 * h;
    if (l < kMulThreshold) {
        small_mul(scratch, out, out + h, h);
        small_mul(out, a, b, h);
        small_mul(out + 2 * h, a + h, b + h, l);
    } else {
        karatsuba_mul_rec_impl(scratch, out, out + h, h, deeper);
        karatsuba_mul_rec_impl(out, a, b, h, deeper);
        karatsuba_mul_rec_impl(out + 2 * h, a + h, b + h, l, deeper);
    }
    karatsuba_combine(out, n, h, scratch, ga == gb);
}

// out[0 .. 2b) += p[0 .. 2b) when only out[0 .. b) held words before: the
// low half is added, the high half written above it with the carry.
inline void add_low_write_high(uint64_t* out, const uint64_t* p, uint64_t b) {
    uint64_t carry = add_in_place(out, p, b);
    uint64_t* hi = out + b;
    for (uint64_t i = 0; i < b; i++) {
        const uint64_t s = ld(p + b + i) + carry;
        carry = s < carry;
        st(hi + i, s);
    }
}

void karatsuba_mul_impl(uint64_t* out, const uint64_t* a, uint64_t na, const uint64_t* b, uint64_t nb,
                        uint64_t* scratch) {
    if (na < nb) {
        std::swap(a, b);
        std::swap(na, nb);
    }
    if (na == nb) {
        karatsuba_mul_rec_impl(out, a, b, na, scratch);
        return;
    }
    if (nb < kMulThreshold) {
        basecase_mul<uint64_t>(out, a, na, b, nb);
        return;
    }
    const uint64_t total = na + nb;
    if (na <= 2 * nb) {
        karatsuba_mul_impl(out + nb, a + nb, na - nb, b, nb, scratch);
        karatsuba_mul_rec_impl(scratch, a, b, nb, scratch + 2 * nb);
        std::memcpy(out, scratch, nb * sizeof(uint64_t));
        const uint64_t c = add_in_place(out + nb, scratch + nb, nb);
        add_small(out + 2 * nb, total - 2 * nb, static_cast<int64_t>(c));
        return;
    }
    // Chunks of nb words; chunk k belongs at out[k nb ..]. Even chunks go
    // straight into place, odd ones through the scratch.
    uint64_t* deeper = scratch + 2 * nb;
    karatsuba_mul_rec_impl(out, a, b, nb, deeper);
    uint64_t k = 1;
    while (na - k * nb >= 3 * nb) {
        karatsuba_mul_rec_impl(out + (k + 1) * nb, a + (k + 1) * nb, b, nb, deeper);
        karatsuba_mul_rec_impl(scratch, a + k * nb, b, nb, deeper);
        const uint64_t c = add_in_place(out + k * nb, scratch, 2 * nb);
        add_small(out + (k + 2) * nb, nb, static_cast<int64_t>(c));
        k += 2;
    }
    if (na - k * nb > 2 * nb) {
        karatsuba_mul_rec_impl(scratch, a + k * nb, b, nb, deeper);
        add_low_write_high(out + k * nb, scratch, nb);
        k++;
    }
    const uint64_t rem = na - k * nb;
    if (rem == nb) {
        karatsuba_mul_rec_impl(scratch, a + k * nb, b, nb, deeper);
        add_low_write_high(out + k * nb, scratch, nb);
        return;
    }
    const uint64_t rest = rem - nb;
    karatsuba_mul_impl(out + (k + 1) * nb, a + (k + 1) * nb, rest, b, nb, scratch);
    karatsuba_mul_rec_impl(scratch, a + k * nb, b, nb, deeper);
    const uint64_t c = add_in_place(out + k * nb, scratch, 2 * nb);
    add_small(out + (k + 2) * nb, total - (k + 2) * nb, static_cast<int64_t>(c));
}

// The entry points of both word sizes: 64-bit words go straight in, 32-bit
// words as pairs, with their scratch as 64-bit words (the 32-bit scratch
// formulas hold at least what the 64-bit kernels take for half the words).
// 32-bit operands that are basecase work as pairs go there at once.

template <typename W>
void full_sqr(W* out, const W* in, uint64_t n, W* scratch) {
    if constexpr (sizeof(W) == 8) {
        sqr_dispatch_impl(out, in, n, scratch);
    } else if (n / 2 < kSqrThreshold) {
        basecase_sqr<W>(out, in, n);
    } else {
        mul_loops::sqr_by_pairs(out, in, n, [&](uint64_t* o, const uint64_t* x, uint64_t h) {
            sqr_dispatch_impl(o, x, h, mul_loops::pairs(scratch));
        });
    }
}

template <typename W>
void full_mul_equal(W* out, const W* a, const W* b, uint64_t n, W* scratch) {
    if constexpr (sizeof(W) == 8) {
        karatsuba_mul_rec_impl(out, a, b, n, scratch);
    } else if (n / 2 < kMulThreshold) {
        basecase_mul<W>(out, a, n, b, n);
    } else {
        mul_loops::mul_by_pairs(out, a, n, b, n,
                                [&](uint64_t* o, const uint64_t* x, uint64_t, const uint64_t* y, uint64_t h) {
                                    karatsuba_mul_rec_impl(o, x, y, h, mul_loops::pairs(scratch));
                                });
    }
}

template <typename W>
void full_mul(W* out, const W* a, uint64_t na, const W* b, uint64_t nb, W* scratch) {
    if constexpr (sizeof(W) == 8) {
        karatsuba_mul_impl(out, a, na, b, nb, scratch);
    } else if (std::min(na, nb) / 2 < kMulThreshold) {
        basecase_mul<W>(out, a, na, b, nb);
    } else {
        mul_loops::mul_by_pairs(out, a, na, b, nb,
                                [&](uint64_t* o, const uint64_t* x, uint64_t hx, const uint64_t* y, uint64_t hy) {
                                    karatsuba_mul_impl(o, x, hx, y, hy, mul_loops::pairs(scratch));
                                });
    }
}

}  // namespace

uint64_t karatsuba_level_sum(uint64_t m, uint64_t threshold) {
    uint64_t sum = 0;
    while (m >= threshold && m > 1) {
        sum += round_even(m);
        m = (m + 1) / 2;
    }
    return sum;
}

template <typename W>
uint64_t karatsuba_sqr_scratch(uint64_t n) {
    return karatsuba_level_sum(n, karatsuba_sqr_threshold<W>);
}

template <typename W>
uint64_t karatsuba_mul_rec_scratch(uint64_t n) {
    return karatsuba_level_sum(n, karatsuba_mul_threshold<W>);
}

template <typename W>
uint64_t karatsuba_mul_scratch(uint64_t m) {
    if (m < karatsuba_mul_threshold<W>) return 0;
    return 2 * m + karatsuba_level_sum(m, karatsuba_mul_threshold<W>);
}

template <typename W>
uint64_t sqr_window_scratch(uint64_t s, uint64_t e, uint64_t n) {
    const uint64_t m = cut_square(s, e, n).na;
    return sizeof(W) * (2 * m + karatsuba_level_sum(m, karatsuba_sqr_threshold<W>));
}

template <typename W>
uint64_t mul_window_equal_scratch(uint64_t s, uint64_t e, uint64_t n) {
    const uint64_t m = cut_square(s, e, n).na;
    return sizeof(W) * (2 * m + karatsuba_level_sum(m, karatsuba_mul_threshold<W>));
}

template <typename W>
uint64_t mul_window_scratch(uint64_t s, uint64_t e, uint64_t na, uint64_t nb) {
    const ProductCut c = cut_product(s, e, na, nb);
    const uint64_t product = c.na + c.nb;
    const uint64_t m = std::min(c.na, c.nb);
    return sizeof(W) * (product + karatsuba_mul_scratch<W>(m));
}

template <typename W>
uint64_t bkt_work_bytes(uint64_t n) {
    if constexpr (sizeof(W) == 8) {
        const uint64_t sq = 8 * karatsuba_level_sum(n, karatsuba_sqr_threshold<W>);
        const uint64_t mul =
            n >= karatsuba_mul_threshold<W> ? 16 * n + 8 * karatsuba_level_sum(n, karatsuba_mul_threshold<W>) : 0;
        return 24 * n + 8 + std::max(sq, mul);
    } else {
        const uint64_t sq = 16 * karatsuba_level_sum(n, karatsuba_sqr_threshold<W>);
        const uint64_t mul =
            n >= karatsuba_mul_threshold<W> ? 16 * (2 * n + karatsuba_level_sum(n, karatsuba_mul_threshold<W>)) : 0;
        return 12 * n + 4 + std::max(sq, mul);
    }
}

template <typename W>
void karatsuba_sqr(W* out, const W* in, uint64_t n, W* scratch) {
    if constexpr (sizeof(W) == 8) {
        karatsuba_sqr_impl(out, in, n, scratch);
    } else {
        full_sqr<W>(out, in, n, scratch);
    }
}

template <typename W>
void sqr_dispatch(W* out, const W* in, uint64_t n, W* scratch) {
    full_sqr<W>(out, in, n, scratch);
}

template <typename W>
void karatsuba_mul_rec(W* out, const W* a, const W* b, uint64_t n, W* scratch) {
    full_mul_equal<W>(out, a, b, n, scratch);
}

template <typename W>
void mul_equal_dispatch(W* out, const W* a, const W* b, uint64_t n, W* scratch) {
    full_mul_equal<W>(out, a, b, n, scratch);
}

template <typename W>
void karatsuba_mul(W* out, const W* a, uint64_t na, const W* b, uint64_t nb, W* scratch) {
    full_mul<W>(out, a, na, b, nb, scratch);
}

template <typename W>
void sqr_window(W* out, uint64_t s, uint64_t e, const W* in, uint64_t n, W* scratch) {
    const ProductCut c = cut_square(s, e, n);
    full_sqr<W>(scratch, in + c.skip_a, c.na, scratch + 2 * c.na);
    std::memcpy(out, scratch + c.s, (c.e - c.s) * sizeof(W));
}

template <typename W>
void mul_window_equal(W* out, uint64_t s, uint64_t e, const W* a, const W* b, uint64_t n, W* scratch) {
    const ProductCut c = cut_square(s, e, n);
    full_mul_equal<W>(scratch, a + c.skip_a, b + c.skip_b, c.na, scratch + 2 * c.na);
    std::memcpy(out, scratch + c.s, (c.e - c.s) * sizeof(W));
}

template <typename W>
void mul_window(W* out, uint64_t s, uint64_t e, const W* a, uint64_t na, const W* b, uint64_t nb, W* scratch) {
    const ProductCut c = cut_product(s, e, na, nb);
    if (c.swapped) std::swap(a, b);
    const uint64_t product = c.na + c.nb;
    full_mul<W>(scratch, a + c.skip_a, c.na, b + c.skip_b, c.nb, scratch + product);
    std::memcpy(out, scratch + c.s, (c.e - c.s) * sizeof(W));
}

#define KVP_KARATSUBA_INSTANTIATE(W)                                                                     \
    template uint64_t karatsuba_sqr_scratch<W>(uint64_t);                                                \
    template uint64_t karatsuba_mul_rec_scratch<W>(uint64_t);                                            \
    template uint64_t karatsuba_mul_scratch<W>(uint64_t);                                                \
    template uint64_t sqr_window_scratch<W>(uint64_t, uint64_t, uint64_t);                               \
    template uint64_t mul_window_equal_scratch<W>(uint64_t, uint64_t, uint64_t);                         \
    template uint64_t mul_window_scratch<W>(uint64_t, uint64_t, uint64_t, uint64_t);                     \
    template uint64_t bkt_work_bytes<W>(uint64_t);                                                       \
    template void karatsuba_sqr<W>(W*, const W*, uint64_t, W*);                                          \
    template void sqr_dispatch<W>(W*, const W*, uint64_t, W*);                                           \
    template void karatsuba_mul_rec<W>(W*, const W*, const W*, uint64_t, W*);                            \
    template void mul_equal_dispatch<W>(W*, const W*, const W*, uint64_t, W*);                           \
    template void karatsuba_mul<W>(W*, const W*, uint64_t, const W*, uint64_t, W*);                      \
    template void sqr_window<W>(W*, uint64_t, uint64_t, const W*, uint64_t, W*);                         \
    template void mul_window_equal<W>(W*, uint64_t, uint64_t, const W*, const W*, uint64_t, W*);         \
    template void mul_window<W>(W*, uint64_t, uint64_t, const W*, uint64_t, const W*, uint64_t, W*);

KVP_KARATSUBA_INSTANTIATE(uint32_t)
KVP_KARATSUBA_INSTANTIATE(uint64_t)

#undef KVP_KARATSUBA_INSTANTIATE

}  // namespace kvp
