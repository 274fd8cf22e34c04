#include "transforms/ntt64/ntt64_layout.h"

#include <algorithm>

#include "core/assertion.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/table_records.h"

namespace kvp {

namespace {

constexpr uint32_t default_kernel_levels(uint32_t base) {
    switch (base) {
    case 1: return 7;
    case 3: return 6;
    case 5:
    case 7: return 5;
    default: return 0;
    }
}

}  // namespace

void Ntt64Layout::pick_kernel(uint32_t base, uint32_t levels) {
    if (levels == 0) {
        levels = default_kernel_levels(base);
        if (levels == 0) throw_abort_signal();
    }
    kernel_levels = levels;
    // Levels beyond 63 have no kernel anyway; keep the shift defined.
    kernel_length = levels < 64 ? uint64_t(base) << levels : 0;
    kernel_vectors = kernel_length / 4;
    block_stride = kernel_vectors + 1;
    kernel = levels <= 7 ? ntt64_kernel(int32_t(base), int32_t(levels)) : nullptr;
}

void Ntt64Layout::shape(const Ntt64LayoutTables& tables, int32_t pbk, int32_t bk, int32_t ck) {
    pick_kernel(tables.base, uint32_t(pbk));
    const uint64_t V = kernel_vectors;
    const uint64_t p = tables.prime_count;
    prime_stride = V + 1;
    row_stride = p * (V + 1);
    stored_block = V;
    stored_row = p * V;
    stored_row_bytes = 32 * p * V;
    uint32_t c = uint32_t(ck);
    uint32_t b = uint32_t(bk);
    if (ck == 0) {
        c = tables.scalar_levels;
        b = tables.vector_levels - kernel_levels;
    }
    buffer_levels = c;
    incache_levels = std::min(b, c);
    // Level counts no table reaches: init refuses them; keep the shifts defined.
    const uint32_t shift = c < 64 ? c : 0;
    buffer_vectors = (V + 1) + ((V + 1) << shift);
    twiddle_records = p << shift;
    row_bits = (p - 1) * kernel_length * 32;
    row_levels = c - tables.prime_count_log2;
    row_vectors = row_stride;
    row_bytes = row_stride * 32;
}

void Ntt64Layout::init(const Ntt64LayoutTables& tables, int32_t pbk, int32_t bk, int32_t ck) {
    shape(tables, pbk, bk, ck);
    if (kernel == nullptr || incache_levels < 2 || buffer_levels < 1 || buffer_levels >= 64)
        assertion_failure(invalid_function_parameters_text, "", "");
    if (tables.built && (tables.vector_levels < incache_levels + kernel_levels || tables.scalar_levels < buffer_levels))
        assertion_failure(invalid_function_parameters_text, "", "");
}

void ntt64_plan_setup(NttPlan& plan, const TableRecord& record, const ParamRecord& params) {
    const Ntt64LayoutTables tables{uint32_t(params.p), uint32_t(params.m), record.bk_levels, record.ck_levels,
                                   ceil_log2(uint64_t(params.p)), record.tables != nullptr};
    Ntt64Layout l;
    l.shape(tables, params.pbk, params.bk, params.ck);
    // The transform completes the rest of the plan from these.
    plan = NttPlan{.kernel_levels = l.kernel_levels, .outer_levels = l.buffer_levels,
                   .body_levels = l.incache_levels, .kernel_length = l.kernel_length, .row_units = l.block_stride,
                   .block_bytes = l.stored_row_bytes, .work_rows = l.buffer_vectors, .row_count = l.twiddle_records};
}

}  // namespace kvp
