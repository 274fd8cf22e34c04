// The in-place radix-4 and radix-8 butterflies of the recursive layers of the
// Code 17 transform, for one prime.
//
// Every kernel takes (record, plan, n, x, s, a, i, c, d): n blocks, block b
// being the R = 4 or 8 rows at x + b * a + r * s vectors (r < R), its
// butterfly of level i at column c + b * d. For each of the plan's `row_vecs`
// vectors of a row the R vectors at that offset are transformed lane by lane,
// row r receiving result r; the rest of a row (its spare vector) is not
// touched. Forward is decimation in frequency, inverse decimation in time; no
// kernel scales.
//
// The column forms take one twiddle pair per column from the record's pair
// tables (levels i, i - 1, i - 2); a first block at column 0 runs with the
// fixed fourth and eighth roots only (n = 1 is that block alone). The twiddled
// forms take one twiddle unit per vector from the vector tables (levels
// row_log + i, ... ), so every point of a row has its own twiddle.
//
// Callers keep the contract; the kernels check nothing: rows distinct,
// c + b * d < 2^(i - 2) (radix 4) or 2^(i - 3) (radix 8), even `row_vecs` for
// radix 4, x 32-byte aligned, inputs within
//   forward general |x| <= 2p, forward column 0 |x| <= 4p (radix 4) or 2p,
//   inverse general |x| <= 7p (radix 4) or 6p (radix 8), inverse column 0 4p.
// Outputs: forward |y| <= 2p, inverse radix 4 |y| <= (5p + 1)/2, radix 8
// |y| <= (7p + 1)/2 (column-0 blocks stay within those as well).
#pragma once

#include <cstdint>

#include "transforms/c17/tables/c17_lift_scope.h"

namespace kvp {

struct C17Prime;
struct C17Plan;

KVP_C17_LIFT_STEPS_BEGIN

// The signature all eight kernels share.
using C17Butterfly = void(const C17Prime* record, const C17Plan* plan, uint64_t n, int64_t* x, uint64_t s, uint64_t a,
                          uint32_t i, uint64_t c, uint64_t d);

namespace c17_butterfly_detail {
// Radix R = 4 or 8; instantiated in the .cpp for the eight kernels below.
template <int R, bool forward>
void column(const C17Prime* record, const C17Plan* plan, uint64_t n, int64_t* x, uint64_t s, uint64_t a, uint32_t i,
            uint64_t c, uint64_t d);
template <int R, bool forward>
void twiddled(const C17Prime* record, const C17Plan* plan, uint64_t n, int64_t* x, uint64_t s, uint64_t a, uint32_t i,
              uint64_t c, uint64_t d);
}  // namespace c17_butterfly_detail

inline constexpr C17Butterfly& c17_radix4_fwd_column = c17_butterfly_detail::column<4, true>;
inline constexpr C17Butterfly& c17_radix8_fwd_column = c17_butterfly_detail::column<8, true>;
inline constexpr C17Butterfly& c17_radix4_inv_column = c17_butterfly_detail::column<4, false>;
inline constexpr C17Butterfly& c17_radix8_inv_column = c17_butterfly_detail::column<8, false>;

inline constexpr C17Butterfly& c17_radix4_fwd_twiddled = c17_butterfly_detail::twiddled<4, true>;
inline constexpr C17Butterfly& c17_radix8_fwd_twiddled = c17_butterfly_detail::twiddled<8, true>;
inline constexpr C17Butterfly& c17_radix4_inv_twiddled = c17_butterfly_detail::twiddled<4, false>;
inline constexpr C17Butterfly& c17_radix8_inv_twiddled = c17_butterfly_detail::twiddled<8, false>;

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
