/*
 * Squares one operand in every step and judges each product by its residue. The constructor cuts
 * the block into operand, product and scratch and works out the square's residue once. A step
 * writes only product and scratch, so that value stays valid for later steps.
 */
#include "stress/bkt_stress.h"

#include "multiply/bkt_algorithm.h"
#include "numbers/karatsuba.h"
#include "numbers/residue.h"

namespace kvp {

uint64_t bkt_stress_bytes(uint64_t n) {
    constexpr uint64_t threshold = kvp::karatsuba_mul_threshold<uint64_t>;
    if (n < threshold) return 24 * n;
    return 40 * n + 8 * kvp::karatsuba_level_sum(n, threshold);
}

BktStressComponent::BktStressComponent(bool enabled)
    : StressComponent("BKT", "Basecase + Karatsuba", "words", "Scalar Integer", 2, enabled) {
    fit(0);
}

void BktStressComponent::fit(uint64_t budget) {
    const uint64_t max_bits = kvp::bkt_algorithm<uint64_t>().max_bits;
    // A product of two n-word operands has 128n bits, so max_bits / 128 is the largest n allowed,
    // and the added 1 makes it an exclusive bound.
    fit_largest(budget, max_bits / 128 + 1, bkt_stress_bytes);
}

std::unique_ptr<StressRunner> BktStressComponent::make_runner(void* block, uint64_t core) const {
    return std::make_unique<BktStressRunner>(size, block, core);
}

BktStressRunner::BktStressRunner(uint64_t n, void* block, uint64_t core) : n(n), core(core) {
    uint64_t* p = static_cast<uint64_t*>(block);
    operand = p;
    product = p + n;
    // Below the Karatsuba threshold this points just past the block, which then holds no scratch.
    scratch = p + 3 * n;
    operand_residue = kvp::fill_random_words(operand, n, 0);
    expected_residue = operand_residue;
    kvp::residue_mul(expected_residue, operand_residue);
}

StressResult BktStressRunner::run() {
    kvp::karatsuba_mul<uint64_t>(product, operand, n, operand, n, scratch);
    stress_before_check(core, product, 2 * n * sizeof(uint64_t));
    return check();
}

StressResult BktStressRunner::check() const {
    const uint64_t actual = kvp::hash_words(0, product, 2 * n);
    // Fully reduced: a single fold can leave M + 1 for a lazily reduced 1.
    return StressResult{kvp::residue_canonical(actual) == kvp::residue_canonical(expected_residue), n, 0};
}

}  // namespace kvp
