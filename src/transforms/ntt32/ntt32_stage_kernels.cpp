#include "transforms/ntt32/ntt32_stage_kernels.h"

#include <array>

#include "transforms/ntt32/ntt32_input_kernels.h"
#include "transforms/ntt32/ntt32_output_kernels.h"
#include "transforms/ntt32/ntt32_primes.h"
#include "transforms/ntt32/ntt32_records.h"

namespace kvp {

namespace ntt32_stage_detail {

std::array<StageKernels, 7> joined_kernels() {
    std::array<StageKernels, 7> all{};
    for (int32_t n = ntt32_min_primes; n <= ntt32_max_primes; ++n) {
        StageKernels& k = all[n - ntt32_min_primes];
        k.mode = n;
        ntt32_input_members(n, k);
        ntt32_output_members(n, k);
    }
    return all;
}

}  // namespace ntt32_stage_detail

const StageKernels* ntt32_stage_kernels(int32_t n) {
    static const std::array<StageKernels, 7> all = ntt32_stage_detail::joined_kernels();
    if (n < ntt32_min_primes || n > ntt32_max_primes) return nullptr;
    return &all[n - ntt32_min_primes];
}

StagePlan ntt32_stage_plan(const Ntt32StageLayout& layout, const StageKernels* kernels) {
    const uint64_t n = layout.prime_count, P = layout.kernel_length;
    StagePlan plan{&layout, kernels, ntt32_point_bits(uint32_t(n)) * P, 32 * n * layout.row_units,
                   ntt32_write_scratch_bytes(uint32_t(n), P)};
    plan.staged_bytes = 4 * uint64_t(ntt32_split_rows(uint32_t(n))) * P;
    return plan;
}

void ntt32_stage_layout_init(Ntt32StageLayout& layout, const Ntt32TableSpec& spec, const Ntt32PrimeRecord* records,
                             uint64_t kernel_length, uint64_t row_units) {
    layout = Ntt32StageLayout{};
    layout.prime_count = spec.prime_count;
    layout.kernel_length = kernel_length;
    layout.row_units = row_units;
    for (uint32_t j = 0; j < spec.prime_count; ++j) {
        const Ntt32PrimeRecord& r = records[j];
        layout.primes[j] = r.constants.p[0];
        layout.two32[j] = r.two32.value[0];
        layout.two32_quotient[j] = r.two32.quotient[0];
        layout.scales[j] = &r.scales[0].value;
    }
    layout.crt_idempotents = spec.crt_idempotents;
    layout.crt_product = spec.crt_product;
    layout.figure = spec.figure;
}

uint64_t ntt32_write_scratch_bytes(uint32_t n, uint64_t kernel_length) { return 4 * uint64_t(n) * kernel_length; }

}  // namespace kvp
