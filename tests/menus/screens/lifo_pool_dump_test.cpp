// The pool report: the figures, one row per block with the free space
// before it, the fragmentation, and the pool with no block in use.
#include "menus/screens/lifo_pool_dump.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "console_capture.h"
#include "core/text_format.h"

namespace kvp {
namespace {

std::string commas(uint64_t x) {
    std::string digits = std::to_string(x);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
    return digits;
}

// A pool of 4096 bytes whose table holds `blocks` as offsets from base.
struct PoolMemory {
    std::vector<uint64_t> words = std::vector<uint64_t>(512, 0);
    LifoPool pool{};

    explicit PoolMemory(const std::vector<std::pair<uint64_t, uint64_t>>& blocks) {
        pool.parent = 7;
        pool.base = reinterpret_cast<uint64_t>(words.data());
        pool.top = pool.base + 4096;
        pool.active = blocks.size();
        pool.peak_active = blocks.size() + 2;
        pool.table_bottom = pool.top - 16 * blocks.size();
        pool.heap_top = pool.base;
        for (size_t i = 0; i < blocks.size(); i++) {
            words[512 - 2 * (i + 1)] = pool.base + blocks[i].first;
            words[512 - 2 * (i + 1) + 1] = blocks[i].second;
            pool.heap_top = pool.base + blocks[i].first + blocks[i].second;
        }
        pool.peak_top = pool.heap_top + 64;
    }

    std::string head() const {
        return "Heap Table Dump:\n"
               "Parent              7\n"
               "Total Size          4,096\n"
               "Active Allocations  " +
               commas(pool.active) + "\nPeak Allocations    " + commas(pool.peak_active) +
               "\nCurrent Usage       " + commas(pool.heap_top - pool.base) + "\nPeak Heap Usage     " +
               commas(pool.peak_top - pool.base) + "\nStart " + commas(pool.base) + "\nEnd   " + commas(pool.top) +
               "\n";
    }
    std::string block(uint64_t offset, uint64_t size) const {
        return "Base: " + std::to_string(pool.base + offset) + "   Size: " + to_string_bytes(size, 3) + "\n";
    }
    std::string tail(uint64_t free) const {
        return "Table Limit         : " + std::to_string(pool.table_bottom) + "\nFragmentation       : " +
               commas(free) + "\n\n";
    }
};

std::string dump(const LifoPool& pool) {
    test::ConsoleCapture console({}, false);
    LifoPool::dump(pool);
    return console.take();
}

TEST(LifoPoolDump, OneBlockAtTheBaseHasNoFreeSpace) {
    PoolMemory memory({{0, 1024}});
    EXPECT_EQ(dump(memory.pool), memory.head() + memory.block(0, 1024) + memory.tail(0));
}

// Gaps before the first block and between blocks are listed and summed;
// the space above the last block is not fragmentation.
TEST(LifoPoolDump, GapsAreListedAndSummed) {
    PoolMemory memory({{16, 100}, {1116, 2000}, {3116, 8}});
    EXPECT_EQ(dump(memory.pool), memory.head() + "Free Space: 16\n" + memory.block(16, 100) +
                                     "Free Space: 1,000\n" + memory.block(1116, 2000) + memory.block(3116, 8) +
                                     memory.tail(1016));
}

// A block that starts inside the one before is shown but is not counted as
// (wrapped, enormous) free space.
TEST(LifoPoolDump, OverlappingBlockIsNotFreeSpace) {
    PoolMemory memory({{0, 100}, {50, 100}});
    EXPECT_EQ(dump(memory.pool), memory.head() + memory.block(0, 100) + memory.block(50, 100) + memory.tail(0));
}

TEST(LifoPoolDump, NoActiveAllocationsStopsAfterTheFigures) {
    PoolMemory memory({});
    EXPECT_EQ(dump(memory.pool), memory.head() + "No Active Allocations\n");
}

}  // namespace
}  // namespace kvp
