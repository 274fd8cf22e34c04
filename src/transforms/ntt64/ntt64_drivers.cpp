#include "transforms/ntt64/ntt64_drivers.h"

#include <cstdint>

#include "core/assertion.h"
#include "multiply/param_record.h"
#include "transforms/ntt/ntt_family_drivers.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/ntt64/ntt64_stage_kernels.h"

namespace kvp {

// ---- the transform class's driver set ----

const StageKernels* Ntt64Family::kernels(int32_t mode) { return ntt64_stage_kernels(mode); }

void Ntt64Family::lay_out(Ntt64RunPlan& plan, const void* block, const ParamRecord& p, const NttPlan&,
                          uint64_t tasks) {
    const Ntt64Tables& tables = ntt64_descriptor(block, p.p, p.m);
    plan = Ntt64RunPlan{&tables, Ntt64FamilyLayout{}, StagePlan{}};
    const Ntt64LayoutTables shape{tables.prime_count, tables.base, tables.table_levels.vector_levels,
                                  tables.table_levels.scalar_levels, tables.prime_count_log2,
                                  tables.prime_records != nullptr};
    Ntt64FamilyLayout& l = plan.layout;
    l.init(shape, p.pbk, p.bk, p.ck);
    Ntt64WorkLayout work;
    work.setup(l, uint32_t(p.k), tasks);
    l.outer_levels = work.outer_levels;
    l.split_levels = work.gather_levels;
    l.tasks = work.task_count;
    plan.stage_plan = ntt64_stage_plan(l, ntt64_stage_kernels(p.p));
}

void Ntt64Family::prepare(const NttRun& run) {
    const Ntt64FamilyLayout& l = ntt_lay_out_run<Ntt64Family>(run).layout;
    const NttPlan& n = *run.plan;
    if (l.kernel_levels != n.kernel_levels || l.buffer_levels != n.outer_levels ||
        l.incache_levels != n.body_levels || l.kernel_length != n.kernel_length || l.block_stride != n.row_units ||
        l.stored_row_bytes != n.block_bytes || l.buffer_vectors != n.work_rows || l.twiddle_records != n.row_count ||
        !ntt_split_as_run<Ntt64Family>(l, l.tasks, run))
        invalid_function_parameters();
}

KVP_NTT_SCHEDULE_OF(, Ntt64Family);

const NttDrivers* ntt64_ntt_drivers() { return ntt_family_drivers<Ntt64Family>(); }

}  // namespace kvp
