/*
 * Decides how two e-word elements are multiplied and how much scratch that takes. Both functions
 * branch on the same word limit and build the FFT shape from the same 32 * e bits, so a plan and
 * its scratch figure agree.
 */
#include "transforms/fft/float_fft_plan.h"

#include <algorithm>

#include "core/sizes.h"
#include "numbers/karatsuba.h"
#include "transforms/fft/fft_lengths.h"

namespace kvp {

namespace {

constexpr uint64_t largest_karatsuba_element = 23;

// The product in 2e words, then Karatsuba's levels above it.
uint64_t karatsuba_bytes(uint64_t e, uint64_t threshold) {
    return 4 * (2 * e + karatsuba_level_sum(e, threshold));
}

}  // namespace

FloatFftPlan FloatFftPlan::init(uint64_t e, TransformTableSet* tables) {
    FloatFftPlan plan;
    plan.words = e;
    if (e <= largest_karatsuba_element) {
        plan.karatsuba_scratch_bytes = karatsuba_bytes(e, karatsuba_mul_threshold<uint32_t>);
        return plan;
    }
    const FftParams p = FftParams::set_exact(32 * e);
    plan.kind = 1;
    plan.radix_type = uint32_t(p.b);
    plan.fft_levels = uint32_t(p.k);
    plan.bits_per_point = uint64_t(p.bits);
    plan.tables = tables;
    return plan;
}

uint64_t FloatFftPlan::scratch_bytes(uint64_t e) {
    // A square and a product may enter Karatsuba at different thresholds, so the larger need is
    // reported and one buffer serves either.
    if (e <= largest_karatsuba_element)
        return std::max(karatsuba_bytes(e, karatsuba_sqr_threshold<uint32_t>),
                        karatsuba_bytes(e, karatsuba_mul_threshold<uint32_t>));
    const uint64_t points = FftParams::set_exact(32 * e).length;
    return 2 * round_up_64(8 * points) + round_up_64(4 * points);
}

}  // namespace kvp
