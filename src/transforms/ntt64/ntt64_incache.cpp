#include "transforms/ntt64/ntt64_incache.h"

#include "transforms/ntt64/kernels/ntt64_row_network.h"
#include "transforms/ntt64/ntt64_layout.h"

namespace kvp {

namespace {

// A levels on 2^A rows in place.
template <uint32_t A, bool Inverse>
void base_kernel(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* data, uint64_t step,
                 uint32_t span_levels, uint64_t offset) {
    ntt64_kernels::row_network<A, Inverse, ntt64_kernels::RowPorts::in_place>(
        record, layout, data, step * layout.block_stride * 4, nullptr, 0, span_levels, offset);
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
