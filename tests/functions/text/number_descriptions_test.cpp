// The diagnostic descriptions print fields, residue checks and leading
// words exactly, and leave the colour alone.
#include "functions/text/number_descriptions.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "console_capture.h"
#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "functions/newton/newton_fixture.h"
#include "numbers/residue.h"
#include "numbers/swap_float.h"
#include "support/word_types.h"
#include "transforms/fft/float_fft.h"
#include "transforms/float_transform_frontends.h"

namespace kvp {
namespace {

using test::InMemoryFarArray;

// Builds one expected line: the label padded with spaces to the column, then the value. For "L"
// and 3 that is "L", 19 spaces and "3". resize would cut a label longer than the column, so labels
// must be shorter than it.
std::string field(const std::string& label, int64_t value, size_t column = 20) {
    std::string text = label;
    text.resize(column, ' ');
    return text + std::to_string(value) + "\n";
}

// Words come in widened to 64 bits, so both word types share this helper. An empty list gives
// "{}", and a comma goes before each word but the first.
std::string braces(const std::vector<uint64_t>& words) {
    std::string text = "{";
    for (size_t i = 0; i < words.size(); i++) text += (i ? "," : "") + std::to_string(words[i]);
    return text + "}\n";
}

// Describes a float of `w`'s words; its text ends in the top words: all up to
// 199 of them, the top 10 of more. The whole text comes back.
template <typename W>
std::string expect_float_tail(const ExactFloat<W>& x, const std::vector<W>& w) {
    // The capture has to exist before describe runs, because it collects what is printed during
    // its own lifetime.
    test::ConsoleCapture capture("", true);
    describe(x);
    // Exactly 199 words still print in full; at 200 only the top 10 remain, which are the last
    // ones of the vector because words are stored least significant first.
    const uint64_t shown = w.size() > 199 ? 10 : w.size();
    std::vector<uint64_t> top(w.end() - static_cast<int64_t>(shown), w.end());
    const std::string out = capture.output();
    // describe ends with an empty line after the braces. The extra 1 in the offset is that
    // newline, so the comparison covers the whole end of the text.
    EXPECT_EQ(out.substr(out.size() - braces(top).size() - 1), braces(top) + "\n");
    return out;
}

// Consecutive values make each word tell its own position, so a slice taken from the wrong end or
// shifted by one shows up in the comparison.
template <typename W>
std::vector<W> counting(uint64_t n, W first) {
    std::vector<W> w(n);
    std::iota(w.begin(), w.end(), first);
    return w;
}

KVP_WORD_TYPED_SUITE(Descriptions);

TYPED_TEST(Descriptions, BigFloatShowsItsTopTenWords) {
    using W = TypeParam;
    // `shown` is the number of top words expected between the braces. The lengths surround the
    // limit of 10 and include an empty number.
    struct Case {
        uint64_t length;
        uint64_t shown;
    };
    for (const Case c : {Case{0, 0}, Case{9, 9}, Case{10, 10}, Case{11, 10}, Case{300, 10}}) {
        std::vector<W> w = counting<W>(c.length, W(1));
        // The buffer size is set to three more than the length so that the two printed fields
        // cannot be mistaken for each other.
        const BigFloat<W> x{w.data(), c.length, -4, 0, w.data(), c.length + 3};
        test::ConsoleCapture capture("", true);
        describe(x);
        std::vector<uint64_t> top(w.end() - static_cast<int64_t>(c.shown), w.end());
        // "mag" is the length plus the exponent: 300 words with exponent -4 give 296, and the
        // empty number gives -4. Comparing the entire output also fixes the order of the fields.
        EXPECT_EQ(capture.output(), field("sign", 0) + field("mag", static_cast<int64_t>(c.length) - 4) +
                                        field("exp", -4) + field("L", static_cast<int64_t>(c.length)) +
                                        field("buffer_size", static_cast<int64_t>(c.length + 3)) + braces(top) + "\n")
            << c.length;
    }
}

TYPED_TEST(Descriptions, BigIntShowsAllUpToNineteenWords) {
    using W = TypeParam;
    // 19 is the last length printed in full. At 20 the words run from 7 to 26, and just the top
    // five, 22 to 26, appear.
    for (uint64_t length : {0, 19, 20}) {
        std::vector<W> w = counting<W>(length, W(7));
        const BigInt<W> x{w.data(), length, 1, w.data(), length};
        test::ConsoleCapture capture("", true);
        describe(x);
        const uint64_t shown = length > 19 ? 5 : length;
        std::vector<uint64_t> top(w.end() - static_cast<int64_t>(shown), w.end());
        EXPECT_EQ(capture.output(), field("sign", 1) + field("L", static_cast<int64_t>(length)) +
                                        field("buffer_size", static_cast<int64_t>(length)) + braces(top) + "\n");
    }
}

TEST(Descriptions64, ResidueChecks) {
    // The all-ones word in the middle makes the sum modulo 2^61 - 1 wrap, and tests that a full
    // 64-bit value prints unsigned.
    std::vector<uint64_t> w{5, ~uint64_t(0), 3};
    const uint64_t words_hash = words_residue<uint64_t>(w.data(), w.size());
    BasicInt<uint64_t> b{w.data(), 3, 3, words_hash};
    {
        test::ConsoleCapture capture("", true);
        describe(b);
        std::string hash = "hash";
        hash.resize(20, ' ');
        // The description prints the residue in its canonical form, so the expectation converts
        // the hash in the same way before comparing.
        EXPECT_EQ(capture.output(), field("L", 3) + hash + std::to_string(residue_canonical(words_hash)) +
                                        "  (ok)\n" + braces({5, ~uint64_t(0), 3}) + "\n");
    }
    {
        // The words stay as they were and the stored residue moves by one, so the verdict has to
        // turn to "(fail)".
        b.residue = residue_add(words_hash, 1);
        test::ConsoleCapture capture("", true);
        describe(b);
        EXPECT_NE(capture.output().find("  (fail)\n"), std::string::npos);
    }
    // A residue equal to the modulus shows as 0; the value's residue counts
    // sign and exponent.
    for (int64_t exponent : {-2, 0, 3}) {
        for (uint8_t sign : {0, 1}) {
            const ExactFloat<uint64_t> x{w.data(), 3, exponent, sign,
                                         float_residue<uint64_t>(w.data(), 3, exponent, sign), w.data(), 3};
            test::ConsoleCapture capture("", true);
            describe(x);
            EXPECT_NE(capture.output().find("  (ok)\n"), std::string::npos) << exponent << " " << int(sign);
            const std::string head = field("sign", sign) + field("exp", exponent) + field("L", 3);
            // Only the start is compared here; the verdict was checked by the search above and the
            // words are left to the other tests.
            EXPECT_EQ(capture.output().substr(0, head.size()), head);
        }
    }
    std::vector<uint64_t> none;
    // The number has no words and stores the modulus itself as its residue. Both stand for zero,
    // so the line must read 0 and "(ok)" rather than show the modulus.
    const BasicInt<uint64_t> zero{none.data(), 0, 0, kResidueModulus};
    test::ConsoleCapture capture("", true);
    describe(zero);
    std::string hash = "hash";
    hash.resize(20, ' ');
    EXPECT_EQ(capture.output(), field("L", 0) + hash + "0  (ok)\n{}\n\n");
}

TEST(Descriptions64, ExactFloatShowsAllUpTo199Words) {
    for (uint64_t length : {199, 200}) {
        std::vector<uint64_t> w = counting<uint64_t>(length, 1);
        const ExactFloat<uint64_t> x{w.data(), length, 0, 1, float_residue<uint64_t>(w.data(), length, 0, 1),
                                     w.data(), length};
        expect_float_tail(x, w);
    }
}

// The residue of the words modulo 2^61 - 1, worked out by GMP.
template <typename W>
uint64_t gmp_residue(const std::vector<W>& words) {
    mpz_t z, m;
    mpz_init(z);
    // The modulus needs 61 bits, so this call and mpz_get_ui below depend on an unsigned long of
    // 64 bits.
    mpz_init_set_ui(m, kResidueModulus);
    mpz_import(z, words.size(), -1, sizeof(W), 0, 0, words.data());
    mpz_mod(z, z, m);
    // After the reduction the remainder is below 2^61 - 1, so it fits the result without loss.
    const uint64_t r = mpz_get_ui(z);
    mpz_clears(z, m, nullptr);
    return r;
}

// The verdict brings its own two leading spaces, as in "  (ok)", and the number goes in unchanged:
// callers must pass the canonical value.
std::string hash_line(uint64_t shown, const char* verdict) {
    std::string hash = "hash";
    hash.resize(20, ' ');
    return hash + std::to_string(shown) + verdict + "\n";
}

TYPED_TEST(Descriptions, BasicIntJudgesItsStoredResidueAgainstItsWords) {
    using W = TypeParam;
    // The words mix a small value, all ones, an inner zero and, on top, a word with its highest
    // bit alone.
    std::vector<W> w{7, static_cast<W>(~W(0)), 0, 12345, static_cast<W>(W(1) << (sizeof(W) * 8 - 1))};
    // The residue comes from GMP and not from words_residue, so an error shared by the library's
    // hash and its check cannot hide here.
    const uint64_t stored = gmp_residue(w);
    const std::vector<uint64_t> wide(w.begin(), w.end());
    const BasicInt<W> x{w.data(), w.size(), w.size(), stored};
    {
        test::ConsoleCapture capture("", true);
        describe(x);
        EXPECT_EQ(capture.output(), field("L", 5) + hash_line(stored, "  (ok)") + braces(wide) + "\n");
    }
    // One damaged word, anywhere, is seen.
    for (size_t i = 0; i < w.size(); i++) {
        // The copy is needed because x points into w: the damage reaches x directly and has to be
        // undone before the next word is tried.
        const W before = w[i];
        // Flips one bit per word, at positions 0, 7, 14, 21 and 28. That changes the value by a
        // power of two, which the odd modulus 2^61 - 1 does not divide, so the residue is certain
        // to differ.
        w[i] ^= W(1) << (i * 7 % (sizeof(W) * 8));
        test::ConsoleCapture capture("", true);
        describe(x);
        // Skips the "L" line and compares just the hash line, since the words printed after it
        // change with the damage. The stored residue is still the one shown, not the one worked
        // out from the words.
        EXPECT_EQ(capture.output().substr(field("L", 5).size(), hash_line(stored, "  (fail)").size()),
                  hash_line(stored, "  (fail)"))
            << i;
        w[i] = before;
    }
}

TYPED_TEST(Descriptions, AStoredModulusIsZero) {
    using W = TypeParam;
    // The words hold 2^61 - 1 itself, so the value's residue is 0 too.
    const std::vector<W> w = sizeof(W) == 4 ? std::vector<W>{static_cast<W>(0xFFFFFFFFu), static_cast<W>(0x1FFFFFFFu)}
                                            : std::vector<W>{static_cast<W>(kResidueModulus)};
    // The description takes a number with a writable word pointer, while the test's vector is
    // const, hence the cast.
    const BasicInt<W> x{const_cast<W*>(w.data()), w.size(), w.size(), kResidueModulus};
    test::ConsoleCapture capture("", true);
    describe(x);
    // The stored modulus must print as 0 and agree with the words, whose own residue is 0 too.
    EXPECT_EQ(capture.output(), field("L", static_cast<int64_t>(w.size())) + hash_line(0, "  (ok)") +
                                    braces(std::vector<uint64_t>(w.begin(), w.end())) + "\n");
}

TYPED_TEST(Descriptions, ExactFloatCountsSignAndExponentInItsCheck) {
    using W = TypeParam;
    // The second word is zero on purpose: it is the one damaged further down and put back.
    std::vector<W> w{3, 0, static_cast<W>(~W(0)), 9};
    const uint64_t words_hash = gmp_residue(w);
    // The exponents take in both directions and 0, where the factor is 1 and only the sign
    // matters.
    for (int64_t exponent : {-5, -1, 0, 1, 4}) {
        for (uint8_t sign : {0, 1}) {
            // sign * value * 2^(bits * exponent) modulo M, from the words' residue.
            mpz_t r, m, f;
            mpz_inits(r, m, f, nullptr);
            mpz_set_ui(m, kResidueModulus);
            mpz_set_ui(r, words_hash);
            // A sign of 0 means a negative number here. mpz_mod later returns a remainder that is
            // not negative, so -r ends up as M - r.
            if (sign == 0) mpz_neg(r, r);
            mpz_set_ui(f, 2);
            // The exponent counts words: 4 stands for 2^128 with 32-bit words and 2^256 with
            // 64-bit ones. The power is taken of the absolute value because mpz_pow_ui accepts no
            // negative exponent.
            mpz_pow_ui(f, f, sizeof(W) * 8 * static_cast<uint64_t>(exponent < 0 ? -exponent : exponent));
            // A negative exponent divides, which modulo the prime M is a product with the inverse.
            // For 32-bit words and exponent -5, 2^160 reduces to 2^38 because 2^61 is 1, and its
            // inverse is 2^23.
            if (exponent < 0) mpz_invert(f, f, m);
            mpz_mul(r, r, f);
            mpz_mod(r, r, m);
            const uint64_t stored = mpz_get_ui(r);
            mpz_clears(r, m, f, nullptr);

            const ExactFloat<W> x{w.data(), w.size(), exponent, sign, stored, w.data(), w.size()};
            const std::string head = field("sign", sign) + field("exp", exponent) + field("L", 4);
            {
                test::ConsoleCapture capture("", true);
                describe(x);
                EXPECT_EQ(capture.output(), head + hash_line(stored, "  (ok)") +
                                                braces(std::vector<uint64_t>(w.begin(), w.end())) + "\n")
                    << exponent << " " << int(sign);
            }
            // Raising the zero word to 1 adds 2^32 or 2^64 to the words' value, which is no
            // multiple of M. The stored residue then no longer fits, whatever the sign and
            // exponent.
            w[1] = 1;
            {
                test::ConsoleCapture capture("", true);
                describe(x);
                EXPECT_EQ(capture.output().substr(head.size(), hash_line(stored, "  (fail)").size()),
                          hash_line(stored, "  (fail)"))
                    << exponent << " " << int(sign);
            }
            // Restores the word, since the next sign and exponent use the same vector and the same
            // words_hash.
            w[1] = 0;
        }
    }
}

TYPED_TEST(Descriptions, ExactFloatShowsAllUpTo199Words) {
    using W = TypeParam;
    for (uint64_t length : {199, 200}) {
        std::vector<W> w = counting<W>(length, W(1));
        const ExactFloat<W> x{w.data(), length, -2, 1, float_residue<W>(w.data(), length, -2, 1), w.data(), length};
        // Besides the tail checked by the helper, the residue must hold with a negative exponent,
        // at both lengths.
        EXPECT_NE(expect_float_tail(x, w).find("  (ok)\n"), std::string::npos);
    }
}

TYPED_TEST(Descriptions, SwapFloatReadsItsWordsFromFarMemory) {
    using W = TypeParam;
    for (uint64_t length : {0, 99, 100}) {
        std::vector<W> w = counting<W>(length, W(11));
        // The words start at byte 64 rather than 0, so a reader that ignored the offset T would
        // print other bytes.
        InMemoryFarArray far(64 + length * sizeof(W));
        if (length) far.store(w.data(), 64, length * sizeof(W));
        // Clears what the store above was counted as, so that the counters afterwards show the
        // description's traffic alone.
        far.reset_counters();
        SwapFloat<W> x;
        x.data = &far;
        x.T = 64;
        x.L = length;
        x.exp = -7;
        x.sign = 0;
        // AL is kept 16 above L so that the two printed lines differ.
        x.AL = length + 16;
        test::ConsoleCapture capture("", true);
        describe<W>(x);
        // All 99 words are shown at the limit, but only the top five at 100.
        const uint64_t shown = length > 99 ? 5 : length;
        std::vector<uint64_t> top(w.end() - static_cast<int64_t>(shown), w.end());
        // These labels carry their own "=" and are padded to column 8, not 20. "mag" is again
        // length plus exponent: 100 - 7 = 93.
        EXPECT_EQ(capture.output(), field("sign =", 0, 8) + field("mag =", static_cast<int64_t>(length) - 7, 8) +
                                        field("exp =", -7, 8) + field("L =", static_cast<int64_t>(length), 8) +
                                        field("AL =", static_cast<int64_t>(length + 16), 8) + braces(top) + "\n");
        // Only the words shown may be fetched: at 100 words that is 20 bytes for 32-bit words and
        // 40 for 64-bit ones, and an empty number reads nothing.
        EXPECT_EQ(far.bytes_read(), shown * sizeof(W));
    }
    // A read that fails passes its exception through.
    InMemoryFarArray small(8);
    SwapFloat<W> bad;
    bad.data = &small;
    bad.T = 0;
    bad.L = 50;
    // Fifty words from offset 0 need 200 or 400 bytes, while the far array holds 8, so the read of
    // the top words falls outside it.
    bad.AL = 50;
    test::ConsoleCapture capture("", true);
    EXPECT_ANY_THROW(describe<W>(bad));
}

}  // namespace
}  // namespace kvp

namespace kvp {
namespace {

// Start-up hands the BigFloat description to the kept-spectrum product, which
// prints its operand before it raises a mismatch of multipliers.
TEST(Descriptions, AMismatchedKeptSpectrumDescribesItsOperand) {
    const ComputeContext ctx = test::newton_context(1);
    const TransformContext tctx{1, ctx.parallelizer, nullptr, ctx.tables};
    // Two transforms of different sizes: the spectrum is kept with the first and then offered to a
    // product that uses the second.
    FloatFFT kept(4096), other(8192);
    // The work block serves both the filling with `kept` and the product with `other`; it takes
    // its size from the latter.
    test::GuardedBlock spectrum(kept.spectrum_bytes), slot(other.spectrum_bytes), work(other.work_bytes);
    std::vector<uint64_t> zw(64);
    std::vector<uint64_t> xw = {5, 6, 7};
    const BigFloat<uint64_t> x{xw.data(), 3, -2, 1, xw.data(), 3};
    BigFloatTransformR record;
    // The record has to be filled before the product is called, as the mismatch is between what it
    // holds and the transform passed in.
    fill_kept_spectrum(record, tctx, kept, work.data(), x, 3, spectrum.data());
    BigFloat<uint64_t> z{zw.data(), 0, 0, 1, zw.data(), zw.size()};
    test::ConsoleCapture capture("", true);
    EXPECT_THROW(BigFloatTransformR::mul_rf_xf(tctx, other, work.data(), z, 0, 6, slot.data(), x, 3, record),
                 InvalidParametersException);
    // The whole output is compared, so the operand is described once and nothing else is printed
    // before the exception. "mag" is 3 - 2 = 1.
    EXPECT_EQ(capture.output(), field("sign", 1) + field("mag", 1) + field("exp", -2) + field("L", 3) +
                                    field("buffer_size", 3) + braces({5, 6, 7}) + "\n");
}

}  // namespace
}  // namespace kvp
