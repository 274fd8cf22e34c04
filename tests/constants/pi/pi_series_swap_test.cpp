// Pi and 1/Pi in swap mode by the Chudnovsky and Ramanujan series, plain and
// reduced, against MPFR and the in-memory runs, with an I/O buffer small
// enough that far parts exist; the steps a run shows; runs stopped after
// every commit and resumed to the same words (one resumed at step 2 only
// multiplies and verifies); the verification firing on a corrupted product;
// a stored step it does not have refused.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_manager.h"
#include "constants/pi/pi_series.h"
#include "constants/pi/pi_series_swap.h"
#include "constants/swap_constants_fixture.h"
#include "core/exceptions.h"
#include "farmemory/far_memory.h"
#include "functions/capturing_sink.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

using test::MpfrValue;

// Each row picks a series and whether it is reduced. make_swap and in_memory read the same two
// flags, so the two objects whose results are compared are built alike; a row changed here changes
// both sides together.
struct SwapPiVariant {
    const char* name;
    bool chudnovsky;
    bool reduced;
};
const SwapPiVariant kSwapPiVariants[] = {
    {"chudnovsky", true, false},
    {"ramanujan", false, false},
    {"chudnovsky-reduced", true, true},
    {"ramanujan-reduced", false, true},
};

// Used for both runs and as the length to which their values must agree; at 64 bits a word this is
// 64,000 bits.
constexpr uint64_t kSwapPiWords = 1000;

class PiSeriesSwap : public test::SwapConstantsTest {
protected:
    // Hands either series back through their shared base class, so one test body can drive both.
    // The caller owns the object.
    static std::unique_ptr<Functions::Pi_Series_SwapFloatO> make_swap(const SwapContext& ctx, const SwapPiVariant& v,
                                                                      bool reciprocal, uint64_t words) {
        if (v.chudnovsky) return std::make_unique<FusedPiChudnovskyS>(ctx, reciprocal, words, v.reduced);
        return std::make_unique<FusedPiRamanujanS>(ctx, reciprocal, words, v.reduced);
    }
    // The in-memory run's value.
    std::vector<uint64_t> in_memory(const SwapPiVariant& v, bool reciprocal, uint64_t words, int64_t& exponent) {
        // The third argument below is the task count, here 1.
        std::unique_ptr<Pi_Series_BigFloatR> pi;
        if (v.chudnovsky) {
            pi = std::make_unique<FusedPiChudnovskyB>(reciprocal, words, 1, v.reduced);
        } else {
            pi = std::make_unique<FusedPiRamanujanB>(reciprocal, words, 1, v.reduced);
        }
        // The destination and workspace take their sizes from the object's own figures, so the
        // object has to be built first.
        test::ConstantRun run(pi->result_words, pi->scratch_bytes);
        pi->run(compute_, nullptr, run.D.view, run.buffer());
        // The vector returned below carries only the words, so the exponent leaves through the
        // parameter; a caller needs both to rebuild the value.
        exponent = run.D.view.exponent;
        // The words are copied out because run, which holds the view, ends with this function.
        return std::vector<uint64_t>(run.D.view.words, run.D.view.words + run.D.view.length);
    }
    static std::vector<uint64_t> words_of(const SwapFloat<uint64_t>& x) { return test::view_words(x); }
};

TEST_F(PiSeriesSwap, PiAndItsReciprocalEqualMpfrAndTheInMemoryRuns) {
    for (const SwapPiVariant& v : kSwapPiVariants) {
        for (const bool reciprocal : {false, true}) {
            SCOPED_TRACE(std::string(v.name) + (reciprocal ? " 1/Pi" : " Pi"));
            const auto pi = make_swap(context(), v, reciprocal, kSwapPiWords);
            // The far parts are laid out from this object's series and scratch size, so this
            // follows make_swap. The run then takes the context returned here, not the one the
            // object was built with.
            const SwapContext ctx = far_parts({&pi->psr}, 3, pi->scratch_bytes);
            NullManager none;
            const SwapFloatO<uint64_t> value = pi->run(ctx, none, nullptr);
            MpfrValue want(test::oracle_bits(kSwapPiWords));
            mpfr_const_pi(want, MPFR_RNDN);
            // The reciprocal is taken in place from Pi at the oracle's precision; MPFR lets an
            // operand double as the result.
            if (reciprocal) mpfr_ui_div(want, 1, want, MPFR_RNDN);
            EXPECT_TRUE(test::far_agrees_to(value, want, kSwapPiWords));
            int64_t exponent = 0;
            std::vector<uint64_t> words = in_memory(v, reciprocal, kSwapPiWords, exponent);
            // in_memory must have filled exponent before this view is made. The comparison ties
            // the swap run to the in-memory run as well as to MPFR.
            EXPECT_TRUE(test::same_value(value, test::view_of(words, exponent, 1), kSwapPiWords));
        }
    }
    EXPECT_TRUE(buffers_intact());
}

TEST_F(PiSeriesSwap, ARunShowsTheSeriesTheRootTheProductAndItsCheck) {
    FusedPiChudnovskyS pi(context(), false, 200, false);
    const SwapContext ctx = far_parts({&pi.psr}, 3, pi.scratch_bytes);
    test::CapturingSink sink;
    NullManager none;
    (void)pi.run(ctx, none, &sink);
    // Taking end() - 3 below is undefined on a shorter list, so this has to stop the test.
    ASSERT_GE(sink.titles.size(), 3u);
    // Only the last three titles are compared; what the series shows before them is left open.
    const std::vector<std::string> tail(sink.titles.end() - 3, sink.titles.end());
    const std::vector<std::string> want{"InvSqrt(10005)...", "Large Multiply...", "Verifying Large Multiply..."};
    EXPECT_EQ(tail, want);
}

TEST_F(PiSeriesSwap, StoppedAfterAnyCommitItResumesToTheSameWords) {
    const uint64_t words = 300;
    FusedPiChudnovskyS pi(context(), false, words, false);
    const SwapContext ctx = far_parts({&pi.psr}, 3, pi.scratch_bytes);
    // The sink defaults to null so the checkpoint helpers can call this with a manager alone,
    // while the resumed runs below pass one to read their titles. The same pi and ctx serve each
    // call.
    const auto run = [&](CheckpointManager& checkpoints, ConsoleStatus* sink = nullptr) {
        return words_of(pi.run(ctx, checkpoints, sink));
    };
    int commits = 0;
    // The uninterrupted run gives both the reference words and the number of commits to stop at.
    const std::vector<uint64_t> whole = test::run_counting_commits(run, commits);
    // Two commits belong to steps 1 and 2, so three or more means that at least one stop falls
    // before step 1 is stored.
    ASSERT_GE(commits, 3);
    test::for_each_commit_stop(commits, run, [&](int k, CheckpointManager& resumed) {
        test::CapturingSink sink;
        // The words must be identical, not merely close: a resumed run may not differ even in its
        // last word.
        EXPECT_EQ(run(resumed, &sink), whole);
        // The last two commits are steps 1 and 2.
        if (k == commits) {
            const std::vector<std::string> want{"Large Multiply...", "Verifying Large Multiply..."};
            EXPECT_EQ(sink.titles, want);
        }
        // With step 1 stored the series is not summed again, so the root is the first title. With
        // 5 commits, for example, k = 4 shows three titles and k = 5 only two.
        if (k == commits - 1) {
            const std::vector<std::string> want{"InvSqrt(10005)...", "Large Multiply...",
                                                "Verifying Large Multiply..."};
            EXPECT_EQ(sink.titles, want);
        }
    });
}

TEST_F(PiSeriesSwap, ACorruptedProductFailsItsVerification) {
    FusedPiRamanujanS pi(context(), false, 200, false);
    const SwapContext ctx = far_parts({&pi.psr}, 3, pi.scratch_bytes);
    pi_series_swap_hooks().product = [](SwapFloatO<uint64_t>& product) {
        uint64_t w = 0;
        // T + 8 * (L / 2) is the byte position of the middle word: L = 200 gives word 100, 800
        // bytes past T.
        product.data->load(&w, product.T + 8 * (product.L / 2), 8);
        // An exclusive or changes the word whatever it held, so the product is sure to differ.
        w ^= 1u << 7;
        product.data->store(&w, product.T + 8 * (product.L / 2), 8);
    };
    NullManager none;
    try {
        (void)pi.run(ctx, none, nullptr);
        // ADD_FAILURE lets the test go on, where FAIL would return and leave the hook set.
        ADD_FAILURE() << "a corrupted product passed";
    } catch (const AlgorithmFailedException& e) {
        EXPECT_EQ(e.function, "Pi_Series_SwapFloatO::run()");
        EXPECT_EQ(e.message, "Checksum Mismatch. Multiplication Failed.");
    }
    // The hook is reached through a free function and outlives this test, so it is cleared before
    // the next run.
    pi_series_swap_hooks().product = nullptr;
    // Untouched, the same run passes.
    MpfrValue want(test::oracle_bits(200));
    mpfr_const_pi(want, MPFR_RNDN);
    // The object, context and manager of the failed run are used again, so a failure must leave
    // them fit for another run.
    EXPECT_TRUE(test::far_agrees_to(pi.run(ctx, none, nullptr), want, 200));
}

TEST_F(PiSeriesSwap, AStoredStepItDoesNotHaveIsRefused) {
    FusedPiChudnovskyS pi(context(), false, 200, false);
    const SwapContext ctx = far_parts({&pi.psr}, 3, pi.scratch_bytes);
    const auto run = [&](CheckpointManager& checkpoints) { return words_of(pi.run(ctx, checkpoints, nullptr)); };
    int commits = 0;
    (void)test::run_counting_commits(run, commits);
    test::ConsoleCapture quiet;
    // The last commit stores step 2, so the edit below moves the stored step from 2 to 3.
    test::stop_after_commit(commits, run);
    Checkpoint stored;
    stored.load_file(checkpoint_file_name);
    std::string& text = stored.items.at(0);
    // Makes sure item 0 is this run's own record before its text is edited.
    ASSERT_NE(text.find("Functions::Pi_Series_SwapFloatO::run()"), std::string::npos);
    const size_t at = text.find("Step:");
    // The search for a digit starts at "Step:", so digits earlier in the record stay as they are.
    // One character is replaced, which suits a one-digit step.
    text.replace(text.find_first_of("0123456789", at), 1, "3");
    test::rewrite_checkpoint(stored, test::toy_version);
    // Opened after the rewrite and with the same version string, so the step is the only thing for
    // the run to object to.
    KeyValueManager resumed(KeyValueManager::Resume{}, test::toy_version);
    try {
        (void)pi.run(ctx, resumed, nullptr);
        ADD_FAILURE() << "a step out of range was taken as work done";
    } catch (const StringException& e) {
        // rfind from position 0 is a prefix test; the rest of the message is not pinned.
        EXPECT_EQ(e.message.rfind("Step Out of Range", 0), 0u) << e.message;
    }
}

}  // namespace
}  // namespace kvp
