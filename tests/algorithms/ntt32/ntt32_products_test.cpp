// The 32-bit NTT's products through its own drivers, on the program's kernel
// classes as its table holds them, against GMP: every operation on a row of every (primes, base)
// pair of its rows, the first default rows and hand rows of many outer
// levels, at one, two and eight tasks with the same words; operands random,
// all-ones, sparse and of lengths n : n / 10; whole products and windows
// above word 0; kept spectra consumed from other threads; a spoiled
// spectrum caught by the check; and the products of both word sizes through
// the product table and the module's algorithm object, from the first row to
// 10^5 64-bit words. The pair products run on the tests' scalar classes too,
// which tell a driver's fault from a kernel's. That kept spectra are the
// transform of the points: algorithms/ntt/kept_spectra_test.cpp.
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

using test::Buffer;
using test::BuiltTables;
using test::Form;
using test::gmp_window;
using test::kForms;
using test::ProductRun;
using test::squares;

// The smallest kernel class of each base among the tests' classes.
int smallest_kernel(int m) { return m == 1 ? 6 : 5; }

ParamRecord hinted(int p, int m, int kernel, int levels) {
    return test::hinted_record(ntt32_module, p, m, kernel, levels);
}
ParamRecord default_record(const ParamRow& row) { return test::row_record(ntt32_module, row); }
std::string name_of(const ParamRecord& r) { return test::record_name(r); }
using test::same_words;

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

// The windows that start inside a run of carries.
TEST_F(Ntt32Products, WindowsStartingInsideACarryRunAreExact) {
    for (const ParamRecord& r : {hinted(4, 1, 6, 5), hinted(7, 3, 5, 4)}) {
        for (uint64_t tasks : {1, 8}) {
            SCOPED_TRACE(name_of(r) + " tasks " + std::to_string(tasks));
            NttTransform t(ntt32_module, r, tasks);
            ProductRun runs(t, tasks, &shared_parallelizer());
            test::expect_carry_run_windows(runs, t);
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

using test::expect_coefficient_too_large;

// A residue changed between the forward and the inverse leaves the
// recombined coefficients of its block far from any product: every
// inverse that reads the spectrum raises, on one task and on eight.
TEST_F(Ntt32Products, ASpoiledKeptSpectrumRaisesCoefficientIsTooLarge) {
    std::mt19937_64 rng(3207);
    for (const ParamRecord& r : {hinted(3, 1, 6, 4), hinted(6, 5, 5, 5), hinted(9, 3, 5, 4)}) {
        for (uint64_t tasks : {1, 8}) {
            SCOPED_TRACE(name_of(r) + " tasks " + std::to_string(tasks));
            NttTransform t(ntt32_module, r, tasks);
            BuiltTables tables(ntt32_module, r);
            const TransformContext ctx{tasks, &shared_parallelizer(), nullptr, &tables.set};
            const uint64_t F = t.bits / 32;
            const auto a = test::random_words<uint32_t>(rng, F / 2, 0);
            Buffer scratch(t.work_bytes), w(t.spectrum_bytes), k(t.spectrum_bytes);
            std::vector<uint32_t> out(F);
            t.forward(ctx, scratch.p, k.p, a.data(), a.size());
            // One residue of a middle block one less (or one more): still a residue.
            uint32_t& word = static_cast<uint32_t*>(k.p)[t.spectrum_bytes / 4 / 2 + 5];
            word = word > 0 ? word - 1 : 1;
            t.forward(ctx, scratch.p, w.p, a.data(), a.size());
            expect_coefficient_too_large([&] { t.inverse_fmul(ctx, scratch.p, w.p, k.p, out.data(), 0, F); }, "inverse_fmul");
            expect_coefficient_too_large([&] { t.mul_rf_xf(ctx, scratch.p, out.data(), 0, F, w.p, a.data(), a.size(), k.p); },
                             "mul_rf_xf");
            expect_coefficient_too_large([&] { t.inverse_fsqr(ctx, scratch.p, w.p, k.p, out.data(), 0, F); }, "inverse_fsqr");
        }
    }
}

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

using test::in_row_bodies;

// GMP's product words of a and b: mpn_mul on 64-bit words, the same
// through mpz on 32-bit ones (mpn takes whole limbs).
template <typename W>
std::vector<W> gmp_product(const std::vector<W>& a, const std::vector<W>& b) {
    if constexpr (sizeof(W) == sizeof(mp_limb_t)) {
        std::vector<W> out(a.size() + b.size());
        if (&a == &b)
            mpn_sqr(reinterpret_cast<mp_limb_t*>(out.data()), reinterpret_cast<const mp_limb_t*>(a.data()),
                    mp_size_t(a.size()));
        else
            mpn_mul(reinterpret_cast<mp_limb_t*>(out.data()), reinterpret_cast<const mp_limb_t*>(a.data()),
                    mp_size_t(a.size()), reinterpret_cast<const mp_limb_t*>(b.data()), mp_size_t(b.size()));
        return out;
    } else {
        return gmp_window(a, b, 0, a.size() + b.size());
    }
}

// One size of the table products and the task counts it runs on.
struct TableSize {
    uint64_t words;
    std::vector<uint64_t> tasks;
};

// Products above BKT's row through the forced table: the table's algorithm
// object for the size is N32's, the operations run on its transform and
// every word is GMP's. Without `split`, only sizes whose rows the row
// bodies run.
template <typename W>
void expect_table_products(std::mt19937_64& rng, const std::vector<TableSize>& table_sizes, TransformTableSet& tables,
                           bool split = false) {
    constexpr uint64_t bits = 8 * sizeof(W);
    SCOPED_TRACE(std::to_string(bits) + "-bit words");
    const AlgorithmTable& table = product_table<W>();
    const ModuleAlgorithm<W>& n32 = module_algorithm<W>(ntt32_module);
    test::ModuleOperationCount count(ntt32_module);
    int sizes = 0;
    for (const TableSize& size : table_sizes) {
        const uint64_t n = size.words;
        ASSERT_EQ(&table.get_algorithm(n), &n32) << n;
        if (!split && !in_row_bodies(n32, n)) continue;
        ++sizes;
        for (uint64_t tasks : size.tasks) {
            SCOPED_TRACE("n " + std::to_string(n) + " tasks " + std::to_string(tasks));
            const std::vector<W> a = test::random_words<W>(rng, n, 0), b = test::random_words<W>(rng, n - n / 7, 3);
            const uint64_t scratch_bytes = n32.scratch_bytes(2 * n, tasks);
            Buffer scratch(scratch_bytes);
            const ComputeContext ctx{tasks,     &shared_parallelizer(), nullptr, &tables,
                                     scratch.p, scratch_bytes,          nullptr};
            std::vector<W> out(2 * n);
            const uint64_t before = count.operations();
            n32.mul(ctx, out.data(), a.data(), n, b.data(), b.size());
            const std::vector<W> product = gmp_product(a, b);
            EXPECT_EQ(std::memcmp(out.data(), product.data(), sizeof(W) * product.size()), 0) << "mul";
            n32.sqr(ctx, out.data(), a.data(), n);
            const std::vector<W> square = gmp_product(a, a);
            EXPECT_EQ(std::memcmp(out.data(), square.data(), sizeof(W) * 2 * n), 0) << "sqr";
            EXPECT_GT(count.operations(), before) << "the products did not run on N32";
        }
    }
    EXPECT_GE(sizes, 2);
}

TEST_F(Ntt32Products, TheProductTableRunsBktThenTheModuleForBothWordSizes) {
    register_multiplication_algorithms();
    // Products of up to 4,000 32-bit words, on the first rows.
    constexpr uint64_t largest_bits = 4000 * 32;
    try {
        test::ForcedModuleTable forced(ntt32_module, largest_bits);
        std::mt19937_64 rng(3209);
        // The first size above BKT's row, a third of the largest, the largest.
        auto sizes = [](uint64_t bits) {
            const uint64_t largest = largest_bits / (2 * bits);
            return std::vector<TableSize>{{test::kForcedBktBits / bits + 1, {1, 2, 8}},
                                          {largest / 3, {1, 2, 8}},
                                          {largest, {1, 2, 8}}};
        };
        expect_table_products<uint32_t>(rng, sizes(32), forced.tables());
        expect_table_products<uint64_t>(rng, sizes(64), forced.tables());
    } catch (const StringException& e) {
        ADD_FAILURE() << e.get_typename() << ": " << e.function << " " << e.message;
    }
}

// The same through the pass layers, from the first row to 10^5 64-bit
// words: every task count at the small sizes, one and eight at 10^4, eight
// at 10^5.
TEST_F(Ntt32Products, TheProductTableRunsTheModuleUpToAHundredThousandWords) {
    const std::string missing = test::ntt32_split_products_missing();
    if (!missing.empty()) GTEST_SKIP() << missing << " are not available yet.";
    register_multiplication_algorithms();
    constexpr uint64_t largest_bits = 2 * 100000 * 64;
    try {
        test::ForcedModuleTable forced(ntt32_module, largest_bits);
        std::mt19937_64 rng(3210);
        const std::vector<uint64_t> every = {1, 2, 3, 4, 5, 6, 7, 8};
        expect_table_products<uint64_t>(rng,
                                        {{test::kForcedBktBits / 64 + 1, every},
                                         {1000, every},
                                         {10000, {1, 8}},
                                         {100000, {8}}},
                                        forced.tables(), true);
        expect_table_products<uint32_t>(rng, {{test::kForcedBktBits / 32 + 1, every}, {20000, {1, 8}}},
                                        forced.tables(), true);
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
