// The Hybrid NTT's shapes: the two row tables of (levels k, root step c), the
// sizes a row gives, the choice of a row for a length, the context every pass
// of a transform receives and the split of a transform into cache-sized
// column transforms.
//
// A row (k, c) has L = c * 2^k, K = 2^k ring elements of N = L/4 bits
// (e = L/128 words), M = L/256 - 1 operand words per element and a cyclic
// capacity of 32 * M * K bits. Every row has L a multiple of 256, e a multiple
// of 4 and either e <= 23 or 32e the total of a row of fft_block_length_table
// (or 1152); capacities rise strictly within each table. Nothing here checks
// that at run time.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "transforms/fft/float_fft_plan.h"

namespace kvp {

class TransformTableSet;

struct HybridNttRow {
    uint32_t levels;     // k
    uint32_t root_step;  // c: the K-th root of unity is sqrt(2)^c
};

// ((c * 2^k / 256) - 1) * 32 * 2^k bits.
constexpr uint64_t hybrid_ntt_row_capacity(const HybridNttRow& row) {
    const uint64_t l = uint64_t(row.root_step) << row.levels;
    return (l / 256 - 1) * 32 << row.levels;
}

// Ascending capacity: 512 bits to 68,711,088,128 bits (levels 4 to 19), and
// 8,192 bits to 10,994,982,060,032 bits (levels 8 to 22). The second table
// serves only lengths the first cannot.
extern const std::array<HybridNttRow, 350> hybrid_ntt_primary_rows;
extern const std::array<HybridNttRow, 189> hybrid_ntt_secondary_rows;

// The shape of one transform.
struct HybridNttParams {
    uint32_t levels = 0;
    uint32_t root_step = 0;
    uint64_t element_words = 0;   // e = L / 128
    uint64_t element_stride = 0;  // e + 1: the value words and the top word
    uint64_t piece_words = 0;     // M = L / 256 - 1
    uint64_t capacity_bits = 0;   // 32 * M * 2^k

    // The first row of `rows` whose capacity is at least n: its levels and
    // root step into params (the other fields untouched). False when no row
    // covers n or `rows` is empty.
    static bool find_row(HybridNttParams& params, uint64_t n, std::span<const HybridNttRow> rows);
    // The shape for n bits: the primary table, else the secondary; beyond
    // both, LimitExceededException with n (empty texts, limit 0).
    static void set_size(HybridNttParams& params, uint64_t n);
    // Every field from the row.
    static HybridNttParams of_row(const HybridNttRow& row);

    // Raises the three figures to the largest need of HybridNTT(row,
    // capacity, tasks) over the rows up to the first covering n (or all):
    // spectrum, work bytes, and work + 2 spectra into total. The first row is
    // always taken.
    static void sweep_memory(uint64_t& total, uint64_t& spectrum, uint64_t& scratch, uint64_t n, uint64_t tasks,
                             std::span<const HybridNttRow> rows);
};

// The largest element size 32e, in bits, that a length of up to n bits can
// meet: each table walked up to its first row covering n, both tables always.
uint64_t hybrid_ntt_max_element_bits(uint64_t n);

// What every pass of a transform of e-word elements receives.
struct HybridNttContext {
    uint64_t element_words = 0;
    uint64_t element_stride = 0;
    FloatFftPlan plan;
    // One task's scratch: round64(max(8e + 64, the element product's)). The
    // 8e + 64 holds the two spare elements of the leaves.
    uint64_t task_scratch_bytes = 0;

    // `tables` may be null for a context that multiplies no elements.
    static HybridNttContext init(uint64_t e, TransformTableSet* tables);
    // Levels of the column transforms when a transform of a levels is split:
    // the largest i in [3, a/2] whose 2^i elements and two spares fit a cache
    // budget of 2,097,151 bytes; 2 when even i = 3 does not, and for a of 4
    // or 5. a < 4 is an assertion failure.
    static uint32_t split_levels(const HybridNttContext& context, uint32_t a);
};

}  // namespace kvp
