// The lemniscate constant's "agm-pi" asks the formula layer for its
// evaluator, which the constants' test program lacks: a stand-in builder,
// set for one scope, whose evaluator has fixed figures, records what it was
// asked for and computes nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "constants/lemniscate/lemniscate_formula.h"
#include "constants/series/node_evaluators.h"

namespace kvp::test {

struct StandInLemniscateFormula final : FormulaEvaluatorB {
    static inline bool reciprocal = true;
    static inline uint64_t words = 0, tds = 0;
    static constexpr uint64_t extra_words = 7, workspace = 4096;

    static std::unique_ptr<FormulaEvaluatorB> build(bool reciprocal_in, uint64_t words_in, uint64_t tds_in) {
        reciprocal = reciprocal_in;
        words = words_in;
        tds = tds_in;
        auto e = std::make_unique<StandInLemniscateFormula>();
        e->result_words = words_in + extra_words;
        e->workspace_bytes = workspace;
        return e;
    }
    void run(bool& separated, const ComputeContext&, ConsoleStatus*, const VariableTableB&, BigFloat64&,
             const AlignedBufferC&) const override {
        separated = false;
    }
};

class ScopedLemniscateFormula {
public:
    ScopedLemniscateFormula() { set_lemniscate_formula_builder(StandInLemniscateFormula::build); }
    ~ScopedLemniscateFormula() { set_lemniscate_formula_builder(nullptr); }
    ScopedLemniscateFormula(const ScopedLemniscateFormula&) = delete;
    ScopedLemniscateFormula& operator=(const ScopedLemniscateFormula&) = delete;
};

}  // namespace kvp::test
