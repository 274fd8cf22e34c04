// The 64-bit NTT's block engines with the layout's in-cache and buffer
// levels shrunk, so that blocks split into column passes around smaller
// blocks, against the same blocks done whole by the operation's fused entry
// (whose results the entry tests hold against the scalar outer transform):
// every operation, every base, the results equal modulo each prime; where
// the recursion turns; and the blocks form as the one-block form in turn.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/console.h"
#include "support/child_process.h"
#include "transforms/ntt64/ntt64_block_engine_rig.h"
#include "transforms/ntt64/ntt64_block_engines.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {
namespace {

using namespace test;

// The arrays of one run of an operation on n blocks of 2^a rows.
struct EngineRun {
    StoredArray X, S;
    EngineRun(const EngineTables& t, const Ntt64Layout& l, uint32_t a, uint64_t n, uint64_t seed)
        : X(l, n << a), S(l, n << a) {
        X.fill_random(t, seed);
        S.fill_random(t, seed + 1);
    }
    // n = 0: the one-block form on one block.
    void run(const EngineTables& t, const Ntt64Layout& l, Ntt64BlockOp op, uint32_t a, uint64_t n) {
        EngineSlots slots(l, 1);
        run_block_method(t.tables, l, op, a, n, slots.slot_data(0), slots.row.data(), X.data(), S.data(),
                         slots.twiddles.data());
    }
};

class BlockEngines : public ::testing::TestWithParam<EngineShape> {};

// Whole blocks: in-cache 6, buffer 7 take every a <= 6 to the entry.
TEST_P(BlockEngines, ShrunkLevelsEqualTheFusedEntry) {
    const EngineTables t(GetParam());
    const Ntt64Layout whole = t.layout(6, 7);
    struct Limits {
        uint32_t incache, buffer;
    };
    uint32_t ran[8] = {};
    for (const Limits lim : {Limits{2, 2}, Limits{2, 3}, Limits{3, 4}, Limits{4, 4}}) {
        const Ntt64Layout shrunk = t.layout(lim.incache, lim.buffer);
        for (Ntt64BlockOp op : all_block_ops)
            for (uint32_t a = 2; a <= 6; ++a) {
                if (!block_runnable(shrunk, op, a)) continue;
                SCOPED_TRACE(std::string(block_op_name(op)) + " a " + std::to_string(a) + " in-cache " +
                             std::to_string(lim.incache) + " buffer " + std::to_string(lim.buffer));
                EngineRun expected(t, whole, a, 1, 40 + a), actual(t, shrunk, a, 1, 40 + a);
                expected.run(t, whole, op, a, 0);
                actual.run(t, shrunk, op, a, 0);
                ASSERT_EQ(actual.X.reduced(t), expected.X.reduced(t));
                if (block_op_keeps_second(op)) ASSERT_EQ(actual.S.reduced(t), expected.S.reduced(t));
                ran[int(op)] += ntt64_block_fits(shrunk, op, a) ? 0 : 1;
            }
    }
    for (Ntt64BlockOp op : all_block_ops) EXPECT_GE(ran[int(op)], 5u) << block_op_name(op) << ": too few splits";
}

// The blocks form: each block as the one-block form on its own rows, the
// arrays advancing together.
TEST_P(BlockEngines, BlocksFormRunsEachBlockInTurn) {
    const EngineTables t(GetParam());
    const Ntt64Layout l = t.layout(2, 3);
    const uint32_t a = 4;
    for (Ntt64BlockOp op : all_block_ops)
        for (uint64_t n : {uint64_t(1), uint64_t(3)}) {
            SCOPED_TRACE(std::string(block_op_name(op)) + " n " + std::to_string(n));
            EngineRun blocks(t, l, a, n, 7), single(t, l, a, n, 7);
            blocks.run(t, l, op, a, n);
            EngineSlots slots(l, 1);
            const uint64_t step = 4 * (uint64_t(1) << a) * l.stored_row;
            for (uint64_t i = 0; i < n; ++i)
                run_block_method(t.tables, l, op, a, 0, slots.slot_data(0), slots.row.data(),
                                 single.X.data() + i * step, single.S.data() + i * step, slots.twiddles.data());
            ASSERT_EQ(blocks.X.bytes(), single.X.bytes());
            ASSERT_EQ(blocks.S.bytes(), single.S.bytes());
        }
}

INSTANTIATE_TEST_SUITE_P(Bases, BlockEngines, ::testing::ValuesIn(engine_shapes), engine_shape_name);

// Whether a one-block run built twiddle records, i.e. split its block.
bool splits(const EngineTables& t, const Ntt64Layout& l, Ntt64BlockOp op, uint32_t a) {
    EngineRun run(t, l, a, 1, 3);
    EngineSlots slots(l, 1);
    std::memset(static_cast<void*>(slots.twiddles.data()), 0xa5, slots.twiddles.size() * sizeof(Ntt64TwiddleRow));
    const std::vector<Ntt64TwiddleRow> before = slots.twiddles;
    run_block_method(t.tables, l, op, a, 0, slots.slot_data(0), slots.row.data(), run.X.data(), run.S.data(),
                     slots.twiddles.data());
    return std::memcmp(before.data(), slots.twiddles.data(), before.size() * sizeof(Ntt64TwiddleRow)) != 0;
}

// A block of exactly the in-cache levels goes to the entry, one more level
// splits; mul and mul_keep split at the buffer levels even when the block
// fits in cache, as both operands' rows must fit the buffer.
TEST(BlockEngineTurns, InCacheAndBufferLimits) {
    const EngineTables t(engine_shapes[0]);
    const Ntt64Layout l = t.layout(4, 4);
    for (Ntt64BlockOp op : all_block_ops) {
        SCOPED_TRACE(block_op_name(op));
        EXPECT_FALSE(splits(t, l, op, 3));
        EXPECT_EQ(splits(t, l, op, 4), ntt64_block_two_operand(op));
        EXPECT_TRUE(splits(t, l, op, 5));
    }
    const Ntt64Layout roomy = t.layout(4, 5);
    for (Ntt64BlockOp op : {Ntt64BlockOp::mul, Ntt64BlockOp::mul_keep}) EXPECT_FALSE(splits(t, roomy, op, 4));
}

// A block that can neither go to its entry nor lose two levels to column
// passes is refused, not recursed on for ever (mul at two levels in a
// two-level buffer) nor handed to the record builders (three levels).
TEST(BlockEngineTurns, UnsplittableBlocksAreRefused) {
    for (const auto& [op, a] : {std::pair{Ntt64BlockOp::mul, 2u}, std::pair{Ntt64BlockOp::sqr, 3u}}) {
        const ChildResult r = run_in_child([op = op, a = a] {
            Console::color_enabled = false;
            const EngineTables t(engine_shapes[0]);
            splits(t, t.layout(2, 2), op, a);
        });
        EXPECT_EQ(r.exit_code, 1) << block_op_name(op);
        EXPECT_NE(r.output.find("Invalid Function Parameters"), std::string::npos) << r.output;
    }
}

// The arrays only an entry reads stay as they were through a split.
TEST(BlockEngineTurns, ReadOnlyArraysStayUntouched) {
    const EngineTables t(engine_shapes[1]);
    const Ntt64Layout l = t.layout(2, 3);
    for (Ntt64BlockOp op : {Ntt64BlockOp::inverse_fsqr, Ntt64BlockOp::inverse_fmul, Ntt64BlockOp::mul_stored_b}) {
        SCOPED_TRACE(block_op_name(op));
        EngineRun run(t, l, 5, 1, 9);
        const std::vector<uint64_t> before = run.S.bytes();
        run.run(t, l, op, 5, 0);
        EXPECT_EQ(run.S.bytes(), before);
    }
}

}  // namespace
}  // namespace kvp
