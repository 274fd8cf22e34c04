// Residues modulo the Mersenne prime M = 2^61 - 1 (the "hash" of a number).
//
// Every routine returns a lazily reduced value: congruent to the result but
// only below a small bound. Reduce with residue_canonical before comparing,
// printing or storing a residue. Array routines continue a start residue h:
// they give the residue of h * R^n + value, so an array may be hashed in
// pieces from its top piece down.
#pragma once

#include <cstdint>
#include <type_traits>

namespace kvp {

class Parallelizer;

inline constexpr uint64_t kResidueModulus = 0x1FFFFFFFFFFFFFFFull;  // M

// Any x maps below 2^61 + 8.
inline uint64_t residue_fold(uint64_t x) { return (x & kResidueModulus) + (x >> 61); }

// Into [0, M).
inline uint64_t residue_canonical(uint64_t x) {
    x = residue_fold(x);
    while (x >= kResidueModulus) x -= kResidueModulus;
    return x;
}

// Inputs below 2^62 + 69; result below 2^61 + 4.
inline uint64_t residue_add(uint64_t a, uint64_t b) { return residue_fold(a + b); }

// a - b in the form the residue check compares: inputs below 2^63, result in
// [M - 4, 2M + 3], and M or 2M (never 0) when a and b are congruent.
inline uint64_t residue_sub(uint64_t a, uint64_t b) {
    const int64_t d = static_cast<int64_t>(a - b);
    return (static_cast<uint64_t>(d) & kResidueModulus) + static_cast<uint64_t>(d >> 61) + kResidueModulus;
}

// -x, at most M. 2^64 is congruent to 8, so 2^64 - 8 - x is -x; the few
// inputs that would wrap that difference are folded first.
inline uint64_t residue_negate(uint64_t x) {
    if (x > 0xFFFFFFFFFFFFFFF8ull) x = residue_fold(x);
    return residue_fold(residue_fold(0xFFFFFFFFFFFFFFF8ull - x));
}

// r = r * a for any 64-bit inputs; result below 2^62 + 68.
inline void residue_mul(uint64_t& r, uint64_t a) {
    const unsigned __int128 p = static_cast<unsigned __int128>(r) * a;
    const uint64_t lo = static_cast<uint64_t>(p);
    const uint64_t hi = static_cast<uint64_t>(p >> 64);
    r = (lo & kResidueModulus) + (lo >> 61) + ((hi << 3) & kResidueModulus) + (hi >> 58);
}

// r = r^e in place; e = 0 gives exactly 1, e = 1 leaves r unchanged.
void hash_pow(uint64_t& r, uint64_t e);

// 2^(32k) and 2^(64k) for any signed k (the inverse base for k < 0).
uint64_t word_shift_factor_u32(int64_t k);
uint64_t word_shift_factor_u64(int64_t k);

template <typename W>
inline uint64_t word_shift_factor(int64_t k) {
    static_assert(std::is_same_v<W, uint32_t> || std::is_same_v<W, uint64_t>);
    if constexpr (std::is_same_v<W, uint32_t>) {
        return word_shift_factor_u32(k);
    } else {
        return word_shift_factor_u64(k);
    }
}

// h * 2^(32n) + value; below 2^61 + 2^36.
uint64_t hash_words(uint64_t h, const uint32_t* words, uint64_t n);
// h * 2^(64n) + value; below 2^62 + 69.
uint64_t hash_words(uint64_t h, const uint64_t* words, uint64_t n);

// h * R^n + sum w[i] R^i. The 32-bit form needs R < 2^32 (its type); the
// 64-bit form takes any R.
uint64_t hash_words_radix(uint64_t h, uint32_t radix, const uint32_t* words, uint64_t n);
uint64_t hash_words_radix(uint64_t h, uint64_t radix, const uint64_t* words, uint64_t n);

// As above, cut into blocks on the parallelizer from 10000 words and 2 tasks
// on; below 2^61 + 8 when it runs in parallel.
uint64_t hash_words_parallel(uint64_t h, const uint32_t* words, uint64_t n, Parallelizer& parallelizer,
                             uint64_t tasks);
uint64_t hash_words_parallel(uint64_t h, const uint64_t* words, uint64_t n, Parallelizer& parallelizer,
                             uint64_t tasks);
// The same where there may be no parallelizer (null: on the calling thread).
uint64_t hash_words_parallel(uint64_t h, const uint32_t* words, uint64_t n, Parallelizer* parallelizer,
                             uint64_t tasks);
uint64_t hash_words_parallel(uint64_t h, const uint64_t* words, uint64_t n, Parallelizer* parallelizer,
                             uint64_t tasks);
uint64_t hash_words_radix_parallel(uint64_t h, uint32_t radix, const uint32_t* words, uint64_t n,
                                   Parallelizer& parallelizer, uint64_t tasks);
uint64_t hash_words_radix_parallel(uint64_t h, uint64_t radix, const uint64_t* words, uint64_t n,
                                   Parallelizer& parallelizer, uint64_t tasks);

// h * 10^count + the decimal number whose digit values are the bytes, first
// byte most significant; below 2^61 + 8. count = 0 gives the folded start
// with M turned into 0.
uint64_t hash_bytes(uint64_t h, const char* digits, uint64_t count);
// The same in radix 16 (digit values 0 to 15).
uint64_t hash_bytes_hex(uint64_t h, const char* digits, uint64_t count);

// Deterministic test operands: word i depends only on start + i, so an array
// may be filled in blocks. Returns the residue of the filled words alone.
uint64_t fill_random_words(uint32_t* dest, uint64_t count, uint64_t start);
uint64_t fill_random_words(uint64_t* dest, uint64_t count, uint64_t start);

}  // namespace kvp
