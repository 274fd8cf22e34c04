// The far-memory overlap benchmark: which parameter row it picks for a
// working memory, its refusals, and one timed pass over in-memory far arrays.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "transforms/c17/c17_module.h"
#include "transforms/module_transform.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/swap_transform.h"
#include "transforms/vst/vst_module.h"
#include "tuning/overlap_benchmark.h"

namespace kvp {
namespace {

using test::InMemoryFarAllocator;

class CountingFarAllocator final : public InMemoryFarAllocator {
public:
    int calls = 0;
    std::unique_ptr<PersistentMemory> create(uint64_t bytes,
                                             std::optional<std::string> name = std::nullopt) override {
        calls++;
        return InMemoryFarAllocator::create(bytes, std::move(name));
    }
};

class OverlapBenchmark : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        build_module_params(ntt64_module);
        build_module_params(vst_module);
        build_module_params(c17_module);
    }
};

// VST rows (p, m, k): one block of the last needs 1 * 2^10 points * 5 * 8 bytes.
const std::vector<ParamRow> small_vst_rows = {{5, 1, 8, 0, 0, 0}, {5, 1, 9, 0, 0, 0}, {5, 1, 10, 0, 0, 0}};

TEST_F(OverlapBenchmark, LargeMemoryPicksTheLastRow) {
    for (const ModuleDescriptor* each : {&ntt64_module, &vst_module, &c17_module}) {
        const ModuleDescriptor& module = *each;
        const std::vector<ParamRow>& rows = module == ntt64_module ? ntt64_module.sizing.default_rows
                                            : module == vst_module ? vst_module.sizing.default_rows
                                                                   : c17_module.sizing.default_rows;
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(overlap_fitting_row(module, rows, uint64_t(1) << 50, 1 << 20),
                  static_cast<int64_t>(rows.size() - 1))
            << module.tag;
    }

    // The whole run on rows small enough to allocate: the block of the last
    // row (40,960 bytes) is what each pass step moves.
    const uint64_t block = 40960;
    std::vector<uint64_t> memory((1 << 20) / 8);
    CountingFarAllocator far;
    OverlapBenchmarkResult result;
    const OverlapBenchmarkSettings settings{memory.data(), memory.size() * 8, 4096, 4 * block};
    bench_overlap_rows(vst_module, small_vst_rows, result, BenchmarkPassObjects{&far, nullptr}, settings);
    EXPECT_EQ(result.bytes, 2 * 4 * block);
    EXPECT_GE(result.compute_seconds, 0.0);
    EXPECT_GE(result.io_seconds, 0.0);
    EXPECT_EQ(far.calls, 1);
}

TEST_F(OverlapBenchmark, SplitsTheBlockToFitAndPicksTheLongestFittingRow) {
    // Row k = 10 needs 2 * 40,960 + 4,096 bytes whole; with less it splits
    // into smaller blocks down to half its levels (5); rows k = 9 and 10 then
    // need the same 2 * 1,280 + 4,096, row k = 8 goes down to 4 levels.
    struct Case {
        uint64_t memory;
        int64_t row;      // -1: none fits
        uint32_t levels;  // of the chosen row's transform
    };
    const Case cases[] = {{86016, 2, 10}, {86015, 2, 9}, {6656, 2, 5}, {6655, 0, 4}, {5376, 0, 4}, {5375, -1, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(overlap_fitting_row(vst_module, small_vst_rows, c.memory, 4096), c.row) << c.memory;
        if (c.row < 0) continue;
        ParamRecord params;
        load_param_row(params, small_vst_rows[c.row], vst_module.sizing.unit_bits);
        const FarModuleTransform transform(vst_module, params, c.memory, 4096);
        EXPECT_LE(transform.bytes_needed(), c.memory) << c.memory;
        EXPECT_EQ(transform.block_levels(), c.levels) << c.memory;
        EXPECT_EQ(transform.io_sizes().block_count, uint64_t(1) << (params.k - c.levels)) << c.memory;
    }
}

TEST_F(OverlapBenchmark, TooLittleMemoryRaisesWithoutTouchingAnything) {
    std::vector<uint64_t> memory(64, 0x5A5A5A5A5A5A5A5Aull);
    CountingFarAllocator far;
    for (const ModuleDescriptor* module : {&vst_module, &ntt64_module, &c17_module}) {
        OverlapBenchmarkResult result;
        const OverlapBenchmarkSettings settings{memory.data(), memory.size() * 8, 4096, 1 << 20};
        try {
            bench_overlap(*module, result, BenchmarkPassObjects{&far, nullptr}, settings);
            ADD_FAILURE() << "no exception";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, "SwapTransform::bench_overlap()");
            EXPECT_EQ(e.message, "Unable to find a test that fits within the memory limit.");
        }
        EXPECT_EQ(result.bytes, 0u);
    }
    EXPECT_EQ(far.calls, 0);
    for (uint64_t w : memory) EXPECT_EQ(w, 0x5A5A5A5A5A5A5A5Aull);
}

TEST_F(OverlapBenchmark, FarTransformsRefuseTooFewLevelsAndThe32BitModule) {
    const ParamRecord short_params = make_param_record(ntt64_module, 5, 1, 3, 0, 0, 0);
    EXPECT_THROW(FarModuleTransform(ntt64_module, short_params, 1 << 20, 4096), TransformTooSmallException);
    EXPECT_THROW(overlap_fitting_row(ntt32_module, small_vst_rows, 1 << 20, 4096),
                 InvalidParametersException);
}

}  // namespace
}  // namespace kvp
