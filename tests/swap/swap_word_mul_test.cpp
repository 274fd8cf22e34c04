// Far words times a word against GMP: the streamed kernel over ranges on
// either side of its overlap threshold with buffers on either side of its
// size threshold, in place and between arrays; the far-float operations on
// it (in-place products, halving, powers of two, scaled copies with signed
// factors); failed background transfers; buffers without a word.
#include <gmp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "numbers/numbers_fixture.h"
#include "numbers/swap_fixture.h"
#include "platform/parallel/async_launcher.h"
#include "platform/parallel/shared_parallelizer.h"
#include "support/word_types.h"
#include "swap/swap_word_mul.h"
#include "swap/swap_word_fixture.h"

namespace kvp {
namespace {

using test::Mpz;
using test::SpiedFarArray;
using test::view_words;

// words * w + carry as n words and the word above.
template <typename W>
std::vector<W> schoolbook(const std::vector<W>& words, W w, W carry) {
    // The operands go into GMP integers, so the expected words owe nothing to the kernel under
    // test.
    Mpz x, c;
    test::mpz_from_words(x.v, words.data(), words.size());
    const uint64_t w64 = w, c64 = carry;
    Mpz m(w64), k(c64);
    mpz_mul(x.v, x.v, m.v);
    mpz_add(x.v, x.v, k.v);
    // One word more than the input is enough: with B = 2^(bits of W), (B^n - 1)(B - 1) + (B - 1) =
    // B^n (B - 1), which is below B^(n+1). For no words the product is 0 and the result is the
    // carry alone.
    return test::words_from_mpz<W>(x.v, words.size() + 1);
}

// value * B^exp * sign as a rational exponent-free pair: the integer and its
// exponent in words, compared after bringing both to the lower exponent.
template <typename W>
void expect_same_value(const std::vector<W>& got, int64_t got_exp, uint8_t got_sign, const std::vector<W>& want,
                       int64_t want_exp, uint8_t want_sign) {
    Mpz a, b;
    test::mpz_from_words(a.v, got.data(), got.size());
    test::mpz_from_words(b.v, want.data(), want.size());
    // Taking the lower exponent keeps both shifts at zero or above, as the cast to an unsigned bit
    // count needs. With exponents -8 and -9, low is -9: the first number moves up one word and the
    // second stays.
    const int64_t low = std::min(got_exp, want_exp);
    mpz_mul_2exp(a.v, a.v, static_cast<mp_bitcnt_t>(got_exp - low) * 8 * sizeof(W));
    mpz_mul_2exp(b.v, b.v, static_cast<mp_bitcnt_t>(want_exp - low) * 8 * sizeof(W));
    EXPECT_EQ(mpz_cmp(a.v, b.v), 0);
    // A zero has no meaningful sign, so signs are compared when the wanted value is not zero.
    if (mpz_sgn(b.v) != 0) {
        EXPECT_EQ(got_sign, want_sign);
    }
}

template <typename W>
class SwapWordMulTest : public test::SwapWordTest<W> {
protected:
    // The base class depends on W, so its member has to be reached through this->. The returned
    // context points into the fixture's buffer, and a further call refills that buffer.
    SwapContext context(uint64_t buffer_words, uint64_t tasks = 2) { return this->word_context(buffer_words, tasks); }
};
// Each test body is instantiated per word type, which is why sizes and shifts below are written in
// words or through B instead of fixed bit counts.
TYPED_TEST_SUITE(SwapWordMulTest, test::WordTypes);

TYPED_TEST(SwapWordMulTest, StreamedProductEqualsTheSchoolbookProduct) {
    using W = TypeParam;
    std::mt19937_64 rng(4111);
    // The lengths straddle 10000 words and the buffers straddle 100 words, the two limits that
    // together select overlapped transfers; 0 covers the empty range.
    for (uint64_t n : {0u, 9999u, 10000u, 10001u, 100000u}) {
        for (uint64_t buffer : {99u, 100u}) {
            for (bool in_place : {false, true}) {
                SCOPED_TRACE(testing::Message() << n << " words, buffer " << buffer << (in_place ? ", in place" : ""));
                const std::vector<W> words = test::random_words<W>(rng, n, int(rng() % 4));
                // Setting the low bit keeps the factor from being 0, which would reduce the
                // product to the carry.
                const W w = static_cast<W>(rng()) | 1, carry = static_cast<W>(rng());
                const SwapContext c = this->context(buffer);
                // Source and target start at different offsets, 3 and 5 words, so a mix-up of the
                // two shows in the result. Both arrays end exactly where the range ends.
                SpiedFarArray src((n + 3) * sizeof(W)), dst((n + 5) * sizeof(W));
                src.put(words, 3 * sizeof(W));
                W out;
                std::vector<W> got;
                if (in_place) {
                    out = fp_mul_uW_overlapped<W>(nullptr, scan_context(c), src.far(), 3 * sizeof(W), n, w, carry);
                    got = src.get<W>(3 * sizeof(W), n);
                } else {
                    out = fp_mul_uW_overlapped<W>(nullptr, scan_context(c), dst.far(), 5 * sizeof(W), src.far(),
                                                  3 * sizeof(W), n, w, carry);
                    got = dst.get<W>(5 * sizeof(W), n);
                    // Between two arrays the source has to keep its words.
                    EXPECT_EQ(src.get<W>(3 * sizeof(W), n), words);
                }
                // The kernel returns the word above the range instead of storing it; appended
                // here, it completes the n + 1 words that schoolbook gives.
                got.push_back(out);
                EXPECT_EQ(got, schoolbook(words, w, carry));
                if (n == 0) {
                    EXPECT_EQ(src.count() + dst.count(), 0u);
                }
            }
        }
    }
}

TYPED_TEST(SwapWordMulTest, BlocksFollowTheThresholds) {
    using W = TypeParam;
    std::mt19937_64 rng(4112);
    auto loads = [&](uint64_t n, uint64_t buffer) {
        const std::vector<W> words = test::random_words<W>(rng, n);
        return TestFixture::in_place_loads(this->context(buffer), words, [&](const SwapScanContext& scan, SpiedFarArray& a) {
            const W carry = fp_mul_uW_overlapped<W>(nullptr, scan, a.far(), 0, n, W(3), W(0));
            std::vector<W> got = a.get<W>(0, n);
            got.push_back(carry);
            EXPECT_EQ(got, schoolbook(words, W(3), W(0)));
            // As many stores as loads: each block is read once and written back once.
            EXPECT_EQ(a.sizes(true).size(), a.sizes(false).size());
        });
    };
    // Direct: whole buffers, the rest last.
    EXPECT_EQ(loads(9999, 20000), std::vector<uint64_t>{9999});
    // 99 words are one short of the overlap limit, so even this long range goes in whole buffers:
    // 1010 * 99 = 99990, then a last block of 100000 - 99990 = 10 words, 1011 loads in all.
    std::vector<uint64_t> direct = loads(100000, 99);
    EXPECT_EQ(direct.size(), 1011u);
    EXPECT_EQ(direct.front(), 99u);
    EXPECT_EQ(direct.back(), 100000u % 99);
    // Overlapped: halves of 50 words.
    EXPECT_EQ(loads(10000, 100), std::vector<uint64_t>(200, 50));
    // A buffer that holds the whole range: two halves, and one word more
    // for an odd length.
    EXPECT_EQ(loads(10000, 20000), (std::vector<uint64_t>{5000, 5000}));
    // The half comes from the range here, not from the buffer: 10001 / 2 rounds down to 5000,
    // while half the buffer would be 10000. Two halves cover 10000 words and leave a block of one.
    EXPECT_EQ(loads(10001, 20000), (std::vector<uint64_t>{5000, 5000, 1}));
}

TYPED_TEST(SwapWordMulTest, InPlaceProductKeepsExponentAndSignAndGrowsByTheCarry) {
    using W = TypeParam;
    std::mt19937_64 rng(4113);
    const SwapContext c = this->context(1000);
    // 12000 words with a buffer of 1000 take the overlapped path, the short lengths the direct
    // one.
    for (uint64_t n : {1u, 7u, 12000u}) {
        const std::vector<W> words = this->leading(rng, n);
        SwapFloatO<W> x = this->owned(words, -5, 0, 1);
        const W w = static_cast<W>(rng());
        x.mul_udw(c, nullptr, w);
        std::vector<W> want = schoolbook(words, w, W(0));
        // The reference has a fixed n + 1 words, while the length of x counts no zero word on top,
        // so an empty carry is dropped before comparing.
        if (want.back() == 0) want.pop_back();
        EXPECT_EQ(view_words(static_cast<const SwapFloat<W>&>(x)), want);
        EXPECT_EQ(x.L, want.size());
        // A carry is added above the top word, so the weight of the lowest word, and with it the
        // exponent, stays.
        EXPECT_EQ(x.exp, -5);
        EXPECT_EQ(x.sign, 0);
    }
    // No carry out: the length stays.
    SwapFloatO<W> small = this->owned({W(5), W(1)}, 2, 1, 1);
    small.mul_udw(c, nullptr, W(3));
    EXPECT_EQ(view_words(static_cast<const SwapFloat<W>&>(small)), (std::vector<W>{W(15), W(3)}));
}

TYPED_TEST(SwapWordMulTest, InPlaceProductEdgeCases) {
    using W = TypeParam;
    const SwapContext c = this->context(100);
    // w = 1 never checks the room; w = 0 clears even without room.
    SwapFloatO<W> full = this->owned({W(9), W(8)}, 4, 0, 0);
    full.mul_udw(c, nullptr, W(1));
    EXPECT_EQ(full.L, 2u);
    // Clearing also resets the other fields: exponent 4 and sign 0 become exponent 0 and sign 1,
    // the form of zero expected here.
    full.mul_udw(c, nullptr, W(0));
    EXPECT_EQ(full.L, 0u);
    EXPECT_EQ(full.exp, 0);
    EXPECT_EQ(full.sign, 1);
    // Without room for one more word: refused, nothing changed.
    SwapFloatO<W> tight = this->owned({W(9), W(8)}, 4, 0, 0);
    // The product {18, 16} would fit in two words, yet the call is refused: the room check asks
    // for L + 1 = 3 words before it is known whether a carry comes out.
    try {
        tight.mul_udw(c, nullptr, W(2));
        FAIL() << "no room";
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "SwapFloatO::mul_udw()");
        EXPECT_EQ(e.buffer_size, 2u);
        EXPECT_EQ(e.required_size, 3u);
    }
    // The old words are still there, so the check has to come before the first store.
    EXPECT_EQ(view_words(static_cast<const SwapFloat<W>&>(tight)), (std::vector<W>{W(9), W(8)}));
    EXPECT_EQ(tight.L, 2u);
}

TYPED_TEST(SwapWordMulTest, HalvingIsExact) {
    using W = TypeParam;
    std::mt19937_64 rng(4114);
    const SwapContext c = this->context(128);
    for (uint64_t n : {1u, 5u, 20001u}) {
        const std::vector<W> words = this->leading(rng, n);
        SwapFloatO<W> x = this->owned(words, 3, 1, 1);
        // Lowering the exponent divides by B = 2^bits, and the factor 2^(B - 1), with B as the bit
        // count, gives back all but one bit. A single word 6 at exponent 3 becomes {0, 3} at
        // exponent 2, which is 3 at exponent 3.
        x.exp -= 1;
        x.mul_udw(c, nullptr, W(1) << (this->B - 1));
        // x / 2 exactly: the words times 2^(B - 1) over B.
        Mpz v, h;
        test::mpz_from_words(v.v, words.data(), words.size());
        mpz_mul_2exp(h.v, v.v, this->B - 1);
        const std::vector<W> got = view_words(static_cast<const SwapFloat<W>&>(x));
        Mpz g;
        test::mpz_from_words(g.v, got.data(), got.size());
        EXPECT_EQ(mpz_cmp(g.v, h.v), 0);
        EXPECT_EQ(x.exp, 2);
        // Twice the half is the number again.
        mpz_mul_2exp(g.v, g.v, 1);
        // The result sits one exponent below the original, so the original words are moved up a
        // whole word before the two integers are compared.
        mpz_mul_2exp(v.v, v.v, this->B);
        EXPECT_EQ(mpz_cmp(g.v, v.v), 0);
    }
}

TYPED_TEST(SwapWordMulTest, PowersOfTwoMoveWholeWordsToTheExponent) {
    using W = TypeParam;
    std::mt19937_64 rng(4115);
    const SwapContext c = this->context(64);
    const std::vector<W> words = this->leading(rng, 9);
    // The shifts cover none, less than a word, exact words and words plus bits, in both directions
    // where it matters; negative ones need a lower exponent to keep the bits that move below the
    // lowest word.
    for (int64_t k : {int64_t(0), int64_t(1), int64_t(this->B), int64_t(this->B) + 3, int64_t(-1),
                      -int64_t(this->B), -3 * int64_t(this->B) - 7, int64_t(1000)}) {
        SCOPED_TRACE(k);
        SwapFloatO<W> x = this->owned(words, -2, 0, 1);
        x.mp2(c, nullptr, k);
        // words * 2^(k + B * (exp + 2)) with the exponent of x as the base.
        Mpz want;
        test::mpz_from_words(want.v, words.data(), words.size());
        // Solves got * B^exp = words * B^-2 * 2^k for the shift in bits. For k = B + 3 and a
        // resulting exponent of -1 it is B + 3 - B = 3; for k = -1 and exponent -3 it is B - 1.
        // The value is checked, not a particular split between words and exponent.
        const int64_t shift = k + int64_t(this->B) * (-2 - x.exp);
        // A negative shift would turn into a huge unsigned bit count below, so the test stops here
        // instead.
        ASSERT_GE(shift, 0);
        mpz_mul_2exp(want.v, want.v, static_cast<mp_bitcnt_t>(shift));
        const std::vector<W> got = view_words(static_cast<const SwapFloat<W>&>(x));
        Mpz g;
        test::mpz_from_words(g.v, got.data(), got.size());
        EXPECT_EQ(mpz_cmp(g.v, want.v), 0);
        EXPECT_EQ(x.sign, 0);
    }
    SwapFloatO<W> zero = this->owned({}, 0, 1, 0);
    zero.mp2(c, nullptr, 5);
    EXPECT_EQ(zero.L, 0u);
}

TYPED_TEST(SwapWordMulTest, ScaledCopiesMatchGmp) {
    using W = TypeParam;
    std::mt19937_64 rng(4116);
    const SwapContext c = this->context(100);
    for (uint64_t n : {1u, 6u, 40u, 15000u}) {
        const std::vector<W> words = this->leading(rng, n);
        SwapFloatO<W> a = this->owned(words, -9, 1, 0);
        for (uint64_t p : {uint64_t(0), uint64_t(4), n + 5}) {
            // The copy keeps p + 2 top words, or all if there are fewer. For n = 40 and p = 4 that
            // is 6 words, and the 34 dropped ones raise the exponent from -9 to 25.
            const uint64_t kept = std::min<uint64_t>(n, p + 2);
            const std::vector<W> top(words.end() - int64_t(kept), words.end());
            const int64_t top_exp = -9 + int64_t(n - kept);
            const W w = static_cast<W>(rng());
            SCOPED_TRACE(testing::Message() << n << " words, p " << p << ", w " << w);
            SwapFloatO<W> r = SwapFloatO<W>::set_mul_uW(c, nullptr, a, w, p);
            EXPECT_EQ(r.exp, top_exp);
            // Room is four words beyond those kept, although a one-word factor lengthens the
            // product by at most one.
            EXPECT_EQ(r.AL, kept + 4);
            EXPECT_LE(r.L, kept + 1);
            expect_same_value<W>(view_words(static_cast<const SwapFloat<W>&>(r)), r.exp, r.sign,
                                 schoolbook(top, w, W(0)), top_exp, 1);
            // 0x100000001 needs two 32-bit words, and the two limits test the largest magnitudes
            // of either sign.
            for (int64_t f : {int64_t(-1), int64_t(2), int64_t(-7), int64_t(0x100000001), -int64_t(0x100000001),
                              std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}) {
                SCOPED_TRACE(f);
                SwapFloatO<W> s = SwapFloatO<W>::set_mul_sL(c, nullptr, a, f, p);
                Mpz v, m;
                test::mpz_from_words(v.v, top.data(), top.size());
                // Negating the smallest int64_t would overflow, so the subtraction is done
                // unsigned: 0 - 2^63 modulo 2^64 is 2^63, the right magnitude.
                const uint64_t mag = f < 0 ? uint64_t(0) - uint64_t(f) : uint64_t(f);
                // Importing one 8-byte item brings in all 64 bits, whatever the width of unsigned
                // long.
                mpz_import(m.v, 1, -1, 8, 0, 0, &mag);
                mpz_mul(v.v, v.v, m.v);
                // A 64-bit factor adds at most two 32-bit words, so kept + 3 words hold any
                // product; zero words on top do not matter, as values are compared.
                const std::vector<W> want = test::words_from_mpz<W>(v.v, kept + 3);
                expect_same_value<W>(view_words(static_cast<const SwapFloat<W>&>(s)), s.exp, s.sign, want, top_exp,
                                     f < 0 ? 0 : 1);
            }
        }
        // The operand is read, never written.
        EXPECT_EQ(view_words(static_cast<const SwapFloat<W>&>(a)), words);
    }
    // Zero factors and operands give zero without storage.
    SwapFloatO<W> a = this->owned({W(3)}, 0, 1, 0), z = this->owned({}, 0, 1, 0);
    EXPECT_EQ(SwapFloatO<W>::set_mul_uW(c, nullptr, a, W(0), 3).L, 0u);
    EXPECT_EQ(SwapFloatO<W>::set_mul_uW(c, nullptr, z, W(5), 3).storage, nullptr);
    EXPECT_EQ(SwapFloatO<W>::set_mul_sL(c, nullptr, a, 0, 3).L, 0u);
}

// 10000 words with a buffer of 1000 move in halves of 500, so 20 loads and 20 stores; the failing
// numbers reach from the start to near the end of these 40.
TYPED_TEST(SwapWordMulTest, FailedBackgroundTransfersRaiseWithNoJobLeft) {
    using W = TypeParam;
    // Transfers in order: the first load, then the background jobs (each
    // a store and a load after the second); failing any of them raises.
    TestFixture::expect_failed_transfers_raise_over(
        this->context(1000), 4117, {2u, 3u, 4u, 11u, 39u}, [](const SwapScanContext& scan, FarMemory& array, uint64_t n) {
            fp_mul_uW_overlapped<W>(nullptr, scan, array, 0, n, W(7), W(0));
        });
}

TYPED_TEST(SwapWordMulTest, ABufferWithoutAWordIsRefused) {
    using W = TypeParam;
    SpiedFarArray a(16 * sizeof(W));
    SwapContext c = this->context(0);
    // One byte short of a word leaves zero whole words. The fixture allocates a spare word, so the
    // buffer pointer is not null and the refusal has to come from the size.
    c.memory_bytes = sizeof(W) - 1;
    try {
        fp_mul_uW_overlapped<W>(nullptr, scan_context(c), a.far(), 0, 16, W(3), W(0));
        FAIL() << "no buffer";
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "");
        // Both sizes are counted in words, not bytes: 0 available, 1 required.
        EXPECT_EQ(e.buffer_size, 0u);
        EXPECT_EQ(e.required_size, 1u);
    }
    // The refusal comes before any transfer touches the array.
    EXPECT_EQ(a.count(), 0u);
    // Nothing to multiply needs no buffer.
    EXPECT_EQ(fp_mul_uW_overlapped<W>(nullptr, scan_context(c), a.far(), 0, 0, W(3), W(11)), W(11));
}

}  // namespace
}  // namespace kvp
