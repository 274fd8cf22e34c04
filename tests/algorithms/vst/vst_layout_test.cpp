// The Vector Transform layout: kernel choice, strides, level counts, and the
// layouts that must never run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "algorithms/module_tables.h"
#include "core/exceptions.h"
#include "platform/aligned_malloc.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/tables/vst_prime_tables.h"
#include "transforms/vst/vst_module.h"
#include "support/child_process.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/tables/vst_prime_tables.h"
#include "transforms/vst/vst_contexts.h"
#include "transforms/vst/vst_module.h"

namespace kvp {
namespace {

// A static descriptor (no table block) of the given levels.
VstTableLimits limits(uint32_t primes, uint32_t base, uint32_t fused_total, uint32_t columns) {
    // Value initialization leaves prime_records null and every field not assigned below zero. That
    // null block is what makes this a static descriptor, whose limits give init its defaults but
    // do not bound explicit requests.
    VstTables record{};
    record.primes = int32_t(primes);
    record.base = int32_t(base);
    record.log2_primes = vst_log2_primes(int32_t(primes));
    record.max_fused_total = fused_total;
    record.max_column_levels = columns;
    return vst_table_limits(record);
}

// The tests that pass limits() stand alone, but EveryTableRowLaysOut reads the module's parameter
// rows and table records, so those must exist before any test of the suite runs.
class VstLayoutTest : public ::testing::Test {
protected:
    // Runs once, before the suite's first test. The guard skips the build when something earlier
    // in the same process has already filled the rows.
    static void SetUpTestSuite() {
        if (vst_module.sizing.default_rows.empty()) build_multiplication_module_tables();
    }
};

TEST_F(VstLayoutTest, DefaultKernels) {
    struct Case {
        uint32_t base, k, length, vectors, stride, packed_block;
    };
    // The length is base * 2^k, as in 7 * 2^5 = 224. A vector holds four values, so that is 56
    // vectors; the stride adds one more vector, 57, and a packed block takes three quarters of the
    // vectors, 42.
    const Case cases[] = {{1, 7, 128, 32, 33, 24}, {3, 6, 192, 48, 49, 36}, {5, 5, 160, 40, 41, 30},
                          {7, 5, 224, 56, 57, 42}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        VstLayout layout;
        // Zeros for the kernel, fused and column levels ask init to choose each from the base and
        // the descriptor.
        layout.init(limits(9, c.base, 12, 9), 0, 0, 0);
        EXPECT_EQ(layout.kernel_levels, c.k);
        EXPECT_EQ(layout.kernel_length, c.length);
        EXPECT_EQ(layout.kernel_vectors, c.vectors);
        EXPECT_EQ(layout.kernel_stride, c.stride);
        EXPECT_EQ(layout.block_stride, c.stride);
        EXPECT_EQ(layout.packed_block, c.packed_block);
        EXPECT_EQ(layout.packed_row, 9u * c.packed_block);
        EXPECT_EQ(layout.packed_row_bytes, 9u * c.packed_block * 32);
        EXPECT_EQ(layout.row_stride, 9u * c.stride);
        ASSERT_NE(layout.kernel, nullptr);
        EXPECT_EQ(layout.kernel->base_length, c.length);
    }
}

TEST_F(VstLayoutTest, LevelsAndBuffers) {
    VstLayout layout;
    layout.init(limits(9, 1, 13, 9), 0, 0, 0);
    EXPECT_EQ(layout.column_levels, 9u);
    EXPECT_EQ(layout.fused_levels, 6u);  // 13 - 7
    // 9 primes times 2^9 column positions.
    EXPECT_EQ(layout.twiddle_rows, 4608u);
    // One stride of 33 vectors, plus one for each of the 2^9 column positions: 16929 vectors.
    EXPECT_EQ(layout.column_buffer, 33u + (33u << 9));

    VstParams params;
    params.set(9, 1, 20, 0, 0, 0);
    // init fixes what depends on the tables alone; complete needs the transform length as well.
    // Here 20 - 7 leaves 13 outer levels, nine primes round up to 4 levels so 9 - 4 = 5 are
    // direct, and the 1000 tasks asked for are cut to 256.
    layout.complete(params, limits(9, 1, 13, 9), 1000);
    EXPECT_EQ(layout.direct_levels, 5u);
    EXPECT_EQ(layout.outer_levels, 13u);
    EXPECT_EQ(layout.split_levels, 5u);
    EXPECT_EQ(layout.tasks, 256u);  // 2^(13 - 5)
    EXPECT_EQ(layout.task_levels, 8u);
    EXPECT_EQ(layout.carry_span, 8u * 128 * 24);
    EXPECT_EQ(layout.work_row_stride, layout.row_stride);
    EXPECT_EQ(layout.work_row_bytes, layout.row_stride * 32);

    // The level count is the base-two logarithm rounded up, so 3 tasks take 2 levels and 5 take 3,
    // while the task count itself is kept. A request for zero becomes one task. The same layout is
    // completed repeatedly, so each call must replace the previous task fields.
    const std::pair<uint64_t, uint32_t> tasks[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}};
    for (auto [requested, levels] : tasks) {
        layout.complete(params, limits(9, 1, 13, 9), requested);
        EXPECT_EQ(layout.tasks, std::max<uint64_t>(requested, 1));
        EXPECT_EQ(layout.task_levels, levels) << requested;
    }
}

TEST_F(VstLayoutTest, FusedLevelsNeverExceedColumnLevels) {
    VstLayout layout;
    // The explicit 5 replaces the default of 6 kernel levels for base 3. The 12 fused levels are
    // cut to the 10 column levels, although the descriptor's own limits are zero.
    layout.init(limits(8, 3, 0, 0), 5, 12, 10);
    EXPECT_EQ(layout.kernel_levels, 5u);
    EXPECT_EQ(layout.column_levels, 10u);
    EXPECT_EQ(layout.fused_levels, 10u);
}

TEST_F(VstLayoutTest, FewerThanFourOuterLevelsIsTooSmall) {
    VstLayout layout;
    layout.init(limits(9, 1, 13, 9), 0, 0, 0);
    VstParams params;
    // 10 - 7 leaves three outer levels. init cannot notice this because it never sees the
    // exponent; the refusal comes from complete.
    params.set(9, 1, 10, 0, 0, 0);
    try {
        layout.complete(params, limits(9, 1, 13, 9), 1);
        ADD_FAILURE() << "no exception";
    } catch (const TransformTooSmallException& e) {
        EXPECT_EQ(e.message, "Transform length is too small.");
    }
    // One exponent more gives 11 - 7 = 4, the smallest accepted count. The layout that just threw
    // is used again, so a refusal must leave what init set intact.
    params.set(9, 1, 11, 0, 0, 0);
    layout.complete(params, limits(9, 1, 13, 9), 1);
    EXPECT_EQ(layout.outer_levels, 4u);
}

// The refusal ends the process with exit code 1 instead of throwing, so the body runs in a child
// and the test process survives. Checking the message as well tells this stop from another exit
// with the same code.
void expect_invalid_parameters_stop(const std::function<void()>& body) {
    const test::ChildResult r = test::run_in_child(body);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("FATAL ERROR: Assertion Failure"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Invalid Function Parameters:   "), std::string::npos) << r.output;
}

// A descriptor with a table block holds only the levels it was built for.
TEST_F(VstLayoutTest, LevelsAboveTheTablesStop) {
    VstTables record{};
    vst_tables_setup(record, *vst_find_spec(9, 1), VstLevelPair{13, 9});
    VstTables::allocate(record);
    ASSERT_NE(record.prime_records, nullptr);
    const VstTableLimits built = vst_table_limits(record);
    EXPECT_TRUE(built.has_block);
    EXPECT_EQ(built.log2_primes, 4u);

    VstLayout ok;
    // Both limits are met exactly, 7 + 6 = 13 fused in total and 9 column levels. The two refused
    // requests below each raise a single number by one, so each stop has one cause.
    ok.init(built, 7, 6, 9);
    EXPECT_EQ(ok.fused_levels, 6u);
    expect_invalid_parameters_stop([&built] {
        VstLayout layout;
        layout.init(built, 7, 7, 9);  // 7 + 7 > 13
    });
    expect_invalid_parameters_stop([&built] {
        VstLayout layout;
        layout.init(built, 7, 6, 10);  // 10 > 9
    });
    // The block is freed by hand. The checks after the allocation test do not return early, so
    // this line is reached even when one of them fails.
    aligned_free(record.prime_records);

    // A static descriptor is only sized for: the same request passes.
    VstLayout sized;
    sized.init(limits(9, 1, 13, 9), 7, 7, 10);
    EXPECT_EQ(sized.column_levels, 10u);
}

// Kernel levels inside 2 to 7 whose slot holds no object: init refuses them
// rather than leave a null kernel for the passes to call.
TEST_F(VstLayoutTest, LayoutWithoutAKernelObjectStops) {
    // As base * 2^k these are 16, 4, 320, 896 and 384, none of them a length that KernelTable
    // lists.
    const std::pair<int32_t, int32_t> empty[] = {{1, 4}, {1, 2}, {5, 6}, {7, 7}, {3, 7}};
    for (auto [base, k] : empty) {
        SCOPED_TRACE(std::to_string(base) + " " + std::to_string(k));
        VstLayout picked;
        picked.pick_kernel(base, k);
        EXPECT_EQ(picked.kernel, nullptr);
        // Structured bindings cannot be captured by name before C++20, so they are copied into
        // captures of their own.
        expect_invalid_parameters_stop([base = base, k = k] {
            VstLayout layout;
            // Limits of 20 and 12 leave room for every request here, so the absent kernel is the
            // only reason to stop.
            layout.init(limits(9, uint32_t(base), 20, 12), k, 4, 9);
        });
    }
}

// direct_levels = column levels - log2 primes never wraps.
TEST_F(VstLayoutTest, ColumnLevelsBelowLog2PrimesStop) {
    VstLayout ok;
    // Nine primes need 4 levels, so 4 column levels is the lowest accepted value and leaves no
    // direct level. With 3, the unsigned difference 3 - 4 would become a huge level count.
    ok.init(limits(9, 1, 20, 12), 7, 2, 4);
    VstParams params;
    params.set(9, 1, 20, 7, 2, 4);
    ok.complete(params, limits(9, 1, 20, 12), 1);
    EXPECT_EQ(ok.direct_levels, 0u);
    expect_invalid_parameters_stop([] {
        VstLayout layout;
        layout.init(limits(9, 1, 20, 12), 7, 2, 3);
    });
    // A descriptor without levels gives default column levels 0.
    expect_invalid_parameters_stop([] {
        VstLayout layout;
        layout.init(limits(4, 1, 0, 0), 0, 0, 0);
    });
}

TEST_F(VstLayoutTest, KernelTable) {
    const uint32_t lengths[] = {32, 48, 64, 80, 96, 112, 128, 160, 192, 224};
    std::set<const VstBlockKernel*> seen;
    for (uint32_t length : lengths) {
        const VstBlockKernel* kernel = vst_block_kernel(length);
        ASSERT_NE(kernel, nullptr) << length;
        EXPECT_EQ(kernel->base_length, length);
        // Each k from 2 up owns four slots, one for each odd factor 1, 3, 5 and 7, which m / 2
        // maps to 0 through 3. Length 224 = 7 * 2^5 sits at (5 - 2) * 4 + 3 = 15.
        EXPECT_EQ(vst_kernel_table[(kernel->k - 2) * 4 + kernel->m / 2], kernel);
        EXPECT_EQ((length / 4) % 4, 0u) << length;  // whole 16-residue packed groups
        seen.insert(kernel);
    }
    EXPECT_EQ(seen.size(), 10u);
    EXPECT_EQ(vst_block_kernel(256), nullptr);
    int filled = 0;
    // Counting the whole table also catches a kernel object in a slot that the list of lengths
    // does not name.
    for (const VstBlockKernel* kernel : vst_kernel_table) filled += kernel != nullptr;
    EXPECT_EQ(filled, 10);
}

// Every row of both tables, and every record the start-up tables were sized
// for, lays out with a kernel object and at least four outer levels.
TEST_F(VstLayoutTest, EveryTableRowLaysOut) {
    for (const std::vector<ParamRow>* rows : {&vst_module.sizing.tuned_rows, &vst_module.sizing.default_rows}) {
        for (uint64_t i = 0; i < rows->size(); i++) {
            VstParams params;
            params.from_row(*rows, i);
            // Rows with the same prime count and base share one record, so its limits must cover
            // the most demanding of them.
            const VstTableLimits tables =
                vst_table_limits(vst_table_record(vst_module.records, params.primes(), params.base()));
            ASSERT_NE(tables.max_column_levels, 0u) << i;
            VstLayout layout;
            layout.init(tables, params.kernel_levels(), params.fused_levels(), params.column_levels());
            ASSERT_NE(layout.kernel, nullptr) << i;
            EXPECT_LE(layout.fused_levels + layout.kernel_levels, tables.max_fused_total) << i;
            EXPECT_LE(layout.column_levels, tables.max_column_levels) << i;
            // Fails if a row is so short that its kernel leaves fewer than four outer levels.
            EXPECT_NO_THROW(layout.complete(params, tables, 4)) << i;
        }
    }
}

// 9 primes, base 1, 2^20 points, the descriptor's levels (13, 9).
VstLayout nine_prime_layout(uint64_t tasks) {
    VstLayout layout;
    layout.init(limits(9, 1, 13, 9), 0, 0, 0);
    VstParams params;
    params.set(9, 1, 20, 0, 0, 0);
    layout.complete(params, limits(9, 1, 13, 9), tasks);
    return layout;
}

TEST_F(VstLayoutTest, InMemoryWorkspace) {
    VstContext context;
    context.params.set(9, 1, 20, 0, 0, 0);
    context.layout = nine_prime_layout(4);
    ASSERT_EQ(context.tasks(), 4u);
    // compute_layout derives the sizes from the parameters and the completed layout, so both are
    // set first.
    context.compute_layout();
    EXPECT_EQ(context.row_section, 9u * 33 * 32 * 4);
    EXPECT_EQ(context.column_section, (33u + 33 * 512) * 32 * 4);
    EXPECT_EQ(context.twiddle_section, 4608u * 96 * 4);
    // 2^(4 + 5) records of 5 words: four runs of column groups per task.
    EXPECT_EQ(context.carry_section, 5u * 8 << 9);
    // The sections are 38016, 2166912, 1769472 and 20480 bytes. Their sum is already a multiple of
    // 64, so rounding adds nothing here.
    EXPECT_EQ(context.scratch_bytes, 3994880u);
    EXPECT_EQ(context.spectrum_bytes, 9u * 24 * 32 << 13);

    // Odd sizes round up to 64 bytes.
    VstContext odd;
    odd.params.set(7, 3, 20, 0, 0, 0);
    // Seven primes at stride 49 make a working row of 343 vectors, or 10976 bytes, which is not a
    // multiple of 64.
    odd.layout.init(limits(7, 3, 10, 9), 0, 0, 0);
    odd.layout.complete(odd.params, limits(7, 3, 10, 9), 1);
    odd.compute_layout();
    const uint64_t sum = odd.row_section + odd.column_section + odd.twiddle_section + odd.carry_section;
    EXPECT_EQ(odd.scratch_bytes, (sum + 63) / 64 * 64);
    EXPECT_EQ(odd.scratch_bytes % 64, 0u);
    EXPECT_EQ(odd.spectrum_bytes % 64, 0u);
}

TEST_F(VstLayoutTest, FarMemoryBlockLevels) {
    VstSwapContext swap;
    swap.layout = nine_prime_layout(1);
    ASSERT_EQ(swap.layout.packed_row_bytes, 6912u);
    // Each block level given up doubles the block. With 12 levels, 6912 << 7 is 884736 and falls
    // short of 1000000, while 6912 << 8 is 1769472 and reaches it, leaving 12 - 8 = 4. A size out
    // of reach stops at a floor, 3 for 12 levels and 2 for 5.
    EXPECT_EQ(swap.pick_block_levels(5, ~uint64_t(0)), 2u);
    EXPECT_EQ(swap.pick_block_levels(12, 1), 6u);
    EXPECT_EQ(swap.pick_block_levels(12, 1000000), 4u);  // 6912 << 8 is the first to reach it
    EXPECT_EQ(swap.pick_block_levels(12, uint64_t(1) << 40), 3u);
}

TEST_F(VstLayoutTest, FarMemoryConfigure) {
    VstSwapContext swap;
    swap.params.set(9, 1, 20, 0, 0, 0);
    swap.layout = nine_prime_layout(1);
    swap.tasks = 8;
    // 13 - 11 leaves two row levels, which one pass covers. Eight tasks need 3 levels, well within
    // the 11 - 2 = 9 that remain for them.
    swap.column_levels_try = 11;  // outer_levels - 2
    swap.configure(1000000);
    EXPECT_EQ(swap.block_levels, 3u);
    EXPECT_EQ(swap.passes, 1u);
    EXPECT_EQ(swap.row_levels, 2u);
    EXPECT_EQ(swap.task_levels, 3u);
    EXPECT_EQ(swap.tasks, 8u);
    EXPECT_EQ(swap.io_section, 6912u << 13);
    EXPECT_EQ(swap.carry_section, 40u << 5);
    EXPECT_EQ(swap.spectrum_bytes, 6912u << 13);
    const uint64_t sum = swap.row_section + swap.io_section + swap.column_section + swap.twiddle_section +
                         swap.carry_section + 4096;
    EXPECT_EQ(swap.buffer_bytes, (sum + 63) / 64 * 64);

    // Few column levels: the rows take several passes of the block levels.
    swap.tasks = 0;
    swap.column_levels_try = 5;
    swap.configure(1000000);
    EXPECT_EQ(swap.block_levels, 2u);
    EXPECT_EQ(swap.passes, 4u);  // ceil(8 / 2)
    EXPECT_EQ(swap.row_levels, 2u);
    EXPECT_EQ(swap.task_levels, 0u);
    EXPECT_EQ(swap.tasks, 1u);

    // Tasks are capped by the column levels left above the row levels.
    swap.tasks = 64;
    swap.column_levels_try = 4;
    swap.configure(1000000);
    EXPECT_EQ(swap.passes, 5u);      // ceil(9 / 2)
    EXPECT_EQ(swap.row_levels, 2u);  // 9 / 5 = 1, at least 2
    EXPECT_EQ(swap.task_levels, 2u);  // 6 wanted, 4 - 2 left
    EXPECT_EQ(swap.tasks, 4u);
}

}  // namespace
}  // namespace kvp
