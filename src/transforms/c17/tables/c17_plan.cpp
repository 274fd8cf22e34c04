#include "transforms/c17/tables/c17_plan.h"

#include "core/assertion.h"
#include "core/sizes.h"
#include "multiply/param_record.h"
#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/c17/tables/c17_prime_sets.h"
#include "transforms/c17/tables/c17_tables.h"
#include "transforms/ntt/ntt_block_geometry.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/table_records.h"

namespace kvp {

namespace {

// Levels from here on are past any length (a hint of -1 read unsigned):
// their shifts give 0.
constexpr uint32_t length_levels = 56;

// The default row length of each odd factor is the longest kernel of it.
void kernel_fields(C17Plan& plan, int32_t odd, uint32_t row_log) {
    std::tie(plan.row_log, plan.row_points, plan.row_vecs, plan.row_vecs_pad) =
        ntt_kernel_shape(c17_level_rule, odd, row_log, 4, length_levels).fields();
    const uint32_t k = plan.row_log;
    plan.kernel = k - 2 <= 5 ? c17_kernel_lookup(odd, int32_t(k)) : nullptr;
}

// Every field setup sets, from the depths a descriptor was built for.
void derive(C17Plan& plan, int32_t odd, uint32_t prime_count, uint32_t max_depth, uint32_t max_outer,
            uint32_t row_log, uint32_t fused_log, uint32_t outer_log) {
    kernel_fields(plan, odd, row_log);
    const uint64_t n = prime_count;
    std::tie(plan.prime_stride, plan.row_stride, plan.packed_prime, plan.packed_row, plan.packed_row_bytes) =
        ntt_row_strides(n, plan.row_vecs, true).fields();
    // A descriptor shallower than k leaves the fused bound at c.
    std::tie(plan.outer_log, plan.fused_log) =
        ntt_row_levels(outer_log, fused_log, max_outer, max_depth, plan.row_log).fields();
    const uint32_t c = plan.outer_log;
    std::tie(plan.scratch_vecs, plan.context_entries) =
        (c < length_levels ? ntt_buffer_shape(n, plan.prime_stride, c) : NttBufferShape{plan.prime_stride, 0}).fields();
}

}  // namespace

void C17Plan::init_sizes(C17Plan& plan, const C17PrimeSet& set, uint32_t row_log) {
    kernel_fields(plan, int8_t(set.odd_factor), row_log);
}

void C17Plan::setup(C17Plan& plan, const C17Tables& tables, uint32_t row_log, uint32_t fused_log,
                    uint32_t outer_log) {
    if (tables.prime_set == nullptr) invalid_function_parameters();
    derive(plan, int8_t(tables.prime_set->odd_factor), tables.prime_count, tables.max_depth, tables.max_outer,
           row_log, fused_log, outer_log);
    // No length-only fallback: a plan without a kernel could never run.
    if (plan.kernel == nullptr) invalid_function_parameters();
    ntt_require_tables_hold(tables.records != nullptr, {plan.outer_log, plan.fused_log}, plan.row_log,
                            tables.max_outer, tables.max_depth);
}

void C17Plan::set_row_fields(uint32_t prime_count) {
    const uint64_t n = prime_count;
    std::tie(row_bits, single_log, row_stride2, row_bytes) =
        ntt_work_row(24 * (n - 1), row_points, outer_log, ceil_log2(n), n * (row_vecs + 1)).fields();
}

void C17Plan::set_tasks(uint32_t log_length, uint64_t requested_tasks) {
    std::tie(rows_log, top_split, task_log, tasks) =
        ntt_level_split(log_length, row_log, single_log, requested_tasks).fields();
}

void c17_plan_setup(NttPlan& plan, const TableRecord& record, const ParamRecord& params) {
    C17Plan c17;
    const uint32_t n = uint32_t(params.p);
    derive(c17, params.m, n, record.bk_levels, record.ck_levels, uint32_t(params.pbk), uint32_t(params.bk),
           uint32_t(params.ck));
    plan.kernel_levels = c17.row_log;
    plan.kernel_length = c17.row_points;
    plan.row_units = c17.row_vecs_pad;
    // Spectra are kept packed: a row of every prime at 48 bits a residue.
    plan.block_bytes = c17.packed_row_bytes;
    plan.outer_levels = c17.outer_log;
    plan.body_levels = c17.fused_log;
    plan.work_rows = c17.scratch_vecs;
    plan.row_count = c17.context_entries;
    // The output stage's limb rows: n rows of L words.
    plan.stage_scratch_bytes = uint64_t(n) * c17.row_points * 8;
}

}  // namespace kvp
