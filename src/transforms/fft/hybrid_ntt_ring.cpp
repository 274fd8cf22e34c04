#include "transforms/fft/hybrid_ntt_ring.h"

#include <algorithm>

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


// Every kernel below writes a word array A and a few small signed
// corrections, then folds them. A shift by s = 32w + r bits (s < N) of a
// value V = D + h·2^N (D the e words, h small and signed) is
//     V·2^s ≡ A + 1 − (1 + h)·2^s,
// where A is D funnel-shifted by s with the words that pass 2^N
// complemented (−X = ~X + 1 − 2^(32w) over w words, the borrow then folded
// into the constants). A shift of N more is the negation: ~A + 1 + (1 + h)·2^s.
// So no borrow chain ever runs across the wrap, and the constants fold in at
// word 0 and word w.

namespace {

// z's value words + c, with |c| far below 2^N, normalized; sets the top word.
void fold_small(uint32_t* z, uint64_t e, int64_t c) {
    uint32_t top = 0;
    int64_t acc = c;
    for (uint64_t i = 0; i < e && acc != 0; i++) {
        acc += z[i];
        z[i] = uint32_t(acc);
        acc >>= 32;
    }
    if (acc > 0) {
        // Z + c − 2^N ≥ 0 is small; its value is one less (2^N ≡ −1).
        uint64_t i = 0;
        while (i < e && z[i]-- == 0) i++;
        if (i == e) top = 1;  // it was 0: −1 is 2^N, the words run back to 0
        if (top) std::fill(z, z + e, 0u);
    } else if (acc < 0) {
        // Z + c + 2^N < 2^N; its value is one more.
        uint64_t i = 0;
        while (i < e && ++z[i] == 0) i++;
        if (i == e) top = 1;
    }
    z[e] = top;
}

// Adds a small signed v at z[0], rippling over n words; the carry out.
int64_t ripple_add(uint32_t* z, uint64_t n, int64_t v) {
    for (uint64_t i = 0; i < n && v != 0; i++) {
        v += z[i];
        z[i] = uint32_t(v);
        v >>= 32;
    }
    return v;
}

inline uint32_t funnel(uint32_t cur, uint32_t prev, uint32_t r) {
    return uint32_t(((uint64_t(cur) << 32) | prev) >> (32 - r));
}

// Where a result of a shift by u in [0, 2N) goes: word w, bit r, negated
// when u ≥ N.
struct Shift {
    uint64_t w;
    uint32_t r;
    uint32_t flip;
};

inline Shift shift_of(uint64_t u, uint64_t e) {
    const uint64_t N = 32 * e;
    u %= 2 * N;
    const uint32_t flip = u >= N ? ~0u : 0u;
    if (u >= N) u -= N;
    return {u / 32, uint32_t(u % 32), flip};
}

// The constant at word w of a shifted value with high part h.
inline int64_t wrap_correction(const Shift& s, int64_t h) {
    const int64_t c = (1 + h) * (int64_t(1) << s.r);
    return s.flip ? c : -c;
}

// Finishes a shifted result: its constants, then the fold.
inline void finish_shifted(uint32_t* z, uint64_t e, const Shift& s, int64_t h) {
    const int64_t c = wrap_correction(s, h);
    if (s.w == 0) {
        fold_small(z, e, 1 + c);
        return;
    }
    fold_small(z, e, 1 - ripple_add(z + s.w, e - s.w, c));
}

// One output of the forward pass: the chain's words written rotated by its
// shift (past word e − w they wrap to the bottom, complemented).
struct Rotated {
    uint32_t* z;
    Shift s;
    uint32_t prev = 0;
};

template <bool Bits>
inline void put_rotated(Rotated& o, int64_t at, uint32_t mask, uint32_t word) {
    if constexpr (Bits) {
        o.z[at] = funnel(word, o.prev, o.s.r) ^ mask;
        o.prev = word;
    } else {
        o.z[at] = word ^ mask;
    }
}

// S = x + y and D = x − y formed word by word in one pass, S into `a`, D into
// `d`, each rotated by its shift. A rotated by 0 may be x or y: word j is
// written after x[j] and y[j] are read.
template <bool Bits>
void dif_pass(const uint32_t* x, const uint32_t* y, Rotated a, Rotated d, uint64_t e) {
    const int64_t tx = x[e], ty = y[e];
    uint64_t cs = 0;
    int64_t cd = 0;
    uint32_t last_s = 0, last_d = 0;
    // Segments between the two wrap points.
    const uint64_t wa = e - a.s.w, wd = e - d.s.w;
    const uint64_t cut1 = std::min(wa, wd), cut2 = std::max(wa, wd);
    uint64_t j = 0;
    for (int seg = 0; seg < 3; seg++) {
        const uint64_t end = seg == 0 ? cut1 : seg == 1 ? cut2 : e;
        const bool a_wrapped = j >= wa, d_wrapped = j >= wd;
        const int64_t oa = a_wrapped ? int64_t(a.s.w) - int64_t(e) : int64_t(a.s.w);
        const int64_t od = d_wrapped ? int64_t(d.s.w) - int64_t(e) : int64_t(d.s.w);
        const uint32_t ma = a_wrapped ? ~a.s.flip : a.s.flip;
        const uint32_t md = d_wrapped ? ~d.s.flip : d.s.flip;
#pragma GCC unroll 4
        for (; j < end; j++) {
            const uint32_t xj = x[j], yj = y[j];
            cs += uint64_t(xj) + yj;
            cd += int64_t(xj) - int64_t(yj);
            last_s = uint32_t(cs);
            last_d = uint32_t(cd);
            cs >>= 32;
            cd >>= 32;
            put_rotated<Bits>(a, int64_t(j) + oa, ma, last_s);
            put_rotated<Bits>(d, int64_t(j) + od, md, last_d);
        }
    }
    if constexpr (Bits) {
        // The bits shifted out of the last word land, complemented, under
        // the first one.
        a.z[a.s.w] ^= uint32_t(uint64_t(uint32_t(~last_s)) >> (32 - a.s.r));
        d.z[d.s.w] ^= uint32_t(uint64_t(uint32_t(~last_d)) >> (32 - d.s.r));
    }
    finish_shifted(a.z, e, a.s, tx + ty + int64_t(cs));
    finish_shifted(d.z, e, d.s, tx - ty + cd);
}

void dif(const uint32_t* x, const uint32_t* y, uint32_t* a, uint64_t sa, uint32_t* d, uint64_t sd, uint64_t e) {
    const Rotated ra{a, shift_of(sa, e)}, rd{d, shift_of(sd, e)};
    if (ra.s.r == 0 && rd.s.r == 0)
        dif_pass<false>(x, y, ra, rd, e);
    else
        dif_pass<true>(x, y, ra, rd, e);
}

// A term of a combination: a source element shifted by u (its words read
// rotated, those that wrapped complemented).
struct View {
    const uint32_t* src;
    Shift s;
};

inline View view_of(const uint32_t* x, uint64_t u, uint64_t e) { return {x, shift_of(u, e)}; }

// z_o ← Σ_i ±view_i for each output o, word by word in one pass; Neg has bit
// o·NV + i set where view i is subtracted in output o. An output may be the
// source of a view shifted by less than a word (it is read at the word being
// written, and its last word and top before the pass).
template <int NV, int NOUT, unsigned Neg, bool Bits>
void combine(const View (&v)[NV], uint32_t* const (&z)[NOUT], uint64_t e) {
    const uint32_t* p[NV];
    uint32_t mask[NV], prev[NV];
    int64_t corr[NV];
    for (int i = 0; i < NV; i++) {
        const uint64_t w = v[i].s.w;
        p[i] = v[i].src + (e - w);
        mask[i] = ~v[i].s.flip;
        prev[i] = v[i].src[e - 1 - w] ^ mask[i];
        corr[i] = wrap_correction(v[i].s, int64_t(v[i].src[e]));
    }
    int64_t acc[NOUT], c0[NOUT];
    for (int o = 0; o < NOUT; o++) {
        acc[o] = 0;
        c0[o] = 0;
        for (int i = 0; i < NV; i++) c0[o] += (Neg >> (o * NV + i)) & 1 ? -1 : 1;
    }
    // Breakpoints: where each view's rotation wraps back to its word 0.
    uint64_t cuts[NV];
    for (int i = 0; i < NV; i++) cuts[i] = v[i].s.w;
    std::sort(cuts, cuts + NV);
    uint64_t k = 0;
    for (int c = 0; c <= NV; c++) {
        const uint64_t end = c < NV ? cuts[c] : e;
#pragma GCC unroll 4
        for (; k < end; k++) {
            uint32_t word[NV];
            for (int i = 0; i < NV; i++) {
                const uint32_t cur = *p[i]++ ^ mask[i];
                word[i] = Bits ? funnel(cur, prev[i], v[i].s.r) : cur;
                prev[i] = cur;
            }
            for (int o = 0; o < NOUT; o++) {
                int64_t a = acc[o];
                for (int i = 0; i < NV; i++) {
                    if ((Neg >> (o * NV + i)) & 1)
                        a -= int64_t(word[i]);
                    else
                        a += int64_t(word[i]);
                }
                z[o][k] = uint32_t(a);
                acc[o] = a >> 32;
            }
        }
        if (c == NV) break;
        // Views whose rotation starts here: back to their word 0, plain, and
        // their constant at this word.
        for (int i = 0; i < NV; i++) {
            if (v[i].s.w != cuts[c] || p[i] != v[i].src + e) continue;
            p[i] = v[i].src;
            mask[i] = v[i].s.flip;
            for (int o = 0; o < NOUT; o++) acc[o] += (Neg >> (o * NV + i)) & 1 ? -corr[i] : corr[i];
        }
    }
    for (int o = 0; o < NOUT; o++) fold_small(z[o], e, c0[o] - acc[o]);
}

template <int NV, int NOUT, unsigned Neg>
void combine_any(const View (&v)[NV], uint32_t* const (&z)[NOUT], uint64_t e) {
    bool bits = false;
    for (int i = 0; i < NV; i++) bits |= v[i].s.r != 0;
    if (bits)
        combine<NV, NOUT, Neg, true>(v, z, e);
    else
        combine<NV, NOUT, Neg, false>(v, z, e);
}

// Output o's view i subtracted.
constexpr unsigned neg(int nv, int o, int i) { return 1u << (o * nv + i); }

// 2^(−s) = 2^(2N − s).
inline uint64_t inverse_shift(uint64_t s, uint64_t e) {
    const uint64_t N2 = 64 * e;
    s %= N2;
    return s == 0 ? 0 : N2 - s;
}

// √2^b for odd b: 2^f·(2^(N/2) − 1), f = (b − 1)/2 + N/4 mod 2N; the two
// shifts of the source, the first added, the second subtracted.
inline void root_views(const uint32_t* x, uint64_t b, uint64_t e, View& hi, View& lo) {
    const uint64_t N = 32 * e;
    const uint64_t f = ((b - 1) / 2 + N / 4) % (2 * N);
    hi = view_of(x, f + N / 2, e);
    lo = view_of(x, f, e);
}

// x·√2^(−b) = x·√2^(4N − b).
inline uint64_t inverse_twist(uint64_t b, uint64_t e) {
    const uint64_t N4 = 128 * e;
    b %= N4;
    return b == 0 ? 0 : N4 - b;
}

// z1 ← x·2^(−s) + y·2^(−t), z2 ← x·2^(−s) − y·2^(−t).
void dit(const uint32_t* x, const uint32_t* y, uint64_t s, uint64_t t, uint32_t* z1, uint32_t* z2, uint64_t e) {
    const View v[2] = {view_of(x, inverse_shift(s, e), e), view_of(y, inverse_shift(t, e), e)};
    uint32_t* const z[2] = {z1, z2};
    combine_any<2, 2, neg(2, 1, 1)>(v, z, e);
}

}  // namespace

void ring_butterfly(uint32_t* x, uint32_t* y, uint64_t e) { dit(x, y, 0, 0, x, y, e); }

void ring_butterfly_to(uint32_t* x, const uint32_t* y, uint32_t* z, uint64_t e) { dit(x, y, 0, 0, x, z, e); }

void ring_dif_words(uint32_t* x, const uint32_t* y, uint32_t* z, uint64_t w, uint64_t e) {
    dif(x, y, x, 0, z, 32 * w, e);
}

void ring_dif_words_to(const uint32_t* x, const uint32_t* y, uint32_t* s, uint32_t* z, uint64_t w,
                       uint64_t e) {
    dif(x, y, s, 0, z, 32 * w, e);
}

void ring_dif_bits(uint32_t* x, const uint32_t* y, uint32_t* z, uint64_t s, uint64_t e) { dif(x, y, x, 0, z, s, e); }

void ring_dit_words(uint32_t* x, const uint32_t* y, uint32_t* z, uint64_t w, uint64_t e) {
    dit(x, y, 0, 32 * w, x, z, e);
}

void ring_dit_words_to(const uint32_t* x, const uint32_t* y, uint32_t* z1, uint32_t* z2, uint64_t w,
                       uint64_t e) {
    dit(x, y, 0, 32 * w, z1, z2, e);
}

void ring_dit_bits(uint32_t* x, const uint32_t* y, uint32_t* z, uint64_t s, uint64_t e) { dit(x, y, 0, s, x, z, e); }

void ring_dif_twist(const uint32_t* x, const uint32_t* y, uint64_t s, uint64_t t, uint32_t* z1, uint32_t* z2,
                    uint64_t e) {
    dif(x, y, z1, s, z2, t, e);
}

void ring_dit_twist(const uint32_t* x, const uint32_t* y, uint64_t s, uint64_t t, uint32_t* z1, uint32_t* z2,
                    uint64_t e) {
    dit(x, y, s, t, z1, z2, e);
}

void ring_mul_pow2(const uint32_t* x, uint64_t s, uint32_t* z, uint64_t e) {
    const View v[1] = {view_of(x, s, e)};
    uint32_t* const out[1] = {z};
    combine_any<1, 1, 0>(v, out, e);
}

void ring_mul_sqrt2_part(const uint32_t* x, uint64_t f, uint32_t* z, uint64_t e) {
    const uint64_t N = 32 * e;
    const View v[2] = {view_of(x, f + N / 2, e), view_of(x, f, e)};
    uint32_t* const out[1] = {z};
    combine_any<2, 1, neg(2, 0, 1)>(v, out, e);
}

void ring_mul_root(const uint32_t* x, uint64_t b, uint32_t* z, uint64_t e) {
    b %= 128 * e;
    if (b % 2 == 0) {
        ring_mul_pow2(x, b / 2, z, e);
        return;
    }
    View v[2];
    root_views(x, b, e, v[0], v[1]);
    uint32_t* const out[1] = {z};
    combine_any<2, 1, neg(2, 0, 1)>(v, out, e);
}

void ring_div_root(const uint32_t* x, uint64_t b, uint32_t* z, uint64_t e) {
    b = inverse_twist(b, e);
    if (b == 0) {
        std::copy(x, x + e + 1, z);
        return;
    }
    ring_mul_root(x, b, z, e);
}

void ring_twisted_dif(const uint32_t* x, const uint32_t* y, uint64_t b, uint64_t c, uint32_t* z1, uint32_t* z2,
                      uint64_t e) {
    const uint64_t N4 = 128 * e;
    b %= N4;
    c %= N4;
    if (b % 2 == 0) {
        dif(x, y, z1, b / 2, z2, c / 2, e);
        return;
    }
    // (x ± y)·2^f·(2^(N/2) − 1) as four shifted sources, x and y untouched.
    View v[4];
    root_views(x, b, e, v[0], v[1]);
    root_views(y, b, e, v[2], v[3]);
    uint32_t* const o1[1] = {z1};
    combine_any<4, 1, neg(4, 0, 1) | neg(4, 0, 3)>(v, o1, e);
    root_views(x, c, e, v[0], v[1]);
    root_views(y, c, e, v[2], v[3]);
    uint32_t* const o2[1] = {z2};
    combine_any<4, 1, neg(4, 0, 1) | neg(4, 0, 2)>(v, o2, e);
}

void ring_twisted_dit(const uint32_t* x, const uint32_t* y, uint64_t b, uint64_t c, uint32_t* z1, uint32_t* z2,
                      uint64_t e) {
    b = inverse_twist(b, e);
    c = inverse_twist(c, e);
    if (b % 2 == 0) {
        dit(x, y, inverse_shift(b / 2, e), inverse_shift(c / 2, e), z1, z2, e);
        return;
    }
    View v[4];
    root_views(x, b, e, v[0], v[1]);
    root_views(y, c, e, v[2], v[3]);
    uint32_t* const z[2] = {z1, z2};
    combine_any<4, 2, neg(4, 0, 1) | neg(4, 0, 3) | neg(4, 1, 1) | neg(4, 1, 2)>(v, z, e);
}

}  // namespace kvp
