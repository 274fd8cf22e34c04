// The in-memory and swap-mode arithmetic actions of formulas: products,
// quotients by a word or a formula, and powers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formulas/formula_actions.h"
#include "swap/swap_division.h"

namespace kvp {

// ---- in-memory actions ----

// x * 2^shift.
class FormulaB_Shift final : public FormulaEvaluatorB {
public:
    FormulaBPtr x;
    // The power of two in bits, and signed: 5 multiplies x by 32 and -3 divides it by 8.
    int64_t shift;
    FormulaB_Shift(FormulaBPtr x, int64_t shift, uint64_t n, uint64_t tds);
    // The in-memory runs put their value in out and use the workspace the caller passes in, where
    // the swap-mode runs below return theirs. The method is const, so a run cannot leave state in
    // these members for the next run.
    void run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress, const VariableTableB& scope,
             BigFloat64& out, const AlignedBufferC& workspace) const override;
};

// The sum of coefficients[i] * terms[i], one coefficient per term.
class FormulaB_LinearCombination final : public FormulaEvaluatorB {
public:
    uint64_t n;
    // Paired with terms by index, so both vectors must have the same length. The signs live here,
    // so a - 2b is the coefficients {1, -2} and needs no action of its own.
    std::vector<int64_t> coefficients;
    std::vector<FormulaBPtr> terms;  // at least one
    uint64_t term_words;             // each of the term and copy buffers
    FormulaB_LinearCombination(std::vector<int64_t> coefficients, std::vector<FormulaBPtr> terms, uint64_t n,
                               uint64_t tds);
    void run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress, const VariableTableB& scope,
             BigFloat64& out, const AlignedBufferC& workspace) const override;
};

// The product of all children: 2, 3 and 5 give 30. With a single child the value is that child's
// own.
class FormulaB_Multiply final : public FormulaEvaluatorB {
public:
    uint64_t n;
    std::vector<FormulaBPtr> children;  // node order, at least one
    FormulaB_Multiply(std::vector<FormulaBPtr> children, uint64_t n, uint64_t tds);
    void run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress, const VariableTableB& scope,
             BigFloat64& out, const AlignedBufferC& workspace) const override;
};

// a / d for a divisor that is known when the node is built, so there is one child to run instead
// of two.
class FormulaB_DivideWord final : public FormulaEvaluatorB {
public:
    uint64_t n;
    FormulaBPtr a;
    // Signed, so the quotient takes its sign from both sides: a = 7 and d = -2 give -3.5.
    int64_t d;
    FormulaB_DivideWord(FormulaBPtr a, int64_t d, uint64_t n);
    void run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress, const VariableTableB& scope,
             BigFloat64& out, const AlignedBufferC& workspace) const override;
};

// a / b where both sides are formulas. The order matters here, unlike in a product: a is the
// dividend and b the divisor.
class FormulaB_DivideFloat final : public FormulaEvaluatorB {
public:
    FormulaBPtr a;
    FormulaBPtr b;
    // Held by value, so it lives as long as the node and is shared by its runs, which can call
    // only its const methods.
    Division_BigFloatR<uint64_t> division;
    FormulaB_DivideFloat(FormulaBPtr a, FormulaBPtr b, uint64_t n, uint64_t tds);
    void run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress, const VariableTableB& scope,
             BigFloat64& out, const AlignedBufferC& workspace) const override;
};

// c^e, e >= 0.
class FormulaB_Power_uL final : public FormulaEvaluatorB {
public:
    uint64_t n;
    // Unsigned, so a negative exponent has no place here; FormulaB_Power_nL covers that case.
    uint64_t e;
    FormulaBPtr c;
    Power_BF_uL_BigFloatR<uint64_t> power;
    uint64_t child_words;
    FormulaB_Power_uL(FormulaBPtr c, uint64_t e, uint64_t n, uint64_t tds);
    void run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress, const VariableTableB& scope,
             BigFloat64& out, const AlignedBufferC& workspace) const override;
};

// c^-e, e = |exponent|.
class FormulaB_Power_nL final : public FormulaEvaluatorB {
public:
    uint64_t n;
    // The magnitude, without the minus sign: c^-3 stores 3. Storing -3 would wrap to 2^64 - 3.
    uint64_t e;
    FormulaBPtr c;
    Power_BF_uL_BigFloatR<uint64_t> power;
    // Goes with power as the second stage: for c = 2 and e = 3 the power is 8 and its reciprocal
    // 0.125.
    Reciprocal_BigFloatR<uint64_t> inverse;
    uint64_t child_words;
    uint64_t power_words;
    FormulaB_Power_nL(FormulaBPtr c, uint64_t e, uint64_t n, uint64_t tds);
    void run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress, const VariableTableB& scope,
             BigFloat64& out, const AlignedBufferC& workspace) const override;
};

// g^e for a base that is a plain word. The node is a leaf: it has no child formula to run.
class FormulaB_PowerWord_uL final : public FormulaEvaluatorB {
public:
    uint64_t n;
    int64_t g;
    uint64_t e;
    Power_uW_uL_BigFloatR<uint64_t> power;
    FormulaB_PowerWord_uL(int64_t g, uint64_t e, uint64_t n, uint64_t tds);
    void run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress, const VariableTableB& scope,
             BigFloat64& out, const AlignedBufferC& workspace) const override;
};

// g^-e for a word base, also a leaf. As in FormulaB_Power_nL, e holds the magnitude of the
// exponent.
class FormulaB_PowerWord_nL final : public FormulaEvaluatorB {
public:
    uint64_t n;
    int64_t g;
    uint64_t e;
    Power_uW_uL_BigFloatR<uint64_t> power;
    Reciprocal_BigFloatR<uint64_t> inverse;
    uint64_t power_words;
    FormulaB_PowerWord_nL(int64_t g, uint64_t e, uint64_t n, uint64_t tds);
    void run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress, const VariableTableB& scope,
             BigFloat64& out, const AlignedBufferC& workspace) const override;
};

// ---- swap-mode actions ----

class FormulaS_Shift final : public FormulaEvaluatorS {
public:
    FormulaSPtr x;
    int64_t shift;
    // Takes no n, unlike the other swap-mode actions: run changes the value it got from x in place
    // and passes no length to the scaling.
    FormulaS_Shift(FormulaSPtr x, int64_t shift);
    // Swap-mode runs return their value. They take the checkpoint manager as well, so that an
    // action with children can keep finished operands across an interruption.
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override;
};

// The swap-mode sum of coefficients[i] * terms[i], built from left to right. The running sum and
// the current term are what its checkpoint frame holds.
class FormulaS_LinearCombination final : public FormulaEvaluatorS {
public:
    uint64_t n;
    // Must be as long as terms, since run reads coefficients[i] for each index of terms without a
    // check. The full int64_t range is allowed, -2^63 included, because run works with unsigned
    // magnitudes.
    std::vector<int64_t> coefficients;
    std::vector<FormulaSPtr> terms;  // at least one
    FormulaS_LinearCombination(const SwapContext& context, std::vector<int64_t> coefficients,
                               std::vector<FormulaSPtr> terms, uint64_t n);
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override;
};

// The swap-mode product, folded from the left: three children give (c0 * c1) * c2. A single child
// is returned as it came, without a multiplication.
class FormulaS_Multiply final : public FormulaEvaluatorS {
public:
    uint64_t n;
    std::vector<FormulaSPtr> children;  // node order, at least one
    FormulaS_Multiply(const SwapContext& context, std::vector<FormulaSPtr> children, uint64_t n);
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override;
};

// The swap-mode a / d. The value of a is kept in the checkpoint frame before the division starts.
class FormulaS_DivideWord final : public FormulaEvaluatorS {
public:
    uint64_t n;
    FormulaSPtr a;
    int64_t d;
    FormulaS_DivideWord(FormulaSPtr a, int64_t d, uint64_t n);
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override;
};

// The swap-mode a / b. Both operands are finished and kept in the checkpoint frame before the
// division starts.
class FormulaS_DivideFloat final : public FormulaEvaluatorS {
public:
    FormulaSPtr a;
    FormulaSPtr b;
    // Declared before division, so it is constructed first and destroyed last. Keep this order if
    // the initializer of division reads it.
    SwapDivisionLayout<uint64_t> layout;
    Division_SwapFloatO<uint64_t> division;
    FormulaS_DivideFloat(const SwapContext& context, FormulaSPtr a, FormulaSPtr b, uint64_t n);
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override;
};

// The swap-mode c^e. The run treats small exponents apart: 0 gives one without running c, 1 passes
// c's value through, and 2 is a single squaring.
class FormulaS_Power_uL final : public FormulaEvaluatorS {
public:
    uint64_t n;
    uint64_t e;
    FormulaSPtr c;
    SwapSquareLayout<uint64_t> square;  // two-spectrum form
    FormulaS_Power_uL(const SwapContext& context, FormulaSPtr c, uint64_t e, uint64_t n);
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override;
};

// The swap-mode c^-e: first the power, then its reciprocal. For e = 1 the power stage drops out,
// and for e = 0 the value is one without running c.
class FormulaS_Power_nL final : public FormulaEvaluatorS {
public:
    uint64_t n;
    uint64_t e;
    FormulaSPtr c;
    SwapSquareLayout<uint64_t> square;  // two-spectrum form
    // Declared before inverse, so it is constructed first, as with the layout in
    // FormulaS_DivideFloat.
    SwapReciprocalLayout<uint64_t> reciprocal;
    Reciprocal_SwapFloatO<uint64_t> inverse;
    FormulaS_Power_nL(const SwapContext& context, FormulaSPtr c, uint64_t e, uint64_t n);
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override;
};

// The swap-mode g^e for a word base. The power is taken of |g|, and the sign is put back
// afterwards.
class FormulaS_PowerWord_uL final : public FormulaEvaluatorS {
public:
    uint64_t n;
    int64_t g;
    uint64_t e;
    SwapSquareLayout<uint64_t> square;
    FormulaS_PowerWord_uL(const SwapContext& context, int64_t g, uint64_t e, uint64_t n);
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override;
};

// The swap-mode g^-e for a word base. An exponent of one becomes a single division of 1 by g;
// otherwise |g|^e is computed and inverted.
class FormulaS_PowerWord_nL final : public FormulaEvaluatorS {
public:
    uint64_t n;
    int64_t g;
    uint64_t e;
    SwapSquareLayout<uint64_t> square;
    SwapReciprocalLayout<uint64_t> reciprocal;
    Reciprocal_SwapFloatO<uint64_t> inverse;
    FormulaS_PowerWord_nL(const SwapContext& context, int64_t g, uint64_t e, uint64_t n);
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override;
};

}  // namespace kvp
