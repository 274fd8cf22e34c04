// Pi's binary fraction from MPFR through both radix conversions: the decimal
// digits are MPFR's, and the statistics and hash DigitStats keeps of them
// are those a plain count and GMP give.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "digits/files/digit_stats.h"
#include "digits/text/pi_text.h"
#include "constants/constants_fixture.h"
#include "conversion_runs.h"
#include "digits/text/digit_kernels.h"
#include "radix_oracle.h"

namespace kvp {
namespace {

using test::Conversion;
using test::Mpz;

// How many radix words and binary fraction words give `digits` digits with
// two radix words to spare, so that no rounding of the last word reaches them.
struct PiSizes {
    uint64_t radix_words;
    uint64_t binary_words;
    explicit PiSizes(uint64_t digits)
        : radix_words((digits + 18) / 19 + 2),
          binary_words(static_cast<uint64_t>(std::ceil(static_cast<double>(radix_words) * 19 * std::log2(10.0) / 64)) +
                       2) {}
};

// The first `digits` digit values of the radix words, top word first.
std::string digit_values(const std::vector<uint64_t>& words, uint64_t digits) {
    std::string values(19 * words.size(), '\0');
    unpack_dec_words64(values.data(), words.data(), words.size());
    values.resize(digits);
    return values;
}

// Counts and hash of "3." and the fraction digits (values) through
// DigitStats, fed in uneven batches after the integer digit.
DigitStats stats_of(const std::string& values) {
    DigitStats stats(10, 3);
    for (uint64_t at = 0; at < values.size(); at += 4093)
        stats.feed(values.data() + at, std::min<uint64_t>(4093, values.size() - at));
    return stats;
}

// The same by hand: the counts of the fraction digits, and the digit string
// "3" + fraction read as an integer by GMP, modulo 2^61 - 1.
void expect_independent_stats(const DigitStats& stats, const std::string& values) {
    uint64_t counts[10] = {};
    std::string text = "3";
    for (const char v : values) {
        counts[static_cast<int>(v)]++;
        text += static_cast<char>('0' + v);
    }
    for (int d = 0; d < 10; d++) EXPECT_EQ(stats.counts.counts[d], counts[d]) << "digit " << d;
    Mpz value, modulus;
    mpz_set_str(value.v, text.c_str(), 10);
    mpz_set_ui(modulus.v, 1);
    mpz_mul_2exp(modulus.v, modulus.v, 61);
    mpz_sub_ui(modulus.v, modulus.v, 1);
    mpz_mod(value.v, value.v, modulus.v);
    EXPECT_EQ(stats.reduced_hash(), mpz_get_ui(value.v));
}

std::string ascii(std::string values) {
    digits_to_ascii_dec(values.data(), values.data(), values.size());
    return values;
}

// Pi's digits by DirectConvertB and CBRv2, each with 1 and 8 tasks.
struct PiConversions {
    std::vector<std::string> values;
    std::vector<std::string> names;
};

PiConversions convert_pi(uint64_t digits) {
    const PiSizes sizes(digits);
    const std::vector<uint64_t> x = test::pi_fraction(sizes.binary_words);
    TransformTableSet* tables = test::newton_context(1, 2 * 2 * sizes.radix_words * 64).tables;
    PiConversions out;
    for (const uint64_t tasks : {1u, 8u}) {
        out.values.push_back(digit_values(test::direct_convert(x, sizes.radix_words, tasks), digits));
        out.names.push_back("DirectConvertB, " + std::to_string(tasks) + " tasks");
        Conversion conversion(sizes.radix_words, tasks, tables);
        out.values.push_back(digit_values(conversion.run(x, sizes.radix_words), digits));
        out.names.push_back("CBRv2, " + std::to_string(tasks) + " tasks");
    }
    return out;
}

TEST(PiDigits, BothConversionsGiveMpfrsHundredThousandDigitsAndTheirStatistics) {
    constexpr uint64_t digits = 100000;
    EXPECT_LT(PiSizes(digits).binary_words, 5300u);
    const PiConversions pi = convert_pi(digits);
    const std::string mpfr = test::pi_text(10, digits).substr(2);
    for (uint64_t i = 0; i < pi.values.size(); i++) {
        SCOPED_TRACE(pi.names[i]);
        EXPECT_TRUE(ascii(pi.values[i]) == mpfr);
        const DigitStats stats = stats_of(pi.values[i]);
        expect_independent_stats(stats, pi.values[i]);
    }
}

TEST(PiDigits, AMillionDigitsEndInTheirKnownTenAndKeepTheirKnownStatistics) {
    constexpr uint64_t digits = 1000000;
    const PiConversions pi = convert_pi(digits);
    const std::string mpfr = test::pi_text(10, digits).substr(2);
    for (uint64_t i = 0; i < pi.values.size(); i++) {
        SCOPED_TRACE(pi.names[i]);
        const std::string text = ascii(pi.values[i]);
        EXPECT_EQ(text.substr(999990), "5779458151");
        EXPECT_TRUE(text == mpfr);
        const DigitStats stats = stats_of(pi.values[i]);
        EXPECT_EQ(stats.counts.to_string(), "{99959,99758,100026,100229,100230,100359,99548,99800,99985,100106}");
        EXPECT_EQ(stats.reduced_hash(), 404089929205932130u);
        expect_independent_stats(stats, pi.values[i]);
    }
}

}  // namespace
}  // namespace kvp
