// The 64-bit NTT's phases over task slots: each launcher packs a driver
// call into a task record and hands it to parallel_for_2d, rows being the
// groups or blocks, columns the task slots. Slot c works with data + c *
// buffer_vectors vectors, row scratch + c * row_vectors vectors and
// twiddles + c * twiddle_records records. A leaf of one column runs its
// rows in sequence on that slot; a leaf of one row and several columns runs
// a pass or gather group on its first slot and a block with all of them.
// Every task ends with a store fence, as the drivers stream.
//
// The parallel scatter halves its groups and slots instead, through the
// parallelizer's two-task operation: the first half takes the larger share
// of both, so an odd slot count leaves no slot idle.
#pragma once

#include <cstdint>

#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/range_2d.h"
#include "transforms/ntt64/ntt64_block_engines.h"

namespace kvp {

class InputStage;
class OutputStage;
struct Ntt64Layout;
struct Ntt64Tables;
struct Ntt64TwiddleRow;

// Slot c's buffers.
uint64_t* ntt64_slot_data(const Ntt64Layout& layout, uint64_t* data, uint64_t c);
void* ntt64_slot_row_scratch(const Ntt64Layout& layout, void* row_scratch, uint64_t c);
Ntt64TwiddleRow* ntt64_slot_twiddles(const Ntt64Layout& layout, Ntt64TwiddleRow* twiddles, uint64_t c);

// Column passes over `count` groups (ntt64_passes_fwd or _inv).
class Ntt64PassTask final : public ParallelTask2D {
public:
    Ntt64PassTask(bool inverse, const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t levels, uint64_t* data,
                  uint64_t* X, uint64_t stride, uint64_t step, uint32_t total, uint64_t start, uint32_t shift,
                  Ntt64TwiddleRow* twiddles, Parallelizer& parallelizer);
    void run_rows(uint64_t r0, uint64_t r1, uint64_t c) override;
    void run_row(uint64_t r, uint64_t c0, uint64_t c1) override;

private:
    bool inverse_;
    const Ntt64Tables& tables_;
    const Ntt64Layout& layout_;
    uint32_t levels_;
    uint64_t* data_;
    uint64_t* X_;
    uint64_t stride_, step_;
    uint32_t total_;
    uint64_t start_;
    uint32_t shift_;
    Ntt64TwiddleRow* twiddles_;
    Parallelizer& parallelizer_;
};

// The gather of `count` groups (ntt64_gather_fwd).
class Ntt64GatherTask final : public ParallelTask2D {
public:
    Ntt64GatherTask(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain, InputStage& stage, uint64_t first,
                    uint32_t levels, uint64_t* data, uint64_t* X, uint64_t stride, uint64_t step, uint32_t total,
                    uint64_t start, uint32_t shift, Ntt64TwiddleRow* twiddles, void* row_scratch);
    void run_rows(uint64_t r0, uint64_t r1, uint64_t c) override;
    void run_row(uint64_t r, uint64_t c0, uint64_t c1) override;

private:
    const Ntt64Tables& tables_;
    const Ntt64Layout& layout_;
    bool plain_;
    InputStage& stage_;
    uint64_t first_;
    uint32_t levels_;
    uint64_t* data_;
    uint64_t* X_;
    uint64_t stride_, step_;
    uint32_t total_;
    uint64_t start_;
    uint32_t shift_;
    Ntt64TwiddleRow* twiddles_;
    void* row_scratch_;
};

// One operation's blocks: a column runs the blocks form, a row the
// parallel block form over its columns.
class Ntt64BlockTask final : public ParallelTask2D {
public:
    Ntt64BlockTask(Ntt64BlockOp op, const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t levels,
                   uint64_t* data, uint64_t* X, uint64_t* second, Ntt64TwiddleRow* twiddles,
                   Parallelizer& parallelizer);
    void run_rows(uint64_t r0, uint64_t r1, uint64_t c) override;
    void run_row(uint64_t r, uint64_t c0, uint64_t c1) override;

private:
    Ntt64BlockArrays arrays(uint64_t* slot_data, uint64_t block) const;

    Ntt64BlockOp op_;
    const Ntt64Tables& tables_;
    const Ntt64Layout& layout_;
    uint32_t levels_;
    uint64_t* data_;
    uint64_t* X_;
    uint64_t* second_;
    Ntt64TwiddleRow* twiddles_;
    Parallelizer& parallelizer_;
};

// One half of a parallel scatter.
class Ntt64ScatterTask final : public ParallelTask {
public:
    Ntt64ScatterTask(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain, OutputStage& stage,
                     uint64_t first, uint32_t levels, uint64_t count, uint64_t* data, uint64_t* X, uint64_t stride,
                     uint64_t step, uint32_t total, uint64_t start, uint32_t shift, Ntt64TwiddleRow* twiddles,
                     void* row_scratch, Parallelizer& parallelizer, uint64_t tasks);
    void run(uint64_t) override;

    uint64_t result = 0;

private:
    const Ntt64Tables& tables_;
    const Ntt64Layout& layout_;
    bool plain_;
    OutputStage& stage_;
    uint64_t first_;
    uint32_t levels_;
    uint64_t count_;
    uint64_t* data_;
    uint64_t* X_;
    uint64_t stride_, step_;
    uint32_t total_;
    uint64_t start_;
    uint32_t shift_;
    Ntt64TwiddleRow* twiddles_;
    void* row_scratch_;
    Parallelizer& parallelizer_;
    uint64_t tasks_;
};

void ntt64_launch_rows(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t levels, uint64_t count,
                       uint64_t* data, uint64_t* X, uint64_t stride, uint64_t step, uint32_t total, uint64_t start,
                       uint32_t shift, Ntt64TwiddleRow* twiddles, Parallelizer& parallelizer, uint64_t tasks);
void ntt64_launch_rows_inv(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t levels, uint64_t count,
                           uint64_t* data, uint64_t* X, uint64_t stride, uint64_t step, uint32_t total,
                           uint64_t start, uint32_t shift, Ntt64TwiddleRow* twiddles, Parallelizer& parallelizer,
                           uint64_t tasks);
void ntt64_launch_gather(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain, InputStage& stage,
                         uint64_t first, uint32_t levels, uint64_t count, uint64_t* data, uint64_t* X,
                         uint64_t stride, uint64_t step, uint32_t total, uint64_t start, uint32_t shift,
                         Ntt64TwiddleRow* twiddles, void* row_scratch, Parallelizer& parallelizer, uint64_t tasks);

// n blocks of 2^levels stored rows of X (and of the second array), block i
// 2^levels * i stored rows on.
void ntt64_launch_forward_blocks(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t levels, uint64_t n,
                                 uint64_t* data, uint64_t* X, Ntt64TwiddleRow* twiddles, Parallelizer& parallelizer,
                                 uint64_t tasks);
void ntt64_launch_inverse_fsqr_blocks(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t levels,
                                      uint64_t n, uint64_t* data, uint64_t* X, const uint64_t* F,
                                      Ntt64TwiddleRow* twiddles, Parallelizer& parallelizer, uint64_t tasks);
void ntt64_launch_inverse_fmul_blocks(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t levels,
                                      uint64_t n, uint64_t* data, uint64_t* A, const uint64_t* B,
                                      Ntt64TwiddleRow* twiddles, Parallelizer& parallelizer, uint64_t tasks);
void ntt64_launch_sqr_blocks(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t levels, uint64_t n,
                             uint64_t* data, uint64_t* X, Ntt64TwiddleRow* twiddles, Parallelizer& parallelizer,
                             uint64_t tasks);
void ntt64_launch_sqr_keep_blocks(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t levels, uint64_t n,
                                  uint64_t* data, uint64_t* X, uint64_t* F, Ntt64TwiddleRow* twiddles,
                                  Parallelizer& parallelizer, uint64_t tasks);
// The kernel's unread scratch is the last work block of each slot's buffer.
void ntt64_launch_mul_stored_b_blocks(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t levels,
                                      uint64_t n, uint64_t* data, uint64_t* X, const uint64_t* F,
                                      Ntt64TwiddleRow* twiddles, Parallelizer& parallelizer, uint64_t tasks);
void ntt64_launch_mul_blocks(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t levels, uint64_t n,
                             uint64_t* data, uint64_t* X, uint64_t* Y, Ntt64TwiddleRow* twiddles,
                             Parallelizer& parallelizer, uint64_t tasks);
void ntt64_launch_mul_keep_blocks(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t levels, uint64_t n,
                                  uint64_t* data, uint64_t* X, uint64_t* F, Ntt64TwiddleRow* twiddles,
                                  Parallelizer& parallelizer, uint64_t tasks);
// Any operation's block launcher.
void ntt64_launch_blocks(Ntt64BlockOp op, const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t levels,
                         uint64_t n, uint64_t* data, uint64_t* X, uint64_t* second, Ntt64TwiddleRow* twiddles,
                         Parallelizer& parallelizer, uint64_t tasks);

// The parallel block form of any operation: one block of 2^a rows over
// `tasks` slots from the given buffers.
void ntt64_block_parallel(const Ntt64Tables& tables, const Ntt64Layout& layout, Ntt64BlockOp op, uint32_t a,
                          uint64_t* data, const Ntt64BlockArrays& arrays, Ntt64TwiddleRow* twiddles,
                          Parallelizer& parallelizer, uint64_t tasks);

// The scatter of `count` groups over `tasks` slots (callers pass step 1 and
// shift 0); returns the OR of the output stage's values. No group: 0, no
// call. One slot or one group: ntt64_scatter_inv on slot 0, fenced.
uint64_t ntt64_scatter_parallel(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain, OutputStage& stage,
                                uint64_t first, uint32_t levels, uint64_t count, uint64_t* data, uint64_t* X,
                                uint64_t stride, uint64_t step, uint32_t total, uint64_t start, uint32_t shift,
                                Ntt64TwiddleRow* twiddles, void* row_scratch, Parallelizer& parallelizer,
                                uint64_t tasks);

}  // namespace kvp
