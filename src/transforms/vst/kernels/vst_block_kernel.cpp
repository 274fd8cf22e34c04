/*
 * Runs cyclic convolutions of one block modulo one prime: a forward network, a pointwise square or
 * product, then an inverse network, all in the caller's block. The methods differ in where the
 * second factor comes from (the block itself, another block's spectrum, or a stored packed one)
 * and in whether a spectrum is kept for later use. Factors that may be stored are reduced before
 * the pointwise step, so a product made now agrees with one made from the stored copy. The kernels
 * hold no working state, and the tables at the end find one by its m and k or by its length.
 */
#include "transforms/vst/kernels/vst_block_kernel.h"

#include "platform/vector/lanes.h"
#include "transforms/vst/kernels/vst_kernel_networks.h"
#include "transforms/vst/kernels/vst_packed_form.h"
#include "transforms/vst/tables/vst_modular.h"
#include "transforms/vst/tables/vst_prime_tables.h"

namespace kvp {

namespace {

// One stored group: four vectors, 16 values, 96 bytes.
constexpr uint32_t group_values = 16;

// The pointwise steps between the networks, two vectors a step (L is a
// multiple of 16, so whole steps).

// x := x * x.
void square_values(const VstModulus& mod, double* block, uint32_t length) {
    for (uint32_t i = 0; i < length; i += 8) {
        const __m256d x0 = lanes_load_doubles(block + i), x1 = lanes_load_doubles(block + i + 4);
        lanes_store(block + i, mod.mul(x0, x0));
        lanes_store(block + i + 4, mod.mul(x1, x1));
    }
}

// x := reduce(x)^2; the balanced residue first, so the square matches that
// of the decoded stored value bit for bit.
void reduce_square_values(const VstModulus& mod, double* block, uint32_t length) {
    for (uint32_t i = 0; i < length; i += 8) {
        const __m256d y0 = mod.reduce(lanes_load_doubles(block + i));
        const __m256d y1 = mod.reduce(lanes_load_doubles(block + i + 4));
        lanes_store(block + i, mod.mul(y0, y0));
        lanes_store(block + i + 4, mod.mul(y1, y1));
    }
}

// x := factor * x.
void multiply_values(const VstModulus& mod, double* block, const double* factors, uint32_t length) {
    for (uint32_t i = 0; i < length; i += 8) {
        const __m256d a0 = lanes_load_doubles(factors + i), a1 = lanes_load_doubles(factors + i + 4);
        lanes_store(block + i, mod.mul(lanes_load_doubles(block + i), a0));
        lanes_store(block + i + 4, mod.mul(lanes_load_doubles(block + i + 4), a1));
    }
}

// x := reduce(a) * x, a the other operand's unreduced spectrum.
void multiply_reduced_values(const VstModulus& mod, double* block, const double* spectrum, uint32_t length) {
    for (uint32_t i = 0; i < length; i += 8) {
        const __m256d y0 = mod.reduce(lanes_load_doubles(spectrum + i));
        const __m256d y1 = mod.reduce(lanes_load_doubles(spectrum + i + 4));
        lanes_store(block + i, mod.mul(y0, lanes_load_doubles(block + i)));
        lanes_store(block + i + 4, mod.mul(y1, lanes_load_doubles(block + i + 4)));
    }
}

// The forms with a destination go a stored group a step: reduce the group's
// four vectors, store them (their own reduction then changes nothing), and
// square or multiply the reduced values.
void reduce_group(const VstModulus& mod, const double* values, double* reduced) {
    for (uint32_t i = 0; i < group_values; i += 4) lanes_store(reduced + i, mod.reduce(lanes_load_doubles(values + i)));
}

// Packs the reduced spectrum and squares it in one pass over the block. Each group advances `out`
// by 96 bytes, so a block of 48 values takes three groups and 288 bytes, which is 6L.
void keep_square_values(const VstPrimeRecord& record, const VstModulus& mod, double* block, void* stored,
                        uint32_t length) {
    alignas(32) double reduced[group_values];
    char* out = static_cast<char*>(stored);
    for (uint32_t g = 0; g < length / group_values; ++g, out += vst_group_bytes) {
        double* values = block + g * group_values;
        reduce_group(mod, values, reduced);
        vst_store_block(record, reduced, out, group_values);
        for (uint32_t i = 0; i < group_values; i += 4) {
            const __m256d y = lanes_load_doubles(reduced + i);
            lanes_store(values + i, mod.mul(y, y));
        }
    }
}

// What is stored is the other operand's spectrum, not the block's own. The reduction goes to a
// local array, so `spectrum` stays as it was and can serve further products.
void keep_multiply_values(const VstPrimeRecord& record, const VstModulus& mod, double* block, const double* spectrum,
                          void* stored, uint32_t length) {
    alignas(32) double reduced[group_values];
    char* out = static_cast<char*>(stored);
    for (uint32_t g = 0; g < length / group_values; ++g, out += vst_group_bytes) {
        double* values = block + g * group_values;
        reduce_group(mod, spectrum + g * group_values, reduced);
        vst_store_block(record, reduced, out, group_values);
        for (uint32_t i = 0; i < group_values; i += 4)
            lanes_store(values + i, mod.mul(lanes_load_doubles(reduced + i), lanes_load_doubles(values + i)));
    }
}

}  // namespace

template <int B, int K>
void VstSizedBlockKernel<B, K>::forward(const VstPrimeRecord& prime, double* block, const void* hint) const {
    VstPrefetcher prefetch(base_length, hint);
    vst_forward_network<B, K>(prime, block, prefetch);
    // The network issues prefetches as it runs; this sends whatever part of the hinted range it
    // did not get to.
    prefetch.issue_rest();
}

template <int B, int K>
void VstSizedBlockKernel<B, K>::forward_store(const VstPrimeRecord& prime, double* block, void* stored) const {
    VstPrefetcher none;
    vst_forward_network<B, K>(prime, block, none);
    // The network leaves its values unreduced, and the packing reduces them itself, so no separate
    // pass is needed here.
    vst_store_block(prime, block, stored, base_length);
}

template <int B, int K>
void VstSizedBlockKernel<B, K>::inverse_fsqr(const VstPrimeRecord& prime, double* block, const void* stored,
                                             const void* hint) const {
    vst_decode_block(stored, block, base_length);
    // Stored values were reduced before they were packed, so the decoded ones can be squared
    // directly, unlike the fresh spectrum in sqr_keep.
    square_values(VstModulus(prime), block, base_length);
    // The network spreads the prefetches itself (the length-32 one issues a
    // single one).
    VstPrefetcher prefetch(base_length, hint);
    vst_inverse_network<B, K>(prime, block, prefetch);
}

template <int B, int K>
void VstSizedBlockKernel<B, K>::inverse_fmul(const VstPrimeRecord& prime, double* scratch, double* block,
                                             const void* stored_a, const void* stored_b, const void* hint_a,
                                             const void* hint_b) const {
    // The two operands must be decoded to separate places, because the product overwrites `block`
    // while it still reads `scratch`. Only `block` goes on to the inverse network.
    vst_decode_block(stored_a, scratch, base_length);
    vst_decode_block(stored_b, block, base_length);
    multiply_values(VstModulus(prime), block, scratch, base_length);
    VstPrefetcher prefetch(base_length, hint_a, hint_b);
    vst_inverse_network<B, K>(prime, block, prefetch);
    prefetch.issue_rest();
}

template <int B, int K>
void VstSizedBlockKernel<B, K>::sqr_keep(const VstPrimeRecord& prime, double* block, void* stored,
                                         const void* hint) const {
    // The hint is saved for the inverse network below, so the forward one runs with an empty
    // prefetcher.
    VstPrefetcher none;
    vst_forward_network<B, K>(prime, block, none);
    const VstModulus mod(prime);
    // Both branches square the reduced values, so the result is the same whether or not the
    // spectrum is kept.
    if (stored != nullptr)
        keep_square_values(prime, mod, block, stored, base_length);
    else
        reduce_square_values(mod, block, base_length);
    VstPrefetcher prefetch(base_length, hint);
    vst_inverse_network<B, K>(prime, block, prefetch);
    prefetch.issue_rest();
}

// `spectrum` must be a different block: the forward network overwrites `block` before `spectrum`
// is first read.
template <int B, int K>
void VstSizedBlockKernel<B, K>::mul_pair(const VstPrimeRecord& prime, double* block, const double* spectrum,
                                         void* stored, const void* hint) const {
    VstPrefetcher none;
    vst_forward_network<B, K>(prime, block, none);
    const VstModulus mod(prime);
    // Only the other operand is reduced; the block's own spectrum enters the product as the
    // network left it. Both branches multiply the same values in the same order, so storing does
    // not alter the result.
    if (stored != nullptr)
        keep_multiply_values(prime, mod, block, spectrum, stored, base_length);
    else
        multiply_reduced_values(mod, block, spectrum, base_length);
    VstPrefetcher prefetch(base_length, hint);
    vst_inverse_network<B, K>(prime, block, prefetch);
    prefetch.issue_rest();
}

template <int B, int K>
void VstSizedBlockKernel<B, K>::mul_stored(const VstPrimeRecord& prime, double* scratch, double* block,
                                           const void* stored, const void* hint) const {
    // The stored block is read once, soon: non-temporal prefetches while the
    // forward network runs.
    VstPrefetcher incoming(base_length, stored, nullptr, true);
    vst_forward_network<B, K>(prime, block, incoming);
    incoming.issue_rest();
    // Decoding waits until the forward network is done, which gives the prefetches time to bring
    // the packed data in. `scratch` is not touched before this point.
    vst_decode_block(stored, scratch, base_length);
    multiply_values(VstModulus(prime), block, scratch, base_length);
    VstPrefetcher prefetch(base_length, hint);
    vst_inverse_network<B, K>(prime, block, prefetch);
    prefetch.issue_rest();
}

// The member templates are defined in this file, so each length used elsewhere has to be
// instantiated here. A new length also needs a kernel object and an entry in vst_block_kernels,
// whose size is fixed at ten.
template class VstSizedBlockKernel<1, 5>;
template class VstSizedBlockKernel<3, 4>;
template class VstSizedBlockKernel<1, 6>;
template class VstSizedBlockKernel<5, 4>;
template class VstSizedBlockKernel<3, 5>;
template class VstSizedBlockKernel<7, 4>;
template class VstSizedBlockKernel<1, 7>;
template class VstSizedBlockKernel<5, 5>;
template class VstSizedBlockKernel<3, 6>;
template class VstSizedBlockKernel<7, 5>;

namespace {

constexpr VstBlockKernel32 kernel_32;
constexpr VstBlockKernel48 kernel_48;
constexpr VstBlockKernel64 kernel_64;
constexpr VstBlockKernel80 kernel_80;
constexpr VstBlockKernel96 kernel_96;
constexpr VstBlockKernel112 kernel_112;
constexpr VstBlockKernel128 kernel_128;
constexpr VstBlockKernel160 kernel_160;
constexpr VstBlockKernel192 kernel_192;
constexpr VstBlockKernel224 kernel_224;

}  // namespace

// Declared extern in the header, so the constant keeps its external name.
constexpr const VstBlockKernel* vst_block_kernels[10] = {&kernel_32,  &kernel_48,  &kernel_64,  &kernel_80,
                                                         &kernel_96,  &kernel_112, &kernel_128, &kernel_160,
                                                         &kernel_192, &kernel_224};

// constinit makes the build fail if the table could not be filled at compile time. Slots follow
// from m and k: m = 3, k = 5 gives 3 * 4 + 1 = 13, and m = 1, k = 7 gives 5 * 4 + 0 = 20. The odd
// m of 1, 3, 5 and 7 halve to 0 to 3, so no two kernels share a slot.
constinit const KernelTable<VstBlockKernel> vst_kernel_table = [] {
    KernelTable<VstBlockKernel> table{};
    table.fill(nullptr);
    for (const VstBlockKernel* kernel : vst_block_kernels) table.at(static_cast<size_t>(kernel_slot(kernel->m, kernel->k))) = kernel;
    return table;
}();

// Searches by total length instead of by slot. The ten lengths are distinct, so the first match is
// the only one; 144, for example, matches none and gives null, which the caller has to handle.
const VstBlockKernel* vst_block_kernel(uint32_t base_length) {
    for (const VstBlockKernel* kernel : vst_block_kernels) {
        if (kernel->base_length == base_length) return kernel;
    }
    return nullptr;
}

}  // namespace kvp
