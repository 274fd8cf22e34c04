// The 64-bit family's lanes for the shared row network (ntt_incache_rows.h):
// one code for the in-cache transforms' base kernels and the fused radix
// passes, which differ only in where the rows come from and go to (the
// ports). The rows and levels are as that header says; `work_pitch` and
// `dense_pitch` count words.
#pragma once

#include <cstdint>

#include "platform/vector/lanes.h"
#include "transforms/ntt/ntt_incache_rows.h"
#include "transforms/ntt64/ntt64_arithmetic.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp::ntt64_kernels {

using RowPorts = NttRowPorts;
template <RowPorts Ports>
using DenseRows = NttDenseRows<Ports, uint64_t>;

struct RowLanes {
    using Word = uint64_t;
    struct Constants {
        __m256i p, n;
    };
    const Ntt64PrimeRecord& record;
    const Ntt64Layout& layout;

    template <bool Forward>
    Ntt64ShoupLanes* const* tables() const {
        return Forward ? record.vec_twiddles : record.vec_twiddles_inv;
    }
    // Rows of a set at step 1 are one block stride apart.
    static uint64_t unit(const Ntt64Layout& layout) { return layout.block_stride * 4; }
    Constants constants() const { return {lanes_load(record.header.p), lanes_load(record.header.neg_p_hi)}; }
    template <bool Forward>
    [[gnu::always_inline]] static void butterfly(__m256i& x, __m256i& y, const Ntt64ShoupLanes& w, const Constants& k) {
        const __m256i wv = lanes_load(w.value);
        const __m256i wq = lanes_load(w.quotient);
        if constexpr (Forward)
            butterfly_dif(x, y, wv, wq, k.p, k.n);
        else
            butterfly_dit(x, y, wv, wq, k.p, k.n);
    }
};

template <uint32_t A, bool Inverse, RowPorts Ports>
[[gnu::always_inline]] inline void row_network(const Ntt64PrimeRecord& record, const Ntt64Layout& layout,
                                               uint64_t* work, uint64_t work_pitch, DenseRows<Ports> dense,
                                               uint64_t dense_pitch, uint32_t span_levels, uint64_t offset) {
    ntt_row_network<A, !Inverse, Ports>(RowLanes{record, layout}, work, work_pitch, dense, dense_pitch, span_levels,
                                        offset);
}

}  // namespace kvp::ntt64_kernels
