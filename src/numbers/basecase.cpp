#include "numbers/basecase.h"

#include <utility>

#include "numbers/mul_loops.h"

namespace kvp {

namespace {

using mul_loops::u128;

// 32-bit rows with 64-bit intermediates: a*v + r + c never exceeds 64 bits.
inline uint32_t mul_row32(uint32_t* rp, const uint32_t* up, uint64_t n, uint32_t v) {
    uint64_t c = 0;
    for (uint64_t i = 0; i < n; i++) {
        c += static_cast<uint64_t>(up[i]) * v;
        rp[i] = static_cast<uint32_t>(c);
        c >>= 32;
    }
    return static_cast<uint32_t>(c);
}

inline uint32_t addmul_row32(uint32_t* rp, const uint32_t* up, uint64_t n, uint32_t v) {
    uint64_t c = 0;
    for (uint64_t i = 0; i < n; i++) {
        c += static_cast<uint64_t>(up[i]) * v + rp[i];
        rp[i] = static_cast<uint32_t>(c);
        c >>= 32;
    }
    return static_cast<uint32_t>(c);
}

// Two rows at once: rp[0 .. n) += up * (v0 + v1 W), rp[n] gets the low
// carry word; returns the top word. Halves the passes over rp.
inline uint32_t addmul_2rows32(uint32_t* rp, const uint32_t* up, uint64_t n, uint32_t v0, uint32_t v1) {
    // Pending words at positions i and i + 1 (the second one at most 33 bits
    // of value before the step, so 64-bit sums cannot overflow).
    uint64_t c0 = 0, c1 = 0;
    for (uint64_t i = 0; i < n; i++) {
        const uint64_t u = up[i];
        const uint64_t p0 = u * v0;
        const uint64_t p1 = u * v1;
        c0 += static_cast<uint64_t>(rp[i]) + static_cast<uint32_t>(p0);
        rp[i] = static_cast<uint32_t>(c0);
        c1 += (c0 >> 32) + (p0 >> 32) + static_cast<uint32_t>(p1);
        c0 = c1;
        c1 = p1 >> 32;
    }
    // c0 = pending at n (may exceed 32 bits), c1 at n + 1.
    rp[n] = static_cast<uint32_t>(c0);
    return static_cast<uint32_t>(c1 + (c0 >> 32));
}

void basecase_mul32(uint32_t* out, const uint32_t* a, uint64_t na, const uint32_t* b, uint64_t nb) {
    if (na < nb) {
        std::swap(a, b);
        std::swap(na, nb);
    }
    if (na == 1) {
        const uint64_t p = static_cast<uint64_t>(a[0]) * b[0];
        out[0] = static_cast<uint32_t>(p);
        out[1] = static_cast<uint32_t>(p >> 32);
        return;
    }
    out[na] = mul_row32(out, a, na, b[0]);
    uint64_t j = 1;
    for (; j + 2 <= nb; j += 2) out[j + na + 1] = addmul_2rows32(out + j, a, na, b[j], b[j + 1]);
    for (; j < nb; j++) out[j + na] = addmul_row32(out + j, a, na, b[j]);
}

void basecase_mul64(uint64_t* out, const uint64_t* a, uint64_t na, const uint64_t* b, uint64_t nb) {
    if (na == 1 && nb == 1) {
        const u128 p = static_cast<u128>(a[0]) * b[0];
        out[0] = static_cast<uint64_t>(p);
        out[1] = static_cast<uint64_t>(p >> 64);
        return;
    }
    uint64_t j = 0;
    if (na >= 4) {
        if (nb >= 4) {
            mul_loops::mul_4_rows<false>(out, a, na, b);
            for (j = 4; j + 4 <= nb; j += 4) mul_loops::mul_4_rows<true>(out + j, a, na, b + j);
        } else {
            out[na] = mul_loops::mul_1(out, a, na, b[0], 0);
            j = 1;
        }
    } else {
        out[na] = mul_loops::mul_1(out, a, na, b[0], 0);
        j = 1;
    }
    for (; j < nb; j++) out[j + na] = mul_loops::addmul_1(out + j, a, na, b[j], 0);
}

}  // namespace

template <typename W>
void basecase_mul(W* out, const W* a, uint64_t na, const W* b, uint64_t nb) {
    if (na == 0 || nb == 0) {
        for (uint64_t i = 0; i < na + nb; i++) out[i] = 0;
        return;
    }
    if constexpr (sizeof(W) == 4) {
        basecase_mul32(out, a, na, b, nb);
    } else {
        basecase_mul64(out, a, na, b, nb);
    }
}

template <typename W>
void basecase_mul_equal(W* out, const W* a, const W* b, uint64_t n) {
    basecase_mul32(out, a, n, b, n);
}

template <typename W>
void basecase_sqr(W* out, const W* in, uint64_t n) {
    static_assert(sizeof(W) == 4);
    const uint64_t x0 = in[0];
    if (n == 1) {
        const uint64_t p = x0 * x0;
        out[0] = static_cast<uint32_t>(p);
        out[1] = static_cast<uint32_t>(p >> 32);
        return;
    }
    // Cross products once: row i covers out[2i + 1 .. i + n), carry at i + n.
    out[n] = mul_row32(out + 1, in + 1, n - 1, in[0]);
    for (uint64_t i = 1; i + 2 <= n; i++) out[i + n] = addmul_row32(out + 2 * i + 1, in + i + 1, n - i - 1, in[i]);
    out[2 * n - 1] = 0;
    // Double them and add the diagonal squares, one word pair per step.
    const uint64_t sq0 = x0 * x0;
    out[0] = static_cast<uint32_t>(sq0);
    uint64_t t = (sq0 >> 32) + 2 * static_cast<uint64_t>(out[1]);
    out[1] = static_cast<uint32_t>(t);
    uint64_t carry = t >> 32;
    for (uint64_t i = 1; i < n; i++) {
        const uint64_t x = in[i];
        const uint64_t sq = x * x;
        const uint64_t lo = static_cast<uint32_t>(sq) + 2 * static_cast<uint64_t>(out[2 * i]) + carry;
        out[2 * i] = static_cast<uint32_t>(lo);
        const uint64_t hi = (sq >> 32) + 2 * static_cast<uint64_t>(out[2 * i + 1]) + (lo >> 32);
        out[2 * i + 1] = static_cast<uint32_t>(hi);
        carry = hi >> 32;
    }
}

template void basecase_mul<uint32_t>(uint32_t*, const uint32_t*, uint64_t, const uint32_t*, uint64_t);
template void basecase_mul<uint64_t>(uint64_t*, const uint64_t*, uint64_t, const uint64_t*, uint64_t);
template void basecase_mul_equal<uint32_t>(uint32_t*, const uint32_t*, const uint32_t*, uint64_t);
template void basecase_sqr<uint32_t>(uint32_t*, const uint32_t*, uint64_t);

}  // namespace kvp
