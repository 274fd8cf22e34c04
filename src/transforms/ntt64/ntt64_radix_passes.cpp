/*
 * Gives the four radix passes their plain entry points over one shared template. Each entry fixes
 * the number of fused levels and the direction; the template turns row strides into word
 * distances, checks the input range in debug builds and hands the group to row_network, which does
 * the arithmetic and moves the rows. No state is kept between calls.
 */
#include "transforms/ntt64/ntt64_radix_passes.h"

#include "transforms/ntt64/kernels/ntt64_range_check.h"
#include "transforms/ntt64/kernels/ntt64_row_network.h"
#include "transforms/ntt64/ntt64_layout.h"

namespace kvp {

namespace {

using ntt64_kernels::RowPorts;

// Debug builds only: the forward's dense rows below p, the inverse's work
// rows below 2p, as the callers keep them.
void debug_rows_below(const Ntt64Layout& layout, const uint64_t* first, uint64_t pitch, uint32_t rows,
                      uint64_t bound) {
#ifndef NDEBUG
    // Scans kernel_length of each row rather than the full pitch, so the spare vector between work
    // rows is left out.
    for (uint32_t r = 0; r < rows; ++r)
        ntt64_kernels::check_below(first + r * pitch, uint32_t(layout.kernel_length), bound);
#else
    (void)layout, (void)first, (void)pitch, (void)rows, (void)bound;
#endif
}

// A is the number of fused levels, so a group has 2^A rows. Ports follows from the direction and
// decides whether the dense pointer is const.
template <uint32_t A, bool Inverse, RowPorts Ports = Inverse ? RowPorts::to_dense : RowPorts::from_dense>
void radix_pass(const Ntt64Layout& layout, const Ntt64PrimeRecord& prime, uint64_t* work, uint64_t work_stride,
                ntt64_kernels::DenseRows<Ports> data, uint64_t data_stride, uint32_t level, uint64_t row) {
    // Strides count rows, pitches count 64-bit words, four to a vector. With a block_stride of
    // 1025 and a stride of 8 rows, the pitch is 8 * 1025 * 4 = 32800 words. The two sides need
    // separate pitches because their rows are spaced differently.
    const uint64_t work_pitch = work_stride * layout.block_stride * 4;
    const uint64_t data_pitch = data_stride * layout.stored_row * 4;
    // Only the side being read is checked, and before the network runs, because the inverse
    // overwrites its work rows.
    if constexpr (Inverse)
        debug_rows_below(layout, work, work_pitch, 1u << A, 2 * prime.prime);
    else
        debug_rows_below(layout, data, data_pitch, 1u << A, prime.prime);
    ntt64_kernels::row_network<A, Inverse, Ports>(prime, layout, work, work_pitch, data, data_pitch, level, row);
}

}  // namespace

// With level 5 the stride is 8, so row 3 takes global rows 3, 11, 19 and 27, and eight calls cover
// the 32 rows.
void ntt64_radix_pass_fwd_small(const Ntt64Layout& layout, const Ntt64PrimeRecord& prime, uint64_t* work,
                                uint64_t work_stride, const uint64_t* data, uint64_t data_stride, uint32_t level,
                                uint64_t row) {
    radix_pass<2, false>(layout, prime, work, work_stride, data, data_stride, level, row);
}

void ntt64_radix_pass_inv_small(const Ntt64Layout& layout, const Ntt64PrimeRecord& prime, uint64_t* work,
                                uint64_t work_stride, uint64_t* data, uint64_t data_stride, uint32_t level,
                                uint64_t row) {
    radix_pass<2, true>(layout, prime, work, work_stride, data, data_stride, level, row);
}

void ntt64_radix_pass_fwd(const Ntt64Layout& layout, const Ntt64PrimeRecord& prime, uint64_t* work,
                          uint64_t work_stride, const uint64_t* data, uint64_t data_stride, uint32_t level,
                          uint64_t row) {
    radix_pass<3, false>(layout, prime, work, work_stride, data, data_stride, level, row);
}

// With level 5 the stride is 4, so row 1 takes rows 1, 5, 9 and so on to 29, and four calls cover
// the 32 rows.
void ntt64_radix_pass_inv(const Ntt64Layout& layout, const Ntt64PrimeRecord& prime, uint64_t* work,
                          uint64_t work_stride, uint64_t* data, uint64_t data_stride, uint32_t level, uint64_t row) {
    radix_pass<3, true>(layout, prime, work, work_stride, data, data_stride, level, row);
}

}  // namespace kvp
