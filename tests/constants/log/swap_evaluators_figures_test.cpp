// The swap-mode evaluators of the constants as built, before anything runs:
// the coefficients each passes to its PSR_SeriesS (one table: Pi and 1/Pi
// by both series, Catalan, the lemniscate terms, an ArcCoth term), the
// figures each combines from its parts (and Pi's refusal of a whole product
// beyond the far table), the log formulas of one and of
// several terms, and the deletion of fused objects through either base.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "constants/e/e_taylor_swap.h"
#include "constants/lemniscate/lemniscate_machin_swap.h"
#include "constants/log/log_machin_swap.h"
#include "constants/pi/pi_series_swap.h"
#include "constants/swap_constants_fixture.h"
#include "core/exceptions.h"
#include "functions/newton/invsqrt.h"
#include "multiply/far_products.h"
#include "multiply/product_memory.h"
#include "multiply/reference_swap_algorithm.h"

namespace kvp {
namespace {

// Target precision in 64-bit words. Expected byte figures below are 8 times a word count built
// from it, so a finished series of target + 2 = 1002 words takes 8016 bytes.
constexpr uint64_t kFiguresTarget = 1000;

class SwapEvaluatorFigures : public test::SwapConstantsTest {};

// Expected finishing coefficients of one series. With its sums P and Q the value is (coefP P +
// coefQ Q) / (coefD Q), inverted when negative_power is set. For -2 ArcCoth(7) the row -2, -2, 7
// gives -2/7 (1 + P/Q). The series pointer does not own its evaluator, so the object holding it
// must outlive the row.
struct SwapRow {
    const char* name;
    const PsrEvaluatorS* series;
    bool negative_power;
    int64_t coefP;
    int64_t coefQ;
    uint64_t coefD;
};

// Builds the evaluators without running them and reads back what their constructors stored. For a
// term c ArcSinlemn(a/b) the factor c a goes into both coefP and coefQ and b into coefD: -4
// ArcSinlemn(7/137) becomes -28, -28, 137.
TEST_F(SwapEvaluatorFigures, EachEvaluatorFinishesItsSeriesWithItsRow) {
    const SwapContext ctx = context();
    const FusedPiChudnovskyS chudnovsky(ctx, false, kFiguresTarget, false);
    const FusedPiChudnovskyS chudnovsky_reciprocal(ctx, true, kFiguresTarget, false);
    const FusedPiRamanujanS ramanujan(ctx, false, kFiguresTarget, false);
    const FusedPiRamanujanS ramanujan_reciprocal(ctx, true, kFiguresTarget, false);
    const FusedCatalanPilehroodLongS catalan(ctx, 1, kFiguresTarget);
    const Functions::Lemniscate_Gauss_SwapFloatO gauss(ctx, kFiguresTarget);
    const Functions::Lemniscate_Sebah_SwapFloatO sebah(ctx, kFiguresTarget);
    const FusedArcCothS arccoth(ctx, 7, -2, 1, kFiguresTarget);
    // Pi takes the power -1: its value is the reciprocal of the series'.
    const SwapRow rows[] = {
        {"Pi, Chudnovsky", &chudnovsky.psr, true, 1, 13591409, 4270934400},
        {"1/Pi, Chudnovsky", &chudnovsky_reciprocal.psr, false, 1, 13591409, 426880},
        {"Pi, Ramanujan", &ramanujan.psr, true, 1, 1103, 9801},
        {"1/Pi, Ramanujan", &ramanujan_reciprocal.psr, false, 4, 4412, 9801},
        {"Catalan, Pilehrood long", &catalan.evaluator(), false, -1, 0, 2},
        {"Gauss, 8 ArcSinlemn(1/2)", &gauss.first.evaluator(), false, 8, 8, 2},
        {"Gauss, 4 ArcSinlemn(7/23)", &gauss.second.evaluator(), false, 28, 28, 23},
        {"Sebah, 8 ArcSinlemn(2/3)", &sebah.first.evaluator(), false, 16, 16, 3},
        {"Sebah, -4 ArcSinlemn(7/137)", &sebah.second.evaluator(), false, -28, -28, 137},
        {"-2 ArcCoth(7)", &arccoth.evaluator(), false, -2, -2, 7},
    };
    for (const SwapRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.series->negative_power, row.negative_power);
        EXPECT_EQ(row.series->coefP, row.coefP);
        EXPECT_EQ(row.series->coefQ, row.coefQ);
        EXPECT_EQ(row.series->coefD, row.coefD);
        EXPECT_EQ(row.series->words, kFiguresTarget);
        // The series result carries two words beyond the target, and the memory figures in the
        // later tests count these 1002 words.
        EXPECT_EQ(swap_series_words(*row.series), kFiguresTarget + 2);
    }
    // The root is taken as 1 / sqrt(radical), which fixes the divisors in the table. Pi = 426880
    // sqrt(10005) / S = (426880 * 10005) / S / sqrt(10005), hence 4270934400 for Pi but plain
    // 426880 for 1/Pi.
    EXPECT_EQ(chudnovsky.radical, 10005u);
    EXPECT_EQ(chudnovsky_reciprocal.radical, 10005u);
    // Pi = 9801 / (S sqrt(8)) uses the radical 8 directly. For 1/Pi = sqrt(8) S / 9801 the factor
    // is rewritten as 4 / sqrt(2), so the radical is 2 and the coefficients 1 and 1103 grow to 4
    // and 4412.
    EXPECT_EQ(ramanujan.radical, 8u);
    EXPECT_EQ(ramanujan_reciprocal.radical, 2u);
    EXPECT_EQ(sebah.second.coefficient, -4);
    EXPECT_EQ(arccoth.coefficient, -2);
    // The Pi evaluators report the whole product's words.
    EXPECT_EQ(chudnovsky.words(), 2 * kFiguresTarget + 2);
}

// Recomputes Pi's figures from its three phases: the series, the inverse root, then their product.
// The phases follow one another, so each figure is a maximum over them, plus whatever earlier
// results a phase must keep.
TEST_F(SwapEvaluatorFigures, PiCombinesTheSeriesTheRootAndTheWholeProduct) {
    const SwapContext ctx = context();
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced);
        const FusedPiChudnovskyS pi(ctx, false, kFiguresTarget, reduced);
        EXPECT_EQ(pi.reduced, reduced);
        SwapInvsqrtLayout<uint64_t> root;
        plan_swap_memory<uint64_t>(root, ctx, kFiguresTarget);
        uint64_t far = 0, memory = 0;
        // The product has 2006 words: 1002 of the series plus 1004 of the root. The reduced flag
        // changes the sizes returned here, so the query must use the same flag as the evaluator.
        swap_product_inplace_sizes<uint64_t>(far, memory, 2 * kFiguresTarget + 6, ctx.far, ctx.task_count(), reduced);
        const uint64_t S = kFiguresTarget + 2;
        // Working memory is reused from phase to phase, so the largest need decides and nothing is
        // added up.
        EXPECT_EQ(pi.scratch_bytes, std::max({pi.psr.scratch_bytes, root.ram, memory}));
        // The root phase still holds the finished series, hence the extra 8 S = 8016 bytes. The
        // last phase holds both operands, 8016 and 8032 bytes, beside the product's own far memory
        // and a further 16 * 1001 bytes.
        EXPECT_EQ(pi.peak_bytes, std::max({pi.psr.peak_bytes, root.far + 8 * S,
                                           16 * (kFiguresTarget + 1) + far + 8 * S + 8 * (kFiguresTarget + 4)}));
        EXPECT_EQ(pi.operand_bytes, std::max(pi.psr.operand_bytes, 8 * (S + kFiguresTarget + 4)));
    }
}

// A far table whose rows reach the series' and the root's products but not
// Pi's whole product of 2 target + 6 words refuses the plan: the reduced form
// by its in-place query, the normal one by the plain query.
TEST_F(SwapEvaluatorFigures, PisWholeProductBeyondTheFarTableIsRefusedWhilePlanning) {
    const SwapContext ctx = context();
    test::ReferenceSwapAlgorithm<uint64_t> algorithm;
    AlgorithmTable short_table("Reference far", 64);
    // The single row ends at 2000 words, six short of the 2006-word product, so planning gets
    // through the smaller products and stops at the last one.
    short_table.add(2 * kFiguresTarget, &algorithm);
    set_far_product_table<uint64_t>(&short_table);
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced);
        try {
            const FusedPiChudnovskyS pi(ctx, false, kFiguresTarget, reduced);
            ADD_FAILURE() << "planned beyond the table";
        } catch (const LimitExceededException& e) {
            EXPECT_EQ(e.function, reduced ? "AlgorithmTableS::iPsize()" : "AlgorithmTableS::mSBsizes()");
            // The attempted size of 2006 words shows that the whole product was refused, and not a
            // product inside the series or the root.
            EXPECT_EQ(e.attempted, 2 * kFiguresTarget + 6);
        }
    }
    // The installed table is shared state that outlasts this test, while short_table and algorithm
    // are locals, so it is cleared before they go out of scope.
    set_far_product_table<uint64_t>(nullptr);
}

// The two terms run in turn. Scratch is shared and takes the larger need, but the first result of
// 1002 words stays stored during the second series, so 8016 bytes are added to the second term's
// peak and operand figures and not to the first's.
TEST_F(SwapEvaluatorFigures, TheLemniscateHoldsTheFirstTermWhileTheSecondRuns) {
    const SwapContext ctx = context();
    const Functions::Lemniscate_Sebah_SwapFloatO sebah(ctx, kFiguresTarget);
    const PsrEvaluatorS& S1 = sebah.first.evaluator();
    const PsrEvaluatorS& S2 = sebah.second.evaluator();
    EXPECT_EQ(sebah.words, kFiguresTarget + 2);
    EXPECT_EQ(sebah.scratch_bytes, std::max(S1.scratch_bytes, S2.scratch_bytes));
    EXPECT_EQ(sebah.peak_bytes, std::max(S1.peak_bytes, S2.peak_bytes + 8 * (kFiguresTarget + 2)));
    EXPECT_EQ(sebah.operand_bytes, std::max(S1.operand_bytes, S2.operand_bytes + 8 * (kFiguresTarget + 2)));
}

TEST_F(SwapEvaluatorFigures, ALogFormulaOfOneTermBuildsNoArray) {
    const SwapContext ctx = context();
    LogMachinFormula formula;
    formula.count = 1;
    formula.pairs[0] = {3, 2};  // log 2 = 2 ArcCoth(3)
    const Functions::Log_Machin_SwapFloatO log = Functions::Log_Machin_SwapFloatO::from_formula(ctx, formula, kFiguresTarget);
    // Stops the test here on null, since the lines below dereference first.
    ASSERT_NE(log.first, nullptr);
    EXPECT_EQ(log.terms.size(), 0u);
    // A capacity of 0 is stricter than a size of 0: it shows that no storage was reserved for
    // further terms either.
    EXPECT_EQ(log.terms.capacity(), 0u);
    const PsrEvaluatorS& S = log.first->evaluator();
    EXPECT_EQ(log.words, kFiguresTarget + 2);
    EXPECT_EQ(log.scratch_bytes, S.scratch_bytes);
    EXPECT_EQ(log.peak_bytes, S.peak_bytes);
    EXPECT_EQ(log.operand_bytes, S.operand_bytes);
}

// The first pair becomes log.first and the second becomes terms[0], which adds its value onto the
// running sum. The figures must therefore cover the sum that is kept while the second series runs.
TEST_F(SwapEvaluatorFigures, ATwoTermLogFormulaHoldsTheSumBesideTheTerm) {
    const SwapContext ctx = context();
    LogMachinFormula formula;
    formula.count = 2;
    formula.pairs[0] = {7, 4};   // log 2 = 4 ArcCoth(7) + 2 ArcCoth(17)
    formula.pairs[1] = {17, 2};
    const Functions::Log_Machin_SwapFloatO log = Functions::Log_Machin_SwapFloatO::from_formula(ctx, formula, kFiguresTarget);
    ASSERT_EQ(log.terms.size(), 1u);
    EXPECT_EQ(log.terms.capacity(), 1u);
    const Functions::ArcCothAdd_Taylor_SwapFloatO& term = log.terms[0];
    const PsrEvaluatorS& S0 = log.first->evaluator();
    const PsrEvaluatorS& S1 = term.evaluator();
    EXPECT_EQ(term.words, kFiguresTarget + 2);
    // A term's own peak is the larger of its series and the addition step, which needs two numbers
    // of 1002 words: 8 * 2004 = 16032 bytes. The running sum is not included; the formula's peak
    // adds it below.
    EXPECT_EQ(term.term_peak, std::max(8 * (2 * kFiguresTarget + 4), S1.peak_bytes));
    EXPECT_EQ(log.words, kFiguresTarget + 2);
    EXPECT_EQ(log.scratch_bytes, std::max(S0.scratch_bytes, S1.scratch_bytes));
    EXPECT_EQ(log.peak_bytes, std::max(S0.peak_bytes, term.term_peak + 8 * (kFiguresTarget + 2)));
    EXPECT_EQ(log.operand_bytes,
              std::max({S0.operand_bytes, S1.operand_bytes + 8 * (kFiguresTarget + 2), 16 * (kFiguresTarget + 2)}));
    // Adding two numbers of 1002 words sets a floor of 16032 bytes, however small the operands of
    // the series are.
    EXPECT_GE(log.operand_bytes, 16 * (kFiguresTarget + 2));
}

TEST_F(SwapEvaluatorFigures, TheDerivedFormulaOfAnIntegerIsTheTablesFormula) {
    const SwapContext ctx = context();
    const Functions::Log_Machin_SwapFloatO derived(ctx, 10, true, kFiguresTarget);
    const LogMachinFormula formula = derived_log_formula(10, true, kFiguresTarget);
    // The first term is stored apart from the array, so the array is one shorter than the formula.
    // The loop indexes terms[i - 1] for pair i and relies on this equality.
    ASSERT_EQ(derived.terms.size() + 1, formula.count);
    EXPECT_EQ(derived.first->x, formula.pairs[0].x);
    EXPECT_EQ(derived.first->coefficient, formula.pairs[0].coefficient);
    for (uint64_t i = 1; i < formula.count; i++) {
        EXPECT_EQ(derived.terms[i - 1].x, formula.pairs[i].x);
        EXPECT_EQ(derived.terms[i - 1].coefficient, formula.pairs[i].coefficient);
    }
}

// The owners hold base pointers, so each reset must reach the derived destructor through a virtual
// one; otherwise the deletion is undefined behaviour. No expectation follows the resets, so a
// failure would show as a crash or in a memory checker.
TEST_F(SwapEvaluatorFigures, FusedObjectsAreDeletedWholeThroughEitherBase) {
    const SwapContext ctx = context();
    std::unique_ptr<Functions::Pi_Series_SwapFloatO> pi = std::make_unique<FusedPiRamanujanS>(ctx, false, 100, false);
    std::unique_ptr<Series> term = std::make_unique<FusedArcSinlemnS>(ctx, 7, 137, -4, 1, 100);
    std::unique_ptr<Series> arccoth = std::make_unique<FusedArcCothS>(ctx, 26, -18, 1, 100);
    EXPECT_EQ(pi->radical, 8u);
    pi.reset();
    term.reset();
    arccoth.reset();
}

TEST_F(SwapEvaluatorFigures, TheETaylorEvaluatorRefusesWhatItDoesNotOffer) {
    const SwapContext ctx = context();
    try {
        // The plain series sums to e, and asking for power -1 would need an inversion, which the
        // constructor rejects.
        const e_Taylor_SwapFloatO e(ctx, false, -1, 100);
        ADD_FAILURE() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "e_Taylor_SwapFloatO()");
        EXPECT_EQ(e.message, "Inversion not supported for non-alternating series.");
    }
    try {
        // The series is alternating here, so the power 2 is the only argument at fault and the
        // message must name it.
        const e_Taylor_SwapFloatO e(ctx, true, 2, 100);
        ADD_FAILURE() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.message, "Power must be 1 or -1.");
    }
    // The alternating series gives e as the reciprocal of its sum, 1/e
    // directly.
    const e_Taylor_SwapFloatO e(ctx, true, 1, 100);
    const e_Taylor_SwapFloatO reciprocal(ctx, true, -1, 100);
    // The flag is opposite in sign to the requested power, because the alternating series itself
    // sums to 1/e.
    EXPECT_TRUE(e.record.power_negative);
    EXPECT_FALSE(reciprocal.record.power_negative);
    EXPECT_EQ(e.words(), 102u);
}

}  // namespace
}  // namespace kvp
