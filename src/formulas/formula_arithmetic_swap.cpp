// The swap-mode runs of the arithmetic actions. The actions that combine
// several values keep every finished operand in their checkpoint frame, so
// that a resumed run skips what the last checkpoint holds.
#include <utility>

#include "core/raise.h"
#include "formulas/formula_arithmetic.h"
#include "numbers/swap_float.h"
#include "series/planning/series_runners.h"
#include "swap/swap_power.h"
#include "swap/swap_word_power.h"

namespace kvp {

namespace {

using Far = SwapFloatO<uint64_t>;

// The subtraction is done unsigned, where wrapping is defined: -5 casts to 2^64 - 5, and 0 minus
// that is 5. Negating the signed value would overflow for -2^63, which here gives 2^63.
uint64_t coefficient_magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

// The sign rule of integer powers: a negative base to an odd power.
void apply_far_power_sign(Far& x, int64_t g, uint64_t e) {
    // An even power of a negative base is positive, so the low bit of e decides: (-3)^3 turns 27
    // into -27, while (-3)^2 stays 9. A zero, which has L == 0, is left without a sign.
    if (g < 0 && (e & 1) != 0 && x.L != 0) x.negate();
}

// The value of an empty product, used for zero exponents and as the dividend of 1 / g.
Far far_one(const SwapContext& context) { return Far(*context.far_allocator, uint64_t(1)); }

// The loop of Multiply and LinearCombination: the running value R is kept
// under "T" with the operand's index while operand i runs (step 1), then the
// operand under "A" beside it (step 2), and `combine(i, R, A)` gives the next
// R. A resume at step 2 restores both and skips the operand's run.
template <class Operands, class Combine>
Far fold_operands(FormulaFrame& frame, uint64_t replaying, const Operands& operands, Far R, bool& separated,
                  const SwapContext& context, CheckpointManager& checkpoints, ConsoleStatus* progress,
                  const VariableTableS& scope, Combine&& combine) {
    // Operand 0 is the caller's job and arrives as R, so the loop starts at 1. On a resume the
    // caller passes an empty R, and the frame supplies the real one.
    const uint64_t count = operands.size();
    Far* kept = nullptr;  // R once the frame holds it
    for (uint64_t i = 1; i < count; i++) {
        Far X;
        if (replaying != 2) {
            frame.begin(1);
            // A resumed run enters with i = 1, but the frame may hold a later operand. Taking i
            // back from the frame moves the loop there: with operand 3 saved, operands 1 and 2 are
            // not run again.
            i = frame.index(i, 1, count);
            kept = &frame.keep("T", 0, R);
            // Must come before the operand's run: what is committed here is what a resume falls
            // back on if that long run is interrupted.
            frame.commit();
            X = operands[i]->run(separated, context, checkpoints, progress, scope);
        }
        frame.begin(2);
        i = frame.index(i, 1, count);
        // In a normal pass this hands on the T kept in step 1. On a resume at step 2 that step was
        // skipped and there is no pointer to give, so the null asks the frame for the stored
        // value.
        Far& T = frame.carry(replaying == 2 ? nullptr : kept);
        // X is still empty on a resume at step 2; the operand then comes from the frame.
        Far& A = frame.keep("A", 1, X);
        frame.commit();
        // Only the first pass of a resumed run may skip its operand. Without this reset the
        // following operands would be skipped too, and empty values combined.
        replaying = 0;
        // T and A belong to the frame's checkpoint, so combine gets them to read and must build
        // its result as a new value.
        R = combine(i, T, A);
    }
    return R;
}

}  // namespace

Far FormulaS_Shift::run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                        ConsoleStatus* progress, const VariableTableS& scope) const {
    // There is no frame here: the shift is cheap next to its child, and nothing is kept between
    // the two.
    Far value = x->run(separated, context, checkpoints, progress, scope);
    {
        const FormulaStep step(context.event_log, progress, "Shift", "Shifting:  ");
        // A zero value has no words to move, and a zero shift changes nothing, so both leave the
        // exponent alone.
        if (value.L != 0 && shift != 0) {
            // Whole words toward minus infinity, then the remainder up.
            value.exp += shift >> 6;
            // The low six bits are the same floor remainder for negative shifts. For shift = -1
            // the exponent drops by one word (2^-64) and the factor is 2^63, which together make
            // 2^-1. For 130 it rises by two words and the factor is 4.
            if ((shift & 63) != 0) scale_own_far(context, step.node(), value, uint64_t(1) << (shift & 63));
        }
    }
    check_formula_exponent(value, "Shift()");
    separated = false;
    return value;
}

Far FormulaS_Multiply::run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                           ConsoleStatus* progress, const VariableTableS& scope) const {
    const uint64_t count = children.size();
    // Two steps per operand, as fold_operands needs them. A single child has nothing to combine,
    // so its frame has no steps.
    FormulaFrame frame(checkpoints, context, "Formulas::FormulaS_Multiply::run()", count > 1 ? 2 : 0);
    uint64_t replaying = frame.resumed();
    Far R;
    // On a resume the running product in the frame already contains child 0, so running it again
    // would be wasted work.
    if (replaying == 0) R = children[0]->run(separated, context, checkpoints, progress, scope);
    // One factor prints nothing: the flag stays as the factor left it.
    if (count == 1) return R;
    return fold_operands(frame, replaying, children, std::move(R), separated, context, checkpoints, progress, scope,
                         [&](uint64_t, const Far& T, const Far& A) {
                             Far product;
                             {
                                 const FormulaStep step(context.event_log, progress, "Large Multiply",
                                                        "Multiplying:  ");
                                 // The arguments are the kept values, and the product is a
                                 // separate float, so the checkpoint stays valid while the
                                 // multiplication runs.
                                 product = Far::set_mul(context, step.node(), T, A, n);
                             }
                             check_formula_exponent(product, "Multiply()");
                             separated = false;
                             return product;
                         });
}

Far FormulaS_DivideWord::run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const {
    FormulaFrame frame(checkpoints, context, "Formulas::FormulaS_DivideWord::run()", 1);
    // N refers to the value held for the frame, so frame has to stay in scope until the division
    // is done.
    Far& N = *keep_child(frame, 1, "N", *a, separated, context, checkpoints, progress, scope);
    Far result;
    {
        const FormulaStep step(context.event_log, progress, "Small Divide", "Dividing: ");
        // The signed word goes in as it is, so no sign step follows, unlike in the word powers
        // below.
        result = Far::set_div_sW(context, step.node(), N, d, n);
    }
    check_formula_exponent(result, "Divide()");
    separated = false;
    return result;
}

Far FormulaS_DivideFloat::run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                              ConsoleStatus* progress, const VariableTableS& scope) const {
    FormulaFrame frame(checkpoints, context, "Formulas::FormulaS_DivideFloat::run()", 2);
    // first is the dividend from a and second the divisor from b; swapping them would invert the
    // quotient.
    const KeptOperands kept = keep_children(frame, "N", *a, "D", *b, separated, context, checkpoints, progress, scope);
    Far result = division.large(context, progress, kept.first, kept.second);
    check_formula_exponent(result, "Divide()");
    separated = false;
    return result;
}

Far FormulaS_LinearCombination::run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                                    ConsoleStatus* progress, const VariableTableS& scope) const {
    const uint64_t count = terms.size();
    FormulaFrame frame(checkpoints, context, "Formulas::FormulaS_LinearCombination::run()", count > 1 ? 2 : 0);
    // Nonzero means the frame already holds a running sum that includes term 0, with its
    // coefficient applied.
    uint64_t replaying = frame.resumed();
    Far R;
    if (replaying == 0) {
        R = terms[0]->run(separated, context, checkpoints, progress, scope);
        const int64_t c = coefficients[0];
        // The magnitude unsigned, so that -2^63 has one.
        if (c < 0 && R.L != 0) R.negate();
        // The sign was dealt with just above, so only the magnitude is scaled: for c = -3 the term
        // is negated and then multiplied by 3. A magnitude of 1 skips the pass over the number.
        const uint64_t m = coefficient_magnitude(c);
        if (m != 1) {
            const FormulaStep step(context.event_log, progress, "Small Multiply", "Multiplying:  ");
            scale_own_far(context, step.node(), R, m);
            separated = false;
        }
        // After a scaling the flag was just cleared, so a blank line follows. Without one it
        // depends on how the term left the output, which avoids printing two blank lines in a row.
        if (!separated) {
            print_blank_line(progress);
            separated = true;
        }
        check_formula_exponent(R, "LinearCombination()");
    }
    return fold_operands(
        frame, replaying, terms, std::move(R), separated, context, checkpoints, progress, scope,
        [&](uint64_t i, const Far& S, const Far& A) {
            const int64_t c = coefficients[i];
            const uint64_t m = coefficient_magnitude(c);
            Far sum;
            {
                // The coefficient's sign picks the operation and its magnitude the multiple. With
                // coefficients 3 and -2, S arrives as 3a, multiple becomes 2b, and the result is
                // 3a - 2b. The kept term itself is not negated.
                const FormulaStep step(context.event_log, progress, "Accumulate");
                // The kept term is the checkpoint's: its multiple is a new float.
                Far multiple;
                if (m != 1) {
                    const QuietStatus label(step.node(), ColorString{'w', "Multiplying:  "});
                    multiple = Far::set_mul_uW(context, step.node(), A, m, n);
                }
                // A reference, so a magnitude of 1 uses the kept term without a copy. It may point
                // at multiple, which is why that is declared outside the branch and lives until
                // the sum is done.
                const SwapFloat<uint64_t>& term = m != 1 ? multiple : A;
                const QuietStatus label(step.node(), ColorString{'w', "Adding:  "});
                sum = c < 0 ? Far::sub(context, step.node(), S, term, n) : Far::add(context, step.node(), S, term, n);
            }
            check_formula_exponent(sum, "LinearCombination()");
            print_blank_line(progress);
            separated = true;
            return sum;
        });
}

Far FormulaS_Power_uL::run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                           ConsoleStatus* progress, const VariableTableS& scope) const {
    // Returns before c is run, so c^0 is one whatever c would give, and the separated flag stays
    // as it was.
    if (e == 0) return far_one(context);
    // No frame and no exponent check of its own: the value, and the state of the flag, are those
    // that c's run leaves.
    if (e == 1) return c->run(separated, context, checkpoints, progress, scope);
    FormulaFrame frame(checkpoints, context, "Formulas::FormulaS_Power_uL::run()", 1);
    Far& X = *keep_child(frame, 1, "T", *c, separated, context, checkpoints, progress, scope);
    Far result;
    // A square is one operation, so it goes straight to the squaring instead of through the
    // general power runner.
    if (e == 2) {
        const FormulaStep step(context.event_log, progress, "Squaring", "Squaring:  ");
        result = Far::set_sqr(context, step.node(), X, n);
    } else {
        const FormulaStep step(context.event_log, progress, "Powering", "Powering:  ");
        Power_BF_uL_SwapFloatO<uint64_t>::run(result, SwapPowerPlan{n}, context, step.node(), X, e, n);
    }
    check_formula_exponent(result, "Power()");
    separated = false;
    return result;
}

Far FormulaS_Power_nL::run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                           ConsoleStatus* progress, const VariableTableS& scope) const {
    if (e == 0) return far_one(context);
    // One step keeps the base; the second keeps the finished power, which exists only for e > 1.
    FormulaFrame frame(checkpoints, context, "Formulas::FormulaS_Power_nL::run()", e == 1 ? 1 : 2);
    Far* X = keep_child(frame, 1, "T", *c, separated, context, checkpoints, progress, scope);
    // For e = 1 the base itself is what gets inverted.
    Far* P = X;
    if (e > 1) {
        Far power;
        // On a resume at step 2 the power is already in the frame. X must not be read then,
        // because the frame has moved on from the base to the power.
        if (frame.resumed() != 2) {
            const FormulaStep step(context.event_log, progress, "Powering", "Powering: ");
            Power_BF_uL_SwapFloatO<uint64_t>::run(power, SwapPowerPlan{n}, context, step.node(), *X, e, n);
        }
        frame.begin(2);
        // Takes the same name and slot as the base, so the power has to be complete before this
        // step begins. From here on P is the value to use, and an interrupted inversion resumes
        // without repeating the power.
        P = &frame.keep("T", 0, power);
        frame.commit();
    }
    Far result;
    {
        const FormulaStep step(context.event_log, progress, "Inverting", "Inverting: ");
        result = inverse.run(context, step.node(), *P, n);
    }
    check_formula_exponent(result, "Power()");
    separated = false;
    return result;
}

// The checkpoint manager and the variables are unnamed because a word power has no child and keeps
// no intermediate value.
Far FormulaS_PowerWord_uL::run(bool& separated, const SwapContext& context, CheckpointManager&, ConsoleStatus* progress,
                               const VariableTableS&) const {
    Far result;
    {
        const FormulaStep step(context.event_log, progress, "Powering", "Powering:  ");
        separated = false;
        result = Power_uW_uL_SwapFloatO<uint64_t>::run(SwapPowerPlan{n}, context, step.node(), coefficient_magnitude(g),
                                                       e, n);
    }
    // The runner was given |g|, so the sign is still owed: g = -2 and e = 5 give 32 there and -32
    // here.
    apply_far_power_sign(result, g, e);
    return result;
}

Far FormulaS_PowerWord_nL::run(bool& separated, const SwapContext& context, CheckpointManager&, ConsoleStatus* progress,
                               const VariableTableS&) const {
    if (e == 1) {
        Far result;
        {
            const FormulaStep step(context.event_log, progress, "Inverting", "Inverting: ");
            const Far one = far_one(context);
            // The division takes g with its sign, so this path returns without the sign step used
            // below: g = -4 gives -0.25 directly.
            result = Far::set_div_sW(context, step.node(), one, g, n);
        }
        separated = false;
        return result;
    }
    Far T;
    {
        const FormulaStep step(context.event_log, progress, "Powering", "Powering: ");
        T = Power_uW_uL_SwapFloatO<uint64_t>::run(SwapPowerPlan{n}, context, step.node(), coefficient_magnitude(g), e,
                                                  n);
    }
    Far result;
    {
        const FormulaStep step(context.event_log, progress, "Inverting", "Inverting: ");
        // Inverts the power of |g|, which has no sign yet. The sign can wait because 1 / -x equals
        // -(1 / x): g = -2 and e = 3 go from 8 to 0.125 and then to -0.125.
        result = inverse.run(context, step.node(), T, n);
    }
    check_formula_exponent(result, "Power()");
    apply_far_power_sign(result, g, e);
    separated = false;
    return result;
}

}  // namespace kvp
