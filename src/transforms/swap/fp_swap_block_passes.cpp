// The block passes of the fp_ family: blocks of 2^s points, contiguous in
// far memory, one group a contiguous transfer.
#include <algorithm>

#include "farmemory/far_memory.h"
#include "platform/parallel/async_launcher.h"
#include "transforms/swap/fp_swap_groups.h"
#include "transforms/swap/fp_swap_passes.h"

namespace kvp {

namespace {

// Squares: one area per half, one slot (the write and the next read of a
// half in one job).
class FpSquareGroups final : public FpGroupPass {
public:
    FpSquareGroups(const FpSwapKernel& kernel, const FpSwapBuffer& buffer, uint64_t per, FarMemory& destination,
                   uint64_t destination_offset, FarMemory& source, uint64_t source_offset, int halves)
        : m_kernel(kernel),
          m_buffer(buffer),
          m_launcher(fp_launcher(buffer)),
          m_block(kernel.point_bytes << kernel.base_exp),
          m_destination(destination),
          m_destination_offset(destination_offset),
          m_source(source),
          m_source_offset(source_offset) {
        auto* data = static_cast<unsigned char*>(buffer.data);
        m_area[0] = data;
        m_area[1] = data + per * m_block;
        m_scratch = data + halves * per * m_block;
    }

    void read(uint64_t first, uint64_t units, int half) override {
        m_source.load(m_area[half], m_source_offset + first * m_block, units * m_block);
    }
    void write(uint64_t first, uint64_t units, int half) override {
        m_destination.store(m_area[half], m_destination_offset + first * m_block, units * m_block);
    }
    void compute(uint64_t, uint64_t units, int half) override {
        m_kernel.sqr_blocks(m_buffer.parallelizer, units, m_area[half], m_scratch, m_buffer.tasks, m_buffer.extra);
    }
    void prefetch(AsyncSlot* slots, uint64_t first, uint64_t units, int half) override {
        m_source.load_async(slots[0], m_launcher, m_area[half], m_source_offset + first * m_block, units * m_block);
    }
    void refill(AsyncSlot* slots, uint64_t written_first, uint64_t written_units, uint64_t first, uint64_t units,
                int half) override {
        m_launcher.dispatch(slots[0], [this, written_first, written_units, first, units, half] {
            write(written_first, written_units, half);
            read(first, units, half);
        });
    }
    void flush(AsyncSlot* slots, uint64_t first, uint64_t units, int half) override {
        m_destination.store_async(slots[0], m_launcher, m_area[half], m_destination_offset + first * m_block,
                                  units * m_block);
    }

private:
    const FpSwapKernel& m_kernel;
    const FpSwapBuffer& m_buffer;
    AsyncLauncher& m_launcher;
    uint64_t m_block;
    FarMemory& m_destination;
    uint64_t m_destination_offset;
    FarMemory& m_source;
    uint64_t m_source_offset;
    unsigned char* m_area[2];
    unsigned char* m_scratch;
};

// Products: two areas per half (operand 1, operand 2). Slot 0 writes a
// half's products and reads operand 1's next group into it, slot 1 reads
// operand 2's; the first fetch reads both in one job.
class FpProductGroups final : public FpGroupPass {
public:
    FpProductGroups(const FpSwapKernel& kernel, const FpSwapBuffer& buffer, uint64_t per, FarMemory& operand1,
                    uint64_t offset1, FarMemory& operand2, uint64_t offset2, int halves)
        : m_kernel(kernel),
          m_buffer(buffer),
          m_launcher(fp_launcher(buffer)),
          m_block(kernel.point_bytes << kernel.base_exp),
          m_operand1(operand1),
          m_offset1(offset1),
          m_operand2(operand2),
          m_offset2(offset2) {
        auto* data = static_cast<unsigned char*>(buffer.data);
        const uint64_t area = per * m_block;
        m_area1[0] = data;
        m_area2[0] = data + area;
        m_area1[1] = data + 2 * area;
        m_area2[1] = data + 3 * area;
        m_scratch = data + 2 * halves * area;
    }

    void read(uint64_t first, uint64_t units, int half) override {
        read1(first, units, half);
        read2(first, units, half);
    }
    void write(uint64_t first, uint64_t units, int half) override {
        m_operand1.store(m_area1[half], m_offset1 + first * m_block, units * m_block);
    }
    void compute(uint64_t, uint64_t units, int half) override {
        m_kernel.mul_blocks(m_buffer.parallelizer, units, m_area1[half], m_area2[half], m_scratch, m_buffer.tasks,
                            m_buffer.extra);
    }
    void prefetch(AsyncSlot* slots, uint64_t first, uint64_t units, int half) override {
        m_launcher.dispatch(slots[0], [this, first, units, half] { read(first, units, half); });
    }
    void refill(AsyncSlot* slots, uint64_t written_first, uint64_t written_units, uint64_t first, uint64_t units,
                int half) override {
        m_launcher.dispatch(slots[0], [this, written_first, written_units, first, units, half] {
            write(written_first, written_units, half);
            read1(first, units, half);
        });
        m_operand2.load_async(slots[1], m_launcher, m_area2[half], m_offset2 + first * m_block, units * m_block);
    }
    void flush(AsyncSlot* slots, uint64_t first, uint64_t units, int half) override {
        m_operand1.store_async(slots[0], m_launcher, m_area1[half], m_offset1 + first * m_block, units * m_block);
    }

private:
    void read1(uint64_t first, uint64_t units, int half) {
        m_operand1.load(m_area1[half], m_offset1 + first * m_block, units * m_block);
    }
    void read2(uint64_t first, uint64_t units, int half) {
        m_operand2.load(m_area2[half], m_offset2 + first * m_block, units * m_block);
    }

    const FpSwapKernel& m_kernel;
    const FpSwapBuffer& m_buffer;
    AsyncLauncher& m_launcher;
    uint64_t m_block;
    FarMemory& m_operand1;
    uint64_t m_offset1;
    FarMemory& m_operand2;
    uint64_t m_offset2;
    unsigned char* m_area1[2];
    unsigned char* m_area2[2];
    unsigned char* m_scratch;
};

uint64_t fp_block_bytes(const FpSwapKernel& kernel) { return kernel.point_bytes << kernel.base_exp; }

}  // namespace

void fp_me_vtk_fsqr_overlapped(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                               uint64_t count, FarMemory& destination, uint64_t destination_offset,
                               FarMemory& source, uint64_t source_offset) {
    if (count < 2) {
        fp_me_vtk_fsqr_sequential(progress, kernel, buffer, count, destination, destination_offset, source,
                                  source_offset);
        return;
    }
    const uint64_t per = fp_buffer_units("fp_me_vtk_fsqr_overlapped()", buffer.bytes, kernel.reserve,
                                         kernel.reserve, 2 * fp_block_bytes(kernel), count / 2);
    FpSquareGroups groups(kernel, buffer, per, destination, destination_offset, source, source_offset, 2);
    fp_run_overlapped(groups, progress, count, per);
}

void fp_me_vtk_fsqr_sequential(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                               uint64_t count, FarMemory& destination, uint64_t destination_offset,
                               FarMemory& source, uint64_t source_offset) {
    const uint64_t per = fp_buffer_units("fp_me_vtk_fsqr_sequential()", buffer.bytes, kernel.reserve,
                                         kernel.reserve, fp_block_bytes(kernel), UINT64_MAX);
    FpSquareGroups groups(kernel, buffer, per, destination, destination_offset, source, source_offset, 1);
    fp_run_sequential(groups, progress, count, per);
}

void fp_me_vtk_fmul_overlapped(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                               uint64_t count, FarMemory& operand1, uint64_t offset1, FarMemory& operand2,
                               uint64_t offset2) {
    if (count < 2) {
        fp_me_vtk_fmul_sequential(progress, kernel, buffer, count, operand1, offset1, operand2, offset2);
        return;
    }
    const uint64_t per = fp_buffer_units("fp_me_vtk_fmul_overlapped()", buffer.bytes, kernel.reserve,
                                         kernel.reserve, 4 * fp_block_bytes(kernel), count / 2);
    FpProductGroups groups(kernel, buffer, per, operand1, offset1, operand2, offset2, 2);
    fp_run_overlapped(groups, progress, count, per);
}

void fp_me_vtk_fmul_sequential(StatusIteration* progress, const FpSwapKernel& kernel, const FpSwapBuffer& buffer,
                               uint64_t count, FarMemory& operand1, uint64_t offset1, FarMemory& operand2,
                               uint64_t offset2) {
    const uint64_t per = fp_buffer_units("fp_me_vtk_fmul_sequential()", buffer.bytes, kernel.reserve,
                                         kernel.reserve, 2 * fp_block_bytes(kernel), UINT64_MAX);
    FpProductGroups groups(kernel, buffer, per, operand1, offset1, operand2, offset2, 1);
    fp_run_sequential(groups, progress, count, per);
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
