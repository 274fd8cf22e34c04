#include "transforms/c17/layers/c17_inner_layer.h"

#include <gtest/gtest.h>
#include <immintrin.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "transforms/c17/c17_layer_rig.h"
#include "transforms/c17/c17_packed_block.h"
#include "transforms/c17/layers/c17_twiddled_layer.h"

namespace kvp {
namespace {

using namespace c17_layer_rig;
using test::C17PackedBlock;
using test::C17WorkArea;
using test::PrimeField;

enum class Pick { given, smallest, largest };

using Residues = std::vector<std::vector<uint64_t>>;  // [point][position]

// A block of 2^a points of one prime at work distance s and packed distance
// s2, at row and column col; the packed array has two primes, the block's
// being the second, so the first is a canary throughout.
struct Shape {
    int count, odd, prime;
    uint32_t k, a;
    uint64_t s, s2;
    int32_t row;
    uint64_t col;
    Pick pick = Pick::given;
    test::C17RecordSource source = test::C17RecordSource::definitions;
};

// The set and prime a shape runs on.
test::C17PrimePick pick_of(const Shape& c) {
    if (c.pick == Pick::given) return {c.count, c.prime};
    return test::c17_extreme_prime(c.odd, c.pick == Pick::largest);
}

std::string describe(const Shape& c) {
    return "L" + std::to_string(uint64_t(c.odd) << c.k) + "_a" + std::to_string(c.a) + "_s" + std::to_string(c.s) +
           "_s2" + std::to_string(c.s2) + "_row" + std::to_string(c.row) + "_col" + std::to_string(c.col) + "_set" +
           std::to_string(pick_of(c).count) + "p" + std::to_string(pick_of(c).i) +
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
    {0, 7, 0, 4, 5, 1, 1, 5, 0, Pick::smallest},
    {0, 5, 0, 4, 3, 2, 1, 3, 0, Pick::largest},
    {0, 5, 0, 4, 4, 1, 2, 4, 0, Pick::largest},
};

class C17InnerLayer : public testing::TestWithParam<Shape> {
  protected:
    const Shape& c = GetParam();
    const uint64_t L = uint64_t(c.odd) << c.k;
    const uint64_t q = L / 4;
    const uint64_t R = uint64_t{1} << c.a;
    C17RecordRig rig{pick_of(c).count, c.odd, pick_of(c).i, c.k + uint32_t(c.row), 2, c.source};
    C17Plan plan = c17_packed_plan(c.k, q, 2);
    const uint64_t p = rig.p;
    std::mt19937_64 rng{c.a * 1009 + uint64_t(c.row) * 31 + c.col + c.s * 7 + c.s2};
    C17WorkArea work{q, c.s * (R - 1) + 2};
    C17PackedBlock packed{q, 2, c.s2 * (R - 1) + 1};

    const int64_t* data() { return packed.at(0, 1); }
    C17Transform transform() const { return {rig.root(L << c.row), L << c.row, c.a, uint32_t(c.row), c.col, L, 1}; }

    Residues canonical_input(bool top) {
        std::uniform_int_distribution<uint64_t> any(0, p - 1);
        Residues x(R, std::vector<uint64_t>(L));
        for (uint64_t m = 0; m < R; ++m)
            for (uint64_t e = 0; e < L; ++e) x[m][e] = top ? p - 1 : e % 5 == 0 ? p - 1 : e % 5 == 1 ? 0 : any(rng);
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
    void put_work(const std::vector<std::vector<int64_t>>& x) {
        for (uint64_t m = 0; m < R; ++m) work.put(m * c.s, x[m]);
    }
    std::vector<std::vector<int64_t>> get_work() {
        std::vector<std::vector<int64_t>> y(R);
        for (uint64_t m = 0; m < R; ++m) y[m] = work.get(m * c.s);
        return y;
    }
    void forward() {
        for (uint64_t m = 0; m < R; ++m) work.used[m * c.s] = true;
        C17Layer::forward_inner_block(rig.record.get(), &plan, c.a, work.slot(0), c.s, data(), c.s2, c.row, c.col);
    }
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
        const auto y = get_work();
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
    put_work(x);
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

INSTANTIATE_TEST_SUITE_P(C17Blocks, C17InnerLayer, testing::ValuesIn(c17_on_both_sources(kShapes)),
                         [](const testing::TestParamInfo<Shape>& info) { return describe(info.param); });

// The block's transform by halving instead of direct sums (a 4096-point
// block would take 2^24 products a position): y_k = tau^k sum x_m w^(mk),
// y_k in point bitrev(k); the inverse undoes it up to 2^a.
Residues fast_block_transform(const C17RecordRig& rig, bool forward, const Residues& x, uint64_t L, uint32_t a,
                              uint32_t row, uint64_t col) {
    const PrimeField& f = rig.field;
    const uint64_t R = uint64_t{1} << a;
    const uint64_t W = rig.root(L << row);
    const uint64_t w = f.pow(W, L << (row - a));
    Residues y(R, std::vector<uint64_t>(L));
    for (uint64_t e = 0; e < L; ++e) {
        const uint64_t tau = f.pow(W, col * L + e);
        std::vector<uint64_t> v(R);
        if (forward) {
            for (uint64_t m = 0; m < R; ++m) v[m] = x[m][e];
            v = prime_field_dft(f, v, w);
            for (uint64_t k = 0, t = 1; k < R; ++k, t = f.mul(t, tau)) y[c17_bitrev(uint32_t(k), a)][e] = f.mul(v[k], t);
        } else {
            const uint64_t tau_inv = f.inv(tau);
            for (uint64_t k = 0, t = 1; k < R; ++k, t = f.mul(t, tau_inv)) v[k] = f.mul(x[c17_bitrev(uint32_t(k), a)][e], t);
            v = prime_field_dft(f, v, f.inv(w));
            for (uint64_t m = 0; m < R; ++m) y[m][e] = v[m];
        }
    }
    return y;
}

// 2^a points of one prime's random canonical residues x in a packed array of
// two primes (the first a canary throughout), their work slots marked for
// the layers, and a spare slot behind them.
struct WholeBlock {
    uint64_t L, q, R;
    C17RecordRig rig;
    C17Plan plan;
    C17WorkArea work;
    C17PackedBlock packed;
    Residues x;

    WholeBlock(int count, int odd, int prime, uint32_t k, uint32_t a, uint64_t seed)
        : L(uint64_t(odd) << k), q(L / 4), R(uint64_t{1} << a), rig{count, odd, prime, k + a, 2},
          plan(c17_packed_plan(k, q, 2)), work(q, R + 1), packed(q, 2, R), x(R, std::vector<uint64_t>(L)) {
        std::mt19937_64 rng{seed};
        std::uniform_int_distribution<uint64_t> any(0, rig.p - 1);
        for (uint64_t m = 0; m < R; ++m) {
            for (auto& v : x[m]) v = any(rng);
            packed.put(m, 1, x[m]);
            work.used[m] = true;
        }
    }
    const C17Prime* record() const { return rig.record.get(); }
    int64_t* data() { return packed.at(0, 1); }

    // Forward then inverse left 2^a x, canonical, and every canary.
    void expect_scaled_back() {
        for (uint64_t m = 0; m < R; ++m) {
            std::vector<uint64_t> want = x[m];
            for (auto& v : want) v = rig.field.mul(v, R % rig.p);
            ASSERT_EQ(packed.get(m, 1), want) << "point " << m;
        }
        work.expect_untouched();
        packed.expect_untouched();
    }
};

// 4096 points of 32 positions: the split takes six levels, each of its 64
// sub-blocks again three packed levels and three in the work area, so
// columns and rows other than the caller's arise two deep. The halving
// oracle is first held to the direct sums on 32 points.
TEST(C17InnerLayerLarge, TwelveLevelsAtLengthThirtyTwo) {
    {
        const uint64_t L = 32;
        C17RecordRig rig{4, 1, 0, 5 + 7, 2};
        std::mt19937_64 rng{5};
        std::uniform_int_distribution<uint64_t> any(0, rig.p - 1);
        Residues x(32, std::vector<uint64_t>(L));
        for (auto& point : x)
            for (auto& v : point) v = any(rng);
        const C17Transform direct{rig.root(L << 7), L << 7, 5, 7, 3, L, 1};
        for (const bool forward : {true, false})
            ASSERT_EQ(fast_block_transform(rig, forward, x, L, 5, 7, 3), direct(rig.field, forward, x));
    }
    const uint32_t a = 12;
    WholeBlock b(5, 1, 2, 5, a, 12);
    C17Layer::forward_inner_block(b.record(), &b.plan, a, b.work.slot(0), 1, b.data(), 1, int32_t(a), 0);
    const Residues want = fast_block_transform(b.rig, true, b.x, b.L, a, a, 0);
    Residues got(b.R, std::vector<uint64_t>(b.L));
    for (uint64_t m = 0; m < b.R; ++m) {
        const std::vector<int64_t> y = b.work.get(m);
        for (uint64_t e = 0; e < b.L; ++e) {
            ASSERT_LE(y[e] < 0 ? -y[e] : y[e], int64_t(2 * b.rig.p)) << "point " << m << " position " << e;
            got[m][e] = c17_mod(y[e], b.rig.p);
        }
    }
    ASSERT_EQ(got, want);
    C17Layer::inverse_inner_block(b.record(), &b.plan, a, b.work.slot(0), 1, b.data(), 1, int32_t(a), 0);
    _mm_sfence();
    b.expect_scaled_back();
}

// A caller's first stage: forward_inner over the 2^(a - f) interleaved
// sub-blocks (row a, column 0, shift 0), then the twiddled layer on the 2^f
// consecutive blocks at row a - f, is the whole block's transform; the
// inverse mirrors it. f = 5 and 6 take the recursion inside forward_inner.
TEST(C17InnerFirstStage, WithTheTwiddledLayerBelowItIsTheBlockTransform) {
    struct Stage {
        int odd;
        uint32_t k, a, f;
    };
    const Stage stages[] = {{3, 4, 4, 2}, {1, 5, 7, 3}, {5, 4, 8, 6}, {3, 4, 9, 5}};
    for (const Stage& st : stages) {
        SCOPED_TRACE("a " + std::to_string(st.a) + " f " + std::to_string(st.f));
        WholeBlock b(4, st.odd, 1, st.k, st.a, st.a);
        const uint64_t count = b.R >> st.f;
        C17Layer::forward_inner(b.record(), &b.plan, int32_t(st.f), count, b.work.slot(0), count, 1, b.data(), count,
                                1, int32_t(st.a), 0, 0);
        C17Layer::forward_twiddled_blocks(b.record(), &b.plan, st.a - st.f, uint64_t{1} << st.f, b.work.slot(0), 1,
                                          st.a - st.f, 0);
        const Residues want = fast_block_transform(b.rig, true, b.x, b.L, st.a, st.a, 0);
        for (uint64_t m = 0; m < b.R; ++m) {
            const std::vector<int64_t> y = b.work.get(m);
            for (uint64_t e = 0; e < b.L; ++e)
                ASSERT_EQ(c17_mod(y[e], b.rig.p), want[m][e]) << "point " << m << " position " << e;
        }
        C17Layer::inverse_twiddled_blocks(b.record(), &b.plan, st.a - st.f, uint64_t{1} << st.f, b.work.slot(0), 1,
                                          st.a - st.f, 0);
        C17Layer::inverse_inner(b.record(), &b.plan, int32_t(st.f), count, b.work.slot(0), count, 1, b.data(), count,
                                1, int32_t(st.a), 0, 0);
        _mm_sfence();
        b.expect_scaled_back();
    }
}

}  // namespace
}  // namespace kvp
