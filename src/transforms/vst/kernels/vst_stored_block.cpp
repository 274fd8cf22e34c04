// A block's stored form: its packed residue groups in block order, group g
// holding block vectors 4g .. 4g+3.
#include <cstdint>

#include "platform/vector/lanes.h"
#include "transforms/vst/kernels/vst_kernel_networks.h"
#include "transforms/vst/kernels/vst_packed_form.h"
#include "transforms/vst/tables/vst_prime_tables.h"

namespace kvp {

// A group turns 16 doubles (128 bytes) into 96 bytes, so length 64 gives 4 groups and 384 bytes; a
// remainder below 16 is not stored. The stores are streaming ones: stored must be 32-byte aligned,
// and another thread needs a fence before it reads.
void vst_store_block(const VstPrimeRecord& record, const double* block, void* stored, uint32_t length) {
    const __m256d p = lanes_load_doubles(record.prime.lane);
    const __m256d q = lanes_load_doubles(record.neg_inverse.lane);
    auto* out = static_cast<char*>(stored);
    for (uint32_t g = 0; g < length / 16; ++g, block += 16, out += 96)
        vst_pack_residue_group(lanes_load_doubles(block), lanes_load_doubles(block + 4), lanes_load_doubles(block + 8),
                               lanes_load_doubles(block + 12), p, q, out);
}

// No modulus is needed, as the groups hold reduced values: the block gets balanced residues, not
// the unreduced numbers that may have been stored.
void vst_decode_block(const void* stored, double* block, uint32_t length) {
    const auto* in = static_cast<const char*>(stored);
    for (uint32_t g = 0; g < length / 16; ++g, block += 16, in += 96) {
        __m256d v0, v1, v2, v3;
        vst_unpack_residue_group(in, v0, v1, v2, v3);
        lanes_store(block, v0);
        lanes_store(block + 4, v1);
        lanes_store(block + 8, v2);
        lanes_store(block + 12, v3);
    }
}

}  // namespace kvp
