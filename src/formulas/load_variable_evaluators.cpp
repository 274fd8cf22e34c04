#include "formulas/load_variable_evaluators.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/exceptions.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "numbers/compute_context.h"
#include "numbers/number_views.h"
#include "platform/memory/aligned_buffer.h"
#include "swap/swap_float_o.h"

namespace kvp {

const BigFloat64& find_variable(const VariableTableB& table, std::string_view name) {
    const BigFloat64* value = table.find(name);
    if (value == nullptr) throw_invalid_parameters("", "Variable not found: \"" + std::string(name) + "\".");
    return *value;
}

const SwapFloatO<uint64_t>& find_variable_s(const VariableTableS& table, std::string_view name) {
    const SwapFloatO<uint64_t>* value = table.find(name);
    if (value == nullptr) throw_invalid_parameters("", "Variable not found: \"" + std::string(name) + "\".");
    return *value;
}

FormulaS_Integer::FormulaS_Integer(int64_t value) : value(value) {
    result_words = 1;
    memory_bytes = 0;
    far_peak_bytes = 0;
    far_held_bytes = 0;
}

FormulaB_Scope::FormulaB_Scope(std::vector<std::pair<std::string, FormulaBPtr>> locals_in, FormulaBPtr body_in)
    : locals(std::move(locals_in)), body(std::move(body_in)) {
    result_words = body->result_words;
    uint64_t held = 0;
    uint64_t peak = 0;
    for (const auto& local : locals) {
        held += 8 * round_up_8(local.second->result_words);
        peak = std::max(peak, held + local.second->workspace_bytes);
    }
    workspace_bytes = std::max(peak, held + body->workspace_bytes);
}

void FormulaB_Scope::run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress,
                         const VariableTableB& scope, BigFloat64& out, const AlignedBufferC& workspace) const {
    AlignedBufferC rest = workspace;
    // The table points at the views: they must not move once entered.
    std::vector<BigFloat64> values;
    values.reserve(locals.size());
    VariableTableB table;
    table.parent = &scope;
    for (const auto& [name, evaluator] : locals) {
        const uint64_t w = round_up_8(evaluator->result_words);
        const AlignedBufferC slot = rest.spawn_words<uint64_t>(w);
        uint64_t* words = slot.words<uint64_t>();
        values.push_back(BigFloat64{words, 0, 0, 0, words, w});
        evaluator->run(separated, parameters, progress, table, values.back(), rest);
        if (!table.variables.emplace(name, &values.back()).second) {
            throw_invalid_parameters("", "Variable already exists: \"" + name + "\".");
        }
    }
    body->run(separated, parameters, progress, table, out, rest);
}

FormulaS_Scope::FormulaS_Scope(std::vector<std::pair<std::string, FormulaSPtr>> locals_in, FormulaSPtr body_in)
    : locals(std::move(locals_in)), body(std::move(body_in)) {
    result_words = body->result_words;
    memory_bytes = body->memory_bytes;
    uint64_t held = 0;  // bytes of the locals before the current one
    for (const auto& local : locals) {
        const FormulaEvaluatorS& e = *local.second;
        memory_bytes = std::max(memory_bytes, e.memory_bytes);
        far_held_bytes = std::max(far_held_bytes, held + e.far_held_bytes);
        held += 8 * e.result_words;
        far_peak_bytes = std::max(far_peak_bytes, held + e.far_peak_bytes);
    }
    far_peak_bytes = std::max(far_peak_bytes, held + body->far_peak_bytes);
    far_held_bytes = std::max(far_held_bytes, held + body->far_held_bytes);
}

namespace {

// The top precision + 2 words of the variable, the two guard words every
// evaluator's output carries.
uint64_t loaded_words(uint64_t precision) { return precision + 2; }

}  // namespace

FormulaB_LoadVariable::FormulaB_LoadVariable(uint64_t precision, std::string name)
    : precision(precision), name(std::move(name)) {
    result_words = loaded_words(precision);
    workspace_bytes = 0;
}

void FormulaB_LoadVariable::run(bool&, const ComputeContext& parameters, ConsoleStatus*, const VariableTableB& scope,
                                BigFloat64& out, const AlignedBufferC&) const {
    out.set_BigFloat(precision, parameters, find_variable(scope, name));
}

FormulaS_LoadVariable::FormulaS_LoadVariable(uint64_t precision, std::string name)
    : precision(precision), name(std::move(name)) {
    result_words = loaded_words(precision);
    memory_bytes = buffer_bytes;
    far_peak_bytes = 8 * result_words;
    far_held_bytes = 0;
}

SwapFloatO<uint64_t> FormulaS_LoadVariable::run(bool&, const SwapContext&, CheckpointManager&, ConsoleStatus*,
                                                const VariableTableS&) const {
    throw_invalid_parameters("FormulaS_LoadVariable::run()", "Loading a variable is not available yet.");
}

}  // namespace kvp
