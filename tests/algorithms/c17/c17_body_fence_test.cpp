// Code 17's one-task bodies end with a store fence: a spectrum kept by one
// product (the kernels store packed rows with streaming stores) is read at
// once by eight other threads, round after round, each product against
// GMP. The tests' reference kernel classes run the products.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "algorithms/ntt/ntt_product_runs.h"
#include "multiply/param_record.h"
#include "platform/parallel/shared_parallelizer.h"
#include "transforms/c17/c17_module.h"
#include "transforms/c17/c17_reference_kernel.h"
#include "transforms/module_transform.h"
#include "transforms/ntt/ntt_transform.h"

namespace kvp {
namespace c17_body_fence {

TEST(C17BodyFence, AKeptSpectrumServesOtherThreadsAtOnce) {
#ifndef KVP_TEST_C17_REFERENCE_KERNEL
    GTEST_SKIP() << "Code 17 reference kernel classes are not available yet.";
#else
    const test::C17KernelScope kernels;
    // Six primes, L = 32, 2^4 rows: both operands fit one pass, on one task.
    const ParamRecord r = make_param_record(c17_module, 6, 1, 9, 5, 8, 8);
    NttTransform t(c17_module, r, 1);
    ASSERT_EQ(t.tasks, 1u);
    ASSERT_FALSE(t.large(true));
    test::BuiltTables tables(c17_module, r);
    std::mt19937_64 rng(1717);
    test::expect_kept_spectra_serve_other_tasks(t, tables.set, shared_parallelizer(), rng);
#endif
}

}  // namespace c17_body_fence
}  // namespace kvp
