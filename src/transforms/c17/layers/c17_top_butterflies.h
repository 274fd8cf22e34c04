// The Code 17 butterflies of a prime's top levels: the first two or three
// forward levels of a transform of N = 2^log_n rows, read from the stored
// spectrum into scratch rows, and the last inverse levels, from the scratch
// back into it as canonical residues. One twiddle pair per column (the pair
// tables, levels log_n, log_n - 1, log_n - 2), broadcast to every residue.
//
// count columns of R = 4 or 8 rows: row r of column k at scratch +
// k * scratch_col_stride + r * scratch_point_stride vectors and at packed +
// k * packed_col_stride + r * packed_point_stride vectors; column k takes the
// twiddle index j = first_col + k * col_step. Scratch rows are `row_vecs`
// vectors (the spare one behind each is never touched); packed rows are
// `packed_prime` vectors of 48-bit residues. Rows keep their positions
// (in-place decimation in frequency forward, decimation in time with the
// inverse roots back); nothing scales, so an inverse after a forward with the
// same arguments gives R x.
//
// From first_col 0, column 0 runs with the fixed fourth and eighth roots
// only (its differences reduced where no product follows) and the others in
// the general form. Such a call needs count >= 2 (the layers pass at least
// four): one column from there is a caller's fault and stops the program.
//
// Forward reads canonical residues (streaming loads, the next column's rows
// hinted into the second-level cache) and leaves every row within 2p.
// Inverse takes |x| <= 4p with junk high bits, leaves intermediate values in
// the scratch (radix 8) and streams canonical residues; nothing here fences.
// Callers keep j + N/4 < N/2 (radix 4) or j + 3N/8 < N/2 (radix 8) and
// log_n within the record's pair levels.
#pragma once

#include <cstdint>

#include "transforms/c17/tables/c17_lift_scope.h"

namespace kvp {

struct C17Prime;
struct C17Plan;

KVP_C17_LIFT_STEPS_BEGIN

using C17TopForward = void(const C17Prime* rec, const C17Plan* plan, uint64_t count, int64_t* scratch,
                           uint64_t scratch_point_stride, uint64_t scratch_col_stride, const int64_t* packed,
                           uint64_t packed_point_stride, uint64_t packed_col_stride, int32_t log_n, uint64_t first_col,
                           uint64_t col_step);
using C17TopInverse = void(const C17Prime* rec, const C17Plan* plan, uint64_t count, int64_t* scratch,
                           uint64_t scratch_point_stride, uint64_t scratch_col_stride, int64_t* packed,
                           uint64_t packed_point_stride, uint64_t packed_col_stride, int32_t log_n, uint64_t first_col,
                           uint64_t col_step);

C17TopForward c17_radix4_fwd_top;
C17TopForward c17_radix8_fwd_top;
C17TopInverse c17_radix4_inv_top;
C17TopInverse c17_radix8_inv_top;

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
