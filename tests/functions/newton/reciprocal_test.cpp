// The reciprocal against MPFR: x·T - 1 within the error of precision p, the
// exact cases, the refusals before any write, the steps it shows, and runs
// inside exactly the memory its planner gives.
#include "functions/newton/reciprocal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <limits>
#include <vector>

#include "core/exceptions.h"
#include "core/text_format.h"
#include "numbers/word_digits.h"
#include "support/word_types.h"
#include "transforms/transform_helper.h"
#include "functions/capturing_status.h"
#include "functions/newton/newton_fixture.h"
#include "multiply/algorithm_table.h"
#include "platform/memory/aligned_buffer.h"
#include "support/child_process.h"
#include "transforms/fft/fft_algorithm.h"

namespace kvp {
namespace {

using test::GuardedRun;
using test::failure;
using test::kBits;

KVP_WORD_TYPED_SUITE(ReciprocalTest);

// |x·T - 1| <= 4·W^-p (2^-50 for the double seed at p = 0).
template <typename W>
double reciprocal_error_bound(uint64_t p) {
    return p == 0 ? -50.0 : test::precision_bound<W>(p);
}

template <typename W>
struct ReciprocalRun {
    std::vector<W> words;
    int64_t exponent;
    uint8_t sign;
    double log2_error;
};

// Runs the planned object for (p_max, tds) at p inside exactly its figures.
template <typename W>
ReciprocalRun<W> run_guarded(const ComputeContext& base, BigFloat<W> x, uint64_t p_max, uint64_t p,
                         StatusNode* status = nullptr) {
    const Reciprocal_BigFloatR<W> object(p_max, base.tasks);
    GuardedRun<W> memory(object.result_words, object.workspace_words, object.scratch_bytes);
    BigFloat<W> T = memory.destination();
    object.run(memory.context(base), status, T, x, p, memory.workspace_words(), memory.workspace_count());
    EXPECT_TRUE(memory.guards_intact()) << "p_max " << p_max << " p " << p;
    EXPECT_LE(T.length, p + 3);
    EXPECT_TRUE(T.length == 0 || T.words[T.length - 1] != 0);
    const BigFloat<W> one = test::unit_float<W>();
    ReciprocalRun<W> r{std::vector<W>(T.words, T.words + T.length), T.exponent, T.sign, test::log2_error(x, T, one)};
    return r;
}

TYPED_TEST(ReciprocalTest, RandomOperandsAgainstMpfr) {
    using W = TypeParam;
    std::mt19937_64 rng(9102 + sizeof(W));
    for (uint64_t tasks : {1, 3}) {
        const ComputeContext ctx = test::newton_context(tasks);
        for (int round = 0; round < 60; round++) {
            const uint64_t n = 1 + rng() % 200;
            const uint64_t p = round < 10 ? static_cast<uint64_t>(round) : rng() % 301;
            std::vector<W> w = test::random_float_words<W>(rng, n, round % 3);
            const int64_t e = static_cast<int64_t>(rng() % 41) - 20;
            const BigFloat<W> x = test::view_of(w, e, static_cast<uint8_t>(rng() & 1));
            SCOPED_TRACE(testing::Message() << "tasks " << tasks << " n " << n << " p " << p << " e " << e);
            const ReciprocalRun<W> r = run_guarded<W>(ctx, x, p + rng() % 3, p);
            EXPECT_LE(r.log2_error, reciprocal_error_bound<W>(p));
            EXPECT_EQ(r.sign, x.sign);
        }
    }
}

// Operands a little above and below 3/4 and 1, and operands whose
// reciprocal is, at every bit distance down to the last word. Just above 1,
// a level's 1.000… less its correction loses the top word and holds only p
// words, so it is not perturbed upwards: the next level starts below 1/x and
// corrects upwards.
TYPED_TEST(ReciprocalTest, ReciprocalsNearAShortNumber) {
    using W = TypeParam;
    const uint64_t p = 20;
    const ComputeContext ctx = test::newton_context(1);
    const mpfr_prec_t bits = static_cast<mpfr_prec_t>(p + 10) * kBits<W>;
    test::Mpfr near(bits), x(bits);
    for (const double base : {0.75, 1.0}) {
        for (const int sign : {1, -1}) {
            for (long s = 1; s < static_cast<long>(kBits<W> * (p + 4)); s++) {
                test::set_near_short(near.v, base, sign, s);
                mpfr_ui_div(x.v, 1, near.v, MPFR_RNDN);
                for (mpfr_srcptr v : {static_cast<mpfr_srcptr>(near.v), static_cast<mpfr_srcptr>(x.v)}) {
                    int64_t e = 0;
                    std::vector<W> w = test::words_of<W>(v, p + 2, e);
                    const uint8_t sx = static_cast<uint8_t>(s & 1);
                    SCOPED_TRACE(testing::Message() << (v == x.v ? "1 / " : "") << base << (sign > 0 ? " + " : " - ")
                                                    << "2^-" << s);
                    ReciprocalRun<W> r{};
                    const std::string text = failure([&] { r = run_guarded<W>(ctx, test::view_of(w, e, sx), p, p); });
                    ASSERT_EQ(text, "none");
                    ASSERT_LE(r.log2_error, reciprocal_error_bound<W>(p));
                    ASSERT_EQ(r.sign, sx);
                }
            }
        }
    }
}

TYPED_TEST(ReciprocalTest, ExactCases) {
    using W = TypeParam;
    const ComputeContext ctx = test::newton_context(2);
    for (uint64_t p : {0, 1, 2, 5, 9, 10, 11, 40, 257}) {
        SCOPED_TRACE(testing::Message() << "p " << p);
        std::vector<W> one{1};
        const ReciprocalRun<W> a = run_guarded<W>(ctx, test::view_of(one, 0, 1), p, p);
        EXPECT_EQ(a.words, std::vector<W>{1});
        EXPECT_EQ(a.exponent, 0);
        EXPECT_EQ(a.sign, 1);
        std::vector<W> two{2};
        const ReciprocalRun<W> b = run_guarded<W>(ctx, test::view_of(two, 0, 0), p, p);
        EXPECT_EQ(b.words, std::vector<W>{static_cast<W>(W(1) << (kBits<W> - 1))});
        EXPECT_EQ(b.exponent, -1);
        EXPECT_EQ(b.sign, 0);
        std::vector<W> power{1};
        const ReciprocalRun<W> c = run_guarded<W>(ctx, test::view_of(power, 7, 1), p, p);
        EXPECT_EQ(c.words, std::vector<W>{1});
        EXPECT_EQ(c.exponent, -7);
    }
}


// A refused call leaves destination and workspace as they were.
template <typename W>
std::string refusal(const ComputeContext& base, const BigFloat<W>& x, uint64_t p_max, uint64_t p, uint64_t tds,
                    uint64_t result_words, bool kernel = false) {
    const Reciprocal_BigFloatR<W> object(p_max, tds);
    GuardedRun<W> memory(result_words, object.workspace_words, object.scratch_bytes);
    BigFloat<W> T = memory.destination();
    const ComputeContext ctx = memory.context(base);
    const std::string text = failure([&] {
        if (kernel) {
            object.kernel.run(ctx, T, x, p, memory.workspace_words(), memory.workspace_count());
        } else {
            object.run(ctx, nullptr, T, x, p, memory.workspace_words(), memory.workspace_count());
        }
    });
    EXPECT_TRUE(memory.result.untouched()) << text;
    EXPECT_TRUE(memory.workspace.untouched()) << text;
    EXPECT_TRUE(memory.guards_intact());
    return text;
}

TYPED_TEST(ReciprocalTest, RefusalsComeBeforeAnyWrite) {
    using W = TypeParam;
    const ComputeContext ctx = test::newton_context(2);
    std::mt19937_64 rng(5);
    std::vector<W> w = test::random_float_words<W>(rng, 30);
    const BigFloat<W> x = test::view_of(w, -3, 1);
    std::vector<W> none;
    const BigFloat<W> zero = test::view_of(none, 0, 1);
    const uint64_t big = 1000;
    EXPECT_EQ(refusal<W>(ctx, x, 20, 21, 2, big), "Reciprocal_BigFloatR::run(): p is larger than plan.");
    EXPECT_EQ(refusal<W>(ctx, x, 20, 20, 1, big), "Reciprocal_BigFloatR::run(): tds is larger than plan.");
    EXPECT_EQ(refusal<W>(ctx, x, 20, 21, 1, big), "Reciprocal_BigFloatR::run(): tds is larger than plan.");
    EXPECT_EQ(refusal<W>(ctx, x, 8, 9, 2, big, true), "Reciprocal_BigFloatR_E::run(): p is larger than plan.");
    EXPECT_EQ(refusal<W>(ctx, x, 8, 6, 1, big, true), "Reciprocal_BigFloatR_E::run(): tds is larger than plan.");
    EXPECT_EQ(refusal<W>(ctx, zero, 9, 9, 2, big), "Reciprocal_BigFloatR_E::run(): Divide by zero.");
    EXPECT_EQ(refusal<W>(ctx, zero, 300, 300, 2, big), "Reciprocal_BigFloatR_E::run(): Divide by zero.");
    EXPECT_EQ(refusal<W>(ctx, zero, 300, 0, 2, big), "Reciprocal_BigFloatR_E::run(): Divide by zero.");
    // A destination of p + 2 words.
    EXPECT_EQ(refusal<W>(ctx, x, 40, 40, 2, 42), "Reciprocal_BigFloatR::run(): 42 43");
    EXPECT_EQ(refusal<W>(ctx, x, 40, 7, 2, 9), "Reciprocal_BigFloatR_E::run(): 9 10");
    // A top position whose negation leaves the exponent range.
    const BigFloat<W> huge = test::view_of(w, (int64_t(1) << 61) - 30, 1);
    EXPECT_EQ(failure([&] { run_guarded<W>(ctx, huge, 40, 40); }), "Reciprocal_BigFloatR_E::run(): ");
    const BigFloat<W> tiny = test::view_of(w, -(int64_t(1) << 62), 1);
    EXPECT_EQ(failure([&] { run_guarded<W>(ctx, tiny, 40, 40); }), "Reciprocal_BigFloatR_E::run(): ");
    // The largest top position that can be negated.
    const BigFloat<W> edge = test::view_of(w, (int64_t(1) << 61) - 31, 1);
    EXPECT_LE(run_guarded<W>(ctx, edge, 40, 40).log2_error, reciprocal_error_bound<W>(40));
}

TYPED_TEST(ReciprocalTest, ExponentOverflowIsNamed) {
    using W = TypeParam;
    const ComputeContext ctx = test::newton_context(1);
    std::vector<W> w{3};
    const BigFloat<W> x = test::view_of(w, std::numeric_limits<int64_t>::min(), 1);
    try {
        run_guarded<W>(ctx, x, 0, 0);
        ADD_FAILURE() << "no exception";
    } catch (const ExponentOverflowException& e) {
        EXPECT_EQ(e.function, "Reciprocal_BigFloatR_E::run()");
        EXPECT_EQ(e.value, std::numeric_limits<int64_t>::min() + 1);
        EXPECT_EQ(e.limit, (int64_t(1) << 61) - 1);
    }
}

// A top word of zero is an internal fault: the program ends, also when the
// driver was called.
TYPED_TEST(ReciprocalTest, UnnormalisedOperandEndsTheProgram) {
    using W = TypeParam;
    for (uint64_t p : {4, 30}) {
        const test::ChildResult r = test::run_in_child([p] {
            const ComputeContext ctx = test::newton_context(1);
            std::vector<W> w{5, 0};
            run_guarded<W>(ctx, test::view_of(w, 0, 1), p, p);
        });
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.output.find("BigFloat::check_normalization(): Top word is zero."), std::string::npos) << r.output;
    }
}

TYPED_TEST(ReciprocalTest, ShowsOneZeroPerLevelAndItsProducts) {
    using W = TypeParam;
    const ComputeContext ctx = test::newton_context(1);
    std::mt19937_64 rng(40);
    std::vector<W> w = test::random_float_words<W>(rng, 50);
    test::CapturingStatusNode node;
    run_guarded<W>(ctx, test::view_of(w, 2, 1), 40, 40, &node);
    // 40 -> 21 -> 11 -> the kernel at 6.
    ASSERT_EQ(node.redraws.size(), 9u);
    const std::string d6 = to_string_paren('Y', digits_in_words<W>(6)).text;
    const std::string d11 = to_string_paren('Y', digits_in_words<W>(11)).text;
    const std::string d21 = to_string_paren('Y', digits_in_words<W>(21)).text;
    EXPECT_EQ(node.redraws[0], "G:0");
    EXPECT_EQ(node.redraws[1], "G:0|G:0");
    EXPECT_EQ(node.redraws[2], "G:0|G:0|G:0");
    EXPECT_EQ(node.redraws[3], "G:0|G:0|T: 0M |Y:" + d6);
    EXPECT_EQ(node.redraws[5], "G:0|T: 0M |Y:" + d11);
    EXPECT_EQ(node.redraws[7], "T: 0M |Y:" + d21);
    const std::string corrections[3][2] = {{"G:0|G:0|T: U1M |Y:" + d6, "G:0|G:0|T: O1M |Y:" + d6},
                                           {"G:0|T: U1M |Y:" + d11, "G:0|T: O1M |Y:" + d11},
                                           {"T: U1M |Y:" + d21, "T: O1M |Y:" + d21}};
    for (int i = 0; i < 3; i++) {
        const std::string& r = node.redraws[4 + 2 * i];
        EXPECT_TRUE(r == corrections[i][0] || r == corrections[i][1]) << r;
    }
    EXPECT_TRUE(node.line.empty());
    EXPECT_EQ(node.forced, 0);
    // Below 10 words nothing is shown.
    test::CapturingStatusNode quiet;
    run_guarded<W>(ctx, test::view_of(w, 2, 1), 9, 9, &quiet);
    EXPECT_TRUE(quiet.redraws.empty());
}

// The planner's figures are all the memory a run gets: destination,
// workspace and scratch each of exactly that size with guards around them.
TYPED_TEST(ReciprocalTest, RunsInExactlyThePlannedMemory) {
    using W = TypeParam;
    std::mt19937_64 rng(77);
    const ComputeContext ctx = test::newton_context(3);
    for (uint64_t p_max : test::kPlannedPrecisions) {
        SCOPED_TRACE(testing::Message() << "p_max " << p_max);
        std::vector<W> w = test::random_float_words<W>(rng, 1 + rng() % (p_max + 4));
        const BigFloat<W> x = test::view_of(w, 1, 1);
        EXPECT_LE(run_guarded<W>(ctx, x, p_max, p_max).log2_error, reciprocal_error_bound<W>(p_max));
        if (p_max > 0) {
            EXPECT_LE(run_guarded<W>(ctx, x, p_max, p_max / 3).log2_error, reciprocal_error_bound<W>(p_max / 3));
        }
        test::expect_query_gives<Reciprocal_BigFloatR<W>>(&plan_newton_memory_b_query<W>, p_max, 3);
    }
}

// The top level's product needs two spectra and the multiplier's scratch:
// with one byte less than that the run stops there.
TYPED_TEST(ReciprocalTest, OneWordOrOneByteLessFails) {
    using W = TypeParam;
    const ComputeContext ctx = test::newton_context(2);
    std::mt19937_64 rng(78);
    std::vector<W> w = test::random_float_words<W>(rng, 80);
    const BigFloat<W> x = test::view_of(w, 0, 1);
    const uint64_t p = 64;
    const Reciprocal_BigFloatR<W> object(p, 2);
    test::expect_one_word_or_one_byte_less_fails<W>(
        object, ctx, p + 8, [&](const ComputeContext& c, BigFloat<W>& T, W* workspace, uint64_t words) {
            object.run(c, nullptr, T, x, p, workspace, words);
        });
}

// The plan is the steps counted: a run succeeds in exactly the planned
// workspace and scratch, and one word or one byte less is refused by the cut
// or the product that needs it; no figure holds memory no step takes.
TYPED_TEST(ReciprocalTest, ThePlanIsThePeakOfItsSteps) {
    using W = TypeParam;
    std::mt19937_64 rng(80);
    const std::string& cut = test::kCutRefusal;
    const std::string& product = test::kProductRefusal;
    test::for_each_counted_step([&](const ComputeContext& ctx, uint64_t p) {
        std::vector<W> w = test::random_float_words<W>(rng, p + 1 + rng() % 8, int(rng() % 3));
        const BigFloat<W> x = test::view_of(w, -int64_t(w.size()), uint8_t(rng() & 1));
        const Reciprocal_BigFloatR<W> object(p, ctx.tasks);
        const auto outcome = [&](uint64_t workspace_words, uint64_t scratch_bytes) {
            return test::planned_outcome<W>(
                object, ctx, workspace_words, scratch_bytes,
                [&](const ComputeContext& c, BigFloat<W>& T, W* workspace, uint64_t words) {
                    object.run(c, nullptr, T, x, p, workspace, words);
                },
                [&](const BigFloat<W>& T) {
                    const BigFloat<W> one = test::unit_float<W>();
                    EXPECT_LE(test::log2_error(x, T, one), reciprocal_error_bound<W>(p));
                });
        };
        EXPECT_EQ(outcome(object.workspace_words, object.scratch_bytes), "none");
        EXPECT_EQ(outcome(object.workspace_words - 1, object.scratch_bytes).substr(0, cut.size()), cut);
        EXPECT_EQ(outcome(object.workspace_words, object.scratch_bytes - 1).substr(0, product.size()), product);
    });
}

TYPED_TEST(ReciprocalTest, SpawnsFromOneAlignedBlock) {
    using W = TypeParam;
    const ComputeContext ctx = test::newton_context(2);
    std::mt19937_64 rng(79);
    std::vector<W> w = test::random_float_words<W>(rng, 120);
    const BigFloat<W> x = test::view_of(w, -4, 0);
    const uint64_t p = 100;
    const Reciprocal_BigFloatR<W> object(p, 2);
    test::GuardedBlock block(object.workspace_words * sizeof(W) + object.scratch_bytes);
    test::GuardedBlock result(object.result_words * sizeof(W));
    BigFloat<W> T = test::destination_in<W>(result);
    object.spawn(ctx, nullptr, T, x, p, AlignedBufferC{block.data(), block.bytes()});
    EXPECT_TRUE(block.guards_intact() && result.guards_intact());
    const BigFloat<W> one = test::unit_float<W>();
    EXPECT_LE(test::log2_error(x, T, one), reciprocal_error_bound<W>(p));
    EXPECT_EQ(T.sign, 0);
    BigFloat<W> U = T;
    EXPECT_EQ(failure([&] { object.spawn(ctx, nullptr, U, x, p, AlignedBufferC{block.data(), 64}); }),
              "AlignedBufferC::spawn_words(): 64 " + std::to_string(object.workspace_words * sizeof(W)));
}

// Products above the basecase/Karatsuba rows go through the FFT, with the
// estimate's spectrum kept for the correction.
TYPED_TEST(ReciprocalTest, ThousandsOfWordsThroughTheFft) {
    using W = TypeParam;
    const uint64_t p = sizeof(W) == 8 ? 3000 : 5000;
    const ComputeContext ctx = test::newton_context(4);
    const auto& algorithm = sizeof(W) == 8 ? static_cast<const void*>(&mul_table_basic64().get_basic64(p + 8))
                                           : static_cast<const void*>(&mul_table_basic32().get_basic32(p + 8));
    ASSERT_EQ(algorithm, static_cast<const void*>(&fft_algorithm<W>()));
    std::mt19937_64 rng(3000);
    for (uint64_t n : {p + 40, p / 3, uint64_t(7)}) {
        std::vector<W> w = test::random_float_words<W>(rng, n, static_cast<int>(n % 3));
        const BigFloat<W> x = test::view_of(w, -11, 0);
        EXPECT_LE(run_guarded<W>(ctx, x, p, p).log2_error, reciprocal_error_bound<W>(p)) << n;
    }
}

}  // namespace
}  // namespace kvp
