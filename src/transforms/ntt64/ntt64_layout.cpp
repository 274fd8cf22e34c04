/*
 * Derives the sizes that the NTT's buffers, rows and memory areas are built from, starting with
 * the kernel and working outwards. Ntt64Layout holds the per-slot shape, and the two work layouts
 * read it to split the point levels and add up the areas, the swap form for a transform that works
 * in passes over a smaller window. Each step reads fields set by the one before, so the order of
 * calls matters. shape only computes, while init also refuses parameters that cannot run.
 */
#include "transforms/ntt64/ntt64_layout.h"

#include <algorithm>

#include "core/assertion.h"
#include "core/sizes.h"
#include "transforms/ntt/ntt_block_geometry.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/table_records.h"

namespace kvp {

void Ntt64Layout::pick_kernel(uint32_t base, uint32_t levels) {
    std::tie(kernel_levels, kernel_length, kernel_vectors, block_stride) =
        ntt_kernel_shape(ntt64_level_rule, base, levels, 4).fields();
    // Above 7 kernel levels there is no kernel to look up. The null does not stop the sizes from
    // being computed; init is what rejects it.
    kernel = kernel_levels <= 7 ? ntt64_kernel(int32_t(base), int32_t(kernel_levels)) : nullptr;
}

// The order is fixed: the kernel's levels, length and strides feed the row strides and levels, and
// buffer_levels feeds the last two calls.
void Ntt64Layout::shape(const Ntt64LayoutTables& tables, int32_t pbk, int32_t bk, int32_t ck) {
    pick_kernel(tables.base, uint32_t(pbk));
    const uint64_t p = tables.prime_count;
    prime_count = tables.prime_count;
    std::tie(prime_stride, row_stride, stored_block, stored_row, stored_row_bytes) =
        ntt_row_strides(p, kernel_vectors, false).fields();
    std::tie(buffer_levels, incache_levels) =
        ntt_row_levels(uint32_t(ck), uint32_t(bk), tables.scalar_levels, tables.vector_levels, kernel_levels).fields();
    const uint32_t c = buffer_levels;
    // Level counts no table reaches: init refuses them; keep the shifts defined.
    std::tie(buffer_vectors, twiddle_records) = ntt_buffer_shape(p, block_stride, c < 64 ? c : 0).fields();
    // Takes row_stride from the tie above, so it must follow ntt_row_strides.
    std::tie(row_bits, row_levels, row_vectors, row_bytes) =
        ntt_work_row(32 * (p - 1), kernel_length, c, tables.prime_count_log2, row_stride).fields();
}

void Ntt64Layout::init(const Ntt64LayoutTables& tables, int32_t pbk, int32_t bk, int32_t ck) {
    shape(tables, pbk, bk, ck);
    // A usable layout has a kernel, at least 2 in-cache levels and 1 to 63 buffer levels. The
    // upper bound keeps shifts such as 1 << buffer_levels defined.
    if (kernel == nullptr || incache_levels < 2 || buffer_levels < 1 || buffer_levels >= 64)
        invalid_function_parameters();
    ntt_require_tables_hold(tables.built, {buffer_levels, incache_levels}, kernel_levels, tables.scalar_levels,
                            tables.vector_levels);
}

namespace {

// Sizes for one slot in mixed units: the data in vectors, the other three in bytes.
NttTaskAreas ntt64_task_areas(const Ntt64Layout& layout) {
    return NttTaskAreas{layout.buffer_vectors, layout.twiddle_records * ntt64_twiddle_record_bytes, layout.row_bytes,
                        ntt64_carry_record_bytes(layout.prime_count)};
}

}  // namespace

void Ntt64WorkLayout::setup(const Ntt64Layout& layout, uint32_t point_levels, uint64_t tasks) {
    std::tie(outer_levels, gather_levels, task_levels, task_count) =
        ntt_level_split(point_levels, layout.kernel_levels, layout.row_levels, tasks).fields();
    compute_layout(layout);
}

void Ntt64WorkLayout::compute_layout(const Ntt64Layout& layout) {
    std::tie(data_bytes, twiddle_bytes, row_scratch_bytes, carry_bytes, spectrum_bytes, scratch_bytes) =
        ntt_memory_areas(ntt64_task_areas(layout), task_levels, gather_levels, layout.stored_row_bytes, outer_levels)
            .fields();
}

uint32_t Ntt64SwapWorkLayout::pick_block_levels(const Ntt64Layout& layout, uint32_t work_levels, uint64_t target) {
    return ntt_swap_block_levels(layout.stored_row_bytes, work_levels, target);
}

// Spreads the d levels over the passes, the last ones taking one more each. For d = 11, three
// passes and pass_levels 3, longer is 2 and the passes take 3, 4 and 4 levels.
uint32_t Ntt64SwapWorkLayout::levels_of_pass(uint32_t pass) const {
    const uint32_t d = outer_levels - work_levels;
    const uint32_t longer = d - pass_levels * pass_count;
    return pass_levels + (pass >= pass_count - longer ? 1 : 0);
}

void Ntt64SwapWorkLayout::configure(const Ntt64Layout& layout, uint64_t target) {
    // A pass needs two levels: L' above L - 2 leaves too few for any.
    if (work_levels + 2 > outer_levels) invalid_function_parameters();
    if (blocks_in_flight == 0) blocks_in_flight = 1;
    block_levels = pick_block_levels(layout, work_levels, target);
    const NttPassSplit passes = ntt_pass_split(outer_levels - work_levels, block_levels);
    pass_count = passes.count;
    pass_levels = passes.levels;
    last_pass_levels = passes.max_levels;
    flight_levels = 0;
    if (blocks_in_flight > 1) {
        // Clamped at 0, as the unsigned difference would wrap when the longest pass exceeds
        // work_levels.
        const uint32_t room = work_levels >= last_pass_levels ? work_levels - last_pass_levels : 0;
        flight_levels = std::min(ceil_log2(blocks_in_flight), room);
    }
    // Six blocks need 3 flight levels; with room for 2, they drop to 4. The lowered number stays
    // in the field, so a later configure cannot raise it again.
    blocks_in_flight = std::min(blocks_in_flight, uint64_t(1) << flight_levels);
    compute_layout(layout);
}

void Ntt64SwapWorkLayout::compute_layout(const Ntt64Layout& layout) {
    // Records for the largest pass.
    std::tie(data_bytes, twiddle_bytes, row_scratch_bytes, carry_bytes, window_bytes, spectrum_bytes, scratch_bytes) =
        ntt_far_areas(ntt64_task_areas(layout), flight_levels, last_pass_levels, layout.stored_row_bytes, work_levels,
                      outer_levels)
            .fields();
}

void Ntt64SwapWorkLayout::setup(const Ntt64Layout& layout, uint32_t point_levels, uint64_t blocks, uint64_t target,
                                uint64_t budget) {
    outer_levels = ntt_outer_levels(point_levels, layout.kernel_levels);
    work_levels = outer_levels - 2;
    blocks_in_flight = blocks;
    configure(layout, target);
    // Each level less changes the pass split as well as the areas, so configure runs in full. The
    // loop stops at buffer_levels even if scratch_bytes is still over budget; a caller that needs
    // the limit kept must compare.
    while (work_levels > layout.buffer_levels && scratch_bytes > budget) {
        --work_levels;
        configure(layout, target);
    }
}

void ntt64_plan_setup(NttPlan& plan, const TableRecord& record, const ParamRecord& params) {
    const Ntt64LayoutTables tables{uint32_t(params.p), uint32_t(params.m), record.bk_levels, record.ck_levels,
                                   ceil_log2(uint64_t(params.p)), record.tables != nullptr};
    Ntt64Layout l;
    // Uses shape, not init, so unusable parameters still yield a plan here and are not refused.
    l.shape(tables, params.pbk, params.bk, params.ck);
    // The transform completes the rest of the plan from these.
    plan = NttPlan{.kernel_levels = l.kernel_levels, .outer_levels = l.buffer_levels,
                   .body_levels = l.incache_levels, .kernel_length = l.kernel_length, .row_units = l.block_stride,
                   .block_bytes = l.stored_row_bytes, .work_rows = l.buffer_vectors, .row_count = l.twiddle_records};
}

}  // namespace kvp
