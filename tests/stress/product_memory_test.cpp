// Memory queries on the algorithm tables: which rows are asked at which
// length, how the figures combine, the limit failures, the free entry points
// and the stress test's fallback lookup.
#include "multiply/product_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "multiply/algorithm_table.h"
#include "multiply/far_products.h"
#include "multiply/memory_fakes.h"
#include "multiply/product_dispatch.h"
#include "numbers/compute_context.h"
#include "numbers/numbers_fixture.h"
#include "multiply/reference_algorithm.h"
#include "stress/stress_multiply_test.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::InMemoryFarAllocator;

using test::FarFigures;
using test::FigureAlgorithm;
using test::FigureSwapAlgorithm;
using test::LinearFigures;
using test::SizeQuery;

// Expects `f` to raise LimitExceededException with `function`, an empty
// message, no limit and `attempted`.
void expect_limit(const std::function<void()>& f, const char* function, uint64_t attempted) {
    try {
        f();
        ADD_FAILURE() << "no exception from " << function;
    } catch (const LimitExceededException& e) {
        EXPECT_EQ(e.function, function);
        EXPECT_EQ(e.message, "");
        EXPECT_EQ(e.limit, 0u);
        EXPECT_EQ(e.attempted, attempted);
    }
}

std::vector<uint64_t> lengths_of(const std::vector<SizeQuery>& queries) {
    std::vector<uint64_t> out;
    for (const SizeQuery& q : queries) out.push_back(q.length);
    return out;
}

// Three rows whose worst spectrum and worst work come from different rows:
//   row a, threshold 10:   spectrum 100 L, work L        (scratch_bytes + 7)
//   row b, threshold 100:  spectrum L,     work 50 L
//   row c, threshold 1000: spectrum 2 L,   work 2 L + 3 (t - 1)
template <typename W>
struct ThreeRows {
    FigureAlgorithm<W> a{LinearFigures{100, 1, 0, 0, 7}};
    FigureAlgorithm<W> b{LinearFigures{1, 50, 0, 0, 0}};
    FigureAlgorithm<W> c{LinearFigures{2, 2, 0, 3, 0}};
    AlgorithmTable table{"three rows", sizeof(W) * 8};

    ThreeRows() {
        table.add(10, &a);
        table.add(100, &b);
        table.add(1000, &c);
    }
    void clear() {
        a.queries.clear();
        b.queries.clear();
        c.queries.clear();
    }
};

KVP_WORD_TYPED_SUITE(ProductMemory);

TYPED_TEST(ProductMemory, RowsBelowTheLengthAreSizedAtTheirThresholds) {
    using W = TypeParam;
    struct Case {
        uint64_t length;
        uint64_t spectrum, work, total, total_use_flag;
        std::vector<uint64_t> asked_a, asked_b, asked_c;
    };
    const std::vector<Case> cases = {
        // Below the first threshold: the first row only, at the length.
        {0, 0, 0, 0, 7, {0}, {}, {}},
        {5, 500, 5, 1005, 1012, {5}, {}, {}},
        // At a threshold: that row at the length.
        {10, 1000, 10, 2010, 2017, {10}, {}, {}},
        // The worst spectrum (row a) and the worst work (row b) are kept
        // apart; the result is the largest row total, not their sum.
        {11, 1000, 550, 2010, 2017, {10}, {11}, {}},
        {100, 1000, 5000, 5200, 5200, {10}, {100}, {}},
        {500, 1000, 5000, 5200, 5200, {10}, {100}, {500}},
        {1000, 2000, 5000, 6000, 6000, {10}, {100}, {1000}},
    };
    ThreeRows<W> rows;
    AlgorithmTableB<W> table(rows.table);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        rows.clear();
        uint64_t spectrum = 99, work = 99;
        EXPECT_EQ(table.mSBsizes(spectrum, work, c.length, 1), c.total);
        EXPECT_EQ(spectrum, c.spectrum);
        EXPECT_EQ(work, c.work);
        EXPECT_EQ(lengths_of(rows.a.queries), c.asked_a);
        EXPECT_EQ(lengths_of(rows.b.queries), c.asked_b);
        EXPECT_EQ(lengths_of(rows.c.queries), c.asked_c);

        EXPECT_EQ(table.mSBsize(c.length, 1, false), c.total);
        rows.clear();
        EXPECT_EQ(table.mSBsize(c.length, 1, true), c.total_use_flag);
        EXPECT_EQ(lengths_of(rows.a.queries), c.asked_a);
        EXPECT_EQ(lengths_of(rows.b.queries), c.asked_b);
        EXPECT_EQ(lengths_of(rows.c.queries), c.asked_c);
    }
}

TYPED_TEST(ProductMemory, TaskCountReachesEveryRowUnchanged) {
    using W = TypeParam;
    ThreeRows<W> rows;
    uint64_t spectrum = 0, work = 0;
    // Row c at 1000 with 5 tasks: work 2000 + 12.
    EXPECT_EQ(AlgorithmTableB<W>(rows.table).mSBsizes(spectrum, work, 1000, 5), 6012u);
    EXPECT_EQ(work, 5000u);
    for (const auto* queries : {&rows.a.queries, &rows.b.queries, &rows.c.queries}) {
        ASSERT_EQ(queries->size(), 1u);
        EXPECT_EQ(queries->front().tasks, 5u);
    }
}

TYPED_TEST(ProductMemory, PastTheLastRowRaisesAndKeepsTheMaxima) {
    using W = TypeParam;
    ThreeRows<W> rows;
    AlgorithmTableB<W> table(rows.table);
    uint64_t spectrum = 0, work = 0;
    expect_limit([&] { table.mSBsizes(spectrum, work, 1001, 1); }, "AlgorithmTableB::mSBsizes()", 1001);
    EXPECT_EQ(spectrum, 2000u);
    EXPECT_EQ(work, 5000u);
    // Only the use-total path has a name of its own.
    expect_limit([&] { table.mSBsize(1001, 1, true); }, "AlgorithmTableB::mSBsize()", 1001);
    expect_limit([&] { table.mSBsize(1001, 1, false); }, "AlgorithmTableB::mSBsizes()", 1001);
    expect_limit([&] { table.mSBsize(~uint64_t(0), 1, true); }, "AlgorithmTableB::mSBsize()", ~uint64_t(0));
}

TYPED_TEST(ProductMemory, EmptyTablesRaiseForEveryLength) {
    using W = TypeParam;
    AlgorithmTable empty("empty", sizeof(W) * 8);
    AlgorithmTableB<W> b(empty);
    AlgorithmTableS<W> s(empty);
    for (uint64_t length : {uint64_t(0), uint64_t(1), uint64_t(1) << 40}) {
        uint64_t x = 5, y = 5;
        expect_limit([&] { b.mSBsizes(x, y, length, 1); }, "AlgorithmTableB::mSBsizes()", length);
        EXPECT_EQ(x, 0u);
        EXPECT_EQ(y, 0u);
        expect_limit([&] { b.mSBsize(length, 1, true); }, "AlgorithmTableB::mSBsize()", length);
        expect_limit([&] { b.mSBsize(length, 1, false); }, "AlgorithmTableB::mSBsizes()", length);
        expect_limit([&] { s.mSBsizes(x, y, length, nullptr, 1); }, "AlgorithmTableS::mSBsizes()", length);
        expect_limit([&] { s.iPsize(x, y, length, nullptr, 1, true); }, "AlgorithmTableS::iPsize()", length);
        expect_limit([&] { s.iPsize(x, y, length, nullptr, 1, false); }, "AlgorithmTableS::mSBsizes()", length);
    }
}

// Far rows: a at 10 (far 100 L, memory L), b at 100 (far L, memory 50 L + 4 (t - 1)).
template <typename W>
struct FarRows {
    FigureSwapAlgorithm<W> a{FarFigures{100, 1, 0, 0}};
    FigureSwapAlgorithm<W> b{FarFigures{1, 50, 0, 4}};
    AlgorithmTable table{"far rows", sizeof(W) * 8};
    FarRows() {
        table.add(10, &a);
        table.add(100, &b);
    }
};

TYPED_TEST(ProductMemory, FarTableQueries) {
    using W = TypeParam;
    FarRows<W> rows;
    AlgorithmTableS<W> table(rows.table);
    InMemoryFarAllocator resource;
    struct Case {
        uint64_t length;
        uint64_t far, memory;           // mSBsizes
        uint64_t in_place_far;          // iPsize, in-place flag set
    };
    const std::vector<Case> cases = {
        {3, 300, 3, 900},
        {10, 1000, 10, 3000},
        {50, 1000, 2508, 3000},  // far from row a at 10, memory from row b at 50
        {100, 1000, 5008, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        uint64_t far = 1, memory = 1;
        table.mSBsizes(far, memory, c.length, &resource, 3);
        EXPECT_EQ(far, c.far);
        EXPECT_EQ(memory, c.memory);
        // The flag clear doubles the far figure and keeps the memory figure.
        table.iPsize(far, memory, c.length, &resource, 3, false);
        EXPECT_EQ(far, 2 * c.far);
        EXPECT_EQ(memory, c.memory);
        table.iPsize(far, memory, c.length, &resource, 3, true);
        EXPECT_EQ(far, c.in_place_far);
        EXPECT_EQ(memory, c.memory);
    }
    for (const auto* queries : {&rows.a.queries, &rows.b.queries}) {
        for (const SizeQuery& q : *queries) {
            EXPECT_EQ(q.far, &resource);
            EXPECT_EQ(q.tasks, 3u);
        }
    }
    uint64_t far = 0, memory = 0;
    expect_limit([&] { table.mSBsizes(far, memory, 101, &resource, 1); }, "AlgorithmTableS::mSBsizes()", 101);
    EXPECT_EQ(far, 1000u);
    EXPECT_EQ(memory, 5000u);
    expect_limit([&] { table.iPsize(far, memory, 101, &resource, 1, true); }, "AlgorithmTableS::iPsize()", 101);
    EXPECT_EQ(far, 3000u);
    EXPECT_EQ(memory, 5000u);
}

// The free entry points reach the tables the products and far products
// would use; each test installs its own and puts the start-up one back.
template <typename W>
class InstalledTables {
public:
    InstalledTables(const AlgorithmTable& basic, const AlgorithmTable& swap) {
        set_product_table<W>(&basic);
        set_far_product_table<W>(&swap);
    }
    ~InstalledTables() {
        set_product_table<W>(nullptr);
        set_far_product_table<W>(nullptr);
    }
};

TYPED_TEST(ProductMemory, FreeEntryPoints) {
    using W = TypeParam;
    ThreeRows<W> rows;
    FarRows<W> far_rows;
    InstalledTables<W> installed(rows.table, far_rows.table);

    for (uint64_t length : {uint64_t(0), uint64_t(2), uint64_t(4), uint64_t(47), uint64_t(497)}) {
        SCOPED_TRACE(length);
        uint64_t spectrum = 0, work = 0, s2 = 0, w2 = 0;
        EXPECT_EQ(product_memory_sizes<W>(spectrum, work, length, 2),
                  AlgorithmTableB<W>(rows.table).mSBsizes(s2, w2, length, 2));
        EXPECT_EQ(spectrum, s2);
        EXPECT_EQ(work, w2);
        EXPECT_EQ(product_memory_bytes<W>(length, 2), AlgorithmTableB<W>(rows.table).mSBsize(length, 2, false));
        for (bool flag : {false, true}) {
            EXPECT_EQ(product_memory_bytes_plus6<W>(length, 2, flag), product_memory_bytes<W>(length + 6, 2, flag));
        }
        EXPECT_EQ(square_memory_bytes<W>(length, 2), product_memory_bytes<W>(2 * length + 6, 2));
        uint64_t bytes = 0;
        EXPECT_EQ(product_memory_bytes_query<W>(&bytes, length, 2), 0);
        EXPECT_EQ(bytes, product_memory_bytes<W>(length, 2));
    }
    // The use-total flag reaches the table: row a's scratch_bytes is 7 more.
    EXPECT_EQ(product_memory_bytes<W>(4, 1, true), product_memory_bytes<W>(4, 1) + 7);
    expect_limit([] { square_memory_bytes<W>(498, 1); }, "AlgorithmTableB::mSBsizes()", 1002);

    InMemoryFarAllocator resource;
    const SwapContext context{&resource, 1 << 20, 0};  // 0 tasks are read as 1
    uint64_t far = 0, memory = 0;
    swap_product_sizes<W>(context, far, memory, 50);
    EXPECT_EQ(far, 1000u);
    EXPECT_EQ(memory, 2500u);
    EXPECT_EQ(far_rows.b.queries.back(), (SizeQuery{50, 1, &resource}));

    swap_product_inplace_sizes<W>(far, memory, 50, &resource, 2, true);
    EXPECT_EQ(far, 3000u);
    EXPECT_EQ(memory, 2504u);
    swap_product_inplace_sizes_plus6<W>(far, memory, 44, &resource, 2);
    EXPECT_EQ(far, 2000u);
    EXPECT_EQ(memory, 2504u);
    EXPECT_EQ(far_rows.b.queries.back(), (SizeQuery{50, 2, &resource}));
}

TYPED_TEST(ProductMemory, StatusFormsOfTruncatedProducts) {
    using W = TypeParam;
    // Small products on the start-up table (basecase/Karatsuba).
    std::mt19937_64 rng(11);
    const std::vector<W> a = test::random_words<W>(rng, 37);
    const std::vector<W> b = test::random_words<W>(rng, 23);
    test::GuardedScratch scratch(mul_scratch_bytes<W>(74, 1).bytes);
    const ComputeContext ctx = scratch.context();
    std::vector<W> out(30, 0), direct(30, 1);
    EXPECT_EQ(mul_truncated_status<W>(ctx, out.data(), 20, 50, a.data(), 37, b.data(), 23), 0);
    mul_truncated_dispatch<W>(ctx, direct.data(), 20, 50, a.data(), 37, b.data(), 23);
    EXPECT_EQ(out, direct);
    std::vector<W> all(60, 0);
    EXPECT_EQ(mul_truncated_status<W>(ctx, all.data(), 0, 60, a.data(), 37, b.data(), 23), 0);
    EXPECT_EQ(all, test::gmp_product_window(a.data(), 37, b.data(), 23, 0, 60));
    std::vector<W> sq(74, 0);
    EXPECT_EQ(sqr_truncated_status<W>(ctx, sq.data(), 0, 74, a.data(), 37), 0);
    EXPECT_EQ(sq, test::gmp_product_window(a.data(), 37, a.data(), 37, 0, 74));
    EXPECT_TRUE(scratch.guards_intact());
}

TEST(StressMultiplyFallback, TakesTheFirstFar64RowThatReachesTwiceTheLength) {
    const auto& rows = mul_table_swap64().rows();
    ASSERT_GE(rows.size(), 2u);
    const uint64_t first = rows[0].threshold;
    struct Case {
        uint64_t n;
        size_t row;
    };
    // N = 0 looks up length 0; 2N equal to a threshold stays in that row.
    const std::vector<Case> cases = {{0, 0}, {1, 0}, {first / 2, 0}, {first / 2 + 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        StressMultiplyTest test;
        test.N = c.n;
        test.revert_to_default_algorithm();
        EXPECT_TRUE(test.reverted);
        EXPECT_EQ(test.algorithm, rows[c.row].algorithm);
    }
}

TEST(StressMultiplyFallback, BeyondTheLastRowRaises) {
    StressMultiplyTest test;
    test.N = mul_table_swap64().rows().back().threshold / 2 + 1;
    const uint64_t attempted = 2 * test.N;
    expect_limit([&] { test.revert_to_default_algorithm(); }, "AlgorithmTable::get_algorithm()", attempted);
    EXPECT_TRUE(test.reverted);
    EXPECT_EQ(test.algorithm, nullptr);
}

}  // namespace
}  // namespace kvp
