// A test-side gather and scatter of the 64-bit NTT's outer levels, built
// from the real base cases, row blocks, column passes and twiddle rows: one
// group of 2^R rows of the operand array at a row stride, its first R
// decimation-in-frequency levels run in a work buffer, every row leaving
// times its running twiddles. Two or three levels are one row block; above,
// R splits into R - g column levels (column recursions whose leaves are the
// base cases at a column offset) and the last g levels, run here with the
// column pass and the row multiply in place of a twiddled row pass. The
// scatter mirrors it and ends in the output stage.
//
// Twiddles of group s of an L-level transform: output row n stands for
// frequency f = rev_R(n) and its column c takes u^(s K + c), u = w^f
// (plain) or psi w^f (twisted), w = root[kernel_levels + L] of order 2^L K,
// psi of twice that order; the inverse rows hold 1 / u.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_base_cases.h"
#include "transforms/ntt64/ntt64_column_passes.h"
#include "transforms/ntt64/ntt64_kernel_oracle.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_row_base_blocks.h"
#include "transforms/ntt64/ntt64_tables.h"
#include "transforms/ntt64/ntt64_twiddle_row_filler.h"
#include "transforms/ntt64/ntt64_twiddle_rows.h"

namespace kvp::test {

// Every prime's 2^R twiddle rows of one group, prime j's from row j 2^R on.
struct GatherTwiddles {
    std::vector<Ntt64TwiddleRow> rows;
    Ntt64TwiddleRowTable table;

    GatherTwiddles(const Ntt64Tables& tables, uint32_t R) : rows(size_t(tables.prime_count) << R) {
        table.rows = rows.data();
        table.row_levels = R;
        table.prime_count = tables.prime_count;
    }
    // The rows of group s of an L-level transform.
    void fill(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t L, uint64_t s, bool twisted,
              bool inverse) {
        const uint32_t R = table.row_levels, top = layout.kernel_levels + L;
        for (uint32_t j = 0; j < tables.prime_count; ++j) {
            const Ntt64PrimeRecord& rec = tables.prime_records[j];
            const uint64_t p = rec.prime, w = rec.root[top].value, psi = rec.root[top + 1].value;
            for (uint32_t n = 0; n < (1u << R); ++n) {
                uint64_t u = oracle_pow(w, oracle_bitrev(n, R), p);
                if (twisted) u = oracle_mul(u, psi, p);
                if (inverse) u = oracle_pow(u, p - 2, p);
                fill_twiddle_row(rows[(size_t(j) << R) + n], u, s * layout.kernel_length, 1, p);
            }
        }
    }
};

// One task's gather: tables, layout, flavour, its data buffer of 2^R work
// rows, the stages' scratch and the group's twiddle rows.
struct TestGather {
    const Ntt64Tables& tables;
    const Ntt64Layout& layout;
    bool plain;
    uint64_t* data;
    void* scratch;
    const Ntt64TwiddleRowTable& twiddles;

    uint8_t flag() const { return plain ? 1 : 0; }
    uint64_t* block(uint64_t buffer_row, uint32_t prime) const {
        return data + 4 * (buffer_row * layout.row_stride + prime * layout.prime_stride);
    }
    static uint32_t row_split(uint32_t R) { return R <= 6 ? std::min(R - 2, 3u) : 3 * (R / 6); }
    static uint32_t column_split(uint32_t c) { return c >= 6 ? 3 * (c / 6) : c / 2; }

    // c column levels of positions col + k 2^(R - c): stage positions b + k
    // row_stride into buffer rows d + k e.
    void columns_fwd(InputStage& stage, uint64_t b, uint64_t row_stride, uint32_t c, uint64_t d, uint64_t e,
                     uint32_t R, uint64_t col) const {
        if (ntt64_base_dispatch_fwd(flag(), tables, layout, stage, b, row_stride, c,
                                    data + 4 * d * layout.row_stride, e, R, col, scratch) != 0)
            return;
        const uint32_t h = column_split(c);
        for (uint64_t i = 0; i < (uint64_t(1) << (c - h)); ++i)
            columns_fwd(stage, b + i * row_stride, row_stride << (c - h), h, d + i * e, e << (c - h), R,
                        col + (i << (R - c)));
        for (uint64_t u = 0; u < (uint64_t(1) << h); ++u)
            for (uint32_t j = 0; j < tables.prime_count; ++j)
                ntt64_column_pass_fwd(tables.prime_records[j], layout, c - h, e * tables.prime_count,
                                      block(d + u * (e << (c - h)), j), R - h, col);
    }

    // Group rows b + t stride of the stage into the stored rows X + t stride.
    void rows_fwd(InputStage& stage, uint64_t b, uint32_t R, uint64_t* X, uint64_t stride) const {
        if (ntt64_rowbase_dispatch_fwd(flag(), tables, layout, stage, b, R, data, scratch, X, stride, twiddles) != 0)
            return;
        const uint32_t g = row_split(R);
        for (uint64_t i = 0; i < (uint64_t(1) << g); ++i)
            columns_fwd(stage, b + i * stride, stride << g, R - g, i, uint64_t(1) << g, R, i);
        const uint64_t V = layout.kernel_vectors;
        for (uint32_t j = 0; j < tables.prime_count; ++j) {
            const Ntt64PrimeRecord& rec = tables.prime_records[j];
            for (uint64_t u = 0; u < (uint64_t(1) << (R - g)); ++u)
                ntt64_column_pass_fwd(rec, layout, g, tables.prime_count, block(u << g, j), g, 0);
            for (uint64_t n = 0; n < (uint64_t(1) << R); ++n) {
                ntt64_twiddle_row_multiply(rec, twiddles.prime_rows(j)[n], block(n, j), V);
                std::memcpy(X + 4 * (n * stride * layout.stored_row + j * layout.stored_block), block(n, j), 32 * V);
            }
        }
    }

    // The mirrors; every check value of the output stage ORed into *flags.
    void columns_inv(uint64_t* flags, OutputStage& stage, uint64_t b, uint64_t row_stride, uint32_t c, uint64_t d,
                     uint64_t e, uint32_t R, uint64_t col) const {
        if (ntt64_base_dispatch_inv(flag(), tables, layout, flags, stage, b, row_stride, c,
                                    data + 4 * d * layout.row_stride, e, R, col, scratch) != 0)
            return;
        const uint32_t h = column_split(c);
        for (uint64_t u = 0; u < (uint64_t(1) << h); ++u)
            for (uint32_t j = 0; j < tables.prime_count; ++j)
                ntt64_column_pass_inv(tables.prime_records[j], layout, c - h, e * tables.prime_count,
                                      block(d + u * (e << (c - h)), j), R - h, col);
        for (uint64_t i = 0; i < (uint64_t(1) << (c - h)); ++i)
            columns_inv(flags, stage, b + i * row_stride, row_stride << (c - h), h, d + i * e, e << (c - h), R,
                        col + (i << (R - c)));
    }

    void rows_inv(uint64_t* flags, OutputStage& stage, uint64_t b, uint32_t R, const uint64_t* X,
                  uint64_t stride) const {
        if (ntt64_rowbase_dispatch_inv(flag(), tables, layout, flags, stage, b, R, data, scratch, X, stride,
                                       twiddles) != 0)
            return;
        const uint32_t g = row_split(R);
        const uint64_t V = layout.kernel_vectors;
        for (uint32_t j = 0; j < tables.prime_count; ++j) {
            const Ntt64PrimeRecord& rec = tables.prime_records[j];
            for (uint64_t n = 0; n < (uint64_t(1) << R); ++n) {
                std::memcpy(block(n, j), X + 4 * (n * stride * layout.stored_row + j * layout.stored_block), 32 * V);
                ntt64_twiddle_row_multiply(rec, twiddles.prime_rows(j)[n], block(n, j), V);
            }
            for (uint64_t u = 0; u < (uint64_t(1) << (R - g)); ++u)
                ntt64_column_pass_inv(rec, layout, g, tables.prime_count, block(u << g, j), g, 0);
        }
        for (uint64_t i = 0; i < (uint64_t(1) << g); ++i)
            columns_inv(flags, stage, b + i * stride, stride << g, R - g, i, uint64_t(1) << g, R, i);
    }
};

// Bytes of a gather's data buffer: 2^R work rows and one spare.
inline uint64_t test_gather_buffer_bytes(const Ntt64Layout& layout, uint32_t R) {
    return ((uint64_t(1) << R) + 1) * layout.row_stride * 32;
}

}  // namespace kvp::test
