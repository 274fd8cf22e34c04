#include "numbers/residue.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "numbers/kernel_tasks.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/vector/lane_products.h"

namespace kvp {

namespace {

constexpr uint64_t M = kResidueModulus;

// Below this many words (or with one task) the parallel forms stay serial.
constexpr uint64_t kParallelMinWords = 10000;
constexpr uint64_t kResidueMaxBlocks = 64;

// 10^16k and 16^16k modulo M.
constexpr uint64_t kDec16 = 0x002386F26FC10000ull;
constexpr uint64_t kDec32 = 0x05AD16F26B6A0ADCull;
constexpr uint64_t kDec48 = 0x115DAEE07DE8CA9Full;
constexpr uint64_t kDec64 = 0x01C5E85CD5D4FB36ull;
constexpr uint64_t kDec128 = 0x1837B08A3F9C374Full;

// 2^32 and its inverse 2^29; 2^64 (congruent to 8) and its inverse 2^58.
constexpr uint64_t kPow32 = 0x100000000ull;
constexpr uint64_t kPow32Inverse = 0x20000000ull;
constexpr uint64_t kPow64 = 8;
constexpr uint64_t kPow64Inverse = 0x0400000000000000ull;

uint64_t shift_factor(int64_t k, uint64_t base, uint64_t inverse) {
    if (k == 0) return 1;
    uint64_t r = k > 0 ? base : inverse;
    // 0 - k as unsigned also covers the most negative k.
    hash_pow(r, k > 0 ? static_cast<uint64_t>(k) : 0 - static_cast<uint64_t>(k));
    return r;
}

// h * 2^64 + w, from any h and w.
inline uint64_t step_u64(uint64_t h, uint64_t w) {
    return ((h << 3) & M) + (h >> 58) + (w & M) + (w >> 61);
}

// v * 10 + b, kept below 2^62 for v below 2^62 (and for any start once folded).
inline uint64_t step_dec(uint64_t v, uint64_t b) {
    const uint64_t lo = (v & 0xFFFFFFFFull) * 10;
    const uint64_t hi = (v >> 32) * 10;
    return lo + ((hi << 32) & M) + (hi >> 29) + b;
}

inline uint64_t step_hex(uint64_t v, uint64_t b) { return ((v << 4) & M) + (v >> 57) + b; }

// x * 2^s for 0 <= s < 61.
inline uint64_t shift_mod(uint64_t x, unsigned s) {
    return s == 0 ? residue_fold(x) : ((x << s) & M) + (x >> (61 - s));
}

// Eight digit values, lowest address most significant.
inline uint64_t eight_digits_dec(const char* p) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    x = (x & 0x00FF00FF00FF00FFull) * 10 + ((x >> 8) & 0x00FF00FF00FF00FFull);
    x = (x & 0x0000FFFF0000FFFFull) * 100 + ((x >> 16) & 0x0000FFFF0000FFFFull);
    return (x & 0xFFFFFFFFull) * 10000 + (x >> 32);
}

inline uint64_t eight_digits_hex(const char* p) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    x = ((x & 0x00FF00FF00FF00FFull) << 4) + ((x >> 8) & 0x00FF00FF00FF00FFull);
    x = ((x & 0x0000FFFF0000FFFFull) << 8) + ((x >> 16) & 0x0000FFFF0000FFFFull);
    return ((x & 0xFFFFFFFFull) << 16) + (x >> 32);
}

// The 64-byte blocks of one 32-byte aligned buffer. Each 16-digit group of a
// block is one lane; after the unpacks the lanes hold the groups in the order
// 0, 2, 1, 3 (group 3, the least significant, carries the start value).
struct DigitGroups {
    __m256i hi;  // the top 8 digits of each group
    __m256i lo;  // the low 8 digits
};

inline DigitGroups digit_groups(__m256i a, __m256i b, __m256i pair, __m256i quad, __m256i oct) {
    a = lanes_madd16(lanes_maddubs16(a, pair), quad);
    b = lanes_madd16(lanes_maddubs16(b, pair), quad);
    a = lanes_add64(lanes_mul32x32(a, oct), lanes_shr64(a, 32));
    b = lanes_add64(lanes_mul32x32(b, oct), lanes_shr64(b, 32));
    return {lanes_unpacklo64(a, b), lanes_unpackhi64(a, b)};
}

uint64_t hash_dec_blocks(uint64_t v, const char* p, uint64_t blocks) {
    const __m256i mask = lanes_set64(static_cast<int64_t>(M));
    const __m256i pair = lanes_set16(0x010A);      // first digit * 10 + second
    const __m256i quad = lanes_set32(0x00010064);  // pair * 100 + pair
    const __m256i oct = lanes_set64(10000);        // quad * 10^4 + quad
    const __m256i e8 = lanes_set64(100000000);
    const auto number = [&](const char* at) {
        const __m256i a = lanes_load(at);
        const __m256i b = lanes_load(at + 32);
        const DigitGroups g = digit_groups(a, b, pair, quad, oct);
        return lanes_add64(lanes_mul32x32(g.hi, e8), g.lo);
    };
    // x * c + add modulo M from 32-bit partial products (c below 2^61 with
    // its high half below 2^29); x below 2^61 + 8 and add below 2^61 + 8 give
    // a result below 2^61 + 8.
    const auto mul_add = [&](__m256i x, uint64_t c, __m256i add) {
        const __m256i c0 = lanes_set64(static_cast<int64_t>(c & 0xFFFFFFFFull));
        const __m256i c1 = lanes_set64(static_cast<int64_t>(c >> 32));
        const __m256i x1 = lanes_shr64(x, 32);
        const __m256i p00 = lanes_mul32x32(x, c0);
        const __m256i mid = lanes_add64(lanes_mul32x32(x, c1), lanes_mul32x32(x1, c0));
        const __m256i p11 = lanes_mul32x32(x1, c1);
        __m256i r = lanes_add64(lanes_and(p00, mask), lanes_shr64(p00, 61));
        r = lanes_add64(r, lanes_and(lanes_shl64(mid, 32), mask));
        r = lanes_add64(r, lanes_shr64(mid, 29));
        r = lanes_add64(r, lanes_shl64(p11, 3));
        r = lanes_add64(r, add);
        return lanes_add64(lanes_and(r, mask), lanes_shr64(r, 61));
    };
    __m256i d = lanes_set64x4(static_cast<int64_t>(v), 0, 0, 0);
    // Pairs of blocks go to two chains stepping by 10^128, so the multiply
    // latency of one chain hides behind the other.
    // The start value rides in the odd chain, which is not multiplied by
    // 10^64 at the end.
    if (blocks >= 2) {
        __m256i even = lanes_zero();
        __m256i odd = d;
        for (; blocks >= 2; blocks -= 2, p += 128) {
            even = mul_add(even, kDec128, number(p));
            odd = mul_add(odd, kDec128, number(p + 64));
        }
        d = mul_add(even, kDec64, odd);
    }
    if (blocks == 1) d = mul_add(d, kDec64, number(p));
    alignas(32) uint64_t lane[4];
    lanes_store(lane, d);
    residue_mul(lane[0], kDec48);  // group 0
    residue_mul(lane[1], kDec16);  // group 2
    residue_mul(lane[2], kDec32);  // group 1
    return residue_fold(lane[0] + lane[1] + lane[2] + lane[3]);
}

uint64_t hash_hex_blocks(uint64_t v, const char* p, uint64_t blocks) {
    const __m256i mask = lanes_set64(static_cast<int64_t>(M));
    const __m256i pair = lanes_set16(0x0110);      // first digit * 16 + second
    const __m256i quad = lanes_set32(0x00010100);  // pair * 2^8 + pair
    const __m256i oct = lanes_set64(0x10000);      // quad * 2^16 + quad
    __m256i d = lanes_set64x4(static_cast<int64_t>(v), 0, 0, 0);
    for (uint64_t k = 0; k < blocks; k++, p += 64) {
        const __m256i a = lanes_load(p);
        const __m256i b = lanes_load(p + 32);
        const DigitGroups g = digit_groups(a, b, pair, quad, oct);
        const __m256i num = lanes_add64(lanes_shl64(g.hi, 32), g.lo);
        // d * 2^256 + num, 16^64 = 2^256 being congruent to 2^12.
        __m256i r = lanes_add64(lanes_and(lanes_shl64(d, 12), mask), lanes_shr64(d, 49));
        r = lanes_add64(r, lanes_shr64(num, 61));
        d = lanes_add64(r, lanes_and(num, mask));
    }
    alignas(32) uint64_t lane[4];
    lanes_store(lane, d);
    return residue_fold(shift_mod(lane[0], 9) + shift_mod(lane[1], 3) + shift_mod(lane[2], 6) +
                        residue_fold(lane[3]));
}

// The per-index work of the parallel forms: index i hashes its block of
// `chunk` words from 0 (the top block continues h) and scales it to its
// place.
template <typename W, bool Radix>
class HashWordsTask final : public ParallelTask {
public:
    HashWordsTask(uint64_t h, uint64_t radix, const W* words, uint64_t n, uint64_t chunk, uint64_t* slots)
        : h_(h), radix_(radix), words_(words), n_(n), chunk_(chunk), slots_(slots) {}

    void run(uint64_t index) override {
        const uint64_t start = index * chunk_;
        if (start >= n_) {
            slots_[index] = 0;
            return;
        }
        const uint64_t end = std::min(start + chunk_, n_);
        const uint64_t from = end == n_ ? h_ : 0;
        uint64_t r;
        if constexpr (Radix) {
            r = hash_words_radix(from, static_cast<W>(radix_), words_ + start, end - start);
        } else {
            r = hash_words(from, words_ + start, end - start);
        }
        if (index != 0) {
            uint64_t factor;
            if constexpr (Radix) {
                factor = std::is_same_v<W, uint64_t> ? residue_fold(radix_) : radix_;
                hash_pow(factor, start);
            } else {
                factor = word_shift_factor<W>(static_cast<int64_t>(start));
            }
            residue_mul(r, factor);
        }
        slots_[index] = r;
    }

private:
    uint64_t h_;
    uint64_t radix_;
    const W* words_;
    uint64_t n_;
    uint64_t chunk_;
    uint64_t* slots_;
};

template <typename W, bool Radix>
uint64_t hash_parallel(uint64_t h, uint64_t radix, const W* words, uint64_t n, Parallelizer& parallelizer,
                       uint64_t tasks) {
    if (tasks < 2 || n < kParallelMinWords) {
        if constexpr (Radix) {
            return hash_words_radix(h, static_cast<W>(radix), words, n);
        } else {
            return hash_words(h, words, n);
        }
    }
    const uint64_t t = detail::blocks_for(tasks, kResidueMaxBlocks);
    constexpr uint64_t line_words = 64 / sizeof(W);
    uint64_t chunk = std::max((n - 1) / t + 1, kParallelMinWords);
    chunk = (chunk + line_words - 1) / line_words * line_words;
    const uint64_t blocks = (n - 1) / chunk + 1;

    uint64_t slots[kResidueMaxBlocks];
    HashWordsTask<W, Radix> task(h, radix, words, n, chunk, slots);
    detail::run_blocks(parallelizer, blocks, std::min(tasks, blocks), [&](uint64_t i) { task.run(i); });

    uint64_t a = 0;
    for (uint64_t i = 0; i < blocks; i++) a = residue_fold(a + slots[i]);
    return a;
}

constexpr uint64_t kRandomK0 = 0x00000282C8833B79ull;
constexpr uint64_t kRandomK1 = 0x00000282C82B9175ull;
constexpr uint64_t kRandomK2 = 0x00000282C857661Bull;

template <typename W>
uint64_t fill_random(W* dest, uint64_t count, uint64_t start) {
    if (count == 0) return 0;
    for (uint64_t i = 0; i < count; i++) {
        const uint64_t x = start + i + kRandomK0;
        dest[i] = static_cast<W>(kRandomK1 * x * x * x + kRandomK2);
    }
    return hash_words(0, dest, count);
}

}  // namespace

void hash_pow(uint64_t& r, uint64_t e) {
    if (e == 0) {
        r = 1;
        return;
    }
    const uint64_t base = r;
    const int remaining = 63 - std::countl_zero(e);
    uint64_t x = r;
    for (int bit = remaining - 1; bit >= 0; bit--) {
        residue_mul(x, x);
        if ((e >> bit) & 1) residue_mul(x, base);
    }
    r = x;
}

uint64_t word_shift_factor_u32(int64_t k) { return shift_factor(k, kPow32, kPow32Inverse); }

uint64_t word_shift_factor_u64(int64_t k) { return shift_factor(k, kPow64, kPow64Inverse); }

uint64_t hash_words(uint64_t h, const uint32_t* words, uint64_t n) {
    for (uint64_t i = n; i-- > 0;) h = ((h << 32) & M) + words[i] + (h >> 29);
    return h;
}

uint64_t hash_words(uint64_t h, const uint64_t* words, uint64_t n) {
    if (n == 0) return h;
    uint64_t i = n;
    for (uint64_t k = n & 3; k > 0; k--) {
        i--;
        h = step_u64(h, words[i]);
    }
    if (i == 0) return h;

    // Lane j takes word 4k + j of block k: a Horner sum in 2^256, which is
    // congruent to 2^12. Blocks are taken four at a time into four
    // accumulators stepping by 2^1024 (congruent to 2^48), so the loop is
    // not bound by one dependency chain.
    const __m256i mask = lanes_set64(static_cast<int64_t>(M));
    __m256i d = lanes_set64x4(0, 0, 0, static_cast<int64_t>(h));
    const auto step = [&](__m256i acc, __m256i e, int up, int down) {
        __m256i r = lanes_add64(lanes_and(lanes_shl64(acc, up), mask), lanes_shr64(acc, down));
        r = lanes_add64(r, lanes_shr64(e, 61));
        return lanes_add64(r, lanes_and(e, mask));
    };
    const auto load = [&](uint64_t at) { return lanes_loadu(words + at); };
    for (uint64_t k = (i / 4) & 3; k > 0; k--) {
        i -= 4;
        d = step(d, load(i), 12, 49);
    }
    if (i > 0) {
        // a0 carries everything above, so it ends multiplied by 2^(1024 K).
        __m256i a0 = d;
        __m256i a1 = lanes_zero();
        __m256i a2 = lanes_zero();
        __m256i a3 = lanes_zero();
        while (i > 0) {
            i -= 16;
            a3 = step(a3, load(i + 12), 48, 13);
            a2 = step(a2, load(i + 8), 48, 13);
            a1 = step(a1, load(i + 4), 48, 13);
            a0 = step(a0, load(i), 48, 13);
        }
        // a3 * 2^768 + a2 * 2^512 + a1 * 2^256 + a0, the powers congruent to
        // 2^36, 2^24 and 2^12; the sum stays below 2^64.
        const auto times = [&](__m256i x, int up) {
            return lanes_add64(lanes_and(lanes_shl64(x, up), mask), lanes_shr64(x, 61 - up));
        };
        d = lanes_add64(lanes_add64(a0, times(a1, 12)), lanes_add64(times(a2, 24), times(a3, 36)));
    }
    // Lane j times 2^(64j), congruent to 2^(3j).
    const __m256i up = lanes_set64x4(9, 6, 3, 0);
    const __m256i down = lanes_set64x4(52, 55, 58, 61);
    d = lanes_add64(lanes_and(lanes_shlv64(d, up), mask), lanes_shrv64(d, down));
    alignas(32) uint64_t lane[4];
    lanes_store(lane, d);
    return residue_fold(lane[0] + lane[1] + lane[2] + lane[3]);
}

uint64_t hash_words_radix(uint64_t h, uint32_t radix, const uint32_t* words, uint64_t n) {
    for (uint64_t i = n; i-- > 0;) {
        const unsigned __int128 p = static_cast<unsigned __int128>(h) * radix + words[i];
        const uint64_t lo = static_cast<uint64_t>(p);
        const uint64_t hi = static_cast<uint64_t>(p >> 64);
        h = (lo & M) + (lo >> 61) + 8 * hi;
    }
    return h;
}

uint64_t hash_words_radix(uint64_t h, uint64_t radix, const uint64_t* words, uint64_t n) {
    const uint64_t r = residue_fold(radix);
    for (uint64_t i = n; i-- > 0;) {
        const unsigned __int128 p = static_cast<unsigned __int128>(h) * r + words[i];
        const uint64_t lo = static_cast<uint64_t>(p);
        const uint64_t hi = static_cast<uint64_t>(p >> 64);
        h = (lo & M) + (lo >> 61) + ((hi << 3) & M) + (hi >> 58);
    }
    return h;
}

uint64_t hash_words_parallel(uint64_t h, const uint32_t* words, uint64_t n, Parallelizer& parallelizer,
                             uint64_t tasks) {
    return hash_parallel<uint32_t, false>(h, 0, words, n, parallelizer, tasks);
}

uint64_t hash_words_parallel(uint64_t h, const uint64_t* words, uint64_t n, Parallelizer& parallelizer,
                             uint64_t tasks) {
    return hash_parallel<uint64_t, false>(h, 0, words, n, parallelizer, tasks);
}

uint64_t hash_words_parallel(uint64_t h, const uint32_t* words, uint64_t n, Parallelizer* parallelizer,
                             uint64_t tasks) {
    return parallelizer == nullptr ? hash_words(h, words, n) : hash_words_parallel(h, words, n, *parallelizer, tasks);
}

uint64_t hash_words_parallel(uint64_t h, const uint64_t* words, uint64_t n, Parallelizer* parallelizer,
                             uint64_t tasks) {
    return parallelizer == nullptr ? hash_words(h, words, n) : hash_words_parallel(h, words, n, *parallelizer, tasks);
}

uint64_t hash_words_radix_parallel(uint64_t h, uint32_t radix, const uint32_t* words, uint64_t n,
                                   Parallelizer& parallelizer, uint64_t tasks) {
    return hash_parallel<uint32_t, true>(h, radix, words, n, parallelizer, tasks);
}

uint64_t hash_words_radix_parallel(uint64_t h, uint64_t radix, const uint64_t* words, uint64_t n,
                                   Parallelizer& parallelizer, uint64_t tasks) {
    return hash_parallel<uint64_t, true>(h, radix, words, n, parallelizer, tasks);
}

namespace {

// Single digits up to the 32-byte boundary, 64-digit blocks, then eight
// digits at a time and the last single digits.
template <bool Hex>
uint64_t hash_digit_bytes(uint64_t h, const char* digits, uint64_t count) {
    const auto step = [](uint64_t v, const char* p) {
        const auto b = static_cast<unsigned char>(*p);
        return Hex ? step_hex(v, b) : step_dec(v, b);
    };
    uint64_t v = residue_fold(h);
    if (v == M) v = 0;
    if (count == 0) return v;
    const uint64_t misalign = reinterpret_cast<uintptr_t>(digits) & 31;
    const uint64_t head = std::min<uint64_t>(count, (32 - misalign) & 31);
    const char* p = digits;
    const char* const end = digits + count;
    for (; p < digits + head; p++) v = step(v, p);
    const uint64_t blocks = static_cast<uint64_t>(end - p) / 64;
    if (blocks > 0) {
        v = Hex ? hash_hex_blocks(v, p, blocks) : hash_dec_blocks(v, p, blocks);
        p += blocks * 64;
    }
    for (; end - p >= 8; p += 8) {
        if constexpr (Hex) {
            v = ((v << 32) & M) + (v >> 29) + eight_digits_hex(p);
        } else {
            residue_mul(v, 100000000);
            v = residue_fold(v + eight_digits_dec(p));
        }
    }
    for (; p < end; p++) v = step(v, p);
    return residue_fold(v);
}

}  // namespace

uint64_t hash_bytes(uint64_t h, const char* digits, uint64_t count) {
    return hash_digit_bytes<false>(h, digits, count);
}

uint64_t hash_bytes_hex(uint64_t h, const char* digits, uint64_t count) {
    return hash_digit_bytes<true>(h, digits, count);
}

uint64_t fill_random_words(uint32_t* dest, uint64_t count, uint64_t start) {
    return fill_random(dest, count, start);
}

uint64_t fill_random_words(uint64_t* dest, uint64_t count, uint64_t start) {
    return fill_random(dest, count, start);
}

}  // namespace kvp
