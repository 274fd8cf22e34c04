#include "transforms/ntt64/ntt64_drivers.h"

#include <cstdint>
#include <new>

#include "core/assertion.h"
#include "multiply/param_record.h"
#include "transforms/ntt/ntt_family_drivers.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_conv_entries.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/ntt64/ntt64_pass_drivers.h"
#include "transforms/ntt64/ntt64_stage_kernels.h"
#include "transforms/ntt64/ntt64_top_passes.h"
#include "transforms/ntt64/ntt64_twiddle_records.h"

namespace kvp {

namespace {

uint64_t* words(void* p) { return static_cast<uint64_t*>(p); }
const uint64_t* words(const void* p) { return static_cast<const uint64_t*>(p); }

}  // namespace

// ---- twiddles and passes ----

template <bool Inverse>
void Ntt64Family::fill(TwiddleTable& table, TwiddleState* rows, const Tables& tables, const Layout& layout,
                       bool cyclic, uint32_t I, uint32_t a, uint64_t e, int32_t s) {
    const auto builder = cyclic ? (Inverse ? ntt64_twiddles_inv_stepped : ntt64_twiddles_fwd_stepped)
                                : (Inverse ? ntt64_twiddles_inv_twisted_stepped : ntt64_twiddles_fwd_twisted_stepped);
    builder(table, rows, tables, layout, I, a, e, s);
}

// Records built without a step have no skip to apply.
void Ntt64Family::advance(const TwiddleTable& table, const Tables& tables) {
    if (table.skip_enabled) ntt64_twiddles_advance(table, tables);
}

template <bool Inverse>
void Ntt64Family::top_pass(const Tables& tables, const Layout& layout, uint32_t a, uint64_t* column, void* first,
                           uint64_t stride, const TwiddleTable& table) {
    (Inverse ? ntt64_pass_inv_top : ntt64_pass_fwd_top)(tables, layout, a, column, words(first), stride, table);
}

void Ntt64Family::input_group(const Tables& tables, const Layout& layout, bool cyclic, InputStage& input,
                              uint64_t first, uint32_t c, uint64_t* column, uint64_t* row, void* stored,
                              uint64_t stride, TwiddleTable& table) {
    ntt64_gather_rows(tables, layout, cyclic, input, first, c, column, row, words(stored), stride, table);
}

uint64_t Ntt64Family::output_group(const Tables& tables, const Layout& layout, bool cyclic, OutputStage& output,
                                   uint64_t first, uint32_t c, uint64_t* column, uint64_t* row, void* stored,
                                   uint64_t stride, TwiddleTable& table) {
    return ntt64_scatter_rows(tables, layout, cyclic, output, first, c, column, row, words(stored), stride, table);
}

template void Ntt64Family::fill<false>(TwiddleTable&, TwiddleState*, const Tables&, const Layout&, bool, uint32_t,
                                       uint32_t, uint64_t, int32_t);
template void Ntt64Family::fill<true>(TwiddleTable&, TwiddleState*, const Tables&, const Layout&, bool, uint32_t,
                                      uint32_t, uint64_t, int32_t);
template void Ntt64Family::top_pass<false>(const Tables&, const Layout&, uint32_t, uint64_t*, void*, uint64_t,
                                           const TwiddleTable&);
template void Ntt64Family::top_pass<true>(const Tables&, const Layout&, uint32_t, uint64_t*, void*, uint64_t,
                                          const TwiddleTable&);

// ---- runs ----

void Ntt64Family::forward_entry(const Tables& t, const Layout& l, uint32_t a, const Slice& w, void* s) {
    ntt64_conv_entry_1(t, l, a, w.column, words(s));
}
void Ntt64Family::inverse_fsqr_entry(const Tables& t, const Layout& l, uint32_t a, const Slice& w, void* d,
                                     const void* s) {
    ntt64_conv_entry_2(t, l, a, w.column, words(d), words(s));
}
void Ntt64Family::inverse_fmul_entry(const Tables& t, const Layout& l, uint32_t a, const Slice& w, void* a_area,
                                     const void* b) {
    ntt64_conv_entry_3(t, l, a, w.column, words(a_area), words(b));
}
void Ntt64Family::sqr_entry(const Tables& t, const Layout& l, uint32_t a, const Slice& w, void* d) {
    ntt64_conv_entry_4(t, l, a, w.column, words(d));
}
void Ntt64Family::sqr_keep_entry(const Tables& t, const Layout& l, uint32_t a, const Slice& w, void* d, void* k) {
    ntt64_conv_entry_5(t, l, a, w.column, words(d), words(k));
}
void Ntt64Family::mul_spectrum_entry(const Tables& t, const Layout& l, uint32_t a, const Slice& w, void* d,
                                     const void* k) {
    ntt64_conv_entry_6(t, l, a, w.column, w.row, words(d), words(k));
}
void Ntt64Family::mul_entry(const Tables& t, const Layout& l, uint32_t a, const Slice& w, void* a_area, void* b) {
    ntt64_conv_entry_7(t, l, a, w.column, words(a_area), words(b));
}
void Ntt64Family::mul_keep_entry(const Tables& t, const Layout& l, uint32_t a, const Slice& w, void* a_area,
                                 void* b) {
    ntt64_conv_entry_8(t, l, a, w.column, words(a_area), words(b));
}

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
    auto* plan = new (run.module_plan) Ntt64RunPlan{};
    lay_out(*plan, run.table_block, *run.params, *run.plan, run.tasks);
    const Ntt64FamilyLayout& l = plan->layout;
    const NttPlan& n = *run.plan;
    if (l.kernel_levels != n.kernel_levels || l.buffer_levels != n.outer_levels ||
        l.incache_levels != n.body_levels || l.kernel_length != n.kernel_length || l.block_stride != n.row_units ||
        l.stored_row_bytes != n.block_bytes || l.buffer_vectors != n.work_rows || l.twiddle_records != n.row_count)
        invalid_function_parameters();
    if (l.outer_levels != run.levels || l.split_levels != run.split_levels || l.tasks != run.tasks)
        invalid_function_parameters();
}

template struct NttTopDrivers<Ntt64Family, false>;
template struct NttTopDrivers<Ntt64Family, true>;
template struct NttColumnDrivers<Ntt64Family, false>;
template struct NttColumnDrivers<Ntt64Family, true>;
template struct NttOperationPaths<Ntt64Family>;

const NttDrivers* ntt64_ntt_drivers() {
    static const NttFamilyDrivers<Ntt64Family> drivers;
    return &drivers;
}

}  // namespace kvp
