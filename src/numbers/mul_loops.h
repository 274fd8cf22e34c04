// Inner loops of the 64-bit word products, written with MULX and the two
// independent carry chains of ADCX (CF) and ADOX (OF). Internal to the
// multiply kernels.
#pragma once

#include <cstdint>

namespace kvp::mul_loops {

using u128 = unsigned __int128;

// rp[0 .. n) += up[0 .. n) * v + c; returns the carry word.
inline uint64_t addmul_1(uint64_t* rp, const uint64_t* up, uint64_t n, uint64_t v, uint64_t c) {
    const uint64_t n4 = n & ~uint64_t(3);
    if (n4 != 0) {
        uint64_t* r = rp + n4;
        const uint64_t* u = up + n4;
        int64_t i = -static_cast<int64_t>(n4);
        uint64_t lo, hi;
        // The loop counter runs in rcx so that JRCXZ can test it without
        // touching either carry flag.
        __asm__ volatile(
            "xor %k[lo], %k[lo]\n\t"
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
            : [u] "r"(u), [r] "r"(r), "d"(v)
            : "cc", "memory");
    }
    for (uint64_t i = n4; i < n; i++) {
        const u128 t = static_cast<u128>(up[i]) * v + rp[i] + c;
        rp[i] = static_cast<uint64_t>(t);
        c = static_cast<uint64_t>(t >> 64);
    }
    return c;
}

// rp[0 .. n) = up[0 .. n) * v + c; returns the carry word.
inline uint64_t mul_1(uint64_t* rp, const uint64_t* up, uint64_t n, uint64_t v, uint64_t c) {
    for (uint64_t i = 0; i < n; i++) {
        const u128 t = static_cast<u128>(up[i]) * v + c;
        rp[i] = static_cast<uint64_t>(t);
        c = static_cast<uint64_t>(t >> 64);
    }
    return c;
}

// Four rows in one pass over up (n >= 1): b[0..4) stays in memory, up[i]
// goes to rdx and the five pending product words r0..r4 ride in registers.
// Every step starts with both flags clear (the new top word r4 is zeroed by
// an XOR that also clears CF and OF), and the pending value always fits in
// the five words, so no carry is live across the loop branch.
// kAdd: rp[0 .. n) += up * b, rp[n .. n + 4) written; else rp[0 .. n + 4) =.
template <bool kAdd>
inline void mul_4_rows(uint64_t* rp, const uint64_t* up, uint64_t n, const uint64_t* b) {
    uint64_t* r = rp + n;
    const uint64_t* u = up + n;
    int64_t i = -static_cast<int64_t>(n);
    uint64_t r0 = 0, r1 = 0, r2 = 0, r3 = 0, r4, t0, t1, d;
    if constexpr (kAdd) {
        __asm__ volatile(
            "1:\n\t"
            "xor %k[r4], %k[r4]\n\t"
            "mov (%[u],%[i],8), %%rdx\n\t"
            "mulx (%[b]), %[t0], %[t1]\n\t"
            "adcx %[t0], %[r0]\n\t"
            "adox (%[r],%[i],8), %[r0]\n\t"
            "adox %[t1], %[r1]\n\t"
            "mulx 8(%[b]), %[t0], %[t1]\n\t"
            "adcx %[t0], %[r1]\n\t"
            "adox %[t1], %[r2]\n\t"
            "mulx 16(%[b]), %[t0], %[t1]\n\t"
            "adcx %[t0], %[r2]\n\t"
            "adox %[t1], %[r3]\n\t"
            "mulx 24(%[b]), %[t0], %[t1]\n\t"
            "adcx %[t0], %[r3]\n\t"
            "adox %[t1], %[r4]\n\t"
            "adc $0, %[r4]\n\t"
            "mov %[r0], (%[r],%[i],8)\n\t"
            "mov %[r1], %[r0]\n\t"
            "mov %[r2], %[r1]\n\t"
            "mov %[r3], %[r2]\n\t"
            "mov %[r4], %[r3]\n\t"
            "inc %[i]\n\t"
            "jnz 1b\n\t"
            : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [r4] "=&r"(r4), [t0] "=&r"(t0),
              [t1] "=&r"(t1), [i] "+&r"(i), "=&d"(d)
            : [u] "r"(u), [r] "r"(r), [b] "r"(b)
            : "cc", "memory");
    } else {
        __asm__ volatile(
            "1:\n\t"
            "xor %k[r4], %k[r4]\n\t"
            "mov (%[u],%[i],8), %%rdx\n\t"
            "mulx (%[b]), %[t0], %[t1]\n\t"
            "adcx %[t0], %[r0]\n\t"
            "adox %[t1], %[r1]\n\t"
            "mulx 8(%[b]), %[t0], %[t1]\n\t"
            "adcx %[t0], %[r1]\n\t"
            "adox %[t1], %[r2]\n\t"
            "mulx 16(%[b]), %[t0], %[t1]\n\t"
            "adcx %[t0], %[r2]\n\t"
            "adox %[t1], %[r3]\n\t"
            "mulx 24(%[b]), %[t0], %[t1]\n\t"
            "adcx %[t0], %[r3]\n\t"
            "adox %[t1], %[r4]\n\t"
            "adc $0, %[r4]\n\t"
            "mov %[r0], (%[r],%[i],8)\n\t"
            "mov %[r1], %[r0]\n\t"
            "mov %[r2], %[r1]\n\t"
            "mov %[r3], %[r2]\n\t"
            "mov %[r4], %[r3]\n\t"
            "inc %[i]\n\t"
            "jnz 1b\n\t"
            : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [r4] "=&r"(r4), [t0] "=&r"(t0),
              [t1] "=&r"(t1), [i] "+&r"(i), "=&d"(d)
            : [u] "r"(u), [r] "r"(r), [b] "r"(b)
            : "cc", "memory");
    }
    r[0] = r0;
    r[1] = r1;
    r[2] = r2;
    r[3] = r3;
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
        const uint64_t xi = x[i], yi = y[i];
        if constexpr (kSub) {
            const uint64_t d = xi - yi;
            const uint64_t b = (xi < yi) | (d < c);
            r[i] = d - c;
            c = b;
        } else {
            const u128 t = static_cast<u128>(xi) + yi + c;
            r[i] = static_cast<uint64_t>(t);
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
        const u128 t = static_cast<u128>(q[i]) + p[i] + c0;
        p[i] = static_cast<uint64_t>(t);
        c0 = static_cast<uint64_t>(t >> 64);
        const u128 u = static_cast<u128>(p[i]) + s[i] + c1;
        q[i] = static_cast<uint64_t>(u);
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
        const u128 t = static_cast<u128>(p[i]) + (d[i] ^ mask) + c0;
        p[i] = static_cast<uint64_t>(t);
        c0 = static_cast<uint64_t>(t >> 64);
        const u128 u = static_cast<u128>(q[i]) + (e[i] ^ mask) + c1;
        q[i] = static_cast<uint64_t>(u);
        c1 = static_cast<uint64_t>(u >> 64);
    }
    cp = c0;
    cq = c1;
}

}  // namespace kvp::mul_loops
