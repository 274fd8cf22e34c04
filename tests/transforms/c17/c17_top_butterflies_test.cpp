#include "transforms/c17/layers/c17_top_butterflies.h"

#include <gtest/gtest.h>
#include <immintrin.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "transforms/c17/c17_layer_rig.h"
#include "transforms/c17/c17_packed_block.h"

namespace kvp {
namespace {

using namespace c17_layer_rig;
using test::C17PackedBlock;
using test::C17WorkArea;

using Residues = std::vector<std::vector<uint64_t>>;  // [row][position]

using Pick = test::C17Pick;
using Top = test::C17ColumnCase;
using test::c17_describe;
using test::c17_pick_of;

const Top kTops[] = {
    // the whole transform of 8 rows: column 0 in its own form, then column 1
    {4, 3, 4, 3, 2, 0, 1, 2, 1, 2, 1},
    // from column 0 with a column step, rows interleaved differently on each side
    {4, 1, 5, 5, 3, 0, 2, 3, 1, 1, 4},
    // one column, not column 0
    {4, 5, 4, 6, 1, 5, 3, 1, 0, 2, 0},
    {4, 7, 4, 6, 3, 3, 4, 1, 4, 3, 1},
    {8, 1, 4, 4, 2, 0, 1, 2, 1, 2, 1},
    {8, 3, 4, 6, 3, 0, 3, 3, 1, 1, 8},
    {8, 1, 5, 7, 1, 9, 0, 1, 0, 1, 0},
    {8, 5, 4, 7, 2, 5, 7, 2, 1, 1, 8},
    // the smallest and largest primes of the sets
    {4, 1, 4, 4, 2, 0, 1, 2, 1, 1, 4, Pick::smallest},
    {8, 3, 4, 5, 3, 0, 1, 3, 1, 1, 8, Pick::smallest},
    {4, 3, 4, 4, 3, 1, 1, 1, 4, 3, 1, Pick::largest},
    {8, 1, 4, 5, 2, 0, 3, 2, 1, 1, 8, Pick::largest},
};

// What fills the rows: residues at random with 0 and p - 1 among them, all
// 0, all p - 1, or +-(p - 1)/2 alternately.
enum class Fill { random, zero, top, halves };
const Fill kFills[] = {Fill::random, Fill::zero, Fill::top, Fill::halves};

class C17TopColumns : public testing::TestWithParam<Top>, protected test::C17ColumnLayout {
  protected:
    C17RecordRig rig{c17_pick_of(c).count, c.odd, c17_pick_of(c).i, c.k + 3, uint32_t(c.e), c.source};
    const uint64_t p = rig.p;
    std::mt19937_64 rng{uint64_t(c.e) * 31 + c.count * 7 + c.f + L};

    // No call reads pair 0 of a level: the general columns have j > 0 and
    // column 0 takes only the fixed roots. A zero there spoils any that does.
    C17TopColumns() : C17ColumnLayout(GetParam()) {
        if (c.source != test::C17RecordSource::definitions) return;
        for (int32_t m = 1; m <= c.e; ++m) {
            rig.pair_fwd[uint64_t{1} << (m - 1)] = {0, 0};
            rig.pair_inv[uint64_t{1} << (m - 1)] = {0, 0};
        }
    }

    // Column j is a block of R rows of the transform of 2^n rows at its own
    // twiddle index, one twiddle per column.
    C17Transform transform(uint64_t j) const {
        return {rig.root(uint64_t{1} << c.e), uint64_t{1} << c.e, b, uint32_t(c.e), c.f + j * c.f_step, 1, 0};
    }
    // Row r's bound in half p (and 1 over): the first column's differences
    // are reduced before w_4's product joins them, so no row passes 1.5p
    // there; the general rows reach 2p only in the unreduced sums.
    int64_t bound(uint64_t j, uint64_t r) const {
        static const int64_t general4[4] = {1, 2, 4, 2}, first4[4] = {2, 2, 3, 3};
        static const int64_t general8[8] = {1, 2, 4, 2, 1, 2, 4, 2}, first8[8] = {1, 1, 1, 1, 1, 1, 3, 3};
        const bool first = j == 0 && c.f == 0;
        return c.radix == 4 ? (first ? first4 : general4)[r] : (first ? first8 : general8)[r];
    }
    uint64_t value(Fill fill, uint64_t e) {
        std::uniform_int_distribution<uint64_t> any(0, p - 1);
        switch (fill) {
        case Fill::zero: return 0;
        case Fill::top: return p - 1;
        case Fill::halves: return e % 2 == 0 ? (p - 1) / 2 : (p + 1) / 2;
        default: return e % 7 == 0 ? p - 1 : e % 7 == 1 ? 0 : any(rng);
        }
    }
    void forward(C17WorkArea& work, C17PackedBlock& packed) {
        call(c.radix == 4 ? c17_radix4_fwd_top : c17_radix8_fwd_top, rig.record.get(), work, packed);
    }
    void inverse(C17WorkArea& work, C17PackedBlock& packed) {
        call(c.radix == 4 ? c17_radix4_inv_top : c17_radix8_inv_top, rig.record.get(), work, packed);
        _mm_sfence();
    }
    // Canonical rows put into the packed block, their slots marked as the step's.
    std::vector<Residues> put_packed(Fill fill, C17WorkArea& work, C17PackedBlock& packed) {
        std::vector<Residues> x(c.count, Residues(R, std::vector<uint64_t>(L)));
        for (uint64_t j = 0; j < c.count; ++j)
            for (uint64_t r = 0; r < R; ++r) {
                for (uint64_t e = 0; e < L; ++e) x[j][r][e] = value(fill, e + r);
                packed.put(spoint(j, r), 1, x[j][r]);
                work.used[wslot(j, r)] = true;
            }
        return x;
    }
};

// Every column's scratch rows are its block transform, every row within its
// bound (2p at most, the first column's too); the packed rows are only read, the spare
// vectors and the other prime's rows untouched.
TEST_P(C17TopColumns, ForwardIsEachColumnsBlockTransformWithinItsRowBounds) {
    for (const Fill fill : kFills) {
        C17WorkArea work = new_work();
        C17PackedBlock packed = new_packed();
        const std::vector<Residues> x = put_packed(fill, work, packed);
        forward(work, packed);
        for (uint64_t j = 0; j < c.count; ++j) {
            const Residues want = transform(j)(rig.field, true, x[j]);
            for (uint64_t r = 0; r < R; ++r) {
                const std::vector<int64_t> y = work.get(wslot(j, r));
                for (uint64_t e = 0; e < L; ++e) {
                    ASSERT_EQ(c17_mod(y[e], p), want[r][e])
                        << "fill " << int(fill) << " column " << j << " row " << r << " position " << e;
                    ASSERT_LE(2 * (y[e] < 0 ? -y[e] : y[e]), bound(j, r) * int64_t(p) + 2)
                        << "fill " << int(fill) << " column " << j << " row " << r;
                }
                ASSERT_EQ(packed.get(spoint(j, r), 1), x[j][r]);
            }
        }
        work.expect_untouched();
        packed.expect_untouched();
        packed.expect_prime_untouched(0);
    }
}

// Scratch rows up to 4p in magnitude (both signs exactly, junk high bits):
// every column's packed rows are the canonical residues of its inverse.
TEST_P(C17TopColumns, InverseWritesEachColumnsCanonicalInverse) {
    const int64_t B = 4 * int64_t(p);
    for (const Fill fill : kFills) {
        C17WorkArea work = new_work();
        C17PackedBlock packed = new_packed();
        std::uniform_int_distribution<int64_t> any(-B, B);
        std::vector<Residues> in(c.count, Residues(R, std::vector<uint64_t>(L)));
        for (uint64_t j = 0; j < c.count; ++j)
            for (uint64_t r = 0; r < R; ++r) {
                std::vector<int64_t> x(L);
                for (uint64_t e = 0; e < L; ++e) {
                    if (fill == Fill::random) x[e] = e % 4 == 0 ? B : e % 4 == 1 ? -B : any(rng);
                    else x[e] = int64_t(value(fill, e + r)) - (e % 3 == 0 ? 0 : 4 * int64_t(p));
                    in[j][r][e] = c17_mod(x[e], p);
                }
                work.put(wslot(j, r), x);
                packed.used[spoint(j, r) * 2 + 1] = true;
            }
        inverse(work, packed);
        for (uint64_t j = 0; j < c.count; ++j) {
            const Residues want = transform(j)(rig.field, false, in[j]);
            for (uint64_t r = 0; r < R; ++r)
                ASSERT_EQ(packed.get(spoint(j, r), 1), want[r]) << "fill " << int(fill) << " column " << j << " row " << r;
        }
        work.expect_untouched();
        packed.expect_untouched();
        packed.expect_prime_untouched(0);
    }
}

// The inverse on what the forward left, with the same arguments: R x in
// place of every residue x, canonical (0 stays 0, never p).
TEST_P(C17TopColumns, InverseAfterForwardGivesRTimesTheRows) {
    for (const Fill fill : kFills) {
        C17WorkArea work = new_work();
        C17PackedBlock packed = new_packed();
        const std::vector<Residues> x = put_packed(fill, work, packed);
        forward(work, packed);
        inverse(work, packed);
        for (uint64_t j = 0; j < c.count; ++j)
            for (uint64_t r = 0; r < R; ++r) {
                std::vector<uint64_t> want(L);
                for (uint64_t e = 0; e < L; ++e) want[e] = rig.field.mul(x[j][r][e], R);
                ASSERT_EQ(packed.get(spoint(j, r), 1), want) << "fill " << int(fill) << " column " << j << " row " << r;
            }
        work.expect_untouched();
        packed.expect_untouched();
        packed.expect_prime_untouched(0);
    }
}

INSTANTIATE_TEST_SUITE_P(C17Top, C17TopColumns, testing::ValuesIn(c17_on_both_sources(kTops)),
                         [](const testing::TestParamInfo<Top>& info) { return c17_describe(info.param); });

// A call of one column from column 0 would run the general form past the
// run: each kernel stops the program with the argument report instead,
// and one column from any other index runs.
TEST(C17TopStop, OneColumnFromColumnZeroStops) {
    for (const int radix : {4, 8})
        for (const bool forward : {true, false})
            for (const uint64_t first : {uint64_t{0}, uint64_t{1}}) {
                const test::ChildResult r = test::run_in_child([&] {
                    C17RecordRig rig{4, 1, 0, 4 + 3, 5};
                    const C17Plan plan = c17_packed_plan(4, 4, 1);
                    C17WorkArea work(4, 8);
                    C17PackedBlock packed(4, 1, 8);
                    for (uint64_t m = 0; m < 8; ++m) {
                        packed.put(m, 0, std::vector<uint64_t>(16, 1));
                        work.put(m, std::vector<int64_t>(16, 1));
                    }
                    const uint64_t V = plan.prime_stride, P = plan.packed_row;
                    if (forward)
                        (radix == 4 ? c17_radix4_fwd_top : c17_radix8_fwd_top)(rig.record.get(), &plan, 1, work.slot(0),
                                                                               V, 0, packed.at(0, 0), P, 0, 5, first, 1);
                    else
                        (radix == 4 ? c17_radix4_inv_top : c17_radix8_inv_top)(rig.record.get(), &plan, 1, work.slot(0),
                                                                               V, 0, packed.at(0, 0), P, 0, 5, first, 1);
                });
                const std::string seen = "radix " + std::to_string(radix) + (forward ? " forward" : " inverse") +
                                         " from " + std::to_string(first) + ": exit " + std::to_string(r.exit_code) +
                                         " " + r.output;
                if (first != 0) {
                    EXPECT_EQ(r.exit_code, 0) << seen;
                } else {
                    EXPECT_EQ(r.exit_code, 1) << seen;
                    EXPECT_NE(r.output.find("Invalid Function Parameters:   "), std::string::npos) << seen;
                }
            }
}

}  // namespace
}  // namespace kvp
