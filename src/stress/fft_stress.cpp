/*
 * Finds the largest FFT square that fits a budget and builds a runnable instance of it. Sizes are
 * probed through memory_for, which as a side effect rebuilds fft and the sizer for the size it is
 * given. make_fft_test_instance then needs size, fft and sizer to describe the same n, because the
 * byte counts it passes on describe the block.
 */
#include "stress/fft_stress.h"

#include <stdexcept>

#include "stress/transform_test_instance.h"

namespace kvp {

FftStressComponent::FftStressComponent(bool small, bool enabled)
    : StressComponent(small ? "SFT" : "FFT", small ? "Small In-Cache FFT" : "Fast Fourier Transform", "bits",
                      "AVX2 Float", small ? 2 : 10, enabled),
      small(small) {
    fit(0);
}

uint64_t FftStressComponent::memory_for(uint64_t n) {
    // n stays below size_bound, so 128n bits is within the FFT's last row.
    fft.emplace(128 * n);
    // Tables counted for an earlier probe must not add to this size's total.
    sizer.reset();
    sizer.add_size(static_cast<uint32_t>(fft->params.b), static_cast<uint32_t>(fft->params.k));
    return 2 * fft->spectrum_bytes + fft->work_bytes + 24 * n + sizer.bytes();
}

void FftStressComponent::fit(uint64_t budget) {
    fit_largest(small ? small_budget : budget, size_bound, [this](uint64_t n) { return memory_for(n); });
}

std::unique_ptr<StressRunner> FftStressComponent::make_runner(void* block, uint64_t core) const {
    return kvp::make_fft_test_instance(*this, block, core);
}

}  // namespace kvp

namespace kvp {

std::unique_ptr<TransformTestInstance> make_fft_test_instance(const kvp::FftStressComponent& component,
                                                              void* block, uint64_t core) {
    if (!component.fft) throw std::logic_error("FFT component without a size");
    auto fft = std::make_unique<FloatFFT>(*component.fft);
    auto instance = std::make_unique<TransformTestInstance>(TestInstanceKind::fft, component.size, block,
                                                            fft->spectrum_bytes, fft->work_bytes,
                                                            component.sizer.bytes());
    instance->core = core;
    component.sizer.place(instance->tables);
    // The raw pointer is taken first, since the move in the next line leaves fft null.
    instance->multiplier = fft.get();
    instance->own(std::move(fft));
    return instance;
}

}  // namespace kvp
