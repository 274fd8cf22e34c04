// A kept spectrum holds, for every prime of a family's set and every point
// of the transform, the operand's points evaluated at one root of unity of
// the transform's order, every root once, the same root at a place for
// every operand: the root of a place is what the forward of the points
// (0, 1, 0, ...) leaves there. One suite for every family whose spectra the
// tests read, on the family's own rows, against the shared scalar
// reference; a family gives its primes, its point size and where prime i's
// row j lies in the spectrum.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "algorithms/c17/c17_product_rows.h"
#include "algorithms/ntt/ntt_product_runs.h"
#include "algorithms/ntt32/ntt32_product_scopes.h"
#include "multiply/param_record.h"
#include "platform/parallel/shared_parallelizer.h"
#include "support/prime_field_oracle.h"
#include "transforms/c17/c17_module.h"
#include "transforms/c17/c17_reference_kernel.h"
#include "transforms/c17/kernels/c17_program_kernels.h"
#include "transforms/c17/tables/c17_prime_sets.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt32/ntt32_primes.h"

namespace kvp {
namespace kept_spectra_test {

using test::Buffer;
using test::BuiltTables;

// What the suite needs of a family.
struct Family {
    std::string name;
    const ModuleDescriptor* module;
    // Kernels in place for the test's life; a reason to skip, or empty.
    std::function<std::string(std::optional<test::Ntt32KernelChoiceScope>&)> prepare;
    std::function<std::vector<ParamRecord>()> rows;
    // The bits of a point for n primes.
    uint64_t (*point_bits)(uint32_t n);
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

// The 32-bit NTT: block j of prime i at (j n + i) e vectors of eight words.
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
        [](uint32_t n) { return uint64_t(16) * (n - 1); },
        [](const ParamRecord& r) {
            const Ntt32TableSpec* spec = ntt32_find_spec(int32_t(r.p), r.m);
            return spec == nullptr ? std::vector<uint64_t>{} : std::vector<uint64_t>(spec->primes, spec->primes + r.p);
        },
        nullptr,
        [](const void* spectrum, const NttTransform& t, uint32_t n, uint32_t i, uint64_t j) {
            const uint64_t C = t.plan.kernel_length, e = C / 8;
            const auto* at = static_cast<const uint32_t*>(spectrum) + (j * n + i) * e * 8;
            return std::vector<uint64_t>(at, at + C);
        },
        false,
        3205,
    };
}

// Code 17: prime i's row j is the packed row at (i + j n) packed prime rows
// of 3L / 16 vectors.
Family c17_family() {
    return Family{
        "C17",
        &c17_module,
        [](std::optional<test::Ntt32KernelChoiceScope>&) {
            c17_build_program_kernel_table();
            return std::string();
        },
        [] { return test::c17_spread_rows(true); },
        [](uint32_t n) { return uint64_t(24) * (n - 1); },
        [](const ParamRecord& r) {
            const C17PrimeSet* set = c17_prime_set(r.p, r.m);
            return set == nullptr ? std::vector<uint64_t>{} : std::vector<uint64_t>(set->primes, set->primes + r.p);
        },
        [](const NttTransform& t, uint32_t n) {
            return t.spectrum_bytes >= 8 * (3 * t.plan.kernel_length / 4) * n * (uint64_t(1) << t.levels);
        },
        [](const void* spectrum, const NttTransform& t, uint32_t n, uint32_t i, uint64_t j) {
            const uint64_t L = t.plan.kernel_length;
            std::vector<uint64_t> values(L);
            test::c17_unpack_values(static_cast<const int64_t*>(spectrum) + (i + j * n) * (3 * L / 4), uint32_t(L),
                                    values.data());
            return values;
        },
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
        const uint64_t B = family.point_bits(n), C = t.plan.kernel_length, rows = uint64_t(1) << t.levels;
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
                                         [] { return ntt32_family(test::Ntt32Kernels::scalar); }, c17_family),
                         [](const testing::TestParamInfo<std::function<Family()>>& info) { return info.param().name; });

}  // namespace kept_spectra_test
}  // namespace kvp
