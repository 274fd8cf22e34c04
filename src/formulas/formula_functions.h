// The in-memory and swap-mode function actions of formulas: inverse and
// plain square roots, inverse n-th roots, the AGM, the logarithm by the AGM
// and the golden ratio.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "constants/log/log_agm.h"
#include "constants/log/log_agm_swap.h"
#include "constants/log/log_machin.h"
#include "constants/log/log_machin_swap.h"
#include "formulas/formula_actions.h"
#include "functions/roots/root_drivers.h"
#include "swap/swap_agm.h"
#include "swap/swap_golden_ratio.h"
#include "swap/swap_invsqrt.h"
#include "swap/swap_nth_root.h"

namespace kvp {

// The in-memory evaluators hold the planned library function they run, made
// for the target precision p (words) and task count when they are built.

class FormulaB_InvsqrtWord final : public FormulaEvaluatorB {
public:
    int64_t g;
    uint64_t p;
    InvsqrtWord_BigFloatR<uint64_t> plan;
    FormulaB_InvsqrtWord(int64_t g, uint64_t n, uint64_t tds);
    void run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress, const VariableTableB& scope,
             BigFloat64& out, const AlignedBufferC& workspace) const override;
};

// n^(-1/2) times n; one word more for the product.
class FormulaB_SqrtWord final : public FormulaEvaluatorB {
public:
    int64_t g;
    uint64_t p;
    InvsqrtWord_BigFloatR<uint64_t> plan;
    FormulaB_SqrtWord(int64_t g, uint64_t n, uint64_t tds);
    void run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress, const VariableTableB& scope,
             BigFloat64& out, const AlignedBufferC& workspace) const override;
};

class FormulaB_InvsqrtFloat final : public FormulaEvaluatorB {
public:
    FormulaBPtr c;
    uint64_t p;
    InvsqrtFloat_BigFloatR<uint64_t> plan;
    uint64_t child_words;  // whole lines
    FormulaB_InvsqrtFloat(FormulaBPtr c, uint64_t n, uint64_t tds);
    void run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress, const VariableTableB& scope,
             BigFloat64& out, const AlignedBufferC& workspace) const override;
};

// x^(-1/2) times x.
class FormulaB_SqrtFloat final : public FormulaEvaluatorB {
public:
    FormulaBPtr c;
    uint64_t p;
    InvsqrtFloat_BigFloatR<uint64_t> plan;
    uint64_t child_words;
    FormulaB_SqrtFloat(FormulaBPtr c, uint64_t n, uint64_t tds);
    void run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress, const VariableTableB& scope,
             BigFloat64& out, const AlignedBufferC& workspace) const override;
};

// x^(-1/k).
class FormulaB_InvNthRootFloat final : public FormulaEvaluatorB {
public:
    uint64_t k;
    FormulaBPtr c;
    uint64_t p;
    InvNthRootFloat_BigFloatR_P<uint64_t> plan;
    uint64_t child_words;
    FormulaB_InvNthRootFloat(uint64_t k, FormulaBPtr c, uint64_t n, uint64_t tds);
    void run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress, const VariableTableB& scope,
             BigFloat64& out, const AlignedBufferC& workspace) const override;
};

// AGM(a, b).
class FormulaB_AGM2 final : public FormulaEvaluatorB {
public:
    FormulaBPtr a;
    FormulaBPtr b;
    uint64_t p;
    AGM2_BigFloatR<uint64_t> plan;
    uint64_t ua;  // words of a's buffer, whole lines
    uint64_t ub;  // words of b's buffer, whole lines
    FormulaB_AGM2(FormulaBPtr a, FormulaBPtr b, uint64_t n, uint64_t tds);
    void run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress, const VariableTableB& scope,
             BigFloat64& out, const AlignedBufferC& workspace) const override;
};

// AGM(1, x).
class FormulaB_AGM1 final : public FormulaEvaluatorB {
public:
    FormulaBPtr x;
    uint64_t p;
    AGM1_BigFloatR<uint64_t> plan;
    FormulaB_AGM1(FormulaBPtr x, uint64_t n, uint64_t tds);
    void run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress, const VariableTableB& scope,
             BigFloat64& out, const AlignedBufferC& workspace) const override;
};

// The logarithm by the AGM with pi and log 2 given:
//   log x = pi s / AGM(1, 2 s) - m log 2,  s = x 2^(64 e),  m = 64 e + 3,
// the word shift e putting s just above word floor((p + 2) / 2). The
// destination holds result_words, the workspace scratch_bytes; the first
// temporary (t_words) holds 2 s and its AGM, the other two (u_words each)
// the product by pi and m log 2.
class Log_AGM_BigFloatR {
public:
    uint64_t p;
    AGM1_BigFloatR<uint64_t> agm;
    Division_BigFloatR<uint64_t> division;
    uint64_t t_words;
    uint64_t u_words;
    uint64_t result_words;
    uint64_t scratch_bytes;

    Log_AGM_BigFloatR(uint64_t p, uint64_t tds);

    // x = log x to q <= p words; pi and log2 of at least that precision.
    // x = 0 or negative: InvalidParametersException ("Log(0) is negative
    // infinity.", "Log of a negative number is complex."); a shift whose 64 e
    // does not fit a signed word: ExponentOverflowException (e, 2^57 - 1);
    // both before any output, x unchanged.
    static void run(const Log_AGM_BigFloatR& plan, const ComputeContext& parameters, ConsoleStatus* progress,
                    BigFloat64& x, uint64_t q, const BigFloat64& pi, const BigFloat64& log2,
                    const AlignedBufferC& workspace);
};

// Logarithm by the AGM; the two texts name the variables that hold pi and
// log 2 when it runs.
class FormulaB_Log_AGM final : public FormulaEvaluatorB {
public:
    FormulaBPtr c;
    Log_AGM_BigFloatR plan;
    std::string pi_name;
    std::string log2_name;
    FormulaB_Log_AGM(FormulaBPtr c, std::string pi_name, std::string log2_name, uint64_t n, uint64_t tds);
    void run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress, const VariableTableB& scope,
             BigFloat64& out, const AlignedBufferC& workspace) const override;
};

// The golden ratio's Newton layout and whether its reciprocal is wanted.
template <typename Layout>
struct GoldenRatioLayout {
    Layout newton;
    bool negative = false;
};

// The golden ratio (p = 1) or its reciprocal (p = -1); any other p raises
// InvalidParametersException "GoldenRatio_Newton_BigFloatR()" "Power must be
// 1 or -1.".
class FormulaB_GoldenRatio final : public FormulaEvaluatorB {
public:
    std::unique_ptr<GoldenRatioLayout<InvsqrtLayout<uint64_t>>> layout;
    uint64_t p;
    std::unique_ptr<InvsqrtWord_BigFloatR<uint64_t>> plan;  // 5^(-1/2)
    FormulaB_GoldenRatio(int64_t p, uint64_t n, uint64_t tds);
    void run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress, const VariableTableB& scope,
             BigFloat64& out, const AlignedBufferC& workspace) const override;
};

// log n of an integer n >= 2 by its derived Machin-like formula, under the
// header "Log( n ):".
class FormulaB_LogInt final : public FormulaEvaluatorB {
public:
    uint64_t value;
    Log_Machin_BigFloatR plan;
    FormulaB_LogInt(uint64_t value, uint64_t n, uint64_t tds);
    void run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress, const VariableTableB& scope,
             BigFloat64& out, const AlignedBufferC& workspace) const override;
};

// log x of a formula by the AGM computing its own pi and log 2, under the
// header "Log(x):".
class FormulaB_LogFloat final : public FormulaEvaluatorB {
public:
    FormulaBPtr c;
    Log_AGM_alone_BigFloatR plan;
    FormulaB_LogFloat(FormulaBPtr c, uint64_t n, uint64_t tds);
    void run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress, const VariableTableB& scope,
             BigFloat64& out, const AlignedBufferC& workspace) const override;
};

// ---- swap-mode actions ----
//
// Each holds its planned swap function beside its figures; the runs follow
// their in-memory twins.

class FormulaS_InvsqrtWord final : public FormulaEvaluatorS {
public:
    int64_t g;
    std::unique_ptr<SwapInvsqrtLayout<uint64_t>> layout;
    InvsqrtWord_SwapFloatO<uint64_t> plan;
    FormulaS_InvsqrtWord(const SwapContext& context, int64_t g, uint64_t n);
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override;
};

class FormulaS_SqrtWord final : public FormulaEvaluatorS {
public:
    int64_t g;
    std::unique_ptr<SwapInvsqrtLayout<uint64_t>> layout;
    InvsqrtWord_SwapFloatO<uint64_t> plan;
    FormulaS_SqrtWord(const SwapContext& context, int64_t g, uint64_t n);
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override;
};

class FormulaS_InvsqrtFloat final : public FormulaEvaluatorS {
public:
    FormulaSPtr c;
    std::unique_ptr<SwapInvsqrtLayout<uint64_t>> layout;
    InvsqrtFloat_SwapFloatO<uint64_t> plan;
    FormulaS_InvsqrtFloat(const SwapContext& context, FormulaSPtr c, uint64_t n);
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override;
};

class FormulaS_SqrtFloat final : public FormulaEvaluatorS {
public:
    FormulaSPtr c;
    std::unique_ptr<SwapInvsqrtLayout<uint64_t>> layout;
    InvsqrtFloat_SwapFloatO<uint64_t> plan;
    FormulaS_SqrtFloat(const SwapContext& context, FormulaSPtr c, uint64_t n);
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override;
};

class FormulaS_InvNthRootFloat final : public FormulaEvaluatorS {
public:
    uint64_t k;
    FormulaSPtr c;
    std::unique_ptr<SwapNthRootLayout<uint64_t>> layout;
    InvNthRootFloat_SwapFloatO<uint64_t> plan;
    FormulaS_InvNthRootFloat(const SwapContext& context, uint64_t k, FormulaSPtr c, uint64_t n);
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override;
};

class FormulaS_AGM2 final : public FormulaEvaluatorS {
public:
    FormulaSPtr a;
    FormulaSPtr b;
    SwapAgmLayout<uint64_t> layout;
    uint64_t p;
    Functions::AGM2_SwapFloatO<uint64_t> plan;
    FormulaS_AGM2(const SwapContext& context, FormulaSPtr a, FormulaSPtr b, uint64_t n);
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override;
};

class FormulaS_AGM1 final : public FormulaEvaluatorS {
public:
    FormulaSPtr x;
    SwapAgm1Layout<uint64_t> layout;
    uint64_t p;
    AGM1_SwapFloatO<uint64_t> plan;
    FormulaS_AGM1(const SwapContext& context, FormulaSPtr x, uint64_t n);
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override;
};

class FormulaS_Log_AGM final : public FormulaEvaluatorS {
public:
    FormulaSPtr c;
    SwapLogAgmLayout layout;
    std::string pi_name;
    std::string log2_name;
    Functions::Log_AGM_SwapFloatO plan;
    FormulaS_Log_AGM(const SwapContext& context, FormulaSPtr c, std::string pi_name, std::string log2_name,
                     uint64_t n);
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override;
};

// log n of an integer n >= 2 by its derived Machin-like formula, under the
// header "Log( n ):".
class FormulaS_LogInt final : public FormulaEvaluatorS {
public:
    uint64_t value;
    Functions::Log_Machin_SwapFloatO plan;
    FormulaS_LogInt(const SwapContext& context, uint64_t value, uint64_t n);
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override;
};

// log x of a formula by the AGM computing its own pi and log 2, under the
// header "Log(x):".
class FormulaS_LogFloat final : public FormulaEvaluatorS {
public:
    FormulaSPtr c;
    Functions::Log_AGM_alone_SwapFloatO plan;
    FormulaS_LogFloat(const SwapContext& context, FormulaSPtr c, uint64_t n);
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override;
};

// Same check and operation name as the in-memory action.
class FormulaS_GoldenRatio final : public FormulaEvaluatorS {
public:
    std::unique_ptr<GoldenRatioLayout<SwapInvsqrtLayout<uint64_t>>> layout;
    GoldenRatio_Newton_SwapFloatO<uint64_t> plan;
    FormulaS_GoldenRatio(const SwapContext& context, int64_t p, uint64_t n);
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override;
};

}  // namespace kvp
