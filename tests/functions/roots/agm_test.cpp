// The AGM against MPFR: AGM(1, sqrt 2) to 1,000 words, random operands in
// exactly the planned memory, the log lines and status items of every
// iteration against an iteration run in MPFR, the edge cases, and the bound
// that stops a run whose products never let it converge.
#include "functions/roots/agm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/text_format.h"
#include "functions/capturing_sink.h"
#include "functions/capturing_status.h"
#include "functions/roots/roots_fixture.h"
#include "multiply/copy_multiplier.h"
#include "platform/memory/aligned_buffer.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/event_log.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::GuardedBlock;
using test::kBits;
using test::log_lines;
using test::Mpfr;
using test::MpfrValue;
using test::words_of;

KVP_WORD_TYPED_SUITE(AgmTest);

// An operand of the plan's operand words holding a value.
template <typename W>
struct Operand : test::GuardedView<W> {
    Operand(uint64_t words, const std::vector<W>& value, int64_t exponent, uint8_t sign = 1)
        : test::GuardedView<W>(words) {
        for (uint64_t i = 0; i < value.size(); i++) this->view.words[i] = value[i];
        this->view.length = value.size();
        this->view.exponent = value.empty() ? 0 : exponent;
        this->view.sign = sign;
    }
};

// Every product, root and halving runs at p + 2 words: the two guard words
// keep the error within 2^8 units of the last of them, so the p words
// returned are right with both guard words to spare.
template <typename W>
double agm_error_bound(uint64_t p) {
    return 8.0 - static_cast<double>(kBits<W> * (p + 2));
}

// AGM1 of x inside exactly its plan's memory.
template <typename W>
BigFloat<W> run_agm1(const ComputeContext& ctx, const AGM1_BigFloatR<W>& plan, Operand<W>& X, uint64_t p,
                     EventLog* log = nullptr, StatusNode* status = nullptr) {
    GuardedBlock workspace(plan.workspace_bytes);
    plan.run(test::with_log(ctx, log), status, X.view, p, AlignedBufferC{workspace.data(), workspace.bytes()});
    EXPECT_TRUE(workspace.guards_intact());
    EXPECT_TRUE(X.intact());
    return X.view;
}

// AGM2 of a and b inside exactly its plan's memory; true when the
// workspace's guards and both operands' are intact.
template <typename W>
bool run_agm2(const ComputeContext& ctx, const AGM2_BigFloatR<W>& plan, Operand<W>& A, Operand<W>& B, uint64_t p) {
    GuardedBlock workspace(plan.workspace_bytes);
    plan.run(ctx, nullptr, A.view, B.view, p, AlignedBufferC{workspace.data(), workspace.bytes()});
    return workspace.guards_intact() && A.intact() && B.intact();
}

TYPED_TEST(AgmTest, AgmOfOneAndRootTwoToAThousandWords) {
    using W = TypeParam;
    const uint64_t p = 1000 * 8 / sizeof(W);  // 1,000 words of 64 bits
    const mpfr_prec_t bits = static_cast<mpfr_prec_t>(kBits<W> * (p + 8));
    const ComputeContext ctx = test::newton_context(4);
    Mpfr root(bits), expected(bits), one(bits);
    mpfr_sqrt_ui(root.v, 2, MPFR_RNDN);
    mpfr_set_ui(one.v, 1, MPFR_RNDN);
    mpfr_agm(expected.v, one.v, root.v, MPFR_RNDN);
    // MPFR's value is the constant.
    char digits[64];
    mpfr_snprintf(digits, sizeof digits, "%.44Rf", expected.v);
    EXPECT_EQ(std::string(digits), "1.19814023473559220743992249228032387822721266");

    const AGM1_BigFloatR<W> plan(p, 4);
    int64_t e = 0;
    const std::vector<W> w = words_of<W>(root.v, p + 2, e);
    Operand<W> X(plan.operand_words, w, e);
    // The operand holds sqrt 2 to p + 1 words below the point; the result
    // is measured against the AGM of what it holds.
    Mpfr given(bits), of_given(bits);
    test::mpfr_of(given.v, X.view);
    mpfr_agm(of_given.v, one.v, given.v, MPFR_RNDN);
    const BigFloat<W> r = run_agm1(ctx, plan, X, p);
    EXPECT_LE(test::relative_error_bits(r, of_given.v), agm_error_bound<W>(p));
    EXPECT_LE(test::relative_error_bits(r, expected.v), -static_cast<double>(kBits<W> * p));
    EXPECT_EQ(r.sign, 1);
}

TYPED_TEST(AgmTest, RandomOperandsInExactlyThePlannedMemory) {
    using W = TypeParam;
    std::mt19937_64 rng(9106 + sizeof(W));
    for (uint64_t tasks : {1, 3}) {
        const ComputeContext ctx = test::newton_context(tasks);
        for (uint64_t p : {1, 2, 3, 8, 9, 10, 11, 17, 33, 64, 100, 257}) {
            SCOPED_TRACE(testing::Message() << "tasks " << tasks << " p " << p);
            const mpfr_prec_t bits = static_cast<mpfr_prec_t>(kBits<W> * (p + 8));
            std::vector<W> wa = test::random_float_words<W>(rng, 1 + rng() % (p + 4));
            std::vector<W> wb = test::random_float_words<W>(rng, 1 + rng() % (p + 4));
            // Operands a few words apart, in either order.
            const int64_t ea = static_cast<int64_t>(rng() % 7) - 3, eb = static_cast<int64_t>(rng() % 7) - 3;
            const AGM2_BigFloatR<W> plan(p, tasks);
            Operand<W> A(plan.operand_words, wa, ea), B(plan.operand_words, wb, eb);
            Mpfr a, b, expected(bits);
            test::mpfr_of(a.v, A.view);
            test::mpfr_of(b.v, B.view);
            mpfr_agm(expected.v, a.v, b.v, MPFR_RNDN);
            EXPECT_TRUE(run_agm2(ctx, plan, A, B, p));
            EXPECT_LE(test::relative_error_bits(A.view, expected.v), agm_error_bound<W>(p));

            // AGM(1, x) of the same plan size, through its own figures.
            const AGM1_BigFloatR<W> plan1(p, tasks);
            Operand<W> X(plan1.operand_words, wa, ea);
            Mpfr x, one(bits), expected1(bits);
            test::mpfr_of(x.v, X.view);
            mpfr_set_ui(one.v, 1, MPFR_RNDN);
            mpfr_agm(expected1.v, one.v, x.v, MPFR_RNDN);
            EXPECT_LE(test::relative_error_bits(run_agm1(ctx, plan1, X, p), expected1.v), agm_error_bound<W>(p));
        }
    }
}

// Each root is s + y·(x - s²)/2 with s = x·y, the difference taken from the
// words below a window that x and s² share. Operands a little above and
// below short numbers (1, 4 and the square 9/16) at every bit distance,
// their AGM with 1, make the two differ by a borrow or carry that reaches
// the window's lowest shared word, stops inside it or crosses it either
// way.
TYPED_TEST(AgmTest, OperandsNearShortSquaresBorrowAcrossTheRootsWindow) {
    using W = TypeParam;
    const uint64_t p = 12;
    const ComputeContext ctx = test::newton_context(1);
    const mpfr_prec_t bits = static_cast<mpfr_prec_t>(kBits<W> * (p + 8));
    const AGM2_BigFloatR<W> plan(p, 1);
    Mpfr near(bits), one(bits), a(bits), expected(bits);
    mpfr_set_ui(one.v, 1, MPFR_RNDN);
    for (const double base : {0.5625, 1.0, 4.0}) {
        for (const int sign : {1, -1}) {
            for (long s = 1; s < static_cast<long>(kBits<W> * p); s++) {
                SCOPED_TRACE(testing::Message() << base << (sign > 0 ? " + " : " - ") << "2^-" << s);
                test::set_near_short(near.v, base, sign, s);
                int64_t e = 0;
                const std::vector<W> w = words_of<W>(near.v, p + 2, e);
                Operand<W> A(plan.operand_words, w, e), B(plan.operand_words, std::vector<W>{1}, 0);
                test::mpfr_of(a.v, A.view);
                mpfr_agm(expected.v, a.v, one.v, MPFR_RNDN);
                ASSERT_TRUE(run_agm2(ctx, plan, A, B, p));
                ASSERT_LE(test::relative_error_bits(A.view, expected.v), agm_error_bound<W>(p));
            }
        }
    }
}

// s² and x agree above the window's bottom word and differ there by at most
// a carry: a square off by more (a failing multiplier) stops the run before
// a root is formed from the wrong remainder. With products below 50 words
// exact on the basecase/Karatsuba row, the first root of AGM(1, x) at 40
// words makes the first three products of the copy multiplier: s = x·y,
// s², and the correction.
TYPED_TEST(AgmTest, ARootsRemainderOffBeyondACarryIsAConvergenceFailure) {
    using W = TypeParam;
    const uint64_t p = 40;
    const ComputeContext ctx = test::newton_context(1);
    std::mt19937_64 rng(4503);
    const std::vector<W> w = test::random_float_words<W>(rng, p + 2);
    const AGM1_BigFloatR<W> plan(p, 1);
    test::MixedTable<W> table(50);
    test::TableScope<W> scope(table.table);
    test::copy_stats().reset();
    uint64_t calls = 0;
    test::copy_stats().tamper = [&](uint32_t*, uint64_t, uint64_t, uint64_t, uint64_t) { ++calls; };
    {
        Operand<W> X(plan.operand_words, w, -1);
        Mpfr x, one(kBits<W> * (p + 8)), expected(kBits<W> * (p + 8));
        test::mpfr_of(x.v, X.view);
        mpfr_set_ui(one.v, 1, MPFR_RNDN);
        mpfr_agm(expected.v, one.v, x.v, MPFR_RNDN);
        EXPECT_LE(test::relative_error_bits(run_agm1(ctx, plan, X, p), expected.v), agm_error_bound<W>(p));
        EXPECT_GE(calls, 3u);
    }
    for (const uint32_t flip : {1u, 2u}) {
        SCOPED_TRACE(flip);
        calls = 0;
        test::copy_stats().tamper = [&](uint32_t* out, uint64_t s, uint64_t e, uint64_t, uint64_t) {
            if (++calls == 2) out[e - s - 1] ^= flip << 30;
        };
        Operand<W> X(plan.operand_words, w, -1);
        const std::string text = test::failure([&] { run_agm1(ctx, plan, X, p); });
        EXPECT_EQ(text.rfind("AGM1_BigFloatR::run(): Convergence Failure:\n    topA = ", 0), 0u) << text;
        EXPECT_EQ(calls, 2u);
    }
    test::copy_stats().reset();
}

// The same words whatever the task count and parallel framework: the roots'
// products and their remainder windows do not depend on how the work is
// split.
TYPED_TEST(AgmTest, TheSameWordsWithEveryTaskCountAndFramework) {
    using W = TypeParam;
    const uint64_t p = 400 * 8 / sizeof(W);
    std::mt19937_64 rng(4504);
    const std::vector<W> w = test::random_float_words<W>(rng, p + 2);
    std::vector<W> first;
    int64_t first_exponent = 0;
    for (const char* name : {"none", "spawn", "cppasync", "pushpool", "taskqueue"}) {
        const std::unique_ptr<Parallelizer> parallelizer = create_framework(name)->make_parallelizer();
        for (const uint64_t tasks : {1, 3, 8}) {
            SCOPED_TRACE(testing::Message() << name << ", " << tasks << " tasks");
            ComputeContext ctx = test::newton_context(tasks);
            ctx.parallelizer = parallelizer.get();
            const AGM1_BigFloatR<W> plan(p, tasks);
            Operand<W> X(plan.operand_words, w, -1);
            const BigFloat<W> r = run_agm1(ctx, plan, X, p);
            const std::vector<W> words(r.words, r.words + r.length);
            if (first.empty()) {
                first = words;
                first_exponent = r.exponent;
                continue;
            }
            EXPECT_EQ(words, first);
            EXPECT_EQ(r.exponent, first_exponent);
        }
    }
}

// The plans take their figures from the planners.
TYPED_TEST(AgmTest, PlansHoldThePlannersFigures) {
    using W = TypeParam;
    const ComputeContext ctx = test::newton_context(1);
    (void)ctx;
    for (uint64_t n : {1, 10, 11, 1000}) {
        AgmLayout<W> layout;
        plan_agm_memory<W>(layout, n, 3);
        const AGM2_BigFloatR<W> plan(n, 3);
        EXPECT_EQ(plan.operand_words, layout.result_words);
        EXPECT_EQ(plan.workspace_bytes, layout.scratch_bytes);
        EXPECT_EQ(plan.invsqrt.p_max, n + 2);
        EXPECT_EQ(plan.invsqrt_words, plan.invsqrt.workspace_words);
        Agm1Layout<W> layout1;
        plan_agm1_memory<W>(layout1, n, 3);
        const AGM1_BigFloatR<W> plan1(n, 3);
        EXPECT_EQ(plan1.workspace_bytes, layout1.bytes);
        EXPECT_EQ(plan1.operand_words, layout1.agm.result_words);
    }
}

// The digits of each iteration's agreement and the words that stop the
// loop, from the same iteration run in MPFR.
template <typename W>
std::vector<std::string> expected_log(mpfr_srcptr a0, mpfr_srcptr b0, uint64_t p) {
    const mpfr_prec_t bits = static_cast<mpfr_prec_t>(kBits<W> * (p + 8));
    Mpfr a(bits), b(bits), t(bits), m(bits);
    mpfr_set(a.v, a0, MPFR_RNDN);
    mpfr_set(b.v, b0, MPFR_RNDN);
    const auto top = [](mpfr_srcptr v) {
        const int64_t e = mpfr_get_exp(v);
        return e > 0 ? (e - 1) / static_cast<int64_t>(kBits<W>) + 1 : -((-e) / static_cast<int64_t>(kBits<W>));
    };
    std::vector<std::string> lines;
    for (;;) {
        mpfr_sub(t.v, a.v, b.v, MPFR_RNDN);
        if (mpfr_zero_p(t.v)) return lines;
        const int64_t k = top(t.v) - std::min(top(a.v), top(b.v));
        if (k < -static_cast<int64_t>(p)) return lines;
        mpfr_min(m.v, a.v, b.v, MPFR_RNDN);
        mpfr_div(m.v, t.v, m.v, MPFR_RNDN);
        mpfr_abs(m.v, m.v, MPFR_RNDN);
        mpfr_log10(m.v, m.v, MPFR_RNDN);
        lines.push_back("AGM: " + to_string_commas_signed(mpfr_get_si(m.v, MPFR_RNDN)));
        mpfr_add(t.v, a.v, b.v, MPFR_RNDN);
        mpfr_mul(a.v, a.v, b.v, MPFR_RNDN);
        mpfr_sqrt(a.v, a.v, MPFR_RNDN);
        mpfr_div_2ui(b.v, t.v, 1, MPFR_RNDN);
        if (2 * k <= -static_cast<int64_t>(p)) break;
    }
    lines.push_back("AGM: Final");
    return lines;
}

TYPED_TEST(AgmTest, LogsEveryIterationsAgreementAndTheFinalStep) {
    using W = TypeParam;
    const ComputeContext ctx = test::newton_context(2);
    const uint64_t p = 300;
    const AGM1_BigFloatR<W> plan(p, 2);
    for (const char* value : {"2", "1e-30", "123456789.5"}) {
        SCOPED_TRACE(value);
        const mpfr_prec_t bits = static_cast<mpfr_prec_t>(kBits<W> * (p + 8));
        Mpfr x(bits), a(bits), b(bits);
        mpfr_set_str(x.v, value, 10, MPFR_RNDN);
        int64_t e = 0;
        const std::vector<W> w = words_of<W>(x.v, p + 2, e);
        Operand<W> X(plan.operand_words, w, e);
        // The first iteration is AGM1's own: (1 + x)/2 and sqrt(x).
        test::mpfr_of(x.v, X.view);
        mpfr_add_ui(a.v, x.v, 1, MPFR_RNDN);
        mpfr_div_2ui(a.v, a.v, 1, MPFR_RNDN);
        mpfr_sqrt(b.v, x.v, MPFR_RNDN);
        EventLog log;
        test::CapturingStatusNode node;
        const BigFloat<W> r = run_agm1(ctx, plan, X, p, &log, &node);
        const std::vector<std::string> expected = expected_log<W>(a.v, b.v, p);
        EXPECT_EQ(log_lines(log), expected);
        EXPECT_GE(expected.size(), 5u);

        // The status: "(start)" over AGM1's own steps, then "( ? )" and the
        // agreement of the last iteration before each difference.
        EXPECT_TRUE(node.saw("P:(start)|T: 0A "));
        EXPECT_TRUE(node.saw("P:(start)|T: 1Q "));
        EXPECT_TRUE(node.saw("P:(start)|T: 1Q |G:0"));
        EXPECT_TRUE(node.saw("P:(start)|T: 2M "));
        EXPECT_TRUE(node.saw("P:(start)|T: 3S "));
        EXPECT_TRUE(node.saw("P:( ? )|T: 0A "));
        for (uint64_t i = 0; i + 1 < expected.size(); i++) {
            const std::string d = "P:( " + expected[i].substr(5) + " )";
            for (const char* label : {" 1A ", " 2M ", " 3Q ", " 4M ", " 5S "})
                EXPECT_TRUE(node.saw(d + "|T:" + label)) << d << label;
            if (i + 2 < expected.size()) {
                EXPECT_TRUE(node.saw(d + "|T: 0A ")) << d;
            }
        }
        EXPECT_TRUE(node.saw("P:( Final )|T: 0A "));
        EXPECT_TRUE(node.saw("P:( Final )|T: 1S "));
        EXPECT_EQ(node.redraws.back(), "P:( Final )|T: 1S ");
        EXPECT_TRUE(node.line.empty());

        // Without node and log: the same words.
        Operand<W> Y(plan.operand_words, w, e);
        const BigFloat<W> q = run_agm1(ctx, plan, Y, p);
        EXPECT_EQ(std::vector<W>(q.words, q.words + q.length), std::vector<W>(r.words, r.words + r.length));
        EXPECT_EQ(q.exponent, r.exponent);
    }
}

TYPED_TEST(AgmTest, EdgeCases) {
    using W = TypeParam;
    const ComputeContext ctx = test::newton_context(1);
    const uint64_t p = 20;
    const AGM2_BigFloatR<W> plan(p, 1);
    const AGM1_BigFloatR<W> plan1(p, 1);
    const std::vector<W> three{3}, seven{7, 9};
    const auto run2 = [&](Operand<W>& A, Operand<W>& B, uint64_t q, EventLog* log = nullptr) {
        GuardedBlock workspace(plan.workspace_bytes);
        plan.run(test::with_log(ctx, log), nullptr, A.view, B.view, q,
                 AlignedBufferC{workspace.data(), workspace.bytes()});
        return workspace.untouched();
    };
    {
        // Either operand zero: both become zero at once.
        Operand<W> A(plan.operand_words, three, 0), B(plan.operand_words, {}, 0);
        EXPECT_TRUE(run2(A, B, p));
        EXPECT_EQ(A.view.length, 0u);
        EXPECT_EQ(A.view.exponent, 0);
        EXPECT_EQ(A.view.sign, 0);
        EXPECT_EQ(B.view.sign, 0);
    }
    {
        Operand<W> A(plan.operand_words, three, 0), B(plan.operand_words, seven, 0, 0);
        EXPECT_EQ(test::failure([&] { run2(A, B, p); }), "AGM2_BigFloatR::run(): One of the inputs is negative.");
        EXPECT_EQ(B.view.length, 2u);
        EXPECT_EQ(A.view.words[0], 3u);
    }
    {
        // Equal inputs: the first difference is zero; nothing is logged.
        Operand<W> A(plan.operand_words, seven, -1), B(plan.operand_words, seven, -1);
        EventLog log;
        run2(A, B, p, &log);
        EXPECT_EQ(std::vector<W>(A.view.words, A.view.words + A.view.length), seven);
        EXPECT_EQ(A.view.exponent, -1);
        EXPECT_TRUE(log.text().empty());
    }
    {
        // p = 0: no iteration, A = (A + B)/2.
        Operand<W> A(plan.operand_words, three, 0), B(plan.operand_words, std::vector<W>{5}, 0);
        EventLog log;
        run2(A, B, 0, &log);
        ASSERT_GE(A.view.length, 1u);
        EXPECT_EQ(A.view.words[A.view.length - 1], 4u);
        EXPECT_EQ(A.view.magnitude(), 1);
        for (uint64_t i = 0; i + 1 < A.view.length; i++) EXPECT_EQ(A.view.words[i], 0u);
        EXPECT_EQ(log_lines(log), std::vector<std::string>{"AGM: Final"});
    }
    {
        // AGM1 of zero touches nothing; of a negative number it refuses.
        Operand<W> X(plan1.operand_words, {}, 0);
        GuardedBlock workspace(plan1.workspace_bytes);
        plan1.run(ctx, nullptr, X.view, p, AlignedBufferC{workspace.data(), workspace.bytes()});
        EXPECT_TRUE(workspace.untouched());
        EXPECT_EQ(X.view.length, 0u);
        Operand<W> N(plan1.operand_words, seven, 0, 0);
        EXPECT_EQ(test::failure([&] {
                      plan1.run(ctx, nullptr, N.view, p, AlignedBufferC{workspace.data(), workspace.bytes()});
                  }),
                  "AGM1_BigFloatR::run(): AGM of negative number.");
        EXPECT_TRUE(workspace.untouched());
    }
    {
        // Operands 5,000 words apart: the ratio's logarithm halves for about
        // eighteen iterations before the agreement doubles; well inside the
        // bound.
        Operand<W> A(plan.operand_words, seven, 5000), B(plan.operand_words, three, -2);
        MpfrValue a(64), b(64), want(static_cast<mpfr_prec_t>(kBits<W> * (p + 8)));
        test::mpfr_of(a.v, A.view);
        test::mpfr_of(b.v, B.view);
        mpfr_agm(want, a, b, MPFR_RNDN);
        EventLog log;
        run2(A, B, p, &log);
        EXPECT_LE(test::relative_error_bits(A.view, want), agm_error_bound<W>(p));
        EXPECT_GT(log_lines(log).size(), 20u);
    }
    {
        // A workspace one line short fails where the temporary is cut.
        Operand<W> A(plan.operand_words, three, 0), B(plan.operand_words, seven, 0);
        GuardedBlock workspace(plan.workspace_bytes);
        EXPECT_EQ(test::failure([&] {
                      plan.run(ctx, nullptr, A.view, B.view, p, AlignedBufferC{workspace.data(), 64});
                  }),
                  "AlignedBufferC::spawn_words(): 64 " + std::to_string(plan.t_words * sizeof(W)));
    }
}

// A multiplier that adds one to a word a quarter of the way down every
// window it produces: products at the AGM's full length are off by about
// W^(-p/4), so the two means never agree to half the precision. Shorter
// products (those of the inverse square root) stay exact.
class NoisyMultiplier final : public SizedMultiplier {
public:
    explicit NoisyMultiplier(uint64_t length32) : inner_(length32) {
        bits = inner_.bits;
        spectrum_bytes = inner_.spectrum_bytes;
        work_bytes = inner_.work_bytes;
    }
    const char* tag() const override { return "NOISE"; }

    using SizedMultiplier::forward;
    using SizedMultiplier::inverse_fmul;
    using SizedMultiplier::inverse_fsqr;

    void forward(const TransformContext& ctx, void* work, void* spectrum, const uint32_t* in, uint64_t len) override {
        inner_.forward(ctx, work, spectrum, in, len);
    }
    void inverse_fsqr(const TransformContext& ctx, void* work, void* W, const void* S, uint32_t* out, uint64_t s,
                      uint64_t e) override {
        inner_.inverse_fsqr(ctx, work, W, S, out, s, e);
        out[(e - s) * 3 / 4]++;
    }
    void inverse_fmul(const TransformContext& ctx, void* work, void* W, const void* K, uint32_t* out, uint64_t s,
                      uint64_t e) override {
        inner_.inverse_fmul(ctx, work, W, K, out, s, e);
        out[(e - s) * 3 / 4]++;
    }
    bool same_parameters(const SizedMultiplier& other) const override {
        const auto* o = dynamic_cast<const NoisyMultiplier*>(&other);
        return o != nullptr && inner_.same_parameters(o->inner_);
    }

private:
    test::CopyMultiplier inner_;
};

template <typename W>
class NoisyAlgorithm final : public MulAlgorithm<W> {
public:
    NoisyAlgorithm() : MulAlgorithm<W>(~uint64_t(0), "NOISE", "Noise", nullptr, nullptr) {}

    uint64_t memory_sizes(uint64_t& spectrum_bytes, uint64_t& work_bytes, uint64_t length,
                          uint64_t tasks) const override {
        return copy_.memory_sizes(spectrum_bytes, work_bytes, length, tasks);
    }
    SizedMultiplier* build(void* buffer, uint64_t length, uint64_t) const override {
        return new (buffer) NoisyMultiplier(length * sizeof(W) / 4);
    }
    void sqr(const ComputeContext& ctx, W* out, const W* in, uint64_t n) const override { copy_.sqr(ctx, out, in, n); }
    void mul(const ComputeContext& ctx, W* out, const W* a, uint64_t na, const W* b, uint64_t nb) const override {
        copy_.mul(ctx, out, a, na, b, nb);
    }
    void sqr_truncated(const ComputeContext& ctx, W* out, uint64_t s, uint64_t e, const W* in,
                       uint64_t n) const override {
        copy_.sqr_truncated(ctx, out, s, e, in, n);
    }
    void mul_truncated(const ComputeContext& ctx, W* out, uint64_t s, uint64_t e, const W* a, uint64_t na, const W* b,
                       uint64_t nb) const override {
        copy_.mul_truncated(ctx, out, s, e, a, na, b, nb);
    }

private:
    test::CopyAlgorithm<W> copy_;
};

TYPED_TEST(AgmTest, ProductsThatNeverConvergeStopAtTheIterationBound) {
    using W = TypeParam;
    // At p = 40 the AGM multiplies at 2p + 10 = 90 words, its inverse
    // square root at most at (p + 2) + (p + 2)/2 + 9 = 72.
    const uint64_t p = 40;
    NoisyAlgorithm<W> noisy;
    AlgorithmTable table("Noisy", sizeof(W) * 8);
    table.add(80, &bkt_algorithm<W>());
    table.add(~uint64_t(0) / (sizeof(W) * 8), &noisy);
    test::TableScope<W> scope(table);
    const ComputeContext ctx = test::newton_context(1);
    std::mt19937_64 rng(41);
    const std::vector<W> wa = test::random_float_words<W>(rng, p + 2), wb = test::random_float_words<W>(rng, p + 2);
    const AGM2_BigFloatR<W> plan(p, 1);
    Operand<W> A(plan.operand_words, wa, -2), B(plan.operand_words, wb, -2);
    GuardedBlock workspace(plan.workspace_bytes);
    EventLog log;
    const std::string text = test::failure([&] {
        plan.run(test::with_log(ctx, &log), nullptr, A.view, B.view, p,
                 AlignedBufferC{workspace.data(), workspace.bytes()});
    });
    const std::string head = "AGM2_BigFloatR::run(): Convergence Failure:\n    Iterations = ";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_TRUE(workspace.guards_intact());
    // It iterated up to the bound, each iteration logged, without a final
    // step.
    const std::vector<std::string> lines = log_lines(log);
    EXPECT_EQ(std::to_string(lines.size()), text.substr(text.rfind(' ') + 1));
    EXPECT_NE(lines.back(), "AGM: Final");
}

}  // namespace
}  // namespace kvp
