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

// Every built-in algorithm's result has all but 1, 2 or 4 of its plan's
// result words below the point, at every size.
constexpr int64_t result_shortfall_words = 8;

// A checkpoint of a build that kept no plan: its result, once the top frame
// holds one, must be of the size this plan gives a result, the one figure
// its objects still tell. Empty text where it is, or where there is none.
ResumeProblem earlier_result_problem(const CheckpointManager& checkpoints, uint64_t result_words) {
    const char* item = checkpoints.get_item(checkpoint_key_object_bindings);
    if (item == nullptr) return {};
    const std::string ending = std::string("_0_") + result_object_name + ".sf";
    for (const ObjectBinding& binding : read_bindings(item)) {
        const FarObjectBlock& block = binding.block;
        if (binding.level != 0 || !ends_with(block.name, ending)) continue;
        const int64_t below_point = -block.exponent;
        const int64_t words = static_cast<int64_t>(result_words);
        if (block.length <= words && below_point >= words - result_shortfall_words) return {};
        return {"Its result " + block.name + " holds " + to_string_commas_signed(block.length) + " words, " +
                to_string_commas_signed(below_point) + " of them below the point; the plan its settings make now "
                "gives a result of " + to_string_commas(result_words) + " words.\n\nIts objects were made for "
                "another plan: its settings were changed after they were made. Nothing was opened or changed."};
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
    if (plan == nullptr && settings().constant_id != constant_custom) {
        problem = earlier_result_problem(*m_checkpoints, algorithm->result_words);
    }
    if (problem.text.empty()) return;
    throw CheckpointObjectException("NormalFloatSessionS::check_resumed_plan()", problem.text, problem.may_resume);
}

}  // namespace kvp
