/*
 * Runs one float product or square through a transform: the static entry points choose a product
 * length, build a helper for it, check the scratch, and pass the front end the scratch slots and,
 * for BigFloat, the window of words to keep. The multiplier lives inside the helper's own buffer,
 * so the helper must end that object's lifetime itself. Operand views are copied first, so that
 * writing the destination's fields cannot change an operand's length or exponent midway.
 */
#include "transforms/transform_helper.h"

#include <typeinfo>

#include "core/raise.h"
#include "multiply/algorithm_table.h"
#include "multiply/float_operands.h"
#include "numbers/compute_context.h"
#include "transforms/float_transform_frontends.h"

namespace kvp {

template <typename W>
TransformHelper<W>::TransformHelper(const ComputeContext& ctx, uint64_t length_in)
    : context{ctx.tasks, ctx.parallelizer, nullptr, ctx.tables}, length(length_in), buffer{}, multiplier_(nullptr) {
    multiplier_ = AlgorithmTable::build_multiplier<W>(&buffer, length, ctx.tasks);
}

template <typename W>
TransformHelper<W>::~TransformHelper() {
    // The object sits in buffer, so its destructor is called directly and no memory is freed.
    if (multiplier_ != nullptr) multiplier_->~SizedMultiplier();
}

template <typename W>
void TransformHelper<W>::check_scratch(const ComputeContext& ctx) const {
    const uint64_t need = scratch_bytes();
    if (ctx.scratch_bytes < need) throw_buffer_too_small("TransformHelper::TransformHelper()", ctx.scratch_bytes, need);
}

template <typename W>
bool TransformHelper<W>::shares_spectra(const TransformHelper& other) const {
    const SizedMultiplier& a = *multiplier_;
    const SizedMultiplier& b = *other.multiplier_;
    // The classes are compared first, so same_parameters is asked only between two multipliers of
    // one class.
    return typeid(a) == typeid(b) && a.same_parameters(b);
}

template <typename W>
void* TransformHelper<W>::slot1(const ComputeContext& ctx) const {
    return ctx.scratch;
}

template <typename W>
void* TransformHelper<W>::slot2(const ComputeContext& ctx) const {
    return static_cast<unsigned char*>(ctx.scratch) + multiplier_->spectrum_bytes;
}

template <typename W>
void* TransformHelper<W>::work(const ComputeContext& ctx) const {
    // With spectra of 4096 bytes, slot 2 starts at byte 4096 and the work area at 8192.
    return static_cast<unsigned char*>(ctx.scratch) + 2 * multiplier_->spectrum_bytes;
}

template <typename W>
void TransformHelper<W>::sqr_BigFloat(const ComputeContext& ctx, BigFloat<W>& dest, uint64_t p,
                                      const BigFloat<W>& A) {
    const BigFloat<W> a = A;
    const uint64_t n = a.length;
    if (n == 0) {
        float_zero(dest);
        return;
    }
    TransformHelper h(ctx, 2 * (n < p ? n : p) + 6);
    h.check_scratch(ctx);
    const int64_t hi = 2 * (a.exponent + static_cast<int64_t>(n));
    const int64_t floor = 2 * a.exponent;
    // For exponent -3, n = 10 and p = 4, hi is 14, floor is -6 and lo is 10, so the four top words
    // are kept. With p = 30, hi - p would be -16, and lo stops at -6, where the full square
    // begins.
    const int64_t lo = hi - static_cast<int64_t>(p) > floor ? hi - static_cast<int64_t>(p) : floor;
    BigFloatTransformR::sqr_r_x(h.context, h.multiplier(), h.work(ctx), dest, lo, hi, h.slot1(ctx), a, p);
}

namespace {

// The product length of mul_BigFloat: both operands cut to p words, plus 6.
template <typename W>
uint64_t mul_BigFloat_length(uint64_t p, const BigFloat<W>& a, const BigFloat<W>& b) {
    return (a.length < p ? a.length : p) + (b.length < p ? b.length : p) + 6;
}

}  // namespace

template <typename W>
uint64_t TransformHelper<W>::mul_BigFloat_scratch(const ComputeContext& ctx, uint64_t p, const BigFloat<W>& A,
                                                  const BigFloat<W>& B) {
    if (A.length == 0 || B.length == 0) return 0;
    // The helper is built just to read its sizes and the scratch is not checked, so a caller can
    // ask before it has any. The answer holds for this context's task count, which goes into the
    // choice of multiplier.
    return TransformHelper(ctx, mul_BigFloat_length(p, A, B)).scratch_bytes();
}

template <typename W>
void TransformHelper<W>::mul_BigFloat(const ComputeContext& ctx, BigFloat<W>& dest, uint64_t p, const BigFloat<W>& A,
                                      const BigFloat<W>& B) {
    const BigFloat<W> a = A, b = B;
    if (a.length == 0 || b.length == 0) {
        float_zero(dest);
        return;
    }
    TransformHelper h(ctx, mul_BigFloat_length(p, a, b));
    h.check_scratch(ctx);
    const int64_t hi = a.magnitude() + b.magnitude();
    const int64_t floor = a.exponent + b.exponent;
    const int64_t lo = hi - static_cast<int64_t>(p) > floor ? hi - static_cast<int64_t>(p) : floor;
    BigFloatTransformR::mul_rr_xx(h.context, h.multiplier(), h.work(ctx), dest, lo, hi, h.slot1(ctx), a, p,
                                  h.slot2(ctx), b, p);
}

template <typename W>
void TransformHelper<W>::sqr_ExactFloat(const ComputeContext& ctx, ExactFloat<W>& dest, const ExactFloat<W>& A) {
    const ExactFloat<W> a = A;
    if (a.length == 0) {
        float_zero(dest);
        return;
    }
    // An exact square keeps its whole length, so there is no window and none of the 6 extra words
    // of the BigFloat forms.
    TransformHelper h(ctx, 2 * a.length);
    h.check_scratch(ctx);
    ExactFloatTransformR::sqr_r_x(h.context, h.multiplier(), h.work(ctx), dest, h.slot1(ctx), a);
}

template class TransformHelper<uint32_t>;
template class TransformHelper<uint64_t>;

}  // namespace kvp
