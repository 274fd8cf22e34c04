// The formula functions "Lemniscate" and "EulerGamma": their checks, one
// table of text against the exact outcome; the two built-in formula texts
// and the trees they load; the values of every algorithm at 10,000 digits
// against MPFR, run in exactly their evaluators' figures; the headings; the
// built-in lemniscate constant's "agm-pi" through the loaded text, and its
// swap form against it.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "checkpoint/checkpoint_manager.h"
#include "config/object.h"
#include "config/object_parser.h"
#include "constants/algorithms/constant_algorithm.h"
#include "constants/constants_fixture.h"
#include "constants/descriptors/constant_descriptor.h"
#include "constants/descriptors/swap_equivalence_fixture.h"
#include "constants/gamma/euler_gamma_node_evaluator.h"
#include "constants/lemniscate/lemniscate_formula.h"
#include "constants/swap_constants_fixture.h"
#include "core/exceptions.h"
#include "formulas/euler_gamma_node.h"
#include "formulas/formula_action_nodes.h"
#include "formulas/formula_node.h"
#include "formulas/lemniscate_node.h"
#include "formulas/load_outcome.h"
#include "functions/capturing_sink.h"
#include "platform/system/event_log.h"
#include "support/console_capture.h"
#include "support/lemniscate_oracle.h"

namespace kvp {
namespace lemniscate_euler_gamma_nodes {
namespace {

using Outcome = test::LoadOutcome;
using test::ConstantRun;
using test::MpfrValue;

// The count goes both to the evaluators when they are built and to the context they run in. The
// two must agree, because workspace_bytes is asked for with this count and the run then gets
// exactly that many bytes.
constexpr uint64_t tds = 2;
// 10,000 decimal digits and a few words more.
constexpr uint64_t kWords = 10000 * 10 / 192 + 4;

// Parse failures of the getters ("Expected ...") and missing keys alike.
Outcome load_outcome(const std::string& text) {
    // The loaded tree is thrown away at once; the outcome alone is kept. A successful load leaves
    // the kind empty.
    Outcome o = test::outcome_of_call([&] { test::load_formula_text(text); });
    // Only the kind is rewritten; the other fields stay as the failing getter set them.
    if (o.kind == "KeyNotFound") o.kind = "Parse";
    return o;
}

// The whole outcome is compared, so a case fails if the kind, the function named or the message
// differs by a character.
TEST(LemniscateAndEulerGammaNodes, EachTextLoadsOrFailsWithItsExactError) {
    struct Case {
        const char* text;
        Outcome outcome;
    };
    // An Outcome with no field given stands for a text that loads without an exception.
    const Outcome loads{};
    // Power is judged before its pairing with the algorithm: Power 2 with "gauss" must give this
    // message and not the one about unsupported pairs.
    const Outcome bad_power{"Invalid", "Lemniscate", "Power must be 1 or -1."};
    const Outcome bad_lemniscate{"Invalid", "Lemniscate", "Algorithm must be \"agm-pi\", \"gauss\", or \"sebah\"."};
    const Outcome bad_gamma{"Invalid", "EulerGamma", "Algorithm must be \"brent-refined\" or \"brent-original\"."};
    // Power -4294967295 guards against narrowing before the check: it equals 1 modulo 2^32, so a
    // value first cut to 32 bits would pass as Power 1. The names are matched exactly, case
    // included, so "Gauss", a shortened "agm" and an empty name are refused rather than replaced
    // by the default.
    const std::vector<Case> cases = {
        {"{Lemniscate : {}}", loads},
        {"{Lemniscate : {Power : -1}}", loads},
        {"{Lemniscate : {Power : 1 Algorithm : \"gauss\"}}", loads},
        {"{Lemniscate : {Algorithm : \"sebah\"}}", loads},
        {"{Lemniscate : {Power : -1 Algorithm : \"agm-pi\"}}", loads},
        {"{Lemniscate : {Power : -1 Algorithm : \"gauss\"}}",
         {"Invalid", "Lemniscate", "(Power = -1) is not supported for (Algorithm = gauss)."}},
        {"{Lemniscate : {Power : -1 Algorithm : \"sebah\"}}",
         {"Invalid", "Lemniscate", "(Power = -1) is not supported for (Algorithm = sebah)."}},
        {"{Lemniscate : {Power : 0}}", bad_power},
        {"{Lemniscate : {Power : 2 Algorithm : \"gauss\"}}", bad_power},
        {"{Lemniscate : {Power : -4294967295}}", bad_power},
        {"{Lemniscate : {Algorithm : \"Gauss\"}}", bad_lemniscate},
        {"{Lemniscate : {Algorithm : \"agm\"}}", bad_lemniscate},
        {"{Lemniscate : {Algorithm : \"\"}}", bad_lemniscate},
        {"{Lemniscate : {Coefficient : 2}}", {"Invalid", "Lemniscate", "Invalid Key: Coefficient"}},
        {"{EulerGamma : {}}", loads},
        {"{EulerGamma : {Algorithm : \"brent-refined\"}}", loads},
        {"{EulerGamma : {Algorithm : \"brent-original\"}}", loads},
        {"{EulerGamma : {Power : 1}}", {"Invalid", "EulerGamma", "Invalid Key: Power"}},
        {"{EulerGamma : {Algorithm : \"Brent-Refined\"}}", bad_gamma},
        {"{EulerGamma : {Algorithm : \"brent\"}}", bad_gamma},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(load_outcome(c.text), c.outcome) << c.text;
    }
    // Values of the wrong kind fail through the getters, never load.
    for (const char* text : {"{Lemniscate : 3}", "{Lemniscate : {Algorithm : 1}}", "{Lemniscate : {Power : \"1\"}}",
                             "{EulerGamma : []}", "{EulerGamma : {Algorithm : 0}}"}) {
        // Only the fact of a failure is required here; its kind and message are left open.
        EXPECT_NE(load_outcome(text).kind, "") << text;
    }
}

// Covers what the parser stores in the nodes, including the defaults for keys that are left out:
// power 1 with algorithm 0, and the refined form for EulerGamma.
TEST(LemniscateAndEulerGammaNodes, FieldsAreTheChoicesRead) {
    struct Case {
        const char* text;
        int32_t power;
        // The index stored for the name: 0 for "agm-pi", 1 for "gauss", 2 for "sebah".
        // FormulaB_Lemniscate takes the same numbers, so a reordering would pick another algorithm
        // for a text.
        int32_t algorithm;
    };
    for (const Case& c : {Case{"{Lemniscate : {}}", 1, 0}, Case{"{Lemniscate : {Power : -1}}", -1, 0},
                          Case{"{Lemniscate : {Algorithm : \"gauss\"}}", 1, 1},
                          Case{"{Lemniscate : {Algorithm : \"sebah\"}}", 1, 2}}) {
        SCOPED_TRACE(c.text);
        const auto node = test::load_formula_text(c.text);
        // The pointer borrows from node, which must stay alive until the last check of this pass.
        const auto* lemniscate = dynamic_cast<const Formulas::LemniscateNode*>(node.get());
        ASSERT_NE(lemniscate, nullptr);
        EXPECT_EQ(lemniscate->power, c.power);
        EXPECT_EQ(lemniscate->algorithm, c.algorithm);
    }
    for (const auto& [text, refined] : {std::pair{"{EulerGamma : {}}", true},
                                        std::pair{"{EulerGamma : {Algorithm : \"brent-original\"}}", false}}) {
        const auto node = test::load_formula_text(text);
        const auto* gamma = dynamic_cast<const Formulas::EulerGammaNode*>(node.get());
        // A failed ASSERT leaves the whole test, so the null pointer is not read below; the
        // remaining texts are then not tried.
        ASSERT_NE(gamma, nullptr) << text;
        EXPECT_EQ(gamma->refined, refined) << text;
    }
}

TEST(LemniscateFormulaText, BothTextsAreNinetyTwoCharactersOnOneLine) {
    for (const bool reciprocal : {false, true}) {
        const std::string_view text = lemniscate_formula_source(reciprocal);
        // Exchanging numerator and denominator only moves characters about, so the two texts have
        // the same length.
        EXPECT_EQ(text.size(), 92u) << reciprocal;
        EXPECT_EQ(text.find('\n'), std::string_view::npos);
    }
    // Equal lengths would also hold if the flag were ignored and one text returned twice; this
    // comparison rules that out.
    EXPECT_NE(lemniscate_formula_source(false), lemniscate_formula_source(true));
}

// Divide of (LinearCombination of the one term (2, Pi)) and (AGM with no
// first and Sqrt of the integer 2); the reciprocal swaps the two.
TEST(LemniscateFormulaText, TheTextsLoadToTheQuotientTreeAndItsSwap) {
    // The node is a temporary and is gone after this statement, but the reference stays good:
    // typeid yields the dynamic type's type_info, which lives as long as the program.
    const std::type_info& pi_type = typeid(*test::load_formula_text("{Pi : {}}"));
    // An ASSERT inside this lambda returns from the lambda only. The failure is recorded, yet the
    // calling loop goes on, so nothing after the call may rely on the checks having passed.
    const auto is_twice_pi = [&](const FormulaNode* node) {
        const auto* sum = dynamic_cast<const Formulas::LinearCombination*>(node);
        ASSERT_NE(sum, nullptr);
        ASSERT_EQ(sum->coefficients, std::vector<int64_t>{2});
        ASSERT_EQ(sum->terms.size(), 1u);
        EXPECT_EQ(typeid(*sum->terms[0]), pi_type);
    };
    const auto is_agm_of_root_2 = [](const FormulaNode* node) {
        const auto* agm = dynamic_cast<const Formulas::AGM*>(node);
        ASSERT_NE(agm, nullptr);
        // A null first operand is a valid state, not a failed load: the mean is then taken with 1,
        // which the step title "[AGM(1,x)...]" further down reflects.
        EXPECT_EQ(agm->first, nullptr);
        const auto* root = dynamic_cast<const Formulas::Sqrt*>(agm->second.get());
        ASSERT_NE(root, nullptr);
        // An integer under the root is held in operand_integer with no child node, so a null
        // operand goes with the value 2 here.
        EXPECT_EQ(root->operand, nullptr);
        EXPECT_EQ(root->operand_integer, 2);
    };
    for (const bool reciprocal : {false, true}) {
        SCOPED_TRACE(reciprocal);
        const std::unique_ptr<FormulaNode> root = lemniscate_formula_text(reciprocal);
        ASSERT_NE(root, nullptr);
        // The root of a loaded tree has no parent.
        EXPECT_EQ(root->parent, nullptr);
        const auto* divide = dynamic_cast<const Formulas::Divide*>(root.get());
        ASSERT_NE(divide, nullptr);
        ASSERT_NE(divide->denominator, nullptr);
        // In numbers, the direct form is 2 * 3.14159 / 1.19814 = 5.24412, and the reciprocal is
        // 1.19814 / 6.28319 = 0.19069. A tree with its operands the wrong way round would still
        // load and run, so each side is checked by the flag.
        is_twice_pi(reciprocal ? divide->denominator.get() : divide->numerator.get());
        is_agm_of_root_2(reciprocal ? divide->numerator.get() : divide->denominator.get());
    }
}

// Runs an evaluator in exactly its own figures; the guards stay whole.
void run_exactly(const FormulaEvaluatorB& e, ConstantRun& run, const ComputeContext& context,
                 ConsoleStatus* sink = nullptr) {
    // The flag is passed by reference and changed by the run; callers of this helper do not see
    // its final state. Tests that need it use run_shown.
    bool separated = true;
    const VariableTableB scope;
    e.run(separated, context, sink, scope, run.D.view, run.buffer());
    // Catches writes past the result or the workspace, which were allocated at exactly the
    // evaluator's figures. EXPECT lets the caller still compare the value afterwards.
    EXPECT_TRUE(run.intact());
}

struct ValueCase {
    const char* text;
    // Fills a number the caller has already initialised, so the caller sets the precision to which
    // the expected value is computed.
    void (*want)(mpfr_ptr);
};

void lemniscate(mpfr_ptr x) { test::set_lemniscate(x); }
void lemniscate_reciprocal(mpfr_ptr x) {
    test::set_lemniscate(x);
    // The division is done in place; MPFR allows the result to be one of its operands.
    mpfr_ui_div(x, 1, x, MPFR_RNDN);
}
void euler(mpfr_ptr x) { mpfr_const_euler(x, MPFR_RNDN); }

TEST(LemniscateAndEulerGammaNodes, ValuesAtTenThousandDigitsEqualMpfr) {
    const ComputeContext context = test::constants_context(tds);
    const ValueCase cases[] = {
        {"{Lemniscate : {}}", lemniscate},
        {"{Lemniscate : {Power : -1}}", lemniscate_reciprocal},
        {"{Lemniscate : {Algorithm : \"gauss\"}}", lemniscate},
        {"{Lemniscate : {Algorithm : \"sebah\"}}", lemniscate},
        {"{EulerGamma : {}}", euler},
        {"{EulerGamma : {Algorithm : \"brent-original\"}}", euler},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The node is destroyed at the end of this statement while the evaluator lives on, so an
        // evaluator must not keep references into the node that made it.
        const std::unique_ptr<FormulaEvaluatorB> e = test::load_formula_text(c.text)->make_evaluator_b(kWords, tds);
        ConstantRun run(e->result_words, e->workspace_bytes);
        run_exactly(*e, run, context);
        MpfrValue want(test::oracle_bits(kWords));
        c.want(want);
        // kWords is 100000 / 192 + 4 = 520 + 4 = 524, so 523 words must agree; the last one is
        // left to rounding. At about 19.27 digits a word, 523 words hold over 10,000 digits.
        EXPECT_TRUE(test::agrees_to(run.D.view, want, kWords - 1));
    }
}

// The smallest targets: at one word series C of the refined form is skipped
// (its precision is 0).
TEST(LemniscateAndEulerGammaNodes, SmallTargetsEqualMpfr) {
    // One task here, matching the count given to make_evaluator_b below.
    const ComputeContext context = test::constants_context(1);
    for (const uint64_t words : {uint64_t(1), uint64_t(2), uint64_t(3), uint64_t(17)}) {
        for (const char* text : {"{EulerGamma : {}}", "{EulerGamma : {Algorithm : \"brent-original\"}}",
                                 "{Lemniscate : {}}", "{Lemniscate : {Algorithm : \"sebah\"}}"}) {
            SCOPED_TRACE(::testing::Message() << text << " at " << words << " words");
            const std::unique_ptr<FormulaEvaluatorB> e = test::load_formula_text(text)->make_evaluator_b(words, 1);
            ConstantRun run(e->result_words, e->workspace_bytes);
            run_exactly(*e, run, context);
            MpfrValue want(test::oracle_bits(words));
            // The expected value is picked from the text itself, so a text for any other constant
            // added to this list would be compared with the lemniscate constant.
            std::string(text).find("Euler") != std::string::npos ? euler(want) : lemniscate(want);
            // One word of slack as above, but never a comparison of zero words, which would prove
            // nothing: 17 words compare 16, 2 compare 1, and 1 compares 1.
            EXPECT_TRUE(test::agrees_to(run.D.view, want, words > 1 ? words - 1 : 1));
        }
    }
    // Confirms that the one-word case above really reaches the skipped series.
    EXPECT_EQ(EulerGammaNodeEvaluatorB(true, 1, 1).refined->series_c_words, 0u);
}

// Each sub-evaluator is built only for its algorithm; its figures are the
// evaluator's.
TEST(FormulaBLemniscate, HoldsTheOneEvaluatorOfItsAlgorithm) {
    // 1 and 2 are the arcsine sums, which share one evaluator type; 0 goes through the formula
    // tree and is checked at the end.
    for (const int32_t algorithm : {1, 2}) {
        const FormulaB_Lemniscate e(1, algorithm, 500, tds);
        ASSERT_NE(e.machin_evaluator, nullptr);
        EXPECT_EQ(e.formula_evaluator, nullptr);
        // The figures are handed through without additions. Callers allocate from them, so they
        // must cover the inner evaluator exactly.
        EXPECT_EQ(e.result_words, e.machin_evaluator->result_words);
        EXPECT_EQ(e.workspace_bytes, e.machin_evaluator->scratch_bytes);
    }
    // The sums are Gauss's and Sebah's: their first and second terms.
    const FormulaB_Lemniscate gauss(1, 1, 100, 1), sebah(1, 2, 100, 1);
    EXPECT_EQ(gauss.machin_evaluator->first.coefficient, 8);
    EXPECT_EQ(gauss.machin_evaluator->second.coefficient, 4);
    // The sign of the second coefficient tells the two sums apart: 4 for Gauss, -4 for Sebah.
    EXPECT_EQ(sebah.machin_evaluator->second.coefficient, -4);
    // Uses the reciprocal, since algorithm 0 is the one for which Power -1 is accepted.
    const FormulaB_Lemniscate agm(-1, 0, 500, tds);
    ASSERT_NE(agm.formula_evaluator, nullptr);
    EXPECT_EQ(agm.machin_evaluator, nullptr);
    EXPECT_EQ(agm.result_words, agm.formula_evaluator->result_words);
    EXPECT_EQ(agm.workspace_bytes, agm.formula_evaluator->workspace_bytes);
}

TEST(FormulaBLemniscate, AnAlgorithmOutOfRangeBuildsNothingAndItsRunRaisesBeforePrinting) {
    const ComputeContext context = test::constants_context(1);
    // The nearest values on either side of the valid range 0 to 2. The parser cannot produce them,
    // so the constructor is called directly.
    for (const int32_t algorithm : {-1, 3}) {
        const FormulaB_Lemniscate e(1, algorithm, 100, 1);
        EXPECT_EQ(e.result_words, 0u);
        EXPECT_EQ(e.workspace_bytes, 0u);
        EXPECT_EQ(e.formula_evaluator, nullptr);
        EXPECT_EQ(e.machin_evaluator, nullptr);
        // Sized by hand, because the evaluator's own figures are 0 and would leave no room; the
        // exception must therefore come from the algorithm and not from a short buffer.
        ConstantRun run(8, 64);
        test::LineSink sink;
        bool separated = true;
        const VariableTableB scope;
        // A try block is used in place of EXPECT_THROW because the exception's fields are checked
        // too.
        try {
            e.run(separated, context, &sink, scope, run.D.view, run.buffer());
            ADD_FAILURE() << "no exception";
        } catch (const InvalidParametersException& x) {
            EXPECT_EQ(x.function, "FormulaS_Lemniscate::run()");
            EXPECT_EQ(x.message, "Invalid Algorithm");
        }
        // The algorithm must be rejected before the run sends even an empty separating line to the
        // sink.
        EXPECT_TRUE(sink.lines.empty());
    }
}

// What a run shows: the lines on the sink, the heading on the console, the
// event log's lines.
struct Shown {
    std::vector<std::string> sink;
    std::string console;
    std::vector<std::string> log;
    // The state of the flag after the run: true if the output ended with an empty line, so that
    // whatever follows need not print one.
    bool separated;
};

// Takes the starting flag by value and returns its final state in Shown, with copies of all three
// outputs, so the result outlives the capture, the sink and the log.
Shown run_shown(const FormulaEvaluatorB& e, bool separated, const ComputeContext& context) {
    ConstantRun run(e.result_words, e.workspace_bytes);
    // Must be in place before the run, or the heading would go to the real console and be missing
    // from the result.
    test::ConsoleCapture console("", false);
    test::LineSink sink;
    EventLog log;
    const VariableTableB scope;
    e.run(separated, test::with_log(context, &log), &sink, scope, run.D.view, run.buffer());
    EXPECT_TRUE(run.intact());
    return {sink.lines, console.output(), test::log_lines(log), separated};
}

// An empty line (the output was not separated), the heading, then the sum's
// first term line; the sum ends with its empty line, so the output is
// separated afterwards.
TEST(FormulaBLemniscate, SumsRunUnderTheirHeadings) {
    const ComputeContext context = test::constants_context(1);
    struct Case {
        int32_t algorithm;
        const char* heading;
        const char* first_term;
    };
    for (const Case& c : {Case{1, "Lemniscate - Gauss", "8 ArcSinlemn( 1/2 ):"},
                          Case{2, "Lemniscate - Sebah", "8 ArcSinlemn( 2/3 ):"}}) {
        SCOPED_TRACE(c.heading);
        const FormulaB_Lemniscate e(1, c.algorithm, 100, 1);
        const Shown shown = run_shown(e, false, context);
        // Two lines at least, so that the first and last checked below are different lines.
        ASSERT_GE(shown.sink.size(), 2u);
        EXPECT_EQ(shown.sink.front(), "");
        // Full equality: the heading is the only thing a sum puts on the console, while its term
        // lines are found in the log.
        EXPECT_EQ(shown.console, std::string(c.heading) + "\n");
        ASSERT_GE(shown.log.size(), 2u);
        EXPECT_EQ(shown.log[0], c.heading);
        EXPECT_EQ(shown.log[1], c.first_term);
        EXPECT_EQ(shown.sink.back(), "");
        EXPECT_TRUE(shown.separated);
    }
}

TEST(FormulaBLemniscate, TheFormulaRunsUnderItsHeading) {
    const ComputeContext context = test::constants_context(1);
    const FormulaB_Lemniscate e(1, 0, 100, 1);
    const Shown shown = run_shown(e, true, context);
    // Only the beginning is compared, because the tree's steps may print headings of their own
    // after this one, as Pi does.
    EXPECT_EQ(shown.console.rfind("Lemniscate - AGM-Pi\n", 0), 0u) << shown.console;
    ASSERT_FALSE(shown.log.empty());
    EXPECT_EQ(shown.log[0], "Lemniscate - AGM-Pi");
    // Started as separated, the output ends unseparated: unlike a sum, the formula does not close
    // with an empty line.
    EXPECT_FALSE(shown.separated);
}

// The exponent is the one the target calls for (1000 words: n = 2^14), the
// refined form one lower.
TEST(EulerGammaNodeEvaluator, HeadingsCarryTheExponentOfEachForm) {
    // The exponents fit the known error of the method, about e^(-4n), or e^(-8n) when refined. For
    // 1000 words, 64000 bits * 0.6931 = 44361, so n must exceed 11090 and the next power of two is
    // 2^14 = 16384; refined, 5545 leads to 2^13 = 8192.
    const EulerGammaNodeEvaluatorB refined(true, 1000, 1), original(false, 1000, 1);
    EXPECT_EQ(refined.heading(), "EulerGamma - Brent-McMillan (refined): (n = 2^13)");
    EXPECT_EQ(original.heading(), "EulerGamma - Brent-McMillan: (n = 2^14)");
    ASSERT_NE(refined.refined, nullptr);
    EXPECT_EQ(refined.original, nullptr);
    EXPECT_EQ(refined.result_words, refined.refined->result_words);
    EXPECT_EQ(refined.workspace_bytes, refined.refined->scratch_bytes);
    ASSERT_NE(original.original, nullptr);
    EXPECT_EQ(original.refined, nullptr);
    EXPECT_EQ(original.workspace_bytes, original.original->scratch_bytes);
    // The same sum at a larger size: 64,000,000 * 0.6931 / 4 is about 11.09 million, above 2^23 =
    // 8.39 million and below 2^24 = 16.78 million.
    EXPECT_EQ(EulerGammaNodeEvaluatorB(false, 1000000, 1).heading(), "EulerGamma - Brent-McMillan: (n = 2^24)");

    const ComputeContext context = test::constants_context(1);
    for (const bool form : {true, false}) {
        const EulerGammaNodeEvaluatorB small(form, 50, 1);
        const Shown shown = run_shown(small, false, context);
        EXPECT_EQ(shown.console, small.heading() + "\n");
        ASSERT_FALSE(shown.sink.empty());
        EXPECT_EQ(shown.sink.front(), "");
        ASSERT_FALSE(shown.log.empty());
        EXPECT_EQ(shown.log[0], small.heading());
        // States a relation, not a fixed value: whichever way a form ends its output, the flag
        // must tell whether the last line was empty.
        EXPECT_EQ(shown.separated, shown.sink.back() == "");
    }
}

// ---- the built-in constant's "agm-pi" ----

std::unique_ptr<ConstantAlgorithmB> made(const std::string& algorithm, uint64_t words, uint64_t tasks) {
    // The descriptor is local and is destroyed on return, so the algorithm it makes has to stand
    // without it.
    auto constant = make_default_constant(constant_lemniscate);
    constant->set_algorithm(algorithm);
    constant->set_precision(words);
    return constant->make_ram_algorithm(tasks, 0);
}

// Nothing in the test sets the builder, so it must already be registered when the test body
// starts.
TEST(BuiltinLemniscateAgmPi, TheStartUpHandsTheFormulaOver) { EXPECT_TRUE(lemniscate_formula_builder_set()); }

// With one and with four tasks, in exactly its own figures.
TEST(BuiltinLemniscateAgmPi, EqualsMpfrAtTenThousandDigits) {
    // Computed once, outside the loop: the task count must not change the value.
    MpfrValue want(test::oracle_bits(kWords));
    test::set_lemniscate(want);
    for (const uint64_t tasks : {uint64_t(1), uint64_t(4)}) {
        SCOPED_TRACE(tasks);
        const ComputeContext context = test::constants_context(tasks);
        const std::unique_ptr<ConstantAlgorithmB> object = made("agm-pi", kWords, tasks);
        ASSERT_TRUE(object);
        ConstantRun run(object->result_length(), object->scratch_bytes());
        bool fresh = true;
        object->run(fresh, context, nullptr, run.D.view, run.buffer());
        EXPECT_TRUE(run.intact());
        // Every word of the target is compared here, with no word of slack.
        EXPECT_TRUE(test::agrees_to(run.D.view, want, kWords));
        // The flag is cleared even though the sink is null, so its state does not depend on
        // whether anything is shown.
        EXPECT_FALSE(fresh);
    }
}

TEST(BuiltinLemniscateAgmPi, NamesItemAndTheFormulasFigures) {
    (void)test::constants_context(1);
    // Asks for 0 tasks; the object must raise that to 1, as checked below, and so matches a tree
    // built with one task.
    const auto object = made("agm-pi", 100, 0);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->short_name(), "AGM-Pi");
    EXPECT_EQ(object->long_name(), "AGM-Pi");
    EXPECT_EQ(object->tasks, 1u);
    ASSERT_EQ(object->items.size(), 1u);
    EXPECT_EQ(std::string(object->items[0].name), "Lemniscate");
    // The result is counted in bytes rounded up to a multiple of 64, then the workspace is added.
    // A result of 101 words would take 808 bytes and count as 832.
    EXPECT_EQ(object->items[0].bytes, (8 * object->result_length() + 63) / 64 * 64 + object->scratch_bytes());
    // The loaded text's evaluator, direct form.
    const auto tree = build_lemniscate_formula_tree_B(false, 100, 1);
    EXPECT_EQ(object->result_length(), tree->result_words);
    EXPECT_EQ(object->scratch_bytes(), tree->workspace_bytes);
}

// The steps of the loaded tree in its order: Pi under its heading, doubled;
// the root of 2, the mean, the quotient; a workspace one byte short is
// refused before anything shows.
TEST(BuiltinLemniscateAgmPi, StepsInTheTreesOrderAndAShortWorkspaceRefused) {
    const ComputeContext context = test::constants_context(2);
    const auto object = made("agm-pi", 200, 2);
    {
        ConstantRun run(object->result_length(), object->scratch_bytes());
        test::ConsoleCapture console("", false);
        test::LineSink sink;
        bool fresh = true;
        object->run(fresh, context, &sink, run.D.view, run.buffer());
        EXPECT_FALSE(fresh);
        // Exact equality also shows that this path prints no "Lemniscate - AGM-Pi" heading, which
        // the node's evaluator does print.
        EXPECT_EQ(console.output(), "Pi - Chudnovsky (1988):\n");
        std::vector<std::string> titles;
        for (const std::string& line : sink.lines) {
            // Step titles start with a bracket; the other lines are dropped, and the empty check
            // keeps front() from being called on an empty string.
            if (!line.empty() && line.front() == '[') titles.push_back(line);
        }
        // Must stop the test on failure, since titles[0] and begin() + 1 below need at least one
        // entry.
        ASSERT_EQ(titles.size(), 7u) << ::testing::PrintToString(sink.lines);
        EXPECT_EQ(titles[0].rfind("[Series CommonP2B3...", 0), 0u) << titles[0];
        const std::vector<std::string> want = {"[Large Division...]", "[InvSqrt(10005)...]", "[Large Multiply...]",
                                               "[InvSqrt(2)...]",     "[AGM(1,x)...]",       "[Large Division...]"};
        // The series, the first division, InvSqrt(10005) and the multiplication belong to Pi; the
        // rest are the root, the mean and the quotient. The doubling shows no title.
        EXPECT_EQ(std::vector<std::string>(titles.begin() + 1, titles.end()), want);
        EXPECT_TRUE(run.intact());
    }
    // Only the workspace is short; the result keeps its full length, so the refusal can come from
    // nothing else.
    ConstantRun run(object->result_length(), object->scratch_bytes() - 1);
    test::ConsoleCapture console("", false);
    test::LineSink sink;
    bool fresh = true;
    EXPECT_THROW(object->run(fresh, context, &sink, run.D.view, run.buffer()), BufferTooSmallException);
    EXPECT_TRUE(sink.lines.empty());
    EXPECT_EQ(console.output(), "");
}

// The swap form, the tree of the same text over far memory, gives the words
// of the loaded text in memory.
class AgmPiSwap : public test::SwapConstantsTest {};

TEST_F(AgmPiSwap, SwapTreeEqualsTheLoadedTextInMemory) {
    const uint64_t words = 1000;
    const std::unique_ptr<FormulaEvaluatorS> formula = build_lemniscate_formula_S(false, context(), words);
    // The fixture's usual buffer, or the formula's need rounded up to a multiple of 64 if that is
    // larger; a need of 1000 bytes gives 1024.
    const SwapContext ctx = context(std::max(test::kSwapConstantsBuffer, (formula->memory_bytes + 63) / 64 * 64));
    bool fresh = true;
    NullManager none;
    const VariableTableS scope;
    // The swap run returns its value as an object of its own, whereas the in-memory run below
    // writes into a view supplied by the caller.
    const SwapFloatO<uint64_t> value = formula->run(fresh, ctx, none, nullptr, scope);
    const std::unique_ptr<FormulaEvaluatorB> memory = build_lemniscate_formula_tree_B(false, words, 1);
    ConstantRun run(memory->result_words, memory->workspace_bytes);
    run_exactly(*memory, run, compute_);
    // All 1000 words must match, not merely agree to within rounding, so both trees have to take
    // the same steps at the same precision.
    EXPECT_TRUE(test::same_value(value, run.D.view, words));
    EXPECT_TRUE(buffers_intact());
}

// As a session makes both, at 100,000 digits over two disk lanes.
class AgmPiSwapEquivalence : public test::equivalence::SwapRunTest {};

TEST_F(AgmPiSwapEquivalence, AgreesWithTheInMemoryAlgorithm) {
    // The comparison takes place inside the helper, which gets the fixture's compute context and
    // its disk array.
    test::equivalence::expect_agrees_with_the_in_memory_algorithm({"lemniscate", "agm-pi", "", 100000}, compute_,
                                                                  *raid0_);
}

}  // namespace
}  // namespace lemniscate_euler_gamma_nodes
}  // namespace kvp
