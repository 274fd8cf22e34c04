// The recursive layers against the exact transform of every lane across the
// elements: split rule, bit-reversed forward with column twiddles, inverse
// returning 2^a times the input, residues within +-2p.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "transforms/vst/passes/vst_layers.h"
#include "transforms/vst/passes/vst_layers_oracle.h"

namespace kvp {
namespace {

using namespace vst_oracle;

// The largest prime of all (4 primes, base 1) and the smallest of 11 primes,
// base 7, with tables to level 12.
std::vector<BuiltRecord> test_records() {
    std::vector<BuiltRecord> records;
    // Level 12 is needed by the largest case below, a = 12 with R = 12.
    records.push_back(build_record(4, 1, 0, 12));
    // Index 10 is the last of the 11 primes, counted from zero.
    records.push_back(build_record(11, 7, 10, 12));
    return records;
}

TEST(VstLayers, SplitRule) {
    struct Case {
        int a, columns;
    };
    // The pinned values are a / 2 rounded down up to a = 7, stay at 3 for 8 and 11 where half
    // would be more, and are half again at 12 and 18. The other passes' argument lists depend on
    // this split.
    for (Case k : {Case{4, 2}, Case{5, 2}, Case{6, 3}, Case{7, 3}, Case{8, 3}, Case{11, 3}, Case{12, 6}, Case{18, 9}})
        EXPECT_EQ(vst_layers_split(k.a), k.columns) << "a = " << k.a;
}

// a = 2 and 3 are one base kernel call; larger a are its column pass then its
// row pass (rows first for the inverse), bit for bit.
TEST(VstLayers, RecursionIsItsSplit) {
    // Tables to level 13, one more than the other tests use, because a = 12 is run below with R =
    // a + 1.
    const BuiltRecord built = build_record(5, 3, 1, 13);
    const VstPrimeRecord& rec = *built.record;
    const VstLayout layout = element_layout(4);
    std::mt19937_64 rng(7);
    using Base = void (*)(const VstPrimeRecord&, const VstLayout&, double*, uint64_t);
    using BaseCol = void (*)(const VstPrimeRecord&, const VstLayout&, double*, uint64_t, int, uint64_t);
    struct Leaf {
        int a;
        Base fwd, inv;
        BaseCol fwd_col, inv_col;
    };
    for (Leaf leaf : {Leaf{2, vst_base_fwd4, vst_base_inv4, vst_base_fwd4_col, vst_base_inv4_col},
                      Leaf{3, vst_base_fwd8, vst_base_inv8, vst_base_fwd8_col, vst_base_inv8_col}}) {
        for (uint64_t c : {0, 3}) {
            const int R = leaf.a + 3;
            // The transform uses every second slot. The slots between do not belong to it, but
            // same_bits compares them too, so a kernel that assumes stride 1 is noticed.
            Slots x(layout, 2 << leaf.a);  // stride 2 over twice the slots
            x.fill_balanced(built.p(), rng);
            Slots y = x;
            vst_layers_fwd(rec, layout, leaf.a, 2, x.data(), R, c);
            // Index 0 needs no column twiddles and goes to the plain kernel; any other index goes
            // to the twiddled one, which also takes R and c.
            if (c == 0)
                leaf.fwd(rec, layout, y.data(), 2);
            else
                leaf.fwd_col(rec, layout, y.data(), 2, R, c);
            EXPECT_TRUE(same_bits(x, y)) << "forward a = " << leaf.a << ", c = " << c;
            // Continues from the forward results, which were just found bit-identical in x and y,
            // so the inverse starts from equal input.
            vst_layers_inv(rec, layout, leaf.a, 2, x.data(), R, c);
            if (c == 0)
                leaf.inv(rec, layout, y.data(), 2);
            else
                leaf.inv_col(rec, layout, y.data(), 2, R, c);
            EXPECT_TRUE(same_bits(x, y)) << "inverse a = " << leaf.a << ", c = " << c;
        }
    }
    for (int a : {4, 5, 6, 7, 12}) {
        // d levels go to the columns and a - d to the rows. For a = 7, d = 3: 16 columns of 8
        // elements lying 16 slots apart, then 8 rows of 16 neighbouring elements.
        const int d = vst_layers_split(a);
        const int R = a + 1;
        const uint64_t c = 1;
        Slots x(layout, uint64_t(1) << a);
        x.fill_balanced(built.p(), rng);
        Slots y = x;
        vst_layers_fwd(rec, layout, a, 1, x.data(), R, c);
        // The column's place enters its twiddle index: with R - a = 1 and c = 1, columns 0, 1 and
        // 2 have indices 1, 3 and 5. The rows that follow keep c but use a root of order 2^(R -
        // d), since d levels are done.
        vst_layers_fwd_columns(rec, layout, d, uint64_t(1) << (a - d), y.data(), uint64_t(1) << (a - d), 1, R, c,
                               R - a);
        vst_layers_fwd_rows(rec, layout, a - d, uint64_t(1) << d, y.data(), 1, R - d, c);
        EXPECT_TRUE(same_bits(x, y)) << "forward a = " << a;
        vst_layers_inv(rec, layout, a, 1, x.data(), R, c);
        // The inverse undoes the forward steps in reverse order. Columns first would meet data
        // whose rows are still transformed.
        vst_layers_inv_rows(rec, layout, a - d, uint64_t(1) << d, y.data(), 1, R - d, c);
        vst_layers_inv_columns(rec, layout, d, uint64_t(1) << (a - d), y.data(), uint64_t(1) << (a - d), 1, R, c,
                               R - a);
        EXPECT_TRUE(same_bits(x, y)) << "inverse a = " << a;
    }
}

// Output k at slot bitrev_a(k) is w^(c k) X_k with w of order 2^R and X the
// transform by w^(2^(R-a)); the inverse gives back 2^a x.
TEST(VstLayers, ForwardAndInverseAgainstExactTransform) {
    struct Case {
        int a, R;
        uint64_t c;
        uint64_t vectors;
    };
    // Entries with R = a and c = 0 are plain transforms; the others are columns of a larger
    // transform of 2^R, with c below 2^(R - a). The vector counts include 3, so an element need
    // not be a power of two long.
    const Case cases[] = {{2, 2, 0, 4},  {3, 3, 0, 4},  {4, 4, 0, 2},  {5, 5, 0, 4},  {6, 6, 0, 2},
                          {7, 7, 0, 2},  {12, 12, 0, 2}, {2, 5, 3, 4}, {3, 6, 5, 2},  {4, 7, 5, 4},
                          {5, 9, 13, 2}, {6, 8, 2, 2},  {7, 10, 3, 2}, {9, 11, 1, 2}, {4, 6, 2, 3}};
    std::mt19937_64 rng(31);
    for (const BuiltRecord& built : test_records()) {
        const VstPrimeRecord& rec = *built.record;
        const int64_t p = built.p();
        for (const Case& k : cases) {
            const std::string name = "p = " + std::to_string(p) + ", a = " + std::to_string(k.a) +
                                     ", R = " + std::to_string(k.R) + ", c = " + std::to_string(k.c);
            const VstLayout layout = element_layout(k.vectors);
            const uint64_t n = uint64_t(1) << k.a;
            Slots x(layout, n);
            x.fill_balanced(p, rng);
            const Slots input = x;

            vst_layers_fwd(rec, layout, k.a, 1, x.data(), k.R, k.c);
            EXPECT_TRUE(x.spares_intact()) << name;
            EXPECT_LE(x.max_ratio(p), 2.0) << name;

            // Raising to the odd base leaves an element whose order is a power of two. The next
            // check, that its 2^(R - 1)-th power is -1, proves that the order is exactly 2^R.
            const int64_t w = root_of(rec, k.R, uint64_t(rec.base));
            ASSERT_EQ(power(w, uint64_t(1) << (k.R - 1), p), p - 1) << name;
            // Has order 2^a. For a = 2 and R = 5, w has order 32 and w^8 has order 4.
            const int64_t w_a = power(w, uint64_t(1) << (k.R - k.a), p);
            // Every k up to 256 outputs, else a spread of them.
            std::vector<uint64_t> outputs;
            // For n = 4096 the step is 4096 / 64 + 1 = 65. It is odd, so even and odd outputs are
            // both visited. The last output is added separately and may then be checked twice,
            // which does no harm.
            for (uint64_t j = 0; j < n; j += n <= 256 ? 1 : n / 64 + 1) outputs.push_back(j);
            outputs.push_back(n - 1);
            int wrong = 0;
            for (uint64_t t = 0; t < x.points(); ++t) {
                // Point t of all n elements forms one independent input, since the layers mix
                // elements but never the points within one.
                std::vector<int64_t> lane(n);
                for (uint64_t j = 0; j < n; ++j) lane[j] = int64_t(input.at(j, t));
                for (uint64_t out : outputs) {
                    const int64_t expect =
                        mul(power(w, k.c * out, p),
                            int64_t(test::prime_field_dft_at(test::PrimeField{uint64_t(p)}, lane, w_a, out)), p);
                    // Output k is looked up at its bit-reversed slot: for a = 3, output 1 is at
                    // slot 4 and output 3 at slot 6.
                    if (residue(x.at(bit_reverse(uint32_t(out), k.a), t), p) != expect) ++wrong;
                }
            }
            EXPECT_EQ(wrong, 0) << name;

            // Takes the bit-reversed forward result as it stands, with no reordering between, and
            // returns the elements in natural order.
            vst_layers_inv(rec, layout, k.a, 1, x.data(), k.R, k.c);
            EXPECT_TRUE(x.spares_intact()) << name;
            EXPECT_LE(x.max_ratio(p), 2.0) << name;
            wrong = 0;
            // The expected value is the input times 2^a, as the inverse does not divide. The input
            // is widened to 128 bits before the shift, so up to 12 more bits cannot overflow.
            for (uint64_t j = 0; j < n; ++j)
                for (uint64_t t = 0; t < x.points(); ++t)
                    if (residue(x.at(j, t), p) != mod(i128(int64_t(input.at(j, t))) << k.a, p)) ++wrong;
            EXPECT_EQ(wrong, 0) << name;
        }
    }
}

// A column pass with c = 0 runs its first column untwiddled: the base kernel's
// doubles exactly, the twiddled kernel's with index 0 up to congruence; the
// other columns take indices c_step, 2 c_step, ...
TEST(VstLayers, FirstColumnAtIndexZeroIsUntwiddled) {
    const BuiltRecord built = build_record(8, 5, 3, 12);
    const VstPrimeRecord& rec = *built.record;
    const int64_t p = built.p();
    const VstLayout layout = element_layout(6);
    const uint64_t B = layout.kernel_stride;
    std::mt19937_64 rng(5);
    using Columns = void (*)(const VstPrimeRecord&, const VstLayout&, uint64_t, double*, uint64_t, uint64_t, int,
                             uint64_t, uint64_t);
    using BaseCol = void (*)(const VstPrimeRecord&, const VstLayout&, double*, uint64_t, int, uint64_t);
    using Base = void (*)(const VstPrimeRecord&, const VstLayout&, double*, uint64_t);
    struct Kernel {
        int a;
        Columns columns;
        Base base;
        BaseCol base_col;
    };
    for (Kernel kernel : {Kernel{2, vst_columns_fwd4, vst_base_fwd4, vst_base_fwd4_col},
                          Kernel{3, vst_columns_fwd8, vst_base_fwd8, vst_base_fwd8_col},
                          Kernel{2, vst_columns_inv4, vst_base_inv4, vst_base_inv4_col},
                          Kernel{3, vst_columns_inv8, vst_base_inv8, vst_base_inv8_col}}) {
        // Four columns side by side: column m at slot m, legs 4 slots apart.
        const int R = 7;
        // The columns get indices 0, 2, 4 and 6. With 4 or 8 legs the storage is 16 or 32 slots.
        const uint64_t count = 4, c_step = 2, legs = uint64_t(1) << kernel.a;
        Slots x(layout, count * legs);
        x.fill_balanced(p, rng);
        Slots plain = x, twiddled = x;
        // The columns kernels take the leg and column distances in vectors, hence the factor B,
        // while the base kernels below take the leg distance in slots.
        kernel.columns(rec, layout, count, x.data(), count * B, B, R, 0, c_step);
        for (uint64_t m = 0; m < count; ++m) {
            double* column = plain.data() + m * B * 4;
            if (m == 0)
                kernel.base(rec, layout, column, count);
            else
                kernel.base_col(rec, layout, column, count, R, m * c_step);
            // Column 0 goes through the twiddled kernel here as well, with index 0. That
            // multiplies by one modulo p but may leave another representative, so twiddled is
            // compared by residue and plain by bits.
            kernel.base_col(rec, layout, twiddled.data() + m * B * 4, count, R, m * c_step);
        }
        EXPECT_TRUE(same_bits(x, plain)) << "a = " << kernel.a;
        int incongruent = 0;
        for (uint64_t j = 0; j < x.count; ++j)
            for (uint64_t t = 0; t < x.points(); ++t)
                if (residue(x.at(j, t), p) != residue(twiddled.at(j, t), p)) ++incongruent;
        EXPECT_EQ(incongruent, 0) << "a = " << kernel.a;
    }
}

}  // namespace
}  // namespace kvp
