#include "formulas/formula_functions.h"

#include "core/raise.h"

namespace kvp {

using formula_sizes::float_product_bytes;
using formula_sizes::float_product_far;
using formula_sizes::max3;
using formula_sizes::rw;
using std::max;

namespace {

constexpr const char* golden_ratio_function = "GoldenRatio_Newton_BigFloatR()";
constexpr const char* golden_ratio_message = "Power must be 1 or -1.";

}  // namespace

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
