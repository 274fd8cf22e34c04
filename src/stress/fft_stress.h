// The floating-point FFT's stress components, "Fast Fourier Transform" (sized
// to the memory it is given) and "Small In-Cache FFT" (sized to 256 KiB):
// the largest square of n 64-bit words that fits, the FFT's twiddle tables
// counted in, run as a transform test instance in caller memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "multiply/fft_table_sizer.h"
#include "stress/stress_settings.h"
#include "transforms/fft/float_fft.h"

namespace kvp {

class FftStressComponent final : public StressComponent {
public:
    // The budget the small component always fits.
    static constexpr uint64_t small_budget = 262144;
    // Sizes tried: [1, size_bound); the largest still below the FFT's limit.
    static constexpr uint64_t size_bound = 0xC0000;

    const bool small;
    // Set up for the current size.
    std::optional<kvp::FloatFFT> fft;
    kvp::FftTableSizer sizer;

    // Fills the fields and sizes for a budget of 0 (the small one for its
    // own budget).
    FftStressComponent(bool small, bool enabled);

    // Bytes of a square of n words (128n bits): two spectra, the point array,
    // the twiddle tables of that one FFT and 24n for operand and product.
    // Leaves fft and sizer set for n.
    uint64_t memory_for(uint64_t n);
    // Largest n with memory_for(n) <= budget (1 when none); the small
    // component ignores `budget` and takes small_budget.
    void fit(uint64_t budget) override;
    std::unique_ptr<StressRunner> make_runner(void* block, uint64_t core) const override;
};

}  // namespace kvp

namespace kvp {

class TransformTestInstance;

// The component's test over a block of at least its bytes: the sizer's
// tables placed, a copy of the component's FFT, the worker's core kept for
// the step hook.
std::unique_ptr<TransformTestInstance> make_fft_test_instance(const kvp::FftStressComponent& component,
                                                              void* block, uint64_t core = 0);

}  // namespace kvp
