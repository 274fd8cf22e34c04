// Pi to 10^4 and to 10^6 digits with every product above the
// basecase/Karatsuba row forced through one transform module, against MPFR's
// Pi; the module counts the operations it ran, and at 10^6 digits those past
// its one-task body. One row per module, on the module's own kernel classes
// (Code 17's included: no test kernel in any slot); a module without drivers
// skips.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <memory>
#include <string>

#include "algorithms/forced_module_table.h"
#include "constants/constants_fixture.h"
#include "constants/pi/pi_series.h"
#include "series/planning/series_evaluators.h"
#include "series/planning/series_runners.h"

namespace kvp {
namespace {

class PiForcedModule : public testing::TestWithParam<test::ForcedModule> {};
INSTANTIATE_TEST_SUITE_P(Modules, PiForcedModule, testing::ValuesIn(test::forced_modules),
                         [](const auto& info) { return std::string(info.param.name); });

// 521 words past the point: 33,344 bits, more than 10^4 digits.
constexpr uint64_t kPiForcedWords = 522;
// 51,906 words past the point: 3,321,984 bits, more than 10^6 digits; the
// top products of every module's rows leave the one-task body here.
constexpr uint64_t kPiForcedMillionWords = 51907;

// Pi to `words` words on 1 and on 4 tasks through the module, its products
// counted there; with `split_on_one_task`, some of the one-task run's
// products take the split path (past the one-task body's reach).
void expect_forced_pi(const test::ForcedModule& row, uint64_t words, uint64_t largest_product_bits,
                      bool split_on_one_task) {
    const ModuleDescriptor& module = *row.module;
    const ComputeContext base = test::constants_context(1);
    test::MpfrValue pi(test::oracle_bits(words));
    mpfr_const_pi(pi, MPFR_RNDN);
    test::ForcedModuleTable forced(module, largest_product_bits);
    test::ModuleOperationCount count(module);
    EXPECT_EQ(test::kernels_not_the_programs(module), "") << "rows on a test's kernels";
    for (const uint64_t tasks : {uint64_t(1), uint64_t(4)}) {
        SCOPED_TRACE(testing::Message() << tasks << " tasks");
        ComputeContext context = base;
        context.tasks = tasks;
        // The forced set holds the module's blocks also where no default
        // table routes to the module.
        context.tables = &forced.tables();
        // Figures made under the forced table: its products size the scratch.
        FusedPiChudnovskyB object(false, words, tasks, false);
        test::ConstantRun run(object.result_words, object.scratch_bytes);
        const uint64_t before = count.operations(), split_before = count.split_operations();
        object.run(context, nullptr, run.D.view, run.buffer());
        EXPECT_GT(count.operations(), before) << "no product ran on " << module.tag;
        if (split_on_one_task && tasks == 1) {
            EXPECT_GT(count.split_operations(), split_before) << "no product left " << module.tag << "'s one-task body";
        }
        EXPECT_TRUE(run.intact());
        EXPECT_TRUE(test::agrees_to(run.D.view, pi, words));
    }
}

TEST_P(PiForcedModule, TenThousandDigitsEqualMpfr) {
    if (!test::module_runs_products(*GetParam().module))
        GTEST_SKIP() << GetParam().drivers << " are not available yet.";
    expect_forced_pi(GetParam(), kPiForcedWords, 2 * kPiForcedWords * 64, false);
}

TEST_P(PiForcedModule, AMillionDigitsPastTheOneTaskBodyEqualMpfr) {
    if (!test::module_runs_products(*GetParam().module))
        GTEST_SKIP() << GetParam().drivers << " are not available yet.";
    expect_forced_pi(GetParam(), kPiForcedMillionWords, 4 * 64 * (kPiForcedMillionWords + 64), true);
}

}  // namespace
}  // namespace kvp
