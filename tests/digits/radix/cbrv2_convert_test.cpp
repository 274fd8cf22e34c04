// The CBRv2 recursion and its power table against an exact GMP oracle.
#include "digits/radix/cbrv2_convert.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "constants/constants_fixture.h"
#include "core/exceptions.h"
#include "digits/radix/cbrv2_table.h"
#include "functions/capturing_status.h"
#include "functions/newton/newton_fixture.h"
#include "multiply/copy_multiplier.h"
#include "conversion_runs.h"
#include "radix_oracle.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/shared_parallelizer.h"

namespace kvp {
namespace {

using test::AlignedBlock;
using test::BasicConversion;
using test::Conversion;
using test::CopyTable;
using test::expect_exact_but_last;
using test::R19;
using test::random_words;
using test::Mpz;
using test::TableScope;

// One task and a size of 2 x 16384 x 64 = 2097152 cover the conversions up to 20000 words; the
// 40000-word test asks for larger tables of its own.
TransformTableSet* start_up() { return test::newton_context(1, 2 * 16384 * 64).tables; }

TEST(CBRv2, RandomFractionsMatchTheExactConversionForAnyTaskCount) {
    TransformTableSet* tables = start_up();
    // 15 and 16 lie on either side of the length below which the far tests expect a direct kernel
    // and no power table.
    for (const uint64_t n : {1u, 15u, 16u, 31u, 1000u, 5000u}) {
        SCOPED_TRACE(n);
        const std::vector<uint64_t> x = random_words(n, 77 + n);
        Conversion one(n, 1, tables);
        const std::vector<uint64_t> words = one.run(x, n);
        // Only the one-task words are held against the oracle, which lets the last word differ.
        // The runs with more tasks must then equal them in every word, the last one included.
        expect_exact_but_last(x, words);
        for (const uint64_t tasks : {2u, 8u}) {
            Conversion more(n, tasks, tables);
            EXPECT_EQ(more.run(x, n), words) << tasks << " tasks";
        }
    }
}

// The halves of the upper levels run as pairs of tasks: the words are the
// same whatever the task count and the framework.
TEST(CBRv2, TheSameWordsForEveryTaskCountAndFramework) {
    TransformTableSet* tables = start_up();
    const uint64_t n = 20000;
    const std::vector<uint64_t> x = random_words(n, 1414);
    Conversion one(n, 1, tables);
    const std::vector<uint64_t> words = one.run(x, n);
    expect_exact_but_last(x, words);
    for (const char* name : {"none", "spawn", "cppasync", "pushpool", "taskqueue"}) {
        // Declared outside the task loop, since each conversion gets only a raw pointer and the
        // parallelizer must outlive it.
        const std::unique_ptr<Parallelizer> parallelizer = create_framework(name)->make_parallelizer();
        for (const uint64_t tasks : {3u, 8u}) {
            SCOPED_TRACE(::testing::Message() << name << ", " << tasks << " tasks");
            Conversion more(n, tasks, tables, nullptr, parallelizer.get());
            EXPECT_EQ(more.run(x, n), words);
        }
    }
}

TEST(CBRv2, ProgressShowsTheSquaresAndEveryItemIsPopped) {
    TransformTableSet* tables = start_up();
    const std::vector<uint64_t> x = random_words(5000, 8);
    test::CapturingStatusNode sink;
    // The constructor builds the power table, so the squares' labels are there to check before
    // run() is called. 10^190 fills 10 words, but its factor 2^190 makes the lowest 190 / 64 = 2
    // of them zero, which leaves the 8 that are squared.
    Conversion shown(5000, 2, tables, &sink);
    // 9 levels: 8 squares, the first of 10^190 kept in 8 of its 10 words:
    // its square's floor(16 x 19.2659...) + 1 = 309 digits.
    ASSERT_EQ(sink.redraws.size(), 8u);
    EXPECT_EQ(sink.redraws[0], "Y:( 309 )");
    EXPECT_TRUE(sink.line.empty());
    const std::vector<uint64_t> words = shown.run(x, 5000);
    EXPECT_TRUE(sink.line.empty());
    // The same conversion without a sink: reporting progress must not change a word.
    Conversion quiet(5000, 2, tables);
    EXPECT_EQ(quiet.run(x, 5000), words);
}

TEST(CBRv2, ThirtyTwoBitWordsConvertToTheirWordRadix) {
    TransformTableSet* tables = start_up();
    constexpr uint32_t R9 = 1000000000u;
    for (const uint64_t n : {15u, 100u, 3000u}) {
        SCOPED_TRACE(n);
        std::vector<uint32_t> x(n);
        std::mt19937 rng(static_cast<uint32_t>(n));
        // Seeded by the length, so a failing length gives the same input again.
        for (uint32_t& w : x) w = rng();
        BasicConversion<uint32_t> one(R9, n, 1, tables);
        const std::vector<uint32_t> words = one.run(x, n);
        test::expect_exact_but_last<uint32_t>(x, words, R9);
        BasicConversion<uint32_t> four(R9, n, 4, tables);
        EXPECT_EQ(four.run(x, n), words);
    }
}

TEST(CBRv2, ConversionsPastTheFftRange) {
    const uint64_t n = 40000;
    const std::vector<uint64_t> x = random_words(n, 4041);
    // 4 x 40000 x 64 = 10240000, about five times what start_up() asks for.
    TransformTableSet* tables = test::newton_context(1, 2 * 2 * n * 64).tables;
    Conversion conversion(n, 4, tables);
    expect_exact_but_last(x, conversion.run(x, n));
}

TEST(CBRv2, PowerTableHoldsThePowersWithoutTheirZeroWords) {
    CopyTable<uint64_t> copy;
    TableScope<uint64_t> scope(copy.table);
    Conversion conversion(1000, 1, nullptr);
    const ConvertPlanP<uint64_t>& plan = conversion.plan;
    for (uint32_t k = 0; k < plan.levels; k++) {
        // An entry starts with its count of 32-bit words; the words follow from head + 1, least
        // significant first. This plain form comes from the copy multiplier, which the scope puts
        // in place for conversions given null tables.
        const uint64_t* head = reinterpret_cast<const uint64_t*>(conversion.table->get() + plan.spectrum_offset[k]);
        Mpz got, expect, R;
        mpz_import(got.v, head[0], -1, 4, 0, 0, head + 1);
        // The plan counts the dropped zero words in 64-bit units, though the kept words are
        // counted in 32-bit ones. Shifting them back in must give exactly (10^19)^(base_len 2^k).
        mpz_mul_2exp(got.v, got.v, 64 * plan.shift_words[k]);
        mpz_import(R.v, 1, -1, 8, 0, 0, &R19);
        mpz_pow_ui(expect.v, R.v, plan.base_len << k);
        EXPECT_EQ(mpz_cmp(got.v, expect.v), 0) << k;
    }
}

TEST(CBRv2, ADamagedPowerTableIsAnOverlapMismatch) {
    CopyTable<uint64_t> copy;
    TableScope<uint64_t> scope(copy.table);
    struct Case {
        uint64_t n, tasks;
        const char* function;
    };
    // 1000 words run in place; 5000 words on 2 tasks split at the top level.
    for (const Case c : {Case{1000, 1, "CBRv2::convert_L()"}, Case{5000, 2, "CBRv2::convert_T()"}}) {
        Conversion conversion(c.n, c.tasks, nullptr);
        const ConvertPlanP<uint64_t>& plan = conversion.plan;
        uint64_t* head = reinterpret_cast<uint64_t*>(conversion.table->get() + plan.spectrum_offset[plan.levels - 1]);
        // Flips a bit in the top 32-bit word of the largest power, after the build and before the
        // run. An error that high reaches the leading digits of the product, where the two halves
        // are compared; a low bit could vanish in the rounding.
        reinterpret_cast<uint32_t*>(head + 1)[head[0] - 1] ^= 0x100u;
        try {
            conversion.run(random_words(c.n, 5), c.n);
            ADD_FAILURE() << "no exception";
        } catch (const AlgorithmFailedException& e) {
            EXPECT_EQ(e.function, c.function);
            // Only the start of the message is fixed, as the two words depend on the input. RL is
            // the whole length because the damaged power is used at the top split alone.
            EXPECT_EQ(e.message.rfind("Overlap Mismatch:\n    RL = " + std::to_string(c.n) + "\n    Expected = ", 0),
                      0u)
                << e.message;
        }
    }
}

// Each level's square has as many zero low words as the plan counts for
// its power: a square that gains or loses its zero low word (a failing
// multiplier) stops the table before the level is kept.
TEST(CBRv2, ASquareWithOtherZeroWordsThanPlannedIsRefused) {
    CopyTable<uint64_t> copy;
    TableScope<uint64_t> scope(copy.table);
    test::copy_stats().reset();
    // 5000 words: 9 levels, 8 squares; some gain a zero word, some do not.
    uint32_t gained = 0, lost = 0;
    for (uint32_t level = 1; level <= 8; level++) {
        SCOPED_TRACE(level);
        uint32_t squares = 0;
        test::copy_stats().tamper = [&](uint32_t* out, uint64_t s, uint64_t, uint64_t, uint64_t) {
            // The build multiplies only to square, so this count picks out the square of one
            // level.
            if (++squares != level) return;
            ASSERT_EQ(s, 0u);
            // The two lowest 32-bit words form one 64-bit word. Without its two zero words 10^190
            // still has the factor 2^62, so its square has 2^124 and one zero low word. 10^6080
            // drops exactly 6080 / 64 = 95 words and is odd from there on, so squares 6 to 8 have
            // none.
            if ((out[0] | out[1]) == 0) {
                out[0] = 1;
                lost++;
            } else {
                out[0] = out[1] = 0;
                gained++;
            }
        };
        try {
            Conversion conversion(5000, 1, nullptr);
            ADD_FAILURE() << "no exception";
        } catch (const AlgorithmFailedException& e) {
            EXPECT_EQ(e.function, "kvp_CBRv2_ci_btrf_build_table()");
            EXPECT_EQ(e.message, "Mismatching exponents.");
        }
        // The build stopped at the altered square and computed no further one.
        EXPECT_EQ(squares, level);
    }
    // Both kinds of damage must have occurred, or one branch of the hook went untested.
    EXPECT_GT(gained, 0u);
    EXPECT_GT(lost, 0u);
    test::copy_stats().reset();
}

TEST(CBRv2, JoinsRepairWrapsAndLetADifferenceOfOneStand) {
    constexpr uint64_t W = 1000;
    std::vector<uint64_t> block = {999, 999, 5};
    // The pointer is one past the block's top word. Expected 0 against actual 999 is a difference
    // of one across the wrap of radix 1000, so one is added at the lowest word and carries through
    // both 999s into the 5.
    CBRv2::check_overlap<uint64_t>("f", W, block.data() + 3, 3, 6, 0, 999);
    EXPECT_EQ(block, (std::vector<uint64_t>{0, 0, 6}));
    block = {0, 0, 5};
    // The opposite wrap: one is subtracted, and the borrow turns both zeros into 999 and the 5
    // into 4.
    CBRv2::check_overlap<uint64_t>("f", W, block.data() + 3, 3, 6, 999, 0);
    EXPECT_EQ(block, (std::vector<uint64_t>{999, 999, 4}));
    // Equal words, or words one apart without a wrap, are accepted and the block is left alone.
    for (const auto& [m, l] : std::vector<std::pair<uint64_t, uint64_t>>{{5, 6}, {6, 5}, {0, 1}, {999, 998}, {4, 4}}) {
        block = {1, 2, 3};
        CBRv2::check_overlap<uint64_t>("f", W, block.data() + 3, 3, 6, m, l);
        EXPECT_EQ(block, (std::vector<uint64_t>{1, 2, 3}));
    }
    try {
        // Two apart is neither rounding nor a wrap, so it throws. The RL reported is the fifth
        // argument, 6, and not the block's 3 words.
        CBRv2::check_overlap<uint64_t>("CBRv2::convert_L()", W, block.data() + 3, 3, 6, 5, 7);
        FAIL();
    } catch (const AlgorithmFailedException& e) {
        EXPECT_EQ(e.function, "CBRv2::convert_L()");
        EXPECT_EQ(e.message, "Overlap Mismatch:\n    RL = 6\n    Expected = 5\n    Actual   = 7");
    }
}

}  // namespace
}  // namespace kvp
