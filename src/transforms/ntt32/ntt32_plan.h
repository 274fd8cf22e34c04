// The 32-bit NTT's plan of one transform shape: the block kernel and its
// length, the strides of the work layout (block j of prime i at (j n + i) f
// vectors, one spare vector behind each block) and of the compact layout
// (j n e + i e), and the in-cache limits. Set up once per transform and only
// read afterwards.
#pragma once

#include <cstdint>

namespace kvp {

class Ntt32KernelFixed;
struct Ntt32Tables;

struct Ntt32Plan {
    uint32_t kernel_levels;   // a
    uint64_t kernel_length;   // C = b << a points of one block
    uint64_t kernel_vectors;  // e = C / 8
    uint64_t row_units;       // f = e + 1: the work layout's block stride
    const Ntt32KernelFixed* kernel;  // null: no kernel of that length
    uint64_t row_stride;         // n f
    uint64_t compact_block;      // e
    uint64_t compact_row;        // n e
    uint64_t compact_row_bytes;  // n e 32
    uint32_t outer_levels;       // ck'
    uint32_t body_levels;        // min(bk', ck')
    int32_t block_levels;        // ck' - ceil(log2 n): levels whose whole transform fits in the work area
    uint64_t work_area_vectors;  // f + (f << ck')
    uint64_t twiddle_rows;       // n << ck'
};

// The kernel fields: a = pbk, or the base's default when pbk is 0 (a base
// other than 1, 3, 5, 7 then raises the silent abort signal); C, e, f, and
// the kernel of b * 2^a from the table.
void ntt32_select_kernel(Ntt32Plan& plan, uint32_t base, uint32_t pbk);

// Every field from the pair's record and a row's block fields: ck' = ck and
// bk' = bk, or the record's L2 and L1 - a when ck is 0. A record with tables
// that do not cover the plan stops the program ("Invalid Function
// Parameters:   ").
void ntt32_plan_setup(Ntt32Plan& plan, const Ntt32Tables& tables, uint32_t pbk, uint32_t bk, uint32_t ck);

}  // namespace kvp
