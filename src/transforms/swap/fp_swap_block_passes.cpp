// The block passes of the fp_ family: blocks of 2^s points, contiguous in
// far memory, one group a contiguous transfer.
#include <cstdint>

#include "transforms/swap/fp_swap_passes.h"
#include "transforms/swap/swap_stages.h"

namespace kvp {

namespace {

uint64_t fp_block_bytes(const FpSwapKernel& kernel) { return kernel.point_bytes << kernel.base_exp; }

// Squares: one area per half. Products: two areas per half (operand 1,
// operand 2); a refill writes a half's products and reads operand 1's next
// group into it in slot 0 and reads operand 2's in slot 1, the first fetch
// reads both in one job.
class FpBlockGroups final : public SwapBlockStage {
public:
    FpBlockGroups(const FpSwapKernel& kernel, const FpSwapBuffer& buffer, uint64_t count, uint64_t per,
                  SwapFarPlace written, SwapFarPlace read1, const SwapFarPlace* read2, int halves)
        : SwapBlockStage(count, per, fp_block_bytes(kernel), written, read1, read2, buffer.data, halves, true),
          m_kernel(kernel),
          m_buffer(buffer) {}

    void compute(uint64_t g, int half) override {
        if (multiplies()) {
            m_kernel.mul_blocks(m_buffer.parallelizer, width(g), first_area(half), second_area(half), scratch(),
                                m_buffer.tasks, m_buffer.extra);
        } else {
            m_kernel.sqr_blocks(m_buffer.parallelizer, width(g), first_area(half), scratch(), m_buffer.tasks,
                                m_buffer.extra);
        }
    }

private:
    const FpSwapKernel& m_kernel;
    const FpSwapBuffer& m_buffer;
};

// The blocks of a group: the overlapped form fits two halves and at least
// two groups.
uint64_t fp_blocks_per_group(const char* function, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                             uint64_t count, uint64_t operands, bool overlapped) {
    const uint64_t halves = overlapped ? 2 : 1;
    return fp_buffer_units(function, buffer.bytes, kernel.reserve, kernel.reserve,
                           halves * operands * fp_block_bytes(kernel),
                           overlapped ? count / 2 : UINT64_MAX);
}

}  // namespace

void fp_me_vtk_fsqr_overlapped(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                               uint64_t count, FarMemory& destination, uint64_t destination_offset,
                               FarMemory& source, uint64_t source_offset) {
    if (count < 2) {
        fp_me_vtk_fsqr_sequential(progress, kernel, buffer, count, destination, destination_offset, source,
                                  source_offset);
        return;
    }
    const uint64_t per = fp_blocks_per_group("fp_me_vtk_fsqr_overlapped()", kernel, buffer, count, 1, true);
    FpBlockGroups groups(kernel, buffer, count, per, {&destination, destination_offset}, {&source, source_offset},
                         nullptr, 2);
    run_swap_pipeline(groups, buffer.launcher, progress);
}

void fp_me_vtk_fsqr_sequential(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                               uint64_t count, FarMemory& destination, uint64_t destination_offset,
                               FarMemory& source, uint64_t source_offset) {
    const uint64_t per = fp_blocks_per_group("fp_me_vtk_fsqr_sequential()", kernel, buffer, count, 1, false);
    FpBlockGroups groups(kernel, buffer, count, per, {&destination, destination_offset}, {&source, source_offset},
                         nullptr, 1);
    run_swap_sequential(groups, progress);
}

void fp_me_vtk_fmul_overlapped(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                               uint64_t count, FarMemory& operand1, uint64_t offset1, FarMemory& operand2,
                               uint64_t offset2) {
    if (count < 2) {
        fp_me_vtk_fmul_sequential(progress, kernel, buffer, count, operand1, offset1, operand2, offset2);
        return;
    }
    const uint64_t per = fp_blocks_per_group("fp_me_vtk_fmul_overlapped()", kernel, buffer, count, 2, true);
    const SwapFarPlace second{&operand2, offset2};
    FpBlockGroups groups(kernel, buffer, count, per, {&operand1, offset1}, {&operand1, offset1}, &second, 2);
    run_swap_pipeline(groups, buffer.launcher, progress);
}

void fp_me_vtk_fmul_sequential(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                               uint64_t count, FarMemory& operand1, uint64_t offset1, FarMemory& operand2,
                               uint64_t offset2) {
    const uint64_t per = fp_blocks_per_group("fp_me_vtk_fmul_sequential()", kernel, buffer, count, 2, false);
    const SwapFarPlace second{&operand2, offset2};
    FpBlockGroups groups(kernel, buffer, count, per, {&operand1, offset1}, {&operand1, offset1}, &second, 1);
    run_swap_sequential(groups, progress);
}

void fp_me_vtk_overlapped(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                          uint64_t count, FarMemory& far1, uint64_t offset1, FarMemory& far2, uint64_t offset2,
                          bool multiply) {
    if (multiply) {
        fp_me_vtk_fmul_overlapped(progress, kernel, buffer, count, far1, offset1, far2, offset2);
    } else {
        fp_me_vtk_fsqr_overlapped(progress, kernel, buffer, count, far1, offset1, far2, offset2);
    }
}

}  // namespace kvp
