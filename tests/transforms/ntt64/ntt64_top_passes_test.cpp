// The top kernels and passes: in place on the dense rows of every prime,
// against the row kernels on the same rows, the textbook levels with the
// two-dimensional twiddles, and the transfer + row pass split.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transforms/ntt64/ntt64_column_passes.h"
#include "transforms/ntt64/ntt64_kernel_test_support.h"
#include "transforms/ntt64/ntt64_row_passes.h"
#include "transforms/ntt64/ntt64_row_test_support.h"
#include "transforms/ntt64/ntt64_top_passes.h"

namespace kvp::test {
namespace {

// One static instance, built on first use, so the pointers that TopCase keeps to it stay valid for
// as long as the tests run.
const ColumnRecord& middle_prime() {
    static const ColumnRecord r(7, true);
    return r;
}

// Up to three primes (smallest of 3, largest of 11, largest of 7) side by
// side in every dense row, d row pitches apart, and a twiddle table with
// 2^row_levels rows a prime.
struct TopCase {
    // Borrowed pointers to the static prime records. The passes read the contiguous copies in
    // records, while the reference formulas and kernels go through these.
    std::vector<const ColumnRecord*> primes;
    std::unique_ptr<Ntt64PrimeRecord[]> records;
    Ntt64Tables tables{};
    Ntt64Layout layout;
    // row_levels is a + 1, so each prime has twice the twiddle rows its group uses. With a = 2 a
    // prime has 8 rows and the group takes the first 4, so prime 1 starts at row 8 and a pass that
    // stepped by 2^a would pick up the wrong rows.
    uint32_t a, row_levels;
    // Must stay declared ahead of dense, whose size is computed from the member rows: a = 2, d =
    // 3, three primes and n = 8 give 4 * 3 * 3 * 8 + 2 = 290 vectors.
    uint64_t rows, d;
    std::vector<TwiddleRowSet> twiddles;
    // The passes work on this flat copy, not on twiddles. load_twiddles and read_twiddles move the
    // state between the two.
    std::vector<Ntt64TwiddleRow> table_rows;
    Ntt64TwiddleRowTable table;
    CanaryVectors dense;

    // prime_count may be at most 3, the length of the list of primes below. Each prime's twiddles
    // get their own seed, so a pass that mixed up two primes would meet different values.
    TopCase(uint32_t prime_count, uint32_t a, uint64_t n, uint64_t d, uint64_t seed, bool identity = false)
        : records(new Ntt64PrimeRecord[prime_count]), layout(row_layout(n, prime_count)), a(a), row_levels(a + 1),
          rows(uint64_t(1) << a), d(d), dense(rows * d * prime_count * n + 2) {
        const ColumnRecord* all[] = {&small_prime(), &large_prime(), &middle_prime()};
        for (uint32_t i = 0; i < prime_count; ++i) {
            primes.push_back(all[i]);
            records[i] = *all[i]->record;
            twiddles.emplace_back(*all[i], uint64_t(1) << row_levels, seed + i, identity);
        }
        tables.prime_count = prime_count;
        tables.prime_records = records.get();
        load_twiddles();
    }
    // Call this after any change to twiddles, or the next pass still runs on the old rows. The
    // table is rebuilt too, because it holds a raw pointer into table_rows.
    void load_twiddles() {
        table_rows.clear();
        for (const TwiddleRowSet& t : twiddles) table_rows.insert(table_rows.end(), t.rows.begin(), t.rows.end());
        table = {table_rows.data(), row_levels, uint32_t(twiddles.size()), 0};
    }
    // Copies the rows back as a pass has left them, which overwrites the starting values. A test
    // that needs those later has to save them first.
    void read_twiddles() {
        for (size_t i = 0; i < twiddles.size(); ++i)
            std::copy(table_rows.begin() + (i << row_levels), table_rows.begin() + ((i + 1) << row_levels),
                      twiddles[i].rows.begin());
    }
    // Prime, row and stride offsets count vectors of four words, while m counts single words.
    // Consecutive rows of one prime lie d stored rows apart.
    uint64_t* word(uint32_t prime, uint64_t r, uint64_t m) {
        return dense.words() + 4 * (prime * layout.stored_block + r * d * layout.stored_row) + m;
    }
    // Writes only the given prime's part of each group row. With d > 1 the rows in between keep
    // their canary values, which clean() relies on.
    void put(uint32_t prime, const Rows& x) {
        for (uint64_t r = 0; r < rows; ++r) std::copy(x[r].begin(), x[r].end(), word(prime, r, 0));
    }
    Rows get(uint32_t prime) {
        Rows x(rows);
        for (uint64_t r = 0; r < rows; ++r) x[r].assign(word(prime, r, 0), word(prime, r, 4 * layout.kernel_vectors));
        return x;
    }
    // Numbers every word a pass may write, prime by prime and then row by row, and requires all
    // others to hold their canary. With 4 rows of 8 vectors per_prime is 128, so i = 200 is prime
    // 1, row 72 / 32 = 2, word 8.
    bool clean() {
        const uint64_t per_prime = rows * 4 * layout.kernel_vectors;
        return dense.others_hold(per_prime * primes.size(), [&](uint64_t i) {
            const uint64_t prime = i / per_prime, r = i % per_prime / (4 * layout.kernel_vectors);
            return word(uint32_t(prime), r, i % (4 * layout.kernel_vectors));
        });
    }
};

// A top pass through a canary-guarded scratch of 2^a padded rows, fenced.
void run_top(TopCase& tc, bool inverse) {
    RowArea scratch(tc.rows, tc.layout.block_stride, tc.layout.kernel_vectors);
    (inverse ? ntt64_pass_inv_top : ntt64_pass_fwd_top)(tc.tables, tc.layout, tc.a, scratch.first(), tc.dense.words(),
                                                        tc.d, tc.table);
    _mm_sfence();
    EXPECT_TRUE(scratch.untouched_outside()) << "scratch a=" << tc.a;
    // From here on tc.twiddles holds the state after the pass, so expected values have to be
    // computed before run_top is called.
    tc.read_twiddles();
}

TEST(Ntt64TopPasses, SplitTakesFiveTransferLevelsFrom8To11) {
    // Pairs of a and the expected outer levels, placed at both ends of the ranges from 8 up. From
    // 12 on the values are 3 * (a / 6) in whole numbers; for 8 to 11 that would give 3, but 5 is
    // expected, which leaves 3 to 6 levels for the row pass.
    const std::pair<uint32_t, uint32_t> splits[] = {{4, 2}, {5, 3},  {6, 3},  {7, 3},  {8, 5},  {11, 5},
                                                    {12, 6}, {17, 6}, {18, 9}, {23, 9}, {24, 12}, {29, 12}};
    for (const auto& [a, e] : splits) EXPECT_EQ(ntt64_top_outer_levels(a), e) << a;
}

TEST(Ntt64TopKernels, EqualTheRowKernelsOnTheSameRowsForEveryPrime) {
    using Top = void (*)(const Ntt64Tables&, const Ntt64Layout&, uint64_t*, uint64_t, const Ntt64TwiddleRowTable&);
    struct Pairing {
        uint32_t a;
        Top top_fwd, top_inv;
        // The types are taken from the radix-4 kernels, so the radix-8 ones must have the same
        // signatures to fit in this table.
        decltype(&ntt64_row_fwd4) row_fwd;
        decltype(&ntt64_row_inv4) row_inv;
    };
    const Pairing pairings[] = {{2, ntt64_top_fwd4, ntt64_top_inv4, ntt64_row_fwd4, ntt64_row_inv4},
                                {3, ntt64_top_fwd8, ntt64_top_inv8, ntt64_row_fwd8, ntt64_row_inv8}};
    for (const Pairing& k : pairings)
        for (const uint64_t d : {1u, 2u, 3u})
            for (const bool inverse : {false, true}) {
                // Rows are 4 vectors long at d = 2 and 8 otherwise, so both lengths are run for
                // each radix and direction.
                TopCase tc(3, k.a, d == 2 ? 4 : 8, d, k.a + d);
                std::vector<Rows> input, want;
                std::vector<TwiddleRowSet> want_twiddles;
                for (uint32_t i = 0; i < 3; ++i) {
                    const ColumnRecord& cr = *tc.primes[i];
                    const uint64_t n = tc.layout.kernel_vectors;
                    input.push_back(inverse ? inverse_input(tc.rows, n, cr.p, i == 2, d + i)
                                            : make_rows(tc.rows, n, cr.p, false, i == 2 ? Fill::top : Fill::random, d + i));
                    tc.put(i, input[i]);
                    // The row kernel alone, its padded and dense rows one layout of one prime.
                    const Ntt64Layout one = row_layout(n, 1);
                    // The two areas swap roles with the direction: forward reads padded and writes
                    // out, inverse reads out and writes padded.
                    RowArea padded(tc.rows, one.block_stride, n), out(tc.rows, one.stored_row, n);
                    // A copy, because the row kernel updates the rows it is given. The top kernel
                    // must still start from the same twiddles.
                    TwiddleRowSet tw = tc.twiddles[i];
                    if (inverse) {
                        out.put(input[i]);
                        k.row_inv(one, *cr.record, padded.first(), 1, out.first(), 1, tw.rows.data());
                        want.push_back(padded.get());
                    } else {
                        padded.put(input[i]);
                        k.row_fwd(one, *cr.record, padded.first(), 1, out.first(), 1, tw.rows.data());
                        _mm_sfence();
                        want.push_back(out.get());
                    }
                    want_twiddles.push_back(tw);
                }
                (inverse ? k.top_inv : k.top_fwd)(tc.tables, tc.layout, tc.dense.words(), d, tc.table);
                tc.read_twiddles();
                const std::string what = "a=" + std::to_string(k.a) + " d=" + std::to_string(d) + (inverse ? " inv" : " fwd");
                for (uint32_t i = 0; i < 3; ++i) {
                    expect_rows_equal(tc.get(i), want[i], what + " prime " + std::to_string(i));
                    // Runs over all 2^(a + 1) rows, so the upper half outside the group is
                    // compared as well.
                    for (size_t r = 0; r < tc.twiddles[i].rows.size(); ++r)
                        for (int l = 0; l < 4; ++l)
                            ASSERT_EQ(tc.twiddles[i].rows[r].current[l], want_twiddles[i].rows[r].current[l]) << what;
                }
                EXPECT_TRUE(tc.clean()) << what;
            }
}

struct TopShape {
    // n is the row length in vectors of four words, and d the distance between group rows in
    // stored rows.
    uint32_t a, primes;
    uint64_t n, d;
    bool identity;
};

// Every a from 2 to 8 with the row lengths 8, 12, 20, 56, d = 1, 2, 3 and
// one to three primes; one identity case a radix; 12 levels on short rows.
constexpr TopShape top_shapes[] = {{2, 3, 8, 3, false},  {2, 1, 56, 1, true}, {3, 2, 12, 2, false},
                                   {3, 3, 8, 1, true},   {4, 3, 20, 1, false}, {4, 1, 8, 2, false},
                                   {5, 2, 8, 3, false},  {6, 3, 12, 2, false}, {6, 1, 56, 1, false},
                                   {7, 2, 20, 1, false}, {8, 3, 8, 2, false},  {8, 1, 12, 3, true},
                                   {12, 1, 4, 1, false}};

std::string shape_name(const TopShape& s) {
    return "a=" + std::to_string(s.a) + " primes=" + std::to_string(s.primes) + " n=" + std::to_string(s.n) +
           " d=" + std::to_string(s.d) + (s.identity ? " identity" : "");
}

TEST(Ntt64TopPasses, EqualTheTextbookLevelsWithTheTwiddlesForEveryPrime) {
    for (const TopShape& s : top_shapes) {
        const std::string what = shape_name(s);
        for (const bool inverse : {false, true}) {
            TopCase tc(s.primes, s.a, s.n, s.d, s.a * 7 + s.n, s.identity);
            std::vector<Rows> want;
            for (uint32_t i = 0; i < s.primes; ++i) {
                const ColumnRecord& cr = *tc.primes[i];
                const Rows x = inverse ? inverse_input(tc.rows, s.n, cr.p, i == 1, s.a + i)
                                       : make_rows(tc.rows, s.n, cr.p, false, Fill::random, s.a + i);
                tc.put(i, x);
                // Computed before run_top, which replaces tc.twiddles with the advanced rows.
                want.push_back(inverse ? inverse_formula(cr, s.a, x, tc.twiddles[i])
                                       : forward_formula(cr, s.a, x, tc.twiddles[i]));
            }
            run_top(tc, inverse);
            for (uint32_t i = 0; i < s.primes; ++i) {
                const std::string at = what + (inverse ? " inv" : " fwd") + " prime " + std::to_string(i);
                // Inverse results are compared modulo p only, so a word may differ from the
                // formula's by a multiple of p. Forward results must match word for word.
                if (inverse)
                    expect_rows_congruent(tc.get(i), want[i], tc.primes[i]->p, at);
                else
                    expect_rows_equal(tc.get(i), want[i], at);
                // Rows 2^a and above of each prime are not the group's.
                tc.twiddles[i].expect_advanced(0, tc.rows, 4 * s.n, at);
            }
            EXPECT_TRUE(tc.clean()) << what;
            // A fatal assertion in a helper only returns from that helper, so the test has to stop
            // itself before the next shape.
            if (HasFatalFailure()) return;
        }
    }
}

// The forward output stays in the dense rows and is the inverse's input. Nothing is scaled in
// between, so with a = 3 each word must come back as 8 times the input modulo p.
TEST(Ntt64TopPasses, InverseAfterForwardGivesTwoToTheLevelsTimesTheInput) {
    for (const TopShape& s : top_shapes) {
        TopCase tc(s.primes, s.a, s.n, s.d, s.a + 100, s.identity);
        std::vector<Rows> x;
        for (uint32_t i = 0; i < s.primes; ++i) {
            x.push_back(make_rows(tc.rows, s.n, tc.primes[i]->p, false, Fill::random, s.a * 3 + i));
            tc.put(i, x[i]);
        }
        // Saved before the forward pass advances them: the inverse has to undo the twiddles that
        // pass started from, not those it left behind.
        const std::vector<TwiddleRowSet> start = tc.twiddles;
        run_top(tc, false);
        for (uint32_t i = 0; i < s.primes; ++i) tc.twiddles[i] = start[i].inverse();
        // Without this reload the inverse would run on the advanced forward rows still in
        // table_rows.
        tc.load_twiddles();
        run_top(tc, true);
        for (uint32_t i = 0; i < s.primes; ++i) expect_scaled_back(tc.get(i), x[i], s.a, tc.primes[i]->p, shape_name(s));
        if (HasFatalFailure()) return;
    }
}

TEST(Ntt64TopPasses, FromFourLevelsOnArePerPrimeTransferAndRowPasses) {
    // The split done by hand, prime after prime, into its own scratch: the
    // same words and the same twiddles.
    for (const uint32_t a : {4u, 8u, 12u}) {
        const uint64_t n = a == 12 ? 4 : 8, d = 2;
        for (const bool inverse : {false, true}) {
            // Equal arguments, seed included, give both cases the same twiddles, so any difference
            // comes from the passes.
            TopCase tc(2, a, n, d, a), by_hand(2, a, n, d, a);
            for (uint32_t i = 0; i < 2; ++i) {
                const Rows x = make_rows(tc.rows, n, tc.primes[i]->p, inverse, Fill::random, a + i);
                tc.put(i, x);
                by_hand.put(i, x);
            }
            run_top(tc, inverse);
            // a = 8 splits into e = 5 and g = 3, a = 12 into 6 and 6.
            const uint32_t e = ntt64_top_outer_levels(a), g = a - e;
            // One vector more than the rows need, as room for the alignment below.
            std::vector<uint64_t> scratch_words(4 * (tc.rows * tc.layout.block_stride + 1));
            // Rounds up to a multiple of 32 bytes: an address ending in 0x28 becomes one ending in
            // 0x40. The move is at most 31 bytes and fits in the spare vector.
            uint64_t* scratch = reinterpret_cast<uint64_t*>((uintptr_t(scratch_words.data()) + 31) & ~uintptr_t(31));
            // Both primes use the same scratch, so each must finish its two passes before the next
            // one starts.
            for (uint32_t i = 0; i < 2; ++i) {
                const Ntt64PrimeRecord& r = by_hand.records[i];
                uint64_t* rows = by_hand.word(i, 0, 0);
                Ntt64TwiddleRow* w = by_hand.table.prime_rows(i);
                if (inverse) {
                    // The inverse runs the forward's steps in reverse: the row pass takes the
                    // dense rows to scratch as 2^e groups of 2^g, then the transfer pass brings
                    // them back.
                    ntt64_row_pass_inv(by_hand.layout, r, g, uint64_t(1) << e, scratch, 1, rows, d, w);
                    ntt64_transfer_pass_inv_interleaved(by_hand.layout, r, e, uint64_t(1) << g, scratch,
                                                        uint64_t(1) << g, 1, rows, d << g, d, a, 0, 0);
                } else {
                    // The transfer pass does the outer e levels on rows d << g apart, 16 for a = 8
                    // and d = 2, and leaves them in scratch. The row pass then does the last g
                    // levels, applies the twiddles and writes the dense rows.
                    ntt64_transfer_pass_fwd_interleaved(by_hand.layout, r, e, uint64_t(1) << g, scratch,
                                                        uint64_t(1) << g, 1, rows, d << g, d, a, 0, 0);
                    ntt64_row_pass_fwd(by_hand.layout, r, g, uint64_t(1) << e, scratch, 1, rows, d, w);
                }
            }
            _mm_sfence();
            by_hand.read_twiddles();
            for (uint32_t i = 0; i < 2; ++i) {
                const std::string what = "a=" + std::to_string(a) + (inverse ? " inv" : " fwd");
                expect_rows_equal(tc.get(i), by_hand.get(i), what);
                for (size_t r = 0; r < tc.twiddles[i].rows.size(); ++r)
                    ASSERT_EQ(tc.twiddles[i].rows[r].current[0], by_hand.twiddles[i].rows[r].current[0]) << what;
            }
        }
    }
}

}  // namespace
}  // namespace kvp::test
