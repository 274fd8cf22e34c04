/*
 * Runs the same summation twice from zeroed fractions with one summer and compares the results, so
 * a step needs no stored reference value.
 */
#include "stress/bbp_stress.h"

#include "stress/bbp/bbp_mode_a.h"
#include "stress/bbp/fraction_float.h"

namespace kvp {

BbpStressComponent::BbpStressComponent(bool enabled)
    : StressComponent("BBP", "BBP Digit Extraction", "terms", "AVX2 Float", 1, enabled) {}

void BbpStressComponent::fit(uint64_t) {}

std::unique_ptr<StressRunner> BbpStressComponent::make_runner(void*, uint64_t core) const {
    return std::make_unique<BbpStressRunner>(core);
}

StressResult BbpStressRunner::run() {
    const BBPv2::SummerFP49 summer;
    FractionFloat first(work.fraction_words);
    FractionFloat second(work.fraction_words);
    summer.add_range(first, work.start, work.end, work.term);
    summer.add_range(second, work.start, work.end, work.term);
    // The hook comes between the sums and the comparison, so a word changed there makes the step
    // fail.
    stress_before_check(core, second.words().data(), second.length() * sizeof(uint32_t));
    return StressResult{first == second, 2 * (work.end - work.start), 0.0};
}

}  // namespace kvp
