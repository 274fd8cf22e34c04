// The far-memory inverse square roots of a far float and of a word over the
// reference far transform, held against the in-memory functions and MPFR
// with I/O buffers sized so that one, two or three Newton levels run in far
// memory; exact roots, the refusals, a corrupted first approximation caught
// by the residual checks, the status items, the release of temporaries and
// the titled steps.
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
#include "functions/newton/invsqrt.h"
#include "functions/newton/newton_fixture.h"
#include "multiply/recording_node.h"
#include "numbers/word_digits.h"
#include "platform/files/raw_file.h"
#include "platform/system/event_log.h"
#include "support/mpfr_number.h"
#include "support/word_types.h"
#include "swap/far_levels.h"
#include "swap/swap_invsqrt.h"

namespace kvp {
namespace {

using test::FarNumber;
using test::RecordingNode;

// Runs the float and word forms of the inverse square root in far memory and compares each result
// with references computed in ordinary memory. A test first picks a precision, then a buffer just
// large enough for the recursion to reach the in-memory solve after a chosen number of far levels,
// and reads from the recorded status items whether that number ran. The numeric checks go through
// two independent references, MPFR and the in-memory object at the same precision. The allocator
// in setup_ is shared by the runs of a test, so results must be gone before its bytes in use can
// be compared with zero.
template <typename W>
class SwapInvsqrtTest : public test::FarNewtonTest<W> {
protected:
    KVP_FAR_NEWTON_NAMES(W);


    // The in-memory footprints and the buffers for far levels.
    static uint64_t float_bytes(uint64_t p) { return test::invsqrt_float_bytes<W>(p); }
    static uint64_t word_bytes(uint64_t p) { return test::invsqrt_word_bytes<W>(p); }
    // The footprint function is passed in so that one search serves both the float and the word
    // form. A result of 0 means that p cannot run with that many far levels; loops over precisions
    // must skip such a pair instead of building a context from it.
    static uint64_t buffer(uint64_t (*bytes_at)(uint64_t), uint64_t p, int levels) {
        return test::far_levels_buffer(bytes_at, p, levels);
    }
    // The objects with no least buffer: the reference transform uses none of
    // the memory it asks for, so small buffers let short roots run in far
    // memory.
    template <typename Object>
    static Object unbounded(const SwapContext& ctx, uint64_t p) {
        // The constructor fills in the least buffer from the far plan, so the zero has to be
        // written after it. With a minimum of 0 no buffer counts as too small, and the run goes on
        // to the choice between a far level and the in-memory solve. The object is returned by
        // value and not const, which lets a test put a minimum or a hook back in.
        Object o(ctx, p);
        o.min_workspace_bytes = 0;
        return o;
    }

    // The in-memory functions at p, into MPFR.
    void memory_float(mpfr_t out, const SwapFloat<W>& x, uint64_t p) {
        const Loaded in = load(x, p);
        const InvsqrtFloat_BigFloatR<W> o(p, 1);
        // The guarded memory is cut from the object's own figures for p, so the object must be
        // built first and with the same p that is passed to run().
        test::GuardedRun<W> m(o.result_words, o.workspace_words, o.scratch_bytes);
        BigFloat<W> T = m.destination();
        o.run(m.context(compute_), nullptr, T, in.view, p, m.workspace_words(), m.workspace_count());
        // The words are handed over lowest first together with their exponent. The sign is fixed
        // at 1 because an inverse square root is positive.
        test::far_to_mpfr<W>(out, std::vector<W>(T.words, T.words + T.length), T.exponent, 1);
    }
    void memory_word(mpfr_t out, W n, uint64_t p) {
        const InvsqrtWord_BigFloatR<W> o(p, 1);
        test::GuardedRun<W> m(o.result_words, o.workspace_words, o.scratch_bytes);
        BigFloat<W> T = m.destination();
        // The word form takes n as it is, so nothing is loaded from far memory before this run.
        o.run(m.context(compute_), nullptr, T, n, p, m.workspace_words(), m.workspace_count());
        test::far_to_mpfr<W>(out, std::vector<W>(T.words, T.words + T.length), T.exponent, 1);
    }

    // y against 1/sqrt(x) (x's top p + 2 words) and the in-memory function
    // at the same p: both within a few units of the p-th word.
    void expect_float_root(const FarNumber<W>& x, uint64_t p, const SwapFloatO<W>& y) {
        const Loaded in = load(x.view, p);
        test::Mpfr xm(64);
        test::mpfr_of(xm.v, in.view);
        // The reference gets the precision of xm plus p + 8 words, which puts its rounding error
        // far below the p-th word that is compared. Cutting x itself to its top words does no harm
        // either: a relative change of x moves 1/sqrt(x) by only about half as much.
        test::Mpfr want(mpfr_get_prec(xm.v) + (p + 8) * word_bits);
        mpfr_rec_sqrt(want.v, xm.v, MPFR_RNDN);
        test::Mpfr mem((p + 8) * word_bits);
        memory_float(mem.v, x.view, p);
        // The bound against the in-memory root is wider, 5 units instead of 4, since there both
        // sides are approximations with an error of their own.
        Base::expect_close(y, p, 1, want.v, 4.0, "against 1/sqrt(x)", mem.v, 5.0, "against the in-memory root");
    }
    void expect_word_root(W n, uint64_t p, const SwapFloatO<W>& y) {
        test::Mpfr nm(word_bits), want((p + 8) * word_bits);
        mpfr_set_ui(nm.v, 0, MPFR_RNDN);
        // n goes in as two pieces because unsigned long may be narrower than W. The upper piece
        // has at most 48 bits, so the double holds it exactly, and nm has a full word of
        // precision, so the sum is exact too. For n = 2^32 - 1 the pieces are 65535 * 65536 =
        // 4294901760 and 65535.
        mpfr_add_d(nm.v, nm.v, double(n >> 16) * 65536.0, MPFR_RNDN);
        mpfr_add_ui(nm.v, nm.v, static_cast<unsigned long>(n & 0xffff), MPFR_RNDN);
        mpfr_rec_sqrt(want.v, nm.v, MPFR_RNDN);
        test::Mpfr mem((p + 8) * word_bits);
        memory_word(mem.v, n, p);
        Base::expect_close(y, p, 1, want.v, 4.0, "against 1/sqrt(n)", mem.v, 5.0, "against the in-memory root");
    }

    // Items pushed before the in-memory solve: the far levels.
    static int far_levels(const RecordingNode& node) { return Base::pushed_before(node, "T :", {"G 0"}); }
    // A far float of the given words on the setup's allocator.
    SwapFloatO<W> far_float(std::vector<W> words, int64_t exp) {
        // v only points into the parameter's storage, which lasts until this function returns.
        BigFloat<W> v{words.data(), words.size(), exp, 1, words.data(), words.size()};
        return SwapFloatO<W>(setup_.allocator, v);
    }
};
using test::WordTypes;
// Registers the suite once per word type. It has to stand before the first TYPED_TEST of the
// suite.
TYPED_TEST_SUITE(SwapInvsqrtTest, WordTypes);

// Walks all pairs of precision and level count that a buffer can be found for, with a fresh random
// argument for each pair. Besides the value it checks which correction branch the run took.
TYPED_TEST(SwapInvsqrtTest, FloatRootAgreesOverOneTwoAndThreeFarLevels) {
    using W = TypeParam;
    // The word size goes into the seed so that the word types draw different arguments: 5105 for a
    // 4-byte word, 5109 for an 8-byte one.
    std::mt19937_64 rng(5101 + sizeof(W));
    int over = 0;
    for (uint64_t p : test::far_precisions) {
        for (int levels : {1, 2, 3}) {
            const uint64_t bytes = this->buffer(&TestFixture::float_bytes, p, levels);
            if (bytes == 0) continue;
            SCOPED_TRACE(testing::Message() << "p " << p << ", " << levels << " far levels");
            // The length runs from p + 1 to p + 12 words, so arguments slightly shorter and
            // clearly longer than the p + 2 words used at this precision both occur.
            const uint64_t n = p + 1 + rng() % 12;
            // The exponent is a number from -5 to 5 less the length n, so the top of x lies
            // between 5 words below and 5 words above the point whatever n is. Odd and even
            // magnitudes both come up, which matters to a square root because half of an odd
            // exponent is not a whole number of words.
            FarNumber<W> x(test::random_float_words<W>(rng, n, int(rng() % 3)), int64_t(rng() % 11) - 5 - int64_t(n),
                           1);
            const SwapContext ctx = this->context(bytes);
            RecordingNode node;
            const auto object = TestFixture::template unbounded<InvsqrtFloat_SwapFloatO<W>>(ctx, p);
            const SwapFloatO<W> y = object.run(ctx, &node, x.view, p);
            // levels is what the buffer was cut for, and far_levels(node) is what the status items
            // show. Passing both lets a run that slipped into memory too early, or too late, be
            // told from a right one even when its value is good.
            this->expect_clean_run(node, y, levels, this->far_levels(node));
            this->expect_float_root(x, p, y);
            over += this->saw(node, "T  O3M ") ? 1 : 0;
            // The two flags must differ: a run shows the over-estimate's product or the
            // under-estimate's, never both and never neither. With several far levels this also
            // means that they all took the same branch.
            EXPECT_NE(this->saw(node, "T  O3M "), this->saw(node, "T  U4M "));
        }
    }
    // Pairs without a buffer are skipped above, so the loop alone could pass after running next to
    // nothing. This check on the levels that ran has to come after it.
    this->expect_each_level_ran(5);
    EXPECT_GT(over, 0);
}

TYPED_TEST(SwapInvsqrtTest, WordRootAgreesOverOneTwoAndThreeFarLevels) {
    using W = TypeParam;
    std::mt19937_64 rng(5201 + sizeof(W));
    // Index 0 counts the runs that showed the over-estimate's product, index 1 the rest.
    int kinds[2] = {};
    for (uint64_t p : test::far_precisions) {
        for (int levels : {1, 2, 3}) {
            const uint64_t bytes = this->buffer(&TestFixture::word_bytes, p, levels);
            if (bytes == 0) continue;
            SCOPED_TRACE(testing::Message() << "p " << p << ", " << levels << " far levels");
            // Small words, a word of all ones and a random one. Setting the lowest bit keeps the
            // random choice from being zero, which the run refuses.
            const W choices[] = {W(2), W(3), W(5), W(10005), static_cast<W>(~W(0)), static_cast<W>(rng() | 1)};
            const W n = choices[rng() % 6];
            SCOPED_TRACE(testing::Message() << "n " << uint64_t(n));
            const SwapContext ctx = this->context(bytes);
            RecordingNode node;
            const auto object = TestFixture::template unbounded<InvsqrtWord_SwapFloatO<W>>(ctx, p);
            const SwapFloatO<W> y = object.run(ctx, &node, n, p);
            // n is a word held by the caller, so the item for loading an argument must not appear.
            EXPECT_FALSE(this->saw(node, "Y  Loading..."));
            this->expect_clean_run(node, y, levels, this->far_levels(node));
            this->expect_word_root(n, p, y);
            kinds[this->saw(node, "T  O3M ") ? 0 : 1]++;
        }
    }
    this->expect_each_level_ran(5);
    EXPECT_GT(kinds[0], 0);
}

// For 1 and 4 the inverse root fits one word, so the estimate is already the answer and the
// residual vanishes. The comparison is exact, without a tolerance, and expects a single word with
// no zero words below it.
TYPED_TEST(SwapInvsqrtTest, ExactRootsReturnTheEstimate) {
    using W = TypeParam;
    const uint64_t p = 40;
    // The top bit alone is half the word base B, so the word half with exponent -1 stands for 1/2
    // = 1/sqrt(4). For a 4-byte word it is 2^31, and 2^31 / 2^32 = 1/2.
    const W half = W(1) << (sizeof(W) * 8 - 1);
    {
        const SwapContext ctx = this->context(this->buffer(&TestFixture::float_bytes, p, 2));
        const auto object = TestFixture::template unbounded<InvsqrtFloat_SwapFloatO<W>>(ctx, p);
        FarNumber<W> one({1}, 0, 1), four({4}, 0, 1);
        const SwapFloatO<W> y1 = object.run(ctx, nullptr, one.view, p);
        EXPECT_EQ(test::view_words(static_cast<const SwapFloat<W>&>(y1)), std::vector<W>{1});
        EXPECT_EQ(y1.exp, 0);
        const SwapFloatO<W> y4 = object.run(ctx, nullptr, four.view, p);
        EXPECT_EQ(test::view_words(static_cast<const SwapFloat<W>&>(y4)), std::vector<W>{half});
        EXPECT_EQ(y4.exp, -1);
    }
    {
        const SwapContext ctx = this->context(this->buffer(&TestFixture::word_bytes, p, 2));
        const auto object = TestFixture::template unbounded<InvsqrtWord_SwapFloatO<W>>(ctx, p);
        const SwapFloatO<W> y1 = object.run(ctx, nullptr, W(1), p);
        EXPECT_EQ(test::view_words(static_cast<const SwapFloat<W>&>(y1)), std::vector<W>{1});
        EXPECT_EQ(y1.exp, 0);
        const SwapFloatO<W> y4 = object.run(ctx, nullptr, W(4), p);
        EXPECT_EQ(test::view_words(static_cast<const SwapFloat<W>&>(y4)), std::vector<W>{half});
        EXPECT_EQ(y4.exp, -1);
    }
    // The results lived in the two blocks above and are gone by now. Moved into one of the blocks,
    // this check would still count them.
    EXPECT_EQ(this->setup_.allocator.bytes_in_use(), 0u);
}

TYPED_TEST(SwapInvsqrtTest, StatusItemsOfOneFarLevel) {
    using W = TypeParam;
    std::mt19937_64 rng(5401);
    // h is the precision one level below p: 40 / 2 + 1 = 21 words. The square and the correction
    // product are announced with h, the product with the argument with p.
    const uint64_t p = 40, h = 21;
    const std::string dh = "Y " + to_string_paren('Y', digits_in_words<W>(int64_t(h))).text;
    const std::string dp = "Y " + to_string_paren('Y', digits_in_words<W>(int64_t(p))).text;
    FarNumber<W> x(test::random_float_words<W>(rng, 50), -50, 1);
    // One far level only, so that everything after the in-memory solve belongs to a single step
    // and can be listed item by item.
    const SwapContext fctx = this->context(this->buffer(&TestFixture::float_bytes, p, 1));
    RecordingNode node;
    const auto object = TestFixture::template unbounded<InvsqrtFloat_SwapFloatO<W>>(fctx, p);
    const SwapFloatO<W> y = object.run(fctx, &node, x.view, p);
    std::vector<std::string> seen = node.pushed();
    const std::vector<std::string> head{"G 0", "Y  Loading...", "T :"};
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 3), head);
    // Storing the in-memory result is the last act of the solve, so the items behind this one are
    // the far level's. If it is missing, the test must stop here, as the iterator is advanced
    // below.
    const auto stored = std::find(seen.begin(), seen.end(), "Y  Storing...");
    ASSERT_NE(stored, seen.end());
    const std::vector<std::string> far(stored + 1, seen.end());
    const std::vector<std::string> square{"T  0S ", dh, "T   "};
    const std::vector<std::string> product{"T  1M ", dp, "w   ", "T MA-", "T MB-", "T MI-"};
    // The square gives 3 items and the product 6. The assertion guards the iterators formed from
    // begin() + 9.
    ASSERT_GE(far.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(far.begin(), far.begin() + 3), square);
    EXPECT_EQ(std::vector<std::string>(far.begin() + 3, far.begin() + 9), product);
    // The sums' own progress counters aside.
    std::vector<std::string> tail;
    // rfind with position 0 is a prefix test. The counters it drops would otherwise have to be
    // matched in number as well.
    for (auto it = far.begin() + 9; it != far.end(); ++it)
        if (it->rfind("G (", 0) != 0) tail.push_back(*it);
    const std::vector<std::string> over{"T  O2S ", "T  O3M ", dh, "T   ", "T  O4A "};
    const std::vector<std::string> under{"T  U2N ", "T  U3S ", "T  U4M ", dh, "T   ", "T  U5A "};
    // The random argument decides the branch, so either list will do, but it has to match as a
    // whole. The under-estimate has one step more, which is why its product is numbered 4 and its
    // sum 5 against 3 and 4.
    EXPECT_TRUE(tail == over || tail == under) << testing::PrintToString(tail);
    EXPECT_TRUE(node.open.empty());

    // Without a node the same words.
    const SwapFloatO<W> quiet = object.run(fctx, nullptr, x.view, p);
    EXPECT_EQ(test::view_words(static_cast<const SwapFloat<W>&>(quiet)),
              test::view_words(static_cast<const SwapFloat<W>&>(y)));
    EXPECT_EQ(quiet.exp, y.exp);

    // The word form: no loading, its product a single " 1M ".
    const SwapContext wctx = this->context(this->buffer(&TestFixture::word_bytes, p, 1));
    RecordingNode word;
    const auto wobject = TestFixture::template unbounded<InvsqrtWord_SwapFloatO<W>>(wctx, p);
    // 7 is not a perfect square, so its root cannot end at the estimate as those of 1 and 4 do.
    const SwapFloatO<W> r = wobject.run(wctx, &word, W(7), p);
    seen = word.pushed();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], "G 0");
    EXPECT_EQ(seen[1], "T :");
    const auto wstored = std::find(seen.begin(), seen.end(), "Y  Storing...");
    ASSERT_NE(wstored, seen.end());
    const std::vector<std::string> wfar(wstored + 1, seen.end());
    ASSERT_GE(wfar.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(wfar.begin(), wfar.begin() + 4),
              (std::vector<std::string>{"T  0S ", dh, "T   ", "T  1M "}));
    EXPECT_TRUE(word.open.empty());
}

TYPED_TEST(SwapInvsqrtTest, Refusals) {
    using W = TypeParam;
    std::mt19937_64 rng(5501);
    // zero has no words at all. negative reuses the words of x with sign 0, so only the sign can
    // be the cause of its refusal.
    FarNumber<W> x(test::random_float_words<W>(rng, 30), -30, 1), zero({}, 0, 1), negative(x.words, -30, 0);
    // 64 bytes are too little for an in-memory solve of these precisions, so the runs on tiny have
    // to try a far level and meet its lower limit of 10 words. The other two contexts leave room
    // for 40 words, so their refusals have other causes.
    const SwapContext tiny = this->context(64), two = this->context(this->buffer(&TestFixture::float_bytes, 40, 2));
    const SwapContext wtwo = this->context(this->buffer(&TestFixture::word_bytes, 40, 2));
    using F = InvsqrtFloat_SwapFloatO<W>;
    using Wd = InvsqrtWord_SwapFloatO<W>;
    using Case = typename TestFixture::Refusal;
    // A case is a name, an action and the full text expected. The texts with two numbers give the
    // value found and then the least one accepted. The actions capture by reference, so the
    // contexts and numbers must outlive the check below.
    const std::vector<Case> cases{
        {"float below 10 words", [&] { TestFixture::template unbounded<F>(tiny, 9).run(tiny, nullptr, x.view, 9); },
         "InvsqrtFloat_SwapFloatO::run(): 9 10"},
        {"float of 1 word", [&] { TestFixture::template unbounded<F>(tiny, 1).run(tiny, nullptr, x.view, 1); },
         "InvsqrtFloat_SwapFloatO::run(): 1 10"},
        {"word below 10 words", [&] { TestFixture::template unbounded<Wd>(tiny, 9).run(tiny, nullptr, W(3), 9); },
         "InvsqrtWord_SwapFloatO(): 9 10"},
        {"word of 2 words", [&] { TestFixture::template unbounded<Wd>(tiny, 2).run(tiny, nullptr, W(3), 2); },
         "InvsqrtWord_SwapFloatO(): 2 10"},
        {"float below its least buffer",
         [&] {
             // unbounded() clears the minimum, and the next line sets one just above the buffer at
             // hand. This tests the comparison itself, without depending on what the plan asks
             // for.
             F object = TestFixture::template unbounded<F>(two, 40);
             object.min_workspace_bytes = two.memory_bytes + 64;
             object.run(two, nullptr, x.view, 40);
         },
         "InvsqrtFloat_SwapFloatO::run(): " + std::to_string(two.memory_bytes) + " " +
             std::to_string(two.memory_bytes + 64)},
        {"word below its least buffer",
         [&] {
             Wd object = TestFixture::template unbounded<Wd>(wtwo, 40);
             // A single missing byte is enough for a refusal.
             object.min_workspace_bytes = wtwo.memory_bytes + 1;
             object.run(wtwo, nullptr, W(3), 40);
         },
         "InvsqrtWord_SwapFloatO::run(): " + std::to_string(wtwo.memory_bytes) + " " +
             std::to_string(wtwo.memory_bytes + 1)},
        {"float of zero", [&] { TestFixture::template unbounded<F>(two, 40).run(two, nullptr, zero.view, 40); },
         "InvsqrtFloat_BigFloatR_E::run(): Divide by zero."},
        {"float of a negative number",
         [&] { TestFixture::template unbounded<F>(two, 40).run(two, nullptr, negative.view, 40); },
         "InvsqrtFloat_BigFloatR_E::run(): Square root of negative number."},
        {"word zero", [&] { TestFixture::template unbounded<Wd>(wtwo, 40).run(wtwo, nullptr, W(0), 40); },
         "InvsqrtWord_BigFloatR_E::run(): Divide by zero."},
    };
    // The refusals of zero and of negative numbers carry the names of the in-memory functions
    // although two far levels are planned: the argument is judged at the bottom of the recursion,
    // and the error passes up through the far levels.
    this->expect_refusals(cases);

    // A buffer off a 64-byte line is refused where the in-memory solve cuts it.
    const SwapContext off = this->misaligned_context(this->float_bytes(12) + 64);
    EXPECT_EQ(test::failure([&] { TestFixture::template unbounded<F>(off, 12).run(off, nullptr, x.view, 12); }),
              "AlignedBufferC::AlignedBufferC(): Pointer is misaligned.");
}

// Uses the plain constructors, since unbounded() would wipe the figure under test. The float and
// word forms are planned by different functions, and each object must hold the ram of its own
// plan.
TYPED_TEST(SwapInvsqrtTest, TheLeastBufferIsTheFarPlans) {
    using W = TypeParam;
    const SwapContext ctx = this->context(1 << 16);
    SwapInvsqrtLayout<W> word, flt;
    plan_swap_memory<W>(word, ctx, 500);
    plan_swap_invsqrt_float_memory<W>(flt, ctx, 500);
    const InvsqrtWord_SwapFloatO<W> w(ctx, 500);
    const InvsqrtFloat_SwapFloatO<W> f(ctx, 500);
    EXPECT_EQ(w.p, 500u);
    EXPECT_EQ(f.p, 500u);
    EXPECT_EQ(w.min_workspace_bytes, word.ram);
    EXPECT_EQ(f.min_workspace_bytes, flt.ram);
    // Without this, two figures that were both left at 0 would pass as equal.
    EXPECT_GT(w.min_workspace_bytes, 0u);
}

TYPED_TEST(SwapInvsqrtTest, ACorruptedApproximationIsCaught) {
    using W = TypeParam;
    std::mt19937_64 rng(5601);
    const uint64_t p = 64;
    FarNumber<W> x(test::random_float_words<W>(rng, 70), -70, 1);
    // One bit flipped in the second word from the top: the residual's word
    // below its window is then anything but 0 or all ones.
    const auto flip = [](SwapFloatO<W>& y0) {
        W w = y0.word(y0.mag() - 2);
        // The middle bit of the word is flipped: bit 16 of a 4-byte word, bit 32 of an 8-byte one.
        // The error then sits in the second word, where an approximation of h = 33 words should be
        // right.
        w ^= W(1) << (sizeof(W) * 8 / 2);
        // In storage the words lie lowest first from the byte offset T, so the second from the top
        // is at index L - 2. This needs at least two words, and writing it back changes the far
        // copy that the next step reads.
        y0.data->store(&w, y0.T + (y0.L - 2) * sizeof(W), sizeof(W));
    };
    {
        const SwapContext ctx = this->context(this->buffer(&TestFixture::float_bytes, p, 2));
        auto object = TestFixture::template unbounded<InvsqrtFloat_SwapFloatO<W>>(ctx, p);
        // The same object and argument pass without the hook, so the failure below can only come
        // from the flipped bit.
        EXPECT_NO_THROW(object.run(ctx, nullptr, x.view, p));
        object.approximation_hook = flip;
        const std::string text = test::failure([&] { object.run(ctx, nullptr, x.view, p); });
        // Only the beginning is compared, as the number after "top = " depends on the word that
        // was damaged.
        EXPECT_EQ(text.rfind("InvsqrtFloat_SwapFloatO::run(): Convergence Failure:\n    top = ", 0), 0u) << text;
        // The run was left through an exception, yet its temporaries must be gone. x is still
        // alive here, so its storage is not counted by this allocator.
        EXPECT_EQ(this->setup_.allocator.bytes_in_use(), 0u);
    }
    const SwapContext ctx = this->context(this->buffer(&TestFixture::word_bytes, p, 1));
    auto object = TestFixture::template unbounded<InvsqrtWord_SwapFloatO<W>>(ctx, p);
    object.approximation_hook = flip;
    const std::string text = test::failure([&] { object.run(ctx, nullptr, W(7), p); });
    EXPECT_EQ(text.rfind("InvsqrtWord_SwapFloatO::run(): Convergence Failure:\n    top = ", 0), 0u) << text;

    // 1/2 ± B^-3 in place of 1/sqrt(4): the residual ±4·B^-3 lies far above
    // what an approximation of h words leaves.
    const W ones = static_cast<W>(~W(0)), half = W(1) << (sizeof(W) * 8 - 1);
    // 64 / 2 + 1 = 33, so the largest magnitude the residual may have is reported as -33.
    const int64_t h = int64_t(p / 2 + 1);
    // The words lowest first with exponent -3 give 1/2 + B^-3. Then 4 * y^2 - 1 = 4 * B^-3 + 4 *
    // B^-6, whose top word stands at B^-3, a magnitude of -3 + 1 = -2. That is far above -33, so
    // the step must refuse it.
    object.approximation_hook = [&](SwapFloatO<W>& y0) { y0 = this->far_float({1, 0, half}, -3); };
    EXPECT_EQ(test::failure([&] { object.run(ctx, nullptr, W(4), p); }),
              "InvsqrtWord_SwapFloatO::run(): Over-Estimate -> Convergence Failure:\n    Maximum Error = " +
                  std::to_string(-h) + "\n    Actual Error  = -2");
    // half * B^2 - 1 spelled out with its borrows, which makes the value 1/2 - B^-3. The residual
    // is now just under 4 * B^-3 in size and negative: the same magnitude of -2, reported by the
    // other branch.
    object.approximation_hook = [&](SwapFloatO<W>& y0) { y0 = this->far_float({ones, ones, half - 1}, -3); };
    EXPECT_EQ(test::failure([&] { object.run(ctx, nullptr, W(4), p); }),
              "InvsqrtWord_SwapFloatO::run(): Under-Estimate -> Convergence Failure:\n    Maximum Error = " +
                  std::to_string(-h) + "\n    Actual Error  = -2");
    EXPECT_EQ(this->setup_.allocator.bytes_in_use(), 0u);
}

TYPED_TEST(SwapInvsqrtTest, TemporariesGoWhenATransferFails) {
    using W = TypeParam;
    std::mt19937_64 rng(5701);
    FarNumber<W> x(test::random_float_words<W>(rng, 420), -400, 1);
    const uint64_t p = 400;
    const SwapContext fctx = this->context(this->buffer(&TestFixture::float_bytes, p, 2));
    const SwapContext wctx = this->context(this->buffer(&TestFixture::word_bytes, p, 2));
    const auto flt = TestFixture::template unbounded<InvsqrtFloat_SwapFloatO<W>>(fctx, p);
    const auto word = TestFixture::template unbounded<InvsqrtWord_SwapFloatO<W>>(wctx, p);
    // The returned roots are dropped at the end of each statement, so after a run only leaked
    // temporaries could still hold memory.
    const std::vector<std::function<void()>> runs{[&] { flt.run(fctx, nullptr, x.view, p); },
                                                  [&] { word.run(wctx, nullptr, W(10005), p); }};
    for (const auto& run : runs) {
        // Count the transfers of a whole run, then fail each tenth of the way.
        uint64_t transfers = 0;
        this->setup_.allocator.set_failure_hook(
            [&](const test::InMemoryFarArray&, bool, uint64_t, uint64_t) { transfers++; });
        run();
        // More than 10 transfers also make the step transfers / 10 at least 1. With a step of 0
        // the loop below would never end.
        ASSERT_GT(transfers, 10u);
        // Spreads the failures over the whole run. With 57 transfers the step is 5 and k takes the
        // 12 values 1, 6, ..., 56, so the failure strikes at different depths of the recursion and
        // with different temporaries alive.
        for (uint64_t k = 1; k < transfers; k += transfers / 10) {
            SCOPED_TRACE(k);
            this->setup_.allocator.fail_transfer(k);
            EXPECT_THROW(run(), FileIO::FileException);
            EXPECT_EQ(this->setup_.allocator.bytes_in_use(), 0u);
        }
        // The counting hook refers to a variable of this pass, so no hook may be left behind for
        // the next one.
        this->setup_.allocator.set_failure_hook({});
    }
}

TYPED_TEST(SwapInvsqrtTest, TitledStepsAreShownAndLogged) {
    using W = TypeParam;
    std::mt19937_64 rng(5801);
    const uint64_t p = 200;
    FarNumber<W> x(test::random_float_words<W>(rng, 210), -3, 1);
    SwapContext ctx = this->context(this->buffer(&TestFixture::float_bytes, p, 1));
    EventLog log;
    // The context holds only a pointer, so log has to outlive the runs made with ctx.
    ctx.event_log = &log;
    const auto flt = TestFixture::template unbounded<InvsqrtFloat_SwapFloatO<W>>(ctx, p);
    test::CapturingSink sink;
    const SwapFloatO<W> y = flt.large(ctx, &sink, x.view, p);
    this->expect_float_root(x, p, y);
    // The word form runs on the buffer cut for the float form. How many far levels that gives is
    // not checked here, only the root and what is shown.
    const auto word = TestFixture::template unbounded<InvsqrtWord_SwapFloatO<W>>(ctx, p);
    const SwapFloatO<W> r = InvSqrt_SwapFloatO<W>::progress(word, ctx, &sink, W(5), p);
    this->expect_word_root(W(5), p, r);
    EXPECT_EQ(test::log_lines(log), (std::vector<std::string>{"Large Invsqrt...", "InvSqrt(5)..."}));
    EXPECT_EQ(sink.titles, (std::vector<std::string>{"Large Invsqrt...", "InvSqrt(5)..."}));
    EXPECT_EQ(sink.ended, 2);
    // One node per titled step. The count is asserted before the loop so that an empty list cannot
    // pass unseen.
    ASSERT_EQ(sink.nodes.size(), 2u);
    for (const auto& node : sink.nodes) {
        const std::vector<std::string>& d = node->redraws;
        ASSERT_GE(d.size(), 2u);
        // The first redraw is the bare label, drawn before an item exists; the first item then
        // follows behind a bar. The empty line at the end shows that the step wiped its display.
        EXPECT_EQ(d[0], "w:Iterating: ");
        EXPECT_EQ(d[1].rfind("w:Iterating: |", 0), 0u) << d[1];
        EXPECT_TRUE(node->line.empty());
    }

    // Without sink and log: the same roots, nothing shown.
    SwapContext quiet = ctx;
    // quiet is a copy, so ctx keeps its log for the failing run further down.
    quiet.event_log = nullptr;
    const SwapFloatO<W> same = flt.large(quiet, nullptr, x.view, p);
    EXPECT_EQ(test::view_words(static_cast<const SwapFloat<W>&>(same)),
              test::view_words(static_cast<const SwapFloat<W>&>(y)));
    const SwapFloatO<W> same_r = InvSqrt_SwapFloatO<W>::progress(word, quiet, nullptr, W(5), p);
    EXPECT_EQ(test::view_words(static_cast<const SwapFloat<W>&>(same_r)),
              test::view_words(static_cast<const SwapFloat<W>&>(r)));
    // Still the two lines from before: the quiet runs added nothing.
    EXPECT_EQ(test::log_lines(log).size(), 2u);

    // A failing root still ends its section.
    FarNumber<W> zero({}, 0, 1);
    test::CapturingSink failing;
    // The section is opened before the root finds out that its argument is zero. The exception
    // must reach the caller, and on its way the section must still be ended and its line cleared.
    EXPECT_THROW(flt.large(ctx, &failing, zero.view, p), ArithmeticException);
    EXPECT_EQ(failing.ended, 1);
    EXPECT_TRUE(failing.nodes[0]->line.empty());
}

}  // namespace
}  // namespace kvp
