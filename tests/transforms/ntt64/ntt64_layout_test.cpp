// The 64-bit NTT's kernel table, kernel choice, layout, parameter rows and
// the transform plan taken from its layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/console.h"
#include "multiply/param_record.h"
#include "multiply/twiddle_sizer.h"
#include "support/child_process.h"
#include "transforms/module_descriptor.h"
#include "transforms/module_transform.h"
#include "transforms/row_choice_fixture.h"
#include "transforms/size_table.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt64/ntt64_kernels.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_module.h"

namespace kvp {
namespace {

// ---------------------------------------------------------------------------
// Kernel table

constexpr int null_slots() {
    // Evaluated at compile time for the assertion on the count below, so it has to stay a constant
    // expression.
    int count = 0;
    for (const Ntt64BlockKernel* kernel : ntt64_block_kernels) count += kernel == nullptr;
    return count;
}

// Fixed before the program starts: these hold at compile time. AddressSanitizer
// builds give globals addresses the compiler cannot compare as constants; the
// table test below checks the same slots at run time there.
#if !defined(__SANITIZE_ADDRESS__)
static_assert(ntt64_block_kernels[12] == &ntt64_kernel_32);
// The slots follow 4 * (levels - 2) + (base - 1) / 2. Length 64 is base 1 with 6 levels: 4 * 4 + 0
// = 16. Length 224 is base 7 with 5 levels: 4 * 3 + 3 = 15.
static_assert(ntt64_block_kernels[16] == &ntt64_kernel_64);
static_assert(ntt64_block_kernels[20] == &ntt64_kernel_128);
static_assert(ntt64_block_kernels[9] == &ntt64_kernel_48);
static_assert(ntt64_block_kernels[13] == &ntt64_kernel_96);
static_assert(ntt64_block_kernels[17] == &ntt64_kernel_192);
static_assert(ntt64_block_kernels[10] == &ntt64_kernel_80);
static_assert(ntt64_block_kernels[14] == &ntt64_kernel_160);
static_assert(ntt64_block_kernels[11] == &ntt64_kernel_112);
static_assert(ntt64_block_kernels[15] == &ntt64_kernel_224);
// The lines above only say where the ten kernels sit. The number of empty slots also catches an
// entry filled by mistake.
static_assert(null_slots() == 14);
#endif

// Looks each kernel up in two ways, through ntt64_kernel with base and levels and directly by
// slot, so an error in the lookup is told apart from one in the table.
TEST(Ntt64KernelTable, EachClassSitsAtTheSlotOfItsBaseAndLevels) {
    struct Case {
        const Ntt64BlockKernel* kernel;
        uint32_t base, levels, length, slot;
    };
    const Case cases[] = {
        {&ntt64_kernel_32, Ntt64BlockKernel32::base, Ntt64BlockKernel32::levels, Ntt64BlockKernel32::length, 12},
        {&ntt64_kernel_64, Ntt64BlockKernel64::base, Ntt64BlockKernel64::levels, Ntt64BlockKernel64::length, 16},
        {&ntt64_kernel_128, Ntt64BlockKernel128::base, Ntt64BlockKernel128::levels, Ntt64BlockKernel128::length, 20},
        {&ntt64_kernel_48, Ntt64BlockKernel48::base, Ntt64BlockKernel48::levels, Ntt64BlockKernel48::length, 9},
        {&ntt64_kernel_96, Ntt64BlockKernel96::base, Ntt64BlockKernel96::levels, Ntt64BlockKernel96::length, 13},
        {&ntt64_kernel_192, Ntt64BlockKernel192::base, Ntt64BlockKernel192::levels, Ntt64BlockKernel192::length, 17},
        {&ntt64_kernel_80, Ntt64BlockKernel80::base, Ntt64BlockKernel80::levels, Ntt64BlockKernel80::length, 10},
        {&ntt64_kernel_160, Ntt64BlockKernel160::base, Ntt64BlockKernel160::levels, Ntt64BlockKernel160::length, 14},
        {&ntt64_kernel_112, Ntt64BlockKernel112::base, Ntt64BlockKernel112::levels, Ntt64BlockKernel112::length, 11},
        {&ntt64_kernel_224, Ntt64BlockKernel224::base, Ntt64BlockKernel224::levels, Ntt64BlockKernel224::length, 15},
    };
    // In the order of `cases`, since the loop pairs the two by index. The numbers are written out
    // so that a wrong constant in a kernel class cannot confirm itself.
    const uint32_t lengths[] = {32, 64, 128, 48, 96, 192, 80, 160, 112, 224};
    for (uint32_t i = 0; i < 10; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(c.length, lengths[i]);
        EXPECT_EQ(c.base << c.levels, c.length);
        EXPECT_EQ(ntt64_kernel(int32_t(c.base), int32_t(c.levels)), c.kernel) << c.length;
        EXPECT_EQ(ntt64_block_kernels[c.slot], c.kernel) << c.length;
    }
    // Lengths without a class, and levels outside the table.
    struct Empty {
        int32_t base, levels;
    };
    // Covers missing lengths such as 3 * 2^7 = 384 as well as arguments outside the valid range.
    // The range must be tested before a slot is computed: by the slot pattern, base 9 with 5
    // levels would give 4 * 3 + 4 = 16, which is the kernel of length 64, and base 5 with -1
    // levels would give a negative index.
    for (const Empty& e : {Empty{1, 4}, Empty{3, 7}, Empty{5, 6}, Empty{7, 6}, Empty{1, 2}, Empty{3, 3},
                           Empty{7, 3}, Empty{1, 8}, Empty{3, 1}, Empty{1, 0}, Empty{5, -1}, Empty{2, 5},
                           Empty{9, 5}})
        EXPECT_EQ(ntt64_kernel(e.base, e.levels), nullptr) << e.base << " " << e.levels;
}

// ---------------------------------------------------------------------------
// Kernel choice

TEST(Ntt64PickKernel, LevelsGiveTheGeometryAndTheKernel) {
    struct Case {
        uint32_t base, levels;
        uint32_t kernel_levels;
        uint64_t length, vectors, stride;
        const Ntt64BlockKernel* kernel;
    };
    // Levels 0 asks for the default of the base, which is the largest length that has a kernel: 7,
    // 6, 5 and 5 levels for bases 1, 3, 5 and 7. The length is base * 2^levels, a vector holds
    // four words, and the stride is one vector more than the block: 3 * 2^6 = 192 words, 48
    // vectors, stride 49. Levels that are given are used as they stand, even where no kernel
    // exists.
    const Case cases[] = {
        {1, 0, 7, 128, 32, 33, &ntt64_kernel_128}, {3, 0, 6, 192, 48, 49, &ntt64_kernel_192},
        {5, 0, 5, 160, 40, 41, &ntt64_kernel_160}, {7, 0, 5, 224, 56, 57, &ntt64_kernel_224},
        {7, 5, 5, 224, 56, 57, &ntt64_kernel_224}, {1, 4, 4, 16, 4, 5, nullptr},
        {3, 4, 4, 48, 12, 13, &ntt64_kernel_48},   {1, 8, 8, 256, 64, 65, nullptr},
        {5, 8, 8, 1280, 320, 321, nullptr},        {1, 3, 3, 8, 2, 3, nullptr},
    };
    for (const Case& c : cases) {
        Ntt64Layout layout;
        layout.pick_kernel(c.base, c.levels);
        SCOPED_TRACE(std::to_string(c.base) + " " + std::to_string(c.levels));
        EXPECT_EQ(layout.kernel_levels, c.kernel_levels);
        EXPECT_EQ(layout.kernel_length, c.length);
        EXPECT_EQ(layout.kernel_vectors, c.vectors);
        EXPECT_EQ(layout.block_stride, c.stride);
        // A null kernel is an accepted outcome here: pick_kernel still fills in the geometry, and
        // it is init that refuses such a layout.
        EXPECT_EQ(layout.kernel, c.kernel);
    }
}

TEST(Ntt64PickKernel, DefaultForAnotherBaseAbortsAndWritesNothing) {
    for (uint32_t base : {0u, 2u, 9u}) {
        Ntt64Layout layout;
        // Marker values that no default would produce. Finding them unchanged after the abort
        // shows that the base is checked before the first field is written.
        layout.kernel_levels = 77;
        layout.kernel_length = 99;
        EXPECT_THROW(layout.pick_kernel(base, 0), AbortSignal) << base;
        EXPECT_EQ(layout.kernel_levels, 77u);
        EXPECT_EQ(layout.kernel_length, 99u);
    }
}

// ---------------------------------------------------------------------------
// Layout

Ntt64LayoutTables tables_of(uint32_t p, uint32_t m, uint32_t vector_levels, uint32_t scalar_levels,
                            bool built = false) {
    // The smallest log2 with 2^log2 >= p: 3 and 4 give 2, 5 gives 3, 11 gives 4.
    uint32_t log2 = 0;
    while ((uint32_t(1) << log2) < p) ++log2;
    // With `built` false the levels only describe the tables and init does not hold the layout to
    // them; with true they are a limit the layout must keep.
    return Ntt64LayoutTables{p, m, vector_levels, scalar_levels, log2, built};
}

TEST(Ntt64Layout, DefaultLevelsOfThreePrimes) {
    // p = 3, m = 1 with the default levels (11, 9): K = 128, c = 9.
    Ntt64Layout layout;
    // Zero for pbk, bk and ck leaves all three choices to the defaults: the kernel from m, the
    // other levels from the tables.
    layout.init(tables_of(3, 1, 11, 9, true), 0, 0, 0);
    EXPECT_EQ(layout.kernel_levels, 7u);
    EXPECT_EQ(layout.kernel_length, 128u);
    EXPECT_EQ(layout.kernel_vectors, 32u);
    EXPECT_EQ(layout.block_stride, 33u);
    EXPECT_EQ(layout.kernel, &ntt64_kernel_128);
    // In the work block each of the three primes takes a padded stride of 33 vectors, so a row
    // takes 3 * 33 = 99.
    EXPECT_EQ(layout.prime_stride, 33u);
    EXPECT_EQ(layout.row_stride, 99u);
    // Stored rows carry no padding: 32 vectors for each prime, 3 * 32 = 96 for a row, and 96 * 32
    // bytes = 3072.
    EXPECT_EQ(layout.stored_block, 32u);
    EXPECT_EQ(layout.stored_row, 96u);
    EXPECT_EQ(layout.stored_row_bytes, 3072u);
    EXPECT_EQ(layout.buffer_levels, 9u);
    // What the vector tables leave beyond the kernel: 11 - 7 = 4.
    EXPECT_EQ(layout.incache_levels, 4u);
    // One block stride on top of one for each of the 2^9 buffer rows: 33 * 513 = 16929 vectors.
    EXPECT_EQ(layout.buffer_vectors, 33u + (33u << 9));
    EXPECT_EQ(layout.twiddle_records, 3u << 9);
    // Each of the 128 words of a row stands for (p - 1) * 32 = 64 bits, which gives 8192.
    EXPECT_EQ(layout.row_bits, 2u * 128 * 32);
    EXPECT_EQ(layout.row_levels, 7u);
    EXPECT_EQ(layout.row_vectors, 99u);
    // The 99 vectors of a padded row at 32 bytes each.
    EXPECT_EQ(layout.row_bytes, 3168u);
}

TEST(Ntt64Layout, LevelsFromTheRowOrFromTheTables) {
    struct Case {
        uint32_t p, m;
        int32_t pbk, bk, ck;
        uint32_t kernel_levels, buffer_levels, incache_levels;
    };
    // With ck = 0 the in-cache levels are the vector levels less the kernel's, so pbk = 6 gives 11
    // - 6 = 5 whatever bk says. With ck set they are min(bk, ck): bk = 12 and ck = 6 give 6. A ck
    // of 0 is thus the switch between the two sources, and bk alone changes nothing.
    const Case cases[] = {
        // ck 0: both from the tables (11, 9), bk ignored however set.
        {5, 1, 0, 0, 0, 7, 9, 4},
        {5, 1, 0, 6, 0, 7, 9, 4},
        {5, 1, 6, 1, 0, 6, 9, 5},
        {7, 3, 0, 3, 0, 6, 9, 5},
        // ck set: ck and bk as they are, the in-cache levels the smaller.
        {5, 1, 0, 3, 8, 7, 8, 3},
        {5, 1, 5, 12, 6, 5, 6, 6},
        {11, 7, 4, 2, 1, 4, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pbk) + " " + std::to_string(c.bk) + " " + std::to_string(c.ck));
        Ntt64Layout layout;
        // Uses shape, which only derives the values. The last case ends with a single level in
        // both places, which init would refuse.
        layout.shape(tables_of(c.p, c.m, 11, 9), c.pbk, c.bk, c.ck);
        EXPECT_EQ(layout.kernel_levels, c.kernel_levels);
        EXPECT_EQ(layout.buffer_levels, c.buffer_levels);
        EXPECT_EQ(layout.incache_levels, c.incache_levels);
        EXPECT_EQ(layout.buffer_vectors, layout.block_stride * (1 + (uint64_t(1) << c.buffer_levels)));
        EXPECT_EQ(layout.twiddle_records, uint64_t(c.p) << c.buffer_levels);
    }
    // pbk 0 with m = 3.
    Ntt64Layout layout;
    // The default kernel for m = 3 has 6 levels, so the length is 3 * 2^6 = 192 words, or 48
    // vectors. The stored row is 4 primes * 48 vectors * 32 bytes = 6144 bytes.
    layout.init(tables_of(4, 3, 10, 9), 0, 0, 0);
    EXPECT_EQ(layout.kernel_levels, 6u);
    EXPECT_EQ(layout.kernel_length, 192u);
    EXPECT_EQ(layout.kernel_vectors, 48u);
    EXPECT_EQ(layout.block_stride, 49u);
    EXPECT_EQ(layout.stored_row_bytes, 32u * 4 * 48);
}

TEST(Ntt64Layout, TablesNotBuiltAreNotChecked) {
    // Levels beyond what these tables cover: fine while they are not built.
    Ntt64Layout layout;
    // This layout needs 7 + 8 = 15 vector levels for the kernel and the in-cache levels together,
    // and 8 scalar levels for the buffer. These tables have 9 and 4.
    layout.init(tables_of(5, 1, 9, 4), 0, 8, 8);
    EXPECT_EQ(layout.buffer_levels, 8u);
    EXPECT_EQ(layout.incache_levels, 8u);
    // Built tables that cover them exactly pass too.
    layout.init(tables_of(5, 1, 15, 8, true), 0, 8, 8);
    // The tables offered 15 and 8 levels, exactly what is needed, so both limits are inclusive.
    EXPECT_EQ(layout.incache_levels, 8u);
}

// Layouts that could not run stop the program: no kernel, too few levels
// for the block recursion, or built tables shallower than the levels.
TEST(Ntt64Layout, RefusesLayoutsThatCannotRun) {
    struct Case {
        const char* what;
        Ntt64LayoutTables tables;
        int32_t pbk, bk, ck;
    };
    // Each case breaks one rule and keeps the others, so a missing check cannot hide behind
    // another. The in-cache level from the tables is 8 - 7 = 1. The fused levels need 7 + 5 = 12
    // where 11 are built. The last case needs only 7 + 4 = 11 of 15, but its 10 buffer levels
    // exceed the 9 built. With ck set, a bk of 0 means no in-cache level and not a default.
    const Case cases[] = {
        {"no kernel of length 16", tables_of(5, 1, 11, 9), 4, 0, 0},
        {"no kernel of length 8", tables_of(5, 1, 11, 9), 3, 4, 6},
        {"no kernel of length 384", tables_of(5, 3, 11, 9), 7, 4, 6},
        {"one in-cache level from the row", tables_of(5, 1, 11, 9), 0, 1, 6},
        {"no in-cache level from the row", tables_of(5, 1, 11, 9), 0, 0, 6},
        {"one in-cache level from the tables", tables_of(5, 1, 8, 9), 0, 0, 0},
        {"one buffer level", tables_of(5, 1, 11, 1), 0, 0, 0},
        {"no buffer level", tables_of(5, 1, 11, 0), 0, 0, 0},
        {"built tables too shallow for the fused levels", tables_of(5, 1, 11, 9, true), 0, 5, 8},
        {"built tables too shallow for the buffer", tables_of(5, 1, 15, 9, true), 0, 4, 10},
    };
    for (const Case& c : cases) {
        // A refused layout ends the process, so each case runs in a child and the test reads its
        // exit code and output.
        const test::ChildResult r = test::run_in_child([&] {
            // Without colours the messages can be searched for as plain text.
            Console::color_enabled = false;
            Ntt64Layout layout;
            layout.init(c.tables, c.pbk, c.bk, c.ck);
        });
        // The exit code and the two messages together tell the intended assertion from a crash or
        // some other failure.
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_NE(r.output.find("FATAL ERROR: Assertion Failure"), std::string::npos) << c.what;
        EXPECT_NE(r.output.find("Invalid Function Parameters:   "), std::string::npos) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Parameter rows

class Ntt64Rows : public testing::Test {
protected:
    // googletest calls this once before the first test of the suite. The rows live in the global
    // module, so they are built only if nothing has filled them yet.
    static void SetUpTestSuite() {
        register_transform_module(ntt64_module);
        if (ntt64_module.sizing.default_rows.empty()) build_module_params(ntt64_module);
    }
    static const std::vector<ParamRow>& rows() { return ntt64_module.sizing.default_rows; }
    // Capacity in bits of a row with m * 2^k words, at (p - 1) * 32 bits a word. The shift by k -
    // 1 with the factor 64 needs k >= 1. Example: (10, 1, 11) gives 9 * 64 * 2^10 = 589,824.
    static uint64_t bits_of(int p, int m, int k) { return (uint64_t(p - 1) * uint64_t(m) * 64) << (k - 1); }
};

struct Pair {
    int p, m;
};

// The rows as the per-k lists of (p, m) pairs, written out independently.
std::vector<ParamRow> listed_rows() {
    // The twelve pairs shared by each k from 12 to 48, which alone make 37 * 12 = 444 of the 509
    // rows.
    const std::vector<Pair> middle = {{9, 1},  {10, 1}, {11, 1}, {8, 3}, {9, 3},  {10, 3},
                                      {11, 3}, {10, 5}, {11, 5}, {9, 7}, {10, 7}, {11, 7}};
    // At the small end only the larger pairs appear; k = 9, 10 and 11 have 5, 9 and 11 pairs, 25
    // rows together.
    std::vector<std::pair<int, std::vector<Pair>>> per_k = {
        {9, {{10, 5}, {11, 5}, {9, 7}, {10, 7}, {11, 7}}},
        {10, {{8, 3}, {9, 3}, {10, 3}, {11, 3}, {10, 5}, {11, 5}, {9, 7}, {10, 7}, {11, 7}}},
        {11, {{10, 1}, {11, 1}, {8, 3}, {9, 3}, {10, 3}, {11, 3}, {10, 5}, {11, 5}, {9, 7}, {10, 7}, {11, 7}}},
    };
    for (int k = 12; k <= 48; ++k) per_k.push_back({k, middle});
    // From here up the lists change with each k and move towards fewer primes. The six lists have
    // 11, 12, 10, 4, 1 and 2 pairs, 40 rows.
    per_k.push_back({49, {{9, 1}, {10, 1}, {11, 1}, {8, 3}, {9, 3}, {10, 3}, {11, 3}, {10, 5}, {8, 7}, {9, 7},
                          {10, 7}}});
    per_k.push_back({50, {{9, 1}, {10, 1}, {11, 1}, {8, 3}, {9, 3}, {10, 3}, {6, 5}, {7, 5}, {8, 5}, {9, 5},
                          {8, 7}, {9, 7}}});
    per_k.push_back({51, {{9, 1}, {10, 1}, {11, 1}, {7, 3}, {8, 3}, {9, 3}, {6, 5}, {7, 5}, {8, 5}, {7, 7}}});
    per_k.push_back({52, {{9, 1}, {7, 3}, {6, 5}, {5, 7}}});
    per_k.push_back({53, {{5, 3}}});
    per_k.push_back({54, {{5, 1}, {6, 1}}});
    std::vector<ParamRow> out;
    // The rows come out grouped by k, not by length, so the caller has to sort them. The last
    // three fields are 0, which leaves pbk, bk and ck to the defaults.
    for (const auto& [k, pairs] : per_k)
        for (const Pair& pair : pairs) out.push_back(ParamRow{int8_t(pair.p), int8_t(pair.m), int8_t(k), 0, 0, 0});
    return out;
}

TEST_F(Ntt64Rows, TheBuiltRowsAreTheListedPairsInIncreasingLength) {
    std::vector<ParamRow> expected = listed_rows();
    ASSERT_EQ(expected.size(), 509u);
    const auto length = [](const ParamRow& r) { return bits_of(r.p, r.m, r.k); };
    std::sort(expected.begin(), expected.end(),
              [&](const ParamRow& a, const ParamRow& b) { return length(a) < length(b); });
    // Strictly increasing lengths mean there are no ties. The sorted order is then unique, and
    // comparing the two tables index by index is meaningful although std::sort is not stable.
    for (size_t i = 1; i < expected.size(); ++i) ASSERT_LT(length(expected[i - 1]), length(expected[i])) << i;
    ASSERT_EQ(rows().size(), 509u);
    for (size_t i = 0; i < rows().size(); ++i) {
        const ParamRow& r = rows()[i];
        const ParamRow& e = expected[i];
        EXPECT_TRUE(r.p == e.p && r.m == e.m && r.k == e.k && r.pbk == 0 && r.bk == 0 && r.ck == 0)
            << "row " << i << ": " << int(r.p) << "/" << int(r.m) << " k " << int(r.k);
        // Checks cbitlen against the separate formula in bits_of, using the unit size the module
        // itself declares.
        EXPECT_EQ(cbitlen(r, ntt64_module.sizing.unit_bits), length(e)) << i;
    }
    // The telling rows.
    EXPECT_EQ(cbitlen(rows()[0], 64), 589824u);
    // This is (11, 1, 11): 10 * 64 * 2^10. The next two are (8, 3, 10) with 7 * 3 * 64 * 2^9 and
    // (10, 5, 9) with 9 * 5 * 64 * 2^8, so neighbouring rows can differ in p, m and k at once.
    EXPECT_EQ(cbitlen(rows()[1], 64), 655360u);
    EXPECT_EQ(cbitlen(rows()[2], 64), 688128u);
    EXPECT_EQ(cbitlen(rows()[3], 64), 737280u);
    // Five rows from four values of k, k = 54, 51, 53, 52 and 52, which shows that the order is by
    // length: in units of 2^56 bits they are 40, 42, 48, 50 and 56.
    const Pair last[] = {{6, 1}, {7, 7}, {5, 3}, {6, 5}, {5, 7}};
    for (int i = 0; i < 5; ++i) {
        const ParamRow& r = rows()[504 + i];
        EXPECT_EQ(r.p, last[i].p) << i;
        EXPECT_EQ(r.m, last[i].m) << i;
    }
    // The largest row is (5, 7, 52): 4 * 7 * 64 * 2^51 = 7 * 2^59 bits.
    EXPECT_EQ(cbitlen(rows().back(), 64), uint64_t(0x3800000000000000));
    EXPECT_EQ(module_largest_bits(ntt64_module), uint64_t(0x3800000000000000));
}

TEST_F(Ntt64Rows, SelectForSize) {
    struct Case {
        uint64_t bits;
        int p, m, k;
    };
    // The choice is the first row whose length is at least the request. 589,824 is still met by
    // the first row, one bit more needs the second, and 700,000 falls between 688,128 and 737,280
    // and takes the latter, (10, 5, 9).
    for (const Case& c : {Case{0, 10, 1, 11}, Case{589824, 10, 1, 11}, Case{589825, 11, 1, 11},
                          Case{700000, 10, 5, 9}, Case{uint64_t(0x3800000000000000), 5, 7, 52}}) {
        ModuleParams<ntt64_module> params;
        // Set to nonzero values first, so the zeros expected below must have been written by the
        // selection.
        params.pbk = params.bk = params.ck = 9;
        params.select_for_size(c.bits);
        EXPECT_EQ(params.p, c.p) << c.bits;
        EXPECT_EQ(params.m, c.m) << c.bits;
        EXPECT_EQ(params.k, c.k) << c.bits;
        // The length is the capacity of the chosen row, not the number of bits asked for.
        EXPECT_EQ(params.length, bits_of(c.p, c.m, c.k)) << c.bits;
        EXPECT_EQ(params.pbk, 0);
        EXPECT_EQ(params.bk, 0);
        EXPECT_EQ(params.ck, 0);
    }
    // One bit above the largest row there is nothing to choose, and the selection must fail
    // instead of returning the last row.
    test::expect_no_row_for_size<ModuleParams<ntt64_module>>(uint64_t(0x3800000000000000) + 1);
}

TEST_F(Ntt64Rows, ATunedRowWinsOverASmallerBuiltRow) {
    // The tuned rows are global to the module, so they are saved here and put back straight after
    // the selection. Otherwise later tests would choose from this row as well.
    const std::vector<ParamRow> saved = ntt64_module.sizing.tuned_rows;
    // Covers 600,000 bits, as the built (11, 1, 11) does with fewer.
    ntt64_module.sizing.tuned_rows = {ParamRow{9, 3, 11, 6, 4, 9}};
    ModuleParams<ntt64_module> params;
    params.select_for_size(600000);
    ntt64_module.sizing.tuned_rows = saved;
    EXPECT_EQ(params.p, 9);
    EXPECT_EQ(params.m, 3);
    EXPECT_EQ(params.k, 11);
    EXPECT_EQ(params.pbk, 6);
    EXPECT_EQ(params.bk, 4);
    EXPECT_EQ(params.ck, 9);
    // The tuned row holds 8 * 3 * 64 * 2^10 = 1,572,864 bits, more than twice the 655,360 of the
    // built one. Tuned rows are therefore preferred as such, not by size.
    EXPECT_EQ(params.length, bits_of(9, 3, 11));
}

TEST_F(Ntt64Rows, MarkingStopsAtTheFirstRowThatReachesTheLimit) {
    struct Entry {
        uint32_t p, m, bk_levels, ck_levels;
    };
    struct Case {
        uint64_t limit;
        std::vector<Entry> marked;
    };
    // Rows are marked in order up to and including the first one that reaches the limit. Limit 0
    // is reached by the first row at once. 655,360 equals the second row and stops there. 700,000
    // is first reached by the fourth row, at 737,280 bits. The vector levels are the default
    // kernel's plus 4, so m = 1, 3 and 5 give 11, 10 and 9.
    const std::vector<Case> cases = {
        {0, {{10, 1, 11, 9}}},
        {655360, {{10, 1, 11, 9}, {11, 1, 11, 9}}},
        {700000, {{10, 1, 11, 9}, {11, 1, 11, 9}, {8, 3, 10, 9}, {10, 5, 9, 9}}},
    };
    for (const Case& c : cases) {
        const TwiddleSizer sizer(ntt64_module.sizing, c.limit);
        // Counts the marks over all p slots and the four values of m, so an entry marked beyond
        // the expected ones fails the count below.
        uint32_t used = 0;
        for (uint32_t p = 0; p < TwiddleSizer::mode_slots; ++p)
            for (uint32_t m : {1u, 3u, 5u, 7u}) used += sizer.entry(p, m).used;
        EXPECT_EQ(used, c.marked.size()) << c.limit;
        for (const Entry& e : c.marked) {
            const TwiddleLevels& got = sizer.entry(e.p, e.m);
            EXPECT_TRUE(got.used) << c.limit << ": " << e.p << "/" << e.m;
            EXPECT_EQ(got.bk_levels, e.bk_levels) << c.limit << ": " << e.p << "/" << e.m;
            EXPECT_EQ(got.ck_levels, e.ck_levels) << c.limit << ": " << e.p << "/" << e.m;
        }
    }
    // Above the largest row: every pair of a row, with the defaults of its m.
    const TwiddleSizer all(ntt64_module.sizing, uint64_t(0x3800000000000000) + 1);
    for (const ParamRow& r : rows()) {
        const TwiddleLevels& got = all.entry(uint32_t(r.p), uint32_t(r.m));
        EXPECT_TRUE(got.used);
        // The defaults pick_kernel uses for levels 0, written out again: 7, 6, 5 and 5. The levels
        // depend on m alone, so rows that share a pair (p, m) agree on them.
        const uint32_t kernel = r.m == 1 ? 7 : r.m == 3 ? 6 : 5;
        EXPECT_EQ(got.bk_levels, kernel + 4) << int(r.p) << "/" << int(r.m);
        EXPECT_EQ(got.ck_levels, 9u) << int(r.p) << "/" << int(r.m);
    }
}

TEST_F(Ntt64Rows, ExplicitLevelsAreMarkedOnlyWhenAllThreeAreSet) {
    struct Case {
        ParamRow row;
        uint32_t bk_levels, ck_levels;
    };
    // All three set: pbk + bk and ck as they are; else the defaults of m = 3,
    // whichever are set.
    for (const Case& c : {Case{{6, 3, 20, 6, 3, 8}, 9, 8}, Case{{6, 3, 20, 6, 3, 0}, 10, 9},
                          Case{{6, 3, 20, 0, 3, 8}, 10, 9}, Case{{6, 3, 20, 6, 0, 8}, 10, 9}}) {
        // Limit 0 marks only the first built row (10/1), never (6, 3).
        TwiddleSizer sizer(ntt64_module.sizing, 0);
        // The entry must start unmarked; otherwise the levels read below could be those of a built
        // row and not of the row under test.
        ASSERT_FALSE(sizer.entry(6, 3).used);
        mark_table_levels(sizer, {c.row});
        EXPECT_TRUE(sizer.entry(6, 3).used);
        // The full row gives 6 + 3 = 9. A row with any of the three missing falls back to 6 + 4 =
        // 10, even when its pbk and bk are both set.
        EXPECT_EQ(sizer.entry(6, 3).bk_levels, c.bk_levels) << int(c.row.pbk) << int(c.row.bk) << int(c.row.ck);
        EXPECT_EQ(sizer.entry(6, 3).ck_levels, c.ck_levels) << int(c.row.pbk) << int(c.row.bk) << int(c.row.ck);
    }
}

// The tuning lists' order: length, then p, pbk, bk, ck; m and k never.
TEST_F(Ntt64Rows, TuningListsOrderEqualLengthsByTheirLevels) {
    // All four records share p, m and k and so have equal lengths, which leaves the order to the
    // levels. They are entered out of order so that finalize has to sort them.
    std::vector<ParamRecord> table = {make_param_record(ntt64_module, 7, 3, 20, 6, 5, 9),
                                      make_param_record(ntt64_module, 7, 3, 20, 6, 3, 9),
                                      make_param_record(ntt64_module, 7, 3, 20, 5, 4, 9),
                                      make_param_record(ntt64_module, 7, 3, 20, 6, 3, 8)};
    SizeTable::finalize(table, ntt64_module);
    // Records of equal length are all kept; none is dropped as a duplicate.
    ASSERT_EQ(table.size(), 4u);
    // pbk decides first and puts 5 ahead of 6; among the three with 6, bk = 3 comes before 5; the
    // last pair is settled by ck, 8 before 9.
    const int32_t expected[4][3] = {{5, 4, 9}, {6, 3, 8}, {6, 3, 9}, {6, 5, 9}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(table[i].pbk, expected[i][0]) << i;
        EXPECT_EQ(table[i].bk, expected[i][1]) << i;
        EXPECT_EQ(table[i].ck, expected[i][2]) << i;
    }
}

TEST_F(Ntt64Rows, MarkingARowOfAnotherBaseAborts) {
    TwiddleSizer sizer(ntt64_module.sizing, 0);
    // Base 2 has no default kernel levels to derive the table depth from. The abort arrives here
    // as an exception, so no child process is needed.
    EXPECT_THROW(mark_table_levels(sizer, {ParamRow{6, 2, 20, 0, 0, 0}}), AbortSignal);
    // The entry marked before stays.
    EXPECT_TRUE(sizer.entry(10, 1).used);
}

// Tuning candidates and hint rows ask the module whether a kernel exists:
// its answer must be the kernel table's.
TEST(Ntt64KernelTable, TheTuningKernelTestAgreesWithTheTable) {
    // Here 0 levels is an ordinary lookup without a kernel, not the request for a default that it
    // is in pick_kernel. The range also goes past the 7 levels of the longest kernel of base 1.
    for (int32_t base : {1, 3, 5, 7})
        for (int32_t levels = 0; levels <= 9; ++levels)
            EXPECT_EQ(ntt64_module.tuning.has_kernel(base, levels), ntt64_kernel(base, levels) != nullptr)
                << base << " " << levels;
}

// ---------------------------------------------------------------------------
// The transform's plan

TEST_F(Ntt64Rows, TheTransformPlansItsRegionsFromTheLayout) {
    EXPECT_EQ(ntt64_module.plan_setup, &ntt64_plan_setup);
    // p = 3, K = 128, c = 9 (the default levels), L = 4, one task.
    const ParamRecord record = make_param_record(ntt64_module, 3, 1, 11, 0, 0, 0);
    // k = 11 with a kernel of 7 levels leaves 11 - 7 = 4 levels for the transform, that is 16
    // rows.
    const NttTransform t(ntt64_module, record, 1);
    EXPECT_EQ(t.levels, 4u);
    EXPECT_EQ(t.split_levels, 2u);
    EXPECT_EQ(t.tasks, 1u);
    EXPECT_EQ(t.plan.kernel_length, 128u);
    EXPECT_EQ(t.plan.outer_levels, 9u);
    // 16,929 buffer vectors of 32 bytes, the buffer size worked out for the same layout in the
    // default-levels test.
    EXPECT_EQ(t.work_region_bytes, 541728u);  // data buffers
    EXPECT_EQ(t.stage_bytes, 3168u);          // row scratch
    // There are 3 * 2^9 = 1536 records, which makes 288 bytes for each.
    EXPECT_EQ(t.row_bytes, 442368u);          // twiddle records
    EXPECT_EQ(t.carry_bytes, 64u);            // four records of two words
    EXPECT_EQ(t.work_region_bytes + t.stage_bytes + t.row_bytes + t.carry_bytes, 987328u);
    // 2^4 = 16 stored rows of 3072 bytes each, without padding.
    EXPECT_EQ(t.spectrum_bytes, 49152u);

    // Every field of the plan is the layout's.
    Ntt64Layout layout;
    // The same inputs as the record above: three primes, m = 1, the default levels and log2 = 2
    // for p = 3. shape is enough, since nothing is run with this layout.
    layout.shape(Ntt64LayoutTables{3, 1, 11, 9, 2, false}, 0, 0, 0);
    EXPECT_EQ(t.plan.kernel_levels, layout.kernel_levels);
    // The plan's field names are general, and what they count comes from the layout: row_units is
    // the padded block stride, 33, and work_rows is a number of vectors. A changed pairing between
    // the two structures shows up here.
    EXPECT_EQ(t.plan.row_units, layout.block_stride);
    EXPECT_EQ(t.plan.block_bytes, layout.stored_row_bytes);
    EXPECT_EQ(t.plan.body_levels, layout.incache_levels);
    EXPECT_EQ(t.plan.work_rows, layout.buffer_vectors);
    EXPECT_EQ(t.plan.row_count, layout.twiddle_records);
    EXPECT_EQ(t.plan.block_levels, layout.row_levels);
    EXPECT_EQ(t.plan.block_bits, layout.row_bits);
}

TEST_F(Ntt64Rows, TheTransformTakesTheRowsLevels) {
    // bk and ck given: c = ck, the in-cache levels min(bk, ck).
    const NttTransform t(ntt64_module, make_param_record(ntt64_module, 5, 3, 12, 5, 3, 6), 2);
    EXPECT_EQ(t.plan.kernel_levels, 5u);
    EXPECT_EQ(t.plan.kernel_length, 96u);
    EXPECT_EQ(t.plan.outer_levels, 6u);
    EXPECT_EQ(t.plan.body_levels, 3u);
    // 3 * 2^5 = 96 words are 24 vectors, plus one of padding.
    EXPECT_EQ(t.plan.row_units, 25u);
    // One stride plus 2^6 of them: 25 * 65 = 1625 vectors. The figure does not grow with the two
    // tasks asked for.
    EXPECT_EQ(t.plan.work_rows, 25u * 65);
    EXPECT_EQ(t.plan.row_count, 5u << 6);
    EXPECT_EQ(t.plan.block_levels, 3u);
}

}  // namespace
}  // namespace kvp
