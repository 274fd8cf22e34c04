// The constant nodes in swap mode: Pi, E, Zeta3, Catalan, ArcSinlemn,
// ArcCoth, EulerGamma and Lemniscate, loaded from text, against their
// in-memory evaluators and MPFR with a small I/O buffer; within their far
// figures; runs stopped after every commit and resumed to the same words;
// far memory all freed after a failed transfer; the headings and the
// separator flag as in memory; the lemniscate evaluator's choice of
// sub-evaluator, "agm-pi" through the built-in formula text.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "checkpoint/checkpoint_manager.h"
#include "constants/constants_fixture.h"
#include "constants/e/e_evaluators.h"
#include "constants/gamma/euler_gamma_node_evaluator.h"
#include "constants/pi/pi_evaluator.h"
#include "constants/series/constant_node_evaluators.h"
#include "constants/series/evaluator_run.h"
#include "constants/zeta3/zeta3_catalan_evaluators.h"
#include "constants/lemniscate/lemniscate_formula.h"
#include "constants/swap_constants_fixture.h"
#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "formulas/formula_arithmetic.h"
#include "formulas/formula_functions.h"
#include "formulas/formula_node.h"
#include "formulas/lemniscate_node.h"
#include "formulas/load_outcome.h"
#include "functions/capturing_sink.h"
#include "functions/newton/newton_fixture.h"
#include "platform/system/event_log.h"
#include "support/console_capture.h"
#include "support/lemniscate_oracle.h"

namespace kvp {
namespace swap_constant_nodes_test {
namespace {

using test::ConstantRun;
using test::MpfrValue;

void pi(mpfr_ptr x) { mpfr_const_pi(x, MPFR_RNDN); }
void inverse_pi(mpfr_ptr x) {
    mpfr_const_pi(x, MPFR_RNDN);
    mpfr_ui_div(x, 1, x, MPFR_RNDN);
}
void e(mpfr_ptr x) {
    mpfr_set_ui(x, 1, MPFR_RNDN);
    mpfr_exp(x, x, MPFR_RNDN);
}
void inverse_e(mpfr_ptr x) {
    mpfr_set_si(x, -1, MPFR_RNDN);
    mpfr_exp(x, x, MPFR_RNDN);
}
void zeta3(mpfr_ptr x) { mpfr_zeta_ui(x, 3, MPFR_RNDN); }
void inverse_zeta3(mpfr_ptr x) {
    mpfr_zeta_ui(x, 3, MPFR_RNDN);
    mpfr_ui_div(x, 1, x, MPFR_RNDN);
}
void catalan(mpfr_ptr x) { mpfr_const_catalan(x, MPFR_RNDN); }
void eight_arcsinlemn_half(mpfr_ptr x) {
    test::set_arcsinlemn(x, 1, 2);
    mpfr_mul_ui(x, x, 8, MPFR_RNDN);
}
void inverse_arcsinlemn_7_23(mpfr_ptr x) {
    test::set_arcsinlemn(x, 7, 23);
    mpfr_ui_div(x, 1, x, MPFR_RNDN);
}
// -18 ArcCoth(26) = -18 atanh(1/26).
void minus_18_arccoth_26(mpfr_ptr x) {
    mpfr_set_ui(x, 26, MPFR_RNDN);
    mpfr_ui_div(x, 1, x, MPFR_RNDN);
    mpfr_atanh(x, x, MPFR_RNDN);
    mpfr_mul_si(x, x, -18, MPFR_RNDN);
}
void inverse_arccoth_4801(mpfr_ptr x) {
    mpfr_set_ui(x, 4801, MPFR_RNDN);
    mpfr_ui_div(x, 1, x, MPFR_RNDN);
    mpfr_atanh(x, x, MPFR_RNDN);
    mpfr_ui_div(x, 1, x, MPFR_RNDN);
}
void euler(mpfr_ptr x) { mpfr_const_euler(x, MPFR_RNDN); }
void lemniscate(mpfr_ptr x) { test::set_lemniscate(x); }
void inverse_lemniscate(mpfr_ptr x) {
    test::set_lemniscate(x);
    mpfr_ui_div(x, 1, x, MPFR_RNDN);
}

struct NodeCase {
    const char* text;
    void (*want)(mpfr_ptr);
};

// Every algorithm and power each node offers, "agm-pi" aside (its tree's
// arithmetic has its own test below).
const NodeCase kNodeCases[] = {
    {"{Pi : {}}", pi},
    {"{Pi : {Power : -1 Algorithm : \"ramanujan\"}}", inverse_pi},
    {"{E : {}}", e},
    {"{E : {Power : -1}}", inverse_e},
    {"{Zeta3 : {}}", zeta3},
    {"{Zeta3 : {Power : -1 Algorithm : \"az\"}}", inverse_zeta3},
    {"{Catalan : {}}", catalan},
    {"{Catalan : {Algorithm : \"pilehrood-long\"}}", catalan},
    {"{ArcSinlemn : {x : 1 y : 2 Coefficient : 8}}", eight_arcsinlemn_half},
    {"{ArcSinlemn : {x : 7 y : 23 Power : -1}}", inverse_arcsinlemn_7_23},
    {"{ArcCoth : {x : 26 Coefficient : -18}}", minus_18_arccoth_26},
    {"{ArcCoth : {x : 4801 Power : -1}}", inverse_arccoth_4801},
    {"{EulerGamma : {}}", euler},
    {"{EulerGamma : {Algorithm : \"brent-original\"}}", euler},
    {"{Lemniscate : {Algorithm : \"gauss\"}}", lemniscate},
    {"{Lemniscate : {Algorithm : \"sebah\"}}", lemniscate},
};

// The swap series a constant node's evaluator runs, for replanning; none
// for E and EulerGamma (planned in far parts of their own).
std::vector<PsrEvaluatorS*> series_of(FormulaEvaluatorS& e) {
    const auto writable = [](const PsrEvaluatorS& s) { return const_cast<PsrEvaluatorS*>(&s); };
    if (auto* x = dynamic_cast<PiEvaluatorS*>(&e)) return {&x->pi->psr};
    if (auto* x = dynamic_cast<ChosenSeriesEvaluatorS*>(&e)) return {x->series.get()};
    if (auto* x = dynamic_cast<ArcSinlemnNodeEvaluatorS*>(&e)) return {writable(x->evaluator->evaluator())};
    if (auto* x = dynamic_cast<ArcCothNodeEvaluatorS*>(&e)) return {writable(x->evaluator->evaluator())};
    if (auto* x = dynamic_cast<FormulaS_Lemniscate*>(&e); x && x->machin_evaluator) {
        return {writable(x->machin_evaluator->first.evaluator()), writable(x->machin_evaluator->second.evaluator())};
    }
    return {};
}

class SwapConstantNodes : public test::SwapConstantsTest {
protected:
    static std::unique_ptr<FormulaEvaluatorS> swap_of(const std::string& text, const SwapContext& c, uint64_t words) {
        return test::load_formula_text(text)->make_evaluator_s(c, words);
    }
    // A context whose I/O buffer is the least the formula's evaluator,
    // planned for it, runs in.
    SwapContext fitted(const std::string& text, uint64_t words) {
        return fitted_context([&](const SwapContext& probe) { return swap_of(text, probe, words)->memory_bytes; });
    }
    // The formula's evaluator planned in its fitted context, whose far
    // floats are then held on `far`.
    struct Fitted {
        SwapContext ctx;
        std::unique_ptr<FormulaEvaluatorS> evaluator;
    };
    Fitted fitted_on(test::InMemoryFarAllocator& far, const std::string& text, uint64_t words) {
        Fitted f{fitted(text, words), nullptr};
        f.evaluator = swap_of(text, f.ctx, words);
        f.ctx.far_allocator = &far;
        return f;
    }
    // The formula in its fitted context, stopped after any commit, resumes
    // to the words of an uninterrupted run.
    void expect_fitted_resumes(const std::string& text, uint64_t words, int least_commits) {
        const SwapContext ctx = fitted(text, words);
        const std::unique_ptr<FormulaEvaluatorS> evaluator = swap_of(text, ctx, words);
        const auto run = [&](CheckpointManager& checkpoints) { return words_of(run_swap(*evaluator, ctx, checkpoints)); };
        test::expect_every_stop_resumes_to_the_whole_run(run, least_commits);
    }
    static SwapFloatO<uint64_t> run_swap(const FormulaEvaluatorS& e, const SwapContext& c, CheckpointManager& m,
                                         ConsoleStatus* sink = nullptr, bool separated = true) {
        const VariableTableS scope;
        return e.run(separated, c, m, sink, scope);
    }
    // The in-memory evaluator's words of the same text, run in exactly its
    // figures.
    std::vector<uint64_t> in_memory(const std::string& text, uint64_t words, int64_t& exponent, uint8_t& sign) {
        const std::unique_ptr<FormulaEvaluatorB> e = test::load_formula_text(text)->make_evaluator_b(words, 1);
        return test::in_memory_words(*e, compute_, exponent, sign);
    }
    static std::vector<uint64_t> words_of(const SwapFloat<uint64_t>& x) { return test::view_words(x); }
    // The far value is the in-memory evaluator's of `text`.
    void expect_in_memory_value(const SwapFloatO<uint64_t>& value, const std::string& text, uint64_t words) {
        int64_t exponent = 0;
        uint8_t sign = 1;
        std::vector<uint64_t> memory = in_memory(text, words, exponent, sign);
        EXPECT_TRUE(test::same_value(value, test::view_of(memory, exponent, sign), words));
    }
    // ... and MPFR's of the case, to `words`.
    void expect_case_value(const SwapFloatO<uint64_t>& value, const NodeCase& c, uint64_t words) {
        MpfrValue want(test::oracle_bits(words));
        c.want(want);
        EXPECT_TRUE(test::far_agrees_to(value, want, words));
        expect_in_memory_value(value, c.text, words);
    }
};

// Each value as the in-memory evaluator and MPFR give it; the far memory it
// holds at once stays within its peak figure, its result within its words,
// and everything is freed with the result.
TEST_F(SwapConstantNodes, EachNodeEqualsTheInMemoryRunAndMpfrWithinItsFigures) {
    const uint64_t words = 400;
    for (const NodeCase& c : kNodeCases) {
        SCOPED_TRACE(c.text);
        test::InMemoryFarAllocator far;
        const auto [ctx, evaluator] = fitted_on(far, c.text, words);
        NullManager none;
        {
            const SwapFloatO<uint64_t> value = run_swap(*evaluator, ctx, none);
            expect_case_value(value, c, words);
            EXPECT_LE(value.L, evaluator->result_words);
            EXPECT_LE(far.bytes_peak(), evaluator->far_peak_bytes);
            EXPECT_GT(far.bytes_peak(), 0u);
        }
        // What is left is the last checkpoint's, as on disk.
        none.delete_checkpoint();
        EXPECT_EQ(far.bytes_in_use(), 0u);
    }
    EXPECT_TRUE(buffers_intact());
}

// Their series cut into three blocks, all but the last summed in far
// memory: still the in-memory words.
TEST_F(SwapConstantNodes, WithTheirSeriesInFarPartsTheyGiveTheSameWords) {
    const uint64_t words = 300;
    int replanned = 0;
    for (const NodeCase& c : kNodeCases) {
        SCOPED_TRACE(c.text);
        const std::unique_ptr<FormulaEvaluatorS> evaluator = swap_of(c.text, context(), words);
        const std::vector<PsrEvaluatorS*> series = series_of(*evaluator);
        if (series.empty()) continue;
        uint64_t bytes = evaluator->memory_bytes;
        for (PsrEvaluatorS* psr : series) {
            (void)test::replan_in_far_parts(*psr, setup_.context, 3);
            EXPECT_GE(psr->plan.parts.size(), 2u);
            bytes = std::max({bytes, psr->plan.scratch_bytes, psr->scratch_bytes});
        }
        replanned++;
        const SwapContext ctx = context((bytes + 63) / 64 * 64);
        NullManager none;
        const SwapFloatO<uint64_t> value = run_swap(*evaluator, ctx, none);
        expect_case_value(value, c, words);
    }
    EXPECT_EQ(replanned, 12);
    EXPECT_TRUE(buffers_intact());
}

// Each node's own frames (its constant's): stopped after any commit, the run
// resumes to the words of an uninterrupted one.
TEST_F(SwapConstantNodes, StoppedAfterAnyCommitEachResumesToTheSameWords) {
    const uint64_t words = 150;
    const char* texts[] = {
        "{Pi : {}}",
        "{E : {Power : -1}}",
        "{Zeta3 : {}}",
        "{ArcCoth : {x : 26 Coefficient : -18}}",
        "{EulerGamma : {}}",
        "{EulerGamma : {Algorithm : \"brent-original\"}}",
        "{Lemniscate : {Algorithm : \"sebah\"}}",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        expect_fitted_resumes(text, words, 1);
    }
}

// EulerGamma as a factor: the product's frame and the constant's inside it
// resume together.
TEST_F(SwapConstantNodes, EulerGammaInsideAFormulaResumesAfterEachCommit) {
    const uint64_t words = 150;
    const std::string text = "{Multiply : [{EulerGamma : {}} {Pi : {}} {EulerGamma : {Algorithm : \"brent-original\"}}]}";
    const SwapContext ctx = fitted(text, words);
    const std::unique_ptr<FormulaEvaluatorS> evaluator = swap_of(text, ctx, words);
    {
        test::ConsoleCapture quiet;
        NullManager none;
        const SwapFloatO<uint64_t> value = run_swap(*evaluator, ctx, none);
        expect_in_memory_value(value, text, words);
    }
    const auto run = [&](CheckpointManager& checkpoints) { return words_of(run_swap(*evaluator, ctx, checkpoints)); };
    test::expect_every_stop_resumes_to_the_whole_run(run, 4);
}

// A transfer that fails anywhere in a run leaves no far float behind but
// the last checkpoint's (its frames closed), and the same evaluator then
// runs to the right value.
TEST_F(SwapConstantNodes, AFailedTransferFreesEveryFarFloat) {
    const uint64_t words = 200;
    const NodeCase cases[] = {kNodeCases[0], kNodeCases[3], kNodeCases[4], kNodeCases[10], kNodeCases[12],
                              kNodeCases[13], kNodeCases[15]};
    for (const NodeCase& c : cases) {
        SCOPED_TRACE(c.text);
        test::InMemoryFarAllocator far;
        const auto [ctx, evaluator] = fitted_on(far, c.text, words);
        int failed = 0;
        for (const uint64_t n : {uint64_t(1), uint64_t(3), uint64_t(9), uint64_t(40), uint64_t(200)}) {
            SCOPED_TRACE(n);
            far.fail_transfer(n);
            NullManager none;
            try {
                (void)run_swap(*evaluator, ctx, none);
            } catch (const FileIO::FileException& e) {
                EXPECT_EQ(e.message, "Transfer failed.");
                failed++;
            }
            none.delete_checkpoint();
            EXPECT_EQ(far.bytes_in_use(), 0u);
        }
        EXPECT_GE(failed, 1);
        far.set_failure_hook(nullptr);
        NullManager none;
        MpfrValue want(test::oracle_bits(words));
        c.want(want);
        EXPECT_TRUE(test::far_agrees_to(run_swap(*evaluator, ctx, none), want, words));
        none.delete_checkpoint();
        EXPECT_EQ(far.bytes_in_use(), 0u);
    }
}

struct Shown {
    std::string console;
    std::string first_sink_line;
    std::string first_log_line;
    bool separated;
};

// The headings go to the console and the log alike in both modes; the
// separator flag ends as in memory.
TEST_F(SwapConstantNodes, HeadingsAndTheSeparatorFlagAreTheInMemoryOnes) {
    const uint64_t words = 100;
    for (const NodeCase& c : kNodeCases) {
        for (const bool separated : {false, true}) {
            SCOPED_TRACE(std::string(c.text) + (separated ? " separated" : ""));
            Shown memory;
            {
                const std::unique_ptr<FormulaEvaluatorB> e = test::load_formula_text(c.text)->make_evaluator_b(words, 1);
                const test::EvaluatorRun<test::LineSink> r(*e, compute_, separated);
                memory = {r.console, r.sink.lines.empty() ? "-" : r.sink.lines.front(), r.log.front(), r.separated};
            }
            Shown swap;
            {
                SwapContext ctx = fitted(c.text, words);
                const std::unique_ptr<FormulaEvaluatorS> e = swap_of(c.text, ctx, words);
                test::ConsoleCapture console("", false);
                test::LineSink sink;
                EventLog log;
                ctx.event_log = &log;
                NullManager none;
                bool flag = separated;
                const VariableTableS scope;
                (void)e->run(flag, ctx, none, &sink, scope);
                swap = {console.output(), sink.lines.empty() ? "-" : sink.lines.front(), test::log_lines(log).front(),
                        flag};
            }
            EXPECT_EQ(swap.console, memory.console);
            EXPECT_EQ(swap.first_log_line, memory.first_log_line);
            EXPECT_EQ(swap.separated, memory.separated);
            // Not separated: a blank line before the heading.
            if (!separated) {
                EXPECT_EQ(swap.first_sink_line, "");
            }
        }
    }
}

// "gauss" and "sebah" hold the sum, "agm-pi" the tree of the built-in text
// (the reciprocal one for power -1), each with the figures of what it holds.
TEST_F(SwapConstantNodes, TheLemniscateEvaluatorHoldsTheOneEvaluatorOfItsAlgorithm) {
    const SwapContext ctx = context();
    const uint64_t words = 300;
    for (const int32_t algorithm : {1, 2}) {
        const FormulaS_Lemniscate e(ctx, 1, algorithm, words);
        ASSERT_NE(e.machin_evaluator, nullptr);
        EXPECT_EQ(e.formula_evaluator, nullptr);
        EXPECT_EQ(e.far_peak_bytes, e.machin_evaluator->peak_bytes);
        EXPECT_EQ(e.far_held_bytes, e.machin_evaluator->operand_bytes);
        EXPECT_EQ(e.memory_bytes, e.machin_evaluator->scratch_bytes);
        EXPECT_EQ(e.result_words, e.machin_evaluator->words);
    }
    const Functions::Lemniscate_Sebah_SwapFloatO sebah(ctx, words);
    const FormulaS_Lemniscate sebah_node(ctx, 1, 2, words);
    EXPECT_EQ(sebah_node.far_peak_bytes, sebah.peak_bytes);
    for (const int32_t power : {1, -1}) {
        SCOPED_TRACE(power);
        const FormulaS_Lemniscate e(ctx, power, 0, words);
        EXPECT_EQ(e.machin_evaluator, nullptr);
        const auto* divide = dynamic_cast<const FormulaS_DivideFloat*>(e.formula_evaluator.get());
        ASSERT_NE(divide, nullptr);
        // The numerator is the mean for the reciprocal, 2 Pi otherwise.
        if (power == -1) {
            EXPECT_NE(dynamic_cast<const FormulaS_AGM1*>(divide->a.get()), nullptr);
            EXPECT_NE(dynamic_cast<const FormulaS_LinearCombination*>(divide->b.get()), nullptr);
        } else {
            EXPECT_NE(dynamic_cast<const FormulaS_LinearCombination*>(divide->a.get()), nullptr);
            EXPECT_NE(dynamic_cast<const FormulaS_AGM1*>(divide->b.get()), nullptr);
        }
        const std::unique_ptr<FormulaEvaluatorS> tree = build_lemniscate_formula_tree_S(power == -1, ctx, words);
        EXPECT_EQ(e.result_words, tree->result_words);
        EXPECT_EQ(e.memory_bytes, tree->memory_bytes);
        EXPECT_EQ(e.far_peak_bytes, tree->far_peak_bytes);
        EXPECT_EQ(e.far_held_bytes, tree->far_held_bytes);
    }
}

TEST_F(SwapConstantNodes, AnAlgorithmOutOfRangeBuildsNothingAndItsRunRaisesBeforePrinting) {
    const SwapContext ctx = context();
    for (const int32_t algorithm : {-1, 3}) {
        SCOPED_TRACE(algorithm);
        const FormulaS_Lemniscate e(ctx, 1, algorithm, 100);
        EXPECT_EQ(e.formula_evaluator, nullptr);
        EXPECT_EQ(e.machin_evaluator, nullptr);
        EXPECT_EQ(e.result_words + e.memory_bytes + e.far_peak_bytes + e.far_held_bytes, 0u);
        test::ConsoleCapture console("", false);
        test::LineSink sink;
        NullManager none;
        try {
            (void)run_swap(e, ctx, none, &sink, false);
            ADD_FAILURE() << "an unknown algorithm ran";
        } catch (const InvalidParametersException& x) {
            EXPECT_EQ(x.function, "FormulaS_Lemniscate::run()");
            EXPECT_EQ(x.message, "Invalid Algorithm");
        }
        EXPECT_TRUE(sink.lines.empty());
        EXPECT_EQ(console.output(), "");
    }
}

TEST(SwapLemniscateFormula, TheStartUpHandsTheSwapBuilderOver) { EXPECT_TRUE(lemniscate_formula_builder_s_set()); }

// "agm-pi" in swap mode is the loaded text's tree: the words of the same
// tree in memory, and MPFR's.
TEST_F(SwapConstantNodes, AgmPiIsTheLoadedTextsTreeInBothPowers) {
    const uint64_t words = 300;
    for (const NodeCase& c : {NodeCase{"{Lemniscate : {}}", lemniscate},
                              NodeCase{"{Lemniscate : {Power : -1}}", inverse_lemniscate}}) {
        SCOPED_TRACE(c.text);
        test::InMemoryFarAllocator far;
        const auto [ctx, evaluator] = fitted_on(far, c.text, words);
        NullManager none;
        {
            test::ConsoleCapture quiet;
            const SwapFloatO<uint64_t> value = run_swap(*evaluator, ctx, none);
            expect_case_value(value, c, words);
            EXPECT_LE(far.bytes_peak(), evaluator->far_peak_bytes);
        }
        none.delete_checkpoint();
        EXPECT_EQ(far.bytes_in_use(), 0u);
    }
}

// The tree's frames and the constants' inside them: stopped after any
// commit, "agm-pi" resumes to the words of an uninterrupted run.
TEST_F(SwapConstantNodes, AgmPiResumesAfterEachCommit) {
    const uint64_t words = 120;
    expect_fitted_resumes("{Lemniscate : {}}", words, 3);
}

}  // namespace
}  // namespace swap_constant_nodes_test
}  // namespace kvp
