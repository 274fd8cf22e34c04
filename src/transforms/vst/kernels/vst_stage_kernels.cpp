/*
 * Binds the kernels for a prime count from a table built on first use, and scales a working row in
 * place, prime by prime.
 */
#include "transforms/vst/kernels/vst_stage_kernels.h"

#include "platform/vector/lanes.h"
#include "transforms/ntt/ntt_output_kernels.h"
#include "transforms/ntt/ntt_stage_kernel_table.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/tables/vst_modular.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {

// The mode's entry of each kernel table the Vector Transform keeps.
const VstStageKernels* vst_stage_kernels(int32_t primes) {
    using Table = NttStageKernelTable<VstStageKernels, vst_min_primes, vst_max_primes>;
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static const Table all = Table::build([](int32_t n) {
        // The kernel arrays start at the smallest prime count, so n == vst_min_primes reads entry
        // 0.
        const int32_t i = n - vst_min_primes;
        return VstStageKernels{n, vst_unpack_kernels[i], vst_residue_kernels[i], vst_residue_prefetch_kernels[i],
                               vst_reconstruct_kernel(n), vst_carry_kernel(uint32_t(n))};
    });
    return all.find(primes);
}

void vst_scale_row(const VstTables& tables, const VstLayout& layout, double* row, uint32_t scale_index) {
    for (int32_t prime = 0; prime < tables.primes; ++prime) {
        const VstPrimeRecord& record = tables.prime_records[prime];
        const VstModulus modulus(record);
        const __m256d scale = lanes_set_double(record.length_inverses[scale_index]);
        // The callback's integer lanes carry the bits of doubles, so the casts reinterpret them
        // and convert nothing.
        ntt_scale_row(row + uint64_t(prime) * layout.block_stride * 4, layout.kernel_vectors, [&](__m256i x) {
            return lanes_as_ints(modulus.reduce(modulus.mul(lanes_as_doubles(x), scale)));
        });
    }
}

}  // namespace kvp
