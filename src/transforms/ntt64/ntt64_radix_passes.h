// The fused radix passes of the 64-bit NTT: the two or three outermost row
// levels of one prime's transform over 2^d rows, done on one group of four or
// eight rows while the rows move between the prime's slice of the dense array
// (rows `stored_row` vectors apart) and the work buffer (rows `block_stride`
// vectors apart, the spare vector after each never touched).
//
// Group row j is work + j * work_stride work rows and data + j * data_stride
// dense rows; the callers pass both strides as 2^(d - 2) (four rows) or
// 2^(d - 3) (eight rows) and one call per group index `row` below that, so
// that group row j is global row row + j * stride, but the passes take the
// two strides as they come. The levels, pairs and twiddle rows are the
// in-cache transforms' (ntt64_incache.h) for a set of 4 or 8 rows at offset
// `row` in a span of 2^level rows, with identical results.
//
// Forward (decimation in frequency): dense rows in [0, p), read once with
// non-temporal loads and never written; work rows written, below p.
// Inverse (decimation in time): work rows in [0, 2p); the last level goes to
// the dense rows with streaming stores, below 2p, unscaled; the work rows are
// left holding the levels before it. The inverse passes do not fence: whoever
// runs them issues the store fence before the dense rows are read.
//
// Nothing is checked: callers pass level >= 2 (>= 3 for eight rows), a group
// index in range, tables up to kernel_levels + level, distinct rows.
#pragma once

#include <cstdint>

namespace kvp {

struct Ntt64PrimeRecord;
struct Ntt64Layout;

// Row levels d and d - 1 on four rows, dense to work.
void ntt64_radix_pass_fwd_small(const Ntt64Layout& layout, const Ntt64PrimeRecord& prime, uint64_t* work,
                                uint64_t work_stride, const uint64_t* data, uint64_t data_stride, uint32_t level,
                                uint64_t row);
// Row levels d - 1 and d on four rows, work to dense.
void ntt64_radix_pass_inv_small(const Ntt64Layout& layout, const Ntt64PrimeRecord& prime, uint64_t* work,
                                uint64_t work_stride, uint64_t* data, uint64_t data_stride, uint32_t level,
                                uint64_t row);
// Row levels d, d - 1 and d - 2 on eight rows, dense to work.
void ntt64_radix_pass_fwd(const Ntt64Layout& layout, const Ntt64PrimeRecord& prime, uint64_t* work,
                          uint64_t work_stride, const uint64_t* data, uint64_t data_stride, uint32_t level,
                          uint64_t row);
// Row levels d - 2, d - 1 and d on eight rows, work to dense.
void ntt64_radix_pass_inv(const Ntt64Layout& layout, const Ntt64PrimeRecord& prime, uint64_t* work,
                          uint64_t work_stride, uint64_t* data, uint64_t data_stride, uint32_t level, uint64_t row);

}  // namespace kvp
