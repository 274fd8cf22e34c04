// The "Hybrid NTT" stress component ("Mixed Workload"): the largest square of
// n 64-bit words whose instance fits the budget, run as a transform test
// instance whose Hybrid NTT tables lie in the worker's block.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "multiply/table_sizers.h"
#include "stress/stress_settings.h"
#include "transforms/fft/hybrid_ntt.h"

namespace kvp {

class HntStressComponent final : public StressComponent {
public:
    // Sizes tried: [1, size_bound); 128 * size_bound bits is the Hybrid
    // NTT's largest product.
    static constexpr uint64_t size_bound = 0xfffe00000;

    // Set up for the current size: the one-task multiplier of 128n bits and
    // a sizer holding the FFT block tables of every element such a product
    // can meet.
    std::optional<HybridNTT> hnt;
    MulSizer sizer;

    // Fills the fields and sizes for a budget of 0.
    explicit HntStressComponent(bool enabled);

    // Bytes of a square of n words: two spectra, the work area (with its
    // window region), 24n for operand and product and the sizer's tables.
    // Leaves hnt and sizer set for n.
    uint64_t memory_for(uint64_t n);
    // Largest n with memory_for(n) <= budget (1 when none).
    void fit(uint64_t budget) override;
    std::unique_ptr<StressRunner> make_runner(void* block, uint64_t core) const override;
};

class TransformTestInstance;

// The component's test over a block of at least its bytes: the sizer's
// tables laid out in the block as the instance's own set, a one-task copy
// of the component's multiplier, the worker's core kept for the step hook.
std::unique_ptr<TransformTestInstance> make_hnt_test_instance(const HntStressComponent& component, void* block,
                                                              uint64_t core = 0);

}  // namespace kvp
