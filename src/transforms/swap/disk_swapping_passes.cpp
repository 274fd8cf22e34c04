// The passes of the disk-swapping FFT: the shared stages (swap_stages.h)
// over a `SwapKernel`.
#include <algorithm>
#include <bit>

#include "core/exceptions.h"
#include "core/raise.h"
#include "farmemory/far_memory.h"
#include "transforms/swap/disk_swapping_fft.h"
#include "transforms/swap/swap_kernel.h"
#include "transforms/swap/swap_stages.h"

namespace kvp {

namespace {

uint64_t swap_pass_tasks(const SwapPassArea& area) { return area.tasks == 0 ? 1 : area.tasks; }

// Column blocks of u columns of a sub-transform viewed as `rows` rows of
// `columns` columns.
class ColumnPassStage final : public SwapColumnStage {
public:
    ColumnPassStage(const SwapKernel& kernel, bool forward, uint64_t a, uint32_t b, uint32_t l, uint64_t points,
                    FarMemory& far, uint64_t offset, const SwapPassArea& area)
        : SwapColumnStage(uint64_t(1) << (b - l), points >> l, a, a << (b - l), uint64_t(1) << l, far, offset,
                          area.buffer, 2),
          kernel_(kernel),
          forward_(forward),
          b_(b),
          l_(l),
          area_(area),
          tasks_(std::min(swap_pass_tasks(area), std::max<uint64_t>(points / 2, 1))) {}

    void compute(uint64_t g, int h) override {
        if (forward_) {
            kernel_.forward_columns(l_, width(g), area(h), b_, first(g), scratch(), area_.parallelizer, tasks_,
                                    area_.extra);
        } else {
            kernel_.inverse_columns(l_, width(g), area(h), b_, first(g), scratch(), area_.parallelizer, tasks_,
                                    area_.extra);
        }
    }

private:
    const SwapKernel& kernel_;
    bool forward_;
    uint32_t b_, l_;
    const SwapPassArea& area_;
    uint64_t tasks_;
};

void swap_column_pass(const SwapKernel& kernel, bool forward, StatusIteration* counter, uint64_t a, uint32_t b,
                 uint32_t l, FarMemory& far, uint64_t offset, const SwapPassArea& area) {
    if (l == 0 || l >= b) {
        throw_invalid_parameters(forward ? "DiskSwappingFFT::column_pass_forward()"
                                         : "DiskSwappingFFT::column_pass_inverse()",
                                 "The pass levels must be below the sub-transform levels.");
    }
    const uint64_t points = DiskSwappingFFT::get_buffer_L(l, b - 1, area.bytes, 2 * a);
    ColumnPassStage stage(kernel, forward, a, b, l, points, far, offset, area);
    run_swap_pipeline(stage, area.launcher, counter);
}

// Groups of n blocks. A square reads the source and writes the destination;
// a product reads both operands (in one job) and writes operand 1.
class BlockPassStage final : public SwapBlockStage {
public:
    BlockPassStage(const SwapKernel& kernel, uint64_t a, uint32_t S, uint64_t it, uint64_t n, SwapFarPlace written,
                   SwapFarPlace read1, const SwapFarPlace* read2, const SwapPassArea& area)
        : SwapBlockStage(it, n, a << S, written, read1, read2, area.buffer, 2, false),
          kernel_(kernel),
          S_(S),
          area_(area) {}

    void compute(uint64_t g, int h) override {
        const uint64_t tasks = swap_pass_tasks(area_);
        if (multiplies()) {
            kernel_.mul_blocks(S_, width(g), first_area(h), second_area(h), scratch(), area_.parallelizer, tasks,
                               area_.extra);
        } else {
            kernel_.sqr_blocks(S_, width(g), first_area(h), scratch(), area_.parallelizer, tasks, area_.extra);
        }
    }

private:
    const SwapKernel& kernel_;
    uint32_t S_;
    const SwapPassArea& area_;
};

// The blocks per half: the whole blocks that fit in 1/operands of the buffer
// (halves of one operand area each) and in 1/operands of all blocks, down to
// a power of two.
uint64_t blocks_per_half(const char* function, uint64_t a, uint32_t S, uint64_t it, uint64_t bytes,
                         uint64_t operands) {
    if (it < 4) throw_invalid_parameters(function, "Insufficient Iterations (it < 4)");
    const uint64_t fit = std::min(bytes / (2 * operands * a), (it << S) / (2 * operands)) >> S;
    if (fit == 0) throw BufferTooSmallException(function, 0, 1);
    return std::bit_floor(fit);
}

// The top passes: column groups of the whole transform as 2^c rows, each
// half a point area and a word area of `points` points; a job reads the next
// group before it writes the last one.
class TopPassStage final : public SwapTopStage {
public:
    TopPassStage(const SwapKernel& kernel, bool forward, uint64_t a, uint64_t q, uint32_t k, uint32_t c,
                 uint64_t points, SwapWordsPlace words, FarMemory& transform, uint64_t transform_offset,
                 const SwapPassArea& area)
        : SwapTopStage(forward, uint64_t(1) << (k - c), points >> c, a, q, uint64_t(1) << c, uint64_t(1) << (k - c),
                       words, transform, transform_offset, area.buffer, 2),
          kernel_(kernel),
          k_(k),
          c_(c),
          area_(area) {}

    uint64_t flags() const { return flags_; }

    SwapRefill refill() const override { return SwapRefill::read_then_write; }

    void compute(uint64_t g, int h) override {
        const uint64_t tasks = swap_pass_tasks(area_);
        if (forward()) {
            kernel_.forward_input_columns(c_, width(g), words(h), points(h), k_, first(g), scratch(),
                                          area_.parallelizer, tasks, area_.extra);
        } else {
            flags_ |= kernel_.inverse_output_columns(c_, width(g), words(h), points(h), k_, first(g), scratch(),
                                                     area_.parallelizer, tasks, area_.extra);
        }
    }

private:
    const SwapKernel& kernel_;
    uint32_t k_, c_;
    const SwapPassArea& area_;
    uint64_t flags_ = 0;
};

void check_top_levels(const char* function, uint32_t k, uint32_t c) {
    if (c >= k || k >= 64) {
        throw_invalid_parameters(function, "The row levels must be below the transform levels.");
    }
}

}  // namespace

namespace DiskSwappingFFT {

void column_pass_forward(const SwapKernel& kernel, StatusIteration* counter, uint64_t a, uint32_t b, uint32_t l,
                         FarMemory& far, uint64_t offset, const SwapPassArea& area) {
    swap_column_pass(kernel, true, counter, a, b, l, far, offset, area);
}

void column_pass_inverse(const SwapKernel& kernel, StatusIteration* counter, uint64_t a, uint32_t b, uint32_t l,
                         FarMemory& far, uint64_t offset, const SwapPassArea& area) {
    swap_column_pass(kernel, false, counter, a, b, l, far, offset, area);
}

void me_fsqr(const SwapKernel& kernel, StatusIteration* counter, uint64_t a, uint32_t S, uint64_t it,
             FarMemory& destination, uint64_t destination_offset, FarMemory& source, uint64_t source_offset,
             const SwapPassArea& area) {
    const uint64_t n = blocks_per_half("DiskSwappingFFT::me_fsqr()", a, S, it, area.bytes, 1);
    BlockPassStage stage(kernel, a, S, it, n, {&destination, destination_offset}, {&source, source_offset}, nullptr,
                         area);
    run_swap_pipeline(stage, area.launcher, counter);
}

void me_fmul(const SwapKernel& kernel, StatusIteration* counter, uint64_t a, uint32_t S, uint64_t it,
             FarMemory& operand1, uint64_t offset1, FarMemory& operand2, uint64_t offset2, const SwapPassArea& area) {
    const uint64_t n = blocks_per_half("DiskSwappingFFT::me_fmul()", a, S, it, area.bytes, 2);
    const SwapFarPlace second{&operand2, offset2};
    BlockPassStage stage(kernel, a, S, it, n, {&operand1, offset1}, {&operand1, offset1}, &second, area);
    run_swap_pipeline(stage, area.launcher, counter);
}

void top_forward_pass(const SwapKernel& kernel, StatusIteration* counter, FarMemory& source, uint64_t source_offset,
                      uint64_t source_bytes, uint64_t a, uint64_t q, uint32_t k, uint32_t c, FarMemory& transform,
                      uint64_t transform_offset, const SwapPassArea& area) {
    check_top_levels("DiskSwappingFFT::top_forward_pass()", k, c);
    const uint64_t points = get_buffer_L(c, k - 1, area.bytes, 2 * (a + q));
    TopPassStage stage(kernel, true, a, q, k, c, points, {&source, source_offset, 0, 0, source_bytes}, transform,
                       transform_offset, area);
    run_swap_pipeline(stage, area.launcher, counter);
}

void check_top_inverse_points(uint64_t a, uint64_t q, uint32_t k, uint32_t c, uint64_t points, uint64_t bytes) {
    const char* function = "DiskSwappingFFT::top_inverse_pass()";
    check_top_levels(function, k, c);
    const uint64_t rows = uint64_t(1) << c;
    if (points == 0 || points % rows != 0 || points > (uint64_t(1) << (k - 1))) {
        throw_invalid_parameters(function,
                                 "The buffer points must be a multiple of the rows up to half the transform.");
    }
    if (points > bytes / (2 * (a + q))) throw BufferTooSmallException(function, bytes, 2 * (a + q) * points);
}

uint64_t top_inverse_pass(const SwapKernel& kernel, StatusIteration* counter, FarMemory& result,
                          uint64_t result_base, uint64_t window_start, uint64_t window_end, uint64_t a, uint64_t q,
                          uint32_t k, uint32_t c, FarMemory& transform, uint64_t transform_offset, uint64_t points,
                          const SwapPassArea& area) {
    check_top_inverse_points(a, q, k, c, points, area.bytes);
    TopPassStage stage(kernel, false, a, q, k, c, points, {&result, result_base, 0, window_start, window_end},
                       transform, transform_offset, area);
    run_swap_pipeline(stage, area.launcher, counter);
    return stage.flags();
}

}  // namespace DiskSwappingFFT

}  // namespace kvp
