// The far-memory products' way into the Vector Transform's phases: one batch
// of column groups or of rows at a time, over packed areas and word buffers
// that the far-memory transform has brought into memory. Levels a, group or
// run counts, index level I and column e are the batch's place in the whole
// transform; blocks of a batch's column groups lie `groups` packed rows (and
// blocks) apart.
#pragma once

#include <cstdint>

#include "transforms/ntt/ntt_schedule.h"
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

class VstSwapKernel {
public:
    // `sections` are the workspace of `tasks` workers; `buffer` is the
    // caller's, held for it.
    VstSwapKernel(const VstTables& tables, const VstLayout& layout, bool cyclic, const NttSections<VstFamily>& sections,
                  void* buffer, const VstSwapInputStage& input);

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
    // than a carry levels stops as an invalid call. Returns the OR of the
    // check values.
    uint64_t output_inv(uint32_t a, uint64_t groups, uint32_t* words, void* packed, uint32_t I, uint64_t e,
                        Parallelizer& parallelizer, uint64_t tasks) const;

private:
    const VstTables& tables_;
    const VstLayout& layout_;
    uint32_t cyclic_;
    NttSections<VstFamily> sections_;
    void* buffer_;
    VstSwapInputStage input_;
    VstSwapCarryStage* output_ = nullptr;
};

}  // namespace kvp
