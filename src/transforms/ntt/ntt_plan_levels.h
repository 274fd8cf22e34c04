// The levels every family's plan takes alike: the kernel levels of a row
// that leaves them 0, from the family's level rule; a row's outer and
// in-cache levels, from its hints or its tables, and the refusal of built
// tables that do not hold them; and the transform
// class's split of the outer levels, L = point levels - kernel levels, of
// which the column phases take R = min(L - 2, direct levels), on
// T = min(max(asked, 1), 2^(L - R)) tasks, t = ceil(log2 T). Fewer than
// four outer levels raise TransformTooSmallException "Transform length is
// too small.". A far transform's levels outside memory go in passes of a
// block size of its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <tuple>

#include "core/assertion.h"
#include "core/exceptions.h"
#include "core/sizes.h"
#include "multiply/twiddle_sizer.h"

namespace kvp {

// The rule's kernel levels of the odd bases 1, 3, 5, 7; 0 for any other.
constexpr uint32_t ntt_default_kernel_levels(const DefaultLevelRule& rule, int32_t base) {
    return base >= 1 && base <= 7 && (base & 1) != 0 ? rule.exponents[base / 2] : 0;
}

struct NttLevelSplit {
    uint32_t outer_levels;  // L
    uint32_t split_levels;  // R
    uint32_t task_levels;   // t
    uint64_t tasks;         // T

    // For std::tie into a family's own fields.
    auto fields() const { return std::tuple{outer_levels, split_levels, task_levels, tasks}; }
};

// The outer levels c and in-cache levels min(f, c) of a row: its hints
// c = ck, f = bk, or for ck = 0 the tables' outer levels and their depth past
// the kernel (unsigned, so tables shallower than the kernel leave c).
struct NttRowLevels {
    uint32_t outer;
    uint32_t body;

    auto fields() const { return std::tuple{outer, body}; }
};

inline NttRowLevels ntt_row_levels(uint32_t ck, uint32_t bk, uint32_t table_outer, uint32_t table_depth,
                                   uint32_t kernel_levels) {
    const uint32_t c = ck != 0 ? ck : table_outer;
    const uint32_t f = ck != 0 ? bk : table_depth - kernel_levels;
    return NttRowLevels{c, std::min(f, c)};
}

// Stops the program as an invalid call ("Invalid Function Parameters:   ")
// where `built` tables of `table_outer` outer levels and a depth of
// `table_depth` kernel plus in-cache levels do not hold the row's levels.
inline void ntt_require_tables_hold(bool built, const NttRowLevels& row, uint32_t kernel_levels,
                                    uint32_t table_outer, uint32_t table_depth) {
    if (built && (table_depth < row.body + kernel_levels || table_outer < row.outer)) invalid_function_parameters();
}

// L alone, with its refusal (a far transform splits L its own way); point
// levels are signed, as a parameter record's exponent is.
inline uint32_t ntt_outer_levels(int64_t point_levels, uint32_t kernel_levels) {
    if (point_levels - int64_t(kernel_levels) < 4) throw TransformTooSmallException("", "Transform length is too small.");
    return uint32_t(point_levels - int64_t(kernel_levels));
}

// Direct levels that wrapped below zero (unsigned) leave R = L - 2.
inline NttLevelSplit ntt_level_split(int64_t point_levels, uint32_t kernel_levels, uint32_t direct_levels,
                                     uint64_t requested_tasks) {
    NttLevelSplit s{};
    s.outer_levels = ntt_outer_levels(point_levels, kernel_levels);
    s.split_levels = std::min(s.outer_levels - 2, direct_levels);
    const uint32_t free_levels = std::min<uint32_t>(s.outer_levels - s.split_levels, 63);
    s.tasks = std::min<uint64_t>(std::max<uint64_t>(requested_tasks, 1), uint64_t(1) << free_levels);
    s.task_levels = ceil_log2(s.tasks);
    return s;
}

// The runs of column groups an inverse column phase on 2^t task slices
// hands out, 2^claim of the 2^free groups: four per task, so that a slowed
// worker takes fewer and an odd task count leaves no worker a double share;
// one task keeps one run. The output stage's carries come in as many
// sub-blocks per column row.
inline uint32_t ntt_claim_levels(uint32_t task_levels, uint32_t free_levels) {
    return task_levels == 0 ? 0 : std::min(task_levels + 2, free_levels);
}

// A far transform's block levels r with m levels in memory: the largest from
// max(m / 2, 2) down to 3 at which 2^(m - r) points of `point_bytes` reach
// `target` bytes; 3 when none does (2 where m / 2 is below 3).
inline uint32_t ntt_swap_block_levels(uint64_t point_bytes, uint32_t memory_levels, uint64_t target) {
    for (uint32_t r = std::max<uint32_t>(memory_levels / 2, 2);; --r) {
        // Fewer than one point below m = r.
        const uint64_t bytes =
            memory_levels >= r ? point_bytes << (memory_levels - r) : point_bytes >> (r - memory_levels);
        if (bytes >= target || r <= 3) return r;
    }
}

// The d >= 2 levels outside memory in the fewest passes of at most r levels,
// never one below 2 (an odd count over passes of 2 takes 3s): floor(d /
// count) levels each and the remainder one more on the last passes, so that
// they cover d exactly.
struct NttPassSplit {
    uint32_t count;
    uint32_t levels;      // of the first passes
    uint32_t max_levels;  // of the last: levels, or one more
};

inline NttPassSplit ntt_pass_split(uint32_t d, uint32_t r) {
    const uint32_t count = std::min(r < d ? (d + r - 1) / r : 1, d / 2);
    return NttPassSplit{count, d / count, d / count + (d % count != 0 ? 1 : 0)};
}

}  // namespace kvp
