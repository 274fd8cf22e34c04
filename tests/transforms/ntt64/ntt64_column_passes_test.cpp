// The transform across rows: the column and transfer kernels and passes
// against the textbook radix-2 levels of a length-2^t transform, restricted
// to the positions the rows stand at, and each transfer form against its
// column twin residue for residue.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "transforms/ntt64/ntt64_column_passes.h"
#include "transforms/ntt64/ntt64_kernel_test_support.h"
#include "transforms/ntt64/ntt64_row_test_support.h"

namespace kvp::test {
namespace {

// The eight column kernels as one signature; zero forms ignore (t, c).
struct ColumnKernel {
    const char* name;
    // Log2 of the rows the kernel transforms: 4 rows for a = 2, 8 rows for a = 3. The span t can
    // be no smaller than a.
    uint32_t a;
    // The inverse flag also chooses the input range given to make_rows and whether results are
    // compared exactly or only mod p; zero limits the caller to span a and offset 0.
    bool inverse, zero;
    // Arguments in order: prime record, layout, first row, row step s in blocks, span t, offset c.
    // The rows are transformed in place.
    std::function<void(const Ntt64PrimeRecord&, const Ntt64Layout&, uint64_t*, uint64_t, uint32_t, uint64_t)> run;
};

// A zero form under the twiddled form's signature: (t, c), the last two, dropped.
template <auto F>
auto zero_form() {
    // The generic lambda fits whatever argument list the std::function passes, so one wrapper
    // serves the column kernels and both transfer signatures, as long as (t, c) stay the last two.
    return [](auto&&... args) {
        // The tuple holds references only and is used up within this call, so nothing outlives the
        // arguments.
        const auto all = std::forward_as_tuple(args...);
        [&]<size_t... I>(std::index_sequence<I...>) {
            F(std::get<I>(all)...);
        }(std::make_index_sequence<sizeof...(args) - 2>());
    };
}

// The order of this table is relied on by index. A zero form sits at an even place with its
// twiddled twin right after it, and the inverse of entry i < 4 is entry i + 4. The transfer table
// stores these positions too, so an insertion or a reordering must update all of these uses.
const std::vector<ColumnKernel>& column_kernels() {
    static const std::vector<ColumnKernel> k = {
        {"fwd4_zero", 2, false, true, zero_form<ntt64_col_fwd4_zero>()},
        {"fwd4", 2, false, false, ntt64_col_fwd4},
        {"fwd8_zero", 3, false, true, zero_form<ntt64_col_fwd8_zero>()},
        {"fwd8", 3, false, false, ntt64_col_fwd8},
        {"inv4_zero", 2, true, true, zero_form<ntt64_col_inv4_zero>()},
        {"inv4", 2, true, false, ntt64_col_inv4},
        {"inv8_zero", 3, true, true, zero_form<ntt64_col_inv8_zero>()},
        {"inv8", 3, true, false, ntt64_col_inv8},
    };
    return k;
}

// Runs a kernel on rows s apart (pitch s (n + 1)), checks nothing else moved.
Rows run_column_kernel(const ColumnKernel& k, const ColumnRecord& cr, const Ntt64Layout& l, const Rows& input,
                       uint64_t s, uint32_t t, uint64_t c) {
    // With s > 1 there are whole unused blocks between the rows, and untouched_outside() covers
    // them as well as the padding.
    RowArea area(input.size(), s * l.block_stride, l.kernel_vectors);
    area.put(input);
    k.run(*cr.record, l, area.first(), s, t, c);
    EXPECT_TRUE(area.untouched_outside()) << k.name;
    return area.get();
}

TEST(Ntt64ColumnKernels, EqualTheTextbookLevelsForEverySpanUpTo12AndEveryOffset) {
    const Ntt64Layout l = row_layout(8, 3);
    for (const ColumnRecord* cr : {&small_prime(), &large_prime()}) {
        for (const ColumnKernel& k : column_kernels()) {
            // A zero form has no span or offset to vary, so its sweep is the single case t = a, c
            // = 0.
            const uint32_t last_span = k.zero ? k.a : 12;
            for (uint32_t t = k.a; t <= last_span; ++t) {
                const uint64_t w = cr->root(t, k.inverse);
                // A group of 2^a rows inside a span of 2^t has 2^(t - a) possible offsets. For a =
                // 2 and t = 12 that is c = 0 to 1023.
                for (uint64_t c = 0; c < (uint64_t(1) << (t - k.a)); ++c) {
                    // Since c stays below 4096, the seed t * 4096 + c differs for each (t, c) of a
                    // kernel, and a failing case can be rebuilt from the printed t and c.
                    const Rows input = make_rows(uint64_t(1) << k.a, 8, cr->p, k.inverse, Fill::random, t * 4096 + c);
                    Rows want = input;
                    textbook_levels(want, k.a, t, c, k.inverse, w, cr->p);
                    const Rows got = run_column_kernel(k, *cr, l, input, 1, t, c);
                    const std::string what = std::string(k.name) + " t=" + std::to_string(t) + " c=" + std::to_string(c);
                    // Forward output must match the textbook value exactly. Inverse output may be
                    // a different representative of the same residue, so it is compared mod p
                    // only.
                    if (k.inverse)
                        expect_rows_congruent(got, want, cr->p, what);
                    else
                        expect_rows_equal(got, want, what);
                    // A fatal assertion inside a called function ends just that function, so the
                    // flag is checked here to stop the sweep instead of repeating the failure for
                    // later offsets.
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

TEST(Ntt64ColumnKernels, TopInputsShortRowsAndWideStridesStayInRange) {
    // n = 4: one turn per sweep; s = 3 leaves the rows between untouched.
    const Ntt64Layout l = row_layout(4, 3);
    const ColumnRecord& cr = large_prime();
    for (const ColumnKernel& k : column_kernels()) {
        const uint32_t t = k.zero ? k.a : k.a + 3;
        // With t = a + 3 the offsets run from 0 to 7, so 5 is a valid one with a nontrivial
        // twiddle.
        const uint64_t c = k.zero ? 0 : 5;
        const Rows input = make_rows(uint64_t(1) << k.a, 4, cr.p, k.inverse, Fill::top, 0);
        Rows want = input;
        textbook_levels(want, k.a, t, c, k.inverse, cr.root(t, k.inverse), cr.p);
        const Rows got = run_column_kernel(k, cr, l, input, 3, t, c);
        if (k.inverse)
            expect_rows_congruent(got, want, cr.p, k.name);
        else
            expect_rows_equal(got, want, k.name);
    }
}

// The comparison is exact for the inverse pairs too: both forms must leave the same
// representative, not merely the same residue, so that one can replace the other at offset 0.
TEST(Ntt64ColumnKernels, ZeroFormsEqualTheTwiddledFormsAtOffsetZeroBitForBit) {
    const Ntt64Layout l = row_layout(8, 3);
    const ColumnRecord& cr = small_prime();
    const auto& ks = column_kernels();
    for (size_t i = 0; i < ks.size(); i += 2) {
        const Rows input = make_rows(uint64_t(1) << ks[i].a, 8, cr.p, ks[i].inverse, Fill::random, 77 + i);
        // The 0, 0 given to the zero form is dropped by its wrapper. The twiddled form needs a
        // real span, and t = a is the one where c = 0 is the only offset.
        expect_rows_equal(run_column_kernel(ks[i], cr, l, input, 1, 0, 0),
                          run_column_kernel(ks[i + 1], cr, l, input, 1, ks[i].a, 0), ks[i].name);
    }
}

// Neither direction divides by the length, so a levels forward and a levels back scale the input
// by 2^a: 4 for the four-row kernels, 8 for the eight-row ones.
TEST(Ntt64ColumnKernels, ForwardThenInverseGivesTheRowCountTimesTheInput) {
    const Ntt64Layout l = row_layout(8, 3);
    const ColumnRecord& cr = large_prime();
    const auto& ks = column_kernels();
    for (size_t i = 0; i < 4; ++i) {  // forward i, inverse i + 4
        const uint32_t a = ks[i].a, t = ks[i].zero ? a : a + 2;
        // At t = a + 2 there are four offsets, and 3 is the last. Both directions must get the
        // same (t, c), or the inverse twiddles would not cancel the forward ones.
        const uint64_t c = ks[i].zero ? 0 : 3;
        const Rows input = make_rows(uint64_t(1) << a, 8, cr.p, false, Fill::random, 5 + i);
        // The forward output goes straight into the inverse without any reduction in between.
        const Rows back = run_column_kernel(ks[i + 4], cr, l, run_column_kernel(ks[i], cr, l, input, 1, t, c), 1, t, c);
        for (size_t k = 0; k < input.size(); ++k)
            for (size_t m = 0; m < input[k].size(); ++m)
                ASSERT_EQ(back[k][m] % cr.p, oracle_mul(input[k][m], uint64_t(1) << a, cr.p)) << ks[i].name;
    }
}

// ------------------------------------------------------------------ passes

Rows run_column_pass(bool inverse, const ColumnRecord& cr, const Ntt64Layout& l, uint32_t a, uint64_t s,
                     const Rows& input, uint32_t t, uint64_t c) {
    // Same arrangement as for a single kernel, but a is now passed on, and the pass transforms
    // input.size() = 2^a rows in place.
    RowArea area(input.size(), s * l.block_stride, l.kernel_vectors);
    area.put(input);
    (inverse ? ntt64_column_pass_inv : ntt64_column_pass_fwd)(*cr.record, l, a, s, area.first(), t, c);
    EXPECT_TRUE(area.untouched_outside()) << "a=" << a;
    return area.get();
}

TEST(Ntt64ColumnPasses, EqualTheTextbookLevelsAndUndoThemUpTo2PowA) {
    const Ntt64Layout l = row_layout(4, 3);
    std::mt19937_64 rng(12);
    for (const ColumnRecord* cr : {&small_prime(), &large_prime()}) {
        for (uint32_t a = 2; a <= 12; ++a) {
            // Spans from a up to four levels above it are tried, capped at max_span, the largest
            // span the test support allows for.
            for (uint32_t t = a; t <= std::min(a + 4, max_span); ++t) {
                // At t = a the only offset is 0; otherwise one of the 2^(t - a) offsets is drawn.
                // For a = 3 and t = 5 that is a value from 0 to 3. The fixed generator seed keeps
                // the draws the same from run to run.
                const uint64_t c = t == a ? 0 : rng() % (uint64_t(1) << (t - a));
                // For a = 3, 6, 9 and 12 the rows stand two blocks apart, so the pass must honour
                // s and leave the block in between alone.
                const uint64_t s = a % 3 == 0 ? 2 : 1;
                const std::string what = "a=" + std::to_string(a) + " t=" + std::to_string(t) + " c=" + std::to_string(c);
                const Rows input = make_rows(uint64_t(1) << a, 4, cr->p, false, Fill::random, a * 100 + t);
                Rows want = input;
                textbook_levels(want, a, t, c, false, cr->root(t, false), cr->p);
                const Rows spectrum = run_column_pass(false, *cr, l, a, s, input, t, c);
                expect_rows_equal(spectrum, want, what);
                const Rows back = run_column_pass(true, *cr, l, a, s, spectrum, t, c);
                for (size_t k = 0; k < input.size(); ++k)
                    for (size_t m = 0; m < input[k].size(); ++m) {
                        // The inverse pass may leave values unreduced, but they must stay below
                        // 2p. The next check therefore reduces them before comparing with 2^a
                        // times the input.
                        ASSERT_LT(back[k][m], 2 * cr->p) << what;
                        ASSERT_EQ(back[k][m] % cr->p, oracle_mul(input[k][m], uint64_t(1) << a, cr->p)) << what;
                    }
                // The inverse on lazy rows against its own textbook levels.
                const Rows lazy = make_rows(uint64_t(1) << a, 4, cr->p, true, Fill::random, a * 100 + t + 50);
                // A forward spectrum is fully reduced and would not exercise the wider input range
                // the inverse accepts, hence separate rows here. Their seed offset of 50 keeps
                // them apart from the other seeds, as t - a is at most 4.
                Rows want_inv = lazy;
                textbook_levels(want_inv, a, t, c, true, cr->root(t, true), cr->p);
                expect_rows_congruent(run_column_pass(true, *cr, l, a, s, lazy, t, c), want_inv, cr->p, what);
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST(Ntt64ColumnPasses, SplitKeepsRadix8OuterLevelsAndTheTransferTakesThreeAtFive) {
    struct Split {
        uint32_t a, column, transfer;
    };
    // From a = 6 on, the listed values are 3 * floor(a / 6): 3 for 11, 6 for 17, 9 for 23. Below
    // that the two functions agree at 4 and part at 5, where the column pass takes 2 levels and
    // the transfer 3.
    const Split splits[] = {{4, 2, 2},  {5, 2, 3},  {6, 3, 3},  {7, 3, 3},  {8, 3, 3},  {11, 3, 3},
                            {12, 6, 6}, {13, 6, 6}, {17, 6, 6}, {18, 9, 9}, {23, 9, 9}};
    for (const Split& s : splits) {
        EXPECT_EQ(ntt64_column_outer_levels(s.a), s.column) << s.a;
        EXPECT_EQ(ntt64_transfer_outer_levels(s.a), s.transfer) << s.a;
    }
}

TEST(Ntt64ColumnPasses, SetOperationsRunOnePassPerSetAtItsOffset) {
    // Interleaved with h = 0: set i at offset c + i; blocks: contiguous, one offset.
    const Ntt64Layout l = row_layout(4, 3);
    const ColumnRecord& cr = small_prime();
    for (const bool inverse : {false, true}) {
        for (const uint64_t count : {uint64_t(1), uint64_t(4)}) {
            // Eight rows a set at span 7 leave 2^4 = 16 offsets, so the interleaved offsets 2 to 5
            // and the block offset 9 are all in range.
            const uint32_t f = 3, t = 7;
            const Rows input = make_rows(count << f, 4, cr.p, inverse, Fill::random, count + inverse);
            RowArea area(input.size(), l.block_stride, 4);
            area.put(input);
            (inverse ? ntt64_column_pass_inv_interleaved : ntt64_column_pass_fwd_interleaved)(
                *cr.record, l, f, count, area.first(), count, 1, t, 2, 0);
            Rows want = input;
            for (uint64_t i = 0; i < count; ++i) {
                Rows set;
                // Gathers set i with a stride of count: for count = 4, set 1 is rows 1, 5, 9 and
                // so on up to 29. The result is scattered back the same way below.
                for (uint64_t k = 0; k < 8; ++k) set.push_back(input[i + k * count]);
                // The single-set pass serves as the reference, already checked against the
                // textbook levels in the test above. Both sides run the same arithmetic, so the
                // comparison is exact even for the inverse.
                set = run_column_pass(inverse, cr, l, f, 1, set, t, 2 + i);
                for (uint64_t k = 0; k < 8; ++k) want[i + k * count] = set[k];
            }
            expect_rows_equal(area.get(), want, "interleaved");

            // The interleaved pass worked in place, so the input has to be restored before the
            // block form runs.
            area.put(input);
            (inverse ? ntt64_column_pass_inv_blocks : ntt64_column_pass_fwd_blocks)(*cr.record, l, f, count,
                                                                                     area.first(), 1, t, 9);
            for (uint64_t i = 0; i < count; ++i) {
                const Rows block(input.begin() + i * 8, input.begin() + (i + 1) * 8);
                const Rows got = run_column_pass(inverse, cr, l, f, 1, block, t, 9);
                // The blocks together cover all count * 8 rows, so nothing of the interleaved
                // result is left in want.
                std::copy(got.begin(), got.end(), want.begin() + i * 8);
            }
            expect_rows_equal(area.get(), want, "blocks");
        }
    }
}

// --------------------------------------------------------------- transfers

using TransferFwd = std::function<void(const Ntt64Layout&, const Ntt64PrimeRecord&, uint64_t*, uint64_t,
                                       const uint64_t*, uint64_t, uint32_t, uint64_t)>;
using TransferInv = std::function<void(const Ntt64Layout&, const Ntt64PrimeRecord&, uint64_t*, uint64_t, uint64_t*,
                                       uint64_t, uint32_t, uint64_t)>;

// A transfer call on rows of prime 1's segment of a dense array of three
// primes and on padded rows; the inverse fenced before the test reads.
struct TransferSide {
    Rows padded_out, dense_out;
    // True when nothing outside the rows changed. What the rows themselves hold is judged by the
    // caller from padded_out and dense_out.
    bool padded_clean, dense_clean;
};

template <class Call>
TransferSide run_transfer(const Ntt64Layout& l, uint64_t rows, uint64_t mp, uint64_t mu, const Rows& padded_in,
                          const Rows& dense_in, Call call) {
    const uint64_t n = l.kernel_vectors;
    // The two buffers have pitches of their own: padded rows step by mp blocks, dense rows by mu
    // stored rows, where a stored row holds the segments of all the primes.
    RowArea padded(rows, mp * l.block_stride, n);
    RowArea dense(rows, mu * l.stored_row, n, n);  // lead: prime 0's segment
    // Both sides are filled before the call. The caller passes canary rows for the destination, so
    // a word the transfer fails to write shows up as a mismatch.
    padded.put(padded_in);
    dense.put(dense_in);
    call(padded.first(), dense.first());
    // Issued after either direction, since this helper is not told which one it ran. It orders
    // streaming stores made by the call before any later store.
    _mm_sfence();
    return {padded.get(), dense.get(), padded.untouched_outside(), dense.untouched_outside()};
}

struct TransferKernel {
    const char* name;
    uint32_t a;
    bool zero;
    TransferFwd fwd;
    TransferInv inv;
    // Indices, not pointers, so they are valid only for the present order of that table; the
    // inverse twin is the forward one plus 4.
    size_t column_fwd, column_inv;  // twins in column_kernels()
};

const std::vector<TransferKernel>& transfer_kernels() {
    static const std::vector<TransferKernel> k = {
        {"4_zero", 2, true, zero_form<ntt64_transfer_fwd4_zero>(), zero_form<ntt64_transfer_inv4_zero>(), 0, 4},
        {"4", 2, false, ntt64_transfer_fwd4, ntt64_transfer_inv4, 1, 5},
        {"8_zero", 3, true, zero_form<ntt64_transfer_fwd8_zero>(), zero_form<ntt64_transfer_inv8_zero>(), 2, 6},
        {"8", 3, false, ntt64_transfer_fwd8, ntt64_transfer_inv8, 3, 7},
    };
    return k;
}

struct Pitches {
    // n is the row length in vectors of four 64-bit words, mp the padded row step in blocks, mu
    // the dense row step in stored rows.
    uint64_t n, mp, mu;
};
// Covers both row lengths, and steps of 1 and more on either side, alone and together, so a kernel
// that mixes up mp and mu fails.
constexpr Pitches pitch_cases[] = {{4, 1, 1}, {8, 1, 3}, {4, 3, 1}, {8, 2, 2}};

TEST(Ntt64TransferKernels, EqualTheirColumnTwinsResidueForResidue) {
    const ColumnRecord& cr = large_prime();
    for (const TransferKernel& k : transfer_kernels()) {
        for (const Pitches& pc : pitch_cases) {
            for (const Fill fill : {Fill::random, Fill::top}) {
                const Ntt64Layout l = row_layout(pc.n, 3);
                const uint64_t rows = uint64_t(1) << k.a;
                const uint32_t t = k.zero ? k.a : k.a + 4;
                // Span a + 4 has 16 offsets, so 11 is in range.
                const uint64_t c = k.zero ? 0 : 11;
                const std::string what = std::string(k.name) + " n=" + std::to_string(pc.n) +
                                         " mp=" + std::to_string(pc.mp) + " mu=" + std::to_string(pc.mu);
                // Forward: dense in, padded out; the dense rows stay as they were.
                const Rows x = make_rows(rows, pc.n, cr.p, false, fill, pc.n + pc.mu);
                // A row of n vectors is 4n words, which is why the canary rows are four times pc.n
                // long.
                const Rows canary_rows(rows, std::vector<uint64_t>(4 * pc.n, CanaryVectors::canary));
                const TransferSide f = run_transfer(l, rows, pc.mp, pc.mu, canary_rows, x, [&](uint64_t* P, uint64_t* U) {
                    k.fwd(l, *cr.record, P, pc.mp, U, pc.mu, t, c);
                });
                // The column twin runs at s = 1 whatever mp and mu are, because the pitch must not
                // influence the values.
                expect_rows_equal(f.padded_out, run_column_kernel(column_kernels()[k.column_fwd], cr, l, x, 1, t, c),
                                  "fwd " + what);
                expect_rows_equal(f.dense_out, x, "fwd dense " + what);
                EXPECT_TRUE(f.padded_clean && f.dense_clean) << what;
                // Inverse: padded in, dense out, the dense rows written.
                const Rows y = make_rows(rows, pc.n, cr.p, true, fill, pc.n + pc.mp);
                const TransferSide b = run_transfer(l, rows, pc.mp, pc.mu, y, canary_rows, [&](uint64_t* P, uint64_t* U) {
                    k.inv(l, *cr.record, P, pc.mp, U, pc.mu, t, c);
                });
                // Exact equality holds the inverse to the same representatives as its column twin,
                // not just the same residues. The contents of the padded rows afterwards are not
                // compared.
                expect_rows_equal(b.dense_out, run_column_kernel(column_kernels()[k.column_inv], cr, l, y, 1, t, c),
                                  "inv " + what);
                EXPECT_TRUE(b.padded_clean && b.dense_clean) << what;
            }
        }
    }
}

TEST(Ntt64TransferPasses, EqualTheirColumnTwinsForEveryLevelCount) {
    std::mt19937_64 rng(99);
    for (uint32_t a = 2; a <= 13; ++a) {
        for (const bool offset : {false, true}) {
            // The two runs for one a use neighbouring pitch cases: a = 2 takes {4, 3, 1} and then
            // {8, 2, 2}, a = 3 takes {8, 2, 2} and then {4, 1, 1}.
            const Pitches pc = pitch_cases[(a + offset) % 4];
            const Ntt64Layout l = row_layout(pc.n, 3);
            const ColumnRecord& cr = offset ? large_prime() : small_prime();
            const uint64_t rows = uint64_t(1) << a;
            const uint32_t t = offset ? std::min(a + 3, max_span) : a;
            // Draws a nonzero offset: with t = a + 3 it lies in 1 to 7. This needs t > a, as t = a
            // would make the modulus zero, so max_span has to stay above the largest a, 13.
            const uint64_t c = offset ? 1 + rng() % ((uint64_t(1) << (t - a)) - 1) : 0;
            const std::string what = "a=" + std::to_string(a) + " t=" + std::to_string(t) + " c=" + std::to_string(c);
            const Rows canary_rows(rows, std::vector<uint64_t>(4 * pc.n, CanaryVectors::canary));

            const Rows x = make_rows(rows, pc.n, cr.p, false, Fill::random, a);
            const TransferSide f = run_transfer(l, rows, pc.mp, pc.mu, canary_rows, x, [&](uint64_t* P, uint64_t* U) {
                ntt64_transfer_pass_fwd(l, *cr.record, a, P, pc.mp, U, pc.mu, t, c);
            });
            // The reference is the in-place column pass on the same input; its result is the
            // spectrum the transfer must produce in the padded rows.
            const Rows spectrum = run_column_pass(false, cr, l, a, 1, x, t, c);
            expect_rows_equal(f.padded_out, spectrum, "fwd " + what);
            expect_rows_equal(f.dense_out, x, "fwd dense " + what);
            EXPECT_TRUE(f.padded_clean && f.dense_clean) << what;

            const Rows y = make_rows(rows, pc.n, cr.p, true, Fill::random, a + 40);
            const TransferSide b = run_transfer(l, rows, pc.mp, pc.mu, y, canary_rows, [&](uint64_t* P, uint64_t* U) {
                ntt64_transfer_pass_inv(l, *cr.record, a, P, pc.mp, U, pc.mu, t, c);
            });
            expect_rows_equal(b.dense_out, run_column_pass(true, cr, l, a, 1, y, t, c), "inv " + what);
            EXPECT_TRUE(b.padded_clean && b.dense_clean) << what;

            // The round trip through both buffers: 2^a times the input.
            const TransferSide back = run_transfer(l, rows, pc.mp, pc.mu, f.padded_out, canary_rows,
                                                   [&](uint64_t* P, uint64_t* U) {
                                                       ntt64_transfer_pass_inv(l, *cr.record, a, P, pc.mp, U, pc.mu, t, c);
                                                   });
            for (uint64_t k = 0; k < rows; ++k)
                for (size_t m = 0; m < x[k].size(); ++m)
                    ASSERT_EQ(back.dense_out[k][m] % cr.p, oracle_mul(x[k][m], uint64_t(1) << a, cr.p)) << what;
            // The ASSERT above returns by itself; this check catches fatal failures raised inside
            // the helpers.
            if (HasFatalFailure()) return;
        }
    }
}

TEST(Ntt64TransferPasses, InterleavedSetsAreTheTopPassesSplit) {
    // The forward top pass's call: e levels a set, 2^(a - e) sets, set i the
    // rows i, i + 2^(a - e), ... at offset i; the inverse undoes it.
    const Ntt64Layout l = row_layout(4, 3);
    const ColumnRecord& cr = small_prime();
    const uint32_t a = 5, e = 3, d = 2;
    const uint64_t rows = uint64_t(1) << a, sets = uint64_t(1) << (a - e);
    const Rows x = make_rows(rows, 4, cr.p, false, Fill::random, 3);
    const Rows canary_rows(rows, std::vector<uint64_t>(16, CanaryVectors::canary));
    const TransferSide f = run_transfer(l, rows, 1, d, canary_rows, x, [&](uint64_t* P, uint64_t* U) {
        // Steps within a set come before steps between sets. On the padded side these are 4 and 1
        // blocks, on the dense side 8 and 2 stored rows, so row k of set i is padded row i + 4k
        // and starts at dense step 2i + 8k. That agrees with the mp = 1 and mu = d given to
        // run_transfer.
        ntt64_transfer_pass_fwd_interleaved(l, *cr.record, e, sets, P, sets, 1, U, d << (a - e), d, a, 0, 0);
    });
    Rows want(rows);
    for (uint64_t i = 0; i < sets; ++i) {
        Rows set;
        for (uint64_t k = 0; k < 8; ++k) set.push_back(x[i + k * sets]);
        // The span is the full a = 5 although only e = 3 levels run, which leaves 2^(5 - 3) = 4
        // offsets, one for each set.
        set = run_column_pass(false, cr, l, e, 1, set, a, i);
        for (uint64_t k = 0; k < 8; ++k) want[i + k * sets] = set[k];
    }
    expect_rows_equal(f.padded_out, want, "fwd sets");
    // The inverse takes the forward's padded output with the same steps, span and offset, and
    // writes into fresh canary rows.
    const TransferSide b = run_transfer(l, rows, 1, d, f.padded_out, canary_rows, [&](uint64_t* P, uint64_t* U) {
        ntt64_transfer_pass_inv_interleaved(l, *cr.record, e, sets, P, sets, 1, U, d << (a - e), d, a, 0, 0);
    });
    // Only e = 3 levels were run and undone, so the factor is 2^3 = 8 and not the row count 32.
    for (uint64_t k = 0; k < rows; ++k)
        for (size_t m = 0; m < x[k].size(); ++m)
            ASSERT_EQ(b.dense_out[k][m] % cr.p, oracle_mul(x[k][m], 8, cr.p)) << k;
}

}  // namespace
}  // namespace kvp::test
