// The in-memory and swap-mode function actions of formulas: inverse and
// plain square roots, inverse n-th roots, the AGM, the logarithm by the AGM
// and the golden ratio.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formulas/formula_actions.h"

namespace kvp {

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
