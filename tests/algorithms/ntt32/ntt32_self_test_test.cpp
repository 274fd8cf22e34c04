// The timed self-test of a multiplication algorithm on the 32-bit NTT's
// algorithm objects: its own drivers, kernel classes and pass set, both word
// sizes, in the row bodies and past them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "multiply/mul_self_test.h"
#include "support/console_capture.h"
#include "support/guarded_block.h"
#include "support/word_types.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt32/ntt32_passes.h"

namespace kvp::ntt32_self_test {
namespace {

using test::GuardedBlock;

template <typename W>
class Ntt32SelfTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (ntt32_module.sizing.default_rows.empty()) build_module_params(ntt32_module);
    }
    void SetUp() override {
        ASSERT_TRUE(ntt_drivers_ready(ntt32_module));
        ASSERT_EQ(registered_ntt_drivers(ntt32_module), ntt32_module.drivers());
    }
};
TYPED_TEST_SUITE(Ntt32SelfTest, test::WordTypes);

// Limits whose largest square lies in the row bodies and past them; one
// product, then a few hundredths of a second of them over the same tables.
TYPED_TEST(Ntt32SelfTest, PassesOnTheModulesAlgorithmObject) {
    using W = TypeParam;
    const MulAlgorithm<W>& n32 = module_algorithm<W>(ntt32_module);
    const uint64_t in_rows = self_test_memory(n32, 1024, 1).total;
    const uint64_t past_rows = uint64_t(8) << 20;
    for (const uint64_t limit : {in_rows, past_rows}) {
        const uint64_t n = fit_self_test(n32, limit, 1);
        ASSERT_GE(n, 1000u);
        // The square's row: in the row bodies for the smaller limit, on the
        // split path through the pass set for the larger.
        const uint64_t bits = n / 2 * 2 * 8 * sizeof(W);
        EXPECT_EQ(NttTransform::from_length(ntt32_module, bits, 1).large(false), limit == past_rows) << n;
        for (const double seconds : {0.0, 0.02}) {
            SCOPED_TRACE(std::to_string(limit) + " bytes, " + std::to_string(seconds) + " s");
            GuardedBlock block(limit);
            test::ConsoleCapture capture("", true);
            EXPECT_EQ(mul_algorithm_self_test(n32, block.data(), limit, seconds), SelfTestResult::passed);
            EXPECT_EQ(capture.output(), "");
            EXPECT_TRUE(block.guards_intact());
        }
    }
}

// The program's pass set, which the spoiled inverse entries call before
// changing one point of what they wrote.
const Ntt32PassSet* program_passes = nullptr;
uint64_t spoiled_calls = 0;

void spoil(uint32_t* x) {
    x[0] = x[0] == 0 ? 1 : x[0] - 1;
    spoiled_calls++;
}
void spoiled_column_pass_inv(const Ntt32PrimeRecord& prime, const Ntt32Plan& plan, uint32_t k, uint64_t s,
                             uint32_t* x, uint32_t c, uint64_t t) {
    program_passes->column_pass_inv(prime, plan, k, s, x, c, t);
    spoil(x);
}
void spoiled_pass_inv_top(const Ntt32Tables& tables, const Ntt32Plan& plan, uint32_t c, uint32_t* work, uint32_t* x,
                          uint64_t s, const Ntt32TwiddleRecord& record) {
    program_passes->pass_inv_top(tables, plan, c, work, x, s, record);
    spoil(x);
}
void spoiled_row_pass_inv(const Ntt32Tables& tables, const Ntt32Plan& plan, const Ntt32PrimeRecord& prime,
                          uint32_t g, uint64_t count, uint32_t* x, uint64_t n, const uint32_t* y, uint64_t di,
                          Ntt32TwiddleRow* entries) {
    program_passes->row_pass_inv(tables, plan, prime, g, count, x, n, y, di, entries);
    spoil(x);
}

// A square spoiled in the pass set fails the test at its first product:
// the self-test reaches the split path.
TYPED_TEST(Ntt32SelfTest, ASpoiledPassFailsTheTest) {
    using W = TypeParam;
    const MulAlgorithm<W>& n32 = module_algorithm<W>(ntt32_module);
    program_passes = &ntt32_passes();
    Ntt32PassSet spoiled = *program_passes;
    spoiled.column_pass_inv = spoiled_column_pass_inv;
    spoiled.pass_inv_top = spoiled_pass_inv_top;
    spoiled.row_pass_inv = spoiled_row_pass_inv;
    const uint64_t limit = uint64_t(8) << 20;
    GuardedBlock block(limit);
    SelfTestResult result = SelfTestResult::not_run;
    spoiled_calls = 0;
    test::ConsoleCapture capture("", false);
    {
        const Ntt32PassSet* before = ntt32_install_passes(&spoiled);
        result = mul_algorithm_self_test(n32, block.data(), limit, 0.0);
        ntt32_install_passes(before);
    }
    ASSERT_GT(spoiled_calls, 0u);
    EXPECT_EQ(result, SelfTestResult::failed);
    EXPECT_NE(capture.output().find("Checksum Mismatch"), std::string::npos) << capture.output();
    EXPECT_TRUE(block.guards_intact());
}

// Too little memory for the smallest product: the tag and the message, and
// no product.
TYPED_TEST(Ntt32SelfTest, TooLittleMemoryNamesTheModule) {
    using W = TypeParam;
    const MulAlgorithm<W>& n32 = module_algorithm<W>(ntt32_module);
    GuardedBlock block(64);
    test::ConsoleCapture capture("", false);
    EXPECT_EQ(mul_algorithm_self_test(n32, block.data(), 64, 0.0), SelfTestResult::not_run);
    EXPECT_NE(capture.output().find(std::string(n32.tag) + " Test: "), std::string::npos) << capture.output();
    EXPECT_NE(capture.output().find("Insufficient memory to run this test."), std::string::npos) << capture.output();
    EXPECT_TRUE(block.guards_intact());
}

}  // namespace
}  // namespace kvp::ntt32_self_test
