/*
 * Supplies the generic stages with the kernel set of a prime count, the byte and bit sizes of a
 * plan, and the layout of constants the kernels read. The layout is filled from the prime records
 * first, and the plan then takes its sizes from it and keeps its address.
 */
#include "transforms/ntt32/ntt32_stage_kernels.h"

#include "transforms/ntt/ntt_stage_kernel_table.h"
#include "transforms/ntt32/ntt32_input_kernels.h"
#include "transforms/ntt32/ntt32_output_kernels.h"
#include "transforms/ntt32/ntt32_primes.h"
#include "transforms/ntt32/ntt32_records.h"

namespace kvp {

const StageKernels* ntt32_stage_kernels(int32_t n) {
    using Table = NttStageKernelTable<StageKernels, ntt32_min_primes, ntt32_max_primes>;
    // Built once, on the first call, and shared by later ones; the language makes that
    // initialisation thread-safe. Each set starts zeroed and gets its input and output members
    // from two separate fillers.
    static const Table all = Table::build([](int32_t mode) {
        StageKernels k{};
        k.mode = mode;
        ntt32_input_members(mode, k);
        ntt32_output_members(mode, k);
        return k;
    });
    return all.find(n);
}

StagePlan ntt32_stage_plan(const Ntt32StageLayout& layout, const StageKernels* kernels) {
    // For n = 3, P = 64, f = 8: 32 * 64 = 2048 bits a block, 768 bytes of points, 768 of product
    // rows and 256 for the one split row. The plan points at the layout, which must outlive it.
    const uint64_t n = layout.prime_count, P = layout.kernel_length;
    return {&layout, kernels, ntt32_point_bits(uint32_t(n)) * P, 32 * n * layout.row_units,
            ntt32_write_scratch_bytes(uint32_t(n), P), 4 * uint64_t(ntt32_split_rows(uint32_t(n))) * P};
}

void ntt32_stage_layout_init(Ntt32StageLayout& layout, const Ntt32TableSpec& spec, const Ntt32PrimeRecord* records,
                             uint64_t kernel_length, uint64_t row_units) {
    // Clears the entries past prime_count; the arrays have room for nine primes.
    layout = Ntt32StageLayout{};
    layout.prime_count = spec.prime_count;
    layout.kernel_length = kernel_length;
    layout.row_units = row_units;
    for (uint32_t j = 0; j < spec.prime_count; ++j) {
        const Ntt32PrimeRecord& r = records[j];
        layout.primes[j] = r.constants.p[0];
        layout.two32[j] = r.two32.value[0];
        layout.two32_quotient[j] = r.two32.quotient[0];
        // Borrowed, not copied: the records must stay in place as long as the layout is used.
        // Stepping on from this first value word reaches its quotient, then the next pair.
        layout.scales[j] = &r.scales[0].value;
    }
    layout.crt_idempotents = spec.crt_idempotents;
    layout.crt_product = spec.crt_product;
    layout.figure = spec.figure;
}

uint64_t ntt32_write_scratch_bytes(uint32_t n, uint64_t kernel_length) { return 4 * uint64_t(n) * kernel_length; }

}  // namespace kvp
