// The 64-bit NTT's tuning entry: its candidates are measured on real
// products through the module's own drivers.
#include <unistd.h>

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "multiply/param_record.h"
#include "support/console_capture.h"
#include "transforms/module_transform.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt64/ntt64_module.h"
#include "tuning/module_tuning_fixture.h"
#include "tuning/tuning.h"

namespace kvp {
namespace {

using N64TuningTest = test::ModuleTuningTest<ntt64_module>;

TEST_F(N64TuningTest, OneCandidateIsMeasuredOnTheModulesOwnDrivers) {
    ASSERT_EQ(registered_ntt_drivers(ntt64_module), ntt64_module.drivers());
    const ParamRecord c = make_param_record(ntt64_module, 5, 1, 10, 5, 5, 9);
    test::ConsoleCapture capture;
    TuningContext context(ntt64_module, 8 << 20, 1, 0);
    capture.clear();
    EXPECT_TRUE(context.run_candidate(c));
    ASSERT_EQ(context.results.size(), 1u);
    EXPECT_TRUE(std::isfinite(context.results[0].seconds));
    EXPECT_GT(context.results[0].seconds, 0.0);
    const std::string out = capture.output();
    EXPECT_EQ(out.rfind("p =  5 | m =  1 | k = 10 | pbk =  5 | bk =  5 | ck =  9 | cbitlen =           131,072 "
                        "| tds/inst =  1/ 1 | secs = ",
                        0),
              0u)
        << out;
    EXPECT_EQ(out.find("Skipped"), std::string::npos) << out;
}

// A candidate past the row bodies runs the split path.
TEST_F(N64TuningTest, ACandidatePastTheRowBodiesIsMeasured) {
    const ParamRecord c = make_param_record(ntt64_module, 5, 1, 12, 5, 3, 6);
    ASSERT_TRUE(NttTransform(ntt64_module, c, 1).large(false));
    test::ConsoleCapture capture;
    TuningContext context(ntt64_module, 8 << 20, 2, 0);
    capture.clear();
    EXPECT_TRUE(context.run_candidate(c));
    ASSERT_EQ(context.results.size(), 1u);
    EXPECT_GT(context.results[0].seconds, 0.0);
    EXPECT_EQ(capture.output().find("Skipped"), std::string::npos) << capture.output();
}

// The interactive entry runs the 64-bit NTT's pairs: with no room for any
// candidate each of its 28 pairs ends at its first that can be built.
TEST_F(N64TuningTest, TheEntryWalksTheModulesPairs) {
    test::ConsoleCapture capture("4K\n1\n0\n", false);
    tune_module_n64();
    const std::string out = capture.output();
    EXPECT_NE(out.find("p =  5 | m =  1 | k =  9 | pbk =  5 | bk =  3 | ck =  6 | Memory Limit Reached\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("p = 11 | m =  7 | k =  8 | pbk =  4 | bk =  3 | ck =  7 | Memory Limit Reached\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(test::occurrences(out, "Memory Limit Reached"), 28u);
}

}  // namespace
}  // namespace kvp
