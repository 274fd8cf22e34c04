/*
 * Raises a word to a power by walking the exponent's bits below the top one, squaring for each bit
 * and multiplying by the base where the bit is set. WordPowerRun keeps the current power in x_
 * until far_ is set and in X_ from then on, and far_ never goes back. Both phases use the
 * context's buffer, first as the home of x_ and its scratch, later for far-memory transfers. The
 * static run function settles exponents 0 and 1 itself and leaves the rest to that class.
 */
#include "swap/swap_word_power.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>

#include "core/raise.h"
#include "core/sizes.h"
#include "functions/roots/power.h"
#include "multiply/mul_algorithm.h"
#include "numbers/compute_context.h"
#include "swap/power_status.h"
#include "transforms/float_transform_frontends.h"
#include "transforms/transform_helper.h"

namespace kvp {

namespace {

constexpr const char* kWordPowerName = "Power_uW_uL_SwapFloatO()";

// The working state of one power: x in the workspace while it fits, X in far
// memory after.
template <typename W>
class WordPowerRun {
public:
    WordPowerRun(const SwapContext& context, StatusNode* node, W a, uint64_t p)
        : context_(context), node_(node), a_(a), p_(p), workspace_(static_cast<W*>(context.buffer)) {}

    // The top bit is covered by starting from a, so b must be at least 1. For b = 13 (binary 1101)
    // the powers are a, a^2, a^3, a^6, a^12, a^13.
    SwapFloatO<W> run(uint64_t b) {
        start();
        for (int bit = std::bit_width(b) - 2; bit >= 0; bit--) {
            // A refused in-memory square has changed nothing, so the same bit is squared in far
            // memory right after the move.
            if (!far_ && !square_in_memory()) to_far();
            if (far_) square_far();
            if (((b >> bit) & 1) != 0) {
                if (far_) {
                    multiply_far();
                } else {
                    multiply_in_memory();
                }
            }
            check_word_exponent(kWordPowerName, far_ ? X_.exp : x_.exponent);
        }
        if (!far_) to_far();
        return std::move(X_);
    }

private:
    ComputeContext compute_context(void* scratch, uint64_t scratch_bytes) const {
        ComputeContext c;
        c.tasks = context_.task_count();
        c.parallelizer = context_.parallelizer;
        c.tables = context_.tables;
        c.scratch = scratch;
        c.scratch_bytes = scratch_bytes;
        return c;
    }

    void start() {
        if (context_.memory_bytes < sizeof(W)) {
            X_ = SwapFloatO<W>(*context_.far_allocator, a_);
            far_ = true;
            return;
        }
        workspace_[0] = a_;
        // A zero base is stored with length 0, not as one zero word.
        x_ = BigFloat<W>{workspace_, a_ != 0 ? 1u : 0u, 0, 1, workspace_, context_.memory_bytes / sizeof(W)};
    }

    // Runs at most once, as its callers test far_ first. Later steps reuse the buffer x_ lived in,
    // so x_ must not be read afterwards.
    void to_far() {
        X_ = SwapFloatO<W>(*context_.far_allocator, x_);
        far_ = true;
    }

    // x^2 in place when x and the square's scratch fit the workspace; false
    // (nothing done) otherwise.
    bool square_in_memory() {
        const uint64_t L = x_.length;
        // Room for the square with a carry word above it, and for x itself:
        // after whole lines of zero words were skipped, x may end above the
        // square's room, and the forward transform must not write its
        // spectrum over the words it reads.
        const uint64_t G = std::max(std::min(2 * L + 1, p_ + 3), static_cast<uint64_t>(x_.words - workspace_) + L);
        const uint64_t bytes = context_.memory_bytes;
        if (G * sizeof(W) > bytes) return false;
        // The address is rounded, not the offset, so the scratch is aligned even if the workspace
        // is not. A workspace at address 4112 with 100 bytes of words ends at 4212, rounded to
        // 4224, which gives offset 112.
        const uint64_t offset = round_up_64(reinterpret_cast<uintptr_t>(workspace_) + G * sizeof(W)) -
                                reinterpret_cast<uintptr_t>(workspace_);
        // Without this test the unsigned bytes - offset below would wrap to a huge size.
        if (offset > bytes) return false;
        char* scratch = reinterpret_cast<char*>(workspace_) + offset;
        const ComputeContext c = compute_context(scratch, bytes - offset);
        const TransformHelper<W> h(c, 2 * std::min(L, p_) + 6);
        if (h.spectrum_bytes() + h.work_bytes() > bytes - offset) return false;

        const PowerStep step(node_, e_, false);
        const uint64_t k = std::min(2 * L, p_);
        // Both ends are saved now because the inverse transform overwrites x_.
        const int64_t bottom = x_.exponent, top = x_.magnitude();
        BigFloatTransformR r;
        {
            const PowerLabel label(node_, "SF-");
            fill_kept_spectrum(r, h.context, h.multiplier(), scratch + h.spectrum_bytes(), x_, k, scratch);
        }
        {
            const PowerLabel label(node_, "SI-");
            // The operand now lives on in the spectrum, so the result may start at the bottom of
            // the workspace again, over the old words.
            x_.buffer = workspace_;
            x_.capacity = G;
            // The window is exact while the square fits in p words, else it is cut from below.
            // With bottom 0, top 5 and p = 4 it runs from position 6 to 10; with p = 20, from 0 to
            // 10.
            BigFloatTransformR::inverse_fsqr(r, h.context, scratch + h.spectrum_bytes(), x_,
                                             std::max(2 * bottom, 2 * top - static_cast<int64_t>(k)), 2 * top);
        }
        x_.trim_low_zeros();
        e_ *= 2;
        return true;
    }

    // Needs no room check: it directly follows an in-memory square, whose capacity includes a word
    // for this carry.
    void multiply_in_memory() {
        const PowerStep step(node_, e_, false);
        x_.mul_uW(compute_context(nullptr, 0), a_);
        x_.trim_low_zeros();
        e_ += 1;
    }

    void strip() { X_.strip_low_zeros(context_.buffer, context_.memory_bytes); }

    void square_far() {
        const PowerStep step(node_, e_, true);
        const FarFloatTransform<W> t(context_, node_, 2 * std::min(X_.L, p_) + 6);
        FarSpectrum<W> s;
        {
            const PowerLabel label(node_, "SF-");
            s = t.load_operand(X_, p_);
            // The operand is dropped once its spectrum is loaded, so it takes no far memory while
            // the product is written. The transform above was sized from X_.L and must come first.
            X_ = SwapFloatO<W>();
        }
        {
            const PowerLabel label(node_, "SI-");
            X_ = SwapFloatO<W>(FarFloatTransform<W>::inverse_fsqr(s, false, p_));
        }
        strip();
        e_ *= 2;
    }

    void multiply_far() {
        const PowerStep step(node_, e_, true);
        X_ = SwapFloatO<W>::set_mul_uW(context_, node_, X_, a_, p_);
        strip();
        e_ += 1;
    }

    const SwapContext& context_;
    StatusNode* node_;
    W a_;
    uint64_t p_;
    W* workspace_;
    BigFloat<W> x_{};
    SwapFloatO<W> X_;
    bool far_ = false;
    uint64_t e_ = 1;
};

}  // namespace

template <typename W>
SwapFloatO<W> Power_uW_uL_SwapFloatO<W>::run(const SwapPowerPlan& plan, const SwapContext& context,
                                             StatusNode* node, W a, uint64_t b, uint64_t p) {
    // The plan is checked against the caller's p, before the extra word below is added.
    if (plan.precision < p) throw_limit_exceeded("Power_uW_uL_SwapFloatO::run()", "Precision", plan.precision, p);
    if (sizeof(W) == 4 && (b >> 32) != 0) p += 1;
    if (b == 0) return SwapFloatO<W>(*context.far_allocator, W(1));
    if (b == 1) return SwapFloatO<W>(*context.far_allocator, a);
    WordPowerRun<W> power(context, node, a, p);
    return power.run(b);
}

template class Power_uW_uL_SwapFloatO<uint32_t>;
template class Power_uW_uL_SwapFloatO<uint64_t>;

}  // namespace kvp
