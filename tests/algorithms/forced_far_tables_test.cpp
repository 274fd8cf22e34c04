// The forced tables with their far products forced too: the far table of
// each family's far objects for every length, behind a count, judged at the
// least memory, the module's shallow rows, and everything as it was after
// the scope; far squares and products through them equal GMP's, their
// operations counted with the transform's passes. A module without far
// arithmetic skips the products, and so does the HNT, whose first two-pass
// products the swap-mode runs of the shell make.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/forced_far_family.h"
#include "farmemory/in_memory_far.h"
#include "multiply/algorithm_table.h"
#include "multiply/far_operation_count.h"
#include "multiply/far_products.h"
#include "multiply/mul_algorithm.h"
#include "multiply/product_table_scope.h"
#include "multiply/reference_algorithm.h"
#include "numbers/numbers_fixture.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/shared_parallelizer.h"
#include "transforms/fft/hybrid_ntt_swap.h"
#include "transforms/ntt/module_algorithm.h"

namespace kvp {
namespace {

using test::FarOperationCount;
using test::FarProducts;

using test::FarFamily;
using Forced = test::ForcedFarFamily;

// The family's own far object of W.
template <typename W>
const SwapAlgorithm<W>& own_far(const FarFamily& family) {
    if (family.module == nullptr) return hybrid_ntt_swap_algorithm<W>();
    const AlgorithmSlots slots = module_algorithm_slots(*family.module);
    if constexpr (sizeof(W) == 4) {
        return *slots.swap32;
    } else {
        return *slots.swap64;
    }
}

template <typename W>
const AlgorithmTable& start_up_far() {
    if constexpr (sizeof(W) == 4) {
        return mul_table_swap32();
    } else {
        return mul_table_swap64();
    }
}

class ForcedFarTablesTest : public testing::TestWithParam<FarFamily> {
protected:
    void SetUp() override { register_multiplication_algorithms(); }
};
INSTANTIATE_TEST_SUITE_P(Families, ForcedFarTablesTest, testing::ValuesIn(test::far_families),
                         [](const auto& info) { return std::string(info.param.name); });

// One row of a stand-in for the family's far object up to its largest
// product, which declines to multiply in memory at any budget.
template <typename W>
void expect_forced_far_rows(const FarFamily& family) {
    SCOPED_TRACE(8 * sizeof(W));
    constexpr uint64_t bits = 8 * sizeof(W);
    const SwapAlgorithm<W>& own = own_far<W>(family);
    const AlgorithmTable& table = far_product_table<W>();
    ASSERT_EQ(table.rows().size(), 1u);
    EXPECT_EQ(table.rows()[0].threshold, own.max_bits / bits);
    const MulAlgorithmBase& forced = table.get_algorithm(1);
    EXPECT_NE(&forced, &own) << "the family's own object, uncounted";
    EXPECT_STREQ(forced.tag, own.tag);
    FarProductContext rich;
    rich.memory_bytes = uint64_t(1) << 40;
    EXPECT_EQ(static_cast<const SwapAlgorithm<W>&>(forced).product_bytes(rich, 1000) & 1, 0u)
        << "a product said to fit in memory";
}

int32_t halvings(int32_t p) {
    int32_t n = 0;
    for (; p > 1; p = (p + 1) / 2) n++;
    return n;
}

TEST_P(ForcedFarTablesTest, PutsTheFarObjectsInPlaceOnShallowRowsAndRestoresWhatWasThere) {
    const FarFamily& family = GetParam();
    const std::vector<ParamRow> tuned = family.module ? family.module->sizing.tuned_rows : std::vector<ParamRow>();
    {
        const Forced forced(family, 1 << 20);
        expect_forced_far_rows<uint32_t>(family);
        expect_forced_far_rows<uint64_t>(family);
        EXPECT_EQ(forced.count().operations(), 0u);
        if (family.module != nullptr) {
            const std::vector<ParamRow>& rows = family.module->sizing.tuned_rows;
            ASSERT_FALSE(rows.empty());
            for (const ParamRow& row : rows) {
                EXPECT_EQ(row.bk, 3);
                EXPECT_EQ(row.ck, halvings(row.p) + 3);
                EXPECT_EQ(halvings(row.p), halvings(rows[0].p)) << "modes of more halvings";
                EXPECT_TRUE(family.module->tuning.has_kernel(row.m, row.pbk));
            }
        }
    }
    EXPECT_EQ(&far_product_table<uint32_t>(), &start_up_far<uint32_t>());
    EXPECT_EQ(&far_product_table<uint64_t>(), &start_up_far<uint64_t>());
    if (family.module != nullptr) {
        const std::vector<ParamRow>& back = family.module->sizing.tuned_rows;
        ASSERT_EQ(back.size(), tuned.size());
        for (size_t i = 0; i < back.size(); i++) {
            const ParamRow& x = back[i];
            const ParamRow& y = tuned[i];
            EXPECT_TRUE(x.p == y.p && x.m == y.m && x.k == y.k && x.pbk == y.pbk && x.bk == y.bk && x.ck == y.ck)
                << "row " << i;
        }
    }

    // Forced at the program's judgement, the far objects answer as their own.
    {
        const Forced forced(family, 1 << 20, FarProducts::forced);
        FarProductContext rich;
        rich.memory_bytes = uint64_t(1) << 40;
        const auto& table = static_cast<const SwapAlgorithm<uint64_t>&>(far_product_table<uint64_t>().get_algorithm(1));
        EXPECT_EQ(table.product_bytes(rich, 1000), own_far<uint64_t>(family).product_bytes(rich, 1000));
    }

    // A test's own far table in place before comes back too.
    AlgorithmTable own("Own", 64);
    own.add(10, &own_far<uint64_t>(family));
    set_far_product_table<uint64_t>(&own);
    { const Forced forced(family, 1 << 20); }
    EXPECT_EQ(&far_product_table<uint64_t>(), &own);
    EXPECT_EQ(&far_product_table<uint32_t>(), &start_up_far<uint32_t>());
    set_far_product_table<uint64_t>(nullptr);
}

// A page-aligned workspace.
struct Workspace {
    explicit Workspace(uint64_t bytes) : data(aligned_malloc(bytes, 4096)), bytes(bytes) {}
    ~Workspace() { aligned_free(data); }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    void* data;
    uint64_t bytes;
};

// Operands of this many 64-bit words make a product of 4,718,592 bits, the
// shallow rows' first with two out-of-core passes at the least memory; the
// 64-bit NTT's larger points take twice that.
uint64_t operand_words(const FarFamily& family) { return family.module == &ntt64_module ? 2 * 36864 : 36864; }

template <typename W>
void expect_far_products(const Forced& forced, uint64_t operand_words) {
    SCOPED_TRACE(8 * sizeof(W));
    const uint64_t n = operand_words * 8 / sizeof(W);
    std::mt19937_64 rng(n);
    const std::vector<W> a = test::random_words<W>(rng, n);
    const std::vector<W> b = test::random_words<W>(rng, n - 5);
    test::InMemoryFarAllocator allocator;
    auto far_a = allocator.create_array(n * sizeof(W));
    auto far_b = allocator.create_array(n * sizeof(W));
    far_a->store(a.data(), 0, n * sizeof(W));
    far_b->store(b.data(), 0, (n - 5) * sizeof(W));
    const Workspace workspace(uint64_t(64) << 20);
    FarProductContext record;
    record.memory_bytes = workspace.bytes;
    record.tasks = 2;
    record.work = workspace.data;
    record.parallelizer = &shared_parallelizer();
    record.tables = &forced.tables();

    const FarOperationCount& count = forced.count();
    const uint64_t before = count.operations();
    std::unique_ptr<PersistentMemory> square;
    far_sqr_truncated<W>(square, nullptr, record, allocator, 2 * n, 0, 2 * n, *far_a, 0, n);
    std::vector<W> got(2 * n);
    square->load(got.data(), 0, 2 * n * sizeof(W));
    EXPECT_TRUE(got == test::gmp_product_window(a.data(), n, a.data(), n, 0, 2 * n)) << "the square";
    EXPECT_GE(count.operations(), before + 3) << "forward, square, inverse";

    std::unique_ptr<PersistentMemory> product;
    const uint64_t s = 7, e = 2 * n - 9;
    far_mul_truncated<W>(product, nullptr, record, allocator, e - s, s, e, *far_a, 0, n, *far_b, 0, n - 5);
    got.assign(e - s, 0);
    product->load(got.data(), 0, (e - s) * sizeof(W));
    EXPECT_TRUE(got == test::gmp_product_window(a.data(), n, b.data(), n - 5, s, e)) << "the product window";
    EXPECT_GE(count.operations(), before + 7) << "two forwards, product, inverse";
}

TEST_P(ForcedFarTablesTest, FarSquaresAndProductsEqualGmpAndAreCountedWithTheirPasses) {
    const FarFamily& family = GetParam();
    // The HNT's first rows of enough levels for two passes take products
    // twice as long: the whole-program runs have them.
    if (family.module == nullptr) GTEST_SKIP() << "the HNT's two-pass products are those of the swap-mode runs";
    if (family.module->swap_drivers == nullptr) GTEST_SKIP() << family.name << "'s far transform is not available yet.";
    const uint64_t words = operand_words(family);
    const Forced forced(family, 2 * words * 64 + 4096);
    expect_far_products<uint64_t>(forced, words);
    expect_far_products<uint32_t>(forced, words);

    const FarOperationCount& count = forced.count();
    EXPECT_GE(count.most_passes(), 2u);
    EXPECT_EQ(count.operations_with(2), count.operations()) << "a transform of one pass";
    EXPECT_GE(count.shortest_bits(), 2 * words * 64 - 10 * 64);
    EXPECT_LE(count.longest_bits(), 2 * words * 64);

    // The report a child run prints reads back to the same figures.
    const auto read = FarOperationCount::read("output\n" + count.report(family.name) + "more\n", family.name);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->operations, count.operations());
    EXPECT_EQ(read->two_pass, count.operations_with(2));
    EXPECT_EQ(read->most_passes, count.most_passes());
    EXPECT_EQ(read->shortest_bits, count.shortest_bits());
    EXPECT_EQ(read->longest_bits, count.longest_bits());
}

}  // namespace
}  // namespace kvp
