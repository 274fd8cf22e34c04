// Twiddle rows filled from the record's definition alone (lane l of
// `current` is u^(E + l), `step` u^4, both with their quotients and
// exchanged copies), for the tests of everything that reads them.
#pragma once

#include <cstdint>

#include "transforms/ntt64/ntt64_kernel_oracle.h"
#include "transforms/ntt64/ntt64_twiddle_rows.h"

namespace kvp::test {

inline uint64_t exchanged(uint64_t x) { return (x << 32) | (x >> 32); }

inline void fill_constant(ShoupVecSw& v, uint64_t value, uint64_t p) {
    const uint64_t quotient = uint64_t(((unsigned __int128)value << 64) / p);
    alignas(32) uint64_t lanes[4][4];
    for (int l = 0; l < 4; ++l) {
        lanes[0][l] = value;
        lanes[1][l] = exchanged(value);
        lanes[2][l] = quotient;
        lanes[3][l] = exchanged(quotient);
    }
    v.value = ntt64_load(lanes[0]);
    v.value_sw = ntt64_load(lanes[1]);
    v.quotient = ntt64_load(lanes[2]);
    v.quotient_sw = ntt64_load(lanes[3]);
}

// The row of ratio u whose next vector is elements first .. first + 3, with
// skip multiplier `skip`.
inline void fill_row(Ntt64TwiddleRow& row, uint64_t u, uint64_t first, uint64_t skip, uint64_t p) {
    fill_constant(row.step, oracle_pow(u, 4, p), p);
    fill_constant(row.skip, skip, p);
    for (uint64_t l = 0; l < 4; ++l) row.current[l] = oracle_pow(u, first + l, p);
}

}  // namespace kvp::test
