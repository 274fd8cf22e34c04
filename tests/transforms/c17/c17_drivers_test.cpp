// Code 17's driver set, the shared schedule's over its family: a row whose
// kernel is a length only is not available, whatever the task count; the
// twisted transform of a row at its set's top level is refused before any
// stage is built; readiness follows the kernel table; prepare's plan against
// the class's at every task count; and the wiring, which kernel slot each
// one-task body and the general path run on which working and packed rows,
// checked with a kernel of the test's own that notes its calls and leaves
// zeros.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/assertion.h"
#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "numbers/swap_context.h"
#include "multiply/mul_algorithm.h"
#include "multiply/param_record.h"
#include "multiply/table_sizers.h"
#include "multiply/twiddle_sizer.h"
#include "platform/aligned_malloc.h"
#include "support/child_process.h"
#include "transforms/c17/c17_drivers.h"
#include "transforms/c17/c17_module.h"
#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/c17/tables/c17_plan.h"
#include "transforms/c17/tables/c17_prime_sets.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_tables.h"
#include "transforms/module_descriptor.h"
#include "transforms/module_transform.h"
#include "transforms/ntt/ntt_logged_input.h"
#include "transforms/ntt/ntt_logged_output.h"
#include "transforms/ntt/ntt_sizing.h"
#include "transforms/ntt/ntt_swap_transform.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt/stages.h"

namespace kvp {
namespace {

constexpr const char* not_available = "Code 17 Experiment is not available yet.";

// The rows the cases use, all of six primes and L = 32 (k = 5): the outer
// levels 8 leave one pass for up to 5 row levels (8 - ceil(log2 6)), and
// fused levels 8 do not narrow it.
ParamRecord c17_row(int32_t log_length, int32_t fused = 8, int32_t outer = 8) {
    return make_param_record(c17_module, 6, 1, log_length, 5, fused, outer);
}
ParamRecord single_pass_row() { return c17_row(9); }  // 2^4 rows: every operation in one pass
ParamRecord edge_row() { return c17_row(10); }  // 2^5 rows: one operand only
ParamRecord deep_row() { return c17_row(11); }  // 2^6 rows: past the pass
ParamRecord narrow_row() { return c17_row(9, 3); }  // 2^4 rows past 3 fused levels

std::string name_of(const ParamRecord& r) {
    return "(" + std::to_string(r.p) + "," + std::to_string(r.m) + "," + std::to_string(r.k) + "; " +
           std::to_string(r.pbk) + "," + std::to_string(r.bk) + "," + std::to_string(r.ck) + ")";
}

// ---------------------------------------------------------------------------
// A kernel that notes every call and writes zeros where a slot writes: its
// working rows (L words), its packed rows (3L/4 words), its scratch.

struct KernelCall {
    int slot;
    const C17Prime* prime;
    std::array<const void*, 6> args;
    bool operator==(const KernelCall&) const = default;
};

class NotingKernel final : public C17Kernel {
public:
    explicit NotingKernel(uint64_t length) : length_(length) {}

    void forward(const C17Prime* p, int64_t* row, const void* prefetch) const override {
        note(0, p, {row, prefetch});
        zero(row, length_);
    }
    void forward_f(const C17Prime* p, int64_t* row, int64_t* spectrum) const override {
        note(1, p, {row, spectrum});
        zero(row, length_);
        zero(spectrum, packed());
    }
    void inverse_fsqr(const C17Prime* p, int64_t* row, const int64_t* spectrum, const void* prefetch) const override {
        note(2, p, {row, spectrum, prefetch});
        zero(row, length_);
    }
    void inverse_fmul(const C17Prime* p, int64_t* scratch, int64_t* row, const int64_t* a, const int64_t* b,
                      const void* pa, const void* pb) const override {
        note(3, p, {scratch, row, a, b, pa, pb});
        zero(scratch, length_);
        zero(row, length_);
    }
    void fused_square(const C17Prime* p, int64_t* row, int64_t* keep, const void* prefetch) const override {
        note(4, p, {row, keep, prefetch});
        zero(row, length_);
        if (keep != nullptr) zero(keep, packed());
    }
    void fused_multiply(const C17Prime* p, int64_t* row_a, const int64_t* row_b, int64_t* keep,
                        const void* prefetch) const override {
        note(5, p, {row_a, row_b, keep, prefetch});
        zero(row_a, length_);
        if (keep != nullptr) zero(keep, packed());
    }
    void mul_rf_x(const C17Prime* p, int64_t* scratch, int64_t* row, const int64_t* spectrum,
                  const void* prefetch) const override {
        note(6, p, {scratch, row, spectrum, prefetch});
        zero(scratch, length_);
        zero(row, length_);
    }

    mutable std::vector<KernelCall> calls;

private:
    void note(int slot, const C17Prime* p, std::initializer_list<const void*> args) const {
        KernelCall call{slot, p, {}};
        std::copy(args.begin(), args.end(), call.args.begin());
        calls.push_back(call);
    }
    uint64_t packed() const { return 3 * length_ / 4; }
    static void zero(int64_t* p, uint64_t words) { std::memset(p, 0, words * sizeof(int64_t)); }

    uint64_t length_;
};

// Puts a noting kernel into the slots of the given lengths (m, k) and the
// table's previous kernels back at the end.
class KernelSeam {
public:
    explicit KernelSeam(std::vector<std::pair<int32_t, int32_t>> lengths) : lengths_(std::move(lengths)) {
        for (const auto& [m, k] : lengths_) {
            kernels_.push_back(std::make_unique<NotingKernel>(uint64_t(m) << k));
            previous_.push_back(c17_install_kernel(m, k, kernels_.back().get()));
        }
    }
    ~KernelSeam() {
        for (size_t i = lengths_.size(); i-- > 0;)
            c17_install_kernel(lengths_[i].first, lengths_[i].second, previous_[i]);
    }
    NotingKernel& kernel(size_t i = 0) { return *kernels_[i]; }

private:
    std::vector<std::pair<int32_t, int32_t>> lengths_;
    std::vector<std::unique_ptr<NotingKernel>> kernels_;
    std::vector<const C17Kernel*> previous_;
};

// The ten lengths of the program's kernel table.
std::vector<std::pair<int32_t, int32_t>> every_length() {
    std::vector<std::pair<int32_t, int32_t>> lengths;
    for (const C17LengthKernel& k : c17_kernels) lengths.emplace_back(int32_t(k.m), int32_t(k.k));
    return lengths;
}

// ---------------------------------------------------------------------------
// Tables, a table set and one operation's run, as the class cuts its regions.

struct Built {
    explicit Built(const ParamRecord& r) {
        void* b = nullptr;
        TwiddleSizer::allocate_for_params(b, c17_module, r);
        block.reset(b);
        set.limit = r.length;
        set.tables_of(c17_module) = block.get();
    }
    const C17Tables& tables(const ParamRecord& r) const { return c17_descriptor_at(block.get(), r.p, r.m); }
    std::unique_ptr<void, AlignedBlockRelease> block;
    TransformTableSet set;
};

struct Bytes {
    explicit Bytes(uint64_t n) : p(aligned_malloc(n + 64, 64)), size(n) { std::memset(p, 0, n + 64); }
    ~Bytes() { aligned_free(p); }
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    unsigned char* at(uint64_t offset = 0) const { return static_cast<unsigned char*>(p) + offset; }
    void* p;
    uint64_t size;
};

struct OperationRun {
    OperationRun(const NttTransform& t, const Built& built, bool cyclic = true)
        : scratch(t.work_bytes),
          run{nullptr,
              &t.plan,
              cyclic,
              t.levels,
              t.split_levels,
              scratch.at(),
              scratch.at(t.work_region_bytes),
              scratch.at(t.work_region_bytes + t.stage_bytes),
              nullptr,
              t.tasks,
              &t.params,
              built.block.get(),
              plan} {}
    const C17RunPlan& run_plan() const { return c17_run_plan(run); }

    Bytes scratch;
    alignas(64) unsigned char plan[ntt_module_plan_bytes];
    NttRun run;
};

template <typename Call>
void expect_not_available(Call&& call, const std::string& what) {
    SCOPED_TRACE(what);
    try {
        call();
        ADD_FAILURE() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.message, not_available);
    }
}

// Every operation of the class on small operands, each by name.
void expect_every_operation_not_available(NttTransform& t, TransformTableSet& set) {
    const TransformContext ctx{1, nullptr, nullptr, &set};
    const uint64_t F = t.bits / 32;
    Bytes work(t.work_bytes), w(t.spectrum_bytes), k(t.spectrum_bytes);
    std::vector<uint32_t> a(F / 2, 0x12345678u), b(F / 2 - 1, 0x9abcdef0u), out(F, 0);
    uint32_t* o = out.data();
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"forward", [&] { t.forward(ctx, work.p, w.p, a.data(), a.size()); }},
        {"forward_negacyclic", [&] { t.forward_negacyclic(ctx, work.p, w.p, a.data(), a.size()); }},
        {"inverse_fsqr", [&] { t.inverse_fsqr(ctx, work.p, w.p, k.p, o, 0, F); }},
        {"inverse_fmul", [&] { t.inverse_fmul(ctx, work.p, w.p, k.p, o, 0, F); }},
        {"inverse_cyclic", [&] { t.inverse_cyclic(ctx, work.p, w.p, k.p, o); }},
        {"inverse_negacyclic", [&] { t.inverse_negacyclic(ctx, work.p, w.p, k.p, o); }},
        {"sqr_r_x", [&] { t.sqr_r_x(ctx, work.p, o, 0, F, w.p, a.data(), a.size()); }},
        {"sqr_rx_xf", [&] { t.sqr_rx_xf(ctx, work.p, o, 0, F, w.p, a.data(), a.size(), k.p); }},
        {"mul_rf_xf", [&] { t.mul_rf_xf(ctx, work.p, o, 0, F, w.p, a.data(), a.size(), k.p); }},
        {"mul_rr_xx",
         [&] { t.mul_rr_xx(ctx, work.p, o, 0, F, w.p, a.data(), a.size(), k.p, b.data(), b.size()); }},
        {"mul_rr_xf",
         [&] { t.mul_rr_xf(ctx, work.p, o, 0, F, w.p, a.data(), a.size(), k.p, b.data(), b.size()); }},
    };
    for (const auto& [name, call] : operations) expect_not_available(call, name);
}

class C17DriversTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        register_transform_module(c17_module);
        if (c17_module.sizing.default_rows.empty()) build_module_params(c17_module);
    }
    // The program's table: the ten length-only objects.
    void SetUp() override { c17_build_kernel_table(); }
    void TearDown() override { c17_build_kernel_table(); }
};

// ---------------------------------------------------------------------------

// The module names the set; with the program's length-only objects it is
// not ready, never runs large rows, and every operation of a row that would
// run in one pass raises the not-available text: the kernel would be called.
// So does every operation of a row whose length has no kernel slot.
TEST_F(C17DriversTest, WithoutARunningKernelEveryOperationIsNotAvailable) {
    const NttDrivers* drivers = c17_ntt_drivers();
    ASSERT_NE(drivers, nullptr);
    EXPECT_EQ(c17_module.drivers, &c17_ntt_drivers);
    EXPECT_EQ(registered_ntt_drivers(c17_module), drivers);
    EXPECT_FALSE(drivers->ready());
    EXPECT_TRUE(drivers->runs_large());
    EXPECT_FALSE(ntt_drivers_ready(c17_module));
    for (int32_t n = 4; n <= 9; ++n) EXPECT_NE(drivers->kernels(n), nullptr) << n;
    EXPECT_EQ(drivers->kernels(10), nullptr);

    const ParamRecord r = single_pass_row();
    Built built(r);
    NttTransform t(c17_module, r, 1);
    ASSERT_FALSE(t.large(true));
    ASSERT_EQ(t.tasks, 1u);
    expect_every_operation_not_available(t, built.set);
    OperationRun run(t, built);
    expect_not_available([&] { drivers->prepare(run.run); }, "prepare");

    // A length without a slot in the table (L = 4) is not available either,
    // rather than a plan without a kernel.
    const ParamRecord short_row = make_param_record(c17_module, 4, 1, 8, 2, 5, 5);
    Built short_built(short_row);
    NttTransform s(c17_module, short_row, 1);
    ASSERT_EQ(c17_kernel_lookup(1, int32_t(s.plan.kernel_levels)), nullptr);
    expect_every_operation_not_available(s, short_built.set);
}

// The set is ready while some kernel is in the table and every kernel in it
// runs: not with the length-only objects, not with one of them left beside
// running kernels, not with an empty table.
TEST_F(C17DriversTest, ReadyOnlyWhileEveryKernelInTheTableRuns) {
    const NttDrivers& drivers = *c17_ntt_drivers();
    EXPECT_FALSE(drivers.ready());
    {
        KernelSeam one({{1, 5}});
        EXPECT_FALSE(drivers.ready());
    }
    {
        KernelSeam all(every_length());
        EXPECT_TRUE(drivers.ready());
        EXPECT_TRUE(ntt_drivers_ready(c17_module));
        EXPECT_TRUE(drivers.runs_large());
        const C17Kernel* kept = c17_install_kernel(7, 5, &c17_kernels[9]);
        EXPECT_FALSE(drivers.ready());
        c17_install_kernel(7, 5, nullptr);
        EXPECT_TRUE(drivers.ready());
        c17_install_kernel(7, 5, kept);
    }
    EXPECT_FALSE(drivers.ready());
    std::vector<const C17Kernel*> previous;
    for (const auto& [m, k] : every_length()) previous.push_back(c17_install_kernel(m, k, nullptr));
    EXPECT_FALSE(drivers.ready());
    const auto lengths = every_length();
    for (size_t i = 0; i < lengths.size(); ++i) c17_install_kernel(lengths[i].first, lengths[i].second, previous[i]);
}

// With a kernel that runs, prepare leaves the plan of the row over the built
// descriptor with its stage plan, for one task and for more, the cyclic and
// the twisted transform, rows in one pass and past it (by rows or by fused
// levels); with the length-only objects every operation of those rows is
// still not available, whatever the task count.
TEST_F(C17DriversTest, EveryTaskCountKindAndDepthPrepares) {
    const NttDrivers& drivers = *c17_ntt_drivers();
    {
        KernelSeam seam({{1, 5}});
        const ParamRecord r = single_pass_row();
        const Built built(r);
        const NttTransform t(c17_module, r, 1);
        OperationRun run(t, built);
        drivers.prepare(run.run);
        const C17RunPlan& p = run.run_plan();
        EXPECT_EQ(p.tables, &built.tables(r));
        EXPECT_EQ(p.layout.kernel, &seam.kernel());
        EXPECT_EQ(p.layout.row_points, 32u);
        EXPECT_EQ(p.layout.rows_log, 4u);
        EXPECT_EQ(p.layout.tasks, 1u);
        EXPECT_EQ(p.stage_plan.layout, &p.layout);
        EXPECT_NE(p.stage_plan.kernels, nullptr);
        EXPECT_EQ(p.stage_plan.block_bits, p.layout.row_bits);
        EXPECT_EQ(p.stage_plan.block_bits, t.plan.block_bits);
    }
    for (const ParamRecord& r : {single_pass_row(), deep_row(), narrow_row()})
        for (const uint64_t tasks : {1u, 2u, 4u}) {
            SCOPED_TRACE(name_of(r) + ", " + std::to_string(tasks) + " tasks");
            Built built(r);
            NttTransform t(c17_module, r, tasks);
            ASSERT_EQ(t.tasks, tasks);
            for (const bool cyclic : {true, false}) {
                KernelSeam seam({{1, 5}});
                OperationRun run(t, built, cyclic);
                drivers.prepare(run.run);
                EXPECT_EQ(run.run_plan().layout.tasks, tasks);
                EXPECT_EQ(run.run_plan().layout.rows_log, t.levels);
                EXPECT_EQ(run.run_plan().layout.top_split, t.split_levels);
            }
            OperationRun run(t, built);
            expect_not_available([&] { drivers.prepare(run.run); }, "prepare");
            expect_every_operation_not_available(t, built.set);
        }
}

// The family's slices are the regions the class cut, one per task: the work
// area, the stage row and the twiddle entries of a task times the tasks'
// power of two, the spare block the last point slot of the work area.
TEST_F(C17DriversTest, TheFamilysSlicesAreTheClasssRegionsPerTask) {
    KernelSeam seam({{1, 5}, {1, 6}});
    for (const ParamRecord& r : {single_pass_row(), deep_row(), narrow_row(), c17_row(14, 6, 7)})
        for (const uint64_t tasks : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(name_of(r) + ", " + std::to_string(tasks) + " tasks");
            const Built built(r);
            const NttTransform t(c17_module, r, tasks);
            OperationRun run(t, built);
            c17_ntt_drivers()->prepare(run.run);
            const C17Plan& l = run.run_plan().layout;
            EXPECT_EQ(8 * C17Family::column_slice(l) << t.task_bits, t.work_region_bytes);
            EXPECT_EQ(8 * C17Family::row_slice(l) << t.task_bits, t.stage_bytes);
            EXPECT_EQ(sizeof(C17TwiddleEntry) * C17Family::twiddle_slice(l) << t.task_bits, t.row_bytes);
            int64_t* column = reinterpret_cast<int64_t*>(run.scratch.at());
            EXPECT_EQ(C17Family::spare_block(l, column) + 4 * l.prime_stride, column + C17Family::column_slice(l));
            EXPECT_GE(C17Family::spare_block(l, column), column + 4 * (l.prime_stride << l.outer_log));
        }
}

// A run of the class's row without regions: prepare reads no region.
struct BareRun {
    BareRun(const NttTransform& t, const void* tables, bool cyclic)
        : run{nullptr, &t.plan, cyclic, t.levels, t.split_levels, nullptr, nullptr, nullptr, nullptr, t.tasks,
              &t.params, tables, plan} {}
    alignas(64) unsigned char plan[ntt_module_plan_bytes];
    NttRun run;
};

// A row at its set's top level (nine primes, odd factor 1, 2^40 points) has
// no root of twice its order: its twisted transform is refused before any
// stage is built or any word read, its cyclic one prepares, and the CRT
// product's half of it, one level lower, prepares twisted.
TEST_F(C17DriversTest, TheTwistedTransformOfATopLevelRowIsRefused) {
    // The levels the class gives the row, written out, so that the tables
    // built for the row alone hold them.
    const NttPlan defaults = NttTransform(c17_module, make_param_record(c17_module, 9, 1, 40, 0, 0, 0), 1).plan;
    const ParamRecord top = make_param_record(c17_module, 9, 1, 40, int32_t(defaults.kernel_levels),
                                              int32_t(defaults.body_levels), int32_t(defaults.outer_levels));
    const NttTransform t(c17_module, top, 1);
    ASSERT_EQ(uint32_t(top.k), c17_prime_set(9, 1)->max_log);
    KernelSeam seam({{1, int32_t(t.plan.kernel_levels)}});
    Built built(top);
    const TransformContext ctx{1, nullptr, nullptr, &built.set};
    Bytes work(64), spectrum(64);
    const std::vector<uint32_t> a(64, 0x12345678u);
    NttTransform twisted = t;
    try {
        twisted.forward_negacyclic(ctx, work.p, spectrum.p, a.data(), a.size());
        ADD_FAILURE() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_NE(e.message.find("twisted transform"), std::string::npos) << e.message;
    }
    EXPECT_TRUE(seam.kernel().calls.empty());
    BareRun cyclic(t, built.block.get(), true);
    EXPECT_NO_THROW(c17_ntt_drivers()->prepare(cyclic.run));

    const ParamRecord half = ntt_half_record(c17_module, top);
    ASSERT_EQ(half.k, top.k - 1);
    const NttTransform h(c17_module, half, 1);
    KernelSeam half_seam({{1, int32_t(h.plan.kernel_levels)}});
    const Built half_built(half);
    BareRun lower(h, half_built.block.get(), false);
    EXPECT_NO_THROW(c17_ntt_drivers()->prepare(lower.run));
}

// The far transform refuses what the in-memory one does, through the same
// checks, before any transfer: a row whose kernel is a length only is not
// available, the twisted transform of a row at its set's top level is not
// possible (forward and inverse alike, before the inverse's output side);
// the cyclic forms and the block pass of that row build their kernels.
TEST_F(C17DriversTest, TheFarTransformRefusesTheSameRunsBeforeAnyTransfer) {
    const NttPlan defaults = NttTransform(c17_module, make_param_record(c17_module, 9, 1, 40, 0, 0, 0), 1).plan;
    const ParamRecord top = make_param_record(c17_module, 9, 1, 40, int32_t(defaults.kernel_levels),
                                              int32_t(defaults.body_levels), int32_t(defaults.outer_levels));
    const NttSwapTransform t(c17_module, top, 0, 4096, 1);
    Built built(top);
    // Only cut, never touched: the forms raise first.
    const uint64_t bytes = t.fixed_bytes(false) + t.memory_bytes;
    std::unique_ptr<void, AlignedBlockRelease> room(aligned_malloc(bytes, 4096));
    const SwapScanContext ctx{nullptr, bytes, 1, room.get(), nullptr, nullptr, &built.set};
    test::InMemoryFarArray far(1 << 12);
    const auto refused = [](const std::function<void()>& operation, const std::string& message) {
        try {
            operation();
            ADD_FAILURE() << "no exception";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.message, message);
        }
    };
    const auto kernel = [&](NttSwapPhase phase, bool cyclic) {
        NttSwapRun run;
        run.transform = &t;
        run.table_block = built.block.get();
        run.phase = phase;
        run.cyclic = cyclic;
        NttSwapKernelStorage storage;
        t.drivers().kernel(storage, run)->~NttSwapKernel();
    };
    // The program's length-only objects.
    const std::string not_available = "Code 17 Experiment is not available yet.";
    refused([&] { t.forward(nullptr, ctx, far, 0, 64, far, 0); }, not_available);
    refused([&] { t.fsqr(nullptr, ctx, far, 0, far, 0); }, not_available);
    refused([&] { kernel(NttSwapPhase::inverse, true); }, not_available);
    KernelSeam seam({{1, int32_t(t.plan.kernel_levels)}});
    const std::string twisted = "The twisted transform of a row at its prime set's top level is not possible.";
    refused([&] { t.forward_negacyclic(nullptr, ctx, far, 0, 64, far, 0); }, twisted);
    refused([&] { kernel(NttSwapPhase::forward, false); }, twisted);
    refused([&] { kernel(NttSwapPhase::inverse, false); }, twisted);
    EXPECT_EQ(far.bytes_read() + far.bytes_written(), 0u);
    EXPECT_NO_THROW(kernel(NttSwapPhase::forward, true));
    EXPECT_NO_THROW(kernel(NttSwapPhase::pointwise, false));
    EXPECT_TRUE(seam.kernel().calls.empty());
}

// A split path whose column groups would take one level (outer levels 4 of
// six primes leave one), or whose runs would split off one-level top passes
// (fused levels 2), is refused before any stage or kernel runs.
TEST_F(C17DriversTest, ASplitPathOfTooFewLevelsIsRefusedBeforeItStarts) {
    KernelSeam seam({{1, 5}});
    for (const ParamRecord& r : {c17_row(11, 3, 4), c17_row(11, 2, 8)}) {
        SCOPED_TRACE(name_of(r));
        Built built(r);
        NttTransform t(c17_module, r, 1);
        ASSERT_TRUE(t.large(false));
        const TransformContext ctx{1, nullptr, nullptr, &built.set};
        const uint64_t F = t.bits / 32;
        Bytes work(t.work_bytes), w(t.spectrum_bytes);
        std::vector<uint32_t> a(F / 2, 7u), out(F, 0xDEADBEEFu);
        try {
            t.sqr_r_x(ctx, work.p, out.data(), 0, F, w.p, a.data(), a.size());
            ADD_FAILURE() << "no exception";
        } catch (const InvalidParametersException& e) {
            EXPECT_NE(e.message.find("too few for its split path"), std::string::npos) << e.message;
        }
        EXPECT_TRUE(seam.kernel().calls.empty());
        EXPECT_EQ(out, std::vector<uint32_t>(F, 0xDEADBEEFu));
    }
}

// At as many rows as one pass holds, a square runs in the one-task body (a
// slot 4 call per row and prime) and a product of two operands, whose
// second operand's rows would not fit, takes the general path: one slot 0
// call on B's row and one slot 5 call per row and prime. The kernel leaves
// zeros, and so both products are zero.
TEST_F(C17DriversTest, AtTheLastRowLevelOfThePassAProductTakesTheGeneralPath) {
    KernelSeam seam({{1, 5}});
    const ParamRecord r = edge_row();
    Built built(r);
    NttTransform t(c17_module, r, 1);
    ASSERT_FALSE(t.large(false));
    ASSERT_TRUE(t.large(true));
    const TransformContext ctx{1, nullptr, nullptr, &built.set};
    const uint64_t F = t.bits / 32;
    const uint64_t calls = uint64_t(r.p) << (r.k - r.pbk);
    Bytes work(t.work_bytes), w(t.spectrum_bytes), k(t.spectrum_bytes);
    std::vector<uint32_t> a(F / 2, 7u), out(F, 0xDEADBEEFu);
    t.sqr_r_x(ctx, work.p, out.data(), 0, F, w.p, a.data(), a.size());
    EXPECT_EQ(out, std::vector<uint32_t>(F, 0));
    EXPECT_EQ(seam.kernel().calls.size(), calls);
    for (const KernelCall& c : seam.kernel().calls) EXPECT_EQ(c.slot, 4);

    seam.kernel().calls.clear();
    std::fill(out.begin(), out.end(), 0xDEADBEEFu);
    t.mul_rr_xx(ctx, work.p, out.data(), 0, F, w.p, a.data(), a.size(), k.p, a.data(), a.size());
    EXPECT_EQ(out, std::vector<uint32_t>(F, 0));
    uint64_t slots[7] = {};
    for (const KernelCall& c : seam.kernel().calls) ++slots[c.slot];
    EXPECT_EQ(slots[0], calls);
    EXPECT_EQ(slots[5], calls);
    EXPECT_EQ(seam.kernel().calls.size(), 2 * calls);
}

// prepare stops a run whose levels, split or tasks are not those its plan
// gives, and a class plan that is not the module's, as an invalid call.
TEST_F(C17DriversTest, PrepareStopsARunThatIsNotTheClasss) {
    // Kernels of both lengths the changed kernel levels name.
    KernelSeam seam({{1, 5}, {1, 6}});
    const ParamRecord r = single_pass_row();
    const Built built(r);
    const NttTransform t(c17_module, r, 1);
    const std::pair<const char*, std::function<void(NttRun&, NttPlan&)>> changes[] = {
        {"levels", [](NttRun& run, NttPlan&) { run.levels += 1; }},
        {"split levels", [](NttRun& run, NttPlan&) { run.split_levels -= 1; }},
        {"kernel levels", [](NttRun&, NttPlan& p) { p.kernel_levels += 1; }},
        {"outer levels", [](NttRun&, NttPlan& p) { p.outer_levels -= 1; }},
        {"body levels", [](NttRun&, NttPlan& p) { p.body_levels -= 1; }},
        {"block levels", [](NttRun&, NttPlan& p) { p.block_levels += 1; }},
        {"row units", [](NttRun&, NttPlan& p) { p.row_units += 1; }},
        {"block bytes", [](NttRun&, NttPlan& p) { p.block_bytes /= 2; }},
        {"work rows", [](NttRun&, NttPlan& p) { p.work_rows -= 1; }},
        {"row count", [](NttRun&, NttPlan& p) { p.row_count += 1; }},
        {"block bits", [](NttRun&, NttPlan& p) { p.block_bits -= 32; }},
        {"stage region", [](NttRun&, NttPlan& p) { p.task_block_bytes = p.stage_scratch_bytes = 64; }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        const test::ChildResult child = test::run_in_child([&] {
            OperationRun run(t, built);
            NttPlan plan = t.plan;
            run.run.plan = &plan;
            change(run.run, plan);
            c17_ntt_drivers()->prepare(run.run);
        });
        EXPECT_EQ(child.term_signal, 0);
        EXPECT_EQ(child.exit_code, 1);
        EXPECT_NE(child.output.find(invalid_function_parameters_text), std::string::npos) << child.output;
    }
    // The unchanged run passes.
    OperationRun run(t, built);
    EXPECT_NO_THROW(c17_ntt_drivers()->prepare(run.run));
}

// ---------------------------------------------------------------------------
// The bodies' wiring, through the set's one-task entries with stages of the
// test's own: what each slot is given, in order.

// An input stage that reads nothing.
class NoInput final : public InputStage {
public:
    NoInput(const C17Tables& tables, const StagePlan& plan) : InputStage(&tables, &plan, nullptr, 0) {}
    int32_t read_block(void*, uint64_t, void*, uint64_t) override { return 0; }
    void convert_block(void*, const uint32_t*, const uint32_t*) override {}
    void copy_block(uint32_t*, const uint32_t*) override {}
};

// Working row j of prime i, stored row j of prime i in an area.
struct Places {
    const C17Plan& plan;
    const unsigned char* work;
    const void* row(uint64_t j, int i) const {
        return work + 32 * (j * plan.row_stride + uint64_t(i) * plan.prime_stride);
    }
    static const void* stored(const void* area, const C17Plan& plan, uint64_t j, int i) {
        return static_cast<const unsigned char*>(area) + 32 * (uint64_t(i) * plan.packed_prime + j * plan.packed_row);
    }
};

TEST_F(C17DriversTest, TheBodiesGiveEachSlotItsRowsAndPackedRows) {
    KernelSeam seam({{1, 5}});
    NotingKernel& kernel = seam.kernel();
    const ParamRecord r = single_pass_row();
    const Built built(r);
    const NttTransform t(c17_module, r, 1);
    OperationRun op(t, built);
    const NttDrivers& drivers = *c17_ntt_drivers();
    drivers.prepare(op.run);
    const C17RunPlan& p = op.run_plan();
    const C17Plan& plan = p.layout;
    const C17Tables& tables = *p.tables;
    const int n = int(tables.prime_count);
    const uint64_t R = uint64_t(1) << t.levels;
    const Places at{plan, op.scratch.at()};
    const void* spare = op.run.region2;
    Bytes a(t.spectrum_bytes), b(t.spectrum_bytes);

    // Per prime, per row: the calls `one` gives for (row j, prime i).
    const auto expected = [&](const std::function<std::vector<KernelCall>(uint64_t, int, const C17Prime*)>& one) {
        std::vector<KernelCall> calls;
        for (int i = 0; i < n; ++i)
            for (uint64_t j = 0; j < R; ++j)
                for (const KernelCall& c : one(j, i, &tables.records[i])) calls.push_back(c);
        return calls;
    };
    const auto S = [&](const Bytes& area, uint64_t j, int i) { return Places::stored(area.p, plan, j, i); };

    std::vector<test::StageRead> reads;
    std::vector<test::StageWrite> writes;
    NoInput none(tables, p.stage_plan);
    test::LoggedInput in_a(none, reads, 0), in_b(none, reads, 1);
    test::LoggedOutput out(&p.stage_plan, writes, 1, {0, 4, 0, 1});
    struct Case {
        const char* name;
        std::function<uint64_t()> call;
        std::function<std::vector<KernelCall>(uint64_t, int, const C17Prime*)> one;
        int operands;  // read: 0 none, 1 A, 2 B then A
        bool output;
    };
    const Case cases[] = {
        {"forward",
         [&] {
             drivers.forward_rows(op.run, in_a, a.p);
             return uint64_t(0);
         },
         [&](uint64_t j, int i, const C17Prime* pr) {
             return std::vector<KernelCall>{{1, pr, {at.row(j, i), S(a, j, i)}}};
         },
         1, false},
        {"inverse_fsqr", [&] { return drivers.inverse_fsqr_rows(op.run, out, a.p); },
         [&](uint64_t j, int i, const C17Prime* pr) {
             return std::vector<KernelCall>{{2, pr, {at.row(j, i), S(a, j, i), nullptr}}};
         },
         0, true},
        {"inverse_fmul", [&] { return drivers.inverse_fmul_rows(op.run, out, a.p, b.p); },
         [&](uint64_t j, int i, const C17Prime* pr) {
             return std::vector<KernelCall>{{3, pr, {spare, at.row(j, i), S(a, j, i), S(b, j, i), nullptr, nullptr}}};
         },
         0, true},
        {"sqr", [&] { return drivers.sqr_rows(op.run, out, in_a); },
         [&](uint64_t j, int i, const C17Prime* pr) {
             return std::vector<KernelCall>{{4, pr, {at.row(j, i), nullptr, nullptr}}};
         },
         1, true},
        {"sqr_keep", [&] { return drivers.sqr_keep_rows(op.run, out, in_a, a.p); },
         [&](uint64_t j, int i, const C17Prime* pr) {
             return std::vector<KernelCall>{{4, pr, {at.row(j, i), S(a, j, i), nullptr}}};
         },
         1, true},
        {"mul_spectrum", [&] { return drivers.mul_spectrum_rows(op.run, out, in_a, b.p); },
         [&](uint64_t j, int i, const C17Prime* pr) {
             return std::vector<KernelCall>{{6, pr, {spare, at.row(j, i), S(b, j, i), nullptr}}};
         },
         1, true},
        // B's rows lie 2^a working rows after A's; slot 0 runs on B's row
        // before slot 5 takes both.
        {"mul", [&] { return drivers.mul_rows(op.run, out, in_a, in_b); },
         [&](uint64_t j, int i, const C17Prime* pr) {
             return std::vector<KernelCall>{{0, pr, {at.row(R + j, i), nullptr}},
                                            {5, pr, {at.row(j, i), at.row(R + j, i), nullptr, nullptr}}};
         },
         2, true},
        // The keep is B's packed row: the framework's second operand.
        {"mul_keep", [&] { return drivers.mul_keep_rows(op.run, out, in_a, b.p, in_b); },
         [&](uint64_t j, int i, const C17Prime* pr) {
             return std::vector<KernelCall>{{0, pr, {at.row(R + j, i), nullptr}},
                                            {5, pr, {at.row(j, i), at.row(R + j, i), S(b, j, i), nullptr}}};
         },
         2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kernel.calls.clear();
        reads.clear();
        writes.clear();
        const uint64_t check = c.call();
        EXPECT_EQ(kernel.calls, expected(c.one));
        std::vector<test::StageRead> want_reads;
        for (int operand : c.operands == 2 ? std::vector<int>{1, 0} : std::vector<int>(size_t(c.operands), 0))
            for (uint64_t j = 0; j < R; ++j)
                want_reads.push_back({operand, at.row((operand == 1 ? R : 0) + j, 0), j,
                                      j + 1 < R ? j + 1 : no_next_block});
        ASSERT_EQ(reads.size(), want_reads.size());
        for (size_t x = 0; x < reads.size(); ++x) {
            EXPECT_EQ(reads[x].operand, want_reads[x].operand) << x;
            EXPECT_EQ(reads[x].row, want_reads[x].row) << x;
            EXPECT_EQ(reads[x].block, want_reads[x].block) << x;
            EXPECT_EQ(reads[x].next, want_reads[x].next) << x;
        }
        // Every row of A goes out once, in order, with the spare row as
        // scratch; the result is the OR of the stage's flags.
        ASSERT_EQ(writes.size(), c.output ? R : 0u);
        for (uint64_t j = 0; j < writes.size(); ++j) {
            EXPECT_EQ(writes[j].block, j);
            EXPECT_EQ(writes[j].points, at.row(j, 0));
            EXPECT_EQ(writes[j].scratch, spare);
        }
        EXPECT_EQ(check, c.output ? 5u : 0u);
    }
}

}  // namespace
}  // namespace kvp
