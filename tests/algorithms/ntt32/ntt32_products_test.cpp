// The 32-bit NTT's products through its own drivers, on the program's kernel
// classes as its table holds them, against GMP: every operation on a row of every (primes, base)
// pair of its rows, the first default rows and hand rows of many outer
// levels, at one, two and eight tasks with the same words; operands random,
// all-ones, sparse and of lengths n : n / 10; whole products and windows
// above word 0; kept spectra consumed from other threads; all-ones products
// below the check's bound; and the products of both word sizes through the
// product table and the module's algorithm object up to 10^5 64-bit words.
// The pair products run on the tests' scalar classes too, which tell a
// driver's fault from a kernel's. Windows inside carry runs, a spoiled
// spectrum caught by the check, the table's first rows and that kept
// spectra are the transform of the points: with every family's, in
// algorithms/ntt/family_products_test.cpp.
// The tests' scalar passes serve the pass layers (the program has none
// yet); without them a split product that needs a pass raises.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/forced_module_table.h"
#include "algorithms/ntt/ntt_product_runs.h"
#include "algorithms/ntt32/ntt32_product_scopes.h"
#include "core/exceptions.h"
#include "core/sizes.h"
#include "multiply/algorithm_table.h"
#include "multiply/mul_algorithm.h"
#include "multiply/param_record.h"
#include "numbers/compute_context.h"
#include "platform/parallel/shared_parallelizer.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt32/ntt32_kernels.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt32/ntt32_primes.h"
#include "transforms/ntt32/ntt32_scalar_kernels.h"
#include "transforms/ntt32/ntt32_scalar_passes.h"
#include "transforms/table_records.h"

namespace kvp {
namespace ntt32_products {

using namespace test::product_runs;

// The smallest kernel class of each base among the tests' classes.
int smallest_kernel(int m) { return m == 1 ? 6 : 5; }

ParamRecord hinted(int p, int m, int kernel, int levels) {
    return test::hinted_record(ntt32_module, p, m, kernel, levels);
}
ParamRecord default_record(const ParamRow& row) { return test::row_record(ntt32_module, row); }
std::string name_of(const ParamRecord& r) { return test::record_name(r); }

using Kernels = test::Ntt32Kernels;
using KernelScope = test::Ntt32KernelChoiceScope;

// A test runs on the program's kernel classes, or on the tests' with the
// table's own put back after it; the program's passes serve the pass layers
// (the operations' tests run the tests' passes as well).
class Ntt32Products : public testing::Test {
protected:
    void SetUp() override {
        const std::string missing = test::ntt32_missing_piece(kernels());
        if (!missing.empty()) GTEST_SKIP() << missing << " are not available yet.";
        ASSERT_EQ(registered_ntt_drivers(ntt32_module), ntt32_module.drivers());
        if (kernels() == Kernels::scalar) scope_.emplace();
    }
    virtual Kernels kernels() const { return Kernels::program; }
    std::optional<KernelScope> scope_;
};

// One transform of the record per task count, with its runs.
struct TaskRuns {
    std::vector<std::unique_ptr<NttTransform>> transforms;
    std::vector<std::unique_ptr<ProductRun>> runs;
    TaskRuns(const ParamRecord& r, std::initializer_list<uint64_t> task_counts) {
        for (uint64_t tasks : task_counts) {
            transforms.push_back(std::make_unique<NttTransform>(ntt32_module, r, tasks));
            runs.push_back(std::make_unique<ProductRun>(*transforms.back(), tasks, &shared_parallelizer()));
        }
    }
};

// The operands of one product of F words' room.
enum class Operands { random, all_ones, sparse, tenth };
constexpr Operands kOperands[] = {Operands::random, Operands::all_ones, Operands::sparse, Operands::tenth};

std::pair<std::vector<uint32_t>, std::vector<uint32_t>> operands(Operands kind, Form form, uint64_t F,
                                                                 std::mt19937_64& rng) {
    const uint64_t na = F / 2;
    uint64_t nb = squares(form) ? na : F - na - 3;
    if (kind == Operands::tenth && !squares(form)) nb = na / 10;
    std::vector<uint32_t> a, b;
    switch (kind) {
        case Operands::random:
        case Operands::tenth:
            a = test::random_words<uint32_t>(rng, na, int(form) % 4);
            b = test::random_words<uint32_t>(rng, nb, 3);
            break;
        case Operands::all_ones:
            a.assign(na, ~uint32_t(0));
            b.assign(nb, ~uint32_t(0));
            break;
        case Operands::sparse:
            a = test::random_words<uint32_t>(rng, na, 2);
            b = test::random_words<uint32_t>(rng, nb, 2);
            break;
    }
    if (squares(form)) b = a;
    return {a, b};
}

// Every operation (the forwards within the products that take spectra),
// each against one GMP product, word for word, on every task count: the
// whole product, and a window above word 0 (every other form, or every
// form with `both_windows`).
void expect_operations(const ParamRecord& r, std::initializer_list<uint64_t> task_counts,
                       std::initializer_list<Operands> kinds, std::mt19937_64& rng, bool both_windows = false) {
    TaskRuns all(r, task_counts);
    const uint64_t F = all.transforms[0]->bits / 32;
    int turn = 0;
    for (Operands kind : kinds) {
        for (Form form : kForms) {
            SCOPED_TRACE("form " + std::to_string(int(form)) + " operands " + std::to_string(int(kind)));
            const auto [a, b] = operands(kind, form, F, rng);
            const uint64_t e = a.size() + b.size();
            const auto whole = gmp_window(a, b, 0, e);
            const uint64_t s = a.size() / 3 + 1;
            const std::vector<uint32_t> inside(whole.begin() + int64_t(s), whole.end() - 5);
            const bool above = (turn++ % 2) == 1;
            for (size_t i = 0; i < all.runs.size(); ++i) {
                SCOPED_TRACE("tasks " + std::to_string(all.transforms[i]->tasks));
                if (both_windows || !above) {
                    EXPECT_TRUE(same_words(all.runs[i]->run(form, a, b, 0, e, &whole), whole));
                }
                if (both_windows || above) {
                    EXPECT_TRUE(same_words(all.runs[i]->run(form, a, b, s, e - 5, &inside), inside));
                }
            }
        }
    }
}

// The (primes, base) pairs of the module's default and tuned rows.
std::vector<std::pair<int, int>> row_pairs() {
    std::set<std::pair<int, int>> pairs;
    for (const ParamRow& row : ntt32_module.sizing.default_rows) pairs.insert({row.p, row.m});
    for (const ParamRow& row : ntt32_module.rows.tuned) pairs.insert({row.p, row.m});
    return {pairs.begin(), pairs.end()};
}

using Ntt32PairProducts = test::PairProductsOf<Ntt32Products, Kernels>;
INSTANTIATE_TEST_SUITE_P(RowPairs, Ntt32PairProducts,
                         testing::Combine(testing::ValuesIn(row_pairs()),
                                          testing::Values(Kernels::program, Kernels::scalar)),
                         test::pair_test_name<Kernels>);

// Every pair of the rows on its shortest kernel class and four outer levels;
// on the program's classes on one to eight tasks, every kind of operand,
// whole and in a window.
TEST_P(Ntt32PairProducts, EveryOperationMatchesGmpInCache) {
    const auto [p, m] = std::get<0>(GetParam());
    const ParamRecord r = hinted(p, m, smallest_kernel(m), 4);
    SCOPED_TRACE(name_of(r));
    ASSERT_FALSE(NttTransform(ntt32_module, r, 1).large(true));
    std::mt19937_64 rng(3200 + uint64_t(p * 8 + m));
    if (kernels() == Kernels::scalar) {
        expect_operations(r, {1}, {Operands::random}, rng);
    } else {
        expect_operations(r, {1, 3, 8}, {Operands::random, Operands::all_ones, Operands::sparse, Operands::tenth}, rng,
                          true);
    }
}

TEST(Ntt32RowPairs, AreTheSixteenOfTheRows) {
    EXPECT_EQ(row_pairs().size(), 16u);
    EXPECT_EQ(row_pairs().front(), std::make_pair(4, 3));
    EXPECT_EQ(row_pairs().back(), std::make_pair(9, 7));
}

// The same words at one to eight tasks, for every kind of operand, whole
// and in a window.
TEST_F(Ntt32Products, EveryTaskCountAndOperandKindWritesTheSameWords) {
    std::mt19937_64 rng(3202);
    for (const ParamRecord& r : {hinted(3, 1, 6, 5), hinted(5, 3, 5, 4)}) {
        SCOPED_TRACE(name_of(r));
        expect_operations(r, {1, 2, 3, 4, 5, 6, 7, 8},
                          {Operands::random, Operands::all_ones, Operands::sparse, Operands::tenth}, rng, true);
    }
}

// The first tuned row of each base whose kernel has a class and which the
// row bodies hold, with the row's own levels.
TEST_F(Ntt32Products, TheFirstTunedRowsOfEachBaseMatchGmp) {
    std::set<int> bases;
    std::mt19937_64 rng(3203);
    for (const ParamRow& row : ntt32_module.rows.tuned) {
        const ParamRecord r = default_record(row);
        if (bases.count(r.m) != 0 || ntt32_kernel(r.m, r.pbk) == nullptr ||
            NttTransform(ntt32_module, r, 1).large(true))
            continue;
        bases.insert(r.m);
        SCOPED_TRACE(name_of(r));
        expect_operations(r, {1, 8}, {Operands::random}, rng);
    }
    // Bases 1 and 3 have such rows among the first.
    EXPECT_GE(bases.size(), 2u);
}

// Rows of many outer levels, up to products of 2^22 bits: the outer
// transform recurses through several splits. The largest runs a keeping
// square on eight tasks and a product on one.
TEST_F(Ntt32Products, HandRowsOfManyOuterLevelsMatchGmp) {
    std::mt19937_64 rng(3204);
    struct Hand {
        ParamRecord r;
        std::vector<Form> forms;
        std::vector<uint64_t> tasks;
    };
    const Hand hands[] = {{hinted(3, 1, 6, 11), {Form::sqr_rx_xf, Form::mul_rr_xx}, {8, 1}},
                          {hinted(4, 3, 5, 8), {Form::mul_rr_xf, Form::forward_fsqr}, {1, 8}},
                          {hinted(5, 5, 5, 6), {Form::mul_rf_xf, Form::sqr_r_x}, {1, 8}}};
    EXPECT_EQ(NttTransform(ntt32_module, hands[0].r, 1).bits, uint64_t(1) << 22);
    for (const Hand& h : hands) {
        for (size_t i = 0; i < h.forms.size(); ++i) {
            const Form form = h.forms[i];
            SCOPED_TRACE(name_of(h.r) + " form " + std::to_string(int(form)) + " tasks " + std::to_string(h.tasks[i]));
            NttTransform t(ntt32_module, h.r, h.tasks[i]);
            ProductRun run(t, h.tasks[i], &shared_parallelizer());
            const auto [a, b] = operands(Operands::random, form, t.bits / 32, rng);
            const uint64_t e = a.size() + b.size();
            const auto whole = gmp_window(a, b, 0, e);
            EXPECT_TRUE(same_words(run.run(form, a, b, 0, e, &whole), whole));
        }
    }
}

// ---- kept spectra ----

// Kept spectra of an eight-task transform serve products run at the same
// time from other threads.
TEST_F(Ntt32Products, KeptSpectraServeProductsFromOtherTasks) {
    std::mt19937_64 rng(3206);
    const ParamRecord r = hinted(5, 3, 5, 5);
    NttTransform t(ntt32_module, r, 8);
    BuiltTables tables(ntt32_module, r);
    test::expect_kept_spectra_serve_other_tasks(t, tables.set, shared_parallelizer(), rng);
}

// ---- the coefficient check ----

// All-ones operands give the largest coefficients a product can have; at
// every base and kernel they stay below the check's bound, the top word of
// the base included.
TEST_F(Ntt32Products, AllOnesProductsNeverRaise) {
    for (int p = 3; p <= 9; ++p) {
        for (int m : {1, 3, 5, 7}) {
            const ParamRecord r = hinted(p, m, smallest_kernel(m), 4);
            SCOPED_TRACE(name_of(r));
            NttTransform t(ntt32_module, r, 1);
            ProductRun runs(t, 1, &shared_parallelizer());
            const uint64_t F = t.bits / 32;
            const std::vector<uint32_t> ones(F / 2, ~uint32_t(0));
            EXPECT_TRUE(same_words(runs.run(Form::sqr_r_x, ones, ones, 0, F), gmp_window(ones, ones, 0, F)));
            EXPECT_TRUE(same_words(runs.run(Form::mul_rr_xx, ones, ones, 0, F), gmp_window(ones, ones, 0, F)));
        }
    }
}

// ---- without the pass set ----

void expect_not_available(const std::function<void()>& call, const char* what) {
    try {
        call();
        ADD_FAILURE() << what << ": no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.message, "32-bit NTT is not available yet.") << what;
    }
}

// Without a pass set a split product that needs a pass is refused before it
// starts, its output untouched, on one task as on eight; one that needs
// only the top kernels and the entries runs: both halves at four outer
// levels (the CRT join's) on one, two and eight tasks. A kernel length no
// class has is not available either.
TEST_F(Ntt32Products, WithoutPassesOnlyTheSplitsThatNeedAPassAreNotAvailable) {
    static const Ntt32PassSet none{};
    test::Ntt32PassScope empty(none);
    std::mt19937_64 rng(3208);
    const ParamRecord direct = hinted(4, 1, 6, 4);
    for (uint64_t tasks : {1, 2, 8}) {
        SCOPED_TRACE(tasks);
        NttTransform t(ntt32_module, direct, tasks);
        BuiltTables tables(ntt32_module, make_param_record(ntt32_module, 4, 1, direct.k + 1, 6, 4, 8));
        const TransformContext ctx{tasks, &shared_parallelizer(), nullptr, &tables.set};
        const test::HalvesOperands ops(t, rng);
        test::expect_half(t, ctx, ops, true);
        test::expect_half(t, ctx, ops, false);
    }
    // Eleven outer levels on eight tasks: column groups of 4 or more.
    const ParamRecord deep = hinted(3, 1, 6, 11);
    NttTransform t(ntt32_module, deep, 8);
    ProductRun runs(t, 8, &shared_parallelizer());
    const uint64_t F = t.bits / 32;
    const auto a = test::random_words<uint32_t>(rng, F / 2, 0);
    expect_not_available([&] { runs.run(Form::mul_rr_xx, a, a, 0, F); }, "mul_rr_xx");
    expect_not_available([&] { runs.run(Form::sqr_r_x, a, a, 0, F); }, "sqr_r_x");
    // Seven outer levels past the in-cache levels, split on one task (the
    // sequential path) and on eight: the output keeps its fill.
    for (uint64_t tasks : {1, 8}) {
        const ParamRecord r = make_param_record(ntt32_module, 3, 1, 13, 6, 4, 6);
        SCOPED_TRACE(name_of(r) + " tasks " + std::to_string(tasks));
        NttTransform s(ntt32_module, r, tasks);
        ASSERT_TRUE(s.large(false));
        BuiltTables tables(ntt32_module, r);
        const TransformContext ctx{tasks, &shared_parallelizer(), nullptr, &tables.set};
        const uint64_t G = s.bits / 32;
        const auto x = test::random_words<uint32_t>(rng, G / 2, 0);
        Buffer scratch(s.work_bytes), w(s.spectrum_bytes), k(s.spectrum_bytes);
        std::vector<uint32_t> out(G, 0xDEADBEEF);
        expect_not_available([&] { s.sqr_r_x(ctx, scratch.p, out.data(), 0, G, w.p, x.data(), x.size()); },
                             "sqr_r_x");
        expect_not_available([&] { s.forward(ctx, scratch.p, k.p, x.data(), x.size()); }, "forward");
        EXPECT_EQ(out, std::vector<uint32_t>(G, 0xDEADBEEF));
    }
    // A kernel length no class has: b = 3, 2^3.
    const ParamRecord no_class = hinted(3, 3, 3, 4);
    NttTransform u(ntt32_module, no_class, 1);
    ProductRun one(u, 1, &shared_parallelizer());
    const auto w = test::random_words<uint32_t>(rng, u.bits / 64, 0);
    expect_not_available([&] { one.run(Form::sqr_r_x, w, w, 0, 2 * w.size()); }, "no kernel class");
}

// ---- through the product table and the algorithm object ----

// Products above BKT's row through the forced table, through the pass
// layers, from the first row to 10^5 64-bit words: every task count at the
// small sizes, one and eight at 10^4, eight at 10^5. (The first rows for
// every family: algorithms/ntt/family_products_test.cpp.)
TEST_F(Ntt32Products, TheProductTableRunsTheModuleUpToAHundredThousandWords) {
    const std::string missing = test::ntt32_split_products_missing();
    if (!missing.empty()) GTEST_SKIP() << missing << " are not available yet.";
    register_multiplication_algorithms();
    constexpr uint64_t largest_bits = 2 * 100000 * 64;
    try {
        test::ForcedModuleTable forced(ntt32_module, largest_bits);
        std::mt19937_64 rng(3210);
        const std::vector<uint64_t> every = {1, 2, 3, 4, 5, 6, 7, 8};
        test::expect_table_products<uint64_t>(
            ntt32_module, rng,
            {{test::kForcedBktBits / 64 + 1, every}, {1000, every}, {10000, {1, 8}}, {100000, {8}}}, forced.tables(),
            true, 2);
        test::expect_table_products<uint32_t>(ntt32_module, rng,
                                              {{test::kForcedBktBits / 32 + 1, every}, {20000, {1, 8}}},
                                              forced.tables(), true, 2);
    } catch (const StringException& e) {
        ADD_FAILURE() << e.get_typename() << ": " << e.function << " " << e.message;
    }
}


// The first default row of each base: without block parameters of its own it
// takes its pair's default levels, which the tables built for it hold though
// the static records hold the larger levels of the pair's other rows.
TEST_F(Ntt32Products, TheFirstDefaultRowsOfEachBaseMatchGmp) {
    std::set<int> bases;
    std::mt19937_64 rng(3209);
    for (const ParamRow& row : ntt32_module.sizing.default_rows) {
        const ParamRecord r = default_record(row);
        if (bases.count(r.m) != 0) continue;
        if (NttTransform(ntt32_module, r, 1).large(true)) continue;
        bases.insert(r.m);
        SCOPED_TRACE(name_of(r));
        expect_operations(r, {1, 8}, {Operands::random}, rng);
    }
    EXPECT_EQ(bases.size(), 4u);
}

}  // namespace ntt32_products
}  // namespace kvp
