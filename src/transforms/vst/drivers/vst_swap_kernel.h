// The far-memory products' way into the Vector Transform's phases: one batch
// of column groups or of rows at a time, over packed areas and word buffers
// that the far-memory transform has brought into memory. Levels a, group or
// run counts, index level I and column e are the batch's place in the whole
// transform; blocks of a batch's column groups lie `groups` packed rows (and
// blocks) apart.
//
// As the passes' SwapKernel a point is one packed row (one block of every
// prime) and a word-side point one block's words. The top inverse pass's
// column blocks of u columns from j0 cut the product into parts of u
// consecutive blocks (part r * C / u + j0 / u for row r): each call settles
// its parts' words and keeps the carry each part sends into the next in the
// column-carry area, one entry per part; `finish` injects them into the far
// destination once every part is stored. Column blocks must all be u = a
// power of two columns wide at multiples of u; anything else stops as an
// invalid call. A part that starts below the window leaves a record of its
// words (SwapLowPart), from which the finish carries into the window exactly.
#pragma once

#include <cstdint>

#include "numbers/swap_carries.h"
#include "platform/parallel/parallel_framework.h"
#include "transforms/ntt/ntt_schedule.h"
#include "transforms/ntt/ntt_swap_transform.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/drivers/vst_family.h"

namespace kvp {

struct VstTables;
struct VstLayout;
struct InputStageStorage;
class VstBufferInputStage;
class VstSwapCarryStage;
class Parallelizer;

// The input source of the far-memory products: a buffer input stage over a
// batch's words, built in the caller's storage.
struct VstSwapInputStage {
    const VstTables* tables = nullptr;
    const VstLayout* layout = nullptr;
    uint64_t block_bytes = 0;  // 4 * words per block

    VstBufferInputStage* make(InputStageStorage& storage, const uint32_t* words) const;
};

// Stops with "Invalid Mode" for a prime count outside 4 to 11.
VstSwapInputStage make_swap_stage_vst(const VstTables& tables, const VstLayout& layout);

// Where the inverse output of a far transform goes.
struct VstSwapFarOutput {
    void* carry_rows = nullptr;      // the carry stage of one call: entry << (c + task_levels)
    void* column_carries = nullptr;  // one entry per part
    uint32_t levels = 0;             // L: the transform has 2^L points
    uint32_t scale_index = 0;
    SwapWindow window;               // the destination words [S, E)
    SwapLowPart* low = nullptr;      // one record per part starting below S
    uint64_t parts = 0;              // the room of both areas, in parts
};

class VstSwapKernel final : public NttSwapKernel {
public:
    // `sections` are the workspace of `tasks` workers; `buffer` is the
    // caller's, held for it.
    VstSwapKernel(const VstTables& tables, const VstLayout& layout, bool cyclic, const NttSections<VstFamily>& sections,
                  void* buffer, const VstSwapInputStage& input);
    // The same holding its own copy of the layout.
    VstSwapKernel(const VstTables& tables, VstLayout&& layout, bool cyclic, const NttSections<VstFamily>& sections,
                  void* buffer);

    void set_far_output(const VstSwapFarOutput& output);

    // SwapKernel: the six operations on the bodies below.
    void sqr_blocks(uint32_t b, uint64_t n, void* data, void* scratch, Parallelizer* parallelizer, uint64_t tasks,
                    void* extra) const override;
    // The second operand's buffer is worked in too (its forward levels).
    void mul_blocks(uint32_t b, uint64_t n, void* data1, const void* data2, void* scratch, Parallelizer* parallelizer,
                    uint64_t tasks, void* extra) const override;
    void forward_columns(uint32_t l, uint64_t u, void* points, uint32_t b, uint64_t j0, void* scratch,
                         Parallelizer* parallelizer, uint64_t tasks, void* extra) const override;
    void inverse_columns(uint32_t l, uint64_t u, void* points, uint32_t b, uint64_t j0, void* scratch,
                         Parallelizer* parallelizer, uint64_t tasks, void* extra) const override;
    void forward_input_columns(uint32_t c, uint64_t u, const void* words, void* points, uint32_t k, uint64_t j0,
                               void* scratch, Parallelizer* parallelizer, uint64_t tasks, void* extra) const override;
    uint64_t inverse_output_columns(uint32_t c, uint64_t u, void* words, void* points, uint32_t k, uint64_t j0,
                                    void* scratch, Parallelizer* parallelizer, uint64_t tasks,
                                    void* extra) const override;
    // The parts' carries into the far destination (nothing before any
    // output call).
    uint32_t finish(SwapFinishKind kind, const SwapScanContext& scratch) override;
    // log2 of the part width in blocks; -1 before any output call.
    int32_t part_levels() const { return part_levels_; }

    void set_output_stage(VstSwapCarryStage* stage) { output_ = stage; }

    const VstTables& tables() const { return tables_; }
    const VstLayout& layout() const { return layout_; }
    bool cyclic() const { return cyclic_ != 0; }
    const NttSections<VstFamily>& sections() const { return sections_; }
    void* buffer() const { return buffer_; }
    VstSwapCarryStage* output_stage() const { return output_; }

    // n runs of 2^a packed rows of d squared (forward, square, inverse).
    void rows_sqr(uint32_t a, uint64_t n, void* d, Parallelizer& parallelizer, uint64_t tasks) const;
    // n runs of 2^a packed rows of `a_area` times those of b, into `a_area`.
    void rows_mul(uint32_t a, uint64_t n, void* a_area, void* b, Parallelizer& parallelizer, uint64_t tasks) const;
    // Top passes of a levels over `groups` column groups at consecutive
    // columns from e.
    void top_fwd(uint32_t a, uint64_t groups, void* packed, uint32_t I, uint64_t e, Parallelizer& parallelizer,
                 uint64_t tasks) const;
    void top_inv(uint32_t a, uint64_t groups, void* packed, uint32_t I, uint64_t e, Parallelizer& parallelizer,
                 uint64_t tasks) const;
    // The batch's groups x 2^a blocks from `words` (block i at i * W words)
    // through the forward column levels into `packed`.
    void input_fwd(uint32_t a, uint64_t groups, const uint32_t* words, void* packed, uint32_t I, uint64_t e,
                   Parallelizer& parallelizer, uint64_t tasks) const;
    // The inverse column levels of the batch in `packed`, every block's words
    // into `words` (block i at i * W) through the carry stage, built with
    // base levels a: its carry groups are then the 2^a rows of `groups`
    // consecutive blocks, whose words settle, each row's first entry keeping
    // the carry it sends into the block after it. A carry stage of fewer
    // than a carry levels, or whose groups are not carry_k - a levels,
    // stops as an invalid call. Returns the OR of the check values.
    uint64_t output_inv(uint32_t a, uint64_t groups, uint32_t* words, void* packed, uint32_t I, uint64_t e,
                        Parallelizer& parallelizer, uint64_t tasks) const;

private:
    Parallelizer& pick(Parallelizer* parallelizer) const;
    uint64_t clamp(uint64_t tasks) const;

    VstLayout own_layout_;
    const VstTables& tables_;
    const VstLayout& layout_;
    uint32_t cyclic_;
    NttSections<VstFamily> sections_;
    void* buffer_;
    VstSwapInputStage input_;
    mutable VstSwapCarryStage* output_ = nullptr;
    VstSwapFarOutput far_;
    mutable int32_t part_levels_ = -1;
    mutable SequentialParallelizer sequential_;
};

// The Vector Transform's far arithmetic for NttSwapTransform.
const NttSwapDrivers* vst_swap_drivers();

}  // namespace kvp
