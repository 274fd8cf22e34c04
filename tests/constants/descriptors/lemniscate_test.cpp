// The lemniscate constant 2 varpi = 5.2441151085... in memory by its two
// Machin-like sums, made by the descriptor as a session makes them, against
// MPFR's 2 Pi / AGM(1, sqrt(2)); the term lines and empty lines of the
// two-term sums; a workspace one byte short refused before anything is
// shown. "agm-pi" takes the evaluator the formula layer hands over, which
// this program lacks: what it asks for and takes.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "constants/algorithms/constant_algorithm.h"
#include "constants/constants_fixture.h"
#include "constants/descriptors/constant_descriptor.h"
#include "constants/lemniscate/lemniscate_formula.h"
#include "constants/lemniscate/lemniscate_formula_stand_in.h"
#include "constants/lemniscate/lemniscate_machin.h"
#include "core/exceptions.h"
#include "functions/capturing_sink.h"
#include "platform/system/event_log.h"
#include "platform/system/status_nodes.h"
#include "series/planning/series_evaluators.h"
#include "support/lemniscate_oracle.h"

namespace kvp {
namespace {

using test::MpfrValue;

// The words that hold `digits` decimal digits, and two more.
uint64_t words_for_digits(uint64_t digits) {
    return static_cast<uint64_t>(std::ceil(static_cast<double>(digits) * std::log2(10.0) / 64.0)) + 2;
}

std::unique_ptr<ConstantAlgorithmB> made(const std::string& algorithm, uint64_t words, uint64_t tasks) {
    auto constant = make_default_constant(constant_lemniscate);
    constant->set_algorithm(algorithm);
    constant->set_precision(words);
    return constant->make_ram_algorithm(tasks, 0);
}

TEST(LemniscateOracle, MpfrGivesTheKnownDigits) {
    MpfrValue v(400);
    test::set_lemniscate(v);
    char digits[80];
    mpfr_snprintf(digits, sizeof digits, "%.60Rf", v.v);
    EXPECT_EQ(std::string(digits).substr(0, 52), "5.24411510858423962092967917978223882736550990286324");
}

class LemniscateDigits : public ::testing::TestWithParam<uint64_t> {};
INSTANTIATE_TEST_SUITE_P(Digits, LemniscateDigits, ::testing::Values(1000, 10000),
                         [](const auto& info) { return std::to_string(info.param) + "digits"; });

// Every algorithm in exactly its own figures, with one and with four tasks.
TEST_P(LemniscateDigits, EveryAlgorithmEqualsMpfr) {
    const uint64_t words = words_for_digits(GetParam());
    MpfrValue want(test::oracle_bits(words));
    test::set_lemniscate(want);
    for (const uint64_t tasks : {uint64_t(1), uint64_t(4)}) {
        const ComputeContext context = test::constants_context(tasks);
        for (const char* algorithm : {"gauss", "sebah"}) {
            SCOPED_TRACE(::testing::Message() << algorithm << ", " << tasks << " tasks");
            const std::unique_ptr<ConstantAlgorithmB> object = made(algorithm, words, tasks);
            ASSERT_TRUE(object);
            test::ConstantRun run(object->result_length(), object->scratch_bytes());
            bool fresh = true;
            object->run(fresh, context, nullptr, run.D.view, run.buffer());
            EXPECT_TRUE(run.intact());
            EXPECT_TRUE(test::agrees_to(run.D.view, want, words));
            // The sums end with an empty line of their own.
            EXPECT_TRUE(fresh);
        }
    }
}

TEST(LemniscateAlgorithms, NamesItemsAndIndexes) {
    struct Case {
        const char* algorithm;
        const char* short_name;
        const char* long_name;
    };
    const Case cases[] = {
        {"gauss", "Gauss", "Gauss Formula"},
        {"sebah", "Sebah", "Sebah's formula"},
    };
    (void)test::constants_context(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.algorithm);
        const auto object = made(c.algorithm, 100, 0);
        ASSERT_TRUE(object);
        EXPECT_EQ(object->short_name(), c.short_name);
        EXPECT_EQ(object->long_name(), c.long_name);
        EXPECT_FALSE(object->reduced_memory);
        EXPECT_EQ(object->tasks, 1u);
        EXPECT_EQ(object->precision_words, 100u);
        ASSERT_EQ(object->items.size(), 1u);
        EXPECT_EQ(std::string(object->items[0].name), "Lemniscate");
        EXPECT_EQ(object->items[0].bytes, (8 * object->result_length() + 63) / 64 * 64 + object->scratch_bytes());
        EXPECT_GE(object->result_length(), 102u);
    }
    auto constant = make_default_constant(constant_lemniscate);
    auto& builtin = dynamic_cast<BuiltinConstant&>(*constant);
    for (int32_t index : {-1, 3, 1000}) {
        builtin.algorithm = index;
        EXPECT_EQ(constant->make_ram_algorithm(1, 0), nullptr) << index;
    }
}

// The figures of the sums are those of their two-term object.
TEST(LemniscateAlgorithms, SumFiguresAreTheMachinObjects) {
    (void)test::constants_context(1);
    for (const auto formula : {LemniscateAlgorithmB::gauss, LemniscateAlgorithmB::sebah}) {
        const LemniscateAlgorithmB object(formula, 1000, 3);
        EXPECT_EQ(object.result_length(), object.machin->result_words);
        EXPECT_EQ(object.scratch_bytes(), object.machin->scratch_bytes);
    }
}

struct TermLines {
    const char* algorithm;
    const char* first;
    const char* second;
};
const TermLines kTermLines[] = {
    {"gauss", "8 ArcSinlemn( 1/2 ):", "4 ArcSinlemn( 7/23 ):"},
    {"sebah", "8 ArcSinlemn( 2/3 ):", "-4 ArcSinlemn( 7/137 ):"},
};

// First term line, its series, an empty line; second term line, its series,
// an empty line; the lines also head the log, each before its series.
TEST(LemniscateMachin, TermLinesAndEmptyLinesOnTheSinkAndInTheLog) {
    const uint64_t words = 200;
    for (const TermLines& t : kTermLines) {
        SCOPED_TRACE(t.algorithm);
        const ComputeContext base = test::constants_context(2);
        const auto object = made(t.algorithm, words, 2);
        test::ConstantRun run(object->result_length(), object->scratch_bytes());
        EventLog log;
        test::LineSink sink;
        bool fresh = true;
        object->run(fresh, test::with_log(base, &log), &sink, run.D.view, run.buffer());
        EXPECT_TRUE(fresh);

        ASSERT_GE(sink.lines.size(), 4u);
        EXPECT_EQ(sink.lines.front(), t.first);
        EXPECT_EQ(sink.lines.back(), "");
        size_t second = 0;
        for (size_t i = 0; i < sink.lines.size(); i++) {
            if (sink.lines[i] == t.second) second = i;
        }
        ASSERT_GT(second, 1u);
        EXPECT_EQ(sink.lines[second - 1], "");
        // Each term runs its series between its line and the empty line.
        EXPECT_EQ(sink.lines[1].rfind("[Series CommonP2B3...", 0), 0u) << sink.lines[1];
        EXPECT_EQ(sink.lines[second + 1].rfind("[Series CommonP2B3...", 0), 0u) << sink.lines[second + 1];

        const std::vector<std::string> logged = test::log_lines(log);
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(logged.front(), t.first);
        EXPECT_NE(std::find(logged.begin(), logged.end(), std::string(t.second)), logged.end());
    }
}

// The sebah sum's second coefficient is negative: its term alone is below
// zero and the sum subtracts its magnitude.
TEST(LemniscateMachin, TheNegativeTermIsSubtracted) {
    const uint64_t words = 300;
    const ComputeContext context = test::constants_context(1);
    const Lemniscate_Sebah_BigFloatR sebah(words, 1);
    const Lemniscate_Machin_BigFloatR plus(2, 3, 8, 7, 137, 4, words, 1);
    test::ConstantRun a(sebah.result_words, sebah.scratch_bytes), b(plus.result_words, plus.scratch_bytes);
    sebah.run(context, nullptr, a.D.view, a.buffer());
    plus.run(context, nullptr, b.D.view, b.buffer());
    // 8 arcsl(2/3) - 4 arcsl(7/137) and 8 arcsl(2/3) + 4 arcsl(7/137), by MPFR's
    // series of the two arguments.
    const mpfr_prec_t bits = test::oracle_bits(words);
    const auto arcsl = [bits](MpfrValue& out, unsigned long x, unsigned long y) {
        // sum (2k)!/(4^k k!^2) t^(4k+1)/(4k+1), t = x/y.
        MpfrValue t(bits), t4(bits), power(bits), c(bits), term(bits);
        mpfr_set_ui(t, x, MPFR_RNDN);
        mpfr_div_ui(t, t, y, MPFR_RNDN);
        mpfr_pow_ui(t4, t, 4, MPFR_RNDN);
        mpfr_set(power, t, MPFR_RNDN);
        mpfr_set_ui(c, 1, MPFR_RNDN);
        mpfr_set_ui(out, 0, MPFR_RNDN);
        for (unsigned long k = 0;; k++) {
            mpfr_mul(term, c, power, MPFR_RNDN);
            mpfr_div_ui(term, term, 4 * k + 1, MPFR_RNDN);
            if (k > 0 && mpfr_get_exp(term) < mpfr_get_exp(out) - bits) break;
            mpfr_add(out, out, term, MPFR_RNDN);
            mpfr_mul(power, power, t4, MPFR_RNDN);
            mpfr_mul_ui(c, c, 2 * k + 1, MPFR_RNDN);
            mpfr_div_ui(c, c, 2 * k + 2, MPFR_RNDN);
        }
    };
    MpfrValue first(bits), second(bits), want_minus(bits), want_plus(bits);
    arcsl(first, 2, 3);
    arcsl(second, 7, 137);
    mpfr_mul_ui(first, first, 8, MPFR_RNDN);
    mpfr_mul_ui(second, second, 4, MPFR_RNDN);
    mpfr_sub(want_minus, first, second, MPFR_RNDN);
    mpfr_add(want_plus, first, second, MPFR_RNDN);
    EXPECT_TRUE(test::agrees_to(a.D.view, want_minus, words));
    EXPECT_TRUE(test::agrees_to(b.D.view, want_plus, words));
    EXPECT_EQ(a.D.view.sign, 1);
    EXPECT_TRUE(a.intact() && b.intact());
}

TEST(LemniscateMachin, WorkspaceOneByteShortIsRefusedBeforeAnything) {
    const ComputeContext base = test::constants_context(1);
    for (const TermLines& t : kTermLines) {
        SCOPED_TRACE(t.algorithm);
        const auto object = made(t.algorithm, 1000, 1);
        test::ConstantRun run(object->result_length(), object->scratch_bytes() - 1);
        EventLog log;
        test::LineSink sink;
        bool fresh = true;
        try {
            object->run(fresh, test::with_log(base, &log), &sink, run.D.view, run.buffer());
            ADD_FAILURE() << "no exception";
        } catch (const BufferTooSmallException& e) {
            EXPECT_EQ(e.function, "Lemniscate_Machin_BigFloatR::run()");
            EXPECT_EQ(e.buffer_size, object->scratch_bytes() - 1);
            EXPECT_EQ(e.required_size, object->scratch_bytes());
        }
        EXPECT_TRUE(sink.lines.empty());
        EXPECT_TRUE(test::log_lines(log).empty());
    }
}

// Without the formula layer "agm-pi" is refused with its message; with a
// builder it asks for the direct form at its precision and tasks and takes
// the evaluator's figures.
TEST(AgmPiFormula, TheBuiltInConstantTakesTheEvaluatorHandedOver) {
    (void)test::constants_context(1);
    ASSERT_FALSE(lemniscate_formula_builder_set());
    try {
        made("agm-pi", 100, 1);
        ADD_FAILURE() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "build_lemniscate_formula_B()");
        EXPECT_EQ(e.message, "The lemniscate formula is not available yet.");
    }
    std::unique_ptr<ConstantAlgorithmB> object;
    {
        const test::ScopedLemniscateFormula stand_in;
        object = made("agm-pi", 300, 3);
    }
    EXPECT_FALSE(lemniscate_formula_builder_set());
    ASSERT_TRUE(object);
    EXPECT_FALSE(test::StandInLemniscateFormula::reciprocal);
    EXPECT_EQ(test::StandInLemniscateFormula::words, 300u);
    EXPECT_EQ(test::StandInLemniscateFormula::tds, 3u);
    EXPECT_EQ(object->short_name(), "AGM-Pi");
    EXPECT_EQ(object->long_name(), "AGM-Pi");
    EXPECT_EQ(object->result_length(), 307u);
    EXPECT_EQ(object->scratch_bytes(), 4096u);
    ASSERT_EQ(object->items.size(), 1u);
    EXPECT_EQ(std::string(object->items[0].name), "Lemniscate");
    EXPECT_EQ(object->items[0].bytes, (8 * 307 + 63) / 64 * 64 + 4096u);
}

}  // namespace
}  // namespace kvp
