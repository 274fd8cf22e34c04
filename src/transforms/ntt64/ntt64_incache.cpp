#include "transforms/ntt64/ntt64_incache.h"

#include "transforms/ntt/ntt_incache.h"
#include "transforms/ntt64/kernels/ntt64_row_network.h"
#include "transforms/ntt64/ntt64_layout.h"

namespace kvp {

namespace {

using Place = NttIncachePlace<uint64_t>;

// One set for the shared recursion: its rows, `kernel_vectors` vectors each.
struct IncacheRowSet {
    const Ntt64PrimeRecord& record;
    const Ntt64Layout& layout;
    Place w;

    IncacheRowSet moved(uint64_t n) const { return {record, layout, w.moved(n)}; }
    IncacheRowSet widened(uint64_t r) const { return {record, layout, w.widened(r)}; }
    IncacheRowSet inner() const { return *this; }
    IncacheRowSet set(uint64_t i, uint64_t step) const { return {record, layout, w.set(i, step)}; }
    // A levels on 2^A rows in place.
    template <bool Forward, uint32_t A>
    void base(uint32_t span_levels, uint64_t offset) const {
        ntt64_kernels::row_network<A, !Forward, ntt64_kernels::RowPorts::in_place>(
            record, layout, w.x, w.s * w.unit, nullptr, 0, span_levels, offset);
    }
};

IncacheRowSet row_set(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* data, uint64_t step) {
    return {record, layout, {data, layout.block_stride * 4, step}};
}

}  // namespace

template <uint32_t A, bool Inverse>
void ntt64_incache_base(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* data, uint64_t step,
                        uint32_t span_levels, uint64_t offset) {
    row_set(record, layout, data, step).base<!Inverse, A>(span_levels, offset);
}

template <bool Inverse>
void ntt64_incache_set(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t a, uint64_t step,
                       uint64_t* data, uint32_t span_levels, uint64_t offset) {
    ntt_incache_transform<!Inverse>(row_set(record, layout, data, step), a, span_levels, offset);
}

template <bool Inverse>
void ntt64_incache_interleaved(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t d, uint64_t count,
                               uint64_t* data, uint64_t step, uint64_t start_step, uint32_t span_levels,
                               uint64_t offset, uint32_t offset_shift) {
    ntt_incache_runs<!Inverse>(row_set(record, layout, data, step), d, count, span_levels, offset,
                               uint64_t(1) << offset_shift, start_step);
}

template <bool Inverse>
void ntt64_incache_blocks(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t d, uint64_t count,
                          uint64_t* data, uint64_t step, uint32_t span_levels, uint64_t offset) {
    ntt_incache_runs<!Inverse>(row_set(record, layout, data, step), d, count, span_levels, offset, 0, step << d);
}

template Ntt64IncacheBase ntt64_incache_base<2, false>;
template Ntt64IncacheBase ntt64_incache_base<2, true>;
template Ntt64IncacheBase ntt64_incache_base<3, false>;
template Ntt64IncacheBase ntt64_incache_base<3, true>;
template Ntt64IncacheSet ntt64_incache_set<false>;
template Ntt64IncacheSet ntt64_incache_set<true>;
template Ntt64IncacheInterleaved ntt64_incache_interleaved<false>;
template Ntt64IncacheInterleaved ntt64_incache_interleaved<true>;
template Ntt64IncacheBlocks ntt64_incache_blocks<false>;
template Ntt64IncacheBlocks ntt64_incache_blocks<true>;

}  // namespace kvp
