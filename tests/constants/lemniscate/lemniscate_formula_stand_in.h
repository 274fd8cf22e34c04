// The lemniscate constant's "agm-pi" asks the formula layer for its
// evaluators, which the constants' test program lacks: stand-in builders, in
// memory and in swap mode, set for one scope, whose evaluators have fixed
// figures, record what they were asked for and compute nothing.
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

struct StandInLemniscateFormulaS final : FormulaEvaluatorS {
    static inline bool reciprocal = true;
    static inline uint64_t words = 0;
    static constexpr uint64_t extra_words = 5, memory = 8192, far_peak = 1 << 20, far_held = 1 << 16;

    static std::unique_ptr<FormulaEvaluatorS> build(bool reciprocal_in, const SwapContext&, uint64_t words_in) {
        reciprocal = reciprocal_in;
        words = words_in;
        auto e = std::make_unique<StandInLemniscateFormulaS>();
        e->result_words = words_in + extra_words;
        e->memory_bytes = memory;
        e->far_peak_bytes = far_peak;
        e->far_held_bytes = far_held;
        return e;
    }
};

class ScopedLemniscateFormula {
public:
    ScopedLemniscateFormula() {
        set_lemniscate_formula_builder(StandInLemniscateFormula::build);
        set_lemniscate_formula_builder_s(StandInLemniscateFormulaS::build);
    }
    ~ScopedLemniscateFormula() {
        set_lemniscate_formula_builder(nullptr);
        set_lemniscate_formula_builder_s(nullptr);
    }
    ScopedLemniscateFormula(const ScopedLemniscateFormula&) = delete;
    ScopedLemniscateFormula& operator=(const ScopedLemniscateFormula&) = delete;
};

}  // namespace kvp::test
