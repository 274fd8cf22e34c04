// The twiddled row kernels and passes against the textbook levels of a
// length-2^a transform followed (forward) or preceded (inverse) by the
// two-dimensional twiddles of each dense row.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "transforms/ntt64/ntt64_kernel_test_support.h"
#include "transforms/ntt64/ntt64_row_passes.h"
#include "transforms/ntt64/ntt64_row_test_support.h"

namespace kvp::test {
namespace {

// One call on padded rows mp pitches apart and dense rows of prime 1 of
// three, mu pitches apart; fenced before the test reads.
struct RowSides {
    // Both sides as read back after the call: the forward direction fills dense from padded, the
    // inverse fills padded from dense.
    Rows padded, dense;
    // True when neither area was changed outside its rows, so a stray write on the input side
    // fails the test as well.
    bool clean;
};

// Loads both sides before the call, so the caller passes canaries for the side that is to be
// written: an element the kernel skips keeps its canary and fails the comparison. The pitches
// scale the layout's own strides, so a pitch of 3 leaves two row slots unused between neighbouring
// rows.
RowSides run_rows(const Ntt64Layout& l, uint64_t rows, uint64_t mp, uint64_t mu, const Rows& padded_in,
                  const Rows& dense_in, const std::function<void(uint64_t*, uint64_t*)>& call) {
    const uint64_t n = l.kernel_vectors;
    RowArea padded(rows, mp * l.block_stride, n);
    RowArea dense(rows, mu * l.stored_row, n, n);
    padded.put(padded_in);
    dense.put(dense_in);
    call(padded.first(), dense.first());
    _mm_sfence();
    return {padded.get(), dense.get(), padded.untouched_outside() && dense.untouched_outside()};
}

using Forward = std::function<void(const Ntt64Layout&, const Ntt64PrimeRecord&, uint64_t*, uint64_t, uint64_t*,
                                   uint64_t, Ntt64TwiddleRow*)>;
using Inverse = std::function<void(const Ntt64Layout&, const Ntt64PrimeRecord&, uint64_t*, uint64_t,
                                   const uint64_t*, uint64_t, Ntt64TwiddleRow*)>;

struct RowKernel {
    const char* name;
    // Levels, the base-2 logarithm of the row count: 2 for the four-row kernel, 3 for the
    // eight-row one.
    uint32_t a;
    Forward fwd;
    Inverse inv;
};

const std::vector<RowKernel>& row_kernels() {
    static const std::vector<RowKernel> k = {{"4", 2, ntt64_row_fwd4, ntt64_row_inv4},
                                             {"8", 3, ntt64_row_fwd8, ntt64_row_inv8}};
    return k;
}

// n is the row length in vectors of four residues; mp and mu are the padded and dense pitches that
// run_rows multiplies into strides.
struct Pitches {
    uint64_t n, mp, mu;
};
// Unequal mp and mu, in both orders, catch a kernel that uses one pitch for the other side.
constexpr Pitches pitch_cases[] = {{4, 1, 1}, {8, 1, 3}, {8, 3, 1}, {12, 2, 2}, {56, 1, 1}};

// Forward and inverse of a group through `fwd` / `inv`, each checked against
// its formula, its canaries and its twiddle rows (2 more than the group's,
// left alone); the inverse's dense rows must stay as they were.
void check_group(const ColumnRecord& cr, uint32_t a, const Pitches& pc, bool identity, bool top_inputs,
                 const Forward& fwd, const Inverse& inv, const std::string& what) {
    const Ntt64Layout l = row_layout(pc.n, 3);
    const uint64_t rows = uint64_t(1) << a;
    // Kernels advance the twiddle rows they are given, so start itself is never passed to one;
    // each call below works on its own copy or on a fresh inverse.
    const TwiddleRowSet start(cr, rows + 2, a * 31 + pc.n + identity, identity);

    const Rows x = make_rows(rows, pc.n, cr.p, false, top_inputs ? Fill::top : Fill::random, a + pc.mu);
    TwiddleRowSet tw = start;
    const RowSides f = run_rows(l, rows, pc.mp, pc.mu, x, canaries(rows, pc.n), [&](uint64_t* P, uint64_t* U) {
        fwd(l, *cr.record, P, pc.mp, U, pc.mu, tw.rows.data());
    });
    // The forward result must match the formula exactly, while the inverse below is compared only
    // modulo the prime, so its padded rows may hold other representatives of the same residues.
    expect_rows_equal(f.dense, forward_formula(cr, a, x, start), "fwd " + what);
    EXPECT_TRUE(f.clean) << "fwd " << what;
    // Each vector holds four residues, so a row of n vectors moves its twiddles on by 4n elements:
    // 32 for n = 8.
    tw.expect_advanced(0, rows, 4 * pc.n, "fwd " + what);

    const Rows y = inverse_input(rows, pc.n, cr.p, top_inputs, a + pc.mp);
    TwiddleRowSet tw_inv = start.inverse();
    const RowSides b = run_rows(l, rows, pc.mp, pc.mu, canaries(rows, pc.n), y, [&](uint64_t* P, uint64_t* U) {
        inv(l, *cr.record, P, pc.mp, U, pc.mu, tw_inv.rows.data());
    });
    expect_rows_congruent(b.padded, inverse_formula(cr, a, y, start.inverse()), cr.p, "inv " + what);
    expect_rows_equal(b.dense, y, "inv dense " + what);
    EXPECT_TRUE(b.clean) << "inv " << what;
    tw_inv.expect_advanced(0, rows, 4 * pc.n, "inv " + what);

    // Back with the inverse ratios from the same elements: 2^a times x.
    TwiddleRowSet tw_back = start.inverse();
    // Takes the forward call's own output as input. tw_inv could not be reused here, because the
    // call above has already moved it 4n elements on and its twiddles would no longer cancel the
    // forward ones. Neither direction divides by the length, so a = 3 gives back 8 times x.
    const RowSides back = run_rows(l, rows, pc.mp, pc.mu, canaries(rows, pc.n), f.dense, [&](uint64_t* P, uint64_t* U) {
        inv(l, *cr.record, P, pc.mp, U, pc.mu, tw_back.rows.data());
    });
    expect_scaled_back(back.padded, x, a, cr.p, "round trip " + what);
}

TEST(Ntt64RowKernels, EqualTheTextbookLevelsWithTheirTwiddlesAndUndoEachOther) {
    for (const ColumnRecord* cr : {&small_prime(), &large_prime()})
        for (const RowKernel& k : row_kernels())
            for (const Pitches& pc : pitch_cases)
                for (const bool identity : {false, true})
                    for (const bool top_inputs : {false, true}) {
                        const std::string what = std::string(k.name) + " n=" + std::to_string(pc.n) +
                                                 " mp=" + std::to_string(pc.mp) + " mu=" + std::to_string(pc.mu) +
                                                 (identity ? " identity" : "") + (top_inputs ? " top" : "");
                        check_group(*cr, k.a, pc, identity, top_inputs, k.fwd, k.inv, what);
                        // A fatal assertion in a helper returns only from that helper, so the
                        // loops have to stop themselves.
                        if (HasFatalFailure()) return;
                    }
}

TEST(Ntt64RowPasses, SplitKeepsAtMostThreeRowLevelsThenMultiplesOfThree) {
    // From 6 levels on, the listed pairs follow half of a, rounded down to a multiple of three: 17
    // gives 8, then 6, and 18 gives 9. The counts 4 and 5 differ, giving 2 and 3, which leaves two
    // levels for the other part.
    const std::pair<uint32_t, uint32_t> splits[] = {{4, 2},  {5, 3},  {6, 3},  {7, 3},  {11, 3},
                                                    {12, 6}, {17, 6}, {18, 9}, {23, 9}, {24, 12}};
    for (const auto& [a, g] : splits) EXPECT_EQ(ntt64_row_inner_levels(a), g) << a;
}

TEST(Ntt64RowPasses, GroupsEqualTheTextbookLevelsWithTheirTwiddlesForEveryLevelCountUpTo12) {
    for (const ColumnRecord* cr : {&small_prime(), &large_prime()})
        for (uint32_t a = 2; a <= 12; ++a) {
            // Cycles through the first four pitch cases, so a = 5 takes {8, 1, 3}; the 56-vector
            // case is left to the kernel test.
            Pitches pc = pitch_cases[a % 4];
            // Keeps the rows at their shortest once there are 512 or more of them; the pitches of
            // the chosen case stay.
            if (a >= 9) pc.n = 4;
            // Binds the level count, which the group functions take as an argument, to give the
            // signature check_group shares with the fixed-size kernels.
            const auto fwd = [a](const Ntt64Layout& l, const Ntt64PrimeRecord& r, uint64_t* P, uint64_t mp, uint64_t* U,
                                 uint64_t mu, Ntt64TwiddleRow* W) { ntt64_row_group_fwd(l, r, a, P, mp, U, mu, W); };
            const auto inv = [a](const Ntt64Layout& l, const Ntt64PrimeRecord& r, uint64_t* P, uint64_t mp,
                                 const uint64_t* U, uint64_t mu,
                                 Ntt64TwiddleRow* W) { ntt64_row_group_inv(l, r, a, P, mp, U, mu, W); };
            // Only a = 7 runs on the top inputs; the other level counts use random ones.
            check_group(*cr, a, pc, false, a == 7, fwd, inv, "a=" + std::to_string(a));
            if (HasFatalFailure()) return;
        }
}

TEST(Ntt64RowPasses, ManyGroupsEqualOneGroupAtATimeWithItsOwnTwiddleRows) {
    const ColumnRecord& cr = large_prime();
    const Ntt64Layout l = row_layout(8, 3);
    for (const uint32_t g : {2u, 4u, 6u}) {
        // Group i owns rows i * 2^g up to (i + 1) * 2^g - 1, in the data and in the twiddle set
        // alike: for g = 4, group 2 has rows 32 to 47 of 48.
        const uint64_t count = 3, rows = count << g;
        const TwiddleRowSet start(cr, rows, g);
        const Rows x = make_rows(rows, 8, cr.p, false, Fill::random, g);
        TwiddleRowSet tw = start;
        const RowSides f = run_rows(l, rows, 2, 1, x, canaries(rows, 8), [&](uint64_t* P, uint64_t* U) {
            ntt64_row_pass_fwd(l, *cr.record, g, count, P, 2, U, 1, tw.rows.data());
        });
        const Rows y = inverse_input(rows, 8, cr.p, false, g);
        // The ratios are not inverted here, as this test makes no round trip: the inverse formula
        // below is given the same ratios through own.
        TwiddleRowSet tw_inv = start;
        const RowSides b = run_rows(l, rows, 1, 2, canaries(rows, 8), y, [&](uint64_t* P, uint64_t* U) {
            ntt64_row_pass_inv(l, *cr.record, g, count, P, 1, U, 2, tw_inv.rows.data());
        });
        for (uint64_t i = 0; i < count; ++i) {
            // Stands for a set that belongs to this group alone: its ratios and first elements are
            // replaced by those of the group's rows in start before fill() runs.
            TwiddleRowSet own(cr, uint64_t(1) << g, 0);
            for (uint64_t r = 0; r < own.rows.size(); ++r) {
                own.ratio[r] = start.ratio[(i << g) + r];
                own.first[r] = start.first[(i << g) + r];
            }
            own.fill();
            const Rows group_x(x.begin() + (i << g), x.begin() + ((i + 1) << g));
            const Rows group_y(y.begin() + (i << g), y.begin() + ((i + 1) << g));
            const Rows got_f(f.dense.begin() + (i << g), f.dense.begin() + ((i + 1) << g));
            const Rows got_b(b.padded.begin() + (i << g), b.padded.begin() + ((i + 1) << g));
            const std::string what = "g=" + std::to_string(g) + " group " + std::to_string(i);
            expect_rows_equal(got_f, forward_formula(cr, g, group_x, own), "fwd " + what);
            expect_rows_congruent(got_b, inverse_formula(cr, g, group_y, own), cr.p, "inv " + what);
        }
        tw.expect_advanced(0, rows, 32, "fwd");
        tw_inv.expect_advanced(0, rows, 32, "inv");
        EXPECT_TRUE(f.clean && b.clean) << g;
    }
}

TEST(Ntt64RowPasses, TheNextBlockOfColumnsContinuesWhereTheTwiddlesWereLeft) {
    // Two calls on the same twiddle rows = one formula with the elements of
    // the second block, first + 4n on.
    const ColumnRecord& cr = small_prime();
    const Ntt64Layout l = row_layout(8, 3);
    const uint32_t a = 5;
    const uint64_t rows = uint64_t(1) << a;
    const TwiddleRowSet start(cr, rows, 8);
    TwiddleRowSet tw = start, tw_inv = start.inverse();
    TwiddleRowSet next = start;
    // One block is 8 vectors of four residues, so the second block's twiddles begin 32 elements
    // after the first's.
    for (uint64_t& e : next.first) e += 32;
    // tw and tw_inv live outside the loop and are not reset, so the second pass succeeds only if
    // the first left them exactly one block further on.
    for (int block = 0; block < 2; ++block) {
        const Rows x = make_rows(rows, 8, cr.p, false, Fill::random, 70 + block);
        const RowSides f = run_rows(l, rows, 1, 1, x, canaries(rows, 8), [&](uint64_t* P, uint64_t* U) {
            ntt64_row_group_fwd(l, *cr.record, a, P, 1, U, 1, tw.rows.data());
        });
        expect_rows_equal(f.dense, forward_formula(cr, a, x, block == 0 ? start : next), "fwd block");
        // The same x serves as dense input for the inverse; the two directions are checked
        // separately, each against its own formula.
        const RowSides b = run_rows(l, rows, 1, 1, canaries(rows, 8), x, [&](uint64_t* P, uint64_t* U) {
            ntt64_row_group_inv(l, *cr.record, a, P, 1, U, 1, tw_inv.rows.data());
        });
        expect_rows_congruent(b.padded, inverse_formula(cr, a, x, (block == 0 ? start : next).inverse()), cr.p,
                              "inv block");
    }
    // Two blocks of 32 elements each.
    tw.expect_advanced(0, rows, 64, "fwd");
    tw_inv.expect_advanced(0, rows, 64, "inv");
}

}  // namespace
}  // namespace kvp::test
