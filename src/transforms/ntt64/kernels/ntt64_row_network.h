// The butterfly network of A outer radix-2 levels on 2^A rows, one code for
// the in-cache transforms' base kernels and the fused radix passes, which
// differ only in where the rows come from and go to. Every column is
// independent of the others, so the rows are walked one vector column at a
// time with all their butterflies in registers: the same residues as
// sweeping level by level, one visit.
//
// Rows: row r of the network is `work` + r * `work_pitch` words and, for the
// fused forms, `dense` + r * `dense_pitch` words. The levels are those of a
// span of 2^span_levels rows in which the network's rows are rows offset +
// r * 2^(span_levels - A); the tables of the record are read at indices
// kernel_levels + span_levels - A + 1 .. kernel_levels + span_levels, twiddle
// row (offset + x * 2^(span_levels - A)) of the level's table for the pair
// class x. Only the first V vectors of a row are touched.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/vector/lanes.h"
#include "transforms/ntt64/ntt64_arithmetic.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp::ntt64_kernels {

enum class RowPorts {
    in_place,     // work rows to work rows
    from_dense,   // dense rows (read once, non-temporal loads) to work rows
    to_dense,     // work rows to dense rows (streaming stores, not fenced); the
                  // work rows keep the levels before the last
};

// Only the inverse writes the dense rows.
template <RowPorts Ports>
using DenseRows = std::conditional_t<Ports == RowPorts::to_dense, uint64_t*, const uint64_t*>;

template <uint32_t A, bool Inverse, RowPorts Ports>
[[gnu::always_inline]] inline void row_network(const Ntt64PrimeRecord& record, const Ntt64Layout& layout,
                                               uint64_t* work, uint64_t work_pitch, DenseRows<Ports> dense,
                                               uint64_t dense_pitch, uint32_t span_levels, uint64_t offset) {
    constexpr uint32_t rows = 1u << A;
    const uint64_t vectors = layout.kernel_vectors;
    const uint32_t shift = span_levels - A;
    Ntt64ShoupLanes* const* tables = Inverse ? record.vec_twiddles_inv : record.vec_twiddles;
    // Level j's table rows, one per row distance class r mod 2^(j - 1).
    const Ntt64ShoupLanes* table_row[A + 1][rows / 2];
    for (uint32_t j = 1; j <= A; ++j)
        for (uint32_t x = 0; x < (1u << (j - 1)); ++x)
            table_row[j][x] = tables[layout.kernel_levels + shift + j] + (offset + (uint64_t(x) << shift)) * vectors;
    uint64_t* row[rows];
    DenseRows<Ports> far_row[rows];
    for (uint32_t r = 0; r < rows; ++r) {
        row[r] = work + r * work_pitch;
        far_row[r] = dense + r * dense_pitch;
    }
    const __m256i p = lanes_load(record.header.p);
    const __m256i n = lanes_load(record.header.neg_p_hi);

    const auto level = [&](uint32_t i, __m256i* x, uint64_t v) __attribute__((always_inline)) {
        const uint32_t j = Inverse ? i + 1 : A - i;
        const uint32_t h = 1u << (j - 1);
#pragma GCC unroll 8
        for (uint32_t r = 0; r < rows; ++r) {
            if ((r & h) != 0) continue;
            const Ntt64ShoupLanes& w = table_row[j][r & (h - 1)][v];
            const __m256i wv = lanes_load(w.value);
            const __m256i wq = lanes_load(w.quotient);
            if constexpr (Inverse)
                butterfly_dit(x[r], x[r + h], wv, wq, p, n);
            else
                butterfly_dif(x[r], x[r + h], wv, wq, p, n);
        }
    };

    for (uint64_t v = 0; v < vectors; ++v) {
        __m256i x[rows];
#pragma GCC unroll 8
        for (uint32_t r = 0; r < rows; ++r) {
            if constexpr (Ports == RowPorts::from_dense)
                x[r] = lanes_stream_load(far_row[r] + 4 * v);
            else
                x[r] = lanes_load(row[r] + 4 * v);
        }
#pragma GCC unroll 3
        for (uint32_t i = 0; i + 1 < A; ++i) level(i, x, v);
        if constexpr (Ports == RowPorts::to_dense) {
#pragma GCC unroll 8
            for (uint32_t r = 0; r < rows; ++r) lanes_store(row[r] + 4 * v, x[r]);
        }
        level(A - 1, x, v);
#pragma GCC unroll 8
        for (uint32_t r = 0; r < rows; ++r) {
            if constexpr (Ports == RowPorts::to_dense)
                lanes_stream(far_row[r] + 4 * v, x[r]);
            else
                lanes_store(row[r] + 4 * v, x[r]);
        }
    }
}

}  // namespace kvp::ntt64_kernels
