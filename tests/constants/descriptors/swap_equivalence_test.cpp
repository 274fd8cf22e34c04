// Every constant and algorithm with a swap-mode form against its in-memory
// twin (swap_equivalence_fixture.h), the lemniscate constant's "agm-pi"
// apart: its in-memory form is the formula layer's, and its row is there.
// Beside them the least memory against the task count, the refined
// Euler-Mascheroni form at its least and both its forms' checkpoints
// against their figure, and Pi resumed over the disk.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "checkpoint/checkpoint_manager.h"
#include "checkpoint/commit_stops.h"
#include "constants/algorithms/constant_algorithm.h"
#include "constants/constants_fixture.h"
#include "constants/descriptors/constant_descriptor.h"
#include "constants/descriptors/swap_equivalence_fixture.h"
#include "constants/gamma/brent_mcmillan_swap.h"
#include "constants/pi/pi_series_swap.h"
#include "farmemory/raid0_fixture.h"
#include "numbers/swap_fixture.h"
#include "series/planning/far_parts_plan.h"
#include "support/mpfr_number.h"

namespace kvp {
namespace {

using test::equivalence::EquivalenceCase;
using test::equivalence::case_name;
using test::equivalence::decimal_digits;
using test::equivalence::kTasks;
using test::equivalence::precision_words;
using test::equivalence::run_context;
using test::equivalence::SwapRunTest;
using test::equivalence::two_lanes;
using test::GuardedBlock;

class SwapEquivalence : public SwapRunTest, public ::testing::WithParamInterface<EquivalenceCase> {};

TEST_P(SwapEquivalence, AgreesWithTheInMemoryAlgorithm) {
    test::equivalence::expect_agrees_with_the_in_memory_algorithm(GetParam(), compute_, *raid0_);
}

constexpr uint64_t kSmall = 100000;
constexpr uint64_t kLarge = 1000000;

const EquivalenceCase kCases[] = {
    {"pi", "chudnovsky", "", kSmall},
    {"pi", "ramanujan", "", kSmall},
    {"pi", "chudnovsky-reduced", "", kSmall},
    {"pi", "ramanujan-reduced", "", kSmall},
    {"e", "exp(1)", "", kSmall},
    {"e", "exp(-1)", "", kSmall},
    {"sqrt", "newton", "2", kSmall},
    {"goldenratio", "newton", "", kSmall},
    {"zeta3", "wedeniwski", "", kSmall},
    {"zeta3", "az", "", kSmall},
    {"catalan", "pilehrood-short", "", kSmall},
    {"catalan", "guillera2019", "", kSmall},
    {"catalan", "pilehrood-long", "", kSmall},
    {"catalan", "guillera2008", "", kSmall},
    {"catalan", "lupas", "", kSmall},
    {"catalan", "huvent", "", kSmall},
    {"log", "machin-primary", "2", kSmall},
    {"log", "machin-secondary", "2", kSmall},
    {"log", "machin-primary", "3", kSmall},
    {"log", "machin-secondary", "3", kSmall},
    {"log", "machin-primary", "10", kSmall},
    {"log", "machin-secondary", "10", kSmall},
    {"lemniscate", "gauss", "", kSmall},
    {"lemniscate", "sebah", "", kSmall},
    {"gamma", "brent-refined", "", kSmall},
    {"gamma", "brent-original", "", kSmall},
    {"pi", "chudnovsky", "", kLarge},
    {"log", "machin-primary", "2", kLarge},
};
INSTANTIATE_TEST_SUITE_P(Constants, SwapEquivalence, ::testing::ValuesIn(kCases), case_name);

// The least memory of a swap plan is that of one task, whatever the tasks:
// its series cuts its blocks and the tail's leaves for fewer tasks where a
// budget calls for it. Pi planned so for 8 tasks runs its tail with fewer
// and gives the in-memory digits.
TEST_F(SwapRunTest, TheLeastMemoryDoesNotGrowWithTheTasks) {
    for (const char* key : {"pi", "e", "zeta3", "gamma"}) {
        SCOPED_TRACE(key);
        auto constant = make_default_constant(constant_id_from_key(key));
        constant->set_precision(precision_words(kLarge));
        const auto one = constant->make_swap_algorithm(SwapSizingContext{nullptr, 0, 1}, 0);
        const auto many = constant->make_swap_algorithm(SwapSizingContext{nullptr, 0, 16}, 0);
        ASSERT_TRUE(one && many);
        EXPECT_EQ(many->items[0].memory_bytes, one->items[0].memory_bytes);
    }

    const uint64_t p = precision_words(kSmall);
    auto constant = make_default_constant(constant_pi);
    constant->set_precision(p);
    DiskRaid0::Allocator& far = *raid0_->allocator;
    const auto swap = constant->make_swap_algorithm(SwapSizingContext{&far, 0, 8}, 0);
    ASSERT_TRUE(swap);
    const auto& pi = *dynamic_cast<PiAlgorithmS&>(*swap).pi;
    EXPECT_LT(pi.psr.plan.tail_tasks, 8u);
    GuardedBlock buffer((swap->items[0].memory_bytes + 63) / 64 * 64);
    SwapContext context = run_context(far, buffer, compute_);
    context.tasks = 8;
    NullManager checkpoints;
    bool fresh = true;
    const SwapFloat64O got = swap->run(fresh, context, checkpoints, nullptr);
    EXPECT_TRUE(buffer.guards_intact());

    const std::unique_ptr<ConstantAlgorithmB> ram = constant->make_ram_algorithm(kTasks, 0);
    bool ram_fresh = true;
    test::ConstantRun run(ram->result_length(), ram->scratch_bytes());
    ram->run(ram_fresh, compute_, nullptr, run.D.view, run.buffer());
    const mpfr_prec_t bits = test::oracle_bits(p);
    test::Mpfr want(bits), have(bits);
    test::mpfr_of(want.v, run.D.view);
    std::vector<uint64_t> words = test::view_words(got);
    test::mpfr_of(have.v, test::view_of(words, got.exp, got.sign));
    EXPECT_EQ(decimal_digits(have.v, kSmall), decimal_digits(want.v, kSmall));
}

// The refined Euler-Mascheroni form's series C is cut by the equilibrium
// planner, which plans a rest below the minimum block cost in memory
// untested: planned for 8 tasks at its least memory, the form cuts that rest
// for fewer tasks, needs about what Pi needs, and gives MPFR's digits. Below
// this size the least of either is that of its smallest blocks, and Pi's
// series has the smaller ones.
TEST_F(SwapRunTest, TheRefinedEulerGammaRunsWithinAboutTheLeastOfPi) {
    constexpr uint64_t digits = 300000;
    const uint64_t p = precision_words(digits);
    const uint64_t tasks = 8;
    DiskRaid0::Allocator& far = *raid0_->allocator;
    auto pi = make_default_constant(constant_pi);
    pi->set_precision(p);
    const uint64_t pi_least = pi->make_swap_algorithm(SwapSizingContext{&far, 0, tasks}, 0)->items[0].memory_bytes;
    auto gamma = make_default_constant(constant_gamma);
    gamma->set_precision(p);
    const auto swap = gamma->make_swap_algorithm(SwapSizingContext{&far, 0, tasks}, 0);
    ASSERT_TRUE(swap);
    const auto& refined = *dynamic_cast<const EulerGammaAlgorithmS&>(*swap).refined;
    ASSERT_NE(refined.series_c_words, 0u);
    EXPECT_LT(refined.plan_c.tail_tasks, tasks);
    const uint64_t least = swap->items[0].memory_bytes;
    EXPECT_LE(least, pi_least + pi_least / 4) << least << " bytes against Pi's " << pi_least;

    GuardedBlock buffer((least + 63) / 64 * 64);
    SwapContext context = run_context(far, buffer, compute_);
    context.tasks = tasks;
    NullManager checkpoints;
    bool fresh = true;
    const SwapFloat64O got = swap->run(fresh, context, checkpoints, nullptr);
    EXPECT_TRUE(buffer.guards_intact());
    const mpfr_prec_t bits = test::oracle_bits(p);
    test::Mpfr want(bits), have(bits);
    mpfr_const_euler(want.v, MPFR_RNDN);
    std::vector<uint64_t> words = test::view_words(got);
    test::mpfr_of(have.v, test::view_of(words, got.exp, got.sign));
    EXPECT_EQ(decimal_digits(have.v, digits), decimal_digits(want.v, digits));
}

// While a log term's series runs, a checkpoint holds the series' numbers
// beside gamma's running sum. Planned for 8 tasks at a budget whose log
// terms are summed whole in memory, their numbers far longer than the
// target, neither form writes a checkpoint larger than the figure the
// session's checkpoint limit is set from.
TEST_F(SwapRunTest, EulerGammaCheckpointsStayWithinTheirFigure) {
    const uint64_t p = precision_words(kLarge);
    const uint64_t tasks = 8, budget = uint64_t(84) << 20;
    DiskRaid0::Allocator& far = *raid0_->allocator;
    for (const char* algorithm : {"brent-refined", "brent-original"}) {
        SCOPED_TRACE(algorithm);
        auto gamma = make_default_constant(constant_gamma);
        gamma->set_algorithm(algorithm);
        gamma->set_precision(p);
        const auto swap = gamma->make_swap_algorithm(SwapSizingContext{&far, budget, tasks}, 0);
        ASSERT_TRUE(swap);
        GuardedBlock buffer((std::max(budget, swap->items[0].memory_bytes) + 63) / 64 * 64);
        SwapContext context = run_context(far, buffer, compute_);
        context.tasks = tasks;
        KeyValueManager checkpoints(test::toy_version, "");
        bool fresh = true;
        (void)swap->run(fresh, context, checkpoints, nullptr);
        checkpoints.delete_checkpoint();
        EXPECT_TRUE(buffer.guards_intact());
        EXPECT_GT(checkpoints.get_largest_checkpoint(), 16 * p);
        EXPECT_LE(checkpoints.get_largest_checkpoint(), swap->checkpoint_bytes);
    }
}

// Pi with its series replanned in far parts, its checkpoints kept on the
// disk: stopped after each commit, the far memory closed, and resumed by a
// new far memory over the same folders from the checkpoint file, it ends in
// the words of a whole run.
class SwapResumeOverDisk : public test::CheckpointFolderTest {
protected:
    static constexpr uint64_t kDigits = 100000;
    SwapResumeOverDisk() : compute_(test::constants_context(kTasks)) {}

    // One run, the object planned over `far`.
    std::vector<uint64_t> run(DiskRaid0::Allocator& far, CheckpointManager& checkpoints) {
        auto constant = make_default_constant(constant_pi);
        constant->set_precision(precision_words(kDigits));
        const std::unique_ptr<ConstantAlgorithmS> object =
            constant->make_swap_algorithm(SwapSizingContext{&far, 0, kTasks}, 0);
        auto& pi = *dynamic_cast<PiAlgorithmS&>(*object).pi;
        EXPECT_EQ(test::replan_in_far_parts(pi.psr, SwapSizingContext{&far, 0, kTasks}.planning(), 3), 3u);
        GuardedBlock buffer(
            (std::max({pi.scratch_bytes, pi.psr.scratch_bytes, pi.psr.plan.scratch_bytes}) + 63) / 64 * 64);
        const SwapContext context = run_context(far, buffer, compute_);
        bool fresh = true;
        const SwapFloat64O got = object->run(fresh, context, checkpoints, nullptr);
        EXPECT_TRUE(buffer.guards_intact());
        return test::view_words(got);
    }

    ComputeContext compute_;
};

TEST_F(SwapResumeOverDisk, PiResumesAfterEveryCommitToTheWordsOfAWholeRun) {
    int commits = 0;
    std::vector<uint64_t> whole;
    {
        const auto far = two_lanes();
        whole = test::run_counting_commits([&](CheckpointManager& m) { return run(*far->allocator, m); }, commits);
    }
    // A commit per far part and per level of each, then Pi's own two.
    ASSERT_GE(commits, 5);
    for (int k = 1; k <= commits; k++) {
        SCOPED_TRACE(k);
        {
            const auto far = two_lanes();
            test::stop_after_commit(k, [&](CheckpointManager& m) { return run(*far->allocator, m); });
        }
        const auto far = two_lanes();
        KeyValueManager resumed(KeyValueManager::Resume{}, test::toy_version);
        EXPECT_EQ(run(*far->allocator, resumed), whole);
        resumed.delete_checkpoint();
    }
    // Nothing of the checkpoints is left in the lanes.
    EXPECT_EQ(test::files_under("swap"), std::vector<std::string>{});
}

}  // namespace
}  // namespace kvp
