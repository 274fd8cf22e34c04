// The formula functions "ArcSinlemn" and "ArcCoth": a heading that names the
// term c f(args), then the term (or its reciprocal for power -1) by its
// series. Pi, Zeta(3) and Catalan's constant have theirs beside their
// constants (PiEvaluatorB, Zeta3EvaluatorB, CatalanEvaluatorB).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "constants/series/node_evaluators.h"
#include "series/planning/series_evaluators.h"

namespace kvp {

// "f( " for c = 1, "- f( " for c = -1, else "<c> f( "; then the arguments and
// " ):".
std::string term_node_heading(int64_t c, const char* function, const std::string& arguments);

// One fused term object under its heading; the term's series is built when
// the evaluator is, so the arguments are checked by then.
template <class Fused>
class TermNodeEvaluatorB : public FormulaEvaluatorB {
public:
    int64_t coefficient;
    std::unique_ptr<Fused> evaluator;

    void run(bool& separated, const ComputeContext& context, ConsoleStatus* sink, const VariableTableB& scope,
             BigFloat64& D, const AlignedBufferC& workspace) const override;

protected:
    TermNodeEvaluatorB(int64_t coefficient, std::unique_ptr<Fused> evaluator, std::string heading);

private:
    std::string heading_;
};

// c ArcSinlemn(x/y) = (x c (S + 1) / y)^power.
class ArcSinlemnNodeEvaluatorB final : public TermNodeEvaluatorB<FusedArcSinlemnB> {
public:
    ArcSinlemnNodeEvaluatorB(int32_t power, uint64_t x, uint64_t y, int64_t coefficient, uint64_t words,
                             uint64_t tds);
};

// c ArcCoth(x) = (c (S + 1) / x)^power.
class ArcCothNodeEvaluatorB final : public TermNodeEvaluatorB<FusedArcCothB> {
public:
    ArcCothNodeEvaluatorB(int32_t power, uint64_t x, int64_t coefficient, uint64_t words, uint64_t tds);
};

extern template class TermNodeEvaluatorB<FusedArcSinlemnB>;
extern template class TermNodeEvaluatorB<FusedArcCothB>;

}  // namespace kvp
