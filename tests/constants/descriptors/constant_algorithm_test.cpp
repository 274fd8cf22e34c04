#include "constants/algorithms/constant_algorithm.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/config_test_util.h"
#include "constants/descriptors/constant_descriptor.h"
#include "constants/constants_fixture.h"
#include "constants/gamma/brent_mcmillan.h"
#include "console_capture.h"
#include "core/exceptions.h"
#include "functions/capturing_sink.h"

namespace kvp {
namespace {

using test::GuardedBlock;
using test::GuardedView;
using test::MpfrValue;

std::unique_ptr<ConstantAlgorithmB> made(ConstantId id, const std::string& algorithm, uint64_t p, uint64_t tasks) {
    auto constant = make_default_constant(id);
    constant->set_algorithm(algorithm);
    constant->set_precision(p);
    return constant->make_ram_algorithm(tasks, 0);
}

uint64_t item_bytes(const ConstantAlgorithmB& object) {
    return (8 * object.result_length() + 63) / 64 * 64 + object.scratch_bytes();
}

TEST(ConstantAlgorithmB, NamesAndFlagsOfEveryAlgorithmThatExists) {
    struct Case {
        ConstantId id;
        const char* algorithm;
        const char* short_name;
        const char* long_name;
        const char* item;
        bool reduced;
    };
    const Case cases[] = {
        {constant_sqrt, "newton", "Newton", "Newton's Method", "InvSqrt", false},
        {constant_goldenratio, "newton", "Newton", "Newton's Method", "GoldenRatio", false},
        {constant_e, "exp(1)", "exp(1)", "Taylor Series of exp(1)", "e", false},
        {constant_e, "exp(-1)", "exp(-1)", "Taylor Series of exp(-1)", "e", false},
        {constant_pi, "chudnovsky", "Chudnovsky", "Chudnovsky (1988)", "Pi", false},
        {constant_pi, "ramanujan", "Ramanujan", "Ramanujan (1910)", "Pi", false},
        {constant_pi, "chudnovsky-reduced", "Chudnovsky (reduced)", "Chudnovsky (1988) (reduced memory)", "Pi", true},
        {constant_pi, "ramanujan-reduced", "Ramanujan (reduced)", "Ramanujan (1910) (reduced memory)", "Pi", true},
        {constant_zeta3, "wedeniwski", "Wedeniwski", "Wedeniwski (1998)", "Series", false},
        {constant_zeta3, "az", "AZ", "Amdeberhan-Zeilberger (1997)", "Series", false},
        {constant_catalan, "pilehrood-short", "Pilehrood (short)", "Pilehrood (2010-short)", "Series", false},
        {constant_catalan, "guillera2019", "Guillera (2019)", "Guillera (2019)", "Series", false},
        {constant_catalan, "pilehrood-long", "Pilehrood (long)", "Pilehrood (2010-long)", "Series", false},
        {constant_catalan, "guillera2008", "Guillera (2008)", "Guillera (2008)", "Series", false},
        {constant_catalan, "lupas", "Lupas", "Lupas (2000)", "Series", false},
        {constant_catalan, "huvent", "Huvent", "Huvent (2006)", "Series", false},
        // 100 words: k = 11, the refined form plans with 10.
        {constant_gamma, "brent-refined", "Brent-McMillan (refined)", "Brent-McMillan with Refinement ( n = 2^10 )",
         "EulerGamma", false},
        {constant_gamma, "brent-original", "Brent-McMillan", "Brent-McMillan ( n = 2^11 )", "EulerGamma", false},
    };
    // The start-up tables, which the plans size their products with.
    (void)test::constants_context(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.algorithm);
        const auto object = made(c.id, c.algorithm, 100, 0);
        ASSERT_TRUE(object);
        EXPECT_EQ(object->short_name(), c.short_name);
        EXPECT_EQ(object->long_name(), c.long_name);
        EXPECT_EQ(object->reduced_memory, c.reduced);
        EXPECT_EQ(object->precision_words, 100u);
        EXPECT_EQ(object->tasks, 1u);  // 0 is taken as 1
        EXPECT_EQ(object->product_limit_bits, 110u * 2 * 64);
        ASSERT_EQ(object->items.size(), 1u);
        EXPECT_EQ(std::string(object->items[0].name), c.item);
        EXPECT_EQ(object->items[0].bytes, item_bytes(*object));
        EXPECT_GT(object->result_length(), 100u);
    }
    EXPECT_EQ(made(constant_pi, "chudnovsky", 100, 6)->tasks, 6u);
}

// An object of given figures: its one item is the result in whole lines
// plus the workspace.
class FixedFigures final : public ConstantAlgorithmB {
public:
    FixedFigures(uint64_t words, uint64_t bytes) : ConstantAlgorithmB(7, 0, false), words_(words), bytes_(bytes) {
        add_item("Fixed");
    }
    std::string short_name() const override { return "Fixed"; }
    uint64_t result_length() const override { return words_; }
    uint64_t scratch_bytes() const override { return bytes_; }
    void run(bool&, const ComputeContext&, ConsoleStatus*, BigFloat<uint64_t>&, const AlignedBufferC&) const override {}

private:
    uint64_t words_, bytes_;
};

TEST(ConstantAlgorithmB, TheItemIsTheResultInWholeLinesAndTheWorkspace) {
    const std::tuple<uint64_t, uint64_t, uint64_t> cases[] = {
        {13, 1000, 1128}, {8, 0, 64}, {0, 5, 5}, {9, 64, 192}};
    for (const auto& [words, bytes, item] : cases) {
        const FixedFigures object(words, bytes);
        ASSERT_EQ(object.items.size(), 1u);
        EXPECT_EQ(std::string(object.items[0].name), "Fixed");
        EXPECT_EQ(object.items[0].bytes, item) << words << " " << bytes;
        EXPECT_EQ(object.long_name(), "Fixed");
        EXPECT_EQ(object.tasks, 1u);
        EXPECT_EQ(object.product_limit_bits, 17u * 128);
    }
}

TEST(ConstantAlgorithmB, IndexesOutsideTheTableMakeNothing) {
    for (ConstantId id : {constant_sqrt, constant_goldenratio, constant_e, constant_pi, constant_zeta3, constant_catalan,
                          constant_gamma, constant_brent}) {
        auto constant = make_default_constant(id);
        auto& builtin = dynamic_cast<BuiltinConstant&>(*constant);
        for (int32_t index : {-1, static_cast<int32_t>(builtin.algorithms().size()), 1000}) {
            builtin.algorithm = index;
            EXPECT_EQ(constant->make_ram_algorithm(1, 0), nullptr) << id << " " << index;
        }
    }
}

TEST(ConstantAlgorithmB, RootResultLengthsLeaveRoomForTheFinishingWords) {
    struct Case {
        uint64_t p;
        uint64_t sqrt_length;
        uint64_t golden_length;
    };
    for (const Case& c : {Case{100, 128, 128}, Case{107, 128, 136}, Case{1000, 1024, 1024}}) {
        SCOPED_TRACE(c.p);
        const SqrtAlgorithmB sqrt(2, c.p, 3);
        const GoldenRatioAlgorithmB golden(c.p, 3);
        EXPECT_EQ(sqrt.plan.result_words, c.p + 20);
        EXPECT_EQ(sqrt.result_length(), c.sqrt_length);
        EXPECT_EQ(golden.result_length(), c.golden_length);
        EXPECT_EQ(sqrt.scratch_bytes(), sqrt.plan.scratch_bytes + 8 * sqrt.plan.workspace_words);
        EXPECT_EQ(golden.scratch_bytes(), golden.golden_ratio.workspace_bytes());
        EXPECT_EQ(sqrt.items[0].bytes, 8 * sqrt.result_length() + sqrt.scratch_bytes());
        EXPECT_EQ(golden.items[0].bytes, 8 * golden.result_length() + golden.scratch_bytes());
    }
}

// The object's own figures are all the memory its run touches.
void run_in_planned_memory(const ConstantAlgorithmB& object, MpfrValue& want, const std::vector<std::string>& titles) {
    const ComputeContext ctx = test::newton_context(4);
    GuardedView<uint64_t> result(object.result_length());
    GuardedBlock workspace(object.scratch_bytes());
    test::CapturingSink sink;
    bool fresh = true;
    object.run(fresh, ctx, &sink, result.view, AlignedBufferC{workspace.data(), workspace.bytes()});
    EXPECT_FALSE(fresh);
    EXPECT_TRUE(result.intact() && workspace.guards_intact());
    EXPECT_EQ(sink.titles, titles);
    EXPECT_LE(test::relative_error_bits(result.view, want), 4.0 - 64.0 * static_cast<double>(object.precision_words));
}

TEST(ConstantAlgorithmB, SquareRootsAndTheGoldenRatioEqualMpfrAtAThousandWords) {
    const uint64_t p = 1000;
    for (uint64_t n : {2ull, 3ull, 1000003ull, 9223372036854775783ull}) {
        SCOPED_TRACE(n);
        auto constant = make_default_constant(constant_sqrt);
        constant->parse_parameter(std::to_string(n));
        constant->set_precision(p);
        const auto object = constant->make_ram_algorithm(4, 0);
        MpfrValue want(64 * (p + 4));
        mpfr_set_ui(want, n, MPFR_RNDN);
        mpfr_sqrt(want, want, MPFR_RNDN);
        run_in_planned_memory(*object, want, {"InvSqrt(" + std::to_string(n) + ")...", "Finishing..."});
    }
    auto constant = make_default_constant(constant_goldenratio);
    constant->set_precision(p);
    const auto object = constant->make_ram_algorithm(4, 0);
    MpfrValue want(64 * (p + 4));
    mpfr_sqrt_ui(want, 5, MPFR_RNDN);
    mpfr_add_ui(want, want, 1, MPFR_RNDN);
    mpfr_div_2ui(want, want, 1, MPFR_RNDN);
    run_in_planned_memory(*object, want, {"InvSqrt(5)...", "Finishing..."});
}

// Every algorithm that exists, made by its descriptor as a session makes it
// and run in exactly its own figures, against MPFR.
class EveryAlgorithm : public ::testing::TestWithParam<uint64_t> {};

INSTANTIATE_TEST_SUITE_P(Targets, EveryAlgorithm, ::testing::Values(100, 1000),
                         [](const auto& info) { return std::to_string(info.param) + "words"; });

TEST_P(EveryAlgorithm, GivesItsConstant) {
    const uint64_t words = GetParam();
    const ComputeContext ctx = test::constants_context(4);
    struct Case {
        ConstantId id;
        int algorithms;
        void (*oracle)(mpfr_ptr);
        bool fresh_after = false;
    };
    const Case cases[] = {
        {constant_e, 2, [](mpfr_ptr v) { mpfr_set_ui(v, 1, MPFR_RNDN), mpfr_exp(v, v, MPFR_RNDN); }},
        {constant_pi, 4, [](mpfr_ptr v) { mpfr_const_pi(v, MPFR_RNDN); }},
        {constant_zeta3, 2, [](mpfr_ptr v) { mpfr_zeta_ui(v, 3, MPFR_RNDN); }},
        {constant_catalan, 6, [](mpfr_ptr v) { mpfr_const_catalan(v, MPFR_RNDN); }},
        {constant_gamma, 2, [](mpfr_ptr v) { mpfr_const_euler(v, MPFR_RNDN); }, true},
    };
    for (const Case& c : cases) {
        MpfrValue want(test::oracle_bits(words));
        c.oracle(want);
        for (int algorithm = 0; algorithm < c.algorithms; algorithm++) {
            auto constant = make_default_constant(c.id);
            constant->set_algorithm(std::to_string(algorithm));
            constant->set_precision(words);
            SCOPED_TRACE(constant->algorithm_key());
            const std::unique_ptr<ConstantAlgorithmB> object = constant->make_ram_algorithm(4, 0);
            bool fresh = true;
            test::ConstantRun run(object->result_length(), object->scratch_bytes());
            object->run(fresh, ctx, nullptr, run.D.view, run.buffer());
            EXPECT_TRUE(run.intact());
            EXPECT_TRUE(test::agrees_to(run.D.view, want, words));
            EXPECT_EQ(fresh, c.fresh_after);
        }
    }
}

// The descriptor's k names both objects; each plans with its own exponent.
TEST(EulerGammaAlgorithmB, NamesAndExponentsFollowTheDescriptorsK) {
    (void)test::constants_context(1);
    auto constant = make_default_constant(constant_brent);
    constant->parse_parameter("20");
    constant->set_precision(100);
    constant->set_algorithm("brent-refined");
    const auto refined = constant->make_ram_algorithm(1, 0);
    const auto& r = dynamic_cast<const EulerGammaAlgorithmB&>(*refined);
    EXPECT_EQ(r.long_name(), "Brent-McMillan with Refinement ( n = 2^19 )");
    ASSERT_TRUE(r.refined);
    EXPECT_EQ(r.refined->k, 19u);
    EXPECT_FALSE(r.original);
    constant->set_algorithm("brent-original");
    const auto original = constant->make_ram_algorithm(1, 0);
    const auto& o = dynamic_cast<const EulerGammaAlgorithmB&>(*original);
    EXPECT_EQ(o.long_name(), "Brent-McMillan ( n = 2^20 )");
    ASSERT_TRUE(o.original);
    EXPECT_EQ(o.original->k, 20u);
}

std::unique_ptr<ConstantAlgorithmB> brent_object(uint32_t k, uint64_t words, const char* algorithm) {
    auto constant = make_default_constant(constant_brent);
    constant->parse_parameter(std::to_string(k));
    constant->set_precision(words);
    constant->set_algorithm(algorithm);
    return constant->make_ram_algorithm(2, 0);
}

// The message the run of "brent" with k at `words` is refused with when it
// starts, before it writes anything; empty when it runs.
std::string brent_refusal(uint32_t k, uint64_t words, const char* algorithm) {
    const auto object = brent_object(k, words, algorithm);
    try {
        object->raise_refusal();
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(object->result_length(), 0u);
        EXPECT_EQ(object->scratch_bytes(), 0u);
        return e.message;
    }
    return "";
}

// "brent" with k at `words` runs to the Euler-Mascheroni constant.
void expect_brent_runs(uint32_t k, uint64_t words, const char* algorithm) {
    const ComputeContext ctx = test::constants_context(2);
    const auto object = brent_object(k, words, algorithm);
    object->raise_refusal();
    bool fresh = false;
    test::ConstantRun run(object->result_length(), object->scratch_bytes());
    object->run(fresh, ctx, nullptr, run.D.view, run.buffer());
    EXPECT_TRUE(run.intact());
    MpfrValue want(test::oracle_bits(words));
    mpfr_const_euler(want, MPFR_RNDN);
    EXPECT_TRUE(test::agrees_to(run.D.view, want, words));
}

std::string too_small(const char* target, const char* limit, uint32_t smallest) {
    return std::string("The current parameter is too small to meet the target precision.\nTarget: ") + target +
           "\nLimit:  " + limit + "\nThe smallest parameter that meets the target is " + std::to_string(smallest) +
           ".";
}

std::string too_large(uint32_t largest) {
    return "The current parameter is too large for the target precision.\n"
           "Its series plan would need more than 10,000 blocks.\n"
           "The largest parameter that meets the target is " +
           std::to_string(largest) + ".";
}

// "brent" with a k too small for the precision is planned (the size may still
// change) but its run is refused before any work, naming the smallest k that
// meets the precision; that k computes the constant to the full precision in
// both forms. A refused run leaves its destination untouched.
TEST(EulerGammaAlgorithmB, SmallParameterIsRefusedAndTheSmallestThatMeetsTheTargetWorks) {
    for (const char* algorithm : {"brent-refined", "brent-original"}) {
        SCOPED_TRACE(algorithm);
        test::ConsoleCapture capture({}, false);
        // 60 words are 2661.7 nats, 1,155 digits; the limit 4 2^8 = 8 2^7 = 1024 nats, 444 digits;
        // 4 2^10 = 4096 nats is the first to reach the target.
        EXPECT_EQ(brent_refusal(8, 60, algorithm), too_small("1,155", "444", 10));
        EXPECT_NE(brent_refusal(9, 60, algorithm), "");
        EXPECT_EQ(capture.output(), "");

        const auto refused = brent_object(8, 60, algorithm);
        const ComputeContext ctx = test::constants_context(2);
        test::ConstantRun run(64, 64 * 64);
        bool fresh = false;
        EXPECT_THROW(refused->run(fresh, ctx, nullptr, run.D.view, run.buffer()), InvalidParametersException);
        EXPECT_FALSE(fresh);
        EXPECT_TRUE(run.intact());

        expect_brent_runs(10, 60, algorithm);
    }
}

// A k so large for the precision that the plan of its series would pass its
// block count (over ten million blocks for k = 30 at 54 words) is not
// planned; when its run starts it is refused, naming the largest k whose
// plan stays within the count (the refined form plans with one less).
TEST(EulerGammaAlgorithmB, ParameterWhosePlanPassesItsBlockCountIsRefusedAtOnce) {
    struct Case {
        uint32_t k;
        const char* algorithm;
        uint32_t largest;
    };
    for (const Case& c : {Case{30, "brent-refined", 20}, Case{40, "brent-original", 19}}) {
        SCOPED_TRACE(std::to_string(c.k) + " " + c.algorithm);
        test::ConsoleCapture capture({}, false);
        EXPECT_EQ(brent_refusal(c.k, 54, c.algorithm), too_large(c.largest));
        EXPECT_EQ(capture.output(), "");
    }
}

// "brent" over the parameters around the range a size accepts, in both forms:
// one below the smallest, the smallest, the largest, one above it, and 40.
// The refused ones are refused when the run starts, before anything is
// printed, naming the bound on their side; the accepted ones run to MPFR's
// digits. The refined form, planning with one less, accepts one more.
class BrentParameterRange : public ::testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Forms, BrentParameterRange, ::testing::Values("brent-original", "brent-refined"),
                         [](const auto& info) { return std::string(info.param[6] == 'r' ? "Refined" : "Original"); });

TEST_P(BrentParameterRange, RefusedOnesNameTheBoundAndTheEdgesRun) {
    const char* algorithm = GetParam();
    const uint32_t shift = std::string(algorithm) == "brent-refined" ? 1 : 0;
    struct Case {
        uint64_t words;
        const char* target;
        const char* limit;  // of one below the smallest
        uint32_t smallest;
        uint32_t largest;  // of the original form
    };
    for (const Case& c : {Case{4, "77", "55", 6, 15}, Case{30, "577", "444", 9, 18}}) {
        SCOPED_TRACE(::testing::Message() << c.words << " words");
        const uint32_t largest = c.largest + shift;
        test::ConsoleCapture capture({}, false);
        EXPECT_EQ(brent_refusal(c.smallest - 1, c.words, algorithm), too_small(c.target, c.limit, c.smallest));
        EXPECT_EQ(brent_refusal(largest + 1, c.words, algorithm), too_large(largest));
        EXPECT_EQ(brent_refusal(40, c.words, algorithm), too_large(largest));
        EXPECT_EQ(capture.take(), "");
        expect_brent_runs(c.smallest, c.words, algorithm);
        expect_brent_runs(largest, c.words, algorithm);
    }
}

// A k whose series would need 2^62 terms or words at this precision is out
// of range, not wrapped; so is 63, whose 2n does not fit a word. The refusal
// names the range this size and form take (those of BrentParameterRange at
// 30 words, which run), or that none meets so large a target.
TEST(EulerGammaAlgorithmB, ParametersWhoseSeriesOutgrowSixtyFourBitsAreOutOfRange) {
    (void)test::constants_context(1);
    struct Case {
        const char* k;
        uint64_t words;
        const char* algorithm;
        const char* valid;
    };
    const char* const none = "No parameter meets the target.";
    const Case cases[] = {
        {"1", (uint64_t(1) << 62) - 1, "brent-original", none},
        {"2", (uint64_t(1) << 62) - 1, "brent-refined", none},
        {"61", 30, "brent-original", "Valid arguments at this size with this algorithm: 9 to 18"},
        {"62", 30, "brent-original", "Valid arguments at this size with this algorithm: 9 to 18"},
        {"62", 30, "brent-refined", "Valid arguments at this size with this algorithm: 9 to 19"},
        {"63", 30, "brent-original", "Valid arguments at this size with this algorithm: 9 to 18"},
        {"63", 30, "brent-refined", "Valid arguments at this size with this algorithm: 9 to 19"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.k) + " " + c.algorithm);
        auto constant = make_default_constant(constant_brent);
        constant->parse_parameter(c.k);
        constant->set_precision(c.words);
        constant->set_algorithm(c.algorithm);
        try {
            (void)constant->make_ram_algorithm(1, 0);
            FAIL() << "no exception";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.message, std::string(c.k) + " is out of range.\n" + c.valid);
        }
    }
}

// log 10 with the formulas set by hand once the precision is set: the
// primary of the size-4 base rows of 2 and 5, the secondary of the table
// formulas of 2 and 5.
void set_log10_formulas(LogConstant& log) {
    const std::pair<uint64_t, int64_t> primary[] = {{251, 478}, {449, 180}, {4801, -126}, {8749, 206}};
    const std::pair<uint64_t, int64_t> secondary[] = {{99, 167}, {251, 144}, {449, 13}, {4801, 41}, {8749, 39}};
    log.primary_formula = {};
    log.secondary_formula = {};
    for (const auto& term : primary) log.primary_formula.terms[log.primary_formula.count++] = term;
    for (const auto& term : secondary) log.secondary_formula.terms[log.secondary_formula.count++] = term;
}

TEST(LogAlgorithmB, BothFormulasNamedByTheDescriptorGiveLog10) {
    const uint64_t words = 200;
    const ComputeContext ctx = test::constants_context(2);
    MpfrValue want(test::oracle_bits(words));
    mpfr_set_ui(want, 10, MPFR_RNDN);
    mpfr_log(want, want, MPFR_RNDN);
    struct Case {
        const char* algorithm;
        const char* short_name;
        const char* long_name;
    };
    for (const Case& c : {Case{"machin-primary", "Machin (primary)", "Primary Machin-like Formula (4 terms)"},
                          Case{"machin-secondary", "Machin (secondary)", "Secondary Machin-like Formula (5 terms)"}}) {
        SCOPED_TRACE(c.algorithm);
        LogConstant log;
        log.parse_parameter("10");
        log.set_algorithm(c.algorithm);
        log.set_precision(words);
        set_log10_formulas(log);
        const std::unique_ptr<ConstantAlgorithmB> object = log.make_ram_algorithm(2, 0);
        ASSERT_TRUE(object);
        EXPECT_EQ(object->short_name(), c.short_name);
        EXPECT_EQ(object->long_name(), c.long_name);
        EXPECT_FALSE(object->reduced_memory);
        EXPECT_EQ(object->precision_words, words);
        EXPECT_EQ(object->tasks, 2u);
        ASSERT_EQ(object->items.size(), 1u);
        EXPECT_EQ(std::string(object->items[0].name), "Formula");
        EXPECT_EQ(object->items[0].bytes, item_bytes(*object));
        EXPECT_GE(object->result_length(), words + 2);

        // The name is the one taken at construction.
        log.primary_formula.count = 1;
        log.secondary_formula.count = 1;
        EXPECT_EQ(object->long_name(), c.long_name);

        bool fresh = true;
        test::ConstantRun run(object->result_length(), object->scratch_bytes());
        object->run(fresh, ctx, nullptr, run.D.view, run.buffer());
        EXPECT_TRUE(run.intact());
        EXPECT_TRUE(test::agrees_to(run.D.view, want, words));
        EXPECT_TRUE(fresh);
    }
    LogConstant log;
    for (int32_t index : {-1, 2, 1000}) {
        log.algorithm = index;
        EXPECT_EQ(log.make_ram_algorithm(1, 0), nullptr) << index;
    }
}

}  // namespace
}  // namespace kvp
