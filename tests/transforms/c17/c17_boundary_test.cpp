#include "transforms/c17/layers/c17_boundary.h"

#include <gtest/gtest.h>
#include <immintrin.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "transforms/c17/c17_layer_rig.h"
#include "transforms/c17/c17_packed_block.h"
#include "transforms/c17/layers/c17_inner_layer.h"

namespace kvp {
namespace {

using namespace c17_layer_rig;
using test::C17PackedBlock;
using test::C17WorkArea;
using test::C17Pick;
using test::C17RecordSource;

using Residues = std::vector<std::vector<uint64_t>>;  // [point][position]

// One call: `columns` is forward_columns / inverse_columns with count
// columns of 2^f points (column i: work slots i t + m s, packed points
// i t2 + m s2, index col + i 2^shift); otherwise forward / inverse on one
// column of 2^f points at distances s and s2.
struct BoundaryCase {
    bool columns;
    uint32_t f;
    uint64_t count, s, t, s2, t2;
    uint32_t row;
    uint64_t col;
    uint32_t shift;
    int odd = 1;
    uint32_t k = 4;
    C17Pick pick = C17Pick::first;
    C17RecordSource source = C17RecordSource::definitions;
};

std::string describe(const BoundaryCase& c) {
    const test::C17PrimePick pp = c.pick == C17Pick::first ? test::C17PrimePick{4, 0}
                                                           : test::c17_extreme_prime(c.odd, c.pick == C17Pick::largest);
    return std::string(c.columns ? "columns" : "column") + "_f" + std::to_string(c.f) + "_n" +
           std::to_string(c.count) + "_s" + std::to_string(c.s) + "t" + std::to_string(c.t) + "_s" +
           std::to_string(c.s2) + "t" + std::to_string(c.t2) + "_row" + std::to_string(c.row) + "_col" +
           std::to_string(c.col) + "sh" + std::to_string(c.shift) + "_L" + std::to_string(uint64_t(c.odd) << c.k) +
           "_set" + std::to_string(pp.count) + "p" + std::to_string(pp.i) +
           (c.source == C17RecordSource::builder ? "_built" : "");
}

const BoundaryCase kCases[] = {
    // lone columns of 4 and 8 points, at column 0 and beyond, spread out
    {false, 2, 1, 1, 0, 1, 0, 2, 0, 0},
    {false, 2, 1, 3, 0, 2, 0, 5, 5, 0},
    {false, 3, 1, 1, 0, 1, 0, 3, 0, 0, 3},
    {false, 3, 1, 2, 0, 3, 0, 6, 7, 0},
    // the split rule: 4 = 2 + 2, 5 = 3 + 2, 6 = 3 + 3, 7 = 3 + 4, each at
    // column 0 (first column only in column-0 form) and elsewhere
    {false, 4, 1, 1, 0, 1, 0, 4, 0, 0},
    {false, 4, 1, 2, 0, 3, 0, 7, 5, 0},
    {false, 5, 1, 1, 0, 1, 0, 5, 0, 0, 3},
    {false, 5, 1, 1, 0, 2, 0, 7, 3, 0},
    {false, 6, 1, 1, 0, 1, 0, 6, 0, 0},
    {false, 6, 1, 1, 0, 1, 0, 8, 2, 0},
    {false, 7, 1, 1, 0, 1, 0, 7, 0, 0},
    // the outer path's call: 2^(r-d) interleaved columns of 2^d points,
    // column i = points i, i + 2^(r-d), ...; packed at distance sigma
    {true, 2, 4, 4, 1, 8, 2, 4, 0, 0},
    {true, 3, 4, 4, 1, 4, 1, 5, 0, 0, 3, 4},
    {true, 4, 4, 4, 1, 4, 1, 6, 0, 0},
    {true, 5, 2, 2, 1, 6, 3, 6, 0, 0},
    {true, 6, 2, 2, 1, 2, 1, 7, 0, 0},
    // a column step and a first index inside a recursion
    {true, 3, 3, 1, 8, 3, 1, 7, 1, 2},
    {true, 4, 2, 2, 1, 2, 1, 8, 4, 2},
    // the sets' smallest and largest primes
    {true, 3, 4, 4, 1, 4, 1, 5, 0, 0, 1, 4, C17Pick::smallest},
    {true, 5, 2, 2, 1, 2, 1, 6, 0, 0, 3, 4, C17Pick::largest},
    {false, 6, 1, 1, 0, 1, 0, 7, 1, 0, 1, 4, C17Pick::largest},
};

enum class Fill { random, zero, top, point0 };
const Fill kFills[] = {Fill::random, Fill::zero, Fill::top, Fill::point0};

class C17BoundaryCall {
  public:
    explicit C17BoundaryCall(const BoundaryCase& c)
        : c(c), L(uint64_t(c.odd) << c.k), q(L / 4), R(uint64_t{1} << c.f),
          rig{pick().count, c.odd, pick().i, c.k + 3, c.row, c.source}, p(rig.p),
          plan(c17_packed_plan(c.k, q, 2)), rng(c.f * 131 + c.row * 17 + c.col) {
        // Pair 0 of a level is the root 1, which column 0 takes as fixed and
        // no other column needs: a zero there spoils any step that reads it,
        // i.e. any column after the first that ran at index 0.
        if (c.source != C17RecordSource::definitions) return;
        for (uint32_t m = 1; m <= c.row; ++m) {
            rig.pair_fwd[uint64_t{1} << (m - 1)] = {0, 0};
            rig.pair_inv[uint64_t{1} << (m - 1)] = {0, 0};
        }
    }

    const BoundaryCase& c;
    const uint64_t L, q, R;
    C17RecordRig rig;
    const uint64_t p;
    C17Plan plan;
    std::mt19937_64 rng;

    uint64_t count() const { return c.columns ? c.count : 1; }
    uint64_t wslot(uint64_t i, uint64_t m) const { return i * c.t + m * c.s; }
    uint64_t ppoint(uint64_t i, uint64_t m) const { return i * c.t2 + m * c.s2; }
    uint64_t index(uint64_t i) const { return c.col + (i << c.shift); }
    C17WorkArea new_work() const { return C17WorkArea(q, wslot(count() - 1, R - 1) + 2); }
    C17PackedBlock new_packed() const { return C17PackedBlock(q, 2, ppoint(count() - 1, R - 1) + 2); }
    C17Transform transform(uint64_t i) const {
        return {rig.root(uint64_t{1} << c.row), uint64_t{1} << c.row, c.f, c.row, index(i), 1, 0};
    }

    // The case's call: the columns form or the single block.
    template <class Columns, class Single>
    void call(Columns* columns, Single* single, C17WorkArea& work, C17PackedBlock& packed) {
        if (c.columns)
            columns(rig.record.get(), &plan, c.f, c.count, work.slot(0), c.s, c.t, packed.at(0, 1), c.s2, c.t2, c.row,
                    c.col, c.shift);
        else
            single(rig.record.get(), &plan, c.f, work.slot(0), c.s, packed.at(0, 1), c.s2, c.row, c.col);
    }
    void forward(C17WorkArea& work, C17PackedBlock& packed) {
        call(C17Boundary::forward_columns, C17Boundary::forward, work, packed);
    }
    void inverse(C17WorkArea& work, C17PackedBlock& packed) {
        call(C17Boundary::inverse_columns, C17Boundary::inverse, work, packed);
        _mm_sfence();
    }

    uint64_t value(Fill fill, uint64_t m, uint64_t e) {
        std::uniform_int_distribution<uint64_t> any(0, p - 1);
        switch (fill) {
        case Fill::zero: return 0;
        case Fill::top: return p - 1;
        case Fill::point0: return m == 0 ? any(rng) : 0;
        default: return (e + m) % 5 == 0 ? p - 1 : (e + m) % 5 == 1 ? 0 : any(rng);
        }
    }
    // Canonical points into the packed array, their work slots marked.
    std::vector<Residues> put_packed(Fill fill, C17WorkArea& work, C17PackedBlock& packed) {
        std::vector<Residues> x(count(), Residues(R, std::vector<uint64_t>(L)));
        for (uint64_t i = 0; i < count(); ++i)
            for (uint64_t m = 0; m < R; ++m) {
                for (uint64_t e = 0; e < L; ++e) x[i][m][e] = value(fill, m, e);
                packed.put(ppoint(i, m), 1, x[i][m]);
                work.used[wslot(i, m)] = true;
            }
        return x;
    }
    void expect_rest_untouched(C17WorkArea& work, C17PackedBlock& packed) {
        work.expect_untouched();
        packed.expect_untouched();
        packed.expect_prime_untouched(0);
    }

  private:
    test::C17PrimePick pick() const {
        if (c.pick == C17Pick::first) return {4, 0};
        return test::c17_extreme_prime(c.odd, c.pick == C17Pick::largest);
    }
};

class C17BoundaryColumns : public testing::TestWithParam<BoundaryCase> {};

// Each column's work points are its transform at its own index, bit-reversed,
// within 2p; the packed array is only read, spare vectors and the other prime
// untouched. All-zero stays zero; p - 1 everywhere lifts to just below 16p.
TEST_P(C17BoundaryColumns, ForwardIsEachColumnsTransformWithin2p) {
    for (const Fill fill : kFills) {
        C17BoundaryCall t(GetParam());
        C17WorkArea work = t.new_work();
        C17PackedBlock packed = t.new_packed();
        const std::vector<Residues> x = t.put_packed(fill, work, packed);
        t.forward(work, packed);
        for (uint64_t i = 0; i < t.count(); ++i) {
            const Residues want = t.transform(i)(t.rig.field, true, x[i]);
            for (uint64_t m = 0; m < t.R; ++m) {
                const std::vector<int64_t> y = work.get(t.wslot(i, m));
                for (uint64_t e = 0; e < t.L; ++e) {
                    ASSERT_EQ(c17_mod(y[e], t.p), want[m][e])
                        << "fill " << int(fill) << " column " << i << " point " << m << " position " << e;
                    ASSERT_LE(y[e] < 0 ? -y[e] : y[e], 2 * int64_t(t.p))
                        << "fill " << int(fill) << " column " << i << " point " << m;
                }
                ASSERT_EQ(packed.get(t.ppoint(i, m), 1), x[i][m]);
            }
        }
        t.expect_rest_untouched(work, packed);
    }
}

// Work points up to 4p either way with junk high bits: each column's packed
// points are the canonical residues of its inverse.
TEST_P(C17BoundaryColumns, InverseWritesEachColumnsCanonicalInverse) {
    C17BoundaryCall t(GetParam());
    const int64_t B = 4 * int64_t(t.p);
    std::uniform_int_distribution<int64_t> any(-B, B);
    C17WorkArea work = t.new_work();
    C17PackedBlock packed = t.new_packed();
    std::vector<Residues> in(t.count(), Residues(t.R, std::vector<uint64_t>(t.L)));
    for (uint64_t i = 0; i < t.count(); ++i)
        for (uint64_t m = 0; m < t.R; ++m) {
            std::vector<int64_t> x(t.L);
            for (uint64_t e = 0; e < t.L; ++e) {
                x[e] = (e + m) % 4 == 0 ? B : (e + m) % 4 == 1 ? -B : any(t.rng);
                in[i][m][e] = c17_mod(x[e], t.p);
            }
            work.put(t.wslot(i, m), x);
            packed.used[t.ppoint(i, m) * 2 + 1] = true;
        }
    t.inverse(work, packed);
    for (uint64_t i = 0; i < t.count(); ++i) {
        const Residues want = t.transform(i)(t.rig.field, false, in[i]);
        for (uint64_t m = 0; m < t.R; ++m)
            ASSERT_EQ(packed.get(t.ppoint(i, m), 1), want[m]) << "column " << i << " point " << m;
    }
    t.expect_rest_untouched(work, packed);
}

// Forward then inverse with the same arguments: 2^f x, canonical.
TEST_P(C17BoundaryColumns, InverseAfterForwardScalesBy2PowF) {
    for (const Fill fill : kFills) {
        C17BoundaryCall t(GetParam());
        C17WorkArea work = t.new_work();
        C17PackedBlock packed = t.new_packed();
        const std::vector<Residues> x = t.put_packed(fill, work, packed);
        t.forward(work, packed);
        t.inverse(work, packed);
        for (uint64_t i = 0; i < t.count(); ++i)
            for (uint64_t m = 0; m < t.R; ++m) {
                std::vector<uint64_t> want(t.L);
                for (uint64_t e = 0; e < t.L; ++e) want[e] = t.rig.field.mul(x[i][m][e], t.R);
                ASSERT_EQ(packed.get(t.ppoint(i, m), 1), want)
                    << "fill " << int(fill) << " column " << i << " point " << m;
            }
        t.expect_rest_untouched(work, packed);
    }
}

INSTANTIATE_TEST_SUITE_P(C17Boundary, C17BoundaryColumns, testing::ValuesIn(c17_on_both_sources(kCases)),
                         [](const testing::TestParamInfo<BoundaryCase>& info) { return describe(info.param); });

// A column of 4096 points (64 columns of 64, each eight columns of 8 from the
// packed array): too many for the sums, so only point 0 is set, which must
// come out as w^(col k) x_0 in point bitrev(k), and the round trip.
TEST(C17BoundaryLarge, ColumnOf4096PointsFromPointZeroAndBack) {
    for (const uint64_t col : {uint64_t{0}, uint64_t{3}}) {
        const BoundaryCase c{false, 12, 1, 1, 0, 1, 0, 14, col, 0};
        C17BoundaryCall t(c);
        C17WorkArea work = t.new_work();
        C17PackedBlock packed = t.new_packed();
        const std::vector<Residues> x = t.put_packed(Fill::point0, work, packed);
        t.forward(work, packed);
        const uint64_t w = t.rig.root(uint64_t{1} << c.row);
        for (uint64_t m = 0; m < t.R; ++m) {
            const uint64_t kappa = c17_bitrev(uint32_t(m), c.f);
            const uint64_t tw = t.rig.field.pow(w, col * kappa);
            const std::vector<int64_t> y = work.get(m);
            for (uint64_t e = 0; e < t.L; ++e) {
                ASSERT_EQ(c17_mod(y[e], t.p), t.rig.field.mul(x[0][0][e], tw)) << "col " << col << " point " << m;
                ASSERT_LE(y[e] < 0 ? -y[e] : y[e], 2 * int64_t(t.p));
            }
        }
        t.inverse(work, packed);
        for (uint64_t m = 0; m < t.R; ++m)
            for (uint64_t e = 0; e < t.L; ++e)
                ASSERT_EQ(packed.get(m, 1)[e], t.rig.field.mul(x[0][m][e], t.R)) << "col " << col << " point " << m;
        t.expect_rest_untouched(work, packed);
    }
}

// The levels the first part takes, as the rule is written out, and the
// inner layer's rule it must agree with.
TEST(C17BoundarySplit, FollowsTheInnerLayersRule) {
    const struct {
        uint32_t from, to, f;
    } kRanges[] = {{4, 4, 2}, {5, 11, 3}, {12, 17, 6}, {18, 23, 9}, {24, 29, 12}};
    for (const auto& r : kRanges)
        for (uint32_t a = r.from; a <= r.to; ++a) {
            EXPECT_EQ(C17Boundary::split(a), r.f) << "a " << a;
            EXPECT_EQ(C17Boundary::split(a), C17Layer::inner_split(a)) << "a " << a;
        }
}

}  // namespace
}  // namespace kvp
