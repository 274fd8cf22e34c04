// A block's stored form: its packed residue groups in block order, group g
// holding block vectors 4g .. 4g+3.
#include <cstdint>

#include "transforms/vst/kernels/vst_kernel_networks.h"
#include "transforms/vst/kernels/vst_packed_form.h"
#include "transforms/vst/tables/vst_prime_tables.h"

namespace kvp {

void vst_store_block(const VstPrimeRecord& record, const double* block, void* stored, uint32_t length) {
    const __m256d p = _mm256_load_pd(record.prime.lane);
    const __m256d q = _mm256_load_pd(record.neg_inverse.lane);
    auto* out = static_cast<char*>(stored);
    for (uint32_t g = 0; g < length / 16; ++g, block += 16, out += 96)
        vst_pack_residue_group(_mm256_load_pd(block), _mm256_load_pd(block + 4), _mm256_load_pd(block + 8),
                               _mm256_load_pd(block + 12), p, q, out);
}

void vst_decode_block(const void* stored, double* block, uint32_t length) {
    const auto* in = static_cast<const char*>(stored);
    for (uint32_t g = 0; g < length / 16; ++g, block += 16, in += 96) {
        __m256d v0, v1, v2, v3;
        vst_unpack_residue_group(in, v0, v1, v2, v3);
        _mm256_store_pd(block, v0);
        _mm256_store_pd(block + 4, v1);
        _mm256_store_pd(block + 8, v2);
        _mm256_store_pd(block + 12, v3);
    }
}

}  // namespace kvp
