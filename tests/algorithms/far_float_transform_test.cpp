// The far-float transform front-end over the reference far transform: kept
// spectra of operands cut to their top words, the inverses of squares and
// products over windows with two guard words, the "Truncated Range"
// reports, and which spectra survive a call.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/reference_far_setup.h"
#include "algorithms/swap_float_products.h"
#include "core/exceptions.h"
#include "multiply/reference_algorithm.h"
#include "numbers/numbers_fixture.h"
#include "support/child_process.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::FarNumber;

// The top word is forced non-zero, since a zero there would make the number shorter than n and
// upset the lengths and exponents the tests work out from n. With n = 0 the vector stays empty and
// back() is not touched.
template <typename W>
std::vector<W> normalized_words(std::mt19937_64& rng, uint64_t n) {
    std::vector<W> w = test::random_words<W>(rng, n);
    if (n != 0 && w.back() == 0) w.back() = 1;
    return w;
}

// The top n words.
template <typename W>
std::vector<W> top_words(const std::vector<W>& w, uint64_t n) {
    // n may not exceed w.size(), or the iterator would start before the vector.
    return std::vector<W>(w.end() - static_cast<int64_t>(n), w.end());
}

// Words [s, e) of a * b, top zeros stripped.
template <typename W>
std::vector<W> window_of(const std::vector<W>& a, const std::vector<W>& b, uint64_t s, uint64_t e) {
    // Low zeros stay, because the first word of the window has to sit at the product's exponent.
    // Top zeros go, so that the size can be compared with the length L of a product's view.
    std::vector<W> w = test::gmp_product_window(a.data(), a.size(), b.data(), b.size(), s, e);
    while (!w.empty() && w.back() == 0) w.pop_back();
    return w;
}

// Every typed test runs on this fixture once per word type, so lengths, exponents and precisions
// in the tests count words of W, while allocator sizes count bytes.
template <typename W>
class FarFloatTransformTest : public testing::Test {
protected:
    using Transform = FarFloatTransform<W>;
    // The journal counts 32-bit words whatever W is: a forward of 12 words reads "forward 12" with
    // 4-byte words and "forward 24" with 8-byte words.
    static std::string count(const char* op, uint64_t n) {
        return std::string(op) + " " + std::to_string(n * sizeof(W) / 4);
    }
    Transform transform(uint64_t clen) { return Transform(setup_.context, nullptr, clen); }
    // n normalized words from the test's generator behind a far view.
    FarNumber<W> number(uint64_t n, int64_t exp, uint8_t sign, uint64_t pad = 2) {
        // Each call moves rng_ on, so the order in which a test makes its numbers decides their
        // words. The tests seed rng_ before their first number.
        return FarNumber<W>(normalized_words<W>(rng_, n), exp, sign, pad);
    }
    // A product's words and exponent; with `stored`, the words its storage
    // holds.
    static void expect_product(const FarFloatProduct<W>& got, const std::vector<W>& words, int64_t exp,
                               std::optional<uint64_t> stored = std::nullopt) {
        // The exponent is the position of the lowest word in the view, so words and exponent
        // together pin down which window of the product was written.
        EXPECT_EQ(test::view_words(got.view), words);
        EXPECT_EQ(got.view.exp, exp);
        if (!stored) return;
        // A fatal assertion here leaves just this helper, not the test that called it; it keeps
        // the next line from reading through a null storage pointer.
        ASSERT_NE(got.storage, nullptr);
        EXPECT_EQ(got.storage->size(), *stored * sizeof(W));
    }

    // The transforms a test makes use this setup's context. They are locals of the test body, so
    // they are gone before the fixture destroys the setup.
    test::ReferenceFarSetup<W> setup_;
    std::mt19937_64 rng_;
};
using test::WordTypes;
TYPED_TEST_SUITE(FarFloatTransformTest, WordTypes);

TYPED_TEST(FarFloatTransformTest, LoadOperandKeepsTheTopWords) {
    using W = TypeParam;
    using Transform = typename TestFixture::Transform;
    this->rng_.seed(61);
    Transform t = this->transform(40);
    // The reference algorithm grants exactly the length asked for, so the wrap points in these
    // tests follow directly from the clen passed in.
    EXPECT_EQ(this->setup_.algorithm.built, std::vector<uint64_t>{40});
    EXPECT_EQ(t.clen(), 40u);
    EXPECT_EQ(t.length(), 40u);

    // A zero view: no far object.
    FarNumber<W> zero({}, 17, 1);
    // Cleared so that the list shows what the loads below allocate: nothing for the zero view,
    // then one spectrum for x.
    this->setup_.allocator.sizes.clear();
    FarSpectrum<W> z = t.load_operand(zero.view, 10);
    EXPECT_EQ(z.spectrum, nullptr);
    EXPECT_TRUE(this->setup_.allocator.sizes.empty());
    EXPECT_EQ(z.length, 0u);
    EXPECT_EQ(z.exp, 17);
    // mag is the exponent plus the length, 17 + 0 here. A zero operand still records its exponent
    // and its transform.
    EXPECT_EQ(z.mag, 17);
    EXPECT_EQ(z.transform, &t);

    // 100 words at p = 10: the top 12.
    FarNumber<W> x = this->number(100, -30, 0, 5);
    // Emptied so that the comparison below sees the one forward of this load, which must run over
    // the 12 kept words and not over all 100.
    this->setup_.algorithm.journal.clear();
    FarSpectrum<W> r = t.load_operand(x.view, 10);
    ASSERT_NE(r.spectrum, nullptr);
    EXPECT_EQ(this->setup_.allocator.sizes, std::vector<uint64_t>{t.spectrum_bytes()});
    EXPECT_EQ(this->setup_.algorithm.journal, std::vector<std::string>{this->count("forward", 12)});
    EXPECT_EQ(r.length, 12u);
    // Dropping the 88 low words raises the exponent from -30 to 58. The magnitude stays 70,
    // because the cut leaves the top of the number where it was.
    EXPECT_EQ(r.exp, -30 + 88);
    EXPECT_EQ(r.mag, -30 + 100);
    EXPECT_EQ(r.sign, 0u);
    // The spectrum squares to the top words' square.
    FarFloatProduct<W> sq = Transform::inverse_fsqr(r, false);
    // The square of 12 words has 24, within clen = 40, so nothing wraps and the result can be
    // compared word for word. Its exponent is 2 * 58 = 116.
    const std::vector<W> top = top_words(x.words, 12);
    TestFixture::expect_product(sq, window_of(top, top, 0, 24), 2 * (-30 + 88));
    EXPECT_EQ(r.spectrum, nullptr);

    // p = 0 and a short operand take every word.
    FarNumber<W> y = this->number(7, 3, 1);
    FarSpectrum<W> all = t.load_operand(y.view, 0);
    EXPECT_EQ(all.length, 7u);
    EXPECT_EQ(all.exp, 3);
    // p = 20 asks for 22 words with the two guards, more than the 7 there are, so the length is
    // capped at the operand's own.
    FarSpectrum<W> few = t.load_operand(y.view, 20);
    EXPECT_EQ(few.length, 7u);
}

TYPED_TEST(FarFloatTransformTest, TooLongAnOperandStopsTheProgram) {
    using W = TypeParam;
    using Transform = typename TestFixture::Transform;
    // The load ends the process with exit code 1 instead of throwing, so it runs in a child whose
    // exit code and output can be checked. With p = 0 nothing is cut, and 30 words do not fit clen
    // = 20.
    const test::ChildResult r = test::run_in_child(
        [this] {
            this->rng_.seed(62);
            Transform t = this->transform(20);
            FarNumber<W> x = this->number(30, 0, 1);
            t.load_operand(x.view, 0);
        },
        "\n\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("Invalid Function Parameters:   "), std::string::npos) << r.output;
}

TYPED_TEST(FarFloatTransformTest, FullSquaresAndProductsAreExact) {
    using W = TypeParam;
    using Transform = typename TestFixture::Transform;
    this->rng_.seed(63);
    Transform t = this->transform(64);
    FarNumber<W> a = this->number(25, 4, 0), b = this->number(31, -9, 1);

    FarSpectrum<W> ra = t.load_operand(a.view, 0);
    // 25 + 25 = 50 words fit clen = 64, so no word wraps. The storage holds two words more than
    // the window, 52, and the exponent doubles from 4 to 8.
    FarFloatProduct<W> sq = Transform::inverse_fsqr(ra, true);
    const std::vector<W> square = window_of(a.words, a.words, 0, 50);
    TestFixture::expect_product(sq, square, 8, 52);
    EXPECT_EQ(sq.view.L, square.size());
    // Sign 1 is positive and 0 negative: a is negative here and its square positive.
    EXPECT_EQ(sq.view.sign, 1);
    EXPECT_EQ(sq.view.AL, 52u);
    ASSERT_NE(ra.spectrum, nullptr);

    // Kept: the same record squared again gives the same.
    FarFloatProduct<W> again = Transform::inverse_fsqr(ra, true);
    EXPECT_EQ(test::view_words(again.view), square);

    FarSpectrum<W> rb = t.load_operand(b.view, 0);
    // 25 + 31 = 56 words at exponent 4 - 9 = -5. The signs differ, so the product is negative.
    FarFloatProduct<W> ab = Transform::inverse_fmul(ra, rb, true);
    TestFixture::expect_product(ab, window_of(a.words, b.words, 0, 56), 4 - 9, 58);
    EXPECT_EQ(ab.view.sign, 0);
    EXPECT_EQ(ra.spectrum, nullptr);   // R1 always consumed
    ASSERT_NE(rb.spectrum, nullptr);   // R2 kept

    // Same signs multiply to a positive product; without keep both go.
    FarSpectrum<W> rb2 = t.load_operand(b.view, 0);
    // rb has already served as the second operand of the product above. A right result here shows
    // that the earlier call left its contents unchanged, not merely its memory in place.
    FarFloatProduct<W> bb = Transform::inverse_fmul(rb2, rb, false);
    EXPECT_EQ(test::view_words(bb.view), window_of(b.words, b.words, 0, 62));
    EXPECT_EQ(bb.view.sign, 1);
    EXPECT_EQ(rb.spectrum, nullptr);
    EXPECT_EQ(rb2.spectrum, nullptr);
}

TYPED_TEST(FarFloatTransformTest, PrecisionFormsKeepTwoGuardWords) {
    using W = TypeParam;
    using Transform = typename TestFixture::Transform;
    this->rng_.seed(64);
    Transform t = this->transform(80);
    FarNumber<W> a = this->number(30, 100, 1), b = this->number(35, -40, 1);
    FarSpectrum<W> ra = t.load_operand(a.view, 0);
    FarSpectrum<W> rb = t.load_operand(b.view, 0);

    // Square to 12 words: [2 top - 12, 2 top) and two words below.
    FarFloatProduct<W> sq = Transform::inverse_fsqr(ra, true, uint64_t(12));
    // a's top is 100 + 30 = 130, so the square's is 260. Twelve words start at 248 and the two
    // guards at 246, which is the expected exponent. Within the 60-word square that is words 46 to
    // 59: 14 words, stored in 16.
    TestFixture::expect_product(sq, window_of(a.words, a.words, 60 - 14, 60), 2 * 130 - 14, 16);

    // Product to 20 words.
    FarFloatProduct<W> ab = Transform::inverse_fmul(ra, rb, true, uint64_t(20));
    // The product's top is 130 + (-5) = 125. Twenty words and two guards start at 103, words 43 to
    // 64 of the 65, and 22 words are stored in 24.
    TestFixture::expect_product(ab, window_of(a.words, b.words, 65 - 22, 65), 130 - 5 - 22, 24);

    // A precision beyond the product keeps all of it.
    FarSpectrum<W> ra2 = t.load_operand(a.view, 0);
    FarFloatProduct<W> whole = Transform::inverse_fmul(ra2, rb, true, uint64_t(500));
    // 500 words below the top would start far under the product's lowest word, so the window is
    // clamped to start at 100 - 40 = 60 with no guard words below it.
    TestFixture::expect_product(whole, window_of(a.words, b.words, 0, 65), 60);
}

TYPED_TEST(FarFloatTransformTest, TruncatedRangeOfAWrappingSquare) {
    using W = TypeParam;
    using Transform = typename TestFixture::Transform;
    this->rng_.seed(65);
    const uint64_t clen = 48;
    Transform t = this->transform(clen);
    // L is 26, so the square has 52 words in a cyclic length of 48: its top 4 words fold onto
    // words 0 to 3, and words 4 to 47 are the ones that come out right.
    const uint64_t L = clen / 2 + 2;   // 2L = clen + 4
    FarNumber<W> x = this->number(L, 7, 1);
    FarSpectrum<W> r = t.load_operand(x.view, 0);
    const uint64_t before = this->setup_.allocator.sizes.size();
    try {
        // The clean range ends at 2 * 7 + 48 = 62. Asking for an end of 63, one word more, must be
        // refused.
        Transform::inverse_fsqr(r, true, int64_t(14), int64_t(14 + clen + 1));
        ADD_FAILURE() << "no exception";
    } catch (const ConvolutionTooSmallException& e) {
        EXPECT_EQ(e.function, "SwapFloatO::Transform::inverse_fsqr()");
        EXPECT_EQ(e.message, "Truncated Range:\n    L    = " + std::to_string(L) + "\n    clen = " +
                                 std::to_string(clen) + "\n    ie   = " + std::to_string(14 + clen) +
                                 "\n    te   = " + std::to_string(14 + clen + 1));
        EXPECT_EQ(e.convolution_size, 0u);
        EXPECT_EQ(e.requested_size, 0u);
    }
    // The range is checked before any memory is taken, and the refusal leaves the spectrum usable
    // for the calls below.
    EXPECT_EQ(this->setup_.allocator.sizes.size(), before);   // nothing allocated
    ASSERT_NE(r.spectrum, nullptr);

    // The clean end: words from 2 exp + 4 (the wrapped ones are left out).
    FarFloatProduct<W> clean = Transform::inverse_fsqr(r, true, int64_t(14), int64_t(14 + clen));
    // Two guards below lo = 14 would reach 12, but the clean range starts at 18, so the window is
    // cut to start there.
    TestFixture::expect_product(clean, window_of(x.words, x.words, 4, clen), 14 + 4);
    // A higher lo: from lo - 2.
    FarFloatProduct<W> high = Transform::inverse_fsqr(r, true, int64_t(14 + 30), int64_t(14 + clen));
    // lo = 44 less two guards is 42, above the clean start of 18, so both guard words are present.
    TestFixture::expect_product(high, window_of(x.words, x.words, 28, clen), 14 + 28);

    // The product's report lists both lengths.
    FarNumber<W> y = this->number(30, 0, 1);
    FarSpectrum<W> r1 = t.load_operand(x.view, 0);
    FarSpectrum<W> r2 = t.load_operand(y.view, 0);
    try {
        // Without a window the whole product is asked for: 26 + 30 = 56 words from exponent 7,
        // ending at 63, while the clean range ends at 7 + 48 = 55.
        Transform::inverse_fmul(r1, r2, true);
        ADD_FAILURE() << "no exception";
    } catch (const ConvolutionTooSmallException& e) {
        EXPECT_EQ(e.function, "SwapFloatO::Transform::inverse_fmul()");
        EXPECT_EQ(e.message, "Truncated Range:\n    AL   = " + std::to_string(L) + "\n    BL   = 30\n    clen = " +
                                 std::to_string(clen) + "\n    ie   = " + std::to_string(7 + clen) +
                                 "\n    te   = " + std::to_string(7 + L + 30));
    }
}

TYPED_TEST(FarFloatTransformTest, EmptyWindowsAndZeroOperands) {
    using W = TypeParam;
    using Transform = typename TestFixture::Transform;
    this->rng_.seed(66);
    Transform t = this->transform(40);
    FarNumber<W> x = this->number(10, 5, 1), zero({}, 3, 1);
    FarSpectrum<W> r = t.load_operand(x.view, 0);

    // A window at or below the lowest word: zero, the spectrum left with keep.
    FarFloatProduct<W> none = Transform::inverse_fsqr(r, true, int64_t(0), int64_t(10));
    EXPECT_EQ(none.storage, nullptr);
    EXPECT_EQ(none.view.L, 0u);
    ASSERT_NE(r.spectrum, nullptr);
    Transform::inverse_fsqr(r, false, int64_t(0), int64_t(10));
    EXPECT_EQ(r.spectrum, nullptr);

    // R2 of length 0 without keep: zero, R1's spectrum stays.
    FarSpectrum<W> r1 = t.load_operand(x.view, 0);
    FarSpectrum<W> r2 = t.load_operand(zero.view, 0);
    const uint64_t in_use = this->setup_.allocator.bytes_in_use();
    FarFloatProduct<W> p = Transform::inverse_fmul(r1, r2, false);
    EXPECT_EQ(p.storage, nullptr);
    EXPECT_EQ(p.view.L, 0u);
    // The zero product has exponent 0, not the sum 5 + 3 of its operands' exponents.
    EXPECT_EQ(p.view.exp, 0);
    ASSERT_NE(r1.spectrum, nullptr);
    EXPECT_EQ(this->setup_.allocator.bytes_in_use(), in_use);
    // R1 zero: R2's spectrum goes without keep, R1 untouched.
    FarSpectrum<W> r3 = t.load_operand(x.view, 0);
    // r2, the zero spectrum, now stands first, so the operand to be released is the second one.
    Transform::inverse_fmul(r2, r3, false);
    EXPECT_EQ(r3.spectrum, nullptr);
    // An empty product window consumes R1.
    FarSpectrum<W> r4 = t.load_operand(x.view, 0);
    Transform::inverse_fmul(r1, r4, true, int64_t(0), int64_t(10));
    EXPECT_EQ(r1.spectrum, nullptr);
    EXPECT_NE(r4.spectrum, nullptr);

    // A zero square.
    FarFloatProduct<W> zsq = Transform::inverse_fsqr(r2, false);
    EXPECT_EQ(zsq.storage, nullptr);
}

TYPED_TEST(FarFloatTransformTest, AWindowWhoseStartIsAboveItsEndIsEmpty) {
    using W = TypeParam;
    using Transform = typename TestFixture::Transform;
    this->rng_.seed(68);
    Transform t = this->transform(40);
    FarNumber<W> x = this->number(12, 0, 1);
    FarSpectrum<W> r = t.load_operand(x.view, 0);
    FarSpectrum<W> r2 = t.load_operand(x.view, 0);
    this->setup_.allocator.sizes.clear();
    // The guards are taken off before the window is judged: 20 - 2 = 18 is still at or above 15,
    // so it is empty although both bounds lie inside the 24-word square.
    FarFloatProduct<W> sq = Transform::inverse_fsqr(r, true, int64_t(20), int64_t(15));
    EXPECT_EQ(sq.storage, nullptr);
    EXPECT_EQ(sq.view.L, 0u);
    // The edge case: 22 - 2 = 20 equals hi, which leaves no word.
    FarFloatProduct<W> ab = Transform::inverse_fmul(r2, r, true, int64_t(22), int64_t(20));
    EXPECT_EQ(ab.storage, nullptr);
    EXPECT_TRUE(this->setup_.allocator.sizes.empty());
    // lo = hi + 1 still leaves the guard word below hi.
    FarFloatProduct<W> one = Transform::inverse_fsqr(r, true, int64_t(16), int64_t(15));
    // 16 - 2 = 14 lies just below hi = 15, so one word at exponent 14 remains, stored with the
    // usual two extra words.
    EXPECT_EQ(one.view.exp, 14);
    EXPECT_EQ(one.storage->size(), 3 * sizeof(W));
}

TYPED_TEST(FarFloatTransformTest, SpectraOfTransformsThatDifferAreNotMultiplied) {
    using W = TypeParam;
    using Transform = typename TestFixture::Transform;
    this->rng_.seed(69);
    Transform t = this->transform(40);
    // Either length could hold the 24-word product, so the refusal below comes from the lengths
    // differing, not from a lack of room.
    Transform other = this->transform(48);
    Transform same = this->transform(40);
    FarNumber<W> x = this->number(12, 0, 1);
    FarSpectrum<W> a = t.load_operand(x.view, 0);
    FarSpectrum<W> b = other.load_operand(x.view, 0);
    try {
        Transform::inverse_fmul(a, b, true);
        ADD_FAILURE() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "SwapFloatO::Transform::inverse_fmul()");
    }
    FarSpectrum<W> c = t.load_operand(x.view, 0);
    // same is another object with the same length as t: spectra need equal transforms, not the
    // same transform object.
    FarSpectrum<W> d = same.load_operand(x.view, 0);
    FarFloatProduct<W> p = Transform::inverse_fmul(c, d, false);
    EXPECT_EQ(test::view_words(p.view), window_of(x.words, x.words, 0, 24));
}

TYPED_TEST(FarFloatTransformTest, SpectraMoveAndFailuresReleaseTemporaries) {
    using W = TypeParam;
    using Transform = typename TestFixture::Transform;
    this->rng_.seed(67);
    Transform t = this->transform(40);
    FarNumber<W> x = this->number(12, 1, 0), y = this->number(5, 2, 1);
    FarSpectrum<W> a = t.load_operand(x.view, 0);
    FarSpectrum<W> b = t.load_operand(y.view, 0);
    // The raw pointer lets the checks below see that a move hands over the same memory instead of
    // making a copy.
    PersistentMemory* held = a.spectrum.get();
    const uint64_t in_use = this->setup_.allocator.bytes_in_use();
    b = std::move(a);   // b's own spectrum goes first
    EXPECT_EQ(b.spectrum.get(), held);
    EXPECT_EQ(a.spectrum, nullptr);
    EXPECT_EQ(b.length, 12u);
    EXPECT_EQ(b.exp, 1);
    EXPECT_EQ(b.sign, 0u);
    EXPECT_EQ(b.mag, 13);
    // One spectrum's bytes are freed, the one b held. Its size depends on the transform and not on
    // the operand, so b's 5 words took as much as a's 12.
    EXPECT_EQ(this->setup_.allocator.bytes_in_use(), in_use - t.spectrum_bytes());
    FarSpectrum<W> c(std::move(b));
    EXPECT_EQ(c.spectrum.get(), held);
    EXPECT_EQ(b.spectrum, nullptr);

    // A failing transfer inside the inverse: the squared copy and the output
    // are released; the kept spectrum stays.
    const uint64_t before = this->setup_.allocator.bytes_in_use();
    uint64_t failures = 0;
    // Each round makes a later transfer fail, until n passes the number of transfers in the call
    // and it succeeds, which ends the loop. That way a failure is tried at each transfer in turn
    // without fixing their number here.
    for (uint64_t n = 1; n < 20; n++) {
        this->setup_.allocator.fail_transfer(n);
        try {
            FarFloatProduct<W> sq = Transform::inverse_fsqr(c, true);
        } catch (const FileIO::FileException&) {
            failures++;
            EXPECT_EQ(this->setup_.allocator.bytes_in_use(), before);
            continue;
        }
        break;
    }
    // The last failure set up was never reached, so it is cleared before anything else uses the
    // allocator.
    this->setup_.allocator.set_failure_hook(nullptr);
    // At least two rounds must have failed, or the release of temporaries would have been checked
    // at one point of the inverse at most.
    EXPECT_GE(failures, 2u);
    // The product of the round that succeeded was a local of the try block, so its storage is
    // already released here.
    EXPECT_EQ(this->setup_.allocator.bytes_in_use(), before);
    EXPECT_NE(c.spectrum, nullptr);
}

}  // namespace
}  // namespace kvp
