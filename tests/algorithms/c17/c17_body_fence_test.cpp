// Code 17's one-task bodies end with a store fence: a spectrum kept by one
// product or forward (the kernels store packed rows with streaming stores)
// is read at once by eight other threads, round after round, each product
// against GMP, on the program's kernel classes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "algorithms/ntt/ntt_product_runs.h"
#include "multiply/param_record.h"
#include "platform/parallel/shared_parallelizer.h"
#include "transforms/c17/c17_module.h"
#include "transforms/c17/kernels/c17_program_kernels.h"
#include "transforms/module_transform.h"
#include "transforms/ntt/ntt_transform.h"

namespace kvp {
namespace c17_body_fence {

TEST(C17BodyFence, AKeptSpectrumServesOtherThreadsAtOnce) {
    c17_build_program_kernel_table();
    std::mt19937_64 rng(1717);
    // Six primes, L = 32, and seven, L = 48, 2^4 rows: both operands fit
    // one pass, on one task.
    for (const ParamRecord& r :
         {make_param_record(c17_module, 6, 1, 9, 5, 8, 8), make_param_record(c17_module, 7, 3, 8, 4, 8, 8)}) {
        SCOPED_TRACE("L " + std::to_string(r.m << r.pbk));
        NttTransform t(c17_module, r, 1);
        ASSERT_EQ(t.tasks, 1u);
        ASSERT_FALSE(t.large(true));
        test::BuiltTables tables(c17_module, r);
        test::expect_kept_spectra_serve_other_tasks(t, tables.set, shared_parallelizer(), rng);
    }
}

}  // namespace c17_body_fence
}  // namespace kvp
