// The twiddle-row filler of the tests, written from the record's definition:
// lane l of `current` is u^(E + l) when elements E .. E + 3 are next, `step`
// is u^4, both with their quotients and exchanged copies. The real record
// builders are cross-checked against it.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "transforms/ntt64/ntt64_arithmetic.h"
#include "transforms/ntt64/ntt64_kernel_oracle.h"
#include "transforms/ntt64/ntt64_twiddle_rows.h"

namespace kvp::test {

inline uint64_t twiddle_exchanged(uint64_t x) { return (x << 32) | (x >> 32); }

// `value` in every lane, with its quotient floor(value 2^64 / p) and both
// exchanged forms.
inline void fill_twiddle_constant(ShoupVecSw& v, uint64_t value, uint64_t p) {
    const uint64_t quotient = uint64_t(((unsigned __int128)value << 64) / p);
    alignas(32) uint64_t lanes[4][4];
    for (int l = 0; l < 4; ++l) {
        lanes[0][l] = value;
        lanes[1][l] = twiddle_exchanged(value);
        lanes[2][l] = quotient;
        lanes[3][l] = twiddle_exchanged(quotient);
    }
    v.value = lanes_load(lanes[0]);
    v.value_sw = lanes_load(lanes[1]);
    v.quotient = lanes_load(lanes[2]);
    v.quotient_sw = lanes_load(lanes[3]);
}

// The row of ratio u whose next vector is elements first .. first + 3, with
// skip multiplier `skip`.
inline void fill_twiddle_row(Ntt64TwiddleRow& row, uint64_t u, uint64_t first, uint64_t skip, uint64_t p) {
    fill_twiddle_constant(row.step, oracle_pow(u, 4, p), p);
    fill_twiddle_constant(row.skip, skip, p);
    for (uint64_t l = 0; l < 4; ++l) row.current[l] = oracle_pow(u, first + l, p);
}

}  // namespace kvp::test
