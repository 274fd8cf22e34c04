// What every number-theoretic family's products must do, one suite over
// the families (N32, N64, VST, C17), each on its own rows and drivers.
// A kept spectrum holds, for every prime of a family's set and every point
// of the transform, the operand's points evaluated at one root of unity of
// the transform's order, every root once, the same root at a place for
// every operand: the root of a place is what the forward of the points
// (0, 1, 0, ...) leaves there; checked against the shared scalar
// reference, a family giving its primes and where prime i's row j lies in
// the spectrum (its points are the module's point bits wide per prime but
// one). Products whose windows start inside a run of carries are GMP's
// words; a spoiled kept spectrum raises "Coefficient is too large." in
// every inverse and product that reads it; and the product table runs BKT
// below the module's first size and the module above, for both word sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/c17/c17_product_rows.h"
#include "algorithms/forced_module_table.h"
#include "algorithms/ntt/ntt_product_runs.h"
#include "algorithms/ntt32/ntt32_product_scopes.h"
#include "core/exceptions.h"
#include "multiply/algorithm_table.h"
#include "multiply/mul_algorithm.h"
#include "multiply/param_record.h"
#include "numbers/compute_context.h"
#include "platform/parallel/shared_parallelizer.h"
#include "support/prime_field_oracle.h"
#include "transforms/c17/c17_module.h"
#include "transforms/c17/c17_reference_kernel.h"
#include "transforms/c17/kernels/c17_program_kernels.h"
#include "transforms/c17/tables/c17_prime_sets.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt32/ntt32_primes.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/ntt64/ntt64_primes.h"
#include "transforms/vst/tables/vst_tables.h"
#include "transforms/vst/vst_module.h"

namespace kvp {
namespace family_products_test {

using test::Buffer;
using test::BuiltTables;
using test::Form;
using test::gmp_window;
using test::ProductRun;
using test::TableSize;

// What the suite needs of a family.
struct Family {
    std::string name;
    const ModuleDescriptor* module;
    // Kernels in place for the test's life; a reason to skip, or empty.
    std::function<std::string(std::optional<test::Ntt32KernelChoiceScope>&)> prepare;
    std::function<std::vector<ParamRecord>()> rows;
    // The primes of the row's set, empty if it has none.
    std::vector<uint64_t> (*primes)(const ParamRecord& r);
    // Whether the spectrum has the room the places need (null: by its layout).
    bool (*room)(const NttTransform& t, uint32_t n);
    // The kernel_length values of prime i's row j, as stored.
    std::vector<uint64_t> (*row)(const void* spectrum, const NttTransform& t, uint32_t n, uint32_t i, uint64_t j);
    // Whether every value is kept below p, not only congruent.
    bool canonical;
    uint64_t seed;
};

// The primes of a family's table spec, none without one.
template <class Spec>
std::vector<uint64_t> spec_primes(const Spec* spec, int32_t n) {
    return spec == nullptr ? std::vector<uint64_t>{} : std::vector<uint64_t>(spec->primes, spec->primes + n);
}

// Block j of prime i of words W at (j n + i) C words, C the kernel's points.
template <typename W>
std::vector<uint64_t> block_row(const void* spectrum, const NttTransform& t, uint32_t n, uint32_t i, uint64_t j) {
    const uint64_t C = t.plan.kernel_length;
    const auto* at = static_cast<const W*>(spectrum) + (j * n + i) * C;
    return std::vector<uint64_t>(at, at + C);
}

// The 32-bit NTT: block j of prime i at (j n + i) C / 8 vectors of eight
// words.
Family ntt32_family(test::Ntt32Kernels kernels) {
    return Family{
        std::string("N32") + test::kernels_name(kernels),
        &ntt32_module,
        [kernels](std::optional<test::Ntt32KernelChoiceScope>& scope) {
            const std::string missing = test::ntt32_missing_piece(kernels);
            if (missing.empty() && kernels == test::Ntt32Kernels::scalar) scope.emplace();
            return missing;
        },
        [] {
            return std::vector<ParamRecord>{test::hinted_record(ntt32_module, 3, 3, 5, 4),
                                            test::hinted_record(ntt32_module, 8, 7, 5, 4)};
        },
        [](const ParamRecord& r) { return spec_primes(ntt32_find_spec(int32_t(r.p), r.m), r.p); },
        nullptr,
        block_row<uint32_t>,
        false,
        3205,
    };
}

// The 64-bit NTT: block j of prime i at (j n + i) C words.
Family ntt64_family() {
    return Family{
        "N64",
        &ntt64_module,
        [](std::optional<test::Ntt32KernelChoiceScope>&) { return std::string(); },
        [] {
            return std::vector<ParamRecord>{test::hinted_record(ntt64_module, 3, 1, 5, 4),
                                            test::hinted_record(ntt64_module, 5, 7, 4, 5)};
        },
        [](const ParamRecord& r) { return spec_primes(ntt64_find_spec(int32_t(r.p), r.m), r.p); },
        nullptr,
        block_row<uint64_t>,
        true,
        6408,
    };
}

// The 48-bit families pack a row of L residues in 6L bytes, prime i's row j
// at (i + j n) such rows.
std::vector<uint64_t> packed_row(const void* spectrum, const NttTransform& t, uint32_t n, uint32_t i, uint64_t j) {
    const uint64_t L = t.plan.kernel_length;
    std::vector<uint64_t> values(L);
    test::c17_unpack_values(static_cast<const int64_t*>(spectrum) + (i + j * n) * (3 * L / 4), uint32_t(L),
                            values.data());
    return values;
}
bool packed_room(const NttTransform& t, uint32_t n) {
    return t.spectrum_bytes >= 8 * (3 * t.plan.kernel_length / 4) * n * (uint64_t(1) << t.levels);
}

// The Vector Transform: packed rows of balanced residues r, stored as
// r + 2^47.
Family vst_family() {
    return Family{
        "VST",
        &vst_module,
        [](std::optional<test::Ntt32KernelChoiceScope>&) { return std::string(); },
        [] {
            return std::vector<ParamRecord>{make_param_record(vst_module, 4, 1, 9, 5, 4, 6),
                                            make_param_record(vst_module, 7, 3, 12, 4, 3, 6)};
        },
        [](const ParamRecord& r) {
            const VstTableSpec* spec = vst_find_spec(r.p, r.m);
            std::vector<uint64_t> primes;
            for (int32_t i = 0; spec != nullptr && i < r.p; ++i) primes.push_back(uint64_t(spec->prime_values[i]));
            return primes;
        },
        packed_room,
        [](const void* spectrum, const NttTransform& t, uint32_t n, uint32_t i, uint64_t j) {
            const VstTableSpec* spec = vst_find_spec(t.params.p, t.params.m);
            const int64_t p = int64_t(spec->prime_values[i]);
            std::vector<uint64_t> values = packed_row(spectrum, t, n, i, j);
            for (uint64_t& v : values) {
                const int64_t r = (int64_t(v) - (int64_t(1) << 47)) % p;
                v = uint64_t(r < 0 ? r + p : r);
            }
            return values;
        },
        false,
        4801,
    };
}

// Code 17: the packed rows of residues as they are.
Family c17_family() {
    return Family{
        "C17",
        &c17_module,
        [](std::optional<test::Ntt32KernelChoiceScope>&) {
            c17_build_program_kernel_table();
            return std::string();
        },
        [] { return test::c17_spread_rows(true); },
        [](const ParamRecord& r) {
            const C17PrimeSet* set = c17_prime_set(r.p, r.m);
            return set == nullptr ? std::vector<uint64_t>{} : std::vector<uint64_t>(set->primes, set->primes + r.p);
        },
        packed_room,
        packed_row,
        true,
        1714,
    };
}

class KeptSpectra : public testing::TestWithParam<std::function<Family()>> {};

TEST_P(KeptSpectra, AreTheTransformOfThePointsModuloEachPrime) {
    const Family family = GetParam()();
    std::optional<test::Ntt32KernelChoiceScope> scope;
    const std::string missing = family.prepare(scope);
    if (!missing.empty()) GTEST_SKIP() << missing << " are not available yet.";
    std::mt19937_64 rng(family.seed);
    for (const ParamRecord& r : family.rows()) {
        SCOPED_TRACE(test::record_name(r));
        NttTransform t(*family.module, r, 1);
        BuiltTables tables(*family.module, r);
        const TransformContext ctx{1, &shared_parallelizer(), nullptr, &tables.set};
        const uint32_t n = uint32_t(r.p);
        const std::vector<uint64_t> primes = family.primes(r);
        ASSERT_EQ(primes.size(), n) << "the row's primes";
        if (family.room != nullptr) {
            ASSERT_TRUE(family.room(t, n)) << "the spectrum's room";
        }
        const uint64_t B = uint64_t(family.module->transform.point_bits) * (n - 1), C = t.plan.kernel_length;
        const uint64_t rows = uint64_t(1) << t.levels;
        const uint64_t N = C * rows, F = t.bits / 32;
        Buffer scratch(t.work_bytes), probe(t.spectrum_bytes), spectrum(t.spectrum_bytes);
        const std::vector<uint32_t> one = test::second_point_one(F / 2, B);
        const auto a = test::random_words<uint32_t>(rng, F / 2, 0);
        t.forward(ctx, scratch.p, probe.p, one.data(), one.size());
        t.forward(ctx, scratch.p, spectrum.p, a.data(), a.size());
        for (uint32_t i = 0; i < n; ++i) {
            SCOPED_TRACE("prime " + std::to_string(i));
            const test::PrimeField f{primes[i]};
            const uint64_t p = f.p, w = test::prime_field_root(f, N);
            // The transform of the points in natural order, and the exponent
            // of every root.
            const std::vector<uint64_t> want = test::prime_field_dft(f, test::point_residues(a, B, N, p), w);
            std::map<uint64_t, uint64_t> exponent;
            for (uint64_t k = 0, x = 1; k < N; ++k, x = f.mul(x, w)) exponent[x] = k;
            ASSERT_EQ(exponent.size(), N) << "the root's order";
            std::vector<bool> seen(N, false);
            uint64_t wrong = 0, above = 0;
            for (uint64_t j = 0; j < rows; ++j) {
                const std::vector<uint64_t> roots = family.row(probe.p, t, n, i, j);
                const std::vector<uint64_t> values = family.row(spectrum.p, t, n, i, j);
                for (uint64_t q = 0; q < C; ++q) {
                    const auto found = exponent.find(roots[q] % p);
                    ASSERT_NE(found, exponent.end()) << "row " << j << " point " << q;
                    ASSERT_FALSE(seen[found->second]) << "row " << j << " point " << q;
                    seen[found->second] = true;
                    above += values[q] >= p ? 1 : 0;
                    wrong += values[q] % p != want[found->second] ? 1 : 0;
                }
            }
            if (family.canonical) {
                EXPECT_EQ(above, 0u) << "values not below p";
            }
            EXPECT_EQ(wrong, 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, KeptSpectra,
                         testing::Values([] { return ntt32_family(test::Ntt32Kernels::program); },
                                         [] { return ntt32_family(test::Ntt32Kernels::scalar); }, ntt64_family,
                                         vst_family, c17_family),
                         [](const testing::TestParamInfo<std::function<Family()>>& info) { return info.param().name; });

// ---- products every family runs ----

// A row at a task count; a context of `context_tasks` tasks, 0 for the
// transform's own count.
struct TaskedRow {
    ParamRecord r;
    uint64_t tasks;
    uint64_t context_tasks;
};

// Every row at every task count, the context's tasks as asked (or the
// transform's, with `of_transform`).
std::vector<TaskedRow> at_tasks(const std::vector<ParamRecord>& rows, std::initializer_list<uint64_t> tasks,
                                bool of_transform = false) {
    std::vector<TaskedRow> out;
    for (const ParamRecord& r : rows)
        for (const uint64_t n : tasks) out.push_back({r, n, of_transform ? 0 : n});
    return out;
}

// The products of both word sizes through the forced table: their sizes,
// the product size it is built for, and the least number of sizes the row
// bodies run of each.
struct TableRun {
    std::vector<TableSize> sizes32, sizes64;
    uint64_t largest_bits;
    int least;
};

// The first size above BKT's row, a third of the largest, the largest, of
// `bits`-bit words in products of up to `largest_bits`, each on the tasks.
std::vector<TableSize> thirds(uint64_t bits, uint64_t largest_bits, const std::vector<uint64_t>& tasks) {
    const uint64_t largest = largest_bits / (2 * bits);
    return {{test::kForcedBktBits / bits + 1, tasks}, {largest / 3, tasks}, {largest, tasks}};
}

TableRun thirds_run(const std::vector<uint64_t>& tasks, int least) {
    constexpr uint64_t largest_bits = 4000 * 32;
    return {thirds(32, largest_bits, tasks), thirds(64, largest_bits, tasks), largest_bits, least};
}

// The kernel length of the single-pass row Code 17's algorithm object
// chooses for a product of `words` W words; 0 for a row past one pass.
template <typename W>
uint32_t c17_single_pass_length(uint64_t words) {
    MultiplierBuffer buffer;
    MultiplierGuard built(module_algorithm<W>(c17_module).build(&buffer, words, 1));
    const auto& t = dynamic_cast<const NttTransform&>(*built);
    if (t.large(true)) return 0;
    return uint32_t(t.params.m) << t.plan.kernel_levels;
}

// The sizes of the first rows, then for each further kernel length the
// first size n of W words up to `largest` whose square (2n words) runs on a
// single-pass row of that length while the product the table products
// take (n + n - n / 7 words) runs in one pass as well; each on one task.
template <typename W>
std::vector<TableSize> c17_sizes_over_the_lengths(std::vector<uint64_t> sizes, uint64_t largest) {
    std::set<uint32_t> lengths;
    for (const uint64_t n : sizes) lengths.insert(c17_single_pass_length<W>(2 * n));
    for (uint64_t n = test::kForcedBktBits / (8 * sizeof(W)) + 1; n <= largest; n += 8) {
        const uint32_t length = c17_single_pass_length<W>(2 * n);
        if (length == 0 || c17_single_pass_length<W>(2 * n - n / 7) == 0) continue;
        if (lengths.insert(length).second) sizes.push_back(n);
    }
    std::vector<TableSize> out;
    for (const uint64_t n : sizes) out.push_back({n, {1}});
    return out;
}

// Code 17 at sizes of the first rows and at one size of every further
// single-pass kernel length.
TableRun c17_table_run() {
    std::vector<TableSize> sizes32 = c17_sizes_over_the_lengths<uint32_t>({test::kForcedBktBits / 32 + 1, 600, 1200}, 8000);
    std::vector<TableSize> sizes64 = c17_sizes_over_the_lengths<uint64_t>({test::kForcedBktBits / 64 + 1, 300, 600}, 4000);
    uint64_t largest_bits = 0;
    for (const TableSize& s : sizes32) largest_bits = std::max(largest_bits, 2 * 32 * s.words);
    for (const TableSize& s : sizes64) largest_bits = std::max(largest_bits, 2 * 64 * s.words);
    return {sizes32, sizes64, largest_bits, 1};
}

// One residue of a middle block one less (or one more): still a residue.
// The 32-bit NTT's words and the 64-bit NTT's, at word `at` of the
// spectrum's middle.
template <typename W, uint64_t at>
void spoil_word(void* spectrum, const NttTransform& t) {
    W& word = static_cast<W*>(spectrum)[t.spectrum_bytes / sizeof(W) / 2 + at];
    word = word > 0 ? word - 1 : 1;
}
// A 48-bit residue in its packed word, below every prime either way.
void spoil_packed(void* spectrum, const NttTransform& t) {
    uint64_t& word = static_cast<uint64_t*>(spectrum)[t.spectrum_bytes / 8 / 2 + 1];
    word = (word & 0xFFFFFFFFFFFFull) > 0 ? word - 1 : word + 1;
}

// What the product checks need of a family.
struct ProductFamily {
    std::string name;
    const ModuleDescriptor* module;
    // Its kernels in place; a reason to skip, or empty.
    std::function<std::string()> prepare;
    std::function<std::vector<TaskedRow>()> carry_rows;
    std::function<std::vector<TaskedRow>()> spoil_rows;
    void (*spoil)(void* spectrum, const NttTransform& t);
    uint64_t spoil_seed;
    std::function<TableRun()> table;
    uint64_t table_seed;
};

std::string nothing_missing() { return std::string(); }

ParamRecord n32(int p, int m, int kernel, int levels) { return test::hinted_record(ntt32_module, p, m, kernel, levels); }
ParamRecord n64(int p, int m, int kernel, int levels) { return test::hinted_record(ntt64_module, p, m, kernel, levels); }

const ProductFamily kProductFamilies[] = {
    {"N32", &ntt32_module, [] { return test::ntt32_missing_piece(test::Ntt32Kernels::program); },
     [] { return at_tasks({n32(4, 1, 6, 5), n32(7, 3, 5, 4)}, {1, 8}); },
     [] { return at_tasks({n32(3, 1, 6, 4), n32(6, 5, 5, 5), n32(9, 3, 5, 4)}, {1, 8}); }, spoil_word<uint32_t, 5>, 3207,
     [] { return thirds_run({1, 2, 8}, 2); }, 3209},
    {"N64", &ntt64_module, nothing_missing,
     [] {
         return at_tasks({test::direct_default_rows(ntt64_module).front(), n64(5, 7, 4, 5), n64(4, 1, 7, 5)}, {1, 8},
                         true);
     },
     [] { return at_tasks({test::direct_default_rows(ntt64_module).front(), n64(3, 5, 4, 6)}, {1, 8}); },
     spoil_word<uint64_t, 5>, 6407, [] { return thirds_run({1, 8}, 1); }, 6409},
    {"VST", &vst_module, nothing_missing,
     [] { return at_tasks({make_param_record(vst_module, 4, 1, 9, 5, 4, 6)}, {1, 8}, true); },
     [] { return at_tasks({make_param_record(vst_module, 4, 1, 9, 5, 4, 6)}, {1}); }, spoil_packed, 4802,
     [] { return thirds_run({1, 8}, 1); }, 4803},
    {"C17", &c17_module,
     [] {
         c17_build_program_kernel_table();
         return std::string();
     },
     [] { return at_tasks({test::c17_spread_rows(false).front()}, {1}, true); },
     [] { return at_tasks(test::c17_spread_rows(false), {1}); }, spoil_packed, 1712, c17_table_run, 1713},
};

class FamilyProducts : public testing::TestWithParam<ProductFamily> {
protected:
    void SetUp() override {
        const std::string missing = GetParam().prepare();
        if (!missing.empty()) GTEST_SKIP() << missing << " are not available yet.";
        // The module's own drivers, no set registered in their place.
        ASSERT_EQ(registered_ntt_drivers(module()), module().drivers());
    }
    const ModuleDescriptor& module() const { return *GetParam().module; }
};

// Windows that start inside a run of carries, so that the words below the
// window decide its lowest words.
TEST_P(FamilyProducts, WindowsStartingInsideACarryRunAreExact) {
    for (const TaskedRow& c : GetParam().carry_rows()) {
        SCOPED_TRACE(test::record_name(c.r) + " tasks " + std::to_string(c.tasks));
        NttTransform t(module(), c.r, c.tasks);
        ProductRun runs(t, c.context_tasks == 0 ? t.tasks : c.context_tasks, &shared_parallelizer());
        test::expect_carry_run_windows(runs, t);
    }
}

// A residue changed between the forward and the inverse leaves the
// recombined coefficients of its block far from any product: every
// inverse and product that reads the spectrum raises, the inverse that
// squares it in place last; the same operand unspoiled squares exactly.
TEST_P(FamilyProducts, ASpoiledKeptSpectrumRaisesCoefficientIsTooLarge) {
    std::mt19937_64 rng(GetParam().spoil_seed);
    auto expect_too_large = [](const std::function<void()>& call, const char* what) {
        try {
            call();
            ADD_FAILURE() << what << ": no exception";
        } catch (const ConvolutionFailedException& e) {
            EXPECT_EQ(e.message, "Coefficient is too large.") << what;
            EXPECT_GE(e.value, e.limit) << what;
        }
    };
    for (const TaskedRow& c : GetParam().spoil_rows()) {
        SCOPED_TRACE(test::record_name(c.r) + " tasks " + std::to_string(c.tasks));
        NttTransform t(module(), c.r, c.tasks);
        BuiltTables tables(module(), c.r);
        const TransformContext ctx{c.context_tasks == 0 ? t.tasks : c.context_tasks, &shared_parallelizer(), nullptr,
                                   &tables.set};
        const uint64_t F = t.bits / 32;
        const auto a = test::random_words<uint32_t>(rng, F / 2, 0);
        Buffer scratch(t.work_bytes), w(t.spectrum_bytes), k(t.spectrum_bytes);
        std::vector<uint32_t> out(F);
        t.forward(ctx, scratch.p, w.p, a.data(), a.size());
        t.inverse_fsqr(ctx, scratch.p, w.p, w.p, out.data(), 0, F);
        EXPECT_EQ(out, gmp_window(a, a, 0, F)) << "unspoiled";
        t.forward(ctx, scratch.p, k.p, a.data(), a.size());
        GetParam().spoil(k.p, t);
        t.forward(ctx, scratch.p, w.p, a.data(), a.size());
        expect_too_large([&] { t.inverse_fmul(ctx, scratch.p, w.p, k.p, out.data(), 0, F); }, "inverse_fmul");
        expect_too_large([&] { t.mul_rf_xf(ctx, scratch.p, out.data(), 0, F, w.p, a.data(), a.size(), k.p); },
                         "mul_rf_xf");
        expect_too_large([&] { t.inverse_fsqr(ctx, scratch.p, w.p, k.p, out.data(), 0, F); }, "inverse_fsqr");
        expect_too_large([&] { t.inverse_fsqr(ctx, scratch.p, k.p, k.p, out.data(), 0, F); }, "inverse_fsqr in place");
    }
}

// Through the forced table, basecase and Karatsuba below BKT's row and the
// module above it: the squares and products of both word sizes are GMP's.
TEST_P(FamilyProducts, TheProductTableRunsBktThenTheModuleForBothWordSizes) {
    register_multiplication_algorithms();
    const TableRun run = GetParam().table();
    try {
        test::ForcedModuleTable forced(module(), run.largest_bits);
        std::mt19937_64 rng(GetParam().table_seed);
        test::expect_table_products<uint32_t>(module(), rng, run.sizes32, forced.tables(), false, run.least);
        test::expect_table_products<uint64_t>(module(), rng, run.sizes64, forced.tables(), false, run.least);
    } catch (const StringException& e) {
        ADD_FAILURE() << e.get_typename() << ": " << e.function << " " << e.message;
    }
}

INSTANTIATE_TEST_SUITE_P(Families, FamilyProducts, testing::ValuesIn(kProductFamilies),
                         [](const testing::TestParamInfo<ProductFamily>& info) { return info.param.name; });

}  // namespace family_products_test
}  // namespace kvp
