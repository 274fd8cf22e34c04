// The layout of one 64-bit NTT: m * 2^k points cut into 2^L rows of K = m *
// 2^kl points, each row holding one block of K residues per prime. Work rows
// (the data buffers) space a prime's blocks V + 1 vectors apart (V = K / 4,
// one spare vector each); stored rows pack them V apart.
#pragma once

#include <cstdint>

#include "multiply/param_record.h"
#include "multiply/twiddle_sizer.h"
#include "transforms/ntt/ntt_stage_kernel_table.h"
#include "transforms/ntt64/ntt64_kernels.h"

namespace kvp {

struct NttPlan;
struct TableRecord;

// The module's default levels: kernel levels 7, 6, 5, 5 for the bases 1, 3,
// 5, 7, and the shifts of the sizer's level walks.
inline constexpr DefaultLevelRule ntt64_level_rule{{7, 6, 5, 5}, 10, 11};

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
    uint32_t prime_count = 0;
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

// What an in-memory transform over a layout announces: the bytes of one
// stored transform and of its workspace, which holds, in this order, the
// data buffers, the row scratch, the twiddle records and the carry records
// (regions 1 to 4), each a slice per task. L, R, T and t are the transform
// class's levels, split_levels, tasks and task_bits.
struct Ntt64WorkLayout {
    uint64_t spectrum_bytes = 0;  // 2^L stored rows, rounded up to 64
    uint64_t scratch_bytes = 0;   // the four areas, rounded up to 64
    uint32_t outer_levels = 0;    // L = point levels - kernel levels
    uint32_t gather_levels = 0;   // R = min(L - 2, row_levels)
    uint32_t task_levels = 0;     // t = ceil(log2 T)
    uint64_t task_count = 0;      // T = min(max(asked, 1), 2^(L - R))
    uint64_t data_bytes = 0;
    uint64_t twiddle_bytes = 0;   // 288 bytes a record
    uint64_t row_scratch_bytes = 0;
    uint64_t carry_bytes = 0;     // 2^(claim + R) records of p / 2 + 1 words

    // L, R, T and t, then the sizes. Fewer than four outer levels:
    // TransformTooSmallException "Transform length is too small.".
    void setup(const Ntt64Layout& layout, uint32_t point_levels, uint64_t tasks);
    // The sizes from the layout and the levels and tasks already set.
    void compute_layout(const Ntt64Layout& layout);
};

// Bytes of one carry record: p / 2 + 1 words of 64 bits.
inline constexpr auto& ntt64_carry_record_bytes = ntt_carry_record_bytes;
inline constexpr uint64_t ntt64_twiddle_record_bytes = 288;

// The same for a far-memory transform: 2^L' stored rows (the work levels) in
// memory, the other L - L' levels in passes over far memory, 2^f blocks
// worked on at once.
struct Ntt64SwapWorkLayout {
    uint64_t spectrum_bytes = 0;    // 2^L stored rows, not rounded
    uint64_t scratch_bytes = 0;     // the five areas + 4096, rounded up to 64
    uint64_t blocks_in_flight = 0;  // asked, then granted
    uint32_t outer_levels = 0;      // L
    uint32_t pass_levels = 0;       // levels of the first passes, at least 2
    uint32_t last_pass_levels = 0;  // levels of the last pass: pass_levels or one more
    uint32_t block_levels = 0;      // r
    uint32_t work_levels = 0;       // L', at most L - 2
    uint32_t flight_levels = 0;     // f
    uint32_t pass_count = 0;
    uint64_t data_bytes = 0;
    uint64_t twiddle_bytes = 0;
    uint64_t row_scratch_bytes = 0;
    uint64_t carry_bytes = 0;
    uint64_t window_bytes = 0;  // four windows of 2^L' stored rows

    // The largest r from max(L' / 2, 2) down to 3 at which 2^(L' - r)
    // stored rows reach `target` bytes; 3 when none does (2 below L' = 6
    // when the first fails).
    static uint32_t pick_block_levels(const Ntt64Layout& layout, uint32_t work_levels, uint64_t target);
    // The levels of pass i of pass_count: the passes together cover L - L',
    // floor((L - L') / pass_count) each, the rest one more on the last passes
    // (7 levels in three passes: 2, 2, 3).
    uint32_t levels_of_pass(uint32_t pass) const;
    // Block levels, passes and blocks in flight for the current work_levels,
    // then the sizes.
    void configure(const Ntt64Layout& layout, uint64_t target);
    void compute_layout(const Ntt64Layout& layout);
    // L (TransformTooSmallException below four), L' = L - 2, configure; then
    // one work level less at a time while L' is above the buffer levels and
    // the scratch exceeds `budget`.
    void setup(const Ntt64Layout& layout, uint32_t point_levels, uint64_t blocks, uint64_t target, uint64_t budget);
};

// The transform's plan from the layout of its parameters (its geometry:
// the refusals of init belong to the runs, which the drivers lay out).
void ntt64_plan_setup(NttPlan& plan, const TableRecord& record, const ParamRecord& params);

}  // namespace kvp
