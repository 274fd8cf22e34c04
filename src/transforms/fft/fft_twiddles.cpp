#include "transforms/fft/fft_twiddles.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/assertion.h"
#include "core/raise.h"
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

void fft_build_root_table(FftTwiddle* table, uint32_t m) {
    if (m < 3) invalid_function_parameters();
    const double r2 = std::bit_cast<double>(fft_sqrt2_half_bits);
    const double c8 = std::bit_cast<double>(fft_cos_pi_8_bits);
    const double s8 = std::bit_cast<double>(fft_sin_pi_8_bits);
    table[0] = {1.0, 0.0};
    table[1] = {r2, r2};
    table[2] = {c8, s8};
    table[3] = {s8, c8};
    const uint64_t n = uint64_t(1) << (m + 1);
    const uint32_t bits = m - 1;
    for (uint64_t i = 4; i < uint64_t(1) << bits; i++) {
        uint64_t r = 0;
        for (uint32_t bit = 0; bit < bits; bit++) r |= ((i >> bit) & 1) << (bits - 1 - bit);
        table[i] = fft_unit_root(r, n);
    }
}

void fft_build_quarter_tables(FftTwiddle* table, uint32_t b, uint32_t L) {
    if (L < 3) invalid_function_parameters();
    for (uint32_t t = 0; t < b; t++) table[t] = {0.0, 0.0};
    // Only the largest circle is computed: every smaller one is its even
    // entries, bit for bit (doubling both terms of the fraction changes no
    // rounding).
    const uint64_t top = uint64_t(b) << (L - 1);  // N / 4 of the largest circle
    for (uint64_t t = 0; t < top; t++) table[top + t] = fft_unit_root(t, 4 * top);
    for (uint64_t quarter = top / 2; quarter >= b; quarter /= 2) {
        for (uint64_t t = 0; t < quarter; t++) table[quarter + t] = table[2 * quarter + 2 * t];
    }
}

void fft_build_pass_level(FftBlock* table, uint32_t b, uint32_t j) {
    if (j < 4) invalid_function_parameters();
    constexpr uint64_t multipliers[4] = {1, 9, 5, 13};
    const uint64_t n = uint64_t(b) << j;
    for (uint64_t t = 0; t < n / 16; t += 4) {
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

void fft_build_pass_tables(FftPassDirectory& directory, FftBlock* tables, uint32_t b, uint32_t K) {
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
    if (K + 1 < 6) return;
    fft_build_pass_level(directory.level[K + 1], b, K + 1);
    for (uint32_t j = K; j >= 6; j--) halve_pass_level(directory.level[j], directory.level[j + 1], (uint64_t(b) << j) / 16);
}

void build_fft_twiddle_tables(const FftTableSizer& sizer, void* directory_at, void* tables) {
    FftDirectory& directory = *static_cast<FftDirectory*>(directory_at);
    std::memset(&directory, 0, sizeof directory);
    unsigned char* cursor = static_cast<unsigned char*>(tables);
    directory.root = reinterpret_cast<FftTwiddle*>(cursor);
    fft_build_root_table(directory.root, sizer.quarter_level(1));
    cursor += sizer.root_bytes();
    for (uint32_t b = 1; b <= 7; b += 2) {
        directory.quarter[b / 2] = reinterpret_cast<FftTwiddle*>(cursor);
        fft_build_quarter_tables(directory.quarter[b / 2], b, sizer.quarter_level(b));
        cursor += sizer.quarter_bytes(b);
    }
    for (uint32_t b = 1; b <= 7; b += 2) {
        fft_build_pass_tables(directory.pass[b / 2], reinterpret_cast<FftBlock*>(cursor), b, sizer.pass_level(b));
        cursor += sizer.pass_bytes(b);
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
