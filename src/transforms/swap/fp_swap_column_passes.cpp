// The column passes of the fp_ family: a group of columns moves between far
// memory and the buffer as 2^d strided row pieces (gather, scatter). The
// first and last passes keep words and points in separate areas, so a
// half's write and the next read into it go in two slots side by side.
#include <algorithm>
#include <bit>

#include "core/raise.h"
#include "farmemory/far_memory.h"
#include "platform/parallel/async_launcher.h"
#include "transforms/swap/fp_swap_groups.h"
#include "transforms/swap/fp_swap_passes.h"

namespace kvp {

namespace {

// Column pass over a segment: one area per half, one slot.
class FpColumnGroups final : public FpGroupPass {
public:
    FpColumnGroups(const FpSwapKernel& kernel, const FpSwapBuffer& buffer, uint64_t per, uint8_t direction,
                   uint32_t d, uint64_t row_length, uint32_t k, uint64_t first_column, uint32_t step_exp,
                   FarMemory& far, uint64_t segment_offset, int halves)
        : m_kernel(kernel),
          m_buffer(buffer),
          m_launcher(fp_launcher(buffer)),
          m_direction(direction),
          m_d(d),
          m_k(k),
          m_first_column(first_column),
          m_step_exp(step_exp),
          m_far(far),
          m_offset(segment_offset),
          m_point(kernel.point_bytes),
          m_stride(kernel.point_bytes * row_length) {
        auto* data = static_cast<unsigned char*>(buffer.data);
        const uint64_t area = per * (kernel.point_bytes << d);
        m_area[0] = data;
        m_area[1] = data + area;
        m_scratch = data + halves * area;
    }

    void read(uint64_t first, uint64_t units, int half) override {
        m_far.gather(m_area[half], m_offset + first * m_point, units * m_point, m_stride, rows());
    }
    void write(uint64_t first, uint64_t units, int half) override {
        m_far.scatter(m_area[half], m_offset + first * m_point, units * m_point, m_stride, rows());
    }
    void compute(uint64_t first, uint64_t units, int half) override {
        m_kernel.column_pass(m_buffer.parallelizer, m_direction, m_d, units, units, m_k,
                             m_first_column + (first << m_step_exp), m_step_exp, m_area[half], m_scratch,
                             m_buffer.tasks, m_buffer.extra);
    }
    void prefetch(AsyncSlot* slots, uint64_t first, uint64_t units, int half) override {
        m_far.gather_async(slots[0], m_launcher, m_area[half], m_offset + first * m_point, units * m_point,
                           m_stride, rows());
    }
    void refill(AsyncSlot* slots, uint64_t written_first, uint64_t written_units, uint64_t first, uint64_t units,
                int half) override {
        m_launcher.dispatch(slots[0], [this, written_first, written_units, first, units, half] {
            write(written_first, written_units, half);
            read(first, units, half);
        });
    }
    void flush(AsyncSlot* slots, uint64_t first, uint64_t units, int half) override {
        m_far.scatter_async(slots[0], m_launcher, m_area[half], m_offset + first * m_point, units * m_point,
                            m_stride, rows());
    }

private:
    uint64_t rows() const { return uint64_t{1} << m_d; }

    const FpSwapKernel& m_kernel;
    const FpSwapBuffer& m_buffer;
    AsyncLauncher& m_launcher;
    uint8_t m_direction;
    uint32_t m_d;
    uint32_t m_k;
    uint64_t m_first_column;
    uint32_t m_step_exp;
    FarMemory& m_far;
    uint64_t m_offset;
    uint64_t m_point;
    uint64_t m_stride;
    unsigned char* m_area[2];
    unsigned char* m_scratch;
};

// The areas of a first or last pass: points of every half, then words of
// every half, then the kernel's scratch.
struct FpTopAreas {
    unsigned char* points[2];
    unsigned char* words[2];
    unsigned char* scratch;

    FpTopAreas(const FpSwapBuffer& buffer, uint64_t per, uint64_t p, uint64_t q, uint32_t c, int halves) {
        auto* data = static_cast<unsigned char*>(buffer.data);
        const uint64_t point_area = per * (p << c);
        const uint64_t word_area = per * (q << c);
        points[0] = data;
        points[1] = data + point_area;
        words[0] = data + halves * point_area;
        words[1] = words[0] + word_area;
        scratch = data + halves * (point_area + word_area);
    }
};

// The first pass: padded gathers of words in slot 0, scatters of points in
// slot 1.
class FpFirstGroups final : public FpGroupPass {
public:
    FpFirstGroups(const FpSwapKernel& kernel, const FpSwapBuffer& buffer, uint64_t per, uint64_t q, uint64_t start,
                  uint64_t end, FarMemory& source, uint64_t source_base, uint32_t c, uint64_t row_length, uint32_t k,
                  uint64_t first_column, FarMemory& transform, uint64_t transform_offset, int halves)
        : m_kernel(kernel),
          m_buffer(buffer),
          m_launcher(fp_launcher(buffer)),
          m_areas(buffer, per, kernel.point_bytes, q, c, halves),
          m_q(q),
          m_start(start),
          m_end(end),
          m_source(source),
          m_source_base(source_base),
          m_c(c),
          m_row_length(row_length),
          m_k(k),
          m_first_column(first_column),
          m_transform(transform),
          m_transform_offset(transform_offset) {}

    void read(uint64_t first, uint64_t units, int half) override {
        m_source.gather_padded(m_areas.words[half], m_source_base, m_start + first * m_q, m_end, units * m_q,
                               m_row_length * m_q, rows());
    }
    void write(uint64_t first, uint64_t units, int half) override {
        const uint64_t p = m_kernel.point_bytes;
        m_transform.scatter(m_areas.points[half], m_transform_offset + first * p, units * p, m_row_length * p, rows());
    }
    void compute(uint64_t first, uint64_t units, int half) override {
        m_kernel.first_pass(m_buffer.parallelizer, m_c, units, m_k, m_first_column + first, m_areas.words[half],
                            m_areas.points[half], m_areas.scratch, m_buffer.tasks, m_buffer.extra);
    }
    void prefetch(AsyncSlot* slots, uint64_t first, uint64_t units, int half) override {
        m_source.gather_padded_async(slots[0], m_launcher, m_areas.words[half], m_source_base, m_start + first * m_q,
                                     m_end, units * m_q, m_row_length * m_q, rows());
    }
    void refill(AsyncSlot* slots, uint64_t written_first, uint64_t written_units, uint64_t first, uint64_t units,
                int half) override {
        flush(slots, written_first, written_units, half);
        prefetch(slots, first, units, half);
    }
    void flush(AsyncSlot* slots, uint64_t first, uint64_t units, int half) override {
        const uint64_t p = m_kernel.point_bytes;
        m_transform.scatter_async(slots[1], m_launcher, m_areas.points[half], m_transform_offset + first * p,
                                  units * p, m_row_length * p, rows());
    }

private:
    uint64_t rows() const { return uint64_t{1} << m_c; }

    const FpSwapKernel& m_kernel;
    const FpSwapBuffer& m_buffer;
    AsyncLauncher& m_launcher;
    FpTopAreas m_areas;
    uint64_t m_q;
    uint64_t m_start;
    uint64_t m_end;
    FarMemory& m_source;
    uint64_t m_source_base;
    uint32_t m_c;
    uint64_t m_row_length;
    uint32_t m_k;
    uint64_t m_first_column;
    FarMemory& m_transform;
    uint64_t m_transform_offset;
};

// The last pass: gathers of points in slot 0, windowed scatters of words in
// slot 1; the groups are computed in column order, as the output state
// needs.
class FpLastGroups final : public FpGroupPass {
public:
    FpLastGroups(const FpSwapKernel& kernel, const FpSwapBuffer& buffer, uint64_t per, uint64_t q,
                 uint64_t first_position, uint64_t window_start, FarMemory& result, uint64_t result_base,
                 uint64_t window_end, uint32_t c, uint64_t row_length, uint32_t k, uint64_t first_column,
                 FarMemory& transform, uint64_t transform_offset, int halves)
        : m_kernel(kernel),
          m_buffer(buffer),
          m_launcher(fp_launcher(buffer)),
          m_areas(buffer, per, kernel.point_bytes, q, c, halves),
          m_q(q),
          m_position(first_position),
          m_lo(window_start),
          m_hi(window_end),
          m_result(result),
          m_result_base(result_base),
          m_c(c),
          m_row_length(row_length),
          m_k(k),
          m_first_column(first_column),
          m_transform(transform),
          m_transform_offset(transform_offset),
          m_state(kernel.make_output_state(m_storage, buffer.parallelizer, m_areas.scratch,
                                           static_cast<uint32_t>(std::countr_zero(per)))) {}

    void read(uint64_t first, uint64_t units, int half) override {
        const uint64_t p = m_kernel.point_bytes;
        m_transform.gather(m_areas.points[half], m_transform_offset + first * p, units * p, m_row_length * p, rows());
    }
    void write(uint64_t first, uint64_t units, int half) override {
        if (!in_window(first, units)) return;
        m_result.scatter_window(m_areas.words[half], m_result_base, m_position + first * m_q, m_lo, m_hi,
                                units * m_q, m_row_length * m_q, rows());
    }
    void compute(uint64_t first, uint64_t units, int half) override {
        m_flags |= m_kernel.last_pass(m_buffer.parallelizer, m_c, units, m_k, m_first_column + first,
                                      m_areas.words[half], m_areas.points[half], m_areas.scratch, m_state,
                                      m_buffer.tasks, m_state.value(m_buffer.extra));
    }
    void prefetch(AsyncSlot* slots, uint64_t first, uint64_t units, int half) override {
        const uint64_t p = m_kernel.point_bytes;
        m_transform.gather_async(slots[0], m_launcher, m_areas.points[half], m_transform_offset + first * p,
                                 units * p, m_row_length * p, rows());
    }
    void refill(AsyncSlot* slots, uint64_t written_first, uint64_t written_units, uint64_t first, uint64_t units,
                int half) override {
        flush(slots, written_first, written_units, half);
        prefetch(slots, first, units, half);
    }
    void flush(AsyncSlot* slots, uint64_t first, uint64_t units, int half) override {
        if (!in_window(first, units)) return;
        m_result.scatter_window_async(slots[1], m_launcher, m_areas.words[half], m_result_base,
                                      m_position + first * m_q, m_lo, m_hi, units * m_q, m_row_length * m_q, rows());
    }

    // After the last group.
    uint64_t finish() {
        m_state.finish(m_transform, m_transform_offset, m_kernel.point_bytes * m_row_length);
        return m_flags;
    }

private:
    uint64_t rows() const { return uint64_t{1} << m_c; }
    // Whether any word of the group's row pieces lies in the window.
    bool in_window(uint64_t first, uint64_t units) const {
        const uint64_t begin = m_position + first * m_q;
        const uint64_t end = begin + (rows() - 1) * m_row_length * m_q + units * m_q;
        return begin < m_hi && end > m_lo && units != 0;
    }

    const FpSwapKernel& m_kernel;
    const FpSwapBuffer& m_buffer;
    AsyncLauncher& m_launcher;
    FpTopAreas m_areas;
    uint64_t m_q;
    uint64_t m_position;
    uint64_t m_lo;
    uint64_t m_hi;
    FarMemory& m_result;
    uint64_t m_result_base;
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

}  // namespace

void fp_ss_vrk_overlapped(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                          uint8_t direction, uint32_t d, uint64_t columns, uint64_t row_length, uint32_t k,
                          uint64_t first_column, uint32_t step_exp, FarMemory& far, uint64_t segment_offset) {
    if (columns < 2) {
        fp_ss_vrk_sequential(progress, kernel, buffer, direction, d, columns, row_length, k, first_column, step_exp,
                             far, segment_offset);
        return;
    }
    const uint64_t per = fp_buffer_units("fp_ss_vrk_overlapped()", buffer.bytes, kernel.column_min, kernel.reserve,
                                         2 * (kernel.point_bytes << d), columns / 2);
    FpColumnGroups groups(kernel, buffer, per, direction, d, row_length, k, first_column, step_exp, far,
                          segment_offset, 2);
    fp_run_overlapped(groups, progress, columns, per);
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
    const uint64_t per = fp_buffer_units("fp_ss_vrk_sequential()", buffer.bytes, kernel.column_min, kernel.reserve,
                                         kernel.point_bytes << d, UINT64_MAX);
    FpColumnGroups groups(kernel, buffer, per, direction, d, row_length, k, first_column, step_exp, far,
                          segment_offset, 1);
    fp_run_sequential(groups, progress, columns, per);
}

void fp_rs_vrk_forward(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                       uint64_t q, uint64_t start, uint64_t end, FarMemory& source, uint64_t source_base, uint32_t c,
                       uint64_t columns, uint64_t row_length, uint32_t k, uint64_t first_column,
                       FarMemory& transform, uint64_t transform_offset) {
    auto* pass = columns < 2 ? &fp_rs_vrk_forward_sequential : &fp_rs_vrk_forward_overlapped;
    pass(progress, kernel, buffer, q, start, end, source, source_base, c, columns, row_length, k, first_column,
         transform, transform_offset);
}

void fp_rs_vrk_forward_sequential(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                                  uint64_t q, uint64_t start, uint64_t end, FarMemory& source, uint64_t source_base,
                                  uint32_t c, uint64_t columns, uint64_t row_length, uint32_t k,
                                  uint64_t first_column, FarMemory& transform, uint64_t transform_offset) {
    const uint64_t per = fp_buffer_units("fp_rs_vrk_forward_sequential()", buffer.bytes, kernel.first_min,
                                         kernel.first_min, fp_column_pair_bytes(kernel, q, c), UINT64_MAX);
    FpFirstGroups groups(kernel, buffer, per, q, start, end, source, source_base, c, row_length, k, first_column,
                         transform, transform_offset, 1);
    fp_run_sequential(groups, progress, columns, per);
}

void fp_rs_vrk_forward_overlapped(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                                  uint64_t q, uint64_t start, uint64_t end, FarMemory& source, uint64_t source_base,
                                  uint32_t c, uint64_t columns, uint64_t row_length, uint32_t k,
                                  uint64_t first_column, FarMemory& transform, uint64_t transform_offset) {
    if (columns < 2) throw_invalid_parameters("fp_rs_vrk_forward_overlapped()", "Minimum 2 iterations required.");
    const uint64_t per = fp_buffer_units("fp_rs_vrk_forward_overlapped()", buffer.bytes, kernel.first_min,
                                         kernel.first_min, 2 * fp_column_pair_bytes(kernel, q, c), columns / 2);
    FpFirstGroups groups(kernel, buffer, per, q, start, end, source, source_base, c, row_length, k, first_column,
                         transform, transform_offset, 2);
    fp_run_overlapped(groups, progress, columns, per);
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
    if (!std::has_single_bit(columns)) {
        throw_invalid_parameters("fp_rs_vrk_inverse_sequential(): # of iterations needs to be a power of two.",
                                 "Invalid Parameters");
    }
    const uint64_t per = fp_buffer_units("fp_rs_vrk_inverse_sequential()", buffer.bytes, kernel.last_min,
                                         kernel.last_min, fp_column_pair_bytes(kernel, q, c), UINT64_MAX);
    const uint64_t chunk = std::bit_floor(std::min(columns, per));
    FpLastGroups groups(kernel, buffer, chunk, q, first_position, window_start, result, result_base, window_end, c,
                        row_length, k, first_column, transform, transform_offset, 1);
    fp_run_sequential(groups, progress, columns, chunk);
    return groups.finish();
}

uint64_t fp_rs_vrk_inverse_overlapped(StatusIteration* progress, const FpSwapKernel& kernel,
                                      const FpSwapBuffer& buffer, uint64_t q, uint64_t first_position,
                                      uint64_t window_start, FarMemory& result, uint64_t result_base,
                                      uint64_t window_end, uint32_t c, uint64_t columns, uint64_t row_length,
                                      uint32_t k, uint64_t first_column, FarMemory& transform,
                                      uint64_t transform_offset) {
    if (columns < 2) throw_invalid_parameters("fp_rs_vrk_inverse_overlapped()", "Minimum 2 iterations required.");
    if (!std::has_single_bit(columns)) {
        throw_invalid_parameters("fp_rs_vrk_inverse_overlapped(): # of iterations needs to be a power of two.",
                                 "Invalid Parameters");
    }
    const uint64_t n = fp_buffer_units("fp_rs_vrk_inverse_overlapped()", buffer.bytes, kernel.last_min,
                                       kernel.last_min, 2 * fp_column_pair_bytes(kernel, q, c), columns / 2);
    const uint64_t chunk = std::bit_floor(n);
    FpLastGroups groups(kernel, buffer, chunk, q, first_position, window_start, result, result_base, window_end, c,
                        row_length, k, first_column, transform, transform_offset, 2);
    fp_run_overlapped(groups, progress, columns, chunk);
    return groups.finish();
}

}  // namespace kvp
