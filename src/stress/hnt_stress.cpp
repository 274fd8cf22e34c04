/*
 * Sizes a Hybrid NTT square to a budget and builds the instance that runs it. Each probe by fit
 * goes through memory_for, which rebuilds hnt and sizer for that n. The instance gets a multiplier
 * built anew from size, while its tables come from the component's sizer, so size and sizer must
 * belong together.
 */
#include "stress/hnt_stress.h"

#include <stdexcept>

#include "core/sizes.h"
#include "stress/transform_test_instance.h"
#include "transforms/fft/hybrid_ntt_algorithm.h"

namespace kvp {

HntStressComponent::HntStressComponent(bool enabled)
    : StressComponent("HNT", "Hybrid NTT", "blocks", "Mixed Workload", 5, enabled) {
    fit(0);
}

uint64_t HntStressComponent::memory_for(uint64_t n) {
    const uint64_t bits = 128 * n;
    hnt.emplace(bits, 1);
    // A fresh sizer drops the reservations of earlier probes.
    sizer = MulSizer();
    sizer.fft.reserve(hybrid_ntt_max_element_bits(bits));
    sizer.limit = bits;
    // Saturating sums stay huge on overflow; a wrapped one could look small enough to fit the
    // budget.
    uint64_t bytes = saturating_multiply(hnt->spectrum_bytes, 2);
    bytes = saturating_add(bytes, hnt->work_bytes);
    bytes = saturating_add(bytes, saturating_multiply(n, 24));
    return saturating_add(bytes, sizer.bytes());
}

void HntStressComponent::fit(uint64_t budget) {
    fit_largest(budget, size_bound, [this](uint64_t n) { return memory_for(n); });
}

std::unique_ptr<StressRunner> HntStressComponent::make_runner(void* block, uint64_t core) const {
    return make_hnt_test_instance(*this, block, core);
}

std::unique_ptr<TransformTestInstance> make_hnt_test_instance(const HntStressComponent& component, void* block,
                                                              uint64_t core) {
    if (!component.hnt) throw std::logic_error("Hybrid NTT component without a size");
    // The instance's products are the 64-bit object's: made here once.
    (void)hybrid_ntt_algorithm<uint64_t>();
    // These are the arguments memory_for used, so the spectrum and work bytes match those counted
    // against the budget.
    auto hnt = std::make_unique<HybridNTT>(128 * component.size, 1);
    auto instance = std::make_unique<TransformTestInstance>(TestInstanceKind::hnt, component.size, block,
                                                            hnt->spectrum_bytes, hnt->work_bytes,
                                                            component.sizer.bytes());
    instance->core = core;
    auto tables = std::make_unique<TransformTableSet>();
    MulSizer::place_tables(*tables, instance->tables, component.sizer);
    instance->own(std::move(tables));
    instance->multiplier = hnt.get();
    instance->own(std::unique_ptr<SizedMultiplier>(std::move(hnt)));
    return instance;
}

}  // namespace kvp
