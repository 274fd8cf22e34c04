#include "transforms/vst/kernels/vst_stage_kernels.h"

#include "platform/vector/lanes.h"
#include "transforms/ntt/ntt_stage_kernel_table.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/tables/vst_modular.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {

namespace {

constexpr NttStageKernelTable<VstStageKernels, vst_min_primes, vst_max_primes> vst_kernels{{{
    {4, vst_c17_unpack_in_m1, vst_residues_in_m1, vst_residues_in_m1_prefetch, vst_reconstruct_m1, vst_c17_carry_m1},
    {5, vst_c17_unpack_in_m2, vst_residues_in_m2, vst_residues_in_m2_prefetch, vst_reconstruct_m2, vst_c17_carry_m2},
    {6, vst_c17_unpack_in_m3, vst_residues_in_m3, vst_residues_in_m3_prefetch, vst_reconstruct_m3, vst_c17_carry_m3},
    {7, vst_c17_unpack_in_m4, vst_residues_in_m4, vst_residues_in_m4_prefetch, vst_reconstruct_m4, vst_c17_carry_m4},
    {8, vst_c17_unpack_in_m5, vst_residues_in_m5, vst_residues_in_m5_prefetch, vst_reconstruct_m5, vst_c17_carry_m5},
    {9, vst_c17_unpack_in_m6, vst_residues_in_m6, vst_residues_in_m6_prefetch, vst_reconstruct_m6, vst_c17_carry_m6},
    {10, vst_c17_unpack_in_m7, vst_residues_in_m7, vst_residues_in_m7_prefetch, vst_reconstruct_m7, vst_carry_m7},
    {11, vst_c17_unpack_in_m8, vst_residues_in_m8, vst_residues_in_m8_prefetch, vst_reconstruct_m8, vst_carry_m8},
}}};

}  // namespace

const VstStageKernels* vst_stage_kernels(int32_t primes) { return vst_kernels.find(primes); }

void vst_scale_row(const VstTables& tables, const VstLayout& layout, double* row, uint32_t scale_index) {
    for (int32_t prime = 0; prime < tables.primes; ++prime) {
        const VstPrimeRecord& record = tables.prime_records[prime];
        const VstModulus modulus(record);
        const __m256d scale = lanes_set_double(record.length_inverses[scale_index]);
        double* residues = row + uint64_t(prime) * layout.block_stride * 4;
        for (uint64_t v = 0; v < layout.kernel_vectors; ++v) {
            const __m256d x = lanes_load_doubles(residues + 4 * v);
            lanes_store(residues + 4 * v, modulus.reduce(modulus.mul(x, scale)));
        }
    }
}

}  // namespace kvp
