// The lemniscate constant in swap mode by "gauss" and "sebah" against MPFR
// and the in-memory sums ("agm-pi" is the formula layer's tree, tested
// there), with an I/O buffer small enough that far parts and far roots
// exist; the term lines; runs stopped after every commit (after the first
// term) and resumed to the same words; a stored step not known refused.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_manager.h"
#include "constants/lemniscate/lemniscate_machin.h"
#include "constants/lemniscate/lemniscate_machin_swap.h"
#include "constants/swap_constants_fixture.h"
#include "core/exceptions.h"
#include "functions/capturing_sink.h"
#include "functions/newton/division.h"
#include "functions/newton/invsqrt.h"
#include "functions/roots/agm.h"
#include "support/console_capture.h"
#include "support/lemniscate_oracle.h"

namespace kvp {
namespace {

using test::MpfrValue;

// 1000 words are 64,000 bits, about 19,265 decimal digits.
constexpr uint64_t kSwapLemniscateWords = 1000;

class LemniscateSwap : public test::SwapConstantsTest {
protected:
    static std::vector<uint64_t> words_of(const SwapFloat<uint64_t>& x) { return test::view_words(x); }
    // Both terms in far parts.
    SwapContext machin_parts(Functions::Lemniscate_Machin_SwapFloatO& sum, uint64_t least) {
        // The third figure is the larger of the caller's least and the sum's own scratch_bytes.
        // Passing another context's memory_bytes as least lets one context serve two formulas; 0
        // leaves the sum's own need to decide.
        return far_parts({&sum.first, &sum.second}, 3, std::max(least, sum.scratch_bytes));
    }

    // A run stopped after each of its commits and resumed gives the words of
    // the whole run.
    void expect_resumes(const std::function<SwapFloatO<uint64_t>(CheckpointManager&)>& run, int least_commits) {
        const auto words = [&](CheckpointManager& checkpoints) { return words_of(run(checkpoints)); };
        int commits = 0;
        const std::vector<uint64_t> whole = test::run_counting_commits(words, commits);
        // With too few commits the loop below would make few stops and pass while proving little.
        // ASSERT_GE returns from this helper only, not from the calling test.
        ASSERT_GE(commits, least_commits);
        // Each stop is followed by a second run on the manager resumed from it, which must finish
        // with the words of the uninterrupted run.
        test::for_each_commit_stop(commits, words,
                                   [&](int, CheckpointManager& resumed) { EXPECT_EQ(words(resumed), whole); });
    }
};

TEST_F(LemniscateSwap, GaussAndSebahEqualMpfrAndTheInMemoryRuns) {
    const uint64_t words = kSwapLemniscateWords;
    MpfrValue want(test::oracle_bits(words));
    test::set_lemniscate(want);
    // The sums are built on the plain context first, because machin_parts needs their terms and
    // scratch figures to make the context they run in.
    Functions::Lemniscate_Gauss_SwapFloatO gauss(context(), words);
    Functions::Lemniscate_Sebah_SwapFloatO sebah(context(), words);
    // The inner call goes first: Sebah's memory_bytes become the floor for Gauss, so the one ctx
    // takes account of both needs.
    const SwapContext ctx = machin_parts(gauss, machin_parts(sebah, 0).memory_bytes);
    const Lemniscate_Gauss_BigFloatR gauss_memory(words, 1);
    const Lemniscate_Sebah_BigFloatR sebah_memory(words, 1);
    struct Pair {
        const char* name;
        const Functions::Lemniscate_Machin_SwapFloatO* swap;
        const Lemniscate_Machin_BigFloatR* memory;
    };
    // Both formulas go through the base class, so one body checks each against MPFR and then
    // against its in-memory counterpart.
    for (const Pair& p : {Pair{"gauss", &gauss, &gauss_memory}, Pair{"sebah", &sebah, &sebah_memory}}) {
        SCOPED_TRACE(p.name);
        NullManager none;
        const SwapFloatO<uint64_t> value = p.swap->run(ctx, none, nullptr);
        EXPECT_TRUE(test::far_agrees_to(value, want, words));
        test::ConstantRun run(p.memory->result_words, p.memory->scratch_bytes);
        p.memory->run(compute_, nullptr, run.D.view, run.buffer());
        EXPECT_TRUE(test::same_value(value, run.D.view, words));
    }
    EXPECT_TRUE(buffers_intact());
}

TEST_F(LemniscateSwap, SebahShowsItsTermsAndTheSumLikeTheInMemoryRun) {
    Functions::Lemniscate_Sebah_SwapFloatO sebah(context(), 200);
    const SwapContext ctx = machin_parts(sebah, 0);
    test::LineSink sink;
    NullManager none;
    (void)sebah.run(ctx, none, &sink);
    std::vector<std::string> shown;
    for (const std::string& line : sink.lines) {
        // Only term headings, the sum's heading and blank lines are kept; whatever else is
        // reported is dropped, so the test does not depend on it.
        if (line.find("ArcSinlemn") != std::string::npos || line == "[Accumulate...]" || line.empty()) {
            shown.push_back(line);
        }
    }
    // Sebah's terms are 8 at 2/3 and -4 at 7/137, the sign shown with the coefficient. The blank
    // lines are part of the check: one after the first term, none before the sum's heading, one at
    // the end.
    EXPECT_EQ(shown, (std::vector<std::string>{"8 ArcSinlemn( 2/3 ):", "", "-4 ArcSinlemn( 7/137 ):",
                                               "[Accumulate...]", ""}));
}

TEST_F(LemniscateSwap, GaussStoppedAfterAnyCommitResumesToTheSameWords) {
    Functions::Lemniscate_Gauss_SwapFloatO gauss(context(), 300);
    const SwapContext ctx = machin_parts(gauss, 0);
    expect_resumes([&](CheckpointManager& checkpoints) { return gauss.run(ctx, checkpoints, nullptr); }, 3);
}

TEST_F(LemniscateSwap, AStoredStepTheRunsDoNotHaveIsRefused) {
    Functions::Lemniscate_Gauss_SwapFloatO gauss(context(), 100);
    const SwapContext ctx = machin_parts(gauss, 0);
    struct Case {
        const char* frame;
        std::function<SwapFloatO<uint64_t>(CheckpointManager&)> run;
        const char* step;
    };
    const Case cases[] = {
        {"Functions::Lemniscate_Machin_SwapFloatO::run()",
         [&](CheckpointManager& c) { return gauss.run(ctx, c, nullptr); }, "2"},
    };
    test::ConsoleCapture quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        {
            // The last commit is the top frame's own.
            const auto words = [&](CheckpointManager& checkpoints) { return words_of(c.run(checkpoints)); };
            // A complete run counts the commits first, as the number of the last one is not known
            // beforehand; the next run stops there.
            int commits = 0;
            (void)test::run_counting_commits(words, commits);
            test::stop_after_commit(commits, words);
        }
        Checkpoint stored;
        stored.load_file(checkpoint_file_name);
        std::string& text = stored.items.at(0);
        ASSERT_NE(text.find(c.frame), std::string::npos);
        const size_t at = text.find("Step:");
        // Just one character is replaced, the first digit after the first "Step:", so a stored 1
        // becomes 2. A step number of two digits would be only half changed.
        text.replace(text.find_first_of("0123456789", at), 1, c.step);
        test::rewrite_checkpoint(stored, test::toy_version);
        KeyValueManager resumed(KeyValueManager::Resume{}, test::toy_version);
        try {
            (void)c.run(resumed);
            ADD_FAILURE() << "a step out of range was taken as work done";
        } catch (const StringException& e) {
            // rfind from position 0 can match only at the start, so this tests the message's
            // prefix and leaves the rest free.
            EXPECT_EQ(e.message.rfind("Step Out of Range", 0), 0u) << e.message;
        }
        test::clean_checkpoint_folder();
    }
}

}  // namespace
}  // namespace kvp
