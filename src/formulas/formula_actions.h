// Formula actions: what a custom formula's node tree turns into before it is
// evaluated at a target precision.
//
// Every node builds one action after its children have built theirs, and the
// action owns its children's actions. An action works out its memory figures
// when it is constructed, from its children's figures and from the Newton
// layouts, and keeps the layout it will run with; the root's figures are what
// the custom constant reports and allocates. In-memory actions (FormulaB_*)
// work on in-memory floats, swap-mode actions (FormulaS_*) on far-memory
// floats. All work on 64-bit words; n is the target precision in words.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "constants/series/node_evaluators.h"
#include "functions/newton/division.h"
#include "functions/newton/invsqrt.h"
#include "functions/newton/reciprocal.h"
#include "functions/roots/agm.h"
#include "functions/roots/nth_root.h"
#include "functions/roots/power.h"
#include "multiply/product_memory.h"

namespace kvp {

// In-memory action: a formula evaluator (result_words, the capacity its
// output must have; workspace_bytes, what its run needs beyond that output).
// Stand-in base while the actions' runs are being built: running one that has
// none says so.
class FormulaB : public FormulaEvaluatorB {
public:
    ~FormulaB() override;
    void run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress, const VariableTableB& scope,
             BigFloat64& out, const AlignedBufferC& workspace) const override;

protected:
    FormulaB() = default;
};

// The swap-mode variable table: the locals' far results by name.
struct VariableTableS {
    const VariableTableS* parent = nullptr;
    std::map<std::string, const SwapFloatO<uint64_t>*, std::less<>> variables;
};

// Swap-mode evaluator: the most words of its result; the largest memory
// buffer any step of the subtree needs; far-memory bytes at the busiest
// moment (values held plus the step's working space); far bytes of the
// values held at that moment, working space not counted.
class FormulaEvaluatorS {
public:
    uint64_t result_words = 0;
    uint64_t memory_bytes = 0;
    uint64_t far_peak_bytes = 0;
    uint64_t far_held_bytes = 0;

    virtual ~FormulaEvaluatorS();
    FormulaEvaluatorS(const FormulaEvaluatorS&) = delete;
    FormulaEvaluatorS& operator=(const FormulaEvaluatorS&) = delete;

protected:
    FormulaEvaluatorS() = default;
};


using FormulaBPtr = std::unique_ptr<FormulaEvaluatorB>;
using FormulaSPtr = std::unique_ptr<FormulaEvaluatorS>;

// ---- in-memory actions ----

class FormulaB_Multiply final : public FormulaB {
public:
    uint64_t n;
    std::vector<FormulaBPtr> children;  // node order, at least one
    FormulaB_Multiply(std::vector<FormulaBPtr> children, uint64_t n, uint64_t tds);
};

class FormulaB_DivideWord final : public FormulaB {
public:
    uint64_t n;
    FormulaBPtr a;
    int64_t d;
    FormulaB_DivideWord(FormulaBPtr a, int64_t d, uint64_t n);
};

class FormulaB_DivideFloat final : public FormulaB {
public:
    FormulaBPtr a;
    FormulaBPtr b;
    DivisionLayout<uint64_t> layout;
    FormulaB_DivideFloat(FormulaBPtr a, FormulaBPtr b, uint64_t n, uint64_t tds);
};

// c^e, e >= 0.
class FormulaB_Power_uL final : public FormulaB {
public:
    uint64_t n;
    uint64_t e;
    FormulaBPtr c;
    SquarePowerLayout<uint64_t> square;
    FormulaB_Power_uL(FormulaBPtr c, uint64_t e, uint64_t n, uint64_t tds);
};

// c^-e, e = |exponent|.
class FormulaB_Power_nL final : public FormulaB {
public:
    uint64_t n;
    uint64_t e;
    FormulaBPtr c;
    SquarePowerLayout<uint64_t> square;
    ReciprocalLayout<uint64_t> reciprocal;
    FormulaB_Power_nL(FormulaBPtr c, uint64_t e, uint64_t n, uint64_t tds);
};

class FormulaB_PowerWord_uL final : public FormulaB {
public:
    uint64_t n;
    int64_t g;
    uint64_t e;
    WordPowerLayout<uint64_t> power;
    FormulaB_PowerWord_uL(int64_t g, uint64_t e, uint64_t n, uint64_t tds);
};

class FormulaB_PowerWord_nL final : public FormulaB {
public:
    uint64_t n;
    int64_t g;
    uint64_t e;
    WordPowerLayout<uint64_t> power;
    ReciprocalLayout<uint64_t> reciprocal;
    FormulaB_PowerWord_nL(int64_t g, uint64_t e, uint64_t n, uint64_t tds);
};

class FormulaB_InvsqrtWord final : public FormulaB {
public:
    int64_t g;
    InvsqrtLayout<uint64_t> layout;
    FormulaB_InvsqrtWord(int64_t g, uint64_t n, uint64_t tds);
};

class FormulaB_SqrtWord final : public FormulaB {
public:
    int64_t g;
    InvsqrtLayout<uint64_t> layout;
    FormulaB_SqrtWord(int64_t g, uint64_t n, uint64_t tds);
};

class FormulaB_InvsqrtFloat final : public FormulaB {
public:
    FormulaBPtr c;
    InvsqrtLayout<uint64_t> layout;
    FormulaB_InvsqrtFloat(FormulaBPtr c, uint64_t n, uint64_t tds);
};

class FormulaB_SqrtFloat final : public FormulaB {
public:
    FormulaBPtr c;
    InvsqrtLayout<uint64_t> layout;
    FormulaB_SqrtFloat(FormulaBPtr c, uint64_t n, uint64_t tds);
};

class FormulaB_InvNthRootFloat final : public FormulaB {
public:
    uint64_t k;
    FormulaBPtr c;
    NthRootLayout<uint64_t> layout;
    FormulaB_InvNthRootFloat(uint64_t k, FormulaBPtr c, uint64_t n, uint64_t tds);
};

// AGM(a, b).
class FormulaB_AGM2 final : public FormulaB {
public:
    FormulaBPtr a;
    FormulaBPtr b;
    AgmLayout<uint64_t> layout;
    uint64_t ua;  // words of a's buffer, whole lines
    uint64_t ub;  // words of b's buffer, whole lines
    FormulaB_AGM2(FormulaBPtr a, FormulaBPtr b, uint64_t n, uint64_t tds);
};

// AGM(1, x).
class FormulaB_AGM1 final : public FormulaB {
public:
    FormulaBPtr x;
    Agm1Layout<uint64_t> layout;
    FormulaB_AGM1(FormulaBPtr x, uint64_t n, uint64_t tds);
};

// Logarithm by the AGM; the two texts name the variables that hold pi and
// log 2 when it runs.
class FormulaB_Log_AGM final : public FormulaB {
public:
    FormulaBPtr c;
    LogAgmLayout layout;
    std::string pi_name;
    std::string log2_name;
    FormulaB_Log_AGM(FormulaBPtr c, std::string pi_name, std::string log2_name, uint64_t n, uint64_t tds);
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
class FormulaB_GoldenRatio final : public FormulaB {
public:
    std::unique_ptr<GoldenRatioLayout<InvsqrtLayout<uint64_t>>> layout;
    FormulaB_GoldenRatio(int64_t p, uint64_t n, uint64_t tds);
};

// ---- swap-mode actions ----

class FormulaS_Multiply final : public FormulaEvaluatorS {
public:
    uint64_t n;
    std::vector<FormulaSPtr> children;  // node order, at least one
    FormulaS_Multiply(const SwapContext& context, std::vector<FormulaSPtr> children, uint64_t n);
};

class FormulaS_DivideWord final : public FormulaEvaluatorS {
public:
    uint64_t n;
    FormulaSPtr a;
    int64_t d;
    FormulaS_DivideWord(FormulaSPtr a, int64_t d, uint64_t n);
};

class FormulaS_DivideFloat final : public FormulaEvaluatorS {
public:
    FormulaSPtr a;
    FormulaSPtr b;
    SwapDivisionLayout<uint64_t> layout;
    FormulaS_DivideFloat(const SwapContext& context, FormulaSPtr a, FormulaSPtr b, uint64_t n);
};

class FormulaS_Power_uL final : public FormulaEvaluatorS {
public:
    uint64_t n;
    uint64_t e;
    FormulaSPtr c;
    SwapSquareLayout<uint64_t> square;  // two-spectrum form
    FormulaS_Power_uL(const SwapContext& context, FormulaSPtr c, uint64_t e, uint64_t n);
};

class FormulaS_Power_nL final : public FormulaEvaluatorS {
public:
    uint64_t n;
    uint64_t e;
    FormulaSPtr c;
    SwapSquareLayout<uint64_t> square;  // two-spectrum form
    SwapReciprocalLayout<uint64_t> reciprocal;
    FormulaS_Power_nL(const SwapContext& context, FormulaSPtr c, uint64_t e, uint64_t n);
};

class FormulaS_PowerWord_uL final : public FormulaEvaluatorS {
public:
    uint64_t n;
    int64_t g;
    uint64_t e;
    SwapSquareLayout<uint64_t> square;
    FormulaS_PowerWord_uL(const SwapContext& context, int64_t g, uint64_t e, uint64_t n);
};

class FormulaS_PowerWord_nL final : public FormulaEvaluatorS {
public:
    uint64_t n;
    int64_t g;
    uint64_t e;
    SwapSquareLayout<uint64_t> square;
    SwapReciprocalLayout<uint64_t> reciprocal;
    FormulaS_PowerWord_nL(const SwapContext& context, int64_t g, uint64_t e, uint64_t n);
};

class FormulaS_InvsqrtWord final : public FormulaEvaluatorS {
public:
    int64_t g;
    std::unique_ptr<SwapInvsqrtLayout<uint64_t>> layout;
    FormulaS_InvsqrtWord(const SwapContext& context, int64_t g, uint64_t n);
};

class FormulaS_SqrtWord final : public FormulaEvaluatorS {
public:
    int64_t g;
    std::unique_ptr<SwapInvsqrtLayout<uint64_t>> layout;
    FormulaS_SqrtWord(const SwapContext& context, int64_t g, uint64_t n);
};

class FormulaS_InvsqrtFloat final : public FormulaEvaluatorS {
public:
    FormulaSPtr c;
    std::unique_ptr<SwapInvsqrtLayout<uint64_t>> layout;
    FormulaS_InvsqrtFloat(const SwapContext& context, FormulaSPtr c, uint64_t n);
};

class FormulaS_SqrtFloat final : public FormulaEvaluatorS {
public:
    FormulaSPtr c;
    std::unique_ptr<SwapInvsqrtLayout<uint64_t>> layout;
    FormulaS_SqrtFloat(const SwapContext& context, FormulaSPtr c, uint64_t n);
};

class FormulaS_InvNthRootFloat final : public FormulaEvaluatorS {
public:
    uint64_t k;
    FormulaSPtr c;
    std::unique_ptr<SwapNthRootLayout<uint64_t>> layout;
    FormulaS_InvNthRootFloat(const SwapContext& context, uint64_t k, FormulaSPtr c, uint64_t n);
};

class FormulaS_AGM2 final : public FormulaEvaluatorS {
public:
    FormulaSPtr a;
    FormulaSPtr b;
    SwapAgmLayout<uint64_t> layout;
    FormulaS_AGM2(const SwapContext& context, FormulaSPtr a, FormulaSPtr b, uint64_t n);
};

class FormulaS_AGM1 final : public FormulaEvaluatorS {
public:
    FormulaSPtr x;
    SwapAgm1Layout<uint64_t> layout;
    FormulaS_AGM1(const SwapContext& context, FormulaSPtr x, uint64_t n);
};

class FormulaS_Log_AGM final : public FormulaEvaluatorS {
public:
    FormulaSPtr c;
    SwapLogAgmLayout layout;
    std::string pi_name;
    std::string log2_name;
    FormulaS_Log_AGM(const SwapContext& context, FormulaSPtr c, std::string pi_name, std::string log2_name,
                     uint64_t n);
};

// Same check and operation name as the in-memory action.
class FormulaS_GoldenRatio final : public FormulaEvaluatorS {
public:
    std::unique_ptr<GoldenRatioLayout<SwapInvsqrtLayout<uint64_t>>> layout;
    FormulaS_GoldenRatio(const SwapContext& context, int64_t p, uint64_t n);
};

}  // namespace kvp
