// Temporary: the shift and linear-combination evaluators' interface until
// their figures and runs arrive; building either raises
// InvalidParametersException "... is not available yet.".
#pragma once

#include <cstdint>
#include <vector>

#include "formulas/formula_actions.h"

namespace kvp {

class FormulaB_Shift final : public FormulaB {
public:
    FormulaBPtr x;
    int64_t shift;
    FormulaB_Shift(FormulaBPtr x, int64_t shift, uint64_t n, uint64_t tds);
};

class FormulaB_LinearCombination final : public FormulaB {
public:
    uint64_t n;
    std::vector<int64_t> coefficients;
    std::vector<FormulaBPtr> terms;
    FormulaB_LinearCombination(std::vector<int64_t> coefficients, std::vector<FormulaBPtr> terms, uint64_t n,
                               uint64_t tds);
};

class FormulaS_Shift final : public FormulaEvaluatorS {
public:
    FormulaSPtr x;
    int64_t shift;
    FormulaS_Shift(FormulaSPtr x, int64_t shift);
};

class FormulaS_LinearCombination final : public FormulaEvaluatorS {
public:
    uint64_t n;
    std::vector<int64_t> coefficients;
    std::vector<FormulaSPtr> terms;
    FormulaS_LinearCombination(const SwapContext& context, std::vector<int64_t> coefficients,
                               std::vector<FormulaSPtr> terms, uint64_t n);
};

}  // namespace kvp
