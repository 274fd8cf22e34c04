// The Code 17 plan of one transform shape: the row kernel and its length L,
// the strides of the working rows (the n primes' rows of one transform row
// Q + 1 vectors apart, one spare vector behind each) and of the packed rows
// of a stored spectrum (3Q / 4 vectors a prime), the outer and fused levels,
// and the owner's task split. Set up once per transform and only read
// afterwards; all tasks of an operation read it at once.
#pragma once

#include <cstdint>

#include "multiply/twiddle_sizer.h"

namespace kvp {

class C17Kernel;
struct C17PrimeSet;
struct C17Tables;
struct NttPlan;
struct ParamRecord;
struct TableRecord;

// The module's default levels: row levels 7, 6, 5, 5 (the longest kernel)
// for the odd factors 1, 3, 5, 7, and the shifts of the sizer's level walks.
inline constexpr DefaultLevelRule c17_level_rule{{7, 6, 5, 5}, 10, 11};

struct C17Plan {
    uint32_t row_log = 0;             // k
    uint64_t row_points = 0;          // L = odd factor << k
    uint64_t row_vecs = 0;            // Q = L / 4
    uint64_t row_vecs_pad = 0;        // Q + 1
    const C17Kernel* kernel = nullptr;  // null: no kernel of that length
    uint64_t prime_stride = 0;        // Q + 1
    uint64_t row_stride = 0;          // n (Q + 1)
    uint64_t packed_prime = 0;        // floor(3Q / 4)
    uint64_t packed_row = 0;          // n packed_prime
    uint64_t packed_row_bytes = 0;    // 32 packed_row
    uint32_t outer_log = 0;           // c
    uint32_t fused_log = 0;           // min(c, f)
    uint64_t scratch_vecs = 0;        // (Q + 1) + ((Q + 1) << c)
    uint64_t context_entries = 0;     // n << c
    // The owner's: set by set_row_fields.
    uint64_t row_bits = 0;     // (n - 1) L 24: operand bits of one row
    uint32_t single_log = 0;   // c - ceil(log2 n)
    uint64_t row_stride2 = 0;  // n (Q + 1)
    uint64_t row_bytes = 0;    // 32 row_stride2
    // The in-memory transform's: set by set_tasks.
    uint32_t rows_log = 0;   // a = log_length - k
    uint32_t top_split = 0;  // s = min(a - 2, single_log)
    uint32_t task_log = 0;   // t = ceil(log2 T), 0 when T <= 1
    uint64_t tasks = 0;      // T = min(max(requested, 1), 2^(a - s))

    // The kernel fields for the set's odd factor b: k = `row_log`, or the
    // default for b when 0 (128, 192, 160, 224 points; another b raises the
    // silent abort signal); L, Q, Q + 1 and the table's kernel of b * 2^k.
    static void init_sizes(C17Plan& plan, const C17PrimeSet& set, uint32_t row_log);

    // The first fourteen fields from a descriptor and a row's last three
    // bytes: c = `outer_log` and f = `fused_log`, or the descriptor's
    // max_outer and max_depth - k when `outer_log` is 0. Stops the program
    // ("Invalid Function Parameters:   ") when the plan has no kernel, or
    // when the descriptor's tables are built and do not cover it.
    static void setup(C17Plan& plan, const C17Tables& tables, uint32_t row_log, uint32_t fused_log,
                      uint32_t outer_log);

    // row_bits, single_log, row_stride2 and row_bytes for n primes.
    void set_row_fields(uint32_t prime_count);

    // a, s, T and t from the transform's log length and the tasks asked for
    // (0: one). a < 4: TransformTooSmallException "Transform length is too
    // small.".
    void set_tasks(uint32_t log_length, uint64_t requested_tasks);
};

// The module's plan hook: the framework's plan of a row from the pair's
// record (the kernel levels k, length L, row units Q + 1, block bytes 24 n Q,
// outer levels c, body levels fused_log, work rows scratch_vecs, row count
// n << c, stage scratch n L 8). A row without levels of its own takes the
// static record's: such a row is chosen only above the last tuned row, so the
// tables of every product that chooses it hold those levels.
void c17_plan_setup(NttPlan& plan, const TableRecord& record, const ParamRecord& params);

}  // namespace kvp
