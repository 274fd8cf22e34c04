/*
 * Evaluates the scopes, variable loads and swap-mode integers of a formula tree. Each constructor
 * works out the result size and memory figures in advance, and an enclosing scope adds them into
 * its own, so a change to what run uses must be matched there. Scopes and loads meet only in the
 * variable table: a scope enters its finished locals, and a load looks its name up at run time.
 * Table entries are bare pointers, so the values behind them, in workspace slices or in a
 * checkpoint frame, must live until the scope's body returns.
 */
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

// For a local of FormulaB_Scope the reference points into that run's vector of values and is gone
// once the run returns.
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
    // One word is enough for every int64_t magnitude, the largest being 2^63.
    result_words = 1;
    memory_bytes = 0;
    far_peak_bytes = 0;
    far_held_bytes = 0;
}

// The result points into the caller's array, which must therefore outlive it. For zero this
// function writes no word itself, which is why run tests the length before it reads words[0].
ExactFloat<uint64_t> FormulaS_Integer::exact(uint64_t (&words)[2]) const {
    ExactFloat<uint64_t> x{words, 0, 0, 0, 0, words, 2};
    if (value == 0) {
        x.set_zero();
        return x;
    }
    // The magnitude as unsigned, so that -2^63 has one.
    words[0] = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    words[1] = 0;
    // The last argument is 1 for positive and 0 for negative: -5 gives words {5, 0} and 0.
    x.assign_hashed(1, 0, value < 0 ? 0 : 1);
    return x;
}

SwapFloatO<uint64_t> FormulaS_Integer::run(bool&, const SwapContext& context, CheckpointManager&, ConsoleStatus*,
                                           const VariableTableS&) const {
    uint64_t words[2];
    const ExactFloat<uint64_t> x = exact(words);
    // One word of storage, also for zero, as the figures count it.
    SwapFloatO<uint64_t> result(*context.far_allocator, x.length == 0 ? uint64_t(0) : x.words[0]);
    if (x.length == 0) {
        result.set_zero();
    } else {
        // The storage was built from the magnitude alone, so the sign has to be carried over
        // separately.
        result.exp = x.exponent;
        result.sign = x.sign;
    }
    return result;
}

// The locals' values pile up while each workspace is needed only during its own run, so the peak
// is a maximum over the steps. Locals of 10 and 3 words with workspaces of 1000 and 200 bytes, and
// a body needing 500, hold 128 and then 192 bytes: max(1128, 392, 692) = 1128.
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
    // Each local sees only the locals before it and the outer scopes, because its name is entered
    // after its evaluation. A local that loads its own name thus gets an outer variable of that
    // name, if there is one.
    for (const auto& [name, evaluator] : locals) {
        // The rounding must match the constructor's, or the slices would outgrow workspace_bytes.
        const uint64_t w = round_up_8(evaluator->result_words);
        const AlignedBufferC slot = rest.spawn_words<uint64_t>(w);
        uint64_t* words = slot.words<uint64_t>();
        values.push_back(BigFloat64{words, 0, 0, 0, words, w});
        evaluator->run(separated, parameters, progress, table, values.back(), rest);
        // emplace leaves an existing entry alone and reports false, so a duplicate raises instead
        // of hiding the first value.
        if (!table.variables.emplace(name, &values.back()).second) {
            throw_invalid_parameters("", "Variable already exists: \"" + name + "\".");
        }
    }
    body->run(separated, parameters, progress, table, out, rest);
}

// Memory is a plain maximum, as the evaluators run one after another, but far values add up. held
// grows between the two far figures: the peak counts the local's own result, the held figure does
// not. Results of 10 and 20 words with far peaks of 100 and 50 bytes, and a body peak of 40, give
// max(180, 290, 280) = 290.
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

SwapFloatO<uint64_t> FormulaS_Scope::run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                                         ConsoleStatus* progress, const VariableTableS& scope) const {
    // The frame owns the kept locals, so it has to stay alive through the body's run at the end.
    FormulaFrame frame(checkpoints, context, "Formulas::FormulaS_Scope::run()", locals.empty() ? 0 : 1);
    // The locals' values, held by the frame once kept.
    std::vector<SwapFloatO<uint64_t>*> held(locals.size(), nullptr);
    VariableTableS table;
    table.parent = &scope;
    bool replaying = frame.resumed() == 1;
    // A resumed run makes one replaying pass that evaluates nothing and only takes the saved state
    // back. With three locals and the second one committed, that pass restores i = 1 and both
    // values, and the loop goes on with i = 2.
    for (uint64_t i = 0; i < locals.size() || replaying; i++) {
        SwapFloatO<uint64_t> current;
        if (!replaying) current = locals[i].second->run(separated, context, checkpoints, progress, table);
        frame.begin(1);
        i = frame.index(i, 0, locals.size());
        // carry hands back a reference on each pass, so the table is rebuilt from those rather
        // than left with the previous pass's pointers.
        table.variables.clear();
        for (uint64_t j = 0; j < i; j++) {
            held[j] = &frame.carry(replaying ? nullptr : held[j]);
            table.variables.emplace(locals[j].first, held[j]);
        }
        const std::string& name = locals[i].first;
        // Before the value is kept: a duplicate commits nothing.
        if (table.variables.count(name) != 0) {
            throw_invalid_parameters("", "Variable already exists: \"" + name + "\".");
        }
        held[i] = &frame.keep(name.c_str(), i, current);
        table.variables.emplace(name, held[i]);
        frame.commit();
        replaying = false;
    }
    return body->run(separated, context, checkpoints, progress, table);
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

// out needs room for precision + 2 words: at precision 10 that is 12, for which a scope sets aside
// a slice of 16.
void FormulaB_LoadVariable::run(bool&, const ComputeContext& parameters, ConsoleStatus*, const VariableTableB& scope,
                                BigFloat64& out, const AlignedBufferC&) const {
    out.set_BigFloat(precision, parameters, find_variable(scope, name));
}

FormulaS_LoadVariable::FormulaS_LoadVariable(uint64_t precision, std::string name)
    : precision(precision), name(std::move(name)) {
    result_words = loaded_words(precision);
    memory_bytes = buffer_bytes;
    // At precision 10 this is 8 * 12 = 96 bytes, while the memory buffer stays the same at every
    // precision.
    far_peak_bytes = 8 * result_words;
    far_held_bytes = 0;
}

SwapFloatO<uint64_t> FormulaS_LoadVariable::run(bool& separated, const SwapContext& context, CheckpointManager&,
                                                ConsoleStatus* progress, const VariableTableS& scope) const {
    const FormulaStep step(context.event_log, progress, "Loading Variable", "Loading:  ");
    separated = false;
    // Exactly the words kept: the figures count no spare ones.
    return far_exact_copy(context, step.node(), find_variable_s(scope, name), precision, 0);
}

}  // namespace kvp
