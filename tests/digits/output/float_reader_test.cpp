// FloatReaderB over Pi: the hexadecimal digits of MPFR's binary fraction and
// the decimal digits of its radix conversion, read in pieces, sequentially and
// in parallel chunks, against MPFR's digit text and GMP's residues.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <cstdint>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "digits/output/float_reader.h"
#include "digits/pi_text.h"
#include "digits/radix/conversion_runs.h"
#include "digits/stats/digit_stats.h"
#include "digits/text/digit_kernels.h"
#include "numbers/number_views.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/shared_parallelizer.h"

namespace kvp {
namespace {

using test::Mpz;

// "3" and the digits (text) read as an integer in the radix, modulo 2^61-1.
uint64_t gmp_residue(const std::string& digits, int radix) {
    Mpz value, modulus;
    mpz_set_str(value.v, ("3" + digits).c_str(), radix);
    mpz_set_ui(modulus.v, 1);
    mpz_mul_2exp(modulus.v, modulus.v, 61);
    mpz_sub_ui(modulus.v, modulus.v, 1);
    mpz_mod(value.v, value.v, modulus.v);
    return mpz_get_ui(value.v);
}

std::string text_of(std::string values, int radix) {
    if (radix == 16)
        digits_to_ascii_hex(values.data(), values.data(), values.size());
    else
        digits_to_ascii_dec(values.data(), values.data(), values.size());
    return values;
}

// Pi as both readers see it: its binary words with the integer word 3 on
// top, and the radix-10^19 words of their conversion.
struct PiSource {
    static constexpr uint64_t hex_words = 4000;  // 64000 hexadecimal digits
    static constexpr uint64_t dec_digits = 70000;
    static constexpr uint64_t dec_words = (dec_digits + 18) / 19 + 2;
    std::vector<uint64_t> binary;  // fraction words, then 3
    std::vector<uint64_t> decimal;

    PiSource() {
        const uint64_t from_binary =
            static_cast<uint64_t>(std::ceil(static_cast<double>(dec_words) * 19 * std::log2(10.0) / 64)) + 2;
        decimal = test::direct_convert(test::pi_fraction(from_binary), dec_words, 1);
        binary = test::pi_fraction(hex_words);
        binary.push_back(3);
    }
    BigFloat<uint64_t> number() {
        return {binary.data(), binary.size(), -static_cast<int64_t>(hex_words), 1, binary.data(), binary.size()};
    }
};

PiSource& pi() {
    static PiSource source;
    return source;
}

struct PiCase {
    int radix;
    uint64_t digits;  // those MPFR's text is compared with
};

void PrintTo(const PiCase& c, std::ostream* os) { *os << "radix " << c.radix << ", " << c.digits << " digits"; }

class PiReader : public ::testing::TestWithParam<PiCase> {
protected:
    FloatReaderB make() {
        if (GetParam().radix == 16) return FloatReaderB(pi().number());
        return FloatReaderB(pi().decimal.data(), pi().decimal.size(), 3);
    }
};

TEST_P(PiReader, FirstDigitsAndLengthComeFromTheWords) {
    const PiCase c = GetParam();
    FloatReaderB reader = make();
    EXPECT_EQ(reader.radix, c.radix);
    EXPECT_EQ(reader.get_first_digits(), test::pi_text(c.radix, 50));
    const uint64_t length = c.radix == 16 ? 16 * PiSource::hex_words : 19 * PiSource::dec_words;
    EXPECT_EQ(reader.get_digits(), length);
    EXPECT_TRUE(reader.check_range(length - 10, 10));
    EXPECT_FALSE(reader.check_range(length - 10, 11));
    EXPECT_EQ(reader.get_buffer_size(1000000, 4096), 0u);
}

// Every digit, then uneven pieces read on one and on eight tasks, each piece
// folded into one running DigitStats: MPFR's digits and GMP's residue.
TEST_P(PiReader, PiecesReadOnAnyTaskCountGiveMpfrsDigitsAndGmpsResidue) {
    const PiCase c = GetParam();
    FloatReaderB reader = make();
    const std::string mpfr = test::pi_text(c.radix, c.digits).substr(2);
    uint64_t counts[16] = {};
    for (const char ch : mpfr) counts[ch <= '9' ? ch - '0' : ch - 'a' + 10]++;
    SequentialParallelizer sequential;
    struct Run {
        Parallelizer* parallelizer;
        uint64_t tasks;
        std::vector<uint64_t> pieces;  // lengths; the rest ends the read
    };
    const Run runs[] = {{&sequential, 1, {}},
                        {&shared_parallelizer(), 8, {}},
                        {&shared_parallelizer(), 8, {7, 30011, 5, 9999, 10000}},
                        {&shared_parallelizer(), 3, {1, 18, 19, 20000, 3}},
                        {&sequential, 4, {13, 40000}}};
    for (const Run& run : runs) {
        SCOPED_TRACE("tasks " + std::to_string(run.tasks) + ", pieces " + std::to_string(run.pieces.size()));
        std::string values(c.digits, '\x7f');
        DigitStats stats(static_cast<uint8_t>(c.radix), 3);
        DigitStats loaded_only(static_cast<uint8_t>(c.radix), 3);
        uint64_t at = 0;
        for (uint64_t i = 0; at < c.digits; i++) {
            const uint64_t n = i < run.pieces.size() ? run.pieces[i] : c.digits - at;
            reader.load_digits(values.data() + at, &stats, at, n, {}, *run.parallelizer, run.tasks);
            reader.load_stats(loaded_only, at, n, {}, *run.parallelizer, run.tasks);
            at += n;
        }
        EXPECT_TRUE(text_of(values, c.radix) == mpfr);
        EXPECT_EQ(stats.reduced_hash(), gmp_residue(mpfr, c.radix));
        EXPECT_EQ(loaded_only.reduced_hash(), stats.reduced_hash());
        for (int d = 0; d < c.radix; d++) {
            EXPECT_EQ(stats.counts.counts[d], counts[d]) << "digit " << d;
            EXPECT_EQ(loaded_only.counts.counts[d], counts[d]) << "digit " << d;
        }
    }
}

// Digits without statistics, from a start inside a word, in parallel.
TEST_P(PiReader, DigitsAloneFromInsideAWord) {
    const PiCase c = GetParam();
    FloatReaderB reader = make();
    const std::string mpfr = test::pi_text(c.radix, c.digits).substr(2);
    std::string values(c.digits - 11, '\0');
    reader.load_digits(values.data(), nullptr, 11, values.size(), {}, shared_parallelizer(), 8);
    EXPECT_TRUE(text_of(values, c.radix) == mpfr.substr(11));
}

INSTANTIATE_TEST_SUITE_P(HexAndDecimal, PiReader,
                         ::testing::Values(PiCase{16, 16 * PiSource::hex_words}, PiCase{10, PiSource::dec_digits}),
                         [](const auto& info) { return info.param.radix == 16 ? "Hex" : "Decimal"; });

TEST(FloatReaderB, BinaryNumberWithoutIntegerWordStartsAtZero) {
    std::vector<uint64_t> words = {0x1111111111111111ull, 0x0123456789abcdefull, 0xfedcba9876543210ull};
    const BigFloat<uint64_t> x{words.data(), 3, -3, 1, words.data(), 3};
    FloatReaderB reader(x);
    EXPECT_EQ(reader.get_first_digits(), "0.fedcba98765432100123456789abcdef1111111111111111");
    EXPECT_EQ(reader.get_digits(), 48u);
}

TEST(FloatReaderB, BinaryNumberOutOfRangeIsRejected) {
    std::vector<uint64_t> words = {1, 2, 3};
    struct Shape {
        uint64_t length;
        int64_t exponent;
    };
    for (const Shape s : {Shape{3, 1}, Shape{0, 0}, Shape{3, -4}}) {
        const BigFloat<uint64_t> x{words.data(), s.length, s.exponent, 1, words.data(), 3};
        try {
            FloatReaderB reader(x);
            ADD_FAILURE() << "length " << s.length << ", exponent " << s.exponent;
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, "FloatReaderB::FloatReaderB()");
            EXPECT_EQ(e.message, "Object is out of range.");
        }
    }
}

// Records how many chunks a request was split into.
class CountingParallelizer final : public Parallelizer {
public:
    uint64_t chunks = 0;
    void run_pair(ParallelTask& a, ParallelTask& b) override {
        a.run(0);
        b.run(0);
    }
    void run_range(ParallelTask& task, uint64_t start, uint64_t end) override {
        chunks += end - start;
        for (uint64_t i = start; i < end; i++) task.run(i);
    }
};

TEST(FloatReaderB, ChunksAreAtLeastTenThousandDigitsOfWholeCacheLinesOfWords) {
    std::vector<uint64_t> words(10000, 1234567890123456789ull);
    FloatReaderB reader(words.data(), words.size(), 0);
    struct Case {
        uint64_t count;
        uint64_t tasks;
        uint64_t chunks;  // 0: read sequentially
    };
    // Chunks are multiples of 64 x 19 = 1216 digits: 10000 -> 10944,
    // 25000 -> 25536, 12500 -> 12768.
    for (const Case c : {Case{9999, 4, 0}, Case{10000, 4, 1}, Case{50000, 1, 0}, Case{100000, 4, 4},
                         Case{100000, 8, 8}, Case{30000, 8, 3}}) {
        CountingParallelizer counting;
        DigitStats stats(10);
        reader.load_stats(stats, 0, c.count, {}, counting, c.tasks);
        EXPECT_EQ(counting.chunks, c.chunks) << c.count << " digits, " << c.tasks << " tasks";
        SequentialParallelizer sequential;
        DigitStats plain(10);
        reader.load_stats(plain, 0, c.count, {}, sequential, 1);
        EXPECT_EQ(stats.counts.to_string(), plain.counts.to_string());
        EXPECT_EQ(stats.reduced_hash(), plain.reduced_hash());
    }
}

}  // namespace
}  // namespace kvp
