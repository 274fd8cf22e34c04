// The far-memory inverse n-th root over the reference far transform, held
// against the in-memory root and MPFR with I/O buffers sized so that one,
// two or three Newton levels run in far memory; exact roots, the refusals,
// the status items, the release of temporaries and the titled step.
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
#include "functions/newton/newton_fixture.h"
#include "functions/roots/nth_root.h"
#include "multiply/recording_node.h"
#include "numbers/word_digits.h"
#include "platform/files/raw_file.h"
#include "platform/system/event_log.h"
#include "support/mpfr_number.h"
#include "support/word_types.h"
#include "swap/swap_nth_root.h"

namespace kvp {
namespace {

using test::FarNumber;
using test::RecordingNode;

// Runs the far-memory inverse n-th root for odd and even degrees, which take separate routes with
// different status items and error names. The suite derives its buffer sizes itself: level_buffer
// follows the precisions down the recursion and returns the in-memory footprint of the one where
// the far levels should stop. A test builds a context from that size, runs the root with a
// recording node, and hands the result to expect_root, which compares it with MPFR and with the
// in-memory root. Loops must skip a size of 0, and checks of the allocator in setup_ need earlier
// results to be gone.
template <typename W>
class SwapNthRootTest : public test::FarNewtonTest<W> {
protected:
    KVP_FAR_NEWTON_NAMES(W);


    // What the in-memory root needs of the buffer at p words: its two
    // regions in whole lines, its block of temporaries and its scratch.
    static uint64_t memory_bytes(uint64_t p) {
        const InvNthRootFloat_BigFloatR_P<W> o(p, 1);
        // The block is counted in words and the scratch in bytes, hence the one factor. The two
        // regions are rounded up separately because each starts on a line of its own.
        return o.layout.scratch_bytes + o.block_words * sizeof(W) + 2 * lines(o.layout.result_words);
    }
    // A buffer for exactly `levels` far levels above p's in-memory one, or 0
    // when p's recursion cannot take that many.
    static uint64_t level_buffer(uint64_t p, int levels) {
        // q is the precision the recursion has reached and above the one before it. After the loop
        // q is to be solved in memory, while above is the last that must still run in far memory.
        uint64_t q = p, above = 0;
        for (int i = 0; i < levels; i++) {
            // A far level needs at least 10 words, so the test comes before each halving. For p =
            // 9 and one level it gives 0 at once.
            if (q < 10) return 0;
            above = q;
            q = nth_root_half(q);
        }
        const uint64_t bytes = memory_bytes(q);
        // The footprint may be no larger at above than at q. The buffer would then hold above as
        // well, and the run would turn to memory one level too early, so such a pair is given up.
        if (levels > 0 && memory_bytes(above) <= bytes) return 0;
        return bytes;
    }

    // x^(-1/n) by the in-memory root at p.
    std::vector<W> memory_root(const SwapFloat<W>& x, W n, uint64_t p, int64_t& exponent) {
        const Loaded in = load(x, p);
        const InvNthRootFloat_BigFloatR_P<W> o(p, 1);
        test::GuardedRun<W> m(o.layout.result_words, o.block_words, o.layout.scratch_bytes);
        BigFloat<W> T = m.destination();
        o.run(m.context(compute_), nullptr, T, n, in.view, p, m.workspace_words(), m.workspace_count());
        // A reference that wrote outside its own regions would be worthless, so its guards are
        // checked before its words are used.
        EXPECT_TRUE(m.guards_intact());
        exponent = T.exponent;
        // Copied out because T lies in the memory of m, which ends with this function.
        return std::vector<W>(T.words, T.words + T.length);
    }

    // y against x^(-1/n) and the in-memory root at p, both to p words.
    void expect_root(const FarNumber<W>& x, W n, uint64_t p, const SwapFloatO<W>& y) {
        const Loaded in = load(x.view, p);
        test::Mpfr xm((p + 3) * word_bits);
        test::mpfr_of(xm.v, in.view);
        test::Mpfr want((p + 8) * word_bits);
        // MPFR gives x^(1/n), and the division that follows turns it into x^(-1/n). That makes two
        // roundings, both at p + 8 words and so far below the p-th word. For n = 1 the root is x
        // itself and the result a plain reciprocal.
        mpfr_rootn_ui(want.v, xm.v, static_cast<unsigned long>(n), MPFR_RNDN);
        mpfr_ui_div(want.v, 1, want.v, MPFR_RNDN);
        int64_t e = 0;
        std::vector<W> mw = memory_root(x.view, n, p, e);
        // The precision follows the length of the in-memory result, with two words to spare, so
        // that its conversion loses nothing.
        test::Mpfr mem((mw.size() + 2) * word_bits);
        test::far_to_mpfr<W>(mem.v, mw, e, 1);
        Base::expect_close(y, p, 1, want.v, 6.0, "against x^(-1/n)", mem.v, 6.0, "against the in-memory root");
    }

    // Items pushed before the in-memory solve: the far levels.
    static int far_levels(const RecordingNode& node) { return Base::pushed_before(node, "Y  Loading...", {"G 0"}); }
    // The items in this order, others between them allowed.
    static bool in_order(const std::vector<std::string>& seen, const std::vector<std::string>& items) {
        // A single pass: the search for an item starts behind the match of the one before. In A,
        // x, B the items A, B are found but B, A are not, and an item listed twice must also occur
        // twice.
        auto at = seen.begin();
        for (const std::string& item : items) {
            at = std::find(at, seen.end(), item);
            if (at == seen.end()) return false;
            ++at;
        }
        return true;
    }
};
using test::WordTypes;
TYPED_TEST_SUITE(SwapNthRootTest, WordTypes);

// Crosses five degrees with ten precisions and up to three far levels. Degree 1 is the plain
// reciprocal; 1, 3 and 5 take the odd route, 2 and 8 the even one.
TYPED_TEST(SwapNthRootTest, AgreesOverOneTwoAndThreeFarLevels) {
    using W = TypeParam;
    std::mt19937_64 rng(4901 + sizeof(W));
    int over = 0;
    for (const W n : {W(1), W(2), W(3), W(5), W(8)}) {
        for (uint64_t p : {10u, 12u, 19u, 31u, 64u, 130u, 301u, 640u, 1200u, 2000u}) {
            for (int levels : {1, 2, 3}) {
                const uint64_t bytes = this->level_buffer(p, levels);
                if (bytes == 0) continue;
                SCOPED_TRACE(testing::Message() << "n " << uint64_t(n) << ", p " << p << ", " << levels
                                                << " far levels");
                // From p + 1 to p + 12 words, so the argument is at times hardly longer than the
                // precision and at times has words that cannot matter.
                const uint64_t length = p + 1 + rng() % 12;
                // Taking the length off the exponent leaves a magnitude from -5 to 5 words, so
                // arguments well below and well above 1 both occur.
                FarNumber<W> x(test::random_float_words<W>(rng, length, int(rng() % 3)),
                               int64_t(rng() % 11) - 5 - int64_t(length), 1);
                const SwapContext ctx = this->context(bytes);
                RecordingNode node;
                const SwapFloatO<W> y = InvNthRootFloat_SwapFloatO<W>(p).run(ctx, &node, n, x.view, p);
                // Compares the number of far levels the buffer was cut for with the number the
                // status items show, so a right value from a run of the wrong depth does not pass.
                this->expect_clean_run(node, y, levels, this->far_levels(node));
                this->expect_root(x, n, p, y);
                // Only the even route splits into an over- and an under-estimate, and the
                // over-estimates are counted. The odd route has a single form of this step, so its
                // item must be there in each run.
                if ((n & 1) == 0) {
                            over += this->saw(node, "T  O2D ") ? 1 : 0;
                } else {
                    EXPECT_TRUE(this->saw(node, "T  3D "));
                }
            }
        }
    }
    // Guards against a loop that skipped its pairs for want of a buffer. It must follow the loop.
    this->expect_each_level_ran(10);
    // The estimates come perturbed up, and each far step keeps them above.
    EXPECT_GT(over, 0);
}

TYPED_TEST(SwapNthRootTest, ArgumentsNearAWordBoundary) {
    using W = TypeParam;
    // Roots just below and just above a power of the word: the odd step's
    // window top sees a borrow or a carry, the even step's residual both
    // signs.
    std::mt19937_64 rng(5001 + sizeof(W));
    const W ones = W(~W(0));
    const uint64_t p = 40;
    const uint64_t bytes = this->level_buffer(p, 2);
    // This test has a single precision and nothing to skip to, so a size of 0 has to stop it.
    ASSERT_NE(bytes, 0u);
    for (const W n : {W(1), W(2), W(3), W(5), W(8)}) {
        for (int round = 0; round < 6; round++) {
            SCOPED_TRACE(testing::Message() << "n " << uint64_t(n) << ", round " << round);
            // Even rounds fill x with ones, just below a power of the word base B; odd rounds put
            // a 1 on top of zeros, just above one.
            std::vector<W> words(p + 4, round % 2 == 0 ? ones : W(0));
            words.back() = round % 2 == 0 ? ones : W(1);
            // Changes one of the lowest 20 of the 44 words. The long run of ones or zeros above it
            // stays whole, so x stays close to the power but differs from round to round.
            words[rng() % (p / 2)] = static_cast<W>(rng());
            // The exponent makes the magnitude equal to the round. Rounds 0 and 1 lie just below
            // and just above 1, rounds 2 and 3 around B^2, rounds 4 and 5 around B^4. For degree 2
            // the roots then lie next to 1, B^-1 and B^-2.
            FarNumber<W> x(words, int64_t(round) - int64_t(words.size()), 1);
            const SwapContext ctx = this->context(bytes);
            RecordingNode node;
            const SwapFloatO<W> y = InvNthRootFloat_SwapFloatO<W>(p).run(ctx, &node, n, x.view, p);
            this->expect_root(x, n, p, y);
        }
    }
}

TYPED_TEST(SwapNthRootTest, ExactRootsReturnTheEstimate) {
    using W = TypeParam;
    const uint64_t p = 64;
    const SwapContext ctx = this->context(this->level_buffer(p, 2));
    FarNumber<W> one({W(1)}, 0, 1), four({W(4)}, 0, 1);
    for (const W n : {W(1), W(2), W(3), W(5), W(8)}) {
        SCOPED_TRACE(uint64_t(n));
        RecordingNode node;
        const SwapFloatO<W> y = InvNthRootFloat_SwapFloatO<W>(p).run(ctx, &node, n, one.view, p);
        // The exact result must come through two far levels, not from an in-memory solve that
        // happened to fit.
        EXPECT_EQ(this->far_levels(node), 2);
        // A single word is expected, so the zero words below the 1 are gone here, unlike in the
        // root of 4 below.
        EXPECT_EQ(test::view_words(static_cast<const SwapFloat<W>&>(y)), std::vector<W>{1});
        EXPECT_EQ(y.exp, 0);
        // A residual of zero is neither an over- nor an under-estimate, so neither correction may
        // start.
        EXPECT_FALSE(this->saw(node, "T  U2N "));
        EXPECT_FALSE(this->saw(node, "T  O2D "));
    }
    RecordingNode node;
    const SwapFloatO<W> half = InvNthRootFloat_SwapFloatO<W>(p).run(ctx, &node, W(2), four.view, p);
    // The estimate as the level below left it: 1/2 over zero words.
    const std::vector<W> words = test::view_words(static_cast<const SwapFloat<W>&>(half));
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.back(), W(1) << (sizeof(W) * 8 - 1));
    // Together with the check on the top word this says that all other words are zero. The cast
    // matches the signed type that std::count returns.
    EXPECT_EQ(std::count(words.begin(), words.end(), W(0)), std::ptrdiff_t(words.size() - 1));
    // Magnitude 0 puts the top word at B^-1, and half the base times B^-1 is 1/2 whatever the
    // number of zero words below.
    EXPECT_EQ(half.mag(), 0);
    EXPECT_FALSE(this->saw(node, "T  U2N "));
    EXPECT_FALSE(this->saw(node, "T  O2D "));
}

TYPED_TEST(SwapNthRootTest, StatusItemsOfOneFarLevel) {
    using W = TypeParam;
    std::mt19937_64 rng(5101);
    // h comes from the same function that the buffer search uses, so the expected items follow the
    // recursion if its rule changes.
    const uint64_t p = 64, h = nth_root_half(p);
    FarNumber<W> x(test::random_float_words<W>(rng, 70), -70, 1);
    // With one far level, all items after the in-memory solve belong to the step at p words.
    const SwapContext ctx = this->context(this->level_buffer(p, 1));
    const std::string digits_p = "Y " + to_string_paren('Y', digits_in_words<W>(int64_t(p))).text;
    const std::string digits_h = "Y " + to_string_paren('Y', digits_in_words<W>(int64_t(h))).text;
    {
        RecordingNode node;
        const SwapFloatO<W> y = InvNthRootFloat_SwapFloatO<W>(p).run(ctx, &node, W(3), x.view, p);
        const std::vector<std::string> seen = node.pushed();
        const std::vector<std::string> head{"G 0", "Y  Loading...", "T :"};
        ASSERT_GE(seen.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 3), head);
        // The result of the in-memory solve is stored once it is done, so the far level's items
        // begin right behind this one.
        const auto stored = std::find(seen.begin(), seen.end(), "Y  Storing...");
        ASSERT_NE(stored, seen.end());
        const std::vector<std::string> far(stored + 1, seen.end());
        // The product step's items follow each other; the power's and the
        // streamed passes' own come between the others.
        const std::vector<std::string> step{"T  1M ", digits_p, "w   ", "T MA-", "T MB-", "T MI-"};
        // std::search wants the six items next to each other, while in_order below allows others
        // in between.
        EXPECT_NE(std::search(far.begin(), far.end(), step.begin(), step.end()), far.end());
        EXPECT_TRUE(this->in_order(far, {"T  0P ", "T  1M ", "T  2A ", "T  3D ", "T  4A "}));
        EXPECT_TRUE(node.open.empty());

        const SwapFloatO<W> quiet = InvNthRootFloat_SwapFloatO<W>(p).run(ctx, nullptr, W(3), x.view, p);
        // A run without a node must give the same words, not merely a close value.
        EXPECT_EQ(test::view_words(static_cast<const SwapFloat<W>&>(quiet)),
                  test::view_words(static_cast<const SwapFloat<W>&>(y)));
        EXPECT_EQ(quiet.exp, y.exp);
    }
    {
        RecordingNode node;
        const SwapFloatO<W> y = InvNthRootFloat_SwapFloatO<W>(p).run(ctx, &node, W(2), x.view, p);
        // Which side the estimate falls on depends on the random argument, so the run is asked
        // first and the matching list is then required in full. The under-estimate has one step
        // more, so its later numbers are one higher.
        const bool under = this->saw(node, "T  U2N ");
        const std::vector<std::string> correction =
            under ? std::vector<std::string>{"T  U3D ", "T  U4M ", digits_h, "T   ", "T MA-", "T MB-", "T MI-",
                                             "T  U5A "}
                  : std::vector<std::string>{"T  O2D ", "T  O3M ", digits_h, "T   ", "T MA-", "T MB-", "T MI-",
                                             "T  O4A "};
        EXPECT_TRUE(this->in_order(node.pushed(), correction));
        // Shows that the branches exclude each other: the over-estimate's item may appear only if
        // the under-estimate's did not.
        EXPECT_NE(this->saw(node, "T  O2D "), under);
        EXPECT_TRUE(node.open.empty());
    }
}

TYPED_TEST(SwapNthRootTest, Refusals) {
    using W = TypeParam;
    std::mt19937_64 rng(5201);
    FarNumber<W> x(test::random_float_words<W>(rng, 30), -30, 1), zero({}, 0, 1),
        negative(test::random_float_words<W>(rng, 30), -30, 0);
    // 64 bytes hold no in-memory solve of these precisions, so the recursion on tiny goes down
    // until it meets the limit of 10 words. From 40 words it ends at 8, which is the "8 10"
    // expected below.
    const SwapContext tiny = this->context(64);
    const SwapContext two = this->context(this->level_buffer(40, 2));
    const std::string odd = "InvNthRootFloat_SwapFloatO::run_expanded()";
    const std::string even = "InvNthRootFloat_SwapFloatO::run_factored()";
    const W all = W(~W(0));
    using Case = typename TestFixture::Refusal;
    // The returned closure outlives this call, so the plain parameters are captured by value. The
    // context and the number are captured by reference and must be variables of the test, not
    // temporaries.
    const auto root = [&](const SwapContext& c, uint64_t p_max, W n, const FarNumber<W>& v, uint64_t p) {
        return [&c, p_max, n, &v, p] { InvNthRootFloat_SwapFloatO<W>(p_max).run(c, nullptr, n, v.view, p); };
    };
    // The cases also fix the order of the checks. A degree of 0 above the plan is reported as a
    // plan error, and a bad degree is refused at 9 words too, where no far level would run. The
    // name in the text follows the parity of n: 0 counts as even, the all-ones word as odd.
    const std::vector<Case> cases{
        {"odd root above its plan", root(two, 20, W(3), x, 21), odd + ": p is larger than plan."},
        {"even root above its plan", root(two, 20, W(2), x, 21), even + ": p is larger than plan."},
        {"plan checked first", root(two, 20, W(0), x, 21), even + ": p is larger than plan."},
        {"degree 0", root(two, 40, W(0), x, 40), even + ": Root degree must be at least 1."},
        {"degree 0 in memory", root(two, 9, W(0), x, 9), even + ": Root degree must be at least 1."},
        {"all-ones degree (n + 1 wraps)", root(two, 40, all, x, 40), odd + ": Root degree is too large."},
        {"all-ones degree in memory", root(two, 9, all, x, 9), odd + ": Root degree is too large."},
        {"odd degree above 2^(w-1)", root(two, 40, W((W(1) << (sizeof(W) * 8 - 1)) + 1), x, 40),
         odd + ": Root degree is too large."},
        {"precision falling below 10 words", root(tiny, 40, W(2), x, 40), even + ": 8 10"},
        {"odd root below 10 words", root(tiny, 40, W(5), x, 9), odd + ": 9 10"},
        {"precision 0", root(tiny, 40, W(3), x, 0), odd + ": 0 10"},
        {"root of zero", root(two, 40, W(3), zero, 40), "InvNthRootFloat_BigFloatR_E::run(): Divide by zero."},
        {"root of a negative number", root(two, 40, W(2), negative, 40),
         "InvNthRootFloat_BigFloatR_E::run(): Nth root of negative number."},
    };
    this->expect_refusals(cases);
    // The largest power of two is a degree: a product by the word 2.
    const SwapContext big = this->context(this->level_buffer(40, 1));
    FarNumber<W> one({W(1)}, 0, 1);
    // For a 4-byte word the degree is 2^31, accepted here, while 2^31 + 1 is refused above. The
    // argument 1 has the root 1 for any degree, so the result can be checked exactly.
    const SwapFloatO<W> y =
        InvNthRootFloat_SwapFloatO<W>(40).run(big, nullptr, W(W(1) << (sizeof(W) * 8 - 1)), one.view, 40);
    EXPECT_EQ(test::view_words(static_cast<const SwapFloat<W>&>(y)), std::vector<W>{1});

    // A buffer off a 64-byte line is refused where the in-memory solve cuts it.
    const SwapContext off = this->misaligned_context(this->memory_bytes(12) + 64);
    // The buffer is large enough for 12 words in memory even after the shift, so the run gets as
    // far as cutting it and fails on alignment alone.
    EXPECT_EQ(test::failure([&] { InvNthRootFloat_SwapFloatO<W>(12).run(off, nullptr, W(3), x.view, 12); }),
              "AlignedBufferC::AlignedBufferC(): Pointer is misaligned.");
}

TYPED_TEST(SwapNthRootTest, TemporariesGoWhenATransferFails) {
    using W = TypeParam;
    std::mt19937_64 rng(5301);
    FarNumber<W> x(test::random_float_words<W>(rng, 300), -150, 1);
    const uint64_t p = 300;
    const SwapContext ctx = this->context(this->level_buffer(p, 2));
    // One odd and one even degree, so that the temporaries of both routes are covered.
    for (const W n : {W(3), W(4)}) {
        SCOPED_TRACE(uint64_t(n));
        uint64_t transfers = 0;
        this->setup_.allocator.set_failure_hook(
            [&](const test::InMemoryFarArray&, bool, uint64_t, uint64_t) { transfers++; });
        { const SwapFloatO<W> y = InvNthRootFloat_SwapFloatO<W>(p).run(ctx, nullptr, n, x.view, p); }
        // Also keeps the step of the next loop from being 0, which would make it endless.
        ASSERT_GT(transfers, 10u);
        // Takes about ten points spread over the run: with 100 transfers the step is 10 and k goes
        // 1, 11, ..., 91. A failure early in the run and one near its end leave different
        // temporaries to be released.
        for (uint64_t k = 1; k < transfers; k += transfers / 10) {
            SCOPED_TRACE(k);
            this->setup_.allocator.fail_transfer(k);
            EXPECT_THROW(InvNthRootFloat_SwapFloatO<W>(p).run(ctx, nullptr, n, x.view, p), FileIO::FileException);
            // Checked after each failure, so a leak is tied to the transfer named in the trace.
            EXPECT_EQ(this->setup_.allocator.bytes_in_use(), 0u);
        }
        this->setup_.allocator.set_failure_hook(nullptr);
    }
}

TYPED_TEST(SwapNthRootTest, TheRadicalStepIsShownAndLogged) {
    using W = TypeParam;
    std::mt19937_64 rng(5401);
    FarNumber<W> x(test::random_float_words<W>(rng, 60), -3, 1);
    const uint64_t p = 100;
    SwapContext ctx = this->context(this->level_buffer(p, 1));
    EventLog log;
    ctx.event_log = &log;
    test::CapturingSink sink;
    // One object planned for p serves all the runs below, with different degrees and with a
    // failing argument.
    const InvNthRootFloat_SwapFloatO<W> root(p);
    const SwapFloatO<W> y = InvNthRoot_SwapFloatO<W>::progress(root, ctx, &sink, W(5), x.view, p);
    this->expect_root(x, W(5), p, y);
    EXPECT_EQ(test::log_lines(log), std::vector<std::string>{"Radical x^(-1/5)..."});
    EXPECT_EQ(sink.titles, std::vector<std::string>{"Radical x^(-1/5)..."});
    EXPECT_EQ(sink.ended, 1);
    ASSERT_EQ(sink.nodes.size(), 1u);
    const std::vector<std::string>& r = sink.nodes[0]->redraws;
    ASSERT_GE(r.size(), 2u);
    // The label is drawn alone first; the first item of the run is then added behind the bar.
    EXPECT_EQ(r[0], "w:Iterating: ");
    EXPECT_EQ(r[1], "w:Iterating: |G:0");
    EXPECT_TRUE(sink.nodes[0]->line.empty());

    // Without parent and log: the same root, nothing shown; the log alone
    // still gets its line.
    SwapContext quiet = ctx;
    // The copy loses its log while ctx keeps it, so the two cases below differ only in that
    // pointer.
    quiet.event_log = nullptr;
    const SwapFloatO<W> same = InvNthRoot_SwapFloatO<W>::progress(root, quiet, nullptr, W(5), x.view, p);
    EXPECT_EQ(test::view_words(static_cast<const SwapFloat<W>&>(same)),
              test::view_words(static_cast<const SwapFloat<W>&>(y)));
    const SwapFloatO<W> logged = InvNthRoot_SwapFloatO<W>::progress(root, ctx, nullptr, W(6), x.view, p);
    // One new line, with degree 6 in its text: the run with the log alone wrote it, and the quiet
    // run before it wrote none.
    EXPECT_EQ(test::log_lines(log), (std::vector<std::string>{"Radical x^(-1/5)...", "Radical x^(-1/6)..."}));

    // A failing root still ends its section.
    FarNumber<W> zero({}, 0, 1);
    test::CapturingSink failing;
    // Zero is refused only after the section has been opened. The exception has to pass through,
    // with the section ended once and its line cleared on the way.
    EXPECT_THROW(InvNthRoot_SwapFloatO<W>::progress(root, ctx, &failing, W(5), zero.view, p), ArithmeticException);
    EXPECT_EQ(failing.ended, 1);
    EXPECT_TRUE(failing.nodes[0]->line.empty());
}

}  // namespace
}  // namespace kvp
