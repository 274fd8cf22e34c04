/*
 * Computes the arithmetic-geometric mean of two big floats, or of 1 and x, and plans the buffers
 * for it and for the logarithm built on it. The constructors run the same planners as the callers'
 * memory plans, so the blocks that run() cuts match the planned figures. Each iteration replaces
 * the pair by its arithmetic and geometric means, with two guard words and a square root refined
 * from a half-precision inverse root. The mean of 1 and x does its first iteration itself, then
 * hands the pair to the general form. Operands are overwritten, and the result ends in the first
 * one.
 */
#include "functions/roots/agm.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "core/exceptions.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "core/sizes.h"
#include "functions/newton/newton_framework.h"
#include "multiply/product_memory.h"
#include "numbers/dd_parse.h"
#include "platform/memory/aligned_buffer.h"
#include "platform/system/event_log.h"
#include "platform/system/status_nodes.h"
#include "transforms/float_transform_frontends.h"

namespace kvp {

// ---- layouts ----

template <typename W>
void plan_agm_memory(AgmLayout<W>& record, uint64_t n, uint64_t tds) {
    using U = LayoutUnits<W>;
    // The inverse root is planned first because the result size depends on it. Products and the
    // inverse root take turns in the scratch, so only the larger counts; the tail is added on top
    // because the sum or difference it holds must survive both. For n = 1000 and 64-bit words the
    // tail is 1004 words rounded up to 1008, or 8064 bytes.
    record.p = n;
    plan_newton_memory_ext<W>(record.invsqrt, n + 2, tds);
    record.result_words = std::max(n + 5, record.invsqrt.result_words);
    record.tail_words = U::round_words(n + 4);
    record.scratch_bytes =
        round_up_64(std::max(newton_product_bytes<W>(2 * n + 10, tds), record.invsqrt.scratch_total())) +
        U::word_bytes * record.tail_words;
}

template <typename W>
void plan_agm1_memory(Agm1Layout<W>& record, uint64_t n, uint64_t tds) {
    using U = LayoutUnits<W>;
    plan_newton_memory_ext<W>(record.invsqrt, n + 2, tds);
    plan_agm_memory<W>(record.agm, n, tds);
    record.result_lines = U::round_words(record.agm.result_words);
    // The second operand lives in the workspace for the whole run, so its lines are added to the
    // scratch instead of sharing it.
    record.bytes = record.agm.scratch_bytes + U::word_bytes * record.result_lines;
}

void plan_log_agm_memory(LogAgmLayout& record, uint64_t n, uint64_t tds) {
    using U = LayoutUnits<uint64_t>;
    constexpr uint64_t w = U::word_bytes;
    plan_newton_memory_ext<uint64_t>(record.invsqrt, n + 2, tds);
    plan_agm_memory<uint64_t>(record.agm, n, tds);
    record.agm1_lines = U::round_words(record.agm.result_words);
    record.agm1_bytes = record.agm.scratch_bytes + w * record.agm1_lines;
    plan_newton_memory_full<uint64_t>(record.division, n, tds);
    const DivisionLayout<uint64_t>& div = record.division;
    // The result buffer must also serve as a division output, hence the maximum.
    record.result_words = std::max(n + 2, div.result_words);
    // This buffer holds either an AGM operand or a number of n + 3 words, so it takes the larger
    // of the two after rounding.
    record.c_words = std::max(U::round_words(record.agm.result_words), U::round_words(n + 3));
    record.u_words = U::round_words(n + 2);
    const uint64_t c = record.c_words;
    const uint64_t u = record.u_words;
    // The four figures belong to stages that do not overlap, so the largest is enough: the
    // division with its temporaries and the c buffer, the AGM beside a c buffer, two u buffers
    // alone, and a product beside one u buffer.
    record.scratch_bytes = std::max({div.scratch_bytes + w * (div.temp_words + c), record.agm1_bytes + w * c,
                                     2 * w * u, w * u + newton_product_bytes<uint64_t>(2 * n + 6, tds)});
}

template <typename W>
void plan_swap_agm_memory(SwapAgmLayout<W>& record, const SwapContext& context, uint64_t a_words, uint64_t b_words,
                          uint64_t n) {
    constexpr uint64_t w = LayoutUnits<W>::word_bytes;
    record.p = n;
    record.context = context;
    plan_swap_invsqrt_float_memory<W>(record.invsqrt, context, n + 2);
    const SwapInvsqrtLayout<W>& inv = record.invsqrt;
    // The operands may arrive longer than the working precision needs, so their own lengths take
    // part in the maximum.
    const uint64_t v = std::max({n + 6, a_words, b_words});
    const FarProductFigures f = far_inplace_figures<W>(context, 2 * n + 10);
    record.ram = std::max(f.memory, inv.ram);
    // Two numbers of v words stay in far memory throughout and are added to the worst of three
    // alternatives: a product beside an inverse root result, plain numbers of 3n + 16 words
    // together, or the inverse root beside n + 5 words.
    record.far = std::max({f.far + w * inv.result_words, w * (3 * n + 16), inv.far + w * (n + 5)}) + 2 * w * v;
    record.number_far = 2 * w * (n + 4);
    record.words = v;
}

template <typename W>
void plan_swap_agm1_memory(SwapAgm1Layout<W>& record, const SwapContext& context, uint64_t a_words, uint64_t n) {
    plan_swap_invsqrt_float_memory<W>(record.invsqrt, context, n + 2);
    // The second argument is planned at n + 3 words, since it is produced here and not supplied by
    // the caller.
    plan_swap_agm_memory<W>(record.agm, context, a_words, n + 3, n);
}

void plan_swap_log_agm_memory(SwapLogAgmLayout& record, const SwapContext& context, uint64_t a_words, uint64_t n) {
    record.p = n;
    plan_swap_invsqrt_float_memory<uint64_t>(record.invsqrt, context, n + 2);
    plan_swap_agm_memory<uint64_t>(record.agm, context, a_words, n + 3, n);
    plan_swap_newton_memory<uint64_t>(record.division, context, n);
    const uint64_t m = std::max(a_words, n + 2);
    const FarProductFigures f = far_inplace_figures<uint64_t>(context, 2 * n + 6);
    const uint64_t v = record.agm.words;
    const uint64_t xd = record.division.result_words;
    // Ordinary memory is released between stages, so the largest stage decides; the factors of 8
    // below are the bytes of a 64-bit word.
    record.ram = std::max({record.agm.ram, record.division.ram, f.memory});
    record.far = std::max({32 * m + 16, 8 * xd + 8 * (v + m), record.agm.far + 8 * m, f.far + 8 * xd});
    record.number_far = std::max({record.agm.number_far + 8 * (n + 3), 8 * xd, 8 * (n + 2), 8 * (n + 3 + v)});
    record.m = m;
}

#define KVP_AGM_LAYOUTS(W)                                                                                      \
    template void plan_agm_memory<W>(AgmLayout<W>&, uint64_t, uint64_t);                                       \
    template void plan_agm1_memory<W>(Agm1Layout<W>&, uint64_t, uint64_t);                                     \
    template void plan_swap_agm_memory<W>(SwapAgmLayout<W>&, const SwapContext&, uint64_t, uint64_t, uint64_t); \
    template void plan_swap_agm1_memory<W>(SwapAgm1Layout<W>&, const SwapContext&, uint64_t, uint64_t);

KVP_AGM_LAYOUTS(uint32_t)
KVP_AGM_LAYOUTS(uint64_t)

#undef KVP_AGM_LAYOUTS

// ---- the functions ----

namespace {

// w·ln 2, for the quick comparison and as a double-double.
template <typename W>
constexpr double kWordLog = sizeof(W) == 8 ? 44.3614195558365 : 22.18070977791825;

template <typename W>
const DoubleDouble& word_log_dd() {
    // Parsed once for each word type, on first use; the language makes this initialisation safe
    // between threads.
    static const DoubleDouble value = parse_dd_decimal(sizeof(W) == 8 ? "44.36141955583649980270285577332330035683"
                                                                      : "22.18070977791824990135142788666165017842");
    return value;
}

}  // namespace

template <typename W>
double quick_top_log(double m, int64_t t) {
    // This is the log of |m| times 2^(w·t), taken in parts because the number itself would
    // overflow a double. For example, m = 1 and t = 1 give 44.36 with 64-bit words. m must not be
    // zero.
    return std::log(std::fabs(m)) + static_cast<double>(t) * kWordLog<W>;
}

template <typename W>
DoubleDouble precise_top_log(double m, int64_t t) {
    // t as an exact double-double: its high 32 bits times 2^32 plus its low
    // 32 bits.
    const double high = static_cast<double>(t >> 32);
    // The low half goes through unsigned types so that it is not negative, while the shift above
    // keeps the sign in the high half. For t = -1 the halves are -1 and 4294967295, which add up
    // to -1 again.
    const double low = static_cast<double>(static_cast<uint32_t>(static_cast<uint64_t>(t)));
    const double hi = std::fma(high, 0x1p32, low);
    // The low part comes first in a DoubleDouble. It recovers what rounding the sum to one double
    // lost, which matters once |t| passes 2^53.
    const DoubleDouble position{low - (hi - high * 0x1p32), hi};
    return dd_add(DoubleDouble{0.0, std::log(std::fabs(m))}, dd_mul(position, word_log_dd<W>()));
}

template double quick_top_log<uint32_t>(double, int64_t);
template double quick_top_log<uint64_t>(double, int64_t);
template DoubleDouble precise_top_log<uint32_t>(double, int64_t);
template DoubleDouble precise_top_log<uint64_t>(double, int64_t);

std::string format_digits_from_log(const DoubleDouble& log) {
    static const DoubleDouble log10_e = parse_dd_decimal("0.4342944819032518276511289189166050822944");
    const DoubleDouble d = dd_mul(log, log10_e);
    // Values beyond the signed 64-bit range become text here, before the rounding to an integer.
    // Natural logs turn into decimal digits: -2302.585 gives -1000.
    constexpr double limit = 0x1p63;
    if (d.hi < -limit) return "< -2^63";
    if (d.hi >= limit) return ">= 2^63";
    return to_string_commas_signed(dd_rint(d));
}

namespace {

// ln|X| ≈ ln|m| + t·w·ln 2 with m the top words as a double and t the top
// position.
template <typename W>
double quick_log(const BigFloat<W>& X) {
    int64_t t = 0;
    const double m = X.to_double(t);
    return quick_top_log<W>(m, t);
}

template <typename W>
DoubleDouble precise_log(const BigFloat<W>& X) {
    int64_t t = 0;
    const double m = X.to_double(t);
    return precise_top_log<W>(m, t);
}

// H = S/2 at precision p: times W/2, one word down.
template <typename W>
void set_half(const ComputeContext& context, BigFloat<W>& H, const BigFloat<W>& S, uint64_t p) {
    H.set_mul_uW(p, context, S, static_cast<W>(W(1) << (word_bits<W> - 1)));
    // A zero has no words to shift, so its exponent is left alone. With 32-bit words the factor is
    // 2^31 / 2^32 = 1/2.
    if (H.length != 0) H.exponent -= 1;
}

// A frame of one or two items; `refresh` asks the node for a redraw.
class AgmFrame {
public:
    // Without a status node nothing is pushed, so callers need no check of their own.
    AgmFrame(StatusNode* node, ColorString first, bool refresh) : frame_(node) {
        if (node == nullptr) return;
        frame_.push_text(std::move(first));
        if (refresh) node->update(0);
    }
    AgmFrame(StatusNode* node, ColorString first, ColorString second) : frame_(node) {
        if (node == nullptr) return;
        frame_.push_text(std::move(first));
        frame_.push_text(std::move(second));
        node->update(0);
    }

private:
    // Tied to the lifetime of the AgmFrame, so the braces around each step decide how long its
    // label stays.
    StatusFrame frame_;
};

// A step of an iteration: its label in 'T', shown while the step runs.
AgmFrame step(StatusNode* node, const char* label) { return AgmFrame(node, ColorString{'T', label}, true); }

// An iteration count no correct run comes near: the logarithm of the
// operands' ratio halves each iteration until they agree within a factor of
// two (at most the bits of (|top difference| + 1)·w iterations), then the
// agreement doubles each iteration until half of p words (at most the bits
// of (p + 1)·w). Twice that, plus a margin.
template <typename W>
uint64_t iteration_bound(const BigFloat<W>& A, const BigFloat<W>& B, uint64_t p) {
    const int64_t d = A.magnitude() - B.magnitude();
    // The absolute value is formed in unsigned arithmetic, where negating even the smallest
    // int64_t is defined.
    const uint64_t spread = (d < 0 ? uint64_t(0) - static_cast<uint64_t>(d) : static_cast<uint64_t>(d)) + 1;
    const uint64_t word = std::bit_width(word_bits<W>);
    // With 64-bit words, equal magnitudes and p = 1000, this is 2 · (1 + 10 + 14) + 16 = 66.
    return 2 * (std::bit_width(spread) + std::bit_width(p + 1) + 2 * word) + 16;
}

// T = sqrt(x) at q words from y = 1/sqrt(x) at only h = q/2 + 1 words: s =
// x·y at h, then s + y·(x - s²)/2, whose error is of the order of y's
// squared. A full-precision root would cost a Newton step at q and a
// product at q more. y goes through T's buffer, its spectrum is kept for
// the correction; s and the remainder are cut from the bottom of the
// context's scratch, the products have the rest; x's buffer takes the
// correction (x is destroyed). A remainder whose words at the window's
// bottom are more than a carry apart raises AlgorithmFailedException (name,
// "Convergence Failure:\n    topA = <s² word>\n    topB = <x word>").
template <typename W>
void square_root(const char* name, const InvsqrtFloat_BigFloatR<W>& plan, uint64_t block_words,
                 const ComputeContext& context, StatusNode* status, const char* root_label,
                 const char* product_label, BigFloat<W>& T, BigFloat<W>& x, uint64_t q) {
    // The correction doubles the correct words, so just over half of q is enough: q = 1002 gives h
    // = 502. In small numbers, x = 2 and y = 0.7 give s = 1.4, the remainder 0.04 and the
    // correction 0.014, hence 1.414.
    const uint64_t h = q / 2 + 1;
    const AlignedBufferC scratch{context.scratch, context.scratch_bytes};
    {
        const AgmFrame s = step(status, root_label);
        ComputeContext inner;
        // This block is given back when the scope closes; only y, in T's buffer, outlives it, so
        // the buffers cut below reuse the same scratch.
        W* block = spawn_workspace<W>(scratch, block_words, context, inner);
        plan.run(inner, status, T, x, h, block, block_words);
    }
    const AgmFrame s = step(status, product_label);
    using U = LayoutUnits<W>;
    const uint64_t estimate_words = U::round_words(h + 2), remainder_words = U::round_words(h + 5);
    ComputeContext outer;
    W* words = spawn_workspace<W>(scratch, estimate_words + remainder_words, context, outer);
    LinearWordBuffer<W> space(words, estimate_words + remainder_words);
    BigFloat<W> S = space.cut_from_bottom(estimate_words);
    BigFloat<W> E = space.cut_from_bottom(remainder_words);

    // Buffer 0 keeps y's spectrum, buffer 1 takes x, s and the remainder in
    // turn.
    const NewtonProduct<W> M(outer, q + 9, 2);
    const TransformContext& tc = M.transform_context();
    BigFloatTransformR kept;
    // y must be transformed now: its spectrum in buffer 0 is all the correction needs, which frees
    // T's buffer for the square below.
    BigFloatTransformR::mul_rr_xf<W>(tc, M.multiplier(), M.work(), S, h, M.buffer(1), x, M.buffer(0), T, kept);

    // s² matches x down to a - h + 3; only the positions below it differ.
    const int64_t a = x.magnitude();
    // With q = 1002, h = 502 and a = 1, m is -498 and the square is needed only from position
    // -1001 up to there.
    const int64_t m = a - static_cast<int64_t>(h) + 3;
    BigFloat<W> P = BigFloat<W>::buffer_view(T, T.capacity);
    BigFloatTransformR::sqr_r_x<W>(tc, M.multiplier(), M.work(), P, a - static_cast<int64_t>(q), m, M.buffer(1), S,
                                   q);
    BigFloat<W> x_low = x;
    x_low.cut_to_window(context, m);
    remainder_below<W>(name, context, E, h + 3, x_low, P, m, 1);

    // x's words are no longer needed once the remainder is in E, so its buffer can take the
    // correction.
    BigFloat<W> Z = BigFloat<W>::buffer_view(x, x.capacity);
    BigFloatTransformR::mul_rf_xf<W>(tc, M.multiplier(), M.work(), Z, h, M.buffer(1), E, kept);
    // Halves the correction as set_half does. A zero remainder product has nothing to halve, and s
    // is then the root as it stands.
    if (Z.length != 0) {
        Z.exponent -= 1;
        Z.mul_uW(context, static_cast<W>(W(1) << (word_bits<W> - 1)));
    }
    // T is written last because its buffer held the square until the remainder was taken; S and Z
    // lie elsewhere.
    T.set_add(q, context, S, Z);
}

template <typename W>
BigFloat<W> block_view(W* words, uint64_t capacity) {
    // The view only points at words of a workspace, so it must not outlive that block.
    BigFloat<W> v{};
    v.words = v.buffer = words;
    v.capacity = capacity;
    v.sign = 1;
    return v;
}

}  // namespace

template <typename W>
AGM2_BigFloatR<W>::AGM2_BigFloatR(uint64_t p_max_in, uint64_t tds)
    : p_max(p_max_in), invsqrt(p_max_in + 2, tds) {
    // The plan is dropped after four figures are kept. The inverse root is built for p_max + 2
    // because run() works at p + 2.
    AgmLayout<W> plan;
    plan_agm_memory<W>(plan, p_max_in, tds);
    invsqrt_words = plan.invsqrt.temp_words;
    t_words = plan.tail_words;
    operand_words = plan.result_words;
    workspace_bytes = plan.scratch_bytes;
}

// Leaves the mean in A and uses B as working space. Both buffers need operand_words of capacity,
// and p must stay within p_max. At p = 0 the loop is skipped and the result is the plain average.
template <typename W>
void AGM2_BigFloatR<W>::run(const ComputeContext& context, StatusNode* status, BigFloat<W>& A, BigFloat<W>& B,
                            uint64_t p, const AlignedBufferC& workspace) const {
    const char* name = "AGM2_BigFloatR::run()";
    // The mean with zero is zero. The word pointers go back to the start of their buffers first,
    // as earlier operations may have moved them.
    if (A.length == 0 || B.length == 0) {
        A.words = A.buffer;
        A.set_zero();
        B.words = B.buffer;
        B.set_zero();
        return;
    }
    if (A.sign == 0 || B.sign == 0) throw_invalid_parameters(name, "One of the inputs is negative.");
    ComputeContext rest;
    BigFloat<W> T = block_view(spawn_workspace<W>(workspace, t_words, context, rest), t_words);
    const uint64_t q = p + 2;

    std::string digits;  // the agreement of the last iteration; empty: none yet
    const uint64_t bound = iteration_bound(A, B, p);
    for (uint64_t iteration = 0; p > 0; iteration++) {
        if (iteration == bound)
            throw AlgorithmFailedException(name, "Convergence Failure:\n    Iterations = " + std::to_string(bound));
        {
            const AgmFrame frame(status, ColorString{'P', digits.empty() ? "( ? )" : "( " + digits + " )"},
                                 ColorString{'T', " 0A "});
            T.set_sub(q, rest, A, B);
        }
        // Equal operands are already the mean. Leaving here also keeps a zero difference away from
        // the logarithms below.
        if (T.length == 0) return;
        const int64_t top = A.magnitude() < B.magnitude() ? A.magnitude() : B.magnitude();
        // k measures the difference against the smaller operand, in words: about -p means that p
        // leading words agree.
        const int64_t k = T.magnitude() - top;
        if (k < -static_cast<int64_t>(p)) return;

        // Ties take B.
        const BigFloat<W>& smaller = quick_log(A) < quick_log(B) ? A : B;
        // The log of the relative difference, shown as decimal digits: operands that agree to one
        // part in 10^50 give about -50. It also labels the next iteration until a new figure is
        // known.
        digits = format_digits_from_log(dd_sub(precise_log(T), precise_log(smaller)));
        const AgmFrame iteration_frame(status, ColorString{'P', "( " + digits + " )"}, false);
        log_println_str(context.event_log, "AGM: " + digits);
        {
            const AgmFrame s = step(status, " 1A ");
            // The sum has to be saved before the product and the root overwrite both operands.
            T.set_add(q, rest, A, B);
        }
        {
            const AgmFrame s = step(status, " 2M ");
            TransformHelper<W>::mul_BigFloat(rest, B, q, A, B);
        }
        // A receives the geometric mean and B is used up, then B receives the arithmetic mean; the
        // swap does no harm because the mean is symmetric. From 1 and 2 the sum is 3 and the
        // product 2, so A = 1.4142 and B = 1.5.
        square_root(name, invsqrt, invsqrt_words, rest, status, " 3Q ", " 4M ", A, B, q);
        {
            const AgmFrame s = step(status, " 5S ");
            set_half(rest, B, T, q);
        }
        // k was measured before this iteration, which roughly squared the relative difference.
        // Half of p words then means about p words now, and one last average finishes: with p =
        // 1000 the loop ends at k = -500 or below.
        if (2 * k <= -static_cast<int64_t>(p)) break;
    }

    const AgmFrame final_frame(status, ColorString{'P', "( Final )"}, false);
    log_println(context.event_log, "AGM: Final");
    {
        const AgmFrame s = step(status, " 0A ");
        // The last step needs no root, since the two means now agree to about the full precision.
        T.set_add(q, rest, A, B);
    }
    {
        const AgmFrame s = step(status, " 1S ");
        set_half(rest, A, T, q);
    }
}

template <typename W>
AGM1_BigFloatR<W>::AGM1_BigFloatR(uint64_t p_max, uint64_t tds) : invsqrt(p_max + 2, tds), agm(p_max, tds) {
    Agm1Layout<W> plan;
    plan_agm1_memory<W>(plan, p_max, tds);
    // The operand figure is the capacity the caller must give X, while the second operand is cut
    // from the workspace and counted in its bytes.
    invsqrt_words = plan.invsqrt.temp_words;
    b1_words = plan.result_lines;
    operand_words = plan.agm.result_words;
    workspace_bytes = plan.bytes;
}

template <typename W>
void AGM1_BigFloatR<W>::run(const ComputeContext& context, StatusNode* status, BigFloat<W>& X, uint64_t p,
                            const AlignedBufferC& workspace) const {
    const char* name = "AGM1_BigFloatR::run()";
    // A zero X is already the result.
    if (X.length == 0) return;
    if (X.sign == 0) throw_invalid_parameters(name, "AGM of negative number.");
    ComputeContext w1;
    // Cut first because it must last through the whole run. S, cut after it, ends with the inner
    // scope, and its space is used again by the general form.
    BigFloat<W> B1 = block_view(spawn_workspace<W>(workspace, b1_words, context, w1), b1_words);
    const AlignedBufferC W1{w1.scratch, w1.scratch_bytes};
    const uint64_t q = p + 2;
    {
        const AgmFrame start(status, ColorString{'P', "(start)"}, false);
        ComputeContext w2;
        const uint64_t s_words = LayoutUnits<W>::round_words(p + 4);
        BigFloat<W> S = block_view(spawn_workspace<W>(W1, s_words, w1, w2), s_words);
        {
            const AgmFrame s = step(status, " 0A ");
            // The 1 is needed only for the sum. The product of 1 and X is X itself, so this first
            // iteration saves a full multiplication.
            B1.set_word(1);
            S.set_add(q, w2, X, B1);
        }
        // X is destroyed here, which is why the sum was taken before. For X = 4 the sum is 5, the
        // root 2 and the new X 2.5.
        square_root(name, invsqrt, invsqrt_words, w2, status, " 1Q ", " 2M ", B1, X, q);
        {
            const AgmFrame s = step(status, " 3S ");
            set_half(w2, X, S, q);
        }
    }
    // One iteration leaves the mean unchanged, so the pair (1 + x)/2 and sqrt(x) has the same mean
    // as 1 and x. The result is left in X.
    agm.run(context, status, X, B1, p, W1);
}

// The member definitions live in this source file, so other files can link only against the word
// types instantiated here.
template class AGM2_BigFloatR<uint32_t>;
template class AGM2_BigFloatR<uint64_t>;
template class AGM1_BigFloatR<uint32_t>;
template class AGM1_BigFloatR<uint64_t>;

}  // namespace kvp
