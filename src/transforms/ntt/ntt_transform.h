// The sized multipliers of the integer transform modules' number-theoretic
// transforms: one class keyed by the module. An object is the glue
// between the module's parameter rows and records, the kernel plan computed
// from them, the stages that move words into points and carries out, and the
// module's drivers. It chooses the level split and the task count, sizes and
// cuts the caller's scratch, picks the one-task body or the parallel driver
// of every operation and checks every result. As a CrtMultiplier it also gives
// the cyclic and negacyclic halves the CRT join (crt.h) works from.
//
// The drivers are the module's own, named by its descriptor, or a set
// registered in their place; a set may build the module's own stages and the
// plan of an operation. While a module has none, every operation that would
// run them raises "<name> is not available yet.". Operations take the mode
// record from the context's table set (the record of the table block built for
// the product), never from the static records, and raise when that block or
// its tables are missing.
#pragma once

#include <cstdint>

#include "multiply/mul_algorithm.h"
#include "multiply/param_record.h"

namespace kvp {

class Parallelizer;
class InputStage;
class OutputStage;
class CarryFinisher;
struct StageKernels;
struct TableRecord;
struct InputStageStorage;
struct OutputStageStorage;
struct OutputStageViews;
struct OutputWindow;
struct ModuleDescriptor;

// The kernel plan: the fields the module's plan setup gives, then the three
// the transform adds, which drivers and stages read as part of it.
struct NttPlan {
    uint32_t kernel_levels = 0;
    uint32_t outer_levels = 0;
    uint32_t body_levels = 0;
    uint64_t kernel_length = 0;  // points of one block: base << kernel_levels
    uint64_t row_units = 0;
    uint64_t block_bytes = 0;  // the points of one block in a spectrum
    uint64_t work_rows = 0;
    uint64_t row_count = 0;
    uint64_t block_bits = 0;  // product bits of one block; words per block = block_bits / 32
    uint32_t block_levels = 0;
    uint64_t task_units = 0;
    uint64_t task_block_bytes = 0;
    // Scratch one block's stages need beside it when more than the block
    // (a module's own output stage); 0: none beyond task_block_bytes.
    uint64_t stage_scratch_bytes = 0;
};

// One task's part of region 2: a block of the work layout, or more when
// the module's stages need more beside it.
inline uint64_t ntt_stage_region_bytes(const NttPlan& plan) {
    return plan.task_block_bytes > plan.stage_scratch_bytes ? plan.task_block_bytes : plan.stage_scratch_bytes;
}

// What every driver and one-task body of a module receives besides its
// buffers and stages. Bodies read only record, plan, levels, region1 and
// region2.
struct NttRun {
    const TableRecord* record;  // the mode record of the built table block
    const NttPlan* plan;
    bool cyclic;  // clear: the negacyclic (weighted) transform
    uint32_t levels;
    uint32_t split_levels;
    void* region1;
    void* region2;
    void* region3;
    Parallelizer* parallelizer;
    uint64_t tasks;
    // For modules whose stages and plan are their own: the transform's
    // parameters, the module's block in the context's table set, and room
    // (ntt_module_plan_bytes, 64-byte aligned) for the plan of this one
    // operation, which lives as long as the operation.
    const ParamRecord* params;
    const void* table_block;
    void* module_plan;
};

inline constexpr uint64_t ntt_module_plan_bytes = 512;

// Whether an operation of `levels` outer levels is large (a driver's, not the
// one-task body's): past the in-cache pass, and with two word operands also
// at levels == block_levels.
inline bool ntt_operation_large(const NttPlan& plan, uint32_t levels, bool two_operands) {
    return levels > plan.block_levels || levels > plan.body_levels ||
           (two_operands && levels == plan.block_levels);
}

// A module's drivers and the stage kernels of its modes: per operation a
// parallel top driver and a one-task body. The inverses and products return
// the OR of the blocks' recombination flags. Drivers call read_block for
// every block of an operand and write_block for every block of the output,
// the blocks of one sub-block in increasing order on one task at a time.
// A family of the shared schedule gets all of them from NttFamilyDrivers
// (ntt_family_drivers.h) over its kernels.
class NttDrivers {
public:
    virtual ~NttDrivers() = default;

    // The kernels the stages of a mode run, or null when the set does not
    // serve that mode.
    virtual const StageKernels* kernels(int32_t mode) const = 0;

    // Whether the set runs operations whose rows do not fit one data buffer;
    // a set without such passes (a test's) serves its direct bodies only, and
    // sizes chosen for it (a stress test's) stay within them.
    virtual bool runs_large() const { return true; }

    // Whether the set has kernels to run at all; a module whose set has none
    // (a test's empty kernel or pass set) stays unavailable to stress tests
    // and tuning.
    virtual bool ready() const { return true; }

    // A set whose module builds its own stages: prepare fills
    // run.module_plan before any stage is built; the stage builders return
    // the module's stages in the caller's storage. The defaults build
    // nothing, and the generic stages run on kernels().
    virtual void prepare(const NttRun& run) const;
    virtual InputStage* input_stage(InputStageStorage& storage, const NttRun& run, const uint32_t* words,
                                    uint64_t length) const;
    // A null stage in the views: none built.
    virtual OutputStageViews output_stage(OutputStageStorage& storage, const NttRun& run, uint32_t scale_index,
                                          uint32_t memory_k, void* carries, uint32_t carry_k,
                                          const OutputWindow& window, bool streaming) const;

    // forward, forward_cyclic, forward_negacyclic.
    virtual void forward(const NttRun& run, InputStage& in, void* spectrum) const = 0;
    virtual void forward_rows(const NttRun& run, InputStage& in, void* spectrum) const = 0;
    // inverse_fsqr: the square of spectrum (work may be spectrum); the body
    // works in region 1.
    virtual uint64_t inverse_fsqr(const NttRun& run, OutputStage& out, void* work, const void* spectrum) const = 0;
    virtual uint64_t inverse_fsqr_rows(const NttRun& run, OutputStage& out, const void* spectrum) const = 0;
    // inverse_fmul, inverse_cyclic, inverse_negacyclic: work times spectrum.
    // Work is consumed on every path, though a one-task body may leave it.
    virtual uint64_t inverse_fmul(const NttRun& run, OutputStage& out, void* work, const void* spectrum) const = 0;
    virtual uint64_t inverse_fmul_rows(const NttRun& run, OutputStage& out, void* work,
                                       const void* spectrum) const = 0;
    // sqr_r_x.
    virtual uint64_t sqr(const NttRun& run, OutputStage& out, void* spectrum, InputStage& in) const = 0;
    virtual uint64_t sqr_rows(const NttRun& run, OutputStage& out, InputStage& in) const = 0;
    // sqr_rx_xf: the square, leaving the operand's spectrum in `spectrum`.
    virtual uint64_t sqr_keep(const NttRun& run, OutputStage& out, void* work, InputStage& in,
                              void* spectrum) const = 0;
    virtual uint64_t sqr_keep_rows(const NttRun& run, OutputStage& out, InputStage& in, void* spectrum) const = 0;
    // mul_rf_xf: the operand times a kept spectrum, which stays.
    virtual uint64_t mul_spectrum(const NttRun& run, OutputStage& out, void* work, InputStage& in,
                                  const void* spectrum) const = 0;
    virtual uint64_t mul_spectrum_rows(const NttRun& run, OutputStage& out, InputStage& in,
                                       const void* spectrum) const = 0;
    // mul_rr_xx.
    virtual uint64_t mul(const NttRun& run, OutputStage& out, void* work, InputStage& a, void* spectrum,
                         InputStage& b) const = 0;
    virtual uint64_t mul_rows(const NttRun& run, OutputStage& out, InputStage& a, InputStage& b) const = 0;
    // mul_rr_xf: the product, leaving b's spectrum in `spectrum`.
    virtual uint64_t mul_keep(const NttRun& run, OutputStage& out, void* work, InputStage& a, void* spectrum,
                              InputStage& b) const = 0;
    virtual uint64_t mul_keep_rows(const NttRun& run, OutputStage& out, InputStage& a, void* spectrum,
                                   InputStage& b) const = 0;
};

// The module's drivers: the set registered last, else the module's own
// (its descriptor's), else null. Registering replaces the set (null goes
// back to the module's own) and returns the one registered before.
const NttDrivers* registered_ntt_drivers(const ModuleDescriptor& module);
const NttDrivers* register_ntt_drivers(const ModuleDescriptor& module, const NttDrivers* drivers);
// Whether the module has drivers that are ready to run.
bool ntt_drivers_ready(const ModuleDescriptor& module);

// A row whose exponent reaches its primes' root order runs cyclic only: its
// twisted form would need roots of twice that order. The products never ask
// for it (their twisted halves are one level lower); a module's drivers
// refuse it with InvalidParametersException (the module's tag, "The twisted
// transform of a row at its prime set's top level is not possible.") before
// any stage is built or any word read.
[[noreturn]] void throw_top_level_twist(const char* tag);

// Stand-in for the plan setups of the modules without their own
// (ModuleDescriptor::plan_setup), from the formulas they share: the kernel
// levels from the hint or the module's default for the base, the outer
// levels and their cap from the hints, else from the mode record's levels.
// Row and spectrum units come from the module's transform shape (the VST's
// rows take the 64-bit NTT's units, its spectra its packed rows); a kernel
// shorter than one unit rounds up to one.
void ntt_shared_plan_setup(NttPlan& plan, const ModuleDescriptor& d, const TableRecord& record,
                           const ParamRecord& params);

// A sized multiplier that also gives the two halves a product of up to twice
// its length is joined from: the cyclic product (modulo 2^conv_bits - 1) and
// the negacyclic one (modulo 2^conv_bits + 1), each over all conv_bits / 32
// words.
class CrtMultiplier : public SizedMultiplier {
public:
    uint64_t conv_bits = 0;  // the wrap length in bits

    virtual void forward_cyclic(const TransformContext& ctx, void* work, void* spectrum, const uint32_t* in,
                                uint64_t len) = 0;
    // W times S into out[0 .. conv_bits / 32).
    virtual void inverse_cyclic(const TransformContext& ctx, void* work, void* W, const void* S, uint32_t* out) = 0;
    virtual void forward_negacyclic(const TransformContext& ctx, void* work, void* spectrum, const uint32_t* in,
                                    uint64_t len) = 0;
    // Returns bit conv_bits of the residue: set when it is 2^conv_bits, whose
    // words are all zero.
    virtual bool inverse_negacyclic(const TransformContext& ctx, void* work, void* W, const void* S,
                                    uint32_t* out) = 0;

    // 64-bit words: the forwards double the length, the inverses take the
    // same memory unchanged.
    void forward_cyclic(const TransformContext& ctx, void* work, void* spectrum, const uint64_t* in, uint64_t len);
    void inverse_cyclic(const TransformContext& ctx, void* work, void* W, const void* S, uint64_t* out);
    void forward_negacyclic(const TransformContext& ctx, void* work, void* spectrum, const uint64_t* in,
                            uint64_t len);
    bool inverse_negacyclic(const TransformContext& ctx, void* work, void* W, const void* S, uint64_t* out);
};

// One number-theoretic transform of one module, sized for one convolution
// length. Owns nothing; copied freely. `work_bytes` is the scratch an
// operation needs, cut into the four regions below (and a window region, see
// below), each a slice per task.
class NttTransform : public CrtMultiplier {
public:
    const ModuleDescriptor* module;
    ParamRecord params;  // p = mode, m = base, k = point_levels; pbk, bk, ck the hints
    const void* mode_record = nullptr;  // static, begins with the mode: construction and sizing only
    NttPlan plan;
    uint32_t levels = 0;        // point_levels - kernel_levels
    uint32_t split_levels = 0;  // min(levels - 2, block_levels)
    uint32_t task_bits = 0;     // ceil(log2(tasks))
    uint32_t claim_levels = 0;  // ntt_claim_levels: carry sub-blocks per column row
    uint64_t tasks = 1;
    // Scratch regions, in the order they are cut.
    uint64_t work_region_bytes = 0;  // region 1
    uint64_t stage_bytes = 0;        // region 2
    uint64_t row_bytes = 0;          // region 3
    uint64_t carry_bytes = 0;        // region 4: one carry entry per sub-block
    // Region 5: a product whose window starts above word 0 is written whole
    // from word 0 here and its window copied out, so that carries from below
    // the window are exact.
    uint64_t window_bytes = 0;

    // From a parameter record; a task limit of 0 means 1. Fewer than four
    // levels: TransformTooSmallException "Transform length is too small.". A
    // mode or base outside the module's records: InvalidParametersException
    // "Out-of-bounds.".
    NttTransform(const ModuleDescriptor& module, const ParamRecord& params, uint64_t task_limit);
    // The first row covering `bits` (LimitExceededException when none);
    // `bits` is the length asked for, conv_bits the row's.
    static NttTransform from_length(const ModuleDescriptor& module, uint64_t bits, uint64_t task_limit);

    // The level check: levels, split_levels, tasks, task_bits, claim_levels.
    void check_levels();
    // The size step: the regions, spectrum_bytes and work_bytes.
    void update_sizes();

    void release() override {}
    const char* tag() const override;

    void forward(const TransformContext& ctx, void* work, void* spectrum, const uint32_t* in,
                 uint64_t len) override;
    void inverse_fsqr(const TransformContext& ctx, void* work, void* W, const void* S, uint32_t* out, uint64_t s,
                      uint64_t e) override;
    void inverse_fmul(const TransformContext& ctx, void* work, void* W, const void* K, uint32_t* out, uint64_t s,
                      uint64_t e) override;
    void sqr_r_x(const TransformContext& ctx, void* work, uint32_t* out, uint64_t s, uint64_t e, void* W,
                 const uint32_t* in, uint64_t len) override;
    void sqr_rx_xf(const TransformContext& ctx, void* work, uint32_t* out, uint64_t s, uint64_t e, void* W,
                   const uint32_t* in, uint64_t len, void* K) override;
    void mul_rf_xf(const TransformContext& ctx, void* work, uint32_t* out, uint64_t s, uint64_t e, void* W,
                   const uint32_t* in, uint64_t len, const void* K) override;
    void mul_rr_xx(const TransformContext& ctx, void* work, uint32_t* out, uint64_t s, uint64_t e, void* W,
                   const uint32_t* in1, uint64_t len1, void* K, const uint32_t* in2, uint64_t len2) override;
    void mul_rr_xf(const TransformContext& ctx, void* work, uint32_t* out, uint64_t s, uint64_t e, void* W,
                   const uint32_t* in1, uint64_t len1, void* K, const uint32_t* in2, uint64_t len2) override;
    using SizedMultiplier::forward;
    using SizedMultiplier::inverse_fmul;
    using SizedMultiplier::inverse_fsqr;
    using SizedMultiplier::mul_rf_xf;
    using SizedMultiplier::mul_rr_xf;
    using SizedMultiplier::mul_rr_xx;
    using SizedMultiplier::sqr_r_x;
    using SizedMultiplier::sqr_rx_xf;

    // Same module, mode, base and point levels.
    bool same_parameters(const SizedMultiplier& other) const override;

    void forward_cyclic(const TransformContext& ctx, void* work, void* spectrum, const uint32_t* in,
                        uint64_t len) override;
    void inverse_cyclic(const TransformContext& ctx, void* work, void* W, const void* S, uint32_t* out) override;
    void forward_negacyclic(const TransformContext& ctx, void* work, void* spectrum, const uint32_t* in,
                            uint64_t len) override;
    bool inverse_negacyclic(const TransformContext& ctx, void* work, void* W, const void* S,
                            uint32_t* out) override;
    using CrtMultiplier::forward_cyclic;
    using CrtMultiplier::forward_negacyclic;
    using CrtMultiplier::inverse_cyclic;
    using CrtMultiplier::inverse_negacyclic;

    // An operation is large (driver, streaming stores) when its levels pass
    // the in-cache pass; operations with two word operands also at
    // levels == block_levels.
    bool large(bool two_operands) const;
};

static_assert(sizeof(NttTransform) <= multiplier_buffer_bytes);

}  // namespace kvp
