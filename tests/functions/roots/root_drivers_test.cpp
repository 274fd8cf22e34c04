// The root drivers and the golden ratio: titles, log lines and status items
// through a capturing sink, the results against MPFR in exactly the planned
// memory, the refusals before anything is shown, and the steps closed and
// timed when a root fails.
#include "functions/roots/root_drivers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console_capture.h"
#include "core/exceptions.h"
#include "functions/capturing_sink.h"
#include "functions/roots/golden_ratio.h"
#include "functions/roots/roots_fixture.h"
#include "platform/memory/aligned_buffer.h"
#include "platform/system/event_log.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::GuardedBlock;
using test::GuardedView;
using test::kBits;
using test::log_lines;
using test::MpfrValue;

// Runs the drivers that wrap a root in a titled step and checks both what they compute and what
// they show. A plan gives the sizes of the result and of one workspace block, which the driver
// divides between its words and its scratch. A capturing sink and an event log record the titles,
// and MPFR supplies the reference value. The runs are then repeated without sink and log, where
// the words must be the same and the console stays empty. Failing calls separate refusals made
// before the step opens from errors raised inside it.
KVP_WORD_TYPED_SUITE(RootDrivers);

// One titled step: the title on the sink and in the log, one section that
// ended, "Iterating: " in front of the root's own items, every frame closed.
void expect_one_step(const test::CapturingSink& sink, const EventLog& log, const std::string& title) {
    EXPECT_EQ(sink.titles, std::vector<std::string>{title});
    EXPECT_EQ(log_lines(log), std::vector<std::string>{title});
    EXPECT_EQ(sink.ended, 1);
    // The assertions protect the accesses to nodes[0] and front() below. They leave this helper
    // alone, so the calling test goes on to its numeric checks.
    ASSERT_EQ(sink.nodes.size(), 1u);
    ASSERT_FALSE(sink.nodes[0]->redraws.empty());
    // 14 characters reach up to and including the bar, so the root's own items behind it are left
    // open.
    EXPECT_EQ(sink.nodes[0]->redraws.front().substr(0, 14), "w:Iterating: |");
    EXPECT_TRUE(sink.nodes[0]->line.empty());
}

TYPED_TEST(RootDrivers, InvSqrtIsOneTitledStep) {
    using W = TypeParam;
    const ComputeContext ctx = test::newton_context(2);
    const uint64_t p = 200;
    const InvsqrtWord_BigFloatR<W> plan(p, 2);
    for (W n : {W(10005), W(2), static_cast<W>(~W(0))}) {
        SCOPED_TRACE(n);
        GuardedView<W> D(plan.result_words);
        // Words and scratch bytes come from one block of exactly their sum, so a driver that
        // divides it wrongly runs out of room or hits a guard.
        GuardedBlock workspace(plan.workspace_words * sizeof(W) + plan.scratch_bytes);
        test::CapturingSink sink;
        EventLog log;
        InvSqrt_BigFloatR<W>::spawn(plan, test::with_log(ctx, &log), &sink, D.view, n, p,
                                    AlignedBufferC{workspace.data(), workspace.bytes()});
        EXPECT_TRUE(D.intact() && workspace.guards_intact());
        // n in plain decimal, without separators.
        const std::string title = "InvSqrt(" + std::to_string(n) + ")...";
        expect_one_step(sink, log, title);
        if (n == 10005) {
            // Ties the title built above to a literal, so that a mistake in building it cannot
            // pass unnoticed.
            EXPECT_EQ(title, "InvSqrt(10005)...");
        }

        // Four words beyond p hold n exactly and keep the reference's rounding far below the
        // bound. With 64-bit words and p = 200 the bound is 3 - 12800 = -12797 bits.
        MpfrValue want(static_cast<mpfr_prec_t>(kBits<W> * (p + 4)));
        mpfr_set_ui(want, static_cast<unsigned long>(n), MPFR_RNDN);
        mpfr_rec_sqrt(want, want, MPFR_RNDN);
        EXPECT_LE(test::relative_error_bits(D.view, want), 3.0 - static_cast<double>(kBits<W> * p));

        // Without sink and log: the same words and nothing printed.
        GuardedView<W> E(plan.result_words);
        test::ConsoleCapture console;
        // Uses the same workspace again with the first run's contents still in it, so equal words
        // also show that the result does not depend on what the block held.
        InvSqrt_BigFloatR<W>::spawn(plan, ctx, nullptr, E.view, n, p,
                                    AlignedBufferC{workspace.data(), workspace.bytes()});
        EXPECT_EQ(console.output(), "");
        EXPECT_EQ(std::vector<W>(E.view.words, E.view.words + E.view.length),
                  std::vector<W>(D.view.words, D.view.words + D.view.length));
    }
}

TYPED_TEST(RootDrivers, RadicalIsOneTitledStep) {
    using W = TypeParam;
    const ComputeContext ctx = test::newton_context(2);
    const uint64_t p = 150;
    const InvNthRootFloat_BigFloatR_P<W> plan(p, 2);
    std::mt19937_64 rng(9109);
    // Two words longer than the precision, so the root has to cope with an input that exceeds p.
    // It is drawn once, and all three values of n use the same number.
    std::vector<W> w = test::random_float_words<W>(rng, p + 2);
    const BigFloat<W> X = test::view_of(w, -3, 1);
    for (W n : {W(3), W(2), W(12345)}) {
        SCOPED_TRACE(n);
        GuardedView<W> D(plan.layout.result_words);
        GuardedBlock workspace(plan.block_words * sizeof(W) + plan.layout.scratch_bytes);
        test::CapturingSink sink;
        EventLog log;
        InvNthRoot_BigFloatR<W>::spawn(plan, test::with_log(ctx, &log), &sink, D.view, n, X, p,
                                       AlignedBufferC{workspace.data(), workspace.bytes()});
        EXPECT_TRUE(D.intact() && workspace.guards_intact());
        const std::string title = "Radical x^(-1/" + std::to_string(n) + ")...";
        expect_one_step(sink, log, title);
        if (n == 3) {
            EXPECT_EQ(title, "Radical x^(-1/3)...");
        }

        // x has room for 156 words and the input has 152, so it is converted exactly.
        MpfrValue x(static_cast<mpfr_prec_t>(kBits<W> * (p + 6))), want(static_cast<mpfr_prec_t>(kBits<W> * (p + 4)));
        test::mpfr_of(x.v, X);
        mpfr_rootn_ui(want, x, static_cast<unsigned long>(n), MPFR_RNDN);
        // The reference is made in two rounded steps, the root and then its inverse. Both round
        // four words beyond p, well below the allowed error of 4 - 9600 = -9596 bits for 64-bit
        // words.
        mpfr_ui_div(want, 1, want, MPFR_RNDN);
        EXPECT_LE(test::relative_error_bits(D.view, want), 4.0 - static_cast<double>(kBits<W> * p));
    }
}

TYPED_TEST(RootDrivers, SmallWorkspacesAreRefusedBeforeAnythingIsShown) {
    using W = TypeParam;
    const ComputeContext ctx = test::newton_context(1);
    const InvsqrtWord_BigFloatR<W> sqrt_plan(60, 1);
    const InvNthRootFloat_BigFloatR_P<W> root_plan(60, 1);
    // One destination large enough for either root. The result is not what is being refused here,
    // so it must not be the buffer that falls short.
    GuardedView<W> D(sqrt_plan.result_words + root_plan.layout.result_words);
    std::vector<W> w{5, 7};
    const BigFloat<W> X = test::view_of(w, 0, 1);
    GuardedBlock small(64);
    test::CapturingSink sink;
    EventLog log;
    const ComputeContext logged = test::with_log(ctx, &log);
    try {
        InvSqrt_BigFloatR<W>::spawn(sqrt_plan, logged, &sink, D.view, 3, 60, AlignedBufferC{small.data(), 64});
        ADD_FAILURE();
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "AlignedBufferC::spawn_words()");
        EXPECT_EQ(e.buffer_size, 64u);
        // The words are taken from the block before the scratch, so the size reported is that of
        // the words alone, without scratch_bytes.
        EXPECT_EQ(e.required_size, sqrt_plan.workspace_words * sizeof(W));
    }
    EXPECT_THROW(InvNthRoot_BigFloatR<W>::spawn(root_plan, logged, &sink, D.view, 3, X, 60,
                                                AlignedBufferC{small.data(), 64}),
                 BufferTooSmallException);
    // The title and the log line must come after the workspace check, or a refused call would
    // leave a step on display that never ran. The untouched block shows that no work had started
    // either.
    EXPECT_TRUE(sink.titles.empty());
    EXPECT_TRUE(log.text().empty());
    EXPECT_TRUE(small.untouched());
}

TYPED_TEST(RootDrivers, AFailingRootClosesItsStepAndReportsItsTime) {
    using W = TypeParam;
    const ComputeContext ctx = test::newton_context(1);
    const InvsqrtWord_BigFloatR<W> plan(40, 1);
    GuardedView<W> D(plan.result_words);
    GuardedBlock workspace(plan.workspace_words * sizeof(W) + plan.scratch_bytes);
    test::CapturingSink sink;
    EventLog log;
    // The workspace has its full planned size, so the step opens normally and the failure comes
    // from the root of 0 itself.
    EXPECT_THROW(InvSqrt_BigFloatR<W>::spawn(plan, test::with_log(ctx, &log), &sink, D.view, 0, 40,
                                             AlignedBufferC{workspace.data(), workspace.bytes()}),
                 ArithmeticException);
    EXPECT_EQ(sink.titles, std::vector<std::string>{"InvSqrt(0)..."});
    EXPECT_EQ(log_lines(log), std::vector<std::string>{"InvSqrt(0)..."});
    // The exception passes through the open step, which must still end exactly once and leave no
    // unfinished status line behind.
    EXPECT_EQ(sink.ended, 1);
    EXPECT_TRUE(sink.nodes[0]->line.empty());
}

TEST(GoldenRatio, ToAThousandWordsEqualsMpfr) {
    const uint64_t p = 1000;
    const ComputeContext ctx = test::newton_context(4);
    const GoldenRatio_BigFloatR object(p, 4);
    EXPECT_EQ(object.plan.p_max, p);
    GuardedView<uint64_t> D(object.result_words());
    GuardedBlock workspace(object.workspace_bytes());
    test::CapturingSink sink;
    EventLog log;
    // Passed by reference: the first run must clear it, and the second run below is made with it
    // already false.
    bool fresh = true;
    GoldenRatio_BigFloatR::run(object, fresh, test::with_log(ctx, &log), &sink, D.view,
                               AlignedBufferC{workspace.data(), workspace.bytes()});
    EXPECT_TRUE(D.intact() && workspace.guards_intact());
    EXPECT_FALSE(fresh);
    EXPECT_EQ(sink.titles, (std::vector<std::string>{"InvSqrt(5)...", "Finishing..."}));
    // The log keeps the second title without its dots, unlike the sink, while the first title is
    // the same in both.
    EXPECT_EQ(log_lines(log), (std::vector<std::string>{"InvSqrt(5)...", "Finishing"}));
    EXPECT_EQ(sink.ended, 2);

    // One integer word, 1.
    ASSERT_GT(D.view.length, 0u);
    EXPECT_EQ(D.view.magnitude(), 1);
    // Words are stored lowest first, so the last one is the top. With magnitude 1 it is the units
    // word, and the integer part of 1.618... is 1.
    EXPECT_EQ(D.view.words[D.view.length - 1], 1u);
    EXPECT_EQ(D.view.sign, 1);
    MpfrValue want(64 * (p + 4));
    mpfr_sqrt_ui(want, 5, MPFR_RNDN);
    mpfr_add_ui(want, want, 1, MPFR_RNDN);
    mpfr_div_2ui(want, want, 1, MPFR_RNDN);
    char digits[64];
    // Checks the reference itself against known digits before it is used to judge the result. The
    // 42 characters and the terminator fit in the 64 bytes.
    mpfr_snprintf(digits, sizeof digits, "%.40Rf", want.v);
    EXPECT_EQ(std::string(digits), "1.6180339887498948482045868343656381177203");
    EXPECT_LE(test::relative_error_bits(D.view, want), 4.0 - 64.0 * p);

    // Without sink and log: nothing printed, the same words.
    GuardedView<uint64_t> E(object.result_words());
    test::ConsoleCapture console;
    GoldenRatio_BigFloatR::run(object, fresh, ctx, nullptr, E.view,
                               AlignedBufferC{workspace.data(), workspace.bytes()});
    EXPECT_EQ(console.output(), "");
    EXPECT_EQ(std::vector<uint64_t>(E.view.words, E.view.words + E.view.length),
              std::vector<uint64_t>(D.view.words, D.view.words + D.view.length));
}

TEST(GoldenRatio, RunsInExactlyThePlannedMemory) {
    const ComputeContext ctx = test::newton_context(3);
    // Runs from no requested words at all up to 257, with neighbours such as 9, 10 and 11. A plan
    // one word too small for any of these sizes would show in the guards or as an exception.
    for (uint64_t p : {0, 1, 2, 9, 10, 11, 33, 64, 257}) {
        SCOPED_TRACE(p);
        const GoldenRatio_BigFloatR object(p, 3);
        GuardedView<uint64_t> D(object.result_words());
        GuardedBlock workspace(object.workspace_bytes());
        bool fresh = true;
        GoldenRatio_BigFloatR::run(object, fresh, ctx, nullptr, D.view,
                                   AlignedBufferC{workspace.data(), workspace.bytes()});
        EXPECT_TRUE(D.intact() && workspace.guards_intact());
        MpfrValue want(64 * (p + 4));
        mpfr_sqrt_ui(want, 5, MPFR_RNDN);
        mpfr_add_ui(want, want, 1, MPFR_RNDN);
        mpfr_div_2ui(want, want, 1, MPFR_RNDN);
        // For p = 0 the formula would allow an error of 2^4 and prove nothing, so a fixed 50 bits
        // are required instead. For p = 1 it gives 4 - 64 = -60.
        EXPECT_LE(test::relative_error_bits(D.view, want), p == 0 ? -50.0 : 4.0 - 64.0 * static_cast<double>(p));
        EXPECT_EQ(D.view.magnitude(), 1);
    }
}

}  // namespace
}  // namespace kvp
