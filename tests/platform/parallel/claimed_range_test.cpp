/*
 * Checks how run_claimed and parallel_for_2d_claimed cut a range into pieces that workers claim as
 * they become free. The tests record the pieces in a PieceLog, in Leaves or in a lambda, then
 * check coverage, order, sizes and which worker ran what. Recording is locked or atomic where
 * several workers touch the same data, and the results are read after the run has returned. Where
 * the exact sequence of pieces matters, the sequential parallelizer makes it repeatable.
 */
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "platform/parallel/claimed_range.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/range_2d.h"
#include "platform/parallel/spawn_async.h"

namespace {

using namespace kvp;

// The indices are half-open: a piece covers start up to but not including end.
struct Piece {
    uint64_t worker, start, end;
};

// Every piece a run hands out, in the order each worker ran them.
class PieceLog final : public ClaimedRangeTask {
public:
    void run_piece(uint64_t worker, uint64_t start, uint64_t end) override {
        // Workers call this at the same time. The log mixes their pieces, but those of one worker
        // stay in the order it ran them.
        std::lock_guard<std::mutex> lock(mutex_);
        pieces.push_back({worker, start, end});
    }

    // Each index of [start, end) exactly once, and each worker's pieces
    // ascending.
    void expect_cover(uint64_t start, uint64_t end, uint64_t workers) const {
        std::vector<int> seen(end - start, 0);
        // Holds the end of the last piece seen for a worker. Starting at 0 accepts any first
        // piece, and an adjacent next piece is allowed.
        std::vector<uint64_t> last(workers, 0);
        for (const Piece& p : pieces) {
            // These checks return from the function before a bad piece is used as an index into
            // last or seen.
            ASSERT_LT(p.worker, workers);
            ASSERT_LT(p.start, p.end);
            ASSERT_GE(p.start, start);
            ASSERT_LE(p.end, end);
            EXPECT_GE(p.start, last[p.worker]) << "worker " << p.worker << " went back";
            last[p.worker] = p.end;
            for (uint64_t i = p.start; i < p.end; i++) seen[i - start]++;
        }
        for (uint64_t i = 0; i < seen.size(); i++) EXPECT_EQ(seen[i], 1) << "index " << start + i;
    }

    std::vector<Piece> pieces;

private:
    std::mutex mutex_;
};

TEST(ClaimedRange, EveryFrameworkRunsEveryIndexOnce) {
    for (const char* name : framework_names()) {
        std::unique_ptr<Parallelizer> parallelizer = create_framework(name)->make_parallelizer();
        // The counts include more workers than indices, such as 16 workers for a single one.
        for (uint64_t workers : {1u, 2u, 3u, 8u, 16u})
            for (uint64_t length : {1u, 7u, 8u, 100u, 1000u}) {
                SCOPED_TRACE(std::string(name) + ", " + std::to_string(workers) + " workers, " +
                             std::to_string(length) + " indices");
                PieceLog log;
                // The range starts at 5, so a run that hands out offsets instead of indices fails
                // the bounds check.
                run_claimed(*parallelizer, log, 5, 5 + length, workers);
                log.expect_cover(5, 5 + length, workers);
            }
    }
}

// More workers than pieces of the minimum length: the spare ones get none.
TEST(ClaimedRange, PiecesKeepTheirMinimumAndWorkersTheirCount) {
    std::unique_ptr<Parallelizer> parallelizer = create_framework("spawn")->make_parallelizer();
    PieceLog log;
    // With at least 300 indices a piece, 1000 indices make at most three full pieces and a
    // remainder of 100. So no more than 4 of the 8 workers can get one, and expect_cover accepts
    // only the worker numbers 0 to 3.
    run_claimed(*parallelizer, log, 0, 1000, 8, 300);
    log.expect_cover(0, 1000, 4);
    for (const Piece& p : log.pieces) {
        // The last piece takes what is left and may be shorter than the minimum.
        if (p.end == 1000) continue;
        EXPECT_GE(p.end - p.start, 300u);
    }
}

TEST(ClaimedRange, AnEmptyRangeRunsNothingAndOneWorkerRunsItWhole) {
    SequentialParallelizer sequential;
    PieceLog log;
    run_claimed(sequential, log, 9, 9, 4);
    // An end below the start counts as empty. A plain unsigned end - start would wrap to a huge
    // length here.
    run_claimed(sequential, log, 9, 3, 4);
    EXPECT_TRUE(log.pieces.empty());
    run_claimed(sequential, log, 3, 50, 1);
    ASSERT_EQ(log.pieces.size(), 1u);
    EXPECT_EQ(std::tie(log.pieces[0].worker, log.pieces[0].start, log.pieces[0].end),
              std::make_tuple(uint64_t(0), uint64_t(3), uint64_t(50)));
}

// Every worker starts with a piece of its own, about half the range / the
// workers; under the framework "none" worker 0 then claims the whole rest
// before the others run theirs.
TEST(ClaimedRange, EveryWorkerStartsWithAPieceOfItsOwn) {
    SequentialParallelizer sequential;
    PieceLog log;
    run_claimed(sequential, log, 0, 500, 8);
    log.expect_cover(0, 500, 8);
    std::vector<Piece> own(8, Piece{0, 0, 0});
    uint64_t claimed_by_zero = 0;
    for (const Piece& p : log.pieces) {
        // The first pieces are 500 / (2 * 8) = 31 indices long, rounded down, so the eight of them
        // fill [0, 248). Whatever starts at 248 or later was claimed afterwards.
        if (p.start < 8 * 31) {
            own[p.worker] = p;
        } else {
            EXPECT_EQ(p.worker, 0u);
            claimed_by_zero += p.end - p.start;
        }
    }
    for (uint64_t w = 0; w < 8; w++) {
        EXPECT_EQ(own[w].start, 31 * w);
        EXPECT_EQ(own[w].end, 31 * w + 31);
    }
    // The rest is 500 - 248 = 252 indices, all run by worker 0.
    EXPECT_EQ(claimed_by_zero, 500u - 8 * 31);
    // Worker 0 first, its claims in order, then workers 1 to 7.
    EXPECT_EQ(log.pieces.back().worker, 7u);
    // More than eight pieces means that worker 0 claimed at least one besides its own, so
    // pieces[1] exists.
    ASSERT_GT(log.pieces.size(), 8u);
    EXPECT_EQ(log.pieces[1].start, 8u * 31);
}

// A worker stalled in its first piece (as on a core busy with other work)
// holds only that piece: the others claim the whole rest of the range
// meanwhile. An equal share per worker would never finish here.
TEST(ClaimedRange, AStalledWorkerHoldsOnlyThePieceItHas) {
    std::unique_ptr<Parallelizer> parallelizer = create_framework("spawn")->make_parallelizer();
    constexpr uint64_t kLength = 400;
    std::atomic<uint64_t> done{0};
    std::atomic<int> stalled{-1};
    // Plain ints suffice, because a worker changes only the element with its own number and the
    // test reads them after the run.
    std::vector<int> pieces_of(4, 0);
    run_claimed(*parallelizer, 0, kLength, 4, 1, [&](uint64_t worker, uint64_t start, uint64_t end) {
        pieces_of[worker]++;
        // Whoever gets the piece at index 0 waits there until the others have run the rest. If
        // that piece is [0, 50), it waits for done to reach 350. It adds its own length only
        // afterwards, which brings the total to 400.
        if (start == 0) {
            stalled = int(worker);
            while (done.load() != kLength - end) std::this_thread::yield();
        }
        done += end - start;
    });
    EXPECT_EQ(done.load(), kLength);
    ASSERT_GE(stalled.load(), 0);
    // By the time the stalled worker leaves its first piece nothing is left to claim, so it must
    // have run exactly one.
    EXPECT_EQ(pieces_of[stalled.load()], 1);
}

TEST(ClaimedRange, AFailingPieceComesOutOfEveryFramework) {
    for (const char* name : framework_names()) {
        SCOPED_TRACE(name);
        std::unique_ptr<Parallelizer> parallelizer = create_framework(name)->make_parallelizer();
        std::vector<std::atomic<int>> runs(100000);
        EXPECT_THROW(run_claimed(*parallelizer, 0, runs.size(), 4, 1,
                                 [&](uint64_t, uint64_t start, uint64_t end) {
                                     // The indices are counted before the throw, so the failing
                                     // piece is checked for double runs too.
                                     for (uint64_t i = start; i < end; i++) runs[i]++;
                                     if (start == 0) throw std::runtime_error("piece failed");
                                 }),
                     std::runtime_error);
        // After a failure the rest of the range may stay unrun, so the count is at most 1 and not
        // exactly 1. No index may run twice even then.
        for (const std::atomic<int>& r : runs) ASSERT_LE(r.load(), 1);
    }
}

// Rows beyond the columns go out as claimed run_rows leaves, one column a
// worker; otherwise the leaves are parallel_for_2d's.
class Leaves final : public ParallelTask2D {
public:
    // Both kinds of leaf share one tuple form: the kind, then the single column or row, then the
    // half-open range of the other dimension. Rows 0 to 4 of column 2 become ('c', 2, 0, 4).
    void run_rows(uint64_t r0, uint64_t r1, uint64_t c) override { add({'c', c, r0, r1}); }
    void run_row(uint64_t r, uint64_t c0, uint64_t c1) override { add({'r', r, c0, c1}); }

    // Sorts in place, so that two runs can be compared without regard to the order of their
    // leaves.
    std::vector<std::tuple<char, uint64_t, uint64_t, uint64_t>> sorted() {
        std::sort(leaves.begin(), leaves.end());
        return leaves;
    }
    std::vector<std::tuple<char, uint64_t, uint64_t, uint64_t>> leaves;

private:
    void add(std::tuple<char, uint64_t, uint64_t, uint64_t> leaf) {
        std::lock_guard<std::mutex> lock(mutex_);
        leaves.push_back(leaf);
    }
    std::mutex mutex_;
};

TEST(ClaimedRange, TwoDimensionalRowsBeyondTheColumnsAreClaimed) {
    std::unique_ptr<Parallelizer> parallelizer = create_framework("pushpool")->make_parallelizer();
    // 9 rows over 8 columns is the narrowest case of more rows than columns.
    for (uint64_t rows : {9u, 100u, 1024u})
        for (uint64_t columns : {2u, 3u, 8u}) {
            SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(columns));
            Leaves leaves;
            // Different offsets, 10 for rows and 4 for columns, reveal a swap of the two
            // dimensions.
            parallel_for_2d_claimed(*parallelizer, leaves, 10, 10 + rows, 4, 4 + columns);
            std::vector<int> seen(rows, 0);
            for (const auto& [kind, column, r0, r1] : leaves.leaves) {
                EXPECT_EQ(kind, 'c');
                EXPECT_GE(column, 4u);
                EXPECT_LT(column, 4 + columns);
                for (uint64_t r = r0; r < r1; r++) seen[r - 10]++;
            }
            // The rows must be covered exactly once, but how they spread over the columns is left
            // open, since that depends on which worker claims first.
            EXPECT_EQ(seen, std::vector<int>(rows, 1));
        }
}

TEST(ClaimedRange, TwoDimensionalFewRowsKeepTheStaircase) {
    SequentialParallelizer sequential;
    // 6 x 1 has more rows than columns, yet with a single column there is nobody to share with, so
    // it too must match the plain split.
    for (auto [rows, columns] : {std::pair<uint64_t, uint64_t>{3, 7}, {8, 8}, {1, 5}, {20, 100}, {6, 1}}) {
        SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(columns));
        Leaves claimed, plain;
        parallel_for_2d_claimed(sequential, claimed, 0, rows, 0, columns);
        parallel_for_2d(sequential, plain, 0, rows, 0, columns);
        EXPECT_EQ(claimed.sorted(), plain.sorted());
    }
}

}  // namespace
