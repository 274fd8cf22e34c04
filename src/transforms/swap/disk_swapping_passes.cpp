// The passes of the disk-swapping FFT as stages of the shared pipeline
// (swap_pipeline.h): column passes, the block pass and the two top passes.
#include <algorithm>
#include <bit>

#include "core/exceptions.h"
#include "core/raise.h"
#include "farmemory/far_memory.h"
#include "transforms/swap/disk_swapping_fft.h"
#include "transforms/swap/swap_kernel.h"
#include "transforms/swap/swap_pipeline.h"

namespace kvp {

namespace {

uint64_t swap_pass_tasks(const SwapPassArea& area) { return area.tasks == 0 ? 1 : area.tasks; }

unsigned char* swap_area_at(const SwapPassArea& area, uint64_t offset) {
    return static_cast<unsigned char*>(area.buffer) + offset;
}

// Column blocks of u columns of a sub-transform viewed as `rows` rows of
// `columns` columns: one strided gather and scatter a block.
class ColumnPassStage final : public SwapPipelineStage {
public:
    ColumnPassStage(const SwapKernel& kernel, bool forward, uint64_t a, uint32_t b, uint32_t l, uint64_t points,
                    FarMemory& far, uint64_t offset, const SwapPassArea& area)
        : kernel_(kernel),
          forward_(forward),
          a_(a),
          b_(b),
          l_(l),
          rows_(uint64_t(1) << l),
          columns_(uint64_t(1) << (b - l)),
          u_(points >> l),
          far_(far),
          offset_(offset),
          area_(area),
          tasks_(std::min(swap_pass_tasks(area), std::max<uint64_t>(points / 2, 1))) {
        halves_[0] = swap_area_at(area, 0);
        halves_[1] = swap_area_at(area, a * points);
        scratch_ = swap_area_at(area, 2 * a * points);
    }

    uint64_t groups() const override { return (columns_ + u_ - 1) / u_; }
    void read(uint64_t g, int h) override { far_.gather(halves_[h], place(g), piece(g), a_ * columns_, rows_); }
    void write(uint64_t g, int h) override { far_.scatter(halves_[h], place(g), piece(g), a_ * columns_, rows_); }
    void read_async(uint64_t g, int h, AsyncSlot& slot, AsyncLauncher& launcher) override {
        far_.gather_async(slot, launcher, halves_[h], place(g), piece(g), a_ * columns_, rows_);
    }
    void write_async(uint64_t g, int h, AsyncSlot& slot, AsyncLauncher& launcher) override {
        far_.scatter_async(slot, launcher, halves_[h], place(g), piece(g), a_ * columns_, rows_);
    }
    uint64_t compute(uint64_t g, int h) override {
        const uint64_t u = width(g);
        if (forward_) {
            kernel_.forward_columns(l_, u, halves_[h], b_, g * u_, scratch_, area_.parallelizer, tasks_, area_.extra);
        } else {
            kernel_.inverse_columns(l_, u, halves_[h], b_, g * u_, scratch_, area_.parallelizer, tasks_, area_.extra);
        }
        return u;
    }

private:
    uint64_t width(uint64_t g) const { return std::min(u_, columns_ - g * u_); }
    uint64_t place(uint64_t g) const { return offset_ + a_ * g * u_; }
    uint64_t piece(uint64_t g) const { return a_ * width(g); }

    const SwapKernel& kernel_;
    bool forward_;
    uint64_t a_;
    uint32_t b_, l_;
    uint64_t rows_, columns_, u_;
    FarMemory& far_;
    uint64_t offset_;
    const SwapPassArea& area_;
    uint64_t tasks_;
    unsigned char* halves_[2];
    unsigned char* scratch_;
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

// Groups of n blocks, each one contiguous transfer a far array. A square
// reads the source and writes the destination; a product reads both
// operands and writes operand 1.
class BlockPassStage final : public SwapPipelineStage {
public:
    struct Operand {
        FarMemory* far;
        uint64_t offset;
    };

    BlockPassStage(const SwapKernel& kernel, uint64_t a, uint32_t S, uint64_t it, uint64_t n, Operand written,
                   Operand read1, const Operand* read2, const SwapPassArea& area)
        : kernel_(kernel),
          S_(S),
          it_(it),
          n_(n),
          block_bytes_(a << S),
          written_(written),
          read1_(read1),
          read2_(read2 != nullptr ? *read2 : Operand{nullptr, 0}),
          area_(area) {
        const uint64_t half = n * block_bytes_;
        const uint64_t areas = read2 != nullptr ? 2 : 1;
        for (int h = 0; h < 2; h++) {
            first_[h] = swap_area_at(area, h * areas * half);
            second_[h] = first_[h] + half;
        }
        scratch_ = swap_area_at(area, 2 * areas * half);
    }

    uint64_t groups() const override { return (it_ + n_ - 1) / n_; }
    void read(uint64_t g, int h) override {
        read1_.far->load(first_[h], read1_.offset + g * n_ * block_bytes_, bytes(g));
        if (read2_.far != nullptr) read2_.far->load(second_[h], read2_.offset + g * n_ * block_bytes_, bytes(g));
    }
    void write(uint64_t g, int h) override {
        written_.far->store(first_[h], written_.offset + g * n_ * block_bytes_, bytes(g));
    }
    void read_async(uint64_t g, int h, AsyncSlot& slot, AsyncLauncher& launcher) override {
        // Both operands' reads are one job.
        if (read2_.far != nullptr) return SwapPipelineStage::read_async(g, h, slot, launcher);
        read1_.far->load_async(slot, launcher, first_[h], read1_.offset + g * n_ * block_bytes_, bytes(g));
    }
    void write_async(uint64_t g, int h, AsyncSlot& slot, AsyncLauncher& launcher) override {
        written_.far->store_async(slot, launcher, first_[h], written_.offset + g * n_ * block_bytes_, bytes(g));
    }
    uint64_t compute(uint64_t g, int h) override {
        const uint64_t m = blocks(g);
        const uint64_t tasks = swap_pass_tasks(area_);
        if (read2_.far != nullptr) {
            kernel_.mul_blocks(S_, m, first_[h], second_[h], scratch_, area_.parallelizer, tasks, area_.extra);
        } else {
            kernel_.sqr_blocks(S_, m, first_[h], scratch_, area_.parallelizer, tasks, area_.extra);
        }
        return m;
    }

private:
    uint64_t blocks(uint64_t g) const { return std::min(n_, it_ - g * n_); }
    uint64_t bytes(uint64_t g) const { return blocks(g) * block_bytes_; }

    const SwapKernel& kernel_;
    uint32_t S_;
    uint64_t it_, n_, block_bytes_;
    Operand written_, read1_, read2_;
    const SwapPassArea& area_;
    unsigned char* first_[2];
    unsigned char* second_[2];
    unsigned char* scratch_;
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
// half a point area and a word area of `points` points.
class TopPassStage final : public SwapPipelineStage {
public:
    struct Words {
        FarMemory* far;
        uint64_t base;
        uint64_t lo, hi;  // forward: hi is the source's end; inverse: the window
    };

    TopPassStage(const SwapKernel& kernel, bool forward, uint64_t a, uint64_t q, uint32_t k, uint32_t c,
                 uint64_t points, Words words, FarMemory& transform, uint64_t transform_offset,
                 const SwapPassArea& area)
        : kernel_(kernel),
          forward_(forward),
          a_(a),
          q_(q),
          k_(k),
          c_(c),
          rows_(uint64_t(1) << c),
          columns_(uint64_t(1) << (k - c)),
          n_(points >> c),
          words_(words),
          transform_(transform),
          transform_offset_(transform_offset),
          area_(area) {
        for (int h = 0; h < 2; h++) {
            points_[h] = swap_area_at(area, h * (a + q) * points);
            words_area_[h] = points_[h] + a * points;
        }
        scratch_ = swap_area_at(area, 2 * (a + q) * points);
    }

    uint64_t flags() const { return flags_; }

    uint64_t groups() const override { return (columns_ + n_ - 1) / n_; }
    bool refill_first() const override { return true; }

    void read(uint64_t g, int h) override {
        if (forward_) {
            words_.far->gather_padded(words_area_[h], words_.base, q_ * g * n_, words_.hi, q_ * width(g),
                                      q_ * columns_, rows_);
        } else {
            transform_.gather(points_[h], point_place(g), a_ * width(g), a_ * columns_, rows_);
        }
    }
    void write(uint64_t g, int h) override {
        if (forward_) {
            transform_.scatter(points_[h], point_place(g), a_ * width(g), a_ * columns_, rows_);
        } else {
            words_.far->scatter_window(words_area_[h], words_.base, q_ * g * n_, words_.lo, words_.hi,
                                       q_ * width(g), q_ * columns_, rows_);
        }
    }
    void read_async(uint64_t g, int h, AsyncSlot& slot, AsyncLauncher& launcher) override {
        if (forward_) {
            words_.far->gather_padded_async(slot, launcher, words_area_[h], words_.base, q_ * g * n_, words_.hi,
                                            q_ * width(g), q_ * columns_, rows_);
        } else {
            transform_.gather_async(slot, launcher, points_[h], point_place(g), a_ * width(g), a_ * columns_,
                                    rows_);
        }
    }
    void write_async(uint64_t g, int h, AsyncSlot& slot, AsyncLauncher& launcher) override {
        if (forward_) {
            transform_.scatter_async(slot, launcher, points_[h], point_place(g), a_ * width(g), a_ * columns_,
                                     rows_);
        } else {
            words_.far->scatter_window_async(slot, launcher, words_area_[h], words_.base, q_ * g * n_, words_.lo,
                                             words_.hi, q_ * width(g), q_ * columns_, rows_);
        }
    }
    uint64_t compute(uint64_t g, int h) override {
        const uint64_t m = width(g);
        const uint64_t tasks = swap_pass_tasks(area_);
        if (forward_) {
            kernel_.forward_input_columns(c_, m, words_area_[h], points_[h], k_, g * n_, scratch_,
                                          area_.parallelizer, tasks, area_.extra);
        } else {
            flags_ |= kernel_.inverse_output_columns(c_, m, words_area_[h], points_[h], k_, g * n_, scratch_,
                                                     area_.parallelizer, tasks, area_.extra);
        }
        return m;
    }

private:
    uint64_t width(uint64_t g) const { return std::min(n_, columns_ - g * n_); }
    uint64_t point_place(uint64_t g) const { return transform_offset_ + a_ * g * n_; }

    const SwapKernel& kernel_;
    bool forward_;
    uint64_t a_, q_;
    uint32_t k_, c_;
    uint64_t rows_, columns_, n_;
    Words words_;
    FarMemory& transform_;
    uint64_t transform_offset_;
    const SwapPassArea& area_;
    unsigned char* points_[2];
    unsigned char* words_area_[2];
    unsigned char* scratch_;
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
    const BlockPassStage::Operand second{&operand2, offset2};
    BlockPassStage stage(kernel, a, S, it, n, {&operand1, offset1}, {&operand1, offset1}, &second, area);
    run_swap_pipeline(stage, area.launcher, counter);
}

void top_forward_pass(const SwapKernel& kernel, StatusIteration* counter, FarMemory& source, uint64_t source_offset,
                      uint64_t source_bytes, uint64_t a, uint64_t q, uint32_t k, uint32_t c, FarMemory& transform,
                      uint64_t transform_offset, const SwapPassArea& area) {
    check_top_levels("DiskSwappingFFT::top_forward_pass()", k, c);
    const uint64_t points = get_buffer_L(c, k - 1, area.bytes, 2 * (a + q));
    TopPassStage stage(kernel, true, a, q, k, c, points, {&source, source_offset, 0, source_bytes}, transform,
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
    TopPassStage stage(kernel, false, a, q, k, c, points, {&result, result_base, window_start, window_end},
                       transform, transform_offset, area);
    run_swap_pipeline(stage, area.launcher, counter);
    return stage.flags();
}

}  // namespace DiskSwappingFFT

}  // namespace kvp
