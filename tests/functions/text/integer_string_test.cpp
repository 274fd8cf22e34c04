// Decimal text of exact integers against GMP, the nine-digit chunks, the
// quadratic-method warning and the exponent suffix.
#include "functions/text/integer_string.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "console_capture.h"
#include "core/exceptions.h"
#include "support/word_types.h"

namespace kvp {
namespace {

// GMP serves as the independent reference. The order argument -1 in mpz_import reads the words
// least significant first, as the tested numbers store them. mpz_sizeinbase counts digits only, so
// two more characters leave room for a sign and the terminator, and the returned string ends at
// that terminator.
template <typename W>
std::string gmp_text(const std::vector<W>& words) {
    mpz_t z;
    mpz_init(z);
    mpz_import(z, words.size(), -1, sizeof(W), 0, 0, words.data());
    std::vector<char> buffer(mpz_sizeinbase(z, 10) + 2);
    mpz_get_str(buffer.data(), 10, z);
    mpz_clear(z);
    return buffer.data();
}

// The words of a decimal text, least significant first.
template <typename W>
std::vector<W> words_of(const char* decimal) {
    mpz_t z;
    mpz_init_set_str(z, decimal, 10);
    // Rounds the bit count up to whole words: 2^32 has 33 bits, so (33 + 31) / 32 gives two 32-bit
    // words, while (33 + 63) / 64 gives one 64-bit word.
    std::vector<W> words((mpz_sizeinbase(z, 2) + sizeof(W) * 8 - 1) / (sizeof(W) * 8));
    size_t count = 0;
    mpz_export(words.data(), &count, -1, sizeof(W), 0, 0, z);
    mpz_clear(z);
    // mpz_export reports how many words it wrote; cutting to that count keeps a zero word off the
    // top.
    words.resize(count);
    return words;
}

// Wraps the words in a number, so that these tests go through to_string rather than
// words_to_string.
template <typename W>
std::string text_of(const std::vector<W>& words) {
    return to_string(BasicIntO<W>(words.data(), words.size()));
}

KVP_WORD_TYPED_SUITE(IntegerString);

TYPED_TEST(IntegerString, ChunksAroundTheBillionAreJoinedWithTheirZeros) {
    using W = TypeParam;
    // Chunks below the leading one must keep their zeros: 1000000005 splits into 1 and 000000005,
    // and would read 15 without them. The values around 2^32 and 2^64 also cross from one word to
    // two.
    for (const char* decimal :
         {"1", "9", "999999999", "1000000000", "1000000001", "123456789012", "1000000005", "1000000000000000005",
          "999999999999999999", "1000000000000000000", "18446744073709551615", "18446744073709551616",
          "4294967295", "4294967296", "100000000000000000000000000000000000001"}) {
        const std::vector<W> words = words_of<W>(decimal);
        EXPECT_EQ(text_of(words), decimal);
    }
}

TYPED_TEST(IntegerString, RandomLengthsMatchGmp) {
    using W = TypeParam;
    // The fixed seed gives the same numbers in every run, so a failing length can be reproduced.
    std::mt19937_64 random(11);
    for (int round = 0; round < 60; round++) {
        std::vector<W> words(1 + random() % 300);
        for (W& w : words) w = static_cast<W>(random());
        // Sparse words stress the inner zero chunks.
        if (round % 3 == 0) {
            // The loop stops before the top word, so the length still fits the value.
            for (size_t i = 0; i + 1 < words.size(); i++) {
                if (random() % 4) words[i] = 0;
            }
        }
        // The random top word can itself be zero, which would leave a number with a leading zero
        // word.
        if (words.back() == 0) words.back() = 1;
        ASSERT_EQ(text_of(words), gmp_text(words)) << words.size();
    }
}

TYPED_TEST(IntegerString, LeavesTheSourceAsItWas) {
    using W = TypeParam;
    // This is 2^128 + 1: a one at each end with zero words between, five words of 32 bits or three
    // of 64.
    const std::vector<W> words = words_of<W>("340282366920938463463374607431768211457");
    const BasicIntO<W> x(words.data(), words.size());
    const uint64_t residue = x.residue;
    EXPECT_EQ(to_string(x), "340282366920938463463374607431768211457");
    // The second conversion would give another text if the first had divided the source's own
    // words in place.
    EXPECT_EQ(to_string(x), "340282366920938463463374607431768211457");
    EXPECT_EQ(x.length, words.size());
    EXPECT_EQ(x.residue, residue);
    EXPECT_EQ(std::vector<W>(x.words, x.words + x.length), words);
}

TEST(IntegerStringWarning, WarnsAboveTenThousandWordsAndStillConverts) {
    std::mt19937_64 random(5);
    // These two lengths sit on either side of the limit: 10000 words must stay silent and 10001
    // must warn.
    for (uint64_t length : {10000, 10001}) {
        std::vector<uint32_t> words(length);
        for (uint32_t& w : words) w = static_cast<uint32_t>(random());
        // Setting the lowest bit keeps the top word from being zero.
        words.back() |= 1;
        test::ConsoleCapture capture;
        const std::string text = text_of(words);
        const std::string warning = "BasicIntO::to_string(): Performance Warning\n    Converting a " +
                                    std::to_string(length) + "-word number using the O(n^2) algorithm.\n";
        if (length > 10000) {
            EXPECT_NE(capture.output().find(warning), std::string::npos);
        } else {
            EXPECT_EQ(capture.output(), "");
        }
        EXPECT_EQ(text, gmp_text(words)) << length;
    }
}

TYPED_TEST(IntegerString, ExponentSuffixNamesTheWordWidth) {
    using W = TypeParam;
    const std::string bits = std::to_string(sizeof(W) * 8);
    // The two zero words on top must not change the text, whatever exponent follows.
    const W words[] = {12345, 0, 0};
    // The exponent counts words, not bits: -3 stands for 2^-96 with 32-bit words and 2^-192 with
    // 64-bit ones.
    EXPECT_EQ(words_to_string<W>(words, 3, -3), "12345 * (2^" + bits + ")^ -3");
    EXPECT_EQ(words_to_string<W>(words, 3, 7), "12345 * (2^" + bits + ")^ 7");
    EXPECT_EQ(words_to_string<W>(words, 1, 0), "12345");
    // A one in the second word is 2^32 or 2^64, depending on the type.
    const W two_words[] = {0, 1};
    EXPECT_EQ(words_to_string<W>(two_words, 2, 0), gmp_text(std::vector<W>{0, 1}));
}

TYPED_TEST(IntegerString, ZeroWordsAreRefused) {
    using W = TypeParam;
    const W zeros[] = {0, 0};
    EXPECT_THROW(words_to_string<W>(zeros, 2, 1), UnsupportedZeroException);
    // A length of 0 counts as zero as well, even with an exponent of 0.
    EXPECT_THROW(words_to_string<W>(zeros, 0, 0), UnsupportedZeroException);
}

}  // namespace
}  // namespace kvp
