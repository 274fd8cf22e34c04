/*
 * Spreads the phases of a 64-bit NTT over task slots that share the tables, the layout and X but
 * have buffers of their own. A launcher builds a task on its stack and passes it to
 * parallel_for_2d; the leaves return through run_rows or run_row, which turn a group or block
 * index into pointers and start values for a sequential driver. A block leaf with several columns
 * enters ntt64_block_parallel, which may launch passes and smaller blocks over just those columns.
 * The scatter recurses through run_pair instead and ORs the values of its halves.
 */
#include "transforms/ntt64/ntt64_launchers.h"

#include <immintrin.h>

#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_pass_drivers.h"
#include "transforms/ntt64/ntt64_tables.h"
#include "transforms/ntt64/ntt64_twiddle_rows.h"

namespace kvp {

// buffer_vectors counts vectors of four 64-bit words: with buffer_vectors 100, slot 2 starts 800
// words on. The slots lie back to back and c is not checked, so the array behind data must hold
// one such area for each slot launched.
uint64_t* ntt64_slot_data(const Ntt64Layout& layout, uint64_t* data, uint64_t c) {
    return data + 4 * c * layout.buffer_vectors;
}
// The same 32-byte vectors as in ntt64_slot_data, but stepped in bytes, since a void pointer has
// no element size: with row_vectors 10, slot 2 starts 640 bytes on.
void* ntt64_slot_row_scratch(const Ntt64Layout& layout, void* row_scratch, uint64_t c) {
    return static_cast<unsigned char*>(row_scratch) + 32 * c * layout.row_vectors;
}
// The pointer is typed, so twiddle_records needs no size factor here.
Ntt64TwiddleRow* ntt64_slot_twiddles(const Ntt64Layout& layout, Ntt64TwiddleRow* twiddles, uint64_t c) {
    return twiddles + c * layout.twiddle_records;
}

namespace ntt64_launch_detail {

// Turns a distance in stored rows into words, stored_row being in vectors: with stored_row 6,
// three rows are 72 words.
uint64_t* rows_on(const Ntt64Layout& layout, uint64_t* X, uint64_t rows) { return X + 4 * rows * layout.stored_row; }

// Past every work block the passes and entries use.
uint64_t* last_block(const Ntt64Layout& layout, uint64_t* slot_data) {
    // With buffer_levels 3 the blocks 0 to 7 come first and this is the start of block 8, so a
    // slot's buffer needs room for one block_stride more. The shift is defined only for
    // buffer_levels below 64, which Ntt64Layout::init demands.
    return slot_data + 4 * (uint64_t(1) << layout.buffer_levels) * layout.block_stride;
}

}  // namespace ntt64_launch_detail

using namespace ntt64_launch_detail;

// Holds references and bare pointers and owns nothing, so the tables, layout and buffers must
// outlive the parallel run. Group r lies r * step stored rows into X and has the start value start
// + (r << shift). Both leaf forms derive these from the group index alone, so the result does not
// depend on how the groups are cut into leaves.
Ntt64PassTask::Ntt64PassTask(bool inverse, const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t levels,
                             uint64_t* data, uint64_t* X, uint64_t stride, uint64_t step, uint32_t total,
                             uint64_t start, uint32_t shift, Ntt64TwiddleRow* twiddles, Parallelizer& parallelizer)
    : inverse_(inverse), tables_(tables), layout_(layout), levels_(levels), data_(data), X_(X), stride_(stride),
      step_(step), total_(total), start_(start), shift_(shift), twiddles_(twiddles), parallelizer_(parallelizer) {}

// Covers groups r0 to r1 - 1 with one driver call. For r0 = 3, step = 2 and shift = 1, X moves 6
// stored rows on and start grows by 6; step and shift are still passed, for the driver to go on
// from there to the later groups.
void Ntt64PassTask::run_rows(uint64_t r0, uint64_t r1, uint64_t c) {
    auto* const run = inverse_ ? ntt64_passes_inv : ntt64_passes_fwd;
    run(tables_, layout_, levels_, r1 - r0, ntt64_slot_data(layout_, data_, c), rows_on(layout_, X_, r0 * step_),
        stride_, step_, total_, start_ + (r0 << shift_), shift_, ntt64_slot_twiddles(layout_, twiddles_, c));
    // Streaming stores are weakly ordered. Without the fence another thread could learn that this
    // task is done before it sees the rows written here, and the next phase would read stale data.
    _mm_sfence();
}

// A group runs on one slot; the others stay idle.
void Ntt64PassTask::run_row(uint64_t r, uint64_t c0, uint64_t) {
    auto* const run = inverse_ ? ntt64_passes_inv_group : ntt64_passes_fwd_group;
    // The group form takes no count, step or shift: with a single group, its row offset and start
    // value are fully worked out here.
    run(tables_, layout_, levels_, ntt64_slot_data(layout_, data_, c0), rows_on(layout_, X_, r * step_), stride_,
        total_, start_ + (r << shift_), ntt64_slot_twiddles(layout_, twiddles_, c0));
    _mm_sfence();
}

Ntt64GatherTask::Ntt64GatherTask(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain, InputStage& stage,
                                 uint64_t first, uint32_t levels, uint64_t* data, uint64_t* X, uint64_t stride,
                                 uint64_t step, uint32_t total, uint64_t start, uint32_t shift,
                                 Ntt64TwiddleRow* twiddles, void* row_scratch)
    : tables_(tables), layout_(layout), plain_(plain), stage_(stage), first_(first), levels_(levels), data_(data),
      X_(X), stride_(stride), step_(step), total_(total), start_(start), shift_(shift), twiddles_(twiddles),
      row_scratch_(row_scratch) {}

// first_ moves by r0 * step_ just as X does, which keeps the stage's index and the stored row
// together: with first 10, r0 = 3 and step 1, the call gets index 13 and row 3. All leaves share
// the one stage_; data, row scratch and twiddles are per slot.
void Ntt64GatherTask::run_rows(uint64_t r0, uint64_t r1, uint64_t c) {
    ntt64_gather_fwd(tables_, layout_, plain_, stage_, first_ + r0 * step_, levels_, r1 - r0,
                     ntt64_slot_data(layout_, data_, c), ntt64_slot_row_scratch(layout_, row_scratch_, c),
                     rows_on(layout_, X_, r0 * step_), stride_, step_, total_, start_ + (r0 << shift_), shift_,
                     ntt64_slot_twiddles(layout_, twiddles_, c));
    _mm_sfence();
}

// Computes the same offsets as run_rows would for r0 = r, so a group gets the same index, row and
// start value whichever leaf form it lands in.
void Ntt64GatherTask::run_row(uint64_t r, uint64_t c0, uint64_t) {
    ntt64_gather_fwd_group(tables_, layout_, plain_, stage_, first_ + r * step_, levels_,
                           ntt64_slot_data(layout_, data_, c0), ntt64_slot_row_scratch(layout_, row_scratch_, c0),
                           rows_on(layout_, X_, r * step_), stride_, total_, start_ + (r << shift_),
                           ntt64_slot_twiddles(layout_, twiddles_, c0));
    _mm_sfence();
}

// second is the other array of the operation, or null for those that have none. The scratch of
// mul_stored_b is not a parameter, because each slot needs a different one; arrays() derives it
// from the slot's data.
Ntt64BlockTask::Ntt64BlockTask(Ntt64BlockOp op, const Ntt64Tables& tables, const Ntt64Layout& layout,
                               uint32_t levels, uint64_t* data, uint64_t* X, uint64_t* second,
                               Ntt64TwiddleRow* twiddles, Parallelizer& parallelizer)
    : op_(op), tables_(tables), layout_(layout), levels_(levels), data_(data), X_(X), second_(second),
      twiddles_(twiddles), parallelizer_(parallelizer) {}

// Builds the arrays of block 0 and lets ntt64_block_arrays_at move them to the wanted block of
// 2^levels_ rows. The scratch comes from the slot that runs the block, so two slots working at
// once never write to the same one.
Ntt64BlockArrays Ntt64BlockTask::arrays(uint64_t* slot_data, uint64_t block) const {
    const Ntt64BlockArrays first{X_, second_, op_ == Ntt64BlockOp::mul_stored_b ? last_block(layout_, slot_data)
                                                                                 : nullptr};
    return ntt64_block_arrays_at(layout_, first, levels_, block);
}

void Ntt64BlockTask::run_rows(uint64_t r0, uint64_t r1, uint64_t c) {
    uint64_t* d = ntt64_slot_data(layout_, data_, c);
    // Only the first block's arrays are passed; the driver gets the count r1 - r0 and walks on
    // from block r0 by itself.
    ntt64_run_blocks(tables_, layout_, op_, levels_, r1 - r0, d, arrays(d, r0),
                     ntt64_slot_twiddles(layout_, twiddles_, c));
    _mm_sfence();
}

// The parallel block fences itself (its fallback and its nested tasks).
void Ntt64BlockTask::run_row(uint64_t r, uint64_t c0, uint64_t c1) {
    uint64_t* d = ntt64_slot_data(layout_, data_, c0);
    // The buffers are moved to column c0 first, so the nested run can number its slots from 0: for
    // c0 = 2 and c1 = 5 it gets three slots, and its slots 0 to 2 are the outer slots 2 to 4.
    // Passing the unmoved pointers would make it overwrite buffers other leaves are using.
    ntt64_block_parallel(tables_, layout_, op_, levels_, d, arrays(d, r), ntt64_slot_twiddles(layout_, twiddles_, c0),
                         parallelizer_, c1 - c0);
}

// Unlike the 2D tasks, this one carries its own count and slot number, and its data, twiddles and
// row_scratch already point at the first slot of its share. No slot index is applied later.
Ntt64ScatterTask::Ntt64ScatterTask(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain,
                                   OutputStage& stage, uint64_t first, uint32_t levels, uint64_t count, uint64_t* data,
                                   uint64_t* X, uint64_t stride, uint64_t step, uint32_t total, uint64_t start,
                                   uint32_t shift, Ntt64TwiddleRow* twiddles, void* row_scratch,
                                   Parallelizer& parallelizer, uint64_t tasks)
    : tables_(tables), layout_(layout), plain_(plain), stage_(stage), first_(first), levels_(levels), count_(count),
      data_(data), X_(X), stride_(stride), step_(step), total_(total), start_(start), shift_(shift),
      twiddles_(twiddles), row_scratch_(row_scratch), parallelizer_(parallelizer), tasks_(tasks) {}

// Re-enters ntt64_scatter_parallel, which halves again or runs the driver. The value is left in
// result for the parent, which may read it only after run_pair has returned.
void Ntt64ScatterTask::run(uint64_t) {
    result = ntt64_scatter_parallel(tables_, layout_, plain_, stage_, first_, levels_, count_, data_, X_, stride_,
                                    step_, total_, start_, shift_, twiddles_, row_scratch_, parallelizer_, tasks_);
    _mm_sfence();
}

// tasks is the number of columns and thus of slots: data and twiddles must hold that many slot
// areas. The task is a local object, so parallel_for_2d has to finish all leaves before it
// returns.
void ntt64_launch_rows(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t levels, uint64_t count,
                       uint64_t* data, uint64_t* X, uint64_t stride, uint64_t step, uint32_t total, uint64_t start,
                       uint32_t shift, Ntt64TwiddleRow* twiddles, Parallelizer& parallelizer, uint64_t tasks) {
    Ntt64PassTask task(false, tables, layout, levels, data, X, stride, step, total, start, shift, twiddles,
                       parallelizer);
    parallel_for_2d(parallelizer, task, 0, count, 0, tasks);
}

void ntt64_launch_rows_inv(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t levels, uint64_t count,
                           uint64_t* data, uint64_t* X, uint64_t stride, uint64_t step, uint32_t total,
                           uint64_t start, uint32_t shift, Ntt64TwiddleRow* twiddles, Parallelizer& parallelizer,
                           uint64_t tasks) {
    // The flag is the only difference from the forward launcher; offsets, start values and slots
    // are derived in the same way.
    Ntt64PassTask task(true, tables, layout, levels, data, X, stride, step, total, start, shift, twiddles,
                       parallelizer);
    parallel_for_2d(parallelizer, task, 0, count, 0, tasks);
}

// first belongs to group 0 and the later groups add step each. row_scratch needs one area per
// slot, like data and twiddles.
void ntt64_launch_gather(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain, InputStage& stage,
                         uint64_t first, uint32_t levels, uint64_t count, uint64_t* data, uint64_t* X,
                         uint64_t stride, uint64_t step, uint32_t total, uint64_t start, uint32_t shift,
                         Ntt64TwiddleRow* twiddles, void* row_scratch, Parallelizer& parallelizer, uint64_t tasks) {
    Ntt64GatherTask task(tables, layout, plain, stage, first, levels, data, X, stride, step, total, start, shift,
                         twiddles, row_scratch);
    parallel_for_2d(parallelizer, task, 0, count, 0, tasks);
}

// The common path of the named block launchers below, which differ only in op and in what they
// pass as second. Rows are blocks here, so with n below tasks a leaf may own several columns and
// split its block further.
void ntt64_launch_blocks(Ntt64BlockOp op, const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t levels,
                         uint64_t n, uint64_t* data, uint64_t* X, uint64_t* second, Ntt64TwiddleRow* twiddles,
                         Parallelizer& parallelizer, uint64_t tasks) {
    Ntt64BlockTask task(op, tables, layout, levels, data, X, second, twiddles, parallelizer);
    parallel_for_2d(parallelizer, task, 0, n, 0, tasks);
}

namespace ntt64_launch_detail {
// Lets a read-only operand travel in the mutable second pointer that all operations share. The
// cast gives no right to write: changing an object defined const through it is undefined, so an
// operation whose launcher uses as_mut must leave that array alone.
uint64_t* as_mut(const uint64_t* p) { return const_cast<uint64_t*>(p); }
}  // namespace ntt64_launch_detail

void ntt64_launch_forward_blocks(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t levels, uint64_t n,
                                 uint64_t* data, uint64_t* X, Ntt64TwiddleRow* twiddles, Parallelizer& parallelizer,
                                 uint64_t tasks) {
    // The null second means this operation must never reach a step that touches a second array.
    ntt64_launch_blocks(Ntt64BlockOp::forward, tables, layout, levels, n, data, X, nullptr, twiddles, parallelizer,
                        tasks);
}
void ntt64_launch_inverse_fsqr_blocks(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t levels,
                                      uint64_t n, uint64_t* data, uint64_t* X, const uint64_t* F,
                                      Ntt64TwiddleRow* twiddles, Parallelizer& parallelizer, uint64_t tasks) {
    ntt64_launch_blocks(Ntt64BlockOp::inverse_fsqr, tables, layout, levels, n, data, X, as_mut(F), twiddles,
                        parallelizer, tasks);
}
void ntt64_launch_inverse_fmul_blocks(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t levels,
                                      uint64_t n, uint64_t* data, uint64_t* A, const uint64_t* B,
                                      Ntt64TwiddleRow* twiddles, Parallelizer& parallelizer, uint64_t tasks) {
    ntt64_launch_blocks(Ntt64BlockOp::inverse_fmul, tables, layout, levels, n, data, A, as_mut(B), twiddles,
                        parallelizer, tasks);
}
void ntt64_launch_sqr_blocks(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t levels, uint64_t n,
                             uint64_t* data, uint64_t* X, Ntt64TwiddleRow* twiddles, Parallelizer& parallelizer,
                             uint64_t tasks) {
    ntt64_launch_blocks(Ntt64BlockOp::sqr, tables, layout, levels, n, data, X, nullptr, twiddles, parallelizer,
                        tasks);
}
void ntt64_launch_sqr_keep_blocks(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t levels, uint64_t n,
                                  uint64_t* data, uint64_t* X, uint64_t* F, Ntt64TwiddleRow* twiddles,
                                  Parallelizer& parallelizer, uint64_t tasks) {
    // F is taken as mutable, so no cast is needed, unlike the const F of inverse_fsqr and
    // mul_stored_b.
    ntt64_launch_blocks(Ntt64BlockOp::sqr_keep, tables, layout, levels, n, data, X, F, twiddles, parallelizer,
                        tasks);
}
void ntt64_launch_mul_stored_b_blocks(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t levels,
                                      uint64_t n, uint64_t* data, uint64_t* X, const uint64_t* F,
                                      Ntt64TwiddleRow* twiddles, Parallelizer& parallelizer, uint64_t tasks) {
    // No scratch argument appears here, while mul_stored_b_block_parallel takes one: with blocks
    // on several slots, each leaf uses the end of its own buffer.
    ntt64_launch_blocks(Ntt64BlockOp::mul_stored_b, tables, layout, levels, n, data, X, as_mut(F), twiddles,
                        parallelizer, tasks);
}
void ntt64_launch_mul_blocks(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t levels, uint64_t n,
                             uint64_t* data, uint64_t* X, uint64_t* Y, Ntt64TwiddleRow* twiddles,
                             Parallelizer& parallelizer, uint64_t tasks) {
    ntt64_launch_blocks(Ntt64BlockOp::mul, tables, layout, levels, n, data, X, Y, twiddles, parallelizer, tasks);
}
void ntt64_launch_mul_keep_blocks(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t levels, uint64_t n,
                                  uint64_t* data, uint64_t* X, uint64_t* F, Ntt64TwiddleRow* twiddles,
                                  Parallelizer& parallelizer, uint64_t tasks) {
    ntt64_launch_blocks(Ntt64BlockOp::mul_keep, tables, layout, levels, n, data, X, F, twiddles, parallelizer,
                        tasks);
}

// The first half takes count - count/2 groups and tasks - tasks/2 slots, the
// second the rest, so that with an odd slot count every slot works.
uint64_t ntt64_scatter_parallel(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain, OutputStage& stage,
                                uint64_t first, uint32_t levels, uint64_t count, uint64_t* data, uint64_t* X,
                                uint64_t stride, uint64_t step, uint32_t total, uint64_t start, uint32_t shift,
                                Ntt64TwiddleRow* twiddles, void* row_scratch, Parallelizer& parallelizer,
                                uint64_t tasks) {
    // Zero is the neutral value of the OR, so an empty share leaves the combined result unchanged.
    if (count == 0) return 0;
    // Below this line both count and tasks are at least 2, so neither half is empty and both
    // shrink at each level, which ends the recursion.
    if (tasks <= 1 || count <= 1) {
        const uint64_t check = ntt64_scatter_inv(tables, layout, plain, stage, first, levels, count, data, row_scratch,
                                                 X, stride, step, total, start, shift, twiddles);
        _mm_sfence();
        return check;
    }
    // For count 5 and tasks 3, a gets 3 groups on slots 0 and 1, and b gets 2 groups on slot 2. a
    // then splits again into 2 groups and 1 group, one slot each.
    const uint64_t count_a = count - count / 2, tasks_a = tasks - tasks / 2;
    Ntt64ScatterTask a(tables, layout, plain, stage, first, levels, count_a, data, X, stride, step, total, start, shift,
                       twiddles, row_scratch, parallelizer, tasks_a);
    // Everything tied to a group moves by count_a: the stage index and X by count_a * step, the
    // start value by count_a << shift. Everything tied to a slot moves by tasks_a instead. Mixing
    // the two would make the halves share buffers or scatter the wrong rows.
    Ntt64ScatterTask b(tables, layout, plain, stage, first + count_a * step, levels, count / 2,
                       ntt64_slot_data(layout, data, tasks_a), rows_on(layout, X, count_a * step), stride, step,
                       total, start + (count_a << shift), shift, ntt64_slot_twiddles(layout, twiddles, tasks_a),
                       ntt64_slot_row_scratch(layout, row_scratch, tasks_a), parallelizer, tasks / 2);
    parallelizer.run_pair(a, b);
    // Valid only once both halves are done, since each writes its own result field while it runs.
    // OR keeps a bit set by any group, whatever the order.
    return a.result | b.result;
}

// The steps of the one-block form, each launched over the slots; one slot,
// or a block the one-block form would not split at its top, runs here.
void ntt64_block_parallel(const Ntt64Tables& tables, const Ntt64Layout& layout, Ntt64BlockOp op, uint32_t a,
                          uint64_t* data, const Ntt64BlockArrays& z, Ntt64TwiddleRow* twiddles,
                          Parallelizer& parallelizer, uint64_t tasks) {
    // A two-operand operation splits one level earlier than the others: with buffer_levels 6, a
    // block of a = 6 is split for it but not for a one-operand operation, while a = 7 is split for
    // both. Below four levels no block is split.
    const bool split = tasks > 1 &&
                       (ntt64_block_two_operand(op) ? layout.buffer_levels <= a : layout.buffer_levels < a) &&
                       a >= 4;
    if (!split) {
        ntt64_run_blocks(tables, layout, op, a, 1, data, z, twiddles);
        // Ntt64BlockTask::run_row adds no fence of its own, so this path must fence before it
        // returns.
        _mm_sfence();
        return;
    }
    const uint32_t e = ntt64_block_top_levels(layout, a);
    // The top e levels run as G groups whose rows lie G apart, and the rest as 2^e blocks of G
    // rows. For a = 10 and e = 4 that is 64 groups with stride 64, then 16 blocks of 64 rows, 1024
    // rows in both views.
    const uint64_t G = uint64_t(1) << (a - e);
    // Each launch has to be complete before the next starts: the blocks read rows that the passes
    // of many groups wrote, and the inverse passes read what the blocks left. The two forward
    // launches work on different arrays but use the same slot buffers, so they cannot overlap
    // either.
    if (ntt64_block_two_operand(op))
        ntt64_launch_rows(tables, layout, e, G, data, z.second, G, 1, a, 0, 0, twiddles, parallelizer, tasks);
    if (ntt64_block_forward_x(op))
        ntt64_launch_rows(tables, layout, e, G, data, z.x, G, 1, a, 0, 0, twiddles, parallelizer, tasks);
    // The scratch in z is not handed on: it is a single area, and several slots now run blocks at
    // once, so Ntt64BlockTask picks one per slot. z's scratch serves only the unsplit path above.
    ntt64_launch_blocks(op, tables, layout, a - e, uint64_t(1) << e, data, z.x, z.second, twiddles, parallelizer,
                        tasks);
    if (ntt64_block_inverse_x(op))
        ntt64_launch_rows_inv(tables, layout, e, G, data, z.x, G, 1, a, 0, 0, twiddles, parallelizer, tasks);
}

// The member forms fill the three arrays as x, second, scratch and start at slot 0 of the given
// buffers; null marks an array the operation does not have.
void Ntt64Tables::forward_block_parallel(const Ntt64Layout& layout, uint32_t a, uint64_t* data, uint64_t* X,
                                         Ntt64TwiddleRow* twiddles, Parallelizer& parallelizer, uint64_t tasks) const {
    ntt64_block_parallel(*this, layout, Ntt64BlockOp::forward, a, data, {X, nullptr, nullptr}, twiddles, parallelizer,
                         tasks);
}
void Ntt64Tables::inverse_fsqr_block_parallel(const Ntt64Layout& layout, uint32_t a, uint64_t* data, uint64_t* X,
                                              const uint64_t* F, Ntt64TwiddleRow* twiddles, Parallelizer& parallelizer,
                                              uint64_t tasks) const {
    ntt64_block_parallel(*this, layout, Ntt64BlockOp::inverse_fsqr, a, data, {X, as_mut(F), nullptr}, twiddles,
                         parallelizer, tasks);
}
void Ntt64Tables::inverse_fmul_block_parallel(const Ntt64Layout& layout, uint32_t a, uint64_t* data, uint64_t* A,
                                              const uint64_t* B, Ntt64TwiddleRow* twiddles, Parallelizer& parallelizer,
                                              uint64_t tasks) const {
    ntt64_block_parallel(*this, layout, Ntt64BlockOp::inverse_fmul, a, data, {A, as_mut(B), nullptr}, twiddles,
                         parallelizer, tasks);
}
void Ntt64Tables::sqr_block_parallel(const Ntt64Layout& layout, uint32_t a, uint64_t* data, uint64_t* X,
                                     Ntt64TwiddleRow* twiddles, Parallelizer& parallelizer, uint64_t tasks) const {
    ntt64_block_parallel(*this, layout, Ntt64BlockOp::sqr, a, data, {X, nullptr, nullptr}, twiddles, parallelizer,
                         tasks);
}
void Ntt64Tables::sqr_keep_block_parallel(const Ntt64Layout& layout, uint32_t a, uint64_t* data, uint64_t* X,
                                          uint64_t* F, Ntt64TwiddleRow* twiddles, Parallelizer& parallelizer,
                                          uint64_t tasks) const {
    ntt64_block_parallel(*this, layout, Ntt64BlockOp::sqr_keep, a, data, {X, F, nullptr}, twiddles, parallelizer,
                         tasks);
}
void Ntt64Tables::mul_stored_b_block_parallel(const Ntt64Layout& layout, uint32_t a, uint64_t* data,
                                              uint64_t* scratch, uint64_t* X, const uint64_t* F,
                                              Ntt64TwiddleRow* twiddles, Parallelizer& parallelizer,
                                              uint64_t tasks) const {
    // The only operation with a caller's scratch. It is used if the block stays whole; a split
    // block takes scratch from the slots' data, so data must have that room in either case.
    ntt64_block_parallel(*this, layout, Ntt64BlockOp::mul_stored_b, a, data, {X, as_mut(F), scratch}, twiddles,
                         parallelizer, tasks);
}
void Ntt64Tables::mul_block_parallel(const Ntt64Layout& layout, uint32_t a, uint64_t* data, uint64_t* X, uint64_t* Y,
                                     Ntt64TwiddleRow* twiddles, Parallelizer& parallelizer, uint64_t tasks) const {
    ntt64_block_parallel(*this, layout, Ntt64BlockOp::mul, a, data, {X, Y, nullptr}, twiddles, parallelizer, tasks);
}
void Ntt64Tables::mul_keep_block_parallel(const Ntt64Layout& layout, uint32_t a, uint64_t* data, uint64_t* X,
                                          uint64_t* F, Ntt64TwiddleRow* twiddles, Parallelizer& parallelizer,
                                          uint64_t tasks) const {
    ntt64_block_parallel(*this, layout, Ntt64BlockOp::mul_keep, a, data, {X, F, nullptr}, twiddles, parallelizer,
                         tasks);
}

}  // namespace kvp
