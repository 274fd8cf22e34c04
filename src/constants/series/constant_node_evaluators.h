// The formula functions "ArcSinlemn" and "ArcCoth": a heading that names the
// term c f(args), then the term (or its reciprocal for power -1) by its
// series, in memory and in swap mode (over the same fused swap objects as
// the built-in lemniscate and logarithm formulas). Pi, Zeta(3), Catalan's
// constant and e have theirs beside their constants (PiEvaluatorB,
// Zeta3EvaluatorB, CatalanEvaluatorB, ENodeEvaluatorB and their swap twins).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "constants/series/node_evaluators.h"
#include "series/planning/series_evaluators.h"
#include "series/planning/swap_series_evaluators.h"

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

// A swap node evaluator's four figures taken from the constant's own: its
// value's words, working memory, far bytes at the worst moment and the far
// numbers held then.
void take_swap_figures(FormulaEvaluatorS& e, uint64_t words, uint64_t scratch_bytes, uint64_t peak_bytes,
                       uint64_t operand_bytes);
// From a swap series' figures (its words are its far division's).
void take_swap_figures(FormulaEvaluatorS& e, const PsrEvaluatorS& series);

// The swap twin of TermNodeEvaluatorB: the same heading, then the series'
// run, which keeps its own checkpoint frames.
template <class Fused>
class TermNodeEvaluatorS : public FormulaEvaluatorS {
public:
    int64_t coefficient;
    std::unique_ptr<Fused> evaluator;

    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override;

protected:
    TermNodeEvaluatorS(int64_t coefficient, std::unique_ptr<Fused> evaluator, std::string heading);

private:
    std::string heading_;
};

class ArcSinlemnNodeEvaluatorS final : public TermNodeEvaluatorS<FusedArcSinlemnS> {
public:
    ArcSinlemnNodeEvaluatorS(const SwapContext& context, int32_t power, uint64_t x, uint64_t y, int64_t coefficient,
                             uint64_t words);
};

class ArcCothNodeEvaluatorS final : public TermNodeEvaluatorS<FusedArcCothS> {
public:
    ArcCothNodeEvaluatorS(const SwapContext& context, int32_t power, uint64_t x, int64_t coefficient, uint64_t words);
};

extern template class TermNodeEvaluatorS<FusedArcSinlemnS>;
extern template class TermNodeEvaluatorS<FusedArcCothS>;

}  // namespace kvp
