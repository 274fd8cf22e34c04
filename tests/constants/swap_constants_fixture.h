// What the swap-mode tests of the constants share: far memory in the test's
// memory with the reference far algorithm (reference_far_setup.h), a swap
// context over a guarded I/O buffer small enough that far parts and far
// Newton levels really exist, the start-up in-memory tables for the
// in-memory tails, far floats of in-memory and MPFR values, and the
// agreement of a far result with MPFR or with the in-memory run.
#pragma once

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <functional>
#include <memory>
#include <vector>

#include "algorithms/reference_far_setup.h"
#include "checkpoint/commit_stops.h"
#include "checkpoint/toy_far_number.h"
#include "constants/constants_fixture.h"
#include "numbers/swap_fixture.h"
#include "series/planning/psr_plan.h"
#include "series/planning/far_parts_plan.h"
#include "series/planning/psr_swap_plan.h"
#include "series/planning/swap_series_evaluators.h"
#include "swap/swap_float_o.h"

namespace kvp::test {

// The default I/O buffer: 32 KiB.
inline constexpr uint64_t kSwapConstantsBuffer = uint64_t(1) << 15;

class SwapConstantsTest : public CheckpointFolderTest {
protected:
    // The reference transform is built exactly for the length asked; the far
    // roots' kept spectra take a little more.
    SwapConstantsTest() {
        setup_.context.tables = compute_.tables;
        setup_.algorithm.extra_words = 4096;
    }

    // The context with an aligned, guarded I/O buffer of `bytes`, alive to
    // the end of the test.
    SwapContext context(uint64_t bytes = kSwapConstantsBuffer) {
        return buffers_.with_buffer(setup_.context, bytes);
    }
    // The least buffer, from the default one up, that an object planned for
    // a buffer of that size runs with (its scratch_bytes, which grows with
    // the budget only while the budget takes in more of the in-memory tail).
    uint64_t fitted_buffer(const std::function<uint64_t(const SwapContext&)>& scratch_of) const {
        uint64_t bytes = kSwapConstantsBuffer;
        for (int round = 0; round < 8; round++) {
            SwapContext probe = setup_.context;
            probe.memory_bytes = bytes;
            const uint64_t need = (scratch_of(probe) + 63) / 64 * 64;
            if (need <= bytes) return bytes;
            bytes = need;
        }
        ADD_FAILURE() << "no buffer fits";
        return bytes;
    }
    SwapContext fitted_context(const std::function<uint64_t(const SwapContext&)>& scratch_of) {
        return context(fitted_buffer(scratch_of));
    }
    // Replans each series in `count` blocks of equal cost whose blocks but
    // the last run in far memory (far_parts_plan.h), and returns a context
    // whose buffer holds what the plans and `least` need.
    SwapContext far_parts(std::initializer_list<PsrEvaluatorS*> series, uint64_t count, uint64_t least) {
        uint64_t bytes = least;
        for (PsrEvaluatorS* psr : series) {
            (void)replan_in_far_parts(*psr, setup_.context, count);
            EXPECT_GE(psr->plan.parts.size(), 2u);
            bytes = std::max({bytes, psr->plan.scratch_bytes, psr->scratch_bytes});
        }
        return context((bytes + 63) / 64 * 64);
    }
    bool buffers_intact() const { return buffers_.guards_intact(); }
    SwapFloatO<uint64_t> far_copy(const BigFloat<uint64_t>& x) { return SwapFloatO<uint64_t>(setup_.allocator, x); }
    // The top n words of an MPFR value (truncated).
    SwapFloatO<uint64_t> far_of(mpfr_srcptr v, uint64_t n) {
        int64_t exponent = 0;
        std::vector<uint64_t> w = words_of<uint64_t>(v, n, exponent);
        const BigFloat<uint64_t> view = view_of(w, exponent, mpfr_sgn(v) < 0 ? 0 : 1);
        return far_copy(view);
    }
    // The word v times W^exponent.
    SwapFloatO<uint64_t> far_word(uint64_t v, int64_t exponent, uint8_t sign = 1) {
        SwapFloatO<uint64_t> x(setup_.allocator, v);
        x.exp = exponent;
        x.sign = sign;
        return x;
    }

    ComputeContext compute_ = constants_context(1);
    ReferenceFarSetup<uint64_t> setup_;
    GuardedBuffers buffers_;
};

// x exactly.
inline void mpfr_of_far(mpfr_t out, const SwapFloat<uint64_t>& x) {
    std::vector<uint64_t> w = view_words(x);
    mpfr_of(out, view_of(w, x.exp, x.sign));
}

// |got - want| <= |want| 2^(-64 (words - 1)).
inline ::testing::AssertionResult far_agrees_to(const SwapFloat<uint64_t>& got, mpfr_srcptr want, uint64_t words) {
    std::vector<uint64_t> w = view_words(got);
    return agrees_to(view_of(w, got.exp, got.sign), want, words);
}

// The far result and the in-memory one agree to `words` words: the same
// digits.
inline ::testing::AssertionResult same_value(const SwapFloat<uint64_t>& got, const BigFloat<uint64_t>& want,
                                             uint64_t words) {
    Mpfr w;
    mpfr_of(w.v, want);
    return far_agrees_to(got, w.v, words);
}

}  // namespace kvp::test
