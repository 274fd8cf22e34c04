// The formula functions Pi, Zeta3, Catalan, ArcSinlemn and ArcCoth: every
// check with its exact error, the headings their evaluators print, and their
// values at 10,000 digits, run in exactly their figures, against MPFR.
#include "formulas/constant_nodes.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/object.h"
#include "config/object_parser.h"
#include "console_capture.h"
#include "constants/pi/pi_evaluator.h"
#include "constants/series/constant_node_evaluators.h"
#include "constants/series/evaluator_run.h"
#include "constants/zeta3/zeta3_catalan_evaluators.h"
#include "constants/constants_fixture.h"
#include "core/exceptions.h"
#include "formulas/load_outcome.h"
#include "farmemory/in_memory_far.h"
#include "formulas/formula_action_nodes.h"
#include "functions/capturing_sink.h"
#include "lemniscate_oracle.h"
#include "numbers/swap_context.h"
#include "platform/system/event_log.h"

namespace kvp {
namespace constant_nodes_test {
namespace {

using Outcome = test::LoadOutcome;
using test::ConstantRun;
using test::MpfrValue;

// Used for the builds in memory and for the context of the value runs, so an evaluator is run with
// the same figure it was sized for.
constexpr uint64_t kTds = 2;

// A text that loads must also build its evaluator: nothing the loader lets
// through may fail later.
Outcome outcome_of(const std::string& text) {
    // Loading and building share one lambda, so an exception from either step ends up in the
    // Outcome. A row marked as loading therefore also promises a successful build at 40 words.
    return test::outcome_of_call([&] { test::load_formula_text(text)->make_evaluator_b(40, kTds); });
}

// Rows with two faults fix the order of the checks, since only the first refusal is reported. With
// x = 65536 and y = 65537 neither fourth power fits, and the error names x. With x =
// 9223372036854775807 and y = 2 the size of x is refused before x is compared with y.
TEST(ConstantNodes, EachTextLoadsOrFailsWithItsExactError) {
    struct Case {
        const char* text;
        Outcome outcome;
    };
    // A default Outcome stands for no error. The others hold the kind of exception, the function
    // it names and its message, and all must match.
    const Outcome loads{};
    const Outcome power_pi{"Invalid", "Pi", "Power must be 1 or -1."};
    const Outcome pi_algorithm{"Invalid", "Pi", "Algorithm must be \"chudnovsky\" or \"ramanujan\"."};
    const Outcome zeta3_algorithm{"Invalid", "Zeta3", "Algorithm must be \"wedeniwski\" or \"az\"."};
    const Outcome catalan_algorithm{"Invalid", "Catalan",
                                    "Algorithm must be \"pilehrood-short\" or \"pilehrood-long\"."};
    // Checks on values report this longer name, while an unknown key is reported under the plain
    // "ArcSinlemn". ArcCoth makes the same distinction.
    const std::string asl = "ArcSinlemn(x/y)";
    const std::string coth = "ArcCoth(x)";
    // Three refusals divide up the ratio x/y. From 1 upwards it is not_less, as for 3/2. Just
    // below 1 it is too_close, as for 65534/65535. Above 3/4 up to 15/16 it is beyond_limit. A
    // ratio of exactly 3/4 loads.
    const Outcome too_close{"Invalid", asl, "x/y is too close to 1.0. Series converges too slowly."};
    const Outcome beyond_limit{"Invalid", asl, "x/y must be at most 3/4 or series converges too slowly."};
    const Outcome not_less{"Invalid", asl, "x must be less than y or series won't converge."};
    // Many rows sit on either side of a limit. 65535^4 fits in 64 bits, but 65536^4 is 2^64 and
    // does not. For x = 2, a coefficient of 4611686018427387903 gives 2^63 - 2 and loads, one more
    // gives 2^63 and fails, and the product -2^63 is refused as well. 49151/65535 is below 3/4
    // because 4 * 49151 = 196604 is less than 3 * 65535 = 196605; 49152 gives 196608 and is past
    // it. For ArcCoth, 4294967295 * 2147483648 is 2^63 - 2^31 and still fits.
    const std::vector<Case> cases = {
        // Pi.
        {"{Pi : {}}", loads},
        {"{Pi : {Power : -1 Algorithm : \"ramanujan\"}}", loads},
        {"{Pi : {Algorithm : \"chudnovsky\"}}", loads},
        {"{Pi : {Algorithm : \"Chudnovsky\"}}", pi_algorithm},
        {"{Pi : {Algorithm : \"\"}}", pi_algorithm},
        {"{Pi : {Power : 0}}", power_pi},
        {"{Pi : {Power : 2}}", power_pi},
        // The power is read before the algorithm.
        {"{Pi : {Power : 2 Algorithm : \"x\"}}", power_pi},
        {"{Pi : {Algorithm : 1}}", {"Parse", "", "Expected String, got Integer."}},
        {"{Pi : {Radix : 10}}", {"Invalid", "Pi", "Invalid Key: Radix"}},
        {"{Pi : 1}", {"Parse", "", "Pi: Expected Object, got Integer."}},
        // Zeta3.
        {"{Zeta3 : {}}", loads},
        {"{Zeta3 : {Algorithm : \"az\" Power : -1}}", loads},
        {"{Zeta3 : {Algorithm : \"AZ\"}}", zeta3_algorithm},
        {"{Zeta3 : {Power : -2}}", {"Invalid", "Zeta3", "Power must be 1 or -1."}},
        {"{Zeta3 : {Coefficient : 1}}", {"Invalid", "Zeta3", "Invalid Key: Coefficient"}},
        // Catalan.
        {"{Catalan : {}}", loads},
        {"{Catalan : {Algorithm : \"pilehrood-long\" Power : -1}}", loads},
        {"{Catalan : {Algorithm : \"Pilehrood\"}}", catalan_algorithm},
        {"{Catalan : {Algorithm : \"guillera2008\"}}", catalan_algorithm},
        {"{Catalan : {Power : 0}}", {"Invalid", "Catalan", "Power must be 1 or -1."}},
        // ArcSinlemn: x, then y, then both, then the coefficient and the power.
        {"{ArcSinlemn : {x : 1 y : 2}}", loads},
        {"{ArcSinlemn : {x : 65534 y : 65535}}", too_close},
        {"{ArcSinlemn : {x : 1 y : 65535}}", loads},
        {"{ArcSinlemn : {x : 1 y : 65536}}", {"Invalid", asl, "y^4 doesn't fit into a machine word: 65536"}},
        {"{ArcSinlemn : {x : 65536 y : 65537}}", {"Invalid", asl, "x^4 doesn't fit into a machine word: 65536"}},
        {"{ArcSinlemn : {x : 9223372036854775807 y : 2}}",
         {"Invalid", asl, "x^4 doesn't fit into a machine word: 9223372036854775807"}},
        // 15/16 is exactly the loader's 0.9375, but past the series' 3/4.
        {"{ArcSinlemn : {x : 15 y : 16}}", beyond_limit},
        {"{ArcSinlemn : {x : 3 y : 4}}", loads},
        {"{ArcSinlemn : {x : 49151 y : 65535}}", loads},
        {"{ArcSinlemn : {x : 49152 y : 65535}}", beyond_limit},
        {"{ArcSinlemn : {x : 0 y : 2}}", {"Invalid", asl, "Argument for ArcSinlemn is invalid: 0"}},
        {"{ArcSinlemn : {x : -3 y : 2}}", {"Invalid", asl, "Argument for ArcSinlemn is invalid: -3"}},
        {"{ArcSinlemn : {x : 1 y : 0}}", {"Invalid", asl, "Argument for ArcSinlemn is invalid: 0"}},
        {"{ArcSinlemn : {x : 2 y : 2}}", not_less},
        {"{ArcSinlemn : {x : 3 y : 2}}", not_less},
        {"{ArcSinlemn : {x : 1 y : 2 Power : -1 Coefficient : -7}}", loads},
        {"{ArcSinlemn : {x : 1 y : 2 Power : 0}}", {"Invalid", asl, "Power must be 1 or -1."}},
        {"{ArcSinlemn : {x : 1 y : 2 Coefficient : 0}}", {"Invalid", asl, "Coefficient must not be 0."}},
        {"{ArcSinlemn : {x : 1 y : 2 Coefficient : 9223372036854775807}}", loads},
        {"{ArcSinlemn : {x : 1 y : 2 Coefficient : -9223372036854775807}}", loads},
        {"{ArcSinlemn : {x : 1 y : 2 Coefficient : -9223372036854775808}}",
         {"Invalid", asl, "x * Coefficient doesn't fit into a machine word: 1 * -9223372036854775808"}},
        {"{ArcSinlemn : {x : 2 y : 3 Coefficient : 4611686018427387903}}", loads},
        {"{ArcSinlemn : {x : 2 y : 3 Coefficient : 4611686018427387904}}",
         {"Invalid", asl, "x * Coefficient doesn't fit into a machine word: 2 * 4611686018427387904"}},
        {"{ArcSinlemn : {x : 2 y : 3 Coefficient : -4611686018427387904}}",
         {"Invalid", asl, "x * Coefficient doesn't fit into a machine word: 2 * -4611686018427387904"}},
        // The coefficient is checked before the power.
        {"{ArcSinlemn : {x : 1 y : 2 Coefficient : 0 Power : 2}}", {"Invalid", asl, "Coefficient must not be 0."}},
        {"{ArcSinlemn : {y : 2}}", {"KeyNotFound", "", "x"}},
        {"{ArcSinlemn : {x : 1}}", {"KeyNotFound", "", "y"}},
        {"{ArcSinlemn : {x : \"1\" y : 2}}", {"Parse", "", "Expected Integer, got String."}},
        {"{ArcSinlemn : {x : 1 y : 2 z : 3}}", {"Invalid", "ArcSinlemn", "Invalid Key: z"}},
        {"{ArcSinlemn : 1}", {"Parse", "", "ArcSinlemn: Expected Object, got Integer."}},
        // ArcCoth: x, then the coefficient and the power.
        {"{ArcCoth : {x : 2}}", loads},
        {"{ArcCoth : {x : 1}}", {"Invalid", coth, "Argument must be greater than 1: x = 1"}},
        {"{ArcCoth : {x : -5}}", {"Invalid", coth, "Argument must be greater than 1: x = -5"}},
        {"{ArcCoth : {x : 4294967295}}", loads},
        {"{ArcCoth : {x : 4294967296}}", {"Invalid", coth, "Argument is too large: x = 4294967296"}},
        {"{ArcCoth : {x : 9223372036854775807}}", {"Invalid", coth, "Argument is too large: x = 9223372036854775807"}},
        {"{ArcCoth : {x : 3 Power : -1 Coefficient : -1}}", loads},
        {"{ArcCoth : {x : 3 Power : 2}}", {"Invalid", coth, "Power must be 1 or -1."}},
        {"{ArcCoth : {x : 3 Coefficient : 0}}", {"Invalid", coth, "Coefficient must not be 0."}},
        {"{ArcCoth : {x : 4294967295 Coefficient : 2147483648}}", loads},
        {"{ArcCoth : {x : 4294967295 Coefficient : 2147483649}}",
         {"Invalid", coth, "x * Coefficient doesn't fit into a machine word: 4294967295 * 2147483649"}},
        {"{ArcCoth : {}}", {"KeyNotFound", "", "x"}},
        {"{ArcCoth : {x : 3 y : 4}}", {"Invalid", "ArcCoth", "Invalid Key: y"}},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so that output from one load does not carry over into the next.
        test::ConsoleCapture console;
        EXPECT_EQ(outcome_of(c.text), c.outcome) << c.text;
    }
}

TEST(ConstantNodes, NodesKeepWhatTheyRead) {
    test::ConsoleCapture console;
    // Power and algorithm both differ from their defaults, so a node that ignored its object would
    // fail here.
    const auto pi = test::load_formula_text("{Pi : {Power : -1 Algorithm : \"ramanujan\"}}");
    const auto* p = dynamic_cast<const Formulas::PiNode*>(pi.get());
    // The cast gives null for a node of another type; the assertion must come before the members
    // are read.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->power, -1);
    // The algorithm's name is kept as a flag: true for "chudnovsky", false for "ramanujan". The
    // Zeta3 and Catalan nodes keep theirs the same way.
    EXPECT_FALSE(p->chudnovsky);
    const auto zeta3 = test::load_formula_text("{Zeta3 : {Algorithm : \"az\"}}");
    const auto* z = dynamic_cast<const Formulas::Zeta3Node*>(zeta3.get());
    ASSERT_NE(z, nullptr);
    // No Power was given, so this is the default of 1.
    EXPECT_EQ(z->power, 1);
    EXPECT_FALSE(z->wedeniwski);
    const auto catalan = test::load_formula_text("{Catalan : {}}");
    const auto* k = dynamic_cast<const Formulas::CatalanNode*>(catalan.get());
    ASSERT_NE(k, nullptr);
    // With no Algorithm in the object, Catalan takes the short form.
    EXPECT_TRUE(k->short_form);
    // y is written before x on purpose: values are found by key, so the order in the text must not
    // swap them.
    const auto asl = test::load_formula_text("{ArcSinlemn : {y : 23 x : 7 Coefficient : -4 Power : -1}}");
    const auto* a = dynamic_cast<const Formulas::ArcSinlemn*>(asl.get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->x, 7);
    EXPECT_EQ(a->y, 23);
    EXPECT_EQ(a->coefficient, -4);
    EXPECT_EQ(a->power, -1);
    const auto coth = test::load_formula_text("{ArcCoth : {x : 9}}");
    const auto* c = dynamic_cast<const Formulas::ArcCoth*>(coth.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->x, 9);
    // An omitted Coefficient is 1, as is an omitted Power.
    EXPECT_EQ(c->coefficient, 1);
    EXPECT_EQ(c->power, 1);
}

// Swap mode builds the constants' own swap evaluators (their runs:
// swap_constant_nodes_test.cpp).
TEST(ConstantNodes, SwapModeBuildsTheConstantsSwapEvaluators) {
    test::ConsoleCapture console;
    // Declared ahead of the context that points to it and of the evaluators built from that
    // context, so it is destroyed after them.
    test::InMemoryFarAllocator allocator;
    const SwapContext context{&allocator, uint64_t(1) << 30, 2};
    struct Case {
        const char* text;
        // A reference, because std::type_info cannot be copied; the objects that typeid refers to
        // live until the program ends.
        const std::type_info& type;
    };
    const Case cases[] = {
        {"{Pi : {}}", typeid(PiEvaluatorS)},
        {"{Zeta3 : {}}", typeid(Zeta3EvaluatorS)},
        {"{Catalan : {}}", typeid(CatalanEvaluatorS)},
        {"{ArcSinlemn : {x : 1 y : 2}}", typeid(ArcSinlemnNodeEvaluatorS)},
        {"{ArcCoth : {x : 2}}", typeid(ArcCothNodeEvaluatorS)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::unique_ptr<FormulaEvaluatorS> e = test::load_formula_text(c.text)->make_evaluator_s(context, 10);
        // Must stop on null, since applying typeid to a null pointer's target would throw.
        ASSERT_NE(e, nullptr);
        // Compares the exact dynamic type. Unlike a dynamic_cast, this would not accept a class
        // derived from the expected one.
        EXPECT_EQ(typeid(*e), c.type);
        // An evaluator may provide more words than the 10 requested, but not fewer.
        EXPECT_GE(e->result_words, 10u);
        // The far memory need is already known once the evaluator is built; nothing has been run
        // at this point.
        EXPECT_GT(e->far_peak_bytes, 0u);
    }
}

// Heap bytes in use by glibc's allocator. Under a sanitizer's allocator both
// readings stay equal (0) and LeakSanitizer does the check instead.
uint64_t heap_in_use() {
    const struct mallinfo2 m = mallinfo2();
    // uordblks counts the bytes in use inside the arenas, hblkhd those in blocks that were mapped
    // separately. Large allocations take the second route, so a leak of one would go unseen if
    // only the first were read.
    return m.uordblks + m.hblkhd;
}

// A build that fails after its series and plans exist releases all of them:
// the fused object's raw storage, the plan's nodes, the evaluators of the
// terms before a failing one.
TEST(ConstantNodes, ABuildThatFailsLateFreesEverything) {
    constexpr uint64_t n = 300;
    test::ConsoleCapture console;
    // The third term of a sum fails once the first two are built.
    const auto tree = test::load_formula_text("{LinearCombination : [[1 {Pi : {}}] [2 {ArcCoth : {x : 2}}] "
                                "[3 {ArcSinlemn : {x : 1 y : 2}}]]}");
    auto& sum = dynamic_cast<Formulas::LinearCombination&>(*tree);
    // The loader refuses a power of 2, so it is set on the finished node. That moves the failure
    // from loading to building, after the evaluators for Pi and ArcCoth have been made.
    dynamic_cast<Formulas::ArcSinlemn&>(*sum.terms[2]).power = 2;
    struct Case {
        const char* name;
        // Each closure makes an evaluator and drops it at once, so whatever a successful build
        // held would be gone too. The last closure refers to the tree above, which has to outlive
        // the table.
        std::function<void()> build;
        const char* function;
        const char* message;
    };
    // The named function shows how far a build got. A bad power is refused in PSR_SeriesB(),
    // whereas a ratio or product out of range is refused by the ArcSinlemn series itself. In the
    // overflow case, 2 * INT64_MAX is about twice what a signed word can hold.
    const std::vector<Case> cases = {
        {"Zeta3, power 2", [] { Zeta3EvaluatorB(true, 2, n, kTds); }, "PSR_SeriesB()", "Power must be 1 or -1."},
        {"Catalan long, power 2", [] { CatalanEvaluatorB(false, 2, n, kTds); }, "PSR_SeriesB()",
         "Power must be 1 or -1."},
        {"ArcCoth, power 0", [] { ArcCothNodeEvaluatorB(0, 3, 1, n, kTds); }, "PSR_SeriesB()",
         "Power must be 1 or -1."},
        {"ArcSinlemn, power 2", [] { ArcSinlemnNodeEvaluatorB(2, 1, 2, 1, n, kTds); }, "PSR_SeriesB()",
         "Power must be 1 or -1."},
        // What the loader's 3/4 check spares a formula at run time.
        {"ArcSinlemn 15/16", [] { ArcSinlemnNodeEvaluatorB(1, 15, 16, 1, n, kTds); },
         "ArcSinlemn_Series_BigFloatR()", "Convergence is too slow: N / D < 0.75"},
        {"ArcSinlemn, x c overflows", [] { ArcSinlemnNodeEvaluatorB(1, 2, 3, INT64_MAX, n, kTds); },
         "ArcSinlemn_Series_BigFloatR()", "x * c does not fit into a machine word."},
        {"the third term of a sum", [&] { tree->make_evaluator_b(n, kTds); }, "PSR_SeriesB()",
         "Power must be 1 or -1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Once first, so that what is made once per program is made.
        EXPECT_THROW(c.build(), InvalidParametersException);
        // Read only after the first attempt, so storage that stays allocated for the whole program
        // is already in the figure.
        const uint64_t before = heap_in_use();
        try {
            c.build();
            // ADD_FAILURE records the failure and goes on, so the heap is still compared and the
            // remaining cases still run.
            ADD_FAILURE() << "built";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, c.function);
            EXPECT_EQ(e.message, c.message);
        }
        // Compared after the handler has ended. Inside it the exception object and its strings
        // would still be alive and would count as bytes not released.
        EXPECT_EQ(heap_in_use(), before);
    }
}

void arcsinlemn(mpfr_ptr out, unsigned long x, unsigned long y) { test::set_arcsinlemn(out, x, y); }

// Uses arccoth(x) = atanh(1/x), working in place: for x = 2, out holds 1, then 0.5, then about
// 0.5493. x must be greater than 1 in magnitude, or the argument leaves the open interval on which
// atanh is finite.
void arccoth(mpfr_ptr out, long x) {
    mpfr_set_si(out, 1, MPFR_RNDN);
    mpfr_div_si(out, out, x, MPFR_RNDN);
    mpfr_atanh(out, out, MPFR_RNDN);
}

// Like the two below, this rounds to the precision v already has, so the caller sets the accuracy
// when creating the value.
void pi(mpfr_ptr v) { mpfr_const_pi(v, MPFR_RNDN); }
void zeta3(mpfr_ptr v) { mpfr_zeta_ui(v, 3, MPFR_RNDN); }
void catalan(mpfr_ptr v) { mpfr_const_catalan(v, MPFR_RNDN); }

std::function<void(mpfr_ptr)> times(long c, std::function<void(mpfr_ptr)> f) {
    // Captures by copy, so the returned function can be kept in a table after c and f are gone.
    return [=](mpfr_ptr v) {
        f(v);
        mpfr_mul_si(v, v, c, MPFR_RNDN);
    };
}

std::function<void(mpfr_ptr)> reciprocal(std::function<void(mpfr_ptr)> f) {
    // Inverts whatever f leaves in v, a factor included. reciprocal(times(-4, f)) is 1 / (-4 f),
    // which is what a node with Coefficient -4 and Power -1 must give: the coefficient is applied
    // before the inversion.
    return [=](mpfr_ptr v) {
        f(v);
        mpfr_ui_div(v, 1, v, MPFR_RNDN);
    };
}

// The lines a run printed, colour escapes and status redraws aside.
std::vector<std::string> headings_of(const std::string& output) {
    std::vector<std::string> lines;
    for (const std::string& line : test::printed_lines(output)) {
        // Drops only empty lines. Everything else stays, so a line that a run should not print
        // makes the comparison with the expected headings fail.
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

TEST(ConstantNodes, ValuesAtTenThousandDigitsAndTheirHeadings) {
    // 10000 digits need about 33219.3 bits, or 519.05 words of 64 bits. That rounds up to 520, and
    // two extra words make 522.
    const uint64_t words = static_cast<uint64_t>(std::ceil(10000 * std::log2(10.0) / 64.0)) + 2;
    const ComputeContext context = test::constants_context(kTds);
    struct Case {
        const char* text;
        std::vector<std::string> headings;
        // Fills a value whose precision is already set with the expected result, computed through
        // MPFR and independently of the evaluator under test.
        std::function<void(mpfr_ptr)> want;
        bool sum = false;  // a LinearCombination, which leaves the output separated
    };
    // The headings show the coefficient but not the power: 1 is left out, -1 becomes a bare minus
    // sign, and other values are printed in full. In a sum the outer weight is not shown. The last
    // two cases have the same value, but only the one with the 8 and 4 inside the nodes prints
    // them.
    const std::vector<Case> cases = {
        {"{Pi : {}}", {"Pi - Chudnovsky (1988):"}, pi},
        {"{Pi : {Algorithm : \"ramanujan\"}}", {"Pi - Ramanujan (1910):"}, pi},
        {"{Pi : {Power : -1}}", {"Pi - Chudnovsky (1988):"}, reciprocal(pi)},
        {"{Pi : {Power : -1 Algorithm : \"ramanujan\"}}", {"Pi - Ramanujan (1910):"}, reciprocal(pi)},
        {"{Zeta3 : {}}", {"Zeta(3) - Wedeniwski (1998):"}, zeta3},
        {"{Zeta3 : {Algorithm : \"az\"}}", {"Zeta(3) - Amdeberhan-Zeilberger (1997):"}, zeta3},
        {"{Zeta3 : {Power : -1}}", {"Zeta(3) - Wedeniwski (1998):"}, reciprocal(zeta3)},
        {"{Catalan : {}}", {"Catalan - Pilehrood (2010-short):"}, catalan},
        {"{Catalan : {Algorithm : \"pilehrood-long\"}}", {"Catalan - Pilehrood (2010-long):"}, catalan},
        {"{Catalan : {Algorithm : \"pilehrood-long\" Power : -1}}", {"Catalan - Pilehrood (2010-long):"},
         reciprocal(catalan)},
        {"{ArcCoth : {x : 2}}", {"ArcCoth( 2 ):"}, [](mpfr_ptr v) { arccoth(v, 2); }},
        {"{ArcCoth : {x : 7 Coefficient : 3}}", {"3 ArcCoth( 7 ):"}, times(3, [](mpfr_ptr v) { arccoth(v, 7); })},
        {"{ArcCoth : {x : 2 Coefficient : -1}}", {"- ArcCoth( 2 ):"}, times(-1, [](mpfr_ptr v) { arccoth(v, 2); })},
        {"{ArcCoth : {x : 4294967295 Power : -1}}", {"ArcCoth( 4294967295 ):"},
         reciprocal([](mpfr_ptr v) { arccoth(v, 4294967295); })},
        {"{ArcSinlemn : {x : 1 y : 2}}", {"ArcSinlemn( 1/2 ):"}, [](mpfr_ptr v) { arcsinlemn(v, 1, 2); }},
        // The largest ratio the series takes.
        {"{ArcSinlemn : {x : 3 y : 4 Coefficient : 5}}", {"5 ArcSinlemn( 3/4 ):"},
         times(5, [](mpfr_ptr v) { arcsinlemn(v, 3, 4); })},
        {"{ArcSinlemn : {x : 7 y : 23 Coefficient : -4 Power : -1}}", {"-4 ArcSinlemn( 7/23 ):"},
         reciprocal(times(-4, [](mpfr_ptr v) { arcsinlemn(v, 7, 23); }))},
        {"{ArcSinlemn : {x : 1 y : 2 Coefficient : -1}}", {"- ArcSinlemn( 1/2 ):"},
         times(-1, [](mpfr_ptr v) { arcsinlemn(v, 1, 2); })},
        // Gauss: 8 ArcSinlemn(1/2) + 4 ArcSinlemn(7/23) = 2 Pi / AGM(1, sqrt 2).
        {"{LinearCombination : [[8 {ArcSinlemn : {x : 1 y : 2}}] [4 {ArcSinlemn : {x : 7 y : 23}}]]}",
         {"ArcSinlemn( 1/2 ):", "ArcSinlemn( 7/23 ):"}, test::set_lemniscate, true},
        {"{LinearCombination : [[1 {ArcSinlemn : {x : 1 y : 2 Coefficient : 8}}] "
         "[1 {ArcSinlemn : {x : 7 y : 23 Coefficient : 4}}]]}",
         {"8 ArcSinlemn( 1/2 ):", "4 ArcSinlemn( 7/23 ):"}, test::set_lemniscate, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Declared outside the try block, because the evaluator is run after it.
        std::unique_ptr<FormulaEvaluatorB> e;
        try {
            e = test::load_formula_text(c.text)->make_evaluator_b(words, kTds);
        } catch (const StringException& x) {
            // Puts the exception's own function and message into the test report. FAIL also
            // returns from the test, so a null evaluator is never dereferenced below.
            FAIL() << x.function << ": " << x.message;
        }
        // The precision is derived from the word count and must be fixed before the oracle fills
        // the value.
        MpfrValue want(test::oracle_bits(words));
        c.want(want);
        const test::EvaluatorRun<> r(*e, context, true);
        EXPECT_EQ(r.separated, c.sum);
        EXPECT_TRUE(r.run.intact());
        EXPECT_TRUE(test::agrees_to(r.run.D.view, want, words));
        // The whole console output is compared, so the headings must be complete, in order and the
        // only lines printed.
        EXPECT_EQ(headings_of(r.console), c.headings);
        std::vector<std::string> logged;
        for (const std::string& line : r.log) {
            for (const std::string& heading : c.headings) {
                // The log may hold other lines, so only those equal to one of this case's headings
                // are collected, in the order logged. The headings within a case differ from one
                // another, so a line is collected at most once.
                if (line == heading) logged.push_back(line);
            }
        }
        // Fails if a heading was not logged, was logged twice or came in the wrong order.
        // Unrelated log lines make no difference here, unlike in the console check.
        EXPECT_EQ(logged, c.headings);
    }
}

}  // namespace
}  // namespace constant_nodes_test
}  // namespace kvp
