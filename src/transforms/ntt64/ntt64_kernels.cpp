#include "transforms/ntt64/ntt64_kernels.h"

#include "core/assertion.h"
#include "transforms/ntt64/kernels/ntt64_pointwise.h"
#include "transforms/ntt64/kernels/ntt64_pow2_levels.h"
#include "transforms/ntt64/kernels/ntt64_radix_stages.h"
#include "transforms/ntt64/kernels/ntt64_range_check.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {

namespace {

// Until the kernels' bodies exist, any call is a run the layout let through
// by mistake: stop rather than leave the block untouched.
[[noreturn]] void kernel_not_built() { assertion_failure(invalid_function_parameters_text, "", ""); }

// Debug builds only: callers keep the ranges, release kernels trust them.
[[gnu::always_inline]] inline void debug_below(const uint64_t* words, uint32_t count, uint64_t bound) {
#ifndef NDEBUG
    ntt64_kernels::check_below(words, count, bound);
#else
    (void)words, (void)count, (void)bound;
#endif
}

// The bases whose bodies are built; the others keep stopping.
constexpr bool built(uint32_t base) { return base == 1 || base == 3 || base == 5 || base == 7; }

// The forward network of b * 2^K residues: the radix-2 levels down to runs of
// b vectors, the radix-b step of every run, then the four-point stage into
// `out`. Base 1 is the power-of-two transform alone.
template <uint32_t B, uint32_t K, bool Stream>
[[gnu::always_inline]] inline void block_forward(const Ntt64PrimeRecord& record, uint64_t* block, uint64_t* out,
                                                 const void* next) {
    if constexpr (B == 1) {
        ntt64_kernels::pow2_forward<K, Stream>(record, block, out, next);
    } else {
        if (next != nullptr) {
            ntt64_kernels::dif_levels<K, true, B>(record, block, next);
        } else {
            ntt64_kernels::dif_levels<K, false, B>(record, block, nullptr);
        }
        Ntt64RadixStage<int(B)>::template forward<(1 << (K - 2))>(record, block);
        ntt64_kernels::fwd_radix4<(B << (K - 2)), Stream>(record, block, out);
    }
}

// The inverse network over a pointwise result in spectrum order, the mirror
// of block_forward; natural order out, every word below 2p.
template <uint32_t B, uint32_t K>
[[gnu::always_inline]] inline void block_inverse(const Ntt64PrimeRecord& record, uint64_t* block,
                                                 ntt64_kernels::InversePrefetch next) {
    if constexpr (B == 1) {
        ntt64_kernels::pow2_inverse<K>(record, block, next);
    } else {
        ntt64_kernels::inv_radix4<(B << (K - 2))>(record, block);
        Ntt64RadixStage<int(B)>::template inverse<(1 << (K - 2))>(record, block);
        if (next.first != nullptr) {
            ntt64_kernels::dit_levels<K, true, B>(record, block, next);
        } else {
            ntt64_kernels::dit_levels<K, false, B>(record, block, next);
        }
    }
}

}  // namespace

template <uint32_t B, uint32_t K>
void Ntt64FixedKernel<B, K>::forward(const Ntt64PrimeRecord& record, uint64_t* block, const void* next) const {
    if constexpr (built(B)) {
        debug_below(block, length, record.prime);
        block_forward<B, K, false>(record, block, block, next);
        debug_below(block, length, record.prime);
    } else {
        (void)record, (void)block, (void)next;
        kernel_not_built();
    }
}

template <uint32_t B, uint32_t K>
void Ntt64FixedKernel<B, K>::forward_store(const Ntt64PrimeRecord& record, uint64_t* block,
                                           uint64_t* destination) const {
    if constexpr (built(B)) {
        debug_below(block, length, record.prime);
        block_forward<B, K, true>(record, block, destination, nullptr);
    } else {
        (void)record, (void)block, (void)destination;
        kernel_not_built();
    }
}

template <uint32_t B, uint32_t K>
void Ntt64FixedKernel<B, K>::inverse_fsqr(const Ntt64PrimeRecord& record, uint64_t* block, const uint64_t* source,
                                          const void* next) const {
    if constexpr (built(B)) {
        debug_below(source, length, record.prime);
        ntt64_kernels::pointwise_square<length / 4>(record, block, source);
        block_inverse<B, K>(record, block, {next, nullptr});
        debug_below(block, length, 2 * record.prime);
    } else {
        (void)record, (void)block, (void)source, (void)next;
        kernel_not_built();
    }
}

template <uint32_t B, uint32_t K>
void Ntt64FixedKernel<B, K>::inverse_fmul(const Ntt64PrimeRecord& record, uint64_t*, uint64_t* block,
                                          const uint64_t* source_a, const uint64_t* source_b, const void* next_a,
                                          const void* next_b) const {
    if constexpr (built(B)) {
        debug_below(source_b, length, record.prime);
        ntt64_kernels::pointwise_product<length / 4>(record, block, source_a, source_b);
        block_inverse<B, K>(record, block, {next_a, next_a != nullptr ? next_b : nullptr});
        debug_below(block, length, 2 * record.prime);
    } else {
        (void)record, (void)block, (void)source_a, (void)source_b, (void)next_a, (void)next_b;
        kernel_not_built();
    }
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
