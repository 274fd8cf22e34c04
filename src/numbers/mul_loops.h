// Inner loops of the 64-bit word products, written with MULX and the two
// independent carry chains of ADCX (CF) and ADOX (OF). Internal to the
// multiply kernels.
//
// The 32-bit kernels hand their arrays to these loops as 64-bit words (two
// 32-bit words are one 64-bit word of the same bytes), so the arrays may be
// only 4-byte aligned and may hold 32-bit objects: every access outside the
// assembly goes through ld / st.
#pragma once

#include <cstdint>
#include <cstring>

namespace kvp::mul_loops {

using u128 = unsigned __int128;

inline uint64_t ld(const uint64_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void st(uint64_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

// rp[0 .. n) += up[0 .. n) * v + c; returns the carry word. The n mod 4
// lowest words go one at a time, the rest four at a time, on one pair of
// carry chains: the product words on CF, the words of rp on OF. The loop
// counter runs in rcx so that JRCXZ can test it without touching a flag.
inline uint64_t addmul_1(uint64_t* rp, const uint64_t* up, uint64_t n, uint64_t v, uint64_t c) {
    const uint64_t rem = n & 3;
    int64_t i = -static_cast<int64_t>(rem);
    const int64_t wide = -static_cast<int64_t>(n - rem);
    uint64_t lo, hi;
    __asm__ volatile(
        "xor %k[lo], %k[lo]\n\t"
        "jrcxz 3f\n"
        "4:\n\t"
        "mulx (%[u1],%[i],8), %[lo], %[hi]\n\t"
        "adcx %[c], %[lo]\n\t"
        "adox (%[r1],%[i],8), %[lo]\n\t"
        "mov %[lo], (%[r1],%[i],8)\n\t"
        "mov %[hi], %[c]\n\t"
        "lea 1(%[i]), %[i]\n\t"
        "jrcxz 3f\n\t"
        "jmp 4b\n"
        "3:\n\t"
        "mov %[wide], %[i]\n\t"
        "jrcxz 2f\n"
        "1:\n\t"
        "mulx (%[u],%[i],8), %[lo], %[hi]\n\t"
        "adcx %[c], %[lo]\n\t"
        "adox (%[r],%[i],8), %[lo]\n\t"
        "mov %[lo], (%[r],%[i],8)\n\t"
        "mulx 8(%[u],%[i],8), %[lo], %[c]\n\t"
        "adcx %[hi], %[lo]\n\t"
        "adox 8(%[r],%[i],8), %[lo]\n\t"
        "mov %[lo], 8(%[r],%[i],8)\n\t"
        "mulx 16(%[u],%[i],8), %[lo], %[hi]\n\t"
        "adcx %[c], %[lo]\n\t"
        "adox 16(%[r],%[i],8), %[lo]\n\t"
        "mov %[lo], 16(%[r],%[i],8)\n\t"
        "mulx 24(%[u],%[i],8), %[lo], %[c]\n\t"
        "adcx %[hi], %[lo]\n\t"
        "adox 24(%[r],%[i],8), %[lo]\n\t"
        "mov %[lo], 24(%[r],%[i],8)\n\t"
        "lea 4(%[i]), %[i]\n\t"
        "jrcxz 2f\n\t"
        "jmp 1b\n"
        "2:\n\t"
        "mov $0, %k[lo]\n\t"
        "adcx %[lo], %[c]\n\t"
        "adox %[lo], %[c]\n\t"
        : [c] "+&r"(c), [i] "+&c"(i), [lo] "=&r"(lo), [hi] "=&r"(hi)
        : [u1] "r"(up + rem), [r1] "r"(rp + rem), [u] "r"(up + n), [r] "r"(rp + n), [wide] "r"(wide), "d"(v)
        : "cc", "memory");
    return c;
}

// rp[0 .. n) = up[0 .. n) * v + c; returns the carry word.
inline uint64_t mul_1(uint64_t* rp, const uint64_t* up, uint64_t n, uint64_t v, uint64_t c) {
    for (uint64_t i = 0; i < n; i++) {
        const u128 t = static_cast<u128>(ld(up + i)) * v + c;
        st(rp + i, static_cast<uint64_t>(t));
        c = static_cast<uint64_t>(t >> 64);
    }
    return c;
}

// Four rows in one pass over up: b[0..4) stays in memory, up[i] goes to rdx
// and the five pending product words r0..r4 ride in registers. Every step
// starts with both flags clear (the new top word r4 is zeroed by an XOR that
// also clears CF and OF), and the pending value always fits in the five
// words, so no carry is live across the loop branch. ADD_OLD adds the word
// already in place (or is empty).
#define KVP_ROWS4_LOOP(ADD_OLD)               \
    "1:\n\t"                                  \
    "xor %k[r4], %k[r4]\n\t"                  \
    "mov (%[u],%[i],8), %%rdx\n\t"            \
    "mulx (%[b]), %[t0], %[t1]\n\t"           \
    "adcx %[t0], %[r0]\n\t" ADD_OLD           \
    "adox %[t1], %[r1]\n\t"                   \
    "mulx 8(%[b]), %[t0], %[t1]\n\t"          \
    "adcx %[t0], %[r1]\n\t"                   \
    "adox %[t1], %[r2]\n\t"                   \
    "mulx 16(%[b]), %[t0], %[t1]\n\t"         \
    "adcx %[t0], %[r2]\n\t"                   \
    "adox %[t1], %[r3]\n\t"                   \
    "mulx 24(%[b]), %[t0], %[t1]\n\t"         \
    "adcx %[t0], %[r3]\n\t"                   \
    "adox %[t1], %[r4]\n\t"                   \
    "adc $0, %[r4]\n\t"                       \
    "mov %[r0], (%[r],%[i],8)\n\t"            \
    "mov %[r1], %[r0]\n\t"                    \
    "mov %[r2], %[r1]\n\t"                    \
    "mov %[r3], %[r2]\n\t"                    \
    "mov %[r4], %[r3]\n\t"                    \
    "inc %[i]\n\t"                            \
    "jnz 1b\n\t"

// The pending words of the four-row loop.
struct Pending4 {
    uint64_t w0, w1, w2, w3;
};

// The loop over u[i .. 0), i < 0, with the pending words carried in and
// out; kAdd: r[i .. 0) += the low words, else r[i .. 0) =.
template <bool kAdd>
inline void rows4_loop(uint64_t* r, const uint64_t* u, int64_t i, const uint64_t* b, Pending4& p) {
    uint64_t r0 = p.w0, r1 = p.w1, r2 = p.w2, r3 = p.w3, r4, t0, t1, d;
    if constexpr (kAdd) {
        __asm__ volatile(KVP_ROWS4_LOOP("adox (%[r],%[i],8), %[r0]\n\t")
                         : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [r4] "=&r"(r4),
                           [t0] "=&r"(t0), [t1] "=&r"(t1), [i] "+&r"(i), "=&d"(d)
                         : [u] "r"(u), [r] "r"(r), [b] "r"(b)
                         : "cc", "memory");
    } else {
        __asm__ volatile(KVP_ROWS4_LOOP("")
                         : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [r4] "=&r"(r4),
                           [t0] "=&r"(t0), [t1] "=&r"(t1), [i] "+&r"(i), "=&d"(d)
                         : [u] "r"(u), [r] "r"(r), [b] "r"(b)
                         : "cc", "memory");
    }
    p = Pending4{r0, r1, r2, r3};
}

#undef KVP_ROWS4_LOOP

inline void store_4(uint64_t* r, const Pending4& p) {
    st(r, p.w0);
    st(r + 1, p.w1);
    st(r + 2, p.w2);
    st(r + 3, p.w3);
}

// rp += up[0 .. n) * b[0 .. 4) (n >= 1): kAdd: rp[0 .. n) += the low
// words and rp[n .. n + 4) written; else rp[0 .. n + 4) =.
template <bool kAdd>
inline void mul_4_rows(uint64_t* rp, const uint64_t* up, uint64_t n, const uint64_t* b) {
    Pending4 p{0, 0, 0, 0};
    rows4_loop<kAdd>(rp + n, up + n, -static_cast<int64_t>(n), b, p);
    store_4(rp + n, p);
}

// Four rows of a square's cross products, b[0..4) and the m - 3 words above
// them at b + 4: row k adds b[k] times every word above it, the product of
// b[k] and b[j] at rp[k + j - 1] (m >= 3). The first three steps run the
// triangle among b itself with one, two and three multipliers, then the
// loop takes all four. kAdd: rp[0 .. m) += the low words, rp[m .. m + 4)
// written; else rp[0 .. m + 4) =.
template <bool kAdd>
inline void sqr_4_rows(uint64_t* rp, uint64_t m, const uint64_t* b) {
    Pending4 p;
    uint64_t t0, t1, d;
    // Positions 0 .. 5 of the triangle live in p3, p4 (0, 1), p3 (2) and
    // p0, p1, p2 (3 .. 5); rp[0 .. 3) are finished on the way.
#define KVP_SQR4_TRIANGLE(ADD0, ADD1, ADD2)    \
    "mov 8(%[b]), %%rdx\n\t"                   \
    "mulx (%[b]), %[p3], %[p4]\n\t" ADD0       \
    "mov %[p3], (%[rp])\n\t"                   \
    "xor %k[p0], %k[p0]\n\t"                   \
    "xor %k[p3], %k[p3]\n\t"                   \
    "mov 16(%[b]), %%rdx\n\t"                  \
    "mulx (%[b]), %[t0], %[t1]\n\t"            \
    "adcx %[t0], %[p4]\n\t" ADD1               \
    "adox %[t1], %[p3]\n\t"                    \
    "mulx 8(%[b]), %[t0], %[t1]\n\t"           \
    "adcx %[t0], %[p3]\n\t"                    \
    "adox %[t1], %[p0]\n\t"                    \
    "adc $0, %[p0]\n\t"                        \
    "mov %[p4], 8(%[rp])\n\t"                  \
    "xor %k[p1], %k[p1]\n\t"                   \
    "xor %k[p2], %k[p2]\n\t"                   \
    "mov 24(%[b]), %%rdx\n\t"                  \
    "mulx (%[b]), %[t0], %[t1]\n\t"            \
    "adcx %[t0], %[p3]\n\t" ADD2               \
    "adox %[t1], %[p0]\n\t"                    \
    "mulx 8(%[b]), %[t0], %[t1]\n\t"           \
    "adcx %[t0], %[p0]\n\t"                    \
    "adox %[t1], %[p1]\n\t"                    \
    "mulx 16(%[b]), %[t0], %[t1]\n\t"          \
    "adcx %[t0], %[p1]\n\t"                    \
    "adox %[t1], %[p2]\n\t"                    \
    "adc $0, %[p2]\n\t"                        \
    "mov %[p3], 16(%[rp])\n\t"
    uint64_t p3, p4;
    if constexpr (kAdd) {
        __asm__ volatile(KVP_SQR4_TRIANGLE("add (%[rp]), %[p3]\n\tadc $0, %[p4]\n\t",
                                           "adox 8(%[rp]), %[p4]\n\t", "adox 16(%[rp]), %[p3]\n\t")
                         : [p0] "=&r"(p.w0), [p1] "=&r"(p.w1), [p2] "=&r"(p.w2), [p3] "=&r"(p3), [p4] "=&r"(p4),
                           [t0] "=&r"(t0), [t1] "=&r"(t1), "=&d"(d)
                         : [rp] "r"(rp), [b] "r"(b)
                         : "cc", "memory");
    } else {
        __asm__ volatile(KVP_SQR4_TRIANGLE("", "", "")
                         : [p0] "=&r"(p.w0), [p1] "=&r"(p.w1), [p2] "=&r"(p.w2), [p3] "=&r"(p3), [p4] "=&r"(p4),
                           [t0] "=&r"(t0), [t1] "=&r"(t1), "=&d"(d)
                         : [rp] "r"(rp), [b] "r"(b)
                         : "cc", "memory");
    }
#undef KVP_SQR4_TRIANGLE
    p.w3 = 0;
    if (m > 3) rows4_loop<kAdd>(rp + m, b + 1 + m, 3 - static_cast<int64_t>(m), b, p);
    store_4(rp + m, p);
}

// Squares of two to four words whole in registers: the cross products
// y[p] y[q] into T[p + q] (the triangle steps of sqr_4_rows, one more word
// each), then each T doubled on CF with the squares added on OF, and every
// word stored once.
#define KVP_CROSS_1                            \
    "mov 8(%[u]), %%rdx\n\t"                   \
    "mulx (%[u]), %[t1], %[t2]\n\t"
#define KVP_CROSS_2                            \
    "xor %k[lo], %k[lo]\n\t"                   \
    "mov 16(%[u]), %%rdx\n\t"                  \
    "mulx (%[u]), %[lo], %[hi]\n\t"            \
    "adcx %[lo], %[t2]\n\t"                    \
    "adox %[hi], %[t3]\n\t"                    \
    "mulx 8(%[u]), %[lo], %[hi]\n\t"           \
    "adcx %[lo], %[t3]\n\t"                    \
    "adox %[hi], %[t4]\n\t"                    \
    "adc $0, %[t4]\n\t"
#define KVP_CROSS_3                            \
    "xor %k[lo], %k[lo]\n\t"                   \
    "mov 24(%[u]), %%rdx\n\t"                  \
    "mulx (%[u]), %[lo], %[hi]\n\t"            \
    "adcx %[lo], %[t3]\n\t"                    \
    "adox %[hi], %[t4]\n\t"                    \
    "mulx 8(%[u]), %[lo], %[hi]\n\t"           \
    "adcx %[lo], %[t4]\n\t"                    \
    "adox %[hi], %[t5]\n\t"                    \
    "mulx 16(%[u]), %[lo], %[hi]\n\t"          \
    "adcx %[lo], %[t5]\n\t"                    \
    "adox %[hi], %[t6]\n\t"                    \
    "adc $0, %[t6]\n\t"
#define KVP_DIAG_0                             \
    "xor %k[lo], %k[lo]\n\t"                   \
    "mov (%[u]), %%rdx\n\t"                    \
    "mulx %%rdx, %[lo], %[hi]\n\t"             \
    "mov %[lo], (%[r])\n\t"                    \
    "adcx %[t1], %[t1]\n\t"                    \
    "adox %[hi], %[t1]\n\t"                    \
    "mov %[t1], 8(%[r])\n\t"
#define KVP_DIAG(I, A, B)                      \
    "mov " #I "(%[u]), %%rdx\n\t"              \
    "mulx %%rdx, %[lo], %[hi]\n\t"             \
    "adcx %[" #A "], %[" #A "]\n\t"            \
    "adox %[lo], %[" #A "]\n\t"                \
    "adcx %[" #B "], %[" #B "]\n\t"            \
    "adox %[hi], %[" #B "]\n\t"                \
    "mov %[" #A "], 2*" #I "(%[r])\n\t"        \
    "mov %[" #B "], 2*" #I "+8(%[r])\n\t"
#define KVP_SQR_SHORT(CODE)                                                                                     \
    __asm__ volatile(CODE                                                                                       \
                     : [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "+&r"(t3), [t4] "+&r"(t4), [t5] "+&r"(t5),          \
                       [t6] "+&r"(t6), [t7] "+&r"(t7), [lo] "=&r"(lo), [hi] "=&r"(hi), "=&d"(d)                 \
                     : [u] "r"(up), [r] "r"(rp)                                                                 \
                     : "cc", "memory")
inline void sqr_short(uint64_t* rp, const uint64_t* up, uint64_t n) {
    uint64_t t1, t2, t3 = 0, t4 = 0, t5 = 0, t6 = 0, t7 = 0, lo, hi, d;
    if (n == 2) {
        KVP_SQR_SHORT(KVP_CROSS_1 KVP_DIAG_0 KVP_DIAG(8, t2, t3));
    } else if (n == 3) {
        KVP_SQR_SHORT(KVP_CROSS_1 KVP_CROSS_2 KVP_DIAG_0 KVP_DIAG(8, t2, t3) KVP_DIAG(16, t4, t5));
    } else {
        KVP_SQR_SHORT(KVP_CROSS_1 KVP_CROSS_2 KVP_CROSS_3 KVP_DIAG_0 KVP_DIAG(8, t2, t3) KVP_DIAG(16, t4, t5)
                          KVP_DIAG(24, t6, t7));
    }
}
#undef KVP_CROSS_1
#undef KVP_CROSS_2
#undef KVP_CROSS_3
#undef KVP_DIAG_0
#undef KVP_DIAG
#undef KVP_SQR_SHORT

// The last pass of a square: rp[0 .. 2n) = 2 rp[0 .. 2n) + sum up[i]^2 B^2i,
// n >= 1. The doubling (each word added to itself) rides on CF, the
// diagonal squares on OF, two words of up per step; an odd last word takes
// both carries in C. The caller guarantees that the result fits.
inline void addlsh1_diag(uint64_t* rp, const uint64_t* up, uint64_t n) {
    uint64_t count = n / 2, lo, hi, t0, t1, d;
    uint64_t* r = rp;
    const uint64_t* u = up;
    bool cf = false, of = false;
    if (count != 0) {
        __asm__ volatile(
            "xor %k[t0], %k[t0]\n\t"
            "1:\n\t"
            "mov (%[u]), %%rdx\n\t"
            "mulx %%rdx, %[lo], %[hi]\n\t"
            "mov (%[r]), %[t0]\n\t"
            "mov 8(%[r]), %[t1]\n\t"
            "adcx %[t0], %[t0]\n\t"
            "adox %[lo], %[t0]\n\t"
            "adcx %[t1], %[t1]\n\t"
            "adox %[hi], %[t1]\n\t"
            "mov %[t0], (%[r])\n\t"
            "mov %[t1], 8(%[r])\n\t"
            "mov 8(%[u]), %%rdx\n\t"
            "mulx %%rdx, %[lo], %[hi]\n\t"
            "mov 16(%[r]), %[t0]\n\t"
            "mov 24(%[r]), %[t1]\n\t"
            "adcx %[t0], %[t0]\n\t"
            "adox %[lo], %[t0]\n\t"
            "adcx %[t1], %[t1]\n\t"
            "adox %[hi], %[t1]\n\t"
            "mov %[t0], 16(%[r])\n\t"
            "mov %[t1], 24(%[r])\n\t"
            "lea 16(%[u]), %[u]\n\t"
            "lea 32(%[r]), %[r]\n\t"
            "lea -1(%[n]), %[n]\n\t"
            "jrcxz 2f\n\t"
            "jmp 1b\n"
            "2:\n\t"
            : [n] "+&c"(count), [u] "+&r"(u), [r] "+&r"(r), [lo] "=&r"(lo), [hi] "=&r"(hi), [t0] "=&r"(t0),
              [t1] "=&r"(t1), "=&d"(d), "=@ccc"(cf), "=@cco"(of)
            :
            : "memory");
    }
    if ((n & 1) != 0) {
        const uint64_t x = ld(u), w0 = ld(r), w1 = ld(r + 1);
        const u128 sq = static_cast<u128>(x) * x;
        const u128 s0 = static_cast<u128>((w0 << 1) | cf) + static_cast<uint64_t>(sq) + of;
        st(r, static_cast<uint64_t>(s0));
        st(r + 1, ((w1 << 1) | (w0 >> 63)) + static_cast<uint64_t>(sq >> 64) + static_cast<uint64_t>(s0 >> 64));
    }
}

// r[0 .. n) = x[0 .. n) + y[0 .. n) + c (kSub: x - y - c); returns the carry
// (borrow). r may equal x or y.
template <bool kSub>
inline uint64_t add_sub_n(uint64_t* r, const uint64_t* x, const uint64_t* y, uint64_t n, uint64_t c) {
    const uint64_t n4 = n & ~uint64_t(3);
    if (n4 != 0) {
        int64_t i = -static_cast<int64_t>(n4);
        uint64_t t;
        bool cf;
        if constexpr (kSub) {
            __asm__ volatile(
                "neg %[c]\n\t"
                "1:\n\t"
                "mov (%[x],%[i],8), %[t]\n\t"
                "sbb (%[y],%[i],8), %[t]\n\t"
                "mov %[t], (%[r],%[i],8)\n\t"
                "mov 8(%[x],%[i],8), %[t]\n\t"
                "sbb 8(%[y],%[i],8), %[t]\n\t"
                "mov %[t], 8(%[r],%[i],8)\n\t"
                "mov 16(%[x],%[i],8), %[t]\n\t"
                "sbb 16(%[y],%[i],8), %[t]\n\t"
                "mov %[t], 16(%[r],%[i],8)\n\t"
                "mov 24(%[x],%[i],8), %[t]\n\t"
                "sbb 24(%[y],%[i],8), %[t]\n\t"
                "mov %[t], 24(%[r],%[i],8)\n\t"
                "lea 4(%[i]), %[i]\n\t"
                "jrcxz 2f\n\t"
                "jmp 1b\n"
                "2:\n\t"
                : [i] "+&c"(i), [t] "=&r"(t), [c] "+&r"(c), "=@ccc"(cf)
                : [x] "r"(x + n4), [y] "r"(y + n4), [r] "r"(r + n4)
                : "memory");
        } else {
            __asm__ volatile(
                "neg %[c]\n\t"
                "1:\n\t"
                "mov (%[x],%[i],8), %[t]\n\t"
                "adc (%[y],%[i],8), %[t]\n\t"
                "mov %[t], (%[r],%[i],8)\n\t"
                "mov 8(%[x],%[i],8), %[t]\n\t"
                "adc 8(%[y],%[i],8), %[t]\n\t"
                "mov %[t], 8(%[r],%[i],8)\n\t"
                "mov 16(%[x],%[i],8), %[t]\n\t"
                "adc 16(%[y],%[i],8), %[t]\n\t"
                "mov %[t], 16(%[r],%[i],8)\n\t"
                "mov 24(%[x],%[i],8), %[t]\n\t"
                "adc 24(%[y],%[i],8), %[t]\n\t"
                "mov %[t], 24(%[r],%[i],8)\n\t"
                "lea 4(%[i]), %[i]\n\t"
                "jrcxz 2f\n\t"
                "jmp 1b\n"
                "2:\n\t"
                : [i] "+&c"(i), [t] "=&r"(t), [c] "+&r"(c), "=@ccc"(cf)
                : [x] "r"(x + n4), [y] "r"(y + n4), [r] "r"(r + n4)
                : "memory");
        }
        c = cf;
    }
    for (uint64_t i = n4; i < n; i++) {
        const uint64_t xi = ld(x + i), yi = ld(y + i);
        if constexpr (kSub) {
            const uint64_t d = xi - yi;
            const uint64_t b = (xi < yi) | (d < c);
            st(r + i, d - c);
            c = b;
        } else {
            const u128 t = static_cast<u128>(xi) + yi + c;
            st(r + i, static_cast<uint64_t>(t));
            c = static_cast<uint64_t>(t >> 64);
        }
    }
    return c;
}

// The first pass of the Karatsuba combine, two carry chains at once:
// p[i] = q[i] + p[i] (CF chain, carry *cp), q[i] = p[i] + s[i] with the new
// p[i] (OF chain, carry *cq). Both carries start at 0.
inline void add_twice(uint64_t* q, uint64_t* p, const uint64_t* s, uint64_t n, uint64_t& cp, uint64_t& cq) {
    const uint64_t n4 = n & ~uint64_t(3);
    uint64_t c0 = 0, c1 = 0;
    if (n4 != 0) {
        int64_t i = -static_cast<int64_t>(n4);
        uint64_t t;
        bool cf, of;
        __asm__ volatile(
            "xor %k[t], %k[t]\n\t"
            "1:\n\t"
            "mov (%[q],%[i],8), %[t]\n\t"
            "adcx (%[p],%[i],8), %[t]\n\t"
            "mov %[t], (%[p],%[i],8)\n\t"
            "adox (%[s],%[i],8), %[t]\n\t"
            "mov %[t], (%[q],%[i],8)\n\t"
            "mov 8(%[q],%[i],8), %[t]\n\t"
            "adcx 8(%[p],%[i],8), %[t]\n\t"
            "mov %[t], 8(%[p],%[i],8)\n\t"
            "adox 8(%[s],%[i],8), %[t]\n\t"
            "mov %[t], 8(%[q],%[i],8)\n\t"
            "mov 16(%[q],%[i],8), %[t]\n\t"
            "adcx 16(%[p],%[i],8), %[t]\n\t"
            "mov %[t], 16(%[p],%[i],8)\n\t"
            "adox 16(%[s],%[i],8), %[t]\n\t"
            "mov %[t], 16(%[q],%[i],8)\n\t"
            "mov 24(%[q],%[i],8), %[t]\n\t"
            "adcx 24(%[p],%[i],8), %[t]\n\t"
            "mov %[t], 24(%[p],%[i],8)\n\t"
            "adox 24(%[s],%[i],8), %[t]\n\t"
            "mov %[t], 24(%[q],%[i],8)\n\t"
            "lea 4(%[i]), %[i]\n\t"
            "jrcxz 2f\n\t"
            "jmp 1b\n"
            "2:\n\t"
            : [i] "+&c"(i), [t] "=&r"(t), "=@ccc"(cf), "=@cco"(of)
            : [q] "r"(q + n4), [p] "r"(p + n4), [s] "r"(s + n4)
            : "memory");
        c0 = cf;
        c1 = of;
    }
    for (uint64_t i = n4; i < n; i++) {
        const u128 t = static_cast<u128>(ld(q + i)) + ld(p + i) + c0;
        st(p + i, static_cast<uint64_t>(t));
        c0 = static_cast<uint64_t>(t >> 64);
        const u128 u = static_cast<u128>(static_cast<uint64_t>(t)) + ld(s + i) + c1;
        st(q + i, static_cast<uint64_t>(u));
        c1 = static_cast<uint64_t>(u >> 64);
    }
    cp = c0;
    cq = c1;
}

// The second pass: p[i] += d[i], q[i] += e[i], two chains; kSub adds the
// complements with carries starting at 1 (so each chain is a subtraction
// plus one extra base power that the caller takes back).
template <bool kSub>
inline void add_two_rows(uint64_t* p, const uint64_t* d, uint64_t* q, const uint64_t* e, uint64_t n, uint64_t& cp,
                         uint64_t& cq) {
    const uint64_t n4 = n & ~uint64_t(3);
    uint64_t c0 = kSub ? 1 : 0, c1 = c0;
    constexpr uint64_t mask = kSub ? ~uint64_t(0) : 0;
    if (n4 != 0) {
        int64_t i = -static_cast<int64_t>(n4);
        uint64_t t, u;
        bool cf, of;
        if constexpr (kSub) {
            __asm__ volatile(
                "mov $0x7fffffffffffffff, %[t]\n\t"
                "add $1, %[t]\n\t"  // OF = 1, CF = 0
                "stc\n\t"
                "1:\n\t"
                "mov (%[d],%[i],8), %[t]\n\t"
                "not %[t]\n\t"
                "adcx (%[p],%[i],8), %[t]\n\t"
                "mov %[t], (%[p],%[i],8)\n\t"
                "mov (%[e],%[i],8), %[u]\n\t"
                "not %[u]\n\t"
                "adox (%[q],%[i],8), %[u]\n\t"
                "mov %[u], (%[q],%[i],8)\n\t"
                "mov 8(%[d],%[i],8), %[t]\n\t"
                "not %[t]\n\t"
                "adcx 8(%[p],%[i],8), %[t]\n\t"
                "mov %[t], 8(%[p],%[i],8)\n\t"
                "mov 8(%[e],%[i],8), %[u]\n\t"
                "not %[u]\n\t"
                "adox 8(%[q],%[i],8), %[u]\n\t"
                "mov %[u], 8(%[q],%[i],8)\n\t"
                "mov 16(%[d],%[i],8), %[t]\n\t"
                "not %[t]\n\t"
                "adcx 16(%[p],%[i],8), %[t]\n\t"
                "mov %[t], 16(%[p],%[i],8)\n\t"
                "mov 16(%[e],%[i],8), %[u]\n\t"
                "not %[u]\n\t"
                "adox 16(%[q],%[i],8), %[u]\n\t"
                "mov %[u], 16(%[q],%[i],8)\n\t"
                "mov 24(%[d],%[i],8), %[t]\n\t"
                "not %[t]\n\t"
                "adcx 24(%[p],%[i],8), %[t]\n\t"
                "mov %[t], 24(%[p],%[i],8)\n\t"
                "mov 24(%[e],%[i],8), %[u]\n\t"
                "not %[u]\n\t"
                "adox 24(%[q],%[i],8), %[u]\n\t"
                "mov %[u], 24(%[q],%[i],8)\n\t"
                "lea 4(%[i]), %[i]\n\t"
                "jrcxz 2f\n\t"
                "jmp 1b\n"
                "2:\n\t"
                : [i] "+&c"(i), [t] "=&r"(t), [u] "=&r"(u), "=@ccc"(cf), "=@cco"(of)
                : [p] "r"(p + n4), [d] "r"(d + n4), [q] "r"(q + n4), [e] "r"(e + n4)
                : "memory");
        } else {
            __asm__ volatile(
                "xor %k[t], %k[t]\n\t"
                "1:\n\t"
                "mov (%[d],%[i],8), %[t]\n\t"
                "adcx (%[p],%[i],8), %[t]\n\t"
                "mov %[t], (%[p],%[i],8)\n\t"
                "mov (%[e],%[i],8), %[u]\n\t"
                "adox (%[q],%[i],8), %[u]\n\t"
                "mov %[u], (%[q],%[i],8)\n\t"
                "mov 8(%[d],%[i],8), %[t]\n\t"
                "adcx 8(%[p],%[i],8), %[t]\n\t"
                "mov %[t], 8(%[p],%[i],8)\n\t"
                "mov 8(%[e],%[i],8), %[u]\n\t"
                "adox 8(%[q],%[i],8), %[u]\n\t"
                "mov %[u], 8(%[q],%[i],8)\n\t"
                "mov 16(%[d],%[i],8), %[t]\n\t"
                "adcx 16(%[p],%[i],8), %[t]\n\t"
                "mov %[t], 16(%[p],%[i],8)\n\t"
                "mov 16(%[e],%[i],8), %[u]\n\t"
                "adox 16(%[q],%[i],8), %[u]\n\t"
                "mov %[u], 16(%[q],%[i],8)\n\t"
                "mov 24(%[d],%[i],8), %[t]\n\t"
                "adcx 24(%[p],%[i],8), %[t]\n\t"
                "mov %[t], 24(%[p],%[i],8)\n\t"
                "mov 24(%[e],%[i],8), %[u]\n\t"
                "adox 24(%[q],%[i],8), %[u]\n\t"
                "mov %[u], 24(%[q],%[i],8)\n\t"
                "lea 4(%[i]), %[i]\n\t"
                "jrcxz 2f\n\t"
                "jmp 1b\n"
                "2:\n\t"
                : [i] "+&c"(i), [t] "=&r"(t), [u] "=&r"(u), "=@ccc"(cf), "=@cco"(of)
                : [p] "r"(p + n4), [d] "r"(d + n4), [q] "r"(q + n4), [e] "r"(e + n4)
                : "memory");
        }
        c0 = cf;
        c1 = of;
    }
    for (uint64_t i = n4; i < n; i++) {
        const u128 t = static_cast<u128>(ld(p + i)) + (ld(d + i) ^ mask) + c0;
        st(p + i, static_cast<uint64_t>(t));
        c0 = static_cast<uint64_t>(t >> 64);
        const u128 u = static_cast<u128>(ld(q + i)) + (ld(e + i) ^ mask) + c1;
        st(q + i, static_cast<uint64_t>(u));
        c1 = static_cast<uint64_t>(u >> 64);
    }
    cp = c0;
    cq = c1;
}

// ---------------------------------------------------------------------------
// 32-bit words through the 64-bit loops: words 2k and 2k + 1 of a 32-bit
// array are word k of the same bytes read as 64-bit words.

inline uint64_t* pairs(uint32_t* p) { return reinterpret_cast<uint64_t*>(p); }
inline const uint64_t* pairs(const uint32_t* p) { return reinterpret_cast<const uint64_t*>(p); }

// out[0 .. na + nb) = a * b for 32-bit operands of at least one word each.
// `even` multiplies the even-length low parts as 64-bit words (na / 2 and
// nb / 2 of them, both at least one); the odd top words are added as rows.
template <class Even>
inline void mul_by_pairs(uint32_t* out, const uint32_t* a, uint64_t na, const uint32_t* b, uint64_t nb, Even even) {
    const uint64_t ha = na / 2, hb = nb / 2;
    uint64_t* o = pairs(out);
    if (ha != 0 && hb != 0) {
        even(o, pairs(a), ha, pairs(b), hb);
    } else {
        for (uint64_t i = 0; i < ha + hb; i++) st(o + i, 0);
    }
    const bool odd_a = (na & 1) != 0, odd_b = (nb & 1) != 0;
    if (odd_a && odd_b) {
        // Both tops meet in the last 64-bit word, which nothing wrote yet.
        const uint64_t ta = a[na - 1], tb = b[nb - 1];
        const uint64_t c = addmul_1(o + ha, pairs(b), hb, ta, 0) + addmul_1(o + hb, pairs(a), ha, tb, 0);
        st(o + ha + hb, ta * tb + c);
    } else if (odd_a || odd_b) {
        const uint64_t top = odd_a ? a[na - 1] : b[nb - 1];
        const uint64_t* rest = odd_a ? pairs(b) : pairs(a);
        const uint32_t c = static_cast<uint32_t>(addmul_1(o + (odd_a ? ha : hb), rest, odd_a ? hb : ha, top, 0));
        std::memcpy(out + na + nb - 1, &c, sizeof c);
    }
}

// out[0 .. 2n) = in^2 for 32-bit words, n >= 1; `even` squares the low
// n / 2 64-bit words (at least one). An odd top word t adds 2t times the
// rest at word n - 1 and t^2 in the last 64-bit word.
template <class Even>
inline void sqr_by_pairs(uint32_t* out, const uint32_t* in, uint64_t n, Even even) {
    const uint64_t h = n / 2;
    uint64_t* o = pairs(out);
    if (h != 0) even(o, pairs(in), h);
    if ((n & 1) != 0) {
        const uint64_t t = in[n - 1];
        const uint64_t c = addmul_1(o + h, pairs(in), h, 2 * t, 0);
        st(o + 2 * h, t * t + c);
    }
}

}  // namespace kvp::mul_loops
