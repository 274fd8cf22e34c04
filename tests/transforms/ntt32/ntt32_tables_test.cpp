#include "transforms/ntt32/ntt32_tables.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "core/exceptions.h"

namespace kvp {
namespace {

TEST(Ntt32Tables, RecordLayout) {
    EXPECT_EQ(sizeof(Ntt32Tables), 128u);
    EXPECT_EQ(alignof(Ntt32Tables), 32u);
    EXPECT_EQ(offsetof(Ntt32Tables, spec_figure) % 32, 0u);
    EXPECT_EQ(sizeof(Ntt32ModuleTable), 28u * 128u);
}

// The 28 pairs sit at (n - 3) * 4 + b / 2 in ascending n, then b.
TEST(Ntt32Tables, PairIndexAndLogs) {
    EXPECT_EQ(ntt32_pair_index(3, 1), 0u);
    EXPECT_EQ(ntt32_pair_index(3, 7), 3u);
    EXPECT_EQ(ntt32_pair_index(4, 1), 4u);
    EXPECT_EQ(ntt32_pair_index(5, 5), 10u);
    EXPECT_EQ(ntt32_pair_index(9, 7), 27u);
    alignas(64) static Ntt32ModuleTable block;
    std::memset(static_cast<void*>(&block), 0xFF, sizeof block);
    for (uint32_t n = 3; n <= 9; ++n) {
        for (uint32_t b : {1u, 3u, 5u, 7u}) {
            Ntt32Tables& record = ntt32_descriptor(&block, int32_t(n), int32_t(b));
            EXPECT_EQ(&record, &block.records[(n - 3) * 4 + b / 2]);
            EXPECT_EQ(&ntt32_descriptor(static_cast<const void*>(&block), int32_t(n), int32_t(b)), &record);
            ntt32_tables_init(record, n, b);
        }
    }
    struct Logs {
        uint32_t n, b, n_log2, b_log2, groups;
    };
    for (const Logs& l : {Logs{3, 1, 2, 0, 1}, Logs{4, 3, 2, 2, 1}, Logs{5, 5, 3, 3, 1}, Logs{8, 7, 3, 3, 1},
                          Logs{9, 1, 4, 0, 2}, Logs{9, 7, 4, 3, 2}}) {
        const Ntt32Tables& record = ntt32_descriptor(&block, int32_t(l.n), int32_t(l.b));
        EXPECT_EQ(record.prime_count, l.n);
        EXPECT_EQ(record.base, l.b);
        EXPECT_EQ(record.prime_count_log2, l.n_log2) << l.n;
        EXPECT_EQ(record.base_log2, l.b_log2) << l.b;
        EXPECT_EQ(record.group_count, l.groups) << l.n;
        // Init clears what a 0xFF block held.
        EXPECT_EQ(record.prime_records, nullptr);
        EXPECT_EQ(record.group_records, nullptr);
        EXPECT_EQ(record.scalar_levels, 0u);
        EXPECT_EQ(record.vector_levels, 0u);
        EXPECT_EQ(record.spec, nullptr);
        EXPECT_EQ(record.spec_figure[3], 0.0);
        EXPECT_EQ(record.crt_idempotents, nullptr);
    }
}

TEST(Ntt32Tables, PairsOutsideTheBlockAreRefused) {
    alignas(64) static Ntt32ModuleTable block;
    struct Pair {
        int32_t n, b;
    };
    for (const Pair p : {Pair{2, 1}, Pair{10, 1}, Pair{3, 0}, Pair{3, 2}, Pair{3, 9}, Pair{9, -1}}) {
        EXPECT_THROW(ntt32_descriptor(&block, p.n, p.b), InvalidParametersException) << p.n << " " << p.b;
    }
}

}  // namespace
}  // namespace kvp
