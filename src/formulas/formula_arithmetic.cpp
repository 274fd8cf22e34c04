/*
 * Sizes and runs the in-memory actions for shifts, sums, products, quotients and integer powers,
 * and works out the memory figures of their swap-mode counterparts. An in-memory run checks its
 * workspace, lets a child write its value into out or into a number cut from the front of the
 * workspace, and passes the rest on as scratch. The constructors add up exactly these cuts, so a
 * change to the order or size of a cut in run() needs the same change in the constructor. Stages
 * that follow one another share space and enter a figure as a maximum; values alive together enter
 * as a sum.
 */
#include "formulas/formula_arithmetic.h"

#include "core/raise.h"
#include "numbers/number_views.h"
#include "platform/memory/aligned_buffer.h"
#include "series/planning/series_runners.h"
#include "transforms/transform_helper.h"

namespace kvp {

using formula_sizes::float_product_bytes;
using formula_sizes::float_product_far;
using formula_sizes::max3;
using formula_sizes::rw;
using std::max;

namespace {

// The constructors read children[0] right after this check, so an empty list has to stop here.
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
    // The bound is 2^61 - 8, itself a multiple of 8, which gives 2^64 - 64 bytes. One word more
    // would round up to 2^61 words, and the byte count would wrap to 0.
    if (x > (UINT64_MAX >> 3) - 7) refuse_size(function);
    return rw(x);
}

}  // namespace

// ---- in-memory actions ----

namespace {

// Subtracting in unsigned arithmetic gives INT64_MIN the magnitude 2^63, where negating the signed
// value would overflow.
uint64_t magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

void set_one(BigFloat64& out) {
    out.set_word(1);
    out.sign = 1;
}

// x *= c: the sign first, then the magnitude, so that -2^63 has one. A zero
// coefficient leaves a normal zero, not a run of zero words.
void apply_coefficient(const ComputeContext& parameters, BigFloat64& x, int64_t c) {
    // A zero stays as it is, so no sign is flipped and no multiplication runs on an empty number.
    if (c == 1 || x.length == 0) return;
    if (c == 0) {
        x.words = x.buffer;
        x.set_zero();
        return;
    }
    // For c = -3 the value is negated and then multiplied by 3. The multiplication may append a
    // carry word, which the constructor of the linear combination reserves.
    if (c < 0) x.negate();
    x.mul_uW(parameters, magnitude(c));
}

// The sign rule of integer powers: a negative base to an odd power.
void apply_power_sign(BigFloat64& x, int64_t g, uint64_t e) {
    // The word powers are computed from the magnitude of g, so the sign is put back afterwards:
    // (-3)^3 is 27 negated, (-3)^4 stays 81. A zero is left without a minus sign.
    if (g < 0 && (e & 1) != 0 && x.length != 0) x.negate();
}

}  // namespace

// The two unnamed arguments have no use here: a shift is exact and keeps all the child's words, so
// neither the precision nor the task count enters the figures.
FormulaB_Shift::FormulaB_Shift(FormulaBPtr x_in, int64_t shift, uint64_t, uint64_t) : x(std::move(x_in)), shift(shift) {
    // The remainder of the shift within a word may carry one word out.
    result_words = checked_add(x->result_words, 1, "FormulaB_Shift::FormulaB_Shift()");
    workspace_bytes = x->workspace_bytes;
}

void FormulaB_Shift::run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress,
                         const VariableTableB& scope, BigFloat64& out, const AlignedBufferC& workspace) const {
    check_formula_workspace("FormulaB_Shift::run()", workspace, workspace_bytes);
    // The child writes straight into out and may use the whole workspace, since the shift itself
    // needs no scratch.
    x->run(separated, parameters, progress, scope, out, workspace);
    {
        const FormulaStep step(parameters, progress, "Shift", "Shifting:  ");
        if (out.length != 0 && shift != 0) {
            // Whole words toward minus infinity, then the remainder up.
            out.exponent += shift >> 6;
            // A shift of 70 moves the exponent up by 1 and multiplies by 2^6. A shift of -1 moves
            // it down by 1 and multiplies by 2^63, which together halve the value. Multiplying
            // upwards loses no low bits, as a right shift within the words would.
            if ((shift & 63) != 0) out.mul_uW(parameters, uint64_t(1) << (shift & 63));
        }
    }
    check_formula_exponent(out, "Shift()");
    // The step has printed its lines, so the flag is cleared; a linear combination further up then
    // puts a blank line before what follows.
    separated = false;
}

FormulaB_LinearCombination::FormulaB_LinearCombination(std::vector<int64_t> coefficients_in,
                                                       std::vector<FormulaBPtr> terms_in, uint64_t n, uint64_t)
    : n(n), coefficients(std::move(coefficients_in)), terms(std::move(terms_in)) {
    const char* name = "FormulaB_LinearCombination::FormulaB_LinearCombination()";
    if (terms.empty()) throw_invalid_parameters(name, "A linear combination needs at least one term.");
    // The two lists are read with the same index, so a length mismatch would run past the shorter
    // one.
    if (terms.size() != coefficients.size()) {
        throw_invalid_parameters(name, "A linear combination needs one coefficient per term.");
    }
    // A coefficient appends at most one carry word to its term; a sum of two
    // p + 2 word values at most one more.
    const uint64_t first = checked_add(terms[0]->result_words, 1, name);
    // One term is scaled in out and nothing is added, so no term buffer is needed and the n + 3
    // words of a sum do not enter.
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
    // The term and the copy of the running sum get buffers of the same size, wide enough for
    // either. With n = 10 and a later term of 20 words, the larger need is 20 + 1 = 21 words,
    // rounded to 24, or 192 bytes for each buffer.
    const uint64_t buffer = checked_rw(words, name);
    term_words = buffer / 8;
    // out first holds term 0 with its carry word and later the sums, so it must fit the larger of
    // the two.
    result_words = max(first, sum_words);
    // The term buffer, then the larger of a later term's workspace and the
    // copy buffer; the first term runs in the whole range.
    workspace_bytes = max(terms[0]->workspace_bytes, checked_add(buffer, max(buffer, later_workspace), name));
}

void FormulaB_LinearCombination::run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress,
                                     const VariableTableB& scope, BigFloat64& out,
                                     const AlignedBufferC& workspace) const {
    check_formula_workspace("FormulaB_LinearCombination::run()", workspace, workspace_bytes);
    // Nothing has been cut from the workspace yet, so the first term may use all of it.
    terms[0]->run(separated, parameters, progress, scope, out, workspace);
    apply_coefficient(parameters, out, coefficients[0]);
    if (!separated) {
        print_blank_line(progress);
        separated = true;
    }
    check_formula_exponent(out, "LinearCombination()");
    if (terms.size() == 1) return;
    AlignedBufferC space = workspace;
    // Taken off the front once and reused for all later terms; space now begins behind it.
    BigFloat64 term = cut_number(space, term_words);
    for (size_t i = 1; i < terms.size(); i++) {
        terms[i]->run(separated, parameters, progress, scope, term, space);
        apply_coefficient(parameters, term, coefficients[i]);
        // The term has finished with its own workspace, so the copy can take the same range. A cut
        // from a second view leaves space unchanged for the next round.
        AlignedBufferC rest = space;
        BigFloat64 copy = cut_number(rest, term_words);
        // The sum goes into out, so its left operand is moved aside first, and set_add reads from
        // two numbers that do not share storage with its target. Both calls work at precision n.
        copy.set_BigFloat(n, parameters, out);
        out.set_add(n, parameters, copy, term);
        check_formula_exponent(out, "LinearCombination()");
        if (!separated) {
            print_blank_line(progress);
            separated = true;
        }
    }
}

FormulaB_Multiply::FormulaB_Multiply(std::vector<FormulaBPtr> children_in, uint64_t n, uint64_t tds)
    : n(n), children(std::move(children_in)) {
    const char* name = "FormulaB_Multiply::FormulaB_Multiply()";
    require_children(children.size(), name);
    const uint64_t P = float_product_bytes(checked_add(n, 0, name), tds);
    // out receives factor 0 at its full size before any product of about n + 2 words replaces it,
    // so the larger of the two counts.
    result_words = max(checked_add(n, 2, name), children[0]->result_words);
    workspace_bytes = children[0]->workspace_bytes;
    for (size_t i = 1; i < children.size(); i++) {
        const FormulaEvaluatorB& c = *children[i];
        // A later factor occupies its rounded buffer while it is computed and while it is
        // multiplied. Its own workspace and the product's scratch follow each other behind that
        // buffer, hence the maximum inside the sum.
        workspace_bytes =
            max(workspace_bytes, checked_add(checked_rw(c.result_words, name), max(c.workspace_bytes, P), name));
    }
}

void FormulaB_Multiply::run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress,
                            const VariableTableB& scope, BigFloat64& out, const AlignedBufferC& workspace) const {
    check_formula_workspace("FormulaB_Multiply::run()", workspace, workspace_bytes);
    children[0]->run(separated, parameters, progress, scope, out, workspace);
    for (size_t i = 1; i < children.size(); i++) {
        // The view starts again from the whole workspace for this factor: the previous one has
        // been folded into out and its space is free. The rounding of the cut must match
        // checked_rw in the constructor.
        AlignedBufferC space = workspace;
        BigFloat64 factor = cut_number(space, round_up_8(children[i]->result_words));
        children[i]->run(separated, parameters, progress, scope, factor, space);
        {
            const FormulaStep step(parameters, progress, "Large Multiply", "Multiplying:  ");
            // out is both left operand and target, so the running product needs no second buffer.
            // A list of one factor skips the loop and keeps the child's value and its `separated`
            // flag.
            TransformHelper<uint64_t>::mul_BigFloat(scratch_context(parameters, space), out, n, out, factor);
        }
        check_formula_exponent(out, "Multiply()");
        separated = false;
    }
}

FormulaB_DivideWord::FormulaB_DivideWord(FormulaBPtr a_in, int64_t d, uint64_t n) : n(n), a(std::move(a_in)), d(d) {
    const char* name = "FormulaB_DivideWord::FormulaB_DivideWord()";
    // out takes the dividend at the child's full size first and the quotient of up to n + 2 words
    // afterwards.
    result_words = max(checked_add(n, 2, name), a->result_words);
    workspace_bytes = checked_add(a->workspace_bytes, checked_rw(a->result_words, name), name);
}

void FormulaB_DivideWord::run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress,
                              const VariableTableB& scope, BigFloat64& out, const AlignedBufferC& workspace) const {
    check_formula_workspace("FormulaB_DivideWord::run()", workspace, workspace_bytes);
    a->run(separated, parameters, progress, scope, out, workspace);
    AlignedBufferC space = workspace;
    // The child is done with the workspace, so the copy may start at its front. The division reads
    // the copy and writes out.
    BigFloat64 copy = cut_number(space, round_up_8(a->result_words));
    {
        const FormulaStep step(parameters, progress, "Small Divide", "Dividing: ");
        copy.set_BigFloat(n, parameters, out);
        const uint64_t m = magnitude(d);
        // Zero would pass the m & (m - 1) test too, and __builtin_ctzll(0) is undefined, so m != 0
        // is asked first.
        if (m != 0 && (m & (m - 1)) == 0) {
            // The word division takes no power of two (files never ask for
            // one, trees built in code may): 2^-k is a word 2^(64 - k) one
            // word down, exactly.
            const int k = __builtin_ctzll(m);
            // For a divisor of 1 or -1 the factor would be 2^64, which no word holds, and the
            // shift by 64 would be undefined; copying the value back is enough.
            if (k == 0) {
                out.set_BigFloat(n, parameters, copy);
            } else {
                // Dividing by 8 has k = 3: the value is multiplied by 2^61 and then moved one word
                // down, and 2^61 / 2^64 = 1/8. A zero keeps its exponent.
                out.set_mul_uW(n, parameters, copy, uint64_t(1) << (64 - k));
                if (out.length != 0) out.exponent -= 1;
            }
            // The steps above used the magnitude, so a negative divisor flips the sign here.
            // set_div_sW in the other branch receives d with its sign.
            if (d < 0 && out.length != 0) out.negate();
        } else {
            out.set_div_sW(n, parameters, copy, d);
        }
    }
    check_formula_exponent(out, "Divide()");
    separated = false;
}

FormulaB_DivideFloat::FormulaB_DivideFloat(FormulaBPtr a_in, FormulaBPtr b_in, uint64_t n, uint64_t tds)
    : a(std::move(a_in)), b(std::move(b_in)), division(n, tds) {
    const char* name = "FormulaB_DivideFloat::FormulaB_DivideFloat()";
    const uint64_t B = checked_rw(b->result_words, name);
    // The division's plan counts part of its need in words and part in bytes; both are brought to
    // bytes before they are added.
    const uint64_t divide = checked_add(checked_bytes(division.workspace_words, name), division.scratch_bytes, name);
    result_words = max(a->result_words, division.result_words);
    // The numerator runs alone in the workspace. After that the denominator's buffer stays
    // occupied, first beside the denominator's own workspace and then beside the division's, so
    // the larger of these two is added to it.
    workspace_bytes = max(a->workspace_bytes, checked_add(B, max(b->workspace_bytes, divide), name));
}

void FormulaB_DivideFloat::run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress,
                               const VariableTableB& scope, BigFloat64& out, const AlignedBufferC& workspace) const {
    check_formula_workspace("FormulaB_DivideFloat::run()", workspace, workspace_bytes);
    a->run(separated, parameters, progress, scope, out, workspace);
    AlignedBufferC space = workspace;
    BigFloat64 denominator = cut_number(space, round_up_8(b->result_words));
    b->run(separated, parameters, progress, scope, denominator, space);
    // out supplies the numerator and takes the quotient, which is why the denominator is the one
    // operand cut from the workspace. No FormulaStep is opened here: the division is given the
    // console itself.
    division.spawn(parameters, progress, out, out, denominator, space);
    check_formula_exponent(out, "Divide()");
    separated = false;
}

FormulaB_Power_uL::FormulaB_Power_uL(FormulaBPtr c_in, uint64_t e, uint64_t n, uint64_t tds)
    : n(n), e(e), c(std::move(c_in)), power(n, tds) {
    const char* name = "FormulaB_Power_uL::FormulaB_Power_uL()";
    // The child's size in whole 64-byte lines; run() cuts exactly this many words, so the two stay
    // in step.
    child_words = checked_rw(c->result_words, name) / 8;
    const uint64_t Zs = power.layout.scratch_bytes;
    if (e == 0) {
        result_words = 1;
        workspace_bytes = 0;
    } else if (e == 1) {
        result_words = c->result_words;
        workspace_bytes = c->workspace_bytes;
    } else if (e == 2) {
        result_words = max(c->result_words, checked_add(n, 2, name));
        workspace_bytes = max(c->workspace_bytes, max(Zs, float_product_bytes(n, tds)));
    } else {
        result_words = checked_add(n, 4, name);
        workspace_bytes = checked_add(8 * child_words, max(c->workspace_bytes, Zs), name);
    }
}

void FormulaB_Power_uL::run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress,
                            const VariableTableB& scope, BigFloat64& out, const AlignedBufferC& workspace) const {
    check_formula_workspace("FormulaB_Power_uL::run()", workspace, workspace_bytes);
    // An exponent of zero gives 1 without running the child, so even a base of zero yields 1.
    // Nothing is printed and `separated` stays as it was.
    if (e == 0) {
        set_one(out);
        return;
    }
    // The first power is the child's value itself, with its own precision, workspace and printing.
    if (e == 1) {
        c->run(separated, parameters, progress, scope, out, workspace);
        return;
    }
    if (e == 2) {
        c->run(separated, parameters, progress, scope, out, workspace);
        {
            const FormulaStep step(parameters, progress, "Squaring");
            TransformHelper<uint64_t>::sqr_BigFloat(scratch_context(parameters, workspace), out, n, out);
        }
        check_formula_exponent(out, "Power()");
        separated = false;
        return;
    }
    // space is the rest behind the base. The child uses it first, the powering afterwards.
    AlignedBufferC space = workspace;
    BigFloat64 x = cut_number(space, child_words);
    c->run(separated, parameters, progress, scope, x, space);
    {
        const FormulaStep step(parameters, progress, "Powering", "Powering:  ");
        power.run(scratch_context(parameters, space), step.node(), out, x, e, n);
    }
    check_formula_exponent(out, "Power()");
    separated = false;
}

FormulaB_Power_nL::FormulaB_Power_nL(FormulaBPtr c_in, uint64_t e, uint64_t n, uint64_t tds)
    : n(n), e(e), c(std::move(c_in)), power(n, tds), inverse(n, tds) {
    const char* name = "FormulaB_Power_nL::FormulaB_Power_nL()";
    child_words = checked_rw(c->result_words, name) / 8;
    // Room for the n + 4 words a power may have, as in FormulaB_Power_uL, rounded to whole lines.
    // The intermediate power lies in this buffer until it has been inverted.
    power_words = checked_rw(checked_add(n, 4, name), name) / 8;
    const uint64_t Zs = power.layout.scratch_bytes;
    const uint64_t invert = checked_add(checked_bytes(inverse.workspace_words, name), inverse.scratch_bytes, name);
    if (e == 0) {
        result_words = 1;
        workspace_bytes = 0;
    } else if (e == 1) {
        result_words = inverse.result_words;
        workspace_bytes = checked_add(8 * child_words, max(invert, c->workspace_bytes), name);
    } else {
        result_words = max(c->result_words, inverse.result_words);
        workspace_bytes = max(c->workspace_bytes, checked_add(8 * power_words, max(Zs, invert), name));
    }
}

void FormulaB_Power_nL::run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress,
                            const VariableTableB& scope, BigFloat64& out, const AlignedBufferC& workspace) const {
    check_formula_workspace("FormulaB_Power_nL::run()", workspace, workspace_bytes);
    if (e == 0) {
        set_one(out);
        return;
    }
    AlignedBufferC space = workspace;
    BigFloat64 x;
    if (e == 1) {
        x = cut_number(space, child_words);
        c->run(separated, parameters, progress, scope, x, space);
    } else {
        // The child gets the undivided workspace, because x is cut from it only after the child
        // has finished.
        c->run(separated, parameters, progress, scope, out, workspace);
        x = cut_number(space, power_words);
        // The step lives to the end of this branch, so the powering is closed before the inversion
        // opens its own step.
        const FormulaStep step(parameters, progress, "Powering", "Powering: ");
        power.run(scratch_context(parameters, space), step.node(), x, out, e, n);
    }
    {
        const FormulaStep step(parameters, progress, "Inverting", "Iterating: ", ' ');
        // By now x is the base itself or its power, whichever branch ran, and space begins behind
        // it in both cases. out is overwritten: for a larger e it still held the base, which is no
        // longer needed.
        inverse.spawn(parameters, step.node(), out, x, n, space);
    }
    check_formula_exponent(out, "Power()");
    separated = false;
}

// The base is a single word passed by value, so no child and no base buffer enter the figures; the
// powering's scratch is the entire workspace.
FormulaB_PowerWord_uL::FormulaB_PowerWord_uL(int64_t g, uint64_t e, uint64_t n, uint64_t tds)
    : n(n), g(g), e(e), power(n, tds) {
    result_words = checked_add(n, 4, "FormulaB_PowerWord_uL::FormulaB_PowerWord_uL()");
    workspace_bytes = power.layout.scratch_bytes;
}

void FormulaB_PowerWord_uL::run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress,
                                const VariableTableB&, BigFloat64& out, const AlignedBufferC& workspace) const {
    check_formula_workspace("FormulaB_PowerWord_uL::run()", workspace, workspace_bytes);
    {
        const FormulaStep step(parameters, progress, "Powering", "Powering:  ");
        // The powering gets the magnitude of g, which also covers INT64_MIN with 2^63; the sign
        // follows once the power is complete.
        power.run(scratch_context(parameters, workspace), step.node(), out, magnitude(g), e, n);
    }
    apply_power_sign(out, g, e);
    separated = false;
}

FormulaB_PowerWord_nL::FormulaB_PowerWord_nL(int64_t g, uint64_t e, uint64_t n, uint64_t tds)
    : n(n), g(g), e(e), power(n, tds), inverse(n, tds) {
    const char* name = "FormulaB_PowerWord_nL::FormulaB_PowerWord_nL()";
    power_words = checked_rw(checked_add(n, 4, name), name) / 8;
    const uint64_t invert = checked_add(checked_bytes(inverse.workspace_words, name), inverse.scratch_bytes, name);
    // The reciprocal of a power comes from the inversion, but for e = 1 a word division writes out
    // directly with up to n + 2 words. The figures do not depend on e, so they cover both routes.
    result_words = max(inverse.result_words, checked_add(n, 2, name));
    // The power's temporary stays below both the powering and the inversion.
    workspace_bytes = checked_add(8 * power_words, max(invert, power.layout.scratch_bytes), name);
}

void FormulaB_PowerWord_nL::run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress,
                                const VariableTableB&, BigFloat64& out, const AlignedBufferC& workspace) const {
    check_formula_workspace("FormulaB_PowerWord_nL::run()", workspace, workspace_bytes);
    AlignedBufferC space = workspace;
    BigFloat64 t = cut_number(space, power_words);
    const uint64_t m = magnitude(g);
    // m != 0 keeps zero away from __builtin_ctzll, whose result is undefined for it.
    if (e == 1 && m != 0 && (m & (m - 1)) == 0) {
        // 1 / +-2^k is exact: one word at exponent -1 (or 1 itself); the
        // word division takes no power of two.
        const int k = __builtin_ctzll(m);
        out.words = out.buffer;
        if (k == 0) {
            set_one(out);
        } else {
            // For g = -4, k is 2: the word 2^62 at exponent -1 is 2^62 / 2^64 = 1/4, and the sign
            // rule makes it -1/4. k = 0 is handled apart because 64 - k would shift by the full
            // word width.
            out.set_word(uint64_t(1) << (64 - k));
            out.exponent = -1;
        }
        apply_power_sign(out, g, e);
        separated = false;
        return;
    }
    // For a first power 1/g is a division by one word, so neither powering nor inversion is
    // needed. t serves as the numerator 1, and set_div_sW takes g with its sign, so
    // apply_power_sign is not called here.
    if (e == 1) {
        set_one(t);
        out.set_div_sW(n, parameters, t, g);
        separated = false;
        return;
    }
    {
        const FormulaStep step(parameters, progress, "Powering", "Powering: ");
        power.run(scratch_context(parameters, space), step.node(), t, m, e, n);
    }
    {
        const FormulaStep step(parameters, progress, "Inverting", "Iterating: ", ' ');
        // For g = -3 and e = 3, t holds 27, out becomes 1/27 and the sign rule below turns it into
        // -1/27. Powering and inversion use space in turn, while t stays untouched in front of it.
        inverse.spawn(parameters, step.node(), out, t, n, space);
    }
    check_formula_exponent(out, "Power()");
    apply_power_sign(out, g, e);
    separated = false;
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
    // A single term keeps all its words plus a carry word, while a sum is cut back to the target
    // precision and gets n + 2.
    result_words = terms.size() == 1 ? checked_add(w0, 1, name) : checked_add(n, 2, name);
    memory_bytes = t0.memory_bytes;
    // Room for the first term and a copy of it with one extra word, which is what scale_own_far
    // needs when the term's storage is full.
    far_peak_bytes = max(checked_add(checked_add(w0_bytes, w0_bytes, name), 8, name), t0.far_peak_bytes);
    far_held_bytes = t0.far_held_bytes;
    const uint64_t sum_bytes = checked_bytes(checked_add(n, 3, name), name);
    // c: words of the partial sum of the terms before term i.
    uint64_t c = checked_add(w0, 1, name);
    for (size_t i = 1; i < terms.size(); i++) {
        const FormulaEvaluatorS& t = *terms[i];
        const uint64_t c_bytes = checked_bytes(c, name);
        const uint64_t wi_bytes = checked_bytes(t.result_words, name);
        // The old partial sum, the new one of n + 3 words, the term and a scaled copy of the term
        // may exist together. With n = 10, c = 6 and a term of 12 words that is 6 + 13 + 12 + 12 =
        // 43 words, or 344 bytes.
        const uint64_t work =
            checked_add(checked_add(c_bytes, sum_bytes, name), checked_add(wi_bytes, wi_bytes, name), name);
        memory_bytes = max(memory_bytes, t.memory_bytes);
        // While a term is being computed the partial sum stays in far memory, so its bytes are
        // added to the term's own peak.
        far_peak_bytes = max3(far_peak_bytes, work, checked_add(t.far_peak_bytes, c_bytes, name));
        // The held figure leaves out the scratch and the copies: it takes the partial sum beside
        // whatever the running term holds, or beside the finished term.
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
    // Children and products run one after another, so main memory is the largest single need and
    // not a sum.
    memory_bytes = max(p.memory, c0.memory_bytes);
    far_peak_bytes = c0.far_peak_bytes;
    far_held_bytes = c0.far_held_bytes;
    // The running product: c0 while the second factor is folded in, then n + 2
    // words.
    uint64_t w = c0.result_words;
    for (size_t i = 1; i < children.size(); i++) {
        const FormulaEvaluatorS& c = *children[i];
        memory_bytes = max(memory_bytes, c.memory_bytes);
        // Two moments compete: the factor being computed beside the running product, and the
        // multiplication with both operands and its scratch. With w = 20 and a factor of 5 words,
        // the second is 200 bytes plus p.far.
        far_peak_bytes = max3(far_peak_bytes, 8 * w + c.far_peak_bytes, 8 * (w + c.result_words) + p.far);
        far_held_bytes = max3(far_held_bytes, 8 * (w + c.result_words), 8 * w + c.far_held_bytes);
        w = n + 2;
    }
}

FormulaS_DivideWord::FormulaS_DivideWord(FormulaSPtr a_in, int64_t d, uint64_t n) : n(n), a(std::move(a_in)), d(d) {
    result_words = n + 2;
    memory_bytes = a->memory_bytes;
    // The quotient is built in new storage of n + 2 words while the dividend is still there, so
    // both are counted.
    far_peak_bytes = max(8 * (n + 2 + a->result_words), a->far_peak_bytes);
    far_held_bytes = a->far_held_bytes;
}

FormulaS_DivideFloat::FormulaS_DivideFloat(const SwapContext& context, FormulaSPtr a_in, FormulaSPtr b_in, uint64_t n)
    : a(std::move(a_in)), b(std::move(b_in)), division(context, n) {
    // Fills layout, from which the lines below take the result size and the division's main and
    // far memory.
    plan_swap_newton_memory<uint64_t>(layout, context, n);
    const uint64_t both = 8 * (a->result_words + b->result_words);
    result_words = layout.result_words;
    memory_bytes = max3(layout.ram, a->memory_bytes, b->memory_bytes);
    // Three stages in order: the numerator alone, the denominator while the numerator is kept, and
    // the division with both operands beside its scratch.
    far_peak_bytes = max3(a->far_peak_bytes, b->far_peak_bytes + 8 * a->result_words, layout.far + both);
    // The same three stages without the division's far scratch, so the last one is just the two
    // operands.
    far_held_bytes = max3(a->far_held_bytes, b->far_held_bytes + 8 * a->result_words, both);
}

FormulaS_Power_uL::FormulaS_Power_uL(const SwapContext& context, FormulaSPtr c_in, uint64_t e, uint64_t n)
    : n(n), e(e), c(std::move(c_in)) {
    // Planned before e is looked at, though its figures enter from e = 3 on; a square takes one
    // product instead.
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
        // The base remains in far memory throughout the powering, so its words are added to the
        // squaring's need. The child's own peak belongs to the time before that.
        far_peak_bytes = max(square.far + 8 * c->result_words, c->far_peak_bytes);
        // Either the power of n + 3 words or what the child holds during its run, whichever is
        // larger.
        far_held_bytes = max(8 * (n + 3), c->far_held_bytes);
    }
}

FormulaS_Power_nL::FormulaS_Power_nL(const SwapContext& context, FormulaSPtr c_in, uint64_t e, uint64_t n)
    : n(n), e(e), c(std::move(c_in)), inverse(context, n) {
    plan_swap_square2_memory<uint64_t>(square, context, n);
    plan_swap_reciprocal_memory<uint64_t>(reciprocal, context, n);
    if (e == 0) {
        result_words = 1;
        far_peak_bytes = 8;
    } else if (e == 1) {
        result_words = n + 2;
        memory_bytes = max(reciprocal.ram, c->memory_bytes);
        // The child's value is the operand of the inversion and stays beside it.
        far_peak_bytes = max(reciprocal.far + 8 * c->result_words, c->far_peak_bytes);
        far_held_bytes = c->far_held_bytes;
    } else {
        result_words = n + 2;
        memory_bytes = max3(reciprocal.ram, square.ram, c->memory_bytes);
        // The child runs first, then the powering beside the base, then the inversion beside the
        // power of n + 3 words. The base is not added to the last stage, because the inversion
        // reads the power alone.
        far_peak_bytes = max3(reciprocal.far + 8 * (n + 3), c->far_peak_bytes, square.far + 8 * c->result_words);
        far_held_bytes = max(8 * (n + 3), c->far_held_bytes);
    }
}

FormulaS_PowerWord_uL::FormulaS_PowerWord_uL(const SwapContext& context, int64_t g, uint64_t e, uint64_t n)
    : n(n), g(g), e(e) {
    // The base is one word and not a far number, so this plan is used instead of the square2 one
    // and no operand is added to its far figure.
    plan_swap_square_memory<uint64_t>(square, context, n);
    result_words = n + 3;
    memory_bytes = square.ram;
    far_peak_bytes = square.far;
}

FormulaS_PowerWord_nL::FormulaS_PowerWord_nL(const SwapContext& context, int64_t g, uint64_t e, uint64_t n)
    : n(n), g(g), e(e), inverse(context, n) {
    plan_swap_square_memory<uint64_t>(square, context, n);
    plan_swap_reciprocal_memory<uint64_t>(reciprocal, context, n);
    result_words = n + 2;
    memory_bytes = max(reciprocal.ram, square.ram);
    // The inversion counts the power of n + 3 words it reads; the powering comes earlier and
    // counts by itself. e does not enter, so a first power reports the same figures as a higher
    // one.
    far_peak_bytes = max(reciprocal.far + 8 * (n + 3), square.far);
}

}  // namespace kvp
