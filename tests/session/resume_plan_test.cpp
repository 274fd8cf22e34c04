// The plan a swap session's checkpoints carry: made alike from the same
// settings for every constant, with each constant's series figures; a
// resumed checkpoint whose settings now make another plan is refused naming
// what differs, one this build plans otherwise is left to the build that
// made it, and a checkpoint of a build that kept no plan is checked by the
// size of its result.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_manager.h"
#include "checkpoint/object_bindings.h"
#include "checkpoint/plan_figures.h"
#include "constants/algorithms/constant_algorithm.h"
#include "config/object.h"
#include "constants/descriptors/constant_descriptor.h"
#include "core/text_format.h"
#include "digits/digit_output.h"
#include "session/normal_float_session.h"
#include "session/swap_session_fixture.h"

namespace kvp {
namespace {

bool plan_text_has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct PlannedConstant {
    const char* name;
    ConstantId id;
    const char* parameter;  // empty: none
    const char* algorithm;  // empty: the default
    uint64_t digits;
    // Labels its plan must give: its series' figures.
    std::vector<std::string> labels;
};

// At its digits (or `digits`) with the least memory, where a large enough
// series has far parts.
std::unique_ptr<NormalFloatSessionS> planned_session(const PlannedConstant& c, uint64_t digits = 0) {
    auto session = std::make_unique<NormalFloatSessionS>(test::swap_seed, test::raid0_slots());
    ComputationSettings& settings = session->settings();
    settings.constant_id = c.id;
    settings.constant = make_default_constant(c.id);
    if (c.parameter[0] != 0) settings.constant->parse_parameter(c.parameter);
    if (c.algorithm[0] != 0) settings.constant->set_algorithm(c.algorithm);
    std::filesystem::create_directories("digits");
    settings.output = std::make_unique<TextDigitOutput>(std::string("digits/"), false);
    settings.size = ComputeSize::from_decimal(digits != 0 ? digits : c.digits, true);
    session->refresh();
    session->requested_memory = 0;
    session->checkpointing.enabled = true;
    session->plan_constant_memory();
    return session;
}

// The items a checkpoint of the session holds, with the settings item as
// `settings` (empty: the session's), the plan item unless `plan` is false,
// and these bindings.
std::unique_ptr<KeyValueManager> checkpoint_items_of(NormalFloatSessionS& session, std::string settings = "",
                                                     bool plan = true, const std::vector<ObjectBinding>& bound = {}) {
    const std::string made_from = session.to_config()->to_text(0);
    auto manager = std::make_unique<KeyValueManager>("v", "");
    manager->set_item(checkpoint_key_session_config, settings.empty() ? made_from : settings);
    session.write_session_state(*manager);
    if (plan) manager->set_item(checkpoint_key_plan, plan_item(made_from, session.plan_figures()));
    if (!bound.empty()) manager->set_item(checkpoint_key_object_bindings, describe_bindings(bound));
    return manager;
}

// What check_resumed_plan of a session rebuilt from the items refuses; empty
// when it resumes.
ResumeProblem resumed_refusal(std::unique_ptr<KeyValueManager> manager) {
    NormalFloatSessionS resumed(std::move(manager));
    try {
        resumed.check_resumed_plan();
    } catch (const CheckpointObjectException& e) {
        return {e.message, e.may_resume};
    }
    return {};
}

std::string settings_with(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

const PlannedConstant kPiCase{"pi", constant_pi, "", "", 400000, {"Series Part 0:"}};

TEST(ResumePlan, EveryConstantsPlanIsMadeAgainFromItsCheckpointWithItsSeriesFigures) {
    const PlannedConstant cases[] = {
        kPiCase,
        {"pi ramanujan", constant_pi, "", "ramanujan", 20000, {"Series Parts:"}},
        {"e", constant_e, "", "", 20000, {"Series Words:", "Series Block:"}},
        {"sqrt 2", constant_sqrt, "2", "", 20000, {}},
        {"golden ratio", constant_goldenratio, "", "", 20000, {}},
        {"log 3", constant_log, "3", "", 20000, {"Term 1 Series Parts:", "Term 4 Series Parts:"}},
        {"zeta 3", constant_zeta3, "", "", 20000, {"Series Parts:"}},
        {"catalan huvent", constant_catalan, "", "huvent", 20000, {"Series Part 0:"}},
        {"lemniscate gauss", constant_lemniscate, "", "gauss", 20000, {"Term 1 Series Parts:", "Term 2 Series Parts:"}},
        {"gamma", constant_gamma, "", "", 50000,
         {"Series A and B Part 4:", "Series C Parts:", "Log Term 3 Series Parts:"}},
    };
    for (const PlannedConstant& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = planned_session(c);
        ASSERT_TRUE(session->algorithm);
        const PlanFigures figures = session->plan_figures();
        for (const char* label : {"Constant:", "Algorithm:", "Decimal Digits:", "Precision Words:", "Word Bytes:",
                                  "Tasks:", "Working Memory:", "Result Words:", "Checkpointed Bytes:"}) {
            EXPECT_NE(figures.find(label), nullptr) << label;
        }
        EXPECT_EQ(figures.find("Decimal Digits:")->value, std::to_string(c.digits));
        EXPECT_EQ(figures.find("Working Memory:")->value, std::to_string(session->memory_limit));
        for (const std::string& label : c.labels) EXPECT_NE(figures.find(label), nullptr) << label;
        if (c.labels.empty()) {
            for (const PlanFigure& figure : figures.figures()) EXPECT_FALSE(plan_text_has(figure.label, "Series"));
        }
        NormalFloatSessionS resumed(checkpoint_items_of(*session));
        EXPECT_TRUE(resumed.plan_figures() == figures);
        EXPECT_NO_THROW(resumed.check_resumed_plan());
    }
}

// Every setting an edit of the checkpoint can change that reshapes its
// objects is named; the settings changed, no build goes on from them.
TEST(ResumePlan, ASettingThatReshapesTheObjectsIsNamedWhenItChanged) {
    auto session = planned_session(kPiCase);
    const std::string settings = session->to_config()->to_text(0);
    struct Case {
        const char* what;
        std::string settings;
        std::string named;
    };
    const Case cases[] = {
        {"digits raised", settings_with(settings, "DecimalDigits : 400000", "DecimalDigits : 600000"),
         "Decimal Digits: 400,000 when its objects were made, 600,000 now"},
        {"digits lowered", settings_with(settings, "DecimalDigits : 400000", "DecimalDigits : 399000"),
         "Decimal Digits: 400,000 when its objects were made, 399,000 now"},
        {"another algorithm", settings_with(settings, "\"chudnovsky\"", "\"ramanujan\""), "Algorithm: "},
        {"fewer tasks", settings_with(settings, "TaskDecomposition : 2", "TaskDecomposition : 1"),
         "Tasks: 2 when its objects were made, 1 now"},
        {"more memory", settings_with(settings, "Memory : 0", "Memory : 1073741824"), "Working Memory: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ResumeProblem problem = resumed_refusal(checkpoint_items_of(*session, c.settings));
        EXPECT_TRUE(plan_text_has(problem.text, "\n    " + c.named)) << problem.text;
        EXPECT_TRUE(plan_text_has(problem.text, "Its settings were changed after its objects were made"))
            << problem.text;
        EXPECT_FALSE(problem.may_resume);
    }
    // Settings that plan alike, the post-checkpoint command changed: resumed.
    EXPECT_EQ(resumed_refusal(checkpoint_items_of(*session, settings_with(settings, "PostCheckpointCommand : \"\"",
                                                          "PostCheckpointCommand : \"true\"")))
                  .text,
              "");
}

// A build whose plan of the same settings differs: what it plans otherwise
// is named, and the build that made the objects may resume them.
TEST(ResumePlan, ThePlanOfAnotherBuildIsNamedAndLeftToThatBuild) {
    auto session = planned_session(kPiCase);
    auto manager = checkpoint_items_of(*session);
    const PlanFigures figures = session->plan_figures();
    const PlanFigure* part = figures.find("Series Part 0:");
    ASSERT_NE(part, nullptr);
    const std::string item = manager->get_item(checkpoint_key_plan);
    manager->set_item(checkpoint_key_plan,
                      settings_with(item, "Series Part 0:\t" + part->value, "Series Part 0:\t0 1 2 3 4 5 6 7 8"));
    const ResumeProblem problem = resumed_refusal(std::move(manager));
    EXPECT_TRUE(plan_text_has(problem.text, "\n    Series Part 0: 0 1 2 3 4 5 6 7 8 when its objects were made, " +
                                           part->value + " now"))
        << problem.text;
    EXPECT_TRUE(plan_text_has(problem.text, "this build plans them otherwise")) << problem.text;
    EXPECT_TRUE(problem.may_resume);
}

// An earlier build kept no plan: its result, where the checkpoint holds it,
// must have the size the plan gives a result.
TEST(ResumePlan, ACheckpointOfABuildThatKeptNoPlanIsCheckedByItsResult) {
    const PlannedConstant cases[] = {kPiCase, {"zeta 3", constant_zeta3, "", "", 20000, {}},
                                     {"sqrt 2", constant_sqrt, "2", "", 20000, {}}};
    for (const PlannedConstant& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = planned_session(c);
        auto fewer = planned_session(c, c.digits - c.digits / 20);
        auto more = planned_session(c, c.digits + c.digits / 20);
        // The result as these plans make it: its words below the point a few
        // short of the result words (measured at every size for every
        // constant: 1, 2 or 4).
        const auto result_of = [](const NormalFloatSessionS& s, int64_t shortfall) {
            ObjectBinding binding;
            binding.block.name = "kqr_checkpoint7_0_Final.sf";
            const int64_t words = static_cast<int64_t>(s.algorithm->result_words);
            binding.block.length = words - 1;
            binding.block.exponent = -(words - shortfall);
            binding.block.allocated = words + 4;
            binding.word_bytes = 8;
            return binding;
        };
        ObjectBinding series;
        series.level = 1;
        series.block.name = "kqr_checkpoint6_0_Series.sf";
        series.block.length = 100;
        series.block.allocated = 104;
        series.word_bytes = 8;
        EXPECT_EQ(resumed_refusal(checkpoint_items_of(*session, "", false, {result_of(*session, 4)})).text, "");
        // Inside its steps no result is held: nothing tells.
        EXPECT_EQ(resumed_refusal(checkpoint_items_of(*session, "", false, {series})).text, "");
        for (const auto* other : {fewer.get(), more.get()}) {
            const ResumeProblem problem =
                resumed_refusal(checkpoint_items_of(*session, "", false, {result_of(*other, 1)}));
            const std::string words = to_string_commas(session->algorithm->result_words);
            EXPECT_TRUE(plan_text_has(problem.text, "Its result kqr_checkpoint7_0_Final.sf holds ")) << problem.text;
            EXPECT_TRUE(plan_text_has(problem.text, "gives a result of " + words + " words.")) << problem.text;
            EXPECT_FALSE(problem.may_resume);
        }
    }
}

}  // namespace
}  // namespace kvp
