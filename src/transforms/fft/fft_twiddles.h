// The floating-point FFT's twiddle tables, laid out as FftTableSizer counts
// them: a directory of 528 slots, then the root table, the quarter tables of
// b = 1, 3, 5, 7 and the pass tables of b = 1, 3, 5, 7, back to back. Built
// once before any transform runs; only read afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "multiply/fft_table_sizer.h"
#include "transforms/fft/fft_lengths.h"

namespace kvp {

class Parallelizer;

// A complex table entry: e^(i theta).
struct FftTwiddle {
    double cos;
    double sin;
};

// The pass tables of one radix type, for the first and last passes. A
// transform of level k reads level[k + 1] and scale[k] (1 / M).
struct FftPassDirectory {
    FftBlock* tables;     // start of the type's pass tables
    FftBlock* level[64];  // level[j]: the level-j table, j = 6 to K + 1
    double scale[64];     // scale[j] = 1 / (b * 2^(j - 1)), j = 1 to K + 1
    uint32_t b;
    uint32_t K;
};

struct FftDirectory {
    FftTwiddle* root;
    FftTwiddle* quarter[4];  // by b / 2
    FftPassDirectory pass[4];
    uint64_t unused[3];
};

static_assert(sizeof(FftPassDirectory) == 8 * FftTableSizer::pass_directory_slots);
static_assert(sizeof(FftDirectory) == FftTableSizer::base_size);
static_assert(offsetof(FftDirectory, root) == 8 * FftTableSizer::root_slot);
static_assert(offsetof(FftDirectory, quarter) == 8 * FftTableSizer::quarter_slot);
static_assert(offsetof(FftDirectory, pass) == 8 * FftTableSizer::pass_directory_slot);

// (cos, sin) of 2 pi * num / n, n > 0, within an ulp of each.
FftTwiddle fft_unit_root(uint64_t num, uint64_t n);

// 2^(m - 1) entries: entry 2^p + r is e^(i pi (2 rev_p(r) + 1) / 2^(p + 2)),
// rev_p reversing the p low bits of r; entry 0 is 1.
void fft_build_root_table(FftTwiddle* table, uint32_t m);
// b * 2^L entries: b zeros, then for j = 2 to L + 1 the first quarter circle
// of the (b * 2^j)-th roots of unity, so N roots start at entry N / 4.
void fft_build_quarter_tables(FftTwiddle* table, uint32_t b, uint32_t L);
// The level-j table of type b: for each group of four positions t, blocks
// c = 0 to 3 with lane l = e^(2 pi i (t + l) m_c / (b * 2^j)), m_c = 1, 9, 5, 13.
void fft_build_pass_level(FftBlock* table, uint32_t b, uint32_t j);
// The pass directory of type b and its tables at `tables`, levels 6 to K + 1.
void fft_build_pass_tables(FftPassDirectory& directory, FftBlock* tables, uint32_t b, uint32_t K);

// What the FFT's table sizer reads of the FFT (FftTableFunctions): the size
// rows up to `limit`, the Hybrid NTT's block transforms up to `bits`, and the
// directory with its tables.
void mark_fft_sizes(FftTableSizer& sizer, uint64_t limit);
void reserve_fft_block_sizes(FftTableSizer& sizer, uint64_t bits);
// The entries that cost a sine and a cosine are filled in pieces over the
// parallelizer's tasks when it is given and tasks >= 2.
void build_fft_twiddle_tables(const FftTableSizer& sizer, void* directory, void* tables, Parallelizer* parallelizer,
                              uint64_t tasks);
extern const FftTableFunctions fft_table_functions;

}  // namespace kvp
