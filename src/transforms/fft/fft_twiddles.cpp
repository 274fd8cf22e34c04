#include "transforms/fft/fft_twiddles.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "core/assertion.h"
#include "core/raise.h"
#include "platform/parallel/parallel_framework.h"
#include "transforms/fft/fft_constants.h"

namespace kvp {

FftTwiddle fft_unit_root(uint64_t num, uint64_t n) {
    // The fraction is reduced exactly to an angle of at most pi / 4 before any
    // rounding: near a right angle a rounded angle would lose the small
    // coordinate's low bits. The angle and its cosine and sine are taken in
    // long double so that rounding them once to double stays within an ulp.
    constexpr long double half_pi = 1.570796326794896619231321691639751442L;
    const uint64_t quarters = 4 * (num % n);
    const uint64_t quadrant = quarters / n;
    uint64_t rem = quarters % n;
    const bool complement = 2 * rem > n;
    if (complement) rem = n - rem;
    const long double theta = half_pi * (long double)rem / (long double)n;
    double c = double(std::cos(theta)), s = double(std::sin(theta));
    if (complement) std::swap(c, s);
    // 0.0 - x: a negated zero stays +0.
    switch (quadrant) {
        case 1: return {0.0 - s, c};
        case 2: return {0.0 - c, 0.0 - s};
        case 3: return {s, 0.0 - c};
        default: return {c, s};
    }
}

namespace {

uint64_t bit_reversed(uint64_t i, uint32_t bits) {
    uint64_t r = 0;
    for (uint32_t bit = 0; bit < bits; bit++) r |= ((i >> bit) & 1) << (bits - 1 - bit);
    return r;
}

// Root-table entries [lo, hi), 4 <= lo.
void fill_root_entries(FftTwiddle* table, uint32_t m, uint64_t lo, uint64_t hi) {
    const uint64_t n = uint64_t(1) << (m + 1);
    for (uint64_t i = lo; i < hi; i++) table[i] = fft_unit_root(bit_reversed(i, m - 1), n);
}

void start_root_table(FftTwiddle* table, uint32_t m) {
    if (m < 3) invalid_function_parameters();
    const double r2 = std::bit_cast<double>(fft_sqrt2_half_bits);
    const double c8 = std::bit_cast<double>(fft_cos_pi_8_bits);
    const double s8 = std::bit_cast<double>(fft_sin_pi_8_bits);
    table[0] = {1.0, 0.0};
    table[1] = {r2, r2};
    table[2] = {c8, s8};
    table[3] = {s8, c8};
}

// The largest circle of a quarter table: N / 4 roots from entry N / 4.
uint64_t quarter_top(uint32_t b, uint32_t L) {
    if (L < 3) invalid_function_parameters();
    return uint64_t(b) << (L - 1);
}
void fill_quarter_top(FftTwiddle* table, uint64_t top, uint64_t lo, uint64_t hi) {
    for (uint64_t t = lo; t < hi; t++) table[top + t] = fft_unit_root(t, 4 * top);
}
// Every smaller circle is the even entries of the next larger one, bit for
// bit (doubling both terms of the fraction changes no rounding).
void finish_quarter_table(FftTwiddle* table, uint32_t b, uint64_t top) {
    for (uint32_t t = 0; t < b; t++) table[t] = {0.0, 0.0};
    for (uint64_t quarter = top / 2; quarter >= b; quarter /= 2) {
        for (uint64_t t = 0; t < quarter; t++) table[quarter + t] = table[2 * quarter + 2 * t];
    }
}

// Groups [lo, hi) of four positions of the level-j table of type b.
void fill_pass_groups(FftBlock* table, uint32_t b, uint32_t j, uint64_t lo, uint64_t hi) {
    constexpr uint64_t multipliers[4] = {1, 9, 5, 13};
    const uint64_t n = uint64_t(b) << j;
    table += 4 * lo;
    for (uint64_t g = lo; g < hi; g++) {
        const uint64_t t = 4 * g;
        for (uint64_t multiplier : multipliers) {
            FftBlock& block = *table++;
            for (uint32_t l = 0; l < 4; l++) {
                const FftTwiddle w = fft_unit_root((t + l) * multiplier, n);
                block.re[l] = w.cos;
                block.im[l] = w.sin;
            }
        }
    }
}
uint64_t pass_groups(uint32_t b, uint32_t j) {
    if (j < 4) invalid_function_parameters();
    return (uint64_t(b) << j) / 64;
}

}  // namespace

void fft_build_root_table(FftTwiddle* table, uint32_t m) {
    start_root_table(table, m);
    fill_root_entries(table, m, 4, uint64_t(1) << (m - 1));
}

void fft_build_quarter_tables(FftTwiddle* table, uint32_t b, uint32_t L) {
    const uint64_t top = quarter_top(b, L);
    fill_quarter_top(table, top, 0, top);
    finish_quarter_table(table, b, top);
}

void fft_build_pass_level(FftBlock* table, uint32_t b, uint32_t j) {
    fill_pass_groups(table, b, j, 0, pass_groups(b, j));
}

namespace {

// Level j from level j + 1: its position p is position 2p there, the same root.
void halve_pass_level(FftBlock* level, const FftBlock* above, uint64_t blocks) {
    for (uint64_t i = 0; i < blocks; i++) {
        const uint64_t g = i / 4, c = i % 4;
        for (uint32_t l = 0; l < 4; l++) {
            const FftBlock& from = above[4 * (2 * g + l / 2) + c];
            level[i].re[l] = from.re[2 * (l % 2)];
            level[i].im[l] = from.im[2 * (l % 2)];
        }
    }
}

}  // namespace

namespace {

// The directory of type b with its level pointers; true when it has levels
// (K + 1 >= 6) to fill.
bool start_pass_tables(FftPassDirectory& directory, FftBlock* tables, uint32_t b, uint32_t K) {
    std::memset(&directory, 0, sizeof directory);
    directory.tables = tables;
    directory.b = b;
    directory.K = K;
    for (uint32_t j = 1; j <= K + 1; j++) {
        directory.scale[j] = 1.0 / double(uint64_t(b) << (j - 1));
        // Level j holds b * 2^(j - 2) values and starts as many values in, so
        // each level ends where the next begins.
        if (j >= 6) directory.level[j] = tables + (uint64_t(b) << (j - 2)) / 4;
    }
    return K + 1 >= 6;
}

void finish_pass_tables(FftPassDirectory& directory, uint32_t b, uint32_t K) {
    for (uint32_t j = K; j >= 6; j--) halve_pass_level(directory.level[j], directory.level[j + 1], (uint64_t(b) << j) / 16);
}

// A stretch of one table's computed entries: every entry costs a sine and
// a cosine, the rest of the tables are copies of them.
struct TablePiece {
    int kind;  // 0 root, 1 quarter, 2 pass
    uint32_t b;
    uint64_t lo, hi;
};

}  // namespace

void fft_build_pass_tables(FftPassDirectory& directory, FftBlock* tables, uint32_t b, uint32_t K) {
    if (!start_pass_tables(directory, tables, b, K)) return;
    fft_build_pass_level(directory.level[K + 1], b, K + 1);
    finish_pass_tables(directory, b, K);
}

void build_fft_twiddle_tables(const FftTableSizer& sizer, void* directory_at, void* tables, Parallelizer* parallelizer,
                              uint64_t tasks) {
    FftDirectory& directory = *static_cast<FftDirectory*>(directory_at);
    std::memset(&directory, 0, sizeof directory);
    unsigned char* cursor = static_cast<unsigned char*>(tables);
    std::vector<TablePiece> pieces;
    // Pieces of about an equal share each, a few per task so that none waits
    // long for the last, and none under about 4096 roots (a pass group holds
    // 16): the whole build at 10^6 digits is a few milliseconds of roots.
    const auto cut = [&](int kind, uint32_t b, uint64_t lo, uint64_t hi) {
        const uint64_t shares = parallelizer == nullptr ? 1 : 4 * tasks;
        const uint64_t least = kind == 2 ? 4096 / 16 : 4096;
        const uint64_t step = std::max<uint64_t>(least, (hi - lo + shares - 1) / shares);
        for (uint64_t s = lo; s < hi; s += step) pieces.push_back({kind, b, s, std::min(hi, s + step)});
    };

    const uint32_t m = sizer.quarter_level(1);
    directory.root = reinterpret_cast<FftTwiddle*>(cursor);
    start_root_table(directory.root, m);
    cut(0, 1, 4, uint64_t(1) << (m - 1));
    cursor += sizer.root_bytes();
    for (uint32_t b = 1; b <= 7; b += 2) {
        directory.quarter[b / 2] = reinterpret_cast<FftTwiddle*>(cursor);
        cut(1, b, 0, quarter_top(b, sizer.quarter_level(b)));
        cursor += sizer.quarter_bytes(b);
    }
    bool has_levels[4] = {};
    for (uint32_t b = 1; b <= 7; b += 2) {
        const uint32_t K = sizer.pass_level(b);
        has_levels[b / 2] = start_pass_tables(directory.pass[b / 2], reinterpret_cast<FftBlock*>(cursor), b, K);
        if (has_levels[b / 2]) cut(2, b, 0, pass_groups(b, K + 1));
        cursor += sizer.pass_bytes(b);
    }

    const auto fill = [&](uint64_t i) {
        const TablePiece& piece = pieces[i];
        switch (piece.kind) {
            case 0: fill_root_entries(directory.root, m, piece.lo, piece.hi); break;
            case 1:
                fill_quarter_top(directory.quarter[piece.b / 2], quarter_top(piece.b, sizer.quarter_level(piece.b)),
                                 piece.lo, piece.hi);
                break;
            default: {
                const uint32_t K = sizer.pass_level(piece.b);
                fill_pass_groups(directory.pass[piece.b / 2].level[K + 1], piece.b, K + 1, piece.lo, piece.hi);
            }
        }
    };
    run_range_calling(parallelizer, tasks, 0, pieces.size(), fill);

    for (uint32_t b = 1; b <= 7; b += 2) {
        finish_quarter_table(directory.quarter[b / 2], b, quarter_top(b, sizer.quarter_level(b)));
        if (has_levels[b / 2]) finish_pass_tables(directory.pass[b / 2], b, sizer.pass_level(b));
    }
}

void mark_fft_sizes(FftTableSizer& sizer, uint64_t limit) {
    for (const FftLengthRow& row : fft_length_table) {
        sizer.update_limits(row.b, row.k);
        if (row.capacity() >= limit) return;
    }
    throw_limit_exceeded(limit);
}

void reserve_fft_block_sizes(FftTableSizer& sizer, uint64_t bits) {
    if (bits > fft_block_length_table.back().capacity()) throw_limit_exceeded(bits);
    // The fixed block: 128 points of 9 bits.
    constexpr uint64_t fixed_block_bits = 1152;
    sizer.add_size(1, 7);
    if (bits <= fixed_block_bits) return;
    for (const FftLengthRow& row : fft_block_length_table) {
        sizer.add_size(row.b, row.k);
        if (row.capacity() >= bits) return;
    }
}

const FftTableFunctions fft_table_functions{mark_fft_sizes, reserve_fft_block_sizes, build_fft_twiddle_tables};

}  // namespace kvp
