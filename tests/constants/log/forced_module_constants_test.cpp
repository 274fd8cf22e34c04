// Pi, e and log 2 to 10^5 digits with every product above the
// basecase/Karatsuba row forced through one transform, against MPFR; the
// transform counts what it ran, split path included. One row per module (on
// the module's own kernel classes, Code 17's included), a module without
// drivers skipping, and one run on the Hybrid NTT. The 32-bit NTT's row
// holds its kernel classes and the tests' passes while it runs.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <memory>
#include <string>

#include "algorithms/forced_hnt_table.h"
#include "algorithms/forced_module_table.h"
#include "algorithms/ntt32/ntt32_product_scopes.h"
#include "console_capture.h"
#include "constants/constants_fixture.h"
#include "constants/e/e_taylor.h"
#include "constants/log/log_machin.h"
#include "constants/pi/pi_series.h"
#include "series/planning/series_evaluators.h"
#include "series/planning/series_runners.h"

namespace kvp {
namespace {

class ForcedModuleConstants : public testing::TestWithParam<test::ForcedModule> {};
INSTANTIATE_TEST_SUITE_P(Modules, ForcedModuleConstants, testing::ValuesIn(test::forced_modules),
                         [](const auto& info) { return std::string(info.param.name); });

// 5,192 words past the point: 332,288 bits, more than 10^5 digits.
constexpr uint64_t kForcedConstantWords = 5192;
constexpr uint64_t kForcedConstantTasks = 4;

// One constant: its MPFR value and a run of ours in a workspace of its own
// figures, the object made under the forced table.
struct Constant {
    const char* name;
    void (*oracle)(mpfr_t);
    void (*run)(const ComputeContext&, test::MpfrValue&);
};

template <typename Object>
void expect_object(Object& object, uint64_t result_words, uint64_t scratch_bytes, const ComputeContext& context,
                   const test::MpfrValue& want) {
    test::ConstantRun run(result_words, scratch_bytes);
    object.run(context, nullptr, run.D.view, run.buffer());
    EXPECT_TRUE(run.intact());
    EXPECT_TRUE(test::agrees_to(run.D.view, want, kForcedConstantWords));
}

const Constant kForcedConstants[] = {
    {"Pi", [](mpfr_t x) { mpfr_const_pi(x, MPFR_RNDN); },
     [](const ComputeContext& context, test::MpfrValue& want) {
         FusedPiChudnovskyB object(false, kForcedConstantWords, kForcedConstantTasks, false);
         expect_object(object, object.result_words, object.scratch_bytes, context, want);
     }},
    {"e",
     [](mpfr_t x) {
         mpfr_set_ui(x, 1, MPFR_RNDN);
         mpfr_exp(x, x, MPFR_RNDN);
     },
     [](const ComputeContext& context, test::MpfrValue& want) {
         const e_Taylor_BigFloatR object(false, 1, kForcedConstantWords, kForcedConstantTasks);
         expect_object(object, object.result_words(), object.scratch_bytes(), context, want);
     }},
    {"log 2", [](mpfr_t x) { mpfr_const_log2(x, MPFR_RNDN); },
     [](const ComputeContext& context, test::MpfrValue& want) {
         // The derivation reports its steps on the console.
         const test::ConsoleCapture console;
         const Log_Machin_BigFloatR object =
             Log_Machin_BigFloatR::from_formula(derived_log_formula(2, true, kForcedConstantWords), kForcedConstantWords, kForcedConstantTasks);
         expect_object(object, object.result_words, object.scratch_bytes, context, want);
     }},
};

// Every constant, each with products counted by `count` (what ran on the
// forced transform so far).
template <class Count>
void expect_constants_counted(const ComputeContext& context, Count count, const char* transform) {
    for (const Constant& c : kForcedConstants) {
        SCOPED_TRACE(c.name);
        test::MpfrValue want(test::oracle_bits(kForcedConstantWords));
        c.oracle(want);
        const uint64_t before = count();
        c.run(context, want);
        EXPECT_GT(count(), before) << "no product ran on " << transform;
    }
}

// Every constant through the module, each with products counted there; the
// products of these sizes take the split path too, some of them.
void expect_forced_constants(const ModuleDescriptor& module) {
    ComputeContext context = test::constants_context(kForcedConstantTasks);
    test::ForcedModuleTable forced(module, 4 * 64 * (kForcedConstantWords + 64));
    // The forced set holds the module's blocks also where no default table
    // routes to the module.
    context.tables = &forced.tables();
    test::ModuleOperationCount count(module);
    EXPECT_EQ(test::kernels_not_the_programs(module), "") << "rows on a test's kernels";
    expect_constants_counted(context, [&] { return count.operations(); }, module.tag);
    EXPECT_GT(count.split_operations(), 0u) << "no product took " << module.tag << "'s split path";
}

TEST_P(ForcedModuleConstants, PiEAndLog2ToAHundredThousandDigitsEqualMpfr) {
    if (!test::module_runs_products(*GetParam().module))
        GTEST_SKIP() << GetParam().drivers << " are not available yet.";
    expect_forced_constants(*GetParam().module);
}

// The 32-bit NTT, on its kernel classes and the tests' passes.
class N32ForcedModuleConstants : public testing::Test {
protected:
    test::Ntt32ProductScopes scopes_;
};

TEST_F(N32ForcedModuleConstants, PiEAndLog2ToAHundredThousandDigitsEqualMpfr) {
    const std::string missing = test::ntt32_split_products_missing();
    if (!missing.empty()) GTEST_SKIP() << missing << " are not available yet.";
    expect_forced_constants(ntt32_module);
}

// The Hybrid NTT, which no start-up table routes to; its multipliers counted.
TEST(ForcedHntConstants, PiEAndLog2ToAHundredThousandDigitsEqualMpfr) {
    ComputeContext context = test::constants_context(kForcedConstantTasks);
    const test::ForcedHntTable forced(4 * 64 * (kForcedConstantWords + 64));
    context.tables = &forced.tables();
    expect_constants_counted(context, [&] { return forced.builds(); }, "HNT");
}

}  // namespace
}  // namespace kvp
