// The stage objects of the number-theoretic transforms: an input stage turns
// an operand's 32-bit words block by block into points (one residue row per
// prime), an output stage turns each block's points back into words, keeps
// the carries between blocks in a CarryBufferB and finishes the product.
// Everything that depends on the mode sits behind them, so the drivers are
// written once. A stage is built into the caller's storage for one
// operation and owns nothing.
//
// The per-mode arithmetic (conversion, scaling, recombination, row sums, the
// staging and storing of a block) comes from the transform's kernels through
// StageKernels, chosen once when the stage is built; what the stages read of
// the transform's kernel plan is its StagePlan.
#pragma once

#include <cstdint>

namespace kvp {

class Parallelizer;
struct OutputWindow;
class InputStage;
class OutputStage;
struct ModuleDescriptor;
struct StageFamily;

// The end marker of read_block's next block.
inline constexpr uint64_t no_next_block = ~uint64_t(0);

// The kernels of one (transform, mode). Every block is words_per_block
// 32-bit words; the kernels find the mode record and the transform's own
// plan through the stage.
struct StageKernels {
    int32_t mode;  // the mode these kernels serve

    // Stages one block of source words in the layout convert_block reads.
    void (*stage_block)(const InputStage& stage, uint32_t* staged, const uint32_t* source);
    // Turns staged words into the block's points; next is the next block's
    // source words for reading ahead, or null.
    void (*convert_block)(const InputStage& stage, void* points, const uint32_t* staged, const uint32_t* next);

    // Multiplies every point of one prime (0 .. mode - 1) by that prime's
    // constant for the stage's scale_index, reduced into the prime's range.
    void (*scale_prime)(const OutputStage& stage, void* points, uint32_t prime, uint32_t scale_index);
    // Recombines the block's points into limb rows; nonzero when a
    // coefficient is out of range (a check value may need up to 47 bits).
    uint64_t (*recombine_block)(const OutputStage& stage, void* rows, const void* points);
    // Stores one block of finished words at an aligned destination with
    // non-temporal stores.
    void (*store_block)(const OutputStage& stage, uint32_t* destination, const uint32_t* words);
    // Adds the limb rows into the block's words, taking the entry as the
    // carry into the first word and leaving the carry out of the last in it.
    void (*sum_rows)(const OutputStage& stage, uint32_t* words, const void* rows, void* entry);
};

// What the stages read of a transform's kernel plan.
struct StagePlan {
    const void* layout;            // the transform's own plan, for its kernels
    const StageKernels* kernels;   // the kernels of the plan's mode
    uint64_t block_bits;           // a multiple of 32
    uint64_t point_bytes;          // one block's point area, at least one block of words
    uint64_t row_bytes;            // one block's recombined limb rows
    // One staged block where stage_block writes more than the block's words
    // (lanes wider than the words); 0: the words.
    uint64_t staged_bytes = 0;
};

// Bytes of scratch read_block needs: one staged block.
uint64_t read_block_scratch_bytes(const StagePlan& plan);
// Bytes of scratch write_block needs: the limb rows. The finished words go
// over the block's own points, which the recombination has consumed.
uint64_t write_block_scratch_bytes(const StagePlan& plan);

class InputStage {
public:
    // Converts block `block` of the source into points; missing words past
    // the source end read as zero. Returns 1, with the points cleared, when
    // the block lies wholly at or past the source end, else 0.
    virtual int32_t read_block(void* points, uint64_t block, void* scratch, uint64_t next_block) = 0;
    virtual void convert_block(void* points, const uint32_t* staged, const uint32_t* next) = 0;
    virtual void copy_block(uint32_t* destination, const uint32_t* source) = 0;

    const void* mode_record;  // begins with the mode, a signed 32-bit
    const StagePlan* plan;
    uint64_t words_per_block;
    const uint32_t* source;
    uint64_t source_length;  // 32-bit words

protected:
    InputStage(const void* mode_record, const StagePlan* plan, const uint32_t* source, uint64_t source_length);
    ~InputStage() = default;
};

class OutputStage {
public:
    // Scales, recombines and sums block `block` (product words from
    // block * words_per_block) into the output window; returns the
    // recombination flag. A block at or past the window end does nothing.
    virtual uint64_t write_block(void* points, uint64_t block, void* scratch) = 0;
    virtual uint64_t recombine_block(void* rows, const void* points) = 0;
    virtual void copy_block(uint32_t* destination, const uint32_t* words) = 0;
    virtual void sum_rows(uint32_t* words, const void* rows, void* entry) = 0;

    const void* mode_record;
    const StagePlan* plan;
    uint64_t words_per_block;

protected:
    OutputStage(const void* mode_record, const StagePlan* plan);
    ~OutputStage() = default;
};

// The finishes of an output stage; exactly one runs, once, after every
// block of the pass was written.
class CarryFinisher {
public:
    virtual void release() = 0;
    virtual uint8_t finish_linear(Parallelizer& parallelizer, uint64_t tasks) = 0;
    virtual uint8_t finish_cyclic(Parallelizer& parallelizer, uint64_t tasks) = 0;
    // Returns the top flag of the product modulo 2^(32n) + 1.
    virtual uint8_t finish_negacyclic(Parallelizer& parallelizer, uint64_t tasks) = 0;

    uint32_t scale_index;
    uint8_t streaming_stores;

protected:
    CarryFinisher(uint32_t scale_index, uint8_t streaming_stores)
        : scale_index(scale_index), streaming_stores(streaming_stores) {}
    ~CarryFinisher() = default;
};

// Caller storage for one stage, a local of the operation that uses it.
struct alignas(64) InputStageStorage {
    unsigned char bytes[128];
};
struct alignas(64) OutputStageStorage {
    unsigned char bytes[256];
};

struct OutputStageViews {
    OutputStage* stage;
    CarryFinisher* finisher;
};

// The mode a mode record begins with; outside the family's range: fatal
// "Invalid Mode".
int32_t checked_stage_mode(const StageFamily& family, const void* mode_record);
// An invalid call unless the plan has the kernels of `mode` and whole words
// per block.
void check_stage_plan(const StagePlan* plan, int32_t mode);
// A family's widest modes may have no kernels: their stages only move and
// scale words.
bool stage_mode_kernel_free(const StageFamily& family, int32_t mode);

// The generic stages of the module's stage family. A mode outside its range:
// fatal "Invalid Mode".
InputStage* make_input_stage(const ModuleDescriptor& module, InputStageStorage& storage, const void* mode_record,
                             const StagePlan* plan, const uint32_t* source, uint64_t source_length);

// Clears the 2^carry_k entries when they are not null and copies the window.
// A family with limb entries also stops with "CarryBufferB(): memory_k <
// carry_k".
OutputStageViews make_output_stage(const ModuleDescriptor& module, OutputStageStorage& storage,
                                   const void* mode_record, const StagePlan* plan, uint32_t scale_index,
                                   uint32_t memory_k, void* entries, uint32_t carry_k, const OutputWindow& window,
                                   uint8_t streaming_stores);

// A family's stage builders where its stages are its module's generic ones
// over the run plan's tables and stage plan.
template <const ModuleDescriptor& Module, class RunPlan>
struct NttModuleStages {
    static InputStage* input_stage(InputStageStorage& storage, const RunPlan& plan, const uint32_t* words,
                                   uint64_t length) {
        return make_input_stage(Module, storage, plan.tables, &plan.stage_plan, words, length);
    }
    static OutputStageViews output_stage(OutputStageStorage& storage, const RunPlan& plan, uint32_t scale_index,
                                         uint32_t memory_k, void* carries, uint32_t carry_k,
                                         const OutputWindow& window, bool streaming) {
        return make_output_stage(Module, storage, plan.tables, &plan.stage_plan, scale_index, memory_k, carries,
                                 carry_k, window, streaming ? 1 : 0);
    }
};

}  // namespace kvp
