#include <algorithm>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/console.h"
#include "platform/parallel/range_2d.h"
#include "platform/parallel/spawn_async.h"
#include "support/child_process.h"

namespace {

using namespace kvp;
using kvp::test::run_in_child;

// A leaf: 'r' for one row with columns [a, b), 'c' for one column with rows
// [a, b).
struct Leaf {
    char kind;
    uint64_t fixed, a, b;
    bool operator==(const Leaf&) const = default;
};

class Recorder final : public ParallelTask2D {
public:
    void run_rows(uint64_t r0, uint64_t r1, uint64_t c) override { add({'c', c, r0, r1}); }
    void run_row(uint64_t r, uint64_t c0, uint64_t c1) override { add({'r', r, c0, c1}); }

    std::vector<Leaf> sorted() {
        std::vector<Leaf> out = leaves;
        std::sort(out.begin(), out.end(), [](const Leaf& x, const Leaf& y) {
            return std::tie(x.kind, x.fixed, x.a) < std::tie(y.kind, y.fixed, y.a);
        });
        return out;
    }

    std::vector<Leaf> leaves;

private:
    void add(Leaf leaf) {
        std::lock_guard<std::mutex> lock(mutex_);
        leaves.push_back(leaf);
    }
    std::mutex mutex_;
};

TEST(Range2dSplit, PartSizes) {
    {
        uint64_t s[3], l[3];
        split_balanced_k<3>(3, 7, s, l);
        EXPECT_EQ(std::vector<uint64_t>(s, s + 3), (std::vector<uint64_t>{1, 1, 1}));
        EXPECT_EQ(std::vector<uint64_t>(l, l + 3), (std::vector<uint64_t>{3, 2, 2}));
    }
    {
        uint64_t s[8], l[8];
        split_balanced_k<8>(15, 100, s, l);
        EXPECT_EQ(std::vector<uint64_t>(s, s + 8), (std::vector<uint64_t>{2, 2, 2, 2, 2, 2, 2, 1}));
        EXPECT_EQ(std::vector<uint64_t>(l, l + 8), (std::vector<uint64_t>{14, 14, 13, 13, 13, 13, 13, 7}));
    }
    {
        uint64_t s[16], l[16];
        split_balanced_k<16>(20, 100, s, l);
        std::vector<uint64_t> small(16, 1), large(16, 5);
        for (int i = 0; i < 4; i++) small[i] = 2, large[i] = 10;
        EXPECT_EQ(std::vector<uint64_t>(s, s + 16), small);
        EXPECT_EQ(std::vector<uint64_t>(l, l + 16), large);
    }
}

TEST(Range2dLeaves, Examples) {
    SequentialParallelizer p;
    struct Case {
        uint64_t rows, columns;
        std::vector<Leaf> leaves;  // in the order the "none" form runs them
    };
    std::vector<Leaf> staircase;
    for (uint64_t r = 0; r < 20; r++) staircase.push_back({'r', r, 5 * r, 5 * r + 5});
    std::vector<Leaf> diagonal;
    for (uint64_t r = 0; r < 16; r++) diagonal.push_back({'r', r, r, r + 1});
    const Case cases[] = {
        {3, 7, {{'r', 0, 0, 3}, {'r', 1, 3, 5}, {'r', 2, 5, 7}}},
        {7, 3, {{'c', 0, 0, 3}, {'c', 1, 3, 5}, {'c', 2, 5, 7}}},
        {2, 2, {{'r', 0, 0, 1}, {'r', 1, 1, 2}}},
        {1, 1000, {{'r', 0, 0, 1000}}},
        {1000, 1, {{'c', 0, 0, 1000}}},
        {20, 100, staircase},
        {16, 16, diagonal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " x " << c.columns);
        Recorder recorder;
        parallel_for_2d(p, recorder, 0, c.rows, 0, c.columns);
        EXPECT_EQ(recorder.leaves, c.leaves);
    }
}

TEST(Range2dLeaves, OffsetsEmptyRowsAndThreadedForms) {
    SequentialParallelizer sequential;
    Recorder empty;
    parallel_for_2d(sequential, empty, 5, 5, 0, 10);
    parallel_for_2d(sequential, empty, 6, 5, 0, 10);
    EXPECT_TRUE(empty.leaves.empty());

    Recorder shifted;
    parallel_for_2d(sequential, shifted, 100, 103, 50, 57);
    EXPECT_EQ(shifted.leaves, (std::vector<Leaf>{{'r', 100, 50, 53}, {'r', 101, 53, 55}, {'r', 102, 55, 57}}));

    // Threaded forms give the same leaves in some order.
    SpawnParallelizer spawn(64);
    AsyncParallelizer async(8, true);
    for (Parallelizer* p : {static_cast<Parallelizer*>(&spawn), static_cast<Parallelizer*>(&async)}) {
        for (auto [rows, columns] : {std::pair<uint64_t, uint64_t>{15, 100}, {100, 15}, {33, 34}}) {
            Recorder expected, actual;
            parallel_for_2d(sequential, expected, 3, 3 + rows, 9, 9 + columns);
            parallel_for_2d(*p, actual, 3, 3 + rows, 9, 9 + columns);
            EXPECT_EQ(actual.sorted(), expected.sorted());
        }
    }
}

// Every row and every column lands in exactly one leaf, leaves never share a
// cell, and sorted by row they climb through the columns.
TEST(Range2dLeaves, EveryRowAndColumnExactlyOnceForManyShapes) {
    SequentialParallelizer p;
    const uint64_t sizes[] = {1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 64, 100, 257};
    for (uint64_t rows : sizes) {
        for (uint64_t columns : sizes) {
            SCOPED_TRACE(testing::Message() << rows << " x " << columns);
            Recorder recorder;
            parallel_for_2d(p, recorder, 0, rows, 0, columns);
            std::vector<int> row_hits(rows), column_hits(columns);
            uint64_t last_row = 0, last_column = 0;
            bool first = true;
            for (const Leaf& leaf : recorder.leaves) {
                ASSERT_LT(leaf.a, leaf.b);
                uint64_t r0 = leaf.kind == 'r' ? leaf.fixed : leaf.a;
                uint64_t r1 = leaf.kind == 'r' ? leaf.fixed + 1 : leaf.b;
                uint64_t c0 = leaf.kind == 'r' ? leaf.a : leaf.fixed;
                uint64_t c1 = leaf.kind == 'r' ? leaf.b : leaf.fixed + 1;
                for (uint64_t r = r0; r < r1; r++) row_hits[r]++;
                for (uint64_t c = c0; c < c1; c++) column_hits[c]++;
                // The "none" form runs the leaves in ascending order.
                if (!first) {
                    ASSERT_GE(r0, last_row);
                    ASSERT_GE(c0, last_column);
                }
                first = false;
                last_row = r1;
                last_column = c1;
            }
            for (int h : row_hits) ASSERT_EQ(h, 1);
            for (int h : column_hits) ASSERT_EQ(h, 1);
        }
    }
}

TEST(Range2dLeaves, EmptyColumnRangeIsAnAssertionFailure) {
    for (auto [c0, c1] : {std::pair<uint64_t, uint64_t>{4, 4}, {5, 4}}) {
        auto result = run_in_child([c0 = c0, c1 = c1] {
            Console::color_enabled = false;
            SequentialParallelizer p;
            Recorder recorder;
            parallel_for_2d(p, recorder, 0, 3, c0, c1);
        });
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(result.output.find("Invalid Function Parameters:   "), std::string::npos) << result.output;
    }
}

}  // namespace
