// Logarithms in swap mode by Machin-like formulas: log 2, 3 and 10 by the
// primary and the secondary formula against MPFR and the in-memory runs,
// with far parts in every term; the term lines on the console and in the
// log; runs of log 2 stopped after every commit (term i) and resumed to the
// same words; a stored term index or step the formula does not have
// refused. Also the AGM logarithm that computes its own Pi and log 2, with
// the figures it reports and a run within them.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_manager.h"
#include "console_capture.h"
#include "constants/log/log_agm.h"
#include "constants/log/log_agm_swap.h"
#include "constants/log/log_machin.h"
#include "constants/log/log_machin_swap.h"
#include "constants/swap_constants_fixture.h"
#include "core/exceptions.h"
#include "functions/capturing_sink.h"
#include "functions/newton/division.h"
#include "functions/newton/newton_layout.h"
#include "functions/roots/agm.h"
#include "platform/system/event_log.h"
#include "platform/system/status_nodes.h"

namespace kvp {
namespace {

using test::MpfrValue;

// Logarithms are computed in far memory under a budget small enough to split their series into
// parts, then compared with MPFR and with the in-memory classes. A test first plans the logarithm
// with the full context(), then derives a tighter context from that plan with formula_parts or
// far_parts, and runs in the latter. The checkpoint tests watch the write steps through a global
// hook, stop a run by throwing from it and resume from the file left behind. That hook outlives
// the run, so whoever sets it must clear it again. The last tests hold the AGM logarithm to the
// memory figures it reports.
constexpr uint64_t kSwapLogWords = 1000;

class LogMachinSwap : public test::SwapConstantsTest {
protected:
    // Returns a copy of the words because the run that owns them ends with this function; the
    // exponent goes out through the reference.
    std::vector<uint64_t> in_memory(uint64_t n, bool primary, uint64_t words, int64_t& exponent) {
        const Log_Machin_BigFloatR log =
            Log_Machin_BigFloatR::from_formula(derived_log_formula(n, primary, words), words, 1);
        test::ConstantRun run(log.result_words, log.scratch_bytes);
        log.run(compute_, nullptr, run.D.view, run.buffer());
        exponent = run.D.view.exponent;
        return std::vector<uint64_t>(run.D.view.words, run.D.view.words + run.D.view.length);
    }
    static std::vector<uint64_t> words_of(const SwapFloat<uint64_t>& x) { return test::view_words(x); }
    // Every term's series in far parts.
    SwapContext formula_parts(Functions::Log_Machin_SwapFloatO& log, uint64_t least) {
        // The budget may not fall below log.scratch_bytes, which the formula as a whole needs, nor
        // below what the caller asks for.
        SwapContext ctx = far_parts({log.first.get()}, 3, std::max(least, log.scratch_bytes));
        for (uint64_t i = 0; i < log.terms.size(); i++) {
            // Each call receives the budget of the one before as its least value, so the last
            // context carries the demands of the earlier terms along.
            ctx = far_parts({&log.terms[i]}, 3, ctx.memory_bytes);
        }
        return ctx;
    }
};

TEST_F(LogMachinSwap, LogsOfTwoThreeAndTenEqualMpfrAndTheInMemoryRunsByBothFormulas) {
    for (const uint64_t n : {2, 3, 10}) {
        for (const bool primary : {true, false}) {
            SCOPED_TRACE(std::to_string(n) + (primary ? " primary" : " secondary"));
            Functions::Log_Machin_SwapFloatO log(context(), n, primary, kSwapLogWords);
            const SwapContext ctx = formula_parts(log, 0);
            NullManager none;
            const SwapFloatO<uint64_t> value = log.run(ctx, none, nullptr);
            MpfrValue want(test::oracle_bits(kSwapLogWords));
            mpfr_set_ui(want, n, MPFR_RNDN);
            mpfr_log(want, want, MPFR_RNDN);
            // MPFR checks the mathematics; the comparison below checks that both memory modes give
            // the same value.
            EXPECT_TRUE(test::far_agrees_to(value, want, kSwapLogWords));
            int64_t exponent = 0;
            // A statement of its own, because exponent must be filled in before view_of reads it,
            // and the vector must outlive the view made of it.
            std::vector<uint64_t> words = in_memory(n, primary, kSwapLogWords, exponent);
            EXPECT_TRUE(test::same_value(value, test::view_of(words, exponent, 1), kSwapLogWords));
        }
    }
    EXPECT_TRUE(buffers_intact());
}

// log 2 = 2 ArcCoth(3), in far parts: the first term is the result; the
// function's frame stays at step 0 (no "Term:", no "T") through the commits
// of the series' parts.
TEST_F(LogMachinSwap, AOneTermFormulaIsItsFirstTermWithoutAStepOfItsOwn) {
    LogMachinFormula formula;
    formula.count = 1;
    // ArcCoth(x) is half the logarithm of (x + 1) / (x - 1), so 2 ArcCoth(3) = log(4 / 2) = log 2.
    formula.pairs[0] = {3, 2};
    Functions::Log_Machin_SwapFloatO log = Functions::Log_Machin_SwapFloatO::from_formula(context(), formula, kSwapLogWords);
    const SwapContext ctx = formula_parts(log, 0);
    KeyValueManager manager(test::toy_version, "");
    std::vector<std::string> frames;
    checkpoint_write_hooks().reached = [&](CheckpointWriteStep s) {
        // The hook is called at several steps of one write; acting on a single step gives one
        // record per commit.
        if (s != CheckpointWriteStep::old_objects_released) return;
        Checkpoint stored;
        // Reads the file back from disk, so the test sees what a resume would see.
        stored.load_file(checkpoint_file_name);
        const char* top = stored.find_item(0);
        frames.push_back(top == nullptr ? "" : top);
    };
    const SwapFloatO<uint64_t> value = log.run(ctx, manager, nullptr);
    // The lambda refers to the local vector frames, so it must not stay installed past this test.
    checkpoint_write_hooks().reached = nullptr;
    manager.delete_checkpoint();
    // Without commits the loop below would check nothing and pass.
    EXPECT_GE(frames.size(), 2u);  // the series' far parts
    for (const std::string& f : frames) {
        // The whole text is compared, so any additional line in the frame, such as a term index,
        // fails.
        EXPECT_EQ(f, "Frame:\tFunctions::Log_Machin_SwapFloatO::run()\r\nStep:\t0\r\n");
    }
    MpfrValue want(test::oracle_bits(kSwapLogWords));
    mpfr_const_log2(want, MPFR_RNDN);
    EXPECT_TRUE(test::far_agrees_to(value, want, kSwapLogWords));
}

// log 3 = 4 ArcCoth(3) - 2 ArcCoth(7).
TEST_F(LogMachinSwap, TermLinesOnTheConsoleAndInTheLog) {
    LogMachinFormula formula;
    formula.count = 2;
    formula.pairs[0] = {3, 4};
    // 4 ArcCoth(3) is log 4 and 2 ArcCoth(7) is log(8 / 6); their difference is log 3.
    formula.pairs[1] = {7, -2};
    Functions::Log_Machin_SwapFloatO log = Functions::Log_Machin_SwapFloatO::from_formula(context(), formula, 300);
    SwapContext ctx = formula_parts(log, 0);
    EventLog events;
    ctx.event_log = &events;
    test::ConsoleCapture console("", false);
    // Declared outside the sink's scope because the value is still compared after the sink has
    // gone.
    SwapFloatO<uint64_t> value;
    {
        LinearConsoleStatus sink(79, 1.0);
        NullManager none;
        value = log.run(ctx, none, &sink);
    }
    const std::vector<std::string> lines = test::printed_lines(console.output());
    std::vector<std::string> terms;
    for (const std::string& line : lines) {
        if (line.find("ArcCoth") != std::string::npos) terms.push_back(line);
    }
    EXPECT_EQ(terms, (std::vector<std::string>{"4 ArcCoth( 3 ):", "-2 ArcCoth( 7 ):"})) << console.output();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "");
    std::vector<std::string> logged;
    for (const std::string& line : test::log_lines(events)) {
        // Two terms give a single Accumulate: the first term has no sum to join, and only the
        // second is added.
        if (line.find("ArcCoth") != std::string::npos || line == "Accumulate") logged.push_back(line);
    }
    EXPECT_EQ(logged, (std::vector<std::string>{"4 ArcCoth( 3 ):", "-2 ArcCoth( 7 ):", "Accumulate"}));
    MpfrValue want(test::oracle_bits(300));
    mpfr_set_ui(want, 3, MPFR_RNDN);
    mpfr_log(want, want, MPFR_RNDN);
    EXPECT_TRUE(test::far_agrees_to(value, want, 300));
}

TEST_F(LogMachinSwap, StoppedAfterAnyCommitLogTwoResumesToTheSameWords) {
    const uint64_t words = 400;
    Functions::Log_Machin_SwapFloatO log(context(), 2, true, words);
    // A formula of one term makes no step of its own, so there would be no term commit to stop at.
    ASSERT_GE(log.terms.size(), 1u);
    const SwapContext ctx = formula_parts(log, 0);
    const auto run = [&](CheckpointManager& checkpoints) { return words_of(log.run(ctx, checkpoints, nullptr)); };
    int commits = 0;
    // One uninterrupted run supplies both the reference words and the number of commits at which
    // to stop.
    const std::vector<uint64_t> whole = test::run_counting_commits(run, commits);
    ASSERT_GE(commits, static_cast<int>(log.terms.size()));
    // The words must be identical, not merely close: a resumed run has to repeat the same
    // computation.
    test::for_each_commit_stop(commits, run, [&](int, CheckpointManager& resumed) { EXPECT_EQ(run(resumed), whole); });
}

// The checkpoint of the first further term, its "Term:" or its step changed
// as a damaged or foreign checkpoint would have them.
TEST_F(LogMachinSwap, AStoredTermOrStepTheFormulaDoesNotHaveIsRefused) {
    const uint64_t words = 200;
    Functions::Log_Machin_SwapFloatO log(context(), 2, true, words);
    const SwapContext ctx = formula_parts(log, 0);
    // Counts the further terms only, so stored indices run from 1 to count. With three pairs these
    // are 1 and 2, and the edits below try 3 and 0.
    const uint64_t count = log.terms.size();
    ASSERT_GE(count, 1u);
    test::ConsoleCapture quiet;
    // The first commit of the formula's own frame: "Term:" 1.
    {
        int commits = 0;
        checkpoint_write_hooks().reached = [&](CheckpointWriteStep s) {
            if (s != CheckpointWriteStep::old_objects_released) return;
            Checkpoint stored;
            stored.load_file(checkpoint_file_name);
            // Commits made inside the first term carry no Term: line and are passed over; the
            // increment happens only for those that do.
            if (stored.items.at(0).find("Term:") != std::string::npos && ++commits == 1) throw test::CommitStopped{};
        };
        KeyValueManager manager(test::toy_version, "");
        EXPECT_THROW((void)log.run(ctx, manager, nullptr), test::CommitStopped);
        // Cleared before the checkpoint is edited and resumed, or the next matching commit would
        // still go through this lambda.
        checkpoint_write_hooks().reached = nullptr;
    }
    const std::string kept_file = "log checkpoint.kept";
    // The edits and resumes below work on the checkpoint file itself, so the sound one is kept
    // under another name.
    std::filesystem::copy_file(checkpoint_file_name, kept_file, std::filesystem::copy_options::overwrite_existing);
    struct Edit {
        const char* key;
        std::string value;
        // Tells which of the two refusals to expect.
        bool step;
    };
    for (const Edit& edit : {Edit{"Term:", std::to_string(count + 1), false}, Edit{"Term:", "0", false},
                             Edit{"Step:", "2", true}}) {
        SCOPED_TRACE(std::string(edit.key) + " " + edit.value);
        // Each edit starts again from the sound file, so the changes do not add up.
        std::filesystem::copy_file(kept_file, checkpoint_file_name, std::filesystem::copy_options::overwrite_existing);
        Checkpoint stored;
        stored.load_file(checkpoint_file_name);
        std::string& text = stored.items.at(0);
        const size_t at = text.find(edit.key);
        ASSERT_NE(at, std::string::npos);
        const size_t digits = text.find_first_of("0123456789", at);
        // Replaces the first run of digits after the key and leaves the tab and line end alone: a
        // stored 1 becomes 3 when count is 2.
        text.replace(digits, text.find_first_not_of("0123456789", digits) - digits, edit.value);
        test::rewrite_checkpoint(stored, test::toy_version);
        KeyValueManager resumed(KeyValueManager::Resume{}, test::toy_version);
        try {
            (void)log.run(ctx, resumed, nullptr);
            // Reached only if run() returns, which would mean that the edited state was accepted.
            ADD_FAILURE() << "an unknown state was taken as work done";
        } catch (const CheckpointObjectException& e) {
            // Refused as a resume that does not fit, before anything runs.
            if (edit.step) {
                // rfind at position 0 is a prefix test; the message may go on after these words.
                EXPECT_EQ(e.message.rfind("Step Out of Range", 0), 0u) << e.message;
            } else {
                EXPECT_EQ(e.function, "Log_Machin_SwapFloatO::run()");
                EXPECT_EQ(e.message, "Unknown checkpoint term.");
            }
        }
    }
    // The refusals lost nothing: the sound checkpoint still resumes.
    std::filesystem::copy_file(kept_file, checkpoint_file_name, std::filesystem::copy_options::overwrite_existing);
    KeyValueManager resumed(KeyValueManager::Resume{}, test::toy_version);
    MpfrValue want(test::oracle_bits(words));
    mpfr_const_log2(want, MPFR_RNDN);
    EXPECT_TRUE(test::far_agrees_to(log.run(ctx, resumed, nullptr), want, words));
    // Needed because the checkpoint of a finished run is not left for another test to find.
    resumed.delete_checkpoint();
}

TEST_F(LogMachinSwap, TheAgmLogarithmAloneEqualsTheInMemoryOne) {
    const uint64_t p = 300;
    Functions::Log_AGM_alone_SwapFloatO log(context(), 1, p);
    // The budget must suit both inner computations: log 2 is planned with Pi's scratch as its
    // least value, and the next line passes that result on to Pi's series.
    const SwapContext ctx = formula_parts(log.log2, log.pi.scratch_bytes);
    const SwapContext run_ctx = far_parts({&log.pi.psr}, 3, ctx.memory_bytes);
    const Log_AGM_alone_BigFloatR memory(p, 1);
    struct Case {
        const char* name;
        uint64_t word;
        int64_t exponent;
    };
    for (const Case& c : {Case{"10", 10, 0}, Case{"2^-640000", 1, -10000}}) {
        SCOPED_TRACE(c.name);
        SwapFloatO<uint64_t> X(setup_.allocator, c.word);
        // The exponent counts 64-bit words, so -10000 turns 1 into 2^-640000.
        X.exp = c.exponent;
        NullManager none;
        log.run(run_ctx, none, nullptr, X, p);
        test::ConstantRun run(memory.result_words, memory.scratch_bytes);
        run.D.view.set_word(c.word);
        run.D.view.exponent = c.exponent;
        memory.run(compute_, nullptr, run.D.view, p, run.buffer());
        // run() replaced X by its logarithm, as the in-memory run did with its view, so the two
        // results are compared directly.
        EXPECT_TRUE(test::same_value(X, run.D.view, p));
        MpfrValue want(test::oracle_bits(p));
        mpfr_set_ui(want, c.word, MPFR_RNDN);
        mpfr_mul_2si(want, want, 64 * c.exponent, MPFR_RNDN);
        mpfr_log(want, want, MPFR_RNDN);
        EXPECT_TRUE(test::far_agrees_to(X, want, p));
    }
}

TEST_F(LogMachinSwap, TheAgmLogarithmAloneResumesToTheSameWords) {
    const uint64_t p = 120;
    Functions::Log_AGM_alone_SwapFloatO log(context(), 1, p);
    const SwapContext ctx = far_parts({&log.pi.psr}, 3, formula_parts(log.log2, log.pi.scratch_bytes).memory_bytes);
    // With input false X is handed over empty, so a resumed run must take what it needs from the
    // checkpoint and cannot quietly start over from 10.
    auto run = [&](CheckpointManager& checkpoints, bool input) {
        SwapFloatO<uint64_t> X;
        if (input) X = SwapFloatO<uint64_t>(setup_.allocator, 10);
        log.run(ctx, checkpoints, nullptr, X, p);
        return words_of(X);
    };
    const auto with_input = [&](CheckpointManager& checkpoints) { return run(checkpoints, true); };
    int commits = 0;
    const std::vector<uint64_t> whole = test::run_counting_commits(with_input, commits);
    // Makes sure there are enough commits for the stops to fall in different phases.
    ASSERT_GE(commits, 6);
    test::for_each_commit_stop(commits, with_input,
                               [&](int, CheckpointManager& resumed) { EXPECT_EQ(run(resumed, false), whole); });
}

// The AGM logarithm's four figures, each the largest of its phases: the mean
// beside the argument, the quotient, Pi's run and product, log 2's terms
// beside the product; an argument longer than the logarithm sets the words.
TEST_F(LogMachinSwap, TheAgmLogarithmAloneReportsItsPhasesFigures) {
    const SwapContext plan = context();
    for (const uint64_t p : {uint64_t(120), uint64_t(300)}) {
        // A short argument, one of p + 2 words and one three times as long as the precision, so
        // that each side of the maxima below wins once.
        for (const uint64_t a : {uint64_t(1), p + 2, 3 * p}) {
            SCOPED_TRACE(std::to_string(p) + " " + std::to_string(a));
            const Functions::Log_AGM_alone_SwapFloatO log(plan, a, p);
            SwapAgmLayout<uint64_t> agm;
            plan_swap_agm_memory<uint64_t>(agm, plan, a, p + 3, p);
            SwapDivisionLayout<uint64_t> division;
            plan_swap_newton_memory<uint64_t>(division, plan, p);
            const FarProductFigures product = far_inplace_figures<uint64_t>(plan, 2 * p + 6);
            // For p = 120, arguments of 1 and 122 words both give 126; one of 360 words gives 360.
            const uint64_t o = std::max(p + 6, a);
            EXPECT_EQ(agm.words, o);
            EXPECT_EQ(agm.number_far, 16 * (p + 4));
            // For p = 120 the result takes 122 words with the two shorter arguments and 360 with
            // the longest.
            const uint64_t W = std::max(a, p + 2);
            const Functions::Pi_Series_SwapFloatO& pi = log.pi.evaluator();
            const Functions::Log_Machin_SwapFloatO& L = log.log2;
            EXPECT_EQ(log.words, W);
            // The phases share one buffer in turn, so the largest need counts and not the sum.
            EXPECT_EQ(log.scratch_bytes,
                      std::max({agm.ram, division.ram, pi.scratch_bytes, L.scratch_bytes, product.memory}));
            // Each entry is the far memory held at one moment, with the words kept from other
            // phases added in. For p = 120 and a = 1 the second is 8 (122 + 122 + 126) = 2960
            // bytes.
            EXPECT_EQ(log.peak_bytes,
                      std::max({8 * (L.words + 3 * W + 2), 8 * (p + 2 + W + o), pi.peak_bytes + 8 * (p + 2),
                                agm.far + 8 * W, product.far + 8 * (3 * p + 4), L.peak_bytes + 8 * W}));
            // For p = 120 and a = 1 the second entry is 8 * 123 + 16 * 124 = 2968 bytes, while the
            // last is 8 (242 + 126) = 2944. The two lie close together, so neither can be left out
            // on sight.
            EXPECT_EQ(log.operand_bytes,
                      std::max({8 * (p + 2), 8 * (p + 3) + 16 * (p + 4), 8 * o, 8 * (o + p + 3), pi.operand_bytes + 8 * o,
                                L.operand_bytes + 8 * (p + 2), 8 * (p + 2 + L.words), 8 * (2 * p + 2 + o)}));
        }
    }
}

// Those figures are what its steps need: planned for a budget, it runs in an
// I/O buffer of exactly its working-memory figure, and the far memory it and
// its argument hold at once never exceed its peak figure.
TEST_F(LogMachinSwap, TheAgmLogarithmAloneRunsWithinItsOwnFigures) {
    for (const uint64_t p : {uint64_t(120), uint64_t(300)}) {
        SCOPED_TRACE(p);
        const Functions::Log_AGM_alone_SwapFloatO log(context(), 1, p);
        // Rounds the figure up to a multiple of 64 bytes: 1000 would become 1024, and 1024 stays
        // as it is.
        SwapContext ctx = context((log.scratch_bytes + 63) / 64 * 64);
        // Declared before X, so it is destroyed after X has given its memory back.
        test::InMemoryFarAllocator far;
        ctx.far_allocator = &far;
        // The argument comes from the same allocator as the run's own far memory, so the peak
        // below counts both.
        SwapFloatO<uint64_t> X(far, 10);
        NullManager none;
        log.run(ctx, none, nullptr, X, p);
        MpfrValue want(test::oracle_bits(p));
        mpfr_set_ui(want, 10, MPFR_RNDN);
        mpfr_log(want, want, MPFR_RNDN);
        EXPECT_TRUE(test::far_agrees_to(X, want, p));
        EXPECT_LE(far.bytes_peak(), log.peak_bytes);
        // The result may be shorter than planned, but not longer than the words the peak figure
        // allows for.
        EXPECT_LE(X.L, log.words);
    }
    EXPECT_TRUE(buffers_intact());
}

}  // namespace
}  // namespace kvp
