// The inverse square roots against MPFR: x·T² - 1 within the error of
// precision p, the exact cases, 1,000-word values, the refusals, the steps
// they show, and runs inside exactly the memory their planners give.
#include "functions/newton/invsqrt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/text_format.h"
#include "functions/capturing_sink.h"
#include "functions/capturing_status.h"
#include "functions/newton/newton_fixture.h"
#include "numbers/word_digits.h"
#include "platform/memory/aligned_buffer.h"
#include "platform/system/event_log.h"
#include "support/word_types.h"
#include "transforms/transform_helper.h"

namespace kvp {
namespace {

using test::GuardedRun;
using test::kBits;
using test::Mpfr;

KVP_WORD_TYPED_SUITE(InvsqrtTest);

// |x·T² - 1| <= 8·W^-p (2^-50 for the double seed at p = 0).
template <typename W>
double invsqrt_error_bound(uint64_t p) {
    return p == 0 ? -50.0 : 3.0 - static_cast<double>(kBits<W> * p);
}

// log2 |x·T² - 1| exactly.
template <typename W>
double log2_residual(const BigFloat<W>& x, const BigFloat<W>& T) {
    Mpfr X, Y;
    test::mpfr_of(X.v, x);
    test::mpfr_of(Y.v, T);
    Mpfr P(mpfr_get_prec(X.v) + 2 * mpfr_get_prec(Y.v) + 64);
    mpfr_sqr(P.v, Y.v, MPFR_RNDN);
    mpfr_mul(P.v, P.v, X.v, MPFR_RNDN);
    mpfr_sub_ui(P.v, P.v, 1, MPFR_RNDN);
    if (mpfr_zero_p(P.v)) return -1e18;
    long e = 0;
    const double d = mpfr_get_d_2exp(&e, P.v, MPFR_RNDN);
    return static_cast<double>(e) + std::log2(std::fabs(d));
}

template <typename W>
BigFloat<W> word_view(W& b) {
    return BigFloat<W>{&b, b == 0 ? 0u : 1u, 0, 1, &b, 1};
}

template <typename W>
struct RunResult {
    std::vector<W> words;
    int64_t exponent = 0;
    uint8_t sign = 0;
    double log2_residual = 0;
};

template <typename W>
RunResult<W> result_of(const BigFloat<W>& x, const BigFloat<W>& T, uint64_t p) {
    EXPECT_LE(T.length, p + 3);
    EXPECT_TRUE(T.length == 0 || T.words[T.length - 1] != 0);
    return RunResult<W>{std::vector<W>(T.words, T.words + T.length), T.exponent, T.sign, log2_residual(x, T)};
}

// The planned objects for (p_max, tds) run at p inside exactly their
// figures.
template <typename W>
RunResult<W> run_word(const ComputeContext& base, W b, uint64_t p_max, uint64_t p, StatusNode* status = nullptr) {
    const InvsqrtWord_BigFloatR<W> object(p_max, base.tasks);
    GuardedRun<W> memory(object.result_words, object.workspace_words, object.scratch_bytes);
    BigFloat<W> T = memory.destination();
    object.run(memory.context(base), status, T, b, p, memory.workspace_words(), memory.workspace_count());
    EXPECT_TRUE(memory.guards_intact()) << "p_max " << p_max << " p " << p;
    return result_of(word_view(b), T, p);
}

template <typename W>
RunResult<W> run_float(const ComputeContext& base, const BigFloat<W>& x, uint64_t p_max, uint64_t p,
                       StatusNode* status = nullptr) {
    const InvsqrtFloat_BigFloatR<W> object(p_max, base.tasks);
    GuardedRun<W> memory(object.result_words, object.workspace_words, object.scratch_bytes);
    BigFloat<W> T = memory.destination();
    object.run(memory.context(base), status, T, x, p, memory.workspace_words(), memory.workspace_count());
    EXPECT_TRUE(memory.guards_intact()) << "p_max " << p_max << " p " << p;
    return result_of(x, T, p);
}

TYPED_TEST(InvsqrtTest, RandomFloatsAgainstMpfr) {
    using W = TypeParam;
    std::mt19937_64 rng(9104 + sizeof(W));
    for (uint64_t tasks : {1, 3}) {
        const ComputeContext ctx = test::newton_context(tasks);
        for (int round = 0; round < 60; round++) {
            const uint64_t n = 1 + rng() % 200;
            const uint64_t p = round < 12 ? static_cast<uint64_t>(round) : rng() % 301;
            std::vector<W> w = test::random_float_words<W>(rng, n, round % 3);
            // Odd and even top positions take the two seeds.
            const int64_t e = static_cast<int64_t>(rng() % 41) - 20;
            const BigFloat<W> x = test::view_of(w, e, 1);
            SCOPED_TRACE(testing::Message() << "tasks " << tasks << " n " << n << " p " << p << " e " << e);
            const RunResult<W> r = run_float<W>(ctx, x, p + rng() % 3, p);
            EXPECT_LE(r.log2_residual, invsqrt_error_bound<W>(p));
            EXPECT_EQ(r.sign, 1);
        }
    }
}

TYPED_TEST(InvsqrtTest, WordsAgainstMpfr) {
    using W = TypeParam;
    std::mt19937_64 rng(1040 + sizeof(W));
    const W top = static_cast<W>(~W(0));
    std::vector<W> words = {2, 3, 5, 7, 8, 10005, 640320, top, static_cast<W>(top - 1), static_cast<W>(top / 3)};
    for (int i = 0; i < 10; i++) words.push_back(static_cast<W>(rng() | 1));
    for (uint64_t tasks : {1, 4}) {
        const ComputeContext ctx = test::newton_context(tasks);
        for (W b : words) {
            for (uint64_t p : {0, 1, 2, 3, 9, 10, 11, 20, 33, 64, 129, 300}) {
                SCOPED_TRACE(testing::Message() << "tasks " << tasks << " b " << b << " p " << p);
                const RunResult<W> r = run_word<W>(ctx, b, p, p);
                EXPECT_LE(r.log2_residual, invsqrt_error_bound<W>(p));
                EXPECT_EQ(r.sign, 1);
            }
        }
    }
}

// x·T² = 1 exactly (the seed may carry low zero words).
constexpr double kExact = -1e18;

TYPED_TEST(InvsqrtTest, ExactCases) {
    using W = TypeParam;
    const ComputeContext ctx = test::newton_context(2);
    std::vector<W> w4{4}, unit{1}, w2{2};
    for (uint64_t p : {0, 1, 2, 5, 9, 10, 11, 40, 257}) {
        SCOPED_TRACE(testing::Message() << "p " << p);
        // 1/sqrt(1) = 1: in the driver the windowed square is empty.
        EXPECT_EQ(run_word<W>(ctx, 1, p, p).log2_residual, kExact);
        // b = 4 and x = 4 give 0.5.
        EXPECT_EQ(run_word<W>(ctx, 4, p, p).log2_residual, kExact);
        EXPECT_EQ(run_float<W>(ctx, test::view_of(w4, 0, 1), p, p).log2_residual, kExact);
        // Even word powers: 1/sqrt(W^4) = W^-2, 1/sqrt(W^-6) = W^3.
        EXPECT_EQ(run_float<W>(ctx, test::view_of(unit, 4, 1), p, p).log2_residual, kExact);
        EXPECT_EQ(run_float<W>(ctx, test::view_of(unit, -6, 1), p, p).log2_residual, kExact);
        // x = 2 (top position 1, odd) takes the sqrt(W) seed.
        EXPECT_LE(run_float<W>(ctx, test::view_of(w2, 0, 1), p, p).log2_residual, invsqrt_error_bound<W>(p));
        EXPECT_LE(run_float<W>(ctx, test::view_of(w2, -1, 1), p, p).log2_residual, invsqrt_error_bound<W>(p));
    }
    // The value itself: 0.5 is W/2 one word down, whatever low zero words
    // the seed left.
    const RunResult<W> half = run_word<W>(ctx, 4, 300, 300);
    ASSERT_FALSE(half.words.empty());
    EXPECT_EQ(half.words.back(), static_cast<W>(W(1) << (kBits<W> - 1)));
    EXPECT_EQ(half.exponent + static_cast<int64_t>(half.words.size()), 0);
    for (uint64_t i = 0; i + 1 < half.words.size(); i++) EXPECT_EQ(half.words[i], 0u);
}

// 1/sqrt(2) and sqrt(n) = n/sqrt(n) to 1,000 words, every product above
// the basecase/Karatsuba rows through the FFT, equal MPFR's values to the
// last words.
TYPED_TEST(InvsqrtTest, ThousandWordsEqualMpfr) {
    using W = TypeParam;
    const uint64_t words = 1000 * 8 / sizeof(W);  // 1,000 words of 64 bits
    const mpfr_prec_t bits = static_cast<mpfr_prec_t>(kBits<W> * words + 256);
    const ComputeContext ctx = test::newton_context(4);
    for (W n : {W(2), W(3), W(10005), static_cast<W>(~W(0) - 58)}) {
        SCOPED_TRACE(testing::Message() << "n " << n);
        const InvsqrtWord_BigFloatR<W> object(words, 4);
        GuardedRun<W> memory(object.result_words, object.workspace_words, object.scratch_bytes);
        BigFloat<W> T = memory.destination();
        object.run(memory.context(ctx), nullptr, T, n, words, memory.workspace_words(), memory.workspace_count());
        EXPECT_TRUE(memory.guards_intact());
        Mpfr got, expected(bits), diff(bits);
        test::mpfr_of(got.v, T);
        mpfr_set_ui(expected.v, n, MPFR_RNDN);
        mpfr_rec_sqrt(expected.v, expected.v, MPFR_RNDN);
        mpfr_sub(diff.v, got.v, expected.v, MPFR_RNDN);
        EXPECT_LE(mpfr_get_exp(diff.v), -static_cast<mpfr_exp_t>(kBits<W> * words) + 3);
        // sqrt(n) = n · n^(-1/2).
        T.mul_uW(ctx, n);
        test::mpfr_of(got.v, T);
        mpfr_sqrt_ui(expected.v, n, MPFR_RNDN);
        mpfr_sub(diff.v, got.v, expected.v, MPFR_RNDN);
        EXPECT_LE(mpfr_get_exp(diff.v), -static_cast<mpfr_exp_t>(kBits<W> * words) + 3 + static_cast<mpfr_exp_t>(kBits<W>));
    }
    {
        // The float form of 1/sqrt(2) through the "Large Invsqrt..." step.
        SCOPED_TRACE("float");
        const InvsqrtFloat_BigFloatR<W> object(words, 4);
        GuardedRun<W> memory(object.result_words, object.workspace_words, object.scratch_bytes);
        BigFloat<W> T = memory.destination();
        std::vector<W> w2{2};
        object.large(memory.context(ctx), nullptr, T, test::view_of(w2, 0, 1), words, memory.workspace_words(),
                     memory.workspace_count());
        EXPECT_TRUE(memory.guards_intact());
        Mpfr got, expected(bits), diff(bits);
        test::mpfr_of(got.v, T);
        mpfr_set_ui(expected.v, 2, MPFR_RNDN);
        mpfr_rec_sqrt(expected.v, expected.v, MPFR_RNDN);
        mpfr_sub(diff.v, got.v, expected.v, MPFR_RNDN);
        EXPECT_LE(mpfr_get_exp(diff.v), -static_cast<mpfr_exp_t>(kBits<W> * words) + 3);
    }
}

// A refused call leaves destination and workspace as they were.
template <typename W, class Run>
std::string refusal(const InvsqrtFigures& object, uint64_t result_words, const ComputeContext& base, Run&& run) {
    GuardedRun<W> memory(result_words, object.workspace_words, object.scratch_bytes);
    BigFloat<W> T = memory.destination();
    const ComputeContext ctx = memory.context(base);
    const std::string text = test::failure([&] { run(ctx, T, memory.workspace_words(), memory.workspace_count()); });
    EXPECT_TRUE(memory.result.untouched()) << text;
    EXPECT_TRUE(memory.workspace.untouched()) << text;
    EXPECT_TRUE(memory.guards_intact());
    return text;
}

TYPED_TEST(InvsqrtTest, RefusalsComeBeforeAnyWrite) {
    using W = TypeParam;
    const ComputeContext ctx = test::newton_context(2);
    std::mt19937_64 rng(6);
    std::vector<W> w = test::random_float_words<W>(rng, 30);
    std::vector<W> none;
    const BigFloat<W> x = test::view_of(w, -3, 1), negative = test::view_of(w, -3, 0);
    const BigFloat<W> zero = test::view_of(none, 0, 1);
    std::vector<W> tiny_words{1};
    const BigFloat<W> tiny_negative = test::view_of(tiny_words, -1000, 0);
    const uint64_t big = 1000;
    const auto word = [&](uint64_t p_max, uint64_t tds, uint64_t result_words, W b, uint64_t p) {
        const InvsqrtWord_BigFloatR<W> object(p_max, tds);
        return refusal<W>(object, result_words, ctx, [&](const ComputeContext& c, BigFloat<W>& T, W* ws, uint64_t n) {
            object.run(c, nullptr, T, b, p, ws, n);
        });
    };
    const auto flt = [&](uint64_t p_max, uint64_t tds, uint64_t result_words, const BigFloat<W>& v, uint64_t p) {
        const InvsqrtFloat_BigFloatR<W> object(p_max, tds);
        return refusal<W>(object, result_words, ctx, [&](const ComputeContext& c, BigFloat<W>& T, W* ws, uint64_t n) {
            object.run(c, nullptr, T, v, p, ws, n);
        });
    };
    EXPECT_EQ(word(20, 2, big, 3, 21), "InvsqrtWord_BigFloatR::run(): p is larger than plan.");
    EXPECT_EQ(word(20, 1, big, 3, 20), "InvsqrtWord_BigFloatR::run(): tds is larger than plan.");
    EXPECT_EQ(flt(20, 2, big, x, 21), "InvsqrtFloat_BigFloatR::run(): p is larger than plan.");
    EXPECT_EQ(flt(20, 1, big, x, 20), "InvsqrtFloat_BigFloatR::run(): tds is larger than plan.");
    for (uint64_t p : {0, 5, 9, 300}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(word(p, 2, big, 0, p), "InvsqrtWord_BigFloatR_E::run(): Divide by zero.");
        EXPECT_EQ(flt(p, 2, big, zero, p), "InvsqrtFloat_BigFloatR_E::run(): Divide by zero.");
        EXPECT_EQ(flt(p, 2, big, negative, p), "InvsqrtFloat_BigFloatR_E::run(): Square root of negative number.");
        EXPECT_EQ(flt(p, 2, big, tiny_negative, p),
                  "InvsqrtFloat_BigFloatR_E::run(): Square root of negative number.");
    }
    // A destination of p + 3 words.
    EXPECT_EQ(word(40, 2, 43, 3, 40), "InvsqrtWord_BigFloatR::run(): 43 44");
    EXPECT_EQ(flt(40, 2, 43, x, 40), "InvsqrtFloat_BigFloatR::run(): 43 44");
    EXPECT_EQ(word(40, 2, 10, 3, 7), "InvsqrtWord_BigFloatR_E::run(): 10 11");
    EXPECT_EQ(flt(40, 2, 10, x, 7), "InvsqrtFloat_BigFloatR_E::run(): 10 11");
}

TYPED_TEST(InvsqrtTest, AFloatWithAZeroTopWordEndsTheProgram) {
    using W = TypeParam;
    const ComputeContext ctx = test::newton_context(1);
    std::vector<W> w{5, 0};
    const BigFloat<W> x = test::view_of(w, 0, 1);
    EXPECT_EXIT(run_float<W>(ctx, x, 20, 20), ::testing::ExitedWithCode(1),
                "");
}

template <typename W>
std::string digits(uint64_t words) {
    return to_string_paren('Y', digits_in_words<W>(static_cast<int64_t>(words))).text;
}

TYPED_TEST(InvsqrtTest, WordDriverShowsOneZeroPerLevelAndItsProducts) {
    using W = TypeParam;
    const ComputeContext ctx = test::newton_context(1);
    test::CapturingStatusNode node;
    run_word<W>(ctx, 10005, 40, 40, &node);
    // 40 -> 21 -> 11 -> the kernel at 6.
    ASSERT_EQ(node.redraws.size(), 9u);
    EXPECT_EQ(node.redraws[0], "G:0");
    EXPECT_EQ(node.redraws[1], "G:0|G:0");
    EXPECT_EQ(node.redraws[2], "G:0|G:0|G:0");
    const std::string levels[3] = {"G:0|G:0|", "G:0|", ""};
    const uint64_t half[3] = {6, 11, 21};
    for (int i = 0; i < 3; i++) {
        const std::string d = digits<W>(half[i]);
        EXPECT_EQ(node.redraws[3 + 2 * i], levels[i] + "T: 0S |Y:" + d);
        const std::string& r = node.redraws[4 + 2 * i];
        EXPECT_TRUE(r == levels[i] + "T: U1M |Y:" + d || r == levels[i] + "T: O1M |Y:" + d) << r;
    }
    EXPECT_TRUE(node.line.empty());
    EXPECT_EQ(node.forced, 0);
    test::CapturingStatusNode quiet;
    run_word<W>(ctx, 10005, 9, 9, &quiet);
    EXPECT_TRUE(quiet.redraws.empty());
}

TYPED_TEST(InvsqrtTest, FloatDriverShowsTheSquareAndTheResidualProduct) {
    using W = TypeParam;
    const ComputeContext ctx = test::newton_context(1);
    std::mt19937_64 rng(41);
    std::vector<W> w = test::random_float_words<W>(rng, 50);
    test::CapturingStatusNode node;
    run_float<W>(ctx, test::view_of(w, 3, 1), 20, 20, &node);
    // 20 -> 11 -> the kernel at 6: per level " 0S " at h, " 1M " at p and
    // the correction at h.
    ASSERT_EQ(node.redraws.size(), 8u);
    EXPECT_EQ(node.redraws[0], "G:0");
    EXPECT_EQ(node.redraws[1], "G:0|G:0");
    EXPECT_EQ(node.redraws[2], "G:0|T: 0S |Y:" + digits<W>(6));
    EXPECT_EQ(node.redraws[3], "G:0|T: 1M |Y:" + digits<W>(11));
    EXPECT_EQ(node.redraws[5], "T: 0S |Y:" + digits<W>(11));
    EXPECT_EQ(node.redraws[6], "T: 1M |Y:" + digits<W>(20));
    for (int i : {4, 7}) {
        const std::string prefix = i == 4 ? "G:0|" : "";
        const std::string d = digits<W>(i == 4 ? 6 : 11);
        const std::string& r = node.redraws[i];
        EXPECT_TRUE(r == prefix + "T: U2M |Y:" + d || r == prefix + "T: O2M |Y:" + d) << r;
    }
    EXPECT_TRUE(node.line.empty());
}

TYPED_TEST(InvsqrtTest, LargeDriverIsOneLoggedStep) {
    using W = TypeParam;
    const ComputeContext ctx = test::newton_context(2);
    std::vector<W> w{7};
    const BigFloat<W> x = test::view_of(w, 0, 1);
    const InvsqrtFloat_BigFloatR<W> object(30, 2);
    GuardedRun<W> memory(object.result_words, object.workspace_words, object.scratch_bytes);
    BigFloat<W> T = memory.destination();
    test::CapturingSink sink;
    EventLog log;
    object.large(test::with_log(memory.context(ctx), &log), &sink, T, x, 30, memory.workspace_words(),
                 memory.workspace_count());
    EXPECT_LE(log2_residual(x, T), invsqrt_error_bound<W>(30));
    EXPECT_EQ(sink.titles, std::vector<std::string>{"Large Invsqrt..."});
    EXPECT_EQ(sink.ended, 1);
    ASSERT_EQ(sink.nodes.size(), 1u);
    // "Iterating: " stays in front of the run's own items.
    EXPECT_EQ(sink.nodes[0]->redraws.front(), "w:Iterating: |G:0");
    EXPECT_TRUE(sink.nodes[0]->line.empty());
    EXPECT_NE(log.text().find("\tLarge Invsqrt...\r\n"), std::string::npos);
    // Without sink and log the same words.
    BigFloat<W> U = memory.destination();
    const std::vector<W> first(T.words, T.words + T.length);
    object.large(memory.context(ctx), nullptr, U, x, 30, memory.workspace_words(), memory.workspace_count());
    EXPECT_EQ(std::vector<W>(U.words, U.words + U.length), first);
    // A failing run still closes its frame and reports its time.
    test::CapturingSink failing;
    std::vector<W> none;
    BigFloat<W> V = memory.destination();
    EXPECT_THROW(object.large(memory.context(ctx), &failing, V, test::view_of(none, 0, 1), 30,
                              memory.workspace_words(), memory.workspace_count()),
                 ArithmeticException);
    EXPECT_EQ(failing.ended, 1);
    EXPECT_TRUE(failing.nodes[0]->line.empty());
}

// The planners' figures are all the memory a run gets: destination,
// workspace and scratch each of exactly that size with guards around them.
TYPED_TEST(InvsqrtTest, RunsInExactlyThePlannedMemory) {
    using W = TypeParam;
    std::mt19937_64 rng(79);
    const ComputeContext ctx = test::newton_context(3);
    for (uint64_t p_max : test::kPlannedPrecisions) {
        SCOPED_TRACE(testing::Message() << "p_max " << p_max);
        std::vector<W> w = test::random_float_words<W>(rng, 1 + rng() % (p_max + 4));
        const BigFloat<W> x = test::view_of(w, static_cast<int64_t>(rng() % 5) - 2, 1);
        const W b = static_cast<W>(rng() | 2);
        EXPECT_LE(run_float<W>(ctx, x, p_max, p_max).log2_residual, invsqrt_error_bound<W>(p_max));
        EXPECT_LE(run_word<W>(ctx, b, p_max, p_max).log2_residual, invsqrt_error_bound<W>(p_max));
        if (p_max > 0) {
            EXPECT_LE(run_float<W>(ctx, x, p_max, p_max / 3).log2_residual, invsqrt_error_bound<W>(p_max / 3));
            EXPECT_LE(run_word<W>(ctx, b, p_max, p_max / 3).log2_residual, invsqrt_error_bound<W>(p_max / 3));
        }
        test::expect_query_gives<InvsqrtWord_BigFloatR<W>>(&plan_newton_memory_query<W>, p_max, 3);
    }
}

// The top level's square needs two spectra and the multiplier's scratch:
// with one byte less than that the run stops there.
TYPED_TEST(InvsqrtTest, OneWordOrOneByteLessFails) {
    using W = TypeParam;
    const ComputeContext ctx = test::newton_context(2);
    const uint64_t p = 64;
    const InvsqrtWord_BigFloatR<W> object(p, 2);
    test::expect_one_word_or_one_byte_less_fails<W>(
        object, ctx, p + 6, [&](const ComputeContext& c, BigFloat<W>& T, W* workspace, uint64_t words) {
            object.run(c, nullptr, T, 7, p, workspace, words);
        });
}

// The plan is the steps counted: a run succeeds in exactly the planned
// workspace and scratch, and one word less is refused by the cut; the float
// form one byte of scratch less by the product that needs it. (The word form
// plans its square two words longer than it makes it.)
TYPED_TEST(InvsqrtTest, ThePlanIsThePeakOfItsSteps) {
    using W = TypeParam;
    std::mt19937_64 rng(81);
    const std::string& cut = test::kCutRefusal;
    const std::string& product = test::kProductRefusal;
    test::for_each_counted_step([&](const ComputeContext& ctx, uint64_t p) {
        std::vector<W> w = test::random_float_words<W>(rng, p + 1 + rng() % 8, int(rng() % 3));
        const BigFloat<W> x = test::view_of(w, -int64_t(w.size()) + int64_t(rng() % 5), 1);
        const W b = static_cast<W>(rng() | 2);
        const InvsqrtFloat_BigFloatR<W> flt(p, ctx.tasks);
        const InvsqrtWord_BigFloatR<W> word(p, ctx.tasks);
        const auto float_outcome = [&](uint64_t workspace_words, uint64_t scratch_bytes) {
            return test::planned_outcome<W>(
                flt, ctx, workspace_words, scratch_bytes,
                [&](const ComputeContext& c, BigFloat<W>& T, W* workspace, uint64_t words) {
                    flt.run(c, nullptr, T, x, p, workspace, words);
                },
                [&](const BigFloat<W>& T) { EXPECT_LE(log2_residual(x, T), invsqrt_error_bound<W>(p)); });
        };
        const auto word_outcome = [&](uint64_t workspace_words) {
            return test::planned_outcome<W>(
                word, ctx, workspace_words, word.scratch_bytes,
                [&](const ComputeContext& c, BigFloat<W>& T, W* workspace, uint64_t words) {
                    word.run(c, nullptr, T, b, p, workspace, words);
                },
                [&](const BigFloat<W>& T) {
                    W v = b;
                    EXPECT_LE(log2_residual(word_view(v), T), invsqrt_error_bound<W>(p));
                });
        };
        EXPECT_EQ(float_outcome(flt.workspace_words, flt.scratch_bytes), "none");
        EXPECT_EQ(float_outcome(flt.workspace_words - 1, flt.scratch_bytes).substr(0, cut.size()), cut);
        // At 10 and 11 words the kernel's record (of 10 words, for runs
        // below 10) plans more scratch than the top product.
        if (p >= 12) {
            EXPECT_EQ(float_outcome(flt.workspace_words, flt.scratch_bytes - 1).substr(0, product.size()),
                      product);
        }
        EXPECT_EQ(word_outcome(word.workspace_words), "none");
        EXPECT_EQ(word_outcome(word.workspace_words - 1).substr(0, cut.size()), cut);
    });
}

TYPED_TEST(InvsqrtTest, SpawnsFromOneAlignedBlock) {
    using W = TypeParam;
    const ComputeContext ctx = test::newton_context(2);
    std::mt19937_64 rng(80);
    std::vector<W> w = test::random_float_words<W>(rng, 120);
    const BigFloat<W> x = test::view_of(w, -5, 1);
    const uint64_t p = 100;
    const InvsqrtFloat_BigFloatR<W> object(p, 2);
    test::GuardedBlock block(object.workspace_words * sizeof(W) + object.scratch_bytes);
    test::GuardedBlock result(object.result_words * sizeof(W));
    BigFloat<W> T = test::destination_in<W>(result);
    object.spawn(ctx, nullptr, T, x, p, AlignedBufferC{block.data(), block.bytes()});
    EXPECT_TRUE(block.guards_intact() && result.guards_intact());
    EXPECT_LE(log2_residual(x, T), invsqrt_error_bound<W>(p));
    BigFloat<W> U = T;
    test::CapturingSink sink;
    EXPECT_EQ(test::failure([&] { object.spawn(ctx, &sink, U, x, p, AlignedBufferC{block.data(), 64}); }),
              "AlignedBufferC::spawn_words(): 64 " + std::to_string(object.workspace_words * sizeof(W)));
    // Refused before anything is shown.
    EXPECT_TRUE(sink.titles.empty());
}

// The library entry builds the object for (p, the context's tasks) itself:
// in that object's memory it gives the words of a planned run.
TYPED_TEST(InvsqrtTest, LibraryEntryRunsTheWordForm) {
    using W = TypeParam;
    const ComputeContext ctx = test::newton_context(2);
    for (uint64_t p : {0, 7, 64}) {
        const InvsqrtWord_BigFloatR<W> object(p, 2);
        GuardedRun<W> memory(object.result_words, object.workspace_words, object.scratch_bytes);
        BigFloat<W> T = memory.destination();
        EXPECT_EQ(invsqrt_word_BigFloat<W>(memory.context(ctx), T, 10005, p, memory.workspace_words(),
                                           memory.workspace_count()),
                  0);
        EXPECT_TRUE(memory.guards_intact());
        const RunResult<W> planned = run_word<W>(ctx, 10005, p, p);
        EXPECT_EQ(std::vector<W>(T.words, T.words + T.length), planned.words) << p;
        EXPECT_EQ(T.exponent, planned.exponent);
    }
}

}  // namespace
}  // namespace kvp
