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
#include "transforms/vst/vst_layout.h"
#include "transforms/vst/vst_module.h"
#include "support/child_process.h"

namespace kvp {
namespace {

VstTableLimits limits(uint32_t primes, uint32_t base, uint32_t fused_total, uint32_t columns, bool block = false) {
    TableRecord record{};
    record.p = primes;
    record.b = base;
    record.bk_levels = fused_total;
    record.ck_levels = columns;
    static char block_bytes[64];
    record.tables = block ? block_bytes : nullptr;
    return vst_table_limits(record);
}

class VstLayoutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (vst_default_rows.empty()) build_multiplication_module_tables();
    }
};

TEST_F(VstLayoutTest, Log2PrimesRoundsUp) {
    const std::pair<uint32_t, uint32_t> cases[] = {{4, 2}, {5, 3}, {7, 3}, {8, 3}, {9, 4}, {11, 4}};
    for (auto [m, want] : cases) EXPECT_EQ(limits(m, 1, 0, 0).log2_primes, want) << m;
}

TEST_F(VstLayoutTest, DefaultKernels) {
    struct Case {
        uint32_t base, k, length, vectors, stride, packed_block;
    };
    const Case cases[] = {{1, 7, 128, 32, 33, 24}, {3, 6, 192, 48, 49, 36}, {5, 5, 160, 40, 41, 30},
                          {7, 5, 224, 56, 57, 42}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        VstLayout layout;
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
    EXPECT_EQ(layout.twiddle_rows, 4608u);
    EXPECT_EQ(layout.column_buffer, 33u + (33u << 9));

    VstParams params;
    params.set(9, 1, 20, 0, 0, 0);
    layout.complete(params, limits(9, 1, 13, 9), 1000);
    EXPECT_EQ(layout.direct_levels, 5u);
    EXPECT_EQ(layout.outer_levels, 13u);
    EXPECT_EQ(layout.split_levels, 5u);
    EXPECT_EQ(layout.tasks, 256u);  // 2^(13 - 5)
    EXPECT_EQ(layout.task_levels, 8u);
    EXPECT_EQ(layout.carry_span, 8u * 128 * 24);
    EXPECT_EQ(layout.work_row_stride, layout.row_stride);
    EXPECT_EQ(layout.work_row_bytes, layout.row_stride * 32);

    const std::pair<uint64_t, uint32_t> tasks[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}};
    for (auto [requested, levels] : tasks) {
        layout.complete(params, limits(9, 1, 13, 9), requested);
        EXPECT_EQ(layout.tasks, std::max<uint64_t>(requested, 1));
        EXPECT_EQ(layout.task_levels, levels) << requested;
    }
}

TEST_F(VstLayoutTest, FusedLevelsNeverExceedColumnLevels) {
    VstLayout layout;
    layout.init(limits(8, 3, 0, 0), 5, 12, 10);
    EXPECT_EQ(layout.kernel_levels, 5u);
    EXPECT_EQ(layout.column_levels, 10u);
    EXPECT_EQ(layout.fused_levels, 10u);
}

TEST_F(VstLayoutTest, FewerThanFourOuterLevelsIsTooSmall) {
    VstLayout layout;
    layout.init(limits(9, 1, 13, 9), 0, 0, 0);
    VstParams params;
    params.set(9, 1, 10, 0, 0, 0);
    try {
        layout.complete(params, limits(9, 1, 13, 9), 1);
        ADD_FAILURE() << "no exception";
    } catch (const TransformTooSmallException& e) {
        EXPECT_EQ(e.message, "Transform length is too small.");
    }
    params.set(9, 1, 11, 0, 0, 0);
    layout.complete(params, limits(9, 1, 13, 9), 1);
    EXPECT_EQ(layout.outer_levels, 4u);
}

void expect_invalid_parameters_stop(const std::function<void()>& body) {
    const test::ChildResult r = test::run_in_child(body);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("FATAL ERROR: Assertion Failure"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Invalid Function Parameters:   "), std::string::npos) << r.output;
}

// A descriptor with a table block holds only the levels it was built for.
TEST_F(VstLayoutTest, LevelsAboveTheTablesStop) {
    VstLayout ok;
    ok.init(limits(9, 1, 13, 9, true), 7, 6, 9);
    EXPECT_EQ(ok.fused_levels, 6u);
    expect_invalid_parameters_stop([] {
        VstLayout layout;
        layout.init(limits(9, 1, 13, 9, true), 7, 7, 9);  // 7 + 7 > 13
    });
    expect_invalid_parameters_stop([] {
        VstLayout layout;
        layout.init(limits(9, 1, 13, 9, true), 7, 6, 10);  // 10 > 9
    });
    // A static descriptor is only sized for: the same request passes.
    VstLayout sized;
    sized.init(limits(9, 1, 13, 9), 7, 7, 10);
    EXPECT_EQ(sized.column_levels, 10u);
}

// Kernel levels inside 2 to 7 whose slot holds no object: init refuses them
// rather than leave a null kernel for the passes to call.
TEST_F(VstLayoutTest, LayoutWithoutAKernelObjectStops) {
    const std::pair<int32_t, int32_t> empty[] = {{1, 4}, {1, 2}, {5, 6}, {7, 7}, {3, 7}};
    for (auto [base, k] : empty) {
        SCOPED_TRACE(std::to_string(base) + " " + std::to_string(k));
        VstLayout picked;
        picked.pick_kernel(base, k);
        EXPECT_EQ(picked.kernel, nullptr);
        expect_invalid_parameters_stop([base = base, k = k] {
            VstLayout layout;
            layout.init(limits(9, uint32_t(base), 20, 12), k, 4, 9);
        });
    }
}

// direct_levels = column levels - log2 primes never wraps.
TEST_F(VstLayoutTest, ColumnLevelsBelowLog2PrimesStop) {
    VstLayout ok;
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
        EXPECT_EQ(vst_kernel_table[(kernel->k - 2) * 4 + kernel->m / 2], kernel);
        EXPECT_EQ((length / 4) % 4, 0u) << length;  // whole 16-residue packed groups
        seen.insert(kernel);
    }
    EXPECT_EQ(seen.size(), 10u);
    EXPECT_EQ(vst_block_kernel(256), nullptr);
    int filled = 0;
    for (const VstBlockKernel* kernel : vst_kernel_table) filled += kernel != nullptr;
    EXPECT_EQ(filled, 10);
}

// Every row of both tables, and every record the start-up tables were sized
// for, lays out with a kernel object and at least four outer levels.
TEST_F(VstLayoutTest, EveryTableRowLaysOut) {
    for (const std::vector<ParamRow>* rows : {&vst_tuned_rows, &vst_default_rows}) {
        for (uint64_t i = 0; i < rows->size(); i++) {
            VstParams params;
            params.from_row(*rows, i);
            const VstTableLimits tables =
                vst_table_limits(vst_record(&vst_module_tables, uint32_t(params.primes()), uint32_t(params.base())));
            ASSERT_NE(tables.max_column_levels, 0u) << i;
            VstLayout layout;
            layout.init(tables, params.kernel_levels(), params.fused_levels(), params.column_levels());
            ASSERT_NE(layout.kernel, nullptr) << i;
            EXPECT_LE(layout.fused_levels + layout.kernel_levels, tables.max_fused_total) << i;
            EXPECT_LE(layout.column_levels, tables.max_column_levels) << i;
            EXPECT_NO_THROW(layout.complete(params, tables, 4)) << i;
        }
    }
}

}  // namespace
}  // namespace kvp
