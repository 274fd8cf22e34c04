// The far-memory overlap benchmark: which parameter row it picks for a
// working memory (its tables counted, and laid out there), its least memory,
// its refusals, and the timed square through the real far transform of every
// module with a far form over in-memory far arrays, its transfers in
// background jobs, its square checked by residues.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "algorithms/forced_module_table.h"
#include "algorithms/transform_tables.h"
#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "numbers/swap_context.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/shared_parallelizer.h"
#include "transforms/c17/c17_module.h"
#include "transforms/module_transform.h"
#include "transforms/ntt/ntt_swap_transform.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/vst/vst_module.h"
#include "tuning/overlap_benchmark.h"

namespace kvp {
namespace {

using test::InMemoryFarAllocator;

// Rows up to this length run quickly; their far transforms take up to
// about 20 MB of working memory.
constexpr uint64_t small_bits = 600000;
// The 64-bit NTT's two shortest rows with a far transform's levels reach
// further.
uint64_t short_bits(const ModuleDescriptor& module) { return &module == &ntt64_module ? 4 * small_bits : small_bits; }
constexpr uint64_t big_memory = uint64_t(1) << 25;

class CountingFarAllocator final : public InMemoryFarAllocator {
public:
    int calls = 0;
    std::unique_ptr<PersistentMemory> create(uint64_t bytes,
                                             std::optional<std::string> name = std::nullopt) override {
        calls++;
        return InMemoryFarAllocator::create(bytes, std::move(name));
    }
};

struct Workspace {
    explicit Workspace(uint64_t bytes) : block(aligned_malloc(bytes, 64)), bytes(bytes) {}
    std::unique_ptr<void, AlignedBlockRelease> block;
    uint64_t bytes;
};

class OverlapBenchmark : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        build_module_params(ntt64_module);
        build_module_params(vst_module);
        build_module_params(c17_module);
    }

    // A module's default rows up to `bits`, those long enough for a far
    // transform.
    static std::vector<ParamRow> short_rows(const ModuleDescriptor& module, uint64_t bits) {
        std::vector<ParamRow> rows;
        for (const ParamRow& row : module.sizing.default_rows) {
            ParamRecord params;
            load_param_row(params, row, module.sizing.unit_bits);
            if (params.length > bits) continue;
            try {
                NttSwapTransform(module, params, 0, 4096, 1);
            } catch (const TransformTooSmallException&) {
                continue;
            }
            rows.push_back(row);
        }
        return rows;
    }

    // The far transform of a row at a memory budget.
    static NttSwapTransform far(const ModuleDescriptor& module, const ParamRow& row, uint64_t memory) {
        ParamRecord params;
        load_param_row(params, row, module.sizing.unit_bits);
        return NttSwapTransform(module, params, memory, 4096, 1);
    }

    // The transform the benchmark runs for a row in a working memory, its
    // tables beside it; the row must fit.
    static NttSwapTransform fitted(const ModuleDescriptor& module, const ParamRow& row, uint64_t memory,
                                   uint64_t transfer_bytes = 4096, uint64_t tasks = 1) {
        ParamRecord params;
        load_param_row(params, row, module.sizing.unit_bits);
        std::optional<NttSwapTransform> transform = overlap_fit_row(module, params, memory, transfer_bytes, tasks);
        EXPECT_TRUE(transform.has_value()) << memory;
        return transform ? *transform : NttSwapTransform(module, params, memory, transfer_bytes, tasks);
    }

    // What a row needs at the least: its fewest levels in memory and their
    // tables.
    static uint64_t least_of(const ModuleDescriptor& module, const ParamRow& row) {
        return overlap_least_memory(module, {row}, 4096, 1);
    }
};

TEST_F(OverlapBenchmark, LargeMemoryPicksTheLastRow) {
    for (const ModuleDescriptor* module : {&ntt64_module, &vst_module, &c17_module}) {
        const std::vector<ParamRow>& rows = module->sizing.default_rows;
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(overlap_fitting_row(*module, rows, uint64_t(1) << 50, 1 << 20),
                  static_cast<int64_t>(rows.size() - 1))
            << module->tag;
    }
}

// The routine of every module with a far form.
class OverlapBenchmarkRuns : public OverlapBenchmark, public testing::WithParamInterface<test::ForcedModule> {
protected:
    const ModuleDescriptor& module() const { return *GetParam().module; }
};

// The whole run on rows small enough to allocate: the last one's transform
// runs, over three far arrays (operand, spectrum, square), and fills the
// figures.
TEST_P(OverlapBenchmarkRuns, TheLastRowRunsAndFillsTheFigures) {
    const std::vector<ParamRow> rows = short_rows(module(), short_bits(module()));
    ASSERT_GE(rows.size(), 2u);
    const NttSwapTransform last = far(module(), rows.back(), big_memory);
    ASSERT_LE(last.scratch_bytes, big_memory);
    Workspace memory(big_memory);
    CountingFarAllocator allocator;
    OverlapBenchmarkResult result;
    const OverlapBenchmarkSettings settings{memory.block.get(), memory.bytes, 4096, 2, &shared_parallelizer()};
    bench_overlap_rows(module(), rows, result, BenchmarkPassObjects{&allocator, nullptr}, settings);
    EXPECT_EQ(allocator.calls, 3);
    // Every pass reads and writes the spectrum at least once.
    EXPECT_GE(result.bytes, 2 * last.spectrum_bytes);
    EXPECT_LE(result.bytes, allocator.bytes_read() + allocator.bytes_written());
    EXPECT_GE(result.compute_seconds, 0.0);
    EXPECT_GT(result.io_seconds, 0.0);
    EXPECT_EQ(allocator.bytes_in_use(), 0u);
}

TEST_P(OverlapBenchmarkRuns, TheWorkingMemoryDecidesTheRowAndTheTransformFitsIt) {
    const std::vector<ParamRow> rows = short_rows(module(), short_bits(module()));
    ASSERT_GE(rows.size(), 2u);
    const int64_t last = static_cast<int64_t>(rows.size() - 1);
    // What each row's transform needs at the least: its fewest levels in
    // memory, with the tables of that plan.
    std::vector<uint64_t> least;
    for (const ParamRow& row : rows) {
        least.push_back(least_of(module(), row));
        const NttSwapTransform smallest = far(module(), row, 0);
        EXPECT_EQ(least.back(), smallest.scratch_bytes + overlap_table_bytes(module(), smallest));
    }
    EXPECT_EQ(overlap_least_memory(module(), rows, 4096, 1), *std::min_element(least.begin(), least.end()));

    EXPECT_EQ(overlap_fitting_row(module(), rows, least.back(), 4096), last);
    // One byte less: the longest row whose least need fits.
    int64_t expected = -1;
    for (int64_t i = last; i-- > 0;) {
        if (least[i] <= least.back() - 1) {
            expected = i;
            break;
        }
    }
    EXPECT_EQ(overlap_fitting_row(module(), rows, least.back() - 1, 4096), expected);

    // Between its least and its whole need the last row still fits, with
    // fewer levels in memory for less memory, and its tables beside it.
    const NttSwapTransform whole = far(module(), rows.back(), uint64_t(1) << 40);
    uint32_t levels = whole.memory_levels + 1;
    for (uint64_t memory = whole.scratch_bytes + overlap_table_bytes(module(), whole); memory >= least.back();
         memory = memory * 2 / 3) {
        EXPECT_EQ(overlap_fitting_row(module(), rows, memory, 4096), last) << memory;
        const NttSwapTransform t = fitted(module(), rows.back(), memory);
        EXPECT_LE(t.scratch_bytes + overlap_table_bytes(module(), t), memory) << memory;
        EXPECT_LE(t.memory_levels, levels) << memory;
        levels = t.memory_levels;
    }
}

// A far-memory limit passes over the rows whose pass would take more disk
// than that, however little working memory their transforms need.
TEST_F(OverlapBenchmark, TheFarMemoryLimitBoundsTheRow) {
    const std::vector<ParamRow>& rows = vst_module.sizing.default_rows;
    const uint64_t memory = uint64_t(32) << 20;
    const int64_t free_row = overlap_fitting_row(vst_module, rows, memory, 1 << 20, 2);
    ASSERT_GT(free_row, 0);
    const uint64_t free_far = benchmark_pass_far_bytes(fitted(vst_module, rows[free_row], memory, 1 << 20, 2));
    const int64_t bounded = overlap_fitting_row(vst_module, rows, memory, 1 << 20, 2, free_far - 1);
    ASSERT_GE(bounded, 0);
    EXPECT_LT(bounded, free_row);
    EXPECT_LE(benchmark_pass_far_bytes(fitted(vst_module, rows[bounded], memory, 1 << 20, 2)), free_far - 1);
    // The next longer row that fits the memory is over the limit.
    for (int64_t i = bounded + 1; i <= free_row; i++) {
        if (overlap_fitting_row(vst_module, {rows.begin(), rows.begin() + i + 1}, memory, 1 << 20, 2) != i) continue;
        EXPECT_GT(benchmark_pass_far_bytes(fitted(vst_module, rows[i], memory, 1 << 20, 2)), free_far - 1) << i;
    }
    EXPECT_EQ(overlap_fitting_row(vst_module, rows, memory, 1 << 20, 2, free_far), free_row);

    // No row within a limit of one byte.
    std::vector<uint64_t> words(1 << 10);
    CountingFarAllocator allocator;
    OverlapBenchmarkResult result;
    OverlapBenchmarkSettings settings{words.data(), words.size() * 8, 4096, 1, nullptr};
    settings.memory_bytes = memory;  // claimed only: the limit refuses before anything is used
    settings.far_bytes = 1;
    try {
        bench_overlap(vst_module, result, BenchmarkPassObjects{&allocator, nullptr}, settings);
        ADD_FAILURE() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.message, "Unable to find a test that fits within the memory limit.");
    }
    EXPECT_EQ(allocator.calls, 0);

    // What the limit counts is what a pass makes.
    const std::vector<ParamRow> small = short_rows(vst_module, small_bits);
    ASSERT_FALSE(small.empty());
    Workspace workspace(big_memory);
    test::NotingFarAllocator noting;
    const OverlapBenchmarkSettings small_settings{workspace.block.get(), workspace.bytes, 4096, 2,
                                                  &shared_parallelizer()};
    bench_overlap_rows(vst_module, small, result, BenchmarkPassObjects{&noting, nullptr}, small_settings);
    uint64_t made = 0;
    for (uint64_t bytes : noting.sizes) made += bytes;
    const int64_t ran = overlap_fitting_row(vst_module, small, big_memory, 4096, 2);
    ASSERT_GE(ran, 0);
    EXPECT_EQ(made, benchmark_pass_far_bytes(fitted(vst_module, small[ran], big_memory, 4096, 2)));
}

// The largest block the heap seam was asked for while noting.
std::atomic<uint64_t> largest_heap_block{0};

void* noting_malloc(uint64_t bytes) {
    uint64_t seen = largest_heap_block.load();
    while (bytes > seen && !largest_heap_block.compare_exchange_weak(seen, bytes)) {
    }
    return std::malloc(bytes);
}

struct HeapNoting {
    MallocCall previous;
    HeapNoting() : previous(set_malloc_call(&noting_malloc)) { largest_heap_block = 0; }
    ~HeapNoting() { set_malloc_call(previous); }
};

// The pass's tables lie at the front of the working memory: the benchmark
// asks the heap for no block of their size, and takes no memory beside the
// working memory it was given.
TEST_F(OverlapBenchmark, TheTablesLieInTheWorkingMemory) {
    const std::vector<ParamRow> rows = short_rows(vst_module, small_bits);
    ASSERT_FALSE(rows.empty());
    Workspace memory(big_memory);
    std::memset(memory.block.get(), 0x5A, memory.bytes);
    const int64_t ran = overlap_fitting_row(vst_module, rows, memory.bytes, 4096, 2);
    ASSERT_GE(ran, 0);
    const uint64_t tables = overlap_table_bytes(vst_module, fitted(vst_module, rows[ran], memory.bytes, 4096, 2));
    ASSERT_GT(tables, uint64_t(1) << 20);

    InMemoryFarAllocator allocator;
    OverlapBenchmarkResult result;
    const OverlapBenchmarkSettings settings{memory.block.get(), memory.bytes, 4096, 2, &shared_parallelizer()};
    {
        HeapNoting noting;
        bench_overlap_rows(vst_module, rows, result, BenchmarkPassObjects{&allocator, nullptr}, settings);
    }
    EXPECT_GT(result.bytes, 0u);
    EXPECT_LT(largest_heap_block.load(), uint64_t(1) << 20);
    const auto* front = static_cast<const unsigned char*>(memory.block.get());
    EXPECT_NE(std::count(front, front + tables, static_cast<unsigned char>(0x5A)),
              static_cast<std::ptrdiff_t>(tables));
}

TEST_F(OverlapBenchmark, TooLittleMemoryRaisesWithoutTouchingAnything) {
    std::vector<uint64_t> memory(64, 0x5A5A5A5A5A5A5A5Aull);
    CountingFarAllocator allocator;
    for (const ModuleDescriptor* module : {&vst_module, &ntt64_module, &c17_module}) {
        OverlapBenchmarkResult result;
        const OverlapBenchmarkSettings settings{memory.data(), memory.size() * 8, 4096, 1, nullptr};
        try {
            bench_overlap(*module, result, BenchmarkPassObjects{&allocator, nullptr}, settings);
            ADD_FAILURE() << "no exception";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, "SwapTransform::bench_overlap()");
            EXPECT_EQ(e.message, "Unable to find a test that fits within the memory limit.");
        }
        EXPECT_EQ(result.bytes, 0u);
    }
    EXPECT_EQ(allocator.calls, 0);
    for (uint64_t w : memory) EXPECT_EQ(w, 0x5A5A5A5A5A5A5A5Aull);
}

TEST_F(OverlapBenchmark, FarTransformsRefuseTooFewLevelsAndThe32BitModule) {
    const ParamRecord short_params = make_param_record(ntt64_module, 5, 1, 3, 0, 0, 0);
    EXPECT_THROW(NttSwapTransform(ntt64_module, short_params, 1 << 20, 4096, 1), TransformTooSmallException);
    try {
        overlap_fitting_row(ntt32_module, ntt32_module.sizing.default_rows, 1 << 20, 4096);
        ADD_FAILURE() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "SwapTransform::bench_overlap()");
        EXPECT_EQ(e.message, "The module has no far-memory transform.");
    }
}

TEST_F(OverlapBenchmark, ThePassRefusesNoFarMemoryAndAnEmptyPass) {
    const std::vector<ParamRow> rows = short_rows(vst_module, small_bits);
    ASSERT_FALSE(rows.empty());
    const NttSwapTransform t = far(vst_module, rows.front(), 0);
    Workspace memory(t.scratch_bytes);
    CountingFarAllocator allocator;
    const SwapScanContext workspace{nullptr, memory.bytes, 1, memory.block.get(), nullptr, nullptr, nullptr};
    const SwapScanContext empty{nullptr, 0, 1, nullptr, nullptr, nullptr, nullptr};
    struct Case {
        FileAllocator* far;
        const SwapScanContext* workspace;
        const char* message;
    };
    for (const Case& c : {Case{nullptr, &workspace, "No far memory."}, Case{&allocator, &empty, "Empty pass."}}) {
        OverlapBenchmarkResult result;
        try {
            run_benchmark_pass(result, t, BenchmarkPassObjects{c.far, nullptr}, *c.workspace);
            ADD_FAILURE() << "no exception";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, "SwapTransform::run_benchmark_pass()");
            EXPECT_EQ(e.message, c.message);
        }
        EXPECT_EQ(result.bytes, 0u);
    }
    EXPECT_EQ(allocator.calls, 0);
}

// The transfers run beside the arithmetic: some on threads other than the
// calling one. A failed transfer leaves the routine as the far memory's
// failure, with every far array released.
TEST_F(OverlapBenchmark, TransfersRunInBackgroundJobsAndTheirFailuresPassOn) {
    const std::vector<ParamRow> rows = short_rows(vst_module, small_bits);
    ASSERT_FALSE(rows.empty());
    Workspace memory(big_memory);
    const OverlapBenchmarkSettings settings{memory.block.get(), memory.bytes, 4096, 2, &shared_parallelizer()};
    {
        InMemoryFarAllocator allocator;
        std::mutex lock;
        std::set<std::thread::id> threads;
        allocator.set_failure_hook([&](const test::InMemoryFarArray&, bool, uint64_t, uint64_t) {
            std::lock_guard<std::mutex> guard(lock);
            threads.insert(std::this_thread::get_id());
        });
        OverlapBenchmarkResult result;
        bench_overlap_rows(vst_module, rows, result, BenchmarkPassObjects{&allocator, nullptr}, settings);
        EXPECT_GT(result.bytes, 0u);
        std::lock_guard<std::mutex> guard(lock);
        threads.erase(std::this_thread::get_id());
        EXPECT_FALSE(threads.empty());
    }
    for (uint64_t n : {uint64_t(3), uint64_t(40)}) {
        InMemoryFarAllocator allocator;
        allocator.fail_transfer(n);
        OverlapBenchmarkResult result;
        EXPECT_THROW(
            bench_overlap_rows(vst_module, rows, result, BenchmarkPassObjects{&allocator, nullptr}, settings),
            FileIO::FileException)
            << n;
        EXPECT_EQ(result.bytes, 0u) << n;
        EXPECT_EQ(allocator.bytes_in_use(), 0u) << n;
    }
}

// Adds 1 to one word of the square after a correct inverse.
class WrongSquare final : public NttSwapTransform {
public:
    explicit WrongSquare(const NttSwapTransform& real) : NttSwapTransform(real) {}
    void inverse(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum, uint64_t spectrum_offset,
                 uint64_t s, FarMemory& destination, uint64_t destination_offset, uint64_t end) const override {
        NttSwapTransform::inverse(node, workspace, spectrum, spectrum_offset, s, destination, destination_offset,
                                  end);
        uint32_t w = 0;
        destination.load(&w, destination_offset + 4 * 77, 4);
        w += 1;
        destination.store(&w, destination_offset + 4 * 77, 4);
    }
};

// The timed square is checked by residues before its figures count: a
// correct transform's pass fills the result, one wrong word raises.
TEST_P(OverlapBenchmarkRuns, TheSquareOfThePassIsCheckedByResidues) {
    const NttSwapTransform real = NttSwapTransform::from_length(module(), uint64_t(1) << 17, 0, 4096, 2);
    Workspace memory(real.scratch_bytes);
    const std::unique_ptr<TransformTableSet> tables = make_shared_mul_tables_with(module(), real.bits);
    const SwapScanContext workspace{nullptr, memory.bytes, 2, memory.block.get(), &shared_parallelizer(), nullptr,
                                    tables.get()};
    InMemoryFarAllocator allocator;
    {
        OverlapBenchmarkResult result;
        run_benchmark_pass(result, real, BenchmarkPassObjects{&allocator, nullptr}, workspace);
        EXPECT_GE(result.bytes, 2 * real.spectrum_bytes);
    }
    const WrongSquare wrong(real);
    OverlapBenchmarkResult result;
    try {
        run_benchmark_pass(result, wrong, BenchmarkPassObjects{&allocator, nullptr}, workspace);
        ADD_FAILURE() << "no exception";
    } catch (const AlgorithmFailedException& e) {
        EXPECT_EQ(e.message, "The square failed its residue check.");
    }
    EXPECT_EQ(result.bytes, 0u);
    EXPECT_EQ(allocator.bytes_in_use(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modules, OverlapBenchmarkRuns, testing::ValuesIn(test::forced_modules),
                         [](const testing::TestParamInfo<test::ForcedModule>& info) { return info.param.name; });

}  // namespace
}  // namespace kvp
