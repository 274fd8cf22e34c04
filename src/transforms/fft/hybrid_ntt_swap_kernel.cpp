/*
 * Supplies the arithmetic of the far transform's passes by forwarding to engine objects, and keeps
 * the extra state that lets a product be written only from word s to word end. Block passes cut n
 * blocks into contiguous runs and give each task its own scratch slice; column passes hand a copy
 * of the engine, with its depth lowered to fit the task count, the whole work area. For an
 * inverse, set_rows comes first and clears the row buffers, then inverse_output_columns runs over
 * the column blocks, filling the tails and the low records, and finish comes last. finish reads
 * both to add the tails and the exact carry into far memory.
 */
#include "transforms/fft/hybrid_ntt_swap_kernel.h"

#include <algorithm>
#include <bit>

#include "core/assertion.h"
#include "numbers/swap_carries.h"
#include "platform/parallel/parallel_framework.h"

namespace kvp {

namespace {

uint32_t* element_words(void* data) { return static_cast<uint32_t*>(data); }

// Blocks [first, first + count) of task `index`, when n blocks are cut
// into `tasks` runs.
struct BlockRun {
    uint64_t first, count;
};
// Neighbouring runs meet exactly, because the end of run i is the same expression as the start of
// run i + 1. With n = 10 and 4 tasks the runs start at 0, 2, 5 and 7 and hold 2, 3, 2 and 3
// blocks. The product n * (index + 1) has to fit 64 bits.
BlockRun block_run(uint64_t n, uint64_t tasks, uint64_t index) {
    const uint64_t first = n * index / tasks;
    return {first, n * (index + 1) / tasks - first};
}

// n blocks of the block pass over `tasks` tasks, task i on scratch slice i.
template <class Body>
class BlockTasks final : public ParallelTask {
public:
    BlockTasks(uint64_t n, uint64_t tasks, unsigned char* work, uint64_t slice, Body body)
        : n_(n), tasks_(tasks), work_(work), slice_(slice), body_(body) {}
    void run(uint64_t index) override {
        const BlockRun r = block_run(n_, tasks_, index);
        if (r.count != 0) body_(r.first, r.count, work_ + index * slice_);
    }

private:
    uint64_t n_, tasks_;
    unsigned char* work_;
    uint64_t slice_;
    Body body_;
};

}  // namespace

// Both t and work are kept by reference or pointer, so they must outlive the kernel.
HybridNttSwapKernel::HybridNttSwapKernel(const HybridNttSwapTransform& t, void* work, TransformTableSet* tables)
    : t_(t), work_(static_cast<unsigned char*>(work)) {
    elements_.context = HybridNttContext::init(t.params.element_words, tables);
    elements_.piece_words = t.params.piece_words;
    // Depth 0 because run_blocks already spreads the blocks over the tasks; each task runs this
    // engine on its own slice.
    elements_.depth = 0;
}

void HybridNttSwapKernel::set_rows(const HybridNttSwapRows& rows) {
    rows_ = rows;
    // T is how many words an element is longer than the piece it adds to the product, which is the
    // length of a tail.
    const uint64_t stride = t_.params.element_stride, T = t_.params.element_words - t_.params.piece_words;
    const uint64_t count = uint64_t(1) << t_.pass_levels;
    std::fill_n(rows_.tails, count * stride, 0u);
    std::fill_n(rows_.low, count * stride, 0u);
    // Nothing below the window yet: vacuously all ones.
    for (uint64_t r = 0; r < count; r++) rows_.low[r * stride + T] = 1;
}

HybridNttSwapEngine HybridNttSwapKernel::columns_engine(uint64_t tasks) const {
    HybridNttSwapEngine engine = t_.engine;
    // This is the floor of log2, with 0 tasks treated as 1. For 6 tasks bit_width gives 3, so the
    // depth is at most 2, standing for 4 tasks.
    const uint32_t bits = uint32_t(std::bit_width(std::max<uint64_t>(tasks, 1)) - 1);
    engine.depth = std::min(engine.depth, bits);
    return engine;
}

namespace {

// The tasks the block pass takes: at most the slices, and one block each.
uint64_t block_tasks(uint64_t n, uint64_t tasks, uint32_t task_bits, const Parallelizer* parallelizer) {
    if (parallelizer == nullptr) return 1;
    // The lower bound of 1 covers n = 0. With n = 3, 8 tasks and task_bits = 2 the result is
    // min(8, 4, 3) = 3, so neither the slices nor the blocks run short.
    return std::max<uint64_t>(1, std::min({tasks, uint64_t(1) << task_bits, n}));
}

template <class Body>
void run_blocks(uint64_t n, uint64_t tasks, unsigned char* work, uint64_t slice, Parallelizer* parallelizer,
                Body body) {
    BlockTasks<Body> task(n, tasks, work, slice, body);
    // A single task runs right here without touching the parallelizer, which may be null:
    // block_tasks returns 1 in that case.
    if (tasks == 1) {
        task.run(0);
    } else {
        parallelizer->run_range(task, 0, tasks);
    }
}

}  // namespace

void HybridNttSwapKernel::sqr_blocks(uint32_t S, uint64_t n, void* data, void*, Parallelizer* parallelizer,
                                     uint64_t tasks, void*) const {
    // Words per block: 2^S elements, each element_stride words apart.
    const uint64_t block = t_.params.element_stride << S;
    run_blocks(n, block_tasks(n, tasks, t_.task_bits, parallelizer), work_, elements_.context.task_scratch_bytes,
               parallelizer, [&](uint64_t first, uint64_t count, void* slice) {
                   elements_.square(S, count, element_words(data) + first * block, nullptr, slice);
               });
}

void HybridNttSwapKernel::mul_blocks(uint32_t S, uint64_t n, void* data1, const void* data2, void*,
                                     Parallelizer* parallelizer, uint64_t tasks, void*) const {
    // The pass's copy of operand 2 is worked in and never written back.
    const uint64_t block = t_.params.element_stride << S;
    auto* q = const_cast<uint32_t*>(static_cast<const uint32_t*>(data2));
    run_blocks(n, block_tasks(n, tasks, t_.task_bits, parallelizer), work_, elements_.context.task_scratch_bytes,
               parallelizer, [&](uint64_t first, uint64_t count, void* slice) {
                   elements_.multiply(S, count, element_words(data1) + first * block, q + first * block, nullptr,
                                      slice);
               });
}

void HybridNttSwapKernel::forward_columns(uint32_t l, uint64_t u, void* points, uint32_t b, uint64_t j0, void*,
                                          Parallelizer* parallelizer, uint64_t tasks, void*) const {
    columns_engine(tasks).forward_columns(l, u, element_words(points), b, j0, work_, parallelizer);
}

void HybridNttSwapKernel::inverse_columns(uint32_t l, uint64_t u, void* points, uint32_t b, uint64_t j0, void*,
                                          Parallelizer* parallelizer, uint64_t tasks, void*) const {
    columns_engine(tasks).inverse_columns(l, u, element_words(points), b, j0, work_, parallelizer);
}

void HybridNttSwapKernel::forward_input_columns(uint32_t c, uint64_t u, const void* words, void* points, uint32_t k,
                                                uint64_t j0, void*, Parallelizer* parallelizer, uint64_t tasks,
                                                void*) const {
    columns_engine(tasks).forward_columns_input(c, u, static_cast<const uint32_t*>(words), element_words(points), k,
                                                j0, work_, parallelizer);
}

uint64_t HybridNttSwapKernel::inverse_output_columns(uint32_t c, uint64_t u, void* words, void* points, uint32_t k,
                                                     uint64_t j0, void*, Parallelizer* parallelizer, uint64_t tasks,
                                                     void*) const {
    // More rows than set_rows prepared would index past the tails and the records, and finish
    // derives the row length from the transform's own level count, so k has to equal it.
    if (rows_.tails == nullptr || c > t_.pass_levels || k != t_.params.levels)
        assertion_failure(invalid_function_parameters_text, "", "");
    HybridNttSwapOutput output;
    // From word 0: the pass stores the window, the finish carries into it.
    output.start = 0;
    output.end = rows_.end;
    output.piece_words = t_.params.piece_words;
    output.levels = t_.params.levels;
    output.element_words = t_.params.element_words;
    output.element_stride = t_.params.element_stride;
    output.tails = rows_.tails;
    auto* out = static_cast<uint32_t*>(words);
    const uint32_t flag =
        columns_engine(tasks).inverse_columns_output(c, u, out, element_words(points), k, j0, work_, parallelizer,
                                                     output);
    // Has to follow the inverse pass, which fills `out`; the words below s are picked up from this
    // block because they are not kept in the destination.
    note_low_words(c, u, out, k, j0);
    return flag;
}

void HybridNttSwapKernel::note_low_words(uint32_t c, uint64_t u, const uint32_t* words, uint32_t k,
                                         uint64_t j0) const {
    const uint64_t s = rows_.s;
    // With s = 0 nothing lies below the window, and with an empty window finish returns before it
    // reads any record.
    if (s == 0 || s >= rows_.end) return;
    const uint64_t M = t_.params.piece_words, T = t_.params.element_words - M;
    const uint64_t stride = t_.params.element_stride;
    const uint64_t row_words = M << (k - c);
    // Row 0 receives no tail; a row from s on is stored.
    for (uint64_t i = 1; i < (uint64_t(1) << c) && i * row_words < s; i++) {
        // P is the product word where row i starts, and the block holds u columns of that row from
        // column j0 on. Take M = 4, T = 3, k = 5, c = 2 and s = 50: row 1 starts at word 32. The
        // block with j0 = 0 and u = 2 covers words 32 to 39, so 32 to 34 are recorded and 35 to 39
        // tested. The block with j0 = 4 is clipped to words 48 and 49, which are only tested.
        const uint64_t P = i * row_words;
        const uint64_t from = P + j0 * M;
        const uint64_t to = std::min(from + u * M, s);
        if (from >= to) continue;
        const uint32_t* piece = words + i * u * M;
        uint32_t* low = rows_.low + i * stride;
        for (uint64_t p = from; p < std::min(to, P + T); p++) low[p - P] = piece[p - from];
        for (uint64_t p = std::max(from, P + T); p < to && low[T] != 0; p++) {
            // The flag only ever goes from 1 to 0, so one word that is not all ones in any block
            // settles it for the whole row.
            if (piece[p - from] != ~uint32_t(0)) low[T] = 0;
        }
    }
}

void HybridNttSwapKernel::finish(const SwapScanContext& scratch) const {
    const uint64_t s = rows_.s, end = rows_.end;
    if (rows_.tails == nullptr || s >= end) return;
    const uint32_t c = t_.pass_levels;
    // The tails go to the starts of rows 1 to 2^c - 1, those in the window
    // held while they are added.
    const uint64_t T = t_.params.element_words - t_.params.piece_words;
    const uint64_t row_words = t_.params.piece_words << (t_.params.levels - c);
    // The first row that starts inside the window is s / row_words rounded up, and at least 1
    // because row 0 receives no tail. With rows of 32 words and s = 50 it is row 2, at word 64,
    // which is byte 56 of the window.
    const uint64_t first = std::max<uint64_t>(1, (s + row_words - 1) / row_words);
    SwapSettlePlaces places;
    if (first < (uint64_t(1) << c)) {
        places = {4 * (first * row_words - s), round_up_64(4 * T + 4), 4 * row_words, (uint64_t(1) << c) - first};
    }
    // The lambda uses the memory and offset it is handed, not those in rows_, because a small
    // window may be finished in the scratch buffer instead of at its destination.
    swap_settle_window(scratch, *rows_.destination, rows_.offset, 4 * (end - s), (uint64_t(1) << c) - 1, places,
                       [&](FarMemory& far, uint64_t offset, const SwapScanContext& walk) {
                           add_tails(walk, far, offset);
                           return 0;
                       });
}

void HybridNttSwapKernel::add_tails(const SwapScanContext& scratch, FarMemory& far, uint64_t offset) const {
    const uint64_t s = rows_.s, end = rows_.end;
    const uint64_t M = t_.params.piece_words, T = t_.params.element_words - M;
    const uint64_t stride = t_.params.element_stride;
    const uint32_t c = t_.pass_levels;
    const uint64_t row_words = M << (t_.params.levels - c);
    // The carry the rows below the window send on: 0 or 1.
    uint32_t carry = 0;
    // Rows go upwards so that the carry from one row's skipped words is known before the next row
    // needs it. Row r takes the tail of row r - 1.
    for (uint64_t r = 1; r < (uint64_t(1) << c); r++) {
        const uint64_t P = r * row_words;
        if (P >= end) break;
        const uint32_t* tail = rows_.tails + (r - 1) * stride;
        // From here on no carry is pending: the row just below s has already handed its carry to
        // the window.
        if (P >= s) {
            fp_add_ir<uint32_t>(scratch, far, offset + 4 * (P - s), end - P, tail, std::min(T, end - P), 0);
            continue;
        }
        // The tail's words below the window onto the row's first words.
        const uint32_t* low = rows_.low + r * stride;
        const uint64_t m = std::min(T, s - P);
        // Only the carry of this addition matters, as the sums themselves are not stored. Each
        // step is at most 2 * (2^32 - 1) + 1, so the shift leaves 0 or 1.
        uint64_t sum = carry;
        for (uint64_t i = 0; i < m; i++) {
            sum += uint64_t(low[i]) + tail[i];
            sum >>= 32;
        }
        carry = uint32_t(sum);
        // With T = 3, P = 64 and s = 65, m is 1: one tail word is only summed for its carry, and
        // the other two are added at s together with that carry.
        if (m < T) {
            // The window starts among them: the tail's other words go in at s.
            fp_add_ir<uint32_t>(scratch, far, offset, end - s, tail + m, std::min(T - m, end - s), carry);
            carry = 0;
            continue;
        }
        // Only words all ones below the window pass the carry on.
        if (low[T] == 0) carry = 0;
        // If the row ends before s, the carry stays in the variable for the next row; otherwise it
        // enters the window at its first word.
        if (P + row_words >= s) {
            if (carry != 0) swap_add_carry_u32(nullptr, scratch, int32_t(carry), far, offset, end - s);
            carry = 0;
        }
    }
}

}  // namespace kvp
