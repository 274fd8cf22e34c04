// The series nodes in swap mode, loaded from formula text: each node's swap
// value against its in-memory evaluator and MPFR with far parts (or far
// levels) forced by a small I/O buffer; each node's swap class and figures,
// a run within its working-memory figure never holding more far memory than
// its peak figure; the titles on the sink with no heading of its own; each
// user series stopped after each commit and resumed to the words of a whole
// run, alone and under a parent's frame; a failing transfer that leaves no
// far float behind.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formulas/series_value_oracles.h"
#include "checkpoint/checkpoint_manager.h"
#include "constants/series/node_evaluators.h"
#include "constants/series/swap_frames.h"
#include "constants/series/user_series_evaluators.h"
#include "constants/swap_constants_fixture.h"
#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "formulas/formula_node.h"
#include "formulas/load_outcome.h"
#include "formulas/series_nodes.h"
#include "functions/capturing_sink.h"
#include "series/planning/builtin_series.h"
#include "series/planning/far_parts_plan.h"
#include "series/planning/series_runners.h"
#include "support/console_capture.h"

namespace kvp {
namespace swap_series_nodes_test {
namespace {

using test::MpfrValue;

const std::string kWrap = "CoefficientP : 1 CoefficientQ : 0 CoefficientD : 1 ";

// (p S + q) / d, or its reciprocal.
constexpr auto wrap = test::wrap_series_value;
using test::set_e;
void set_log(mpfr_ptr r, long num, long den) {
    mpfr_set_si(r, num, MPFR_RNDN);
    mpfr_div_si(r, r, den, MPFR_RNDN);
    mpfr_log(r, r, MPFR_RNDN);
}
void set_pi_over_root(mpfr_ptr r, unsigned long radical) {
    MpfrValue root(mpfr_get_prec(r));
    mpfr_sqrt_ui(root, radical, MPFR_RNDN);
    mpfr_const_pi(r, MPFR_RNDN);
    mpfr_div(r, r, root, MPFR_RNDN);
}

struct NodeCase {
    std::string text;
    std::function<void(mpfr_ptr)> want;
    // Whether the node's runner is a PSR plan (else the far Hyperdescent
    // record, whose far levels come from the buffer alone).
    bool psr;
};

const std::string kBbpPi =
    "{SeriesBinaryBBP : {CoefficientP : 15 CoefficientQ : 47 CoefficientD : 15 Alternating : \"false\" "
    "PowerCoef : -4 PowerShift : 0 PolynomialP : [47 151 120] PolynomialQ : [15 194 712 1024 512]}}";

// Every node class, both powers, wrappers of both signs.
std::vector<NodeCase> node_cases() {
    return {
        {"{SeriesETaylor : {CoefficientP : -3 CoefficientQ : 7 CoefficientD : 5}}",
         [](mpfr_ptr r) { set_e(r), wrap(r, -3, 7, 5, false); }, false},
        {"{SeriesETaylor : {Power : -1 Alternating : \"true\" " + kWrap + "}}", set_e, false},
        {"{SeriesETaylor : {Power : -1 " + kWrap + "}}", [](mpfr_ptr r) { set_e(r), mpfr_ui_div(r, 1, r, MPFR_RNDN); },
         false},
        // e - 1 = the sum of 1/k!, wrapped to 1/e.
        {"{SeriesHyperdescent : {Power : -1 CoefficientP : 1 CoefficientQ : 1 CoefficientD : 1 PolynomialP : [1] "
         "PolynomialQ : [0 1]}}",
         [](mpfr_ptr r) { set_e(r), mpfr_ui_div(r, 1, r, MPFR_RNDN); }, false},
        // ln 2 by the sum of 1/(k 2^k); ln(2/3) alternating, reciprocal; Pi.
        {"{SeriesBinaryBBP : {" + kWrap +
             " Alternating : \"false\" PowerCoef : -1 PowerShift : 0 PolynomialP : [1] PolynomialQ : [0 1]}}",
         [](mpfr_ptr r) { set_log(r, 2, 1); }, true},
        {"{SeriesBinaryBBP : {Power : -1 " + kWrap +
             " Alternating : \"true\" PowerCoef : -1 PowerShift : 0 PolynomialP : [1] PolynomialQ : [0 1]}}",
         [](mpfr_ptr r) { set_log(r, 2, 3), mpfr_ui_div(r, 1, r, MPFR_RNDN); }, true},
        {kBbpPi, [](mpfr_ptr r) { mpfr_const_pi(r, MPFR_RNDN); }, true},
        // arctan(1/5) = (1 + S) / 5; Pi / sqrt(10005) by Chudnovsky's terms.
        {"{SeriesHypergeometric : {CoefficientP : 1 CoefficientQ : 1 CoefficientD : 5 PolynomialP : [1] "
         "PolynomialQ : [25 50] PolynomialR : [1 -2]}}",
         [](mpfr_ptr r) {
             mpfr_set_ui(r, 1, MPFR_RNDN), mpfr_div_ui(r, r, 5, MPFR_RNDN);
             mpfr_atan(r, r, MPFR_RNDN);
         },
         true},
        {"{SeriesHypergeometric : {Power : -1 CoefficientP : 1 CoefficientQ : 13591409 CoefficientD : 426880 "
         "PolynomialP : [13591409 545140134] PolynomialQ : [0 0 0 10939058860032000] PolynomialR : [5 -46 108 -72]}}",
         [](mpfr_ptr r) { set_pi_over_root(r, 10005); }, true},
        // The built-in series with the constants' wrappers.
        {"{SeriesZeta3AZ1 : {CoefficientP : 1 CoefficientQ : 77 CoefficientD : 64}}",
         [](mpfr_ptr r) { mpfr_zeta_ui(r, 3, MPFR_RNDN); }, true},
        {"{SeriesCatalanPilehoodLong : {CoefficientP : -1 CoefficientQ : 0 CoefficientD : 2}}",
         [](mpfr_ptr r) { mpfr_const_catalan(r, MPFR_RNDN); }, true},
        {"{SeriesPiChudnovsky : {Power : -1 CoefficientP : 1 CoefficientQ : 13591409 CoefficientD : 426880}}",
         [](mpfr_ptr r) { set_pi_over_root(r, 10005); }, true},
        // J0(2) = 1 + S: the terms (-1)^k / (k!)^2, a negative Q.
        {"{SeriesHyperdescent : {CoefficientP : 1 CoefficientQ : 1 CoefficientD : 1 PolynomialP : [1] "
         "PolynomialQ : [0 0 -1]}}",
         [](mpfr_ptr r) {
             mpfr_set_ui(r, 2, MPFR_RNDN);
             mpfr_j0(r, r, MPFR_RNDN);
         },
         false},
        // 2 ln 2 shifted by one bit; -ln(1 - 2^-1024) by the largest power.
        {"{SeriesBinaryBBP : {" + kWrap +
             " Alternating : \"false\" PowerCoef : -1 PowerShift : 1 PolynomialP : [1] PolynomialQ : [0 1]}}",
         [](mpfr_ptr r) { set_log(r, 4, 1); }, true},
        {"{SeriesBinaryBBP : {" + kWrap +
             " Alternating : \"false\" PowerCoef : -1024 PowerShift : 0 PolynomialP : [1] PolynomialQ : [0 1]}}",
         [](mpfr_ptr r) {
             mpfr_set_si_2exp(r, -1, -1024, MPFR_RNDN);
             mpfr_log1p(r, r, MPFR_RNDN);
             mpfr_neg(r, r, MPFR_RNDN);
         },
         true},
    };
}

// Past this the Hyperdescent recursion reaches far memory in the default
// buffer; the PSR plans get their far parts forced.
constexpr uint64_t kHyperdescentWords = 4000;
constexpr uint64_t kPsrWords = 800;

uint64_t words_of(const NodeCase& c) { return c.psr ? kPsrWords : kHyperdescentWords; }

uint64_t round64(uint64_t bytes) { return (bytes + 63) / 64 * 64; }

// The far peak the runner states for the plan it holds now: its plan's
// and the finishing's over the running sum (the first part's words).
template <SeriesForm F>
uint64_t stated_peak(const PSR_SeriesS<F>& psr) {
    const uint64_t w = psr.plan.parts.empty() ? psr.plan.tail->peak.w1 : psr.plan.parts.front()->sa2;
    return std::max(psr.division.far + 16 * w, psr.plan.peak_bytes);
}

struct Replanned {
    uint64_t scratch = 0;  // the working memory the new plan needs
    uint64_t peak = 0;
};

template <class E>
void replan_as(FormulaEvaluatorS& e, const SwapContext& context, uint64_t count, Replanned& out) {
    auto* x = dynamic_cast<E*>(&e);
    if (x == nullptr) return;
    (void)test::replan_in_far_parts(x->runner, context, count);
    EXPECT_GE(x->runner.plan.parts.size(), 2u);
    out = {std::max(x->runner.plan.scratch_bytes, x->runner.scratch_bytes), stated_peak(x->runner)};
}
// Replans the PSR runner of the evaluator in `count` far parts and the tail.
Replanned replan_far_parts(FormulaEvaluatorS& e, const SwapContext& context, uint64_t count) {
    Replanned r;
    replan_as<SeriesBinaryBBPNodeEvaluatorS>(e, context, count, r);
    replan_as<SeriesHypergeometricNodeEvaluatorS>(e, context, count, r);
    replan_as<SeriesEvaluatorS<Series_Zeta3AZ1>>(e, context, count, r);
    replan_as<SeriesEvaluatorS<Series_CatalanPilehroodLong>>(e, context, count, r);
    replan_as<SeriesEvaluatorS<Series_PiChudnovsky>>(e, context, count, r);
    EXPECT_NE(r.scratch, 0u) << "no PSR runner";
    return r;
}
uint64_t force_far_parts(FormulaEvaluatorS& e, const SwapContext& context, uint64_t count) {
    return replan_far_parts(e, context, count).scratch;
}

class SwapSeriesNodes : public test::SwapConstantsTest {
protected:
    // The in-memory run of the node's evaluator.
    std::vector<uint64_t> in_memory(const FormulaNode& node, uint64_t words, int64_t& exponent, uint8_t& sign) {
        const std::unique_ptr<FormulaEvaluatorB> e = node.make_evaluator_b(words, 1);
        return test::in_memory_words(*e, compute_, exponent, sign);
    }
    SwapFloatO<uint64_t> run(const FormulaEvaluatorS& e, const SwapContext& ctx, CheckpointManager& checkpoints,
                             ConsoleStatus* sink = nullptr, bool* separated_after = nullptr) {
        bool separated = true;
        const VariableTableS scope;
        SwapFloatO<uint64_t> value = e.run(separated, ctx, checkpoints, sink, scope);
        if (separated_after != nullptr) *separated_after = separated;
        return value;
    }
    // The context a node's evaluator is planned and run in: the least
    // buffer from the default one up that holds its working memory.
    SwapContext node_context(const FormulaNode& node, uint64_t words) {
        return fitted_context([&](const SwapContext& probe) { return node.make_evaluator_s(probe, words)->memory_bytes; });
    }
};

TEST_F(SwapSeriesNodes, EachNodeEqualsItsInMemoryRunAndMpfrWithFarParts) {
    for (const NodeCase& c : node_cases()) {
        SCOPED_TRACE(c.text);
        const uint64_t words = words_of(c);
        const std::unique_ptr<FormulaNode> node = test::load_formula_text(c.text);
        const std::unique_ptr<FormulaEvaluatorS> e = node->make_evaluator_s(context(), words);
        SwapContext ctx = context();
        uint64_t peak = e->far_peak_bytes;
        if (c.psr) {
            const Replanned r = replan_far_parts(*e, setup_.context, 3);
            ctx = context(round64(std::max(r.scratch, e->memory_bytes)));
            peak = r.peak;
        } else {
            const auto* record = dynamic_cast<const SeriesHyperdescentNodeEvaluatorS*>(e.get());
            const auto* e_record = dynamic_cast<const SeriesETaylorNodeEvaluatorS*>(e.get());
            ASSERT_TRUE(record != nullptr || e_record != nullptr);
            const Series& series = record ? static_cast<const Series&>(record->series) : e_record->series;
            const uint64_t n = record ? record->runner.block.n : e_record->runner.block.n;
            EXPECT_GT(n, series_in_memory_part(SeriesForm::Hyperdescent, series)) << "no far level";
            ctx = context(round64(std::max(e->memory_bytes, test::kSwapConstantsBuffer)));
        }
        test::InMemoryFarAllocator far;
        ctx.far_allocator = &far;
        NullManager none;
        const SwapFloatO<uint64_t> value = run(*e, ctx, none);
        EXPECT_LE(far.bytes_peak(), peak);
        MpfrValue want(test::oracle_bits(words));
        c.want(want);
        EXPECT_TRUE(test::far_agrees_to(value, want, words - 1));
        int64_t exponent = 0;
        uint8_t sign = 1;
        std::vector<uint64_t> memory = in_memory(*node, words, exponent, sign);
        EXPECT_TRUE(test::same_value(value, test::view_of(memory, exponent, sign), words - 1));
    }
    EXPECT_TRUE(buffers_intact());
}

TEST_F(SwapSeriesNodes, EachNodeBuildsItsSwapClassWithItsRunnersFigures) {
    const uint64_t words = 300;
    const SwapContext ctx = context();
    const auto built = [&](const std::string& text) { return test::load_formula_text(text)->make_evaluator_s(ctx, words); };
    {
        const auto e = built("{SeriesETaylor : {" + kWrap + "}}");
        const auto* x = dynamic_cast<const SeriesETaylorNodeEvaluatorS*>(e.get());
        ASSERT_NE(x, nullptr);
        // The series starts at 1/2!: the wrapper's Q took the 2 P left out.
        EXPECT_EQ(x->runner.c2, 2u);
        EXPECT_FALSE(x->series.alternating);
        EXPECT_EQ(e->result_words, x->runner.division.result_words);
        EXPECT_EQ(e->memory_bytes, x->runner.ram);
        EXPECT_EQ(e->far_peak_bytes, x->runner.far);
        EXPECT_EQ(e->far_held_bytes, x->runner.fr);
    }
    {
        const auto e = built(kBbpPi);
        const auto* x = dynamic_cast<const SeriesBinaryBBPNodeEvaluatorS*>(e.get());
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->runner.coefP, 15);
        EXPECT_EQ(x->runner.coefQ, 47);
        EXPECT_EQ(x->runner.coefD, 15u);
        EXPECT_FALSE(x->runner.negative_power);
        EXPECT_EQ(x->runner.words, words);
        EXPECT_EQ(e->result_words, words + 2);
        EXPECT_EQ(e->memory_bytes, x->runner.scratch_bytes);
        EXPECT_EQ(e->far_peak_bytes, x->runner.peak_bytes);
        EXPECT_EQ(e->far_held_bytes, x->runner.operand_bytes);
        EXPECT_EQ(x->runner.plan.series, static_cast<const Series*>(&x->series));
    }
    {
        const auto e = built("{SeriesHyperdescent : {Power : -1 " + kWrap + " PolynomialP : [1] PolynomialQ : [0 1]}}");
        const auto* x = dynamic_cast<const SeriesHyperdescentNodeEvaluatorS*>(e.get());
        ASSERT_NE(x, nullptr);
        EXPECT_TRUE(x->runner.power_negative);
        EXPECT_EQ(x->runner.block.series, static_cast<const Series*>(&x->series));
    }
    {
        const auto e = built(
            "{SeriesHypergeometric : {" + kWrap + " PolynomialP : [1] PolynomialQ : [0 0 2] PolynomialR : [0 1]}}");
        EXPECT_NE(dynamic_cast<const SeriesHypergeometricNodeEvaluatorS*>(e.get()), nullptr);
    }
    // The built-in series: the key's class with the node's wrapper.
    const auto built_in = [&]<class S>(const std::string& key, const S*) {
        SCOPED_TRACE(key);
        const auto e = built("{" + key + " : {Power : -1 CoefficientP : -3 CoefficientQ : 5 CoefficientD : 7}}");
        const auto* x = dynamic_cast<const SeriesEvaluatorS<S>*>(e.get());
        ASSERT_NE(x, nullptr);
        EXPECT_TRUE(x->runner.negative_power);
        EXPECT_EQ(x->runner.coefP, -3);
        EXPECT_EQ(x->runner.coefQ, 5);
        EXPECT_EQ(x->runner.coefD, 7u);
        EXPECT_EQ(e->result_words, words + 2);
        EXPECT_EQ(e->far_peak_bytes, x->runner.peak_bytes);
    };
    built_in("SeriesPiChudnovsky", static_cast<const Series_PiChudnovsky*>(nullptr));
    built_in("SeriesPiRamanujan", static_cast<const Series_PiRamanujan*>(nullptr));
    built_in("SeriesZeta3AZ1", static_cast<const Series_Zeta3AZ1*>(nullptr));
    built_in("SeriesZeta3Wedeniwski", static_cast<const Series_Zeta3Wedeniwski*>(nullptr));
    built_in("SeriesCatalanPilehoodShort", static_cast<const Series_CatalanPilehroodShort*>(nullptr));
    built_in("SeriesCatalanPilehoodLong", static_cast<const Series_CatalanPilehroodLong*>(nullptr));
    built_in("SeriesCatalanGuillera2008", static_cast<const Series_CatalanGuillera2008*>(nullptr));
    built_in("SeriesCatalanGuillera2019", static_cast<const Series_CatalanGuillera2019*>(nullptr));
}

// Planned for the buffer it runs in, each node stays within its figures:
// the buffer is the working-memory figure's, the far memory held at once
// never passes the peak figure, the value within the result's words.
TEST_F(SwapSeriesNodes, EachRunStaysWithinItsFigures) {
    for (const NodeCase& c : node_cases()) {
        SCOPED_TRACE(c.text);
        const uint64_t words = c.psr ? 600 : kHyperdescentWords;
        const std::unique_ptr<FormulaNode> node = test::load_formula_text(c.text);
        SwapContext ctx = node_context(*node, words);
        const std::unique_ptr<FormulaEvaluatorS> e = node->make_evaluator_s(ctx, words);
        ASSERT_LE(e->memory_bytes, ctx.memory_bytes);
        EXPECT_LE(e->far_held_bytes, e->far_peak_bytes);
        test::InMemoryFarAllocator far;
        ctx.far_allocator = &far;
        {
            // The manager keeps the last committed numbers until it goes.
            NullManager none;
            const SwapFloatO<uint64_t> value = run(*e, ctx, none);
            EXPECT_LE(value.L, e->result_words);
            MpfrValue want(test::oracle_bits(words));
            c.want(want);
            EXPECT_TRUE(test::far_agrees_to(value, want, words - 1));
        }
        EXPECT_LE(far.bytes_peak(), e->far_peak_bytes);
        EXPECT_EQ(far.bytes_in_use(), 0u);
    }
    EXPECT_TRUE(buffers_intact());
}

// No heading of its own: the series' title, then the division; separated
// is left false, and the same whether or not it came in separated.
TEST_F(SwapSeriesNodes, ANodePrintsTheSeriesTitleAndTheDivisionAndNoHeading) {
    const uint64_t words = 200;
    const std::unique_ptr<FormulaNode> node = test::load_formula_text(kBbpPi);
    const SwapContext ctx = context(1 << 22);
    const std::unique_ptr<FormulaEvaluatorS> e = node->make_evaluator_s(ctx, words);
    const auto& x = dynamic_cast<const SeriesBinaryBBPNodeEvaluatorS&>(*e);
    test::CapturingSink sink;
    EventLog log;
    SwapContext logged = ctx;
    logged.event_log = &log;
    NullManager none;
    bool separated = true;
    test::ConsoleCapture console;
    (void)run(*e, logged, none, &sink, &separated);
    EXPECT_FALSE(separated);
    const std::string title = series_title_line("Series BinaryBBP...  ", x.runner.plan.end,
                                                x.series.log_range_size(0, x.runner.plan.end).hi, words);
    EXPECT_EQ(sink.titles, (std::vector<std::string>{title, "Large Division..."}));
    const std::vector<std::string> lines = test::log_lines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), title);
    EXPECT_EQ(console.output(), "");
}

// Each user series as a formula's root (the binary and hypergeometric forms
// with far parts, the descending one with far levels): stopped after each
// of its commits and resumed from the file, it ends with the words of a
// whole run; after the last commit only the division runs again.
TEST_F(SwapSeriesNodes, EachUserSeriesResumesAfterEachCommitToTheWholeRunsWords) {
    // The binary form's Pi, the hypergeometric arctan(1/5), J0(2).
    for (const NodeCase& c : {node_cases()[6], node_cases()[7], node_cases()[12]}) {
        SCOPED_TRACE(c.text);
        const uint64_t words = words_of(c);
        const std::unique_ptr<FormulaNode> node = test::load_formula_text(c.text);
        const std::unique_ptr<FormulaEvaluatorS> e = node->make_evaluator_s(context(), words);
        const SwapContext ctx = context(round64(
            std::max(c.psr ? force_far_parts(*e, setup_.context, 3) : test::kSwapConstantsBuffer, e->memory_bytes)));
        const auto whole_run = [&](CheckpointManager& checkpoints) {
            return test::view_words(run(*e, ctx, checkpoints));
        };
        int commits = 0;
        const std::vector<uint64_t> whole = test::run_counting_commits(whole_run, commits);
        // With far parts: one per part and the series' own.
        ASSERT_GE(commits, c.psr ? 3 : 2);
        {
            MpfrValue want(test::oracle_bits(words));
            c.want(want);
            NullManager none;
            EXPECT_TRUE(test::far_agrees_to(run(*e, ctx, none), want, words - 1));
        }
        test::for_each_commit_stop(commits, whole_run, [&](int k, CheckpointManager& resumed) {
            test::CapturingSink sink;
            EXPECT_EQ(test::view_words(run(*e, ctx, resumed, &sink)), whole);
            if (k == commits) {
                EXPECT_EQ(sink.titles, (std::vector<std::string>{"Large Division..."}));
            } else {
                EXPECT_EQ(sink.titles.size(), 2u);
            }
        });
    }
}

// A parent as a formula's nodes are: step 0 runs its first child, which it
// then keeps in its frame and commits; step 1 runs the second and returns
// the sum.
class TwoChildSumS final : public FormulaEvaluatorS {
public:
    const FormulaEvaluatorS& a;
    const FormulaEvaluatorS& b;

    TwoChildSumS(const FormulaEvaluatorS& first, const FormulaEvaluatorS& second, uint64_t words)
        : a(first), b(second) {
        result_words = words + 2;
    }
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override {
        const std::unique_ptr<StackFrame> frame = checkpoints.function_begin("Test::TwoChildSumS::run()", 1);
        SwapFloatO<uint64_t> first;
        if (frame->get_step() == 0) first = a.run(separated, context, checkpoints, progress, scope);
        frame->begin_step(1);
        const SwapFloatO<uint64_t>& kept = keep_swap_float(*frame, context, "A", 0, first, kvp::ObjectFigure::none());
        frame->commit_checkpoint();
        const SwapFloatO<uint64_t> second = b.run(separated, context, checkpoints, progress, scope);
        return SwapFloatO<uint64_t>::add(context, nullptr, kept, second, result_words - 2);
    }
};

// Both children series with far parts, the BinaryBBP one first: a run
// stopped after any commit, its own or its children's, resumes to the whole
// run's words, and once the series' own last commit is written it never sums
// it again.
TEST_F(SwapSeriesNodes, ABinaryBBPSeriesInsideAFormulaResumesWithoutRerunningWhatWasKept) {
    const uint64_t words = kPsrWords;
    const std::unique_ptr<FormulaNode> bbp = test::load_formula_text(kBbpPi);
    const std::unique_ptr<FormulaNode> atan = test::load_formula_text(node_cases()[7].text);  // arctan(1/5)
    const std::unique_ptr<FormulaEvaluatorS> a = bbp->make_evaluator_s(context(), words);
    const std::unique_ptr<FormulaEvaluatorS> b = atan->make_evaluator_s(context(), words);
    const uint64_t bytes =
        std::max({force_far_parts(*a, setup_.context, 3), force_far_parts(*b, setup_.context, 3), a->memory_bytes,
                  b->memory_bytes});
    const SwapContext ctx = context(round64(bytes));
    const TwoChildSumS sum(*a, *b, words);

    int first_commits = 0;
    (void)test::run_counting_commits([&](CheckpointManager& m) { return test::view_words(run(*a, ctx, m)); },
                                     first_commits);
    const auto whole_run = [&](CheckpointManager& checkpoints) { return test::view_words(run(sum, ctx, checkpoints)); };
    int commits = 0;
    const std::vector<uint64_t> whole = test::run_counting_commits(whole_run, commits);
    ASSERT_GT(commits, first_commits + 1);
    {
        // Pi + arctan(1/5).
        MpfrValue want(test::oracle_bits(words)), t(test::oracle_bits(words));
        mpfr_const_pi(want, MPFR_RNDN);
        mpfr_set_ui(t, 1, MPFR_RNDN), mpfr_div_ui(t, t, 5, MPFR_RNDN), mpfr_atan(t, t, MPFR_RNDN);
        mpfr_add(want, want, t, MPFR_RNDN);
        NullManager none;
        EXPECT_TRUE(test::far_agrees_to(run(sum, ctx, none), want, words - 1));
    }
    const std::string bbp_title = "Series BinaryBBP...  ";
    test::for_each_commit_stop(commits, whole_run, [&](int k, CheckpointManager& resumed) {
        test::CapturingSink sink;
        EXPECT_EQ(test::view_words(run(sum, ctx, resumed, &sink)), whole);
        bool summed_first = false;
        for (const std::string& t : sink.titles) summed_first = summed_first || t.rfind(bbp_title, 0) == 0;
        // After the first child's last commit only its division is left.
        EXPECT_EQ(summed_first, k < first_commits);
        // Once the parent holds it, not even the division: only the second
        // child's.
        const auto divisions = std::count(sink.titles.begin(), sink.titles.end(), std::string("Large Division..."));
        EXPECT_EQ(divisions, k > first_commits ? 1 : 2);
    });
}

// A transfer failing anywhere in a run: the failure reaches the caller, no
// far float is left, and the manager whose frames it had opened runs the
// node again to the right value.
TEST_F(SwapSeriesNodes, AFailedTransferFreesEveryFarFloatAndClosesItsFrames) {
    // The descending form, the binary form's Pi, the hypergeometric form's Chudnovsky terms.
    for (const NodeCase& c : {node_cases()[3], node_cases()[6], node_cases()[8]}) {
        SCOPED_TRACE(c.text);
        const uint64_t words = words_of(c);
        const std::unique_ptr<FormulaNode> node = test::load_formula_text(c.text);
        const std::unique_ptr<FormulaEvaluatorS> e = node->make_evaluator_s(context(), words);
        SwapContext ctx = context(
            round64(std::max(c.psr ? force_far_parts(*e, setup_.context, 3) : test::kSwapConstantsBuffer, e->memory_bytes)));
        test::InMemoryFarAllocator far;
        ctx.far_allocator = &far;
        std::vector<uint64_t> whole;
        {
            NullManager none;
            whole = test::view_words(run(*e, ctx, none));
        }
        ASSERT_EQ(far.bytes_in_use(), 0u);
        // The transfers of a whole run, to fail the first, some inside and
        // the last.
        auto transfers = std::make_shared<uint64_t>(0);
        far.set_failure_hook([transfers](const test::InMemoryFarArray&, bool, uint64_t, uint64_t) { ++*transfers; });
        {
            NullManager none;
            (void)run(*e, ctx, none);
        }
        far.set_failure_hook({});
        const uint64_t total = *transfers;
        ASSERT_GE(total, 4u);
        for (const uint64_t n : {uint64_t(1), total / 3, 2 * total / 3, total}) {
            SCOPED_TRACE(n);
            // Without checkpoints: once the manager's last committed
            // numbers go, nothing is left.
            {
                NullManager none;
                far.fail_transfer(n);
                EXPECT_THROW((void)run(*e, ctx, none), FileIO::FileException);
                far.set_failure_hook({});
            }
            EXPECT_EQ(far.bytes_in_use(), 0u);
            // With them: the frames the failed run opened are closed, so the
            // same manager runs the node again from what was committed.
            test::ConsoleCapture quiet;
            KeyValueManager manager(test::toy_version, "");
            far.fail_transfer(n);
            EXPECT_THROW((void)run(*e, ctx, manager), FileIO::FileException);
            far.set_failure_hook({});
            EXPECT_EQ(test::view_words(run(*e, ctx, manager)), whole);
            manager.delete_checkpoint();
            EXPECT_EQ(far.bytes_in_use(), 0u);
        }
    }
}

}  // namespace
}  // namespace swap_series_nodes_test
}  // namespace kvp
