#include "transforms/ntt64/ntt64_incache.h"

#include "transforms/ntt/ntt_incache.h"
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

// One set for the shared recursion: 2^a rows from `data`, `step` rows apart.
struct IncacheRowSet {
    const Ntt64PrimeRecord& record;
    const Ntt64Layout& layout;
    uint64_t* data;
    uint64_t step;

    IncacheRowSet moved(uint64_t n) const { return {record, layout, rows_after(layout, data, n * step), step}; }
    IncacheRowSet widened(uint64_t r) const { return {record, layout, data, step * r}; }
    IncacheRowSet inner() const { return *this; }
    template <bool Forward, uint32_t A>
    void base(uint32_t span_levels, uint64_t offset) const {
        base_kernel<A, !Forward>(record, layout, data, step, span_levels, offset);
    }
};

template <bool Inverse>
void set_levels(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t a, uint64_t step,
                uint64_t* data, uint32_t span_levels, uint64_t offset) {
    ntt_incache_levels(NttIncacheSets<!Inverse, IncacheRowSet>{{record, layout, data, step}, span_levels, offset}, a);
}

template <bool Inverse>
void interleaved(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t d, uint64_t count,
                 uint64_t* data, uint64_t step, uint64_t start_step, uint32_t span_levels, uint64_t offset,
                 uint32_t offset_shift) {
    ntt_incache_sets<!Inverse>(d, count, span_levels, offset, uint64_t(1) << offset_shift, [&](uint64_t i) {
        return IncacheRowSet{record, layout, rows_after(layout, data, i * start_step), step};
    });
}

template <bool Inverse>
void blocks(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t d, uint64_t count, uint64_t* data,
            uint64_t step, uint32_t span_levels, uint64_t offset) {
    ntt_incache_sets<!Inverse>(d, count, span_levels, offset, 0, [&](uint64_t i) {
        return IncacheRowSet{record, layout, rows_after(layout, data, (i * step) << d), step};
    });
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
