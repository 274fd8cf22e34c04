// Arithmetic on the Hybrid NTT's ring elements: e 32-bit value words and a top
// word, a number modulo 2^N + 1 (N = 32e) kept in [0, 2^N]; the fold of a
// double-length product into one, and the butterflies and twists of the
// transform, all of them shifts by powers of 2 (2^N ≡ −1) or of √2.
//
// Every element has e + 1 words and is normalized: its value lies in
// [0, 2^N], the top word is 0 except for 2^N itself (top 1, value words 0).
// Kernels take normalized elements and leave normalized results. e is a
// multiple of 4, as every row's (the kernels pair words, and √2's shifts are
// then whole words); `ring_reduce` takes any e.
//
// Exponents: a shift s is in bits and means ·2^s, s in [0, 2N) (2^s for
// s ≥ N is −2^(s−N)); a word shift w means ·2^(32w), w in [0, 2e). A twist b
// is in half-bits and means ·√2^b, b in [0, 4N).
//
// Results go to separate elements that overlap no input unless a function
// says otherwise. The inverse butterflies do not halve: K elements through
// the inverse come out multiplied by K.
#pragma once

#include <cstdint>

namespace kvp {

// z = P mod 2^N + 1 for a 2e-word product P (no top word); z has e + 1 words.
// z may be P's low half.
void ring_reduce(const uint32_t* P, uint32_t* z, uint64_t e);

// x ← x + y, y ← x − y, in place.
void ring_butterfly(uint32_t* x, uint32_t* y, uint64_t e);
// x ← x + y, z ← x − y; z may be y (then it is `ring_butterfly`).
void ring_butterfly_to(uint32_t* x, const uint32_t* y, uint32_t* z, uint64_t e);

// Forward (difference times the twiddle) butterflies.
// x ← x + y, z ← (x − y)·2^(32w).
void ring_dif_words(uint32_t* x, const uint32_t* y, uint32_t* z, uint64_t w, uint64_t e);
// s ← x + y, z ← (x − y)·2^(32w); s may be x or y.
void ring_dif_words_to(const uint32_t* x, const uint32_t* y, uint32_t* s, uint32_t* z, uint64_t w,
                       uint64_t e);
// x ← x + y, z ← (x − y)·2^s.
void ring_dif_bits(uint32_t* x, const uint32_t* y, uint32_t* z, uint64_t s, uint64_t e);

// Inverse (second input divided by the twiddle) butterflies.
// x ← x + y·2^(−32w), z ← x − y·2^(−32w).
void ring_dit_words(uint32_t* x, const uint32_t* y, uint32_t* z, uint64_t w, uint64_t e);
// z1 ← x + y·2^(−32w), z2 ← x − y·2^(−32w); z1 or z2 may be x.
void ring_dit_words_to(const uint32_t* x, const uint32_t* y, uint32_t* z1, uint32_t* z2, uint64_t w,
                       uint64_t e);
// x ← x + y·2^(−s), z ← x − y·2^(−s).
void ring_dit_bits(uint32_t* x, const uint32_t* y, uint32_t* z, uint64_t s, uint64_t e);

// z1 ← (x + y)·2^s, z2 ← (x − y)·2^t.
void ring_dif_twist(const uint32_t* x, const uint32_t* y, uint64_t s, uint64_t t, uint32_t* z1, uint32_t* z2,
                    uint64_t e);
// z1 ← x·2^(−s) + y·2^(−t), z2 ← x·2^(−s) − y·2^(−t).
void ring_dit_twist(const uint32_t* x, const uint32_t* y, uint64_t s, uint64_t t, uint32_t* z1, uint32_t* z2,
                    uint64_t e);

// z ← x·2^s.
void ring_mul_pow2(const uint32_t* x, uint64_t s, uint32_t* z, uint64_t e);
// z ← x·(2^(f + N/2) − 2^f), f in [0, 2N): with f = (b − 1)/2 + N/4 this is
// x·√2^b for odd b, since √2 ≡ 2^(N/4)·(2^(N/2) − 1).
void ring_mul_sqrt2_part(const uint32_t* x, uint64_t f, uint32_t* z, uint64_t e);
// z ← x·√2^b.
void ring_mul_root(const uint32_t* x, uint64_t b, uint32_t* z, uint64_t e);
// z ← x·√2^(−b); b = 0 copies x.
void ring_div_root(const uint32_t* x, uint64_t b, uint32_t* z, uint64_t e);

// z1 ← (x + y)·√2^b, z2 ← (x − y)·√2^c; b and c of equal parity.
void ring_twisted_dif(const uint32_t* x, const uint32_t* y, uint64_t b, uint64_t c, uint32_t* z1, uint32_t* z2,
                      uint64_t e);
// z1 ← x·√2^(−b) + y·√2^(−c), z2 ← x·√2^(−b) − y·√2^(−c); b and c of equal
// parity.
void ring_twisted_dit(const uint32_t* x, const uint32_t* y, uint64_t b, uint64_t c, uint32_t* z1, uint32_t* z2,
                      uint64_t e);

}  // namespace kvp
