// Pi to 10^4 digits with every product above the basecase/Karatsuba row
// forced through one transform module, against MPFR's Pi; the module counts
// the operations it ran. One row per module, on the kernel classes the row
// names; a module without drivers skips.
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

TEST_P(PiForcedModule, TenThousandDigitsEqualMpfr) {
    const ModuleDescriptor& module = *GetParam().module;
    const ComputeContext base = test::constants_context(1);
    if (!test::module_runs_products(module)) GTEST_SKIP() << GetParam().drivers << " are not available yet.";
    const std::shared_ptr<void> kernels = GetParam().kernel_scope();
    test::MpfrValue pi(test::oracle_bits(kPiForcedWords));
    mpfr_const_pi(pi, MPFR_RNDN);
    test::ForcedModuleTable forced(module, 2 * kPiForcedWords * 64);
    test::ModuleOperationCount count(module);
    for (const uint64_t tasks : {uint64_t(1), uint64_t(4)}) {
        SCOPED_TRACE(testing::Message() << tasks << " tasks");
        ComputeContext context = base;
        context.tasks = tasks;
        // The forced set holds the module's blocks also where no default
        // table routes to the module.
        context.tables = &forced.tables();
        // Figures made under the forced table: its products size the scratch.
        FusedPiChudnovskyB object(false, kPiForcedWords, tasks, false);
        test::ConstantRun run(object.result_words, object.scratch_bytes);
        const uint64_t before = count.operations();
        object.run(context, nullptr, run.D.view, run.buffer());
        EXPECT_GT(count.operations(), before) << "no product ran on " << module.tag;
        EXPECT_TRUE(run.intact());
        EXPECT_TRUE(test::agrees_to(run.D.view, pi, kPiForcedWords));
    }
}

}  // namespace
}  // namespace kvp
