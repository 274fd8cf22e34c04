#include "transforms/ntt/crt.h"

#include <algorithm>
#include <cstring>
#include <immintrin.h>
#include <utility>

#include "core/fatal.h"
#include "farmemory/far_memory.h"
#include "numbers/carry.h"
#include "numbers/word_kernels.h"
#include "transforms/pending_algorithm.h"

namespace kvp {

namespace {

constexpr uint64_t kBlockWords = 128;

inline uint32_t low(int64_t x) { return static_cast<uint32_t>(x); }

// Word j of a halved value: bit 0 of `next` becomes its top bit.
inline uint32_t halved(uint32_t prev, int64_t next) { return (prev >> 1) | (low(next) << 31); }

struct JoinState {
    int64_t S, D;
    uint32_t prev_s, prev_d;
};

// Runs step(x, y, ls, ld) over the pairs: x, y the next two words of each
// half as one 64-bit word, ls and ld the 64-bit words of the running sum and
// difference it computes; each is halved into two output words, the lowest
// bit of the next pair becoming the top bit.
template <typename Step>
inline void join_pairs(const uint32_t* c1, const uint32_t* c2, uint32_t* lo, uint32_t* hi, uint64_t pairs,
                       uint64_t& prev_s, uint64_t& prev_d, Step step) {
    for (uint64_t j = 0; j < pairs; j++) {
        uint64_t x, y, ls, ld;
        std::memcpy(&x, c1 + 2 * j, 8);
        std::memcpy(&y, c2 + 2 * j, 8);
        step(x, y, ls, ld);
        const uint64_t lo_pair = (prev_s >> 1) | (ls << 31);
        const uint64_t hi_pair = (prev_d >> 1) | (ld << 31);
        std::memcpy(lo + 2 * j, &lo_pair, 8);
        std::memcpy(hi + 2 * j, &hi_pair, 8);
        prev_s = ls >> 32;
        prev_d = ld >> 32;
    }
}

// The main step of the join, two words of each half at a time.
[[gnu::noinline]] void join_pairs(const uint32_t* c1, const uint32_t* c2, uint32_t* lo, uint32_t* hi, uint64_t pairs,
                                  JoinState& state) {
    int64_t S = state.S;
    int64_t D = state.D;
    uint64_t prev_s = state.prev_s;
    uint64_t prev_d = state.prev_d;
    if (S >= 0 && D <= 0) {
        // Carries of 0 or 1 and borrows of 0 or 1 (no 2^(32n) flag at word 0,
        // or its -1 already absorbed): an add-with-carry and a
        // subtract-with-borrow chain, and they stay so.
        unsigned char carry = static_cast<unsigned char>(S);
        unsigned char borrow = static_cast<unsigned char>(-D);
        join_pairs(c1, c2, lo, hi, pairs, prev_s, prev_d, [&](uint64_t x, uint64_t y, uint64_t& ls, uint64_t& ld) {
            unsigned long long s, d;
            carry = _addcarry_u64(carry, x, y, &s);
            borrow = _subborrow_u64(borrow, x, y, &d);
            ls = s;
            ld = d;
        });
        S = carry;
        D = -int64_t(borrow);
    } else {
        // Each running sum is a 64-bit word and a signed carry in -1 .. 1.
        join_pairs(c1, c2, lo, hi, pairs, prev_s, prev_d, [&](uint64_t x, uint64_t y, uint64_t& ls, uint64_t& ld) {
            uint64_t xy;
            const bool sum_carry = __builtin_add_overflow(x, y, &xy);
            const bool s_carry = __builtin_add_overflow(xy, uint64_t(S), &ls);
            const bool diff_borrow = __builtin_sub_overflow(x, y, &xy);
            const bool d_carry = __builtin_add_overflow(xy, uint64_t(D), &ld);
            S = int64_t(sum_carry) + int64_t(s_carry) + (S >> 63);
            D = int64_t(d_carry) - int64_t(diff_borrow) + (D >> 63);
        });
    }
    state = JoinState{S, D, uint32_t(prev_s), uint32_t(prev_d)};
}

// Whether the words below the window are all zeros or all ones (all of
// them, and those of the high half), which decides whether a carry entering
// below the window reaches it.
struct BelowWindow {
    bool zeros = true;
    bool ones = true;
    bool high_zeros = true;
    bool high_ones = true;

    void scan(const uint32_t* block, uint64_t p, uint64_t k, uint64_t ws, uint64_t n) {
        if (p >= ws) return;
        const uint64_t m = std::min(k, ws - p);
        uint32_t all_or = 0;
        uint32_t all_and = ~0u;
        for (uint64_t j = 0; j < m; j++) {
            all_or |= block[j];
            all_and &= block[j];
        }
        zeros = zeros && all_or == 0;
        ones = ones && all_and == ~0u;
        if (p >= n) {
            high_zeros = high_zeros && all_or == 0;
            high_ones = high_ones && all_and == ~0u;
        }
    }
};

}  // namespace

void store_block_in_window(uint32_t* out, uint64_t ws, uint64_t we, const uint32_t* block, uint64_t p, uint64_t n) {
    if (p >= we || p + n <= ws) return;
    uint64_t skip = 0;
    uint32_t* dst = out;
    if (p < ws) {
        skip = ws - p;
    } else {
        dst = out + (p - ws);
    }
    const uint64_t end = std::min(p + n, we);
    copy_bytes(dst, block + skip, (end - p - skip) * sizeof(uint32_t));
}

void words_block_op(uint32_t* out, uint64_t ws, uint64_t we, const uint32_t* c1, const uint32_t* c2, uint32_t flag,
                    uint64_t n) {
    // S and D carry the running sums c1 + c2 and c1 - c2 (flag as -1 at word
    // 0, since 2^(32n) = -1 modulo 2^(32n) + 1); each output word takes bit 0
    // of the next sum word as its top bit: the division by two.
    int64_t S = int64_t(c1[0]) + int64_t(c2[0]) - int64_t(flag);
    int64_t D = int64_t(c1[0]) - int64_t(c2[0]) + int64_t(flag);
    const uint32_t s0 = uint32_t(S) & 1;
    const uint32_t d0 = uint32_t(D) & 1;
    uint32_t prev_s = low(S);
    uint32_t prev_d = low(D);
    S >>= 32;
    D >>= 32;

    uint32_t lo_block[kBlockWords];
    uint32_t hi_block[kBlockWords];
    BelowWindow below;
    for (uint64_t f = 1; f < n; f += kBlockWords) {
        const uint64_t k = std::min(kBlockWords, n - f);
        // A block inside the window is written in place, others go through
        // the buffers.
        const bool lo_inside = f - 1 >= ws && f - 1 + k <= we;
        const bool hi_inside = n + f - 1 >= ws && n + f - 1 + k <= we;
        uint32_t* lo_words = lo_inside ? out + (f - 1 - ws) : lo_block;
        uint32_t* hi_words = hi_inside ? out + (n + f - 1 - ws) : hi_block;
        JoinState st{S, D, prev_s, prev_d};
        const uint64_t pairs = k / 2;
        join_pairs(c1 + f, c2 + f, lo_words, hi_words, pairs, st);
        S = st.S;
        D = st.D;
        prev_s = st.prev_s;
        prev_d = st.prev_d;
        uint64_t j = 2 * pairs;
        for (; j < k; j++) {
            const uint64_t i = f + j;
            S += int64_t(c1[i]) + int64_t(c2[i]);
            D += int64_t(c1[i]) - int64_t(c2[i]);
            lo_words[j] = halved(prev_s, S);
            hi_words[j] = halved(prev_d, D);
            prev_s = low(S);
            prev_d = low(D);
            S >>= 32;
            D >>= 32;
        }
        if (!lo_inside) {
            below.scan(lo_block, f - 1, k, ws, n);
            store_block_in_window(out, ws, we, lo_block, f - 1, k);
        }
        if (!hi_inside) {
            below.scan(hi_block, n + f - 1, k, ws, n);
            store_block_in_window(out, ws, we, hi_block, n + f - 1, k);
        }
    }

    // The bit halved away at the bottom of each half re-enters at the top of
    // the other.
    S += d0;
    D += s0;
    const uint32_t lo_top = halved(prev_s, S);
    const uint32_t hi_top = halved(prev_d, D);
    D >>= 1;
    below.scan(&lo_top, n - 1, 1, ws, n);
    below.scan(&hi_top, 2 * n - 1, 1, ws, n);
    store_block_in_window(out, ws, we, &lo_top, n - 1, 1);
    store_block_in_window(out, ws, we, &hi_top, 2 * n - 1, 1);

    // The words now hold R, and the product is (R + c * 2^(32n) + D) modulo
    // 2^(64n): c, the carry from the low half into the high half, is 0 or 1,
    // and D, the carry out of the top that wraps to word 0 modulo
    // 2^(64n) - 1, is 0 or -1 and is 0 whenever c is 1. Both reach the window
    // when the words below it let them through, so every window is exact.
    const int32_t c = static_cast<int32_t>(S >> 1);
    const bool whole_high = ws <= n && we == 2 * n;
    if (c != 0) {
        if (ws <= n) {
            if (we > n) {
                const int32_t out_of_top = add_word<uint32_t>(c, out + (n - ws), we - n);
                if (we == 2 * n) D += out_of_top;
            }
        } else if (ws < we && (c > 0 ? below.high_ones : below.high_zeros)) {
            add_word<uint32_t>(c, out, we - ws);
        }
    }
    const int32_t wrap = static_cast<int32_t>(D);
    if (wrap != 0 && (c == 0 || whole_high) && (wrap > 0 ? below.ones : below.zeros)) {
        add_word<uint32_t>(wrap, out, we - ws);
    }
}

void words_block_op(uint64_t* out, uint64_t ws, uint64_t we, const uint64_t* c1, const uint64_t* c2, uint32_t flag,
                    uint64_t n) {
    words_block_op(reinterpret_cast<uint32_t*>(out), 2 * ws, 2 * we, reinterpret_cast<const uint32_t*>(c1),
                   reinterpret_cast<const uint32_t*>(c2), flag, 2 * n);
}

uint32_t words32_add_sub_halves(const uint32_t* words, uint64_t n, uint32_t* sum, uint32_t* difference, uint64_t h) {
    const uint32_t* hi = words + h;
    const uint64_t nh = n - h;
    uint64_t carry = 0;
    int64_t borrow = 0;
    for (uint64_t i = 0; i < h; i++) {
        const uint64_t x = words[i];
        const uint64_t y = i < nh ? hi[i] : 0;
        carry += x + y;
        sum[i] = uint32_t(carry);
        carry >>= 32;
        borrow += int64_t(x) - int64_t(y);
        difference[i] = uint32_t(borrow);
        borrow >>= 32;
    }
    // 2^(32h) = 1 modulo 2^(32h) - 1 and = -1 modulo 2^(32h) + 1; neither
    // correction can carry twice.
    if (carry != 0) add_word<uint32_t>(1, sum, h);
    if (borrow != 0) return uint32_t(add_word<uint32_t>(1, difference, h));
    return 0;
}

uint32_t words32_negate(uint32_t* out, uint64_t h, const uint32_t* words, uint64_t n) {
    int64_t borrow = 0;
    for (uint64_t i = 0; i < h; i++) {
        borrow -= i < n ? int64_t(words[i]) : 0;
        out[i] = uint32_t(borrow);
        borrow >>= 32;
    }
    if (borrow != 0) return uint32_t(add_word<uint32_t>(1, out, h));
    return 0;
}

namespace {

// F, the convolution length in words of `word_bits`, after the two length
// checks; either failing ends the program.
uint64_t crt_half_words(uint64_t conv_bits, uint64_t word_bits, uint64_t na, uint64_t nb) {
    if (conv_bits % word_bits != 0) fatal_error("CRT_mulp(): Convolution length is not divisible by the word-size.");
    const uint64_t F = conv_bits / word_bits;
    if (2 * F < na + nb) fatal_error("CRT_mulp(): Convolution length is not long enough.");
    return F;
}

// The product on 32-bit words, F the convolution length in words. Scratch:
// T at 0, X at E, Y at 1.5E, D at 2E, the transform's work area at 2.5E
// (E = spectrum_bytes, more than 8F). T is reused only after the cyclic
// inverse consumed it, D is consumed before Y's spectrum covers it, and X
// keeps the cyclic residue below Y.
void crt_product(CrtMultiplier& t, const TransformContext& ctx, void* scratch, uint32_t* out, uint64_t s, uint64_t e,
                 const uint32_t* a, uint64_t na, const uint32_t* b, uint64_t nb, uint64_t F) {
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

}  // namespace

void CRT_mulp(CrtMultiplier& t, const TransformContext& ctx, void* scratch, uint32_t* out, uint64_t s, uint64_t e,
              const uint32_t* a, uint64_t na, const uint32_t* b, uint64_t nb) {
    const uint64_t F = crt_half_words(t.conv_bits, 32, na, nb);
    crt_product(t, ctx, scratch, out, s, e, a, na, b, nb, F);
}

// Run as twice as many 32-bit words: the half operations' 64-bit forms only
// double the lengths.
void CRT_mulp(CrtMultiplier& t, const TransformContext& ctx, void* scratch, uint64_t* out, uint64_t s, uint64_t e,
              const uint64_t* a, uint64_t na, const uint64_t* b, uint64_t nb) {
    const uint64_t F = crt_half_words(t.conv_bits, 64, na, nb);
    crt_product(t, ctx, scratch, reinterpret_cast<uint32_t*>(out), 2 * s, 2 * e,
                reinterpret_cast<const uint32_t*>(a), 2 * na, reinterpret_cast<const uint32_t*>(b), 2 * nb, 2 * F);
}

template <typename W>
std::unique_ptr<PersistentMemory> CRT_mulp(const SwapTransform&, StatusNode*, const SwapScanContext&, FileAllocator&,
                                           uint64_t, uint64_t, uint64_t, FarMemory&, uint64_t, uint64_t, FarMemory&,
                                           uint64_t, uint64_t) {
    throw_not_available("CRT_mulp()", "The far CRT product");
}

template std::unique_ptr<PersistentMemory> CRT_mulp<uint32_t>(const SwapTransform&, StatusNode*,
                                                              const SwapScanContext&, FileAllocator&, uint64_t,
                                                              uint64_t, uint64_t, FarMemory&, uint64_t, uint64_t,
                                                              FarMemory&, uint64_t, uint64_t);
template std::unique_ptr<PersistentMemory> CRT_mulp<uint64_t>(const SwapTransform&, StatusNode*,
                                                              const SwapScanContext&, FileAllocator&, uint64_t,
                                                              uint64_t, uint64_t, FarMemory&, uint64_t, uint64_t,
                                                              FarMemory&, uint64_t, uint64_t);

}  // namespace kvp
