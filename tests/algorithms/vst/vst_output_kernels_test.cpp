// The reconstruction of points from their residues, checked against GMP: the
// columns must weigh back to the point's value, and the check value must be
// the OR of the top columns. The coefficient limit must stay reachable.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "algorithms/module_tables.h"
#include "core/exceptions.h"
#include "platform/aligned_malloc.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/kernels/vst_output_kernels.h"
#include "transforms/vst/tables/vst_tables.h"
#include "transforms/vst/vst_module.h"
#include "transforms/vst/vst_params.h"

#include "numbers/numbers_fixture.h"

namespace kvp {
namespace {

using test::Mpz;
using Row = std::tuple<int, int, int>;  // primes, base, exponent

// The rows where a wrong coefficient's top column stays below the smallest
// limit a true product passes.
const std::set<Row> out_of_reach = {{9, 1, 40}, {10, 3, 39}, {11, 5, 38}};

// Every (primes, base, exponent) of the parameter tables.
std::set<Row> table_rows() {
    if (vst_module.sizing.default_rows.empty()) build_multiplication_module_tables();
    std::set<Row> rows;
    for (const auto* list : {&vst_module.sizing.default_rows, &vst_module.sizing.tuned_rows}) {
        for (const ParamRow& row : *list) rows.insert({row.p, row.m, row.k});
    }
    return rows;
}

// M, the product of the table's primes.
void modulus_of(mpz_t out, const VstTableSpec& spec) {
    mpz_set_ui(out, 1);
    for (int i = 0; i < spec.primes; ++i) mpz_mul_ui(out, out, uint64_t(spec.prime_values[i]));
}

// N (2^s - 1)^2 for N = base 2^exponent, the longest transform: the most
// products one coefficient sums, each below 2^(2s).
void largest_coefficient(mpz_t out, int n, int base, int exponent) {
    mpz_set_ui(out, 1);
    mpz_mul_2exp(out, out, 24 * uint64_t(n - 1));
    mpz_sub_ui(out, out, 1);
    mpz_mul(out, out, out);
    mpz_mul_ui(out, out, uint64_t(base));
    mpz_mul_2exp(out, out, exponent);
}

// A value drawn from [-0.45 M, 0.45 M].
void random_value(mpz_t out, gmp_randstate_t random, const VstTableSpec& spec) {
    Mpz half, span;
    modulus_of(half, spec);
    mpz_mul_ui(half, half, 45);
    mpz_fdiv_q_ui(half, half, 100);
    mpz_mul_2exp(span, half, 1);
    mpz_add_ui(span, span, 1);
    mpz_urandomm(out, random, span);
    mpz_sub(out, out, half);
}

struct Block {
    explicit Block(const VstTableSpec& spec, uint64_t q) : n(spec.primes), q(q) {
        vst_tables_setup(tables, spec, VstLevelPair{0, 0});
        layout.kernel_vectors = q;
        layout.kernel_length = 4 * q;
        layout.block_stride = q + 1;  // the working rows' extra vector
        row = static_cast<double*>(aligned_malloc(n * (q + 1) * 32, 64));
        points = static_cast<int64_t*>(aligned_malloc(n * q * 32, 64));
    }
    ~Block() {
        aligned_free(row);
        aligned_free(points);
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    // Balanced residues of x modulo every prime into point t's slots.
    void set_point(uint64_t t, mpz_srcptr x) {
        for (int i = 0; i < n; ++i) {
            const uint64_t prime = uint64_t(tables.spec->prime_values[i]);
            Mpz r;
            mpz_fdiv_r_ui(r, x, prime);
            int64_t value = int64_t(mpz_get_ui(r));
            if (uint64_t(value) > prime / 2) value -= int64_t(prime);
            row[i * (q + 1) * 4 + t] = double(value);
        }
    }
    // Σ y_j 2^(48j) of point t.
    void value_of(mpz_t out, uint64_t t) const {
        mpz_set_ui(out, 0);
        for (int j = n - 1; j >= 0; --j) {
            mpz_mul_2exp(out, out, 48);
            const int64_t y = points[j * 4 * q + t];
            if (y >= 0) {
                mpz_add_ui(out, out, uint64_t(y));
            } else {
                mpz_sub_ui(out, out, uint64_t(-(y + 1)) + 1);
            }
        }
    }
    int64_t column(int j, uint64_t t) const { return points[j * 4 * q + t]; }

    const int n;
    const uint64_t q;
    VstTables tables{};
    VstLayout layout;
    double* row = nullptr;
    int64_t* points = nullptr;
};

class VstReconstructTest : public ::testing::TestWithParam<int> {};

// Every mode and base: random values within 0.45 M, the largest coefficient a
// product of the largest transform the tables root allows can hold, its
// negative, zero and ±1 reconstruct exactly, and the check value is the OR
// of the top columns.
TEST_P(VstReconstructTest, ColumnsWeighBackToTheValue) {
    const VstTableSpec& spec = vst_table_specs[GetParam()];
    const int n = spec.primes;
    gmp_randstate_t random;
    gmp_randinit_default(random);
    gmp_randseed_ui(random, 1000 + GetParam());
    Mpz half, largest;
    modulus_of(half, spec);
    mpz_mul_ui(half, half, 45);
    mpz_fdiv_q_ui(half, half, 100);
    largest_coefficient(largest, n, spec.base, spec.root_log2);
    ASSERT_LE(mpz_cmp(largest, half), 0);

    for (uint64_t q : {8u, 12u}) {
        Block block(spec, q);
        const uint64_t length = 4 * q;
        std::vector<Mpz> values(length);
        for (uint64_t t = 0; t < length; ++t) {
            switch (t) {
            case 0: mpz_set(values[t], largest); break;
            case 1: mpz_neg(values[t], largest); break;
            case 2: mpz_set_ui(values[t], 0); break;
            case 3: mpz_set_si(values[t], -1); break;
            case 4: mpz_set_ui(values[t], 1); break;
            case 5: mpz_set(values[t], half); break;
            case 6: mpz_neg(values[t], half); break;
            default: random_value(values[t], random, spec);
            }
            block.set_point(t, values[t]);
        }
        const uint64_t check = vst_reconstruct(block.tables, block.layout, block.row, block.points);
        uint64_t want_check = 0;
        for (uint64_t t = 0; t < length; ++t) {
            Mpz got;
            block.value_of(got, t);
            EXPECT_EQ(mpz_cmp(got, values[t]), 0) << "n=" << n << " base=" << int(spec.base) << " point " << t;
            const int64_t top = block.column(n - 1, t);
            want_check |= uint64_t(top < 0 ? ~top : top);
            if (n >= 10) {
                for (int j = 0; j + 1 < n; ++j) EXPECT_LE(std::llabs(block.column(j, t)), (1ll << 47) + 16);
            }
        }
        EXPECT_EQ(check, want_check);
        // The largest true coefficient stays below the number of products.
        const int64_t top = block.column(n - 1, 0);
        EXPECT_LE(top, (int64_t(spec.base) << spec.root_log2) + 16);
    }
    gmp_randclear(random);
}

INSTANTIATE_TEST_SUITE_P(AllSpecs, VstReconstructTest, ::testing::Range(0, vst_table_spec_count));

// The reconstruction of one point, one scalar step after another in the
// order the columns are defined: h, l per prime and column, the column sums,
// the quotient, the correction, the normalization of ten and eleven primes.
// Returns the top column.
int64_t scalar_reconstruct(const double* c, int n, const double* x, int64_t* columns) {
    constexpr double two48 = 0x1p48, inv48 = 0x1p-48;
    std::vector<double> sums(n, 0.0);
    double spill = 0.0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const double d = c[15 + n * i + j];
            const double h = std::rint(x[i] * d);
            const double l = std::fma(x[i], d, -h) * two48;
            sums[j] += l;
            if (j + 1 < n) {
                sums[j + 1] += h;
            } else {
                spill += h;
            }
        }
    }
    const double v = std::rint(std::fma(sums[n - 1], inv48, spill) * c[0]);
    std::vector<double> y(n);
    double carried = 0.0;
    for (int j = 0; j < n; ++j) {
        const double r = std::rint(v * c[4 + j]);
        const double f = std::fma(v, c[4 + j], -r) * two48;
        const double column = sums[j] + f + carried;
        y[j] = j + 1 < n ? column : std::fma(spill + r, two48, column);
        carried = r;
    }
    if (n >= 10) {
        double previous = 0.0;
        for (int j = 0; j + 1 < n; ++j) {
            const double k = std::rint(y[j] * inv48);
            y[j] = std::fma(-k, two48, y[j]) + previous;
            previous = k;
        }
        y[n - 1] += previous;
    }
    for (int j = 0; j < n; ++j) columns[j] = int64_t(y[j]);
    return columns[n - 1];
}

// Every mode and base, blocks of one, three and eight vectors: the kernel's
// columns and check value are the scalar steps' word for word, for random
// residues and for residues at ±(p - 1)/2, the largest a prime leaves.
TEST(VstReconstruct, KernelColumnsAreTheScalarSteps) {
    std::mt19937_64 random(2718);
    for (const VstTableSpec& spec : vst_table_specs) {
        const int n = spec.primes;
        for (uint64_t q : {1u, 3u, 8u}) {
            Block block(spec, q);
            const uint64_t length = 4 * q;
            for (int i = 0; i < n; ++i) {
                const int64_t half = (int64_t(spec.prime_values[i]) - 1) / 2;
                for (uint64_t t = 0; t < length; ++t) {
                    int64_t x = int64_t(random() % uint64_t(2 * half + 1)) - half;
                    if (t % 4 == 1) x = half;
                    if (t % 4 == 2) x = (t + uint64_t(i)) % 2 == 0 ? half : -half;
                    block.row[i * (q + 1) * 4 + t] = double(x);
                }
            }
            const uint64_t check = vst_reconstruct(block.tables, block.layout, block.row, block.points);
            uint64_t want_check = 0;
            for (uint64_t t = 0; t < length; ++t) {
                std::vector<double> x(n);
                for (int i = 0; i < n; ++i) x[i] = block.row[i * (q + 1) * 4 + t];
                std::vector<int64_t> want(n);
                const int64_t top = scalar_reconstruct(block.tables.crt_constants, n, x.data(), want.data());
                want_check |= uint64_t(top < 0 ? ~top : top);
                for (int j = 0; j < n; ++j)
                    ASSERT_EQ(block.column(j, t), want[j])
                        << "n=" << n << " base=" << int(spec.base) << " q=" << q << " point " << t << " column " << j;
            }
            EXPECT_EQ(check, want_check) << "n=" << n << " base=" << int(spec.base) << " q=" << q;
        }
    }
}

TEST(VstReconstruct, ZeroBlockGivesZeroColumnsAndCheck) {
    for (const VstTableSpec& spec : vst_table_specs) {
        Block block(spec, 8);
        for (uint64_t i = 0; i < uint64_t(spec.primes) * 9 * 4; ++i) block.row[i] = 0.0;
        for (uint64_t i = 0; i < uint64_t(spec.primes) * 32; ++i) block.points[i] = 12345;
        EXPECT_EQ(vst_reconstruct(block.tables, block.layout, block.row, block.points), 0u);
        for (uint64_t i = 0; i < uint64_t(spec.primes) * 32; ++i) ASSERT_EQ(block.points[i], 0) << i;
    }
}

TEST(VstReconstruct, KernelPerPrimeCount) {
    const VstReconstructKernel want[] = {vst_reconstruct_m1, vst_reconstruct_m2, vst_reconstruct_m3,
                                         vst_reconstruct_m4, vst_reconstruct_m5, vst_reconstruct_m6,
                                         vst_reconstruct_m7, vst_reconstruct_m8};
    for (int32_t n = 4; n <= 11; ++n) EXPECT_EQ(vst_reconstruct_kernel(n), want[n - 4]);
    EXPECT_EQ(vst_reconstruct_kernel(3), nullptr);
    EXPECT_EQ(vst_reconstruct_kernel(12), nullptr);
}

// Every parameter row: the limit lies above any check value of a true product
// (a cyclic one of the whole length included) and, but for three rows, within
// reach of a wrong one; where 2 << (exponent + log2_base) is out of reach, the
// lowered limit is taken. The three rows leave a wrong coefficient no room:
// its top column stays below the smallest limit a true product passes.
TEST(VstCoefficientLimit, EveryRowCanFireAndPassesTrueProducts) {
    const std::set<Row> rows = table_rows();
    ASSERT_FALSE(rows.empty());
    std::set<Row> lowered, unreachable;
    for (const auto& [n, base, k] : rows) {
        const VstTableSpec* spec = vst_find_spec(n, base);
        ASSERT_NE(spec, nullptr);
        VstTables tables{};
        vst_tables_setup(tables, *spec, VstLevelPair{0, 0});
        const uint64_t limit = vst_coefficient_limit(k, tables);
        // floor(M / 2^(2s + 1)): the top column of the largest value.
        Mpz top;
        modulus_of(top, *spec);
        mpz_fdiv_q_2exp(top, top, 48 * (n - 1) + 1);
        const uint64_t reach = mpz_get_ui(top) - 16;
        const uint64_t true_top = (uint64_t(base) << k) + 16;
        EXPECT_EQ(limit & (limit - 1), 0u);
        EXPECT_GT(limit, true_top) << n << "," << base << "," << k;
        const uint64_t usual = uint64_t(2) << (k + tables.log2_base);
        EXPECT_LE(limit, usual);
        if (limit != usual) lowered.insert({n, base, k});
        if (limit > reach) {
            unreachable.insert({n, base, k});
            // Not even the smallest power of two above true products.
            EXPECT_GT(std::bit_ceil(true_top + 1), reach);
            continue;
        }

        VstParams params;
        params.set(n, base, k, 0, 0, 0);
        EXPECT_NO_THROW(check_coefficients_vst(params, tables, limit - 1));
        try {
            check_coefficients_vst(params, tables, reach);
            ADD_FAILURE() << "no failure at " << n << "," << base << "," << k;
        } catch (const ConvolutionFailedException& failure) {
            EXPECT_EQ(failure.limit, limit);
            EXPECT_EQ(failure.value, reach);
        }
    }
    const std::set<Row> want_lowered = {
        {10, 3, 38}, {10, 3, 39}, {11, 5, 37}, {11, 5, 38}, {11, 7, 37},
    };
    EXPECT_EQ(lowered, want_lowered);
    EXPECT_EQ(unreachable, out_of_reach);
}

// Through the kernel, every row that can fire: a block of the largest true
// coefficients (and those just below, whose tops OR together) passes the
// check, a block of random values within 0.45 M fails it.
TEST(VstCoefficientLimit, KernelCheckValuesAgainstTheLimit) {
    const std::set<Row> rows = table_rows();
    gmp_randstate_t random;
    gmp_randinit_default(random);
    gmp_randseed_ui(random, 77);
    for (const auto& [n, base, k] : rows) {
        const VstTableSpec& spec = *vst_find_spec(n, base);
        Block block(spec, 8);
        VstParams params;
        params.set(n, base, k, 0, 0, 0);
        Mpz largest, step, value;
        largest_coefficient(largest, n, base, k);
        largest_coefficient(step, n, 1, 0);
        for (uint64_t t = 0; t < 32; ++t) {
            mpz_set(value, largest);
            mpz_submul_ui(value, step, t / 2);  // N, N - 1, ... products
            if (t % 2 == 1) mpz_neg(value, value);
            block.set_point(t, value);
        }
        const uint64_t true_check = vst_reconstruct(block.tables, block.layout, block.row, block.points);
        EXPECT_NO_THROW(check_coefficients_vst(params, block.tables, true_check)) << n << "," << base << "," << k;

        for (uint64_t t = 0; t < 32; ++t) {
            random_value(value, random, spec);
            block.set_point(t, value);
        }
        const uint64_t wrong_check = vst_reconstruct(block.tables, block.layout, block.row, block.points);
        const uint64_t limit = vst_coefficient_limit(k, block.tables);
        if (wrong_check < limit) {
            // Only the three rows whose limit nothing reaches may let it by.
            EXPECT_EQ(out_of_reach.count({n, base, k}), 1u) << n << "," << base << "," << k;
        } else {
            EXPECT_THROW(check_coefficients_vst(params, block.tables, wrong_check), ConvolutionFailedException);
        }
    }
    gmp_randclear(random);
}

}  // namespace
}  // namespace kvp
