#include "transforms/fft/hybrid_ntt_ring.h"

#include <algorithm>
#include <cstring>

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
        if (i == e) {
            // It was 0: −1 is 2^N, and the words borrowed back to 0.
            top = 1;
            std::fill(z, z + e, 0u);
        }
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

// The passes run over 64-bit limbs (two value words each; e is even), read
// and written unaligned, since an element's stride e + 1 is odd.
inline uint64_t load64(const uint32_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void store64(uint32_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// r[t] ← r[t] ± w[t] over B limbs on one carry (or borrow) chain, c in and
// out. The chain stays in the flag: the compiler's carry intrinsics go
// through memory here.
template <bool Subtract, int B>
inline uint8_t chain(uint8_t c, uint64_t (&r)[B], const uint64_t (&w)[B]) {
    static_assert(B == 1 || B == 4);
    if constexpr (B == 4) {
        if constexpr (Subtract)
            asm("addb $0xff, %[c]\n\tsbbq %[w0], %[r0]\n\tsbbq %[w1], %[r1]\n\t"
                "sbbq %[w2], %[r2]\n\tsbbq %[w3], %[r3]\n\tsetc %[c]"
                : [r0] "+r"(r[0]), [r1] "+r"(r[1]), [r2] "+r"(r[2]), [r3] "+r"(r[3]), [c] "+q"(c)
                : [w0] "rm"(w[0]), [w1] "rm"(w[1]), [w2] "rm"(w[2]), [w3] "rm"(w[3])
                : "cc");
        else
            asm("addb $0xff, %[c]\n\tadcq %[w0], %[r0]\n\tadcq %[w1], %[r1]\n\t"
                "adcq %[w2], %[r2]\n\tadcq %[w3], %[r3]\n\tsetc %[c]"
                : [r0] "+r"(r[0]), [r1] "+r"(r[1]), [r2] "+r"(r[2]), [r3] "+r"(r[3]), [c] "+q"(c)
                : [w0] "rm"(w[0]), [w1] "rm"(w[1]), [w2] "rm"(w[2]), [w3] "rm"(w[3])
                : "cc");
    } else {
        if constexpr (Subtract)
            asm("addb $0xff, %[c]\n\tsbbq %[w0], %[r0]\n\tsetc %[c]"
                : [r0] "+r"(r[0]), [c] "+q"(c)
                : [w0] "rm"(w[0])
                : "cc");
        else
            asm("addb $0xff, %[c]\n\tadcq %[w0], %[r0]\n\tsetc %[c]"
                : [r0] "+r"(r[0]), [c] "+q"(c)
                : [w0] "rm"(w[0])
                : "cc");
    }
    return c;
}

// cur shifted up by r bits with the top bits of prev below, r in [0, 32).
inline uint64_t funnel(uint64_t cur, uint64_t prev, uint32_t r) {
    return (cur << r) | ((prev >> 1) >> (63 - r));
}

// A shift by u in [0, 2N): below N by s = 32w + r bits, negated (flip all
// ones) when u ≥ N. Whole words move by addressing: limbs are read and
// written at any word offset, so only r needs the funnel.
struct Shift {
    uint64_t w;
    uint32_t r;
    uint64_t flip;
};

inline Shift shift_of(uint64_t u, uint64_t e) {
    const uint64_t N = 32 * e;
    u %= 2 * N;
    const uint64_t flip = u >= N ? ~uint64_t(0) : 0;
    if (u >= N) u -= N;
    return {u / 32, uint32_t(u % 32), flip};
}

// The constant at word w of a shifted value with high part h.
inline int64_t wrap_correction(const Shift& s, int64_t h) {
    const int64_t c = (1 + h) * (int64_t(1) << s.r);
    return s.flip ? c : -c;
}

// Adds a constant c at word w of z; what is left for word 0 (the carry out
// of the top counts −1 there).
inline int64_t place_correction(uint32_t* z, uint64_t e, uint64_t w, int64_t c) {
    if (w == 0) return c;
    return -ripple_add(z + w, e - w, c);
}

// The running state of the forward pass, in locals so that the stores
// (which may alias anything) do not force them through memory.
struct DifState {
    uint8_t cs = 0, cd = 0;
    uint64_t prev_s = 0, prev_d = 0;
};

// Limbs 0 .. B − 1 of x and y: each carry chain over the block in the flag,
// the two chains taking turns, the shifts and stores after.
template <int B, bool BitsA, bool BitsD>
[[gnu::always_inline]] inline void dif_block(const uint32_t* x, const uint32_t* y, uint32_t* za, uint32_t* zd,
                                             uint64_t ma, uint64_t md, uint32_t ra, uint32_t rd, DifState& st) {
    uint64_t xv[B], yv[B], r[B];
    for (int t = 0; t < B; t++) xv[t] = load64(x + 2 * t), yv[t] = load64(y + 2 * t);
    for (int t = 0; t < B; t++) r[t] = xv[t];
    const uint8_t cs = chain<false, B>(st.cs, r, yv);
    const uint8_t cd = chain<true, B>(st.cd, xv, yv);
    uint64_t ps = st.prev_s, pd = st.prev_d;
    for (int t = 0; t < B; t++) {
        store64(za + 2 * t, (BitsA ? funnel(r[t], ps, ra) : r[t]) ^ ma);
        ps = r[t];
        store64(zd + 2 * t, (BitsD ? funnel(xv[t], pd, rd) : xv[t]) ^ md);
        pd = xv[t];
    }
    st = {cs, cd, ps, pd};
}

// Where limb j of a rotated output goes: words 2j + w up to e − 1, then
// wrapped to 2j + w − e, complemented; for odd w the limb at j = plain
// straddles the top (its high word wraps).
struct Placement {
    uint64_t plain, wrapped;  // first straddling and first wrapped limb
    bool straddles;
};

inline Placement placement(uint64_t w, uint64_t e) {
    const uint64_t plain = (e - w) / 2;
    return {plain, plain + (w & 1), (w & 1) != 0};
}

// One output of the forward pass: the chain's limbs written rotated.
struct Rotated {
    uint32_t* z;
    Shift s;
};

// Where limb j is written, and its mask, for a run of limbs from j on; the
// straddling limb goes to a buffer and is moved after.
struct Dest {
    uint32_t* to;
    uint64_t mask;
};

inline Dest dest_at(const Rotated& o, const Placement& p, uint64_t j, uint64_t e, uint32_t* buffer) {
    if (j < p.plain) return {o.z + (2 * j + o.s.w), o.s.flip};
    if (p.straddles && j == p.plain) return {buffer, o.s.flip};
    return {o.z + (2 * j + o.s.w - e), ~o.s.flip};
}

// The straddling limb's words: the low one under the top, the high one,
// wrapped, complemented at the bottom.
inline void put_straddle(const Rotated& o, const uint32_t* buffer, uint64_t e) {
    o.z[e - 1] = buffer[0];
    o.z[0] = ~buffer[1];
}

// S = x + y and D = x − y formed limb by limb in one pass, S into `a`, D into
// `d`, each rotated by its shift. A rotated by 0 may be x or y: limb j is
// written after x's and y's limb j are read.
template <bool BitsA, bool BitsD>
void dif_pass(const uint32_t* x, const uint32_t* y, const Rotated a, const Rotated d, uint64_t e) {
    const uint64_t L = e / 2;
    const int64_t tx = x[e], ty = y[e];
    const Placement pa = placement(a.s.w, e), pd = placement(d.s.w, e);
    const uint32_t ra = a.s.r, rd = d.s.r;
    uint32_t buf_a[2], buf_d[2];
    DifState st;
    // Segments between the points where either output's placement changes.
    uint64_t cuts[5] = {pa.plain, pa.wrapped, pd.plain, pd.wrapped, L};
    std::sort(cuts, cuts + 5);
    uint64_t j = 0;
    for (uint64_t end : cuts) {
        if (end <= j) continue;
        const Dest da = dest_at(a, pa, j, e, buf_a), dd = dest_at(d, pd, j, e, buf_d);
        // Destinations advance two words a limb from here to `end`.
        uint32_t* za = da.to;
        uint32_t* zd = dd.to;
        const uint32_t* xj = x + 2 * j;
        const uint32_t* yj = y + 2 * j;
        const uint64_t n = end - j;
        uint64_t i = 0;
        for (; i + 4 <= n; i += 4)
            dif_block<4, BitsA, BitsD>(xj + 2 * i, yj + 2 * i, za + 2 * i, zd + 2 * i, da.mask, dd.mask, ra, rd, st);
        for (; i < n; i++)
            dif_block<1, BitsA, BitsD>(xj + 2 * i, yj + 2 * i, za + 2 * i, zd + 2 * i, da.mask, dd.mask, ra, rd, st);
        if (pa.straddles && j == pa.plain) put_straddle(a, buf_a, e);
        if (pd.straddles && j == pd.plain) put_straddle(d, buf_d, e);
        j = end;
    }
    // The bits shifted out of the last limb land, complemented, under the
    // first one.
    if constexpr (BitsA) a.z[a.s.w] ^= uint32_t(~st.prev_s >> (64 - ra));
    if constexpr (BitsD) d.z[d.s.w] ^= uint32_t(~st.prev_d >> (64 - rd));
    const int64_t hs = tx + ty + st.cs, hd = tx - ty - st.cd;
    fold_small(a.z, e, 1 + place_correction(a.z, e, a.s.w, wrap_correction(a.s, hs)));
    fold_small(d.z, e, 1 + place_correction(d.z, e, d.s.w, wrap_correction(d.s, hd)));
}

void dif(const uint32_t* x, const uint32_t* y, uint32_t* a, uint64_t sa, uint32_t* d, uint64_t sd, uint64_t e) {
    const Rotated ra{a, shift_of(sa, e)}, rd{d, shift_of(sd, e)};
    if (ra.s.r == 0) {
        if (rd.s.r == 0)
            dif_pass<false, false>(x, y, ra, rd, e);
        else
            dif_pass<false, true>(x, y, ra, rd, e);
    } else {
        if (rd.s.r == 0)
            dif_pass<true, false>(x, y, ra, rd, e);
        else
            dif_pass<true, true>(x, y, ra, rd, e);
    }
}

// A term of a combination: a source element shifted by u (its words read
// rotated, those that wrapped complemented).
struct View {
    const uint32_t* src;
    Shift s;
};

inline View view_of(const uint32_t* x, uint64_t u, uint64_t e) { return {x, shift_of(u, e)}; }

// The running state of a combination's terms, in locals (see DifState).
template <int NV, int NOUT>
struct TermState {
    const uint32_t* at[NV];  // the words of each term's next limb
    uint64_t mask[NV], prev[NV];
    uint32_t r[NV];
    uint8_t carry[NOUT][NV];
};

// Limbs k .. k + B − 1 of every output: each term's B limbs, then each
// output's carry chain over them in the flag, then the stores.
template <int NV, int NOUT, unsigned Neg, unsigned Bits, int B>
[[gnu::always_inline]] inline void combine_block(TermState<NV, NOUT>& st, uint32_t* const (&z)[NOUT], uint64_t k) {
    uint64_t r[NOUT][B], w[B];
    for (int i = 0; i < NV; i++) {
        for (int t = 0; t < B; t++) {
            const uint64_t cur = load64(st.at[i] + 2 * t) ^ st.mask[i];
            w[t] = (Bits >> i) & 1 ? funnel(cur, st.prev[i], st.r[i]) : cur;
            st.prev[i] = cur;
        }
        st.at[i] += 2 * B;
        for (int o = 0; o < NOUT; o++) {
            if (i == 0) {
                for (int t = 0; t < B; t++) r[o][t] = w[t];
            } else if ((Neg >> (o * NV + i)) & 1) {
                st.carry[o][i] = chain<true, B>(st.carry[o][i], r[o], w);
            } else {
                st.carry[o][i] = chain<false, B>(st.carry[o][i], r[o], w);
            }
        }
    }
    for (int o = 0; o < NOUT; o++)
        for (int t = 0; t < B; t++) store64(z[o] + 2 * (k + t), r[o][t]);
}

// z_o ← Σ_i ±view_i for each output o, limb by limb in one pass, each term
// on its own carry chain; Neg has bit o·NV + i set where view i is
// subtracted in output o (view 0 never is). An output may be the source of a
// view shifted by less than a word: that source is read at the limb being
// written, its top and last word before the pass.
template <int NV, int NOUT, unsigned Neg, unsigned Bits>
void combine(const View (&v)[NV], uint32_t* const (&z)[NOUT], uint64_t e) {
    static_assert((Neg & ((1u << 0) | (1u << NV))) == 0);
    const uint64_t L = e / 2;
    TermState<NV, NOUT> st{};
    int64_t corr[NV];
    // View i reads its source rotated by w words: limbs below w/2 are the
    // source's top words, complemented; for odd w the limb at w/2 has one
    // word of each (from a buffer); above, the source from its word 0 or 1.
    uint32_t straddle[NV][2];
    uint64_t cuts[2 * NV + 1];
    for (int i = 0; i < NV; i++) {
        const uint64_t w = v[i].s.w;
        st.at[i] = v[i].src + (e - w);
        st.mask[i] = ~v[i].s.flip;
        // Below limb 0 stands the top word, complemented once more.
        st.prev[i] = uint64_t(uint32_t(~(v[i].src[e - 1 - w] ^ uint32_t(v[i].s.flip)))) << 32;
        st.r[i] = v[i].s.r;
        corr[i] = wrap_correction(v[i].s, int64_t(v[i].src[e]));
        straddle[i][0] = ~v[i].src[e - 1];
        straddle[i][1] = v[i].src[0];
        cuts[2 * i] = w / 2;
        cuts[2 * i + 1] = w / 2 + (w & 1);
    }
    cuts[2 * NV] = L;
    std::sort(cuts, cuts + 2 * NV + 1);
    uint64_t k = 0;
    for (uint64_t end : cuts) {
        if (end > k) {
            for (; k + 4 <= end; k += 4) combine_block<NV, NOUT, Neg, Bits, 4>(st, z, k);
            for (; k < end; k++) combine_block<NV, NOUT, Neg, Bits, 1>(st, z, k);
        }
        if (k == L) break;
        for (int i = 0; i < NV; i++) {
            const uint64_t w = v[i].s.w;
            if ((w & 1) && k == w / 2) {
                st.at[i] = straddle[i];
                st.mask[i] = v[i].s.flip;
            } else if (k == w / 2 + (w & 1)) {
                st.at[i] = v[i].src + (w & 1);
                st.mask[i] = v[i].s.flip;
            }
        }
    }
    for (int o = 0; o < NOUT; o++) {
        // Each term's chain ends in a carry or borrow worth ±2^N ≡ ∓1; each
        // term brings +1 at word 0 and its correction at its word.
        int64_t c0 = 0;
        for (int i = 0; i < NV; i++) {
            const bool minus = (Neg >> (o * NV + i)) & 1;
            c0 += minus ? int64_t(st.carry[o][i]) - 1 : 1 - int64_t(st.carry[o][i]);
            c0 += place_correction(z[o], e, v[i].s.w, minus ? -corr[i] : corr[i]);
        }
        fold_small(z[o], e, c0);
    }
}

// Bits has bit i set where view i has a bit shift (the funnel); a pair
// picks per view (an inverse butterfly's first term never shifts), larger
// sets all or none.
template <int NV, int NOUT, unsigned Neg>
void combine_any(const View (&v)[NV], uint32_t* const (&z)[NOUT], uint64_t e) {
    unsigned bits = 0;
    for (int i = 0; i < NV; i++) bits |= unsigned(v[i].s.r != 0) << i;
    if constexpr (NV == 2) {
        switch (bits) {
            case 0: return combine<NV, NOUT, Neg, 0>(v, z, e);
            case 1: return combine<NV, NOUT, Neg, 1>(v, z, e);
            case 2: return combine<NV, NOUT, Neg, 2>(v, z, e);
            default: return combine<NV, NOUT, Neg, 3>(v, z, e);
        }
    } else {
        if (bits == 0)
            combine<NV, NOUT, Neg, 0>(v, z, e);
        else
            combine<NV, NOUT, Neg, (1u << NV) - 1>(v, z, e);
    }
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
    const uint64_t N4 = 128 * e;
    b %= N4;
    c %= N4;
    if (b % 2 == 0) {
        dit(x, y, b / 2, c / 2, z1, z2, e);
        return;
    }
    View v[4];
    root_views(x, inverse_twist(b, e), e, v[0], v[1]);
    root_views(y, inverse_twist(c, e), e, v[2], v[3]);
    uint32_t* const z[2] = {z1, z2};
    combine_any<4, 2, neg(4, 0, 1) | neg(4, 0, 3) | neg(4, 1, 1) | neg(4, 1, 2)>(v, z, e);
}

}  // namespace kvp
