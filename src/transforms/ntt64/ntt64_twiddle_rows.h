// The running twiddles of the outer 64-bit NTT's two-dimensional step: one
// record per row on the dense side, holding the row's four current twiddles
// and the multipliers that move them one vector (`step`) or over the blocks
// of columns other tasks handle (`skip`). The row kernels read `step` and
// `current` and write `current` back once a call, so the next call on the
// same row continues the same geometric sequence with no set-up.
//
// Lane l of `current` holds u^(E + l) for the row's ratio u when the vector
// of elements E .. E + 3 is next; `step` holds u^4. The drivers fill the
// records; nothing here checks them.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "platform/vector/lanes.h"
#include "transforms/ntt64/ntt64_arithmetic.h"

namespace kvp {

struct Ntt64PrimeRecord;

struct alignas(32) Ntt64TwiddleRow {
    ShoupVecSw step;
    ShoupVecSw skip;
    alignas(32) uint64_t current[4];
};

static_assert(sizeof(Ntt64TwiddleRow) == 288);

// A prime's rows: the 2^row_levels records from row (j << row_levels) on.
struct Ntt64TwiddleRowTable {
    Ntt64TwiddleRow* rows = nullptr;
    uint32_t row_levels = 0;
    uint32_t prime_count = 0;
    uint8_t skip_enabled = 0;

    Ntt64TwiddleRow* prime_rows(uint32_t prime) const { return rows + (uint64_t(prime) << row_levels); }
};

// A row's twiddles in registers for one call: `apply` multiplies a vector by
// the current twiddles (their quotients computed on the spot, since they
// change every vector), `advance` moves them one vector on, `store` writes
// them back.
class Ntt64TwiddleCursor {
public:
    Ntt64TwiddleCursor(Ntt64TwiddleRow& row, const Ntt64Modulus& modulus)
        : row_(row), modulus_(modulus), current_(lanes_load(row.current)) {}

    [[gnu::always_inline]] __m256i apply(__m256i y) const { return ntt64_mul(y, current_, modulus_); }
    [[gnu::always_inline]] void advance() { current_ = ntt64_mul_pre(current_, row_.step, modulus_.p, modulus_.neg_p_hi); }
    void store() const { lanes_store(row_.current, current_); }

private:
    Ntt64TwiddleRow& row_;
    const Ntt64Modulus& modulus_;
    __m256i current_;
};

// One segment of `vectors` vectors (32-byte aligned) multiplied lane by lane
// by the row's running twiddles, the row left `vectors` steps on.
void ntt64_twiddle_row_multiply(const Ntt64PrimeRecord& record, Ntt64TwiddleRow& row, uint64_t* data,
                                uint64_t vectors);

// The drivers' between-block update: `current` of `count` rows times `skip`.
void ntt64_twiddle_rows_skip(const Ntt64PrimeRecord& record, Ntt64TwiddleRow* rows, uint64_t count);

}  // namespace kvp
