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

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "constants/series/node_evaluators.h"
#include "functions/newton/progress_step.h"
#include "functions/newton/division.h"
#include "functions/newton/invsqrt.h"
#include "functions/newton/reciprocal.h"
#include "functions/roots/agm.h"
#include "functions/roots/nth_root.h"
#include "functions/roots/power.h"
#include "core/sizes.h"
#include "multiply/product_memory.h"

namespace kvp {

using FormulaBPtr = std::unique_ptr<FormulaEvaluatorB>;
using FormulaSPtr = std::unique_ptr<FormulaEvaluatorS>;

// An integer leaf: one word and a sign, or zero. Prints nothing.
class FormulaB_Integer final : public FormulaEvaluatorB {
public:
    int64_t value;
    explicit FormulaB_Integer(int64_t value);
    void run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress, const VariableTableB& scope,
             BigFloat64& out, const AlignedBufferC& workspace) const override;
};

// Sizes the actions' figures share.
namespace formula_sizes {
// Bytes of x words in whole 64-byte lines.
inline uint64_t rw(uint64_t x) { return 8 * round_up_8(x); }
inline uint64_t max3(uint64_t a, uint64_t b, uint64_t c) { return std::max(std::max(a, b), c); }
// Scratch of a product of two (n + 3)-word floats.
inline uint64_t float_product_bytes(uint64_t n, uint64_t tds) { return product_memory_bytes<uint64_t>(2 * n + 6, tds); }
inline FarProductBytes float_product_far(const SwapContext& context, uint64_t n) {
    return swap_product_inplace_bytes<uint64_t>(2 * n + 6, context.far, context.task_count());
}
}  // namespace formula_sizes

// The protocol every formula step follows: its event-log name, a progress
// step titled with the name and "...", an optional labelled line in its
// colour; the elapsed time when it ends, also by an exception.
class FormulaStep {
public:
    FormulaStep(const ComputeContext& parameters, ConsoleStatus* progress, const std::string& name,
                const char* label = nullptr, char label_color = 'w');
    // The swap-mode form: the swap context's event log.
    FormulaStep(EventLog* log, ConsoleStatus* progress, const std::string& name, const char* label = nullptr,
                char label_color = 'w');
    FormulaStep(const FormulaStep&) = delete;
    FormulaStep& operator=(const FormulaStep&) = delete;

    // The step's status node, for the library function's progress; null
    // without a progress sink.
    StatusNode* node() const { return step_.node(); }

private:
    ProgressStep step_;
    std::optional<QuietStatus> label_;
};

// The exponent of a step's result must lie within +-(2^61 - 1) words:
// ExponentOverflowException (check_name, exponent, the bound crossed).
inline constexpr int64_t formula_exponent_limit = (int64_t(1) << 61) - 1;
void check_formula_exponent(const BigFloat64& x, const char* check_name);
void check_formula_exponent(const SwapFloat<uint64_t>& x, const char* check_name);

}  // namespace kvp
