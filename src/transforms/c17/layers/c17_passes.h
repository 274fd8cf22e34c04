// The second-level passes of Code 17: the levels of a block of 2^a points of
// one prime (a >= 2) that lie below the inner layer, run in the work area
// and ending (forward) or starting (inverse) with a kernel slot on every
// point, depth first: every leaf group of 4 or 8 points is swept, handed to
// its slots and, for the fused forms, swept back before the next one.
//
// Work point j at work + j * `prime_stride` vectors; packed point j of the
// prime's part of a packed block at dst/src/keep/kept + j * `packed_row`.
// Spectra are in bit-reversed point order. A repeat runs `count`
// consecutive blocks, block i at work + i W 2^a and packed + i P 2^a. The
// split of a block is the twiddled layer's (C17Layer::twiddled_split).
//
// The `_leaf` choices take type 2 (radix 4) or 3 (radix 8) and report true,
// any other type touches nothing and reports false; nothing calls them.
#pragma once

#include <cstdint>

namespace kvp {

struct C17Prime;
struct C17Plan;

namespace C17Pass {

// Forward: the levels, then slot 1 packs every point's spectrum into dst.
void forward_repeat(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t count, int64_t* work,
                    int64_t* dst);
void forward(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* work, int64_t* dst);
void forward_leaf4(const C17Plan* plan, const C17Prime* prime, int64_t* work, int64_t* dst);
void forward_leaf8(const C17Plan* plan, const C17Prime* prime, int64_t* work, int64_t* dst);
bool forward_leaf(const C17Prime* prime, const C17Plan* plan, int32_t type, int64_t* work, int64_t* dst);
bool forward_leaf_batch(const C17Prime* prime, const C17Plan* plan, int32_t type, uint64_t count, int64_t* work,
                        int64_t* dst);

// Inverse from kept spectra: slot 2 (square of src) or slot 3 (product of
// first and second; point j's scratch is work point j + 1, so one point
// must be writable behind the last block) on every point, then the levels.
void inverse_square_repeat(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t count, int64_t* work,
                           const int64_t* src);
void inverse_square(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* work, const int64_t* src);
void inverse_square_leaf4(const C17Plan* plan, const C17Prime* prime, int64_t* work, const int64_t* src);
void inverse_square_leaf8(const C17Plan* plan, const C17Prime* prime, int64_t* work, const int64_t* src);
void inverse_multiply_repeat(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t count, int64_t* work,
                             const int64_t* first, const int64_t* second);
void inverse_multiply(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* work, const int64_t* first,
                      const int64_t* second);
void inverse_multiply_leaf4(const C17Plan* plan, const C17Prime* prime, int64_t* work, const int64_t* first,
                            const int64_t* second);
void inverse_multiply_leaf8(const C17Plan* plan, const C17Prime* prime, int64_t* work, const int64_t* first,
                            const int64_t* second);
bool inverse_square_leaf(const C17Prime* prime, const C17Plan* plan, int32_t type, int64_t* work,
                         const int64_t* src);
bool inverse_multiply_leaf(const C17Prime* prime, const C17Plan* plan, int32_t type, int64_t* work,
                           const int64_t* first, const int64_t* second);
bool inverse_square_leaf_batch(const C17Prime* prime, const C17Plan* plan, int32_t type, uint64_t count,
                               int64_t* work, const int64_t* src);
bool inverse_multiply_leaf_batch(const C17Prime* prime, const C17Plan* plan, int32_t type, uint64_t count,
                                 int64_t* work, const int64_t* first, const int64_t* second);

// Fused square: forward levels, slot 4 on every point keeping its spectrum
// in keep, inverse levels; the block comes back in the order it came.
void square_keep(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* work, int64_t* keep);
void square_keep_repeat(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t count, int64_t* work,
                        int64_t* keep);
void square_keep_leaf4(const C17Plan* plan, const C17Prime* prime, int64_t* work, int64_t* keep);
void square_keep_leaf8(const C17Plan* plan, const C17Prime* prime, int64_t* work, int64_t* keep);
bool square_keep_leaf(const C17Prime* prime, const C17Plan* plan, int32_t type, int64_t* work, int64_t* keep);

// Fused product with a kept spectrum: slot 6 on every point, one scratch
// point `temp` (`prime_stride` vectors) for every call.
void multiply_packed(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* temp, int64_t* work,
                     const int64_t* kept);
void multiply_packed_repeat(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t count, int64_t* temp,
                            int64_t* work, const int64_t* kept);
void multiply_packed_leaf4(const C17Plan* plan, const C17Prime* prime, int64_t* temp, int64_t* work,
                           const int64_t* kept);
void multiply_packed_leaf8(const C17Plan* plan, const C17Prime* prime, int64_t* temp, int64_t* work,
                           const int64_t* kept);
bool multiply_packed_leaf(const C17Prime* prime, const C17Plan* plan, int32_t type, int64_t* temp, int64_t* work,
                          const int64_t* kept);

// Fused product with a second block already transformed in work-area
// layout (only read): slot 5 on every point pair, the second's spectrum
// packed into keep.
void multiply_keep(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* work, const int64_t* second,
                   int64_t* keep);
void multiply_keep_repeat(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t count, int64_t* work,
                          const int64_t* second, int64_t* keep);
void multiply_keep_leaf4(const C17Plan* plan, const C17Prime* prime, int64_t* work, const int64_t* second,
                         int64_t* keep);
void multiply_keep_leaf8(const C17Plan* plan, const C17Prime* prime, int64_t* work, const int64_t* second,
                         int64_t* keep);
bool multiply_keep_leaf(const C17Prime* prime, const C17Plan* plan, int32_t type, int64_t* work,
                        const int64_t* second, int64_t* keep);

}  // namespace C17Pass
}  // namespace kvp
