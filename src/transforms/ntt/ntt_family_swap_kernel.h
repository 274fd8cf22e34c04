// The far-memory passes' way into a family's phases on the shared schedule:
// one batch of column groups or of rows at a time, over the stored areas and
// word buffers that the far-memory transform has brought into memory. A
// point is one stored row (a block of every prime); levels a, group or run
// counts, index level I and column e are the batch's place in the whole
// transform; a batch's column groups lie `groups` stored rows apart.
//
// The top inverse pass's column blocks of u columns from j0 cut the product
// into parts of u consecutive blocks (part r * C / u + j0 / u for row r):
// each call settles its parts' words in a carry stage of its own and keeps
// the carry each part sends into the next in the column-carry area, one
// entry per part; `finish` injects them into the far destination once every
// part is stored. Column blocks must all be u = a power of two columns wide
// at multiples of u; anything else, or an output call before
// set_far_output, stops as an invalid call. A part that starts below the
// window leaves a record of its words (SwapLowPart), from which the finish
// carries into the window exactly.
//
// A family's kernel derives from NttFamilySwapKernel<F, CarryStage> and
// gives the input stage over a batch's words and its carry stage of a call
// (a CarryStage: an OutputStage with the far groups of SwapCarryGroups).
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/assertion.h"
#include "numbers/swap_carries.h"
#include "platform/parallel/parallel_framework.h"
#include "transforms/ntt/carry_buffer.h"
#include "transforms/ntt/ntt_column_drivers.h"
#include "transforms/ntt/ntt_pass_drivers.h"
#include "transforms/ntt/ntt_schedule.h"
#include "transforms/ntt/ntt_swap_transform.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt/swap_carry_finish.h"
#include "transforms/ntt/swap_carry_stage.h"

namespace kvp {

// Where the inverse output of a far transform goes.
struct NttSwapFarOutput {
    void* carry_rows = nullptr;      // the carry stage of one call: entry << (c + task_levels)
    void* column_carries = nullptr;  // one entry per part
    uint32_t levels = 0;             // L: the transform has 2^L points
    uint32_t scale_index = 0;
    SwapWindow window;               // the destination words [S, E)
    SwapLowPart* low = nullptr;      // one record per part starting below S
    uint64_t parts = 0;              // the room of both areas, in parts
};

template <class F, class CarryStage>
class NttFamilySwapKernel : public NttSwapKernel {
public:
    using Tables = NttTables<F>;
    using Layout = NttLayout<F>;

    void set_far_output(const NttSwapFarOutput& output) { far_ = output; }

    // SwapKernel: the six operations on the bodies below.
    void sqr_blocks(uint32_t b, uint64_t n, void* data, void*, Parallelizer* parallelizer, uint64_t tasks,
                    void*) const override {
        rows_sqr(b, n, data, pick(parallelizer), clamp(tasks));
    }
    // The block pass's copy of operand 2, worked in (its forward levels) and
    // never written back.
    void mul_blocks(uint32_t b, uint64_t n, void* data1, const void* data2, void*, Parallelizer* parallelizer,
                    uint64_t tasks, void*) const override {
        rows_mul(b, n, data1, const_cast<void*>(data2), pick(parallelizer), clamp(tasks));
    }
    void forward_columns(uint32_t l, uint64_t u, void* points, uint32_t b, uint64_t j0, void*,
                         Parallelizer* parallelizer, uint64_t tasks, void*) const override {
        top_fwd(l, u, points, b, j0, pick(parallelizer), clamp(tasks));
    }
    void inverse_columns(uint32_t l, uint64_t u, void* points, uint32_t b, uint64_t j0, void*,
                         Parallelizer* parallelizer, uint64_t tasks, void*) const override {
        top_inv(l, u, points, b, j0, pick(parallelizer), clamp(tasks));
    }
    void forward_input_columns(uint32_t c, uint64_t u, const void* words, void* points, uint32_t k, uint64_t j0,
                               void*, Parallelizer* parallelizer, uint64_t tasks, void*) const override {
        input_fwd(c, u, static_cast<const uint32_t*>(words), points, k, j0, pick(parallelizer), clamp(tasks));
    }
    uint64_t inverse_output_columns(uint32_t c, uint64_t u, void* words, void* points, uint32_t k, uint64_t j0,
                                    void*, Parallelizer* parallelizer, uint64_t tasks, void*) const override;
    // The parts' carries into the far destination (nothing before any
    // output call).
    uint32_t finish(SwapFinishKind kind, const SwapScanContext& scratch) override;
    // log2 of the part width in blocks; -1 before any output call.
    int32_t part_levels() const { return part_levels_; }

    void set_output_stage(CarryStage* stage) { output_ = stage; }

    const Tables& tables() const { return tables_; }
    const Layout& layout() const { return layout_; }
    bool cyclic() const { return cyclic_ != 0; }
    const NttSections<F>& sections() const { return sections_; }
    CarryStage* output_stage() const { return output_; }

    // n runs of 2^a stored rows of d squared (forward, square, inverse).
    void rows_sqr(uint32_t a, uint64_t n, void* d, Parallelizer& parallelizer, uint64_t tasks) const {
        NttRowDrivers<NttSqrRows<F>>::runs_parallel(tables_, layout_, a, n, sections_, {d}, parallelizer, tasks);
    }
    // n runs of 2^a stored rows of `a_area` times those of b, into `a_area`.
    void rows_mul(uint32_t a, uint64_t n, void* a_area, void* b, Parallelizer& parallelizer, uint64_t tasks) const {
        NttRowDrivers<NttMulRows<F>>::runs_parallel(tables_, layout_, a, n, sections_, {a_area, b}, parallelizer,
                                                    tasks);
    }
    // Top passes of a levels over `groups` column groups at consecutive
    // columns from e.
    void top_fwd(uint32_t a, uint64_t groups, void* stored, uint32_t I, uint64_t e, Parallelizer& parallelizer,
                 uint64_t tasks) const {
        NttTopDrivers<F, false>::parallel(tables_, layout_, a, groups, sections_, stored, groups, 1, I, e, 0,
                                          parallelizer, tasks);
    }
    void top_inv(uint32_t a, uint64_t groups, void* stored, uint32_t I, uint64_t e, Parallelizer& parallelizer,
                 uint64_t tasks) const {
        NttTopDrivers<F, true>::parallel(tables_, layout_, a, groups, sections_, stored, groups, 1, I, e, 0,
                                         parallelizer, tasks);
    }
    // The batch's groups x 2^a blocks from `words` (block i at i * W words)
    // through the forward column levels into `stored`.
    void input_fwd(uint32_t a, uint64_t groups, const uint32_t* words, void* stored, uint32_t I, uint64_t e,
                   Parallelizer& parallelizer, uint64_t tasks) const {
        InputStageStorage storage;
        InputStage* stage = make_input(storage, words, groups << a);
        NttColumnDrivers<F, false>::parallel(tables_, layout_, cyclic(), *stage, 0, a, groups, sections_, stored,
                                             groups, 1, I, e, 0, parallelizer, tasks);
    }
    // The inverse column levels of the batch in `stored`, every block's words
    // into `words` (block i at i * W) through the output stage set, built
    // with base levels a: its carry groups are then the 2^a rows of `groups`
    // consecutive blocks, whose words settle, each row's first entry keeping
    // the carry it sends into the block after it. No output stage, one of
    // fewer than a carry levels, or one whose groups are not carry_k - a
    // levels, stops as an invalid call. Returns the OR of the check values.
    uint64_t output_inv(uint32_t a, uint64_t groups, uint32_t* words, void* stored, uint32_t I, uint64_t e,
                        Parallelizer& parallelizer, uint64_t tasks) const;

protected:
    // `sections` are the workspace of `task_limit` workers.
    NttFamilySwapKernel(const Tables& tables, const Layout& layout, bool cyclic, const NttSections<F>& sections,
                        uint64_t task_limit)
        : tables_(tables), layout_(layout), cyclic_(cyclic ? 1 : 0), sections_(sections), task_limit_(task_limit) {}

    // The input stage over `blocks` blocks of words.
    virtual InputStage* make_input(InputStageStorage& storage, const uint32_t* words, uint64_t blocks) const = 0;
    // The carry stage of one output call: base levels `base_k` over 2^memory_k
    // blocks, at most `cap` group levels, its entries in `carry_rows`.
    virtual CarryStage* make_carry_stage(OutputStageStorage& storage, uint32_t scale_index, uint32_t base_k,
                                         uint32_t memory_k, uint32_t cap, void* carry_rows) const = 0;
    // Words of one block, the carry entry's format and the workers' levels.
    virtual uint64_t words_per_block() const = 0;
    virtual CarryEntryFormat entry_format() const = 0;
    virtual uint32_t task_levels() const = 0;

private:
    Parallelizer& pick(Parallelizer* parallelizer) const {
        return parallelizer != nullptr ? *parallelizer : sequential_;
    }
    // The sections hold task_limit slices, no more.
    uint64_t clamp(uint64_t tasks) const { return std::max<uint64_t>(1, std::min<uint64_t>(tasks, task_limit_)); }

    const Tables& tables_;
    const Layout& layout_;
    uint32_t cyclic_;
    NttSections<F> sections_;
    uint64_t task_limit_;
    mutable CarryStage* output_ = nullptr;
    NttSwapFarOutput far_;
    mutable int32_t part_levels_ = -1;
    mutable SequentialParallelizer sequential_;
};

namespace ntt_swap_kernel_detail {

// Takes group carry i of a call into part first + i * step of the
// column-carry area.
class ColumnCarries final : public SwapCarryConsumer {
public:
    explicit ColumnCarries(unsigned char* area) : area_(area) {}
    uint64_t take_carries(const void* records, uint64_t first, uint64_t record_bytes, uint64_t step,
                          uint64_t count) override {
        const auto* from = static_cast<const unsigned char*>(records);
        for (uint64_t i = 0; i < count; ++i)
            std::memcpy(area_ + (first + i * step) * record_bytes, from + i * record_bytes, record_bytes);
        return 0;
    }

private:
    unsigned char* area_;
};

}  // namespace ntt_swap_kernel_detail

template <class F, class CarryStage>
uint64_t NttFamilySwapKernel<F, CarryStage>::inverse_output_columns(uint32_t c, uint64_t u, void* words, void* points,
                                                                    uint32_t k, uint64_t j0, void*,
                                                                    Parallelizer* parallelizer, uint64_t tasks,
                                                                    void*) const {
    const uint64_t columns = uint64_t(1) << (k - c);
    if (far_.column_carries == nullptr || !std::has_single_bit(u) || u > columns || j0 % u != 0 ||
        ((columns / u) << c) > far_.parts)
        assertion_failure(invalid_function_parameters_text, "", "");
    const int32_t lu = std::countr_zero(u);
    if (part_levels_ < 0) part_levels_ = lu;
    if (part_levels_ != lu) assertion_failure(invalid_function_parameters_text, "", "");
    OutputStageStorage storage;
    CarryStage* stage = make_carry_stage(storage, far_.scale_index, c, c + uint32_t(lu), task_levels(),
                                         far_.carry_rows);
    output_ = stage;
    const uint64_t check =
        output_inv(c, u, static_cast<uint32_t*>(words), points, k, j0, pick(parallelizer), clamp(tasks));
    // Row r's carry is part r * (columns / u) + j0 / u's.
    ntt_swap_kernel_detail::ColumnCarries column(static_cast<unsigned char*>(far_.column_carries));
    stage->hand_over_carries(column, j0 / u, columns / u);
    for (uint64_t r = 0; r < (uint64_t(1) << c); ++r) {
        const uint64_t part = r * (columns / u) + j0 / u;
        const uint64_t part_words = u * words_per_block(), start = part * part_words;
        if (far_.low != nullptr && start < far_.window.S) {
            far_.low[part] = swap_low_part(static_cast<const uint32_t*>(words) + r * part_words, part_words,
                                           std::min(part_words, far_.window.S - start));
        }
    }
    output_ = nullptr;
    return check;
}

template <class F, class CarryStage>
uint32_t NttFamilySwapKernel<F, CarryStage>::finish(SwapFinishKind kind, const SwapScanContext& scratch) {
    if (part_levels_ < 0) return 0;
    const uint32_t base_k = far_.levels - uint32_t(part_levels_);
    const SwapCarryFinish finish{far_.column_carries, entry_format(),    0,           far_.levels,
                                 base_k,              words_per_block(), far_.window, far_.low};
    switch (kind) {
    case SwapFinishKind::linear:
        finish.finish_linear(scratch);
        return 0;
    case SwapFinishKind::cyclic:
        return uint32_t(finish.finish_cyclic(scratch));
    case SwapFinishKind::negacyclic:
        return finish.finish_negacyclic(scratch);
    }
    return 0;
}

template <class F, class CarryStage>
uint64_t NttFamilySwapKernel<F, CarryStage>::output_inv(uint32_t a, uint64_t groups, uint32_t* words, void* stored,
                                                        uint32_t I, uint64_t e, Parallelizer& parallelizer,
                                                        uint64_t tasks) const {
    if (output_ == nullptr) assertion_failure(invalid_function_parameters_text, "", "");
    CarryBufferB& carries = output_->set_destination(words);
    if (carries.carry_k() < a) assertion_failure(invalid_function_parameters_text, "", "");
    const uint64_t check = NttColumnDrivers<F, true>::parallel(tables_, layout_, cyclic(), *output_, 0, a, groups,
                                                               sections_, stored, groups, I, e, parallelizer, tasks,
                                                               carries.carry_k() - a);
    // Only the `groups` blocks of one row of the batch follow each other in
    // the product: merge no further than one row, which a stage of base
    // levels a does.
    if (carries.carry_k() - a != output_->group_k()) assertion_failure(invalid_function_parameters_text, "", "");
    output_->merge_groups();
    return check;
}

}  // namespace kvp
