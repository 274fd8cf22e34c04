/*
 * Raises a far float to an integer power by reading the exponent's bits from the top, squaring for
 * each bit and multiplying by x where it is set. The public run() settles the limit and the
 * exponents 0 and 1, and a PowerRun does the rest with the running power in cur_. Its steps turn
 * cur_ into a spectrum, drop cur_'s storage and rebuild it from the inverse transform. xs_ holds
 * x's spectrum, which later products reuse once kept_ is set.
 */
#include "swap/swap_power.h"

#include <algorithm>
#include <bit>
#include <typeinfo>
#include <utility>

#include "core/exceptions.h"
#include "core/text_format.h"
#include "platform/system/status_nodes.h"
#include "swap/power_status.h"

namespace kvp {

namespace {

// Squaring doubles the exponent, and twice this limit is still below 2^62, so a step can run first
// and be checked afterwards without wrapping int64_t.
constexpr int64_t kPowerExponentLimit = (int64_t(1) << 61) - 1;

template <typename W>
void check_power_exponent(const SwapFloatO<W>& cur) {
    if (cur.exp < -kPowerExponentLimit)
        throw ExponentOverflowException("Power_BF_uL_SwapFloatO()", cur.exp, -kPowerExponentLimit);
    if (cur.exp > kPowerExponentLimit)
        throw ExponentOverflowException("Power_BF_uL_SwapFloatO()", cur.exp, kPowerExponentLimit);
}

template <typename W>
bool same_transform(const FarFloatTransform<W>& s, const FarFloatTransform<W>& m) {
    // A spectrum made by one transform is usable in another only if both the multiplier's class
    // and its parameters agree.
    return typeid(s.multiplier()) == typeid(m.multiplier()) && s.same_parameters(m);
}

// The working state of one run.
template <typename W>
class PowerRun {
public:
    using Transform = FarFloatTransform<W>;

    // n_ counts the words of x that matter, so a short x gets short transforms. The context and x
    // are held by reference and must outlive the run.
    PowerRun(const SwapContext& context, StatusNode* node, const SwapFloat<W>& x, uint64_t p)
        : context_(context), node_(node), x_(x), p_(p), n_(std::min(p, x.L)) {}

    // a must be at least 2: for 1 and 0 the shift by lead + 1 would be 64 and 65 bits, which is
    // undefined.
    SwapFloatO<W> run(uint64_t a) {
        const Transform m(context_, node_, p_ + n_ + 6);
        const Transform s(context_, node_, 2 * n_ + 6);
        const int lead = std::countl_zero(a);
        // Drops the leading one, leaving the next bit on top. For a = 13 (1101) the bits left are
        // 101: first_step() makes x^3, then two rounds give x^6 and, through x^12, x^13.
        uint64_t bits = a << (lead + 1);

        first_step(m, same_transform(s, m), (bits >> 63) != 0);
        check_power_exponent(cur_);
        for (int i = 0; i < 62 - lead; i++) {
            bits <<= 1;
            square();
            if ((bits >> 63) != 0) multiply(m);
            check_power_exponent(cur_);
        }
        xs_ = FarSpectrum<W>();
        return std::move(cur_);
    }

private:
    // Fewer words in cur_ mean a smaller transform next time, as the lengths are taken from
    // min(p_, cur_.L).
    void strip() { cur_.strip_low_zeros(context_.buffer, context_.memory_bytes); }
    // cur's spectrum for transform t; cur's storage goes as soon as it exists.
    FarSpectrum<W> take_cur(const Transform& t, const char* label) {
        PowerLabel l(node_, label);
        FarSpectrum<W> c = t.load_operand(cur_, p_);
        // cur_ is empty from here until the inverse transform refills it, so a length that depends
        // on cur_.L has to be taken before this call.
        cur_ = SwapFloatO<W>();
        return c;
    }
    void product(FarSpectrum<W>& c, bool keep) {
        PowerLabel l(node_, "MI-");
        cur_ = SwapFloatO<W>(Transform::inverse_fmul(c, xs_, keep, p_));
    }

    // Makes x^2 and, if the second bit is set, x^3. With reuse, the one spectrum of x serves the
    // square, this product and the later multiplications.
    void first_step(const Transform& m, bool reuse, bool multiply_x) {
        {
            PowerStep step(node_, 1, true);
            if (reuse) {
                {
                    PowerLabel l(node_, "SF-");
                    xs_ = m.load_operand(x_, p_);
                }
                PowerLabel l(node_, "SI-");
                cur_ = SwapFloatO<W>(Transform::inverse_fsqr(xs_, true, p_));
            } else {
                cur_ = SwapFloatO<W>::set_sqr(context_, node_, x_, p_);
            }
            strip();
            f_ = 2;
            kept_ = reuse;
        }
        if (!multiply_x) return;
        PowerStep step(node_, 2, true);
        if (reuse) {
            FarSpectrum<W> c = take_cur(m, "MF-");
            product(c, true);
        } else {
            // This length follows the current size of cur_, so xs_ belongs to t and not to m, and
            // kept_ stays false.
            const Transform t(context_, node_, n_ + std::min(p_, cur_.L) + 6);
            FarSpectrum<W> c = take_cur(t, "MA-");
            {
                PowerLabel l(node_, "MB-");
                xs_ = t.load_operand(x_, p_);
            }
            product(c, true);
        }
        strip();
        f_ = 3;
    }

    void square() {
        PowerStep step(node_, f_, true);
        const Transform q(context_, node_, 2 * std::min(p_, cur_.L) + 6);
        FarSpectrum<W> c = take_cur(q, "SF-");
        {
            PowerLabel l(node_, "SI-");
            cur_ = SwapFloatO<W>(Transform::inverse_fsqr(c, false, p_));
        }
        strip();
        f_ *= 2;
    }

    void multiply(const Transform& m) {
        PowerStep step(node_, f_, true);
        if (kept_) {
            FarSpectrum<W> c = take_cur(m, "MF-");
            product(c, true);
        } else {
            const Transform t(context_, node_, n_ + std::min(p_, cur_.L) + 6);
            // Once cur_ has grown enough for its product to need m's parameters, x is loaded with
            // m and kept. Before that, x is transformed anew for each product at the shorter
            // length.
            if (same_transform(t, m)) {
                {
                    PowerLabel l(node_, "MA-");
                    xs_ = m.load_operand(x_, p_);
                }
                FarSpectrum<W> c = take_cur(m, "MB-");
                product(c, true);
                kept_ = true;
            } else {
                FarSpectrum<W> c = take_cur(t, "MA-");
                {
                    PowerLabel l(node_, "MB-");
                    xs_ = t.load_operand(x_, p_);
                }
                product(c, false);
            }
        }
        strip();
        f_ += 1;
    }

    const SwapContext& context_;
    StatusNode* node_;
    const SwapFloat<W>& x_;
    uint64_t p_;
    uint64_t n_;
    SwapFloatO<W> cur_;
    FarSpectrum<W> xs_;
    uint64_t f_ = 1;
    // True once xs_ is known to fit the full-length transform m; it is not reset within a run.
    bool kept_ = false;
};

}  // namespace

template <typename W>
void Power_BF_uL_SwapFloatO<W>::run(SwapFloatO<W>& result, const SwapPowerPlan& plan, const SwapContext& context,
                                    StatusNode* node, const SwapFloat<W>& x, uint64_t a, uint64_t p) {
    if (plan.precision < p)
        throw LimitExceededException("Power_BF_uL_SwapFloatO::run()", "Precision", plan.precision, p);
    // The relative error of a power grows roughly in proportion to a, so from 2^32 on it can use
    // up a whole 32-bit word.
    if (sizeof(W) == 4 && a >= (uint64_t(1) << 32)) p += 1;
    if (a == 0) {
        result = SwapFloatO<W>(*context.far_allocator, W(1));
        return;
    }
    if (a == 1) {
        result = SwapFloatO<W>(context, node, x, p);
        return;
    }
    PowerRun<W> power(context, node, x, p);
    // Assigned only when the power is complete, so x is no longer being read by then.
    result = power.run(a);
}

template class Power_BF_uL_SwapFloatO<uint32_t>;
template class Power_BF_uL_SwapFloatO<uint64_t>;

}  // namespace kvp
