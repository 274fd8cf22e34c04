// The half of one prime's transform that runs across its 2^k blocks of C
// residues, while they sit in cache: a radix-2 network over the blocks whose
// butterflies carry the twiddles that join it to each block's own C-point
// transform, so no separate twiddle pass exists. Forward is decimation in
// frequency (residues in [0, p) in and out, blocks left in bit-reversed
// order); inverse is decimation in time, unscaled (in and out in [0, 2p)), so
// inverse after forward gives 2^k times the input.
//
// Block j starts at x + j s f vectors of eight residues; only its first e
// vectors are touched. Level l of a transform with twiddle level c reads the
// record's level table a + c - l at row t + n 2^(c - k) for its pair n.
//
// The record and plan are read through the fields the prime records and the
// plan carry (constants.p, vector_twiddles_fwd/_inv; kernel_levels,
// kernel_vectors, row_units), so the bodies are templates over both.
#pragma once

#include <cstdint>

#include "platform/vector/lane_integers.h"
#include "transforms/ntt/ntt_base_cases.h"
#include "transforms/ntt/ntt_conv_entry.h"
#include "transforms/ntt/ntt_incache.h"
#include "transforms/ntt/ntt_incache_rows.h"
#include "transforms/ntt32/ntt32_arithmetic.h"

namespace kvp {

// Levels the recursion splits off as strided sets: k / 2 below six levels,
// else a multiple of three, so the eight-block base case divides them evenly.
constexpr uint32_t ntt32_strided_levels(uint32_t k) { return ntt_incache_split(k); }
// Levels the transforms that move blocks between the layouts (and the
// column transform's top) split off first: two at four levels, three up to
// eleven, then a multiple of three.
uint32_t ntt32_top_split_levels(uint32_t k);

struct Ntt32Tables;

namespace ntt32_incache {

// Where a transform's blocks lie: unit is 8 f for the work layout and 8 n e
// for the compact one.
using Place = NttIncachePlace<uint32_t>;

template <class Plan>
inline Place work_place(const Plan& plan, uint32_t* x, uint64_t s) {
    return {x, 8 * plan.row_units, s};
}
template <class Plan>
inline Place compact_place(const Plan& plan, const uint32_t* x, uint64_t s) {
    return {const_cast<uint32_t*>(x), 8 * plan.compact_row, s};
}

// The lanes of one prime for the shared row network.
template <class Record, class Plan>
struct Lanes {
    using Word = uint32_t;
    const Record& rec;
    const Plan& layout;

    // Work blocks at step 1 are 8 f words apart.
    static uint64_t unit(const Plan& plan) { return 8 * plan.row_units; }
    template <bool Forward>
    auto tables() const {
        return Forward ? rec.vector_twiddles_fwd : rec.vector_twiddles_inv;
    }
    __m256i constants() const { return lanes_set32(int32_t(rec.constants.p[0])); }
    template <bool Forward, class Row>
    [[gnu::always_inline]] static void butterfly(__m256i& a, __m256i& b, const Row& row, __m256i p) {
        const __m256i w = lanes_load(row.value), wq = lanes_load(row.quotient);
        if constexpr (Forward)
            ntt32_lanes::butterfly_dif(a, b, w, wq, lanes_swap_halves(wq), p);
        else
            ntt32_lanes::butterfly_dit(a, b, w, wq, lanes_swap_halves(wq), p);
    }
    static uint32_t fused_split(uint32_t k) { return ntt32_top_split_levels(k); }
    static constexpr bool stream_pairs = true;
};

// The pair (lo, hi) of a base case of `levels` levels: its distance gives the
// level and lo's place in its group the twist of its row. The work blocks w
// hold the pair except on a fused transform's outer level (level 0), where
// forward reads it from the compact blocks o and inverse writes it there.
template <bool Forward, bool Fused, class Record, class Plan>
inline void base_pair(const Record& rec, const Plan& plan, const Place& w, const Place& o, uint32_t c, uint64_t t,
                      uint32_t levels, uint32_t lo, uint32_t hi) {
    const uint32_t d = hi - lo, l = levels - 1 - uint32_t(__builtin_ctz(d));
    const uint64_t row = t + (uint64_t(lo & (d - 1)) << (c - levels));
    const Lanes<Record, Plan> lanes{rec, plan};
    constexpr NttRowPorts moved = Forward ? NttRowPorts::from_dense : NttRowPorts::to_dense;
    const uint64_t pitch = d * w.s * w.unit;
    if (Fused && l == 0)
        ntt_row_network<1, Forward, moved>(lanes, w.block(lo), pitch, o.block(lo), d * o.s * o.unit, c - l, row);
    else
        ntt_row_network<1, Forward, NttRowPorts::in_place>(lanes, w.block(lo), pitch, nullptr, 0, c - l, row);
}
template <bool Forward, class Record, class Plan>
inline void base_pair(const Record& rec, const Plan& plan, uint32_t* x, uint64_t s, uint32_t c, uint64_t t,
                      uint32_t levels, uint32_t lo, uint32_t hi) {
    const Place w = work_place(plan, x, s);
    base_pair<Forward, false>(rec, plan, w, w, c, t, levels, lo, hi);
}

// Depth first; four blocks run the base cases' order.
inline constexpr const auto& fwd4_order = ntt_base_pairs::fwd4;
inline constexpr const auto& inv4_order = ntt_base_pairs::inv4;
inline constexpr uint8_t fwd8_order[12][2] = {{0, 4}, {2, 6}, {0, 2}, {4, 6}, {1, 5}, {3, 7},
                                              {1, 3}, {0, 1}, {2, 3}, {5, 7}, {4, 5}, {6, 7}};
inline constexpr uint8_t inv8_order[12][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}, {4, 5}, {6, 7},
                                              {4, 6}, {0, 4}, {2, 6}, {5, 7}, {1, 5}, {3, 7}};

// The blocks of one set for the shared recursion: the work blocks w and,
// fused, the compact blocks o; the fused split is ntt32_top_split_levels,
// the in-place one ntt32_strided_levels.
template <bool Fused, class Record, class Plan>
using Blocks = NttIncacheRows<Lanes<Record, Plan>, Fused>;

template <bool Fused, class Record, class Plan>
Blocks<Fused, Record, Plan> blocks(const Record& rec, const Plan& plan, const Place& w, const Place& o) {
    return {{rec, plan}, w, o};
}

// The network on 2^k blocks. In place (Fused false, o unused) the strided
// half takes ntt32_strided_levels; fused, it takes ntt32_top_split_levels and
// alone touches the compact blocks, the contiguous half staying in w.
template <bool Forward, bool Fused, class Record, class Plan>
void transform(const Record& rec, const Plan& plan, uint32_t k, const Place& w, const Place& o, uint32_t c,
               uint64_t t) {
    ntt_incache_transform<Forward>(blocks<Fused>(rec, plan, w, o), k, c, t);
}

// The groups g, fused: work blocks w and compact blocks o with their
// spacings, group i at w + i work_step (o + i data_step), twist row
// offset_base + (i << offset_shift).
template <bool Forward, class Record, class Plan>
void groups(const Record& rec, const Plan& plan, const NttRowGroups& g, uint32_t* w, const uint32_t* o) {
    ntt_incache_runs<Forward>(blocks<true>(rec, plan, work_place(plan, w, g.work_spacing),
                                           compact_place(plan, o, g.data_spacing)),
                              g.levels, g.count, g.top_level, g.offset_base, uint64_t(1) << g.offset_shift,
                              g.work_step, g.data_step);
}

// The in-place forms, shared with N64.
template <bool Forward, class Record, class Plan>
using Forms = NttIncacheForms<Lanes<Record, Plan>, Forward, Record, Plan, uint32_t>;

// The entries below written once over the direction (and the base case's
// levels L).
template <bool Forward, uint32_t L>
inline constexpr auto base = []<class Record, class Plan>(const Record& rec, const Plan& plan, uint32_t* x,
                                                          uint64_t s, uint32_t c, uint64_t t) {
    (L == 2 ? Forms<Forward, Record, Plan>::base4 : Forms<Forward, Record, Plan>::base8)(rec, plan, x, s, c, t);
};
// In place, the groups' operand fields unused.
template <bool Forward>
inline constexpr auto strided = []<class Record, class Plan>(const Record& rec, const Plan& plan,
                                                             const NttRowGroups& g, uint32_t* x) {
    Forms<Forward, Record, Plan>::interleaved(rec, plan, g.levels, g.count, x, g.work_spacing, g.work_step,
                                              g.top_level, g.offset_base, g.offset_shift);
};
// count sets of 2^u blocks with stride s, one after the other, all at twist
// row t.
template <bool Forward>
inline constexpr auto contiguous = []<class Record, class Plan>(const Record& rec, const Plan& plan, uint32_t u,
                                                                uint64_t count, uint32_t* x, uint64_t s, uint32_t c,
                                                                uint64_t t) {
    Forms<Forward, Record, Plan>::blocks(rec, plan, u, count, x, s, c, t);
};
// Fused: forward from the compact blocks src into the work blocks dst,
// inverse from the work blocks buf out to the compact dst.
template <bool Forward>
inline constexpr auto strided_moved = [](const Ntt32Tables&, const auto& plan, const auto& rec, const NttRowGroups& g,
                                         uint32_t* work, auto* compact) {
    groups<Forward>(rec, plan, g, work, compact);
};

}  // namespace ntt32_incache

template <class Record, class Plan>
void ntt32_transform_fwd(const Record& rec, const Plan& plan, uint32_t k, uint64_t s, uint32_t* x, uint32_t c,
                         uint64_t t) {
    ntt32_incache::Forms<true, Record, Plan>::set(rec, plan, k, s, x, c, t);
}
template <class Record, class Plan>
void ntt32_transform_inv(const Record& rec, const Plan& plan, uint32_t k, uint64_t s, uint32_t* x, uint32_t c,
                         uint64_t t) {
    ntt32_incache::Forms<false, Record, Plan>::set(rec, plan, k, s, x, c, t);
}

inline constexpr auto& ntt32_fwd_base4 = ntt32_incache::base<true, 2>;
inline constexpr auto& ntt32_fwd_base8 = ntt32_incache::base<true, 3>;
inline constexpr auto& ntt32_inv_base4 = ntt32_incache::base<false, 2>;
inline constexpr auto& ntt32_inv_base8 = ntt32_incache::base<false, 3>;

inline constexpr auto& ntt32_fwd_strided = ntt32_incache::strided<true>;
inline constexpr auto& ntt32_inv_strided = ntt32_incache::strided<false>;
inline constexpr auto& ntt32_fwd_contiguous = ntt32_incache::contiguous<true>;
inline constexpr auto& ntt32_inv_contiguous = ntt32_incache::contiguous<false>;

// The same networks moving the blocks between the two layouts: dst (work
// layout, stride in blocks of f vectors) receives the forward transform of
// src (compact layout, block j at j s n e vectors), read once with streaming
// loads in the first level and never written. The inverse runs in buf (work
// layout), which it leaves holding the values before the last level, and
// writes that level to dst (compact) with streaming stores, unfenced, in
// [0, 2p). The tables are not read; they travel for the callers' signature.
template <class Record, class Plan>
void ntt32_transform_fwd_from(const Ntt32Tables&, const Plan& plan, const Record& rec, uint32_t k, uint32_t* dst,
                              uint64_t dst_stride, const uint32_t* src, uint64_t src_stride, uint32_t c, uint64_t t) {
    ntt32_incache::transform<true, true>(rec, plan, k, ntt32_incache::work_place(plan, dst, dst_stride),
                                         ntt32_incache::compact_place(plan, src, src_stride), c, t);
}
template <class Record, class Plan>
void ntt32_transform_inv_to(const Ntt32Tables&, const Plan& plan, const Record& rec, uint32_t k, uint32_t* buf,
                            uint64_t buf_stride, uint32_t* dst, uint64_t dst_stride, uint32_t c, uint64_t t) {
    ntt32_incache::transform<false, true>(rec, plan, k, ntt32_incache::work_place(plan, buf, buf_stride),
                                          ntt32_incache::compact_place(plan, dst, dst_stride), c, t);
}
// The strided forms on the groups g (work fields dst or buf, data fields the
// compact src or dst).
inline constexpr auto& ntt32_fwd_strided_from = ntt32_incache::strided_moved<true>;
inline constexpr auto& ntt32_inv_strided_to = ntt32_incache::strided_moved<false>;

}  // namespace kvp
