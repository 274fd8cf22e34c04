/*
 * Holds the ascending list of transform sizes and turns a bit count into the parameters of a size
 * that can hold it. A request goes from choose through the binary search in lookup to of, which
 * expands a compact row into full parameters. The search is correct only while capacities strictly
 * increase from row to row.
 */
#include "transforms/fft/fft_lengths.h"

#include "core/raise.h"

namespace kvp {

// {b, k, bits per point}. Fewer bits per point at larger lengths keep the
// rounding error of the double-precision convolution in bounds.
const std::array<FftLengthRow, fft_length_rows_count> fft_length_table = {{
    {1, 7, 16}, {1, 7, 20}, {1, 8, 16}, {1, 8, 20}, {3, 7, 16}, {3, 7, 20},
    {1, 9, 16}, {1, 9, 18}, {1, 9, 19}, {5, 7, 16}, {5, 7, 18}, {5, 7, 19},
    {3, 8, 16}, {3, 8, 18}, {3, 8, 19}, {1, 10, 16}, {1, 10, 18}, {1, 10, 19},
    {5, 8, 16}, {5, 8, 18}, {5, 8, 19}, {3, 9, 16}, {3, 9, 18}, {3, 9, 19},
    {1, 11, 16}, {1, 11, 18}, {5, 9, 16}, {5, 9, 18}, {3, 10, 16}, {3, 10, 18},
    {1, 12, 16}, {1, 12, 18}, {5, 10, 16}, {5, 10, 17}, {3, 11, 16}, {3, 11, 17},
    {1, 13, 16}, {1, 13, 17}, {5, 11, 16}, {5, 11, 17}, {3, 12, 16}, {3, 12, 17},
    {1, 14, 16}, {1, 14, 17}, {5, 12, 16}, {5, 12, 17}, {3, 13, 16}, {3, 13, 17},
    {1, 15, 16}, {5, 13, 14}, {5, 13, 16}, {3, 14, 16}, {1, 16, 16}, {5, 14, 14},
    {5, 14, 15}, {3, 15, 14}, {3, 15, 15}, {1, 17, 12}, {1, 17, 14}, {1, 17, 15},
    {5, 15, 13}, {5, 15, 15}, {3, 16, 13}, {3, 16, 15}, {1, 18, 13}, {1, 18, 15},
    {5, 16, 13}, {5, 16, 14}, {3, 17, 13}, {3, 17, 14}, {1, 19, 11}, {1, 19, 13},
    {1, 19, 14}, {5, 17, 13}, {5, 17, 14}, {3, 18, 13}, {3, 18, 14}, {1, 20, 11},
    {1, 20, 13}, {1, 20, 14}, {5, 18, 13}, {3, 19, 11}, {3, 19, 13}, {1, 21, 13},
    {5, 19, 13}, {3, 20, 13}, {1, 22, 10}, {1, 22, 11}, {1, 22, 12}, {5, 20, 10},
    {5, 20, 11}, {5, 20, 12}, {3, 21, 11}, {3, 21, 12}, {1, 23, 12},
}};

// Length and capacity are computed from the row: {5, 12, 17} gives 5 * 4096 = 20,480 points and
// 348,160 bits.
FftParams FftParams::of(const FftLengthRow& row) {
    FftParams params;
    params.b = row.b;
    params.k = row.k;
    params.bits = row.bits;
    params.length = row.points();
    params.capacity = row.capacity();
    return params;
}

uint64_t FftParams::lookup(FftParams& out, uint64_t bits) {
    // Row 0 is never the answer: the search keeps lo below the row it returns.
    std::size_t lo = 0, hi = fft_length_rows_count;
    // Rows from hi on reach `bits` and rows 1 to lo fall short, so hi ends on the first fit. For
    // 3,000 bits that is row 2 (4,096), as row 1 holds 2,560.
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (fft_length_table[mid].capacity() >= bits) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    // hi never moved, so even the last row is too small and indexing with hi would read past the
    // table.
    if (hi == fft_length_rows_count) throw_limit_exceeded(bits);
    out = of(fft_length_table[hi]);
    return out.capacity;
}

FftParams FftParams::choose(uint64_t bits) {
    // Without this test 2,048 bits would get row 1 and its 2,560.
    if (bits <= fft_length_table[0].capacity()) return of(fft_length_table[0]);
    FftParams params;
    lookup(params, bits);
    return params;
}

}  // namespace kvp
