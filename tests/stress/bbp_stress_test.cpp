// The "BBP Digit Extraction" component: its entry, and its step summing the
// same terms twice and comparing the two sums word for word.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "stress/bbp/bbp_mode_a.h"
#include "stress/bbp/fraction_float.h"
#include "stress/bbp_stress.h"
#include "step_hook_fixture.h"

namespace kvp {
namespace {

TEST(BbpStressComponentFields, EntryNeedsNoMemory) {
    BbpStressComponent component(true);
    EXPECT_EQ(component.tag, "BBP");
    EXPECT_EQ(component.name, "BBP Digit Extraction");
    EXPECT_EQ(component.unit, "terms");
    EXPECT_EQ(component.category, "AVX2 Float");
    EXPECT_EQ(component.scale, 1);
    EXPECT_TRUE(component.enabled);
    for (uint64_t budget : {uint64_t(0), uint64_t(1) << 20, UINT64_MAX}) {
        component.fit(budget);
        EXPECT_EQ(component.size, 0u) << budget;
        EXPECT_EQ(component.memory_per_thread, 0u) << budget;
    }
}

TEST(BbpStressRunnerTest, TheStepSumsTheFixedRange) {
    const BbpStressWork work;
    EXPECT_EQ(work.start, 36000000000u);
    EXPECT_EQ(work.end - work.start, 100000000u);
    EXPECT_EQ(work.term.denominator_step, 8u);
    EXPECT_EQ(work.term.denominator_base, 1u);
    EXPECT_EQ(work.term.exponent_step, -4);
    EXPECT_EQ(work.term.exponent_base, 400000000002);
    EXPECT_EQ(work.fraction_words, 6u);
    // Every exponent of the range is positive and every divisor below 2^49.
    const uint64_t last = work.end - 1;
    EXPECT_GT(work.term.exponent_base + work.term.exponent_step * static_cast<int64_t>(last), 0);
    EXPECT_LT(work.term.denominator_step * last + work.term.denominator_base, uint64_t(1) << 49);
}

// One step of the real figures (two to three seconds on one core, so it runs
// once in the tests): it passes, counts both sums, and hands the hook its core and the
// second fraction's six words. The hook flips bytes on another core only.
TEST(BbpStressRunnerTest, ARealStepPassesAndCountsBothSums) {
    const BbpStressComponent component(true);
    test::FlipOnCore hook(/*core=*/8);
    auto runner = component.make_runner(nullptr, 5);
    ASSERT_NE(runner, nullptr);
    const StressResult result = runner->run();
    EXPECT_TRUE(result.passed);
    EXPECT_EQ(result.count, 200000000u);
    EXPECT_EQ(result.seconds, 0.0);
    EXPECT_EQ(hook.calls, 1);
    EXPECT_EQ(hook.flips, 0);
    EXPECT_EQ(hook.last.core, 5u);
    EXPECT_EQ(hook.last.bytes, 24u);
}

// A short range of the same terms, so that the cases stay quick.
BbpStressWork short_work() {
    BbpStressWork work;
    work.end = work.start + 20000;
    return work;
}

// The hook sees the second sum itself: its words are the range's sum, and a
// byte flipped in it on the runner's core fails the step.
TEST(BbpStressRunnerTest, AByteFlippedInTheSecondSumFailsTheStepOnItsCoreOnly) {
    const BbpStressWork work = short_work();
    FractionFloat sum(work.fraction_words);
    BBPv2::SummerFP49().add_range(sum, work.start, work.end, work.term);

    struct Case {
        uint64_t runner_core;
        uint64_t hook_core;
        test::FlipAt at;
        bool passed;
    };
    const Case cases[] = {
        {3, test::FlipOnCore::no_core, test::FlipAt::first, true},
        {3, 3, test::FlipAt::first, false},
        {3, 3, test::FlipAt::middle, false},
        {3, 3, test::FlipAt::last, false},  // the lowest byte of the last word
        {4, 3, test::FlipAt::first, true},  // another core's runner is left alone
        {0, 0, test::FlipAt::last, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "runner " << c.runner_core << ", hook " << c.hook_core << ", place "
                                        << static_cast<int>(c.at));
        test::FlipOnCore hook(c.hook_core, c.at);
        uint32_t seen[6] = {};
        const auto flip = stress_step_hooks.before_check;
        stress_step_hooks.before_check = [&](uint64_t core, void* result, uint64_t bytes) {
            ASSERT_EQ(bytes, sizeof(seen));
            std::memcpy(seen, result, bytes);
            flip(core, result, bytes);
        };
        BbpStressRunner runner(c.runner_core, work);
        const StressResult result = runner.run();
        EXPECT_EQ(result.passed, c.passed);
        EXPECT_EQ(result.count, 40000u);
        EXPECT_EQ(hook.calls, 1);
        EXPECT_EQ(std::memcmp(seen, sum.words().data(), sizeof(seen)), 0);
    }
}

}  // namespace
}  // namespace kvp
