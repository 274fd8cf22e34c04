#include "transforms/c17/c17_outer_step.h"

#include <gtest/gtest.h>
#include <immintrin.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/prime_field_oracle.h"
#include "transforms/c17/c17_layer_rig.h"
#include "transforms/c17/c17_packed_block.h"
#include "transforms/c17/c17_stage_doubles.h"
#include "transforms/c17/tables/c17_plan.h"
#include "transforms/c17/tables/c17_prime_sets.h"
#include "transforms/c17/tables/c17_tables.h"

namespace kvp {
namespace {

using namespace c17_layer_rig;
using test::C17BuiltTables;
using test::C17Pick;
using test::C17RowInput;
using test::C17RowOutput;
using test::C17RowShape;
using test::PrimeField;

// One sub-column: 2^c rows at `column` of a whole column of 2^total rows,
// stage rows b + t row_step, working rows t work_step. The primes are those
// of the set holding the picked prime (all of them are checked).
struct StepCase {
    uint32_t c, total;
    uint64_t column, b, row_step, work_step;
    bool cyclic;
    int odd = 1;
    uint32_t k = 4;
    C17Pick pick = C17Pick::first;
};

std::string describe(const StepCase& c) {
    const test::C17PrimePick pp = test::c17_pick(c.pick, c.odd, {4, 0});
    return std::string(c.cyclic ? "cyclic" : "twisted") + "_c" + std::to_string(c.c) + "_of" +
           std::to_string(c.total) + "_col" + std::to_string(c.column) + "_b" + std::to_string(c.b) + "by" +
           std::to_string(c.row_step) + "_ws" + std::to_string(c.work_step) + "_L" +
           std::to_string(uint64_t(c.odd) << c.k) + "_set" + std::to_string(pp.count) + "p" + std::to_string(pp.i);
}

const StepCase kCases[] = {
    // whole transforms at column 0: the plain transform in bit-reversed order
    {2, 2, 0, 0, 1, 1, true},
    {3, 3, 0, 0, 1, 1, true},
    {2, 2, 0, 0, 1, 1, false},
    {3, 3, 0, 0, 1, 1, false},
    {4, 4, 0, 0, 1, 1, false},
    {4, 4, 0, 0, 1, 1, true, 3},
    // a leaf inside a larger column
    {3, 5, 3, 0, 1, 1, true},
    {2, 6, 13, 5, 3, 2, false, 3},
    {3, 6, 5, 2, 2, 3, false},
    // both splits of the recursion, away from column 0, spread out
    {4, 6, 3, 7, 2, 2, true},
    {5, 7, 2, 1, 3, 2, false},
    {5, 5, 0, 4, 2, 1, true, 3},
    {6, 8, 3, 3, 2, 2, true},
    {6, 7, 1, 9, 1, 3, false, 3},
    {7, 9, 2, 5, 2, 2, false},
    {7, 8, 1, 2, 3, 2, true},
    {7, 7, 0, 0, 1, 1, false},
    // a layer part of 5 and 6 row bits
    {8, 9, 1, 1, 2, 2, true},
    {9, 9, 0, 0, 1, 1, false},
    // the sets' extreme primes, and a length of 224 points
    {5, 6, 1, 2, 2, 2, false, 1, 4, C17Pick::smallest},
    {6, 7, 1, 1, 2, 2, true, 1, 4, C17Pick::largest},
    {4, 5, 1, 3, 2, 2, false, 7, 5, C17Pick::largest},
    {3, 4, 0, 0, 1, 1, false, 7, 5, C17Pick::smallest},
};

// Radix of the leaves a sub-column of 2^c rows ends in.
uint64_t leaf_rows(uint32_t c) { return (c == 2 || c == 4 || c == 5) ? 4 : 8; }

// The stage rows in the order the leaves fetch them: sub-column i of a
// split takes rows b + (i + j 2^a) step; 4 = 2 + 2, 5 = 2 + 3, 6..11 = 3 + rest.
void depth_first(uint64_t b, uint64_t step, uint32_t c, std::vector<uint64_t>& order) {
    if (c <= 3) {
        for (uint64_t t = 0; t < (uint64_t{1} << c); ++t) order.push_back(b + t * step);
        return;
    }
    const uint32_t h = c <= 5 ? 2 : c <= 11 ? 3 : 6;
    const uint32_t a = c - h;
    for (uint64_t i = 0; i < (uint64_t{1} << a); ++i) depth_first(b + i * step, step << a, h, order);
}

using Residues = std::vector<std::vector<std::vector<uint64_t>>>;  // [prime][row][position]

// A built descriptor of every prime of the case's set, a plan of its row
// length, working rows filled with a canary, and the 128-bit sums the step
// must match.
class StepRig {
  public:
    explicit StepRig(const StepCase& c)
        : c(c), set(*c17_prime_set(test::c17_pick(c.pick, c.odd, {4, 0}).count, c.odd)),
          built(set, {c.k + 2, c.total + 1}), n(built.tables.prime_count), q((uint64_t(c.odd) << c.k) / 4),
          R(uint64_t{1} << c.c), plan(make_plan()), shape{n, q, q + 1},
          work((R * c.work_step + 1) * plan.row_stride) {
        // The pair of the twist at column 0 is 1, which the leaves skip:
        // spoiled, it shows any product by it.
        for (uint32_t i = 0; i < n; ++i) {
            const_cast<C17Pair*>(built.tables.records[i].pair_twiddles_fwd[c.total + 1])[0] = {0, 0};
            const_cast<C17Pair*>(built.tables.records[i].pair_twiddles_inv[c.total + 1])[0] = {0, 0};
        }
    }

    const StepCase& c;
    const C17PrimeSet& set;
    C17BuiltTables built;
    const uint32_t n;
    const uint64_t q, R;
    const C17Plan plan;
    const C17RowShape shape;
    C17Rows work;
    int64_t scratch_word = 0;

    const C17Tables* tables() const { return &built.tables; }
    uint64_t p(uint32_t i) const { return set.primes[i]; }
    uint64_t stage_row(uint64_t t) const { return c.b + t * c.row_step; }
    int64_t* row(uint64_t t, uint32_t i) { return work.at(t * c.work_step * plan.row_stride + i * (q + 1)); }
    int64_t* scratch() { return &scratch_word; }

    // Stage rows within (p - 1)/2: both extremes and random, junk above
    // bit 51; returns their residues.
    Residues fill(C17RowInput& input, uint64_t seed) {
        std::mt19937_64 rng(seed);
        Residues x(n, std::vector<std::vector<uint64_t>>(R, std::vector<uint64_t>(4 * q)));
        for (uint64_t t = 0; t < R; ++t) {
            std::vector<int64_t>& r = input.row(stage_row(t));
            for (uint32_t i = 0; i < n; ++i) {
                const int64_t half = int64_t((p(i) - 1) / 2);
                for (uint64_t e = 0; e < 4 * q; ++e) {
                    const uint64_t pattern = (e + 3 * t + i) % 5;
                    const int64_t v = pattern == 0   ? -half
                                      : pattern == 1 ? half
                                                     : int64_t(rng() % uint64_t(2 * half + 1)) - half;
                    r[i * 4 * q + e] = c17_lane_word(v, c17_junk[(e + t) % 4]);
                    x[i][t][e] = c17_mod(v, p(i));
                }
            }
        }
        return x;
    }

    // Working rows within +-(7p - 1)/2, the range the inverse combining
    // layers hand on, with junk above bit 51; returns their residues.
    Residues put_spectrum(uint64_t seed) {
        std::mt19937_64 rng(seed);
        Residues y(n, std::vector<std::vector<uint64_t>>(R, std::vector<uint64_t>(4 * q)));
        for (uint64_t s = 0; s < R; ++s)
            for (uint32_t i = 0; i < n; ++i) {
                const int64_t B = int64_t((7 * p(i) - 1) / 2);
                for (uint64_t e = 0; e < 4 * q; ++e) {
                    const uint64_t pattern = (e + s + i) % 6;
                    const int64_t v = pattern == 0   ? -B
                                      : pattern == 1 ? B
                                      : pattern == 2 ? ((s & 1) ? -B : B)
                                                     : int64_t(rng() % uint64_t(2 * B + 1)) - B;
                    row(s, i)[e] = c17_lane_word(v, c17_junk[(e + s + 1) % 4]);
                    y[i][s][e] = c17_mod(v, p(i));
                }
            }
        return y;
    }

    // psi = w_(2^(total + 1)) of prime i from the set's own root.
    uint64_t psi(uint32_t i) const {
        const PrimeField f{p(i)};
        return f.pow(set.roots[i], (uint64_t(set.odd_factor) << set.max_log) >> (c.total + 1));
    }
    // The exponent of psi that couples row t (n_t) with output k.
    uint64_t exponent(uint64_t t, uint64_t k, uint64_t column) const {
        const uint64_t nt = column + (t << (c.total - c.c));
        const uint64_t mask = (uint64_t{2} << c.total) - 1;
        return ((c.cyclic ? 2 * k : 2 * k + 1) * nt) & mask;
    }

    // Working row s must hold Y_bitrev(s).
    Residues forward_sums(const Residues& x, uint64_t column) const {
        Residues y(n, std::vector<std::vector<uint64_t>>(R, std::vector<uint64_t>(4 * q, 0)));
        for (uint32_t i = 0; i < n; ++i) {
            const PrimeField f{p(i)};
            const uint64_t root = psi(i);
            for (uint64_t s = 0; s < R; ++s) {
                const uint64_t k = c17_bitrev(uint32_t(s), c.c);
                for (uint64_t t = 0; t < R; ++t) {
                    const uint64_t w = f.pow(root, exponent(t, k, column));
                    for (uint64_t e = 0; e < 4 * q; ++e) y[i][s][e] = (y[i][s][e] + f.mul(x[i][t][e], w)) % p(i);
                }
            }
        }
        return y;
    }
    // Stage row t must get y_t = sum over working rows s of Y_bitrev(s) psi^-e.
    Residues inverse_sums(const Residues& y, uint64_t column) const {
        Residues x(n, std::vector<std::vector<uint64_t>>(R, std::vector<uint64_t>(4 * q, 0)));
        for (uint32_t i = 0; i < n; ++i) {
            const PrimeField f{p(i)};
            const uint64_t root = f.inv(psi(i));
            for (uint64_t t = 0; t < R; ++t)
                for (uint64_t s = 0; s < R; ++s) {
                    const uint64_t w = f.pow(root, exponent(t, c17_bitrev(uint32_t(s), c.c), column));
                    for (uint64_t e = 0; e < 4 * q; ++e) x[i][t][e] = (x[i][t][e] + f.mul(y[i][s][e], w)) % p(i);
                }
        }
        return x;
    }

    // Every working row congruent to its sum and within bound_x2 p / 2.
    void expect_rows(const Residues& want, int64_t bound_x2) {
        for (uint64_t s = 0; s < R; ++s)
            for (uint32_t i = 0; i < n; ++i)
                for (uint64_t e = 0; e < 4 * q; ++e) {
                    const int64_t v = c17_signed52(row(s, i)[e]);
                    ASSERT_EQ(c17_mod(v, p(i)), want[i][s][e]) << "row " << s << " prime " << i << " point " << e;
                    ASSERT_LE(2 * __int128(v < 0 ? -v : v), __int128(bound_x2) * p(i))
                        << "row " << s << " prime " << i << " point " << e << " value " << v;
                }
    }
    // Every row the output stage got: congruent to its sum and within bound_x2 p / 2.
    void expect_handed(const C17RowOutput& output, const Residues& want, int64_t bound_x2) {
        for (uint64_t t = 0; t < R; ++t) {
            const std::vector<int64_t>* got = output.row(stage_row(t));
            ASSERT_NE(got, nullptr) << "stage row " << stage_row(t);
            for (uint32_t i = 0; i < n; ++i)
                for (uint64_t e = 0; e < 4 * q; ++e) {
                    const int64_t v = (*got)[i * 4 * q + e];
                    ASSERT_EQ(c17_mod(v, p(i)), want[i][t][e]) << "row " << t << " prime " << i << " point " << e;
                    ASSERT_LE(2 * __int128(v < 0 ? -v : v), __int128(bound_x2) * p(i))
                        << "row " << t << " prime " << i << " point " << e << " value " << v;
                }
        }
    }
    // Nothing but the first Q vectors of the sub-column's rows was written.
    void expect_untouched() {
        for (uint64_t m = 0; m < R * c.work_step + 1; ++m)
            for (uint64_t v = 0; v < plan.row_stride; ++v) {
                const bool mine = m % c.work_step == 0 && m / c.work_step < R && v % (q + 1) < q;
                for (int l = 0; !mine && l < 4; ++l)
                    ASSERT_EQ(work.at(m * plan.row_stride + v)[l], C17Rows::canary)
                        << "working row " << m << " vector " << v;
            }
    }

    void forward(C17RowInput& input, uint64_t column) {
        C17Outer::step_forward(tables(), &plan, c.cyclic ? 1 : 0, input, c.b, c.row_step, c.c, work.data(),
                               c.work_step, c.total, column, scratch());
        _mm_sfence();
    }
    uint64_t inverse(C17RowOutput& output, uint64_t column) {
        const uint64_t r = C17Outer::step_inverse(tables(), &plan, c.cyclic ? 1 : 0, output, c.b, c.row_step, c.c,
                                                  work.data(), c.work_step, c.total, column, scratch());
        _mm_sfence();
        return r;
    }

  private:
    C17Plan make_plan() const {
        C17Plan pl = test::c17_rig_plan(c.k, q);
        pl.row_stride = uint64_t{n} * (q + 1);
        return pl;
    }
};

class C17OuterStepCase : public testing::TestWithParam<StepCase> {};

// Working row s holds Y_bitrev(s) of every prime and point, within 2p (what
// the combining layers take), from stage rows at the extremes of their
// range; rows between, spares and the row past the end stay as they were.
TEST_P(C17OuterStepCase, ForwardLeavesTheTransformBitReversed) {
    const StepCase& c = GetParam();
    StepRig rig(c);
    C17RowInput input(rig.shape);
    const Residues x = rig.fill(input, c.c * 97 + c.total);
    rig.forward(input, c.column);
    rig.expect_rows(rig.forward_sums(x, c.column), 4);
    rig.expect_untouched();
}

// The stage rows are fetched once each, depth first, in runs of one leaf
// whose hint names the run's next row and all ones at its end; every call
// gets the caller's scratch. The inverse hands them on in the same order.
TEST_P(C17OuterStepCase, StageCallsAreDepthFirstLeafByLeaf) {
    const StepCase& c = GetParam();
    StepRig rig(c);
    C17RowInput input(rig.shape);
    rig.fill(input, 5);
    rig.forward(input, c.column);
    std::vector<uint64_t> order;
    depth_first(c.b, c.row_step, c.c, order);
    ASSERT_EQ(input.calls.size(), rig.R);
    const uint64_t R = leaf_rows(c.c);
    uint64_t ends = 0;
    for (uint64_t j = 0; j < rig.R; ++j) {
        EXPECT_EQ(input.calls[j].block, order[j]) << "call " << j;
        EXPECT_EQ(input.calls[j].next, j % R == R - 1 ? no_next_block : order[j + 1]) << "call " << j;
        EXPECT_EQ(input.calls[j].scratch, rig.scratch()) << "call " << j;
        ends += input.calls[j].next == no_next_block;
    }
    EXPECT_EQ(ends, rig.R / R);

    C17RowOutput output(rig.shape);
    rig.inverse(output, c.column);
    ASSERT_EQ(output.calls.size(), rig.R);
    for (uint64_t j = 0; j < rig.R; ++j) {
        EXPECT_EQ(output.calls[j].block, order[j]) << "call " << j;
        EXPECT_EQ(output.calls[j].scratch, rig.scratch()) << "call " << j;
    }
}

// The inverse of the forward's result hands stage row t 2^c x_t, within the
// 6.5p the header promises the output stage.
TEST_P(C17OuterStepCase, InverseAfterForwardHandsOnScaledRows) {
    const StepCase& c = GetParam();
    StepRig rig(c);
    C17RowInput input(rig.shape);
    Residues x = rig.fill(input, c.column * 13 + c.b);
    rig.forward(input, c.column);
    C17RowOutput output(rig.shape);
    EXPECT_EQ(rig.inverse(output, c.column), 0u);
    for (uint32_t i = 0; i < rig.n; ++i)
        for (auto& r : x[i])
            for (uint64_t& v : r) v = PrimeField{rig.p(i)}.mul(v, rig.R % rig.p(i));
    rig.expect_handed(output, x, 13);
    rig.expect_untouched();
}

// The inverse on its own, from working rows at +-3.5p: stage row t gets
// sum_k Y_k psi^-((2k + 1) n_t) (cyclic: w^-(k n_t)), unscaled.
TEST_P(C17OuterStepCase, InverseHandsOnTheInverseSums) {
    const StepCase& c = GetParam();
    StepRig rig(c);
    const Residues y = rig.put_spectrum(c.c * 7 + c.column);
    C17RowOutput output(rig.shape);
    rig.inverse(output, c.column);
    ASSERT_EQ(output.calls.size(), rig.R);
    rig.expect_handed(output, rig.inverse_sums(y, c.column), 13);
    rig.expect_untouched();
}

INSTANTIATE_TEST_SUITE_P(C17OuterStep, C17OuterStepCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<StepCase>& info) { return describe(info.param); });

// The recursion's share of a sub-column's row bits, over the whole range
// the outer layer can hand on: the multiple of three goes to the recursion.
TEST(C17OuterStep, SplitGivesTheRecursionAMultipleOfThree) {
    const uint32_t want[][2] = {{4, 2}, {5, 2}, {6, 3}, {7, 3}, {8, 3}, {9, 3}, {10, 3}, {11, 3}, {12, 6},
                                {13, 6}, {14, 6}, {15, 6}, {16, 6}, {17, 6}, {18, 9}, {19, 9}, {20, 9}, {21, 9},
                                {22, 9}, {23, 9}};
    for (const auto& w : want) EXPECT_EQ(C17Outer::step_split(w[0]), w[1]) << "c = " << w[0];
}

// Two levels of recursion (12 = 6 + 6, 6 = 3 + 3): the rows come in depth
// first in leaves of 8, and the inverse hands stage row t 2^12 x_t.
TEST(C17OuterStep, NestedRecursionComesBackScaled) {
    for (const StepCase& c : {StepCase{12, 13, 1, 3, 2, 1, false}, StepCase{12, 12, 0, 0, 1, 1, true}}) {
        SCOPED_TRACE(describe(c));
        StepRig rig(c);
        C17RowInput input(rig.shape);
        Residues x = rig.fill(input, 12);
        rig.forward(input, c.column);
        std::vector<uint64_t> order;
        depth_first(c.b, c.row_step, c.c, order);
        ASSERT_EQ(input.calls.size(), rig.R);
        for (uint64_t j = 0; j < rig.R; ++j) {
            ASSERT_EQ(input.calls[j].block, order[j]) << "call " << j;
            ASSERT_EQ(input.calls[j].next, j % 8 == 7 ? no_next_block : order[j + 1]) << "call " << j;
        }
        C17RowOutput output(rig.shape);
        rig.inverse(output, c.column);
        for (uint32_t i = 0; i < rig.n; ++i)
            for (auto& r : x[i])
                for (uint64_t& v : r) v = PrimeField{rig.p(i)}.mul(v, rig.R % rig.p(i));
        rig.expect_handed(output, x, 13);
        rig.expect_untouched();
    }
}

// Literally: 16 rows, b = 0, step 1 come in as four leaves of 4.
TEST(C17OuterStep, SixteenRowsComeInFourInterleavedLeaves) {
    const StepCase c{4, 4, 0, 0, 1, 1, true};
    StepRig rig(c);
    C17RowInput input(rig.shape);
    rig.fill(input, 1);
    rig.forward(input, 0);
    const uint64_t want[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    ASSERT_EQ(input.calls.size(), 16u);
    for (int j = 0; j < 16; ++j) {
        EXPECT_EQ(input.calls[j].block, want[j]) << "call " << j;
        EXPECT_EQ(input.calls[j].next, j % 4 == 3 ? no_next_block : want[j + 1]) << "call " << j;
    }
}

// The result is the OR of every answer of the output stage, nothing else:
// one bit per row, a single row's bit, all zero.
TEST(C17OuterStep, InverseOrsEveryAnswer) {
    for (const StepCase& c : {StepCase{2, 3, 1, 2, 3, 1, true}, StepCase{3, 3, 0, 0, 1, 2, false},
                              StepCase{4, 5, 1, 1, 2, 1, false}, StepCase{6, 6, 0, 3, 1, 1, true}}) {
        SCOPED_TRACE(describe(c));
        StepRig rig(c);
        const uint64_t all = rig.R == 64 ? ~uint64_t{0} : (uint64_t{1} << rig.R) - 1;
        C17RowOutput output(rig.shape);
        output.answer = [&](uint64_t block) { return uint64_t{1} << ((block - c.b) / c.row_step); };
        rig.put_spectrum(3);
        EXPECT_EQ(rig.inverse(output, c.column), all);

        const uint64_t last = rig.stage_row(rig.R - 1);
        output.answer = [&](uint64_t block) { return block == last ? uint64_t{1} << 40 : 0; };
        rig.put_spectrum(4);
        EXPECT_EQ(rig.inverse(output, c.column), uint64_t{1} << 40);

        output.answer = nullptr;
        rig.put_spectrum(5);
        EXPECT_EQ(rig.inverse(output, c.column), 0u);
    }
}

// A leaf ORs into the caller's word and never clears it.
TEST(C17OuterStep, InverseLeavesKeepTheCallersBits) {
    for (const StepCase& c : {StepCase{2, 2, 0, 0, 1, 1, true}, StepCase{3, 4, 1, 1, 1, 1, false}}) {
        SCOPED_TRACE(describe(c));
        StepRig rig(c);
        C17RowOutput output(rig.shape);
        output.answer = [](uint64_t block) { return block == 1 ? uint64_t{2} : 0; };
        rig.put_spectrum(2);
        uint64_t result = uint64_t{1} << 63;
        auto* leaf = c.cyclic ? C17Outer::try_step_leaf_inverse : C17Outer::try_step_leaf_inverse_twisted;
        ASSERT_TRUE(leaf(rig.tables(), &rig.plan, output, c.b, c.row_step, c.c, rig.work.data(), c.work_step,
                         c.total, c.column, rig.scratch(), &result));
        EXPECT_EQ(result, (uint64_t{1} << 63) | 2);
        EXPECT_EQ(output.calls.size(), rig.R);
    }
}

// One sub-column through the columns form (count 1, shift 0; the first
// step and the next work offset unused) is exactly one step, both ways.
TEST(C17OuterStep, OneColumnIsOneStep) {
    for (const StepCase& c : {StepCase{3, 5, 2, 1, 2, 2, false}, StepCase{5, 6, 1, 3, 1, 1, true}}) {
        SCOPED_TRACE(describe(c));
        StepRig one(c), cols(c);
        C17RowInput in_one(one.shape), in_cols(cols.shape);
        one.fill(in_one, 9);
        cols.fill(in_cols, 9);
        one.forward(in_one, c.column);
        C17Outer::step_forward_columns(cols.tables(), &cols.plan, c.cyclic, in_cols, c.b, c.row_step, 77, c.c, 1,
                                       cols.work.data(), c.work_step, 1000, c.total, c.column, 0, cols.scratch());
        _mm_sfence();
        ASSERT_EQ(in_cols.calls.size(), in_one.calls.size());
        for (size_t j = 0; j < in_one.calls.size(); ++j) {
            EXPECT_EQ(in_cols.calls[j].block, in_one.calls[j].block);
            EXPECT_EQ(in_cols.calls[j].next, in_one.calls[j].next);
        }
        for (uint64_t w = 0; w < 4 * one.work.vectors; ++w)
            ASSERT_EQ(cols.work.data()[w], one.work.data()[w]) << "word " << w;

        C17RowOutput out_one(one.shape), out_cols(cols.shape);
        out_one.answer = out_cols.answer = [](uint64_t block) { return block; };
        const uint64_t r_one = one.inverse(out_one, c.column);
        const uint64_t r_cols = C17Outer::step_inverse_columns(cols.tables(), &cols.plan, c.cyclic, out_cols, c.b,
                                                               c.row_step, 77, c.c, 1, cols.work.data(), c.work_step,
                                                               1000, c.total, c.column, 0, cols.scratch());
        EXPECT_EQ(r_cols, r_one);
        ASSERT_EQ(out_cols.calls.size(), out_one.calls.size());
        for (size_t j = 0; j < out_one.calls.size(); ++j) {
            EXPECT_EQ(out_cols.calls[j].block, out_one.calls[j].block);
            EXPECT_EQ(out_cols.calls[j].row, out_one.calls[j].row) << "call " << j;
        }
    }
}

// Consecutive sub-columns, as the outer layer enters the recursion: sub-column
// i from stage row b + i first_step, working rows i work_next on, at column
// base + (i << shift); each is its own transform, and their inverse returns
// the OR over all of them.
TEST(C17OuterStep, ColumnsAreEachTheirSubColumnsTransform) {
    struct Columns {
        uint32_t c, total;
        uint64_t count, b, row_step, first_step, work_step, work_next, base;
        uint32_t shift;
        bool cyclic;
    };
    for (const Columns& k : {Columns{2, 4, 4, 0, 4, 1, 4, 1, 0, 0, false}, Columns{4, 6, 3, 3, 3, 1, 3, 1, 0, 0, true},
                             Columns{3, 6, 2, 1, 2, 40, 1, 8, 1, 2, false}}) {
        SCOPED_TRACE("c" + std::to_string(k.c) + " count " + std::to_string(k.count));
        // The working rows of sub-column i are those of a one-column rig
        // whose rows start i work_next rows in.
        const StepCase base{k.c, k.total, 0, k.b, k.row_step, k.work_step, k.cyclic};
        StepRig rig(base);
        const uint64_t span = (k.count - 1) * k.work_next + rig.R * k.work_step + 1;
        C17Rows work(span * rig.plan.row_stride);
        C17RowInput input(rig.shape);
        std::vector<Residues> x;
        std::vector<StepCase> subs;
        for (uint64_t i = 0; i < k.count; ++i) {
            subs.push_back({k.c, k.total, k.base + (i << k.shift), k.b + i * k.first_step, k.row_step, k.work_step,
                            k.cyclic});
        }
        for (uint64_t i = 0; i < k.count; ++i) {
            StepRig sub(subs[i]);
            x.push_back(sub.fill(input, 100 + i));
        }
        C17Outer::step_forward_columns(rig.tables(), &rig.plan, k.cyclic, input, k.b, k.row_step, k.first_step, k.c,
                                       k.count, work.data(), k.work_step, k.work_next, k.total, k.base, k.shift,
                                       rig.scratch());
        _mm_sfence();
        ASSERT_EQ(input.calls.size(), k.count * rig.R);
        for (uint64_t i = 0; i < k.count; ++i) {
            StepRig sub(subs[i]);
            const Residues want = sub.forward_sums(x[i], subs[i].column);
            for (uint64_t s = 0; s < rig.R; ++s)
                for (uint32_t p = 0; p < rig.n; ++p)
                    for (uint64_t e = 0; e < 4 * rig.q; ++e) {
                        const int64_t* at =
                            work.at((i * k.work_next + s * k.work_step) * rig.plan.row_stride + p * (rig.q + 1));
                        ASSERT_EQ(c17_mod(c17_signed52(at[e]), rig.p(p)), want[p][s][e])
                            << "sub-column " << i << " row " << s << " prime " << p << " point " << e;
                    }
        }
        C17RowOutput output(rig.shape);
        output.answer = [&](uint64_t block) { return block == k.b + (k.count - 1) * k.first_step ? 8 : 0; };
        EXPECT_EQ(C17Outer::step_inverse_columns(rig.tables(), &rig.plan, k.cyclic, output, k.b, k.row_step,
                                                 k.first_step, k.c, k.count, work.data(), k.work_step, k.work_next,
                                                 k.total, k.base, k.shift, rig.scratch()),
                  8u);
        ASSERT_EQ(output.calls.size(), k.count * rig.R);
        for (uint64_t i = 0; i < k.count; ++i)
            for (uint64_t t = 0; t < rig.R; ++t) {
                const std::vector<int64_t>* got = output.row(subs[i].b + t * k.row_step);
                ASSERT_NE(got, nullptr);
                for (uint32_t p = 0; p < rig.n; ++p)
                    for (uint64_t e = 0; e < 4 * rig.q; ++e)
                        ASSERT_EQ(c17_mod((*got)[p * 4 * rig.q + e], rig.p(p)),
                                  PrimeField{rig.p(p)}.mul(x[i][p][t][e], rig.R))
                            << "sub-column " << i << " row " << t << " prime " << p << " point " << e;
            }
    }
}

// c = 2 and 3 run the leaf of their kind, the same as the step; any other c
// reports false and touches no row, no stage and no result word.
TEST(C17OuterStep, TryLeafRunsOnlyLeaves) {
    for (const bool cyclic : {true, false}) {
        for (const uint32_t c : {1u, 4u, 5u}) {
            SCOPED_TRACE(std::string(cyclic ? "cyclic" : "twisted") + " c" + std::to_string(c));
            const StepCase sc{c, 6, 0, 0, 1, 1, cyclic};
            StepRig rig(sc);
            C17RowInput input(rig.shape);
            C17RowOutput output(rig.shape);
            uint64_t result = 5;
            auto* fwd = cyclic ? C17Outer::try_step_leaf_forward : C17Outer::try_step_leaf_forward_twisted;
            auto* inv = cyclic ? C17Outer::try_step_leaf_inverse : C17Outer::try_step_leaf_inverse_twisted;
            EXPECT_FALSE(fwd(rig.tables(), &rig.plan, input, 0, 1, c, rig.work.data(), 1, 6, 0, rig.scratch()));
            EXPECT_FALSE(
                inv(rig.tables(), &rig.plan, output, 0, 1, c, rig.work.data(), 1, 6, 0, rig.scratch(), &result));
            EXPECT_TRUE(input.calls.empty());
            EXPECT_TRUE(output.calls.empty());
            EXPECT_EQ(result, 5u);
            for (uint64_t w = 0; w < 4 * rig.work.vectors; ++w)
                ASSERT_EQ(rig.work.data()[w], C17Rows::canary) << "word " << w;
        }
        for (const uint32_t c : {2u, 3u}) {
            SCOPED_TRACE(std::string(cyclic ? "cyclic" : "twisted") + " leaf c" + std::to_string(c));
            const StepCase sc{c, 5, 1, 2, 3, 2, cyclic};
            StepRig leaf(sc), step(sc);
            C17RowInput in_leaf(leaf.shape), in_step(step.shape);
            leaf.fill(in_leaf, 21);
            step.fill(in_step, 21);
            auto* fwd = cyclic ? C17Outer::try_step_leaf_forward : C17Outer::try_step_leaf_forward_twisted;
            ASSERT_TRUE(fwd(leaf.tables(), &leaf.plan, in_leaf, sc.b, sc.row_step, c, leaf.work.data(), sc.work_step,
                            sc.total, sc.column, leaf.scratch()));
            step.forward(in_step, sc.column);
            _mm_sfence();
            EXPECT_EQ(in_leaf.calls.size(), in_step.calls.size());
            for (uint64_t w = 0; w < 4 * leaf.work.vectors; ++w)
                ASSERT_EQ(leaf.work.data()[w], step.work.data()[w]) << "word " << w;
        }
    }
}

}  // namespace
}  // namespace kvp
