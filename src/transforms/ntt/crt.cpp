#include "transforms/ntt/crt.h"

#include <algorithm>
#include <cstring>
#include <immintrin.h>
#include <optional>
#include <string>
#include <utility>

#include "core/exceptions.h"
#include "core/fatal.h"
#include "farmemory/far_memory.h"
#include "multiply/swap_transform.h"
#include "numbers/carry.h"
#include "numbers/swap_carries.h"
#include "numbers/swap_context.h"
#include "numbers/word_kernels.h"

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

// The join fed bottom up, in pieces of any size: S and D carry the running
// sums c1 + c2 and c1 - c2 (flag as -1 at word 0, since 2^(32n) = -1 modulo
// 2^(32n) + 1); each output word takes bit 0 of the next sum word as its top
// bit, the division by two, so every word comes out one position late.
class CrtJoin {
public:
    // Position 0 of both halves.
    CrtJoin(uint32_t c1, uint32_t c2, uint32_t flag) {
        int64_t S = int64_t(c1) + int64_t(c2) - int64_t(flag);
        int64_t D = int64_t(c1) - int64_t(c2) + int64_t(flag);
        s0_ = uint32_t(S) & 1;
        d0_ = uint32_t(D) & 1;
        state_ = JoinState{S >> 32, D >> 32, low(S), low(D)};
    }

    // The next k positions of both halves: writes the words of the positions
    // one below them to lo and hi, which may be c1 and c2 themselves.
    void feed(const uint32_t* c1, const uint32_t* c2, uint32_t* lo, uint32_t* hi, uint64_t k) {
        const uint64_t pairs = k / 2;
        join_pairs(c1, c2, lo, hi, pairs, state_);
        int64_t S = state_.S;
        int64_t D = state_.D;
        uint32_t prev_s = state_.prev_s;
        uint32_t prev_d = state_.prev_d;
        for (uint64_t j = 2 * pairs; j < k; j++) {
            S += int64_t(c1[j]) + int64_t(c2[j]);
            D += int64_t(c1[j]) - int64_t(c2[j]);
            lo[j] = halved(prev_s, S);
            hi[j] = halved(prev_d, D);
            prev_s = low(S);
            prev_d = low(D);
            S >>= 32;
            D >>= 32;
        }
        state_ = JoinState{S, D, prev_s, prev_d};
    }

    // The top word of each half, after the last position: the bit halved
    // away at the bottom of each half re-enters at the top of the other.
    // The words then hold R, and the product is (R + c * 2^(32n) + wrap)
    // modulo 2^(64n): c, the carry from the low half into the high half, is 0
    // or 1, and wrap, the carry out of the top that wraps to word 0 modulo
    // 2^(64n) - 1, is 0 or -1 and is 0 whenever c is 1.
    void finish(uint32_t& lo_top, uint32_t& hi_top) {
        const int64_t S = state_.S + d0_;
        const int64_t D = state_.D + s0_;
        lo_top = halved(state_.prev_s, S);
        hi_top = halved(state_.prev_d, D);
        c_ = static_cast<int32_t>(S >> 1);
        wrap_ = static_cast<int32_t>(D >> 1);
    }

    // Adds c and the wrap where they reach the window [ws, we) of the 2n
    // words, given what lies below it. add(carry, p) adds the carry at
    // product word p >= ws over the words p .. we - 1 of the window and
    // returns what leaves we. Both reach the window when the words below it
    // let them through, so every window is exact.
    template <typename Add>
    void correct(const BelowWindow& below, uint64_t ws, uint64_t we, uint64_t n, Add&& add) const {
        int32_t wrap = wrap_;
        const bool whole_high = ws <= n && we == 2 * n;
        if (c_ != 0) {
            if (ws <= n) {
                if (we > n) {
                    const int32_t out_of_top = add(c_, n);
                    if (we == 2 * n) wrap += out_of_top;
                }
            } else if (ws < we && (c_ > 0 ? below.high_ones : below.high_zeros)) {
                add(c_, ws);
            }
        }
        if (wrap != 0 && (c_ == 0 || whole_high) && (wrap > 0 ? below.ones : below.zeros)) add(wrap, ws);
    }

private:
    JoinState state_{};
    uint32_t s0_ = 0;
    uint32_t d0_ = 0;
    int32_t c_ = 0;
    int32_t wrap_ = 0;
};

// The running carry of a sum and borrow of a difference, word by word.
struct CrtFoldCarries {
    uint64_t carry = 0;
    int64_t borrow = 0;
};

// sum = lo + hi and diff = lo - hi over k words, hi read as zero from word
// nh on; sum and diff may be lo and hi themselves.
void crt_fold_words(const uint32_t* lo, const uint32_t* hi, uint64_t nh, uint64_t k, uint32_t* sum, uint32_t* diff,
                CrtFoldCarries& carries) {
    uint64_t carry = carries.carry;
    int64_t borrow = carries.borrow;
    for (uint64_t i = 0; i < k; i++) {
        const uint64_t x = lo[i];
        const uint64_t y = i < nh ? hi[i] : 0;
        carry += x + y;
        sum[i] = uint32_t(carry);
        carry >>= 32;
        borrow += int64_t(x) - int64_t(y);
        diff[i] = uint32_t(borrow);
        borrow >>= 32;
    }
    carries = CrtFoldCarries{carry, borrow};
}

// out = 0 - x over k words with a running borrow, x read as zero from word
// nx on; out may be x itself.
void crt_negate_words(uint32_t* out, const uint32_t* x, uint64_t nx, uint64_t k, int64_t& borrow) {
    int64_t b = borrow;
    for (uint64_t i = 0; i < k; i++) {
        b -= i < nx ? int64_t(x[i]) : 0;
        out[i] = uint32_t(b);
        b >>= 32;
    }
    borrow = b;
}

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
    CrtJoin join(c1[0], c2[0], flag);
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
        join.feed(c1 + f, c2 + f, lo_words, hi_words, k);
        if (!lo_inside) {
            below.scan(lo_block, f - 1, k, ws, n);
            store_block_in_window(out, ws, we, lo_block, f - 1, k);
        }
        if (!hi_inside) {
            below.scan(hi_block, n + f - 1, k, ws, n);
            store_block_in_window(out, ws, we, hi_block, n + f - 1, k);
        }
    }
    uint32_t lo_top, hi_top;
    join.finish(lo_top, hi_top);
    below.scan(&lo_top, n - 1, 1, ws, n);
    below.scan(&hi_top, 2 * n - 1, 1, ws, n);
    store_block_in_window(out, ws, we, &lo_top, n - 1, 1);
    store_block_in_window(out, ws, we, &hi_top, 2 * n - 1, 1);
    join.correct(below, ws, we, n, [&](int32_t carry, uint64_t p) {
        return static_cast<int32_t>(add_word<uint32_t>(carry, out + (p - ws), we - p));
    });
}

void words_block_op(uint64_t* out, uint64_t ws, uint64_t we, const uint64_t* c1, const uint64_t* c2, uint32_t flag,
                    uint64_t n) {
    words_block_op(reinterpret_cast<uint32_t*>(out), 2 * ws, 2 * we, reinterpret_cast<const uint32_t*>(c1),
                   reinterpret_cast<const uint32_t*>(c2), flag, 2 * n);
}

uint32_t words32_add_sub_halves(const uint32_t* words, uint64_t n, uint32_t* sum, uint32_t* difference, uint64_t h) {
    CrtFoldCarries carries;
    crt_fold_words(words, words + h, n - h, h, sum, difference, carries);
    // 2^(32h) = 1 modulo 2^(32h) - 1 and = -1 modulo 2^(32h) + 1; neither
    // correction can carry twice.
    if (carries.carry != 0) add_word<uint32_t>(1, sum, h);
    if (carries.borrow != 0) return uint32_t(add_word<uint32_t>(1, difference, h));
    return 0;
}

uint32_t words32_negate(uint32_t* out, uint64_t h, const uint32_t* words, uint64_t n) {
    int64_t borrow = 0;
    crt_negate_words(out, words, n, h, borrow);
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

namespace {

constexpr uint64_t kCrtWordBytes = sizeof(uint32_t);

// The passes below split the buffer into two halves of at least one word.
void check_two_words(const char* function, const SwapScanContext& ctx) {
    if (ctx.buffer == nullptr || ctx.buffer_bytes < 2 * kCrtWordBytes) {
        throw BufferTooSmallException(function, ctx.buffer_bytes / kCrtWordBytes, 2);
    }
}

void push_label(StatusScope& scope, const char* label) { scope.push_text(ColorString{'T', label}); }

void push_chunk_label(StatusScope& scope, uint64_t k, uint64_t chunks) {
    std::string text(1, '(');
    text += std::to_string(k);
    text += " / ";
    text += std::to_string(chunks);
    text += ')';
    scope.push_text(ColorString{'G', std::move(text)});
}

}  // namespace

uint32_t crt_split_operand(StatusNode* node, const SwapScanContext& ctx, FarMemory& a, uint64_t a_offset, uint64_t n,
                           uint64_t N, FarMemory& sum, uint64_t sum_offset, FarMemory& difference,
                           uint64_t difference_offset) {
    if (n <= N || n > 2 * N) throw InvalidParametersException("crt_split_operand()", "Operand length is out of range.");
    check_two_words("crt_split_operand()", ctx);
    const uint64_t h = ctx.buffer_bytes / (2 * kCrtWordBytes);
    uint32_t* lo = static_cast<uint32_t*>(ctx.buffer);
    uint32_t* hi = lo + h;
    const uint64_t chunks = (N + h - 1) / h;
    CrtFoldCarries carries;
    for (uint64_t k = 0; k < chunks; k++) {
        const uint64_t pos = k * h;
        const uint64_t c = std::min(h, N - pos);
        StatusScope scope(node);
        push_label(scope, "CRT-F: ");
        push_chunk_label(scope, k, chunks);
        a.load(lo, a_offset + pos * kCrtWordBytes, c * kCrtWordBytes);
        a.load_padded(hi, a_offset + N * kCrtWordBytes, pos * kCrtWordBytes, 0, (n - N) * kCrtWordBytes,
                      c * kCrtWordBytes);
        crt_fold_words(lo, hi, c, c, lo, hi, carries);
        sum.store(lo, sum_offset + pos * kCrtWordBytes, c * kCrtWordBytes);
        difference.store(hi, difference_offset + pos * kCrtWordBytes, c * kCrtWordBytes);
    }
    // The carries out of the top wrap around: 2^(32N) is 1 modulo 2^(32N) - 1
    // (the sum, now below it, takes the 1 without carrying out) and -1
    // modulo 2^(32N) + 1, where only 2^(32N) itself carries out.
    swap_add_carry_u32(nullptr, ctx, int32_t(carries.carry), sum, sum_offset, N);
    return uint32_t(swap_add_carry_u32(nullptr, ctx, int32_t(-carries.borrow), difference, difference_offset, N));
}

uint32_t crt_negate_mod(const SwapScanContext& ctx, FarMemory& destination, uint64_t destination_offset, uint64_t N,
                        FarMemory& source, uint64_t source_offset, uint64_t n) {
    if (n > N) throw InvalidParametersException("crt_negate_mod()", "Operand length is out of range.");
    check_two_words("crt_negate_mod()", ctx);
    const uint64_t words = ctx.buffer_bytes / kCrtWordBytes;
    uint32_t* buffer = static_cast<uint32_t*>(ctx.buffer);
    int64_t borrow = 0;
    for (uint64_t pos = 0; pos < N;) {
        const uint64_t c = std::min(words, N - pos);
        source.load_padded(buffer, source_offset, pos * kCrtWordBytes, 0, n * kCrtWordBytes, c * kCrtWordBytes);
        crt_negate_words(buffer, buffer, c, c, borrow);
        destination.store(buffer, destination_offset + pos * kCrtWordBytes, c * kCrtWordBytes);
        pos += c;
    }
    // 0 - x is 2^(32N) - x, and -x modulo 2^(32N) + 1 one more.
    if (borrow == 0) return 0;
    return uint32_t(swap_add_carry_u32(nullptr, ctx, 1, destination, destination_offset, N));
}

void crt_join(StatusNode* node, const SwapScanContext& ctx, FarMemory& out, uint64_t out_offset, uint64_t begin,
              uint64_t end, FarMemory& C, uint64_t c_offset, FarMemory& D, uint64_t d_offset, uint32_t f, uint64_t N) {
    if (N == 0 || begin >= end || end > 2 * N) {
        throw InvalidParametersException("crt_join()", "Window is out of range.");
    }
    check_two_words("crt_join()", ctx);
    const uint64_t l = ctx.buffer_bytes / (2 * kCrtWordBytes);
    uint32_t* lo = static_cast<uint32_t*>(ctx.buffer);
    uint32_t* hi = lo + l;
    const SwapWindow window{&out, out_offset, begin, end};
    // With room for both residues whole there is one chunk and no chunk label.
    const bool single = l >= N;
    const uint64_t chunk = single ? N : l;
    const uint64_t chunks = (N + chunk - 1) / chunk;
    std::optional<CrtJoin> join;
    BelowWindow below;
    // Each chunk's words come out one position below it, the first chunk's
    // one word short; they are joined in place.
    const auto store = [&](const uint32_t* words, uint64_t p, uint64_t k) {
        if (k == 0) return;
        below.scan(words, p, k, begin, N);
        swap_store_clipped(window, words, p, k);
    };
    for (uint64_t k = 0; k < chunks; k++) {
        const uint64_t pos = k * chunk;
        const uint64_t c = std::min(chunk, N - pos);
        StatusScope scope(node);
        push_label(scope, "CRT-I: ");
        if (!single) push_chunk_label(scope, k, chunks);
        C.load(lo, c_offset + pos * kCrtWordBytes, c * kCrtWordBytes);
        D.load(hi, d_offset + pos * kCrtWordBytes, c * kCrtWordBytes);
        if (k == 0) {
            join.emplace(lo[0], hi[0], f);
            join->feed(lo + 1, hi + 1, lo, hi, c - 1);
            store(lo, 0, c - 1);
            store(hi, N, c - 1);
        } else {
            join->feed(lo, hi, lo, hi, c);
            store(lo, pos - 1, c);
            store(hi, N + pos - 1, c);
        }
        if (k + 1 < chunks) continue;
        uint32_t lo_top, hi_top;
        join->finish(lo_top, hi_top);
        store(&lo_top, N - 1, 1);
        store(&hi_top, 2 * N - 1, 1);
        join->correct(below, begin, end, N, [&](int32_t carry, uint64_t p) {
            return swap_add_carry_u32(nullptr, ctx, carry, out, out_offset + (p - begin) * kCrtWordBytes, end - p);
        });
    }
}

namespace {

struct FarOperand {
    FarMemory* far;
    uint64_t offset;
    uint64_t words;
};

template <typename W>
void forward_half(const SwapTransform& t, bool negacyclic, StatusNode* node, const SwapScanContext& ctx,
                  FarMemory& spectrum, const FarOperand& x) {
    if constexpr (sizeof(W) == 8) {
        if (negacyclic) t.forward_negacyclic64(node, ctx, spectrum, 0, x.words, *x.far, x.offset);
        else t.forward_cyclic64(node, ctx, spectrum, 0, x.words, *x.far, x.offset);
    } else {
        if (negacyclic) t.forward_negacyclic(node, ctx, spectrum, 0, x.words, *x.far, x.offset);
        else t.forward_cyclic(node, ctx, spectrum, 0, x.words, *x.far, x.offset);
    }
}

// One half-product, cyclic or negacyclic, into a new array of N words
// (`result`); returns its top flag. The labels name its four steps; `reduced`
// (a's words, when they were reduced) goes as soon as a is transformed, each
// spectrum as soon as it was last used.
template <typename W>
uint32_t crt_half_product(const SwapTransform& t, bool negacyclic, const char* const (&labels)[4], StatusNode* node,
                          const SwapScanContext& ctx, FileAllocator& allocator, const FarOperand& a,
                          std::unique_ptr<PersistentMemory>& reduced, const FarOperand& b, uint64_t N,
                          std::unique_ptr<PersistentMemory>& result) {
    std::unique_ptr<PersistentMemory> first, second;
    {
        StatusScope scope(node);
        push_label(scope, labels[0]);
        first = allocator.create(t.spectrum_bytes);
        forward_half<W>(t, negacyclic, node, ctx, *first, a);
        reduced.reset();
    }
    {
        StatusScope scope(node);
        push_label(scope, labels[1]);
        second = allocator.create(t.spectrum_bytes);
        forward_half<W>(t, negacyclic, node, ctx, *second, b);
    }
    {
        StatusScope scope(node);
        push_label(scope, labels[2]);
        t.fmul(node, ctx, *first, 0, *second, 0);
        second.reset();
    }
    StatusScope scope(node);
    push_label(scope, labels[3]);
    result = allocator.create(N * sizeof(W));
    const uint32_t flag = negacyclic ? t.inverse_negacyclic(node, ctx, *first, 0, *result, 0)
                                     : t.inverse_cyclic(node, ctx, *first, 0, *result, 0);
    first.reset();
    return flag;
}

}  // namespace

// The reduction, negation and join run on 32-bit words whatever W is: u of
// them make one word.
template <typename W>
std::unique_ptr<PersistentMemory> CRT_mulp(const SwapTransform& t, StatusNode* node, const SwapScanContext& ctx,
                                           FileAllocator& allocator, uint64_t words, uint64_t begin, uint64_t end,
                                           FarMemory& a, uint64_t a_offset, uint64_t na, FarMemory& b,
                                           uint64_t b_offset, uint64_t nb) {
    constexpr uint64_t u = sizeof(W) / kCrtWordBytes;
    constexpr uint64_t word_bits = 8 * sizeof(W);
    if (t.conv_bits % word_bits != 0) {
        throw InvalidParametersException("CRT_mulp()", "Convolution length is not divisible by the word-size.");
    }
    const uint64_t N = t.conv_bits / word_bits;
    if (2 * N < na + nb) throw InvalidParametersException("CRT_mulp()", "Convolution length is not long enough.");
    if (na == 0 || nb == 0) throw InvalidParametersException("CRT_mulp()", "Operand is empty.");
    if (begin >= end || end > na + nb) throw InvalidParametersException("CRT_mulp()", "Window is out of range.");
    if (words < end - begin) throw InvalidParametersException("CRT_mulp()", "Output is too small.");
    check_two_words("CRT_mulp()", ctx);

    FarOperand A{&a, a_offset, na};
    FarOperand B{&b, b_offset, nb};
    if (A.words < B.words) std::swap(A, B);
    FarOperand A_cyclic = A;
    FarOperand A_negacyclic = A;
    std::unique_ptr<PersistentMemory> sum, difference;
    uint32_t special = 0;
    if (A.words > N) {
        sum = allocator.create(N * sizeof(W));
        difference = allocator.create(N * sizeof(W));
        special = crt_split_operand(node, ctx, *A.far, A.offset, u * A.words, u * N, *sum, 0, *difference, 0);
        A_cyclic = FarOperand{sum.get(), 0, N};
        A_negacyclic = FarOperand{difference.get(), 0, N};
        if (special != 0) difference.reset();
    }

    static constexpr const char* cyclic_labels[4] = {"CRT-CA-", "CRT-CB-", "CRT-CM-", "CRT-CI-"};
    static constexpr const char* negacyclic_labels[4] = {"CRT-NA-", "CRT-NB-", "CRT-NM-", "CRT-NI-"};
    std::unique_ptr<PersistentMemory> C, D;
    crt_half_product<W>(t, false, cyclic_labels, node, ctx, allocator, A_cyclic, sum, B, N, C);
    uint32_t f = 0;
    if (special == 0) {
        f = crt_half_product<W>(t, true, negacyclic_labels, node, ctx, allocator, A_negacyclic, difference, B, N, D);
    } else {
        // A is -1 modulo 2^(32N) + 1: that half-product is -B, no transform.
        D = allocator.create(N * sizeof(W));
        f = crt_negate_mod(ctx, *D, 0, u * N, *B.far, B.offset, u * B.words);
    }

    std::unique_ptr<PersistentMemory> product = allocator.create(words * sizeof(W));
    crt_join(node, ctx, *product, 0, u * begin, u * end, *C, 0, *D, 0, f, u * N);
    C.reset();
    D.reset();
    return product;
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
