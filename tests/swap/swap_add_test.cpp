// Far-memory addition and subtraction against GMP: random operands of 1 to
// 20,000 words at exponents -50..50 with both signs, precisions 0, 3 and 100,
// I/O buffers from one word pair to 1 MiB (the small ones round by round, the
// large ones with the next reads and the last write in the background).
#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "numbers/number_views.h"
#include "numbers/swap_fixture.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/shared_parallelizer.h"
#include "platform/system/status_nodes.h"
#include "support/console_capture.h"
#include "support/word_types.h"
#include "swap/swap_float_o.h"

namespace kvp {
namespace {

using test::InMemoryFarAllocator;

// An operand as the oracle sees it.
template <typename W>
struct Plain {
    // words[i] carries the weight B^(exp + i) for B = 2^(8 * sizeof(W)), so the words and exp
    // together give the magnitude. The sign is kept apart: 1 for plus, 0 for minus.
    std::vector<W> words;  // low to high; top word non-zero unless empty
    int64_t exp = 0;
    uint8_t sign = 1;
    // One past the position of the top word: two words at exp 10 fill positions 10 and 11, and
    // mag() is 12.
    int64_t mag() const { return exp + static_cast<int64_t>(words.size()); }
};

// sum w_i B^(exp + i - base) over the words at positions >= base.
template <typename W>
void to_mpz(mpz_t out, const Plain<W>& x, int64_t base) {
    // Set before the early return, so an operand that lies wholly below base yields 0.
    mpz_set_ui(out, 0);
    // Words below base are cut off, not rounded. With exp = -2 and base = 1, skip is 3 and the
    // shift below becomes -2 + 3 - 1 = 0. When exp is at or above base nothing is skipped, and the
    // shift is the gap in words between them.
    const int64_t skip = std::max<int64_t>(0, base - x.exp);
    if (skip >= static_cast<int64_t>(x.words.size())) return;
    mpz_import(out, x.words.size() - skip, -1, sizeof(W), 0, 0, x.words.data() + skip);
    const int64_t shift = x.exp + skip - base;
    if (shift > 0) mpz_mul_2exp(out, out, static_cast<mp_bitcnt_t>(shift) * 8 * sizeof(W));
}

// The inverse of the import in to_mpz, also low word first. mpz_export gives no zero words at the
// top, so results compare directly with word vectors that keep a non-zero top word.
template <typename W>
std::vector<W> from_mpz(const mpz_t z) {
    // The bit count is rounded up to whole words plus one spare, so mpz_export has room; resize
    // then trims to what it wrote.
    std::vector<W> words((mpz_sizeinbase(z, 2) + 8 * sizeof(W) - 1) / (8 * sizeof(W)) + 1);
    size_t count = 0;
    mpz_export(words.data(), &count, -1, sizeof(W), 0, 0, z);
    words.resize(mpz_sgn(z) == 0 ? 0 : count);
    return words;
}

// What add(A, B, p) gives; sub is add with B's sign flipped.
template <typename W>
Plain<W> expected_sum(const Plain<W>& a, const Plain<W>& b, uint64_t p) {
    // Used when the other operand is zero. This path keeps the top p + 2 words, while a real sum
    // has a window of p + 1. With 6 words at exp -2 and p = 3, n = 5 and exp moves up to -1.
    auto copy = [p](const Plain<W>& x) {
        const uint64_t n = p != 0 ? std::min<uint64_t>(x.words.size(), p + 2) : x.words.size();
        Plain<W> c;
        c.words.assign(x.words.end() - static_cast<int64_t>(n), x.words.end());
        c.exp = x.exp + static_cast<int64_t>(x.words.size() - n);
        c.sign = x.sign;
        return c;
    };
    if (a.words.empty() && b.words.empty()) return Plain<W>{{}, 0, 0};
    if (a.words.empty()) return copy(b);
    if (b.words.empty()) return copy(a);
    const int64_t top = std::max(a.mag(), b.mag());
    int64_t bottom = std::min(a.exp, b.exp);
    // The window holds p + 1 positions below the higher top: top = 100 and p = 3 give bottom = 96,
    // positions 96 to 99. Both operands are cut at bottom before they are combined, so no carry or
    // borrow from lower words enters the expected result.
    if (p != 0 && bottom < top - static_cast<int64_t>(p) - 1) bottom = top - static_cast<int64_t>(p) - 1;
    mpz_t x, y;
    mpz_inits(x, y, nullptr);
    to_mpz(x, a, bottom);
    to_mpz(y, b, bottom);
    Plain<W> r;
    r.exp = bottom;
    // A's sign stands unless the difference turns out negative. An exact cancellation therefore
    // keeps A's sign, which EqualMagnitudesCancelWithoutWarning also expects.
    r.sign = a.sign;
    if (a.sign == b.sign) {
        mpz_add(x, x, y);
    } else {
        mpz_sub(x, x, y);
        if (mpz_sgn(x) < 0) {
            mpz_neg(x, x);
            r.sign = a.sign ? 0 : 1;
        }
    }
    r.words = from_mpz<W>(x);
    // A zero that came from a real subtraction is reported at exp 0, whatever the window's bottom
    // was. Zero words at the low end of a non-zero result stay, and exp does not move for them.
    if (r.words.empty()) r.exp = 0;
    mpz_clears(x, y, nullptr);
    return r;
}

// The order of the rng() calls is part of the test data: an added or dropped draw changes all
// operands that follow from the same generator.
template <typename W>
Plain<W> random_plain(std::mt19937_64& rng, uint64_t length) {
    Plain<W> x;
    x.words.resize(length);
    for (W& w : x.words) w = static_cast<W>(rng());
    // Runs of all-ones and zeros make carries and borrows travel.
    if (length > 4 && rng() % 3 == 0) {
        const uint64_t from = rng() % length;
        const uint64_t to = std::min<uint64_t>(length, from + rng() % 3000);
        // from and to may coincide, which leaves the words as drawn. A run that reaches the end
        // can make the top word zero, so the top is repaired after this step.
        std::fill(x.words.begin() + from, x.words.begin() + to, rng() % 2 ? W(0) : static_cast<W>(~W(0)));
    }
    // Keeps the rule that the top word is non-zero; otherwise mag() would overstate the top
    // position and the word-by-word comparison with GMP's output would fail.
    if (length > 0 && x.words.back() == 0) x.words.back() = 1;
    x.exp = static_cast<int64_t>(rng() % 101) - 50;
    x.sign = static_cast<uint8_t>(rng() % 2);
    return x;
}

// Lengths 1 .. 20,000, spread over the magnitudes.
uint64_t random_length(std::mt19937_64& rng) {
    const double e = std::uniform_real_distribution<double>(0, 4.30103)(rng);   // log10(20000)
    // The logarithm is drawn evenly, so lengths of 1 to 9 come up about as often as those of 1,000
    // to 9,999. The clamp holds the range even if pow rounds at an end.
    return std::clamp<uint64_t>(static_cast<uint64_t>(std::pow(10.0, e)), 1, 20000);
}

// Owns one 64-byte aligned block of at least 64 bytes. Copying is deleted because two owners would
// free the same block.
struct AlignedBuffer {
    explicit AlignedBuffer(uint64_t bytes) : data(aligned_malloc(std::max<uint64_t>(bytes, 64), 64)) {}
    ~AlignedBuffer() { aligned_free(data); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    void* data;
};

// The fixture owns the allocator, so it outlives the far floats that are local to a test body.
template <typename W>
class SwapAddTest : public testing::Test {
protected:
    // A far float holding x (a zero has no storage).
    SwapFloatO<W> far(const Plain<W>& x) {
        if (x.words.empty()) return SwapFloatO<W>();
        // The view takes non-const pointers, hence the casts. The random test checks later that
        // the operands still hold these words.
        BigFloat<W> view{const_cast<W*>(x.words.data()), x.words.size(), x.exp, x.sign,
                         const_cast<W*>(x.words.data()), x.words.size()};
        return SwapFloatO<W>(allocator_, view);
    }
    SwapContext context(AlignedBuffer& buffer, uint64_t bytes, bool parallel = false) {
        SwapContext c;
        // The size is passed apart from the buffer, so a test can announce fewer bytes than it
        // allocated. It must not exceed the allocation, and the buffer has to outlive the context.
        c.memory_bytes = bytes;
        c.buffer = buffer.data;
        c.far_allocator = &allocator_;
        c.tasks = parallel ? 2 : 1;
        c.parallelizer = parallel ? &shared_parallelizer() : nullptr;
        return c;
    }
    // Equal words, exponent and sign; a result in its own storage.
    static void expect_equal(const SwapFloatO<W>& got, const Plain<W>& want) {
        EXPECT_EQ(test::view_words<W>(got), want.words);
        EXPECT_EQ(got.exp, want.exp);
        EXPECT_EQ(got.sign, want.sign);
        EXPECT_EQ(got.T, 0u);
        EXPECT_LE(got.L, got.AL);
        // A sum of two zeros has no storage, so the pointer check applies just to results that
        // have some.
        if (got.storage) {
            EXPECT_EQ(got.data, got.storage.get());
        }
    }

    InMemoryFarAllocator allocator_;
};
TYPED_TEST_SUITE(SwapAddTest, test::WordTypes);

TYPED_TEST(SwapAddTest, RandomSumsAndDifferencesEqualGmp) {
    using W = TypeParam;
    // The seed depends on the word size, so types of different widths draw different but
    // repeatable sequences.
    std::mt19937_64 rng(sizeof(W) * 1000 + 41);
    const uint64_t buffers[] = {16, 64, uint64_t(64) << 10, uint64_t(1) << 20};
    const uint64_t precisions[] = {0, 3, 100};
    // Sized for the largest entry of buffers; the smaller rounds announce just the front part of
    // it.
    AlignedBuffer buffer(uint64_t(1) << 20);
    // A sample of the grid: every buffer and precision, lengths, exponents
    // and signs drawn; a third of the pairs share the top position.
    for (int round = 0; round < 48; round++) {
        const uint64_t bytes = buffers[round % 4];
        // Dividing by 4 first lets p change once per pass over the buffers. The 12 pairs of buffer
        // and precision thus each come up four times in 48 rounds.
        const uint64_t p = precisions[(round / 4) % 3];
        Plain<W> a = random_plain<W>(rng, random_length(rng));
        Plain<W> b = random_plain<W>(rng, random_length(rng));
        // Lines up the tops: b.mag() becomes a.mag(), so neither operand reaches above the other.
        if (round % 3 == 0) b.exp = a.mag() - static_cast<int64_t>(b.words.size());
        // Rounds 5, 17, 29 and 41, which have the 64-byte buffer and p = 3. add cancels to zero
        // here, while sub doubles A.
        if (round % 12 == 5) b = Plain<W>{a.words, a.exp, static_cast<uint8_t>(1 - a.sign)};   // a zero sum
        // Rounds 7, 23 and 39, with p = 3, 100 and 0. This has to follow the lines above, which
        // still read A's words. The exp and sign left in a don't matter, since expected_sum looks
        // at the words first.
        if (round % 16 == 7) a.words.clear();
        SCOPED_TRACE(testing::Message() << "round " << round << ": buffer " << bytes << ", p " << p << ", A "
                                        << a.words.size() << " at " << a.exp << ", B " << b.words.size() << " at "
                                        << b.exp);
        SwapFloatO<W> fa = this->far(a);
        SwapFloatO<W> fb = this->far(b);
        // Odd rounds run with two tasks. Because round % 4 picks the buffer, these are the rounds
        // with 64 bytes and 1 MiB.
        const SwapContext context = this->context(buffer, bytes, round % 2 == 1);
        const SwapFloatO<W> sum = SwapFloatO<W>::add(context, nullptr, fa, fb, p);
        this->expect_equal(sum, expected_sum(a, b, p));
        // The oracle can only add, so the difference is checked as A + (-B).
        Plain<W> nb = b;
        nb.sign = b.sign ? 0 : 1;
        const SwapFloatO<W> difference = SwapFloatO<W>::sub(context, nullptr, fa, fb, p);
        this->expect_equal(difference, expected_sum(a, nb, p));
        // The operands are only read.
        EXPECT_EQ(test::view_words<W>(fa), a.words);
        EXPECT_EQ(test::view_words<W>(fb), b.words);
    }
}

TYPED_TEST(SwapAddTest, ZeroOperands) {
    using W = TypeParam;
    AlignedBuffer buffer(64);
    const SwapContext context = this->context(buffer, 64);
    SwapFloatO<W> zero;
    const SwapFloatO<W> both = SwapFloatO<W>::add(context, nullptr, zero, zero, 0);
    EXPECT_EQ(both.L, 0u);
    // Two zero operands give a result without storage, unlike a cancellation, which keeps its
    // storage.
    EXPECT_EQ(both.storage, nullptr);
    EXPECT_EQ(both.sign, 0);
    EXPECT_EQ(SwapFloatO<W>::sub(context, nullptr, zero, zero, 0).storage, nullptr);

    const Plain<W> x{{W(1), W(2), W(3), W(4), W(5), W(6)}, -2, 1};
    SwapFloatO<W> fx = this->far(x);
    // A whole copy at p = 0, the sign flipped for 0 - x; the top p + 2 words
    // at p = 3.
    SwapFloatO<W> minus = SwapFloatO<W>::sub(context, nullptr, zero, fx, 0);
    EXPECT_EQ(test::view_words<W>(minus), x.words);
    EXPECT_EQ(minus.exp, -2);
    EXPECT_EQ(minus.sign, 0);
    // The result must be a copy of its own, not a second view of the operand's words.
    EXPECT_NE(minus.data, fx.data);
    SwapFloatO<W> cut = SwapFloatO<W>::add(context, nullptr, fx, zero, 3);
    // Of the six words, p + 2 = 5 remain; the lowest, W(1), is dropped and exp rises from -2 to
    // -1.
    EXPECT_EQ(test::view_words<W>(cut), (std::vector<W>{W(2), W(3), W(4), W(5), W(6)}));
    EXPECT_EQ(cut.exp, -1);
    EXPECT_EQ(cut.sign, 1);
    EXPECT_EQ(cut.AL, 9u);
}

TYPED_TEST(SwapAddTest, DisjointOperandsFillTheGapAndCarriesGrowTheTop) {
    using W = TypeParam;
    AlignedBuffer buffer(64);
    const SwapContext context = this->context(buffer, 64);
    const W ones = static_cast<W>(~W(0));
    // A far above B: the zero words between them are written.
    const Plain<W> a{{W(7), W(8)}, 10, 1};
    const Plain<W> b{{W(9)}, 2, 1};
    SwapFloatO<W> fa = this->far(a), fb = this->far(b);
    SwapFloatO<W> sum = SwapFloatO<W>::add(context, nullptr, fa, fb, 0);
    // B sits at position 2 and A at 10 and 11, so positions 3 to 9 give the seven zeros.
    EXPECT_EQ(test::view_words<W>(sum), (std::vector<W>{W(9), 0, 0, 0, 0, 0, 0, 0, W(7), W(8)}));
    EXPECT_EQ(sum.exp, 2);
    EXPECT_EQ(sum.AL, 14u);

    // p = 3 over 100 words: a window of the top 4 words, and a carry out of
    // the top makes it 5 with a top word of 1. With a 64-byte buffer (4 words
    // a half) the carry leaves after a full last round.
    const Plain<W> c{std::vector<W>(100, ones), 0, 0};
    Plain<W> d{std::vector<W>(100, 0), 0, 0};
    d.words.back() = 1;
    // The window starts at position 96. There ones + 1 gives 0 and a carry, which runs through 97
    // and 98; at 99, ones + 1 + 1 gives 1 and carries again into position 100. Hence 0, 0, 0, 1, 1
    // from exp 96.
    d.words[96] = 1;
    SwapFloatO<W> fc = this->far(c), fd = this->far(d);
    SwapFloatO<W> carried = SwapFloatO<W>::add(context, nullptr, fc, fd, 3);
    EXPECT_EQ(test::view_words<W>(carried), (std::vector<W>{0, 0, 0, W(1), W(1)}));
    EXPECT_EQ(carried.exp, 96);
    EXPECT_EQ(carried.sign, 0);
    EXPECT_EQ(carried.AL, 8u);
}

TYPED_TEST(SwapAddTest, EqualMagnitudesCancelWithoutWarning) {
    using W = TypeParam;
    AlignedBuffer buffer(1024);
    const SwapContext context = this->context(buffer, 1024);
    std::mt19937_64 rng(5);
    Plain<W> a = random_plain<W>(rng, 300);
    // A fixed sign makes the expected sign of the zero results below known: they take A's.
    a.sign = 0;
    Plain<W> b = a;
    b.sign = 1;
    SwapFloatO<W> fa = this->far(a), fb = this->far(b);
    test::ConsoleCapture console("", false);
    const SwapFloatO<W> sum = SwapFloatO<W>::add(context, nullptr, fa, fb, 0);
    EXPECT_EQ(sum.L, 0u);
    EXPECT_EQ(sum.exp, 0);
    EXPECT_EQ(sum.sign, 0);   // A's
    EXPECT_NE(sum.storage, nullptr);
    Plain<W> c = a;
    c.sign = 0;
    SwapFloatO<W> fc = this->far(c);
    const SwapFloatO<W> difference = SwapFloatO<W>::sub(context, nullptr, fa, fc, 0);
    EXPECT_EQ(difference.L, 0u);
    EXPECT_EQ(difference.sign, 0);
    // Equal magnitudes are no misprediction: the difference is zero, not negative, so nothing is
    // redone or printed.
    EXPECT_EQ(console.output(), "");
}

TYPED_TEST(SwapAddTest, AMispredictedSubtractionWarnsOnceAndIsRight) {
    using W = TypeParam;
    AlignedBuffer buffer(uint64_t(64) << 10);
    std::mt19937_64 rng(6);
    // Same top position and top four words; |B| > |A| below them.
    Plain<W> a = random_plain<W>(rng, 9000);
    a.exp = -20;
    a.sign = 1;
    Plain<W> b = a;
    b.sign = 0;
    // The operands now differ in word 5 alone, far below the top of 9,000 words. A + B is -(11 -
    // 10) at that word, so the result is five zero words and a 1: six words, with B's sign.
    a.words[5] = 10;
    b.words[5] = 11;
    for (const uint64_t bytes : {uint64_t(64), uint64_t(64) << 10}) {
        SCOPED_TRACE(bytes);
        const SwapContext context = this->context(buffer, bytes);
        SwapFloatO<W> fa = this->far(a), fb = this->far(b);
        // The premise of the test: compare() calls the two equal although word 5 differs. If it
        // ever told them apart, no misprediction would arise, so the test stops here.
        ASSERT_EQ(fa.compare(fb), 0);
        test::ConsoleCapture console("", false);
        const SwapFloatO<W> sum = SwapFloatO<W>::add(context, nullptr, fa, fb, 0);
        this->expect_equal(sum, expected_sum(a, b, 0));
        EXPECT_EQ(sum.sign, 0);
        EXPECT_EQ(sum.L, 6u);
        EXPECT_EQ(console.take(), "\nSwapFloatO::add(): Mispredicted subtraction. Redoing operation...\n");

        // A - (-B) equals A + B, so the same expected value serves; just the function named in the
        // warning changes.
        Plain<W> nb = b;
        nb.sign = 1;
        SwapFloatO<W> fnb = this->far(nb);
        const SwapFloatO<W> difference = SwapFloatO<W>::sub(context, nullptr, fa, fnb, 0);
        this->expect_equal(difference, expected_sum(a, b, 0));
        EXPECT_EQ(console.take(), "\nSwapFloatO::sub(): Mispredicted subtraction. Redoing operation...\n");

        // usub itself reports the misprediction and leaves the result without
        // storage.
        SwapFloatO<W> result(this->allocator_, W(3));
        // A return of true means the first operand was the smaller one. usub prints nothing
        // itself; the warning and the retry belong to add and sub. With the operands swapped, the
        // same result object is filled and the call returns false.
        EXPECT_TRUE(SwapFloatO<W>::usub(context, nullptr, result, fa, fb, 0));
        EXPECT_EQ(result.storage, nullptr);
        EXPECT_EQ(result.L, 0u);
        EXPECT_EQ(result.AL, 0u);
        EXPECT_FALSE(SwapFloatO<W>::usub(context, nullptr, result, fb, fa, 0));
        EXPECT_EQ(result.L, 6u);
        EXPECT_EQ(console.output(), "");
    }
}

TYPED_TEST(SwapAddTest, WindowSubtractionStripsItsTopZeros) {
    using W = TypeParam;
    AlignedBuffer buffer(64);
    const SwapContext context = this->context(buffer, 64);
    // Positions 0..9; the window is the p + 1 = 6 words below 10, where A and
    // B agree in their top three words.
    const Plain<W> a{{W(1), W(2), W(3), W(50), W(3), W(9), W(7), W(8), W(9), W(10)}, 0, 1};
    const Plain<W> b{{W(5), W(5), W(5), W(40), W(5), W(0), W(7), W(8), W(9), W(10)}, 0, 1};
    SwapFloatO<W> fa = this->far(a), fb = this->far(b);
    const SwapFloatO<W> r = SwapFloatO<W>::rsub(context, nullptr, fa, fb, 10, 5, 0);
    // Positions 6 to 9 cancel. At position 4, 3 - 5 wraps and borrows, so position 5 gives 9 - 0 -
    // 1 = 8. Positions 0 to 3 lie below the window and take no part.
    EXPECT_EQ(test::view_words<W>(r), (std::vector<W>{static_cast<W>(W(3) - W(5)), W(8)}));
    EXPECT_EQ(r.exp, 4);   // top - p - 1: unchanged by the strip
    // The sign comes from the last argument; both operands have sign 1.
    EXPECT_EQ(r.sign, 0);
    EXPECT_EQ(r.AL, 10u);
    // An all-zero window: L = 0 and exp 0.
    const SwapFloatO<W> none = SwapFloatO<W>::rsub(context, nullptr, fa, fa, 10, 5, 1);
    EXPECT_EQ(none.L, 0u);
    EXPECT_EQ(none.exp, 0);
}

TYPED_TEST(SwapAddTest, ABufferBelowTwoWordsIsRefusedBeforeAnythingMoves) {
    using W = TypeParam;
    AlignedBuffer buffer(64);
    // One byte short of a word pair. The real buffer is larger, so it is the announced size that
    // triggers the refusal.
    const uint64_t bytes = 2 * sizeof(W) - 1;
    const SwapContext context = this->context(buffer, bytes);
    const Plain<W> a{{W(1), W(2)}, 0, 1};
    const Plain<W> b{{W(3)}, 0, 0};
    SwapFloatO<W> fa = this->far(a), fb = this->far(b);
    Plain<W> same_sign = b;
    same_sign.sign = 1;
    SwapFloatO<W> fs = this->far(same_sign);
    // Taken once the operands are stored, so an equal count after the exception shows that no
    // result storage was left behind.
    const uint64_t made = this->allocator_.bytes_in_use();
    auto expect_refused = [&](const char* function, auto&& action) {
        try {
            action();
            // Reached when the action returns normally. An exception of another type isn't caught
            // here and fails the test through the framework.
            ADD_FAILURE() << "no exception";
        } catch (const BufferTooSmallException& e) {
            EXPECT_EQ(e.function, function);
            EXPECT_EQ(e.buffer_size, bytes);
            EXPECT_EQ(e.required_size, 2 * sizeof(W));
        }
        EXPECT_EQ(this->allocator_.bytes_in_use(), made);
    };
    expect_refused("SwapFloatO::uadd()", [&] { SwapFloatO<W>::add(context, nullptr, fa, fs, 0); });
    // a and b have opposite signs, so subtracting them adds the magnitudes and adding them
    // subtracts. That is why uadd is expected here and usub on the next line.
    expect_refused("SwapFloatO::uadd()", [&] { SwapFloatO<W>::sub(context, nullptr, fa, fb, 0); });
    expect_refused("SwapFloatO::usub()", [&] { SwapFloatO<W>::add(context, nullptr, fa, fb, 0); });
    expect_refused("SwapFloatO::rsub()", [&] { SwapFloatO<W>::rsub(context, nullptr, fa, fb, 2, 1, 1); });
}

// Records the texts pushed and the frames closed.
class LabelNode final : public StatusNode {
public:
    // The stubs return empty values because the test observes just the pushed texts and the popped
    // frames.
    StatusTree get_tree() override { return {}; }
    std::unique_ptr<StatusNode> make_node() override { return nullptr; }
    std::unique_ptr<StatusNode> make_node(ColorString) override { return nullptr; }
    std::unique_ptr<StatusIteration> make_iteration(ColorString, uint64_t, int, char) override { return nullptr; }
    void update(int) override {}
    void pop_frame(StatusFrame& frame) override {
        // Logs one "pop" per piece, so a frame holding several texts would show up as several
        // pops.
        for (uint64_t i = 0; i < frame.pieces(); i++) events.push_back("pop");
    }
    // The colour character comes first, so a green "(0 / 3)" is recorded as "G(0 / 3)".
    void push_text(ColorString text) override { events.push_back(std::string(1, text.color) + text.text); }
    void push_text(std::vector<ColorString> texts) override {
        // Goes through the single-text overload, so a group of texts is logged one by one in
        // order.
        for (ColorString& t : texts) push_text(t);
    }
    StatusNode* push_node(std::unique_ptr<StatusNode>&&) override { return nullptr; }
    StatusIteration* push_node(std::unique_ptr<StatusIteration>&&) override { return nullptr; }
    std::vector<std::string> events;
};

TYPED_TEST(SwapAddTest, EachRoundShowsItsLabelAlone) {
    using W = TypeParam;
    AlignedBuffer buffer(64);
    // Two words a half over five words makes rounds of 2, 2 and 1 words, hence the three labels.
    const SwapContext context = this->context(buffer, 4 * sizeof(W));   // two words a half
    const Plain<W> a{{W(1), W(2), W(3), W(4), W(5)}, 0, 1};
    SwapFloatO<W> fa = this->far(a);
    LabelNode node;
    SwapFloatO<W>::add(context, &node, fa, fa, 0);
    // The strict alternation shows that each label is removed before the next one is pushed, and
    // that the last is removed too.
    EXPECT_EQ(node.events, (std::vector<std::string>{"G(0 / 3)", "pop", "G(1 / 3)", "pop", "G(2 / 3)", "pop"}));
}

}  // namespace
}  // namespace kvp
