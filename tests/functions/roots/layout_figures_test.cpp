// Scratch layouts of the Newton functions (declared beside each function),
// figure by figure.
//
// The tables behind the planners have one row each, with figures that are
// simple functions of the length L and the task count t:
//   in memory: spectrum 16 L, work 8 L + 40 + 64 (t - 1), so a product of L
//              words needs 40 L + 40 + 64 (t - 1) bytes; the multiplier the
//              table builds reports spectrum 16 L + 64 and work 8 L + 64 t;
//   far:       far 32 L, memory 4 L + 24 + 128 (t - 1); the far multiplier
//              reports spectrum 16 L and work 2 L + 8.
// The expected figures below were worked out separately from the layout
// formulas for these tables, for 32-bit and 64-bit words.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/exceptions.h"
#include "functions/newton/division.h"
#include "functions/newton/invsqrt.h"
#include "functions/newton/reciprocal.h"
#include "functions/roots/agm.h"
#include "functions/roots/nth_root.h"
#include "functions/roots/power.h"
#include "farmemory/in_memory_far.h"
#include "multiply/algorithm_table.h"
#include "multiply/far_products.h"
#include "multiply/memory_fakes.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::InMemoryFarAllocator;

using test::FarFigures;
using test::FigureAlgorithm;
using test::FigureSwapAlgorithm;
using test::LinearFigures;

// Plans layouts against two one-row product tables, so that every expected figure follows from the
// formulas of the fake algorithms alone. The tables are registered per word type for the length of
// one test, and the planners look them up there instead of receiving them as arguments. The typed
// tests run once for each word type; their bodies need this-> to reach the members, because the
// base class depends on the type parameter.
template <typename W>
class NewtonLayouts : public ::testing::Test {
protected:
    static constexpr int wi = sizeof(W) == 4 ? 0 : 1;  // row of the expected tables

    NewtonLayouts() {
        // The row's limit is the largest word count whose bit count still fits in 64 bits, 2^59 -
        // 1 for 32-bit words and 2^58 - 1 for 64-bit words, so no length in these tests runs off
        // the table.
        basic_.add(~uint64_t(0) / (8 * sizeof(W)), &algorithm_);
        swap_.add(~uint64_t(0) / (8 * sizeof(W)), &swap_algorithm_);
        set_product_table<W>(&basic_);
        set_far_product_table<W>(&swap_);
    }
    // The destructor body runs before the members are destroyed, so the registered pointers are
    // cleared while the tables still exist. Without this a later planner would follow a pointer
    // into a dead fixture.
    ~NewtonLayouts() override {
        set_product_table<W>(nullptr);
        set_far_product_table<W>(nullptr);
    }

    // The memory size is an arbitrary recognisable number: the tests only check that a planner
    // copies it into its record, and no expected figure depends on it. The context points at this
    // fixture's allocator, so it must not outlive the test.
    SwapContext context(uint64_t tds) { return SwapContext{&resource_, 123456, tds}; }

    // With L = 18 and t = 3 a product takes 40 * 18 + 40 + 64 * 2 = 888 bytes, which is the kernel
    // scratch at e = 10 before it is rounded up to 896. Changing one of these numbers invalidates
    // the expected tables below.
    FigureAlgorithm<W> algorithm_{LinearFigures{16, 8, 40, 64, 0}};
    // With L = 10 this gives 320 far bytes, and 40 + 24 = 64 bytes of memory for one task or 192
    // for two, the figures of the first rows in SwapSquares.
    FigureSwapAlgorithm<W> swap_algorithm_{FarFigures{32, 4, 24, 128}};
    // The tables hold pointers to the algorithms above, so they are declared after them and
    // destroyed before them.
    AlgorithmTable basic_{"linear", 8 * sizeof(W)};
    AlgorithmTable swap_{"linear far", 8 * sizeof(W)};
    InMemoryFarAllocator resource_;
};
using test::WordTypes;
TYPED_TEST_SUITE(NewtonLayouts, WordTypes);

// The record a swap-mode planner fills for (context, n).
template <typename Layout>
Layout swap_planned(void (*plan)(Layout&, const SwapContext&, uint64_t), const SwapContext& context, uint64_t n) {
    // Layout is deduced from the planner's first parameter, so a caller passes only the function
    // and gets back the matching record type. This lets one generic check serve planners with
    // different records.
    Layout record;
    plan(record, context, n);
    return record;
}

TYPED_TEST(NewtonLayouts, KernelLevelsRunAtTenWordsAtMost) {
    using W = TypeParam;
    constexpr bool w32 = sizeof(W) == 4;
    // The reciprocal's kernel keeps the task count; with 32-bit words its
    // temporaries are one line of 16 words for every e from 1 to 10.
    for (uint64_t n = 1; n <= 12; n++) {
        SCOPED_TRACE(n);
        ReciprocalLayout<W> r;
        plan_newton_memory_b<W>(r, n, 3);
        // The kernel's length follows n up to 10 and then stays there: n = 11 and n = 12 must give
        // the same kernel as n = 10.
        const uint64_t e = n < 10 ? n : 10;
        EXPECT_EQ(r.kernel.p, e);
        EXPECT_EQ(r.kernel.tds, 3u);
        EXPECT_EQ(r.kernel.result_words, e + 3);
        // The figures agree with e + 6 words rounded up to whole 64-byte lines. A line holds 8
        // 64-bit words, so e = 2 fits in one and e = 3 needs two, while 16 32-bit words hold even
        // e = 10.
        EXPECT_EQ(r.kernel.temp_words, w32 ? 16u : (e <= 2 ? 8u : 16u));
        // This is the product formula at L = e + 8 with three tasks, rounded up to 64 bytes: e = 1
        // gives 400 + 128 = 528, hence 576.
        EXPECT_EQ(r.kernel.scratch_bytes, (40 * (e + 9) + 128 + 63) / 64 * 64);
    }
}

TYPED_TEST(NewtonLayouts, PlannersRaiseWhatTheTablesRaise) {
    using W = TypeParam;
    FigureAlgorithm<W> small{LinearFigures{16, 8, 40, 64, 0}};
    AlgorithmTable table("short", 8 * sizeof(W));
    // The row ends at 100 words, so the first product of 101 words has no algorithm. This table
    // replaces the fixture's for the current word type, and the fixture's destructor unregisters
    // it.
    table.add(100, &small);
    set_product_table<W>(&table);
    InvsqrtLayout<W> r;
    // The longest product planned here has n + 8 words: 92 reaches exactly 100 and passes, 93 asks
    // for 101 and is refused.
    EXPECT_NO_THROW(plan_newton_memory<W>(r, 92, 1));
    // A plain try block instead of EXPECT_THROW, because the exception's fields are checked too;
    // ADD_FAILURE reports a planner that returns normally.
    try {
        plan_newton_memory<W>(r, 93, 1);
        ADD_FAILURE();
    } catch (const LimitExceededException& e) {
        EXPECT_EQ(e.function, "AlgorithmTableB::mSBsizes()");
        EXPECT_EQ(e.attempted, 101u);
    }
    // The kernel level was filled before the full level failed.
    EXPECT_EQ(r.kernel.result_words, 14u);
    DivisionLayout<W> d;
    // The reciprocal at 47 words fits; the multiplier for 101 words does not.
    EXPECT_THROW(plan_newton_memory_full<W>(d, 92, 1), LimitExceededException);
    // The reciprocal runs at 92 / 2 + 1 = 47 words. Its length is still readable after the throw
    // because the planner fills that part of the record before it asks for the long multiplier.
    EXPECT_EQ(d.reciprocal.p, 47u);
}

// ---- swap mode ----

TYPED_TEST(NewtonLayouts, SwapSquares) {
    using W = TypeParam;
    // The figures come from squares planned at L = 2n + 8 words. For n = 100, L is 208: ram is 4 *
    // 208 + 24 = 856, far1 is 32 * 208 plus the 103 result words, 6656 + 412 = 7068 with 32-bit
    // words, and far2 counts the 6656 twice, 13724. A second task adds 128 bytes of ram and
    // nothing to far.
    struct Case {
        uint64_t n, tds, words, ram, far1, far2;
    };
    const std::vector<Case> cases[2] = {{{1, 1, 4, 64, 336, 656},
            {1, 2, 4, 192, 336, 656},
            {9, 1, 12, 128, 880, 1712},
            {9, 2, 12, 256, 880, 1712},
            {100, 1, 103, 856, 7068, 13724},
            {100, 2, 103, 984, 7068, 13724},
            {101, 1, 104, 864, 7136, 13856},
            {101, 2, 104, 992, 7136, 13856},
            {1000, 1, 1003, 8056, 68268, 132524},
            {1000, 2, 1003, 8184, 68268, 132524}}, {{1, 1, 4, 64, 352, 672},
            {1, 2, 4, 192, 352, 672},
            {9, 1, 12, 128, 928, 1760},
            {9, 2, 12, 256, 928, 1760},
            {100, 1, 103, 856, 7480, 14136},
            {100, 2, 103, 984, 7480, 14136},
            {101, 1, 104, 864, 7552, 14272},
            {101, 2, 104, 992, 7552, 14272},
            {1000, 1, 1003, 8056, 72280, 136536},
            {1000, 2, 1003, 8184, 72280, 136536}}};
    for (const Case& c : cases[this->wi]) {
        // The trace number packs both parameters: 1002 means n = 100 with two tasks.
        SCOPED_TRACE(c.n * 10 + c.tds);
        const SwapContext context = this->context(c.tds);
        SwapSquareLayout<W> one, two;
        plan_swap_square_memory<W>(one, context, c.n);
        plan_swap_square2_memory<W>(two, context, c.n);
        // The two planners must agree in everything but the far figure, which is compared
        // separately after the loop.
        for (const SwapSquareLayout<W>* r : {&one, &two}) {
            EXPECT_EQ(r->p, c.n);
            EXPECT_EQ(r->context.far, context.far);
            EXPECT_EQ(r->context.memory_bytes, 123456u);
            EXPECT_EQ(r->context.tasks, c.tds);
            EXPECT_EQ(r->words, c.words);
            EXPECT_EQ(r->ram, c.ram);
        }
        EXPECT_EQ(one.far, c.far1);
        EXPECT_EQ(two.far, c.far2);
    }
}

TYPED_TEST(NewtonLayouts, SwapReciprocalAndInverseSquareRoots) {
    using W = TypeParam;
    // ram is the same from n = 1 to n = 1000, since the part that runs in memory is planned at a
    // fixed length; only the second task adds 64 bytes. The far figures carry the growth with n.
    struct Figures {
        uint64_t ram, far, product_far;
    };
    // The reciprocal's, the word's and the float's inverse square root's.
    struct Case {
        uint64_t n, tds;
        Figures reciprocal, word, flt;
    };
    // RAM starts from the in-memory kernel total at 100 words.
    const std::vector<Case> cases[2] = {{{1, 1, {5504, 600, 576}, {5504, 628, 576}, {7488, 916, 864}},
            {1, 2, {5568, 600, 576}, {5568, 628, 576}, {7552, 916, 864}},
            {9, 1, {5504, 1176, 1088}, {5504, 1204, 1088}, {7488, 2004, 1888}},
            {9, 2, {5568, 1176, 1088}, {5568, 1204, 1088}, {7552, 2004, 1888}},
            {100, 1, {5504, 7728, 6912}, {5504, 7756, 6912}, {7488, 14412, 13568}},
            {100, 2, {5568, 7728, 6912}, {5568, 7756, 6912}, {7552, 14412, 13568}},
            {101, 1, {5504, 7800, 6976}, {5504, 7828, 6976}, {7488, 14516, 13664}},
            {101, 2, {5568, 7800, 6976}, {5568, 7828, 6976}, {7552, 14516, 13664}},
            {1000, 1, {5504, 72528, 64512}, {5504, 72556, 64512}, {7488, 136812, 128768}},
            {1000, 2, {5568, 72528, 64512}, {5568, 72556, 64512}, {7552, 136812, 128768}}},
        {{1, 1, {6272, 624, 576}, {6272, 680, 576}, {8256, 968, 864}},
            {1, 2, {6336, 624, 576}, {6336, 680, 576}, {8320, 968, 864}},
            {9, 1, {6272, 1264, 1088}, {6272, 1320, 1088}, {8256, 2120, 1888}},
            {9, 2, {6336, 1264, 1088}, {6336, 1320, 1088}, {8320, 2120, 1888}},
            {100, 1, {6272, 8544, 6912}, {6272, 8600, 6912}, {8256, 15256, 13568}},
            {100, 2, {6336, 8544, 6912}, {6336, 8600, 6912}, {8320, 15256, 13568}},
            {101, 1, {6272, 8624, 6976}, {6272, 8680, 6976}, {8256, 15368, 13664}},
            {101, 2, {6336, 8624, 6976}, {6336, 8680, 6976}, {8320, 15368, 13664}},
            {1000, 1, {6272, 80544, 64512}, {6272, 80600, 64512}, {8256, 144856, 128768}},
            {1000, 2, {6336, 80544, 64512}, {6336, 80600, 64512}, {8320, 144856, 128768}}}};
    for (const Case& c : cases[this->wi]) {
        SCOPED_TRACE(c.n * 10 + c.tds);
        // Each level's result and temporaries are n + result and n + temp
        // words.
        const auto expect_level = [&](const char* name, const auto plan, const Figures& f, uint64_t result,
                                      uint64_t temp) {
            SCOPED_TRACE(name);
            // The planners return different record types, so the lambda is generic and relies only
            // on the field names they share.
            const auto r = swap_planned(plan, this->context(c.tds), c.n);
            EXPECT_EQ(r.p, c.n);
            EXPECT_EQ(r.result_words, c.n + result);
            EXPECT_EQ(r.temp_words, c.n + temp);
            EXPECT_EQ(r.ram, f.ram);
            // far is product_far plus the result and temporary words. For the reciprocal at n =
            // 100 with 32-bit words that is 6912 + (102 + 102) * 4 = 7728.
            EXPECT_EQ(r.far, f.far);
            EXPECT_EQ(r.product_far, f.product_far);
        };
        // The last two arguments are the words added to n for the result and for the temporaries;
        // both inverse square roots use 4 and 7 and differ only in their products and kernels.
        expect_level("reciprocal", &plan_swap_reciprocal_memory<W>, c.reciprocal, 2, 2);
        expect_level("word", &plan_swap_memory<W>, c.word, 4, 7);
        expect_level("float", &plan_swap_invsqrt_float_memory<W>, c.flt, 4, 7);
    }
}

TYPED_TEST(NewtonLayouts, SwapDivision) {
    using W = TypeParam;
    // m is n / 2 + 1 in integer division, so 100 and 101 both give 51, and a is n - m + 5. y is
    // the sum of the three temporaries, a + (m + 2) + (m + 5): for n = 100, 54 + 53 + 56 = 163.
    struct Case {
        uint64_t n, tds, m, a, y, product_far, ram, far;
    };
    // The in-memory kernel is the division at n up to 100 words and the
    // reciprocal at 100 words above: RAM drops from n = 100 to n = 101.
    const std::vector<Case> cases[2] = {{{1, 1, 1, 5, 14, 576, 1200, 644},
            {1, 2, 1, 5, 14, 576, 1264, 644},
            {9, 1, 5, 9, 26, 864, 1648, 1012},
            {9, 2, 5, 9, 26, 864, 1712, 1012},
            {100, 1, 51, 54, 163, 5232, 7704, 6292},
            {100, 2, 51, 54, 163, 5232, 7768, 6292},
            {101, 1, 51, 55, 164, 5280, 5504, 6348},
            {101, 2, 51, 55, 164, 5280, 5568, 6348},
            {1000, 1, 501, 504, 1513, 48432, 5504, 58492},
            {1000, 2, 501, 504, 1513, 48432, 5568, 58492}}, {{1, 1, 1, 5, 14, 576, 1200, 712},
            {1, 2, 1, 5, 14, 576, 1264, 712},
            {9, 1, 5, 9, 26, 864, 1776, 1160},
            {9, 2, 5, 9, 26, 864, 1840, 1160},
            {100, 1, 51, 54, 163, 5232, 8664, 7352},
            {100, 2, 51, 54, 163, 5232, 8728, 7352},
            {101, 1, 51, 55, 164, 5280, 6272, 7416},
            {101, 2, 51, 55, 164, 5280, 6336, 7416},
            {1000, 1, 501, 504, 1513, 48432, 6272, 68552},
            {1000, 2, 501, 504, 1513, 48432, 6336, 68552}}};
    for (const Case& c : cases[this->wi]) {
        SCOPED_TRACE(c.n * 10 + c.tds);
        SwapDivisionLayout<W> r;
        plan_swap_newton_memory<W>(r, this->context(c.tds), c.n);
        EXPECT_EQ(r.p, c.n);
        EXPECT_EQ(r.m, c.m);
        EXPECT_EQ(r.reciprocal.p, c.m);
        EXPECT_EQ(r.a_words, c.a);
        EXPECT_EQ(r.b1_words, c.m + 2);
        EXPECT_EQ(r.b2_words, c.m + 5);
        EXPECT_EQ(r.result_words, c.n + 2);
        EXPECT_EQ(r.temp_words, c.y);
        EXPECT_EQ(r.product_far, c.product_far);
        EXPECT_EQ(r.ram, c.ram);
        // far again adds the result and temporary words to the products: at n = 100 with 32-bit
        // words, 5232 + (102 + 163) * 4 = 6292.
        EXPECT_EQ(r.far, c.far);
    }
}

TYPED_TEST(NewtonLayouts, SwapNthRoot) {
    using W = TypeParam;
    struct Case {
        uint64_t n, tds, ram, far;
    };
    const std::vector<Case> cases[2] = {{{1, 1, 9408, 664},
            {1, 2, 9472, 664},
            {9, 1, 9408, 1748},
            {9, 2, 9472, 1748},
            {100, 1, 9408, 13944},
            {100, 2, 9472, 13944},
            {101, 1, 9408, 14076},
            {101, 2, 9472, 14076},
            {1000, 1, 9408, 134544},
            {1000, 2, 9472, 134544}}, {{1, 1, 10304, 688},
            {1, 2, 10368, 688},
            {9, 1, 10304, 1832},
            {9, 2, 10368, 1832},
            {100, 1, 10304, 14576},
            {100, 2, 10368, 14576},
            {101, 1, 10304, 14712},
            {101, 2, 10368, 14712},
            {1000, 1, 10304, 140576},
            {1000, 2, 10368, 140576}}};
    for (const Case& c : cases[this->wi]) {
        SCOPED_TRACE(c.n * 10 + c.tds);
        SwapNthRootLayout<W> r;
        plan_swap_nth_root_memory<W>(r, this->context(c.tds), c.n);
        // The square inside the root's record must have the far figure that the two-spectrum
        // square planner gives on its own. At n = 100 with 32-bit words that is 13724 of the
        // root's 13944 bytes.
        SwapSquareLayout<W> two;
        plan_swap_square2_memory<W>(two, this->context(c.tds), c.n);
        EXPECT_EQ(r.square.far, two.far);
        EXPECT_EQ(r.result_words, c.n + 2);
        EXPECT_EQ(r.ram, c.ram);
        EXPECT_EQ(r.far, c.far);
    }
}

TYPED_TEST(NewtonLayouts, SwapAgm) {
    using W = TypeParam;
    // ram is the larger of the float inverse square root's figure and a far product's memory at L
    // = 2n + 10. For n = 1000 with one task the product needs 4 * 2010 + 24 = 8064 bytes: that
    // exceeds 7488 with 32-bit words but not 8256 with 64-bit words. number_far is 2n + 8 words
    // and ignores the argument sizes.
    struct Case {
        uint64_t a, b, n, tds, ram, far, number_far, words;
    };
    // The argument sizes enter only through V = max(n + 6, a, b).
    const std::vector<Case> cases[2] = {{{0, 0, 1, 1, 7488, 1268, 40, 7},
            {0, 0, 100, 2, 7552, 15952, 832, 106},
            {0, 0, 1000, 1, 8064, 149152, 8032, 1006},
            {50, 3, 9, 1, 7488, 2732, 104, 50},
            {3, 2000, 1000, 2, 8192, 157104, 8032, 2000},
            {1009, 1008, 1000, 1, 8064, 149176, 8032, 1009}}, {{0, 0, 1, 1, 8256, 1416, 80, 7},
            {0, 0, 100, 2, 8320, 18080, 1664, 106},
            {0, 0, 1000, 1, 8256, 169280, 16064, 1006},
            {50, 3, 9, 1, 8256, 3320, 208, 50},
            {3, 2000, 1000, 2, 8320, 185184, 16064, 2000},
            {1009, 1008, 1000, 1, 8256, 169328, 16064, 1009}}};
    for (const Case& c : cases[this->wi]) {
        SCOPED_TRACE(c.n * 10 + c.tds);
        SwapAgmLayout<W> r;
        plan_swap_agm_memory<W>(r, this->context(c.tds), c.a, c.b, c.n);
        EXPECT_EQ(r.p, c.n);
        EXPECT_EQ(r.invsqrt.p, c.n + 2);
        // An inverse square root at n + 2 words has a result of four words more, which is the n +
        // 6 that bounds V from below.
        EXPECT_EQ(r.invsqrt.result_words, c.n + 6);
        EXPECT_EQ(r.ram, c.ram);
        EXPECT_EQ(r.far, c.far);
        EXPECT_EQ(r.number_far, c.number_far);
        // V adds to far twice per word: going from V = 1006 to V = 1009 at n = 1000 costs 2 * 3
        // words, 24 bytes with 32-bit words (149152 to 149176).
        EXPECT_EQ(r.words, c.words);

        // AGM(1, x) is the same AGM with n + 3 words for the 1.
        SwapAgm1Layout<W> one;
        plan_swap_agm1_memory<W>(one, this->context(c.tds), c.a, c.n);
        SwapAgmLayout<W> same;
        // Since n + 3 is below n + 6, the length of the 1 never decides V; only the argument a can
        // raise it.
        plan_swap_agm_memory<W>(same, this->context(c.tds), c.a, c.n + 3, c.n);
        EXPECT_EQ(one.invsqrt.p, c.n + 2);
        EXPECT_EQ(one.agm.ram, same.ram);
        EXPECT_EQ(one.agm.far, same.far);
        EXPECT_EQ(one.agm.words, same.words);
    }
}

TYPED_TEST(NewtonLayouts, SwapContextWithoutTasksPlansOneTask) {
    using W = TypeParam;
    SwapReciprocalLayout<W> zero, one;
    // The task figures contain t - 1 in unsigned arithmetic, where a literal 0 would wrap to a
    // huge size. The planner therefore has to compute with one task while leaving the caller's 0
    // in the record.
    plan_swap_reciprocal_memory<W>(zero, this->context(0), 500);
    plan_swap_reciprocal_memory<W>(one, this->context(1), 500);
    EXPECT_EQ(zero.context.tasks, 0u);  // copied as given
    EXPECT_EQ(zero.ram, one.ram);
    EXPECT_EQ(zero.far, one.far);
}

// ---- the logarithm by the AGM, 64-bit words only ----

using LogLayouts = NewtonLayouts<uint64_t>;

TEST_F(LogLayouts, InMemory) {
    // x is n + 2, and u is x rounded up to a line of 8 words. agm1_lines and c are n + 6 words
    // plus a margin of 16, rounded up likewise: n = 10 gives exactly 32, n = 11 gives 33 and so
    // 40. From n = 8 on, z is agm1_bytes + 8 * agm1_lines, as in 1664 + 256 = 1920; at n = 1 it is
    // 1328, more than the 960 + 192 of that sum.
    struct Case {
        uint64_t n, tds, agm1_bytes, agm1_lines, x, z, c, u;
    };
    const std::vector<Case> cases = {{1, 1, 960, 24, 3, 1328, 24, 8},
        {1, 3, 1088, 24, 3, 1456, 24, 8},
        {8, 1, 1664, 32, 10, 1920, 32, 16},
        {8, 3, 1728, 32, 10, 1984, 32, 16},
        {9, 1, 1664, 32, 11, 1920, 32, 16},
        {9, 3, 1792, 32, 11, 2048, 32, 16},
        {10, 1, 1792, 32, 12, 2048, 32, 16},
        {10, 3, 1920, 32, 12, 2176, 32, 16},
        {11, 1, 1920, 40, 13, 2240, 40, 16},
        {11, 3, 2048, 40, 13, 2368, 40, 16},
        {1000, 1, 96704, 1024, 1002, 104896, 1024, 1008},
        {1000, 3, 96832, 1024, 1002, 105024, 1024, 1008}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n * 10 + c.tds);
        LogAgmLayout r;
        plan_log_agm_memory(r, c.n, c.tds);
        EXPECT_EQ(r.invsqrt.p, c.n + 2);
        EXPECT_EQ(r.agm.p, c.n);
        EXPECT_EQ(r.division.p, c.n);
        EXPECT_EQ(r.agm1_bytes, c.agm1_bytes);
        EXPECT_EQ(r.agm1_lines, c.agm1_lines);
        EXPECT_EQ(r.result_words, c.x);
        EXPECT_EQ(r.scratch_bytes, c.z);
        EXPECT_EQ(r.c_words, c.c);
        EXPECT_EQ(r.u_words, c.u);
    }
}

TEST_F(LogLayouts, SwapMode) {
    // m is max(a, n + 2), and number_far is n + 3 + max(m, 2n + 8) words of 8 bytes: for a = 50, n
    // = 9 that is (12 + 50) * 8 = 496. ram is the largest need of the parts: at n = 100 the
    // division's 8664 exceeds the inverse square root's 8256, while at n = 101 the division has
    // switched to its smaller kernel and the inverse square root decides.
    struct Case {
        uint64_t a, n, tds, ram, far, number_far, m;
    };
    const std::vector<Case> cases = {{1, 1, 1, 8256, 1440, 112, 3},
        {50, 9, 2, 8320, 3720, 496, 50},
        {5, 100, 1, 8664, 18896, 2488, 102},
        {5, 101, 2, 8320, 19040, 2512, 103},
        {3000, 1000, 1, 8256, 225184, 32024, 3000},
        {1000, 1000, 2, 8320, 177296, 24088, 1002}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n * 10 + c.tds);
        SwapLogAgmLayout r;
        plan_swap_log_agm_memory(r, context(c.tds), c.a, c.n);
        EXPECT_EQ(r.p, c.n);
        EXPECT_EQ(r.invsqrt.p, c.n + 2);
        // The operands are those of AGM(1, x): the argument's a words and n + 3 words for the 1,
        // with n + 6 as the lower bound.
        EXPECT_EQ(r.agm.words, std::max({c.n + 6, c.a, c.n + 3}));
        EXPECT_EQ(r.division.p, c.n);
        EXPECT_EQ(r.ram, c.ram);
        EXPECT_EQ(r.far, c.far);
        EXPECT_EQ(r.number_far, c.number_far);
        EXPECT_EQ(r.m, c.m);
    }
}

}  // namespace
}  // namespace kvp
