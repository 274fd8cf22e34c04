#include "transforms/ntt64/ntt64_kernels.h"

#include <immintrin.h>

#include "platform/vector/lanes.h"
#include "transforms/ntt64/kernels/ntt64_pointwise.h"
#include "transforms/ntt64/kernels/ntt64_pow2_levels.h"
#include "transforms/ntt64/kernels/ntt64_radix_stages.h"
#include "transforms/ntt64/kernels/ntt64_range_check.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {

namespace {

// Debug builds only: callers keep the ranges, release kernels trust them.
[[gnu::always_inline]] inline void debug_below(const uint64_t* words, uint32_t count, uint64_t bound) {
#ifndef NDEBUG
    ntt64_kernels::check_below(words, count, bound);
#else
    (void)words, (void)count, (void)bound;
#endif
}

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

// Where the other factor of a fused product comes from: the block's own
// spectrum (a square), a spectrum in cache, or a stored one read once.
enum class Factor { own, loaded, streamed };

// Non-temporal touches of `lines` 64-byte lines, at the last byte of each.
[[gnu::always_inline]] inline void prefetch_lines_nta(const void* area, uint32_t lines) {
    const char* base = static_cast<const char*>(area);
    for (uint32_t i = 0; i < lines; i++) _mm_prefetch(base + 63 + 64 * uint64_t(i), _MM_HINT_NTA);
}

// The pointwise step between a fused product's two networks, on the block's
// spectrum (every word below p, so it takes the companion's role) times the
// other factor (any word), lazy results into the block. With Keep, the other
// factor's words go unchanged to `keep` with streaming stores, group by group.
template <uint32_t Vectors, Factor From, bool Keep>
[[gnu::always_inline]] inline void fused_pointwise(const Ntt64PrimeRecord& record, uint64_t* block,
                                                   const uint64_t* factor, uint64_t* keep) {
    const Ntt64Modulus m = Ntt64Modulus::load(record.header.p);
    for (uint32_t i = 0; i < Vectors / 4; i++) {
        __m256i x[4], y[4];
        for (int k = 0; k < 4; k++) x[k] = lanes_load(block + 16 * i + 4 * k);
        for (int k = 0; k < 4; k++) {
            if constexpr (From == Factor::own) {
                y[k] = x[k];
            } else if constexpr (From == Factor::loaded) {
                y[k] = lanes_load(factor + 16 * i + 4 * k);
            } else {
                y[k] = ntt64_kernels::stream_load(factor + 16 * i + 4 * k);
            }
        }
        if constexpr (Keep) {
            for (int k = 0; k < 4; k++) lanes_stream(keep + 16 * i + 4 * k, y[k]);
        }
        for (int k = 0; k < 4; k++) lanes_store(block + 16 * i + 4 * k, ntt64_mul_lazy(y[k], x[k], m));
    }
}

}  // namespace

template <uint32_t B, uint32_t K>
void Ntt64FixedKernel<B, K>::forward(const Ntt64PrimeRecord& record, uint64_t* block, const void* next) const {
    debug_below(block, length, record.prime);
    block_forward<B, K, false>(record, block, block, next);
    debug_below(block, length, record.prime);
}

template <uint32_t B, uint32_t K>
void Ntt64FixedKernel<B, K>::forward_store(const Ntt64PrimeRecord& record, uint64_t* block,
                                           uint64_t* destination) const {
    debug_below(block, length, record.prime);
    block_forward<B, K, true>(record, block, destination, nullptr);
}

template <uint32_t B, uint32_t K>
void Ntt64FixedKernel<B, K>::inverse_fsqr(const Ntt64PrimeRecord& record, uint64_t* block, const uint64_t* source,
                                          const void* next) const {
    debug_below(source, length, record.prime);
    ntt64_kernels::pointwise_square<length / 4>(record, block, source);
    block_inverse<B, K>(record, block, {next, nullptr});
    debug_below(block, length, 2 * record.prime);
}

template <uint32_t B, uint32_t K>
void Ntt64FixedKernel<B, K>::inverse_fmul(const Ntt64PrimeRecord& record, uint64_t*, uint64_t* block,
                                          const uint64_t* source_a, const uint64_t* source_b, const void* next_a,
                                          const void* next_b) const {
    debug_below(source_b, length, record.prime);
    ntt64_kernels::pointwise_product<length / 4>(record, block, source_a, source_b);
    block_inverse<B, K>(record, block, {next_a, next_a != nullptr ? next_b : nullptr});
    debug_below(block, length, 2 * record.prime);
}

template <uint32_t B, uint32_t K>
void Ntt64FixedKernel<B, K>::sqr_block(const Ntt64PrimeRecord& record, uint64_t* block, uint64_t* destination,
                                       const void* next) const {
    debug_below(block, length, record.prime);
    block_forward<B, K, false>(record, block, block, nullptr);
    if (destination != nullptr) {
        fused_pointwise<length / 4, Factor::own, true>(record, block, nullptr, destination);
    } else {
        fused_pointwise<length / 4, Factor::own, false>(record, block, nullptr, nullptr);
    }
    block_inverse<B, K>(record, block, {next, nullptr});
    debug_below(block, length, 2 * record.prime);
}

template <uint32_t B, uint32_t K>
void Ntt64FixedKernel<B, K>::mul_block(const Ntt64PrimeRecord& record, uint64_t* block, const uint64_t* operand,
                                       uint64_t* destination, const void* next) const {
    debug_below(block, length, record.prime);
    block_forward<B, K, false>(record, block, block, nullptr);
    if (destination != nullptr) {
        fused_pointwise<length / 4, Factor::loaded, true>(record, block, operand, destination);
    } else {
        fused_pointwise<length / 4, Factor::loaded, false>(record, block, operand, nullptr);
    }
    block_inverse<B, K>(record, block, {next, nullptr});
    debug_below(block, length, 2 * record.prime);
}

template <uint32_t B, uint32_t K>
void Ntt64FixedKernel<B, K>::mul_stored_block(const Ntt64PrimeRecord& record, uint64_t*, uint64_t* block,
                                              const uint64_t* source, const void* next) const {
    debug_below(block, length, record.prime);
    // The stored spectrum comes from far memory: ask for it before the
    // forward network so it is near by the pointwise step, without keeping
    // it in the outer caches.
    prefetch_lines_nta(source, length / 8);
    block_forward<B, K, false>(record, block, block, nullptr);
    fused_pointwise<length / 4, Factor::streamed, false>(record, block, source, nullptr);
    block_inverse<B, K>(record, block, {next, nullptr});
    debug_below(block, length, 2 * record.prime);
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
