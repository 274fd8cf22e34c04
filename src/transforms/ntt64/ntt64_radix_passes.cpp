#include "transforms/ntt64/ntt64_radix_passes.h"

#include "transforms/ntt64/kernels/ntt64_row_network.h"
#include "transforms/ntt64/ntt64_layout.h"

namespace kvp {

namespace {

using ntt64_kernels::RowPorts;

template <uint32_t A, bool Inverse, RowPorts Ports = Inverse ? RowPorts::to_dense : RowPorts::from_dense>
void radix_pass(const Ntt64Layout& layout, const Ntt64PrimeRecord& prime, uint64_t* work, uint64_t work_stride,
                ntt64_kernels::DenseRows<Ports> data, uint64_t data_stride, uint32_t level, uint64_t row) {
    ntt64_kernels::row_network<A, Inverse, Ports>(prime, layout, work, work_stride * layout.block_stride * 4, data,
                                                  data_stride * layout.stored_row * 4, level, row);
}

}  // namespace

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

void ntt64_radix_pass_inv(const Ntt64Layout& layout, const Ntt64PrimeRecord& prime, uint64_t* work,
                          uint64_t work_stride, uint64_t* data, uint64_t data_stride, uint32_t level, uint64_t row) {
    radix_pass<3, true>(layout, prime, work, work_stride, data, data_stride, level, row);
}

}  // namespace kvp
