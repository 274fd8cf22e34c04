// e and 1/e in swap mode by the Taylor series of exp(1) and exp(-1), against
// MPFR and the in-memory runs, with an I/O buffer small enough that the
// series' recursion reaches far memory; runs stopped after every commit
// and resumed to the same words.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "checkpoint/checkpoint_manager.h"
#include "constants/e/e_taylor.h"
#include "constants/e/e_taylor_swap.h"
#include "constants/swap_constants_fixture.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

using test::MpfrValue;

struct SwapERequest {
    const char* name;
    bool alternating;
    int32_t power;
};
// From here on the buffer is at most a quarter of the in-memory run's need.
constexpr uint64_t kSwapEFarWords = 5000;

const SwapERequest kSwapERequests[] = {{"e by exp(1)", false, 1}, {"e by exp(-1)", true, 1}, {"1/e", true, -1}};

class ETaylorSwap : public test::SwapConstantsTest {
protected:
    // The least buffer the swap run takes, at most a quarter of what the
    // in-memory run needs.
    uint64_t buffer_for(const SwapERequest& r, uint64_t words) {
        const e_Taylor_SwapFloatO probe(context(), r.alternating, r.power, words);
        const e_Taylor_BigFloatR in_memory(r.alternating, r.power, words, 1);
        const uint64_t bytes = std::max<uint64_t>((probe.scratch_bytes() + 63) / 64 * 64, test::kSwapConstantsBuffer);
        if (words >= kSwapEFarWords) {
            EXPECT_LE(4 * bytes, in_memory.scratch_bytes() + 8 * in_memory.result_words());
        }
        return bytes;
    }
    std::vector<uint64_t> in_memory(const SwapERequest& r, uint64_t words, int64_t& exponent) {
        const e_Taylor_BigFloatR e(r.alternating, r.power, words, 1);
        test::ConstantRun run(e.result_words(), e.scratch_bytes());
        e.run(compute_, nullptr, run.D.view, run.buffer());
        exponent = run.D.view.exponent;
        return std::vector<uint64_t>(run.D.view.words, run.D.view.words + run.D.view.length);
    }
};

TEST_F(ETaylorSwap, EAndItsReciprocalEqualMpfrAndTheInMemoryRuns) {
    for (const uint64_t words : {uint64_t(100), kSwapEFarWords}) {
        for (const SwapERequest& r : kSwapERequests) {
            SCOPED_TRACE(std::string(r.name) + " at " + std::to_string(words));
            const SwapContext ctx = context(buffer_for(r, words));
            const e_Taylor_SwapFloatO e(ctx, r.alternating, r.power, words);
            NullManager none;
            const SwapFloatO<uint64_t> value = e.run(ctx, none, nullptr);
            MpfrValue want(test::oracle_bits(words));
            mpfr_set_si(want, r.power, MPFR_RNDN);
            mpfr_exp(want, want, MPFR_RNDN);
            EXPECT_TRUE(test::far_agrees_to(value, want, words));
            int64_t exponent = 0;
            std::vector<uint64_t> got = in_memory(r, words, exponent);
            EXPECT_TRUE(test::same_value(value, test::view_of(got, exponent, 1), words));
        }
    }
    EXPECT_FALSE(setup_.algorithm.built.empty());
    EXPECT_TRUE(buffers_intact());
}

TEST_F(ETaylorSwap, StoppedAfterAnyCommitItResumesToTheSameWords) {
    const uint64_t words = kSwapEFarWords;
    for (const SwapERequest& r : {kSwapERequests[0], kSwapERequests[1]}) {
        SCOPED_TRACE(r.name);
        const SwapContext ctx = context(buffer_for(r, words));
        const e_Taylor_SwapFloatO e(ctx, r.alternating, r.power, words);
        const auto run = [&](CheckpointManager& checkpoints) {
            return test::view_words(static_cast<const SwapFloat<uint64_t>&>(e.run(ctx, checkpoints, nullptr)));
        };
        int commits = 0;
        const std::vector<uint64_t> whole = test::run_counting_commits(run, commits);
        ASSERT_GE(commits, 2);
        test::for_each_commit_stop(commits, run,
                                   [&](int, CheckpointManager& resumed) { EXPECT_EQ(run(resumed), whole); });
    }
}

}  // namespace
}  // namespace kvp
