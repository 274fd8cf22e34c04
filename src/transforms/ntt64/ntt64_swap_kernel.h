// The far-memory passes' way into the 64-bit NTT: the gather, block, pass
// and scatter engines run on whatever part of a far transform the passes
// have brought into memory. A point is one stored row (a block of every
// prime); a column block of u columns from j0 lies as 2^l row pieces of u
// stored rows, so its groups are the columns (group i: rows i, i + u, ...,
// stride u, step 1), column j0 + i being group i's twiddle index.
//
// The stages come from sources the caller gives: the input source makes
// the input stage over a batch's words; the output source gives the stage
// a scatter writes into and finishes it once every row of the batch is in.
// A kernel without an output source refuses to scatter (an invalid call).
#pragma once

#include <cstdint>

#include "platform/parallel/parallel_framework.h"
#include "transforms/ntt/ntt_swap_transform.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt/swap_carry_stage.h"

namespace kvp {

struct Ntt64Layout;
struct Ntt64Tables;
struct Ntt64TwiddleRow;

class Ntt64InputStageSource {
public:
    // The stage over `rows` rows of words (row r from r * words per row).
    virtual InputStage* make_stage(InputStageStorage& storage, const uint32_t* words, uint64_t rows) = 0;

protected:
    ~Ntt64InputStageSource() = default;
};

class Ntt64OutputStageSource {
public:
    // The stage of one scatter into `rows` rows of words.
    virtual OutputStage& begin(uint32_t* words, uint64_t rows) = 0;
    // After the scatter's last row.
    virtual void finish() = 0;
    // After the last pass of a far product (NttSwapKernel::finish).
    virtual uint32_t finish_far(SwapFinishKind kind, const SwapScanContext& scratch) = 0;

protected:
    ~Ntt64OutputStageSource() = default;
};

// The generic input stage of the module over a batch's words.
class Ntt64SwapInputSource final : public Ntt64InputStageSource {
public:
    Ntt64SwapInputSource(const Ntt64Tables& tables, const StagePlan& plan) : tables_(tables), plan_(plan) {}
    InputStage* make_stage(InputStageStorage& storage, const uint32_t* words, uint64_t rows) override;

private:
    const Ntt64Tables& tables_;
    const StagePlan& plan_;
};

// The shared far carry stage as output source: each scatter points it at
// its words; finish merges the groups and, with a consumer, hands their
// carries over (a and b passed through).
class Ntt64SwapCarrySource final : public Ntt64OutputStageSource {
public:
    Ntt64SwapCarrySource(const Ntt64Tables& tables, const StagePlan& plan, uint32_t scale_index, uint32_t base_k,
                         uint32_t memory_k, uint32_t cap, void* entries);
    void set_consumer(SwapCarryConsumer* consumer, uint64_t a, uint64_t b);

    OutputStage& begin(uint32_t* words, uint64_t rows) override;
    void finish() override;
    uint32_t finish_far(SwapFinishKind kind, const SwapScanContext& scratch) override;

    SwapCarryStage& stage() { return *stage_; }

private:
    OutputStageStorage storage_;
    SwapCarryStage* stage_;
    SwapCarryConsumer* consumer_ = nullptr;
    uint64_t a_ = 0, b_ = 0;
};

class Ntt64SwapKernel final : public NttSwapKernel {
public:
    // `slots` task slots of data buffers, row scratch and twiddle areas;
    // `extra` is the caller's, held for it. Either source may be null.
    Ntt64SwapKernel(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain, Ntt64TwiddleRow* twiddles,
                    uint64_t* data, void* row_scratch, void* extra, Ntt64InputStageSource* input,
                    Ntt64OutputStageSource* output, uint64_t slots);
    void set_carry_stage(Ntt64OutputStageSource* output) { output_ = output; }

    void sqr_blocks(uint32_t b, uint64_t n, void* data, void* scratch, Parallelizer* parallelizer, uint64_t tasks,
                    void* extra) const override;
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
    // The output source's far finish; 0 without one.
    uint32_t finish(SwapFinishKind kind, const SwapScanContext& scratch) override;

    void* extra() const { return extra_; }

private:
    Parallelizer& pick(Parallelizer* parallelizer) const;
    uint64_t clamp(uint64_t tasks) const;

    const Ntt64Tables& tables_;
    const Ntt64Layout& layout_;
    bool plain_;
    Ntt64TwiddleRow* twiddles_;
    uint64_t* data_;
    void* row_scratch_;
    void* extra_;
    Ntt64InputStageSource* input_;
    Ntt64OutputStageSource* output_;
    uint64_t slots_;
    mutable SequentialParallelizer sequential_;
};

}  // namespace kvp
