/*
 * Plans the memory of binary powering and carries it out for word and float bases. A constructor
 * fills a layout for the largest precision and task count, and a run first checks its own figures
 * against that layout. The exponent's bits are read from the top: the result so far is squared for
 * each bit and multiplied by the base where the bit is set, with low zero words trimmed and the
 * word exponent checked along the way. The float power also tries to keep the forward transform of
 * its base, so later multiplications need not form it again. A negative exponent goes through the
 * word power into a temporary and then through the reciprocal.
 */
#include "functions/roots/power.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "core/exceptions.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "core/text_format.h"
#include "functions/newton/newton_framework.h"
#include "multiply/product_memory.h"
#include "numbers/compute_context.h"
#include "platform/memory/aligned_buffer.h"
#include "transforms/float_transform_frontends.h"
#include "transforms/transform_helper.h"

namespace kvp {

// ---- layouts ----

template <typename W>
void plan_word_power_memory(WordPowerLayout<W>& record, uint64_t n, uint64_t tds) {
    record.p = n;
    record.tds = tds;
    record.result_words = WordPowerLayout<W>::result_words_for(n);
    record.scratch_bytes = round_up_64(newton_product_bytes<W>(2 * n + 8, tds));
}

template <typename W>
void plan_newton_memory_pair(PowerPairLayout<W>& record, uint64_t n, uint64_t tds) {
    using U = LayoutUnits<W>;
    record.p = n;
    record.tds = tds;
    plan_word_power_memory<W>(record.power, n, tds);
    plan_newton_memory_b<W>(record.reciprocal, n, tds);
    // T receives either the power itself (n + 4 words) or the reciprocal's result, so the larger
    // of the two is planned.
    record.result_words = std::max(n + 4, record.reciprocal.result_words);
    // The temporary for b^-e lies below the reciprocal's workspace. Its size is rounded here
    // exactly as the signed run rounds it, so what remains above it is the reciprocal's planned
    // share.
    record.temp_words = U::round_words(n + 4) + record.reciprocal.temp_words;
    // The power has finished before the reciprocal starts, so both use the same scratch and the
    // maximum is enough, not the sum.
    record.scratch_bytes = std::max(record.reciprocal.scratch_bytes, record.power.scratch_bytes);
}

template <typename W>
SquareScratch plan_square_scratch(uint64_t n, uint64_t tds) {
    SquareScratch f;
    // 2n + 10 is the largest transform a float power asks for. With 32-bit words and an exponent
    // of 2^32 or more the run works at F = n + 2 words, and its squares need 2F + 6 words: n = 100
    // gives F = 102 and 210 = 2 * 100 + 10.
    product_memory_sizes<W>(f.spectrum_bytes, f.work_bytes, 2 * n + 10, tds);
    f.square_bytes = round_up_64(2 * f.spectrum_bytes + f.work_bytes);
    return f;
}

template <typename W>
void plan_square_power_memory(SquarePowerLayout<W>& record, uint64_t n, uint64_t tds) {
    record.p = n;
    record.tds = tds;
    record.result_words = n + 4;
    const SquareScratch f = plan_square_scratch<W>(n, tds);
    record.scratch_bytes = f.square_bytes;
    record.spectrum_bytes = f.spectrum_bytes;
    record.work_bytes = f.work_bytes;
}

template <typename W>
int plan_newton_memory_pair_query(uint64_t* result_words, uint64_t* temp_words, uint64_t* scratch_bytes, uint64_t n,
                                  uint64_t tds) {
    return layout_query<PowerPairLayout<W>>(&plan_newton_memory_pair<W>, result_words, temp_words, scratch_bytes, n, tds);
}

template <typename W>
int plan_word_power_memory_query(uint64_t* result_words, uint64_t* scratch_bytes, uint64_t n, uint64_t tds) {
    *result_words = WordPowerLayout<W>::result_words_for(n);
    *scratch_bytes = round_up_64(newton_product_bytes<W>(2 * n + 8, tds));
    return 0;
}

namespace {

// Shared body of the two far square plans. Only the far storage depends on the number of spectra:
// it holds that many spectra and the n + 3 result words, while the memory need is that of one
// product in both cases.
template <typename W>
void plan_swap_square(SwapSquareLayout<W>& record, const SwapContext& context, uint64_t n, uint64_t spectra) {
    constexpr uint64_t w = LayoutUnits<W>::word_bytes;
    record.p = n;
    record.context = context;
    record.words = n + 3;
    const FarProductFigures f = far_product_figures<W>(context, 2 * n + 8);
    record.ram = f.memory;
    record.far = spectra * f.far + w * (n + 3);
}

}  // namespace

template <typename W>
void plan_swap_square_memory(SwapSquareLayout<W>& record, const SwapContext& context, uint64_t n) {
    plan_swap_square<W>(record, context, n, 1);
}

template <typename W>
void plan_swap_square2_memory(SwapSquareLayout<W>& record, const SwapContext& context, uint64_t n) {
    plan_swap_square<W>(record, context, n, 2);
}

// The template bodies live in this source file, so other sources can link only to the word types
// instantiated here. A new planner has to be added to this list as well.
#define KVP_POWER_LAYOUTS(W)                                                                                    \
    template SquareScratch plan_square_scratch<W>(uint64_t, uint64_t);                                          \
    template void plan_word_power_memory<W>(WordPowerLayout<W>&, uint64_t, uint64_t);                           \
    template void plan_newton_memory_pair<W>(PowerPairLayout<W>&, uint64_t, uint64_t);                          \
    template void plan_square_power_memory<W>(SquarePowerLayout<W>&, uint64_t, uint64_t);                       \
    template int plan_newton_memory_pair_query<W>(uint64_t*, uint64_t*, uint64_t*, uint64_t, uint64_t);         \
    template int plan_word_power_memory_query<W>(uint64_t*, uint64_t*, uint64_t, uint64_t);                     \
    template void plan_swap_square_memory<W>(SwapSquareLayout<W>&, const SwapContext&, uint64_t);               \
    template void plan_swap_square2_memory<W>(SwapSquareLayout<W>&, const SwapContext&, uint64_t);

KVP_POWER_LAYOUTS(uint32_t)
KVP_POWER_LAYOUTS(uint64_t)

#undef KVP_POWER_LAYOUTS

// ---- the functions ----

void check_word_exponent(const char* name, int64_t exponent) {
    // Both limits themselves are accepted, and the error names the side that was passed. Doubling
    // an exponent at the limit gives 2^62 - 2, which still fits in int64_t, so a check after the
    // squaring comes in time.
    if (exponent > kWordExponentLimit) throw_exponent_overflow(name, exponent, kWordExponentLimit);
    if (exponent < -kWordExponentLimit) throw_exponent_overflow(name, exponent, -kWordExponentLimit);
}

namespace {

// A run may use less precision and fewer tasks than planned, but not more: the result room and the
// scratch were sized for the planned figures.
void check_plan(const char* name, uint64_t p_max, uint64_t tds, const ComputeContext& context, uint64_t p) {
    if (p > p_max) throw_limit_exceeded(name, "Precision", p_max, p);
    if (context.tasks > tds) throw_limit_exceeded(name, "Task Decomposition", tds, context.tasks);
}

// The working precision: 32-bit words carry one more word once the exponent
// no longer fits in a word.
template <typename W>
uint64_t wide_exponent_word(uint64_t e) {
    // Rounding errors of a power grow roughly in proportion to e, hence the extra word. With
    // 32-bit words e = 2^32 - 1 still gives 0 and e = 2^32 gives 1; with 64-bit words e always
    // fits in a word.
    return sizeof(W) == 4 && (e >> 32) != 0 ? 1 : 0;
}

// The exponent reached so far, shown for one step.
NewtonStatus reached(StatusNode* node, uint64_t k) {
    return NewtonStatus(node, to_string_paren('Y', static_cast<int64_t>(k)));
}

}  // namespace

template <typename W>
Power_uW_uL_BigFloatR<W>::Power_uW_uL_BigFloatR(uint64_t p_max, uint64_t tds) {
    plan_word_power_memory<W>(layout, p_max, tds);
}

template <typename W>
void Power_uW_uL_BigFloatR<W>::run(const ComputeContext& context, StatusNode* node, BigFloat<W>& D, W x, uint64_t e,
                                   uint64_t p) const {
    check_plan("Power_uW_uL_BigFloatR::run()", layout.p, layout.tds, context, p);
    // The steps work at P words rather than p, so the result can be longer than the p words asked
    // for.
    const uint64_t P = p + wide_exponent_word<W>(e);
    // A view may begin above its buffer, so it is set back to the bottom to have the full capacity
    // again.
    D.words = D.buffer;
    // An exponent of 0 gives 1 for every x, including x = 0.
    if (e == 0) {
        D.set_word(1);
        return;
    }
    D.set_word(x);
    if (e == 1) return;
    uint64_t k = 1;
    // D holds x^k, where k is the part of e read so far. The top bit is covered by D = x, so the
    // loop begins one bit below it. For e = 13 (binary 1101) k goes 1, 2, 3, 6, 12, 13.
    for (int bit = std::bit_width(e) - 2; bit >= 0; bit--) {
        {
            const NewtonStatus status = reached(node, k);
            TransformHelper<W>::sqr_BigFloat(context, D, P, D);
            // Low zero words add nothing to the value; dropping them shortens the operand of the
            // next product.
            D.trim_low_zeros();
        }
        k *= 2;
        if ((e >> bit) & 1) {
            const NewtonStatus status = reached(node, k);
            // No precision is passed here: multiplying by a single word can lengthen D by at most
            // one carry word.
            D.mul_uW(context, x);
            D.trim_low_zeros();
            k++;
        }
        check_word_exponent("Power_uW_uL_BigFloatR()", D.exponent);
    }
}

namespace {

// The three parts of the float power's scratch: two spectrum areas of G
// bytes and the work of the products above them.
struct PowerAreas {
    void* area1;
    void* area2;
    void* work;
    uint64_t G;
    uint64_t bytes;  // the whole scratch area

    template <typename W>
    void check(const TransformHelper<W>& h) const {
        // The areas are laid out at the planned distance G even when this transform needs less, so
        // the need is counted with G. With G = 1024, a spectrum of 512 and work of 256 bytes, it
        // is 2 * 1024 + 256 = 2304. A spectrum larger than G is refused whatever the scratch size,
        // because it would run into the next area.
        const uint64_t spectrum = std::max(G, h.spectrum_bytes());
        const uint64_t need = 2 * spectrum + h.work_bytes();
        if (bytes < need || spectrum > G) throw_buffer_too_small("TransformHelper::TransformHelper()", bytes, need);
    }
};

}  // namespace

template <typename W>
Power_BF_uL_BigFloatR<W>::Power_BF_uL_BigFloatR(uint64_t p_max, uint64_t tds) {
    plan_square_power_memory<W>(layout, p_max, tds);
}

template <typename W>
void Power_BF_uL_BigFloatR<W>::run(const ComputeContext& context, StatusNode* node, BigFloat<W>& D,
                                   const BigFloat<W>& X, uint64_t e, uint64_t p) const {
    const char* overflow_name = "Power_BF_uL_BigFloatR()";
    check_plan("Power_BF_uL_BigFloatR::run()", layout.p, layout.tds, context, p);
    D.check_capacity("Power_BF_uL_BigFloatR::run()", p + 4);
    D.words = D.buffer;
    if (e == 0) {
        D.set_word(1);
        return;
    }
    // An argument from outside the exponent range would overflow the
    // positions of its square.
    check_float_range(overflow_name, X);
    // One guard word more than the word power takes, since each multiplication here is by a
    // rounded float and not by an exact word.
    const uint64_t F = p + 1 + wide_exponent_word<W>(e);
    // This return is also needed by the code below: bit_width(1) - 2 is -1, which is no valid
    // shift count for reading the second bit.
    if (e == 1) {
        D.set_BigFloat(F, context, X);
        return;
    }
    unsigned char* scratch = static_cast<unsigned char*>(context.scratch);
    const uint64_t G = layout.spectrum_bytes;
    // The places follow from the planned spectrum size, not from this run's p or the length of an
    // operand, so a transform kept in the first area stays put while products of different sizes
    // come and go.
    const PowerAreas areas{scratch, scratch + G, scratch + 2 * G, G, context.scratch_bytes};

    const uint64_t m = std::min(F, X.length);
    // A is sized for the largest product of the loop, F words of D by the m words used of X. The
    // kept transform of X has to belong to this size to serve every later multiplication.
    const TransformHelper<W> A(context, F + m + 6);
    bool keep;
    {
        const TransformHelper<W> B(context, 2 * m + 6);
        // X's transform can be kept from the very first square only if that square may run at A's
        // size. With F = 100 a full-length X needs 206 words for both, but an X of 4 words needs
        // 110 for A and only 14 for its square, so the sizes are compared first.
        keep = A.shares_spectra(B);
    }
    BigFloatTransformR kept;
    // The top two bits are handled before the loop because the first square has X itself as
    // operand, which is the chance to obtain its transform.
    int bit = std::bit_width(e) - 2;
    const bool second = (e >> bit) & 1;
    if (keep) {
        areas.check(A);
        {
            const NewtonStatus status = reached(node, 1);
            BigFloatTransformR::sqr_rx_xf(A.context, A.multiplier(), areas.work, D, F, areas.area2, X, areas.area1,
                                          kept);
            D.trim_low_zeros();
        }
        if (second) {
            const NewtonStatus status = reached(node, 2);
            // D's transform goes to the second area, so the transform of X in the first one
            // survives.
            BigFloatTransformR::mul_rf_xf(A.context, A.multiplier(), areas.work, D, F, areas.area2, D, kept);
            D.trim_low_zeros();
        }
    } else {
        {
            const NewtonStatus status = reached(node, 1);
            D.set_sqr(F, context, X);
            D.trim_low_zeros();
        }
        if (second) {
            const NewtonStatus status = reached(node, 2);
            TransformHelper<W>::mul_BigFloat(context, D, F, D, X);
            D.trim_low_zeros();
        }
    }
    // The top two bits of e as a number: 3 for binary 11, 2 for binary 10.
    uint64_t k = second ? 3 : 2;
    check_word_exponent(overflow_name, D.exponent);

    for (bit--; bit >= 0; bit--) {
        {
            const NewtonStatus status = reached(node, k);
            if (keep) {
                // The square is sized by the present length of D, not by F, so a D that is still
                // short gets a smaller transform.
                const TransformHelper<W> S(context, 2 * std::min(F, D.length) + 6);
                areas.check(S);
                BigFloatTransformR::sqr_r_x(S.context, S.multiplier(), areas.work, D, F, areas.area2, D);
            } else {
                TransformHelper<W>::sqr_BigFloat(context, D, F, D);
            }
            D.trim_low_zeros();
        }
        k *= 2;
        if ((e >> bit) & 1) {
            const NewtonStatus status = reached(node, k);
            if (keep) {
                BigFloatTransformR::mul_rf_xf(A.context, A.multiplier(), areas.work, D, F, areas.area2, D, kept);
            } else {
                // While D is short, a product at A's size would be larger than needed. Once the
                // size that fits D shares its spectra with A, X is transformed at A's size and
                // kept for the remaining bits. Since A allows for F words of D, the kept transform
                // remains usable however long D becomes.
                const TransformHelper<W> M(context, m + std::min(D.length, F) + 6);
                if (M.shares_spectra(A)) {
                    areas.check(A);
                    BigFloatTransformR::mul_rr_xf(A.context, A.multiplier(), areas.work, D, F, areas.area2, D,
                                                  areas.area1, X, kept);
                    keep = true;
                } else {
                    areas.check(M);
                    // Nothing is kept yet in this branch, so both areas are free and D may use the
                    // first.
                    BigFloatTransformR::mul_rr_xx(M.context, M.multiplier(), areas.work, D, F, areas.area1, D,
                                                  areas.area2, X);
                }
            }
            D.trim_low_zeros();
            k++;
        }
        check_word_exponent(overflow_name, D.exponent);
    }
}

template <typename W>
Power_uW_sL_BigFloatR<W>::Power_uW_sL_BigFloatR(uint64_t p_max, uint64_t tds)
    : power(p_max, tds), reciprocal(p_max, tds), temporary_words(p_max + 4) {
    plan_newton_memory_pair<W>(layout, p_max, tds);
}

template <typename W>
void Power_uW_sL_BigFloatR<W>::run(const ComputeContext& context, StatusNode* node, BigFloat<W>& T, W b, int64_t e,
                                   uint64_t p, W* workspace_begin, W* workspace_end) const {
    if (e >= 0) {
        power.run(context, node, T, b, static_cast<uint64_t>(e), p);
        return;
    }
    if (e == INT64_MIN) throw_exponent_overflow("Power_uW_sL_BigFloatR::run()", e, -INT64_MAX);
    // The split uses the planned temporary size even for a smaller p, which keeps the reciprocal's
    // part at the same place for every run.
    const uint64_t k = LayoutUnits<W>::round_words(temporary_words);
    const uint64_t n = static_cast<uint64_t>(workspace_end - workspace_begin);
    if (n < k) throw_buffer_too_small("BigFloatR()", n, k);
    // An empty positive float whose words start at the workspace's bottom; the word power fills
    // it.
    BigFloat<W> temporary{workspace_begin, 0, 0, 1, workspace_begin, k};
    power.run(context, node, temporary, b, static_cast<uint64_t>(-e), p);
    reciprocal.run(context, node, T, temporary, p, workspace_begin + k, n - k);
}

template <typename W>
int power_uW_sL_BigFloat(const ComputeContext& context, BigFloat<W>& T, W b, int64_t e, uint64_t p, W* workspace,
                         uint64_t workspace_words) {
    // The plan is made from the same p and task count as the run, so the plan check cannot fail
    // here.
    const Power_uW_sL_BigFloatR<W> object(p, context.tasks);
    object.run(context, nullptr, T, b, e, p, workspace, workspace + workspace_words);
    return 0;
}

namespace {

// Copies the context and exchanges only the scratch area; the caller's context stays unchanged.
// The overloads taking an AlignedBufferC differ from the others only by this step.
ComputeContext joined(const ComputeContext& head, const AlignedBufferC& scratch) {
    ComputeContext context = head;
    context.scratch = scratch.data;
    context.scratch_bytes = scratch.bytes;
    return context;
}

}  // namespace

template <typename W>
void Power_uW_uL_BigFloatR<W>::run(const ComputeContext& head, const AlignedBufferC& scratch, StatusNode* node,
                                   BigFloat<W>& D, W x, uint64_t e, uint64_t p) const {
    run(joined(head, scratch), node, D, x, e, p);
}

template <typename W>
void Power_BF_uL_BigFloatR<W>::run(const ComputeContext& head, const AlignedBufferC& scratch, StatusNode* node,
                                   BigFloat<W>& D, const BigFloat<W>& X, uint64_t e, uint64_t p) const {
    run(joined(head, scratch), node, D, X, e, p);
}

template class Power_uW_uL_BigFloatR<uint32_t>;
template class Power_uW_uL_BigFloatR<uint64_t>;
template class Power_BF_uL_BigFloatR<uint32_t>;
template class Power_BF_uL_BigFloatR<uint64_t>;
template class Power_uW_sL_BigFloatR<uint32_t>;
template class Power_uW_sL_BigFloatR<uint64_t>;
template int power_uW_sL_BigFloat<uint32_t>(const ComputeContext&, BigFloat<uint32_t>&, uint32_t, int64_t, uint64_t,
                                             uint32_t*, uint64_t);
template int power_uW_sL_BigFloat<uint64_t>(const ComputeContext&, BigFloat<uint64_t>&, uint64_t, int64_t, uint64_t,
                                             uint64_t*, uint64_t);

}  // namespace kvp
