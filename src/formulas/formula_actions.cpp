#include "formulas/formula_actions.h"

#include <algorithm>
#include <initializer_list>

#include "core/raise.h"
#include "core/sizes.h"
#include "multiply/product_memory.h"

namespace kvp {

namespace {

using std::max;

// Bytes of x words in whole 64-byte lines.
uint64_t rw(uint64_t x) { return 8 * round_up_8(x); }
uint64_t max3(uint64_t a, uint64_t b, uint64_t c) { return max(max(a, b), c); }

// Scratch of a product of two (n + 3)-word floats.
uint64_t float_product_bytes(uint64_t n, uint64_t tds) { return product_memory_bytes<uint64_t>(2 * n + 6, tds); }

FarProductBytes float_product_far(const SwapContext& context, uint64_t n) {
    return swap_product_inplace_bytes<uint64_t>(2 * n + 6, context.far, context.task_count());
}

void require_children(size_t count, const char* function) {
    if (count == 0) throw_invalid_parameters(function, "A product needs at least one factor.");
}

constexpr const char* golden_ratio_function = "GoldenRatio_Newton_BigFloatR()";
constexpr const char* golden_ratio_message = "Power must be 1 or -1.";

}  // namespace

FormulaB::~FormulaB() = default;
FormulaS::~FormulaS() = default;

// ---- in-memory actions ----

FormulaB_Multiply::FormulaB_Multiply(std::vector<FormulaBPtr> children_in, uint64_t n, uint64_t tds)
    : n(n), children(std::move(children_in)) {
    require_children(children.size(), "FormulaB_Multiply::FormulaB_Multiply()");
    const uint64_t P = float_product_bytes(n, tds);
    words = max(n + 2, children[0]->words);
    bytes = children[0]->bytes;
    for (size_t i = 1; i < children.size(); i++) {
        const FormulaB& c = *children[i];
        bytes = max(bytes, rw(c.words) + max(c.bytes, P));
    }
}

FormulaB_DivideWord::FormulaB_DivideWord(FormulaBPtr a_in, int64_t d, uint64_t n) : n(n), a(std::move(a_in)), d(d) {
    words = max(n + 2, a->words);
    bytes = a->bytes + rw(a->words);
}

FormulaB_DivideFloat::FormulaB_DivideFloat(FormulaBPtr a_in, FormulaBPtr b_in, uint64_t n, uint64_t tds)
    : a(std::move(a_in)), b(std::move(b_in)) {
    plan_newton_memory_full<uint64_t>(layout, n, tds);
    const uint64_t B = rw(b->words);
    words = max(a->words, layout.result_words);
    bytes = max3(layout.scratch_bytes + 8 * layout.temp_words + B, b->bytes + B, a->bytes);
}

FormulaB_Power_uL::FormulaB_Power_uL(FormulaBPtr c_in, uint64_t e, uint64_t n, uint64_t tds)
    : n(n), e(e), c(std::move(c_in)) {
    plan_square_power_memory<uint64_t>(square, n, tds);
    const uint64_t Zs = square.scratch_bytes;
    if (e == 0) {
        words = 1;
        bytes = 0;
    } else if (e == 1) {
        words = c->words;
        bytes = c->bytes;
    } else if (e == 2) {
        words = max(c->words, n + 2);
        bytes = max(c->bytes, Zs);
    } else {
        words = n + 4;
        bytes = rw(c->words) + max(c->bytes, Zs);
    }
}

FormulaB_Power_nL::FormulaB_Power_nL(FormulaBPtr c_in, uint64_t e, uint64_t n, uint64_t tds)
    : n(n), e(e), c(std::move(c_in)) {
    plan_square_power_memory<uint64_t>(square, n, tds);
    plan_newton_memory_b<uint64_t>(reciprocal, n, tds);
    const uint64_t Zs = square.scratch_bytes;
    const uint64_t Xr = reciprocal.result_words;
    const uint64_t Yr = reciprocal.temp_words;
    const uint64_t Zr = reciprocal.scratch_bytes;
    if (e == 0) {
        words = 1;
        bytes = 0;
    } else if (e == 1) {
        words = Xr;
        bytes = rw(c->words) + max(Zr + 8 * Yr, c->bytes);
    } else {
        const uint64_t U = round_up_8(n + 4);
        words = max(c->words, Xr);
        bytes = max3(Zs + 8 * U, c->bytes, Zr + 8 * (U + Yr));
    }
}

FormulaB_PowerWord_uL::FormulaB_PowerWord_uL(int64_t g, uint64_t e, uint64_t n, uint64_t tds) : n(n), g(g), e(e) {
    plan_word_power_memory<uint64_t>(power, n, tds);
    words = n + 4;
    bytes = power.scratch_bytes;
}

FormulaB_PowerWord_nL::FormulaB_PowerWord_nL(int64_t g, uint64_t e, uint64_t n, uint64_t tds) : n(n), g(g), e(e) {
    plan_word_power_memory<uint64_t>(power, n, tds);
    plan_newton_memory_b<uint64_t>(reciprocal, n, tds);
    words = reciprocal.result_words;
    bytes = max(reciprocal.scratch_bytes + 8 * (round_up_8(n + 4) + reciprocal.temp_words), power.scratch_bytes);
}

FormulaB_InvsqrtWord::FormulaB_InvsqrtWord(int64_t g, uint64_t n, uint64_t tds) : g(g) {
    plan_newton_memory<uint64_t>(layout, n, tds);
    words = layout.result_words;
    bytes = layout.scratch_bytes + 8 * layout.temp_words;
}

FormulaB_SqrtWord::FormulaB_SqrtWord(int64_t g, uint64_t n, uint64_t tds) : g(g) {
    plan_newton_memory<uint64_t>(layout, n, tds);
    words = layout.result_words + 1;
    bytes = layout.scratch_bytes + 8 * layout.temp_words;
}

FormulaB_InvsqrtFloat::FormulaB_InvsqrtFloat(FormulaBPtr c_in, uint64_t n, uint64_t tds) : c(std::move(c_in)) {
    plan_newton_memory_ext<uint64_t>(layout, n, tds);
    words = layout.result_words;
    bytes = max(layout.scratch_bytes + 8 * layout.temp_words, c->bytes) + rw(c->words);
}

FormulaB_SqrtFloat::FormulaB_SqrtFloat(FormulaBPtr c_in, uint64_t n, uint64_t tds) : c(std::move(c_in)) {
    plan_newton_memory_ext<uint64_t>(layout, n, tds);
    const uint64_t P = float_product_bytes(n, tds);
    words = max(n + 2, layout.result_words);
    bytes = max3(layout.scratch_bytes + 8 * layout.temp_words, c->bytes, P) + rw(c->words);
}

FormulaB_InvNthRootFloat::FormulaB_InvNthRootFloat(uint64_t k, FormulaBPtr c_in, uint64_t n, uint64_t tds)
    : k(k), c(std::move(c_in)) {
    plan_nth_root_memory<uint64_t>(layout, n, tds);
    words = layout.result_words;
    bytes = max(layout.scratch_bytes + 8 * layout.temp_words, c->bytes) + rw(c->words);
}

FormulaB_AGM2::FormulaB_AGM2(FormulaBPtr a_in, FormulaBPtr b_in, uint64_t n, uint64_t tds)
    : a(std::move(a_in)), b(std::move(b_in)) {
    plan_agm_memory<uint64_t>(layout, n, tds);
    const uint64_t X = layout.result_words;
    ua = round_up_8(max(a->words, X));
    ub = round_up_8(max(b->words, X));
    words = max(a->words, X);
    bytes = max3(b->bytes + 8 * ub, layout.scratch_bytes + 8 * ub, a->bytes);
}

FormulaB_AGM1::FormulaB_AGM1(FormulaBPtr x_in, uint64_t n, uint64_t tds) : x(std::move(x_in)) {
    plan_agm1_memory<uint64_t>(layout, n, tds);
    words = max(x->words, layout.agm.result_words);
    bytes = max(layout.bytes, x->bytes);
}

FormulaB_Log_AGM::FormulaB_Log_AGM(FormulaBPtr c_in, std::string pi_name, std::string log2_name, uint64_t n,
                                   uint64_t tds)
    : c(std::move(c_in)), pi_name(std::move(pi_name)), log2_name(std::move(log2_name)) {
    plan_log_agm_memory(layout, n, tds);
    words = max(c->words, layout.result_words);
    bytes = max(c->bytes, layout.scratch_bytes);
}

FormulaB_GoldenRatio::FormulaB_GoldenRatio(int64_t p, uint64_t n, uint64_t tds)
    : layout(std::make_unique<GoldenRatioLayout<InvsqrtLayout<uint64_t>>>()) {
    plan_newton_memory<uint64_t>(layout->newton, n, tds);
    layout->negative = p < 0;
    if (p != 1 && p != -1) {
        layout.reset();
        throw_invalid_parameters(golden_ratio_function, golden_ratio_message);
    }
    words = round_up_8(layout->newton.result_words + 2);
    bytes = layout->newton.scratch_bytes + 8 * layout->newton.temp_words;
}

// ---- swap-mode actions ----

FormulaS_Multiply::FormulaS_Multiply(const SwapContext& context, std::vector<FormulaSPtr> children_in, uint64_t n)
    : n(n), children(std::move(children_in)) {
    require_children(children.size(), "FormulaS_Multiply::FormulaS_Multiply()");
    const FarProductBytes p = float_product_far(context, n);
    const FormulaS& c0 = *children[0];
    words = n + 2;
    mem = max(p.memory, c0.mem);
    far = c0.far;
    res = c0.res;
    // The running product: c0 while the second factor is folded in, then n + 2
    // words.
    uint64_t w = c0.words;
    for (size_t i = 1; i < children.size(); i++) {
        const FormulaS& c = *children[i];
        mem = max(mem, c.mem);
        far = max3(far, 8 * w + c.far, 8 * (w + c.words) + p.far);
        res = max3(res, 8 * (w + c.words), 8 * w + c.res);
        w = n + 2;
    }
}

FormulaS_DivideWord::FormulaS_DivideWord(FormulaSPtr a_in, int64_t d, uint64_t n) : n(n), a(std::move(a_in)), d(d) {
    words = n + 2;
    mem = a->mem;
    far = max(8 * (n + 2 + a->words), a->far);
    res = a->res;
}

FormulaS_DivideFloat::FormulaS_DivideFloat(const SwapContext& context, FormulaSPtr a_in, FormulaSPtr b_in, uint64_t n)
    : a(std::move(a_in)), b(std::move(b_in)) {
    plan_swap_newton_memory<uint64_t>(layout, context, n);
    const uint64_t both = 8 * (a->words + b->words);
    words = layout.result_words;
    mem = max3(layout.ram, a->mem, b->mem);
    far = max3(a->far, b->far + 8 * a->words, layout.far + both);
    res = max3(a->res, b->res + 8 * a->words, both);
}

FormulaS_Power_uL::FormulaS_Power_uL(const SwapContext& context, FormulaSPtr c_in, uint64_t e, uint64_t n)
    : n(n), e(e), c(std::move(c_in)) {
    plan_swap_square2_memory<uint64_t>(square, context, n);
    if (e == 0) {
        words = 1;
        far = 8;
    } else if (e == 1) {
        words = c->words;
        mem = c->mem;
        far = c->far;
        res = c->res;
    } else if (e == 2) {
        const FarProductBytes p = float_product_far(context, n);
        words = n + 2;
        mem = max(p.memory, c->mem);
        far = max(p.far + 8 * (n + 2), c->far);
        res = c->res;
    } else {
        words = n + 3;
        mem = max(square.ram, c->mem);
        far = max(square.far + 8 * c->words, c->far);
        res = max(8 * (n + 3), c->res);
    }
}

FormulaS_Power_nL::FormulaS_Power_nL(const SwapContext& context, FormulaSPtr c_in, uint64_t e, uint64_t n)
    : n(n), e(e), c(std::move(c_in)) {
    plan_swap_square2_memory<uint64_t>(square, context, n);
    plan_swap_reciprocal_memory<uint64_t>(reciprocal, context, n);
    if (e == 0) {
        words = 1;
        far = 8;
    } else if (e == 1) {
        words = n + 2;
        mem = max(reciprocal.ram, c->mem);
        far = max(reciprocal.far + 8 * c->words, c->far);
        res = c->res;
    } else {
        words = n + 2;
        mem = max3(reciprocal.ram, square.ram, c->mem);
        far = max3(reciprocal.far + 8 * (n + 3), c->far, square.far + 8 * c->words);
        res = max(8 * (n + 3), c->res);
    }
}

FormulaS_PowerWord_uL::FormulaS_PowerWord_uL(const SwapContext& context, int64_t g, uint64_t e, uint64_t n)
    : n(n), g(g), e(e) {
    plan_swap_square_memory<uint64_t>(square, context, n);
    words = n + 3;
    mem = square.ram;
    far = square.far;
}

FormulaS_PowerWord_nL::FormulaS_PowerWord_nL(const SwapContext& context, int64_t g, uint64_t e, uint64_t n)
    : n(n), g(g), e(e) {
    plan_swap_square_memory<uint64_t>(square, context, n);
    plan_swap_reciprocal_memory<uint64_t>(reciprocal, context, n);
    words = n + 2;
    mem = max(reciprocal.ram, square.ram);
    far = max(reciprocal.far + 8 * (n + 3), square.far);
}

FormulaS_InvsqrtWord::FormulaS_InvsqrtWord(const SwapContext& context, int64_t g, uint64_t n)
    : g(g), layout(std::make_unique<SwapInvsqrtLayout<uint64_t>>()) {
    plan_swap_memory<uint64_t>(*layout, context, n);
    words = n + 4;
    mem = layout->ram;
    far = layout->far;
}

FormulaS_SqrtWord::FormulaS_SqrtWord(const SwapContext& context, int64_t g, uint64_t n)
    : g(g), layout(std::make_unique<SwapInvsqrtLayout<uint64_t>>()) {
    plan_swap_memory<uint64_t>(*layout, context, n);
    words = n + 5;
    mem = layout->ram;
    far = layout->far;
}

FormulaS_InvsqrtFloat::FormulaS_InvsqrtFloat(const SwapContext& context, FormulaSPtr c_in, uint64_t n)
    : c(std::move(c_in)), layout(std::make_unique<SwapInvsqrtLayout<uint64_t>>()) {
    plan_swap_invsqrt_float_memory<uint64_t>(*layout, context, n);
    words = n + 4;
    mem = max(layout->ram, c->mem);
    far = max(layout->far + 8 * c->words, c->far);
    res = max(8 * c->words, c->res);
}

FormulaS_SqrtFloat::FormulaS_SqrtFloat(const SwapContext& context, FormulaSPtr c_in, uint64_t n)
    : c(std::move(c_in)), layout(std::make_unique<SwapInvsqrtLayout<uint64_t>>()) {
    plan_swap_invsqrt_float_memory<uint64_t>(*layout, context, n);
    const FarProductBytes p = float_product_far(context, n);
    words = n + 4;
    mem = max3(layout->ram, c->mem, p.memory);
    far = max3(layout->far + 8 * c->words, p.far + 8 * c->words, c->far);
    res = max(8 * (n + 2 + c->words), c->res);
}

FormulaS_InvNthRootFloat::FormulaS_InvNthRootFloat(const SwapContext& context, uint64_t k, FormulaSPtr c_in,
                                                   uint64_t n)
    : k(k), c(std::move(c_in)), layout(std::make_unique<SwapNthRootLayout<uint64_t>>()) {
    plan_swap_nth_root_memory<uint64_t>(*layout, context, n);
    words = n + 2;
    mem = max(layout->ram, c->mem);
    far = max(layout->far + 8 * c->words, c->far);
    res = c->res;
}

FormulaS_AGM2::FormulaS_AGM2(const SwapContext& context, FormulaSPtr a_in, FormulaSPtr b_in, uint64_t n)
    : a(std::move(a_in)), b(std::move(b_in)) {
    plan_swap_agm_memory<uint64_t>(layout, context, a->words, b->words, n);
    const uint64_t both = 8 * (a->words + b->words);
    words = layout.words;
    mem = max3(a->mem, b->mem, layout.ram);
    far = max3(a->far, b->far + 8 * a->words, layout.far + both);
    res = max3(a->res, b->res + 8 * a->words, layout.number_far + both);
}

FormulaS_AGM1::FormulaS_AGM1(const SwapContext& context, FormulaSPtr x_in, uint64_t n) : x(std::move(x_in)) {
    plan_swap_agm1_memory<uint64_t>(layout, context, x->words, n);
    words = layout.agm.words;
    mem = max(x->mem, layout.agm.ram);
    far = max(x->far, layout.agm.far);
    res = max(x->res, layout.agm.number_far);
}

FormulaS_Log_AGM::FormulaS_Log_AGM(const SwapContext& context, FormulaSPtr c_in, std::string pi_name,
                                   std::string log2_name, uint64_t n)
    : c(std::move(c_in)), pi_name(std::move(pi_name)), log2_name(std::move(log2_name)) {
    plan_swap_log_agm_memory(layout, context, c->words, n);
    words = max(c->words, layout.m);
    mem = max(c->mem, layout.ram);
    far = max(c->far, layout.far);
    res = max(c->res, layout.number_far);
}

FormulaS_GoldenRatio::FormulaS_GoldenRatio(const SwapContext& context, int64_t p, uint64_t n)
    : layout(std::make_unique<GoldenRatioLayout<SwapInvsqrtLayout<uint64_t>>>()) {
    plan_swap_memory<uint64_t>(layout->newton, context, n);
    layout->negative = p < 0;
    if (p != 1 && p != -1) {
        layout.reset();
        throw_invalid_parameters(golden_ratio_function, golden_ratio_message);
    }
    words = n + 6;
    mem = layout->newton.ram;
    far = layout->newton.far;
}

}  // namespace kvp
