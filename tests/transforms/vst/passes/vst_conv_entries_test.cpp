// The in-cache convolution entries against exact cyclic products of the whole
// run in 128-bit integers, prime by prime; the kept spectra through the entry
// that multiplies by them; the split; and the bytes outside the workspace.
#include "support/guarded_block.h"
#include "transforms/vst/passes/vst_conv_entries.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/passes/vst_conv_kernels.h"
#include "transforms/vst/passes/vst_conv_oracle.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {
namespace {

using namespace vst_oracle;

TEST(VstConvEntriesTest, SplitLeavesTwoRowLevels) {
    struct Case {
        int first, last, c;
    };
    const Case cases[] = {{4, 5, 2}, {6, 9, 4}, {10, 15, 5}, {16, 21, 8}, {22, 27, 11}, {28, 33, 14}};
    for (const Case& s : cases)
        for (int a = s.first; a <= s.last; ++a) {
            EXPECT_EQ(vst_conv_split(a), s.c) << a;
            EXPECT_GE(a - vst_conv_split(a), 2) << a;
        }
}

struct Shape {
    int base;
    int k;
    int a;
    int primes;
};

std::string name(const Shape& s) {
    return "a = " + std::to_string(s.a) + ", " + std::to_string(s.base << s.k) + " points a block, " +
           std::to_string(s.primes) + " primes";
}

// Runs of 2 to 7 levels on several kernel lengths and prime counts: a
// square, square and keep, the product by what it kept, multiply, multiply and
// keep and the product by B's own spectrum.
TEST(VstConvEntriesTest, EntriesGiveTheRunsCyclicProducts) {
    std::mt19937_64 rng(31);
    const Shape shapes[] = {{1, 5, 2, 4}, {3, 4, 3, 5}, {1, 5, 4, 4}, {3, 4, 4, 7},
                            {5, 4, 5, 4}, {1, 5, 6, 6}, {7, 4, 5, 4}, {1, 5, 7, 4}};
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(name(shape));
        ConvRun run(shape.primes, shape.base, shape.k, 1 << shape.a);
        const VstTables& tables = run.tables();
        const VstLayout& layout = run.layout();
        const uint32_t a = uint32_t(shape.a);
        const auto x = run.random(rng), y = run.random(rng), e = run.random(rng);
        Buffer workspace = run.workspace(), temp = run.scratch();

        Buffer squared = run.pack(x);
        vst_conv_sqr(tables, layout, a, workspace.doubles(), squared.data());
        run.expect_product(squared, x, x);

        // Square and keep: the square's bytes; K, a spectrum of D.
        Buffer d = run.pack(x), k = run.packed();
        vst_conv_sqr_keep(tables, layout, a, workspace.doubles(), d.data(), k.data());
        EXPECT_TRUE(d == squared);
        Buffer by_k = run.pack(e);
        vst_conv_mul_spectrum(tables, layout, a, workspace.doubles(), temp.doubles(), by_k.data(), k.data());
        run.expect_product(by_k, e, x);

        // Multiply: B bit for bit unchanged.
        Buffer product = run.pack(x), b = run.pack(y);
        const Buffer b_before = b;
        vst_conv_mul(tables, layout, a, workspace.doubles(), product.data(), b.data());
        EXPECT_TRUE(b == b_before);
        run.expect_product(product, x, y);

        // Multiply and keep: the same product; B now a spectrum of B.
        Buffer product_keep = run.pack(x);
        vst_conv_mul_keep(tables, layout, a, workspace.doubles(), product_keep.data(), b.data());
        EXPECT_TRUE(product_keep == product);
        Buffer by_b = run.pack(e);
        vst_conv_mul_spectrum(tables, layout, a, workspace.doubles(), temp.doubles(), by_b.data(), b.data());
        run.expect_product(by_b, e, y);
    }
}

// Runs of four and eight rows are the convolution kernels' calls, bit for bit.
TEST(VstConvEntriesTest, SmallRunsAreTheKernels) {
    std::mt19937_64 rng(32);
    for (uint32_t a : {2u, 3u}) {
        SCOPED_TRACE("a = " + std::to_string(a));
        ConvRun run(4, 3, 4, 1 << a);
        const VstTables& tables = run.tables();
        const VstLayout& layout = run.layout();
        const auto x = run.random(rng), y = run.random(rng);
        Buffer workspace = run.workspace();
        Buffer by_entry = run.pack(x), by_kernel = run.pack(x), b = run.pack(y), b_kernel = run.pack(y);
        vst_conv_mul_keep(tables, layout, a, workspace.doubles(), by_entry.data(), b.data());
        if (a == 2) vst_conv_mul_keep4(tables, layout, workspace.doubles(), by_kernel.data(), b_kernel.data());
        else vst_conv_mul_keep8(tables, layout, workspace.doubles(), by_kernel.data(), b_kernel.data());
        EXPECT_TRUE(by_entry == by_kernel);
        EXPECT_TRUE(b == b_kernel);
    }
}

// With one prime only prime 0's blocks change, and they are its product.
TEST(VstConvEntriesTest, OnePrimeLeavesTheOthers) {
    std::mt19937_64 rng(33);
    ConvRun run(4, 1, 5, 1 << 5);
    VstTables tables = run.tables();
    tables.primes = 1;
    const auto x = run.random(rng), y = run.random(rng);
    Buffer workspace = run.workspace(), product = run.pack(x), b = run.pack(y);
    vst_conv_mul(tables, run.layout(), 5, workspace.doubles(), product.data(), b.data());
    const auto got = run.unpack(product), before = run.unpack(run.pack(x));
    EXPECT_EQ(got[0], run.expected(x[0], y[0], 0));
    for (int i = 1; i < run.primes(); ++i) EXPECT_EQ(got[i], before[i]) << "prime " << i;
}

// Every entry stays inside the workspace its run asks for (2^a blocks, 2^(a+1)
// for the products) and the temporary block of L doubles: the guard bytes
// after both keep their pattern.
TEST(VstConvEntriesTest, EntriesStayInsideTheirWorkspace) {
    std::mt19937_64 rng(34);
    constexpr uint64_t guard = 4096;
    const double pattern = [] {  // every byte 0xa5
        double d;
        std::memset(&d, 0xa5, sizeof d);
        return d;
    }();
    for (uint32_t a : {2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE("a = " + std::to_string(a));
        ConvRun run(5, 1, 5, 1 << a);
        const VstTables& tables = run.tables();
        const VstLayout& layout = run.layout();
        const auto x = run.random(rng), y = run.random(rng);
        const uint64_t block_bytes = layout.block_stride * 32, temp_bytes = layout.kernel_length * 8;
        for (int entry = 4; entry <= 8; ++entry) {
            SCOPED_TRACE("entry " + std::to_string(entry));
            const uint64_t bytes = (block_bytes << a) << (entry >= 7 ? 1 : 0);
            test::GuardedArray<double> workspace(bytes / 8, pattern, 0, guard / 8),
                temp(temp_bytes / 8, pattern, 0, guard / 8);
            Buffer d = run.pack(x), k = run.pack(y), kept = run.packed();
            switch (entry) {
                case 4:
                    vst_conv_sqr(tables, layout, a, workspace.data(), d.data());
                    break;
                case 5:
                    vst_conv_sqr_keep(tables, layout, a, workspace.data(), d.data(), k.data());
                    break;
                case 6:
                    vst_conv_sqr_keep(tables, layout, a, workspace.data(), k.data(), kept.data());
                    vst_conv_mul_spectrum(tables, layout, a, workspace.data(), temp.data(), d.data(), kept.data());
                    break;
                case 7:
                    vst_conv_mul(tables, layout, a, workspace.data(), d.data(), k.data());
                    break;
                default:
                    vst_conv_mul_keep(tables, layout, a, workspace.data(), d.data(), k.data());
                    break;
            }
            EXPECT_TRUE(workspace.guards_intact());
            EXPECT_TRUE(temp.guards_intact());
        }
    }
}

}  // namespace
}  // namespace kvp
