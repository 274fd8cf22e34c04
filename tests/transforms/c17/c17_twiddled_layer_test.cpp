/*
 * Checks the layer's forward and inverse transforms, whole and in parts, against transforms
 * computed directly modulo p. A typical test draws values, puts them into slots of an Area, runs
 * the layer in place there, and compares what it reads back with layer_transform applied to the
 * values it drew. The comparison is by residue together with a bound on magnitude, since the layer
 * leaves its outputs unreduced. The rigs are built with k + row levels because the points belong
 * to a larger transform of length L 2^row, whose roots the layer needs.
 */
#include "transforms/c17/layers/c17_twiddled_layer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "transforms/c17/c17_layer_rig.h"
#include "transforms/c17/c17_packed_block.h"

namespace kvp {
namespace {

using namespace c17_layer_rig;

using Values = test::C17PointValues;
using Area = test::C17SlotArea;
using test::c17_residues;
using test::c17_strided_slots;

// limit counts multiples of p, so 2 asks for values up to 2p in magnitude. The generator belongs
// to the caller, and successive calls go on along one sequence.
Values random_values(uint64_t points, uint64_t len, int64_t limit, int64_t p, std::mt19937_64& rng) {
    return test::c17_edge_values(points, len, limit, p, rng, false);
}

// The layer's transform on 2^b points at row and column col.
C17Transform layer_transform(const C17RecordRig& rig, uint64_t L, uint32_t b, uint32_t row, uint64_t col) {
    // The root has the order of the larger transform, L 2^row and not L 2^b; row and col place the
    // 2^b points within it. For L = 48, row = 5 and b = 2 the order is 48 * 32 = 1536.
    return {rig.root(L << row), L << row, b, row, col, L, 1};
}

// Outputs may be any representatives of the wanted residues while their magnitude stays within
// (num p + add) / den, so 7, 1, 2 stands for (7p + 1) / 2.
void expect_matches(const Values& got, const test::C17PointResidues& want, uint64_t p, int64_t num, int64_t add,
                    int64_t den) {
    test::c17_expect_matches(got, want, p, {num, add, den});
}

// A prime of a set, a row length odd << k, and a transform of 2^a points at
// stride s slots from slot `first`, at row and column col.
struct Shape {
    int count, odd, prime;
    uint32_t k;
    uint32_t a;
    uint64_t s, first;
    uint32_t row;
    uint64_t col;
    // kShapes leaves this at its default; the other source comes in where the suite is
    // instantiated.
    test::C17RecordSource source = test::C17RecordSource::definitions;
};

// gtest needs distinct names made of letters, digits and underscores. count, prime and first are
// not part of the name, so two shapes that differ in nothing else would clash.
std::string describe_shape(const Shape& c) {
    return "L" + std::to_string(uint64_t(c.odd) << c.k) + "_a" + std::to_string(c.a) + "_s" + std::to_string(c.s) +
           "_row" + std::to_string(c.row) + "_col" + std::to_string(c.col) +
           (c.source == test::C17RecordSource::builder ? "_built" : "");
}
std::string shape_name(const testing::TestParamInfo<Shape>& info) { return describe_shape(info.param); }
// gtest finds this overload through the namespace of Shape and prints the readable name in place
// of raw bytes.
void PrintTo(const Shape& shape, std::ostream* os) { *os << describe_shape(shape); }

// The fields run count, odd, prime, k, a, s, first, row, col. The first entry is therefore L = 3
// << 4 = 48 with 4 points at stride 1 from slot 0, row 2, column 0. Columns stay below 2^(row -
// a): row 5 with a = 2 leaves 0 to 7, and 7 is the one taken.
const Shape kShapes[] = {
    // whole transforms as the drivers call them (row a, column 0), a = 2..8,
    // on one prime's slots (s = 1) and on primes interleaved (s = n)
    {4, 3, 0, 4, 2, 1, 0, 2, 0},
    {4, 1, 0, 5, 3, 1, 0, 3, 0},
    {4, 5, 0, 4, 4, 1, 0, 4, 0},
    {4, 3, 1, 4, 5, 3, 1, 5, 0},
    {4, 7, 3, 4, 6, 1, 0, 6, 0},
    {4, 1, 0, 5, 7, 4, 2, 7, 0},
    {4, 3, 0, 4, 8, 1, 0, 8, 0},
    {4, 5, 0, 4, 8, 2, 1, 8, 0},
    // part of a larger transform: a row above a and a column of its own
    {4, 3, 0, 4, 2, 1, 0, 5, 7},
    {4, 1, 0, 5, 3, 2, 1, 6, 5},
    {4, 5, 0, 4, 4, 1, 0, 7, 6},
    {4, 3, 0, 4, 7, 1, 0, 9, 3},
};

class C17TwiddledLayer : public testing::TestWithParam<Shape> {
  protected:
    // Members are initialised in the order they are declared and later ones read earlier ones, so
    // c, L, q and R have to stay ahead of what uses them.
    const Shape& c = GetParam();
    const uint64_t L = uint64_t(c.odd) << c.k;
    const uint64_t q = L / 4;
    // The tables have to reach odd << (k + row) = L 2^row, the length of the larger transform,
    // even when the layer handles 2^a points of it.
    C17RecordRig rig{c.count, c.odd, c.prime, c.k + c.row, 2, c.source};
    C17Plan plan = test::c17_rig_plan(c.k, q);
    const int64_t p = static_cast<int64_t>(rig.p);
    const uint64_t R = uint64_t{1} << c.a;
    const std::vector<uint64_t> slots = c17_strided_slots(c.first, c.s, R);
    // A fixed seed per shape makes a failure repeat exactly.
    std::mt19937_64 rng{c.a * 131 + c.row * 7 + c.col};
    // The last slot used is first + s (R - 1), which leaves s spare slots behind it for
    // expect_untouched to watch. With first = 1, s = 3 and R = 32 there are 98 slots, the last one
    // used is 94, and 95 to 97 must keep their contents.
    Area make_area() const { return Area(q, c.first + c.s * R + 1); }

    // One direction on inputs within +-limit p: its transform, every output
    // within (bound_num p + bound_add) / bound_den.
    void expect_direction(bool forward, int64_t limit, int64_t bound_num, int64_t bound_add, int64_t bound_den) {
        Area area = make_area();
        const Values x = random_values(R, L, limit, p, rng);
        area.put(slots, x);
        (forward ? C17Layer::forward_twiddled : C17Layer::inverse_twiddled)(rig.record.get(), &plan, c.a, c.s,
                                                                             area.slot(c.first), c.row, c.col);
        // The layer has overwritten the slots by now, so the reference is computed from x, the
        // copy drawn before the call.
        const auto want = layer_transform(rig, L, c.a, c.row, c.col)(rig.field, forward, c17_residues(x, rig.p));
        expect_matches(area.get(slots), want, rig.p, bound_num, bound_add, bound_den);
        area.expect_untouched();
    }
};

// Forward: the transform with bounds |y| <= 2p, inputs up to 2p in magnitude.
TEST_P(C17TwiddledLayer, ForwardIsTheTransformOfItsPoints) { expect_direction(true, 2, 2, 0, 1); }

// Inverse: the inverse transform, inputs up to 6p (7p for a lone radix-4
// leaf), outputs within (7p + 1)/2.
TEST_P(C17TwiddledLayer, InverseIsTheInverseTransformOfItsPoints) {
    expect_direction(false, c.a == 2 ? 7 : 6, 7, 1, 2);
}

// Forward then inverse with the same arguments gives 2^a x.
TEST_P(C17TwiddledLayer, ForwardThenInverseScalesByThePointCount) {
    // Forward outputs are at most 2p in magnitude, well inside the 6p the inverse accepts, so the
    // two calls chain with no reduction between them.
    Area area = make_area();
    const Values x = random_values(R, L, 2, p, rng);
    area.put(slots, x);
    C17Layer::forward_twiddled(rig.record.get(), &plan, c.a, c.s, area.slot(c.first), c.row, c.col);
    C17Layer::inverse_twiddled(rig.record.get(), &plan, c.a, c.s, area.slot(c.first), c.row, c.col);
    const Values y = area.get(slots);
    // Neither direction divides by the point count, hence the factor R: 32 for a = 5. Both sides
    // are reduced first, because the round trip returns a representative of R x and not R x
    // itself.
    for (uint64_t t = 0; t < R; ++t)
        for (uint64_t e = 0; e < L; ++e)
            ASSERT_EQ(c17_mod(y[t][e], rig.p), rig.field.mul(c17_mod(x[t][e], rig.p), R % rig.p))
                << "point " << t << " position " << e;
    area.expect_untouched();
}

// The shapes run once with each record source, and the _built suffix keeps the two sets of names
// apart.
INSTANTIATE_TEST_SUITE_P(Shapes, C17TwiddledLayer, testing::ValuesIn(c17_on_both_sources(kShapes)), shape_name);

// With a transform of length L on every point after it, the forward layer
// gives the transform of all L 2^a values (value t L + e at point t,
// position e): point s holds X[2^a k + bitrev_a(s)] at position k. The
// in-point transform here is the plain sum.
TEST(C17TwiddledLayerWhole, WithAnInPointTransformItIsTheWholeTransformInBitReversedOrder) {
    struct Whole {
        int odd;
        uint32_t k, a;
    };
    for (const Whole w : {Whole{1, 3, 2}, Whole{3, 4, 3}, Whole{5, 4, 4}, Whole{1, 5, 5}, Whole{7, 4, 4}})
    for (const auto source : {test::C17RecordSource::definitions, test::C17RecordSource::builder}) {
        const uint64_t L = uint64_t(w.odd) << w.k, q = L / 4, R = uint64_t{1} << w.a, N = L * R;
        SCOPED_TRACE("L " + std::to_string(L) + " a " + std::to_string(w.a) +
                     (source == test::C17RecordSource::builder ? " built" : ""));
        // N = L 2^a, so k + a levels give the rig a root of order N, the one the reference sum
        // below uses too.
        C17RecordRig rig(4, w.odd, 0, w.k + w.a, 2, source);
        const C17Plan plan = test::c17_rig_plan(w.k, q);
        std::mt19937_64 rng(w.a);
        const Values x = random_values(R, L, 2, static_cast<int64_t>(rig.p), rng);
        Area area(q, R);
        const std::vector<uint64_t> slots = c17_strided_slots(0, 1, R);
        area.put(slots, x);
        // Row a with column 0 makes these R points the whole transform and not a part of a larger
        // one.
        C17Layer::forward_twiddled(rig.record.get(), &plan, w.a, 1, area.slot(0), w.a, 0);
        const Values z = area.get(slots);

        const test::PrimeField& f = rig.field;
        const uint64_t W = rig.root(N);
        std::vector<uint64_t> powers(N);
        powers[0] = 1;
        // Powers of W up to N - 1 are enough, since W^N = 1 lets exponents be reduced modulo N.
        for (uint64_t j = 1; j < N; ++j) powers[j] = f.mul(powers[j - 1], W);
        for (uint64_t s = 0; s < R; ++s)
            for (uint64_t kk = 0; kk < L; ++kk) {
                // With n = t L + e and out = R kk + b, where b is the reversed s, the exponent n
                // out is t L b + e b + e R kk modulo N, as t L R kk is a multiple of N. The layer
                // accounts for the first two terms and the in-point sum for the last. For a = 2, s
                // = 1 and kk = 3, b is 2 and out is 14.
                const uint64_t out = R * kk + c17_bitrev(static_cast<uint32_t>(s), w.a);
                uint64_t whole = 0, in_point = 0;
                for (uint64_t n = 0; n < N; ++n)
                    whole = (whole + f.mul(c17_mod(x[n / L][n % L], rig.p), powers[n * out % N])) % rig.p;
                // W^R has order L, so stepping the exponent by R turns the table of length N into
                // the one for a plain transform of length L.
                for (uint64_t e = 0; e < L; ++e)
                    in_point = (in_point + f.mul(c17_mod(z[s][e], rig.p), powers[(e * R * kk) % N])) % rig.p;
                ASSERT_EQ(in_point, whole) << "point " << s << " output " << kk;
            }
    }
}

// The batched parts on their own, with sizes that are not leaves (the
// recursion inside them) and columns that move from transform to transform.
TEST(C17TwiddledLayerParts, StridedTransformsEachTakeTheirOwnColumn) {
    // Transform i starts at slot i and takes every fourth slot, so the three interleave without
    // meeting and slots 3, 7, 11 and so on stay unused. d = 4 is above the leaf sizes 2 and 3.
    const uint32_t k = 4, d = 4, row = 8, shift = 2;
    const uint64_t L = 48, q = 12, count = 3, stride = 4, step = 1, col = 1;
    C17RecordRig rig(4, 3, 0, k + row, 2);
    const C17Plan plan = test::c17_rig_plan(k, q);
    std::mt19937_64 rng(17);
    Area area(q, count * step + stride * (uint64_t{1} << d) + 1);
    std::vector<Values> x(count);
    for (uint64_t i = 0; i < count; ++i) {
        x[i] = random_values(uint64_t{1} << d, L, 2, static_cast<int64_t>(rig.p), rng);
        area.put(c17_strided_slots(i * step, stride, uint64_t{1} << d), x[i]);
    }
    C17Layer::forward_twiddled_strided(rig.record.get(), &plan, d, count, area.slot(0), stride, step, row, col, shift);
    for (uint64_t i = 0; i < count; ++i) {
        SCOPED_TRACE("transform " + std::to_string(i));
        // The column moves by 2^shift from one transform to the next: 1, 5 and 9 here.
        const auto want = layer_transform(rig, L, d, row, col + (i << shift))(rig.field, true, c17_residues(x[i], rig.p));
        expect_matches(area.get(c17_strided_slots(i * step, stride, uint64_t{1} << d)), want, rig.p, 2, 0, 1);
    }
    area.expect_untouched();
    // and back: each is 2^d times its input
    C17Layer::inverse_twiddled_strided(rig.record.get(), &plan, d, count, area.slot(0), stride, step, row, col, shift);
    for (uint64_t i = 0; i < count; ++i) {
        const Values y = area.get(c17_strided_slots(i * step, stride, uint64_t{1} << d));
        // The factor 16 is 2^d for d = 4 and has to change along with d.
        for (uint64_t t = 0; t < y.size(); ++t)
            for (uint64_t e = 0; e < L; ++e)
                ASSERT_EQ(c17_mod(y[t][e], rig.p), rig.field.mul(c17_mod(x[i][t][e], rig.p), 16))
                    << "transform " << i << " point " << t << " position " << e;
    }
}

TEST(C17TwiddledLayerParts, BlocksShareOneRowAndColumn) {
    const uint32_t k = 4, row = 6;
    const uint64_t L = 80, q = 20, count = 3, s = 2, col = 2;
    C17RecordRig rig(4, 5, 1, k + row, 2);
    const C17Plan plan = test::c17_rig_plan(k, q);
    for (const uint32_t d : {2u, 3u, 4u}) {
        SCOPED_TRACE("d " + std::to_string(d));
        std::mt19937_64 rng(d);
        const uint64_t R = uint64_t{1} << d;
        // Blocks lie one after another, s R slots apart, and s = 2 leaves the odd slots unused.
        // For d = 2 they start at slots 0, 8 and 16 of 25.
        Area area(q, count * s * R + 1);
        std::vector<Values> x(count);
        for (uint64_t i = 0; i < count; ++i) {
            x[i] = random_values(R, L, 2, static_cast<int64_t>(rig.p), rng);
            area.put(c17_strided_slots(i * s * R, s, R), x[i]);
        }
        C17Layer::forward_twiddled_blocks(rig.record.get(), &plan, d, count, area.slot(0), s, row, col);
        for (uint64_t i = 0; i < count; ++i) {
            const auto want = layer_transform(rig, L, d, row, col)(rig.field, true, c17_residues(x[i], rig.p));
            expect_matches(area.get(c17_strided_slots(i * s * R, s, R)), want, rig.p, 2, 0, 1);
        }
        area.expect_untouched();
        std::vector<Values> z(count);
        // The inverse takes over what the forward call left in the area. Saving it as z gives the
        // inverse a reference of its own, so its check does not depend on the forward results
        // being right.
        for (uint64_t i = 0; i < count; ++i) z[i] = area.get(c17_strided_slots(i * s * R, s, R));
        C17Layer::inverse_twiddled_blocks(rig.record.get(), &plan, d, count, area.slot(0), s, row, col);
        for (uint64_t i = 0; i < count; ++i) {
            const auto want = layer_transform(rig, L, d, row, col)(rig.field, false, c17_residues(z[i], rig.p));
            expect_matches(area.get(c17_strided_slots(i * s * R, s, R)), want, rig.p, 7, 1, 2);
        }
    }
}

// The leaves: a = 2 and 3 at a row and column of a larger transform.
TEST(C17TwiddledLayerParts, LeavesAreTheTransformsOfFourAndEightPoints) {
    const uint32_t k = 4, row = 6;
    const uint64_t L = 112, q = 28, s = 3;
    C17RecordRig rig(4, 7, 2, k + row, 2);
    const C17Plan plan = test::c17_rig_plan(k, q);
    using Leaf = void (*)(const C17Prime*, const C17Plan*, int64_t*, uint64_t, uint32_t, uint64_t);
    // The four leaves share one signature, which lets a single body drive them. The columns fit
    // row 6: below 2^(6 - 2) = 16 for four points and below 2^(6 - 3) = 8 for eight.
    struct LeafCase {
        Leaf leaf;
        uint32_t b;
        bool forward;
        uint64_t col;
    };
    for (const LeafCase lc : {LeafCase{C17Layer::forward_twiddled_radix4, 2, true, 13},
                              LeafCase{C17Layer::forward_twiddled_radix8, 3, true, 5},
                              LeafCase{C17Layer::inverse_twiddled_radix4, 2, false, 9},
                              LeafCase{C17Layer::inverse_twiddled_radix8, 3, false, 7}}) {
        SCOPED_TRACE("b " + std::to_string(lc.b) + (lc.forward ? " forward" : " inverse"));
        std::mt19937_64 rng(lc.b * 3 + lc.forward);
        const uint64_t R = uint64_t{1} << lc.b;
        Area area(q, s * R + 1);
        const std::vector<uint64_t> slots = c17_strided_slots(1, s, R);
        // Input limits differ by leaf: 2p forward, 7p for the inverse on four points and 6p for
        // the inverse on eight.
        const Values x = random_values(R, L, lc.forward ? 2 : (lc.b == 2 ? 7 : 6), static_cast<int64_t>(rig.p), rng);
        area.put(slots, x);
        lc.leaf(rig.record.get(), &plan, area.slot(1), s, row, lc.col);
        const auto want = layer_transform(rig, L, lc.b, row, lc.col)(rig.field, lc.forward, c17_residues(x, rig.p));
        if (lc.forward) expect_matches(area.get(slots), want, rig.p, 2, 0, 1);
        else expect_matches(area.get(slots), want, rig.p, 7, 1, 2);
        area.expect_untouched();
    }
}

TEST(C17TwiddledLayerParts, SplitTakesThreeLevelsAtATimeFromSixOn) {
    // The pairs are a and its split. They fit 2 below six and 3 floor(a / 6) from six on, with 11
    // and 12, then 17 and 18, on either side of a step.
    const uint32_t want[][2] = {{4, 2}, {5, 2}, {6, 3}, {7, 3}, {8, 3}, {11, 3}, {12, 6}, {17, 6}, {18, 9}};
    for (const auto& w : want) EXPECT_EQ(C17Layer::twiddled_split(w[0]), w[1]) << "a " << w[0];
}

}  // namespace
}  // namespace kvp
