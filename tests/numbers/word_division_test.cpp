// Division by a word: the divider against GMP and 128-bit arithmetic, the
// checked parallel blocks (their cut, their check, a lost block), the
// streamed forms over far memory and the float division by a signed word.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "numbers/compute_context.h"
#include "numbers/number_views.h"
#include "numbers/numbers_fixture.h"
#include "numbers/word_division.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/status_nodes.h"
#include "numbers/swap_context.h"
#include "support/expect_exception.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::InMemoryFarArray;

using test::Mpz;

// B/2 as a word, the top bit alone: 0x80000000 for a 32-bit W. The tests treat it as the exclusive
// upper limit for a divisor.
template <typename W>
constexpr W half_base() {
    return static_cast<W>(W(1) << (sizeof(W) * 8 - 1));
}

// E comes first so that a call can name the exception type and leave the action's type to be
// deduced. The action is the last argument, which keeps the multi-line lambdas at the end of a
// call.
template <class E>
void expect_division_failure(const char* function, const char* message, auto&& action) {
    test::expect_string_exception<E>(action, function, message);
}

// A divisor that the divider accepts: below B/2, not a power of two.
template <typename W>
W random_divisor(std::mt19937_64& rng) {
    // B/2 - 1 has the bits below the top one set, so the mask brings the value under B/2 without a
    // retry loop.
    W d = static_cast<W>(rng()) & static_cast<W>(half_base<W>() - 1);
    // Setting the two low bits leaves at least two bits set, so the result is no power of two: 0
    // becomes 3, 8 becomes 11. Neither bit is the top one, so the value stays below B/2.
    if (d < 3 || (d & (d - 1)) == 0) d |= 3;
    return d;
}

// Mixes the ends of the accepted range (3 and B/2 - 1), a value just above the power of two B/4,
// powers of ten and six random draws. The list depends on the state of rng, so a caller's seed
// fixes it.
template <typename W>
std::vector<W> interesting_divisors(std::mt19937_64& rng) {
    std::vector<W> ds = {3, 5, 6, 7, 10, 1000000000u, static_cast<W>(half_base<W>() - 1),
                         static_cast<W>(half_base<W>() - 3), static_cast<W>(half_base<W>() / 2 + 1)};
    // 10^18 does not fit a 32-bit word but lies below 2^63, so it joins the list for 64-bit words
    // alone.
    if constexpr (sizeof(W) == 8) ds.push_back(1000000000000000000ull);
    for (int i = 0; i < 6; i++) ds.push_back(random_divisor<W>(rng));
    return ds;
}

// Quotient words and remainder of (r * B^n + in) / d; an empty `in` stands
// for n zero words.
template <typename W>
std::vector<W> gmp_divide(const std::vector<W>& in, uint64_t n, W r, W d, W& remainder) {
    // Needs r < d: then r * B^n + in < (r + 1) * B^n <= d * B^n, so the quotient fits in n words.
    // With n = 0 the quotient is empty and the remainder is r itself.
    Mpz x, low, q, rem;
    mpz_set_ui(x, r);
    mpz_mul_2exp(x, x, n * sizeof(W) * 8);
    if (!in.empty()) {
        test::mpz_from_words<W>(low, in.data(), n);
        mpz_add(x, x, low);
    }
    mpz_tdiv_qr_ui(q, rem, x, d);
    remainder = static_cast<W>(mpz_get_ui(rem));
    return test::words_from_mpz<W>(q, n);
}

// Runs ranges through another parallelizer and records them; when asked, it
// leaves out one index of one run_range call, as a lost block task would.
class FaultyParallelizer final : public Parallelizer {
public:
    // Keeps a reference, so the wrapped parallelizer has to outlive this object.
    explicit FaultyParallelizer(Parallelizer& inner) : inner_(inner) {}

    // Calls are counted from 1. The default of 0 matches no call, so an object on which lose() was
    // not called merely records.
    void lose(uint64_t call, uint64_t index) {
        lose_call_ = call;
        lose_index_ = index;
    }
    // Forwarded without a record: pairs neither appear in ranges nor advance the call count that
    // lose() refers to.
    void run_pair(ParallelTask& a, ParallelTask& b) override { inner_.run_pair(a, b); }
    void run_range(ParallelTask& task, uint64_t start, uint64_t end) override {
        // Recorded before the comparison, which is what makes the first call number 1. The vector
        // has no lock, so run_range calls on one object must not overlap.
        ranges.push_back({start, end});
        if (ranges.size() != lose_call_) {
            inner_.run_range(task, start, end);
            return;
        }
        // The wrapper lives in this stack frame, so the inner run_range must be finished with it
        // before returning.
        Skipping skipping(task, lose_index_);
        inner_.run_range(skipping, start, end);
    }

    // Half-open index ranges in call order. Its size is also the call counter, so clearing it
    // restarts the numbering for lose().
    std::vector<std::pair<uint64_t, uint64_t>> ranges;

private:
    // Drops one index silently: nothing is thrown or reported, so the division has to notice the
    // gap from its own results. run() just reads the members, which lets several threads call it
    // at once.
    struct Skipping final : ParallelTask {
        Skipping(ParallelTask& t, uint64_t skip) : task(t), skip(skip) {}
        void run(uint64_t index) override {
            if (index != skip) task.run(index);
        }
        ParallelTask& task;
        uint64_t skip;
    };
    Parallelizer& inner_;
    uint64_t lose_call_ = 0;
    uint64_t lose_index_ = 0;
};

// Records what a streamed division reports.
class RecordingIteration final : public StatusIteration {
public:
    // The calls that would create child nodes return null, so a streamed division must report on
    // this object directly.
    std::unique_ptr<StatusIteration> make_iteration(ColorString, uint64_t, int, char) override { return nullptr; }
    void update(int) override { updates++; }
    uint64_t get_completed(StatusTree&) override { return completed(); }
    void pop_frame(StatusFrame&) override {}
    void push_text(ColorString) override {}
    void push_text(std::vector<ColorString>) override {}
    StatusNode* push_node(std::unique_ptr<StatusNode>&&) override { return nullptr; }
    // Keeps the amounts apart instead of summing them, so that a test can compare the order and
    // size of the chunks and not just the total.
    void add_completed(uint64_t n) override { chunks.push_back(n); }
    uint64_t completed() const override {
        uint64_t total = 0;
        for (uint64_t c : chunks) total += c;
        return total;
    }

    std::vector<uint64_t> chunks;
    int updates = 0;
};

// The TYPED_TEST cases below are compiled and run per word type of the suite; TypeParam is the
// word W.
KVP_WORD_TYPED_SUITE(WordDivisionTest);

// ---------------------------------------------------------------- the divider

TYPED_TEST(WordDivisionTest, DivisorRangeAndReciprocal) {
    using W = TypeParam;
    // The table also fixes the order of the two checks. B/4 is a power of two within range and
    // gets the power-of-two message, while B/2 is a power of two as well but must be reported as
    // too large, so size is tested first.
    constexpr W half = half_base<W>();
    struct Rejected {
        W d;
        const char* message;
    };
    const Rejected rejected[] = {
        {0, "Untested with power-of-two."},        {1, "Untested with power-of-two."},
        {2, "Untested with power-of-two."},        {4, "Untested with power-of-two."},
        {half / 2, "Untested with power-of-two."}, {half, "Divisor is too large."},
        {static_cast<W>(half + 1), "Divisor is too large."},
        {static_cast<W>(half + 3), "Divisor is too large."},
        {static_cast<W>(~W(0)), "Divisor is too large."},
    };
    for (const Rejected& c : rejected) {
        SCOPED_TRACE(testing::Message() << "d = " << c.d);
        expect_division_failure<InvalidParametersException>("ShoupDivider()", c.message, [&] { ShoupDivider<W> v(c.d); });
    }

    // A fixed seed gives the same divisors and operands on each run, so a failure can be repeated.
    std::mt19937_64 rng(1);
    for (W d : interesting_divisors<W>(rng)) {
        SCOPED_TRACE(testing::Message() << "d = " << d);
        const ShoupDivider<W> v(d);
        EXPECT_EQ(v.divisor, d);
        // B - d in wrapping word arithmetic: 0xFFFFFFFD for d = 3 and a 32-bit word.
        EXPECT_EQ(v.neg_divisor, static_cast<W>(W(0) - d));
        // R = floor(B^2 / d), two words.
        Mpz r;
        mpz_set_ui(r, 1);
        // Shifting 1 by two word widths gives B^2. For d = 10 and 32-bit words R = floor(2^64 /
        // 10) = 0x1999999999999999, so recip_hi is 0x19999999 and recip_lo 0x99999999.
        mpz_mul_2exp(r, r, 2 * sizeof(W) * 8);
        mpz_tdiv_q_ui(r, r, d);
        const std::vector<W> words = test::words_from_mpz<W>(r, 2);
        EXPECT_EQ(v.recip_lo, words[0]);
        EXPECT_EQ(v.recip_hi, words[1]);
    }
}

TYPED_TEST(WordDivisionTest, ModularHelpersMatchWideArithmetic) {
    using W = TypeParam;
    using U = unsigned __int128;
    // B needs one bit more than W holds. In 128 bits even the largest a * B fits, since a < B/2
    // keeps it below 2^127 for 64-bit words.
    constexpr U base = U(1) << (sizeof(W) * 8);
    std::mt19937_64 rng(2);
    for (W d : interesting_divisors<W>(rng)) {
        const ShoupDivider<W> v(d);
        for (int i = 0; i < 200; i++) {
            // Round 0 takes the largest operands, a = b = d - 1, and round 1 a zero a; the rest
            // are random. The operands stay below d, as residues do.
            const W a = i == 0 ? static_cast<W>(d - 1) : i == 1 ? 0 : static_cast<W>(rng() % d);
            const W b = i == 0 ? static_cast<W>(d - 1) : static_cast<W>(rng() % d);
            SCOPED_TRACE(testing::Message() << "d = " << d << ", a = " << a << ", b = " << b);
            EXPECT_EQ(v.add_mod(a, b), static_cast<W>((U(a) + b) % d));
            EXPECT_EQ(v.shift_mod(a), static_cast<W>(U(a) * base % d));
            // floor(b * B / d) fits in one word because b < d.
            EXPECT_EQ(v.pre_quotient(b), static_cast<W>(U(b) * base / d));
            EXPECT_EQ(v.mul_mod(a, b), static_cast<W>(U(a) * b % d));
        }
        // Exponent 0 must give 1, 2^40 has a single bit set and ~0 has all 64 set, so both sparse
        // and dense exponents are raised. 15625 is the block length of the million-word test
        // below.
        for (uint64_t e : {uint64_t(0), uint64_t(1), uint64_t(2), uint64_t(3), uint64_t(64), uint64_t(15625),
                           uint64_t(1) << 40, ~uint64_t(0), static_cast<uint64_t>(rng())}) {
            Mpz x, m;
            mpz_set_ui(m, d);
            mpz_set_ui(x, 1);
            mpz_mul_2exp(x, x, sizeof(W) * 8);
            mpz_powm_ui(x, x, e, m);
            EXPECT_EQ(v.base_pow(e), static_cast<W>(mpz_get_ui(x))) << "d = " << d << ", e = " << e;
        }
    }
}

TYPED_TEST(WordDivisionTest, SerialDivisionMatchesGmp) {
    using W = TypeParam;
    std::mt19937_64 rng(3);
    // Size 0 checks that the entering remainder comes back unchanged; the others include lengths
    // on both sides of 1000 words.
    const uint64_t sizes[] = {0, 1, 2, 3, 17, 999, 1000, 2049};
    for (W d : interesting_divisors<W>(rng)) {
        const ShoupDivider<W> v(d);
        for (uint64_t n : sizes) {
            const int pattern = static_cast<int>(rng() % 4);
            const std::vector<W> in = test::random_words<W>(rng, n, pattern);
            // Even lengths enter with the largest legal remainder, d - 1, which drives the top
            // quotient words highest; odd lengths take a random one.
            const W r = n % 2 == 0 ? static_cast<W>(d - 1) : static_cast<W>(rng() % d);
            SCOPED_TRACE(testing::Message() << "d = " << d << ", n = " << n << ", r = " << r);

            W rem;
            const std::vector<W> q = gmp_divide<W>(in, n, r, d, rem);
            // The filler makes a quotient word that was left unwritten show up in the comparison.
            std::vector<W> out(n, 0x77);
            EXPECT_EQ(v.divmod(out.data(), in.data(), n, r), rem);
            EXPECT_EQ(out, q);
            EXPECT_EQ(v.mod(in.data(), n, r), rem);

            // Source and destination are the same array here, so this passes only if a source word
            // is read before its quotient word replaces it.
            std::vector<W> same = in;   // in place
            EXPECT_EQ(v.divmod(same.data(), same.data(), n, r), rem);
            EXPECT_EQ(same, q);

            // Continuing into zero words: the base-B expansion of r / d.
            const std::vector<W> qz = gmp_divide<W>({}, n, r, d, rem);
            std::vector<W> outz(n, 0x77);
            EXPECT_EQ(v.divmod(outz.data(), n, r), rem);
            EXPECT_EQ(outz, qz);
        }
    }
}

TYPED_TEST(WordDivisionTest, EnteringRemainderMustBeBelowTheDivisor) {
    using W = TypeParam;
    // With d = 7 the remainders tried are d itself, d + 1 and the largest word, so the limit is
    // checked exactly at r = d.
    const ShoupDivider<W> v(7);
    std::vector<W> words = {1, 2, 3};
    const std::vector<W> before = words;
    for (W r : {W(7), W(8), static_cast<W>(~W(0))}) {
        expect_division_failure<InvalidParametersException>("mod()", "Top word is too large.",
                                                   [&] { v.mod(words.data(), 3, r); });
        expect_division_failure<InvalidParametersException>("divmod()", "Top word is too large.",
                                                   [&] { v.divmod(words.data(), 3, r); });
        // The form with a source reports itself as divmod(A), the zero-word form as divmod(). The
        // parallel calls below must fail under these same names.
        expect_division_failure<InvalidParametersException>("divmod(A)", "Top word is too large.",
                                                   [&] { v.divmod(words.data(), words.data(), 3, r); });
        // The parallel forms refuse it the same way before any block runs.
        std::vector<W> big(5000, 1);
        expect_division_failure<InvalidParametersException>(
            "divmod()", "Top word is too large.",
            [&] { bp_div_ex<W>(v, big.data(), big.size(), r, test::threaded_parallelizer(), 8); });
        expect_division_failure<InvalidParametersException>(
            "divmod(A)", "Top word is too large.",
            [&] { bp_div_np<W>(v, big.data(), big.data(), big.size(), r, test::threaded_parallelizer(), 8); });
        // The source doubled as the destination above, so an unchanged array shows that neither
        // form wrote a word before refusing.
        EXPECT_EQ(big, std::vector<W>(5000, 1));
    }
    EXPECT_EQ(words, before);
}

// ---------------------------------------------------------------- parallel blocks

TEST(WordDivisionPlan, BlockLengthsAndCounts) {
    struct Case {
        uint64_t n, tasks, length, blocks;
    };
    // The values follow length = max(1000, ceil(n / min(tasks, 64))) and blocks = ceil(n /
    // length). With n = 1000000 and 65 tasks, the cap of 64 gives 15625 words and 64 blocks; with
    // n = 5000 and 64 tasks, 79 is raised to 1000, giving 5 blocks.
    const Case cases[] = {
        {1000000, 64, 15625, 64}, {1000000, 65, 15625, 64}, {1000000, 1000, 15625, 64},
        {1000, 1, 1000, 1},       {1000, 8, 1000, 1},       {1000, 64, 1000, 1},
        {1001, 2, 1000, 2},       {2000, 2, 1000, 2},       {2001, 2, 1001, 2},
        {64000, 64, 1000, 64},    {64001, 64, 1001, 64},    {10000, 3, 3334, 3},
        {5000, 64, 1000, 5},
    };
    for (const Case& c : cases) {
        const DivBlockPlan plan = div_block_plan(c.n, c.tasks);
        EXPECT_EQ(plan.length, c.length) << c.n << " words, " << c.tasks << " tasks";
        EXPECT_EQ(plan.blocks, c.blocks) << c.n << " words, " << c.tasks << " tasks";
    }
}

TYPED_TEST(WordDivisionTest, ParallelFormsMatchTheSerialDivider) {
    using W = TypeParam;
    std::mt19937_64 rng(4);
    // lose() is not called on it, so it passes the work through whole and counts the passes.
    FaultyParallelizer recorder(test::threaded_parallelizer());
    struct Case {
        uint64_t n, tasks;
        // Zero expected calls means that the serial path was taken. The cases put that at fewer
        // than 1000 words or one task, and for the form with a source also at two tasks. Otherwise
        // the zero-word form makes one pass and the form with a source two.
        uint64_t ex_ranges, np_ranges;   // run_range calls expected
    };
    const Case cases[] = {
        {999, 64, 0, 0}, {5000, 1, 0, 0}, {5000, 2, 1, 0}, {1000, 8, 1, 2},
        {1001, 3, 1, 2}, {20000, 3, 1, 2}, {65537, 64, 1, 2}, {30011, 7, 1, 2},
    };
    for (const Case& c : cases) {
        const W d = random_divisor<W>(rng);
        const ShoupDivider<W> v(d);
        const std::vector<W> in = test::random_words<W>(rng, c.n, static_cast<int>(rng() % 4));
        const W r = static_cast<W>(rng() % d);
        SCOPED_TRACE(testing::Message() << c.n << " words, " << c.tasks << " tasks, d = " << d);

        std::vector<W> serial(c.n);
        // The serial divider is the reference here; SerialDivisionMatchesGmp above ties it to GMP.
        const W serial_r = v.divmod(serial.data(), in.data(), c.n, r);
        std::vector<W> serial_zero(c.n);
        const W serial_zero_r = v.divmod(serial_zero.data(), c.n, r);

        recorder.ranges.clear();
        std::vector<W> out(c.n, 0x77);
        EXPECT_EQ(bp_div_np<W>(v, out.data(), in.data(), c.n, r, recorder, c.tasks), serial_r);
        EXPECT_EQ(out, serial);
        EXPECT_EQ(recorder.ranges.size(), c.np_ranges);

        std::vector<W> same = in;
        EXPECT_EQ(bp_div_np<W>(v, same.data(), same.data(), c.n, r, recorder, c.tasks), serial_r);
        EXPECT_EQ(same, serial);

        // Cleared again because the in-place division just above added its own ranges, which would
        // spoil the count for the zero-word form.
        recorder.ranges.clear();
        std::vector<W> outz(c.n, 0x77);
        EXPECT_EQ(bp_div_ex<W>(v, outz.data(), c.n, r, recorder, c.tasks), serial_zero_r);
        EXPECT_EQ(outz, serial_zero);
        EXPECT_EQ(recorder.ranges.size(), c.ex_ranges);
    }
}

TYPED_TEST(WordDivisionTest, MillionWordsRunInSixtyFourBlocks) {
    using W = TypeParam;
    // 1000000 / 64 = 15625 exactly, so the 64 blocks are equally long and block k starts at word k
    // * 15625.
    constexpr uint64_t n = 1000000, length = 15625;
    std::mt19937_64 rng(5);
    const W d = random_divisor<W>(rng);
    const ShoupDivider<W> v(d);
    const std::vector<W> in = test::random_words<W>(rng, n);
    W rem;
    const std::vector<W> q = gmp_divide<W>(in, n, 5, d, rem);

    FaultyParallelizer recorder(test::threaded_parallelizer());
    std::vector<W> out(n);
    EXPECT_EQ(bp_div_np<W>(v, out.data(), in.data(), n, 5, recorder, 64), rem);
    EXPECT_EQ(out, q);
    // The end is exclusive: both passes cover blocks 0 to 63.
    const std::vector<std::pair<uint64_t, uint64_t>> two_passes = {{0, 64}, {0, 64}};
    EXPECT_EQ(recorder.ranges, two_passes);

    // A lost block shows as its own words left unwritten, and as the check's
    // failure.
    const uint64_t lost = 37;
    // The cast cuts the pattern to 0xA5A5A5A5 for 32-bit words. Unlike zero, it is easily told
    // from words that a division wrote.
    const W poison = static_cast<W>(0xA5A5A5A5A5A5A5A5ull);
    // Form 0 divides a source, form 1 continues into zero words. A new parallelizer per form
    // starts the call count at 1 again.
    for (int form = 0; form < 2; form++) {
        FaultyParallelizer faulty(test::threaded_parallelizer());
        std::vector<W> expected;
        std::vector<W> got(n, poison);
        if (form == 0) {
            // The second pass writes the quotient words, so the loss goes there; losing a block in
            // the first would disturb the residuals and not leave a gap.
            faulty.lose(2, lost);
            expected = q;
            expect_division_failure<AlgorithmFailedException>("bp_div_np(A)", "Mismatching block residuals.", [&] {
                bp_div_np<W>(v, got.data(), in.data(), n, 5, faulty, 64);
            });
        } else {
            // The zero-word form has a single pass: a block k words below the top enters with r *
            // B^k mod d, which needs no words read beforehand. Its loss is therefore in call 1.
            faulty.lose(1, lost);
            expected = gmp_divide<W>({}, n, 5, d, rem);
            expect_division_failure<AlgorithmFailedException>("bp_div_ex()", "Mismatching block residuals.",
                                                     [&] { bp_div_ex<W>(v, got.data(), n, 5, faulty, 64); });
        }
        // Mismatches are counted, not expected one by one, so a broken run gives two numbers
        // instead of up to a million messages. Zero wrong words outside also shows that the other
        // blocks were finished, and correct, although the call threw.
        uint64_t wrong_outside = 0, written_inside = 0;
        for (uint64_t i = 0; i < n; i++) {
            const bool inside = i >= lost * length && i < (lost + 1) * length;
            if (inside && got[i] != poison) written_inside++;
            if (!inside && got[i] != expected[i]) wrong_outside++;
        }
        EXPECT_EQ(written_inside, 0u) << "form " << form;
        EXPECT_EQ(wrong_outside, 0u) << "form " << form;
    }
}

TYPED_TEST(WordDivisionTest, LostTopOrBottomBlockIsCaught) {
    using W = TypeParam;
    std::mt19937_64 rng(6);
    const uint64_t n = 7919;   // blocks of 1000 words (990 raised), the top one short
    const W d = random_divisor<W>(rng);
    const ShoupDivider<W> v(d);
    const std::vector<W> in = test::random_words<W>(rng, n);
    // The plan is asked for with the same 8 tasks as the divisions below. With 1000 words per
    // block the top block holds the remaining 919.
    const uint64_t blocks = div_block_plan(n, 8).blocks;
    ASSERT_EQ(blocks, 8u);
    // The end blocks have a neighbour on one side only: block 0 holds the lowest words and leaves
    // the final remainder, and the top block enters with r itself.
    for (uint64_t lost : {uint64_t(0), blocks - 1}) {
        SCOPED_TRACE(testing::Message() << "lost block " << lost);
        FaultyParallelizer np_faulty(test::threaded_parallelizer());
        // Call 2 is the writing pass of the form with a source; the zero-word form below has just
        // call 1. The contents of out are not looked at, so both can share it.
        np_faulty.lose(2, lost);
        std::vector<W> out(n);
        expect_division_failure<AlgorithmFailedException>("bp_div_np(A)", "Mismatching block residuals.",
                                                 [&] { bp_div_np<W>(v, out.data(), in.data(), n, 1, np_faulty, 8); });
        FaultyParallelizer ex_faulty(test::threaded_parallelizer());
        ex_faulty.lose(1, lost);
        expect_division_failure<AlgorithmFailedException>("bp_div_ex()", "Mismatching block residuals.",
                                                 [&] { bp_div_ex<W>(v, out.data(), n, 1, ex_faulty, 8); });
    }
}

// ---------------------------------------------------------------- streamed forms

TYPED_TEST(WordDivisionTest, StreamedFormsWalkChunksFromTheTop) {
    using W = TypeParam;
    std::mt19937_64 rng(7);
    const uint64_t n = 5003;
    const W d = random_divisor<W>(rng);
    const ShoupDivider<W> v(d);
    const std::vector<W> in = test::random_words<W>(rng, n, 3);
    const W r = static_cast<W>(rng() % d);
    W rem, rem_zero;
    const std::vector<W> q = gmp_divide<W>(in, n, r, d, rem);
    const std::vector<W> qz = gmp_divide<W>({}, n, r, d, rem_zero);

    // Byte offsets, different for source and destination, so that mixing up the two would give
    // wrong words.
    const uint64_t src_offset = 3 * sizeof(W), dst_offset = 5 * sizeof(W);
    // Chunk sizes: one word, small, parallel-sized with a short lowest chunk,
    // and one chunk for everything.
    for (uint64_t chunk : {uint64_t(1), uint64_t(7), uint64_t(2048), n, n + 10}) {
        for (uint64_t tasks : {uint64_t(1), uint64_t(4)}) {
            SCOPED_TRACE(testing::Message() << "chunk " << chunk << ", tasks " << tasks);
            std::vector<W> work(chunk);
            // The buffer size is one byte short of chunk + 1 words and must be rounded down to
            // whole words. work holds exactly chunk words, so rounding up would run past its end.
            SwapScanContext record{nullptr, chunk * sizeof(W) + sizeof(W) - 1, tasks, work.data(),
                                  &test::threaded_parallelizer()};
            std::vector<uint64_t> expected_chunks;
            // The chunk list follows the walk from the top, which leaves the short chunk for last:
            // 5003 words in chunks of 2048 give 2048, 2048, 907.
            for (uint64_t left = n; left > 0; left -= std::min(chunk, left)) expected_chunks.push_back(std::min(chunk, left));

            InMemoryFarArray src((n + 3) * sizeof(W)), dst((n + 6) * sizeof(W));
            src.store(in.data(), src_offset, n * sizeof(W));
            RecordingIteration status;
            // The returned remainder matches only if the one leaving a chunk enters the next lower
            // chunk.
            EXPECT_EQ(bp_div_np_stream<W>(&status, record, v, dst, dst_offset, n, src, src_offset, r), rem);
            std::vector<W> got(n);
            dst.load(got.data(), dst_offset, n * sizeof(W));
            EXPECT_EQ(got, q);
            EXPECT_EQ(status.chunks, expected_chunks);
            EXPECT_EQ(status.updates, static_cast<int>(expected_chunks.size()));
            // The five words below the offset have not been stored to, and the test counts on a
            // new far array reading as zeros.
            W edge[5];
            dst.load(edge, 0, sizeof(edge));
            EXPECT_EQ(std::vector<W>(edge, edge + 5), std::vector<W>(5, 0));   // nothing below the offset

            // In place over one array, no status.
            EXPECT_EQ(bp_div_np_stream<W>(nullptr, record, v, src, src_offset, n, src, src_offset, r), rem);
            src.load(got.data(), src_offset, n * sizeof(W));
            EXPECT_EQ(got, q);

            RecordingIteration status_zero;
            // dst still holds the quotient of the first call, so the comparison with qz also shows
            // that its words were replaced.
            EXPECT_EQ(bp_div_ex_stream<W>(&status_zero, record, v, dst, dst_offset, n, r), rem_zero);
            dst.load(got.data(), dst_offset, n * sizeof(W));
            EXPECT_EQ(got, qz);
            EXPECT_EQ(status_zero.chunks, expected_chunks);
        }
    }
}

TYPED_TEST(WordDivisionTest, StreamedFormsEdgeCases) {
    using W = TypeParam;
    const ShoupDivider<W> v(10);
    InMemoryFarArray far(64 * sizeof(W));
    W word;
    // A buffer of exactly one word is the smallest that works. With one task the division runs
    // serially, so the parallelizer may be null.
    SwapScanContext record{nullptr, sizeof(W), 1, &word, nullptr};

    // Nothing to divide: the remainder comes back, far memory untouched.
    EXPECT_EQ(bp_div_np_stream<W>(nullptr, record, v, far, 0, 0, far, 0, 9), W(9));
    EXPECT_EQ(bp_div_ex_stream<W>(nullptr, record, v, far, 0, 0, 9), W(9));
    EXPECT_EQ(far.bytes_read() + far.bytes_written(), 0u);

    // A buffer without a whole word could never make progress.
    SwapScanContext tiny{nullptr, sizeof(W) - 1, 1, &word, nullptr};
    // Caught by hand because this exception carries the two sizes, which are compared as well as
    // the function name.
    try {
        bp_div_np_stream<W>(nullptr, tiny, v, far, 0, 4, far, 0, 0);
        ADD_FAILURE() << "no exception";
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "bp_div_np_stream()");
        EXPECT_EQ(e.buffer_size, sizeof(W) - 1);
        EXPECT_EQ(e.required_size, sizeof(W));
    }
    EXPECT_THROW(bp_div_ex_stream<W>(nullptr, tiny, v, far, 0, 4, 0), BufferTooSmallException);

    // Far-memory faults pass through.
    EXPECT_THROW(bp_div_np_stream<W>(nullptr, record, v, far, 0, 65, far, 0, 0), FarMemoryOutOfBoundsException);
    // The length fits but the offset of 8 bytes pushes the top words past the end, so here it is
    // the store that fails.
    EXPECT_THROW(bp_div_ex_stream<W>(nullptr, record, v, far, 8, 64, 0), FarMemoryOutOfBoundsException);
}

// ---------------------------------------------------------------- BigFloat by a signed word

template <typename W>
struct FloatCase {
    std::vector<W> words;
    int64_t exponent;
    uint8_t sign;
};

template <typename W>
BigFloat<W> view_of(std::vector<W>& words, int64_t exponent, uint8_t sign) {
    // A view without a copy: words must outlive the result and must not be resized meanwhile. An
    // empty vector gets exponent 0 whatever was passed, the form the tests expect of zero.
    return BigFloat<W>{words.data(), words.size(), words.empty() ? 0 : exponent, sign, words.data(), words.size()};
}

// Recomputes the quotient with GMP: the top p + 2 words of a, padded below with zero words when a
// is shorter, divided by |s| and rounded toward zero. It needs a nonzero a and a nonzero s.
template <typename W>
void expect_float_quotient(const BigFloat<W>& x, const BigFloat<W>& a, uint64_t p, std::make_signed_t<W> s) {
    const uint64_t target = p + 2;
    const uint64_t used = std::min(a.length, target);
    // Negated as an unsigned word, since negating the most negative S would overflow.
    const W magnitude = s < 0 ? static_cast<W>(W(0) - static_cast<W>(s)) : static_cast<W>(s);
    Mpz top, q;
    test::mpz_from_words<W>(top, a.words + (a.length - used), used);
    // For 5 words and p = 10 the target is 12 words, so 7 zero words are appended below; with 40
    // words and p = 2 the top 4 are used and the shift is 0.
    mpz_mul_2exp(top, top, (target - used) * sizeof(W) * 8);
    mpz_tdiv_q_ui(q, top, magnitude);
    const std::vector<W> expected = test::words_from_mpz<W>(q, target);
    // At most one top word can be zero: the dividend is at least B^(p+1) and |s| < B, so the
    // quotient is above B^p.
    const uint64_t length = expected[target - 1] == 0 ? p + 1 : target;
    // A fatal check, so that the comparison below does not read x.words with a wrong length.
    ASSERT_EQ(x.length, length);
    EXPECT_EQ(std::vector<W>(x.words, x.words + x.length), std::vector<W>(expected.begin(), expected.begin() + length));
    EXPECT_EQ(x.words, x.buffer);
    // The exponent belongs to the lowest word. With 5 words, p = 10 and exponent -17 it becomes
    // -17 + 5 - 12 = -24. A dropped top word does not change it.
    EXPECT_EQ(x.exponent, a.exponent + static_cast<int64_t>(a.length) - static_cast<int64_t>(target));
    EXPECT_EQ(x.sign, s < 0 ? 1 - a.sign : a.sign);
}

TYPED_TEST(WordDivisionTest, FloatBySignedWordMatchesGmp) {
    using W = TypeParam;
    using S = std::make_signed_t<W>;
    std::mt19937_64 rng(8);
    ComputeContext parallel = default_context();
    parallel.tasks = 8;
    parallel.parallelizer = &test::threaded_parallelizer();

    struct Case {
        uint64_t length, p;
        const ComputeContext* context;
    };
    // The parallel cases set the length against p + 2: longer (3000 and 2502), shorter (2500 and
    // 3002, so 502 zero words), equal (1200 and 1200), and shorter with more than 1000 zero words
    // (1000 and 2502).
    const Case cases[] = {
        {1, 0, &default_context()},  {1, 5, &default_context()},  {5, 3, &default_context()},
        {5, 10, &default_context()}, {40, 2, &default_context()}, {3000, 2500, &parallel},
        {2500, 3000, &parallel},     {1200, 1198, &parallel}, {1000, 2500, &parallel},
    };
    // No magnitude here is a power of two and the largest is B/2 - 1, so the divider accepts them
    // all. The most negative S is absent because its magnitude is B/2.
    const S signed_divisors[] = {3, -3, 10, -7, 1000000000, std::numeric_limits<S>::max(),
                                 -std::numeric_limits<S>::max()};
    for (const Case& c : cases) {
        for (S s : signed_divisors) {
            SCOPED_TRACE(testing::Message() << c.length << " words, p = " << c.p << ", s = " << s);
            std::vector<W> words = test::random_words<W>(rng, c.length, static_cast<int>(rng() % 4));
            // Makes the top word nonzero whatever the pattern produced; the length rule in
            // expect_float_quotient depends on that.
            words.back() |= 1;
            const uint8_t sign = static_cast<uint8_t>(rng() % 2);
            const BigFloat<W> a = view_of(words, -17, sign);
            std::vector<W> out(c.p + 4, 0x55);
            // x starts with its words one past the buffer start and sign 1, so the call has to
            // reset both. The stated room is exactly p + 2 words, and out has two more behind it.
            BigFloat<W> x{out.data() + 1, 0, 0, 1, out.data(), c.p + 2};
            x.set_div_sW(c.p, *c.context, a, s);
            expect_float_quotient<W>(x, a, c.p, s);
            EXPECT_EQ(out[c.p + 2], W(0x55));   // nothing past p + 2 words
        }
    }

    // A top word below |s| leaves a zero top quotient word: length p + 1.
    std::vector<W> small = {9, 2};
    const BigFloat<W> a = view_of(small, 4, 1);
    std::vector<W> out(6);
    BigFloat<W> x{out.data(), 0, 0, 1, out.data(), out.size()};
    x.set_div_sW(3, default_context(), a, 3);
    EXPECT_EQ(x.length, 4u);
    expect_float_quotient<W>(x, a, 3, 3);
}

TYPED_TEST(WordDivisionTest, FloatBySignedWordSpecialDivisors) {
    using W = TypeParam;
    using S = std::make_signed_t<W>;
    std::vector<W> words = {1, 2, 3, 4, 5};
    const BigFloat<W> a = view_of(words, 7, 0);
    std::vector<W> out(8, 0x55);
    BigFloat<W> x{out.data() + 2, 0, 0, 1, out.data(), out.size()};

    // s = 1: the copy to precision p (the top p + 2 words).
    x.set_div_sW(1, default_context(), a, 1);
    EXPECT_EQ(std::vector<W>(x.words, x.words + x.length), (std::vector<W>{3, 4, 5}));
    EXPECT_EQ(x.exponent, 9);
    EXPECT_EQ(x.sign, 0);

    // A zero A gives zero with sign flag 0, whatever s is (s = -1 included).
    std::vector<W> none;
    // -1 and 4 are refused below for a nonzero A, so a zero A must be settled before the divider
    // is built.
    for (S s : {S(3), S(-1), S(4)}) {
        // Set back to 1 in each round so that a sign left untouched by the call would show.
        x.sign = 1;
        x.set_div_sW(2, default_context(), view_of(none, 0, 1), s);
        EXPECT_EQ(x.length, 0u);
        EXPECT_EQ(x.exponent, 0);
        EXPECT_EQ(x.sign, 0);
    }

    expect_division_failure<ArithmeticException>("BigFloat::set_div_sW()", "Divide by zero.",
                                        [&] { x.set_div_sW(2, default_context(), a, 0); });
    // s = 1 has a path of its own but -1 does not: its magnitude 1 reaches the divider and is
    // refused there. min / 2 has magnitude B/4, a power of two still in range, hence this message
    // and not the one for size.
    for (S s : {S(-1), S(2), S(-2), S(64), std::numeric_limits<S>::min() / 2}) {
        expect_division_failure<InvalidParametersException>("ShoupDivider()", "Untested with power-of-two.",
                                                   [&] { x.set_div_sW(2, default_context(), a, s); });
    }
    // The magnitude is B/2, which is also a power of two, but the size check comes first.
    expect_division_failure<InvalidParametersException>(
        "ShoupDivider()", "Divisor is too large.",
        [&] { x.set_div_sW(2, default_context(), a, std::numeric_limits<S>::min()); });

    // Too little room: refused before any word is written.
    std::vector<W> room(4, 0x66);
    // p = 3 asks for 5 words and the buffer states 4, one too few.
    BigFloat<W> tight{room.data(), 0, 0, 1, room.data(), 4};
    try {
        tight.set_div_sW(3, default_context(), a, 3);
        ADD_FAILURE() << "no exception";
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "BigFloat::set_div_sW()");
        EXPECT_EQ(e.buffer_size, 4u);
        EXPECT_EQ(e.required_size, 5u);
    }
    // The filler must survive whole, so the size has to be checked before the division starts and
    // not when the room runs out.
    EXPECT_EQ(room, std::vector<W>(4, 0x66));
}

}  // namespace
}  // namespace kvp
