/*
 * Runs integer products through in-memory number-theoretic transforms. Construction turns a
 * parameter record into a plan, a level split and region sizes, and each operation cuts one
 * scratch buffer by those sizes. An Operation lives for a single call: it picks the drivers,
 * insists on tables built for the call's context, makes the input and output stages, then settles
 * the carries and checks the coefficient flags. Linear results come from a row body on one task or
 * from the full driver, while the cyclic and negacyclic inverses go straight to the driver.
 * Drivers come from a process-wide atomic registry, or from the module when nothing is registered.
 */
#include "transforms/ntt/ntt_transform.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include <immintrin.h>

#include "core/assertion.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "multiply/mul_algorithm.h"
#include "multiply/table_sizers.h"
#include "numbers/word_kernels.h"
#include "platform/parallel/parallel_framework.h"
#include "transforms/coefficient_check.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/carry_buffer.h"
#include "transforms/ntt/ntt_block_geometry.h"
#include "transforms/ntt/stages.h"
#include "transforms/pending_algorithm.h"
#include "transforms/table_records.h"

namespace kvp {

namespace {

// One slot per module index. Null means nothing is registered and the module's own drivers apply.
std::atomic<const NttDrivers*> driver_sets[twiddle_module_slots] = {};

// The header of (p, b)'s record in a module's record block; a pair outside
// the module's records raises "Out-of-bounds.".
TableRecord record_in(const void* base, const ModuleDescriptor& module, int32_t p, int32_t b) {
    const ModuleLayout& layout = module.sizing.layout;
    // Odd b from 1 to 7 also keeps b / 2 within 0 to 3, which the plan set-up uses as an index.
    if (p < int32_t(layout.min_mode) || p > int32_t(layout.max_mode) || b < 1 || b > 7 || (b & 1) == 0)
        throw_invalid_parameters("", "Out-of-bounds.");
    return module_record_view(module, base, uint32_t(p), uint32_t(b));
}

// The record with its levels: the module's default levels while the static
// records are not set up.
TableRecord with_levels(TableRecord record, const ModuleDescriptor& d, uint32_t P, uint32_t b) {
    // The record came by value, so filling in the defaults leaves the caller's copy untouched.
    if (record.has_levels == 0) {
        TwiddleSizer::default_levels(d.sizing, P, b, record.bk_levels, record.ck_levels);
        record.has_levels = 1;
    }
    return record;
}

}  // namespace

// Fills the plan from the kernel outward: kernel size, row and block sizes, row levels, then the
// buffer shape, which needs both row_units and outer_levels. The record must already carry its
// levels, since ntt_row_levels reads them.
void ntt_shared_plan_setup(NttPlan& plan, const ModuleDescriptor& d, const TableRecord& record,
                           const ParamRecord& params) {
    const TransformShape& c = d.transform;
    const uint32_t P = uint32_t(params.p);
    const uint32_t b = uint32_t(params.m);
    // A nonzero pbk overrides the module's own exponent for base b; bases 1, 3, 5 and 7 pick
    // entries 0 to 3.
    plan.kernel_levels = params.pbk != 0 ? uint32_t(params.pbk) : d.sizing.levels.exponents[b / 2];
    plan.kernel_length = uint64_t(b) << plan.kernel_levels;
    // Kernels shorter than a unit (hints of the tests) round up to one.
    const uint64_t units = (plan.kernel_length * c.units_per_16 + 15) / 16;
    // A row takes one unit more than its points fill. With b = 3 and 4 kernel levels the kernel
    // has 48 points; at 8 units per 16 points that is 24 units, so row_units is 25.
    plan.row_units = units + 1;
    // The round-up to whole 32-byte units happens per prime, before the multiplication by P, so
    // each prime's part of a block is a whole number of units.
    plan.block_bytes = uint64_t(P) * ((plan.kernel_length * c.spectrum_units + 15) / 16) * 32;
    const NttRowLevels levels = ntt_row_levels(uint32_t(params.ck), uint32_t(params.bk), record.ck_levels,
                                               record.bk_levels, plan.kernel_levels);
    plan.outer_levels = levels.outer;
    plan.body_levels = levels.body;
    std::tie(plan.work_rows, plan.row_count) = ntt_buffer_shape(P, plan.row_units, plan.outer_levels).fields();
}

namespace {

void plan_setup(NttPlan& plan, const ModuleDescriptor& d, const TableRecord& record, const ParamRecord& params) {
    // Levels are completed before the branch, so a module's own set-up and the shared one both
    // receive a record with levels.
    const TableRecord levelled = with_levels(record, d, uint32_t(params.p), uint32_t(params.m));
    if (d.plan_setup != nullptr)
        d.plan_setup(plan, levelled, params);
    else
        ntt_shared_plan_setup(plan, d, levelled, params);
}

}  // namespace

// The acquire load pairs with the exchange in register_ntt_drivers, so a thread that sees a
// registered set also sees what was written to it before registration. The result is null when the
// module has neither a registered set nor drivers of its own.
const NttDrivers* registered_ntt_drivers(const ModuleDescriptor& module) {
    const NttDrivers* set = driver_sets[module.index()].load(std::memory_order_acquire);
    if (set != nullptr) return set;
    return module.drivers != nullptr ? module.drivers() : nullptr;
}

void throw_top_level_twist(const char* tag) {
    throw_invalid_parameters(tag,
                             "The twisted transform of a row at its prime set's top level is not possible.");
}

// The defaults of the three hooks do nothing or return null. Null tells Operation to build the
// shared stage from the module's kernels instead.
void NttDrivers::prepare(const NttRun&) const {}

InputStage* NttDrivers::input_stage(InputStageStorage&, const NttRun&, const uint32_t*, uint64_t) const {
    return nullptr;
}

OutputStageViews NttDrivers::output_stage(OutputStageStorage&, const NttRun&, uint32_t, uint32_t, void*, uint32_t,
                                          const OutputWindow&, bool) const {
    return OutputStageViews{nullptr, nullptr};
}

// Having a set is not enough: the set itself must also report that it is ready.
bool ntt_drivers_ready(const ModuleDescriptor& module) {
    const NttDrivers* set = registered_ntt_drivers(module);
    return set != nullptr && set->ready();
}

// Returns the set registered before, which is null if the module was running on its own drivers.
// Passing that value back restores the earlier state, as registering null brings the module's
// drivers back into use. The registry keeps only the pointer, so the set must outlive its use.
const NttDrivers* register_ntt_drivers(const ModuleDescriptor& module, const NttDrivers* drivers) {
    return driver_sets[module.index()].exchange(drivers, std::memory_order_acq_rel);
}

// ---------------------------------------------------------------------------
// CrtMultiplier: the 64-bit forms

void CrtMultiplier::forward_cyclic(const TransformContext& ctx, void* work, void* spectrum, const uint64_t* in,
                                   uint64_t len) {
    // The length counts 64-bit words here and 32-bit words in the call: 3 words become 6.
    forward_cyclic(ctx, work, spectrum, as32(in), 2 * len);
}

// No length is passed on, because a cyclic inverse writes the transform's whole length.
void CrtMultiplier::inverse_cyclic(const TransformContext& ctx, void* work, void* W, const void* S, uint64_t* out) {
    inverse_cyclic(ctx, work, W, S, as32(out));
}

void CrtMultiplier::forward_negacyclic(const TransformContext& ctx, void* work, void* spectrum, const uint64_t* in,
                                       uint64_t len) {
    forward_negacyclic(ctx, work, spectrum, as32(in), 2 * len);
}

bool CrtMultiplier::inverse_negacyclic(const TransformContext& ctx, void* work, void* W, const void* S, uint64_t* out) {
    return inverse_negacyclic(ctx, work, W, S, as32(out));
}

// ---------------------------------------------------------------------------
// Construction

NttTransform::NttTransform(const ModuleDescriptor& d, const ParamRecord& record, uint64_t task_limit)
    : module(&d), params(record), tasks(task_limit) {
    const TransformShape& c = d.transform;
    bits = params.length;
    conv_bits = params.length;
    // record_in checks p and m before any plan arithmetic uses them. The static records serve here
    // because only levels are needed, not tables.
    plan_setup(plan, d, record_in(d.records, d, params.p, params.m), params);
    mode_record = &module_record(d.records, d.sizing.layout, uint32_t(params.p), uint32_t(params.m));
    const uint32_t P = uint32_t(params.p);
    plan.block_bits = uint64_t(P - 1) * plan.kernel_length * c.point_bits;
    plan.task_units = uint64_t(P) * plan.row_units;
    plan.task_block_bytes = 32 * plan.task_units;
    // The subtraction is unsigned, so outer_levels must be at least ceil_log2(P). With P = 5 and 5
    // outer levels, 5 - 3 leaves 2 block levels.
    plan.block_levels = plan.outer_levels - ceil_log2(P);
    // The level split has to come before the sizes, which are shifted by the task, claim, split
    // and transform levels it sets.
    check_levels();
    update_sizes();
}

NttTransform NttTransform::from_length(const ModuleDescriptor& module, uint64_t bits, uint64_t task_limit) {
    ParamRecord record;
    select_module_row(record, module, bits);
    NttTransform t(module, record, task_limit);
    // The constructor set bits to the full length of the chosen row. Here bits drops to the
    // requested length while conv_bits keeps the full one, the length at which the cyclic forms
    // wrap. The sizes are then computed again, because window_bytes depends on bits.
    t.bits = bits;
    t.update_sizes();
    return t;
}

// tasks goes in as the caller's limit and comes out as the number the split settled on, so the
// limit itself is not kept.
void NttTransform::check_levels() {
    std::tie(levels, split_levels, task_bits, tasks) =
        ntt_level_split(uint32_t(params.k), plan.kernel_levels, plan.block_levels, tasks).fields();
    claim_levels = ntt_claim_levels(task_bits, levels - split_levels);
}

// Must run again after any change to bits, the plan or the levels. The regions summed into
// work_bytes are the ones Operation cuts from the scratch buffer, in the same order.
void NttTransform::update_sizes() {
    stage_bytes = ntt_stage_region_bytes(plan) << task_bits;
    // The shift applies to the whole product, giving 2^task_bits copies of the region: 10 work
    // rows and task_bits = 2 give 320 << 2 = 1280 bytes.
    work_region_bytes = plan.work_rows * 32 << task_bits;
    row_bytes = plan.row_count * module->transform.row_bytes << task_bits;
    // Room for 2^(claim_levels + split_levels) carry entries; Operation::output passes the same
    // exponent to the stage as carry_k, so the two must change together.
    carry_bytes = carry_entry_format(*module, uint32_t(params.p)).bytes() << (claim_levels + split_levels);
    // Room for the result in 32-bit words from word 0: 1600 bits are 50 words or 200 bytes,
    // rounded up to 256.
    window_bytes = round_up_64(bits / 32 * 4);
    spectrum_bytes = round_up_64(plan.block_bytes << levels);
    work_bytes = round_up_64(work_region_bytes + stage_bytes + row_bytes + carry_bytes + window_bytes);
}

const char* NttTransform::tag() const { return module->tag; }

bool NttTransform::large(bool two_operands) const {
    return ntt_operation_large(plan, levels, two_operands);
}

// A multiplier of another class fails the cast and compares unequal. The requested bits and the
// task count play no part in the comparison.
bool NttTransform::same_parameters(const SizedMultiplier& other) const {
    const NttTransform* t = dynamic_cast<const NttTransform*>(&other);
    return t != nullptr && t->module == module && t->params.p == params.p && t->params.m == params.m &&
           t->params.k == params.k;
}

// ---------------------------------------------------------------------------
// Operations

namespace {

// The mode record of the table block built for this product: the static
// records have no tables, so an operation never runs on them.
TableRecord built_record(const NttTransform& t, const TransformContext& ctx) {
    const ModuleDescriptor& d = *t.module;
    const void* block = ctx.tables != nullptr ? ctx.tables->tables_of(d) : nullptr;
    if (block == nullptr || block == d.records)
        throw_invalid_parameters(t.tag(), "The transform's tables are not built.");
    const TableRecord record = record_in(block, d, t.params.p, t.params.m);
    if (record.tables == nullptr) throw_invalid_parameters(t.tag(), "The transform's tables are not built.");
    return record;
}

// What one operation builds in its own frame: the drivers, the built mode
// record, the stage plan, the scratch regions and the stages.
class Operation {
public:
    // The scratch buffer must hold t.work_bytes. The run points into this object (the record, the
    // module plan and perhaps the sequential parallelizer), so an Operation must stay where it was
    // built and outlive its stages.
    Operation(const NttTransform& t, const TransformContext& ctx, void* scratch, bool cyclic) : t_(t) {
        const ModuleDescriptor& d = *t.module;
        drivers = registered_ntt_drivers(d);
        if (drivers == nullptr) throw_not_available(t.tag(), d.name);
        // Null for a module whose stages are its own.
        const StageKernels* kernels = drivers->kernels(t.params.p);
        record_value_ = built_record(t, ctx);
        record_ = &record_value_;
        stage_plan_ = StagePlan{&t.plan, kernels, t.plan.block_bits, t.plan.task_block_bytes, t.plan.block_bytes};
        // Without a parallelizer in the context, the object's own sequential one stands in, so
        // later code can use the pointer without a null test.
        parallelizer_ = ctx.parallelizer != nullptr ? ctx.parallelizer : &sequential_;
        unsigned char* r1 = static_cast<unsigned char*>(scratch);
        unsigned char* r2 = r1 + t.work_region_bytes;
        unsigned char* r3 = r2 + t.stage_bytes;
        carries_ = r3 + t.row_bytes;
        whole_ = reinterpret_cast<uint32_t*>(carries_ + t.carry_bytes);
        // built_record has already thrown if ctx.tables is null, so this must stay after it.
        const void* block = ctx.tables->tables_of(d);
        run = NttRun{record_, &t.plan, cyclic,  t.levels, t.split_levels, r1,   r2,
                     r3,      parallelizer_, t.tasks, &t.params, block, module_plan_};
        // Comes last, once every field of the run is set, and before any stage is built.
        drivers->prepare(run);
    }

    // Each call takes the next of two storage slots, so both factors of a product can be alive at
    // once; a third call would run past the array. The driver's own stage is preferred, and the
    // shared one is built in the same slot when the driver returns null.
    InputStage& input(const uint32_t* words, uint64_t len) {
        InputStageStorage& storage = input_storage_[inputs_++];
        if (InputStage* own = drivers->input_stage(storage, run, words, len)) return *own;
        if (stage_plan_.kernels == nullptr) throw_not_available(t_.tag(), t_.module->name);
        return *make_input_stage(*t_.module, storage, record_, &stage_plan_, words, len);
    }

    // The stage of window [first, end) of out. A window above word 0 is
    // written whole from word 0 into the window region and copied out by
    // finish_linear: the carries of the words below it are then exact.
    OutputStage& output(uint32_t* out, uint64_t first, uint64_t end, bool streaming) {
        // An empty window, first equal to end, is accepted. The window region holds bits / 32
        // words, so for a window above word 0 end must not exceed that.
        if (first > end) invalid_function_parameters();
        // The scratch buffer arrives with arbitrary contents, so the carry entries are cleared
        // before a stage is built on them.
        std::memset(carries_, 0, t_.carry_bytes);
        OutputWindow window{out, first, end};
        if (first > 0) {
            out_ = out;
            first_ = first;
            // For window [100, 300) the stage writes words 0 to 299 here, and finish_linear later
            // copies the 200 words from 100 on to out.
            window = OutputWindow{whole_, 0, end};
        }
        end_ = end;
        const uint32_t carry_k = t_.claim_levels + t_.split_levels;
        // The views hold the stage and the finisher as a pair. The finish methods use the
        // finisher, so output must have run before any of them.
        views_ = drivers->output_stage(output_storage_, run, uint32_t(t_.params.k), t_.levels, carries_, carry_k, window,
                                       streaming);
        if (views_.stage != nullptr) return *views_.stage;
        if (stage_plan_.kernels == nullptr) throw_not_available(t_.tag(), t_.module->name);
        views_ = make_output_stage(*t_.module, output_storage_, record_, &stage_plan_, uint32_t(t_.params.k),
                                   t_.levels, carries_, carry_k, window, streaming ? 1 : 0);
        return *views_.stage;
    }

    // The row body needs both a single task and an operation that is not large; two_operands feeds
    // into the size decision.
    bool body(bool two_operands) const { return !t_.large(two_operands) && t_.tasks <= 1; }

    void finish_linear(uint64_t flags) {
        // Carries are settled before the copy, or the window would receive unfinished words. The
        // flags are checked last, so if the check raises, out has already been written.
        views_.finisher->finish_linear(*parallelizer_, t_.tasks);
        if (out_ != nullptr)
            par_copy_bytes(out_, whole_ + first_, (end_ - first_) * sizeof(uint32_t), *parallelizer_, t_.tasks);
        check(flags);
    }
    void finish_cyclic(uint64_t flags) {
        views_.finisher->finish_cyclic(*parallelizer_, t_.tasks);
        check(flags);
    }
    // Here the check precedes the finish, unlike in the other two forms: if it raises, the carries
    // are still unsettled. The result is the finisher's flag.
    bool finish_negacyclic(uint64_t flags) {
        check(flags);
        return views_.finisher->finish_negacyclic(*parallelizer_, t_.tasks) != 0;
    }

    const NttDrivers* drivers = nullptr;
    NttRun run{};

private:
    void check(uint64_t flags) const {
        // Judges the flags gathered by the driver against the bound of the built record and the
        // transform's level count k.
        check_module_coefficients(t_.module->transform.flag_bits, uint32_t(t_.params.k), record_->bound, flags);
    }

    const NttTransform& t_;
    TableRecord record_value_{};
    const TableRecord* record_ = nullptr;
    StagePlan stage_plan_{};
    SequentialParallelizer sequential_;
    Parallelizer* parallelizer_ = nullptr;
    unsigned char* carries_ = nullptr;
    uint32_t* whole_ = nullptr;
    uint32_t* out_ = nullptr;
    uint64_t first_ = 0;
    uint64_t end_ = 0;
    // Not initialised here; the run carries its address to the drivers.
    alignas(64) unsigned char module_plan_[ntt_module_plan_bytes];
    InputStageStorage input_storage_[2];
    int inputs_ = 0;
    OutputStageStorage output_storage_;
    OutputStageViews views_{};
};

// Non-temporal stores are weakly ordered on x86; the fence makes those issued before it visible
// ahead of any later store.
void store_fence() { _mm_sfence(); }

// The linear inverse of window [s, e): the one-task body, then a store
// fence, or the driver; then the finish and the check.
template <typename Body, typename Driver>
void run_linear(Operation& op, bool two_operands, uint32_t* out, uint64_t s, uint64_t e, Body&& body, Driver&& driver) {
    // The choice is made before the stage exists, because the stage must know whether to stream:
    // only the driver path asks for streaming. Exactly one of body and driver runs, and its flags
    // go to the finish.
    const bool one_task = op.body(two_operands);
    OutputStage& stage = op.output(out, s, e, !one_task);
    uint64_t flags = 0;
    if (one_task) {
        flags = body(stage);
        store_fence();
    } else {
        flags = driver(stage);
    }
    op.finish_linear(flags);
}

}  // namespace

void NttTransform::forward(const TransformContext& ctx, void* work, void* spectrum, const uint32_t* in, uint64_t len) {
    // Refuses a bad length before any scratch memory is touched.
    check_convolution(len);
    Operation op(*this, ctx, work, true);
    InputStage& stage = op.input(in, len);
    if (op.body(false)) {
        op.drivers->forward_rows(op.run, stage, spectrum);
        store_fence();
    } else {
        op.drivers->forward(op.run, stage, spectrum);
    }
}

void NttTransform::forward_cyclic(const TransformContext& ctx, void* work, void* spectrum, const uint32_t* in,
                                  uint64_t len) {
    // The linear forward already runs with the cyclic flag set, so the two are the same; wrapping
    // is decided only by how the inverse finishes.
    forward(ctx, work, spectrum, in, len);
}

void NttTransform::forward_negacyclic(const TransformContext& ctx, void* work, void* spectrum, const uint32_t* in,
                                      uint64_t len) {
    check_convolution(len);
    Operation op(*this, ctx, work, false);
    // There is no row body for this form, so even a small transform on one task goes through the
    // driver.
    op.drivers->forward(op.run, op.input(in, len), spectrum);
}

void NttTransform::inverse_fsqr(const TransformContext& ctx, void* work, void* W, const void* S, uint32_t* out,
                                uint64_t s, uint64_t e) {
    // The end of the output window is checked, not its width, because the words below s are
    // computed too.
    check_convolution(e);
    Operation op(*this, ctx, work, true);
    // The one-task body reads S alone; W is handed only to the driver.
    run_linear(
        op, false, out, s, e, [&](OutputStage& stage) { return op.drivers->inverse_fsqr_rows(op.run, stage, S); },
        [&](OutputStage& stage) { return op.drivers->inverse_fsqr(op.run, stage, W, S); });
}

void NttTransform::inverse_fmul(const TransformContext& ctx, void* work, void* W, const void* K, uint32_t* out,
                                uint64_t s, uint64_t e) {
    check_convolution(e);
    Operation op(*this, ctx, work, true);
    // The product needs both spectra, so W goes to the one-task body as well, unlike in
    // inverse_fsqr.
    run_linear(
        op, false, out, s, e, [&](OutputStage& stage) { return op.drivers->inverse_fmul_rows(op.run, stage, W, K); },
        [&](OutputStage& stage) { return op.drivers->inverse_fmul(op.run, stage, W, K); });
}

void NttTransform::inverse_cyclic(const TransformContext& ctx, void* work, void* W, const void* S, uint32_t* out) {
    Operation op(*this, ctx, work, true);
    // The window is the full transform length, conv_bits rather than bits, since that is where the
    // wrap falls. With conv_bits = 4096, out must hold 128 words. Starting at word 0, the stage
    // writes straight to out without the window region.
    OutputStage& stage = op.output(out, 0, conv_bits / 32, true);
    op.finish_cyclic(op.drivers->inverse_fmul(op.run, stage, W, S));
}

bool NttTransform::inverse_negacyclic(const TransformContext& ctx, void* work, void* W, const void* S, uint32_t* out) {
    // The cleared cyclic flag must match the forward transform that made W and S, which is
    // forward_negacyclic.
    Operation op(*this, ctx, work, false);
    OutputStage& stage = op.output(out, 0, conv_bits / 32, true);
    return op.finish_negacyclic(op.drivers->inverse_fmul(op.run, stage, W, S));
}

void NttTransform::sqr_r_x(const TransformContext& ctx, void* work, uint32_t* out, uint64_t s, uint64_t e, void* W,
                           const uint32_t* in, uint64_t len) {
    check_convolution(e);
    Operation op(*this, ctx, work, true);
    InputStage& input = op.input(in, len);
    // No spectrum is handed back: K is absent, and W goes only to the driver.
    run_linear(
        op, false, out, s, e, [&](OutputStage& stage) { return op.drivers->sqr_rows(op.run, stage, input); },
        [&](OutputStage& stage) { return op.drivers->sqr(op.run, stage, W, input); });
}

void NttTransform::sqr_rx_xf(const TransformContext& ctx, void* work, uint32_t* out, uint64_t s, uint64_t e, void* W,
                             const uint32_t* in, uint64_t len, void* K) {
    check_convolution(e);
    Operation op(*this, ctx, work, true);
    InputStage& input = op.input(in, len);
    // K is passed on both paths, so the spectrum is kept whichever one is chosen.
    run_linear(
        op, false, out, s, e, [&](OutputStage& stage) { return op.drivers->sqr_keep_rows(op.run, stage, input, K); },
        [&](OutputStage& stage) { return op.drivers->sqr_keep(op.run, stage, W, input, K); });
}

void NttTransform::mul_rf_xf(const TransformContext& ctx, void* work, uint32_t* out, uint64_t s, uint64_t e, void* W,
                             const uint32_t* in, uint64_t len, const void* K) {
    check_convolution(e);
    Operation op(*this, ctx, work, true);
    InputStage& input = op.input(in, len);
    // K is read as a finished spectrum, so there is one input stage and the size decision counts
    // one operand.
    run_linear(
        op, false, out, s, e,
        [&](OutputStage& stage) { return op.drivers->mul_spectrum_rows(op.run, stage, input, K); },
        [&](OutputStage& stage) { return op.drivers->mul_spectrum(op.run, stage, W, input, K); });
}

void NttTransform::mul_rr_xx(const TransformContext& ctx, void* work, uint32_t* out, uint64_t s, uint64_t e, void* W,
                             const uint32_t* in1, uint64_t len1, void* K, const uint32_t* in2, uint64_t len2) {
    check_convolution(e);
    Operation op(*this, ctx, work, true);
    InputStage& a = op.input(in1, len1);
    InputStage& b = op.input(in2, len2);
    // Both operands are transformed here, hence the true that selects the two-operand size
    // decision. W and K go only to the driver; the one-task body works without them.
    run_linear(
        op, true, out, s, e, [&](OutputStage& stage) { return op.drivers->mul_rows(op.run, stage, a, b); },
        [&](OutputStage& stage) { return op.drivers->mul(op.run, stage, W, a, K, b); });
}

void NttTransform::mul_rr_xf(const TransformContext& ctx, void* work, uint32_t* out, uint64_t s, uint64_t e, void* W,
                             const uint32_t* in1, uint64_t len1, void* K, const uint32_t* in2, uint64_t len2) {
    check_convolution(e);
    Operation op(*this, ctx, work, true);
    InputStage& a = op.input(in1, len1);
    InputStage& b = op.input(in2, len2);
    // Unlike in mul_rr_xx, K also goes to the one-task body, since the caller wants its contents
    // afterwards.
    run_linear(
        op, true, out, s, e, [&](OutputStage& stage) { return op.drivers->mul_keep_rows(op.run, stage, a, K, b); },
        [&](OutputStage& stage) { return op.drivers->mul_keep(op.run, stage, W, a, K, b); });
}

}  // namespace kvp
