// The logarithm of a far float by the AGM in swap mode: with Pi and log 2
// given (against MPFR and the in-memory AGM logarithm, of 10 and of
// 2^-(64 10^4)), its steps' titles, the refusals of zero and negative
// arguments, runs stopped after every commit and resumed to the same words,
// and the refusal of a stored step it does not have.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_manager.h"
#include "constants/log/log_agm.h"
#include "constants/log/log_agm_swap.h"
#include "constants/swap_constants_fixture.h"
#include "core/exceptions.h"
#include "functions/capturing_sink.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

using test::MpfrValue;

// The value is word * 2^(64 * exponent), so exponent counts whole words, not bits.
struct LogArgument {
    const char* name;
    uint64_t word;
    int64_t exponent;
};

constexpr LogArgument kLogTen{"10", 10, 0};
// 64 * -10000 = -640000 bits. Its logarithm is about -443,614, so this case also covers a negative
// result and an argument far from 1.
constexpr LogArgument kLogTiny{"2^-640000", 1, -10000};

class LogAgmSwap : public test::SwapConstantsTest {
protected:
    // log of the argument by MPFR.
    static void mpfr_log_of(MpfrValue& out, const LogArgument& a) {
        mpfr_set_ui(out, a.word, MPFR_RNDN);
        // Scaling by a power of two moves only the exponent, so the logarithm is the one step that
        // rounds.
        mpfr_mul_2si(out, out, 64 * a.exponent, MPFR_RNDN);
        mpfr_log(out, out, MPFR_RNDN);
    }
    // Pi and log 2 to p + 2 words, as a caller hands them over.
    void constants(uint64_t p) {
        // The oracle is asked for p + 4 words, two more than are kept. v is used twice: pi_ must
        // be taken from it before log 2 overwrites it.
        MpfrValue v(test::oracle_bits(p + 4));
        mpfr_const_pi(v, MPFR_RNDN);
        pi_ = far_of(v, p + 2);
        mpfr_const_log2(v, MPFR_RNDN);
        log2_ = far_of(v, p + 2);
    }
    // The in-memory AGM logarithm of the argument to p words.
    std::vector<uint64_t> in_memory(const LogArgument& a, uint64_t p, int64_t& exponent, uint8_t& sign) {
        const Log_AGM_alone_BigFloatR log(p, 1);
        test::ConstantRun run(log.result_words, log.scratch_bytes);
        // The view is both argument and result: the argument is written into the run's output, and
        // log.run replaces it there.
        run.D.view.set_word(a.word);
        run.D.view.exponent = a.exponent;
        log.run(compute_, nullptr, run.D.view, p, run.buffer());
        // The vector carries only the words, so exponent and sign go back through the references;
        // the caller needs all three to rebuild the value.
        exponent = run.D.view.exponent;
        sign = run.D.view.sign;
        return std::vector<uint64_t>(run.D.view.words, run.D.view.words + run.D.view.length);
    }
    std::vector<uint64_t> swap_log(const Functions::Log_AGM_SwapFloatO& log, const SwapContext& ctx,
                                   CheckpointManager& checkpoints, const LogArgument* a, uint64_t p,
                                   ConsoleStatus* sink = nullptr) {
        SwapFloatO<uint64_t> X;
        // A null argument leaves X empty. That suits a resumed run, which has to take its state
        // from the checkpoint; a fresh run needs the argument.
        if (a != nullptr) X = far_word(a->word, a->exponent);
        log.run(ctx, checkpoints, sink, X, pi_, log2_, p);
        return test::view_words(static_cast<const SwapFloat<uint64_t>&>(X));
    }

    // Shared by the runs of a test. constants(p) must fill both before the first run, with the p
    // that the runs use.
    SwapFloatO<uint64_t> pi_;
    SwapFloatO<uint64_t> log2_;
};

TEST_F(LogAgmSwap, GivenPiAndLog2ItEqualsMpfrAndTheInMemoryLogarithm) {
    for (const uint64_t p : {40, 1000}) {
        SCOPED_TRACE(p);
        const SwapContext ctx = context();
        constants(p);
        const Functions::Log_AGM_SwapFloatO log(ctx, p);
        for (const LogArgument& a : {kLogTen, kLogTiny}) {
            SCOPED_TRACE(a.name);
            // X is made anew for each argument because the run leaves its result in it; pi_ and
            // log2_ serve both arguments.
            SwapFloatO<uint64_t> X = far_word(a.word, a.exponent);
            NullManager none;
            log.run(ctx, none, nullptr, X, pi_, log2_, p);
            MpfrValue want(test::oracle_bits(p));
            mpfr_log_of(want, a);
            EXPECT_TRUE(test::far_agrees_to(X, want, p));
            int64_t exponent = 0;
            uint8_t sign = 1;
            std::vector<uint64_t> words = in_memory(a, p, exponent, sign);
            EXPECT_TRUE(test::same_value(X, test::view_of(words, exponent, sign), p));
        }
    }
    // Far products ran: the buffer does not hold the work.
    EXPECT_FALSE(setup_.algorithm.built.empty());
    EXPECT_TRUE(buffers_intact());
}

TEST_F(LogAgmSwap, ItShowsItsStepsInOrder) {
    const uint64_t p = 40;
    const SwapContext ctx = context();
    constants(p);
    const Functions::Log_AGM_SwapFloatO log(ctx, p);
    test::CapturingSink sink;
    NullManager none;
    swap_log(log, ctx, none, &kLogTen, p, &sink);
    const std::vector<std::string> want{"Scaling...", "AGM(1,x)...", "Large Division...", "Large Multiply...",
                                        "Finishing Log(x)..."};
    // The whole vector is compared, so a missing, extra or swapped title fails; the count below
    // asks for as many ends as titles.
    EXPECT_EQ(sink.titles, want);
    EXPECT_EQ(sink.ended, 5);
}

TEST_F(LogAgmSwap, ZeroAndNegativeArgumentsAreRefusedBeforeAnyOutput) {
    const uint64_t p = 40;
    const SwapContext ctx = context();
    constants(p);
    const Functions::Log_AGM_SwapFloatO log(ctx, p);
    struct Case {
        SwapFloatO<uint64_t> X;
        const char* message;
    };
    // A default-made float is the zero. The last argument 0 of far_word makes the other one
    // negative: -3 * 2^64, since exponent 1 is one word.
    Case cases[] = {{SwapFloatO<uint64_t>(), "Log(0) is negative infinity."},
                    {far_word(3, 1, 0), "Log of a negative number is complex."}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The run writes its result into X, so length and exponent are noted first to show that a
        // refusal leaves them alone.
        const uint64_t length = c.X.L;
        const int64_t exponent = c.X.exp;
        test::CapturingSink sink;
        NullManager none;
        try {
            log.run(ctx, none, &sink, c.X, pi_, log2_, p);
            ADD_FAILURE() << "no exception";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, "Log_AGM_SwapFloatO::run()");
            EXPECT_EQ(e.message, c.message);
        }
        // No title means the refusal came before the first step, "Scaling...", was announced.
        EXPECT_TRUE(sink.titles.empty());
        EXPECT_EQ(c.X.L, length);
        EXPECT_EQ(c.X.exp, exponent);
    }
}

TEST_F(LogAgmSwap, StoppedAfterAnyCommitItResumesToTheSameWords) {
    const uint64_t p = 60;
    const SwapContext ctx = context();
    constants(p);
    const Functions::Log_AGM_SwapFloatO log(ctx, p);
    const auto run = [&](CheckpointManager& checkpoints) { return swap_log(log, ctx, checkpoints, &kLogTen, p); };
    int commits = 0;
    const std::vector<uint64_t> whole = test::run_counting_commits(run, commits);
    // Its four steps and the AGM's own.
    ASSERT_GE(commits, 6);
    // The resumed run gets no argument, so it can reach the same words only from what the
    // checkpoint holds, even after the first commit.
    test::for_each_commit_stop(commits, run, [&](int, CheckpointManager& resumed) {
        EXPECT_EQ(swap_log(log, ctx, resumed, nullptr, p), whole);
    });
}

TEST_F(LogAgmSwap, AStoredStepItDoesNotHaveIsRefused) {
    const uint64_t p = 40;
    const SwapContext ctx = context();
    constants(p);
    const Functions::Log_AGM_SwapFloatO log(ctx, p);
    test::ConsoleCapture quiet;
    {
        // The block ends the stop and its manager before the file is read and resumed, so the
        // later run is not cut short by them.
        const test::StopAfterCommit stop(1);
        KeyValueManager manager(test::toy_version, "");
        EXPECT_THROW(swap_log(log, ctx, manager, &kLogTen, p), test::CommitStopped);
    }
    Checkpoint stored;
    stored.load_file(checkpoint_file_name);
    std::string& text = stored.items.at(0);
    const size_t at = text.find("Step:");
    ASSERT_NE(at, std::string::npos);
    // The run has four steps of its own, so 5 is out of range. One character is replaced, the
    // first digit after "Step:", so a stored 1 turns into 5.
    text.replace(text.find_first_of("0123456789", at), 1, "5");
    test::rewrite_checkpoint(stored, test::toy_version);
    KeyValueManager resumed(KeyValueManager::Resume{}, test::toy_version);
    try {
        (void)swap_log(log, ctx, resumed, nullptr, p);
        ADD_FAILURE() << "a step out of range was taken as work done";
    } catch (const StringException& e) {
        EXPECT_EQ(e.message.rfind("Step Out of Range", 0), 0u) << e.message;
    }
}

}  // namespace
}  // namespace kvp
