// The plan a swap session's checkpoints carry, and a resume's check that its
// settings still make it.
#include <cstdint>
#include <string>
#include <vector>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_manager.h"
#include "checkpoint/object_bindings.h"
#include "checkpoint/plan_figures.h"
#include "constants/algorithms/constant_algorithm.h"
#include "constants/descriptors/constant_descriptor.h"
#include "core/kv_lines.h"
#include "core/text_format.h"
#include "session/normal_float_session.h"
#include "session/swap_driver.h"

namespace kvp {

namespace {

// The result, once the top frame holds one, must be of the size this plan
// gives a result, whatever the plan item says: the settings and plan of
// another computation put in beside its objects pass the plan's check.
// Empty text where it is, or where there is none.
ResumeProblem stored_result_problem(const CheckpointManager& checkpoints, uint64_t result_words) {
    const char* item = checkpoints.get_item(checkpoint_key_object_bindings);
    if (item == nullptr) return {};
    const std::string ending = std::string("_0_") + result_object_name + ".sf";
    for (const ObjectBinding& binding : read_bindings(item)) {
        const FarObjectBlock& block = binding.block;
        if (binding.level != 0 || !ends_with(block.name, ending)) continue;
        const std::string misfit = ObjectFigure::result(result_words).misfit(block);
        if (misfit.empty()) return {};
        return {"Its result " + block.name + " " + misfit +
                ".\n\nIts objects were made for another plan than its settings make now. Nothing was opened or "
                "changed."};
    }
    return {};
}

}  // namespace

PlanFigures NormalFloatSessionS::plan_figures() const {
    PlanFigures figures;
    if (!algorithm) return figures;
    figures.add("Constant:", name_long);
    figures.add("Algorithm:", algorithm->long_name());
    figures.add("Decimal Digits:", settings().size.decimal_digits);
    figures.add("Precision Words:", algorithm->precision_words);
    // Of every far number the algorithms make: SwapFloat64O's.
    figures.add("Word Bytes:", uint64_t(sizeof(uint64_t)));
    figures.add("Tasks:", algorithm->tasks);
    // The budget the far parts' recursions are cut for, in plan and run.
    figures.add("Working Memory:", memory_limit);
    figures.add("Result Words:", algorithm->result_words);
    figures.add("Checkpointed Bytes:", algorithm->checkpoint_bytes);
    algorithm->add_plan_figures(figures);
    return figures;
}

void NormalFloatSessionS::check_resumed_plan() const {
    if (!m_resumed || m_checkpoints == nullptr || !algorithm) return;
    const char* stored = m_checkpoints->get_item(checkpoint_key_session_config);
    const char* plan = m_checkpoints->get_item(checkpoint_key_plan);
    ResumeProblem problem = plan_problem(plan, stored != nullptr ? stored : "", plan_figures());
    // A custom formula's exact value holds fewer words than its figure.
    if (problem.text.empty() && settings().constant_id != constant_custom) {
        problem = stored_result_problem(*m_checkpoints, algorithm->result_words);
    }
    if (problem.text.empty()) return;
    throw CheckpointObjectException("NormalFloatSessionS::check_resumed_plan()", problem.text, problem.may_resume);
}

}  // namespace kvp
