#include "digits/radix/cbrv2_table.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "core/exceptions.h"
#include "core/text_format.h"
#include "multiply/algorithm_table.h"
#include "digits/radix/progress_section.h"

namespace kvp {

template <typename W>
void release_level_multipliers(ConvertPlanP<W>& plan) {
    for (SizedMultiplier*& m : plan.level_multiplier) {
        if (m != nullptr) m->~SizedMultiplier();
        m = nullptr;
    }
}

template <typename W>
void kvp_CBRv2_ci_btrf_build_table(TransformTableSet* tables, StatusNode* sink, ConvertPlanP<W>& plan,
                                   unsigned char* table, uint64_t* final_power_len, W* work, void* scratch,
                                   Parallelizer* parallelizer) {
    if (plan.levels == 0) return;
    constexpr double digits_per_word = sizeof(W) == 8 ? 19.265919722494797 : 9.632959861247398;
    uint64_t z = plan.power_start;
    uint64_t c = plan.power_len;
    const TransformContext context{plan.threads, parallelizer, nullptr, tables};
    // Spectra are made with all threads; products later use the level's.
    MultiplierBuffer temporary_buffer;
    plan.level_multiplier[0] =
        AlgorithmTable::build_multiplier<W>(&plan.multipliers[0], plan.mul_len[0], plan.level_threads[0]);
    std::optional<MultiplierGuard> maker(
        std::in_place, AlgorithmTable::build_multiplier<W>(&temporary_buffer, plan.mul_len[0], plan.threads));
    (*maker)->forward(context, scratch, table, plan.base_power + z, c);
    const W* power = plan.base_power + z;
    for (uint32_t k = 1; k < plan.levels; k++) {
        z *= 2;
        const ProgressSection item(
            sink, {to_string_paren('Y', static_cast<int64_t>(std::floor(static_cast<double>(2 * c) * digits_per_word)) + 1)}, true);
        (*maker)->inverse_fsqr(context, scratch, table + plan.spectrum_offset[k], table + plan.spectrum_offset[k - 1],
                               work, 0, 2 * c);
        W* square = work;
        c *= 2;
        if (square[c - 1] == 0) c--;
        if (square[0] == 0) {
            z++;
            c--;
            square++;
        }
        if (z != plan.shift_words[k])
            throw AlgorithmFailedException("kvp_CBRv2_ci_btrf_build_table()", "Mismatching exponents.");
        // The square moves to the front of the work area for the next level.
        if (square != work) std::memmove(work, square, c * sizeof(W));
        power = work;
        plan.level_multiplier[k] =
            AlgorithmTable::build_multiplier<W>(&plan.multipliers[k], plan.mul_len[k], plan.level_threads[k]);
        maker.reset();
        maker.emplace(AlgorithmTable::build_multiplier<W>(&temporary_buffer, plan.mul_len[k], plan.threads));
        (*maker)->forward(context, scratch, table + plan.spectrum_offset[k], power, c);
    }
    if (final_power_len != nullptr) *final_power_len = c;
}

#define KVP_CBRV2_TABLE(W)                                                                                      \
    template void kvp_CBRv2_ci_btrf_build_table<W>(TransformTableSet*, StatusNode*, ConvertPlanP<W>&,          \
                                                   unsigned char*, uint64_t*, W*, void*, Parallelizer*);       \
    template void release_level_multipliers<W>(ConvertPlanP<W>&);
KVP_CBRV2_TABLE(uint32_t)
KVP_CBRV2_TABLE(uint64_t)
#undef KVP_CBRV2_TABLE

}  // namespace kvp
