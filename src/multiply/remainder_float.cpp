#include "multiply/remainder_float.h"

#include "core/exceptions.h"
#include "core/raise.h"
#include "multiply/mul_algorithm.h"

namespace kvp {

namespace {

constexpr const char* kName = "RemainderFloatB::set_inverse_fmul()";

struct OperandCut {
    int64_t m;  // lowest word position taken
    int64_t g;  // one past the highest
};

// X's words at [max(-len(X), c), min(s, 0)) below its top.
template <typename W>
OperandCut operand_cut(const RemainderFloatB<W>& X, int64_t s, int64_t c) {
    const int64_t low = -X.length();
    return OperandCut{low > c ? low : c, s < 0 ? s : 0};
}

template <typename W>
void check_range(const SizedMultiplier& m, int64_t tmag, int64_t pexp, uint64_t L) {
    const uint64_t size = m.bits / (sizeof(W) * 8);
    const uint64_t span = static_cast<uint64_t>(tmag - pexp) + L;
    if (size < L || span > 2 * size) throw_invalid_parameters(kName, "Truncated Range");
}

void check_magnitude(int64_t tmag) {
    if (tmag < 0) throw AlgorithmFailedException(kName, "Unexpected: tmag < 0");
}

// The product window [s0, -pexp) in positions counted from the product's
// exponent: the top L words below the point, or all of them when fewer lie
// there. Returns the number of zero words the destination needs below them.
struct ProductWindow {
    uint64_t s0;
    uint64_t e;
    uint64_t zeros;  // destination words below the product's lowest word
};
ProductWindow product_window(int64_t pexp, uint64_t L) {
    const uint64_t below = static_cast<uint64_t>(-pexp);
    if (L < below) return ProductWindow{below - L, below, 0};
    // Fewer than L product words lie below the point: they are the top ones
    // of the destination and the rest below is zero.
    const uint64_t e = pexp < 0 ? below : 0;
    return ProductWindow{0, e, L - e};
}

}  // namespace

template <typename W>
void RemainderFloatB<W>::set_forward(const RemainderFloatB& X, const TransformContext& ctx,
                                     SizedMultiplier& multiplier, void* work, void* spectrum, int64_t s, int64_t c) {
    const OperandCut cut = operand_cut(X, s, c);
    top_ = reinterpret_cast<W*>(spectrum);
    length_ = cut.g;
    capacity_ = static_cast<uint64_t>(cut.m);
    if (cut.g <= cut.m) return;
    multiplier.forward(ctx, work, spectrum, X.top() + cut.m, static_cast<uint64_t>(cut.g - cut.m));
}

template <typename W>
void RemainderFloatB<W>::set_inverse_fmul(const TransformContext& ctx, void* work, RemainderFloatB& S,
                                          const ConvertLevelTransform& T, uint64_t L) {
    const int64_t g = S.spectrum_g(), m = S.spectrum_m();
    const int64_t tmag = static_cast<int64_t>(T.length) + T.exponent + g;
    const int64_t pexp = T.exponent + m;
    check_range<W>(*T.multiplier, tmag, pexp, L);
    check_magnitude(tmag);
    if (capacity_ < L) throw_buffer_too_small(kName, capacity_, L);
    const ProductWindow w = product_window(pexp, L);
    W* out = top_ - L;
    for (uint64_t i = 0; i < w.zeros; i++) out[i] = 0;
    if (g > m && w.e > w.s0) {
        T.multiplier->inverse_fmul(ctx, work, S.spectrum(), T.spectrum, out + w.zeros, w.s0, w.e);
    } else {
        for (uint64_t i = w.zeros; i < L; i++) out[i] = 0;
    }
    S.top_ = nullptr;
    length_ = static_cast<int64_t>(L);
}

template <typename W>
void RemainderFloatB<W>::set_inverse_fmul(const TransformContext& ctx, void* work, const RemainderFloatB& X,
                                          const ConvertLevelTransform& T, int64_t s, int64_t c, uint64_t L,
                                          void* spectrum) {
    const OperandCut cut = operand_cut(X, s, c);
    const int64_t tmag = static_cast<int64_t>(T.length) + T.exponent + cut.g;
    const int64_t f = T.exponent + cut.m;
    check_magnitude(tmag);
    check_range<W>(*T.multiplier, tmag, f, L);
    if (capacity_ < L) throw_buffer_too_small(kName, capacity_, L);
    const ProductWindow w = product_window(f, L);
    W* out = top_ - L;
    for (uint64_t i = 0; i < w.zeros; i++) out[i] = 0;
    if (cut.g > cut.m && w.e > w.s0) {
        T.multiplier->mul_rf_xf(ctx, work, out + w.zeros, w.s0, w.e, spectrum, X.top() + cut.m,
                                static_cast<uint64_t>(cut.g - cut.m), T.spectrum);
    } else {
        for (uint64_t i = w.zeros; i < L; i++) out[i] = 0;
    }
    length_ = static_cast<int64_t>(L);
}

template class RemainderFloatB<uint32_t>;
template class RemainderFloatB<uint64_t>;

}  // namespace kvp
