// Copy of the plan's twiddle-record header, until its own lands.
#pragma once

#include <cstdint>

#include "transforms/ntt32/ntt32_arithmetic.h"
#include "transforms/ntt32/ntt32_plan.h"
#include "transforms/ntt32/ntt32_records.h"
#include "transforms/ntt32/ntt32_tables.h"

namespace kvp {

struct alignas(32) Ntt32TwiddleRow {   // one twist entry, 288 B
    Ntt32ShoupVector step;   // s, s, s', s' (value, value_sw, quotient, quotient_sw), all lanes equal
    Ntt32ShoupVector jump;   // M, M, M', M'; stepping records only
    uint32_t current[8];     // lambda: lane j = twist of residue j of the next block
};
static_assert(sizeof(Ntt32TwiddleRow) == 288);
struct Ntt32TwiddleRecord {
    Ntt32TwiddleRow* entries = nullptr;   // prime i's at entries + (i << c); entry o serves storage row o
    uint32_t c = 0;                        // levels of the pass
    uint32_t n = 0;                        // primes
    uint8_t stepping = 0;                  // 1: apply ntt32_twist_jump after every pass call
    Ntt32TwiddleRow* prime_entries(uint32_t i) const { return entries + (uint64_t(i) << c); }
};

}  // namespace kvp
