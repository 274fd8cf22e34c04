/*
 * Readies the 32-bit NTT for the shared schedule. The plan setup picks a row's levels, prepare
 * later rebuilds the layout from the built tables and leaves it with the stage plan in the run's
 * module plan, and check_split judges whether that layout's split needs the pass set. Missing
 * kernels, tables or passes raise "not available", while a layout that disagrees with the shared
 * plan raises invalid parameters.
 */
#include "transforms/ntt32/ntt32_drivers.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "core/assertion.h"
#include "multiply/param_record.h"
#include "multiply/twiddle_sizer.h"
#include "transforms/ntt/ntt_family_drivers.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt32/ntt32_kernels.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt32/ntt32_passes.h"
#include "transforms/ntt32/ntt32_records.h"
#include "transforms/ntt32/ntt32_tables.h"

namespace kvp {

namespace {

// Whether any kernel class is in the table.
bool some_kernel_class() {
    for (int32_t b : {1, 3, 5, 7})
        for (int32_t a = ntt32_kernel_low_levels; a < ntt32_kernel_low_levels + 6; ++a)
            if (ntt32_kernel(b, a) != nullptr) return true;
    return false;
}

}  // namespace

void Ntt32Family::prepare(const NttRun& run) {
    const ParamRecord& p = *run.params;
    // No class of the kernel: nothing to run, whatever the tables hold.
    if (ntt32_kernel(p.m, int32_t(run.plan->kernel_levels)) == nullptr) ntt_not_available(ntt32_module);
    const Ntt32Tables& tables = ntt32_descriptor(run.table_block, p.p, p.m);
    // Comes before the level check below, which reads prime_records[0].
    if (tables.prime_records == nullptr) ntt_not_available(ntt32_module);
    // The odd twists of point levels k read the level constants of level
    // k + 1, which the pair builds up to its largest k only.
    if (!run.cyclic && uint32_t(p.k) >= uint32_t(tables.prime_records[0].level_count)) invalid_function_parameters();
    // Built in place in the run's storage; the stage plan made last points into this object's
    // stage_layout, so it must not be moved afterwards.
    auto* plan = new (run.module_plan) Ntt32RunPlan{&tables, Ntt32FamilyLayout{}, StagePlan{}, Ntt32StageLayout{}};
    Ntt32FamilyLayout& l = plan->layout;
    const NttPlan& n = *run.plan;
    // A row without its own levels takes those the transform was made
    // with: its pair's defaults.
    const NttRunLevels levels = ntt_run_levels(p, n);
    ntt32_plan_setup(l, tables, uint32_t(p.pbk), levels.body, levels.outer);
    if (!ntt_layout_as_planned<Ntt32Family>(l, n)) invalid_function_parameters();
    l.levels = run.levels;
    l.split_levels = run.split_levels;
    // With 10 levels and direct_levels of 12, the split must be min(10 - 2, 12) = 8.
    if (run.levels < 4 || run.split_levels != std::min(run.levels - 2, direct_levels(l))) invalid_function_parameters();
    if (l.kernel == nullptr) ntt_not_available(ntt32_module);
    ntt32_stage_layout_init(plan->stage_layout, *tables.spec, tables.prime_records, l.kernel_length, l.row_units);
    plan->stage_plan = ntt32_stage_plan(plan->stage_layout, ntt32_stage_kernels(p.p));
}

void Ntt32Family::check_split(const Layout& layout, uint32_t operands) {
    // An incomplete pass set is refused only here, so whole runs can go ahead without it.
    if (ntt32_split_needs_passes(layout, operands) && !ntt32_passes_complete()) ntt_not_available(ntt32_module);
}

bool Ntt32Family::ready() { return some_kernel_class() && ntt32_passes_complete(); }

bool Ntt32Family::runs_large() { return ntt32_passes_complete(); }

// With 12 levels, split_levels 3 and both body_levels and outer_levels 9, rows is 9: one operand
// runs whole and needs no pass, but two operands fail 9 < 9 and do.
bool ntt32_split_needs_passes(const Ntt32FamilyLayout& layout, uint32_t operands) {
    const uint32_t rows = layout.levels - layout.split_levels;
    const bool whole = layout.body_levels >= rows && (operands < 2 || rows < layout.outer_levels);
    return layout.split_levels >= 4 || !whole;
}

KVP_NTT_SCHEDULE_OF(, Ntt32Family);

const NttDrivers* ntt32_ntt_drivers() { return ntt_family_drivers<Ntt32Family>(); }

void ntt32_transform_plan_setup(NttPlan& plan, const TableRecord& record, const ParamRecord& params) {
    // A copy, so the defaults filled in when ck is 0 leave the caller's record unchanged.
    TableRecord levelled = record;
    if (params.ck == 0)
        TwiddleSizer::default_levels(ntt32_module.sizing, uint32_t(params.p), uint32_t(params.m), levelled.bk_levels,
                                     levelled.ck_levels);
    ntt_shared_plan_setup(plan, ntt32_module, levelled, params);
}

}  // namespace kvp
