#include "transforms/ntt64/ntt64_incache.h"

#include <immintrin.h>

#include "transforms/ntt64/ntt64_arithmetic.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {

namespace {

// A levels on 2^A rows. Every column is independent of the others, so the
// rows are walked one vector column at a time with all their butterflies in
// registers: the same residues as sweeping level by level, one visit.
template <uint32_t A, bool Inverse>
void base_kernel(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* data, uint64_t step,
                 uint32_t span_levels, uint64_t offset) {
    constexpr uint32_t rows = 1u << A;
    const uint64_t vectors = layout.kernel_vectors;
    const uint64_t pitch = step * layout.block_stride * 4;
    const uint32_t shift = span_levels - A;
    Ntt64ShoupLanes* const* tables = Inverse ? record.vec_twiddles_inv : record.vec_twiddles;
    // Level j's table rows, one per row distance class r mod 2^(j - 1).
    const Ntt64ShoupLanes* table_row[A + 1][rows / 2];
    for (uint32_t j = 1; j <= A; ++j)
        for (uint32_t x = 0; x < (1u << (j - 1)); ++x)
            table_row[j][x] = tables[layout.kernel_levels + shift + j] + (offset + (uint64_t(x) << shift)) * vectors;
    uint64_t* row[rows];
    for (uint32_t r = 0; r < rows; ++r) row[r] = data + r * pitch;
    const __m256i p = ntt64_load(record.header.p);
    const __m256i n = ntt64_load(record.header.neg_p_hi);

    for (uint64_t v = 0; v < vectors; ++v) {
        __m256i x[rows];
#pragma GCC unroll 8
        for (uint32_t r = 0; r < rows; ++r) x[r] = ntt64_load(row[r] + 4 * v);
#pragma GCC unroll 3
        for (uint32_t i = 0; i < A; ++i) {
            const uint32_t j = Inverse ? i + 1 : A - i;
            const uint32_t h = 1u << (j - 1);
#pragma GCC unroll 8
            for (uint32_t r = 0; r < rows; ++r) {
                if ((r & h) != 0) continue;
                const Ntt64ShoupLanes& w = table_row[j][r & (h - 1)][v];
                const __m256i wv = ntt64_load(w.value);
                const __m256i wq = ntt64_load(w.quotient);
                if constexpr (Inverse)
                    butterfly_dit(x[r], x[r + h], wv, wq, p, n);
                else
                    butterfly_dif(x[r], x[r + h], wv, wq, p, n);
            }
        }
#pragma GCC unroll 8
        for (uint32_t r = 0; r < rows; ++r) ntt64_store(row[r] + 4 * v, x[r]);
    }
}

uint64_t* rows_after(const Ntt64Layout& layout, uint64_t* data, uint64_t rows) {
    return data + rows * layout.block_stride * 4;
}

template <bool Inverse>
void set_levels(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t a, uint64_t step,
                uint64_t* data, uint32_t span_levels, uint64_t offset);

template <bool Inverse>
void interleaved(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t d, uint64_t count,
                 uint64_t* data, uint64_t step, uint64_t start_step, uint32_t span_levels, uint64_t offset,
                 uint32_t offset_shift) {
    for (uint64_t i = 0; i < count; ++i)
        set_levels<Inverse>(record, layout, d, step, rows_after(layout, data, i * start_step), span_levels,
                            offset + (i << offset_shift));
}

template <bool Inverse>
void blocks(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t d, uint64_t count, uint64_t* data,
            uint64_t step, uint32_t span_levels, uint64_t offset) {
    for (uint64_t i = 0; i < count; ++i)
        set_levels<Inverse>(record, layout, d, step, rows_after(layout, data, (i * step) << d), span_levels, offset);
}

// Depth first: the interleaved sets of the outer d levels, then the 2^d
// blocks of consecutive rows they leave (the inverse the other way round).
template <bool Inverse>
void set_levels(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t a, uint64_t step,
                uint64_t* data, uint32_t span_levels, uint64_t offset) {
    if (a == 2) return base_kernel<2, Inverse>(record, layout, data, step, span_levels, offset);
    if (a == 3) return base_kernel<3, Inverse>(record, layout, data, step, span_levels, offset);
    const uint32_t d = ntt64_outer_split(a);
    const auto outer = [&] {
        interleaved<Inverse>(record, layout, d, uint64_t(1) << (a - d), data, step << (a - d), step, span_levels,
                             offset, span_levels - a);
    };
    if (!Inverse) outer();
    blocks<Inverse>(record, layout, a - d, uint64_t(1) << d, data, step, span_levels - d, offset);
    if (Inverse) outer();
}

}  // namespace

void ntt64_transform_fwd_small(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* data,
                               uint64_t step, uint32_t span_levels, uint64_t offset) {
    base_kernel<2, false>(record, layout, data, step, span_levels, offset);
}

void ntt64_transform_inv_small(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* data,
                               uint64_t step, uint32_t span_levels, uint64_t offset) {
    base_kernel<2, true>(record, layout, data, step, span_levels, offset);
}

void ntt64_transform_fwd_large(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* data,
                               uint64_t step, uint32_t span_levels, uint64_t offset) {
    base_kernel<3, false>(record, layout, data, step, span_levels, offset);
}

void ntt64_transform_inv_large(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* data,
                               uint64_t step, uint32_t span_levels, uint64_t offset) {
    base_kernel<3, true>(record, layout, data, step, span_levels, offset);
}

void ntt64_transform_fwd(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t a, uint64_t step,
                         uint64_t* data, uint32_t span_levels, uint64_t offset) {
    set_levels<false>(record, layout, a, step, data, span_levels, offset);
}

void ntt64_transform_inv(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t a, uint64_t step,
                         uint64_t* data, uint32_t span_levels, uint64_t offset) {
    set_levels<true>(record, layout, a, step, data, span_levels, offset);
}

void ntt64_transform_fwd_interleaved(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t d,
                                     uint64_t count, uint64_t* data, uint64_t step, uint64_t start_step,
                                     uint32_t span_levels, uint64_t offset, uint32_t offset_shift) {
    interleaved<false>(record, layout, d, count, data, step, start_step, span_levels, offset, offset_shift);
}

void ntt64_transform_inv_interleaved(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t d,
                                     uint64_t count, uint64_t* data, uint64_t step, uint64_t start_step,
                                     uint32_t span_levels, uint64_t offset, uint32_t offset_shift) {
    interleaved<true>(record, layout, d, count, data, step, start_step, span_levels, offset, offset_shift);
}

void ntt64_transform_fwd_blocks(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t d,
                                uint64_t count, uint64_t* data, uint64_t step, uint32_t span_levels,
                                uint64_t offset) {
    blocks<false>(record, layout, d, count, data, step, span_levels, offset);
}

void ntt64_transform_inv_blocks(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t d,
                                uint64_t count, uint64_t* data, uint64_t step, uint32_t span_levels,
                                uint64_t offset) {
    blocks<true>(record, layout, d, count, data, step, span_levels, offset);
}

}  // namespace kvp
