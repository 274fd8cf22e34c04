// The rules the 32-bit NTT's parameter rows must meet: the largest length
// exponent of each (primes, base) pair, the default kernel levels, and the
// refusal of rows its transform cannot run.
#pragma once

#include <cstdint>

#include "multiply/param_row.h"
#include "multiply/twiddle_sizer.h"

namespace kvp {

// s of the pair: lengths b * 2^k with k <= s have roots of unity in all of
// its primes; 0 for a pair outside 3..9 primes and bases 1, 3, 5, 7.
uint32_t ntt32_max_levels(int32_t n, int32_t b);

// The module's default levels: kernel levels 8, 7, 6, 6 for the bases 1, 3,
// 5, 7, and the shifts of the sizer's level walks.
inline constexpr DefaultLevelRule ntt32_level_rule{{8, 7, 6, 6}, 9, 11};

// The kernel levels a row with pbk = 0 takes (ntt32_level_rule); 0 for any
// other base.
int32_t ntt32_default_kernel_levels(int32_t b);

// Whether a kernel class of b * 2^a points exists: 64, 128, 256, 96, 192,
// 384, 160, 320, 224, 448 points. The table of the running program may
// still be empty; the classes decide which rows are sound and what tuning
// tries.
bool ntt32_kernel_class_exists(int32_t b, int32_t a);

// The levels a row leaves the transform, the sizer's defaults standing in
// for zero block fields: a (the kernel levels), L = k - a, bk' and ck'.
struct Ntt32RowLevels {
    int32_t kernel_levels;
    int32_t levels;
    int32_t body_levels;
    int32_t outer_levels;
};
Ntt32RowLevels ntt32_row_levels(const ParamRow& row);

// A row the transform cannot run: an unknown pair, no kernel class for its
// block, k above s, L < 4, bk' < 3, or ck' < max(4, ceil(log2 n) + 2). That
// the rows of a table ascend in cbitlen is a rule of the whole table
// (drop_descending_rows).
bool ntt32_row_refused(const ParamRow& row);

}  // namespace kvp
