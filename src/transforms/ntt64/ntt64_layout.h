// The layout of one 64-bit NTT: m * 2^k points cut into 2^L rows of K = m *
// 2^kl points, each row holding one block of K residues per prime. Work rows
// (the data buffers) space a prime's blocks V + 1 vectors apart (V = K / 4,
// one spare vector each); stored rows pack them V apart.
#pragma once

#include <cstdint>

#include "multiply/param_record.h"
#include "transforms/ntt64/ntt64_kernels.h"

namespace kvp {

struct NttPlan;
struct TableRecord;

// What the layout reads of the table descriptor of its (p, m).
struct Ntt64LayoutTables {
    uint32_t prime_count = 0;
    uint32_t base = 0;
    uint32_t vector_levels = 0;  // kernel plus fused levels the per-prime tables cover
    uint32_t scalar_levels = 0;  // outer levels the per-prime tables cover
    uint32_t prime_count_log2 = 0;
    bool built = false;  // the prime records and their tables exist
};

struct Ntt64Layout {
    // The kernel: K = m * 2^kernel_levels residues, V = K / 4 vectors.
    uint32_t kernel_levels = 0;
    uint64_t kernel_length = 0;
    uint64_t kernel_vectors = 0;
    uint64_t block_stride = 0;  // V + 1
    const Ntt64BlockKernel* kernel = nullptr;
    // Work rows: p blocks of V + 1 vectors. Stored rows: p blocks of V.
    uint64_t prime_stride = 0;
    uint64_t row_stride = 0;  // p (V + 1)
    uint64_t stored_block = 0;
    uint64_t stored_row = 0;  // p V
    uint64_t stored_row_bytes = 0;
    uint32_t buffer_levels = 0;   // c: a task's data buffer holds 2^c + 1 work blocks
    uint32_t incache_levels = 0;  // outer levels a fused entry handles in cache
    uint64_t buffer_vectors = 0;  // (V + 1) (1 + 2^c)
    uint64_t twiddle_records = 0;  // p 2^c, per task
    // A row of every prime: the operand bits it carries, the row levels whose
    // full work rows fit one data buffer, its size.
    uint64_t row_bits = 0;
    uint32_t row_levels = 0;
    uint64_t row_vectors = 0;
    uint64_t row_bytes = 0;

    // Levels 0 take the base's longest kernel (128, 192, 160, 224 for 1, 3,
    // 5, 7); with levels 0 another base raises the silent abort and writes
    // nothing. Levels without a class leave the kernel null, the geometry
    // written all the same.
    void pick_kernel(uint32_t base, uint32_t levels);

    // Fills the layout from the row's levels: ck 0 takes both level counts
    // from the tables (bk ignored), else ck and bk as they are. Checks
    // nothing: the geometry of any hint.
    void shape(const Ntt64LayoutTables& tables, int32_t pbk, int32_t bk, int32_t ck);

    // shape, then stops the program as an invalid call when the layout
    // could not run: no kernel, fewer than 2 in-cache levels or no buffer
    // level (the block recursion would not reach its fused entry), or built
    // tables shallower than the levels.
    void init(const Ntt64LayoutTables& tables, int32_t pbk, int32_t bk, int32_t ck);
};

// The transform's plan from the layout of its parameters (its geometry:
// the refusals of init belong to the runs, which the drivers lay out).
void ntt64_plan_setup(NttPlan& plan, const TableRecord& record, const ParamRecord& params);

}  // namespace kvp
