// Code 17's far pass kernel over in-memory buffers: a square and a product
// run as far memory would run them, the operand's rows through the input
// column phase in batches of column groups, optional top passes over each
// run of rows, the rows squared or multiplied, and back through the far
// carry stage into far memory, give the words and check value of the
// in-memory operation on the same workspace, on the program's kernel
// classes, one task and several, cyclic and twisted; guard words
// around every buffer stay intact, also where the row phase works blocks of
// as many levels as the work area holds. A task built for fewer tasks than
// a call asks stays within its slices, and output calls without their far
// output or carry stage stop.
#include "transforms/c17/c17_task.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/console.h"
#include "farmemory/in_memory_far.h"
#include "multiply/param_record.h"
#include "multiply/twiddle_sizer.h"
#include "numbers/swap_context.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/shared_parallelizer.h"
#include "support/child_process.h"
#include "support/guarded_block.h"
#include "transforms/c17/c17_drivers.h"
#include "transforms/c17/c17_family.h"
#include "transforms/c17/c17_module.h"
#include "transforms/c17/kernels/c17_program_kernels.h"
#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/c17/tables/c17_tables.h"
#include "transforms/module_descriptor.h"
#include "transforms/module_transform.h"
#include "transforms/ntt/carry_buffer.h"
#include "transforms/ntt/ntt_operation_paths.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt/stages.h"

namespace kvp {
namespace {

// ---------------------------------------------------------------------------
// Buffers with guard words on both sides.

class Guarded {
public:
    static constexpr uint64_t guard_bytes = 256;
    static constexpr unsigned char pattern = 0xA7;

    explicit Guarded(uint64_t bytes, unsigned char fill = 0) : block_(bytes, pattern, guard_bytes, guard_bytes) {
        block_.fill(fill);
    }

    unsigned char* data() const { return const_cast<unsigned char*>(block_.data()); }
    uint32_t* words() const { return reinterpret_cast<uint32_t*>(data()); }
    uint64_t bytes() const { return block_.size(); }
    bool intact() const { return block_.guards_intact(); }

private:
    test::GuardedArray<unsigned char> block_;
};

// ---------------------------------------------------------------------------
// One transform of a row with its workspace cut as the class cuts it, each
// region guarded, and the plan prepare leaves.

struct TaskRig {
    TaskRig(const ParamRecord& r, uint64_t requested)
        : t(c17_module, r, requested),
          column(t.work_region_bytes),
          row(t.stage_bytes),
          twiddles(t.row_bytes) {
        void* b = nullptr;
        TwiddleSizer::allocate_for_params(b, c17_module, r);
        block.reset(b);
        for (const bool cyclic : {true, false}) {
            NttRun run{nullptr, &t.plan, cyclic, t.levels, t.split_levels, column.data(), row.data(),
                       twiddles.data(), nullptr, t.tasks, &t.params, block.get(), plan_bytes};
            c17_ntt_drivers()->prepare(run);
        }
        W = plan().stage_plan.block_bits / 32;
    }

    const C17RunPlan& plan() const { return *reinterpret_cast<const C17RunPlan*>(plan_bytes); }
    const C17Tables& tables() const { return *plan().tables; }
    const C17Plan& layout() const { return plan().layout; }
    NttSections<C17Family> sections() const {
        return NttSections<C17Family>{reinterpret_cast<int64_t*>(column.data()),
                                      reinterpret_cast<int64_t*>(row.data()),
                                      reinterpret_cast<C17TwiddleEntry*>(twiddles.data())};
    }
    uint32_t b() const { return t.levels; }
    uint32_t c() const { return t.split_levels; }
    uint32_t a() const { return b() - c(); }
    uint64_t tasks() const { return t.tasks; }
    uint64_t total_words() const { return W << b(); }
    uint64_t row_bytes() const { return layout().packed_row_bytes; }
    uint64_t spectrum_bytes() const { return row_bytes() << b(); }
    uint32_t scale_index() const { return uint32_t(t.params.k); }
    bool regions_intact() const { return column.intact() && row.intact() && twiddles.intact(); }

    NttTransform t;
    std::unique_ptr<void, AlignedBlockRelease> block;
    Guarded column, row, twiddles;
    alignas(64) unsigned char plan_bytes[ntt_module_plan_bytes];
    uint64_t W = 0;
};

struct Result {
    std::vector<uint32_t> words;
    uint64_t check = 0;
};

// Equal words, or the first word that differs.
testing::AssertionResult same_words(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want) {
    if (got.size() != want.size())
        return testing::AssertionFailure() << got.size() << " words, " << want.size() << " expected";
    const auto [g, w] = std::mismatch(got.begin(), got.end(), want.begin());
    if (g == got.end()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "word " << (g - got.begin()) << " of " << got.size() << ": " << *g
                                       << ", expected " << *w;
}

// The in-memory square (b empty) or product, finished linearly.
Result in_memory(const TaskRig& r, bool cyclic, const std::vector<uint32_t>& a, const std::vector<uint32_t>* b,
                 Parallelizer* par) {
    using Paths = NttOperationPaths<C17Family>;
    Guarded words(r.total_words() * 4, 0xEE), carries(r.t.carry_bytes);
    Guarded work_a(r.spectrum_bytes()), work_b(r.spectrum_bytes());
    OutputStageStorage out_storage;
    const OutputStageViews out = C17Family::output_stage(out_storage, r.plan(), r.scale_index(), r.b(), carries.data(),
                                                         r.t.claim_levels + r.c(),
                                                         OutputWindow{words.words(), 0, r.total_words()}, false);
    InputStageStorage in_a, in_b;
    InputStage* A = C17Family::input_stage(in_a, r.plan(), a.data(), a.size());
    Result result;
    if (b == nullptr) {
        result.check = Paths::sqr(r.tables(), r.layout(), cyclic, *A, *out.stage, r.sections(), work_a.data(), par,
                                  r.tasks());
    } else {
        InputStage* B = C17Family::input_stage(in_b, r.plan(), b->data(), b->size());
        result.check = Paths::mul(r.tables(), r.layout(), cyclic, *A, *B, *out.stage, r.sections(), work_a.data(),
                                  work_b.data(), par, r.tasks());
    }
    _mm_sfence();
    out.finisher->finish_linear(*par, r.tasks());
    result.words.assign(words.words(), words.words() + r.total_words());
    EXPECT_TRUE(words.intact() && carries.intact() && work_a.intact() && work_b.intact()) << "in-memory buffers";
    return result;
}

// The same through the task's six operations, the column phases in
// `batches` batches of column groups (batch j at columns j * g: its block t
// * g + i is the transform's block t * G + j * g + i), `m` levels of top
// passes over every run of rows before and after the row operation.
struct FarRun {
    uint64_t batches = 1;
    uint32_t m = 0;
};

Result through_task(const TaskRig& r, bool cyclic, const std::vector<uint32_t>& a, const std::vector<uint32_t>* b,
                    const FarRun& f, Parallelizer* par) {
    const uint64_t T = r.tasks(), W = r.W, G = uint64_t(1) << r.a(), rows = uint64_t(1) << r.c();
    const uint64_t g = G / f.batches, batch_blocks = rows * g, parts = f.batches << r.c();
    C17Task task(r.tables(), r.layout(), cyclic, r.sections(), T, r.plan().stage_plan);
    const SwapKernel& passes = task;
    const uint64_t entry = carry_entry_format(c17_module, r.tables().prime_count).bytes();
    Guarded carry_rows(entry << (r.c() + std::bit_width(T - 1))), column(entry * parts);
    Guarded area_a(r.spectrum_bytes()), area_b(r.spectrum_bytes());
    Guarded batch(r.row_bytes() * batch_blocks), buffer(batch_blocks * W * 4);
    std::vector<SwapLowPart> low(parts);
    test::InMemoryFarArray far(r.total_words() * 4);
    task.set_far_output(NttSwapFarOutput{carry_rows.data(), column.data(), r.b(), r.scale_index(),
                                         SwapWindow{&far, 0, 0, r.total_words()}, low.data(), parts});
    const auto global = [&](uint64_t j, uint64_t i) { return (i / g) * G + j * g + i % g; };
    const auto stored = [&](const Guarded& x, uint64_t i) { return x.data() + i * r.row_bytes(); };
    // One task: the sequential framework the task picks without one.
    Parallelizer* p = T == 1 ? nullptr : par;

    const auto forward = [&](const std::vector<uint32_t>& words, const Guarded& area) {
        std::vector<uint32_t> padded(words);
        padded.resize(r.total_words(), 0);
        for (uint64_t j = 0; j < f.batches; ++j) {
            for (uint64_t i = 0; i < batch_blocks; ++i)
                std::copy_n(padded.begin() + int64_t(global(j, i) * W), W, buffer.words() + i * W);
            passes.forward_input_columns(r.c(), g, buffer.words(), batch.data(), r.b(), j * g, nullptr, p, T,
                                         nullptr);
            _mm_sfence();
            for (uint64_t i = 0; i < batch_blocks; ++i)
                std::memcpy(stored(area, global(j, i)), stored(batch, i), r.row_bytes());
        }
        if (f.m != 0)
            for (uint64_t t = 0; t < rows; ++t)
                passes.forward_columns(f.m, G >> f.m, stored(area, t * G), r.a(), 0, nullptr, p, T, nullptr);
    };
    if (b != nullptr) forward(*b, area_b);
    forward(a, area_a);
    if (b == nullptr) passes.sqr_blocks(r.a() - f.m, rows << f.m, area_a.data(), nullptr, p, T, nullptr);
    else passes.mul_blocks(r.a() - f.m, rows << f.m, area_a.data(), area_b.data(), nullptr, p, T, nullptr);
    if (f.m != 0)
        for (uint64_t t = 0; t < rows; ++t)
            passes.inverse_columns(f.m, G >> f.m, stored(area_a, t * G), r.a(), 0, nullptr, p, T, nullptr);
    _mm_sfence();

    Result result;
    for (uint64_t j = 0; j < f.batches; ++j) {
        for (uint64_t i = 0; i < batch_blocks; ++i)
            std::memcpy(stored(batch, i), stored(area_a, global(j, i)), r.row_bytes());
        result.check |= passes.inverse_output_columns(r.c(), g, buffer.words(), batch.data(), r.b(), j * g, nullptr,
                                                      p, T, nullptr);
        for (uint64_t i = 0; i < batch_blocks; ++i) far.store(buffer.words() + i * W, global(j, i) * W * 4, W * 4);
    }
    EXPECT_EQ(task.part_levels(), int32_t(std::countr_zero(g)));
    std::vector<uint32_t> scratch(256);
    SequentialParallelizer seq;
    const SwapScanContext context{nullptr, scratch.size() * 4, 1, scratch.data(), &seq, nullptr, nullptr};
    task.finish(SwapFinishKind::linear, context);
    result.words.resize(r.total_words());
    far.load(result.words.data(), 0, result.words.size() * 4);
    EXPECT_TRUE(carry_rows.intact()) << "carry rows";
    EXPECT_TRUE(column.intact()) << "column carries";
    EXPECT_TRUE(area_a.intact() && area_b.intact()) << "stored areas";
    EXPECT_TRUE(batch.intact()) << "batch area";
    EXPECT_TRUE(buffer.intact()) << "word buffer";
    return result;
}

// ---------------------------------------------------------------------------

class C17TaskTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        register_transform_module(c17_module);
        if (c17_module.sizing.default_rows.empty()) build_module_params(c17_module);
    }
    // The program's kernel table, as the module's start-up builds it.
    void SetUp() override { c17_build_program_kernel_table(); }
};

// A row of 2^rows rows of m * 2^kernel points with its fused and outer
// levels.
ParamRecord c17_row(int32_t p, int32_t m, int32_t kernel, int32_t rows, int32_t fused, int32_t outer) {
    return make_param_record(c17_module, p, m, kernel + rows, kernel, fused, outer);
}

struct RowCase {
    const char* name;
    ParamRecord row;
    bool rows_at_outer_log;  // the row phase works blocks of outer_log levels
};

std::string describe(const RowCase& c, bool cyclic, uint64_t tasks, const FarRun& f) {
    return std::string(c.name) + (cyclic ? ", cyclic, " : ", twisted, ") + std::to_string(tasks) +
           " tasks, " + std::to_string(f.batches) + " batches, " + std::to_string(f.m) + " top levels";
}

// Square and product through the six operations against the in-memory
// operations, word for word and check for check.
TEST_F(C17TaskTest, SixOperationsOverInMemoryBuffersEqualTheInMemoryOnes) {
    const RowCase cases[] = {
        // two column levels at the stages, four row levels in runs split
        // past three fused levels
        {"6 primes, L 32", c17_row(6, 1, 5, 6, 3, 5), false},
        {"7 primes, L 48", c17_row(7, 3, 4, 6, 4, 5), false},
        // the row phase at outer_log = 5 levels: whole blocks of the work
        // area, in one entry and split past three fused levels
        {"6 primes, L 32, rows at outer_log", c17_row(6, 1, 5, 7, 5, 5), true},
        {"5 primes, L 80, rows at outer_log, split", c17_row(5, 5, 4, 7, 3, 5), true},
    };
    std::mt19937_64 rng(1741);
    for (const RowCase& c : cases)
        for (const uint64_t tasks : {uint64_t(1), uint64_t(3)}) {
            const TaskRig r(c.row, tasks);
            ASSERT_EQ(r.tasks(), tasks) << c.name;
            ASSERT_GT(r.c(), 0u) << c.name;
            ASSERT_GE(r.a(), 4u) << c.name;
            if (c.rows_at_outer_log) {
                ASSERT_EQ(r.a(), r.layout().outer_log) << c.name;
            }
            const uint64_t n = r.total_words() / 2;
            std::vector<uint32_t> a(n), b(n - 3);
            for (uint32_t& w : a) w = uint32_t(rng());
            for (uint32_t& w : b) w = uint32_t(rng());
            // An operand reaching into the last block, by a short one.
            std::vector<uint32_t> wide(r.total_words() - 2), tiny(2);
            for (uint32_t& w : wide) w = uint32_t(rng());
            for (uint32_t& w : tiny) w = uint32_t(rng());
            a.back() |= 0x80000000u;
            // The in-memory square is the operand's square: the words
            // compared below are a product's.
            std::vector<mp_limb_t> limbs(n / 2), want(n);
            std::memcpy(limbs.data(), a.data(), n * 4);
            mpn_sqr(want.data(), limbs.data(), mp_size_t(limbs.size()));
            for (const bool cyclic : {true, false}) {
                const Result square = in_memory(r, cyclic, a, nullptr, &shared_parallelizer());
                ASSERT_EQ(std::memcmp(square.words.data(), want.data(), n * 8), 0) << c.name;
                const Result product = in_memory(r, cyclic, a, &b, &shared_parallelizer());
                const Result reaching = in_memory(r, cyclic, wide, &tiny, &shared_parallelizer());
                // 16 batches: one or two column groups a call, whatever the tasks.
                for (const FarRun f : {FarRun{1, 0}, FarRun{2, 2}, FarRun{4, 0}, FarRun{16, 0}}) {
                    SCOPED_TRACE(describe(c, cyclic, r.tasks(), f));
                    const Result s = through_task(r, cyclic, a, nullptr, f, &shared_parallelizer());
                    EXPECT_TRUE(same_words(s.words, square.words)) << "square";
                    EXPECT_EQ(s.check, square.check) << "square";
                    const Result pr = through_task(r, cyclic, a, &b, f, &shared_parallelizer());
                    EXPECT_TRUE(same_words(pr.words, product.words)) << "product";
                    EXPECT_EQ(pr.check, product.check) << "product";
                    const Result w = through_task(r, cyclic, wide, &tiny, f, &shared_parallelizer());
                    EXPECT_TRUE(same_words(w.words, reaching.words)) << "product into the last block";
                    EXPECT_EQ(w.check, reaching.check) << "product into the last block";
                    EXPECT_TRUE(r.regions_intact()) << "workspace";
                }
            }
        }
}

// A task built for two tasks works within its two slices when a call asks
// for eight, on every framework.
TEST_F(C17TaskTest, TasksStayWithinTheTasksSlices) {
    const TaskRig r(c17_row(6, 1, 5, 7, 5, 5), 8);
    ASSERT_EQ(r.tasks(), 8u);
    const uint64_t slices[3] = {8 * C17Family::column_slice(r.layout()), 8 * C17Family::row_slice(r.layout()),
                                sizeof(C17TwiddleEntry) * C17Family::twiddle_slice(r.layout())};
    const Guarded* regions[3] = {&r.column, &r.row, &r.twiddles};
    for (const char* name : framework_names()) {
        SCOPED_TRACE(name);
        const std::unique_ptr<Parallelizer> par = create_framework(name)->make_parallelizer();
        for (const Guarded* g : regions) std::memset(g->data(), 0x5C, g->bytes());
        C17Task task(r.tables(), r.layout(), true, r.sections(), 2, r.plan().stage_plan);
        Guarded area(r.spectrum_bytes());
        std::vector<uint32_t> words(r.total_words(), 0x01020304u);
        task.forward_input_columns(r.c(), uint64_t(1) << r.a(), words.data(), area.data(), r.b(), 0, nullptr,
                                   par.get(), 8, nullptr);
        task.forward_columns(2, uint64_t(1) << (r.a() - 2), area.data(), r.a(), 0, nullptr, par.get(), 8, nullptr);
        task.sqr_blocks(r.a(), uint64_t(1) << r.c(), area.data(), nullptr, par.get(), 8, nullptr);
        for (int x = 0; x < 3; ++x) {
            const unsigned char* rest = regions[x]->data() + 2 * slices[x];
            const unsigned char* end = regions[x]->data() + regions[x]->bytes();
            EXPECT_TRUE(std::all_of(rest, end,
                                    [](unsigned char v) { return v == 0x5C; }))
                << "region " << x + 1 << " past slice 1";
        }
        EXPECT_TRUE(r.regions_intact());
        EXPECT_TRUE(area.intact());
    }
}

// Without its far output the task must not be asked to scatter, nor
// without a carry stage to run the output phase; with neither call made
// the far finish has nothing to do.
TEST_F(C17TaskTest, OutputWithoutItsStageIsRefused) {
    for (const bool far : {true, false}) {
        const test::ChildResult res = test::run_in_child([far] {
            Console::color_enabled = false;
                    const TaskRig r(c17_row(6, 1, 5, 6, 3, 5), 1);
            C17Task task(r.tables(), r.layout(), true, r.sections(), 1, r.plan().stage_plan);
            Guarded area(r.spectrum_bytes());
            std::vector<uint32_t> words(r.total_words());
            SequentialParallelizer seq;
            if (far) {
                task.inverse_output_columns(r.c(), uint64_t(1) << r.a(), words.data(), area.data(), r.b(), 0,
                                            nullptr, &seq, 1, nullptr);
            } else {
                task.output_inv(r.c(), uint64_t(1) << r.a(), words.data(), area.data(), r.b(), 0, seq, 1);
            }
        });
        EXPECT_EQ(res.exit_code, 1) << (far ? "far scatter" : "output phase");
        EXPECT_NE(res.output.find("Invalid Function Parameters"), std::string::npos) << res.output;
    }
    const TaskRig r(c17_row(6, 1, 5, 6, 3, 5), 1);
    C17Task task(r.tables(), r.layout(), true, r.sections(), 1, r.plan().stage_plan);
    SwapScanContext scratch{};
    EXPECT_EQ(task.finish(SwapFinishKind::cyclic, scratch), 0u);
    EXPECT_EQ(task.part_levels(), -1);
}

}  // namespace
}  // namespace kvp
