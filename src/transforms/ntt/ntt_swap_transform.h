// The far-memory transforms of the integer transform modules: one class
// keyed by the module, as NttTransform is in memory. An object is sized for
// one product length and a memory budget: it keeps 2^memory_levels blocks
// (the block pass's blocks, S levels) in memory and does the levels above
// them in out-of-core passes over the spectrum in far memory, through the
// disk-swapping FFT (transforms/swap/disk_swapping_fft.h) and the arithmetic
// the module gives it (NttSwapDrivers; the families' is one template,
// ntt_family_swap_drivers.h). The constructors fit the in-memory part to the
// budget: two levels below the whole transform first, then one level less at
// a time until the scratch fits, never below the plan's outer levels.
//
// An operation cuts the workspace's buffer into the module's areas (carry
// rows, twiddle rows, point buffers, column carries for the inverses) and a
// page-aligned transfer buffer, and labels the status node while it runs
// ("VST-3F: ", "VST-PS: ", "VST-PM: ", "VST-3I: "). A module without drivers
// raises "<name> is not available yet." from every operation; lengths and
// workspaces are checked first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "multiply/param_record.h"
#include "multiply/swap_transform.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/swap/swap_kernel.h"
#include "transforms/swap/swap_operation_label.h"

namespace kvp {

struct ModuleDescriptor;
struct TableRecord;

// How an inverse ends: the window settled, or the whole transform wrapped
// around (carry out of the top added back at word 0, or subtracted).
enum class SwapFinishKind { linear, cyclic, negacyclic };

// The areas of one operation, each null when the operation has none.
struct NttSwapAreas {
    void* carry_rows = nullptr;
    void* twiddle_rows = nullptr;
    void* point_buffers = nullptr;
    void* column_carries = nullptr;
};

// The sizes a module's far arithmetic needs for one transform.
struct NttSwapSizes {
    uint64_t point_bytes = 0;       // a: one transform point (one block of every prime)
    uint64_t word_bytes = 0;        // q: result words per point
    uint64_t carry_rows_bytes = 0;
    uint64_t twiddle_rows_bytes = 0;
    uint64_t point_buffers_bytes = 0;
    uint64_t column_carries_bytes = 0;
};

class NttSwapTransform;

// The phase of a product an operation runs: words into a spectrum, the block
// pass's products, or the spectrum back into words.
enum class NttSwapPhase { forward, pointwise, inverse };

// Everything one far operation hands the module.
struct NttSwapRun {
    const NttSwapTransform* transform = nullptr;
    const void* table_block = nullptr;  // the module's block in the workspace's tables
    NttSwapPhase phase = NttSwapPhase::forward;
    bool cyclic = true;  // clear: the negacyclic transform (the block pass ignores it)
    NttSwapAreas areas;
    uint64_t tasks = 1;
    // Inverses only: the top inverse pass's buffers hold 2^top_bk points; the
    // destination window is words [s, n), word s at the destination offset.
    uint32_t top_bk = 0;
    FarMemory* destination = nullptr;
    uint64_t destination_offset = 0;
    uint64_t s = 0;
    uint64_t n = 0;
};

// The kernel of one far operation: the passes' arithmetic, and for an
// inverse the finish of the carries the top inverse pass left.
class NttSwapKernel : public SwapKernel {
public:
    // Settles the carries into the destination window after the last pass;
    // returns 0 but for a negacyclic finish, whose top flag it returns.
    virtual uint32_t finish(SwapFinishKind kind, const SwapScanContext& scratch) = 0;
};

inline constexpr uint64_t ntt_swap_kernel_bytes = 1024;
struct alignas(64) NttSwapKernelStorage {
    unsigned char bytes[ntt_swap_kernel_bytes];
};

// A module's far-memory arithmetic.
class NttSwapDrivers {
public:
    virtual ~NttSwapDrivers() = default;

    // The sizes for the transform, from its parameters and the module's
    // static records.
    virtual NttSwapSizes sizes(const NttSwapTransform& transform) const = 0;
    // The kernel of one operation in `storage`, which it may share with what
    // the kernel reads; an inverse's builds the output side too (top_bk and
    // the destination of the run). Refusals of the run come before any
    // transfer.
    virtual NttSwapKernel* kernel(NttSwapKernelStorage& storage, const NttSwapRun& run) const = 0;
};

class NttSwapTransform : public SwapTransform {
public:
    const ModuleDescriptor* module;
    ParamRecord params;  // p = mode, m = base, k = point_levels
    const void* mode_record = nullptr;
    NttPlan plan;
    uint64_t block_bits = 0;
    uint32_t block_levels = 0;
    uint64_t task_units = 0;
    uint64_t task_block_bytes = 0;
    uint32_t levels = 0;          // L: the far transform has 2^L points
    uint32_t pass_levels = 0;     // levels of the top pass (at least 2)
    uint32_t pass_levels_max = 0; // the most levels of one column pass
    uint32_t seek_levels = 0;
    uint32_t memory_levels = 0;   // S: levels of the blocks the block pass finishes
    uint32_t task_bits = 0;
    uint32_t passes = 0;
    uint64_t seek_bytes = 4096;
    uint64_t work_bytes = 0;
    uint64_t row_bytes = 0;
    uint64_t stage_bytes = 0;
    uint64_t carry_bytes = 0;
    uint64_t memory_bytes = 0;  // the least transfer buffer: 4 blocks of 2^S points
    NttSwapSizes sizes;         // the module's areas (zero without drivers)

    // From a parameter record, fitted to `budget` bytes of memory. Fewer
    // than four levels: TransformTooSmallException "Transform length is too
    // small.".
    NttSwapTransform(const ModuleDescriptor& module, const ParamRecord& params, uint64_t budget, uint64_t seek_bytes,
                     uint64_t tasks);
    // The first row covering `bits` (LimitExceededException when none).
    static NttSwapTransform from_length(const ModuleDescriptor& module, uint64_t bits, uint64_t budget,
                                        uint64_t seek_bytes, uint64_t tasks);

    // Sizes the transform for `memory` in-memory levels.
    void configure(uint32_t memory);
    // The module's drivers, or "<name> is not available yet.".
    const NttSwapDrivers& drivers() const;
    // The areas the operations cut before the transfer buffer.
    uint64_t fixed_bytes(bool inverse) const;

    const char* tag() const override;
    uint32_t pass_count() const override { return passes; }

    void forward(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum, uint64_t spectrum_offset,
                 uint64_t length, FarMemory& source, uint64_t source_offset) const override;
    void fsqr(StatusNode* node, const SwapScanContext& workspace, FarMemory& target, uint64_t target_offset,
              FarMemory& source, uint64_t source_offset) const override;
    void fmul(StatusNode* node, const SwapScanContext& workspace, FarMemory& target, uint64_t target_offset,
              FarMemory& other, uint64_t other_offset) const override;
    void inverse(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum, uint64_t spectrum_offset,
                 uint64_t s, FarMemory& destination, uint64_t destination_offset, uint64_t end) const override;
    bool same_parameters(const SwapTransform& other) const override;
    void forward_cyclic(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                        uint64_t spectrum_offset, uint64_t length, FarMemory& source,
                        uint64_t source_offset) const override;
    uint32_t inverse_cyclic(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                            uint64_t spectrum_offset, FarMemory& destination,
                            uint64_t destination_offset) const override;
    void forward_negacyclic(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                            uint64_t spectrum_offset, uint64_t length, FarMemory& source,
                            uint64_t source_offset) const override;
    uint32_t inverse_negacyclic(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                                uint64_t spectrum_offset, FarMemory& destination,
                                uint64_t destination_offset) const override;

private:
    void run_forward(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                     uint64_t spectrum_offset, uint64_t length, FarMemory& source, uint64_t source_offset,
                     bool cyclic) const;
    void run_pointwise(StatusNode* node, const SwapScanContext& workspace, FarMemory& target, uint64_t target_offset,
                       FarMemory& other, uint64_t other_offset, bool square) const;
    uint32_t run_inverse(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                         uint64_t spectrum_offset, uint64_t s, FarMemory& destination, uint64_t destination_offset,
                         uint64_t end, SwapFinishKind kind) const;
};

static_assert(sizeof(NttSwapTransform) <= multiplier_buffer_bytes);

// The far stages' modes: an input stage takes 4 to 11, a carry stage the
// module's stage range; any other mode ends the program with "Invalid Mode".
void check_swap_stage_mode(int32_t mode);
void check_swap_carry_stage_mode(const ModuleDescriptor& module, int32_t mode);

// Whether a column-pass plan of pass_levels_max over the `rest` levels left
// below the top pass ever leaves exactly one level for a pass.
bool swap_plan_leaves_one_level(uint32_t rest, uint32_t pass_levels_max);

}  // namespace kvp
