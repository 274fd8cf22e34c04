#include "transforms/c17/layers/c17_inner_layer.h"

#include <gtest/gtest.h>
#include <immintrin.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "transforms/c17/c17_layer_rig.h"
#include "transforms/c17/c17_packed_block.h"

namespace kvp {
namespace {

using namespace c17_layer_rig;
using test::C17PackedBlock;

using Residues = std::vector<std::vector<uint64_t>>;  // [point][position]

// The work area: point m of the block in slot m * s, each slot Q + 1
// vectors; spare vectors and slots between the block's stay canaries.
struct Work {
    uint64_t q, V, s, points;
    C17Rows rows;
    Work(uint64_t q, uint64_t s, uint64_t points) : q(q), V(q + 1), s(s), points(points), rows((s * points + 1) * (q + 1)) {}
    int64_t* slot(uint64_t m) { return rows.at(m * s * V); }
    // Signed values, junk above bit 51.
    void put(const std::vector<std::vector<int64_t>>& x) {
        for (uint64_t m = 0; m < points; ++m)
            for (uint64_t e = 0; e < 4 * q; ++e) slot(m)[e] = c17_lane_word(x[m][e], c17_junk[(m + e) % 4]);
    }
    std::vector<std::vector<int64_t>> get() {
        std::vector<std::vector<int64_t>> y(points, std::vector<int64_t>(4 * q));
        for (uint64_t m = 0; m < points; ++m)
            for (uint64_t e = 0; e < 4 * q; ++e) y[m][e] = c17_signed52(slot(m)[e]);
        return y;
    }
    void expect_untouched() {
        for (uint64_t slot_index = 0; slot_index < s * points + 1; ++slot_index) {
            const bool mine = slot_index % s == 0 && slot_index / s < points;
            for (uint64_t v = mine ? q : 0; v < V; ++v)
                for (int l = 0; l < 4; ++l)
                    ASSERT_EQ(rows.at(slot_index * V + v)[l], C17Rows::canary) << "slot " << slot_index << " vector " << v;
        }
    }
};

// A block of 2^a points of one prime at work distance s and packed distance
// s2, at row and column col; the packed array has two primes, the block's
// being the second, so the first is a canary throughout.
struct Shape {
    int count, odd, prime;
    uint32_t k, a;
    uint64_t s, s2;
    int32_t row;
    uint64_t col;
    test::C17RecordSource source = test::C17RecordSource::definitions;
};

std::string describe(const Shape& c) {
    return "L" + std::to_string(uint64_t(c.odd) << c.k) + "_a" + std::to_string(c.a) + "_s" + std::to_string(c.s) +
           "_s2" + std::to_string(c.s2) + "_row" + std::to_string(c.row) + "_col" + std::to_string(c.col) + "_set" +
           std::to_string(c.count) + "p" + std::to_string(c.prime) +
           (c.source == test::C17RecordSource::builder ? "_built" : "");
}
void PrintTo(const Shape& shape, std::ostream* os) { *os << describe(shape); }

const Shape kShapes[] = {
    // first stages as the in-cache operations hand them over: row a, column 0
    {4, 3, 0, 4, 2, 1, 1, 2, 0},
    {4, 1, 1, 5, 3, 1, 1, 3, 0},
    {5, 5, 0, 4, 4, 1, 1, 4, 0},
    {4, 3, 2, 4, 5, 1, 1, 5, 0},
    {6, 7, 0, 4, 6, 1, 1, 6, 0},
    {4, 1, 0, 5, 7, 1, 1, 7, 0},
    {4, 3, 0, 4, 8, 1, 1, 8, 0},
    // spread points on both sides, as the recursion passes them
    {4, 3, 0, 4, 2, 3, 2, 2, 0},
    {4, 1, 0, 5, 3, 2, 3, 3, 0},
    {4, 5, 0, 4, 5, 2, 2, 5, 0},
    // inside a larger block: a row above a and a column of its own
    {4, 3, 0, 4, 2, 2, 3, 5, 5},
    {4, 1, 0, 5, 3, 1, 2, 6, 7},
    {4, 5, 0, 4, 4, 1, 1, 7, 6},
    {4, 3, 0, 4, 6, 2, 1, 8, 3},
    // the smallest and largest primes of the sets
    {4, 3, 0, 4, 5, 1, 1, 5, 0},
    {9, 7, 8, 4, 5, 1, 1, 5, 0},
};

std::vector<Shape> all_shapes() {
    std::vector<Shape> shapes;
    for (const auto source : {test::C17RecordSource::definitions, test::C17RecordSource::builder})
        for (Shape shape : kShapes) {
            shape.source = source;
            shapes.push_back(shape);
        }
    return shapes;
}

class C17InnerLayer : public testing::TestWithParam<Shape> {
  protected:
    const Shape& c = GetParam();
    const uint64_t L = uint64_t(c.odd) << c.k;
    const uint64_t q = L / 4;
    const uint64_t R = uint64_t{1} << c.a;
    C17RecordRig rig{c.count, c.odd, c.prime, c.k + uint32_t(c.row), 2, c.source};
    C17Plan plan = plan_for();
    const uint64_t p = rig.p;
    std::mt19937_64 rng{c.a * 1009 + uint64_t(c.row) * 31 + c.col + c.s * 7 + c.s2};
    Work work{q, c.s, R};
    C17PackedBlock packed{q, 2, c.s2 * (R - 1) + 1};

    C17Plan plan_for() const {
        C17Plan plan = test::c17_rig_plan(c.k, q);
        plan.packed_prime = 3 * q / 4;
        plan.packed_row = 2 * plan.packed_prime;
        return plan;
    }
    const int64_t* data() { return packed.at(0, 1); }
    C17Transform transform() const { return {rig.root(L << c.row), L << c.row, c.a, uint32_t(c.row), c.col, L, 1}; }

    Residues canonical_input(bool top) {
        std::uniform_int_distribution<uint64_t> any(0, p - 1);
        Residues x(R, std::vector<uint64_t>(L));
        for (auto& point : x)
            for (uint64_t e = 0; e < L; ++e) x[&point - &x[0]][e] = top ? p - 1 : (e % 5 == 0 ? p - 1 : e % 5 == 1 ? 0 : any(rng));
        return x;
    }
    void put_packed(const Residues& x) {
        for (uint64_t m = 0; m < R; ++m) packed.put(m * c.s2, 1, x[m]);
    }
    Residues get_packed() {
        Residues y(R);
        for (uint64_t m = 0; m < R; ++m) y[m] = packed.get(m * c.s2, 1);
        return y;
    }
    void forward() { C17Layer::forward_inner_block(rig.record.get(), &plan, c.a, work.slot(0), c.s, data(), c.s2, c.row, c.col); }
    void inverse() {
        C17Layer::inverse_inner_block(rig.record.get(), &plan, c.a, work.slot(0), c.s, packed.at(0, 1), c.s2, c.row, c.col);
        _mm_sfence();
    }
    // The largest magnitude the inverse takes in point m of the block: the
    // packed steps' own bounds when nothing runs before them, else the
    // twiddled layer's.
    int64_t inverse_limit(uint64_t m) const {
        static const int64_t radix4[4] = {6, 8, 7, 8}, radix8[8] = {5, 8, 7, 8, 6, 8, 7, 8};
        return c.a == 2 ? radix4[m] : c.a == 3 ? radix8[m] : 6;
    }

    void expect_canaries() {
        work.expect_untouched();
        packed.expect_untouched();
    }
};

// Forward: work point bitrev(k) is congruent to tau^k sum x_m w^(mk) and
// within 2p, for canonical inputs with extremes and for p - 1 everywhere
// (the radix-8 step's unreduced eight-input sum at its largest); the packed
// block is only read.
TEST_P(C17InnerLayer, ForwardIsTheBlockTransform) {
    for (const bool top : {false, true}) {
        const Residues x = canonical_input(top);
        put_packed(x);
        forward();
        const Residues want = transform()(rig.field, true, x);
        const auto y = work.get();
        for (uint64_t m = 0; m < R; ++m)
            for (uint64_t e = 0; e < L; ++e) {
                ASSERT_EQ(c17_mod(y[m][e], p), want[m][e]) << "point " << m << " position " << e << " top " << top;
                ASSERT_LE(y[m][e] < 0 ? -y[m][e] : y[m][e], int64_t(2 * p)) << "point " << m << " position " << e;
            }
        EXPECT_EQ(get_packed(), x);
        expect_canaries();
    }
}

// Inverse: from work values at the bounds the first inverse steps accept
// (junk high bits), the packed block receives the exact canonical residues
// of the inverse transform.
TEST_P(C17InnerLayer, InverseWritesTheCanonicalInverseTransform) {
    std::vector<std::vector<int64_t>> x(R, std::vector<int64_t>(L));
    for (uint64_t m = 0; m < R; ++m) {
        const int64_t B = inverse_limit(m) * int64_t(p);
        std::uniform_int_distribution<int64_t> any(-B, B);
        for (uint64_t e = 0; e < L; ++e) x[m][e] = e % 4 == 0 ? B : e % 4 == 1 ? -B : any(rng);
    }
    work.put(x);
    Residues r(R, std::vector<uint64_t>(L));
    for (uint64_t m = 0; m < R; ++m)
        for (uint64_t e = 0; e < L; ++e) r[m][e] = c17_mod(x[m][e], p);
    for (uint64_t m = 0; m < R; ++m) packed.used[m * c.s2 * 2 + 1] = true;
    inverse();
    EXPECT_EQ(get_packed(), transform()(rig.field, false, r));
    expect_canaries();
}

// Forward then inverse with the same arguments: 2^a x, canonical; all
// zeros stay all zeros.
TEST_P(C17InnerLayer, ForwardThenInverseScalesByThePointCount) {
    for (const bool zero : {false, true}) {
        Residues x = canonical_input(false);
        if (zero)
            for (auto& point : x) point.assign(L, 0);
        put_packed(x);
        forward();
        inverse();
        const Residues y = get_packed();
        for (uint64_t m = 0; m < R; ++m)
            for (uint64_t e = 0; e < L; ++e)
                ASSERT_EQ(y[m][e], rig.field.mul(x[m][e], R % p)) << "point " << m << " position " << e;
        expect_canaries();
    }
}

INSTANTIATE_TEST_SUITE_P(C17Blocks, C17InnerLayer, testing::ValuesIn(all_shapes()),
                         [](const testing::TestParamInfo<Shape>& info) { return describe(info.param); });

}  // namespace
}  // namespace kvp
