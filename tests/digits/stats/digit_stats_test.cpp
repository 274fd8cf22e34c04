/*
 * Checks digit counting and the stream hash, which is the digits read as one number modulo 2^61 -
 * 1, against slow but simple answers. A plain loop and GMP compute what a digit sequence must
 * give, and one helper compares that with the tested state. The digits come from Pi through MPFR
 * or from seeded random numbers, so a failing case repeats on the next run. The same oracle serves
 * streams fed whole, in pieces, from a start hash, as merged chunks, and straight from packed
 * words.
 */
#include "digits/files/digit_stats.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "digits/stats/digit_batches.h"

namespace {

using kvp::DigitCounts;
using kvp::DigitStats;

// The modulus of the hash, 2305843009213693951. Residues run from 0 to one below it, so a reduced
// hash fits in 61 bits.
constexpr uint64_t kMersenne61 = (uint64_t(1) << 61) - 1;

// The fraction digits of Pi in the base (10 or 16) as digit values.
std::vector<char> pi_digits(int base, uint64_t count) {
    mpfr_t pi;
    // A hexadecimal digit takes 4 bits and a decimal one about 3.32, so 4 bits for each digit
    // serve both bases and 256 bits stay spare.
    mpfr_init2(pi, static_cast<mpfr_prec_t>(count * 4 + 256));
    mpfr_const_pi(pi, MPFR_RNDN);
    mpfr_exp_t exponent = 0;
    // One more digit than needed (the integer digit), and a guard digit.
    char* text = mpfr_get_str(nullptr, &exponent, base, count + 2, pi, MPFR_RNDZ);
    std::vector<char> digits;
    // The text holds no point. Index 0 is the integer digit 3 in both bases, so fraction digit i
    // stands at text[i].
    for (uint64_t i = 1; i <= count; i++) {
        const char c = text[i];
        digits.push_back(static_cast<char>(c <= '9' ? c - '0' : c - 'a' + 10));
    }
    mpfr_free_str(text);
    mpfr_clear(pi);
    return digits;
}

// The oracle: counts by a plain loop, the hash as the integer the digits
// spell, reduced by GMP.
struct Expected {
    std::string counts;
    uint64_t hash;
};

// A start hash counts as digits that came before these: the result is (start_hash * base^n +
// number) mod 2^61 - 1. The digits 1, 2, 3, 4 in base 10 give 1234, and with a start hash of 5
// they give 51234. Each digit must be below the base, since it indexes the counts directly.
Expected expected_of(const char* digits, uint64_t n, int base, uint64_t start_hash = 0) {
    std::vector<uint64_t> counts(base, 0);
    std::string text;
    for (uint64_t i = 0; i < n; i++) {
        counts[static_cast<uint8_t>(digits[i])]++;
        text += "0123456789abcdef"[static_cast<int>(digits[i])];
    }
    std::string counts_text = "{";
    for (int v = 0; v < base; v++) counts_text += (v ? "," : "") + std::to_string(counts[v]);
    counts_text += "}";
    mpz_t z, m, start;
    // GMP rejects an empty string, so an empty range is read as 0.
    mpz_init_set_str(z, text.empty() ? "0" : text.c_str(), base);
    mpz_init_set_ui(m, kMersenne61);
    mpz_init_set_ui(start, start_hash);
    // From here m is base^n, the weight of the start hash. For n = 0 it is 1.
    mpz_ui_pow_ui(m, base, n);
    mpz_addmul(z, start, m);
    const uint64_t hash = mpz_fdiv_ui(z, kMersenne61);
    mpz_clears(z, m, start, nullptr);
    return {counts_text, hash};
}

void expect_stats(const DigitStats& stats, const Expected& expected) {
    EXPECT_EQ(stats.counts.to_string(), expected.counts);
    EXPECT_EQ(stats.reduced_hash(), expected.hash);
    // The stored hash is only held to this bound and need not be fully reduced: 5 and 2^61 + 4
    // stand for the same residue.
    EXPECT_LT(stats.hash, uint64_t(1) << 62);
}

TEST(DigitCounts, RadixBoundsAndText) {
    for (int radix : {0, 1, 17, 255}) {
        try {
            DigitCounts counts(static_cast<uint8_t>(radix));
            // Reached only when the constructor does not throw. It records the failure and lets
            // the loop go on to the next radix.
            ADD_FAILURE() << "radix " << radix << " accepted";
        } catch (const kvp::InvalidParametersException& e) {
            EXPECT_EQ(e.function, "DigitCounts::DigitCounts()");
            EXPECT_EQ(e.message, "Radix is too large.");
        }
    }
    EXPECT_EQ(DigitCounts(2).to_string(), "{0,0}");
    EXPECT_EQ(DigitCounts(10).to_string(), "{0,0,0,0,0,0,0,0,0,0}");
    EXPECT_EQ(DigitCounts(16).to_string(), "{0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}");
}

TEST(DigitStats, SmallStreams) {
    DigitStats stats(10);
    // An empty feed must accept a null pointer and leave the hash alone.
    stats.feed(nullptr, 0);
    EXPECT_EQ(stats.hash, 0u);
    const char digits[4] = {1, 2, 3, 4};
    stats.feed(digits, 4);
    EXPECT_EQ(stats.reduced_hash(), 1234u);
    EXPECT_EQ(stats.counts.to_string(), "{0,1,1,1,1,0,0,0,0,0}");

    // Zeros, and a value that is a multiple of 2^61 - 1, both hash to 0.
    std::vector<char> zeros(1000, 0);
    DigitStats zero_stats(10);
    zero_stats.feed(zeros.data(), zeros.size());
    EXPECT_EQ(zero_stats.reduced_hash(), 0u);
    EXPECT_EQ(zero_stats.counts.counts[0], 1000u);
    // Seven times the modulus is 16140901064495857657, which still fits in 64 bits, so the product
    // is exact before it becomes text. A reduced hash left at the modulus itself instead of 0
    // would fail here.
    for (uint64_t multiple : {uint64_t(1), uint64_t(7)}) {
        std::string text = std::to_string(kMersenne61 * multiple);
        std::vector<char> values(text.begin(), text.end());
        for (char& c : values) c = static_cast<char>(c - '0');
        DigitStats m(10, 0);
        m.feed(values.data(), values.size());
        EXPECT_EQ(m.reduced_hash(), 0u) << text;
    }

    // Other radixes are left as they were.
    DigitStats octal(8, 77);
    octal.feed(digits, 4);
    EXPECT_EQ(octal.hash, 77u);
    EXPECT_EQ(octal.counts.to_string(), "{0,0,0,0,0,0,0,0}");
}

TEST(DigitStats, PiDigitsMatchAnIndependentCounter) {
    constexpr uint64_t n = 50000;
    for (int base : {10, 16}) {
        const std::vector<char> digits = pi_digits(base, n);
        const Expected whole = expected_of(digits.data(), n, base);
        DigitStats stats(static_cast<uint8_t>(base));
        stats.feed(digits.data(), n);
        expect_stats(stats, whole);

        // In pieces of every shape, from a misaligned copy.
        std::mt19937_64 random(static_cast<uint64_t>(base));
        // Three spare bytes in front shift the digits off the start of the allocation.
        std::vector<char> shifted(n + 3);
        std::memcpy(shifted.data() + 3, digits.data(), n);
        DigitStats pieces(static_cast<uint8_t>(base));
        for (uint64_t at = 0; at < n;) {
            // A draw of 0 feeds an empty piece and leaves the position unchanged, so the loop then
            // draws again. The minimum trims the last piece to the digits that remain.
            const uint64_t take = std::min<uint64_t>(n - at, random() % 9000);
            pieces.feed(shifted.data() + 3 + at, take);
            at += take;
        }
        expect_stats(pieces, whole);

        // A start hash continues the stream.
        DigitStats tail(static_cast<uint8_t>(base), 123456789);
        tail.feed(digits.data() + 1000, 777);
        expect_stats(tail, expected_of(digits.data() + 1000, 777, base, 123456789));
    }
}

TEST(DigitStats, CountingMatchesALoopAtEveryAlignmentAndBatch) {
    std::mt19937_64 random(3);
    // The kernel is called directly, so it must also count radixes 2 and 7, while feed leaves the
    // counts of a radix 8 stream at zero.
    for (uint8_t radix : {uint8_t(10), uint8_t(16), uint8_t(2), uint8_t(7)}) {
        // The lengths lie on, below and above 32, the bytes in one AVX2 register, and 4096. The
        // last, 12388, is three times 4096 with 100 left over.
        for (uint64_t n : {0, 31, 32, 33, 4095, 4096, 4097, 4096 * 3 + 100}) {
            for (uint64_t offset : {0, 1, 31}) {
                std::vector<char> bytes(n + offset);
                for (char& b : bytes) b = static_cast<char>(random() % radix);
                DigitCounts counts(radix);
                kvp::count_digits_avx2(counts, bytes.data() + offset, n);
                uint64_t expected[16] = {};
                for (uint64_t i = 0; i < n; i++) expected[static_cast<int>(bytes[offset + i])]++;
                // All 16 counters are compared, so with a smaller radix those from the radix up
                // must stay zero.
                for (int v = 0; v < 16; v++) ASSERT_EQ(counts.counts[v], expected[v]) << int(radix) << " " << n;
            }
        }
    }
}

TEST(DigitStats, ChunksMergedEqualTheSequentialRead) {
    const std::vector<char> digits = pi_digits(10, 20000);
    std::mt19937_64 random(8);
    for (uint64_t chunk_count : {1, 2, 3, 7, 64}) {
        // The outer cuts are fixed and chunk_count - 1 random ones are added to them. Cuts may
        // coincide or fall on 0, which gives empty chunks that must merge without effect.
        std::vector<uint64_t> cuts = {0, digits.size()};
        while (cuts.size() < chunk_count + 1) cuts.push_back(random() % digits.size());
        std::sort(cuts.begin(), cuts.end());
        DigitStats caller(10, 99);
        std::vector<DigitStats> chunks;
        for (uint64_t c = 0; c < chunk_count; c++) {
            // Only the first chunk carries the caller's start hash. The merged result must contain
            // that 99 once, though both the caller and the first chunk hold it.
            chunks.emplace_back(10, c == 0 ? caller.hash : 0);
            chunks.back().feed(digits.data() + cuts[c], cuts[c + 1] - cuts[c]);
            // Scaling moves a chunk's hash past the digits that follow it, so that the parts add
            // up to the whole. With 1234 cut in the middle, 12 is followed by two digits and
            // becomes 1200, and 1200 + 34 gives 1234.
            kvp::scale_chunk_hash(chunks.back(), digits.size() - cuts[c + 1]);
        }
        kvp::merge_chunk_stats(caller, chunks.data(), chunks.size());
        expect_stats(caller, expected_of(digits.data(), digits.size(), 10, 99));
    }
}

// Words below 10^19 (or any, for hexadecimal) and the digit text they hold.
struct WordFixture {
    std::vector<uint64_t> words;
    std::vector<char> number_digits;  // top word first
    std::vector<char> file_digits;    // word 0 first
};

// Builds the same words in two digit orders. The words {1, 2} give the digits of 2 and then of 1
// as a number, but those of 1 and then of 2 as a file. Inside a word the most significant digit
// comes first in both.
WordFixture make_words(uint8_t radix, uint64_t count, uint64_t seed) {
    std::mt19937_64 random(seed);
    WordFixture f;
    // Each word holds a fixed count of digits: 10^19 is the largest power of ten below 2^64, and
    // 16 hexadecimal digits fill 64 bits.
    const uint64_t w = radix == 10 ? 19 : 16;
    for (uint64_t i = 0; i < count; i++) f.words.push_back(radix == 10 ? random() % 10000000000000000000ull : random());
    auto digits_of = [&](uint64_t word) {
        std::vector<char> d(w);
        // Filling from the back keeps leading zeros: the word 42 becomes 17 zeros, 4 and 2 in
        // radix 10.
        for (uint64_t k = w; k-- > 0;) {
            d[k] = static_cast<char>(word % radix);
            word /= radix;
        }
        return d;
    };
    for (uint64_t i = 0; i < count; i++) {
        auto top = digits_of(f.words[count - 1 - i]);
        auto in_order = digits_of(f.words[i]);
        f.number_digits.insert(f.number_digits.end(), top.begin(), top.end());
        f.file_digits.insert(f.file_digits.end(), in_order.begin(), in_order.end());
    }
    return f;
}

TEST(DigitBatches, RangesOfNumberAndFileWords) {
    for (uint8_t radix : {uint8_t(10), uint8_t(16)}) {
        const uint64_t w = radix == 10 ? 19 : 16;
        const uint64_t count = 1500;  // more than two batches
        const WordFixture f = make_words(radix, count, radix);
        const kvp::DigitWordSource sources[2] = {kvp::number_word_source(f.words.data(), count, radix),
                                                 kvp::file_word_source(f.words.data(), count, radix)};
        const std::vector<char>* texts[2] = {&f.number_digits, &f.file_digits};
        struct Range {
            uint64_t start, count;
        };
        // Starts and counts are in digits, not words. {w - 1, 2} crosses from one word into the
        // next, and the last range runs w + 3 digits past the stored words into the zeros.
        const Range ranges[] = {{0, 0},          {0, 1},          {3, 5},          {w - 1, 2},
                                {w, w},          {5, 700 * w},    {w * 2, 1300 * w}, {1, count * w - 2},
                                {count * w - 1, 1}, {0, count * w}, {(count - 2) * w + 3, 3 * w}};
        for (int s = 0; s < 2; s++) {
            // Beyond the stored words come zeros.
            std::vector<char> text = *texts[s];
            text.resize(text.size() + 10 * w, 0);
            for (const Range& r : ranges) {
                const char* expected = text.data() + r.start;
                const Expected oracle = expected_of(expected, r.count, radix);
                DigitStats stats(radix);
                kvp::digit_stats_range(stats, sources[s], r.start, r.count);
                expect_stats(stats, oracle);

                // The extra byte keeps 77, which is no digit in either radix, and so shows a write
                // past the range.
                std::vector<char> out(r.count + 1, 77);
                DigitStats loaded(radix);
                kvp::digit_load_range(out.data(), &loaded, sources[s], r.start, r.count);
                expect_stats(loaded, oracle);
                EXPECT_EQ(0, std::memcmp(out.data(), expected, r.count)) << s << " " << r.start << "+" << r.count;
                EXPECT_EQ(out[r.count], 77);

                // The digits of the first load are wiped, so the second call, which gets no stats
                // object, has to write them all again.
                std::fill(out.begin(), out.end(), 77);
                kvp::digit_load_range(out.data(), nullptr, sources[s], r.start, r.count);
                EXPECT_EQ(0, std::memcmp(out.data(), expected, r.count));
                EXPECT_EQ(out[r.count], 77);
            }
            DigitStats whole(radix);
            // This call counts in whole words: word 2 and 1000 words match digit 2 * w and 1000 *
            // w digits in the oracle.
            kvp::digit_stats_fwd(whole, sources[s], 2, 1000);
            expect_stats(whole, expected_of(text.data() + 2 * w, 1000 * w, radix));
        }
    }
}

}  // namespace
