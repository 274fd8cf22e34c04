// The far-memory reciprocal and quotient over the reference far transform,
// held against the in-memory functions and MPFR with I/O buffers sized so
// that one, two or three Newton levels run in far memory; the refusals, the
// residual reports, an estimate damaged before its step caught by the
// step's check, the status items, the release of temporaries and the
// "Large Division" step.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "algorithms/reference_far_setup.h"
#include "swap/far_newton_fixture.h"
#include "core/exceptions.h"
#include "core/text_format.h"
#include "functions/capturing_sink.h"
#include "functions/newton/division.h"
#include "functions/newton/newton_fixture.h"
#include "functions/newton/reciprocal.h"
#include "multiply/recording_node.h"
#include "numbers/word_digits.h"
#include "platform/files/raw_file.h"
#include "platform/system/event_log.h"
#include "support/mpfr_number.h"
#include "support/word_types.h"
#include "swap/swap_division.h"
#include "swap/swap_newton.h"

namespace kvp {
namespace {

using test::FarNumber;
using test::RecordingNode;

// The size helpers pick a buffer that forces a wanted number of far levels, far_levels() confirms
// from the status items that they took place, and the expect functions hold the result against
// MPFR and against the in-memory function at the same precision.
template <typename W>
class SwapDivisionTest : public test::FarNewtonTest<W> {
protected:
    // The base class depends on W, so its members are not found by plain name inside this
    // template. The macro makes names such as Loaded, load, lines and Base usable below.
    KVP_FAR_NEWTON_NAMES(W);

    // What the in-memory reciprocal and division need of the buffer: their
    // figures with the operand regions in whole lines.
    static uint64_t reciprocal_bytes(uint64_t p) {
        const Reciprocal_BigFloatR<W> o(p, 1);
        // Two regions of whole lines, for the operand and the result, come on top of scratch and
        // workspace. This sum must equal the far function's own count to the byte: the tests of
        // the exact plan run with it and with one byte less.
        return o.scratch_bytes + o.workspace_words * sizeof(W) + 2 * lines(o.result_words);
    }
    static uint64_t division_bytes(uint64_t p) {
        const Division_BigFloatR<W> o(p, 1);
        // A quotient has two operands and a result, hence three regions where the reciprocal has
        // two.
        return o.scratch_bytes + o.workspace_words * sizeof(W) + 3 * lines(p + 2);
    }
    // A buffer of at least `floor` bytes for `levels` far reciprocal levels
    // above p's in-memory one, or 0 when p's recursion cannot take that many
    // or the floor holds a level more.
    static uint64_t reciprocal_buffer(uint64_t p, int levels, uint64_t floor = 0) {
        // Follows the recursion, in which a level at q words rests on one at q / 2 + 1. For p = 40
        // and two levels q goes 40, 21, 11: the buffer is sized for 11 words in memory, and above
        // ends at 21.
        uint64_t q = p, above = 0;
        for (int i = 0; i < levels; i++) {
            // A far level needs at least 10 words. From p = 10 one level leads to 6 words, so a
            // second is impossible and the answer is 0.
            if (q < 10) return 0;
            above = q;
            q = q / 2 + 1;
        }
        const uint64_t bytes = std::max(reciprocal_bytes(q), floor);
        // If the level above fits as well, the run would go into memory one level earlier than
        // asked. A large floor can cause this, and the caller must then skip the case or stop.
        if (levels > 0 && reciprocal_bytes(above) <= bytes) return 0;
        return bytes;
    }
    // The far multiplier's memory: the least a quotient's buffer holds.
    static constexpr uint64_t kMultiplierBytes = 4096;

    // 1/x and A/B by the in-memory functions at p.
    std::vector<W> memory_reciprocal(const SwapFloat<W>& x, uint64_t p, int64_t& exponent) {
        const Loaded in = load(x, p);
        const Reciprocal_BigFloatR<W> o(p, 1);
        // Gives the run exactly the sizes its object asks for, so an in-memory function that needs
        // more than it states is noticed here too.
        test::GuardedRun<W> m(o.result_words, o.workspace_words, o.scratch_bytes);
        BigFloat<W> T = m.destination();
        o.run(m.context(compute_), nullptr, T, in.view, p, m.workspace_words(), m.workspace_count());
        exponent = T.exponent;
        // T points into memory owned by m, so the words are copied before m goes. The exponent
        // leaves through the reference parameter.
        return std::vector<W>(T.words, T.words + T.length);
    }
    std::vector<W> memory_division(const SwapFloat<W>& A, const SwapFloat<W>& B, uint64_t p, int64_t& exponent) {
        const Loaded a = load(A, p), b = load(B, p);
        const Division_BigFloatR<W> o(p, 1);
        test::GuardedRun<W> m(o.result_words, o.workspace_words, o.scratch_bytes);
        BigFloat<W> T = m.destination();
        o.run(m.context(compute_), nullptr, T, a.view, b.view, m.workspace_words(), m.workspace_count());
        exponent = T.exponent;
        return std::vector<W>(T.words, T.words + T.length);
    }

    // y against 1/x: |x·y - 1| < 2^(3 - p·bits); against the in-memory
    // reciprocal at the same p (both that close to 1/x).
    void expect_reciprocal(const FarNumber<W>& x, uint64_t p, const SwapFloatO<W>& y) {
        const Loaded in = load(x.view, p);
        test::Mpfr xm(64), one(64);
        test::mpfr_of(xm.v, in.view);
        // The p + 8 words beyond the precision of x keep the rounding of the reference far below
        // the tolerance.
        test::Mpfr want(mpfr_get_prec(xm.v) + (p + 8) * word_bits);
        mpfr_ui_div(want.v, 1, xm.v, MPFR_RNDN);
        int64_t e = 0;
        std::vector<W> mw = memory_reciprocal(x.view, p, e);
        test::Mpfr mem((mw.size() + 2) * word_bits);
        test::far_to_mpfr<W>(mem.v, mw, e, x.view.sign);
        // The bound against the in-memory result is one bit wider, 5 instead of 4, because both
        // results may be off, in opposite directions, and the two errors then add up.
        Base::expect_close(y, p, x.view.sign, want.v, 4.0, "against 1/x", mem.v, 5.0,
                           "against the in-memory reciprocal");
    }
    void expect_quotient(const FarNumber<W>& A, const FarNumber<W>& B, uint64_t p, const SwapFloatO<W>& q) {
        const Loaded a = load(A.view, p), b = load(B.view, p);
        test::Mpfr am(64), bm(64);
        test::mpfr_of(am.v, a.view);
        test::mpfr_of(bm.v, b.view);
        test::Mpfr want(mpfr_get_prec(am.v) + mpfr_get_prec(bm.v) + (p + 8) * word_bits);
        mpfr_div(want.v, am.v, bm.v, MPFR_RNDN);
        // Equal signs give a positive quotient, with 1 for positive and 0 for negative.
        const uint8_t sign = A.view.sign == B.view.sign ? 1 : 0;
        int64_t e = 0;
        std::vector<W> mw = memory_division(A.view, B.view, p, e);
        test::Mpfr mem((mw.size() + 2) * word_bits);
        test::far_to_mpfr<W>(mem.v, mw, e, sign);
        Base::expect_close(q, p, sign, want.v, 4.0, "against A/B", mem.v, 5.0, "against the in-memory division");
    }

    // Items pushed before the in-memory solve: the far levels.
    static int far_levels(const RecordingNode& node) {
        // A far quotient step shows "R 0" and a far reciprocal level "G 0". A division with one
        // far reciprocal below it thus pushes R 0, G 0 and then the loading item, which counts as
        // 2.
        return Base::pushed_before(node, "Y  Loading...", {"G 0", "R 0"});
    }
};
using test::WordTypes;
TYPED_TEST_SUITE(SwapDivisionTest, WordTypes);

TYPED_TEST(SwapDivisionTest, ReciprocalAgreesOverOneTwoAndThreeFarLevels) {
    using W = TypeParam;
    std::mt19937_64 rng(4101 + sizeof(W));
    int over = 0;
    for (uint64_t p : {10u, 11u, 12u, 19u, 25u, 40u, 64u, 99u, 128u, 257u, 500u, 1000u, 2000u}) {
        for (int levels : {1, 2, 3}) {
            const uint64_t bytes = this->reciprocal_buffer(p, levels);
            // Zero means that this p cannot run with exactly this many far levels, as with p = 10
            // and two of them.
            if (bytes == 0) continue;
            SCOPED_TRACE(testing::Message() << "p " << p << ", " << levels << " far levels");
            // x is 1 to 12 words longer than the precision, so the function also has to cut its
            // operand. The exponent drawn below puts the top word between B^-6 and B^4, on both
            // sides of 1.
            const uint64_t n = p + 1 + rng() % 12;
            const uint8_t sign = uint8_t(rng() & 1);
            FarNumber<W> x(test::random_float_words<W>(rng, n, int(rng() % 3)), int64_t(rng() % 11) - 5 - int64_t(n),
                           sign);
            const SwapContext ctx = this->context(bytes);
            RecordingNode node;
            const Reciprocal_SwapFloatO<W> object(ctx, p);
            const SwapFloatO<W> y = object.run(ctx, &node, x.view, p);
            this->expect_clean_run(node, y, levels, this->far_levels(node));
            this->expect_reciprocal(x, p, y);
            over += this->saw(node, "T  O1M ") ? 1 : 0;
            // One of the two correction paths must show up, and not both. Equal answers would mean
            // that no far correction ran or that the levels of one run disagreed on the side of
            // the estimate.
            EXPECT_NE(this->saw(node, "T  O1M "), this->saw(node, "T  U2M "));
        }
    }
    // The loops skip combinations without a buffer; this guards against a test that passes because
    // too little was run.
    this->expect_each_level_ran(5);
    // The estimates come perturbed up: over-estimates.
    EXPECT_GT(over, 0);
}

// The far reciprocal solves in memory exactly when the buffer holds the
// in-memory plan, which its steps count: in that buffer the in-memory run
// fits (a plan below its steps would be refused), and a byte less takes one
// far level more.
TYPED_TEST(SwapDivisionTest, ReciprocalSolvesInMemoryExactlyAtItsPlan) {
    using W = TypeParam;
    std::mt19937_64 rng(4102 + sizeof(W));
    for (uint64_t p : {10u, 11u, 19u, 20u, 33u, 64u, 99u, 163u, 321u, 700u, 1500u}) {
        for (int levels : {0, 1, 2}) {
            const uint64_t bytes = this->reciprocal_buffer(p, levels);
            if (bytes == 0) continue;
            for (const uint64_t buffer : {bytes, bytes - 1}) {
                // With one byte less the plan no longer fits and the recursion has to go one level
                // deeper.
                const int want = levels + (buffer < bytes ? 1 : 0);
                // The deeper run must itself be possible. For p = 10 and one level the smaller
                // buffer would call for a second level at 6 words, so that half of the case is
                // left out.
                if (buffer < bytes && this->reciprocal_buffer(p, want) == 0) continue;
                SCOPED_TRACE(testing::Message() << "p " << p << ", buffer " << buffer << ", " << want << " far levels");
                const uint64_t n = p + 1 + rng() % 12;
                FarNumber<W> x(test::random_float_words<W>(rng, n, int(rng() % 3)), -int64_t(n), uint8_t(rng() & 1));
                const SwapContext ctx = this->context(buffer);
                RecordingNode node;
                const SwapFloatO<W> y = Reciprocal_SwapFloatO<W>(ctx, p).run(ctx, &node, x.view, p);
                EXPECT_EQ(this->far_levels(node), want);
                EXPECT_TRUE(this->guards_intact());
                this->expect_reciprocal(x, p, y);
            }
        }
    }
}

TYPED_TEST(SwapDivisionTest, QuotientAgreesOverOneTwoAndThreeFarLevels) {
    using W = TypeParam;
    std::mt19937_64 rng(4201 + sizeof(W));
    for (uint64_t p : {10u, 13u, 22u, 40u, 77u, 130u, 301u, 640u, 1200u, 2000u}) {
        for (int levels : {1, 2, 3}) {
            // The division's own step, then levels - 1 reciprocal levels.
            const uint64_t bytes = this->reciprocal_buffer(p / 2 + 1, levels - 1);
            // A buffer that holds the whole division would let it run in memory without its far
            // step, and the expected level count would be wrong.
            if (bytes == 0 || bytes >= this->division_bytes(p)) continue;
            SCOPED_TRACE(testing::Message() << "p " << p << ", " << levels << " far levels");
            // The numerator may be anything from one word to longer than the precision, while the
            // divisor always exceeds it. For p = 40 the ranges are 1 to 48 and 41 to 49 words.
            const uint64_t na = 1 + rng() % (p + 8), nb = p + 1 + rng() % 9;
            FarNumber<W> A(test::random_float_words<W>(rng, na, int(rng() % 3)), int64_t(rng() % 21) - 10,
                           uint8_t(rng() & 1));
            FarNumber<W> B(test::random_float_words<W>(rng, nb, int(rng() % 3)), int64_t(rng() % 21) - 10 - int64_t(nb),
                           uint8_t(rng() & 1));
            const SwapContext ctx = this->context(bytes);
            RecordingNode node;
            Division_SwapFloatO<W> object(ctx, p);
            // The reference transform uses none of the memory it asks for:
            // smaller buffers let short quotients run in far memory.
            object.min_workspace_bytes = 2 * sizeof(W);
            const SwapFloatO<W> q = object.run(ctx, &node, A.view, B.view);
            this->expect_clean_run(node, q, levels, this->far_levels(node));
            this->expect_quotient(A, B, p, q);
        }
    }
    this->expect_each_level_ran(2);
}

// The same for the quotient: its in-memory plan, counted from its step, is
// the buffer at which it stops taking a far step.
TYPED_TEST(SwapDivisionTest, QuotientSolvesInMemoryExactlyAtItsPlan) {
    using W = TypeParam;
    std::mt19937_64 rng(4202 + sizeof(W));
    int ran = 0;
    for (uint64_t p : {10u, 13u, 40u, 77u, 301u, 1200u}) {
        const uint64_t bytes = this->division_bytes(p);
        // A byte less runs the quotient's step far, its reciprocal in memory.
        if (this->reciprocal_bytes(p / 2 + 1) > bytes - 1) continue;
        for (const uint64_t buffer : {bytes, bytes - 1}) {
            SCOPED_TRACE(testing::Message() << "p " << p << ", buffer " << buffer);
            const uint64_t na = 1 + rng() % (p + 8), nb = p + 1 + rng() % 9;
            FarNumber<W> A(test::random_float_words<W>(rng, na, int(rng() % 3)), int64_t(rng() % 21) - 10,
                           uint8_t(rng() & 1));
            FarNumber<W> B(test::random_float_words<W>(rng, nb, int(rng() % 3)), int64_t(rng() % 21) - 10 - int64_t(nb),
                           uint8_t(rng() & 1));
            const SwapContext ctx = this->context(buffer);
            RecordingNode node;
            Division_SwapFloatO<W> object(ctx, p);
            object.min_workspace_bytes = 2 * sizeof(W);
            const SwapFloatO<W> q = object.run(ctx, &node, A.view, B.view);
            // The full plan solves in memory with no far level; one byte less takes the quotient's
            // step and nothing further.
            EXPECT_EQ(this->far_levels(node), buffer < bytes ? 1 : 0);
            EXPECT_TRUE(this->guards_intact());
            this->expect_quotient(A, B, p, q);
            ran++;
        }
    }
    // Six precisions with two buffers give at most 12 runs. Asking for 8 means that at least four
    // precisions were not skipped.
    EXPECT_GE(ran, 8);
}

TYPED_TEST(SwapDivisionTest, QuotientsWhoseResidualCrossesAWordBoundary) {
    using W = TypeParam;
    std::mt19937_64 rng(4301 + sizeof(W));
    const uint64_t p = 40;
    // Sized for the 21-word reciprocal in memory, so the quotient's own step is the one that runs
    // far.
    const uint64_t bytes = this->reciprocal_buffer(p / 2 + 1, 0);
    for (int round = 0; round < 24; round++) {
        SCOPED_TRACE(round);
        // A = B·c exactly: A's words below its top few are zero, and B·q0
        // lands just above or just below it. A one unit lower far down
        // makes them all ones instead.
        const std::vector<W> b = test::random_float_words<W>(rng, 2 + rng() % 3);
        const std::vector<W> c = test::random_float_words<W>(rng, 2 + rng() % 3);
        test::Mpz bz, cz;
        test::mpz_from_words<W>(bz.v, b.data(), b.size());
        test::mpz_from_words<W>(cz.v, c.data(), c.size());
        mpz_mul(bz.v, bz.v, cz.v);
        // Odd rounds move the product up by 30 words and subtract one. The borrow runs through the
        // zeros and turns the 30 low words into all ones, while the value changes by one unit at
        // the very bottom.
        const uint64_t shift = (round % 2 == 1) ? 30 : 0;
        mpz_mul_2exp(bz.v, bz.v, shift * uint64_t(sizeof(W) * 8));
        if (shift != 0) mpz_sub_ui(bz.v, bz.v, 1);
        // The bit count is rounded up to whole words. The export writes the lowest word first, the
        // order FarNumber takes, and the vector is then cut to the count it reports.
        std::vector<W> a((mpz_sizeinbase(bz.v, 2) + uint64_t(sizeof(W) * 8) - 1) / uint64_t(sizeof(W) * 8));
        size_t count = 0;
        mpz_export(a.data(), &count, -1, sizeof(W), 0, 0, bz.v);
        a.resize(count);
        // The exponent takes the shift back, so odd and even rounds have the same size of
        // quotient. The signs go through all four pairs: round 0 has both negative, round 3 only
        // A, round 4 only B, round 1 neither.
        FarNumber<W> A(a, -int64_t(shift) - 3, uint8_t(round % 3 != 0)), B(b, 2, uint8_t(round % 4 != 0));
        const SwapContext ctx = this->context(bytes);
        Division_SwapFloatO<W> object(ctx, p);
        object.min_workspace_bytes = 2 * sizeof(W);
        const SwapFloatO<W> q = object.run(ctx, nullptr, A.view, B.view);
        this->expect_quotient(A, B, p, q);
    }
}

TYPED_TEST(SwapDivisionTest, AnExactReciprocalReturnsTheEstimate) {
    using W = TypeParam;
    // A power of two has an exact reciprocal: x is 2^5·B^-2, so 1/x is 2^(bits - 5)·B, which is
    // one word at exponent 1. With 64-bit words that word is 2^59.
    FarNumber<W> x({W(1) << 5}, -2, 1);
    const uint64_t p = 40;
    const SwapContext ctx = this->context(this->reciprocal_buffer(p, 1));
    RecordingNode node;
    const SwapFloatO<W> y = Reciprocal_SwapFloatO<W>(ctx, p).run(ctx, &node, x.view, p);
    EXPECT_EQ(test::view_words(static_cast<const SwapFloat<W>&>(y)), std::vector<W>{W(1) << (sizeof(W) * 8 - 5)});
    EXPECT_EQ(y.exp, 1);
    // The residual of an exact estimate is zero, so neither the over nor the under correction may
    // run, and the result keeps its single word instead of being filled up to p.
    EXPECT_FALSE(this->saw(node, "T  O1M "));
    EXPECT_FALSE(this->saw(node, "T  U2M "));
}

TYPED_TEST(SwapDivisionTest, StatusItemsOfOneFarLevel) {
    using W = TypeParam;
    std::mt19937_64 rng(4401);
    // h is the precision of the estimate below the far step, 40 / 2 + 1 = 21, and appears in the
    // digits item.
    const uint64_t p = 40, h = 21;
    FarNumber<W> x(test::random_float_words<W>(rng, 50), -50, 1);
    const SwapContext ctx = this->context(this->reciprocal_buffer(p, 1));
    RecordingNode node;
    const SwapFloatO<W> y = Reciprocal_SwapFloatO<W>(ctx, p).run(ctx, &node, x.view, p);
    std::vector<std::string> seen = node.pushed();
    const std::string digits = "Y " + to_string_paren('Y', digits_in_words<W>(int64_t(h))).text;
    const std::vector<std::string> head{"G 0", "Y  Loading...", "T :"};
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 3), head);
    const std::vector<std::string> step{"T  0M ", digits, "w   ", "T MA-", "T MB-", "T MI-"};
    // Searches for the items as one unbroken run, so an extra item in between fails the test as
    // much as a missing one.
    EXPECT_NE(std::search(seen.begin(), seen.end(), step.begin(), step.end()), seen.end());
    // The in-memory steps below show theirs without the blank.
    const auto stored = std::find(seen.begin(), seen.end(), "Y  Storing...");
    ASSERT_NE(stored, seen.end());
    // The search ends at the storing item and returns that end when nothing matches. Equality
    // therefore means that the far sequence does not occur before the in-memory result is stored.
    EXPECT_EQ(std::search(seen.begin(), stored, step.begin(), step.end()), stored);
    EXPECT_TRUE(this->saw(node, "Y  Storing..."));
    // The branch is read from the items after storing, because in-memory steps before it may show
    // the same labels.
    const std::vector<std::string> far(stored, seen.end());
    const bool over = std::find(far.begin(), far.end(), "T  O1M ") != far.end();
    EXPECT_NE(over, std::find(far.begin(), far.end(), "T  U2M ") != far.end());
    EXPECT_EQ(this->saw(node, "T  O2A "), over);
    EXPECT_EQ(this->saw(node, "T  U1N "), !over);
    EXPECT_EQ(this->saw(node, "T  U3A "), !over);
    EXPECT_TRUE(node.open.empty());

    // Without a node the same words.
    const SwapFloatO<W> quiet = Reciprocal_SwapFloatO<W>(ctx, p).run(ctx, nullptr, x.view, p);
    EXPECT_EQ(test::view_words(static_cast<const SwapFloat<W>&>(quiet)),
              test::view_words(static_cast<const SwapFloat<W>&>(y)));
    EXPECT_EQ(quiet.exp, y.exp);
}

TYPED_TEST(SwapDivisionTest, Refusals) {
    using W = TypeParam;
    std::mt19937_64 rng(4501);
    FarNumber<W> x(test::random_float_words<W>(rng, 30), -30, 1), zero({}, 0, 1);
    // The tiny buffer serves the refusals that concern p alone. The other one holds exactly the
    // multiplier's minimum, so that a division by zero gets past the size check and is refused for
    // its divisor.
    const SwapContext tiny = this->context(64), least = this->context(this->kMultiplierBytes);
    using Case = typename TestFixture::Refusal;
    const SwapContext two = this->context(this->reciprocal_buffer(40, 2));
    const std::vector<Case> cases{
        {"reciprocal below 10 words", [&] { Reciprocal_SwapFloatO<W>(tiny, 9).run(tiny, nullptr, x.view, 9); },
         "Reciprocal_SwapFloatO::run(): 9 10"},
        {"reciprocal of 1 word", [&] { Reciprocal_SwapFloatO<W>(tiny, 1).run(tiny, nullptr, x.view, 1); },
         "Reciprocal_SwapFloatO::run(): 1 10"},
        {"reciprocal above its plan", [&] { Reciprocal_SwapFloatO<W>(two, 20).run(two, nullptr, x.view, 21); },
         "Reciprocal_SwapFloatO::run(): p is larger than plan."},
        {"reciprocal of zero", [&] { Reciprocal_SwapFloatO<W>(two, 40).run(two, nullptr, zero.view, 40); },
         "Reciprocal_BigFloatR_E::run(): Divide by zero."},
        {"division below 10 words", [&] {
             Division_SwapFloatO<W> object(tiny, 9);
             // Lowered to the 64 bytes the buffer has, so that the minimum buffer cannot be the
             // reason for the refusal and the message about p is what is tested.
             object.min_workspace_bytes = 64;
             object.run(tiny, nullptr, x.view, x.view);
         },
         "Division_SwapFloatO::run(): 9 10"},
        {"division below its minimum buffer",
         [&] {
             // 64 bytes under the default minimum, which this object keeps: the message gives 4032
             // and 4096.
             const SwapContext small = this->context(this->kMultiplierBytes - 64);
             Division_SwapFloatO<W>(small, 40).run(small, nullptr, x.view, x.view);
         },
         "Division_SwapFloatO::run(): " + std::to_string(this->kMultiplierBytes - 64) + " " +
             std::to_string(this->kMultiplierBytes)},
        {"division by zero", [&] { Division_SwapFloatO<W>(least, 40).run(least, nullptr, x.view, zero.view); },
         "Reciprocal_BigFloatR_E::run(): Divide by zero."},
    };
    this->expect_refusals(cases);

    // A buffer off a 64-byte line is refused where the in-memory solve cuts it.
    const SwapContext off = this->misaligned_context(this->reciprocal_bytes(12) + 64);
    EXPECT_EQ(test::failure([&] { Reciprocal_SwapFloatO<W>(off, 12).run(off, nullptr, x.view, 12); }),
              "AlignedBufferC::AlignedBufferC(): Pointer is misaligned.");
}

TYPED_TEST(SwapDivisionTest, ResidualReports) {
    using W = TypeParam;
    const W ones = W(~W(0));
    const char* name = "Reciprocal_SwapFloatO::run()";
    // The estimate is judged by the word just below the given place. over covers B^-10 and B^-9,
    // so at -7 the word at B^-8 is an implied zero: over. under has all ones at B^-9, the sign of
    // a negative residual. odd has 123 there, which is neither and counts as failed convergence.
    FarNumber<W> over({5, 7}, -10, 1), under({3, ones, ones}, -11, 1), odd({9, 123}, -10, 1);
    EXPECT_EQ(far_residual_estimate<W>(name, over.view, -7), NewtonEstimate::over);
    EXPECT_EQ(far_residual_estimate<W>(name, under.view, -8), NewtonEstimate::under);
    EXPECT_EQ(test::failure([&] { far_residual_estimate<W>(name, odd.view, -8); }),
              std::string(name) + ": Convergence Failure:\n    top = 123");
    // The size test: the top of the residual above 2 - h.
    EXPECT_NO_THROW(check_far_residual<W>(name, NewtonEstimate::over, over.view, 10));  // top -8 = 2 - 10
    // For h = 11 the top may be at most 2 - 11 = -9, and this residual reaches -8, one word too
    // high.
    EXPECT_EQ(test::failure([&] { check_far_residual<W>(name, NewtonEstimate::over, over.view, 11); }),
              std::string(name) + ": Over-Estimate -> Convergence Failure:\n    Maximum Error = -11\n"
                                  "    Actual Error  = -8");
    // The same residual is passed as an under-estimate: the kind given selects the wording, while
    // the size test stays the same.
    EXPECT_EQ(test::failure([&] { check_far_residual<W>(name, NewtonEstimate::under, over.view, 12); }),
              std::string(name) + ": Under-Estimate -> Convergence Failure:\n    Maximum Error = -12\n"
                                  "    Actual Error  = -8");
    FarNumber<W> none({}, 0, 1);
    // An empty residual means no error at all, so it passes for any h and its exponent is not
    // considered.
    EXPECT_NO_THROW(check_far_residual<W>(name, NewtonEstimate::under, none.view, 30));
}

TYPED_TEST(SwapDivisionTest, AZeroNumeratorReadsNothingOfTheDivisor) {
    using W = TypeParam;
    std::mt19937_64 rng(4601);
    test::InMemoryFarAllocator spy;
    bool touched = false;
    FarNumber<W> b(spy, test::random_float_words<W>(rng, 30), -30, 1), zero_b(spy, {}, 0, 1);
    // Set after both divisors exist, since writing them goes through the same allocator and would
    // already count as a touch.
    spy.set_failure_hook([&](const test::InMemoryFarArray&, bool, uint64_t, uint64_t) { touched = true; });
    FarNumber<W> zero({}, 0, 1);
    // The smaller buffer is the bare minimum and the larger one also holds the division at 40
    // words, so the early return is tested where the quotient would run far and where it would run
    // in memory.
    for (uint64_t bytes : {this->kMultiplierBytes, this->kMultiplierBytes + this->division_bytes(40)}) {
        const SwapContext ctx = this->context(bytes);
        for (const FarNumber<W>* B : {&b, &zero_b}) {
            // A zero numerator wins over a zero divisor: 0 / 0 returns zero here instead of
            // raising the divide by zero error.
            const SwapFloatO<W> q = Division_SwapFloatO<W>(ctx, 40).run(ctx, nullptr, zero.view, B->view);
            EXPECT_EQ(q.L, 0u);
            // The zero result must not even own an allocation.
            EXPECT_EQ(q.storage, nullptr);
        }
    }
    EXPECT_FALSE(touched);
}

TYPED_TEST(SwapDivisionTest, TemporariesGoWhenATransferFails) {
    using W = TypeParam;
    std::mt19937_64 rng(4701);
    FarNumber<W> A(test::random_float_words<W>(rng, 200), -100, 1), B(test::random_float_words<W>(rng, 210), -7, 0);
    const uint64_t p = 400;
    // The floor is needed because these divisions keep their default minimum. The reciprocal goes
    // 201, 101, 51 words, which with the quotient's own step makes three far levels whose
    // temporaries are at stake.
    const uint64_t bytes = this->reciprocal_buffer(p / 2 + 1, 2, this->kMultiplierBytes);
    ASSERT_NE(bytes, 0u);
    const SwapContext ctx = this->context(bytes);
    // Count the transfers of a whole run, then fail each tenth of the way.
    uint64_t transfers = 0;
    this->setup_.allocator.set_failure_hook(
        [&](const test::InMemoryFarArray&, bool, uint64_t, uint64_t) { transfers++; });
    { const SwapFloatO<W> q = Division_SwapFloatO<W>(ctx, p).run(ctx, nullptr, A.view, B.view); }
    // Also keeps the step of the loop below above zero; with fewer than ten transfers transfers /
    // 10 would be 0 and the loop would not end.
    ASSERT_GT(transfers, 10u);
    // With 95 transfers, for example, the step is 9 and the failures fall on transfers 1, 10, 19
    // and so on up to 91, from the first loads to near the end.
    for (uint64_t k = 1; k < transfers; k += transfers / 10) {
        SCOPED_TRACE(k);
        this->setup_.allocator.fail_transfer(k);
        EXPECT_THROW(Division_SwapFloatO<W>(ctx, p).run(ctx, nullptr, A.view, B.view), FileIO::FileException);
        // A and B do not live in this allocator, so anything still in use would be a temporary the
        // unwinding left behind.
        EXPECT_EQ(this->setup_.allocator.bytes_in_use(), 0u);
    }
}

// Each far Newton step checks its residual: an estimate damaged before its
// step (the reciprocal's y0, or the quotient's reciprocal of B) leaves a
// residual whose top word is no sign word, and the division fails with its
// temporaries released instead of returning a value. Untouched, the same
// division passes.
TYPED_TEST(SwapDivisionTest, ADamagedEstimateFailsItsStepsCheck) {
    using W = TypeParam;
    std::mt19937_64 rng(4751);
    FarNumber<W> A(test::random_float_words<W>(rng, 200), -100, 1), B(test::random_float_words<W>(rng, 210), -7, 0);
    const uint64_t p = 400;
    const uint64_t bytes = this->reciprocal_buffer(p / 2 + 1, 2, this->kMultiplierBytes);
    ASSERT_NE(bytes, 0u);
    const SwapContext ctx = this->context(bytes);
    using Hook = std::function<void(SwapFloatO<W>&)>;
    // A reference to hooks shared with the division code, not a local copy: what is set here stays
    // in force until it is cleared.
    SwapDivisionHooks<W>& hooks = swap_division_hooks<W>();
    // Pairs a hook, named by a pointer to member, with the function that has to notice the damage
    // and the start of its message.
    struct Case {
        Hook SwapDivisionHooks<W>::*hook;
        const char* function;
        const char* message;
    };
    for (const Case& c : {Case{&SwapDivisionHooks<W>::reciprocal, "Reciprocal_SwapFloatO::run()",
                               "Convergence Failure:\n    top = "},
                          Case{&SwapDivisionHooks<W>::quotient, "Division_SwapFloatO::run()",
                               "Convergence Failure:\n    topA = "}}) {
        SCOPED_TRACE(c.function);
        int seen = 0;
        hooks.*c.hook = [&seen](SwapFloatO<W>& y) {
            // Damages the first estimate and leaves later ones alone, while still counting them.
            if (seen++ != 0) return;
            // The byte offset of the top word: y starts at T and its highest word is number L - 1.
            const uint64_t at = y.T + sizeof(W) * (y.L - 1);
            W w = 0;
            y.data->load(&w, at, sizeof(W));
            // Flips the second highest bit of the top word. This moves the estimate by more than a
            // quarter of its value, far beyond what a Newton step could repair.
            w ^= W(1) << (sizeof(W) * 8 - 2);
            y.data->store(&w, at, sizeof(W));
        };
        try {
            const SwapFloatO<W> q = Division_SwapFloatO<W>(ctx, p).run(ctx, nullptr, A.view, B.view);
            ADD_FAILURE() << "a damaged estimate passed";
        } catch (const AlgorithmFailedException& e) {
            // The function name shows which step noticed the damage: the quotient's case must not
            // be reported by the reciprocal, nor the other way round.
            EXPECT_EQ(e.function, c.function);
            EXPECT_EQ(e.message.rfind(c.message, 0), 0u) << e.message;
        }
        // Cleared before the next case, because the hooks are shared and the function stored here
        // refers to seen, which ends with this pass of the loop.
        hooks.*c.hook = nullptr;
        // One call means that the step using the damaged estimate failed at once; a second would
        // show that the run had gone on to another estimate.
        EXPECT_EQ(seen, 1);
        EXPECT_EQ(this->setup_.allocator.bytes_in_use(), 0u);
    }
    const SwapFloatO<W> q = Division_SwapFloatO<W>(ctx, p).run(ctx, nullptr, A.view, B.view);
    this->expect_quotient(A, B, p, q);
    EXPECT_TRUE(this->guards_intact());
}

TYPED_TEST(SwapDivisionTest, LargeDivisionIsShownAndLogged) {
    using W = TypeParam;
    std::mt19937_64 rng(4801);
    FarNumber<W> A(test::random_float_words<W>(rng, 60), -3, 1), B(test::random_float_words<W>(rng, 45), 3, 1);
    const uint64_t p = 400;
    // One far reciprocal level below the quotient's step, which is why the line checked further
    // down grows first by R:0 and then by G:0.
    const uint64_t bytes = this->reciprocal_buffer(p / 2 + 1, 1, this->kMultiplierBytes);
    ASSERT_NE(bytes, 0u);
    SwapContext ctx = this->context(bytes);
    EventLog log;
    ctx.event_log = &log;
    test::CapturingSink sink;
    const Division_SwapFloatO<W> object(ctx, p);
    const SwapFloatO<W> q = object.large(ctx, &sink, A.view, B.view);
    this->expect_quotient(A, B, p, q);
    EXPECT_EQ(test::log_lines(log), std::vector<std::string>{"Large Division"});
    EXPECT_EQ(sink.titles, std::vector<std::string>{"Large Division..."});
    EXPECT_EQ(sink.ended, 1);
    ASSERT_EQ(sink.nodes.size(), 1u);
    const std::vector<std::string>& r = sink.nodes[0]->redraws;
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(r[0], "w:Iterating: ");
    EXPECT_EQ(r[1], "w:Iterating: |R:0");
    EXPECT_EQ(r[2], "w:Iterating: |R:0|G:0");
    // The items drawn on the line must have been taken off again when the section ended.
    EXPECT_TRUE(sink.nodes[0]->line.empty());

    // Without parent and log: the same quotient, nothing shown.
    SwapContext quiet = ctx;
    quiet.event_log = nullptr;
    const SwapFloatO<W> same = object.large(quiet, nullptr, A.view, B.view);
    EXPECT_EQ(test::view_words(static_cast<const SwapFloat<W>&>(same)),
              test::view_words(static_cast<const SwapFloat<W>&>(q)));
    EXPECT_EQ(same.exp, q.exp);
    // The log is still in scope but detached from this context, so its single line from the first
    // call must remain the only one.
    EXPECT_EQ(test::log_lines(log).size(), 1u);

    // A failing division still ends its section.
    FarNumber<W> zero({}, 0, 1);
    test::CapturingSink failing;
    // The exception passes through large(), which has to close its section on the way out, or the
    // display would keep a title for work that has stopped.
    EXPECT_THROW(object.large(ctx, &failing, A.view, zero.view), ArithmeticException);
    EXPECT_EQ(failing.ended, 1);
    EXPECT_TRUE(failing.nodes[0]->line.empty());
}

}  // namespace
}  // namespace kvp
