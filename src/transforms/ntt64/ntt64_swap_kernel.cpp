#include "transforms/ntt64/ntt64_swap_kernel.h"

#include <algorithm>

#include "core/assertion.h"
#include "transforms/ntt64/ntt64_launchers.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {

InputStage* Ntt64SwapInputSource::make_stage(InputStageStorage& storage, const uint32_t* words, uint64_t rows) {
    return make_input_stage(ntt64_module, storage, &tables_, &plan_, words, rows * (plan_.block_bits / 32));
}

Ntt64SwapCarrySource::Ntt64SwapCarrySource(const Ntt64Tables& tables, const StagePlan& plan, uint32_t scale_index,
                                           uint32_t base_k, uint32_t memory_k, uint32_t cap, void* entries)
    : stage_(make_swap_carry_stage(ntt64_module, storage_, &tables, &plan, scale_index, base_k, memory_k, cap,
                                   entries)) {}

void Ntt64SwapCarrySource::set_consumer(SwapCarryConsumer* consumer, uint64_t a, uint64_t b) {
    consumer_ = consumer;
    a_ = a;
    b_ = b;
}

OutputStage& Ntt64SwapCarrySource::begin(uint32_t* words, uint64_t) {
    stage_->set_destination(words);
    return *stage_;
}

void Ntt64SwapCarrySource::finish() {
    stage_->merge_groups();
    if (consumer_ != nullptr) stage_->hand_over_carries(*consumer_, a_, b_);
}

uint32_t Ntt64SwapCarrySource::finish_far(SwapFinishKind kind, const SwapScanContext& scratch) {
    switch (kind) {
    case SwapFinishKind::linear: stage_->finish_linear(scratch); return 0;
    case SwapFinishKind::cyclic: return uint32_t(stage_->finish_cyclic(scratch));
    case SwapFinishKind::negacyclic: return stage_->finish_negacyclic(scratch);
    }
    return 0;
}

Ntt64SwapKernel::Ntt64SwapKernel(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain,
                                 Ntt64TwiddleRow* twiddles, uint64_t* data, void* row_scratch, void* extra,
                                 Ntt64InputStageSource* input, Ntt64OutputStageSource* output, uint64_t slots)
    : tables_(tables), layout_(layout), plain_(plain), twiddles_(twiddles), data_(data), row_scratch_(row_scratch),
      extra_(extra), input_(input), output_(output), slots_(std::max<uint64_t>(slots, 1)) {}

Parallelizer& Ntt64SwapKernel::pick(Parallelizer* parallelizer) const {
    return parallelizer != nullptr ? *parallelizer : sequential_;
}

// More tasks than slots would share buffers.
uint64_t Ntt64SwapKernel::clamp(uint64_t tasks) const { return std::clamp<uint64_t>(tasks, 1, slots_); }

uint32_t Ntt64SwapKernel::finish(SwapFinishKind kind, const SwapScanContext& scratch) {
    return output_ != nullptr ? output_->finish_far(kind, scratch) : 0;
}

void Ntt64SwapKernel::sqr_blocks(uint32_t b, uint64_t n, void* data, void*, Parallelizer* parallelizer,
                                 uint64_t tasks, void*) const {
    ntt64_launch_sqr_blocks(tables_, layout_, b, n, data_, static_cast<uint64_t*>(data), twiddles_, pick(parallelizer),
                            clamp(tasks));
}

// The second operand is the block pass's own copy: its forward levels may
// be worked in place.
void Ntt64SwapKernel::mul_blocks(uint32_t b, uint64_t n, void* data1, const void* data2, void*,
                                 Parallelizer* parallelizer, uint64_t tasks, void*) const {
    ntt64_launch_mul_blocks(tables_, layout_, b, n, data_, static_cast<uint64_t*>(data1),
                            static_cast<uint64_t*>(const_cast<void*>(data2)), twiddles_, pick(parallelizer),
                            clamp(tasks));
}

void Ntt64SwapKernel::forward_columns(uint32_t l, uint64_t u, void* points, uint32_t b, uint64_t j0, void*,
                                      Parallelizer* parallelizer, uint64_t tasks, void*) const {
    ntt64_launch_rows(tables_, layout_, l, u, data_, static_cast<uint64_t*>(points), u, 1, b, j0, 0, twiddles_,
                      pick(parallelizer), clamp(tasks));
}

void Ntt64SwapKernel::inverse_columns(uint32_t l, uint64_t u, void* points, uint32_t b, uint64_t j0, void*,
                                      Parallelizer* parallelizer, uint64_t tasks, void*) const {
    ntt64_launch_rows_inv(tables_, layout_, l, u, data_, static_cast<uint64_t*>(points), u, 1, b, j0, 0, twiddles_,
                          pick(parallelizer), clamp(tasks));
}

void Ntt64SwapKernel::forward_input_columns(uint32_t c, uint64_t u, const void* words, void* points, uint32_t k,
                                            uint64_t j0, void*, Parallelizer* parallelizer, uint64_t tasks,
                                            void*) const {
    if (input_ == nullptr) assertion_failure(invalid_function_parameters_text, "", "");
    InputStageStorage storage;
    InputStage* stage = input_->make_stage(storage, static_cast<const uint32_t*>(words), u << c);
    ntt64_launch_gather(tables_, layout_, plain_, *stage, 0, c, u, data_, static_cast<uint64_t*>(points), u, 1, k, j0,
                        0, twiddles_, row_scratch_, pick(parallelizer), clamp(tasks));
}

uint64_t Ntt64SwapKernel::inverse_output_columns(uint32_t c, uint64_t u, void* words, void* points, uint32_t k,
                                                 uint64_t j0, void*, Parallelizer* parallelizer, uint64_t tasks,
                                                 void*) const {
    if (output_ == nullptr) assertion_failure(invalid_function_parameters_text, "", "");
    OutputStage& stage = output_->begin(static_cast<uint32_t*>(words), u << c);
    const uint64_t check = ntt64_scatter_parallel(tables_, layout_, plain_, stage, 0, c, u, data_,
                                                  static_cast<uint64_t*>(points), u, 1, k, j0, 0, twiddles_,
                                                  row_scratch_, pick(parallelizer), clamp(tasks));
    output_->finish();
    return check;
}

}  // namespace kvp
