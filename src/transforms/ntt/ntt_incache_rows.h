// The butterfly network of A outer radix-2 levels on 2^A rows of one prime,
// written once over a family's lanes: the in-cache transforms' base kernel
// (NttIncacheRows, the sets the shared recursion walks, and the forms of
// NttIncacheForms over them) and the fused passes that move rows between a
// work and a dense layout. Every column is independent of the others, so the
// rows are walked one vector column at a time with all their butterflies in
// registers: the same residues as sweeping level by level, one visit.
//
// Rows: row r of the network is `work` + r * `work_pitch` words and, for the
// fused forms, `dense` + r * `dense_pitch` words. The levels are those of a
// span of 2^span_levels rows in which the network's rows are rows offset +
// r * 2^(span_levels - A); the level tables are read at indices
// kernel_levels + span_levels - A + 1 .. kernel_levels + span_levels,
// twiddle row (offset + x * 2^(span_levels - A)) of the level's table for
// the pair class x. Only the first kernel_vectors vectors of a row are touched.
//
// A family's lanes give: Word; layout, with kernel_levels and
// kernel_vectors; tables<Forward>(), the level tables (one entry per vector:
// value and quotient lanes); constants(), what its butterflies take;
// butterfly<Forward>(x, y, w, k), decimation in frequency forward, in time
// inverse; fused_split(a) if it has fused sets; stream_pairs (true) if its
// last level goes to the dense rows pair by pair, each pair's rows streamed
// whole, not a vector column of every row at once (too many rows half
// written for the write-combining buffers).
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/vector/lanes.h"
#include "transforms/ntt/ntt_incache.h"

namespace kvp {

enum class NttRowPorts {
    in_place,    // work rows to work rows
    from_dense,  // dense rows (read once, non-temporal loads) to work rows
    to_dense,    // work rows to dense rows (streaming stores, not fenced); the
                 // work rows keep the levels before the last
};

// Only the inverse writes the dense rows.
template <NttRowPorts Ports, class Word>
using NttDenseRows = std::conditional_t<Ports == NttRowPorts::to_dense, Word*, const Word*>;

template <class Lanes>
constexpr bool ntt_streams_pairs = requires { requires Lanes::stream_pairs; };

template <uint32_t A, bool Forward, NttRowPorts Ports, class Lanes, class Word = typename Lanes::Word>
[[gnu::always_inline]] inline void ntt_row_network(const Lanes& lanes, Word* work, uint64_t work_pitch,
                                                   NttDenseRows<Ports, Word> dense, uint64_t dense_pitch,
                                                   uint32_t span_levels, uint64_t offset) {
    constexpr uint32_t rows = 1u << A;
    constexpr uint64_t words = 32 / sizeof(Word);
    const uint64_t vectors = lanes.layout.kernel_vectors;
    const uint32_t shift = span_levels - A;
    const auto tables = lanes.template tables<Forward>();
    using Twiddle = std::remove_cvref_t<decltype(tables[0][0])>;
    // Level j's table rows, one per row distance class r mod 2^(j - 1).
    const Twiddle* table_row[A + 1][rows / 2];
    for (uint32_t j = 1; j <= A; ++j)
        for (uint32_t x = 0; x < (1u << (j - 1)); ++x)
            table_row[j][x] =
                tables[lanes.layout.kernel_levels + shift + j] + (offset + (uint64_t(x) << shift)) * vectors;
    Word* row[rows];
    NttDenseRows<Ports, Word> far_row[rows];
    for (uint32_t r = 0; r < rows; ++r) {
        row[r] = work + r * work_pitch;
        far_row[r] = dense + r * dense_pitch;
    }
    const auto k = lanes.constants();

    const auto level = [&](uint32_t i, __m256i* x, uint64_t v) __attribute__((always_inline)) {
        const uint32_t j = Forward ? A - i : i + 1;
        const uint32_t h = 1u << (j - 1);
#pragma GCC unroll 8
        for (uint32_t r = 0; r < rows; ++r) {
            if ((r & h) != 0) continue;
            Lanes::template butterfly<Forward>(x[r], x[r + h], table_row[j][r & (h - 1)][v], k);
        }
    };

    for (uint64_t v = 0; v < vectors; ++v) {
        __m256i x[rows];
#pragma GCC unroll 8
        for (uint32_t r = 0; r < rows; ++r) {
            if constexpr (Ports == NttRowPorts::from_dense)
                x[r] = lanes_stream_load(far_row[r] + words * v);
            else
                x[r] = lanes_load(row[r] + words * v);
        }
#pragma GCC unroll 3
        for (uint32_t i = 0; i + 1 < A; ++i) level(i, x, v);
        if constexpr (Ports == NttRowPorts::to_dense) {
#pragma GCC unroll 8
            for (uint32_t r = 0; r < rows; ++r) lanes_store(row[r] + words * v, x[r]);
            if constexpr (ntt_streams_pairs<Lanes>) continue;
        }
        level(A - 1, x, v);
#pragma GCC unroll 8
        for (uint32_t r = 0; r < rows; ++r) {
            if constexpr (Ports == NttRowPorts::to_dense)
                lanes_stream(far_row[r] + words * v, x[r]);
            else
                lanes_store(row[r] + words * v, x[r]);
        }
    }
    // The last inverse level, pair by pair.
    if constexpr (Ports == NttRowPorts::to_dense && ntt_streams_pairs<Lanes>) {
        constexpr uint32_t h = rows / 2;
        for (uint32_t r = 0; r < h; ++r)
            for (uint64_t v = 0; v < vectors; ++v) {
                __m256i x = lanes_load(row[r] + words * v), y = lanes_load(row[r + h] + words * v);
                Lanes::template butterfly<Forward>(x, y, table_row[A][r][v], k);
                lanes_stream(far_row[r] + words * v, x);
                lanes_stream(far_row[r + h] + words * v, y);
            }
    }
}

// One set of rows for the shared recursion (NttIncacheSets): the work rows
// w and, fused, the dense rows o, which only the outer levels touch: the
// first forward level reads them, the last inverse level writes them. The
// fused split is the lanes' own, the in-place one the shared one.
template <class Lanes, bool Fused = false>
struct NttIncacheRows {
    using Place = NttIncachePlace<typename Lanes::Word>;
    Lanes lanes;
    Place w, o;

    uint32_t split(uint32_t a) const {
        if constexpr (Fused) return Lanes::fused_split(a);
        else return ntt_incache_split(a);
    }
    NttIncacheRows moved(uint64_t n) const { return {lanes, w.moved(n), o.moved(n)}; }
    NttIncacheRows widened(uint64_t r) const { return {lanes, w.widened(r), o.widened(r)}; }
    NttIncacheRows<Lanes> inner() const { return {lanes, w, w}; }
    NttIncacheRows set(uint64_t i, uint64_t step, uint64_t o_step) const {
        return {lanes, w.set(i, step), o.set(i, o_step)};
    }
    NttIncacheRows set(uint64_t i, uint64_t step) const { return set(i, step, step); }
    template <bool Forward, uint32_t L>
    void base(uint32_t span_levels, uint64_t offset) const {
        constexpr NttRowPorts ports = !Fused  ? NttRowPorts::in_place
                                      : Forward ? NttRowPorts::from_dense
                                                : NttRowPorts::to_dense;
        ntt_row_network<L, Forward, ports>(lanes, w.x, w.s * w.unit, o.x, o.s * o.unit, span_levels, offset);
    }
};

// A prime's rows at x, s blocks apart, in place.
template <class Lanes, class Record, class Layout, class Word>
NttIncacheRows<Lanes> ntt_incache_rows(const Record& record, const Layout& layout, Word* x, uint64_t s) {
    const NttIncachePlace<Word> w{x, Lanes::unit(layout), s};
    return {{record, layout}, w, w};
}

template <class Lanes, bool Forward, class Record, class Layout, class Word>
void NttIncacheForms<Lanes, Forward, Record, Layout, Word>::base4(const Record& record, const Layout& layout, Word* x,
                                                                  uint64_t s, uint32_t span, uint64_t offset) {
    ntt_incache_rows<Lanes>(record, layout, x, s).template base<Forward, 2>(span, offset);
}
template <class Lanes, bool Forward, class Record, class Layout, class Word>
void NttIncacheForms<Lanes, Forward, Record, Layout, Word>::base8(const Record& record, const Layout& layout, Word* x,
                                                                  uint64_t s, uint32_t span, uint64_t offset) {
    ntt_incache_rows<Lanes>(record, layout, x, s).template base<Forward, 3>(span, offset);
}
template <class Lanes, bool Forward, class Record, class Layout, class Word>
void NttIncacheForms<Lanes, Forward, Record, Layout, Word>::set(const Record& record, const Layout& layout, uint32_t a,
                                                                uint64_t s, Word* x, uint32_t span, uint64_t offset) {
    ntt_incache_transform<Forward>(ntt_incache_rows<Lanes>(record, layout, x, s), a, span, offset);
}
template <class Lanes, bool Forward, class Record, class Layout, class Word>
void NttIncacheForms<Lanes, Forward, Record, Layout, Word>::interleaved(const Record& record, const Layout& layout,
                                                                        uint32_t a, uint64_t count, Word* x,
                                                                        uint64_t s, uint64_t start_step, uint32_t span,
                                                                        uint64_t offset, uint32_t offset_shift) {
    ntt_incache_runs<Forward>(ntt_incache_rows<Lanes>(record, layout, x, s), a, count, span, offset,
                              uint64_t(1) << offset_shift, start_step);
}
template <class Lanes, bool Forward, class Record, class Layout, class Word>
void NttIncacheForms<Lanes, Forward, Record, Layout, Word>::blocks(const Record& record, const Layout& layout,
                                                                   uint32_t a, uint64_t count, Word* x, uint64_t s,
                                                                   uint32_t span, uint64_t offset) {
    ntt_incache_runs<Forward>(ntt_incache_rows<Lanes>(record, layout, x, s), a, count, span, offset, 0, s << a);
}

}  // namespace kvp
