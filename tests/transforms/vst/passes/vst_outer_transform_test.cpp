// The outer per-prime transform against the exact transform across blocks
// with the per-point twiddles of the length-N transform folded in.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "transforms/vst/kernels/vst_block_kernel.h"
#include "transforms/vst/passes/vst_layers.h"
#include "transforms/vst/passes/vst_layers_oracle.h"
#include "transforms/vst/passes/vst_outer_transform.h"

namespace kvp {
namespace {

using namespace vst_oracle;

// The default layout's kernel fields come from the shape alone, so the block length C used by the
// checks is shape.length() for the same shape. The tests keep the layout alive for as long as any
// Slots built on it.
VstLayout kernel_layout(KernelShape shape) {
    VstLayout layout;
    layout.pick_kernel(shape.b, shape.k);
    return layout;
}

// Blocks of C points, u of order C * 2^R: block bitrev_a(k), point t holds
// u^((c C + t) k) * sum_j x(j, t) * u^(C 2^(R-a) j k) after the forward.
struct Expected {
    // Held by reference: the BuiltRecord that owns the record has to outlive this object.
    const VstPrimeRecord& rec;
    int64_t p;
    uint64_t C;
    int64_t u;

    Expected(const VstPrimeRecord& rec, KernelShape shape, int R)
        : rec(rec), p(int64_t(rec.prime_scalar)), C(shape.length()), u(root_of(rec, shape.k + R, 1)) {}

    // Works from the definition, one output at a time, so it shares no butterfly code with the
    // transform under test. Point t of all 2^a blocks forms one lane. Since u has order C * 2^R,
    // w_a = u^(C 2^(R-a)) has order 2^a: for a = 2, R = 4 it is u^(4C), of order 4. The twiddle
    // exponent is (c C + t) k, so c = 3, t = 5, k = 2 multiplies by u^(6C + 10).
    int64_t at(const Slots& input, int a, int R, uint64_t c, uint64_t k, uint64_t t) const {
        std::vector<int64_t> lane(uint64_t(1) << a);
        for (uint64_t j = 0; j < lane.size(); ++j) lane[j] = int64_t(input.at(j, t));
        const int64_t w_a = power(u, C << (R - a), p);
        return mul(power(u, (c * C + t) * k, p),
                   int64_t(test::prime_field_dft_at(test::PrimeField{uint64_t(p)}, lane, w_a, k)), p);
    }

    // Forward points that miss their value, and inverse points that are not
    // 2^a times the input.
    int wrong_forward(const Slots& input, const Slots& out, int a, int R, uint64_t c) const {
        // k counts outputs in natural order while the blocks lie in bit-reversed order: for a = 3,
        // output k = 1 is read from block 4. Counting instead of stopping at the first miss lets
        // the failure message tell a single bad point from a broken pass.
        int wrong = 0;
        for (uint64_t k = 0; k < input.count; ++k)
            for (uint64_t t = 0; t < C; ++t)
                if (residue(out.at(bit_reverse(uint32_t(k), a), t), p) != at(input, a, R, c, k, t)) ++wrong;
        return wrong;
    }
    int wrong_inverse(const Slots& input, const Slots& out, int a) const {
        int wrong = 0;
        // No bit reversal here, because the inverse takes the bit-reversed blocks back to natural
        // order. The factor 2^a stays in the result, and the shift is done in 128 bits so that it
        // need not fit 64 bits before the reduction.
        for (uint64_t j = 0; j < input.count; ++j)
            for (uint64_t t = 0; t < C; ++t)
                if (residue(out.at(j, t), p) != mod(i128(int64_t(input.at(j, t))) << a, p)) ++wrong;
        return wrong;
    }
};

TEST(VstOuterTransform, ForwardAndInverseAgainstExactTransform) {
    struct Case {
        int a, R;
        uint64_t c;
    };
    // The first six cases are complete transforms, R = a and c = 0. The others are column c of a
    // larger one, where c stays below 2^(R-a): for a = 2, R = 4 the columns are 0 to 3, and the
    // last is taken.
    const Case cases[] = {{2, 2, 0}, {3, 3, 0}, {4, 4, 0}, {5, 5, 0}, {6, 6, 0}, {7, 7, 0},
                          {2, 4, 3}, {3, 5, 2}, {4, 6, 3}, {6, 7, 1}, {5, 7, 2}};
    std::mt19937_64 rng(17);
    for (KernelShape shape : {KernelShape{1, 5}, KernelShape{3, 4}, KernelShape{7, 5}}) {
        const VstLayout layout = kernel_layout(shape);
        for (auto [primes, index] : {std::pair{4, 0}, std::pair{11, 10}}) {
            // The 7 is the largest R in the cases, so root_of never asks for more than shape.k +
            // 7. A case with a larger R needs a larger value here.
            const BuiltRecord built = build_record(primes, shape.b, index, uint32_t(shape.k) + 7);
            const VstPrimeRecord& rec = *built.record;
            const int64_t p = built.p();
            for (const Case& k : cases) {
                const std::string name = "C = " + std::to_string(shape.length()) + ", p = " + std::to_string(p) +
                                         ", a = " + std::to_string(k.a) + ", R = " + std::to_string(k.R) +
                                         ", c = " + std::to_string(k.c);
                const Expected expected(rec, shape, k.R);
                // Half of u's order must give -1. Every expected value is derived from u, so a
                // root of too small an order stops the test here instead of showing up as wrong
                // points.
                ASSERT_EQ(power(expected.u, (shape.length() << k.R) / 2, p), p - 1) << name;
                Slots x(layout, uint64_t(1) << k.a);
                x.fill_balanced(p, rng);
                // The transforms work in place, and both the forward and the inverse comparison
                // need the original values.
                const Slots input = x;
                vst_transform_fwd(rec, layout, k.a, 1, x.data(), k.R, k.c);
                EXPECT_TRUE(x.spares_intact()) << name;
                // Outputs may lie outside the balanced range, within 2p, so values are compared
                // through residue() and not as doubles.
                EXPECT_LE(x.max_ratio(p), 2.0) << name;
                EXPECT_EQ(expected.wrong_forward(input, x, k.a, k.R, k.c), 0) << name;
                // Takes the forward output as it stands, unreduced and bit-reversed, with the same
                // a, R and c; other values would not cancel the twiddles.
                vst_transform_inv(rec, layout, k.a, 1, x.data(), k.R, k.c);
                EXPECT_TRUE(x.spares_intact()) << name;
                EXPECT_LE(x.max_ratio(p), 2.0) << name;
                EXPECT_EQ(expected.wrong_inverse(input, x, k.a), 0) << name;
            }
        }
    }
}

// a = 2 and 3 at c = 0 run the twiddled base kernel: point 0 of every block
// gets the plain transform (twiddle 1), the other points do not.
TEST(VstOuterTransform, SmallTransformsTwiddleEveryPointButTheFirst) {
    const KernelShape shape{1, 5};
    const VstLayout layout = kernel_layout(shape);
    // The last argument, 8, is shape.k + 3, which covers the larger transform, a = 3.
    const BuiltRecord built = build_record(6, 1, 2, 8);
    const VstPrimeRecord& rec = *built.record;
    const int64_t p = built.p();
    std::mt19937_64 rng(3);
    using Outer = void (*)(const VstPrimeRecord&, const VstLayout&, double*, uint64_t, int, uint64_t);
    using Base = void (*)(const VstPrimeRecord&, const VstLayout&, double*, uint64_t);
    // The tuple type is spelled out so that the function names convert to the pointer types above.
    for (auto [a, outer, base] : {std::tuple<int, Outer, Base>{2, vst_outer_fwd4, vst_base_fwd4},
                                  std::tuple<int, Outer, Base>{3, vst_outer_fwd8, vst_base_fwd8}}) {
        Slots x(layout, uint64_t(1) << a);
        x.fill_balanced(p, rng);
        // All three runs must start from identical values, since each overwrites its own copy.
        Slots kernel = x, plain = x;
        vst_transform_fwd(rec, layout, a, 1, x.data(), a, 0);
        outer(rec, layout, kernel.data(), 1, a, 0);
        // Equal bits, not just equal residues: the general entry must do the same arithmetic as
        // the twiddled kernel called directly.
        EXPECT_TRUE(same_bits(x, kernel)) << "a = " << a;
        base(rec, layout, plain.data(), 1);
        int first_differs = 0, others_differ = 0;
        for (uint64_t j = 0; j < x.count; ++j) {
            if (residue(x.at(j, 0), p) != residue(plain.at(j, 0), p)) ++first_differs;
            for (uint64_t t = 1; t < x.points(); ++t)
                if (residue(x.at(j, t), p) != residue(plain.at(j, t), p)) ++others_differ;
        }
        // Point 0 has twiddle exponent t k = 0. For t and k both nonzero, t k is below C * 2^a,
        // the order of u, so the twiddle is never 1 and a nonzero value must change. For a = 2
        // that makes 3 * (points - 1) differences. The count also needs nonzero residues there,
        // which the fixed seed settles.
        EXPECT_EQ(first_differs, 0) << "a = " << a;
        // Block 0 holds the sum, untwiddled at every point.
        EXPECT_EQ(others_differ, int((x.count - 1) * (x.points() - 1))) << "a = " << a;
    }
}

// One unit impulse per lane, forward then inverse: 2^a there, 0 elsewhere,
// for every prime of every prime count.
TEST(VstOuterTransform, ImpulseRoundTripEveryPrime) {
    const KernelShape shape{3, 4};
    const VstLayout layout = kernel_layout(shape);
    std::mt19937_64 rng(11);
    // Prime counts 4 to 11 give 4 + 5 + ... + 11 = 60 records, each run with two sizes.
    for (int primes = 4; primes <= 11; ++primes) {
        for (int index = 0; index < primes; ++index) {
            const BuiltRecord built = build_record(primes, shape.b, index, uint32_t(shape.k) + 6);
            const VstPrimeRecord& rec = *built.record;
            const int64_t p = built.p();
            for (int a : {4, 6}) {
                Slots x(layout, uint64_t(1) << a);
                // The point index is congruent to lane modulo 4, so each position within a vector
                // gets one impulse and no two share a point. The forward pass spreads an impulse
                // over all blocks as twiddled powers, which the inverse has to gather back into
                // one slot.
                for (uint64_t lane = 0; lane < 4; ++lane)
                    x.at(rng() % x.count, 4 * (rng() % x.vectors) + lane) = 1.0;
                const Slots input = x;
                vst_transform_fwd(rec, layout, a, 1, x.data(), a, 0);
                vst_transform_inv(rec, layout, a, 1, x.data(), a, 0);
                EXPECT_TRUE(x.spares_intact());
                EXPECT_LE(x.max_ratio(p), 2.0);
                int wrong = 0;
                // An impulse must come back as 16 for a = 4 and as 64 for a = 6.
                for (uint64_t j = 0; j < x.count; ++j)
                    for (uint64_t t = 0; t < x.points(); ++t)
                        if (residue(x.at(j, t), p) != (input.at(j, t) == 1.0 ? int64_t(1) << a : 0)) ++wrong;
                EXPECT_EQ(wrong, 0) << "primes = " << primes << ", prime " << index << ", a = " << a;
            }
        }
    }
}

// With the primes interleaved block by block (stride m), prime i's transform
// touches only slots congruent to i mod m and gives there what it gives on
// its blocks alone.
TEST(VstOuterTransform, StrideTouchesOnlyItsOwnPrimesSlots) {
    const KernelShape shape{1, 5};
    const VstLayout layout = kernel_layout(shape);
    const uint64_t B = layout.kernel_stride;
    std::mt19937_64 rng(23);
    const int m = 5;
    for (int a : {4, 5, 6}) {
        const uint64_t n = uint64_t(1) << a;
        Slots all(layout, n * m);
        // Blocks of primes before i already hold transformed values when prime i is loaded and
        // run, so the snapshot is taken after loading and just before the pass.
        for (int i = 0; i < m; ++i) {
            const BuiltRecord built = build_record(m, shape.b, i, uint32_t(shape.k) + a);
            Slots alone(layout, n);
            alone.fill_balanced(built.p(), rng);
            for (uint64_t j = 0; j < n; ++j)
                for (uint64_t t = 0; t < alone.points(); ++t) all.at(j * m + i, t) = alone.at(j, t);
            const Slots before = all;
            // The start is i blocks in, with B vectors of 4 doubles per block, and consecutive
            // elements are m blocks apart. For i = 2, element j = 3 is slot 3 * 5 + 2 = 17.
            vst_transform_fwd(*built.record, layout, a, m, all.data() + i * B * 4, a, 0);
            vst_transform_fwd(*built.record, layout, a, 1, alone.data(), a, 0);
            EXPECT_TRUE(all.spares_intact());
            int foreign = 0, own = 0;
            for (uint64_t slot = 0; slot < all.count; ++slot)
                for (uint64_t t = 0; t < all.points(); ++t) {
                    // Doubles are compared directly, not as residues, so the stride may change
                    // addresses but not the arithmetic.
                    if (slot % m != uint64_t(i) && all.at(slot, t) != before.at(slot, t)) ++foreign;
                    if (slot % m == uint64_t(i) && all.at(slot, t) != alone.at(slot / m, t)) ++own;
                }
            EXPECT_EQ(foreign, 0) << "a = " << a << ", prime " << i;
            EXPECT_EQ(own, 0) << "a = " << a << ", prime " << i;
        }
    }
}

// The outer forward (R = a, c = 0) and then the block kernel's forward in
// every block give the length-N transform, N = C 2^a: block bitrev_a(k) at
// kernel position P holds X[k + 2^a * (the index that P holds)].
TEST(VstOuterTransform, WithTheBlockKernelItIsTheWholeTransform) {
    std::mt19937_64 rng(29);
    for (KernelShape shape : {KernelShape{1, 5}, KernelShape{3, 4}}) {
        const VstLayout layout = kernel_layout(shape);
        // The kernel is called through this pointer below.
        ASSERT_NE(layout.kernel, nullptr);
        const BuiltRecord built = build_record(7, shape.b, 3, uint32_t(shape.k) + 4);
        const VstPrimeRecord& rec = *built.record;
        const int64_t p = built.p();
        for (int a : {2, 3, 4}) {
            const uint64_t blocks = uint64_t(1) << a, C = shape.length(), N = C * blocks;
            Slots x(layout, blocks);
            x.fill_balanced(p, rng);
            std::vector<int64_t> points(N);
            // Input index n = C j + t is point t of block j. It is copied out now because the
            // transform overwrites x.
            for (uint64_t n = 0; n < N; ++n) points[n] = int64_t(x.at(n / C, n % C));
            vst_transform_fwd(rec, layout, a, 1, x.data(), a, 0);
            for (uint64_t j = 0; j < blocks; ++j) layout.kernel->forward(rec, x.data() + j * layout.kernel_stride * 4, nullptr);
            const int64_t w_n = root_of(rec, shape.k + a, 1);
            ASSERT_EQ(power(w_n, N / 2, p), p - 1);
            int wrong = 0;
            for (uint64_t k = 0; k < blocks; ++k)
                for (uint32_t position = 0; position < C; ++position) {
                    // With n = C j + t and output index k + 2^a q, the power w_n^(n * index)
                    // splits into w_n^(C j k), the sum over blocks, w_n^(t k), the twiddle, and
                    // w_n^(2^a t q), the kernel's own transform. For a = 2, k = 1 and q = 5 the
                    // index is 21, found in block 2.
                    const uint64_t index = k + blocks * kernel_order(shape, position);
                    const int64_t got = residue(x.at(bit_reverse(uint32_t(k), a), position), p);
                    if (got != int64_t(test::prime_field_dft_at(test::PrimeField{uint64_t(p)}, points, w_n, index)))
                        ++wrong;
                }
            EXPECT_EQ(wrong, 0) << "C = " << C << ", a = " << a;
        }
    }
}

}  // namespace
}  // namespace kvp
