// The recursion of the fp_ family and its whole-transform entries.
#include "transforms/swap/fp_swap_passes.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "numbers/swap_context.h"
#include "platform/system/status_nodes.h"

namespace kvp {

namespace {

// The labels, made once: whole transforms in 'R', one level in 'T', block
// passes in 'B'.
const ColorString fp_label_forward_whole{'R', " F: "};
const ColorString fp_label_forward_level{'T', " F: "};
const ColorString fp_label_inverse_whole{'R', " I: "};
const ColorString fp_label_inverse_level{'T', " I: "};
const ColorString fp_label_square{'B', " S: "};
const ColorString fp_label_multiply{'B', " M: "};

// "(i / count)" in 'G' on the node for as long as the segment runs.
class FpSegmentCounter {
public:
    FpSegmentCounter(StatusNode* node, uint64_t i, uint64_t count) {
        if (node == nullptr) return;
        m_frame.emplace(node);
        m_frame->push_text(std::vector<ColorString>{
            {'G', "("}, {'G', std::to_string(i)}, {'G', " / "}, {'G', std::to_string(count)}, {'G', ")"}});
        node->update(0);
    }

private:
    std::optional<StatusFrame> m_frame;
};

}  // namespace

uint64_t fp_buffer_units(const char* function, uint64_t bytes, uint64_t minimum, uint64_t reserve, uint64_t unit,
                         uint64_t cap) {
    if (bytes < minimum) throw_buffer_too_small(function, bytes, minimum);
    if (bytes < reserve) throw_buffer_too_small(function, bytes, reserve);
    const uint64_t units = std::min((bytes - reserve) / unit, cap);
    if (units == 0) throw_buffer_too_small(function, 0, 1);
    return units;
}

uint32_t get_radix(uint32_t e, uint32_t s, uint32_t layer_limit, uint32_t* passes) {
    if (e < s) fatal_error("get_radix(): Transform size is less than base size.");
    uint32_t r = e - s;
    if (r <= 1) fatal_error("get_radix(): Remaining layers is less than 2.");
    uint32_t count = 1;
    if (r > layer_limit) {
        count = (r + layer_limit - 1) / layer_limit;
        r /= count;
    }
    if (passes != nullptr) *passes = count;
    return r < 2 ? 2 : r;
}

void fp_se_vtk_forward(StatusNode* node, const FpSwapKernel& kernel, const FpSwapBuffer& buffer, uint32_t e,
                       uint64_t count, FarMemory& far, uint64_t offset) {
    const uint32_t s = kernel.base_exp;
    if (e == s) return;
    if (e < s) throw_invalid_parameters("fp_se_vtk_forward()", "Dropped below base size.");
    const uint32_t d = get_radix(e, s, kernel.layer_limit);
    const uint64_t segment_bytes = kernel.point_bytes << e;
    const uint64_t columns = uint64_t{1} << (e - d);
    for (uint64_t i = 0; i < count; i++) {
        FpSegmentCounter counter(node, i, count);
        const uint64_t segment = offset + i * segment_bytes;
        {
            StatusScope scope(node);
            StatusIteration* progress = scope.push_iteration(fp_label_forward_level, columns, 0, 'Y');
            fp_ss_vrk_overlapped(progress, kernel, buffer, uint8_t{1}, d, columns, columns, e, 0, 0, far, segment);
        }
        fp_se_vtk_forward(node, kernel, buffer, e - d, uint64_t{1} << d, far, segment);
    }
}

void fp_se_vtk_inverse_fmul(StatusNode* node, const FpSwapKernel& kernel, const FpSwapBuffer& buffer, uint8_t op,
                            uint32_t e, uint64_t count, FarMemory& far1, uint64_t offset1, FarMemory& far2,
                            uint64_t offset2) {
    const uint32_t s = kernel.base_exp;
    if (e == s) {
        StatusScope scope(node);
        StatusIteration* progress = scope.push_iteration(op == 0 ? fp_label_square : fp_label_multiply, count, 0, 'Y');
        fp_me_vtk_overlapped(progress, kernel, buffer, count, far1, offset1, far2, offset2, op != 0);
        return;
    }
    if (e < s) throw_invalid_parameters("fp_se_vtk_inverse_fmul()", "Dropped below base size.");
    const uint32_t d = get_radix(e, s, kernel.layer_limit);
    const uint64_t segment_bytes = kernel.point_bytes << e;
    const uint64_t columns = uint64_t{1} << (e - d);
    for (uint64_t i = 0; i < count; i++) {
        FpSegmentCounter counter(node, i, count);
        const uint64_t segment1 = offset1 + i * segment_bytes;
        fp_se_vtk_inverse_fmul(node, kernel, buffer, op, e - d, uint64_t{1} << d, far1, segment1, far2,
                               offset2 + i * segment_bytes);
        StatusScope scope(node);
        StatusIteration* progress = scope.push_iteration(fp_label_inverse_level, columns, 0, 'Y');
        fp_ss_vrk_overlapped(progress, kernel, buffer, uint8_t{0}, d, columns, columns, e, 0, 0, far1, segment1);
    }
}

void fp_forward_transform(StatusNode* node, const FpSwapKernel& kernel, const FpSwapBuffer& buffer, uint64_t q,
                          FarMemory& source, uint64_t source_offset, uint64_t source_bytes, uint32_t k, uint32_t c,
                          FarMemory& transform, uint64_t transform_offset) {
    const uint64_t columns = uint64_t{1} << (k - c);
    {
        StatusScope scope(node);
        StatusIteration* progress = scope.push_iteration(fp_label_forward_whole, columns, 0, 'Y');
        fp_rs_vrk_forward(progress, kernel, buffer, q, 0, source_bytes, source, source_offset, c, columns, columns, k,
                          0, transform, transform_offset);
    }
    fp_se_vtk_forward(node, kernel, buffer, k - c, uint64_t{1} << c, transform, transform_offset);
}

uint64_t fp_inverse_transform(StatusNode* node, const FpSwapKernel& kernel, const FpSwapBuffer& buffer, uint8_t op,
                              uint64_t q, uint64_t window_start, FarMemory& result, uint64_t result_base,
                              uint64_t window_end, uint32_t k, uint32_t c, FarMemory& transform,
                              uint64_t transform_offset, FarMemory& operand2, uint64_t operand2_offset) {
    fp_se_vtk_inverse_fmul(node, kernel, buffer, op, k - c, uint64_t{1} << c, transform, transform_offset, operand2,
                           operand2_offset);
    const uint64_t columns = uint64_t{1} << (k - c);
    StatusScope scope(node);
    StatusIteration* progress = scope.push_iteration(fp_label_inverse_whole, columns, 0, 'Y');
    return fp_rs_vrk_inverse(progress, kernel, buffer, q, 0, window_start, result, result_base, window_end, c, columns,
                             columns, k, 0, transform, transform_offset);
}

}  // namespace kvp
