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
FormulaEvaluatorS::~FormulaEvaluatorS() = default;

void FormulaB::run(bool&, const ComputeContext&, ConsoleStatus*, const VariableTableB&, BigFloat64&,
                   const AlignedBufferC&) const {
    throw_invalid_parameters("FormulaB::run()", "Evaluating this formula function is not available yet.");
}

// ---- in-memory actions ----

FormulaB_Multiply::FormulaB_Multiply(std::vector<FormulaBPtr> children_in, uint64_t n, uint64_t tds)
    : n(n), children(std::move(children_in)) {
    require_children(children.size(), "FormulaB_Multiply::FormulaB_Multiply()");
    const uint64_t P = float_product_bytes(n, tds);
    result_words = max(n + 2, children[0]->result_words);
    workspace_bytes = children[0]->workspace_bytes;
    for (size_t i = 1; i < children.size(); i++) {
        const FormulaEvaluatorB& c = *children[i];
        workspace_bytes = max(workspace_bytes, rw(c.result_words) + max(c.workspace_bytes, P));
    }
}

FormulaB_DivideWord::FormulaB_DivideWord(FormulaBPtr a_in, int64_t d, uint64_t n) : n(n), a(std::move(a_in)), d(d) {
    result_words = max(n + 2, a->result_words);
    workspace_bytes = a->workspace_bytes + rw(a->result_words);
}

FormulaB_DivideFloat::FormulaB_DivideFloat(FormulaBPtr a_in, FormulaBPtr b_in, uint64_t n, uint64_t tds)
    : a(std::move(a_in)), b(std::move(b_in)) {
    plan_newton_memory_full<uint64_t>(layout, n, tds);
    const uint64_t B = rw(b->result_words);
    result_words = max(a->result_words, layout.result_words);
    workspace_bytes = max3(layout.scratch_bytes + 8 * layout.temp_words + B, b->workspace_bytes + B, a->workspace_bytes);
}

FormulaB_Power_uL::FormulaB_Power_uL(FormulaBPtr c_in, uint64_t e, uint64_t n, uint64_t tds)
    : n(n), e(e), c(std::move(c_in)) {
    plan_square_power_memory<uint64_t>(square, n, tds);
    const uint64_t Zs = square.scratch_bytes;
    if (e == 0) {
        result_words = 1;
        workspace_bytes = 0;
    } else if (e == 1) {
        result_words = c->result_words;
        workspace_bytes = c->workspace_bytes;
    } else if (e == 2) {
        result_words = max(c->result_words, n + 2);
        workspace_bytes = max(c->workspace_bytes, Zs);
    } else {
        result_words = n + 4;
        workspace_bytes = rw(c->result_words) + max(c->workspace_bytes, Zs);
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
        result_words = 1;
        workspace_bytes = 0;
    } else if (e == 1) {
        result_words = Xr;
        workspace_bytes = rw(c->result_words) + max(Zr + 8 * Yr, c->workspace_bytes);
    } else {
        const uint64_t U = round_up_8(n + 4);
        result_words = max(c->result_words, Xr);
        workspace_bytes = max3(Zs + 8 * U, c->workspace_bytes, Zr + 8 * (U + Yr));
    }
}

FormulaB_PowerWord_uL::FormulaB_PowerWord_uL(int64_t g, uint64_t e, uint64_t n, uint64_t tds) : n(n), g(g), e(e) {
    plan_word_power_memory<uint64_t>(power, n, tds);
    result_words = n + 4;
    workspace_bytes = power.scratch_bytes;
}

FormulaB_PowerWord_nL::FormulaB_PowerWord_nL(int64_t g, uint64_t e, uint64_t n, uint64_t tds) : n(n), g(g), e(e) {
    plan_word_power_memory<uint64_t>(power, n, tds);
    plan_newton_memory_b<uint64_t>(reciprocal, n, tds);
    result_words = reciprocal.result_words;
    workspace_bytes = max(reciprocal.scratch_bytes + 8 * (round_up_8(n + 4) + reciprocal.temp_words), power.scratch_bytes);
}

FormulaB_InvsqrtWord::FormulaB_InvsqrtWord(int64_t g, uint64_t n, uint64_t tds) : g(g) {
    plan_newton_memory<uint64_t>(layout, n, tds);
    result_words = layout.result_words;
    workspace_bytes = layout.scratch_bytes + 8 * layout.temp_words;
}

FormulaB_SqrtWord::FormulaB_SqrtWord(int64_t g, uint64_t n, uint64_t tds) : g(g) {
    plan_newton_memory<uint64_t>(layout, n, tds);
    result_words = layout.result_words + 1;
    workspace_bytes = layout.scratch_bytes + 8 * layout.temp_words;
}

FormulaB_InvsqrtFloat::FormulaB_InvsqrtFloat(FormulaBPtr c_in, uint64_t n, uint64_t tds) : c(std::move(c_in)) {
    plan_newton_memory_ext<uint64_t>(layout, n, tds);
    result_words = layout.result_words;
    workspace_bytes = max(layout.scratch_bytes + 8 * layout.temp_words, c->workspace_bytes) + rw(c->result_words);
}

FormulaB_SqrtFloat::FormulaB_SqrtFloat(FormulaBPtr c_in, uint64_t n, uint64_t tds) : c(std::move(c_in)) {
    plan_newton_memory_ext<uint64_t>(layout, n, tds);
    const uint64_t P = float_product_bytes(n, tds);
    result_words = max(n + 2, layout.result_words);
    workspace_bytes = max3(layout.scratch_bytes + 8 * layout.temp_words, c->workspace_bytes, P) + rw(c->result_words);
}

FormulaB_InvNthRootFloat::FormulaB_InvNthRootFloat(uint64_t k, FormulaBPtr c_in, uint64_t n, uint64_t tds)
    : k(k), c(std::move(c_in)) {
    plan_nth_root_memory<uint64_t>(layout, n, tds);
    result_words = layout.result_words;
    workspace_bytes = max(layout.scratch_bytes + 8 * layout.temp_words, c->workspace_bytes) + rw(c->result_words);
}

FormulaB_AGM2::FormulaB_AGM2(FormulaBPtr a_in, FormulaBPtr b_in, uint64_t n, uint64_t tds)
    : a(std::move(a_in)), b(std::move(b_in)) {
    plan_agm_memory<uint64_t>(layout, n, tds);
    const uint64_t X = layout.result_words;
    ua = round_up_8(max(a->result_words, X));
    ub = round_up_8(max(b->result_words, X));
    result_words = max(a->result_words, X);
    workspace_bytes = max3(b->workspace_bytes + 8 * ub, layout.scratch_bytes + 8 * ub, a->workspace_bytes);
}

FormulaB_AGM1::FormulaB_AGM1(FormulaBPtr x_in, uint64_t n, uint64_t tds) : x(std::move(x_in)) {
    plan_agm1_memory<uint64_t>(layout, n, tds);
    result_words = max(x->result_words, layout.agm.result_words);
    workspace_bytes = max(layout.bytes, x->workspace_bytes);
}

FormulaB_Log_AGM::FormulaB_Log_AGM(FormulaBPtr c_in, std::string pi_name, std::string log2_name, uint64_t n,
                                   uint64_t tds)
    : c(std::move(c_in)), pi_name(std::move(pi_name)), log2_name(std::move(log2_name)) {
    plan_log_agm_memory(layout, n, tds);
    result_words = max(c->result_words, layout.result_words);
    workspace_bytes = max(c->workspace_bytes, layout.scratch_bytes);
}

FormulaB_GoldenRatio::FormulaB_GoldenRatio(int64_t p, uint64_t n, uint64_t tds)
    : layout(std::make_unique<GoldenRatioLayout<InvsqrtLayout<uint64_t>>>()) {
    plan_newton_memory<uint64_t>(layout->newton, n, tds);
    layout->negative = p < 0;
    if (p != 1 && p != -1) {
        layout.reset();
        throw_invalid_parameters(golden_ratio_function, golden_ratio_message);
    }
    result_words = round_up_8(layout->newton.result_words + 2);
    workspace_bytes = layout->newton.scratch_bytes + 8 * layout->newton.temp_words;
}

// ---- swap-mode actions ----

FormulaS_Multiply::FormulaS_Multiply(const SwapContext& context, std::vector<FormulaSPtr> children_in, uint64_t n)
    : n(n), children(std::move(children_in)) {
    require_children(children.size(), "FormulaS_Multiply::FormulaS_Multiply()");
    const FarProductBytes p = float_product_far(context, n);
    const FormulaEvaluatorS& c0 = *children[0];
    result_words = n + 2;
    memory_bytes = max(p.memory, c0.memory_bytes);
    far_peak_bytes = c0.far_peak_bytes;
    far_held_bytes = c0.far_held_bytes;
    // The running product: c0 while the second factor is folded in, then n + 2
    // words.
    uint64_t w = c0.result_words;
    for (size_t i = 1; i < children.size(); i++) {
        const FormulaEvaluatorS& c = *children[i];
        memory_bytes = max(memory_bytes, c.memory_bytes);
        far_peak_bytes = max3(far_peak_bytes, 8 * w + c.far_peak_bytes, 8 * (w + c.result_words) + p.far);
        far_held_bytes = max3(far_held_bytes, 8 * (w + c.result_words), 8 * w + c.far_held_bytes);
        w = n + 2;
    }
}

FormulaS_DivideWord::FormulaS_DivideWord(FormulaSPtr a_in, int64_t d, uint64_t n) : n(n), a(std::move(a_in)), d(d) {
    result_words = n + 2;
    memory_bytes = a->memory_bytes;
    far_peak_bytes = max(8 * (n + 2 + a->result_words), a->far_peak_bytes);
    far_held_bytes = a->far_held_bytes;
}

FormulaS_DivideFloat::FormulaS_DivideFloat(const SwapContext& context, FormulaSPtr a_in, FormulaSPtr b_in, uint64_t n)
    : a(std::move(a_in)), b(std::move(b_in)) {
    plan_swap_newton_memory<uint64_t>(layout, context, n);
    const uint64_t both = 8 * (a->result_words + b->result_words);
    result_words = layout.result_words;
    memory_bytes = max3(layout.ram, a->memory_bytes, b->memory_bytes);
    far_peak_bytes = max3(a->far_peak_bytes, b->far_peak_bytes + 8 * a->result_words, layout.far + both);
    far_held_bytes = max3(a->far_held_bytes, b->far_held_bytes + 8 * a->result_words, both);
}

FormulaS_Power_uL::FormulaS_Power_uL(const SwapContext& context, FormulaSPtr c_in, uint64_t e, uint64_t n)
    : n(n), e(e), c(std::move(c_in)) {
    plan_swap_square2_memory<uint64_t>(square, context, n);
    if (e == 0) {
        result_words = 1;
        far_peak_bytes = 8;
    } else if (e == 1) {
        result_words = c->result_words;
        memory_bytes = c->memory_bytes;
        far_peak_bytes = c->far_peak_bytes;
        far_held_bytes = c->far_held_bytes;
    } else if (e == 2) {
        const FarProductBytes p = float_product_far(context, n);
        result_words = n + 2;
        memory_bytes = max(p.memory, c->memory_bytes);
        far_peak_bytes = max(p.far + 8 * (n + 2), c->far_peak_bytes);
        far_held_bytes = c->far_held_bytes;
    } else {
        result_words = n + 3;
        memory_bytes = max(square.ram, c->memory_bytes);
        far_peak_bytes = max(square.far + 8 * c->result_words, c->far_peak_bytes);
        far_held_bytes = max(8 * (n + 3), c->far_held_bytes);
    }
}

FormulaS_Power_nL::FormulaS_Power_nL(const SwapContext& context, FormulaSPtr c_in, uint64_t e, uint64_t n)
    : n(n), e(e), c(std::move(c_in)) {
    plan_swap_square2_memory<uint64_t>(square, context, n);
    plan_swap_reciprocal_memory<uint64_t>(reciprocal, context, n);
    if (e == 0) {
        result_words = 1;
        far_peak_bytes = 8;
    } else if (e == 1) {
        result_words = n + 2;
        memory_bytes = max(reciprocal.ram, c->memory_bytes);
        far_peak_bytes = max(reciprocal.far + 8 * c->result_words, c->far_peak_bytes);
        far_held_bytes = c->far_held_bytes;
    } else {
        result_words = n + 2;
        memory_bytes = max3(reciprocal.ram, square.ram, c->memory_bytes);
        far_peak_bytes = max3(reciprocal.far + 8 * (n + 3), c->far_peak_bytes, square.far + 8 * c->result_words);
        far_held_bytes = max(8 * (n + 3), c->far_held_bytes);
    }
}

FormulaS_PowerWord_uL::FormulaS_PowerWord_uL(const SwapContext& context, int64_t g, uint64_t e, uint64_t n)
    : n(n), g(g), e(e) {
    plan_swap_square_memory<uint64_t>(square, context, n);
    result_words = n + 3;
    memory_bytes = square.ram;
    far_peak_bytes = square.far;
}

FormulaS_PowerWord_nL::FormulaS_PowerWord_nL(const SwapContext& context, int64_t g, uint64_t e, uint64_t n)
    : n(n), g(g), e(e) {
    plan_swap_square_memory<uint64_t>(square, context, n);
    plan_swap_reciprocal_memory<uint64_t>(reciprocal, context, n);
    result_words = n + 2;
    memory_bytes = max(reciprocal.ram, square.ram);
    far_peak_bytes = max(reciprocal.far + 8 * (n + 3), square.far);
}

FormulaS_InvsqrtWord::FormulaS_InvsqrtWord(const SwapContext& context, int64_t g, uint64_t n)
    : g(g), layout(std::make_unique<SwapInvsqrtLayout<uint64_t>>()) {
    plan_swap_memory<uint64_t>(*layout, context, n);
    result_words = n + 4;
    memory_bytes = layout->ram;
    far_peak_bytes = layout->far;
}

FormulaS_SqrtWord::FormulaS_SqrtWord(const SwapContext& context, int64_t g, uint64_t n)
    : g(g), layout(std::make_unique<SwapInvsqrtLayout<uint64_t>>()) {
    plan_swap_memory<uint64_t>(*layout, context, n);
    result_words = n + 5;
    memory_bytes = layout->ram;
    far_peak_bytes = layout->far;
}

FormulaS_InvsqrtFloat::FormulaS_InvsqrtFloat(const SwapContext& context, FormulaSPtr c_in, uint64_t n)
    : c(std::move(c_in)), layout(std::make_unique<SwapInvsqrtLayout<uint64_t>>()) {
    plan_swap_invsqrt_float_memory<uint64_t>(*layout, context, n);
    result_words = n + 4;
    memory_bytes = max(layout->ram, c->memory_bytes);
    far_peak_bytes = max(layout->far + 8 * c->result_words, c->far_peak_bytes);
    far_held_bytes = max(8 * c->result_words, c->far_held_bytes);
}

FormulaS_SqrtFloat::FormulaS_SqrtFloat(const SwapContext& context, FormulaSPtr c_in, uint64_t n)
    : c(std::move(c_in)), layout(std::make_unique<SwapInvsqrtLayout<uint64_t>>()) {
    plan_swap_invsqrt_float_memory<uint64_t>(*layout, context, n);
    const FarProductBytes p = float_product_far(context, n);
    result_words = n + 4;
    memory_bytes = max3(layout->ram, c->memory_bytes, p.memory);
    far_peak_bytes = max3(layout->far + 8 * c->result_words, p.far + 8 * c->result_words, c->far_peak_bytes);
    far_held_bytes = max(8 * (n + 2 + c->result_words), c->far_held_bytes);
}

FormulaS_InvNthRootFloat::FormulaS_InvNthRootFloat(const SwapContext& context, uint64_t k, FormulaSPtr c_in,
                                                   uint64_t n)
    : k(k), c(std::move(c_in)), layout(std::make_unique<SwapNthRootLayout<uint64_t>>()) {
    plan_swap_nth_root_memory<uint64_t>(*layout, context, n);
    result_words = n + 2;
    memory_bytes = max(layout->ram, c->memory_bytes);
    far_peak_bytes = max(layout->far + 8 * c->result_words, c->far_peak_bytes);
    far_held_bytes = c->far_held_bytes;
}

FormulaS_AGM2::FormulaS_AGM2(const SwapContext& context, FormulaSPtr a_in, FormulaSPtr b_in, uint64_t n)
    : a(std::move(a_in)), b(std::move(b_in)) {
    plan_swap_agm_memory<uint64_t>(layout, context, a->result_words, b->result_words, n);
    const uint64_t both = 8 * (a->result_words + b->result_words);
    result_words = layout.words;
    memory_bytes = max3(a->memory_bytes, b->memory_bytes, layout.ram);
    far_peak_bytes = max3(a->far_peak_bytes, b->far_peak_bytes + 8 * a->result_words, layout.far + both);
    far_held_bytes = max3(a->far_held_bytes, b->far_held_bytes + 8 * a->result_words, layout.number_far + both);
}

FormulaS_AGM1::FormulaS_AGM1(const SwapContext& context, FormulaSPtr x_in, uint64_t n) : x(std::move(x_in)) {
    plan_swap_agm1_memory<uint64_t>(layout, context, x->result_words, n);
    result_words = layout.agm.words;
    memory_bytes = max(x->memory_bytes, layout.agm.ram);
    far_peak_bytes = max(x->far_peak_bytes, layout.agm.far);
    far_held_bytes = max(x->far_held_bytes, layout.agm.number_far);
}

FormulaS_Log_AGM::FormulaS_Log_AGM(const SwapContext& context, FormulaSPtr c_in, std::string pi_name,
                                   std::string log2_name, uint64_t n)
    : c(std::move(c_in)), pi_name(std::move(pi_name)), log2_name(std::move(log2_name)) {
    plan_swap_log_agm_memory(layout, context, c->result_words, n);
    result_words = max(c->result_words, layout.m);
    memory_bytes = max(c->memory_bytes, layout.ram);
    far_peak_bytes = max(c->far_peak_bytes, layout.far);
    far_held_bytes = max(c->far_held_bytes, layout.number_far);
}

FormulaS_GoldenRatio::FormulaS_GoldenRatio(const SwapContext& context, int64_t p, uint64_t n)
    : layout(std::make_unique<GoldenRatioLayout<SwapInvsqrtLayout<uint64_t>>>()) {
    plan_swap_memory<uint64_t>(layout->newton, context, n);
    layout->negative = p < 0;
    if (p != 1 && p != -1) {
        layout.reset();
        throw_invalid_parameters(golden_ratio_function, golden_ratio_message);
    }
    result_words = n + 6;
    memory_bytes = layout->newton.ram;
    far_peak_bytes = layout->newton.far;
}

}  // namespace kvp
