#include "formulas/formula_arithmetic.h"

#include "core/raise.h"

namespace kvp {

using formula_sizes::float_product_bytes;
using formula_sizes::float_product_far;
using formula_sizes::max3;
using formula_sizes::rw;
using std::max;

namespace {

void require_children(size_t count, const char* function) {
    if (count == 0) throw_invalid_parameters(function, "A product needs at least one factor.");
}

// Figures past 64 bits are refused where they are worked out, so that no
// wrapped size ever reaches an allocation.
[[noreturn]] void refuse_size(const char* function) {
    throw_limit_exceeded(function, "The formula needs more memory than can be addressed.", UINT64_MAX, UINT64_MAX);
}
uint64_t checked_add(uint64_t a, uint64_t b, const char* function) {
    uint64_t r;
    if (__builtin_add_overflow(a, b, &r)) refuse_size(function);
    return r;
}
uint64_t checked_bytes(uint64_t words, const char* function) {
    if (words > (UINT64_MAX >> 3)) refuse_size(function);
    return 8 * words;
}
// Bytes of x words in whole 64-byte lines.
uint64_t checked_rw(uint64_t x, const char* function) {
    if (x > (UINT64_MAX >> 3) - 7) refuse_size(function);
    return rw(x);
}

}  // namespace

// ---- in-memory actions ----

FormulaB_Shift::FormulaB_Shift(FormulaBPtr x_in, int64_t shift, uint64_t, uint64_t) : x(std::move(x_in)), shift(shift) {
    // The remainder of the shift within a word may carry one word out.
    result_words = checked_add(x->result_words, 1, "FormulaB_Shift::FormulaB_Shift()");
    workspace_bytes = x->workspace_bytes;
}

FormulaB_LinearCombination::FormulaB_LinearCombination(std::vector<int64_t> coefficients_in,
                                                       std::vector<FormulaBPtr> terms_in, uint64_t n, uint64_t)
    : n(n), coefficients(std::move(coefficients_in)), terms(std::move(terms_in)) {
    const char* name = "FormulaB_LinearCombination::FormulaB_LinearCombination()";
    if (terms.empty()) throw_invalid_parameters(name, "A linear combination needs at least one term.");
    if (terms.size() != coefficients.size()) {
        throw_invalid_parameters(name, "A linear combination needs one coefficient per term.");
    }
    // A coefficient appends at most one carry word to its term; a sum of two
    // p + 2 word values at most one more.
    const uint64_t first = checked_add(terms[0]->result_words, 1, name);
    if (terms.size() == 1) {
        term_words = 0;
        result_words = first;
        workspace_bytes = terms[0]->workspace_bytes;
        return;
    }
    const uint64_t sum_words = checked_add(n, 3, name);
    uint64_t words = sum_words;
    uint64_t later_workspace = 0;
    for (size_t i = 1; i < terms.size(); i++) {
        words = max(words, checked_add(terms[i]->result_words, 1, name));
        later_workspace = max(later_workspace, terms[i]->workspace_bytes);
    }
    const uint64_t buffer = checked_rw(words, name);
    term_words = buffer / 8;
    result_words = max(first, sum_words);
    // The term buffer, then the larger of a later term's workspace and the
    // copy buffer; the first term runs in the whole range.
    workspace_bytes = max(terms[0]->workspace_bytes, checked_add(buffer, max(buffer, later_workspace), name));
}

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
    workspace_bytes =
        max3(layout.scratch_bytes + 8 * layout.temp_words + B, b->workspace_bytes + B, a->workspace_bytes);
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
    workspace_bytes =
        max(reciprocal.scratch_bytes + 8 * (round_up_8(n + 4) + reciprocal.temp_words), power.scratch_bytes);
}

// ---- swap-mode actions ----

FormulaS_Shift::FormulaS_Shift(FormulaSPtr x_in, int64_t shift) : x(std::move(x_in)), shift(shift) {
    result_words = checked_add(x->result_words, 1, "FormulaS_Shift::FormulaS_Shift()");
    memory_bytes = x->memory_bytes;
    far_peak_bytes = x->far_peak_bytes;
    far_held_bytes = x->far_held_bytes;
}

FormulaS_LinearCombination::FormulaS_LinearCombination(const SwapContext&, std::vector<int64_t> coefficients_in,
                                                       std::vector<FormulaSPtr> terms_in, uint64_t n)
    : n(n), coefficients(std::move(coefficients_in)), terms(std::move(terms_in)) {
    const char* name = "FormulaS_LinearCombination::FormulaS_LinearCombination()";
    if (terms.empty()) throw_invalid_parameters(name, "A linear combination needs at least one term.");
    if (terms.size() != coefficients.size()) {
        throw_invalid_parameters(name, "A linear combination needs one coefficient per term.");
    }
    const FormulaEvaluatorS& t0 = *terms[0];
    const uint64_t w0 = t0.result_words;
    const uint64_t w0_bytes = checked_bytes(w0, name);
    result_words = terms.size() == 1 ? checked_add(w0, 1, name) : checked_add(n, 2, name);
    memory_bytes = t0.memory_bytes;
    far_peak_bytes = max(checked_add(checked_add(w0_bytes, w0_bytes, name), 8, name), t0.far_peak_bytes);
    far_held_bytes = t0.far_held_bytes;
    const uint64_t sum_bytes = checked_bytes(checked_add(n, 3, name), name);
    // c: words of the partial sum of the terms before term i.
    uint64_t c = checked_add(w0, 1, name);
    for (size_t i = 1; i < terms.size(); i++) {
        const FormulaEvaluatorS& t = *terms[i];
        const uint64_t c_bytes = checked_bytes(c, name);
        const uint64_t wi_bytes = checked_bytes(t.result_words, name);
        const uint64_t work = checked_add(checked_add(c_bytes, sum_bytes, name), checked_add(wi_bytes, wi_bytes, name), name);
        memory_bytes = max(memory_bytes, t.memory_bytes);
        far_peak_bytes = max3(far_peak_bytes, work, checked_add(t.far_peak_bytes, c_bytes, name));
        far_held_bytes = max3(far_held_bytes, checked_add(c_bytes, t.far_held_bytes, name),
                              checked_add(c_bytes, wi_bytes, name));
        c = checked_add(n, 2, name);
    }
}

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

}  // namespace kvp
