// Scratch layouts of the Newton functions, figure by figure.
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
#include "functions/newton_layouts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/exceptions.h"
#include "farmemory/far_memory.h"
#include "multiply/algorithm_table.h"
#include "multiply/far_products.h"
#include "multiply/memory_fakes.h"

namespace kvp {
namespace {

using test::FarFigures;
using test::FigureAlgorithm;
using test::FigureSwapAlgorithm;
using test::LinearFigures;

template <typename W>
class NewtonLayouts : public ::testing::Test {
protected:
    static constexpr int wi = sizeof(W) == 4 ? 0 : 1;  // row of the expected tables

    NewtonLayouts() {
        basic_.add(~uint64_t(0) / (8 * sizeof(W)), &algorithm_);
        swap_.add(~uint64_t(0) / (8 * sizeof(W)), &swap_algorithm_);
        set_product_table<W>(&basic_);
        set_far_product_table<W>(&swap_);
    }
    ~NewtonLayouts() override {
        set_product_table<W>(nullptr);
        set_far_product_table<W>(nullptr);
    }

    SwapContext context(uint64_t tds) { return SwapContext{&resource_, 123456, tds}; }

    FigureAlgorithm<W> algorithm_{LinearFigures{16, 8, 40, 64, 0}};
    FigureSwapAlgorithm<W> swap_algorithm_{FarFigures{32, 4, 24, 128}};
    AlgorithmTable basic_{"linear", 8 * sizeof(W)};
    AlgorithmTable swap_{"linear far", 8 * sizeof(W)};
    InMemoryFarAllocator resource_;
};
using WordTypes = ::testing::Types<uint32_t, uint64_t>;
TYPED_TEST_SUITE(NewtonLayouts, WordTypes);

TYPED_TEST(NewtonLayouts, InverseSquareRoots) {
    using W = TypeParam;
    // X is n + 36 (32-bit) or n + 20 (64-bit) words; the float form's
    // product is n + floor(n/2) + 9 words long.
    struct Case {
        uint64_t n, tds, x, y, z, total;
    };
    const std::vector<Case> word[2] = {{{1, 1, 37, 32, 448, 768},
            {1, 3, 37, 32, 576, 896},
            {8, 1, 44, 32, 704, 1024},
            {8, 3, 44, 32, 832, 1152},
            {9, 1, 45, 32, 768, 1088},
            {9, 3, 45, 32, 896, 1216},
            {10, 1, 46, 32, 768, 1088},
            {10, 3, 46, 32, 896, 1216},
            {11, 1, 47, 32, 832, 1152},
            {11, 3, 47, 32, 960, 1280},
            {1000, 1, 1036, 1024, 40384, 48640},
            {1000, 3, 1036, 1024, 40512, 48768}}, {{1, 1, 21, 16, 448, 768},
            {1, 3, 21, 16, 576, 896},
            {8, 1, 28, 24, 704, 1152},
            {8, 3, 28, 24, 832, 1280},
            {9, 1, 29, 24, 768, 1216},
            {9, 3, 29, 24, 896, 1344},
            {10, 1, 30, 24, 768, 1216},
            {10, 3, 30, 24, 896, 1344},
            {11, 1, 31, 24, 832, 1280},
            {11, 3, 31, 24, 960, 1408},
            {1000, 1, 1020, 1016, 40384, 56704},
            {1000, 3, 1020, 1016, 40512, 56832}}};
    const std::vector<Case> flt[2] = {{{1, 1, 37, 32, 448, 768},
            {1, 3, 37, 32, 576, 896},
            {8, 1, 44, 32, 896, 1216},
            {8, 3, 44, 32, 1024, 1344},
            {9, 1, 45, 32, 960, 1280},
            {9, 3, 45, 32, 1088, 1408},
            {10, 1, 46, 32, 1024, 1344},
            {10, 3, 46, 32, 1152, 1472},
            {11, 1, 47, 32, 1088, 1408},
            {11, 3, 47, 32, 1216, 1536},
            {1000, 1, 1036, 1024, 60416, 68672},
            {1000, 3, 1036, 1024, 60544, 68800}}, {{1, 1, 21, 16, 448, 768},
            {1, 3, 21, 16, 576, 896},
            {8, 1, 28, 24, 896, 1344},
            {8, 3, 28, 24, 1024, 1472},
            {9, 1, 29, 24, 960, 1408},
            {9, 3, 29, 24, 1088, 1536},
            {10, 1, 30, 24, 1024, 1472},
            {10, 3, 30, 24, 1152, 1600},
            {11, 1, 31, 24, 1088, 1536},
            {11, 3, 31, 24, 1216, 1664},
            {1000, 1, 1020, 1016, 60416, 76736},
            {1000, 3, 1020, 1016, 60544, 76864}}};
    for (const Case& c : word[this->wi]) {
        SCOPED_TRACE(c.n * 10 + c.tds);
        InvsqrtLayout<W> r;
        plan_newton_memory<W>(r, c.n, c.tds);
        EXPECT_EQ(r.p, c.n);
        EXPECT_EQ(r.tds, c.tds);
        EXPECT_EQ(r.result_words, c.x);
        EXPECT_EQ(r.temp_words, c.y);
        EXPECT_EQ(r.scratch_bytes, c.z);
        EXPECT_EQ(r.scratch_total(), c.z + sizeof(W) * c.y);
        EXPECT_EQ(r.total(), c.total);
        uint64_t x = 0, y = 0, z = 0;
        EXPECT_EQ(plan_newton_memory_query<W>(&x, &y, &z, c.n, c.tds), 0);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(z, c.z);
    }
    for (const Case& c : flt[this->wi]) {
        SCOPED_TRACE(c.n * 10 + c.tds);
        InvsqrtLayout<W> r;
        plan_newton_memory_ext<W>(r, c.n, c.tds);
        EXPECT_EQ(r.result_words, c.x);
        EXPECT_EQ(r.temp_words, c.y);
        EXPECT_EQ(r.scratch_bytes, c.z);
        EXPECT_EQ(r.total(), c.total);
    }
}

TYPED_TEST(NewtonLayouts, KernelLevelsRunAtTenWordsAtMost) {
    using W = TypeParam;
    constexpr bool w32 = sizeof(W) == 4;
    struct Case {
        uint64_t n, x, y, z;
    };
    // e = min(n, 10); words e + 4, e + 7 in whole lines, a single-task
    // product of e + 8 words.
    const std::vector<Case> cases = {
        {1, 5, w32 ? 16u : 8u, 448}, {8, 12, 16, 704}, {10, 14, w32 ? 32u : 24u, 768}, {1000, 14, w32 ? 32u : 24u, 768}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        InvsqrtLayout<W> r;
        plan_newton_memory<W>(r, c.n, 3);
        EXPECT_EQ(r.kernel.result_words, c.x);
        EXPECT_EQ(r.kernel.temp_words, c.y);
        EXPECT_EQ(r.kernel.scratch_bytes, c.z);
    }
    // The reciprocal's kernel keeps the task count; with 32-bit words its
    // temporaries are one line of 16 words for every e from 1 to 10.
    for (uint64_t n = 1; n <= 12; n++) {
        SCOPED_TRACE(n);
        ReciprocalLayout<W> r;
        plan_newton_memory_b<W>(r, n, 3);
        const uint64_t e = n < 10 ? n : 10;
        EXPECT_EQ(r.kernel.p, e);
        EXPECT_EQ(r.kernel.tds, 3u);
        EXPECT_EQ(r.kernel.result_words, e + 3);
        EXPECT_EQ(r.kernel.temp_words, w32 ? 16u : (e <= 2 ? 8u : 16u));
        EXPECT_EQ(r.kernel.scratch_bytes, (40 * (e + 9) + 128 + 63) / 64 * 64);
    }
}

TYPED_TEST(NewtonLayouts, AgmLayouts) {
    using W = TypeParam;
    struct Case {
        uint64_t n, tds, x, z, tail, total;
    };
    struct Case1 {
        uint64_t n, tds, lines, bytes;
    };
    const std::vector<Case> agm[2] = {{{1, 1, 39, 768, 16, 1152},
            {1, 3, 39, 896, 16, 1280},
            {8, 1, 46, 1216, 16, 1600},
            {8, 3, 46, 1344, 16, 1728},
            {9, 1, 47, 1280, 16, 1664},
            {9, 3, 47, 1408, 16, 1792},
            {10, 1, 48, 1344, 16, 1728},
            {10, 3, 48, 1472, 16, 1856},
            {11, 1, 49, 1408, 16, 1920},
            {11, 3, 49, 1536, 16, 2048},
            {1000, 1, 1038, 84480, 1008, 92800},
            {1000, 3, 1038, 84608, 1008, 92928}}, {{1, 1, 23, 768, 8, 1152},
            {1, 3, 23, 896, 8, 1280},
            {8, 1, 30, 1344, 16, 1856},
            {8, 3, 30, 1472, 16, 1984},
            {9, 1, 31, 1408, 16, 1920},
            {9, 3, 31, 1536, 16, 2048},
            {10, 1, 32, 1536, 16, 2048},
            {10, 3, 32, 1664, 16, 2176},
            {11, 1, 33, 1600, 16, 2240},
            {11, 3, 33, 1728, 16, 2368},
            {1000, 1, 1022, 88512, 1008, 104896},
            {1000, 3, 1022, 88640, 1008, 105024}}};
    const std::vector<Case1> agm1[2] = {{{1, 1, 48, 960},
            {1, 3, 48, 1088},
            {8, 1, 48, 1408},
            {8, 3, 48, 1536},
            {9, 1, 48, 1472},
            {9, 3, 48, 1600},
            {10, 1, 48, 1536},
            {10, 3, 48, 1664},
            {11, 1, 64, 1664},
            {11, 3, 64, 1792},
            {1000, 1, 1040, 88640},
            {1000, 3, 1040, 88768}}, {{1, 1, 24, 960},
            {1, 3, 24, 1088},
            {8, 1, 32, 1600},
            {8, 3, 32, 1728},
            {9, 1, 32, 1664},
            {9, 3, 32, 1792},
            {10, 1, 32, 1792},
            {10, 3, 32, 1920},
            {11, 1, 40, 1920},
            {11, 3, 40, 2048},
            {1000, 1, 1024, 96704},
            {1000, 3, 1024, 96832}}};
    for (const Case& c : agm[this->wi]) {
        SCOPED_TRACE(c.n * 10 + c.tds);
        AgmLayout<W> r;
        plan_agm_memory<W>(r, c.n, c.tds);
        EXPECT_EQ(r.p, c.n);
        EXPECT_EQ(r.invsqrt.p, c.n + 2);
        EXPECT_EQ(r.result_words, c.x);
        EXPECT_EQ(r.scratch_bytes, c.z);
        EXPECT_EQ(r.tail_words, c.tail);
        EXPECT_EQ(r.total(), c.total);
    }
    for (const Case1& c : agm1[this->wi]) {
        SCOPED_TRACE(c.n * 10 + c.tds);
        Agm1Layout<W> r;
        plan_agm1_memory<W>(r, c.n, c.tds);
        InvsqrtLayout<W> carried;
        plan_newton_memory_ext<W>(carried, c.n + 2, c.tds);
        EXPECT_EQ(r.invsqrt.result_words, carried.result_words);
        EXPECT_EQ(r.invsqrt.scratch_bytes, carried.scratch_bytes);
        EXPECT_EQ(r.agm.p, c.n);
        EXPECT_EQ(r.result_lines, c.lines);
        EXPECT_EQ(r.bytes, c.bytes);
    }
}

TYPED_TEST(NewtonLayouts, PlannersRaiseWhatTheTablesRaise) {
    using W = TypeParam;
    FigureAlgorithm<W> small{LinearFigures{16, 8, 40, 64, 0}};
    AlgorithmTable table("short", 8 * sizeof(W));
    table.add(100, &small);
    set_product_table<W>(&table);
    InvsqrtLayout<W> r;
    EXPECT_NO_THROW(plan_newton_memory<W>(r, 92, 1));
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
    EXPECT_EQ(d.reciprocal.p, 47u);
}

// ---- swap mode ----

TYPED_TEST(NewtonLayouts, SwapSquares) {
    using W = TypeParam;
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
        SCOPED_TRACE(c.n * 10 + c.tds);
        const SwapContext context = this->context(c.tds);
        SwapSquareLayout<W> one, two;
        plan_swap_square_memory<W>(one, context, c.n);
        plan_swap_square2_memory<W>(two, context, c.n);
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
    struct Case {
        uint64_t n, tds, ram, far, product_far;
    };
    // RAM starts from the in-memory kernel total at 100 words.
    const std::vector<Case> recip[2] = {{{1, 1, 5504, 600, 576},
            {1, 2, 5568, 600, 576},
            {9, 1, 5504, 1176, 1088},
            {9, 2, 5568, 1176, 1088},
            {100, 1, 5504, 7728, 6912},
            {100, 2, 5568, 7728, 6912},
            {101, 1, 5504, 7800, 6976},
            {101, 2, 5568, 7800, 6976},
            {1000, 1, 5504, 72528, 64512},
            {1000, 2, 5568, 72528, 64512}}, {{1, 1, 6272, 624, 576},
            {1, 2, 6336, 624, 576},
            {9, 1, 6272, 1264, 1088},
            {9, 2, 6336, 1264, 1088},
            {100, 1, 6272, 8544, 6912},
            {100, 2, 6336, 8544, 6912},
            {101, 1, 6272, 8624, 6976},
            {101, 2, 6336, 8624, 6976},
            {1000, 1, 6272, 80544, 64512},
            {1000, 2, 6336, 80544, 64512}}};
    const std::vector<Case> word[2] = {{{1, 1, 5504, 628, 576},
            {1, 2, 5568, 628, 576},
            {9, 1, 5504, 1204, 1088},
            {9, 2, 5568, 1204, 1088},
            {100, 1, 5504, 7756, 6912},
            {100, 2, 5568, 7756, 6912},
            {101, 1, 5504, 7828, 6976},
            {101, 2, 5568, 7828, 6976},
            {1000, 1, 5504, 72556, 64512},
            {1000, 2, 5568, 72556, 64512}}, {{1, 1, 6272, 680, 576},
            {1, 2, 6336, 680, 576},
            {9, 1, 6272, 1320, 1088},
            {9, 2, 6336, 1320, 1088},
            {100, 1, 6272, 8600, 6912},
            {100, 2, 6336, 8600, 6912},
            {101, 1, 6272, 8680, 6976},
            {101, 2, 6336, 8680, 6976},
            {1000, 1, 6272, 80600, 64512},
            {1000, 2, 6336, 80600, 64512}}};
    const std::vector<Case> flt[2] = {{{1, 1, 7488, 916, 864},
            {1, 2, 7552, 916, 864},
            {9, 1, 7488, 2004, 1888},
            {9, 2, 7552, 2004, 1888},
            {100, 1, 7488, 14412, 13568},
            {100, 2, 7552, 14412, 13568},
            {101, 1, 7488, 14516, 13664},
            {101, 2, 7552, 14516, 13664},
            {1000, 1, 7488, 136812, 128768},
            {1000, 2, 7552, 136812, 128768}}, {{1, 1, 8256, 968, 864},
            {1, 2, 8320, 968, 864},
            {9, 1, 8256, 2120, 1888},
            {9, 2, 8320, 2120, 1888},
            {100, 1, 8256, 15256, 13568},
            {100, 2, 8320, 15256, 13568},
            {101, 1, 8256, 15368, 13664},
            {101, 2, 8320, 15368, 13664},
            {1000, 1, 8256, 144856, 128768},
            {1000, 2, 8320, 144856, 128768}}};
    for (const Case& c : recip[this->wi]) {
        SCOPED_TRACE(c.n * 10 + c.tds);
        SwapReciprocalLayout<W> r;
        plan_swap_reciprocal_memory<W>(r, this->context(c.tds), c.n);
        EXPECT_EQ(r.p, c.n);
        EXPECT_EQ(r.result_words, c.n + 2);
        EXPECT_EQ(r.temp_words, c.n + 2);
        EXPECT_EQ(r.ram, c.ram);
        EXPECT_EQ(r.far, c.far);
        EXPECT_EQ(r.product_far, c.product_far);
    }
    for (const Case& c : word[this->wi]) {
        SCOPED_TRACE(c.n * 10 + c.tds);
        SwapInvsqrtLayout<W> r;
        plan_swap_memory<W>(r, this->context(c.tds), c.n);
        EXPECT_EQ(r.result_words, c.n + 4);
        EXPECT_EQ(r.temp_words, c.n + 7);
        EXPECT_EQ(r.ram, c.ram);
        EXPECT_EQ(r.far, c.far);
        EXPECT_EQ(r.product_far, c.product_far);
    }
    for (const Case& c : flt[this->wi]) {
        SCOPED_TRACE(c.n * 10 + c.tds);
        SwapInvsqrtLayout<W> r;
        plan_swap_invsqrt_float_memory<W>(r, this->context(c.tds), c.n);
        EXPECT_EQ(r.result_words, c.n + 4);
        EXPECT_EQ(r.temp_words, c.n + 7);
        EXPECT_EQ(r.ram, c.ram);
        EXPECT_EQ(r.far, c.far);
        EXPECT_EQ(r.product_far, c.product_far);
    }
}

TYPED_TEST(NewtonLayouts, SwapDivision) {
    using W = TypeParam;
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
        EXPECT_EQ(r.invsqrt.result_words, c.n + 6);
        EXPECT_EQ(r.ram, c.ram);
        EXPECT_EQ(r.far, c.far);
        EXPECT_EQ(r.number_far, c.number_far);
        EXPECT_EQ(r.words, c.words);

        // AGM(1, x) is the same AGM with n + 3 words for the 1.
        SwapAgm1Layout<W> one;
        plan_swap_agm1_memory<W>(one, this->context(c.tds), c.a, c.n);
        SwapAgmLayout<W> same;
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
    plan_swap_reciprocal_memory<W>(zero, this->context(0), 500);
    plan_swap_reciprocal_memory<W>(one, this->context(1), 500);
    EXPECT_EQ(zero.context.tasks, 0u);  // copied as given
    EXPECT_EQ(zero.ram, one.ram);
    EXPECT_EQ(zero.far, one.far);
}

// ---- the logarithm by the AGM, 64-bit words only ----

using LogLayouts = NewtonLayouts<uint64_t>;

TEST_F(LogLayouts, InMemory) {
    struct Case {
        uint64_t n, tds, agm1_bytes, agm1_lines, x, z, c, u;
    };
    const std::vector<Case> cases = {{1, 1, 960, 24, 3, 1328, 24, 8},
        {1, 3, 1088, 24, 3, 1456, 24, 8},
        {8, 1, 1600, 32, 10, 1856, 32, 16},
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
