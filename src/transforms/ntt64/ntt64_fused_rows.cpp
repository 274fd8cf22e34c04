/*
 * Runs the row levels that lie between a dense array and the work block: forward they load rows
 * from `data`, inverse they store them to it. `group_loop` walks a set of row groups and gives
 * each to `group_step`, which either makes one radix pass or splits its levels in two. The part
 * next to the dense array goes back through `group_loop`, while the rest stays inside the work
 * block. The public functions only choose the direction and whether to start with a set of groups
 * or a single one.
 */
#include "transforms/ntt64/ntt64_fused_rows.h"

#include <type_traits>

#include "transforms/ntt64/ntt64_incache.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_radix_passes.h"

namespace kvp {

namespace {

// Makes the dense side read-only in the forward direction and writable in the inverse.
template <bool Inverse>
using DenseRows = std::conditional_t<Inverse, uint64_t*, const uint64_t*>;

// The levels that go through the radix passes: all but two for 4 and 5, then
// three at a time, so the work-only part is never below two levels.
uint32_t dense_levels(uint32_t f) { return f <= 5 ? f - 2 : 3 * (f / 6); }

template <bool Inverse>
void group_step(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec, uint32_t f,
                uint64_t* work, uint64_t work_spacing, DenseRows<Inverse> data, uint64_t data_spacing,
                uint32_t top_level, uint64_t offset);

template <bool Inverse>
void group_loop(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                const NttRowGroups& g, uint64_t* work, DenseRows<Inverse> data) {
    // Steps count rows, so they are scaled by vectors per row and four words per vector; the two
    // sides have separate row strides.
    const uint64_t work_pitch = g.work_step * layout.block_stride * 4, data_pitch = g.data_step * layout.stored_row * 4;
    for (uint64_t i = 0; i < g.count; ++i)
        group_step<Inverse>(tables, layout, rec, g.levels, work + i * work_pitch, g.work_spacing, data + i * data_pitch,
                            g.data_spacing, g.top_level, g.offset_base + (i << g.offset_shift));
}

// The dense-touching levels on 2^k interleaved subgroups, the rest on 2^f'
// blocks of consecutive rows in the work block; the inverse the other way.
template <bool Inverse>
void group_step(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec, uint32_t f,
                uint64_t* work, uint64_t work_spacing, DenseRows<Inverse> data, uint64_t data_spacing,
                uint32_t top_level, uint64_t offset) {
    // The split below yields 2 levels for f = 4 and otherwise a multiple of three, so starting
    // from f of at least 2, only 2 or 3 arrives here.
    if (f <= 3) {
        if constexpr (Inverse)
            (f == 2 ? ntt64_radix_pass_inv_small : ntt64_radix_pass_inv)(layout, rec, work, work_spacing, data,
                                                                          data_spacing, top_level, offset);
        else
            (f == 2 ? ntt64_radix_pass_fwd_small : ntt64_radix_pass_fwd)(layout, rec, work, work_spacing, data,
                                                                          data_spacing, top_level, offset);
        return;
    }
    // f = 5 gives outer 3 and k 2; f = 12 gives 6 and 6, and the outer 6 is split again into 3 and
    // 3.
    const uint32_t outer = dense_levels(f), k = f - outer;
    const uint64_t blocks = uint64_t(1) << outer;
    // The inverse does the work-only levels first, because the loop below carries the rows out to
    // `data`.
    if constexpr (Inverse)
        ntt64_transform_inv_blocks(rec, layout, k, blocks, work, work_spacing, top_level - outer, offset);
    // Subgroup i takes every 2^k-th row from row i on. With f = 6, spacing 1 and `top_level` 8,
    // there are 8 subgroups; number 5 has rows 5, 13, up to 61, and its offset grows by 5 << 2 =
    // 20. `top_level` must not be below f, or the shift would wrap.
    const NttRowGroups subgroups{.levels = outer,
                                 .count = uint64_t(1) << k,
                                 .work_spacing = work_spacing << k,
                                 .work_step = work_spacing,
                                 .data_spacing = data_spacing << k,
                                 .data_step = data_spacing,
                                 .top_level = top_level,
                                 .offset_base = offset,
                                 .offset_shift = top_level - f};
    group_loop<Inverse>(tables, layout, rec, subgroups, work, data);
    // Must follow the loop, which is what brings the rows into `work`.
    if constexpr (!Inverse)
        ntt64_transform_fwd_blocks(rec, layout, k, blocks, work, work_spacing, top_level - outer, offset);
}

}  // namespace

void ntt64_fused_rows(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                      const NttRowGroups& g, uint64_t* work, const uint64_t* data) {
    group_loop<false>(tables, layout, rec, g, work, data);
}

void ntt64_fused_rows_pass(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                           uint32_t levels, uint64_t* work, uint64_t work_spacing, const uint64_t* data,
                           uint64_t data_spacing, uint32_t top_level, uint64_t offset) {
    // Handles one group at the given pointers, with `offset` used as it is.
    group_step<false>(tables, layout, rec, levels, work, work_spacing, data, data_spacing, top_level, offset);
}

void ntt64_fused_rows_inv(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                          const NttRowGroups& g, uint64_t* work, uint64_t* data) {
    // `work` is used up on the way: above three levels, its rows are transformed in place before
    // they are stored.
    group_loop<true>(tables, layout, rec, g, work, data);
}

void ntt64_fused_rows_inv_pass(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                               uint32_t levels, uint64_t* work, uint64_t work_spacing, uint64_t* data,
                               uint64_t data_spacing, uint32_t top_level, uint64_t offset) {
    group_step<true>(tables, layout, rec, levels, work, work_spacing, data, data_spacing, top_level, offset);
}

}  // namespace kvp
