// The column passes of the fp_ family: a group of columns moves between far
// memory and the buffer as 2^d strided row pieces (gather, scatter). The
// first and last passes keep words and points in separate areas, so a
// half's write and the next read into it go in two slots side by side.
#include <algorithm>
#include <bit>

#include "core/raise.h"
#include "transforms/swap/fp_swap_passes.h"
#include "transforms/swap/swap_stages.h"

namespace kvp {

namespace {

// Column pass over a segment: one area per half, one slot.
class FpColumnGroups final : public SwapColumnStage {
public:
    FpColumnGroups(const FpSwapKernel& kernel, const FpSwapBuffer& buffer, uint64_t columns, uint64_t per,
                   uint8_t direction, uint32_t d, uint64_t row_length, uint32_t k, uint64_t first_column,
                   uint32_t step_exp, FarMemory& far, uint64_t segment_offset, int halves)
        : SwapColumnStage(columns, per, kernel.point_bytes, kernel.point_bytes * row_length, uint64_t{1} << d, far,
                          segment_offset, buffer.data, halves),
          m_kernel(kernel),
          m_buffer(buffer),
          m_direction(direction),
          m_d(d),
          m_k(k),
          m_first_column(first_column),
          m_step_exp(step_exp) {}

    void compute(uint64_t g, int half) override {
        m_kernel.column_pass(m_buffer.parallelizer, m_direction, m_d, width(g), width(g), m_k,
                             m_first_column + (first(g) << m_step_exp), m_step_exp, area(half), scratch(),
                             m_buffer.tasks, m_buffer.extra);
    }

private:
    const FpSwapKernel& m_kernel;
    const FpSwapBuffer& m_buffer;
    uint8_t m_direction;
    uint32_t m_d;
    uint32_t m_k;
    uint64_t m_first_column;
    uint32_t m_step_exp;
};

// The first pass: padded gathers of words in slot 0, scatters of points in
// slot 1.
class FpFirstGroups final : public SwapTopStage {
public:
    FpFirstGroups(const FpSwapKernel& kernel, const FpSwapBuffer& buffer, uint64_t columns, uint64_t per, uint64_t q,
                  uint64_t start, uint64_t end, FarMemory& source, uint64_t source_base, uint32_t c,
                  uint64_t row_length, uint32_t k, uint64_t first_column, FarMemory& transform,
                  uint64_t transform_offset, int halves)
        : SwapTopStage(true, columns, per, kernel.point_bytes, q, uint64_t{1} << c, row_length,
                       {&source, source_base, start, 0, end}, transform, transform_offset, buffer.data, halves),
          m_kernel(kernel),
          m_buffer(buffer),
          m_c(c),
          m_k(k),
          m_first_column(first_column) {}

    SwapRefill refill() const override { return SwapRefill::side_by_side; }

    void compute(uint64_t g, int half) override {
        m_kernel.first_pass(m_buffer.parallelizer, m_c, width(g), m_k, m_first_column + first(g), words(half),
                            points(half), scratch(), m_buffer.tasks, m_buffer.extra);
    }

private:
    const FpSwapKernel& m_kernel;
    const FpSwapBuffer& m_buffer;
    uint32_t m_c;
    uint32_t m_k;
    uint64_t m_first_column;
};

// The last pass: gathers of points in slot 0, windowed scatters of words in
// slot 1 (none for a group with no word in the window); the groups are
// computed in column order, as the output state needs.
class FpLastGroups final : public SwapTopStage {
public:
    FpLastGroups(const FpSwapKernel& kernel, const FpSwapBuffer& buffer, uint64_t columns, uint64_t per, uint64_t q,
                 uint64_t first_position, uint64_t window_start, FarMemory& result, uint64_t result_base,
                 uint64_t window_end, uint32_t c, uint64_t row_length, uint32_t k, uint64_t first_column,
                 FarMemory& transform, uint64_t transform_offset, int halves)
        : SwapTopStage(false, columns, per, kernel.point_bytes, q, uint64_t{1} << c, row_length,
                       {&result, result_base, first_position, window_start, window_end}, transform, transform_offset,
                       buffer.data, halves),
          m_kernel(kernel),
          m_buffer(buffer),
          m_c(c),
          m_row_length(row_length),
          m_k(k),
          m_first_column(first_column),
          m_transform(transform),
          m_transform_offset(transform_offset),
          m_state(kernel.make_output_state(m_storage, buffer.parallelizer, scratch(),
                                           static_cast<uint32_t>(std::countr_zero(per)))) {}

    SwapRefill refill() const override { return SwapRefill::side_by_side; }

    void write(uint64_t g, int half) override {
        if (in_window(g)) SwapTopStage::write(g, half);
    }
    void write_async(uint64_t g, int half, AsyncSlot& slot, AsyncLauncher& launcher) override {
        if (in_window(g)) SwapTopStage::write_async(g, half, slot, launcher);
    }
    void compute(uint64_t g, int half) override {
        m_flags |= m_kernel.last_pass(m_buffer.parallelizer, m_c, width(g), m_k, m_first_column + first(g),
                                      words(half), points(half), scratch(), m_state, m_buffer.tasks,
                                      m_state.value(m_buffer.extra));
    }

    // After the last group.
    uint64_t finish() {
        m_state.finish(m_transform, m_transform_offset, m_kernel.point_bytes * m_row_length);
        return m_flags;
    }

private:
    const FpSwapKernel& m_kernel;
    const FpSwapBuffer& m_buffer;
    uint32_t m_c;
    uint64_t m_row_length;
    uint32_t m_k;
    uint64_t m_first_column;
    FarMemory& m_transform;
    uint64_t m_transform_offset;
    FpOutputStorage m_storage;
    FpOutputState& m_state;
    uint64_t m_flags = 0;
};

uint64_t fp_column_pair_bytes(const FpSwapKernel& kernel, uint64_t q, uint32_t c) {
    return (kernel.point_bytes + q) << c;
}

// The groups of a pass run overlapped in two halves or one at a time.
void fp_run_groups(SwapPipelineStage& groups, const FpSwapBuffer& buffer, StatusIteration* progress,
                   bool overlapped) {
    if (overlapped) {
        run_swap_pipeline(groups, buffer.launcher, progress);
    } else {
        run_swap_sequential(groups, progress);
    }
}

void fp_ss_vrk(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer, uint8_t direction,
               uint32_t d, uint64_t columns, uint64_t row_length, uint32_t k, uint64_t first_column,
               uint32_t step_exp, FarMemory& far, uint64_t segment_offset, bool overlapped) {
    const int halves = overlapped ? 2 : 1;
    const uint64_t per = fp_buffer_units(overlapped ? "fp_ss_vrk_overlapped()" : "fp_ss_vrk_sequential()",
                                         buffer.bytes, kernel.column_min, kernel.reserve,
                                         halves * (kernel.point_bytes << d), overlapped ? columns / 2 : UINT64_MAX);
    FpColumnGroups groups(kernel, buffer, columns, per, direction, d, row_length, k, first_column, step_exp, far,
                          segment_offset, halves);
    fp_run_groups(groups, buffer, progress, overlapped);
}

void fp_rs_vrk_first(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer, uint64_t q,
                     uint64_t start, uint64_t end, FarMemory& source, uint64_t source_base, uint32_t c,
                     uint64_t columns, uint64_t row_length, uint32_t k, uint64_t first_column, FarMemory& transform,
                     uint64_t transform_offset, bool overlapped) {
    const int halves = overlapped ? 2 : 1;
    const uint64_t per = fp_buffer_units(
        overlapped ? "fp_rs_vrk_forward_overlapped()" : "fp_rs_vrk_forward_sequential()", buffer.bytes,
        kernel.first_min, kernel.first_min, halves * fp_column_pair_bytes(kernel, q, c),
        overlapped ? columns / 2 : UINT64_MAX);
    FpFirstGroups groups(kernel, buffer, columns, per, q, start, end, source, source_base, c, row_length, k,
                         first_column, transform, transform_offset, halves);
    fp_run_groups(groups, buffer, progress, overlapped);
}

uint64_t fp_rs_vrk_last(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                        uint64_t q, uint64_t first_position, uint64_t window_start, FarMemory& result,
                        uint64_t result_base, uint64_t window_end, uint32_t c, uint64_t columns, uint64_t row_length,
                        uint32_t k, uint64_t first_column, FarMemory& transform, uint64_t transform_offset,
                        bool overlapped) {
    if (!std::has_single_bit(columns)) {
        throw_invalid_parameters(
            overlapped ? "fp_rs_vrk_inverse_overlapped(): # of iterations needs to be a power of two."
                       : "fp_rs_vrk_inverse_sequential(): # of iterations needs to be a power of two.",
            "Invalid Parameters");
    }
    const char* function = overlapped ? "fp_rs_vrk_inverse_overlapped()" : "fp_rs_vrk_inverse_sequential()";
    const int halves = overlapped ? 2 : 1;
    const uint64_t n = fp_buffer_units(function, buffer.bytes, kernel.last_min, kernel.last_min,
                                       halves * fp_column_pair_bytes(kernel, q, c),
                                       overlapped ? columns / 2 : UINT64_MAX);
    const uint64_t chunk = std::bit_floor(std::min(columns, n));
    FpLastGroups groups(kernel, buffer, columns, chunk, q, first_position, window_start, result, result_base,
                        window_end, c, row_length, k, first_column, transform, transform_offset, halves);
    fp_run_groups(groups, buffer, progress, overlapped);
    return groups.finish();
}

}  // namespace

void fp_ss_vrk_overlapped(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                          uint8_t direction, uint32_t d, uint64_t columns, uint64_t row_length, uint32_t k,
                          uint64_t first_column, uint32_t step_exp, FarMemory& far, uint64_t segment_offset) {
    fp_ss_vrk(progress, kernel, buffer, direction, d, columns, row_length, k, first_column, step_exp, far,
              segment_offset, columns >= 2);
}

void fp_ss_vrk_overlapped(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                          int32_t direction, uint32_t d, uint64_t columns, uint64_t row_length, uint32_t k,
                          uint64_t first_column, uint32_t step_exp, FarMemory& far, uint64_t segment_offset) {
    fp_ss_vrk_overlapped(progress, kernel, buffer, static_cast<uint8_t>(direction & 0xff), d, columns, row_length,
                         k, first_column, step_exp, far, segment_offset);
}

void fp_ss_vrk_sequential(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                          uint8_t direction, uint32_t d, uint64_t columns, uint64_t row_length, uint32_t k,
                          uint64_t first_column, uint32_t step_exp, FarMemory& far, uint64_t segment_offset) {
    fp_ss_vrk(progress, kernel, buffer, direction, d, columns, row_length, k, first_column, step_exp, far,
              segment_offset, false);
}

void fp_rs_vrk_forward(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                       uint64_t q, uint64_t start, uint64_t end, FarMemory& source, uint64_t source_base, uint32_t c,
                       uint64_t columns, uint64_t row_length, uint32_t k, uint64_t first_column,
                       FarMemory& transform, uint64_t transform_offset) {
    fp_rs_vrk_first(progress, kernel, buffer, q, start, end, source, source_base, c, columns, row_length, k,
                    first_column, transform, transform_offset, columns >= 2);
}

void fp_rs_vrk_forward_sequential(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                                  uint64_t q, uint64_t start, uint64_t end, FarMemory& source, uint64_t source_base,
                                  uint32_t c, uint64_t columns, uint64_t row_length, uint32_t k,
                                  uint64_t first_column, FarMemory& transform, uint64_t transform_offset) {
    fp_rs_vrk_first(progress, kernel, buffer, q, start, end, source, source_base, c, columns, row_length, k,
                    first_column, transform, transform_offset, false);
}

void fp_rs_vrk_forward_overlapped(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                                  uint64_t q, uint64_t start, uint64_t end, FarMemory& source, uint64_t source_base,
                                  uint32_t c, uint64_t columns, uint64_t row_length, uint32_t k,
                                  uint64_t first_column, FarMemory& transform, uint64_t transform_offset) {
    if (columns < 2) throw_invalid_parameters("fp_rs_vrk_forward_overlapped()", "Minimum 2 iterations required.");
    fp_rs_vrk_first(progress, kernel, buffer, q, start, end, source, source_base, c, columns, row_length, k,
                    first_column, transform, transform_offset, true);
}

uint64_t fp_rs_vrk_inverse(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                           uint64_t q, uint64_t first_position, uint64_t window_start, FarMemory& result,
                           uint64_t result_base, uint64_t window_end, uint32_t c, uint64_t columns,
                           uint64_t row_length, uint32_t k, uint64_t first_column, FarMemory& transform,
                           uint64_t transform_offset) {
    auto* pass = columns < 2 ? &fp_rs_vrk_inverse_sequential : &fp_rs_vrk_inverse_overlapped;
    return pass(progress, kernel, buffer, q, first_position, window_start, result, result_base, window_end, c,
                columns, row_length, k, first_column, transform, transform_offset);
}

uint64_t fp_rs_vrk_inverse_sequential(StatusIteration* progress, const FpSwapKernel& kernel,
                                      const FpSwapBuffer& buffer, uint64_t q, uint64_t first_position,
                                      uint64_t window_start, FarMemory& result, uint64_t result_base,
                                      uint64_t window_end, uint32_t c, uint64_t columns, uint64_t row_length,
                                      uint32_t k, uint64_t first_column, FarMemory& transform,
                                      uint64_t transform_offset) {
    if (columns == 0) return 0;
    return fp_rs_vrk_last(progress, kernel, buffer, q, first_position, window_start, result, result_base,
                          window_end, c, columns, row_length, k, first_column, transform, transform_offset, false);
}

uint64_t fp_rs_vrk_inverse_overlapped(StatusIteration* progress, const FpSwapKernel& kernel,
                                      const FpSwapBuffer& buffer, uint64_t q, uint64_t first_position,
                                      uint64_t window_start, FarMemory& result, uint64_t result_base,
                                      uint64_t window_end, uint32_t c, uint64_t columns, uint64_t row_length,
                                      uint32_t k, uint64_t first_column, FarMemory& transform,
                                      uint64_t transform_offset) {
    if (columns < 2) throw_invalid_parameters("fp_rs_vrk_inverse_overlapped()", "Minimum 2 iterations required.");
    return fp_rs_vrk_last(progress, kernel, buffer, q, first_position, window_start, result, result_base,
                          window_end, c, columns, row_length, k, first_column, transform, transform_offset, true);
}

}  // namespace kvp
