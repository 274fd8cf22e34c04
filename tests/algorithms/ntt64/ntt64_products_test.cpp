// The 64-bit NTT's products through its own drivers (no reference set in
// their place), against GMP: every operation on the default rows its row
// bodies serve, on hinted rows of every mode, base and kernel and on every
// mode and base with shrunk levels past them, at one, two and eight tasks;
// the same words under every parallel framework; both halves; kept spectra
// consumed from other threads; products past the row bodies; the square in
// place. Windows inside carry runs and a spoiled residue caught by the
// check: with every family's, in algorithms/ntt/family_products_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "algorithms/ntt/ntt_product_runs.h"
#include "algorithms/param_rows_fixture.h"
#include "core/exceptions.h"
#include "core/sizes.h"
#include "multiply/param_record.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/shared_parallelizer.h"
#include "transforms/module_transform.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt64/ntt64_module.h"

namespace kvp {
namespace ntt64_products {

using namespace test::product_runs;
using test::row6;

ParamRecord hinted(int p, int m, int kernel, int levels) {
    return test::hinted_record(ntt64_module, p, m, kernel, levels);
}
ParamRecord default_record(const ParamRow& row) { return test::row_record(ntt64_module, row); }
std::string name_of(const ParamRecord& r) { return test::record_name(r); }

// A transform of the record at a task count, the tables built for it and a
// context on the shared framework.
struct Rig {
    NttTransform t;
    BuiltTables tables;
    TransformContext ctx;
    Rig(const ParamRecord& r, uint64_t tasks)
        : t(ntt64_module, r, tasks), tables(ntt64_module, r), ctx{tasks, &shared_parallelizer(), nullptr, &tables.set} {}
};

// The body once per record with one task and with eight, on the rig's
// transform and context.
template <typename Body>
void on_each(std::initializer_list<ParamRecord> rows, Body&& body) {
    for (const ParamRecord& r : rows) {
        for (uint64_t tasks : {1, 8}) {
            SCOPED_TRACE(name_of(r) + " tasks " + std::to_string(tasks));
            Rig rig(r, tasks);
            body(rig.t, rig.ctx);
        }
    }
}

// The default rows every operation runs in the row bodies.
std::vector<ParamRecord> direct_default_rows() { return test::direct_default_rows(ntt64_module); }

// One transform of the record per task count, with its runs.
struct TaskRuns {
    std::vector<std::unique_ptr<NttTransform>> transforms;
    std::vector<std::unique_ptr<ProductRun>> runs;
    TaskRuns(const ParamRecord& r, std::initializer_list<uint64_t> task_counts, Parallelizer* parallelizer) {
        for (uint64_t tasks : task_counts) {
            transforms.push_back(std::make_unique<NttTransform>(ntt64_module, r, tasks));
            runs.push_back(std::make_unique<ProductRun>(*transforms.back(), tasks, parallelizer));
        }
    }
};

// All eight operations (the forwards within the products that take
// spectra) over the whole product and a window inside it, at 1, 2 and 8
// tasks, each against one GMP product.
void expect_operations(const ParamRecord& r, std::mt19937_64& rng) {
    TaskRuns all(r, {1, 2, 8}, &shared_parallelizer());
    const uint64_t F = all.transforms[0]->bits / 32;
    for (Form form : kForms) {
        SCOPED_TRACE(int(form));
        const auto [a, b] = test::form_operands(form, F, rng, int(form) % 4);
        const uint64_t na = a.size(), nb = b.size();
        const auto whole = gmp_window(a, b, 0, na + nb);
        const std::vector<uint32_t> inside(whole.begin() + int64_t(na / 3), whole.end() - 5);
        for (size_t i = 0; i < all.runs.size(); ++i) {
            SCOPED_TRACE("tasks " + std::to_string(all.transforms[i]->tasks));
            EXPECT_TRUE(same_words(all.runs[i]->run(form, a, b, 0, na + nb, &whole), whole));
            EXPECT_TRUE(same_words(all.runs[i]->run(form, a, b, na / 3, na + nb - 5, &inside), inside));
        }
    }
}

TEST(Ntt64Products, EveryDirectDefaultRowMatchesGmp) {
    // The module's own drivers, no set registered in their place.
    ASSERT_EQ(registered_ntt_drivers(ntt64_module), ntt64_module.drivers());
    const std::vector<ParamRecord> rows = direct_default_rows();
    // Four outer levels, the most the in-cache pass takes: every default row
    // up to the largest of them but (9,1,12), whose pair starts at five
    // levels and so needs the passes to come.
    ASSERT_FALSE(rows.empty());
    const ParamRecord largest = rows.back();
    EXPECT_LT(largest.length / 64 / 2, uint64_t(10000));  // operands in 64-bit words
    size_t direct = 0;
    for (const ParamRow& row : ntt64_module.sizing.default_rows) {
        const ParamRecord r = default_record(row);
        if (r.length > largest.length) break;
        const NttTransform t(ntt64_module, r, 1);
        if (r.p == 9 && r.m == 1 && r.k == 12) {
            EXPECT_GT(t.levels, t.plan.body_levels);
        } else {
            EXPECT_EQ(t.levels, 4u) << name_of(r);
            ASSERT_LT(direct, rows.size()) << name_of(r);
            EXPECT_EQ(row6(rows[direct++]), row6(r));
        }
    }
    EXPECT_EQ(direct, rows.size());
    std::mt19937_64 rng(6401);
    for (const ParamRecord& r : rows) {
        SCOPED_TRACE(name_of(r));
        expect_operations(r, rng);
    }
}

// Every (mode, base) pair, every kernel of the ten, four to eight outer
// levels; products below 2.5 * 10^4 words.
struct Hint {
    int p, m, kernel, levels;
};
constexpr Hint kHints[] = {
    {3, 1, 5, 8}, {3, 3, 4, 8}, {3, 5, 4, 6}, {3, 7, 4, 6}, {4, 1, 7, 5}, {4, 3, 5, 6}, {4, 5, 5, 5},
    {4, 7, 5, 4}, {5, 1, 5, 7}, {5, 3, 6, 4}, {5, 5, 4, 5}, {5, 7, 4, 5}, {6, 1, 6, 5}, {6, 3, 4, 6},
    {6, 5, 5, 4}, {6, 7, 5, 4}, {7, 1, 7, 4}, {7, 3, 5, 5}, {7, 5, 4, 5}, {7, 7, 4, 4}, {8, 1, 5, 6},
    {8, 3, 5, 4}, {8, 5, 5, 4}, {8, 7, 4, 4}, {9, 1, 6, 5}, {9, 3, 4, 5}, {9, 5, 4, 4}, {9, 7, 4, 4},
    {10, 1, 7, 4}, {10, 3, 5, 4}, {10, 5, 4, 4}, {10, 7, 4, 4}, {11, 1, 5, 5}, {11, 3, 5, 4}, {11, 5, 4, 4},
    {11, 7, 4, 4},
};

TEST(Ntt64Products, HintedRowsOfEveryModeBaseAndKernelMatchGmp) {
    std::mt19937_64 rng(6402);
    for (const Hint& h : kHints) {
        const ParamRecord r = hinted(h.p, h.m, h.kernel, h.levels);
        SCOPED_TRACE(name_of(r));
        const NttTransform t(ntt64_module, r, 8);
        ASSERT_FALSE(t.large(true));
        ASSERT_EQ(t.levels, uint32_t(h.levels));
        expect_operations(r, rng);
    }
}

// Every (mode, base) pair with its row and buffer levels shrunk, so that
// the recursion runs every piece at small sizes: six outer levels, groups of
// two rows levels in the column phases, runs of four levels in the row phase
// (a top pass of two levels, then entries of two). One pair per mode and
// base, every operation at 1, 2 and 8 tasks against GMP.
class Ntt64ShrunkRows : public testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Modes, Ntt64ShrunkRows, testing::Range(3, 12),
                         [](const auto& info) { return "p" + std::to_string(info.param); });

TEST_P(Ntt64ShrunkRows, EveryBaseIsExactOnTheRecursivePath) {
    const int p = GetParam();
    const int prime_levels = int(ceil_log2(uint64_t(p)));
    std::mt19937_64 rng(6420 + uint64_t(p));
    for (const int m : {1, 3, 5, 7}) {
        const int kernel = m == 1 ? 5 : 4;
        const ParamRecord r = make_param_record(ntt64_module, p, m, kernel + 6, kernel, 2, prime_levels + 2);
        SCOPED_TRACE(name_of(r));
        const NttTransform t(ntt64_module, r, 8);
        ASSERT_EQ(t.levels, 6u);
        ASSERT_EQ(t.split_levels, 2u);
        ASSERT_TRUE(t.large(false));
        expect_operations(r, rng);
    }
}

// The direct path runs on the caller's thread and the finishes on the
// framework's: every framework and task count writes the same words.
TEST(Ntt64Products, EveryFrameworkAndTaskCountWritesTheSameWords) {
    const std::vector<ParamRecord> rows = {direct_default_rows().front(), hinted(3, 1, 5, 8), hinted(11, 5, 4, 4)};
    std::mt19937_64 rng(6403);
    for (const ParamRecord& r : rows) {
        SCOPED_TRACE(name_of(r));
        const uint64_t F = NttTransform(ntt64_module, r, 1).bits / 32;
        const auto a = test::random_words<uint32_t>(rng, F / 2, 0);
        const auto b = test::random_words<uint32_t>(rng, F - F / 2, 3);
        const auto product = gmp_window(a, b, 0, F);
        const auto square = gmp_window(a, a, 0, F);
        for (const char* name : framework_names()) {
            SCOPED_TRACE(name);
            const std::unique_ptr<Parallelizer> parallelizer = create_framework(name)->make_parallelizer();
            for (uint64_t tasks = 1; tasks <= 8; ++tasks) {
                SCOPED_TRACE("tasks " + std::to_string(tasks));
                NttTransform t(ntt64_module, r, tasks);
                ProductRun runs(t, tasks, parallelizer.get());
                EXPECT_TRUE(same_words(runs.run(Form::mul_rr_xf, a, b, 0, F, &product), product));
                EXPECT_TRUE(same_words(runs.run(Form::sqr_rx_xf, a, a, 0, F, &square), square));
                EXPECT_TRUE(same_words(runs.run(Form::forward_fmul, a, b, 3, F), gmp_window(a, b, 3, F)));
            }
        }
    }
}

// A record one point level up: its tables hold the root level the twisted
// records of the record's own top level need.
ParamRecord one_level_up(const ParamRecord& r) { return make_param_record(ntt64_module, r.p, r.m, r.k + 1, r.pbk, r.bk, r.ck); }

// Both halves run the twisted form through the column phases, on the row
// bodies' sizes as well as past them; the tables are built a level up.
TEST(Ntt64Products, TheCyclicAndTheNegacyclicHalvesAreExact) {
    std::mt19937_64 rng(6404);
    for (const ParamRecord& r : {direct_default_rows().back(), hinted(6, 3, 4, 6), hinted(3, 1, 5, 8),
                                 default_record(ParamRow{9, 1, 12, 0, 0, 0})}) {
        BuiltTables tables(ntt64_module, one_level_up(r));
        for (uint64_t tasks : {1, 3, 8}) {
            SCOPED_TRACE(name_of(r) + " tasks " + std::to_string(tasks));
            NttTransform t(ntt64_module, r, tasks);
            const TransformContext ctx{tasks, &shared_parallelizer(), nullptr, &tables.set};
            const test::HalvesOperands ops(t, rng);
            test::expect_half(t, ctx, ops, true);
            test::expect_half(t, ctx, ops, false);
        }
    }
}

// Past the row bodies: five outer levels where the in-cache pass takes four
// (the default row (9,1,12)), and two operands at block levels = levels,
// which the data buffer holds one of at a time.
TEST(Ntt64Products, ProductsPastTheRowBodiesMatchGmp) {
    const ParamRecord deep = default_record(ParamRow{9, 1, 12, 0, 0, 0});
    ParamRecord full = hinted(5, 1, 5, 4);
    full.ck = 4 + 3;  // block levels 4
    std::mt19937_64 rng(6405);
    for (uint64_t tasks : {1, 8}) {
        SCOPED_TRACE(tasks);
        NttTransform t(ntt64_module, deep, tasks);
        ASSERT_TRUE(t.large(false));
        ProductRun deep_runs(t, tasks, &shared_parallelizer());
        test::expect_every_form(deep_runs, t.bits / 32, rng);

        NttTransform two(ntt64_module, full, tasks);
        ASSERT_EQ(two.levels, two.plan.block_levels);
        ASSERT_TRUE(two.large(true));
        ASSERT_FALSE(two.large(false));
        ProductRun runs(two, tasks, &shared_parallelizer());
        test::expect_every_form(runs, two.bits / 32, rng);
    }
}

// Kept spectra of an eight-task transform serve products run at the same
// time from other threads, each with its own scratch; round after round, so
// that a store left unfenced by a task shows as a stale word.
TEST(Ntt64Products, KeptSpectraServeProductsFromOtherTasks) {
    std::mt19937_64 rng(6406);
    // In the row bodies and past them.
    for (const ParamRecord& r : {hinted(7, 3, 5, 5), default_record(ParamRow{9, 1, 12, 0, 0, 0})}) {
        SCOPED_TRACE(name_of(r));
        NttTransform t(ntt64_module, r, 8);
        BuiltTables tables(ntt64_module, r);
        test::expect_kept_spectra_serve_other_tasks(t, tables.set, shared_parallelizer(), rng);
    }
}

// inverse_fsqr squares the spectrum in place when work is the spectrum,
// and leaves it as it was when work is another buffer.
TEST(Ntt64Products, InverseFsqrInPlaceIsExactElseTheSpectrumStays) {
    std::mt19937_64 rng(6408);
    on_each({direct_default_rows().back(), hinted(8, 1, 5, 6)}, [&](NttTransform& t, const TransformContext& ctx) {
        const uint64_t F = t.bits / 32;
        const auto a = test::random_words<uint32_t>(rng, F / 2, 1);
        const auto want = gmp_window(a, a, 0, F);
        Buffer scratch(t.work_bytes), s(t.spectrum_bytes), other(t.spectrum_bytes), copy(t.spectrum_bytes);
        std::vector<uint32_t> out(F);
        t.forward(ctx, scratch.p, s.p, a.data(), a.size());
        std::memcpy(copy.p, s.p, t.spectrum_bytes);
        t.inverse_fsqr(ctx, scratch.p, other.p, s.p, out.data(), 0, F);
        EXPECT_TRUE(same_words(out, want)) << "work apart";
        EXPECT_EQ(std::memcmp(s.p, copy.p, t.spectrum_bytes), 0) << "spectrum changed";
        std::fill(out.begin(), out.end(), 0);
        t.inverse_fsqr(ctx, scratch.p, s.p, s.p, out.data(), 0, F);
        EXPECT_TRUE(same_words(out, want)) << "in place";
    });
}

}  // namespace ntt64_products
}  // namespace kvp
