#include "transforms/ntt64/ntt64_kernels.h"

#include "core/assertion.h"

namespace kvp {

namespace {

// Until the kernels' bodies exist, any call is a run the layout let through
// by mistake: stop rather than leave the block untouched.
[[noreturn]] void kernel_not_built() { assertion_failure(invalid_function_parameters_text, "", ""); }

}  // namespace

template <uint32_t B, uint32_t K>
void Ntt64FixedKernel<B, K>::forward(const Ntt64PrimeRecord&, uint64_t*, const void*) const {
    kernel_not_built();
}

template <uint32_t B, uint32_t K>
void Ntt64FixedKernel<B, K>::forward_store(const Ntt64PrimeRecord&, uint64_t*, uint64_t*) const {
    kernel_not_built();
}

template <uint32_t B, uint32_t K>
void Ntt64FixedKernel<B, K>::inverse_fsqr(const Ntt64PrimeRecord&, uint64_t*, const uint64_t*, const void*) const {
    kernel_not_built();
}

template <uint32_t B, uint32_t K>
void Ntt64FixedKernel<B, K>::inverse_fmul(const Ntt64PrimeRecord&, uint64_t*, uint64_t*, const uint64_t*,
                                          const uint64_t*, const void*, const void*) const {
    kernel_not_built();
}

template <uint32_t B, uint32_t K>
void Ntt64FixedKernel<B, K>::sqr_block(const Ntt64PrimeRecord&, uint64_t*, uint64_t*, const void*) const {
    kernel_not_built();
}

template <uint32_t B, uint32_t K>
void Ntt64FixedKernel<B, K>::mul_block(const Ntt64PrimeRecord&, uint64_t*, const uint64_t*, uint64_t*,
                                       const void*) const {
    kernel_not_built();
}

template <uint32_t B, uint32_t K>
void Ntt64FixedKernel<B, K>::mul_stored_block(const Ntt64PrimeRecord&, uint64_t*, uint64_t*, const uint64_t*,
                                              const void*) const {
    kernel_not_built();
}

template class Ntt64FixedKernel<1, 5>;
template class Ntt64FixedKernel<1, 6>;
template class Ntt64FixedKernel<1, 7>;
template class Ntt64FixedKernel<3, 4>;
template class Ntt64FixedKernel<3, 5>;
template class Ntt64FixedKernel<3, 6>;
template class Ntt64FixedKernel<5, 4>;
template class Ntt64FixedKernel<5, 5>;
template class Ntt64FixedKernel<7, 4>;
template class Ntt64FixedKernel<7, 5>;

// Every entry is fixed at compile time.
static_assert(ntt64_block_kernels[20] == &ntt64_kernel_128 && ntt64_block_kernels[15] == &ntt64_kernel_224);

}  // namespace kvp
