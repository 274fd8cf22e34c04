/*
 * Each test fills chosen slots of a work area with random and extreme values, runs a transform in
 * place, and compares the residues with a reference transform computed from the prime's root.
 * Matching residues are not enough: the results must also lie within a stated multiple of p, and
 * the slots outside the transform must be unchanged. Whole transforms run as a parameterised suite
 * over sizes, strides, rows and columns; leaves, blocks, strided groups and dispatch have their
 * own tests. Most tests spoil the table entries for the root 1 after building the rig and before
 * running anything, so a wrong choice of leaf shows up as a wrong residue.
 */
#include "transforms/c17/layers/c17_plain_layer.h"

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
using Residues = test::C17PointResidues;
using Area = test::C17SlotArea;
using test::c17_residues;
using test::c17_strided_slots;

// The generator is taken by reference and moves on with every call, so a test's inputs depend on
// the order of its calls. Adding a call in front of others changes what they draw.
Values random_values(uint64_t points, uint64_t len, int64_t limit, int64_t p, std::mt19937_64& rng) {
    return test::c17_edge_values(points, len, limit, p, rng, true);
}

// One twiddle per point pair: the transform of 2^b points at row and column
// col, the same on every position.
C17Transform plain_transform(const C17RecordRig& rig, uint32_t b, uint32_t row, uint64_t col) {
    // The root's order is 2^row and not 2^b: at row 6 even a four-point transform starts from
    // rig.root(64). The row fixes the larger transform that this one is part of, and col its place
    // there.
    return {rig.root(uint64_t{1} << row), uint64_t{1} << row, b, row, col, 1, 0};
}

using Bound = test::C17Bound;
// A bound {n, a, d} reads as |y| <= (n p + a) / d. {7, 1, 2} is (7p + 1)/2, a whole number because
// p is odd: p = 17 would give 60.
constexpr Bound kTwo{2, 0, 1}, kThreeHalf{3, 1, 2}, kFiveHalf{5, 1, 2}, kSevenHalf{7, 1, 2};
using test::c17_expect_matches;

// Compares residues, so any representative passes: an input of -1 scaled by 4 may come back as -4
// or as p - 4. The loops run over got, so x must be at least as large. A failed ASSERT leaves only
// this helper, and the calling test goes on.
void expect_scaled(const Values& got, const Values& x, const test::PrimeField& f, uint64_t factor) {
    for (size_t t = 0; t < got.size(); ++t)
        for (size_t e = 0; e < got[t].size(); ++e)
            ASSERT_EQ(c17_mod(got[t][e], f.p), f.mul(c17_mod(x[t][e], f.p), factor % f.p))
                << "point " << t << " position " << e;
}

// Pair 0 of every level is the root 1, which no plain routine needs: at
// column 0 the column-0 leaves replace its products by reductions, and any
// other column starts past it. Spoiled, it shows a routine that ran a
// general leaf at column 0.
void spoil_unit_pairs(const C17RecordRig& rig, uint32_t max_outer) {
    // The second member is floor(2 * 2^52 / p), the quotient that belongs to the value 2; a p a
    // little under 2^50 would give 8. The pair is consistent in itself, so a routine that uses it
    // multiplies by 2 where 1 was due, and the residues come out wrong.
    const C17Pair two{2, static_cast<uint64_t>((static_cast<unsigned __int128>(2) << 52) / rig.p)};
    // Level max_outer is included. Callers pass the same row they built the rig with, so that no
    // level the transform may read is left unspoiled.
    for (uint32_t m = 1; m <= max_outer; ++m) {
        // Writes into the rig's tables in place with nothing to restore them. A test that needs
        // the real pair 0 must use a rig on which this was not called.
        const_cast<C17Pair*>(rig.record->pair_twiddles_fwd[m])[0] = two;
        const_cast<C17Pair*>(rig.record->pair_twiddles_inv[m])[0] = two;
    }
}

enum class Pick { first, smallest, largest };

// A prime, a row length odd << k, and a transform of 2^a points at stride s
// slots from slot `first`, at row and column col.
struct Shape {
    // The row length is odd << k: 3 and 4 give 48 values, held as 12 vectors of four.
    int odd;
    uint32_t k;
    uint32_t a;
    // Point t lies in slot first + t * s. With s = 3, first = 1 and a = 4 the points are slots 1,
    // 4, 7 and so on up to 46.
    uint64_t s, first;
    uint32_t row;
    // Every shape below keeps col under 2^(row - a). Row 5 with a = 2 leaves columns 0 to 7, so
    // the shape with col 7 takes the last one.
    uint64_t col;
    Pick pick = Pick::first;
    test::C17RecordSource source = test::C17RecordSource::definitions;
};

test::C17PrimePick pick_of(const Shape& c) {
    // Count first, then index: the second prime of a set of four.
    if (c.pick == Pick::first) return {4, 1};
    return test::c17_extreme_prime(c.odd, c.pick == Pick::largest);
}

// Serves as the gtest parameter name, so it must be unique and hold only letters, digits and
// underscores. The first shape gives L48_a2_s1_row2_col0_set4p1. The field first is not part of
// it: two shapes that differ only there would clash.
std::string describe_shape(const Shape& c) {
    const test::C17PrimePick pick = pick_of(c);
    return "L" + std::to_string(uint64_t(c.odd) << c.k) + "_a" + std::to_string(c.a) + "_s" + std::to_string(c.s) +
           "_row" + std::to_string(c.row) + "_col" + std::to_string(c.col) + "_set" + std::to_string(pick.count) +
           "p" + std::to_string(pick.i) + (c.source == test::C17RecordSource::builder ? "_built" : "");
}
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Shape.
void PrintTo(const Shape& shape, std::ostream* os) { *os << describe_shape(shape); }

const Shape kShapes[] = {
    // whole transforms as the outer layer calls them at its first level
    // (row a, column 0), a = 2..8, on one prime's slots and interleaved
    {3, 4, 2, 1, 0, 2, 0},
    {1, 3, 3, 1, 0, 3, 0},
    {5, 4, 4, 3, 1, 4, 0},
    {3, 4, 5, 1, 0, 5, 0},
    {7, 3, 6, 2, 1, 6, 0},
    {1, 3, 7, 1, 0, 7, 0},
    {3, 3, 8, 1, 0, 8, 0},
    // column 0 of a larger transform: a row above a
    {3, 4, 2, 2, 1, 5, 0},
    {5, 3, 5, 1, 0, 9, 0},
    // columns other than 0, leaves and splits
    {3, 4, 2, 1, 0, 5, 7},
    {1, 4, 3, 2, 1, 6, 5},
    {5, 4, 4, 1, 0, 7, 6},
    {7, 3, 5, 3, 0, 7, 3},
    {3, 3, 6, 1, 0, 9, 5},
    {1, 3, 7, 1, 0, 8, 1},
    {3, 3, 8, 2, 1, 10, 3},
    // the smallest and largest primes of the sets
    {7, 3, 5, 1, 0, 6, 1, Pick::smallest},
    {7, 3, 4, 1, 0, 4, 0, Pick::smallest},
    {5, 3, 5, 1, 0, 6, 1, Pick::largest},
    {5, 3, 4, 1, 0, 4, 0, Pick::largest},
};

// Members are initialised in the order they are declared, and later ones read earlier ones: q
// needs L, plan needs q, p needs rig. Keep that order when adding a member. SetUp spoils the
// tables once all of them exist and before the test body runs.
class C17PlainLayer : public testing::TestWithParam<Shape> {
  protected:
    const Shape& c = GetParam();
    const uint64_t L = uint64_t(c.odd) << c.k;
    // Vectors in a row, four values each. The smallest row here has 8 values and so 2 vectors.
    const uint64_t q = L / 4;
    C17RecordRig rig{pick_of(c).count, c.odd, pick_of(c).i, c.k + 2, c.row, c.source};
    C17Plan plan = test::c17_rig_plan(c.k, q);
    void SetUp() override { spoil_unit_pairs(rig, c.row); }
    const int64_t p = static_cast<int64_t>(rig.p);
    const uint64_t R = uint64_t{1} << c.a;
    const std::vector<uint64_t> slots = c17_strided_slots(c.first, c.s, R);
    // Seeded from the shape alone, so a failing case repeats with the same inputs. The record
    // source is not in the seed: the same shape on definitions and on the builder starts from the
    // same generator state.
    std::mt19937_64 rng{c.a * 131 + c.row * 7 + c.col};
    // The last point is slot first + s * (R - 1), which leaves s more slots behind it to catch
    // writes past the end. For first = 1, s = 3 and R = 16 the area has 50 slots and the last
    // point is slot 46.
    Area make_area() const { return Area(q, c.first + c.s * R + 1); }

    // A transform at column 0 starts (forward) or ends its inputs' first
    // levels (inverse) in column-0 leaves, which take other limits.
    int64_t forward_limit() const { return c.a == 2 && c.col == 0 ? 4 : 2; }
    // These are the input limits of the inverse leaves in kLeaves: 4 for the column-0 leaves, 7
    // for the radix-4 column leaf, 6 for the radix-8 one. Larger transforms at other columns take
    // the smaller of the last two.
    int64_t inverse_limit() const { return c.col == 0 ? 4 : c.a == 2 ? 7 : 6; }

    // The two directions differ only in routine, input limit and output bound. The limits must be
    // those the routine accepts, since the output bound is claimed only for inputs within them.
    void expect_direction(bool forward) {
        Area area = make_area();
        const Values x = random_values(R, L, forward ? forward_limit() : inverse_limit(), p, rng);
        area.put(slots, x);
        (forward ? C17Layer::forward_plain : C17Layer::inverse_plain)(rig.record.get(), &plan, c.a, c.s,
                                                                       area.slot(c.first), c.row, c.col);
        // Computed from the saved x, because the transform has overwritten the slots by now.
        const Residues want = plain_transform(rig, c.a, c.row, c.col)(rig.field, forward, c17_residues(x, rig.p));
        c17_expect_matches(area.get(slots), want, rig.p, forward ? kTwo : kSevenHalf);
        area.expect_untouched();
    }
};

// Inputs at the limits with junk above bit 51: the transform, |y| <= 2p.
TEST_P(C17PlainLayer, ForwardIsTheTransformOfEveryPosition) { expect_direction(true); }

// The inverse transform, |y| <= (7p + 1)/2.
TEST_P(C17PlainLayer, InverseIsTheInverseTransformOfEveryPosition) { expect_direction(false); }

// Inputs use limit 2, which every forward shape accepts. The forward output is within 2p, below
// each inverse limit, so the inverse can follow with no reduction between. Neither direction
// divides by the size: a = 5 returns 32 times the input.
TEST_P(C17PlainLayer, ForwardThenInverseScalesByThePointCount) {
    Area area = make_area();
    const Values x = random_values(R, L, 2, p, rng);
    area.put(slots, x);
    C17Layer::forward_plain(rig.record.get(), &plan, c.a, c.s, area.slot(c.first), c.row, c.col);
    C17Layer::inverse_plain(rig.record.get(), &plan, c.a, c.s, area.slot(c.first), c.row, c.col);
    expect_scaled(area.get(slots), x, rig.field, R);
    area.expect_untouched();
}

INSTANTIATE_TEST_SUITE_P(Shapes, C17PlainLayer, testing::ValuesIn(c17_on_both_sources(kShapes)),
                         [](const testing::TestParamInfo<Shape>& info) { return describe_shape(info.param); });

using Leaf = void (*)(const C17Prime*, const C17Plan*, int64_t*, uint64_t, uint32_t, uint64_t);
// Drops the row and column, giving the four-argument column-0 leaves the type Leaf so that they
// fit in one table with the column leaves. F is a template argument because a plain function
// pointer could not carry it.
template <void (*F)(const C17Prime*, const C17Plan*, int64_t*, uint64_t)>
void column0(const C17Prime* prime, const C17Plan* plan, int64_t* data, uint64_t s, uint32_t, uint64_t) {
    F(prime, plan, data, s);
}

// Every leaf at its own input limit and output bound; the column-0 leaves
// ignore the row.
struct LeafCase {
    const char* name;
    Leaf leaf;
    // True for a leaf that takes a row and column, even when it is called at column 0. Together
    // with col it decides whether the unit pairs may be spoiled.
    bool column_leaf;
    uint32_t b;
    bool forward;
    // The reference transform uses this value even where the leaf ignores it, so the entries of
    // column-0 leaves must keep it 0.
    uint64_t col;
    int64_t limit;
    Bound bound;
};
// The limits and bounds let levels follow one another without reductions. No forward bound exceeds
// 2p, the smallest forward limit, and the largest inverse bound, (7p + 1)/2, stays below 4p, the
// smallest inverse limit.
const LeafCase kLeaves[] = {
    {"forward_radix4", column0<C17Layer::forward_plain_radix4>, false, 2, true, 0, 4, kThreeHalf},
    {"forward_radix8", column0<C17Layer::forward_plain_radix8>, false, 3, true, 0, 2, kThreeHalf},
    {"inverse_radix4", column0<C17Layer::inverse_plain_radix4>, false, 2, false, 0, 4, kThreeHalf},
    {"inverse_radix8", column0<C17Layer::inverse_plain_radix8>, false, 3, false, 0, 4, kFiveHalf},
    {"forward_radix4_col", C17Layer::forward_plain_radix4_col, true, 2, true, 13, 2, kTwo},
    {"forward_radix8_col", C17Layer::forward_plain_radix8_col, true, 3, true, 5, 2, kTwo},
    {"inverse_radix4_col", C17Layer::inverse_plain_radix4_col, true, 2, false, 9, 7, kFiveHalf},
    {"inverse_radix8_col", C17Layer::inverse_plain_radix8_col, true, 3, false, 7, 6, kSevenHalf},
    {"forward_radix4_col_0", C17Layer::forward_plain_radix4_col, true, 2, true, 0, 2, kTwo},
    {"inverse_radix8_col_0", C17Layer::inverse_plain_radix8_col, true, 3, false, 0, 6, kSevenHalf},
};

TEST(C17PlainLayerParts, EveryLeafIsItsTransformWithinItsBound) {
    const uint32_t k = 4, row = 6;
    // These repeat what the rig is built from and must change with it: 7 << 4 is 112, and 112 / 4
    // is 28.
    const uint64_t L = 112, q = 28, s = 3;
    for (const auto source : {test::C17RecordSource::definitions, test::C17RecordSource::builder}) {
        const C17Plan plan = test::c17_rig_plan(k, q);
        for (const LeafCase& lc : kLeaves) {
            SCOPED_TRACE(std::string(lc.name) + (source == test::C17RecordSource::builder ? " built" : ""));
            // A new rig for each leaf, since spoiling is permanent and the column leaves called at
            // column 0 need the real pairs.
            C17RecordRig rig(4, 7, 2, k + 2, row, source);
            // Only a column leaf called at column 0 takes the pairs of the root 1.
            if (!(lc.column_leaf && lc.col == 0)) spoil_unit_pairs(rig, row);
            std::mt19937_64 rng(lc.b * 3 + lc.forward + lc.col);
            const uint64_t R = uint64_t{1} << lc.b;
            Area area(q, s * R + 1);
            // Starting at slot 1 leaves a spare slot in front as well. Radix 4 uses slots 1, 4, 7
            // and 10 of 13.
            const std::vector<uint64_t> slots = c17_strided_slots(1, s, R);
            const Values x = random_values(R, L, lc.limit, static_cast<int64_t>(rig.p), rng);
            area.put(slots, x);
            lc.leaf(rig.record.get(), &plan, area.slot(1), s, row, lc.col);
            const Residues want = plain_transform(rig, lc.b, row, lc.col)(rig.field, lc.forward, c17_residues(x, rig.p));
            c17_expect_matches(area.get(slots), want, rig.p, lc.bound);
            area.expect_untouched();
        }
    }
}

// The four-point transform at column 0 written out: y0 = x0 + x1 + x2 + x3,
// y1 = x0 - x1 + x2 - x3, y2 = x0 - x2 + w4 (x1 - x3), y3 = x0 - x2 -
// w4 (x1 - x3), w4 being pair 1 of pair level 2.
TEST(C17PlainLayerParts, FourPointsAtColumnZeroAreTheFourPointTransform) {
    C17RecordRig rig(4, 3, 0, 4 + 2, 2);
    spoil_unit_pairs(rig, 2);
    const C17Plan plan = test::c17_rig_plan(4, 12);
    std::mt19937_64 rng(4);
    const Values x = random_values(4, 48, 4, static_cast<int64_t>(rig.p), rng);
    Area area(12, 4);
    area.put(c17_strided_slots(0, 1, 4), x);
    C17Layer::forward_plain_radix4(rig.record.get(), &plan, area.slot(0), 1);
    const Values y = area.get(c17_strided_slots(0, 1, 4));
    const test::PrimeField& f = rig.field;
    const uint64_t w4 = rig.record->pair_twiddles_fwd[2][1].value;
    // w4 squared must be -1, which confirms a root of order exactly 4. Spoiling changed only pair
    // 0 of the level, so pair 1 can still be read here.
    ASSERT_EQ(f.mul(w4, w4), rig.p - 1);
    for (uint64_t e = 0; e < 48; ++e) {
        // Inputs go up to 4p in magnitude, so the sum of four can reach 16p. In 128 bits it cannot
        // overflow, whatever the size of the prime.
        const __int128 x0 = x[0][e], x1 = x[1][e], x2 = x[2][e], x3 = x[3][e];
        const __int128 g = f.mul(w4, c17_mod(x1 - x3, rig.p));
        EXPECT_EQ(c17_mod(y[0][e], rig.p), c17_mod(x0 + x1 + x2 + x3, rig.p)) << "position " << e;
        // Outputs come in bit-reversed order. A single 1 at x1 gives 1, -1, w4, -w4, which are the
        // powers 0, 2, 1 and 3 of w4.
        EXPECT_EQ(c17_mod(y[1][e], rig.p), c17_mod(x0 - x1 + x2 - x3, rig.p)) << "position " << e;
        EXPECT_EQ(c17_mod(y[2][e], rig.p), c17_mod(x0 - x2 + g, rig.p)) << "position " << e;
        EXPECT_EQ(c17_mod(y[3][e], rig.p), c17_mod(x0 - x2 - g, rig.p)) << "position " << e;
    }
}

// Column-0 leaves give the residues of the column leaves called at column 0.
TEST(C17PlainLayerParts, ColumnZeroLeavesAgreeWithTheColumnLeavesAtColumnZero) {
    struct Pair {
        Leaf special, general;
        uint32_t b;
    };
    const Pair pairs[] = {
        {column0<C17Layer::forward_plain_radix4>, C17Layer::forward_plain_radix4_col, 2},
        {column0<C17Layer::forward_plain_radix8>, C17Layer::forward_plain_radix8_col, 3},
        {column0<C17Layer::inverse_plain_radix4>, C17Layer::inverse_plain_radix4_col, 2},
        {column0<C17Layer::inverse_plain_radix8>, C17Layer::inverse_plain_radix8_col, 3},
    };
    // The unit pairs stay as built here: the general leaves do multiply by pair 0 at column 0, and
    // a spoiled one would make them the wrong reference.
    C17RecordRig rig(5, 5, 3, 4 + 2, 7);
    const C17Plan plan = test::c17_rig_plan(4, 20);
    for (const Pair& pr : pairs) {
        const uint64_t R = uint64_t{1} << pr.b;
        std::mt19937_64 rng(R);
        // Limit 2 is the largest that all eight leaves accept; the forward radix-8 leaf and the
        // forward column leaves take no more.
        const Values x = random_values(R, 80, 2, static_cast<int64_t>(rig.p), rng);
        Area one(20, R), two(20, R);
        one.put(c17_strided_slots(0, 1, R), x);
        two.put(c17_strided_slots(0, 1, R), x);
        pr.special(rig.record.get(), &plan, one.slot(0), 1, 7, 0);
        pr.general(rig.record.get(), &plan, two.slot(0), 1, 7, 0);
        // Compared as residues, since the two leaves may return representatives that differ by
        // multiples of p. The bound is the widest in kLeaves because one check serves all four
        // pairs.
        c17_expect_matches(one.get(c17_strided_slots(0, 1, R)), c17_residues(two.get(c17_strided_slots(0, 1, R)), rig.p), rig.p,
                       kSevenHalf);
    }
}

// Blocks at column 0 each end in column-0 leaves, so every block stays
// within the column-0 bound, not only the first; at other columns and
// sizes above 3 they are whole transforms too. And back.
TEST(C17PlainLayerParts, BlocksAreWholeTransformsAtOneRowAndColumn) {
    struct BlockCase {
        uint32_t d;
        uint64_t col;
        Bound forward, inverse;
    };
    // Only sizes 2 and 3 at column 0 have the tighter bounds of the column-0 leaves. Size 4 has
    // the general bounds even at column 0.
    const BlockCase cases[] = {{2, 0, kThreeHalf, kThreeHalf}, {3, 0, kThreeHalf, kFiveHalf},
                               {2, 3, kTwo, kFiveHalf},        {3, 1, kTwo, kSevenHalf},
                               {4, 0, kTwo, kSevenHalf},       {4, 2, kTwo, kSevenHalf}};
    const uint32_t k = 4, row = 6;
    const uint64_t L = 80, q = 20, count = 3, s = 2;
    C17RecordRig rig(4, 5, 1, k + 2, row);
    spoil_unit_pairs(rig, row);
    const C17Plan plan = test::c17_rig_plan(k, q);
    for (const BlockCase& bc : cases) {
        SCOPED_TRACE("d " + std::to_string(bc.d) + " col " + std::to_string(bc.col));
        std::mt19937_64 rng(bc.d + 10 * bc.col);
        const uint64_t R = uint64_t{1} << bc.d;
        Area area(q, count * s * R + 1);
        std::vector<Values> x(count);
        for (uint64_t i = 0; i < count; ++i) {
            x[i] = random_values(R, L, 2, static_cast<int64_t>(rig.p), rng);
            // Blocks follow one another, each s * R slots after the last. With d = 2 and s = 2,
            // block 0 has slots 0, 2, 4, 6 and block 1 starts at slot 8.
            area.put(c17_strided_slots(i * s * R, s, R), x[i]);
        }
        C17Layer::forward_plain_blocks(rig.record.get(), &plan, bc.d, count, area.slot(0), s, row, bc.col);
        // Keeps the forward results, because the inverse overwrites them and its expected output
        // is computed from them.
        std::vector<Values> z(count);
        for (uint64_t i = 0; i < count; ++i) {
            SCOPED_TRACE("block " + std::to_string(i));
            z[i] = area.get(c17_strided_slots(i * s * R, s, R));
            c17_expect_matches(z[i], plain_transform(rig, bc.d, row, bc.col)(rig.field, true, c17_residues(x[i], rig.p)),
                           rig.p, bc.forward);
        }
        area.expect_untouched();
        C17Layer::inverse_plain_blocks(rig.record.get(), &plan, bc.d, count, area.slot(0), s, row, bc.col);
        for (uint64_t i = 0; i < count; ++i) {
            SCOPED_TRACE("block " + std::to_string(i));
            const Values y = area.get(c17_strided_slots(i * s * R, s, R));
            c17_expect_matches(y, plain_transform(rig, bc.d, row, bc.col)(rig.field, false, c17_residues(z[i], rig.p)), rig.p,
                           bc.inverse);
            // A second check that does not rest on the reference transform: both directions
            // together must return R times the first input.
            expect_scaled(y, x[i], rig.field, R);
        }
        area.expect_untouched();
    }
}

// Strided transforms each take their own column col + i 2^shift, batched
// (2, 3 levels) or through the recursion (4), from column 0 or not.
TEST(C17PlainLayerParts, StridedTransformsEachTakeTheirOwnColumn) {
    struct StridedCase {
        uint32_t d;
        uint64_t col;
        uint32_t shift;
    };
    // Column 2 with shift 2 gives the three transforms columns 2, 6 and 10.
    const StridedCase cases[] = {{2, 0, 2}, {2, 1, 1}, {3, 0, 1}, {3, 2, 2}, {4, 0, 2}, {4, 1, 1}};
    const uint32_t k = 4, row = 8;
    // The transforms interleave, so count * step must not exceed stride or they would share slots.
    // Here transform i has slots i, i + 4, i + 8 and so on, and every fourth slot belongs to none
    // of them.
    const uint64_t L = 48, q = 12, count = 3, stride = 4, step = 1;
    C17RecordRig rig(4, 3, 0, k + 2, row);
    spoil_unit_pairs(rig, row);
    const C17Plan plan = test::c17_rig_plan(k, q);
    for (const StridedCase& sc : cases) {
        SCOPED_TRACE("d " + std::to_string(sc.d) + " col " + std::to_string(sc.col));
        std::mt19937_64 rng(17 + sc.d);
        const uint64_t R = uint64_t{1} << sc.d;
        Area area(q, count * step + stride * R + 1);
        std::vector<Values> x(count);
        for (uint64_t i = 0; i < count; ++i) {
            x[i] = random_values(R, L, 2, static_cast<int64_t>(rig.p), rng);
            area.put(c17_strided_slots(i * step, stride, R), x[i]);
        }
        C17Layer::forward_plain_strided(rig.record.get(), &plan, sc.d, count, area.slot(0), stride, step, row, sc.col,
                                        sc.shift);
        for (uint64_t i = 0; i < count; ++i) {
            SCOPED_TRACE("transform " + std::to_string(i));
            const auto want =
                plain_transform(rig, sc.d, row, sc.col + (i << sc.shift))(rig.field, true, c17_residues(x[i], rig.p));
            c17_expect_matches(area.get(c17_strided_slots(i * step, stride, R)), want, rig.p, kTwo);
        }
        area.expect_untouched();
        C17Layer::inverse_plain_strided(rig.record.get(), &plan, sc.d, count, area.slot(0), stride, step, row, sc.col,
                                        sc.shift);
        for (uint64_t i = 0; i < count; ++i) {
            SCOPED_TRACE("transform " + std::to_string(i));
            // Checking the scale is enough for the inverse: its inputs are the forward results
            // just compared with the reference, so each transform must have undone its own column.
            expect_scaled(area.get(c17_strided_slots(i * step, stride, R)), x[i], rig.field, R);
        }
        area.expect_untouched();
    }
}

// The dispatch copies run the leaf or batch of their type and report 1;
// any other type leaves the points as they were and reports 0.
TEST(C17PlainLayerParts, DispatchRunsTypesTwoAndThreeOnly) {
    // The calls in the table below write the row as a literal 5, which must stay equal to this
    // one, as the tables and the reference use it.
    const uint32_t k = 3, row = 5;
    const uint64_t L = 8, q = 2;
    C17RecordRig rig(4, 1, 0, k + 2, row);
    // With the unit pairs spoiled, a run at column 0 gives the right residues only if the dispatch
    // takes the column-0 leaf there.
    spoil_unit_pairs(rig, row);
    const C17Plan plan = test::c17_rig_plan(k, q);
    using Dispatch = int32_t (*)(const C17Prime*, const C17Plan*, int32_t, int64_t*, uint64_t);
    struct DispatchCase {
        const char* name;
        // The lambdas capture nothing, which is what lets them convert to this plain function
        // pointer.
        Dispatch run;
        bool forward;
        uint64_t count;  // transforms the call runs: 1 for a leaf
    };
    // The batch copies run two transforms at stride 2 slots, interleaved.
    const DispatchCase cases[] = {
        {"leaf", [](const C17Prime* pr, const C17Plan* pl, int32_t t, int64_t* d, uint64_t col) {
             return C17Layer::dispatch_plain_leaf(pr, pl, t, d, 1, 5, col);
         }, true, 1},
        {"inverse_leaf", [](const C17Prime* pr, const C17Plan* pl, int32_t t, int64_t* d, uint64_t col) {
             return C17Layer::dispatch_inverse_plain_leaf(pr, pl, t, d, 1, 5, col);
         }, false, 1},
        {"batch", [](const C17Prime* pr, const C17Plan* pl, int32_t t, int64_t* d, uint64_t col) {
             return C17Layer::dispatch_plain_batch(pr, pl, t, 2, d, 2, 1, 5, col, 1);
         }, true, 2},
        {"inverse_batch", [](const C17Prime* pr, const C17Plan* pl, int32_t t, int64_t* d, uint64_t col) {
             return C17Layer::dispatch_inverse_plain_batch(pr, pl, t, 2, d, 2, 1, 5, col, 1);
         }, false, 2},
    };
    for (const DispatchCase& dc : cases)
        for (const int32_t type : {0, 1, 2, 3, 4})
            for (const uint64_t col : {uint64_t{0}, uint64_t{1}}) {
                SCOPED_TRACE(std::string(dc.name) + " type " + std::to_string(type) + " col " + std::to_string(col));
                // Types other than 2 and 3 run nothing, and for them b = 2 only sets how many
                // slots are filled and compared.
                const uint32_t b = type == 3 ? 3 : 2;
                const uint64_t R = uint64_t{1} << b;
                const uint64_t slots_used = dc.count * R;
                std::mt19937_64 rng(type * 5 + col);
                Area area(q, slots_used + 1);
                const Values x = random_values(slots_used, L, 2, static_cast<int64_t>(rig.p), rng);
                area.put(c17_strided_slots(0, 1, slots_used), x);
                const int32_t ran = dc.run(rig.record.get(), &plan, type, area.slot(0), col);
                const Values y = area.get(c17_strided_slots(0, 1, slots_used));
                if (type != 2 && type != 3) {
                    EXPECT_EQ(ran, 0);
                    // Compares the values themselves. A residue check would miss a routine that
                    // reduced the points and still reported 0.
                    for (uint64_t t = 0; t < slots_used; ++t) ASSERT_EQ(y[t], x[t]) << "point " << t;
                    continue;
                }
                EXPECT_EQ(ran, 1);
                // Transform i has its points at slots i, i + count, ... (a leaf: 0, 1, ...).
                for (uint64_t i = 0; i < dc.count; ++i) {
                    // For a batch of two with R = 4, transform 0 has slots 0, 2, 4, 6 and
                    // transform 1 has slots 1, 3, 5, 7.
                    const std::vector<uint64_t> slots = c17_strided_slots(i, dc.count, R);
                    Values xi(R), yi(R);
                    for (uint64_t t = 0; t < R; ++t) {
                        xi[t] = x[slots[t]];
                        yi[t] = y[slots[t]];
                    }
                    // Transform i is expected at column col + i, so a batch called at column 1
                    // covers columns 1 and 2. A leaf has only i = 0.
                    const Residues want =
                        plain_transform(rig, b, row, col + i)(rig.field, dc.forward, c17_residues(xi, rig.p));
                    // The widest bound of the leaves, since this one line checks both directions
                    // and both sizes.
                    c17_expect_matches(yi, want, rig.p, kSevenHalf);
                }
                area.expect_untouched();
            }
}

}  // namespace
}  // namespace kvp
