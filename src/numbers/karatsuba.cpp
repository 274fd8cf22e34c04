#include "numbers/karatsuba.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "numbers/basecase.h"
#include "numbers/mul_loops.h"
#include "numbers/carry.h"

namespace kvp {

namespace {

template <typename W>
constexpr bool kWide = sizeof(W) == 8;

template <typename W>
using DoubleWord = std::conditional_t<kWide<W>, unsigned __int128, uint64_t>;

template <typename W>
constexpr int word_bits = static_cast<int>(sizeof(W) * 8);

inline uint64_t round_even(uint64_t m) { return m + (m & 1); }

// Squares below the square threshold.
template <typename W>
inline void small_sqr(W* out, const W* in, uint64_t n) {
    if constexpr (kWide<W>) {
        if (n == 1) {
            const DoubleWord<W> p = static_cast<DoubleWord<W>>(in[0]) * in[0];
            out[0] = static_cast<W>(p);
            out[1] = static_cast<W>(p >> 64);
            return;
        }
        basecase_mul<W>(out, in, n, in, n);
    } else {
        basecase_sqr<W>(out, in, n);
    }
}

// Balanced products below the multiply threshold.
template <typename W>
inline void small_mul(W* out, const W* a, const W* b, uint64_t n) {
    if constexpr (kWide<W>) {
        basecase_mul<W>(out, a, n, b, n);
    } else {
        basecase_mul_equal<W>(out, a, b, n);
    }
}

// rp[0 .. n) += up[0 .. n); returns the carry.
template <typename W>
inline W add_in_place(W* rp, const W* up, uint64_t n) {
    if constexpr (kWide<W>) return mul_loops::add_sub_n<false>(rp, rp, up, n, 0);
    W c = 0;
    for (uint64_t i = 0; i < n; i++) {
        const DoubleWord<W> t = static_cast<DoubleWord<W>>(rp[i]) + up[i] + c;
        rp[i] = static_cast<W>(t);
        c = static_cast<W>(t >> word_bits<W>);
    }
    return c;
}

// Difference of two l-word arrays into out; returns the borrow.
template <typename W>
inline W sub_words_into(W* out, const W* x, const W* y, uint64_t l) {
    if constexpr (kWide<W>) return mul_loops::add_sub_n<true>(out, x, y, l, 0);
    W borrow = 0;
    for (uint64_t i = 0; i < l; i++) {
        const W xi = x[i], yi = y[i];
        const W d = xi - yi;
        const W nb = static_cast<W>(xi < yi) | static_cast<W>(d < borrow);
        out[i] = d - borrow;
        borrow = nb;
    }
    return borrow;
}

// True when the low half X0 (h words) is at least the high half X1 (l words).
template <typename W>
inline bool karatsuba_compare_halves(const W* x, uint64_t h, uint64_t l) {
    const W* x1 = x + h;
    if (l < h && x[h - 1] != 0) return true;
    for (uint64_t i = l; i-- > 0;) {
        if (x[i] != x1[i]) return x[i] > x1[i];
    }
    return true;
}

// out[0 .. h) = |X0 - X1|; returns X0 >= X1.
template <typename W>
inline bool karatsuba_difference(W* out, const W* x, uint64_t h, uint64_t l) {
    const bool ge = karatsuba_compare_halves(x, h, l);
    if (ge) {
        const W borrow = sub_words_into(out, x, x + h, l);
        if (l < h) out[h - 1] = x[h - 1] - borrow;
    } else {
        sub_words_into(out, x + h, x, l);
        if (l < h) out[h - 1] = 0;
    }
    return ge;
}

// out[0 .. 2h) holds P0 = X0 Y0, out[2h .. 2n) holds P1 = X1 Y1, d[0 .. 2h)
// holds D. Adds (P0 + P1 -/+ D) at word h. With a1 = P0's high half and b0
// = P1's low half, both middle blocks of the sum contain T = a1 + b0, so one
// pass forms T once and the two blocks from it; the block carries are
// propagated at the end. Subtraction adds the complement of D plus one per
// block and takes the extra base power back from the block carry.
// 64-bit words: the same sums in three passes of at most two carry chains
// each (CF and OF): T into P1's low half and T + a0 into a1; then a1 -/+ d0
// beside T -/+ d1; then T + b1.
template <typename W>
void karatsuba_combine64(W* out, uint64_t n, uint64_t h, const W* d, bool subtract) {
    const uint64_t l = n - h;
    const uint64_t top_len = 2 * l - h;
    W* a1 = out + h;
    W* b0 = out + 2 * h;
    uint64_t ct, c1a, c1b, c2b;
    mul_loops::add_twice(a1, b0, out, h, ct, c1a);
    if (subtract) {
        mul_loops::add_two_rows<true>(a1, d, b0, d + h, h, c1b, c2b);
    } else {
        mul_loops::add_two_rows<false>(a1, d, b0, d + h, h, c1b, c2b);
    }
    const uint64_t c2a = mul_loops::add_sub_n<false>(b0, b0, out + 3 * h, top_len, 0);
    using S = SignedWord<W>;
    const S sub = subtract ? 1 : 0;
    const S k1 = static_cast<S>(ct + c1a + c1b) - sub;
    const S k2 = static_cast<S>(ct + c2b) - sub;
    // Whatever leaves the top cancels out: the whole result fits in 2n words.
    add_word<W>(k1, out + 2 * h, 2 * n - 2 * h);
    if (3 * h < 2 * n) add_word<W>(k2, out + 3 * h, 2 * n - 3 * h);
    add_word<W>(static_cast<S>(c2a), out + 2 * h + top_len, 2 * n - 2 * h - top_len);
}

template <typename W>
void karatsuba_combine(W* out, uint64_t n, uint64_t h, const W* d, bool subtract) {
    if constexpr (kWide<W>) {
        karatsuba_combine64<W>(out, n, h, d, subtract);
        return;
    }
    using DW = DoubleWord<W>;
    constexpr int bits = word_bits<W>;
    const uint64_t l = n - h;
    const uint64_t top_len = 2 * l - h;  // words of P1 above 3h: h or h - 2
    W* a0 = out;
    W* a1 = out + h;
    W* b0 = out + 2 * h;
    const W* b1 = out + 3 * h;
    const W* d0 = d;
    const W* d1 = d + h;
    const W mask = subtract ? static_cast<W>(~W(0)) : W(0);
    W ct = 0;
    W c1 = subtract ? 1 : 0;
    W c2 = c1;
    for (uint64_t i = 0; i < h; i++) {
        const DW u = static_cast<DW>(a1[i]) + b0[i] + ct;
        const W t = static_cast<W>(u);
        ct = static_cast<W>(u >> bits);
        const W y = i < top_len ? b1[i] : W(0);
        const DW v = static_cast<DW>(t) + a0[i] + static_cast<W>(d0[i] ^ mask) + c1;
        const DW w = static_cast<DW>(t) + y + static_cast<W>(d1[i] ^ mask) + c2;
        a1[i] = static_cast<W>(v);
        c1 = static_cast<W>(v >> bits);
        b0[i] = static_cast<W>(w);
        c2 = static_cast<W>(w >> bits);
    }
    using S = SignedWord<W>;
    const S sub = subtract ? 1 : 0;
    const S k1 = static_cast<S>(c1) - sub + static_cast<S>(ct);
    const S k2 = static_cast<S>(c2) - sub + static_cast<S>(ct);
    // Whatever leaves the top cancels out: the whole result fits in 2n words.
    add_word<W>(k1, out + 2 * h, 2 * n - 2 * h);
    if (3 * h < 2 * n) add_word<W>(k2, out + 3 * h, 2 * n - 3 * h);
}

template <typename W>
void karatsuba_sqr_impl(W* out, const W* in, uint64_t n, W* scratch);

template <typename W>
void karatsuba_mul_rec_impl(W* out, const W* a, const W* b, uint64_t n, W* scratch);

template <typename W>
inline void sqr_dispatch_impl(W* out, const W* in, uint64_t n, W* scratch) {
    if (n < karatsuba_sqr_threshold<W>) {
        small_sqr<W>(out, in, n);
    } else {
        karatsuba_sqr_impl<W>(out, in, n, scratch);
    }
}

template <typename W>
void karatsuba_sqr_impl(W* out, const W* in, uint64_t n, W* scratch) {
    const uint64_t h = (n + 1) / 2;
    const uint64_t l = n - h;
    karatsuba_difference<W>(out, in, h, l);
    W* deeper = scratch + 2 * h;
    if (kWide<W> && l < karatsuba_mul_threshold<W>) {
        small_sqr<W>(scratch, out, h);
        small_sqr<W>(out, in, h);
        small_sqr<W>(out + 2 * h, in + h, l);
    } else {
        sqr_dispatch_impl<W>(scratch, out, h, deeper);
        sqr_dispatch_impl<W>(out, in, h, deeper);
        sqr_dispatch_impl<W>(out + 2 * h, in + h, l, deeper);
    }
    karatsuba_combine<W>(out, n, h, scratch, true);
}

template <typename W>
void karatsuba_mul_rec_impl(W* out, const W* a, const W* b, uint64_t n, W* scratch) {
    if (n < karatsuba_mul_threshold<W>) {
        small_mul<W>(out, a, b, n);
        return;
    }
    const uint64_t h = (n + 1) / 2;
    const uint64_t l = n - h;
    const bool ga = karatsuba_difference<W>(out, a, h, l);
    const bool gb = karatsuba_difference<W>(out + h, b, h, l);
    W* deeper = scratch + 2 * h;
    if (kWide<W> && l < karatsuba_mul_threshold<W>) {
        small_mul<W>(scratch, out, out + h, h);
        small_mul<W>(out, a, b, h);
        small_mul<W>(out + 2 * h, a + h, b + h, l);
    } else {
        karatsuba_mul_rec_impl<W>(scratch, out, out + h, h, deeper);
        karatsuba_mul_rec_impl<W>(out, a, b, h, deeper);
        karatsuba_mul_rec_impl<W>(out + 2 * h, a + h, b + h, l, deeper);
    }
    karatsuba_combine<W>(out, n, h, scratch, ga == gb);
}

// out[0 .. 2b) += p[0 .. 2b) when only out[0 .. b) held words before: the
// low half is added, the high half written above it with the carry.
template <typename W>
inline void add_low_write_high(W* out, const W* p, uint64_t b) {
    const W c = add_in_place<W>(out, p, b);
    W* hi = out + b;
    W carry = c;
    for (uint64_t i = 0; i < b; i++) {
        const W s = p[b + i] + carry;
        carry = static_cast<W>(s < carry);
        hi[i] = s;
    }
}

template <typename W>
void karatsuba_mul_impl(W* out, const W* a, uint64_t na, const W* b, uint64_t nb, W* scratch) {
    if (na < nb) {
        std::swap(a, b);
        std::swap(na, nb);
    }
    constexpr uint64_t T = karatsuba_mul_threshold<W>;
    if (na == nb) {
        karatsuba_mul_rec_impl<W>(out, a, b, na, scratch);
        return;
    }
    if (nb < T) {
        basecase_mul<W>(out, a, na, b, nb);
        return;
    }
    const uint64_t total = na + nb;
    if (na <= 2 * nb) {
        karatsuba_mul_impl<W>(out + nb, a + nb, na - nb, b, nb, scratch);
        karatsuba_mul_rec_impl<W>(scratch, a, b, nb, scratch + 2 * nb);
        std::memcpy(out, scratch, nb * sizeof(W));
        const W c = add_in_place<W>(out + nb, scratch + nb, nb);
        add_word<W>(static_cast<SignedWord<W>>(c), out + 2 * nb, total - 2 * nb);
        return;
    }
    // Chunks of nb words; chunk k belongs at out[k nb ..]. Even chunks go
    // straight into place, odd ones through the scratch.
    W* deeper = scratch + 2 * nb;
    karatsuba_mul_rec_impl<W>(out, a, b, nb, deeper);
    uint64_t k = 1;
    while (na - k * nb >= 3 * nb) {
        karatsuba_mul_rec_impl<W>(out + (k + 1) * nb, a + (k + 1) * nb, b, nb, deeper);
        karatsuba_mul_rec_impl<W>(scratch, a + k * nb, b, nb, deeper);
        const W c = add_in_place<W>(out + k * nb, scratch, 2 * nb);
        add_word<W>(static_cast<SignedWord<W>>(c), out + (k + 2) * nb, nb);
        k += 2;
    }
    if (na - k * nb > 2 * nb) {
        karatsuba_mul_rec_impl<W>(scratch, a + k * nb, b, nb, deeper);
        add_low_write_high<W>(out + k * nb, scratch, nb);
        k++;
    }
    const uint64_t rem = na - k * nb;
    if (rem == nb) {
        karatsuba_mul_rec_impl<W>(scratch, a + k * nb, b, nb, deeper);
        add_low_write_high<W>(out + k * nb, scratch, nb);
        return;
    }
    const uint64_t rest = rem - nb;
    karatsuba_mul_impl<W>(out + (k + 1) * nb, a + (k + 1) * nb, rest, b, nb, scratch);
    karatsuba_mul_rec_impl<W>(scratch, a + k * nb, b, nb, deeper);
    const W c = add_in_place<W>(out + k * nb, scratch, 2 * nb);
    add_word<W>(static_cast<SignedWord<W>>(c), out + (k + 2) * nb, total - (k + 2) * nb);
}

// The operand cuts of a windowed product, shared by the kernels and the
// scratch formulas.
struct MulCut {
    uint64_t drop_a, drop_b;  // low words dropped
    uint64_t na, nb;          // lengths after both cuts
    uint64_t s, e;            // window after the low cut
};

inline MulCut cut_square(uint64_t s, uint64_t e, uint64_t n) {
    MulCut c{0, 0, n, n, s, e};
    if (n < s) {
        const uint64_t d = s - n;
        c.drop_a = c.drop_b = d;
        c.na = c.nb = n - d;
        c.s -= 2 * d;
        c.e -= 2 * d;
    }
    c.na = c.nb = std::min(c.na, c.e);
    return c;
}

// na is the longer length (A first on equal lengths).
inline MulCut cut_product(uint64_t s, uint64_t e, uint64_t na, uint64_t nb) {
    MulCut c{0, 0, na, nb, s, e};
    if (nb < s) {
        c.drop_a = s - nb;
        if (na < s) c.drop_b = s - na;
        c.na -= c.drop_a;
        c.nb -= c.drop_b;
        c.s -= c.drop_a + c.drop_b;
        c.e -= c.drop_a + c.drop_b;
    }
    const uint64_t x = c.na + c.nb - c.e;
    const uint64_t g = c.nb, f = c.na;
    if (x > g) c.na = c.e;
    if (x > f) c.nb = c.e;
    return c;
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
    if (na < nb) std::swap(na, nb);
    const MulCut c = cut_product(s, e, na, nb);
    const uint64_t product = c.na + c.nb;
    const uint64_t m = std::min(c.na, c.nb);
    return sizeof(W) * (product + karatsuba_mul_scratch<W>(m));
}

template <typename W>
uint64_t bkt_work_bytes(uint64_t n) {
    if constexpr (kWide<W>) {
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
    karatsuba_sqr_impl<W>(out, in, n, scratch);
}

template <typename W>
void sqr_dispatch(W* out, const W* in, uint64_t n, W* scratch) {
    sqr_dispatch_impl<W>(out, in, n, scratch);
}

template <typename W>
void karatsuba_mul_rec(W* out, const W* a, const W* b, uint64_t n, W* scratch) {
    karatsuba_mul_rec_impl<W>(out, a, b, n, scratch);
}

template <typename W>
void mul_equal_dispatch(W* out, const W* a, const W* b, uint64_t n, W* scratch) {
    karatsuba_mul_rec_impl<W>(out, a, b, n, scratch);
}

template <typename W>
void karatsuba_mul(W* out, const W* a, uint64_t na, const W* b, uint64_t nb, W* scratch) {
    karatsuba_mul_impl<W>(out, a, na, b, nb, scratch);
}

template <typename W>
void sqr_window(W* out, uint64_t s, uint64_t e, const W* in, uint64_t n, W* scratch) {
    const MulCut c = cut_square(s, e, n);
    sqr_dispatch_impl<W>(scratch, in + c.drop_a, c.na, scratch + 2 * c.na);
    std::memcpy(out, scratch + c.s, (c.e - c.s) * sizeof(W));
}

template <typename W>
void mul_window_equal(W* out, uint64_t s, uint64_t e, const W* a, const W* b, uint64_t n, W* scratch) {
    const MulCut c = cut_square(s, e, n);
    karatsuba_mul_rec_impl<W>(scratch, a + c.drop_a, b + c.drop_b, c.na, scratch + 2 * c.na);
    std::memcpy(out, scratch + c.s, (c.e - c.s) * sizeof(W));
}

template <typename W>
void mul_window(W* out, uint64_t s, uint64_t e, const W* a, uint64_t na, const W* b, uint64_t nb, W* scratch) {
    if (na < nb) {
        std::swap(a, b);
        std::swap(na, nb);
    }
    const MulCut c = cut_product(s, e, na, nb);
    const uint64_t product = c.na + c.nb;
    karatsuba_mul_impl<W>(scratch, a + c.drop_a, c.na, b + c.drop_b, c.nb, scratch + product);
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
